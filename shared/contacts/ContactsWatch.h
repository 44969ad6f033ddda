#pragma once

#include <QByteArray>
#include <QString>

#include <mutex>

namespace quorvel {

// Counts the changes to one file: writes, truncation, times set by hand, and the file being
// created, deleted or replaced by a rename. The kernel queues the note of a change before the
// writing call returns, so a change finished before `generation()` is called is always
// counted, however close it came after an earlier change; file times cannot promise that (they
// move by whole clock ticks). The folder is watched rather than the file, which a rename
// replaces.
//
// Without inotify (no watches left, a folder that is missing) the watch is inactive and its
// count means nothing.
class ContactsWatch {
public:
    explicit ContactsWatch(const QString &filePath);
    ~ContactsWatch();
    ContactsWatch(const ContactsWatch &) = delete;
    ContactsWatch &operator=(const ContactsWatch &) = delete;

    struct State {
        quint64 generation = 0;
        bool active = false;
    };
    // Takes in the changes the kernel has noted and gives the count. Safe from any thread.
    State generation();

    // Readable while changes wait to be taken in, for poll().
    int descriptor() const { return m_fd; }

private:
    int m_fd = -1;
    int m_watch = -1;
    QByteArray m_name;
    std::mutex m_mutex;
    quint64 m_generation = 0;
    bool m_active = false;
};

} // namespace quorvel
