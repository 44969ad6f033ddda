/*
 * Locates and prepares the data home and the runtime folder. fromEnvironment() and
 * installedDataDir() pick roots from environment variables with fixed fallbacks. ensure() builds
 * the folder set and seeds missing shipped files, and contains(), openForWriting() and
 * writeProblem() check or open paths below the root, leaving the link rules to HomeLinks and
 * SafeFile. runtimeDir() makes the folder for sockets and locks, and runtimeDirProblem() is the
 * separate check that it is a private folder of this user.
 */
#include "shared/common/DataHome.h"

#include "shared/common/HomeLinks.h"
#include "shared/common/SafeFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel {

namespace {
// The folders ensure() creates under the root; mkpath makes missing parents, so the order does not
// matter.
const char *const kFolders[]
    = { "Data", "Data/Log", "Journal", "Trans", "Greets", "Sound", "Pics" };

QString env(const char *name)
{
    return qEnvironmentVariable(name);
}
} // namespace

DataHome::DataHome(QString root)
    : m_root(QDir::cleanPath(std::move(root)))
{
}

DataHome DataHome::fromEnvironment()
{
    QString home = env("QUORVEL_HOME");
    if (home.isEmpty()) {
        QString xdg = env("XDG_DATA_HOME");
        if (xdg.isEmpty())
            xdg = QDir::homePath() + "/.local/share";
        home = xdg + "/quorvel";
    }
    // absolutePath() makes a relative QUORVEL_HOME absolute against the current folder, and the
    // constructor cleans it.
    return DataHome(QDir(home).absolutePath());
}

QString DataHome::installedDataDir()
{
    const QString fromEnv = env("QUORVEL_DATA_DIR");
    if (!fromEnv.isEmpty())
        return fromEnv;
    // An installed program finds its data at <prefix>/share/quorvel, beside its bin folder.
    if (QCoreApplication::instance()) {
        const QString besideBin = QDir::cleanPath(QCoreApplication::applicationDirPath()
                                                  + QStringLiteral("/../share/quorvel"));
        // The Trans folder marks a real data folder; a share/quorvel without it is skipped.
        if (QFileInfo::exists(besideBin + QStringLiteral("/Trans")))
            return besideBin;
    }
#ifdef QUORVEL_SOURCE_DATA_DIR
    if (QFileInfo::exists(QStringLiteral(QUORVEL_SOURCE_DATA_DIR)))
        return QStringLiteral(QUORVEL_SOURCE_DATA_DIR);
#endif
    return QStringLiteral("/usr/share/quorvel");
}

QString DataHome::path(const QString &relative) const
{
    if (relative.isEmpty())
        return m_root;
    return m_root + '/' + relative;
}

bool DataHome::contains(const QString &candidate, const QString &subfolder) const
{
    if (candidate.isEmpty())
        return false;
    QFileInfo info(QDir::isAbsolutePath(candidate) ? candidate : path(candidate));
    // Resolve the deepest existing ancestor so a symlink cannot lead out of the home, then
    // append what does not exist yet.
    QString tail;
    QString probe = QDir::cleanPath(info.absoluteFilePath());
    // Walks up one component at a time. For example, for .../q/Journal/new/x.txt where only
    // .../Journal exists, tail becomes "/new/x.txt" and probe becomes .../Journal.
    while (!QFileInfo::exists(probe)) {
        const int slash = probe.lastIndexOf('/');
        // The walk stops at a top-level component; if even that does not exist, the candidate is
        // refused.
        if (slash <= 0)
            return false;
        tail = probe.mid(slash) + tail;
        probe = probe.left(slash);
    }
    const QString resolved = QDir::cleanPath(QFileInfo(probe).canonicalFilePath() + tail);
    // An empty subfolder gives the root itself; a base that does not exist has no canonical path,
    // so everything is refused.
    QString base = QFileInfo(path(subfolder)).canonicalFilePath();
    if (base.isEmpty())
        return false;
    // A folder moved elsewhere behind a link counts as the folder only when its owner did it.
    if (!subfolder.isEmpty()
        && !HomeLinks::refusal(m_root, subfolder.section(u'/', 0, 0, QString::SectionSkipEmpty))
                .isEmpty())
        return false;
    // The added slash keeps a sibling such as Journal2 from matching Journal, and keeps the base
    // itself from counting as inside.
    return resolved.startsWith(base + '/');
}

