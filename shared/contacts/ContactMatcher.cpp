#include "shared/contacts/ContactMatcher.h"

#include "shared/contacts/ApplyContactOptions.h"
#include "shared/contacts/ContactIndex.h"
#include "shared/contacts/ContactsWatch.h"

#include <cerrno>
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

// Appended records gather in a small index beside the large one, so taking one in costs no
// copy of the large one; past this many they are folded into it.
constexpr qint64 kTailLimit = 4096;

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
    // Record `count` as read: a file that grew with this record still in place has had
    // records appended, not rewritten.
    QByteArray lastRecord;
    std::shared_ptr<const ContactIndex> base;
    std::shared_ptr<const ContactIndex> tail; // records appended after `base` was built

    qint64 lookup(const QString &caller) const
    {
        if (const qint64 n = base ? base->lookup(caller) : 0)
            return n;
        return tail ? tail->lookup(caller) : 0;
    }
};

struct ContactMatcher::Freshness {
    bool watched = false;
    quint64 generation = 0;
};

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
                       const FixedRecordFile::ReadSession &session, quint64 generation)
{
    auto next = std::make_shared<Snapshot>();
    const qint64 readAt = realtimeNs();
    next->stamp = session.stamp();
    next->generation = generation;
    next->watched = m_watch != nullptr;
    if (old && isAppendOf(*old, session)) {
        auto tail = old->tail ? std::make_shared<ContactIndex>(*old->tail)
                              : std::make_shared<ContactIndex>();
        next->complete = session.scanFrom(old->count + 1, [&](qint64 n, const char *rec) {
            tail->add(n, rec);
            return true;
        });
        if (tail->recordCount() > kTailLimit) {
            auto merged = std::make_shared<ContactIndex>(*old->base);
            merged->append(*tail);
            next->base = std::move(merged);
        } else {
            next->base = old->base;
            next->tail = std::move(tail);
        }
        ++m_tailReads;
    } else {
        auto base = std::make_shared<ContactIndex>();
        next->complete = session.scan([&](qint64 n, const char *rec) { base->add(n, rec); });
        next->base = std::move(base);
        ++m_builds;
    }
    next->count = session.count();
    if (next->count > 0)
        next->lastRecord = session.read(next->count).value_or(QByteArray());
    // Every write moves the modification time to the present, so once that time is clearly
    // past a later write can no longer hide behind it; the change time (kept in the stamp)
    // still catches a modification time put back by hand.
    next->trusted = next->stamp.mtimeNs + kTimeGrainNs < readAt;
    return next;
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
        snap = update(snap, session, f.generation);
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
        // Anything may have moved: only the file itself gives the right answer now.
        wake();
        best = scanFor(session, 1, callerNumber);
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
        {
            const FixedRecordFile::ReadSession session(m_file);
            // After the lock, as in match(): a write of many blocks notes many changes, all
            // of them in before this read.
            f = freshness();
            if (!session.isOpen()) {
                publish(nullptr);
            } else {
                const std::shared_ptr<const Snapshot> snap = snapshot();
                if (!snap || !isFresh(*snap, session.stamp(), f))
                    publish(update(snap, session, f.generation));
            }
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
