/*
 * Runs the multi-step install and removal of the line service over ServiceManager's asynchronous
 * calls. Installing asks for the state, installs, waits startPauseMs, starts, and polls until the
 * service runs or stops; removing stops, polls until stopped, removes, and polls until the state
 * reads Unknown. One request runs at a time: begin stores its callback and sets m_busy, and finish
 * cancels the timer, clears the poll and calls that callback. Each callback holds a weak copy of
 * m_alive so nothing runs on a destroyed object.
 */
#include "desktop/host/ServiceManagerControl.h"

#include "shared/common/Clock.h"

namespace quorvel {

using State = ServiceManager::State;

ServiceManagerControl::ServiceManagerControl(ServiceManager &manager, const Clock &clock,
                                             Timing timing)
    : m_manager(manager)
    , m_clock(clock)
    , m_timing(timing)
{
}

ServiceManagerControl::ServiceManagerControl(ServiceManager &manager, const Clock &clock)
    : ServiceManagerControl(manager, clock, Timing())
{
}

ServiceManagerControl::~ServiceManagerControl()
{
    *m_alive = false;
    m_clock.cancelTimer(m_timer);
}

void ServiceManagerControl::begin(Done done)
{
    m_busy = true;
    m_done = std::move(done);
}

// The callback is moved out and every field reset before it is called, so it may start a new
// request at once without that request's state being wiped afterwards.
void ServiceManagerControl::finish(bool ok, const QString &message)
{
    m_busy = false;
    m_clock.cancelTimer(m_timer);
    m_timer = 0;
    m_settled = nullptr;
    m_then = nullptr;
    const Done done = std::move(m_done);
    m_done = nullptr;
    if (done)
        done({ ok, message });
}

// Example: with boundMs 12500, "had not started" reads "The line service had not started after 12
// s."; the seconds are rounded down.
QString ServiceManagerControl::timedOut(const QString &what) const
{
    return QStringLiteral("The line service %1 after %2 s.").arg(what).arg(m_timing.boundMs / 1000);
}

void ServiceManagerControl::installRunServ(const QString &account, Done done)
{
    if (m_busy) {
        done({ false, QStringLiteral("The line service is already being changed.") });
        return;
    }
    begin(std::move(done));
    std::weak_ptr<bool> alive = m_alive;
    // The state answered is not used; the install only waits for the answer.
    m_manager.queryState([this, alive, account](State) {
        if (alive.expired())
            return;
        m_manager.installService(account, [this, alive](const ServiceManager::Result &r) {
            if (!alive.expired())
                afterInstall(r);
        });
    });
}

void ServiceManagerControl::afterInstall(const ServiceManager::Result &installed)
{
    if (installed.ok()) {
        startLater();
        return;
    }
    // An install can fail because the service is already there; then it is started like a
    // new one, once it has settled. Otherwise there is nothing to start.
    const QString why = installed.text;
    std::weak_ptr<bool> alive = m_alive;
    m_manager.queryInstalled([this, alive, why](bool there) {
        if (alive.expired())
            return;
        if (!there) {
            finish(false, QStringLiteral("The line service could not be installed: ") + why);
            return;
        }
        // Stopped or Running counts as settled; a pending state keeps the poll going until the
        // bound.
        pollUntil([](State s) { return s == State::Stopped || s == State::Running; },
                  [this](bool settled) {
                      if (!settled)
                          finish(false, timedOut(QStringLiteral("had not settled")));
                      else
                          startLater();
                  });
    });
}

void ServiceManagerControl::startLater()
{
    std::weak_ptr<bool> alive = m_alive;
    m_timer = m_clock.startTimer(m_timing.startPauseMs, [this, alive] {
        if (alive.expired())
            return;
        m_timer = 0;
        startNow();
    });
}

void ServiceManagerControl::startNow()
{
    std::weak_ptr<bool> alive = m_alive;
    m_manager.startService([this, alive](const ServiceManager::Result &r) {
        if (alive.expired())
            return;
        if (!r.ok()) {
            finish(false, QStringLiteral("The line service could not be started: ") + r.text);
            return;
        }
        // A service that ends at once shows as stopped: that is an answer too.
        auto last = std::make_shared<State>(State::Unknown);
        pollUntil(
            [last](State s) {
                *last = s;
                return s == State::Running || s == State::Stopped;
            },
            [this, last](bool settled) {
                if (!settled)
                    finish(false, timedOut(QStringLiteral("had not started")));
                else if (*last == State::Stopped)
                    finish(false,
                           QStringLiteral("The line service stopped right after its start."));
                else
                    finish(true, QString());
            });
    });
}

void ServiceManagerControl::unInstallRunServ(Done done)
{
    if (m_busy) {
        done({ false, QStringLiteral("The line service is already being changed.") });
        return;
    }
    begin(std::move(done));
    std::weak_ptr<bool> alive = m_alive;
    m_manager.stopService([this, alive](const ServiceManager::Result &stopped) {
        if (alive.expired())
            return;
        if (!stopped.ok()) {
            // Removing stops it too; a service that is not there fails again there.
            removeNow(QString());
            return;
        }
        // Unknown counts as stopped too. A timeout does not cancel the removal: its text travels
        // on as a note, and the request then fails with that note even when the removal succeeds.
        pollUntil([](State s) { return s == State::Stopped || s == State::Unknown; },
                  [this](bool settled) {
                      removeNow(settled ? QString() : timedOut(QStringLiteral("had not stopped")));
                  });
    });
}

void ServiceManagerControl::removeNow(const QString &note)
{
    std::weak_ptr<bool> alive = m_alive;
    m_manager.removeService([this, alive, note](const ServiceManager::Result &r) {
        if (alive.expired())
            return;
        if (!r.ok()) {
            QString message = QStringLiteral("The line service could not be removed: ") + r.text;
            if (!note.isEmpty())
                message = note + QLatin1Char(' ') + message;
            finish(false, message);
            return;
        }
        // The removal counts as done only once the state reads Unknown.
        pollUntil([](State s) { return s == State::Unknown; },
                  [this, note](bool gone) {
                      if (!gone)
                          finish(false, timedOut(QStringLiteral("was still installed")));
                      else
                          finish(note.isEmpty(), note);
                  });
    });
}

void ServiceManagerControl::pollUntil(StateTest settled, Then then)
{
    m_settled = std::move(settled);
    m_then = std::move(then);
    pollStep(m_clock.monotonicMs());
}

// startedMs stays the time the poll began, so boundMs limits the whole poll rather than each step,
// and it is checked only after an answer, so at least one query is made. Example: pollMs 500 and
// boundMs 5000 give about ten queries before an unsettled end, fewer when queries are slow.
void ServiceManagerControl::pollStep(qint64 startedMs)
{
    std::weak_ptr<bool> alive = m_alive;
    m_manager.queryState([this, alive, startedMs](State s) {
        // A cleared test means finish has already ended the request, so a late answer is dropped.
        if (alive.expired() || !m_settled)
            return;
        const bool settled = m_settled(s);
        if (settled || m_clock.monotonicMs() - startedMs >= m_timing.boundMs) {
            // The test and continuation are cleared before `then` runs, because the step it starts
            // may call pollUntil and set them anew.
            const Then then = std::move(m_then);
            m_settled = nullptr;
            m_then = nullptr;
            then(settled);
            return;
        }
        m_timer = m_clock.startTimer(m_timing.pollMs, [this, alive, startedMs] {
            if (alive.expired())
                return;
            m_timer = 0;
            pollStep(startedMs);
        });
    });
}

} // namespace quorvel
