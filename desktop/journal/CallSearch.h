#pragma once

#include "desktop/journal/FolderCalls.h"
#include "shared/records/CallRecord.h"

#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <utility>

namespace quorvel {

// Finding calls in every day folder of the calls journal by what the caller's name, number or
// the notes contain. Plain functions of the record bytes and the folder tree, so the walk can
// run on any thread.
class CallSearch {
public:
    struct Criteria {
        QString name;
        QString number;
        QString notes;
        bool flaggedOnly = false;

        // Nothing to look for: a search with three empty texts is not run.
        bool isEmpty() const { return name.isEmpty() && number.isEmpty() && notes.isEmpty(); }
    };

    // The calls one record file gave, with their record numbers.
    using FolderHits = FolderCalls;

    // True when the record holds one of the texts (case-sensitive, anywhere in the field with
    // its blanks stripped) and, with flaggedOnly, carries the user's flag.
    static bool matches(const CallRecord &record, const Criteria &criteria);
    static bool matches(const char *record, const Criteria &criteria);

    // Walks the folder `key` below the data home `homeRoot` and every folder under it, depth
    // first: the folder's own record file, then each sub-folder completely, in name order.
    // Hidden folders and links are not entered. `running` is tested before every folder and
    // every record: once it is false nothing more is reported and the walk returns. `found`
    // gets each record file's matches (only when there are any). Returns how many calls were
    // found.
    static qint64 walk(const QString &homeRoot, const QString &key, const Criteria &criteria,
                       const std::function<bool()> &running,
                       const std::function<void(FolderHits &&)> &found);
};

} // namespace quorvel
