/*
 * Turns inotify notes about the contacts folder into a change count for one file name: the
 * constructor opens a nonblocking descriptor and watches the file's folder, and each generation()
 * call drains every queued note under the mutex, so callers on different threads see one running
 * count.
 */
#include "shared/contacts/ContactsWatch.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

namespace quorvel {

ContactsWatch::ContactsWatch(const QString &filePath)
{
    const QFileInfo info(filePath);
    m_name = QFile::encodeName(info.fileName());
    // IN_NONBLOCK lets the read loop end on EAGAIN instead of waiting for the next change.
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0)
        return;
    m_watch = ::inotify_add_watch(m_fd, QFile::encodeName(info.absolutePath()).constData(),
                                  IN_MODIFY | IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM
                                      | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF);
    m_active = m_watch >= 0;
}

ContactsWatch::~ContactsWatch()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

ContactsWatch::State ContactsWatch::generation()
{
    const std::lock_guard lock(m_mutex);
    if (m_fd < 0)
        return { m_generation, false };
    alignas(struct inotify_event) char buf[8192];
    for (;;) {
        const ssize_t got = ::read(m_fd, buf, sizeof buf);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break; // EAGAIN: nothing more waits
        for (ssize_t at = 0; at < got;) {
            const auto *ev = reinterpret_cast<const struct inotify_event *>(buf + at);
            // Each note is a fixed header followed by ev->len name bytes, so the next one starts
            // after both.
            at += ssize_t(sizeof(struct inotify_event) + ev->len);
            if (ev->mask & IN_Q_OVERFLOW) {
                // Notes were lost: one of them may have been ours.
                ++m_generation;
            } else if (ev->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) {
                // The folder itself went away: the file can no longer be watched through it.
                ++m_generation;
                m_active = false;
            } else if (ev->len > 0 && std::strcmp(ev->name, m_name.constData()) == 0) {
                ++m_generation;
            }
        }
    }
    return { m_generation, m_active };
}

} // namespace quorvel
