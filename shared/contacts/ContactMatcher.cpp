#include "shared/contacts/ContactMatcher.h"

#include "shared/contacts/ApplyContactOptions.h"
#include "shared/contacts/CallerNumberTest.h"
#include "shared/contacts/ContactIndex.h"
#include "shared/contacts/ContactNumbers.h"
#include "shared/contacts/ContactsWatch.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace quorvel {

namespace {

// File times tick coarsely (a kernel tick, a whole second on some file systems): a write that
// lands in the same tick as our read leaves size and times as they were. Without a watch on
// the file an index is only reused once the file's time lies clearly before the moment it was
// read.
constexpr qint64 kTimeGrainNs = 2'000'000'000;

// Without a working watch the worker looks at the file's stamp this often.
constexpr int kUnwatchedPollMs = 1000;

qint64 realtimeNs()
{
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// The first record from `first` on whose number the caller's number takes; 0 when none does.
qint64 scanFor(const FixedRecordFile::ReadSession &session, qint64 first, const QString &caller)
{
    const CallerNumberTest test(caller);
    qint64 found = 0;
    session.scanFrom(first, [&](qint64 n, const char *rec) {
        if (!test.matches(rec))
            return true;
        found = n;
        return false;
    });
    return found;
}

} // namespace

// One state of the index, never changed once published: the worker builds the next one while
// look-ups go on using this one.
struct ContactMatcher::Snapshot {
    FileStamp stamp;
    quint64 generation = 0;
    bool watched = false; // built while the watch counted every change
    bool trusted = false; // the file's time lay clearly before the read
    bool complete = false; // every record was read
    qint64 count = 0;
    // Record `count` as read: a file that grew with this record still in its place has had
    // records appended, not rewritten.
    QByteArray lastRecord;
    // The numbers of records 1 to `count`.
    std::shared_ptr<const ContactNumbers> numbers;
    // Without `base` the numbers are searched in order: a few milliseconds, until the worker
    // has built the index from them.
    std::shared_ptr<const ContactIndex> base;

