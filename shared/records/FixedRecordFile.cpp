/*
 * Stores fixed-size records, numbered from 1, in one file and keeps readers and writers apart with
 * flock. Readers work inside a ReadSession under a shared lock, while each change opens the file
 * afresh and holds an exclusive lock throughout. Counts come from the file size read under the
 * lock through countForLength: a tail under half a record is ignored, and a longer one counts as a
 * record whose missing bytes read as zeros. The *Matching methods search and change under one
 * lock, and fail records errno and a message.
 */
#include "shared/records/FixedRecordFile.h"

#include "shared/common/FileLock.h"
#include "shared/common/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel {

namespace {

// Large enough to move a block list in few system calls, small enough to stay out of the way.
constexpr qint64 kChunk = 1 << 20;

// Owns a descriptor and closes it when the scope ends, on every return path; a negative value
// means no descriptor.
class Fd {
public:
    explicit Fd(int fd)
        : m_fd(fd)
    {
    }
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Times are kept in nanoseconds, so changes within the same second still give different stamps.
FileStamp stampOf(const struct stat &st)
{
    FileStamp s;
    s.device = static_cast<quint64>(st.st_dev);
    s.inode = static_cast<quint64>(st.st_ino);
    s.size = st.st_size;
    s.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.ctimeNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return s;
}

bool fstatStamp(int fd, FileStamp *out)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return false;
    *out = stampOf(st);
    return true;
}

// Reads up to `len` bytes at `offset`; fewer only at the end of the file. -1 on error.
qint64 preadFull(int fd, char *buf, qint64 len, qint64 offset)
{
    qint64 done = 0;
    // A short read continues at the next offset and EINTR retries. A zero read means end of file,
    // so the result tells the caller how much was really there.
    while (done < len) {
        const ssize_t r = ::pread(fd, buf + done, size_t(len - done), off_t(offset + done));
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (r == 0)
            break;
        done += r;
    }
    return done;
}

bool pwriteFull(int fd, const char *buf, qint64 len, qint64 offset)
{
    qint64 done = 0;
    // Loops until every byte is written, since pwrite may write fewer; EINTR retries.
    while (done < len) {
        const ssize_t r = ::pwrite(fd, buf + done, size_t(len - done), off_t(offset + done));
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += r;
    }
    return true;
}

QByteArray fitted(const QByteArray &bytes, int size)
{
    // Cuts or zero-fills to exactly one record.
    QByteArray out = bytes.left(size);
    if (out.size() < size)
        out.append(size - out.size(), '\0');
    return out;
}

} // namespace

FixedRecordFile::FixedRecordFile(QString path, int recordSize)
    : m_path(std::move(path))
    , m_size(recordSize)
{
}

FixedRecordFile::FixedRecordFile(QString path, int recordSize, QString confineTo)
    : m_path(std::move(path))
    , m_size(recordSize)
    , m_confineTo(std::move(confineTo))
{
}

qint64 FixedRecordFile::countForLength(qint64 length, int recordSize)
{
    if (length <= 0 || recordSize <= 0)
        return 0;
    // Rounds to the nearest whole record: with 467-byte records, 233 bytes count as 0 records and
    // 234 bytes as 1.
    return (length + recordSize / 2) / recordSize;
}

bool FixedRecordFile::fail(const QString &what) const
{
    // errno is saved first, before building the message can change it. Returning false lets
    // callers write return fail(...).
    m_errno = errno;
    m_error = what + QStringLiteral(": ") + m_path + QStringLiteral(": ")
        + QString::fromLocal8Bit(std::strerror(m_errno));
    return false;
}

int FixedRecordFile::openForRead() const
{
    return ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_CLOEXEC);
}

int FixedRecordFile::openForWrite(bool create, bool createFolders) const
{
    const int flags = O_RDWR | (create ? O_CREAT : 0);
    if (!m_confineTo.isEmpty()) {
        // A call is never lost for want of its day folder: make the whole path.
        return SafeFile::openBelow(m_confineTo, m_path, flags, 0644, create && createFolders);
    }
    const QByteArray name = QFile::encodeName(m_path);
    int fd = ::open(name.constData(), flags | O_CLOEXEC, 0644);
    // Without a confining root, a missing folder is created once and the open is tried again;
    // other errors return -1 with errno set.
    if (fd < 0 && errno == ENOENT && create && createFolders) {
        QDir().mkpath(QFileInfo(m_path).absolutePath());
        fd = ::open(name.constData(), flags | O_CLOEXEC, 0644);
    }
    return fd;
}

