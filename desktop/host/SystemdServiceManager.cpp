/*
 * Installs, removes, starts, stops and queries the line service's systemd unit by running
 * systemctl, or pkexec for system-wide changes, through the asynchronous runner. The scope is
 * chosen at each call from which unit file exists, and the user's file wins. Each callback holds a
 * weak pointer taken from m_alive, which expires when the manager is destroyed, so answers that
 * arrive later are dropped. The synchronous state() and isInstalled() read cached values that
 * queryState and queryInstalled refresh, and state() starts at most one refresh at a time.
 */
#include "desktop/host/SystemdServiceManager.h"

#include "desktop/host/ProcessLineLauncher.h"
#include "desktop/host/SystemdRunner.h"
#include "desktop/host/SystemdUnitText.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace quorvel {

namespace {

const QString kSystemctl = QStringLiteral("systemctl");
const QString kPkexec = QStringLiteral("pkexec");
const QString kShell = QStringLiteral("/bin/sh");

// pkexec's own exit codes when the user dismissed the password prompt or may not act.
constexpr int kPkexecDismissed = 126;
constexpr int kPkexecRefused = 127;

// Maps a run to a Result: 127 and the error text when the program never started, a default Result
// on exit code 0, a fixed permission message for pkexec's 126 and 127, and otherwise stderr. When
// stderr is empty, a generic line is used instead; for example, systemctl ending with 5 and
// printing nothing gives {5, "systemctl ended with code 5."}.
ServiceManager::Result resultOf(const QString &program, const SystemdRunner::Output &output)
{
    if (!output.started)
        return { 127,
                 QStringLiteral("%1 could not be run: %2")
                     .arg(program, QString::fromUtf8(output.err).trimmed()) };
    if (output.exitCode == 0)
        return {};
    if (program == kPkexec
        && (output.exitCode == kPkexecDismissed || output.exitCode == kPkexecRefused))
        return { output.exitCode, QStringLiteral("The administrator's permission was not given.") };
    QString text = QString::fromUtf8(output.err).trimmed();
    if (text.isEmpty())
        text = QStringLiteral("%1 ended with code %2.").arg(program).arg(output.exitCode);
    return { output.exitCode == 0 ? 1 : output.exitCode, text };
}

} // namespace

SystemdServiceManager::SystemdServiceManager(SystemdRunner &runner, Paths paths)
    : m_runner(runner)
    , m_paths(std::move(paths))
{
}

SystemdServiceManager::~SystemdServiceManager()
{
    *m_alive = false;
}

// Collects the paths from the running environment: the XDG user unit folder, the fixed system
// folder, the program beside this one and the shipped unit text.
SystemdServiceManager::Paths SystemdServiceManager::systemPaths()
{
    Paths paths;
    // GenericConfigLocation is $XDG_CONFIG_HOME, else ~/.config.
    paths.userUnitDir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/systemd/user");
    paths.systemUnitDir = QStringLiteral("/etc/systemd/system");
    paths.program = ProcessLineLauncher::besideThisProgram();
    paths.shippedUnit = SystemdUnitText::shippedUnit();
    // A desktop started with its own data home or channel folder must find its service there.
    for (const char *name :
         { "QUORVEL_HOME", "QUORVEL_RUNTIME_DIR", "QUORVEL_DATA_DIR", "QUORVEL_AUDIO_DIR" }) {
        // Only variables that are set are passed, each as NAME=value; a set but empty variable
        // still gives NAME=.
        if (qEnvironmentVariableIsSet(name))
            paths.environment << QString::fromLatin1(name) + QLatin1Char('=')
                    + qEnvironmentVariable(name);
    }
    return paths;
}

bool SystemdServiceManager::available()
{
    // Only looks for systemctl on PATH.
    return !QStandardPaths::findExecutable(kSystemctl).isEmpty();
}

QString SystemdServiceManager::userUnitPath() const
{
    return m_paths.userUnitDir + QLatin1Char('/') + SystemdUnitText::kUnitName;
}

QString SystemdServiceManager::systemUnitPath() const
{
    return m_paths.systemUnitDir + QLatin1Char('/') + SystemdUnitText::kUnitName;
}

// Example: with both files present, or with neither, User is chosen, so a fresh install goes to
// the user folder.
SystemdServiceManager::Scope SystemdServiceManager::scope() const
{
    // The user's own unit wins: it is the one the desktop installs by default, and a unit the
    // package put in the user unit path is found by the user manager too.
    if (!QFile::exists(userUnitPath()) && QFile::exists(systemUnitPath()))
        return Scope::System;
    return Scope::User;
}

// Example: User with {start, unit} gives {--user, start, unit}; System leaves the list as it is,
// so systemctl talks to the system manager.
QStringList SystemdServiceManager::systemctlArgs(Scope scope, QStringList rest) const
{
    if (scope == Scope::User)
        rest.prepend(QStringLiteral("--user"));
    return rest;
}

