#pragma once

#include "shared/call/CallOptions.h"
#include "shared/contacts/ContactRecord.h"
#include "shared/records/FixedRecordFile.h"

#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace quorvel {

class ContactIndex;
class ContactsWatch;
class RegistryRoutines;

// Finds the contact of a caller: the first record in file order whose number (blanks
// stripped) occurs anywhere in the caller's number. Containment, not prefix: "800" stands for
// every number that holds 800. A blank number matches every caller number that is not empty
// (a catch-all kept at the end of the file); an empty caller number matches nothing.
//
// Block lists make the file large and the answer is needed before the second ring, so the
// matcher keeps the numbers of the file in memory with an index over them. Records appended to
// the file are read alone and added; any other change (a record edited or deleted, the file
// replaced) reads the numbers again. The answer is always the one a scan of the file in order
// would give.
//
// Used as it is, the matcher brings its index up to date at the look-up that finds the file
// changed. After `watch()` a worker thread does that as soon as the file changes, and a
// look-up never waits for it: until the worker has caught up, a look-up takes the index and
// reads the appended records itself, or, after any other change, reads the numbers of the
// file once (the look-ups after it search them in memory until the worker has indexed them).
class ContactMatcher {
public:
    explicit ContactMatcher(QString contactsPath);
    ~ContactMatcher();
    ContactMatcher(const ContactMatcher &) = delete;
    ContactMatcher &operator=(const ContactMatcher &) = delete;

    // Starts the worker that keeps the index current; does nothing when it runs already.
    void watch();

    struct Match {
        qint64 recordNumber = 0;
        ContactRecord contact;
    };
    std::optional<Match> match(const QString &callerNumber);

    // The service's look-up at a caller ID: the matching record number as decimal text, or
    // "-1". On a match `record` receives the contact and its options are laid over `options`.
    // `callerName` takes no part in the search.
    QString findContactByNumber(const QString &callerName, const QString &callerNumber,
                                CallOptions &options, ContactRecord &record,
                                const RegistryRoutines &settings);

    // The same answer by reading every record in order, without an index.
    static std::optional<qint64> scanMatch(const FixedRecordFile &file,
                                           const QString &callerNumber);
    // Whether a record's match text takes a caller number.
    static bool numberMatches(const std::optional<QString> &recordNumber,
                              const QString &callerNumber);

    // How the work went, for the log and the benchmarks.
    struct Counts {
        int indexBuilds = 0; // the whole file read into a new index
        int tailReads = 0; // appended records added to the index
        int indexAnswers = 0; // look-ups answered by an index that was current
        int tailAnswers = 0; // look-ups that read appended records beside the index
        int scanAnswers = 0; // look-ups that searched the file directly
    };
    Counts counts() const;
    int indexBuilds() const { return m_builds.load(); }
    // Whether the index describes the file as it is now (with `watch()`: as the worker has
    // taken it in).
    bool isCurrent();

private:
    struct Snapshot;
    struct Freshness;
    std::shared_ptr<const Snapshot> snapshot() const;
    void publish(std::shared_ptr<const Snapshot> next);
    Freshness freshness();
    bool isFresh(const Snapshot &s, const FileStamp &stamp, const Freshness &f) const;
    bool isAppendOf(const Snapshot &s, const FixedRecordFile::ReadSession &session) const;
    bool publishOver(const std::shared_ptr<const Snapshot> &expected,
                     std::shared_ptr<const Snapshot> next);
    std::shared_ptr<const Snapshot> update(const std::shared_ptr<const Snapshot> &old,
                                           const FixedRecordFile::ReadSession &session,
                                           quint64 generation, bool withIndex);
    std::shared_ptr<const ContactIndex> buildIndex(const Snapshot &s);
    void work();
    void wake();

    FixedRecordFile m_file;
    mutable std::mutex m_snapshotMutex;
    std::shared_ptr<const Snapshot> m_snapshot;

    std::unique_ptr<ContactsWatch> m_watch;
    std::thread m_worker;
    int m_wakeFd = -1;
    std::atomic<bool> m_stop { false };

    std::atomic<int> m_builds { 0 };
    std::atomic<int> m_tailReads { 0 };
    std::atomic<int> m_indexAnswers { 0 };
    std::atomic<int> m_tailAnswers { 0 };
    std::atomic<int> m_scanAnswers { 0 };
};

} // namespace quorvel
