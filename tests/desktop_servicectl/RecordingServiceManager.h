#pragma once

#include "desktop/host/ServiceManager.h"

#include <QStringList>

namespace quorvel::test {

// A service manager whose answers the test sets; it records each request ("install <account>",
// "remove", "start", "stop") and answers at once. A request that succeeds changes the state the
// way the real service would.
class RecordingServiceManager final : public ServiceManager {
public:
    QString ownAccount() const override { return own; }
    bool isInstalled() override { return installed; }
    State state() override { return current; }
    bool stop() override
    {
        calls.append(QStringLiteral("stop"));
        if (stopsAtOnce)
            current = State::Stopped;
        return stopAccepted;
    }
    bool start() override
    {
        calls.append(QStringLiteral("start"));
        current = State::Running;
        return true;
    }

    void queryState(StateDone done) override
    {
        ++stateQueries;
        done(installed ? current : State::Unknown);
    }
    void queryInstalled(InstalledDone done) override { done(installed); }
    void installService(const QString &account, Done done) override
    {
        calls.append(QStringLiteral("install ") + account);
        if (installResult.ok()) {
            installed = true;
            current = afterInstall;
        }
        done(installResult);
    }
    void removeService(Done done) override
    {
        calls.append(QStringLiteral("remove"));
        if (removeResult.ok()) {
            installed = false;
            current = State::Unknown;
        }
        done(removeResult);
    }
    void startService(Done done) override
    {
        calls.append(QStringLiteral("start"));
        if (startResult.ok())
            current = afterStart;
        done(startResult);
    }
    void stopService(Done done) override
    {
        calls.append(QStringLiteral("stop"));
        if (stopResult.ok())
            current = afterStop;
        done(stopResult);
    }

    // The login name of the user running the tests, whatever the machine's is.
    QString own = QStringLiteral("pat");
    bool installed = false;
    State current = State::Unknown;
    bool stopAccepted = true;
    bool stopsAtOnce = false;
    // Without a setting the service cannot be installed, as on a system without systemd.
    Result installResult { 1, QStringLiteral("not here") };
    Result removeResult;
    Result startResult;
    Result stopResult;
    State afterInstall = State::Running; // enabling starts it
    State afterStart = State::Running;
    State afterStop = State::Stopped;
    QStringList calls;
    int stateQueries = 0;
};

} // namespace quorvel::test
