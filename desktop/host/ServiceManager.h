#pragma once

#include <QString>

#include <functional>

namespace quorvel {

// Control of the line service when it is installed as a system service (a systemd unit). The
// desktop asks it whether the service is there and running, stops and starts it around an
// attach, and installs or removes it for the user.
//
// The routines run outside programs (systemctl, pkexec), so they answer through a callback once
// the program has ended; a callback may also come at once, from inside the call, when there is
// nothing to run. The quick questions (isInstalled, state, stop, start) answer from what is
// known now, for the proxy's attach loop, which asks them again at every tick.
class ServiceManager {
public:
    enum class State { Unknown = 0, Stopped = 1, StartPending = 2, StopPending = 3, Running = 4 };

    // 0 for success; otherwise an error code and the text that explains it.
    struct Result {
        int code = 0;
        QString text;
        bool ok() const { return code == 0; }
    };
    using Done = std::function<void(const Result &)>;
    using StateDone = std::function<void(State)>;
    using InstalledDone = std::function<void(bool installed)>;

    // The account that stands for the user's own unit.
    static inline const QString kSystemAccount = QStringLiteral("LocalSystem");

    virtual ~ServiceManager() = default;

    // The login name of the user whose own unit kSystemAccount stands for: what the user is
    // shown, since the token itself means nothing on this system.
    virtual QString ownAccount() const;

    virtual bool isInstalled() = 0;
    // The last state learnt; asking also starts learning a newer one.
    virtual State state() = 0;
    // False when the request could not be made.
    virtual bool stop() = 0;
    virtual bool start() = 0;

    virtual void queryState(StateDone done) = 0;
    virtual void queryInstalled(InstalledDone done) = 0;
    // Installs the service and enables it. `account`: kSystemAccount (or empty) for the user's
    // own unit, otherwise the user the service runs as.
    virtual void installService(const QString &account, Done done) = 0;
    // Stops the service (whatever that answers) and removes it.
    virtual void removeService(Done done) = 0;
    virtual void startService(Done done) = 0;
    virtual void stopService(Done done) = 0;
};

// The manager on a system where the service cannot be installed from the desktop: nothing is
// installed, and every request fails.
class NoServiceManager final : public ServiceManager {
public:
    bool isInstalled() override { return false; }
    State state() override { return State::Unknown; }
    bool stop() override { return false; }
    bool start() override { return false; }
    void queryState(StateDone done) override { done(State::Unknown); }
    void queryInstalled(InstalledDone done) override { done(false); }
    void installService(const QString &, Done done) override { done(unavailable()); }
    void removeService(Done done) override { done(unavailable()); }
    void startService(Done done) override { done(unavailable()); }
    void stopService(Done done) override { done(unavailable()); }

private:
    static Result unavailable()
    {
        return { 1, QStringLiteral("This system has no systemctl to run the line service.") };
    }
};

} // namespace quorvel
