#include "shared/records/MessageFile.h"

#include "shared/common/DataHome.h"
#include "shared/records/CallRecord.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace quorvel {

QString MessageFile::path(const DataHome &home, const QString &folderKey, const CallRecord &record)
{
    if (record.messageMark() != QLatin1String("1"))
        return {};
    if (!folderKey.startsWith(QLatin1Char('/')) || !folderKey.endsWith(QLatin1Char('/')))
        return {};
    const QString name = record.messageFileName();
    if (name.contains(QLatin1Char('/')))
        return {};
    const QString folder = home.path(folderKey.mid(1));
    // The folder must be the journal's; the name is a plain name in it (a link planted there is
    // removed itself by a delete).
    if (!home.contains(folder, QStringLiteral("Data")))
        return {};
    return folder + name;
}

bool MessageFile::remove(const QString &path)
{
    if (path.isEmpty())
        return false;
    // unlink(2) takes a link away itself; QFile::remove would too, but says nothing of why.
    if (::unlink(QFile::encodeName(path).constData()) == 0)
        return true;
    return errno == ENOENT;
}

bool MessageFile::lockForRecording(int fd)
{
    int r;
    do {
        r = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    return r == 0;
}

bool MessageFile::isRecording(const QString &path)
{
    // No link is followed and no FIFO waited on: the name is only looked at.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    int r;
    do {
        r = ::flock(fd, LOCK_SH | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    const bool held = r != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

} // namespace quorvel
