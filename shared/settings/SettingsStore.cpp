#include "shared/settings/SettingsStore.h"

#include "shared/common/FileLock.h"
#include "shared/settings/SettingsFormat.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel {

namespace {

// A settings file is a few kilobytes; anything far larger is not one, and reading all of it
// would only hold the program up.
constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;

QString errnoText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

bool writeAll(int fd, const QByteArray &bytes)
{
    const char *p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

// The rename is only durable once the folder's entry is on disk too.
void syncFolder(const QString &folder)
{
    const int fd
        = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Keeps the damaged file under another name. A hard link costs nothing and cannot fail half
// way; a file system without links gets a copy.
QString keepAside(const QString &target)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (int i = 1; i < 100; ++i) {
        QString name = target + QStringLiteral(".damaged-") + stamp;
        if (i > 1)
            name += QStringLiteral("-%1").arg(i);
        const QByteArray from = QFile::encodeName(target);
        const QByteArray to = QFile::encodeName(name);
        if (::link(from.constData(), to.constData()) == 0)
            return name;
        if (errno == EEXIST)
            continue;
        if (QFile::copy(target, name))
            return name;
        return QString();
    }
    return QString();
}

} // namespace

SettingsStore::SettingsStore(QString filePath)
    : m_filePath(std::move(filePath))
    , m_pathBytes(QFile::encodeName(m_filePath))
{
}

SettingsStore::FileKey SettingsStore::statKey(const QByteArray &path)
{
    FileKey key;
    struct stat st;
    if (::stat(path.constData(), &st) != 0)
        return key;
    key.exists = true;
    key.dev = st.st_dev;
    key.ino = st.st_ino;
    key.size = st.st_size;
    key.mtimeSec = st.st_mtim.tv_sec;
    key.mtimeNsec = st.st_mtim.tv_nsec;
    return key;
}

SettingsStore::Loaded SettingsStore::load(const QByteArray &path)
{
    Loaded r;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        r.tree = std::make_shared<SettingsTree>();
        if (err == ENOENT)
            return r;
        r.ok = false;
        r.key = statKey(path);
        r.error = QStringLiteral("cannot open %1: %2").arg(QFile::decodeName(path), errnoText(err));
        r.problems.append(r.error);
        return r;
    }
    struct stat st;
    if (::fstat(fd, &st) == 0) {
        r.key.exists = true;
        r.key.dev = st.st_dev;
        r.key.ino = st.st_ino;
        r.key.size = st.st_size;
        r.key.mtimeSec = st.st_mtim.tv_sec;
        r.key.mtimeNsec = st.st_mtim.tv_nsec;
    }
    QByteArray bytes;
    bytes.resize(qsizetype(qBound<qint64>(0, r.key.size, kMaxFileBytes)) + 1);
    qsizetype have = 0;
    bool readFailed = false;
    int readErr = 0;
    for (;;) {
        if (have == bytes.size()) {
            if (bytes.size() > kMaxFileBytes)
                break;
            bytes.resize(qMin<qint64>(bytes.size() * 2, kMaxFileBytes + 1));
        }
        const ssize_t n = ::read(fd, bytes.data() + have, size_t(bytes.size() - have));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            readFailed = true;
            readErr = errno;
            break;
        }
        if (n == 0)
            break;
        have += n;
    }
    ::close(fd);
    if (readFailed) {
        r.ok = false;
        r.tree = std::make_shared<SettingsTree>();
        r.error
            = QStringLiteral("cannot read %1: %2").arg(QFile::decodeName(path), errnoText(readErr));
        r.problems.append(r.error);
        return r;
    }
    const bool tooLarge = have > kMaxFileBytes;
    bytes.truncate(qMin<qint64>(have, kMaxFileBytes));
    if (tooLarge) {
        // Whole lines only: a line cut at the cap could read as a different value.
        const qsizetype lastEnd = qMax(bytes.lastIndexOf('\n'), bytes.lastIndexOf('\r'));
        bytes.truncate(lastEnd + 1);
    }
    SettingsFormat::ParseResult parsed = SettingsFormat::parse(bytes);
    r.tree = std::make_shared<SettingsTree>(std::move(parsed.tree));
    r.problems = std::move(parsed.problems);
    r.damaged = parsed.damaged;
    if (tooLarge) {
        r.problems.append(QStringLiteral("the file is larger than %1 bytes; the rest was not read")
                              .arg(kMaxFileBytes));
        r.damaged = true;
        r.tooLarge = true;
    }
    return r;
}

void SettingsStore::refreshLocked()
{
    if (m_cached && statKey(m_pathBytes) == m_key)
        return;
    Loaded l = load(m_pathBytes);
    if (!m_cached || !(l.key == m_key))
        m_problemsTaken = false;
    m_cached = true;
    m_key = l.key;
    m_tree = std::move(l.tree);
    m_problems = std::move(l.problems);
    m_readOk = l.ok;
    m_damaged = l.damaged;
    m_tooLarge = l.tooLarge;
}