int DataHome::openForWriting(const QString &file, int flags, mode_t mode, bool createFolders) const
{
    return SafeFile::openBelow(m_root, file, flags, mode, createFolders);
}

QString DataHome::writeProblem() const
{
    for (const QString &folder : { m_root, logDir(), journalDir() }) {
        // AT_EACCESS checks with the effective ids; search (X_OK) is needed as well as write to
        // create files in a folder.
        if (::faccessat(AT_FDCWD, QFile::encodeName(folder).constData(), W_OK | X_OK, AT_EACCESS)
            != 0) {
            return QStringLiteral("cannot write in %1: %2; calls, journal lines and settings "
                                  "will not be kept")
                .arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
        }
    }
    return QString();
}

bool DataHome::ensure(const QString &installedData) const
{
    if (!QDir().mkpath(m_root))
        return false;
    for (const char *folder : kFolders)
        QDir().mkpath(path(QString::fromLatin1(folder)));
    if (installedData.isEmpty() || !QFileInfo(installedData).isDir())
        return true;
    QDirIterator it(installedData, QDir::Files, QDirIterator::Subdirectories);
    const QDir source(installedData);
    while (it.hasNext()) {
        const QString from = it.next();
        const QString rel = source.relativeFilePath(from);
        const QString to = path(rel);
        // An existing file, one the user changed included, is left as it is.
        if (QFileInfo::exists(to))
            continue;
        QDir().mkpath(QFileInfo(to).absolutePath());
        // The copy is made writable by its owner, so the user can edit it even when the shipped
        // file was read-only.
        if (QFile::copy(from, to))
            QFile::setPermissions(
                to, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    }
    return true;
}

QString runtimeDir()
{
    QString dir = env("QUORVEL_RUNTIME_DIR");
    if (dir.isEmpty()) {
        const QString xdg = env("XDG_RUNTIME_DIR");
        // Without XDG_RUNTIME_DIR the folder goes in /tmp with the uid in its name, for example
        // /tmp/quorvel-1000.
        dir = xdg.isEmpty() ? QStringLiteral("/tmp/quorvel-%1").arg(getuid()) : xdg + "/quorvel";
    }
    // An existing folder is tightened as well; runtimeDirProblem() is what checks the outcome.
    QDir().mkpath(dir);
    ::chmod(QFile::encodeName(dir).constData(), 0700);
    return dir;
}

} // namespace quorvel

namespace quorvel {

QString runtimeDirProblem(const QString &dir)
{
    const QByteArray path = QFile::encodeName(dir);
    struct stat st;
    if (::lstat(path.constData(), &st) != 0) {
        return QStringLiteral("runtime folder %1 cannot be used: %2")
            .arg(dir, QString::fromLocal8Bit(std::strerror(errno)));
    }
    if (S_ISLNK(st.st_mode))
        return QStringLiteral("runtime folder %1 is a link; refusing to use it").arg(dir);
    if (!S_ISDIR(st.st_mode))
        return QStringLiteral("runtime folder %1 is not a folder").arg(dir);
    if (st.st_uid != ::geteuid()) {
        return QStringLiteral("runtime folder %1 belongs to user %2, not to this user (%3); "
                              "refusing to use it")
            .arg(dir)
            .arg(st.st_uid)
            .arg(::geteuid());
    }
    // Any group or other bit triggers a chmod, so mode 0755 becomes 0700; only a failing chmod is
    // reported, with the old mode as four octal digits.
    if ((st.st_mode & 077) != 0 && ::chmod(path.constData(), 0700) != 0) {
        return QStringLiteral("runtime folder %1 is open to other users (mode %2) and cannot "
                              "be closed: %3")
            .arg(dir)
            .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'))
            .arg(QString::fromLocal8Bit(std::strerror(errno)));
    }
    return QString();
}

} // namespace quorvel