FixedRecordFile::ReadSession::ReadSession(const FixedRecordFile &file)
    : m_file(file)
{
    m_fd = file.openForRead();
    if (m_fd < 0) {
        // A missing file is not recorded as an error.
        if (errno != ENOENT)
            file.fail(QStringLiteral("cannot open"));
        return;
    }
    // The shared lock admits many readers at once and waits while a writer holds the exclusive
    // lock; EINTR retries.
    while (::flock(m_fd, LOCK_SH) != 0) {
        if (errno != EINTR) {
            file.fail(QStringLiteral("cannot lock"));
            return;
        }
    }
    // The size in this stamp, taken under the lock, fixes the count for every read in the session.
    if (!fstatStamp(m_fd, &m_stamp)) {
        file.fail(QStringLiteral("cannot stat"));
        m_stamp = {};
    }
}

FixedRecordFile::ReadSession::~ReadSession()
{
    if (m_fd >= 0)
        ::close(m_fd); // closing the descriptor releases the lock
}

qint64 FixedRecordFile::ReadSession::count() const
{
    return isOpen() ? countForLength(m_stamp.size, m_file.m_size) : 0;
}

std::optional<QByteArray> FixedRecordFile::ReadSession::read(qint64 n) const
{
    const int size = m_file.m_size;
    // Numbers are 1-based and are checked against the count fixed when the session started.
    if (n < 1 || n > count()) {
        m_file.m_error = QStringLiteral("no record %1 in %2").arg(n).arg(m_file.m_path);
        m_file.m_errno = 0;
        return std::nullopt;
    }
    // The buffer is zero-filled first, so a last record shorter than the record size reads as
    // zeros past the end of the file.
    QByteArray buf(size, '\0');
    if (preadFull(m_fd, buf.data(), size, (n - 1) * size) < 0) {
        m_file.fail(QStringLiteral("cannot read"));
        return std::nullopt;
    }
    return buf;
}

bool FixedRecordFile::ReadSession::scan(
    const std::function<void(qint64, const char *)> &visit) const
{
    // scan is scanFrom(1) with a visitor that never stops.
    return scanFrom(1, [&](qint64 n, const char *rec) {
        visit(n, rec);
        return true;
    });
}

bool FixedRecordFile::ReadSession::scanFrom(
    qint64 firstRecord, const std::function<bool(qint64, const char *)> &visit) const
{
    const int size = m_file.m_size;
    const qint64 total = count();
    // Each read covers as many whole records as fit in kChunk: 1048576 / 467 gives 2245 for
    // 467-byte records, and at least one record if a record is larger than a chunk.
    const qint64 perChunk = std::max<qint64>(1, kChunk / size);
    QByteArray buf;
    for (qint64 first = std::max<qint64>(0, firstRecord - 1); first < total; first += perChunk) {
        const qint64 recs = std::min(perChunk, total - first);
        buf.resize(recs * size);
        const qint64 got = preadFull(m_fd, buf.data(), buf.size(), first * size);
        if (got < 0)
            return m_file.fail(QStringLiteral("cannot read"));
        // A last record counted by rounding but not fully on disk is completed with zeros.
        if (got < buf.size())
            std::memset(buf.data() + got, 0, size_t(buf.size() - got));
        for (qint64 i = 0; i < recs; ++i) {
            // A visitor that returns false ends the scan, which still reports success.
            if (!visit(first + i + 1, buf.constData() + i * size))
                return true;
        }
    }
    return true;
}

qint64 FixedRecordFile::count() const
{
    // Each of these calls opens its own session, so two calls may see different contents if a
    // writer ran in between.
    return ReadSession(*this).count();
}

std::optional<QByteArray> FixedRecordFile::read(qint64 n) const
{
    return read(n, nullptr);
}

std::optional<QByteArray> FixedRecordFile::read(qint64 n, FileStamp *stamp) const
{
    ReadSession session(*this);
    // The stamp and the record come from the same locked session, so the stamp describes the file
    // the record was read from.
    if (stamp)
        *stamp = session.stamp();
    return session.read(n);
}

QList<QByteArray> FixedRecordFile::readAll() const
{
    QList<QByteArray> out;
    scan([&](qint64, const char *rec) { out.append(QByteArray(rec, m_size)); });
    return out;
}

FileStamp FixedRecordFile::scan(const std::function<void(qint64, const char *)> &visit) const
{
    ReadSession session(*this);
    session.scan(visit);
    return session.stamp();
}

FileStamp FixedRecordFile::stamp() const
{
    struct stat st;
    // The stat takes no lock and follows the path; a failed stat gives a default stamp.
    if (::stat(QFile::encodeName(m_path).constData(), &st) != 0)
        return {};
    return stampOf(st);
}

bool FixedRecordFile::write(qint64 n, const QByteArray &bytes)
{
    // Always writes the whole record, cut or zero-filled to the record size.
    return writeAt(n, 0, fitted(bytes, m_size));
}

