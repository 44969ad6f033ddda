#pragma once

namespace quorvel {

// Control of the line service when it is installed as a system service (a user unit). The
// desktop asks it whether the service is there and running, stops and starts it around an
// attach, and installs or removes it for the user.
class ServiceManager {
public:
    enum class State { Unknown = 0, Stopped = 1, StartPending = 2, StopPending = 3, Running = 4 };

    virtual ~ServiceManager() = default;

    virtual bool isInstalled() = 0;
    virtual State state() = 0;
    // False when the request could not be made.
    virtual bool stop() = 0;
    virtual bool start() = 0;
    // Install and start the service; remove it after stopping it.
    virtual bool installRunServ() = 0;
    virtual bool unInstallRunServ() = 0;
};

// The manager on a system where the service cannot be installed from the desktop: nothing is
// installed, and every request fails.
class NoServiceManager final : public ServiceManager {
public:
    bool isInstalled() override { return false; }
    State state() override { return State::Unknown; }
    bool stop() override { return false; }
    bool start() override { return false; }
    bool installRunServ() override { return false; }
    bool unInstallRunServ() override { return false; }
};

} // namespace quorvel