std::shared_ptr<const SettingsTree> SettingsStore::tree()
{
    QMutexLocker lock(&m_mutex);
    refreshLocked();
    return m_tree;
}

QStringList SettingsStore::lastReadProblems()
{
    QMutexLocker lock(&m_mutex);
    refreshLocked();
    return m_problems;
}

QStringList SettingsStore::takeReadProblems()
{
    QMutexLocker lock(&m_mutex);
    refreshLocked();
    if (m_problemsTaken)
        return {};
    m_problemsTaken = true;
    return m_problems;
}

QString SettingsStore::lastWriteNote() const
{
    QMutexLocker lock(&m_mutex);
    return m_writeNote;
}

QString SettingsStore::writeTarget() const
{
    // An administrator may keep the file elsewhere behind a link; replace the file it points
    // to, not the link. A link to nothing is refused: its target is a name anybody could have
    // chosen, and writing there would create a file outside the data home.
    const QFileInfo info(m_filePath);
    if (!info.isSymLink())
        return m_filePath;
    return info.canonicalFilePath();
}

void SettingsStore::fitToCap(SettingsTree &tree, QByteArray &bytes)
{
    // Only a file that was already over the cap (and read in part) gets here. Writing it back
    // as large would find it damaged again at every write; drop the largest values, which are
    // what no real setting is, until the file fits. The old file is kept aside.
    struct Entry {
        size_t section;
        size_t value;
        qsizetype bytes;
    };
    const std::vector<SettingsTree::Section> &sections = tree.sections();
    std::vector<Entry> entries;
    for (size_t i = 0; i < sections.size(); ++i) {
        for (size_t k = 0; k < sections[i].values.size(); ++k) {
            const SettingsTree::Value &v = sections[i].values[k];
            entries.push_back({ i, k,
                                SettingsFormat::escapeName(v.name).toUtf8().size()
                                    + SettingsFormat::escapeValue(v.data).toUtf8().size() + 3 });
        }
    }
    std::sort(entries.begin(), entries.end(),
              [](const Entry &a, const Entry &b) { return a.bytes > b.bytes; });
    std::vector<std::vector<bool>> drop(sections.size());
    for (size_t i = 0; i < sections.size(); ++i)
        drop[i].assign(sections[i].values.size(), false);
    qsizetype size = bytes.size();
    int dropped = 0;
    for (const Entry &e : entries) {
        if (size <= kMaxFileBytes)
            break;
        drop[e.section][e.value] = true;
        size -= e.bytes;
        ++dropped;
    }
    SettingsTree kept;
    for (size_t i = 0; i < sections.size(); ++i) {
        kept.ensureSection(sections[i].name);
        for (size_t k = 0; k < sections[i].values.size(); ++k) {
            if (!drop[i][k])
                kept.setValue(sections[i].name, sections[i].values[k].name,
                              sections[i].values[k].data);
        }
    }
    tree = std::move(kept);
    bytes = SettingsFormat::serialize(tree);
    m_writeNote = QStringLiteral("%1 oversized value(s) left out to keep the file under %2 bytes")
                      .arg(dropped)
                      .arg(kMaxFileBytes);
}

void SettingsStore::noteFailure(const QString &kind)
{
    m_notice.report(kind, QStringLiteral("settings not saved: %1").arg(m_writeNote));
}

SettingsStore::Outcome SettingsStore::update(const Edit &edit)
{
    QMutexLocker guard(&m_mutex);
    m_writeNote.clear();
    const Outcome outcome = updateLocked(edit);
    if (outcome == Outcome::Failed)
        noteFailure(m_writeNote);
    return outcome;
}