// A change in system scope goes through pkexec, which takes systemctl as its first argument,
// giving pkexec systemctl stop unit. Reads and all user-scope calls run systemctl directly.
void SystemdServiceManager::systemctl(Scope scope, bool change, QStringList rest, Done done)
{
    std::weak_ptr<bool> alive = m_alive;
    QString program = kSystemctl;
    QStringList args = systemctlArgs(scope, std::move(rest));
    if (scope == Scope::System && change) {
        args.prepend(kSystemctl);
        program = kPkexec;
    }
    // The lambda captures the weak pointer and not this, so an answer that arrives after the
    // manager is gone touches nothing.
    m_runner.run(program, args, [alive, program, done](const SystemdRunner::Output &output) {
        if (alive.expired())
            return;
        done(resultOf(program, output));
    });
}

// Asks systemctl show for three properties; ok is false when systemctl did not run or ended with a
// nonzero code, and the output is passed as read.
void SystemdServiceManager::showState(Scope scope,
                                      std::function<void(const QByteArray &, bool ok)> done)
{
    std::weak_ptr<bool> alive = m_alive;
    m_runner.run(kSystemctl,
                 systemctlArgs(scope,
                               { QStringLiteral("show"), QStringLiteral("-p"),
                                 QStringLiteral("LoadState,ActiveState,SubState"),
                                 SystemdUnitText::kUnitName }),
                 [alive, done](const SystemdRunner::Output &output) {
                     if (alive.expired())
                         return;
                     done(output.out, output.started && output.exitCode == 0);
                 });
}

bool SystemdServiceManager::isInstalled()
{
    // A unit that is not in either folder still counts once a show query has found it loaded, for
    // instance a unit elsewhere on the manager's search path.
    return QFile::exists(userUnitPath()) || QFile::exists(systemUnitPath()) || m_lastLoaded;
}

ServiceManager::State SystemdServiceManager::state()
{
    // Starts a background query only when none is pending, and returns at once whatever was cached
    // before, so the answer of the query shows only in a later call.
    if (!m_stateAsked) {
        m_stateAsked = true;
        queryState([this](State) { m_stateAsked = false; });
    }
    return m_lastState;
}

bool SystemdServiceManager::stop()
{
    // The request is sent and true returned before systemctl answers; its result is ignored.
    stopService([](const Result &) {});
    return true;
}

bool SystemdServiceManager::start()
{
    // As with stop, true means only that the request was sent.
    startService([](const Result &) {});
    return true;
}

void SystemdServiceManager::queryState(StateDone done)
{
    showState(scope(), [this, done](const QByteArray &out, bool ok) {
        // A failed show clears m_lastLoaded and gives State::Unknown, which is cached for state()
        // too.
        m_lastLoaded = ok && SystemdUnitText::loadedFromShow(out);
        m_lastState = ok ? SystemdUnitText::stateFromShow(out) : State::Unknown;
        done(m_lastState);
    });
}

void SystemdServiceManager::queryInstalled(InstalledDone done)
{
    showState(scope(), [this, done](const QByteArray &out, bool ok) {
        m_lastLoaded = ok && SystemdUnitText::loadedFromShow(out);
        done(m_lastLoaded);
    });
}

void SystemdServiceManager::installService(const QString &account, Done done)
{
    // An empty account or kSystemAccount installs the user unit; any other name installs a system
    // unit that runs as that account.
    if (account.isEmpty() || account == kSystemAccount)
        installUser(std::move(done));
    else
        installSystem(account, std::move(done));
}

// Writes the unit into the user folder, then runs daemon-reload and enable --now in turn; the
// first step that fails is reported through done, and the steps after it are skipped.
void SystemdServiceManager::installUser(Done done)
{
    const QByteArray unit = SystemdUnitText::unitFor(m_paths.shippedUnit, m_paths.program,
                                                     QString(), m_paths.environment);
    if (unit.isEmpty()) {
        done({ 1,
               QStringLiteral("No service unit can be written for \"%1\".").arg(m_paths.program) });
        return;
    }
    if (!QDir().mkpath(m_paths.userUnitDir)) {
        done({ 1, QStringLiteral("The folder %1 could not be made.").arg(m_paths.userUnitDir) });
        return;
    }
    const bool wasThere = QFile::exists(userUnitPath());
    // QSaveFile writes a temporary file and renames it on commit, so a failed write leaves any
    // earlier unit as it was.
    QSaveFile file(userUnitPath());
    if (!file.open(QIODevice::WriteOnly) || file.write(unit) != unit.size() || !file.commit()) {
        done({ 1,
               QStringLiteral("%1 could not be written: %2")
                   .arg(userUnitPath(), file.errorString()) });
        return;
    }
    // A unit that could not be enabled is taken away again, so no half-installed service is
    // left for the next start to find.
    auto undo = [this, wasThere, done](const Result &failed) {
        if (wasThere) {
            done(failed);
            return;
        }
        QFile::remove(userUnitPath());
        systemctl(Scope::User, true, { QStringLiteral("daemon-reload") },
                  [done, failed](const Result &) { done(failed); });
    };
    // The reload comes before enable so that systemd reads the text just written.
    systemctl(Scope::User, true, { QStringLiteral("daemon-reload") },
              [this, done, undo](const Result &reload) {
                  if (!reload.ok()) {
                      undo(reload);
                      return;
                  }
                  systemctl(Scope::User, true,
                            { QStringLiteral("enable"), QStringLiteral("--now"),
                              SystemdUnitText::kUnitName },
                            [done, undo](const Result &enabled) {
                                if (enabled.ok())
                                    done(enabled);
                                else
                                    undo(enabled);
                            });
              });
}

