#pragma once

#include <QString>

namespace quorvel {

class CallRecord;
class DataHome;

// Where the voice message of a call record lives: the message file name of the record inside
// the folder whose record file holds it. Both the players and the deletes of the desktop go
// through here, so a record whose caller texts would lead out of the calls journal (a name
// full of "../" written by an older installation) never names a file elsewhere.
class MessageFile {
public:
    // The message file of `record` in the folder `folderKey` ("/Data/Log/2026/01/05/"); empty
    // when the record carries no message mark or the path would leave Data of the data home.
    static QString path(const DataHome &home, const QString &folderKey, const CallRecord &record);

    // Removes the message file at `path`; true when it is gone afterwards (also when it never
    // existed). A link at the name is removed itself, never what it points at.
    static bool remove(const QString &path);

    // The line service holds a lock on a message while it records into it (lockForRecording
    // on its descriptor, kept until the file is closed): a delete or a search for messages
    // without a record leaves such a file alone.
    static bool lockForRecording(int fd);
    static bool isRecording(const QString &path);
};

} // namespace quorvel