    qint64 lookup(const QString &caller) const
    {
        if (!base)
            return CallerNumberTest(caller).firstIn(*numbers);
        return base->lookup(caller, *numbers);
    }
};

struct ContactMatcher::Freshness {
    bool watched = false;
    quint64 generation = 0;
};

namespace {

// Adds the numbers of the records from `first` on.
bool readNumbers(const FixedRecordFile::ReadSession &session, qint64 first, ContactNumbers &numbers)
{
    numbers.reserve(std::max(numbers.count(), session.count()));
    return session.scanFrom(first, [&](qint64, const char *rec) {
        numbers.append(ContactNumbers::fieldOf(rec));
        return true;
    });
}

} // namespace

ContactMatcher::ContactMatcher(QString contactsPath)
    : m_file(std::move(contactsPath), ContactRecord::kSize)
{
}

ContactMatcher::~ContactMatcher()
{
    if (m_worker.joinable()) {
        m_stop = true;
        wake();
        m_worker.join();
    }
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

bool ContactMatcher::numberMatches(const std::optional<QString> &recordNumber,
                                   const QString &callerNumber)
{
    if (!recordNumber || callerNumber.isEmpty())
        return false;
    return recordNumber->isEmpty() || callerNumber.contains(*recordNumber);
}

std::optional<qint64> ContactMatcher::scanMatch(const FixedRecordFile &file,
                                                const QString &callerNumber)
{
    std::optional<qint64> found;
    if (callerNumber.isEmpty())
        return found;
    file.scan([&](qint64 n, const char *rec) {
        if (!found && numberMatches(ContactRecord::matchNumberOf(rec), callerNumber))
            found = n;
    });
    return found;
}

std::shared_ptr<const ContactMatcher::Snapshot> ContactMatcher::snapshot() const
{
    const std::lock_guard lock(m_snapshotMutex);
    return m_snapshot;
}

void ContactMatcher::publish(std::shared_ptr<const Snapshot> next)
{
    std::shared_ptr<const Snapshot> old;
    {
        const std::lock_guard lock(m_snapshotMutex);
        old = std::exchange(m_snapshot, std::move(next));
    }
    // `old` is freed here, outside the lock.
}

bool ContactMatcher::publishOver(const std::shared_ptr<const Snapshot> &expected,
                                 std::shared_ptr<const Snapshot> next)
{
    {
        const std::lock_guard lock(m_snapshotMutex);
        if (m_snapshot != expected)
            return false;
        std::swap(m_snapshot, next);
    }
    return true;
}

ContactMatcher::Freshness ContactMatcher::freshness()
{
    if (!m_watch)
        return {};
    const ContactsWatch::State s = m_watch->generation();
    return { s.active, s.generation };
}

bool ContactMatcher::isFresh(const Snapshot &s, const FileStamp &stamp, const Freshness &f) const
{
    if (!s.complete || !(s.stamp == stamp))
        return false;
    if (f.watched)
        return s.watched && s.generation == f.generation;
    return s.trusted;
}

bool ContactMatcher::isAppendOf(const Snapshot &s,
                                const FixedRecordFile::ReadSession &session) const
{
    const FileStamp &was = s.stamp;
    const FileStamp now = session.stamp();
    if (!s.complete || !was.exists() || now.device != was.device || now.inode != was.inode
        || now.size <= was.size)
        return false;
    // A torn last record is completed by whatever comes next: it changed.
    if (was.size != s.count * ContactRecord::kSize)
        return false;
    if (s.count == 0)
        return true;
    const std::optional<QByteArray> last = session.read(s.count);
    return last && *last == s.lastRecord;
}

std::shared_ptr<const ContactMatcher::Snapshot>
ContactMatcher::update(const std::shared_ptr<const Snapshot> &old,
                       const FixedRecordFile::ReadSession &session, quint64 generation,
                       bool withIndex)
{
    auto next = std::make_shared<Snapshot>();
    const qint64 readAt = realtimeNs();
    next->stamp = session.stamp();
    next->generation = generation;
    next->watched = m_watch != nullptr;
    auto numbers = std::make_shared<ContactNumbers>();
    if (old && isAppendOf(*old, session)) {
        *numbers = *old->numbers;
        next->complete = readNumbers(session, old->count + 1, *numbers);
        next->count = numbers->count();
        if (old->base) {
            // The table is copied, not the numbers behind it: a few megabytes.
            auto index = std::make_shared<ContactIndex>(*old->base);
            index->add(*numbers, old->count + 1, next->count);
            next->base = std::move(index);
        }
        ++m_tailReads;
    } else {
        next->complete = readNumbers(session, 1, *numbers);
        next->count = numbers->count();
    }
    next->numbers = std::move(numbers);
    if (next->count > 0)
        next->lastRecord = session.read(next->count).value_or(QByteArray());
    if (withIndex && !next->base)
        next->base = buildIndex(*next);
    // Every write moves the modification time to the present, so once that time is clearly
    // past a later write can no longer hide behind it; the change time (kept in the stamp)
    // still catches a modification time put back by hand.
    next->trusted = next->stamp.mtimeNs + kTimeGrainNs < readAt;
    return next;
}

std::shared_ptr<const ContactIndex> ContactMatcher::buildIndex(const Snapshot &s)
{
    auto index = std::make_shared<ContactIndex>();
    index->add(*s.numbers, 1, s.count);
    ++m_builds;
    return index;
}

std::optional<ContactMatcher::Match> ContactMatcher::match(const QString &callerNumber)
{
    if (callerNumber.isEmpty())
        return std::nullopt;
    const FixedRecordFile::ReadSession session(m_file);
    // Counted once the lock is held: a writer that keeps to the lock has finished, and what it
    // wrote is what this look-up reads; any later change shows at the next look-up.
    const Freshness f = freshness();
    const bool background = m_worker.joinable();
    if (!session.isOpen()) {
        if (!background)
            publish(nullptr);
        return std::nullopt;
    }
    std::shared_ptr<const Snapshot> snap = snapshot();
    qint64 best = 0;
    if (snap && isFresh(*snap, session.stamp(), f)) {
        best = snap->lookup(callerNumber);
        ++m_indexAnswers;
    } else if (!background) {
        snap = update(snap, session, f.generation, true);
        publish(snap);
        best = snap->lookup(callerNumber);
    } else if (snap && isAppendOf(*snap, session)) {
        // The worker has yet to take the new records in: the index answers for the records
        // it holds, and only the new ones are read.
        wake();
        best = snap->lookup(callerNumber);
        if (best == 0)
            best = scanFor(session, snap->count + 1, callerNumber);
        ++m_tailAnswers;
    } else {
        // Anything may have moved: only the file itself gives the right answer now. Its
        // numbers are kept, so the calls that follow search them in memory until the worker
        // has indexed them.
        wake();
        const std::shared_ptr<const Snapshot> read = update(snap, session, f.generation, false);
        best = read->lookup(callerNumber);
        if (read->complete)
            publishOver(snap, read);
        ++m_scanAnswers;
    }
    if (best == 0)
        return std::nullopt;
    const std::optional<QByteArray> bytes = session.read(best);
    if (!bytes)
        return std::nullopt;
    return Match { best, ContactRecord::fromBytes(*bytes) };
}

QString ContactMatcher::findContactByNumber(const QString &callerName, const QString &callerNumber,
                                            CallOptions &options, ContactRecord &record,
                                            const RegistryRoutines &settings)
{
    Q_UNUSED(callerName);
    const std::optional<Match> m = match(callerNumber);
    if (!m)
        return QStringLiteral("-1");
    record = m->contact;
    applyContactOptions(record, options, settings);
    return QString::number(m->recordNumber);
}

void ContactMatcher::watch()
{
    if (m_worker.joinable())
        return;
    m_watch = std::make_unique<ContactsWatch>(m_file.path());
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_worker = std::thread([this]() { work(); });
}

void ContactMatcher::wake()
{
    if (m_wakeFd < 0)
        return;
    const quint64 one = 1;
    while (::write(m_wakeFd, &one, sizeof one) < 0 && errno == EINTR) { }
}

void ContactMatcher::work()
{
    while (!m_stop) {
        Freshness f;
        std::shared_ptr<const Snapshot> current;
        {
            const FixedRecordFile::ReadSession session(m_file);
            // After the lock, as in match(): a write of many blocks notes many changes, all
            // of them in before this read.
            f = freshness();
            if (session.isOpen()) {
                current = snapshot();
                if (!current || !isFresh(*current, session.stamp(), f)) {
                    std::shared_ptr<const Snapshot> next
                        = update(current, session, f.generation, false);
                    publish(next);
                    current = std::move(next);
                }
            } else {
                publish(nullptr);
            }
        }
        // The numbers are in memory and the file's lock is free again: index them while
        // look-ups search the numbers directly.
        if (current && !current->base && current->complete && !m_stop) {
            auto indexed = std::make_shared<Snapshot>(*current);
            indexed->base = buildIndex(*current);
            publishOver(current, std::move(indexed));
        }
        // Sleep until the file changes (the kernel's note makes the watch readable) or a
        // look-up found the index behind (it took the note in itself).
        pollfd fds[2] = { { m_watch->descriptor(), POLLIN, 0 }, { m_wakeFd, POLLIN, 0 } };
        const int r = ::poll(fds, 2, f.watched ? -1 : kUnwatchedPollMs);
        if (r > 0 && (fds[1].revents & POLLIN)) {
            quint64 count;
            [[maybe_unused]] const ssize_t got = ::read(m_wakeFd, &count, sizeof count);
        }
    }
}

ContactMatcher::Counts ContactMatcher::counts() const
{
    return { m_builds.load(), m_tailReads.load(), m_indexAnswers.load(), m_tailAnswers.load(),
             m_scanAnswers.load() };
}

bool ContactMatcher::isCurrent()
{
    const FixedRecordFile::ReadSession session(m_file);
    const Freshness f = freshness();
    if (!session.isOpen())
        return true;
    const std::shared_ptr<const Snapshot> snap = snapshot();
    if (snap && isFresh(*snap, session.stamp(), f))
        return true;
    wake();
    return false;
}

} // namespace quorvel
