#pragma once

#include "desktop/journal/CallsListModel.h"
#include "shared/records/FixedRecordFile.h"

#include <QList>
#include <QString>

#include <functional>

namespace quorvel {

// What reading one folder's record file gave: the rows of the calls in it and what was wrong
// with the file, if anything. The file itself is never changed by reading it.
struct DayFile {
    QString key; // folder key ("/Data/Log/2026/01/05/")
    bool found = false; // the folder has a record file
    QList<CallsListModel::Row> rows;
    FileStamp stamp; // the file as it was read
    qint64 records = 0; // records the file's length counts
    qint64 blankRecords = 0; // whole records of nothing but blanks and zero bytes; shown
    qint64 damagedRecords = 0; // records holding bytes no text has; left out
    qint64 strayBytes = 0; // bytes past the last whole record
    qint64 notShown = 0; // records past the most one list shows, not read
    bool readFailed = false; // reading stopped part way
    bool cancelled = false; // given up for a newer request

    bool damaged() const
    {
        return strayBytes != 0 || blankRecords != 0 || damagedRecords != 0 || notShown != 0
            || readFailed;
    }
};

// Reads a record file into list rows a block at a time. A damaged file costs no more memory
// than the rows of the calls in it: records of bytes that no text has (what a disk error or a
// stray writer leaves) are counted and left out, and no more than kMaxRows rows are made
// however long the file has grown. A blank record is still a record, numbered like the others:
// its row stays, so that every record number the list shows is the one in the file.
class DayFileReader {
public:
    // A day of one telephone line never comes near this many calls; a file that holds more
    // has been damaged, and the list shows the first ones.
    static constexpr qsizetype kMaxRows = 50000;

    // Reads `path` as the record file of folder `key`. `wanted`, when given, is asked between
    // blocks; reading stops (cancelled) when it says no.
    static DayFile read(const QString &path, const QString &key,
                        const std::function<bool()> &wanted = {});

    enum class RecordKind {
        Call, // text, padding and nothing else
        Blank, // blanks and zero bytes only
        NotText, // holds control bytes; notes may hold line breaks and tabs, nothing else
    };
    static RecordKind kindOf(const char *record);
};

} // namespace quorvel
