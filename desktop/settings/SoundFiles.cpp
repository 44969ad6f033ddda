#include "desktop/settings/SoundFiles.h"

#include "desktop/media/MediaImport.h"
#include "shared/common/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace quorvel {

namespace {

QString errnoText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

} // namespace

SoundFiles::SoundFiles(DataHome home)
    : m_names(home)
    , m_root(home.path(QString()))
    , m_folder(home.soundDir())
{
}

bool SoundFiles::accepts(const QString &name) const
{
    return m_names.checkFile(QStringLiteral("Sound"), name) == GreetingFiles::NameProblem::None;
}

QString SoundFiles::pathOf(const QString &name) const
{
    return accepts(name) ? m_folder + QLatin1Char('/') + name : QString();
}

QStringList SoundFiles::list(QString *error) const
{
    const QDir dir(m_folder);
    if (!dir.exists()) {
        if (error)
            *error = QStringLiteral("%1 %2").arg(ENOENT).arg(errnoText(ENOENT));
        return {};
    }
    QStringList names;
    for (const QString &name :
         dir.entryList({ QStringLiteral("*.wav") }, QDir::Files | QDir::Readable,
                       QDir::Name | QDir::IgnoreCase)) {
        if (accepts(name))
            names.append(name);
    }
    return names;
}

bool SoundFiles::add(const QString &source, QString *error) const
{
    const QString name = QFileInfo(source).fileName();
    if (GreetingFiles::checkName(name) != GreetingFiles::NameProblem::None) {
        if (error)
            *error = QStringLiteral("not a file name: %1").arg(source);
        return false;
    }
    const QString target = m_folder + QLatin1Char('/') + name;
    // A sound chosen from the folder itself is there already; copying it onto itself would
    // only risk emptying it.
    if (QFileInfo(source).canonicalFilePath() == QFileInfo(target).canonicalFilePath()
        && QFileInfo::exists(target))
        return true;
    // Checked before it is read whole: a pipe, a huge file or no playable WAV is refused.
    const MediaImport::Result read = MediaImport::read(source, MediaImport::Kind::Sound);
    if (!read.ok()) {
        if (error)
            *error = read.problem;
        return false;
    }
    const QByteArray &bytes = read.bytes;
    // Written beside the target and renamed over it, so a failed copy never leaves half a sound
    // under a name the line service may play.
    const QString part = target + QStringLiteral(".part");
    if (const int err = SafeFile::replaceBelow(m_root, target, part, bytes, true)) {
        if (error)
            *error = errnoText(err);
        return false;
    }
    return true;
}

bool SoundFiles::remove(const QString &name, QString *error) const
{
    const QString path = pathOf(name);
    if (path.isEmpty()) {
        if (error)
            *error = QStringLiteral("not a file name: %1").arg(name);
        return false;
    }
    QFile file(path);
    if (!file.remove()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace quorvel
