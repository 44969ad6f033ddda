#pragma once

#include "desktop/host/ServiceManager.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

namespace quorvel {

class SystemdRunner;

// The line service as a systemd unit. The user's own account is a user unit in
// $XDG_CONFIG_HOME/systemd/user, run through `systemctl --user`; a named account is a system
// unit with `User=`, which only root may install, so every change to it goes through pkexec.
class SystemdServiceManager final : public ServiceManager {
public:
    struct Paths {
        QString userUnitDir; // the user's unit folder
        QString systemUnitDir; // where a system unit is installed
        QString program; // quorline, for ExecStart
        QByteArray shippedUnit; // the unit text the installed one is made from
        QStringList environment; // "NAME=value" the service gets
    };

    SystemdServiceManager(SystemdRunner &runner, Paths paths);
    ~SystemdServiceManager() override;

    // The folders of this system and the quorline beside this program.
    static Paths systemPaths();
    // Whether systemctl can be run here at all.
    static bool available();

    bool isInstalled() override;
    State state() override;
    bool stop() override;
    bool start() override;

    void queryState(StateDone done) override;
    void queryInstalled(InstalledDone done) override;
    void installService(const QString &account, Done done) override;
    void removeService(Done done) override;
    void startService(Done done) override;
    void stopService(Done done) override;

    QString userUnitPath() const;
    QString systemUnitPath() const;

private:
    enum class Scope { User, System };

    Scope scope() const;
    QStringList systemctlArgs(Scope scope, QStringList rest) const;
    // systemctl, through pkexec for a system unit that changes.
    void systemctl(Scope scope, bool change, QStringList rest, Done done);
    void installUser(Done done);
    void installSystem(const QString &account, Done done);
    void showState(Scope scope, std::function<void(const QByteArray &, bool ok)> done);

    SystemdRunner &m_runner;
    Paths m_paths;
    State m_lastState = State::Unknown;
    bool m_lastLoaded = false;
    bool m_stateAsked = false;
    // Answers of programs still running check this, so none reaches a destroyed manager.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace quorvel
