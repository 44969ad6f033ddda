#include "shared/common/SafeFile.h"

#include "shared/common/HomeLinks.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel::SafeFile {

namespace {

// The parts of `path` below `root`, or nothing (and false) when it is not below it.
bool partsBelow(const QString &root, const QString &path, QStringList *parts)
{
    const QString r = QDir::cleanPath(root);
    const QString p = QDir::cleanPath(path);
    const QString prefix = r.endsWith(u'/') ? r : r + u'/';
    if (r.isEmpty() || !p.startsWith(prefix) || p.size() == prefix.size())
        return false;
    *parts = p.mid(prefix.size()).split(u'/', Qt::SkipEmptyParts);
    return !parts->isEmpty() && !parts->contains(QStringLiteral(".."));
}

// Opens the folder link `name` directly below the open folder `dir` (the data home `root`)
// when it is one its owner made for a whole folder (see HomeLinks); -1 with ELOOP otherwise.
int openFolderLink(int dir, const QString &root, const QString &name)
{
    if (!HomeLinks::refusalAt(dir, root, name).isEmpty()) {
        errno = ELOOP;
        return -1;
    }
    const int next
        = ::openat(dir, QFile::encodeName(name).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The link may have been changed since it was checked: what was opened must still be a
    // folder of the data home's owner.
    struct stat home;
    struct stat opened;
    if (next >= 0
        && (::fstat(dir, &home) != 0 || ::fstat(next, &opened) != 0
            || opened.st_uid != home.st_uid)) {
        ::close(next);
        errno = ELOOP;
        return -1;
    }
    return next;
}

} // namespace

int openBelow(const QString &root, const QString &path, int flags, mode_t mode, bool createFolders)
{
    flags |= O_NOFOLLOW | O_CLOEXEC;
    if (root.isEmpty())
        return ::open(QFile::encodeName(path).constData(), flags, mode);
    QStringList parts;
    if (!partsBelow(root, path, &parts)) {
        errno = EXDEV;
        return -1;
    }
    const QByteArray rootName = QFile::encodeName(QDir::cleanPath(root));
    int dir = ::open(rootName.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0 && errno == ENOENT && createFolders && QDir().mkpath(QDir::cleanPath(root)))
        dir = ::open(rootName.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return -1;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        const QByteArray name = QFile::encodeName(parts[i]);
        int next = ::openat(dir, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT && createFolders) {
            if (::mkdirat(dir, name.constData(), 0755) == 0 || errno == EEXIST)
                next = ::openat(dir, name.constData(),
                                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (next < 0) {
            // A link to a folder fails as "not a folder" on some kernels; call it what it is.
            const int err = errno;
            struct stat st;
            const bool isLink = ::fstatat(dir, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
                && S_ISLNK(st.st_mode);
            // A whole folder of the data home moved to another disk is followed.
            if (isLink && i == 0)
                next = openFolderLink(dir, QDir::cleanPath(root), parts[i]);
            if (next < 0) {
                const int why = isLink ? ELOOP : err;
                ::close(dir);
                errno = why;
                return -1;
            }
        }
        ::close(dir);
        dir = next;
    }
    const int fd = ::openat(dir, QFile::encodeName(parts.last()).constData(), flags, mode);
    const int err = errno;
    ::close(dir);
    errno = err;
    return fd;
}

QString linkOnPath(const QString &root, const QString &path)
{
    const QString p = QDir::cleanPath(path);
    QStringList parts;
    QString at;
    const bool below = partsBelow(root, p, &parts);
    if (below) {
        at = QDir::cleanPath(root);
    } else {
        parts = QStringList { p.section(u'/', -1) };
        at = p.section(u'/', 0, -2);
    }
    for (qsizetype i = 0; i < parts.size(); ++i) {
        at += u'/' + parts[i];
        struct stat st;
        if (::lstat(QFile::encodeName(at).constData(), &st) != 0)
            return QString(); // nothing there yet, so nothing below it either
        // A whole folder of the data home moved to another disk is followed.
        if (S_ISLNK(st.st_mode)
            && !(below && i == 0 && i + 1 < parts.size()
                 && HomeLinks::refusal(QDir::cleanPath(root), parts[i]).isEmpty()))
            return at;
    }
    return QString();
}

int replaceBelow(const QString &root, const QString &target, const QString &part,
                 const QByteArray &bytes, bool createFolders)
{
    const QByteArray partPath = QFile::encodeName(part);
    ::unlink(partPath.constData());
    const int fd = openBelow(root, part, O_WRONLY | O_CREAT | O_EXCL, 0644, createFolders);
    if (fd < 0)
        return errno;
    qsizetype done = 0;
    int err = 0;
    while (done < bytes.size() && err == 0) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n >= 0)
            done += n;
        else if (errno != EINTR)
            err = errno;
    }
    if (err == 0 && ::fsync(fd) != 0)
        err = errno;
    if (::close(fd) != 0 && err == 0)
        err = errno;
    if (err == 0 && ::rename(partPath.constData(), QFile::encodeName(target).constData()) != 0)
        err = errno;
    if (err != 0)
        ::unlink(partPath.constData());
    return err;
}

} // namespace quorvel::SafeFile