bool FixedRecordFile::writeAt(qint64 n, int offset, const QByteArray &bytes)
{
    // Rejected before opening, with errno 0 since no system call failed.
    if (offset < 0 || offset + bytes.size() > m_size) {
        m_error = QStringLiteral("write outside the record");
        m_errno = 0;
        return false;
    }
    // The file is opened without create, so rewriting a record of a file that does not exist
    // fails.
    Fd fd(openForWrite(false, false));
    if (fd.get() < 0)
        return fail(QStringLiteral("cannot open"));
    FileLock lock(fd.get(), FileLock::Mode::Exclusive);
    FileStamp st;
    if (!fstatStamp(fd.get(), &st))
        return fail(QStringLiteral("cannot stat"));
    // The count is checked under the exclusive lock, so a concurrent remove cannot shorten the
    // file between the check and the write.
    if (n < 1 || n > countForLength(st.size, m_size)) {
        m_error = QStringLiteral("no record %1 in %2").arg(n).arg(m_path);
        m_errno = 0;
        return false;
    }
    if (!pwriteFull(fd.get(), bytes.constData(), bytes.size(), (n - 1) * m_size + offset))
        return fail(QStringLiteral("cannot write"));
    return true;
}

qint64 FixedRecordFile::append(const QByteArray &bytes, bool createFolders)
{
    return appendMany({ bytes }, createFolders);
}

qint64 FixedRecordFile::appendMany(const QList<QByteArray> &records, bool createFolders)
{
    Fd fd(openForWrite(true, createFolders));
    if (fd.get() < 0) {
        fail(QStringLiteral("cannot open"));
        return 0;
    }
    FileLock lock(fd.get(), FileLock::Mode::Exclusive);
    FileStamp st;
    if (!fstatStamp(fd.get(), &st)) {
        fail(QStringLiteral("cannot stat"));
        return 0;
    }
    // The write starts at (first - 1) * size. With 467-byte records and a 500-byte file, the count
    // is 1, and the 33 torn bytes at offset 467 are overwritten.
    const qint64 first = countForLength(st.size, m_size) + 1;
    // A disk that fills up part way leaves a torn record that every reader would count as one
    // (and the next append would start after it): put the old end back. Blocks written before
    // the failure go too, so a failed append is all or nothing.
    auto failAndRestore = [&]() -> qint64 {
        fail(QStringLiteral("cannot write"));
        // Keeps the write's errno for the caller rather than whatever ftruncate leaves.
        const int err = errno;
        if (::ftruncate(fd.get(), off_t(st.size)) != 0) {
            m_error += QStringLiteral(" (and cannot cut the file back: %1)")
                           .arg(QString::fromLocal8Bit(std::strerror(errno)));
        }
        errno = err;
        return 0;
    };
    QByteArray block;
    qint64 offset = (first - 1) * m_size;
    for (const QByteArray &rec : records) {
        block.append(fitted(rec, m_size));
        // Records collect into blocks of at least kChunk bytes before each write, so long lists
        // need few system calls.
        if (block.size() >= kChunk) {
            if (!pwriteFull(fd.get(), block.constData(), block.size(), offset))
                return failAndRestore();
            offset += block.size();
            block.clear();
        }
    }
    if (!block.isEmpty() && !pwriteFull(fd.get(), block.constData(), block.size(), offset))
        return failAndRestore();
    return first;
}

bool FixedRecordFile::remove(qint64 n)
{
    Fd fd(openForWrite(false, false));
    if (fd.get() < 0)
        return fail(QStringLiteral("cannot open"));
    FileLock lock(fd.get(), FileLock::Mode::Exclusive);
    FileStamp st;
    if (!fstatStamp(fd.get(), &st))
        return fail(QStringLiteral("cannot stat"));
    return removeLocked(fd.get(), st, n);
}

