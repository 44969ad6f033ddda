#pragma once

#include <QString>

namespace quorvel {

// Held by the running copy of the desktop program for its whole life: a lock on a file in the
// runtime folder. The kernel drops it when the process ends, however it ends, so a crashed
// copy never blocks the next start.
class SingleInstanceLock {
public:
    explicit SingleInstanceLock(QString path);
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock &) = delete;
    SingleInstanceLock &operator=(const SingleInstanceLock &) = delete;

    // The lock file in the runtime folder of the environment.
    static QString defaultPath();

    // True when this object now holds the lock (or already did); false when another copy
    // holds it or the file cannot be opened.
    bool tryLock();
    bool held() const { return m_fd >= 0; }

private:
    QString m_path;
    int m_fd = -1;
};

} // namespace quorvel
