#pragma once

#include "desktop/host/ServiceManagerControl.h"
#include "shared/settings/RegistryRoutines.h"

#include <functional>
#include <memory>

namespace quorvel {

class Clock;
class LineLauncher;
class ServiceProxy;

// Moves the line service between our child process and the installed service when the user
// turns "Run as a service" on or off. The modem can only have one owner, so the old one is ended
// before the new one starts; when the new one cannot run, the line service comes back as our
// child, so the user is never left without one.
class ServiceManagerRunMode {
public:
    struct Timing {
        int childExitMs = 5000; // for the child to end after "UNLOAD"
        int killGraceMs = 2000; // after that, for it to end on SIGTERM
        int pollMs = 100;
        int processStartPauseMs = 3000; // after the service's removal, before the child starts
    };
    using Done = ServiceManagerControl::Done;

    ServiceManagerRunMode(ServiceProxy &proxy, LineLauncher &launcher,
                          ServiceManagerControl &control, RegistryRoutines settings,
                          const Clock &clock, Timing timing);
    ServiceManagerRunMode(ServiceProxy &proxy, LineLauncher &launcher,
                          ServiceManagerControl &control, RegistryRoutines settings,
                          const Clock &clock);
    ~ServiceManagerRunMode();
    ServiceManagerRunMode(const ServiceManagerRunMode &) = delete;
    ServiceManagerRunMode &operator=(const ServiceManagerRunMode &) = delete;

    // `done` says whether the line service now runs the way asked, and if not, why.
    // `childTold`: the caller has already sent the child "UNLOAD" (the properties dialog does
    // as one of its OK steps); a second one could find the channel gone and fail the switch.
    void switchTo(bool asService, Done done, bool childTold = false);
    bool busy() const { return m_busy; }

private:
    void waitForChild(qint64 startedMs, bool terminated);
    void installNow();
    void backToProcess(const QString &why);
    void runProcessMode();
    void after(int ms, std::function<void()> step);
    void finish(bool ok, const QString &message);

    ServiceProxy &m_proxy;
    LineLauncher &m_launcher;
    ServiceManagerControl &m_control;
    RegistryRoutines m_settings;
    const Clock &m_clock;
    Timing m_timing;
    bool m_busy = false;
    Done m_done;
    quint64 m_timer = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace quorvel
