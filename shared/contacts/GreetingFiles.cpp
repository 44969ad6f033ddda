/*
 * Checks greeting, sound and picture names before they become paths under the data home, lists the
 * playable .wav names of a folder, and decides whether a greeting may be deleted. The name checks
 * feed everything else: the path builders return empty on any refusal, the listings drop refused
 * files, and deletion refuses first on the name, then on any use found by usage(), before it
 * touches the disk.
 */
#include "shared/contacts/GreetingFiles.h"

#include "shared/contacts/ContactsFile.h"
#include "shared/settings/RegistryRoutines.h"
#include "shared/settings/SettingsCatalogue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace quorvel {

namespace {

const QString kWav = QStringLiteral(".wav");

} // namespace

GreetingFiles::GreetingFiles(DataHome home)
    : m_home(std::move(home))
{
}

GreetingFiles::NameProblem GreetingFiles::checkName(const QString &name)
{
    // Tested first, so a name of only blanks reports Empty rather than Blanks.
    if (name.trimmed().isEmpty())
        return NameProblem::Empty;
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return NameProblem::Dots;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\'))
            return NameProblem::Separator;
        if (c.category() == QChar::Other_Control)
            return NameProblem::Control;
    }
    if (name.front().isSpace() || name.back().isSpace())
        return NameProblem::Blanks;
    // Counted in UTF-8 bytes, not characters: 22 characters of three bytes each make 66 bytes and
    // fail.
    if (name.toUtf8().size() > kMaxNameBytes)
        return NameProblem::TooLong;
    return NameProblem::None;
}

GreetingFiles::NameProblem GreetingFiles::checkFile(const QString &folder,
                                                    const QString &fileName) const
{
    // The extension is checked with the name: "x" + ".wav" may be too long where "x" is not.
    const NameProblem problem = checkName(fileName);
    if (problem != NameProblem::None)
        return problem;
    if (!m_home.contains(m_home.path(folder) + QLatin1Char('/') + fileName, folder))
        return NameProblem::OutsideFolder;
    return NameProblem::None;
}

GreetingFiles::NameProblem GreetingFiles::checkGreeting(const QString &name) const
{
    const NameProblem problem = checkName(name);
    // The bare name is checked, then the name with ".wav": a name of 61 bytes passes alone, but
    // "name.wav" is 65 bytes and comes back TooLong.
    return problem != NameProblem::None ? problem
                                        : checkFile(QStringLiteral("Greets"), name + kWav);
}

GreetingFiles::NameProblem GreetingFiles::checkSound(const QString &name) const
{
    const NameProblem problem = checkName(name);
    return problem != NameProblem::None ? problem : checkFile(QStringLiteral("Sound"), name + kWav);
}

GreetingFiles::NameProblem GreetingFiles::checkPicture(const QString &fileName) const
{
    // Picture names arrive with their extension, so no ".wav" is added and only checkFile runs.
    return checkFile(QStringLiteral("Pics"), fileName);
}

QString GreetingFiles::greetingPath(const QString &name) const
{
    // An empty path is the only sign of refusal; the reason comes from checkGreeting.
    if (checkGreeting(name) != NameProblem::None)
        return {};
    return m_home.greetsDir() + QLatin1Char('/') + name + kWav;
}

QString GreetingFiles::soundPath(const QString &name) const
{
    if (checkSound(name) != NameProblem::None)
        return {};
    return m_home.soundDir() + QLatin1Char('/') + name + kWav;
}

QStringList GreetingFiles::wavNames(const QString &folder) const
{
    QStringList names;
    const QFileInfoList files
        = QDir(m_home.path(folder))
              .entryInfoList({ QStringLiteral("*.wav") }, QDir::Files | QDir::Readable);
    for (const QFileInfo &info : files) {
        // Only names ending in exactly ".wav": the case-insensitive filter also lets ".WAV"
        // through, and the service appends ".wav" to the name it plays.
        const QString file = info.fileName();
        if (!file.endsWith(kWav))
            continue;
        const QString base = file.left(file.size() - kWav.size());
        // Both checks run on files already on disk, so a link leading out of the folder keeps its
        // name out of the list.
        if (checkName(base) == NameProblem::None && checkFile(folder, file) == NameProblem::None)
            names.append(base);
    }
    // Locale-aware order gives every list the same sequence, whatever order the directory returns.
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        return QString::localeAwareCompare(a, b) < 0;
    });
    return names;
}

QStringList GreetingFiles::greetings() const
{
    return wavNames(QStringLiteral("Greets"));
}

QStringList GreetingFiles::sounds() const
{
    return wavNames(QStringLiteral("Sound"));
}

GreetingFiles::Usage GreetingFiles::usage(const QString &name, const ContactsFile &contacts,
                                          const RegistryRoutines &settings) const
{
    // An empty greeting field means "no greeting of its own"; it names no file.
    if (name.trimmed().isEmpty())
        return {};
    if (name == QLatin1String(kDefaultGreeting))
        return { Use::DefaultGreeting, {} };
    // The default rule's greeting has its blanks trimmed before it is compared with the exact
    // name.
    if (catalogue::readText(settings, catalogue::kGreeting).trimmed() == name)
        return { Use::Defaults, {} };
    if (const auto n = contacts.findByGreeting(name)) {
        // A record that matched but cannot be read leaves the greeting counted Free.
        if (const auto record = contacts.read(*n))
            return { Use::Contact, record->name() };
    }
    return {};
}

GreetingFiles::Deletion GreetingFiles::deleteGreeting(const QString &name,
                                                      const ContactsFile &contacts,
                                                      const RegistryRoutines &settings) const
{
    const QString path = greetingPath(name);
    if (path.isEmpty())
        return { DeleteResult::BadName, {} };
    const Usage use = usage(name, contacts, settings);
    if (use.use != Use::Free)
        return { DeleteResult::InUse, use };
    QFileInfo info(path);
    // A dangling link reports exists() false yet isSymLink() true, so it is removed rather than
    // reported Missing.
    if (!info.exists() && !info.isSymLink())
        return { DeleteResult::Missing, {} };
    // A directory named like the greeting is never removed.
    if (info.isDir())
        return { DeleteResult::BadName, {} };
    return { QFile::remove(path) ? DeleteResult::Deleted : DeleteResult::Failed, {} };
}

} // namespace quorvel