// Checks the account, writes the unit to a temporary file and runs a single pkexec shell that
// installs it, reloads and enables it, so the user is asked for permission once.
void SystemdServiceManager::installSystem(const QString &account, Done done)
{
    if (!SystemdUnitText::validAccount(account)) {
        done({ 1,
               QStringLiteral("\"%1\" is not a user name the service can run as.").arg(account) });
        return;
    }
    const QByteArray unit = SystemdUnitText::unitFor(m_paths.shippedUnit, m_paths.program, account,
                                                     m_paths.environment);
    if (unit.isEmpty()) {
        done({ 1,
               QStringLiteral("No service unit can be written for \"%1\".").arg(m_paths.program) });
        return;
    }
    // pkexec copies it into place as root; the copy is ours until then.
    QTemporaryFile temp(QDir::tempPath() + QStringLiteral("/quorline-unit-XXXXXX"));
    // Kept after close because the root shell reads the file after this function has returned; the
    // runner's callback deletes it.
    temp.setAutoRemove(false);
    if (!temp.open() || temp.write(unit) != unit.size() || !temp.flush()) {
        done({ 1,
               QStringLiteral("The service unit could not be written: %1")
                   .arg(temp.errorString()) });
        temp.remove();
        return;
    }
    temp.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                        | QFileDevice::ReadOther);
    const QString tempPath = temp.fileName();
    temp.close();
    // The paths go in as arguments, never into the script's text.
    const QString script = QStringLiteral("install -m 0644 -- \"$1\" \"$2\" && systemctl "
                                          "daemon-reload && systemctl enable --now %1")
                               .arg(SystemdUnitText::kUnitName);
    std::weak_ptr<bool> alive = m_alive;
    // After the script, "sh" becomes $0, the temporary path $1 and the system unit path $2, the
    // names the script uses.
    m_runner.run(
        kPkexec,
        { kShell, QStringLiteral("-c"), script, QStringLiteral("sh"), tempPath, systemUnitPath() },
        [alive, tempPath, done](const SystemdRunner::Output &output) {
            // The temporary file is deleted even when the manager is already gone.
            QFile::remove(tempPath);
            if (alive.expired())
                return;
            done(resultOf(kPkexec, output));
        });
}

void SystemdServiceManager::removeService(Done done)
{
    // System scope: one pkexec shell disables and stops the unit, then deletes the file and
    // reloads. Because of the ';', a failed disable does not stop the deletion, while a failed rm
    // skips the reload.
    const Scope where = scope();
    if (where == Scope::System) {
        const QString script
            = QStringLiteral(
                  "systemctl disable --now %1; rm -f -- \"$1\" && systemctl daemon-reload")
                  .arg(SystemdUnitText::kUnitName);
        std::weak_ptr<bool> alive = m_alive;
        m_runner.run(
            kPkexec,
            { kShell, QStringLiteral("-c"), script, QStringLiteral("sh"), systemUnitPath() },
            [alive, done](const SystemdRunner::Output &output) {
                if (alive.expired())
                    return;
                done(resultOf(kPkexec, output));
            });
        return;
    }
    // User scope: disable and stop, then delete the file, then reload.
    systemctl(Scope::User, true,
              { QStringLiteral("disable"), QStringLiteral("--now"), SystemdUnitText::kUnitName },
              [this, done](const Result &disabled) {
                  QFile unit(userUnitPath());
                  if (!unit.exists()) {
                      // A unit we did not write (one from the package) can only be disabled.
                      done(disabled.ok()
                               ? Result { 1,
                                          QStringLiteral("%1 was not installed here; it is "
                                                         "only disabled.")
                                              .arg(SystemdUnitText::kUnitName) }
                               : disabled);
                      return;
                  }
                  // A failed delete is reported and the reload is skipped, which leaves the unit
                  // disabled but still in place.
                  if (!unit.remove()) {
                      done({ 1,
                             QStringLiteral("%1 could not be deleted: %2")
                                 .arg(userUnitPath(), unit.errorString()) });
                      return;
                  }
                  // The reload's result is the final answer of the removal.
                  systemctl(Scope::User, true, { QStringLiteral("daemon-reload") }, done);
              });
}

void SystemdServiceManager::startService(Done done)
{
    // The scope is read at the time of the call; in system scope, starting asks for permission
    // through pkexec.
    systemctl(scope(), true, { QStringLiteral("start"), SystemdUnitText::kUnitName },
              std::move(done));
}

void SystemdServiceManager::stopService(Done done)
{
    // Stopping follows the same scope rule as starting, pkexec included.
    systemctl(scope(), true, { QStringLiteral("stop"), SystemdUnitText::kUnitName },
              std::move(done));
}

} // namespace quorvel
