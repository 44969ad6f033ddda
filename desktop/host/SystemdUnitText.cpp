/*
 * Builds the text of the line service's systemd unit and reads the answer of systemctl show.
 * unitFor takes the template that shippedUnit reads from the Qt resources and checks the program
 * path, each environment assignment and the account before it writes anything. It then rewrites
 * the template line by line. execStart and environment both pass through quoted, which refuses
 * control characters and doubles the characters systemd would expand. stateFromShow and
 * loadedFromShow both look up keys through showValue, so a unit that is not loaded reads as
 * Unknown before ActiveState is looked at.
 */
#include "desktop/host/SystemdUnitText.h"

#include <QFile>
#include <QList>
#include <QRegularExpression>

namespace quorvel::SystemdUnitText {

namespace {

// One "Key=value" from the answer of systemctl show; empty when absent.
QByteArray showValue(const QByteArray &output, const QByteArray &key)
{
    // Each line is trimmed, so a trailing '\r' or indentation does not hide a key, and the first
    // line starting with "key=" wins: "ActiveState=active" with key ActiveState gives "active".
    const QList<QByteArray> lines = output.split('\n');
    for (const QByteArray &raw : lines) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith(key + '='))
            return line.mid(key.size() + 1);
    }
    // A missing key and a key with an empty value both come back empty, and callers treat them
    // alike.
    return {};
}

} // namespace

namespace {

// One quoted word as systemd reads it; `dollar`: "$" would be expanded there too.
QString quoted(const QString &text, bool dollar)
{
    // Any control character or DEL makes the whole word unwritable, since a newline would end the
    // unit line and start another one; the caller gets empty and refuses the unit.
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return {};
    }
    QString escaped;
    // A backslash or quote gets a backslash before it, '%' is doubled and, with dollar, '$' is
    // doubled, so /opt/a%b$ becomes "/opt/a%%b$$" including the surrounding quotes.
    for (const QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('"'))
            escaped += QLatin1Char('\\');
        else if (c == QLatin1Char('%'))
            escaped += QLatin1Char('%');
        else if (dollar && c == QLatin1Char('$'))
            escaped += QLatin1Char('$');
        escaped += c;
    }
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

} // namespace

QString execStart(const QString &program)
{
    // Only an absolute path is accepted; empty or relative yields empty, which unitFor treats as
    // failure.
    if (program.isEmpty() || !program.startsWith(QLatin1Char('/')))
        return {};
    return quoted(program, true);
}

QString environment(const QString &assignment)
{
    // The assignment must begin with a name of letters, digits and underscores not starting with a
    // digit, then '='; "A_1=x" passes, "1A=x" and "=x" do not, and the value is checked only by
    // quoted.
    static const QRegularExpression name(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*="));
    if (!name.match(assignment).hasMatch())
        return {};
    return quoted(assignment, false);
}

bool validAccount(const QString &account)
{
    // One lowercase letter or underscore, then up to 31 lowercase letters, digits, '_' or '-',
    // with an optional final '$'; a space, '=' or newline anywhere fails the match.
    static const QRegularExpression name(QStringLiteral("^[a-z_][a-z0-9_-]{0,31}\\$?$"));
    return name.match(account).hasMatch();
}

QByteArray unitFor(const QByteArray &shippedUnit, const QString &program, const QString &account,
                   const QStringList &environmentList)
{
    // Every input is checked before any template line is copied, so a failure returns empty and
    // never a partial unit.
    const QString exec = execStart(program);
    if (exec.isEmpty())
        return {};
    QByteArray env;
    for (const QString &assignment : environmentList) {
        const QString value = environment(assignment);
        if (value.isEmpty())
            return {};
        env += "Environment=" + value.toUtf8() + '\n';
    }
    // A non-empty account selects the system form; an empty one leaves the template as shipped
    // apart from ExecStart, the environment and the comments.
    const bool system = !account.isEmpty();
    if (system && !validAccount(account))
        return {};
    QByteArray out;
    bool haveExec = false;
    const QList<QByteArray> lines = shippedUnit.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        // CRLF templates read like LF ones, and the empty piece after a final newline is dropped
        // so the output gains no blank line.
        if (line.endsWith('\r'))
            line.chop(1);
        if (i == lines.size() - 1 && line.isEmpty())
            break;
        const QByteArray bare = line.trimmed();
        if (bare.startsWith('#'))
            continue; // the shipped notes are about installing by hand
        // The Environment= lines go directly before ExecStart so they fall in the same section;
        // each ExecStart line in the template is replaced and gets its own copy of them.
        if (bare.startsWith("ExecStart=")) {
            out += env + "ExecStart=" + exec.toUtf8() + '\n';
            haveExec = true;
            continue;
        }
        // For a system unit, whatever target the template's WantedBy names is replaced by
        // multi-user.target.
        if (system && bare.startsWith("WantedBy=")) {
            out += "WantedBy=multi-user.target\n";
            continue;
        }
        out += line + '\n';
        // User= is written right after the [Service] header; the test uses the trimmed line, so an
        // indented header still gets it.
        if (system && bare == "[Service]")
            out += "User=" + account.toUtf8() + '\n';
    }
    // Without an ExecStart line the program could not be set, so the template is refused with
    // empty.
    if (!haveExec)
        return {};
    // This header stands in for the template's own comment lines, which were skipped above.
    return "# Installed by quordesk; removing the service in quordesk deletes this file.\n" + out;
}

QByteArray shippedUnit()
{
    // Empty when the resource cannot be opened, which unitFor then refuses because it has no
    // ExecStart.
    QFile file(QStringLiteral(":/quorline.service"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

ServiceManager::State stateFromShow(const QByteArray &output)
{
    using State = ServiceManager::State;
    // LoadState is tested first: an uninstalled unit gives Unknown even though its ActiveState
    // would read inactive.
    if (!loadedFromShow(output))
        return State::Unknown;
    const QByteArray active = showValue(output, "ActiveState");
    // reloading counts as running and failed as stopped; any other value, empty included, falls
    // through to Unknown.
    if (active == "active" || active == "reloading")
        return State::Running;
    if (active == "inactive" || active == "failed")
        return State::Stopped;
    if (active == "activating")
        return State::StartPending;
    if (active == "deactivating")
        return State::StopPending;
    return State::Unknown;
}

bool loadedFromShow(const QByteArray &output)
{
    return showValue(output, "LoadState") == "loaded";
}

} // namespace quorvel::SystemdUnitText