bool FixedRecordFile::removeLocked(int fd, const FileStamp &st, qint64 n)
{
    const qint64 total = countForLength(st.size, m_size);
    if (n < 1 || n > total) {
        m_error = QStringLiteral("no record %1 in %2").arg(n).arg(m_path);
        m_errno = 0;
        return false;
    }
    // Later records move down front to back, so a block is read before it is overwritten.
    const qint64 end = std::min(st.size, total * m_size);
    QByteArray buf;
    // end stops at the real last byte, because total may round past the file's size. Each chunk
    // moves one record lower, and since the target lies before the source, no unread byte is
    // overwritten.
    for (qint64 src = n * m_size; src < end; src += kChunk) {
        const qint64 len = std::min(kChunk, end - src);
        buf.resize(len);
        const qint64 got = preadFull(fd, buf.data(), len, src);
        if (got < 0)
            return fail(QStringLiteral("cannot read"));
        if (!pwriteFull(fd, buf.constData(), got, src - m_size))
            return fail(QStringLiteral("cannot write"));
    }
    // Cut right after the moved bytes first, so a partly written last record is completed
    // with zero bytes rather than with what the file held there before.
    const qint64 movedEnd = std::max(end - m_size, (n - 1) * m_size);
    // Example with 467-byte records, a 1300-byte file (3 records) and n = 1: 833 bytes move to
    // offset 0, and the file is cut to 833 and then extended to 934. Bytes 833 to 933 are then
    // zeros, not left-over data.
    if (::ftruncate(fd, off_t(movedEnd)) != 0 || ::ftruncate(fd, off_t((total - 1) * m_size)) != 0)
        return fail(QStringLiteral("cannot shorten"));
    return true;
}

qint64 FixedRecordFile::findLocked(int fd, qint64 total, qint64 hint, const Match &matches) const
{
    QByteArray rec(m_size, '\0');
    const auto readRecord = [&](qint64 n) {
        // The buffer is cleared before every read, so a short last record never keeps bytes of an
        // earlier one.
        std::memset(rec.data(), 0, size_t(m_size));
        return preadFull(fd, rec.data(), m_size, (n - 1) * m_size) >= 0;
    };
    // The hint is tried first; a hint out of range goes straight to the full scan.
    if (hint >= 1 && hint <= total) {
        if (!readRecord(hint))
            return -1;
        if (matches(rec.constData()))
            return hint;
    }
    // The record has moved (or is gone): look through the whole file once.
    const qint64 perChunk = std::max<qint64>(1, kChunk / m_size);
    QByteArray buf;
    for (qint64 first = 0; first < total; first += perChunk) {
        const qint64 recs = std::min(perChunk, total - first);
        buf.resize(recs * m_size);
        const qint64 got = preadFull(fd, buf.data(), buf.size(), first * m_size);
        if (got < 0)
            return -1;
        if (got < buf.size())
            std::memset(buf.data() + got, 0, size_t(buf.size() - got));
        for (qint64 i = 0; i < recs; ++i) {
            // The hint was already tested and is skipped. The first other match wins, so duplicate
            // calls resolve to the lowest number.
            if (first + i + 1 != hint && matches(buf.constData() + i * m_size))
                return first + i + 1;
        }
    }
    // 0 means no match; -1 above means a read failed.
    return 0;
}

qint64
FixedRecordFile::actOnMatching(qint64 hint, const Match &matches,
                               const std::function<bool(int, const FileStamp &, qint64)> &act)
{
    Fd fd(openForWrite(false, false));
    if (fd.get() < 0) {
        fail(QStringLiteral("cannot open"));
        return 0;
    }
    // Search and action run under one exclusive lock, so the number found still names the same
    // record when act runs.
    FileLock lock(fd.get(), FileLock::Mode::Exclusive);
    FileStamp st;
    if (!fstatStamp(fd.get(), &st)) {
        fail(QStringLiteral("cannot stat"));
        return 0;
    }
    const qint64 n = findLocked(fd.get(), countForLength(st.size, m_size), hint, matches);
    if (n < 0) {
        fail(QStringLiteral("cannot read"));
        return 0;
    }
    if (n == 0) {
        m_error = QStringLiteral("the record is no longer in %1").arg(m_path);
        return 0;
    }
    // The lock is declared after the descriptor, so it is released before the close and only after
    // act returns.
    return act(fd.get(), st, n) ? n : 0;
}

qint64 FixedRecordFile::removeMatching(qint64 hint, const Match &matches,
                                       const std::function<void()> &thenUnderLock)
{
    return actOnMatching(hint, matches, [&](int fd, const FileStamp &st, qint64 n) {
        if (!removeLocked(fd, st, n))
            return false;
        // Runs only after a successful removal, while the exclusive lock is still held.
        if (thenUnderLock)
            thenUnderLock();
        return true;
    });
}

qint64 FixedRecordFile::writeAtMatching(qint64 hint, const Match &matches, int offset,
                                        const QByteArray &bytes)
{
    // Checked before any file is opened; a bad range returns 0, just as a missing record does.
    if (offset < 0 || offset + bytes.size() > m_size) {
        m_error = QStringLiteral("write outside the record in %1").arg(m_path);
        return 0;
    }
    return actOnMatching(hint, matches, [&](int fd, const FileStamp &, qint64 n) {
        if (pwriteFull(fd, bytes.constData(), bytes.size(), (n - 1) * m_size + offset))
            return true;
        fail(QStringLiteral("cannot write"));
        return false;
    });
}

} // namespace quorvel
