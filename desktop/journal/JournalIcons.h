#pragma once

#include <QIcon>

namespace quorvel {

// The small pictures of the calls journal, drawn at run time so the window needs no image
// files: list marks, tree nodes, the line button and the sort arrows.
class JournalIcons {
public:
    static QIcon message();
    static QIcon flag();
    // A recorded call: an incoming one, or one the user dialled (`outgoing`).
    static QIcon recordedCall(bool outgoing);
    static QIcon root();
    static QIcon today();
    static QIcon diary();
    static QIcon folder(bool open);
    static QIcon lineOpen();
    static QIcon lineClosed();
};

} // namespace quorvel
