/*
 * Decides which symbolic links in a data home are followed. refusalAt() holds the one rule and
 * works on an open descriptor of the root. A name with a slash, a missing entry or a non-link
 * passes; a link passes only when it stands at a folders() name, belongs to the root's owner, and
 * leads to a folder of that owner. refusal() opens the root and delegates. refusedLinks() applies
 * the rule to the folder names and guarded files, then walks each folder and reports every link
 * found below it.
 */
#include "shared/common/HomeLinks.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel {

namespace {

// Files directly in the data home that are written through the same guard as the folders.
const char *const kGuardedFiles[] = { "Contactes.txt" };

QString errnoText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

QString targetOf(const QString &link)
{
    const QString target = QFileInfo(link).symLinkTarget();
    // A link whose target cannot be read is shown as "?" in the messages.
    return target.isEmpty() ? QStringLiteral("?") : target;
}

} // namespace

const QStringList &HomeLinks::folders()
{
    static const QStringList names { QStringLiteral("Data"),  QStringLiteral("Journal"),
                                     QStringLiteral("Trans"), QStringLiteral("Greets"),
                                     QStringLiteral("Sound"), QStringLiteral("Pics") };
    return names;
}

QString HomeLinks::refusal(const QString &root, const QString &name)
{
    const int fd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return QString(); // no data home, so no link in it either
    const QString why = refusalAt(fd, root, name);
    ::close(fd);
    return why;
}

QString HomeLinks::refusalAt(int rootFd, const QString &root, const QString &name)
{
    const QByteArray encoded = QFile::encodeName(name);
    struct stat link;
    // A name with a slash is not directly in the home, and a missing entry or a non-link is no
    // link, so each of these returns empty.
    if (name.contains(u'/')
        || ::fstatat(rootFd, encoded.constData(), &link, AT_SYMLINK_NOFOLLOW) != 0
        || !S_ISLNK(link.st_mode))
        return QString();
    const QString path = QDir::cleanPath(root) + u'/' + name;
    const QString target = targetOf(path);
    struct stat home;
    if (::fstat(rootFd, &home) != 0) {
        return QStringLiteral("%1 is a link (to %2) whose data home cannot be checked: %3")
            .arg(path, target, errnoText(errno));
    }
    if (!folders().contains(name)) {
        return QStringLiteral("%1 is a link (to %2); only a whole folder of the data home may be "
                              "a link")
            .arg(path, target);
    }
    // link.st_uid is the owner of the link itself, taken from the no-follow fstatat above.
    if (link.st_uid != home.st_uid) {
        return QStringLiteral("%1 is a link (to %2) made by user %3, not by the owner of the data "
                              "home (user %4)")
            .arg(path, target)
            .arg(link.st_uid)
            .arg(home.st_uid);
    }
    struct stat to;
    // Flags 0 follow the link, so this describes the folder it points to; a dangling link fails
    // here.
    if (::fstatat(rootFd, encoded.constData(), &to, 0) != 0)
        return QStringLiteral("%1 is a link to %2, which cannot be reached: %3")
            .arg(path, target, errnoText(errno));
    if (!S_ISDIR(to.st_mode))
        return QStringLiteral("%1 is a link to %2, which is not a folder").arg(path, target);
    if (to.st_uid != home.st_uid) {
        return QStringLiteral("%1 is a link to %2, a folder of user %3, not of the owner of the "
                              "data home (user %4)")
            .arg(path, target)
            .arg(to.st_uid)
            .arg(home.st_uid);
    }
    return QString();
}

QStringList HomeLinks::refusedLinks(const QString &root, int limit)
{
    const QString home = QDir::cleanPath(root);
    const int fd = ::open(QFile::encodeName(home).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return {};
    QStringList found;
    // Guarded files are checked as entries only: none is in folders(), so a link at such a name is
    // refused outright and never walked.
    QStringList names = folders();
    for (const char *file : kGuardedFiles)
        names << QString::fromLatin1(file);
    for (const QString &name : names) {
        const QString why = refusalAt(fd, home, name);
        if (!why.isEmpty()) {
            found << why + QStringLiteral("; it is not followed");
            continue;
        }
        if (!folders().contains(name))
            continue;
        // Below a folder (or a folder link that is followed) nothing is followed.
        QDirIterator it(home + u'/' + name,
                        QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        // The iterator does not enter linked folders below, so each such link is reported once and
        // not entered.
        while (it.hasNext()) {
            const QString path = it.next();
            if (it.fileInfo().isSymLink()) {
                found << QStringLiteral("%1 is a link (to %2) inside a folder of the data home; "
                                        "nothing is written through it")
                             .arg(path, targetOf(path));
            }
        }
    }
    ::close(fd);
    // Keeps limit - 1 lines and counts the rest in the last; with 13 found and limit 10, it keeps
    // 9 and reports 4 more.
    if (limit > 0 && found.size() > limit) {
        const qsizetype more = found.size() - (limit - 1);
        found.resize(limit - 1);
        found << QStringLiteral("and %1 more links in the data home %2").arg(more).arg(home);
    }
    return found;
}

} // namespace quorvel