SettingsStore::Outcome SettingsStore::updateLocked(const Edit &edit)
{
    const QString target = writeTarget();
    if (target.isEmpty()) {
        errno = ENOENT;
        m_writeNote = QStringLiteral("%1 is a link to a file that does not exist; not written")
                          .arg(m_filePath);
        return Outcome::Failed;
    }
    const QString folder = QFileInfo(target).absolutePath();
    QDir().mkpath(folder);

    FileLock lock(target + QStringLiteral(".lock"), FileLock::Mode::Exclusive);
    if (!lock.locked()) {
        m_writeNote = QStringLiteral("cannot lock %1.lock: %2").arg(target, errnoText(errno));
        return Outcome::Failed;
    }

    const QByteArray targetPath = QFile::encodeName(target);
    Loaded current;
    const FileKey onDisk = statKey(targetPath);
    if (m_cached && m_readOk && onDisk.exists && onDisk == m_key && target == m_filePath) {
        // Nobody wrote since it was last read (every writer stamps a later time): edit the
        // copy in hand. Parsing again would make each write cost a read of the whole file,
        // which adds up for a large file written many times in a row.
        current.key = m_key;
        current.tree = m_tree;
        current.problems = m_problems;
        current.damaged = m_damaged;
        current.tooLarge = m_tooLarge;
    } else {
        current = load(targetPath);
    }
    if (!current.ok) {
        // Never replace a file that could not be read: it would lose everything in it.
        m_writeNote = current.error;
        return Outcome::Failed;
    }
    auto remember = [this](Loaded &l) {
        if (!m_cached || !(l.key == m_key))
            m_problemsTaken = false;
        m_cached = true;
        m_key = l.key;
        m_tree = l.tree;
        m_problems = l.problems;
        m_readOk = l.ok;
        m_damaged = l.damaged;
        m_tooLarge = l.tooLarge;
    };

    SettingsTree tree = *current.tree;
    const Change change = edit(tree);
    if (change != Change::Changed) {
        remember(current);
        return change == Change::Refused ? Outcome::Refused : Outcome::Unchanged;
    }

    QByteArray bytes = SettingsFormat::serialize(tree);
    if (bytes.size() > kMaxFileBytes) {
        if (!current.tooLarge) {
            // The next read would see only part of it: refuse rather than lose the rest.
            m_writeNote = QStringLiteral("the settings would grow past %1 bytes; not written")
                              .arg(kMaxFileBytes);
            return Outcome::Failed;
        }
        fitToCap(tree, bytes);
    }
    const QString tmp = target + QStringLiteral(".tmp");
    const QByteArray tmpPath = QFile::encodeName(tmp);
    // Under the lock any ".tmp" is a leftover of a writer that died; a fresh file, never one
    // reached through a link someone left under that name.
    ::unlink(tmpPath.constData());
    const int fd
        = ::open(tmpPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        m_writeNote = QStringLiteral("cannot create %1: %2").arg(tmp, errnoText(errno));
        return Outcome::Failed;
    }
    auto fail = [&](const QString &what) {
        const int err = errno;
        ::close(fd);
        ::unlink(tmpPath.constData());
        m_writeNote = QStringLiteral("%1 %2: %3").arg(what, tmp, errnoText(err));
        return Outcome::Failed;
    };
    if (!writeAll(fd, bytes))
        return fail(QStringLiteral("cannot write"));
    if (current.key.exists) {
        struct stat st;
        if (::stat(targetPath.constData(), &st) == 0)
            ::fchmod(fd, st.st_mode & 07777);
    }
    // Each version gets a later time stamp than the one it replaces, even within one clock tick
    // of the file system, so a reader's (inode, size, time) check always sees the change.
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    if (current.key.exists
        && (now.tv_sec < current.key.mtimeSec
            || (now.tv_sec == current.key.mtimeSec && now.tv_nsec <= current.key.mtimeNsec))) {
        now.tv_sec = current.key.mtimeSec;
        now.tv_nsec = current.key.mtimeNsec + 1;
        if (now.tv_nsec >= 1000000000) {
            now.tv_sec += 1;
            now.tv_nsec = 0;
        }
    }
    const struct timespec times[2] = { now, now };
    ::futimens(fd, times);
    if (::fsync(fd) != 0)
        return fail(QStringLiteral("cannot flush"));
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(tmpPath.constData());
        m_writeNote = QStringLiteral("cannot write %1: %2").arg(tmp, errnoText(err));
        return Outcome::Failed;
    }

    QString kept;
    if (current.damaged && current.key.exists) {
        // The lines that could not be read are only safe once the old file is kept.
        kept = keepAside(target);
        if (kept.isEmpty()) {
            ::unlink(tmpPath.constData());
            m_writeNote
                = QStringLiteral("cannot keep the damaged %1 aside; not replaced").arg(target);
            return Outcome::Failed;
        }
        const QString dropped = m_writeNote;
        m_writeNote = QStringLiteral("the damaged file was kept as %1").arg(kept);
        if (!dropped.isEmpty())
            m_writeNote += QStringLiteral("; ") + dropped;
    }

    if (::rename(tmpPath.constData(), targetPath.constData()) != 0) {
        const int err = errno;
        ::unlink(tmpPath.constData());
        // The old file stays, so the copy is not needed; another would be made at every try.
        if (!kept.isEmpty())
            ::unlink(QFile::encodeName(kept).constData());
        m_writeNote = QStringLiteral("cannot replace %1: %2").arg(target, errnoText(err));
        errno = err;
        return Outcome::Failed;
    }
    syncFolder(folder);

    Loaded written;
    written.key = statKey(m_pathBytes);
    written.tree = std::make_shared<const SettingsTree>(std::move(tree));
    remember(written);
    return Outcome::Written;
}

} // namespace quorvel
