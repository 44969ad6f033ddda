#pragma once

#include "desktop/host/ServiceManager.h"

#include <QString>

#include <functional>
#include <memory>

namespace quorvel {

class Clock;

// The two composite operations the rest of the program calls: install and start the service,
// stop and remove it. Each runs as steps over the clock's timers; every wait for a state is a
// poll with a bound, and every result is checked, so the caller learns whether the service
// really runs (or is really gone) and why not.
class ServiceManagerControl {
public:
    struct Timing {
        int startPauseMs = 3000; // between installing and starting
        int pollMs = 500;
        int boundMs = 30000; // longest wait for one state
    };
    struct Outcome {
        bool ok = false;
        QString message; // why not, for the user; empty on success
    };
    using Done = std::function<void(const Outcome &)>;

    ServiceManagerControl(ServiceManager &manager, const Clock &clock, Timing timing);
    ServiceManagerControl(ServiceManager &manager, const Clock &clock);
    ~ServiceManagerControl();
    ServiceManagerControl(const ServiceManagerControl &) = delete;
    ServiceManagerControl &operator=(const ServiceManagerControl &) = delete;

    // Install (as `account`, see ServiceManager::installService) and start; ok once the service
    // runs. A request while another runs is refused at once.
    void installRunServ(const QString &account, Done done);
    // Stop and remove; ok once the service is gone.
    void unInstallRunServ(Done done);
    bool busy() const { return m_busy; }
    ServiceManager &manager() { return m_manager; }

private:
    using StateTest = std::function<bool(ServiceManager::State)>;
    using Then = std::function<void(bool settled)>;

    void begin(Done done);
    void finish(bool ok, const QString &message);
    // Polls the state until `settled` says yes (then `then(true)`) or the bound passes
    // (`then(false)`).
    void pollUntil(StateTest settled, Then then);
    void pollStep(qint64 startedMs);
    void afterInstall(const ServiceManager::Result &installed);
    void startLater();
    void startNow();
    void removeNow(const QString &note);
    QString timedOut(const QString &what) const;

    ServiceManager &m_manager;
    const Clock &m_clock;
    Timing m_timing;
    bool m_busy = false;
    Done m_done;
    StateTest m_settled;
    Then m_then;
    quint64 m_timer = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace quorvel
