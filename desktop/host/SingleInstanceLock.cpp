/*
 * Takes an exclusive flock on the lock file and keeps the descriptor open for the object's life;
 * closing it in the destructor releases the lock.
 */
#include "desktop/host/SingleInstanceLock.h"

#include "shared/common/DataHome.h"

#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace quorvel {

SingleInstanceLock::SingleInstanceLock(QString path)
    : m_path(std::move(path))
{
}

SingleInstanceLock::~SingleInstanceLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

QString SingleInstanceLock::defaultPath()
{
    return runtimeDir() + QStringLiteral("/quordesk.lock");
}

bool SingleInstanceLock::tryLock()
{
    // A second call on an object that already holds the lock succeeds without reopening the file.
    if (m_fd >= 0)
        return true;
    const QByteArray name = QFile::encodeName(m_path);
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // LOCK_NB makes the call fail at once when another copy holds the lock, instead of blocking
    // the start.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

} // namespace quorvel
