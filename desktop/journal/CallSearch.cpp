/*
 * Searches the record files of the calls journal. walk normalises the root and key and hands them
 * to walkFolder, which searches the folder's own Data file through searchFile and then recurses
 * into its sub-folders. searchFile scans the fixed-size records in one read session and tests each
 * with matches. It reports a file's hits through found only when the scan completed and found
 * something. The running callback is polled throughout, so a stop ends the walk without reporting
 * a half-scanned file.
 */
#include "desktop/journal/CallSearch.h"

#include "shared/records/FixedRecordFile.h"

#include <QDir>
#include <QFileInfo>

namespace quorvel {

namespace {

bool fieldContains(const char *record, CallRecord::Field field, const QString &text)
{
    // An empty criterion matches nothing, so only the texts actually given are alternatives.
    if (text.isEmpty())
        return false;
    const auto l = CallRecord::layout(field);
    return CallRecord::readField(record + l.offset, l.width).contains(text, Qt::CaseSensitive);
}

qint64 searchFile(const QString &homeRoot, const QString &key, const CallSearch::Criteria &criteria,
                  const std::function<bool()> &running,
                  const std::function<void(CallSearch::FolderHits &&)> &found)
{
    // key begins and ends with '/', so root "/d" and key "/a/b/" give "/d/a/b/Data".
    const QString path = homeRoot + key + QStringLiteral("Data");
    if (!running() || !QFileInfo(path).isFile())
        return 0;
    CallSearch::FolderHits hits;
    hits.folderKey = key;
    FixedRecordFile file(path, CallRecord::kSize);
    // The count is taken once under the read lock: calls the service appends meanwhile are
    // left for the next search, and a half-written record is never seen.
    FixedRecordFile::ReadSession session(file);
    if (!session.isOpen())
        return 0;
    // Scanning starts at record 1, and the callback answers false as soon as running turns false.
    session.scanFrom(1, [&](qint64 n, const char *record) {
        if (!running())
            return false;
        if (CallSearch::matches(record, criteria))
            hits.calls.append({ n, CallRecord::fromBytes(QByteArray(record, CallRecord::kSize)) });
        return true;
    });
    // A stop in the middle of the file drops what it had found of it.
    if (!running() || hits.calls.isEmpty())
        return 0;
    const qint64 count = hits.calls.size();
    found(std::move(hits));
    return count;
}

qint64 walkFolder(const QString &homeRoot, const QString &key, const CallSearch::Criteria &criteria,
                  const std::function<bool()> &running,
                  const std::function<void(CallSearch::FolderHits &&)> &found)
{
    // The folder's own file comes before its sub-folders, and the counts add up over the whole
    // subtree.
    qint64 count = searchFile(homeRoot, key, criteria, running, found);
    const QDir dir(homeRoot + key);
    // Only real directories, without . and .. and without following links, sorted by name so the
    // order of reports follows the names.
    const QStringList folders
        = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
    for (const QString &name : folders) {
        if (!running())
            break;
        // Sub-keys keep the trailing slash: "/a/" and "b" give "/a/b/".
        count += walkFolder(homeRoot, key + name + QLatin1Char('/'), criteria, running, found);
    }
    return count;
}

} // namespace

bool CallSearch::matches(const CallRecord &record, const Criteria &criteria)
{
    return matches(record.bytes().constData(), criteria);
}

bool CallSearch::matches(const char *record, const Criteria &criteria)
{
    // The flag is a filter on top of the texts: an unflagged record fails even when a text
    // matches.
    if (criteria.flaggedOnly) {
        const auto flag = CallRecord::layout(CallRecord::Field::UserFlag);
        if (CallRecord::readField(record + flag.offset, flag.width) != QLatin1String("1"))
            return false;
    }
    return fieldContains(record, CallRecord::Field::CallerName, criteria.name)
        || fieldContains(record, CallRecord::Field::CallerNumber, criteria.number)
        || fieldContains(record, CallRecord::Field::Notes, criteria.notes);
}

qint64 CallSearch::walk(const QString &homeRoot, const QString &key, const Criteria &criteria,
                        const std::function<bool()> &running,
                        const std::function<void(FolderHits &&)> &found)
{
    // With no text given nothing is walked, even when flaggedOnly is set.
    if (criteria.isEmpty())
        return 0;
    // Trailing slashes leave the root and the key gets one leading and one trailing slash, so root
    // "home/" with key "a" and root "home" with key "/a/" both start at "home" and "/a/".
    QString root = homeRoot;
    while (root.endsWith(QLatin1Char('/')))
        root.chop(1);
    QString start = key.startsWith(QLatin1Char('/')) ? key : QLatin1Char('/') + key;
    if (!start.endsWith(QLatin1Char('/')))
        start += QLatin1Char('/');
    return walkFolder(root, start, criteria, running, found);
}

} // namespace quorvel
