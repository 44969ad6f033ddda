/*
 * Writes, checks and deletes the XDG autostart file for the program. The constructor fixes the
 * file path once. isInstalled reads the file's [Desktop Entry] group and compares its Exec with
 * execLine, so an entry written for another program path counts as absent. install writes the
 * whole file in one commit, and remove succeeds whenever no file is left behind.
 */
#include "desktop/settings/AutostartEntry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace quorvel {

namespace {

// With XDG_CONFIG_HOME unset, empty or relative (for example "config"), the base is the home
// directory plus "/.config".
QString defaultConfigHome()
{
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    // The base directory rules ignore relative paths.
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return xdg;
    return QDir::homePath() + QStringLiteral("/.config");
}

// An argument of an Exec key: quoted when it holds anything the launcher would split or
// expand, with the characters that stay special inside quotes escaped.
QString quoteArgument(const QString &arg)
{
    // Example: "/usr/bin/quordesk" holds none of these characters and stays bare, while "/opt/my
    // apps/quordesk" holds a space and gets quoted.
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    // An empty argument is quoted too, so it is written as "" and still counts as an argument.
    bool needsQuotes = arg.isEmpty();
    for (QChar c : arg)
        needsQuotes = needsQuotes || reserved.contains(c);
    QString out = arg;
    // A literal percent sign is written twice in every Exec key.
    out.replace(QLatin1Char('%'), QStringLiteral("%%"));
    // The percent sign is doubled in both cases, so "a%b" comes back as "a%%b" with or without
    // quotes.
    if (!needsQuotes)
        return out;
    // Inside the quotes the double quote, backquote, dollar sign and backslash each get a
    // backslash: a"b becomes "a\"b".
    QString quoted;
    for (QChar c : out) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$')
            || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace

AutostartEntry::AutostartEntry(QString program, QString configHome)
    : m_program(std::move(program))
{
    if (configHome.isEmpty())
        configHome = defaultConfigHome();
    m_filePath = configHome + QStringLiteral("/autostart/quordesk.desktop");
}

QString AutostartEntry::execLine(const QString &program)
{
    // Example: "/usr/bin/quordesk" gives "/usr/bin/quordesk -st".
    return quoteArgument(program) + QStringLiteral(" -st");
}

bool AutostartEntry::isInstalled() const
{
    QFile file(m_filePath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QString wanted = execLine(m_program);
    bool inEntry = false;
    bool execMatches = false;
    bool hidden = false;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray &raw : lines) {
        const QString line = QString::fromUtf8(raw).trimmed();
        // A group header decides whether the following keys count; keys in any group other than
        // [Desktop Entry] are skipped.
        if (line.startsWith(QLatin1Char('['))) {
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inEntry)
            continue;
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        // The comparison is exact text, so an Exec quoted another way does not match; a later Exec
        // line replaces the result of an earlier one.
        if (key == QLatin1String("Exec"))
            execMatches = value == wanted;
        else if (key == QLatin1String("Hidden"))
            hidden = value == QLatin1String("true");
    }
    // A hidden entry is one the session has been told to skip.
    return execMatches && !hidden;
}

bool AutostartEntry::install() const
{
    // The autostart directory may not exist yet; it is created with any missing parents first.
    if (!QDir().mkpath(QFileInfo(m_filePath).absolutePath()))
        return false;
    // QSaveFile writes to a temporary file and replaces the entry only on commit, so a failed
    // write leaves the old entry in place.
    QSaveFile file(m_filePath);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=Quordesk\n"
                                        "Comment=Call screener: calls, contacts and the line\n"
                                        "Icon=quordesk\n"
                                        "Exec=%1\n"
                                        "Terminal=false\n"
                                        "X-GNOME-Autostart-enabled=true\n")
                             .arg(execLine(m_program));
    file.write(text.toUtf8());
    return file.commit();
}

bool AutostartEntry::remove() const
{
    QFile file(m_filePath);
    // exists() follows a symbolic link, so a dangling link looks absent; the isSymLink check lets
    // remove() delete the link itself.
    if (!file.exists() && !QFileInfo(m_filePath).isSymLink())
        return true;
    return file.remove();
}

} // namespace quorvel
