/*
 * Switches the line service between the launcher's child process and the installed service, one
 * switch at a time. switchTo checks that neither this object nor the control is busy and records
 * the choice in settings. Turning the service on tells the child to unload, polls waitForChild
 * until it exits (terminating it after a bound), then calls installNow. Turning it off asks the
 * control to uninstall and starts the child again after a pause. Deferred steps go through
 * after(), whose callbacks are dropped once this object is gone, and each path ends in finish,
 * which clears busy and hands the outcome to the stored callback at most once.
 */
#include "desktop/host/ServiceManagerRunMode.h"

#include "desktop/host/LineLauncher.h"
#include "desktop/host/ServiceProxy.h"
#include "shared/common/Clock.h"
#include "shared/settings/SettingsCatalogue.h"

namespace quorvel {

ServiceManagerRunMode::ServiceManagerRunMode(ServiceProxy &proxy, LineLauncher &launcher,
                                             ServiceManagerControl &control,
                                             RegistryRoutines settings, const Clock &clock,
                                             Timing timing)
    : m_proxy(proxy)
    , m_launcher(launcher)
    , m_control(control)
    , m_settings(std::move(settings))
    , m_clock(clock)
    , m_timing(timing)
{
}

ServiceManagerRunMode::ServiceManagerRunMode(ServiceProxy &proxy, LineLauncher &launcher,
                                             ServiceManagerControl &control,
                                             RegistryRoutines settings, const Clock &clock)
    : ServiceManagerRunMode(proxy, launcher, control, std::move(settings), clock, Timing())
{
}

ServiceManagerRunMode::~ServiceManagerRunMode()
{
    *m_alive = false;
    // Cancels the pending step. Callbacks held by the control are ignored once m_alive is
    // destroyed with this object, because their weak pointer then expires.
    m_clock.cancelTimer(m_timer);
}

void ServiceManagerRunMode::after(int ms, std::function<void()> step)
{
    std::weak_ptr<bool> alive = m_alive;
    // Only one step is tracked at a time, since a new call overwrites m_timer.
    m_timer = m_clock.startTimer(ms, [this, alive, step] {
        if (alive.expired())
            return;
        // The id is cleared before the step runs, so a step that schedules the next one keeps that
        // new id instead of having it zeroed afterwards.
        m_timer = 0;
        step();
    });
}

void ServiceManagerRunMode::finish(bool ok, const QString &message)
{
    m_busy = false;
    // The callback is moved out and busy is cleared before it runs, so a done that starts another
    // switch stores its new m_done without having it wiped afterwards.
    const Done done = std::move(m_done);
    m_done = nullptr;
    if (done)
        done({ ok, message });
}

void ServiceManagerRunMode::switchTo(bool asService, Done done, bool childTold)
{
    // Both this object and the control drive the same service, so either being mid-operation
    // refuses the request.
    if (m_busy || m_control.busy()) {
        done({ false, QStringLiteral("The line service is already being changed.") });
        return;
    }
    // Asking for the mode already in effect succeeds at once, without touching the settings.
    if (asService == m_proxy.serviceMode()) {
        done({ true, QString() });
        return;
    }
    m_busy = true;
    m_done = std::move(done);
    if (asService) {
        // The child must let go of the modem first; one that does not listen keeps it.
        if (!childTold && !m_proxy.sendControl({ QStringLiteral("UNLOAD") })) {
            finish(false,
                   QStringLiteral("The line service does not answer, so it keeps "
                                  "running as it does."));
            return;
        }
        // The setting is written before the wait; backToProcess writes false again if the install
        // fails.
        catalogue::write(m_settings, catalogue::kRunAsService, true);
        waitForChild(m_clock.monotonicMs(), false);
        return;
    }
    // The setting is written first and set back to true below only when removal failed and the
    // service is still installed.
    catalogue::write(m_settings, catalogue::kRunAsService, false);
    std::weak_ptr<bool> alive = m_alive;
    m_control.unInstallRunServ([this, alive](const ServiceManagerControl::Outcome &outcome) {
        if (alive.expired())
            return;
        if (!outcome.ok && m_control.manager().isInstalled()) {
            // Still installed, perhaps still running and holding the modem: a child now would
            // only fight it for the line.
            catalogue::write(m_settings, catalogue::kRunAsService, true);
            finish(false, outcome.message);
            return;
        }
        // Otherwise the proxy leaves service mode, even after a failed removal that left nothing
        // installed. The child starts after processStartPauseMs (3000 by default), and done still
        // receives the control's ok and message.
        m_proxy.setServiceMode(false);
        after(m_timing.processStartPauseMs, [this, outcome] {
            runProcessMode();
            finish(outcome.ok, outcome.message);
        });
    });
}

void ServiceManagerRunMode::waitForChild(qint64 startedMs, bool terminated)
{
    // Once the child is gone, on the first check or on any later poll, the install begins.
    if (!m_launcher.isRunning()) {
        installNow();
        return;
    }
    const qint64 waited = m_clock.monotonicMs() - startedMs;
    // With the defaults of 5000, 2000 and 100, it polls every 100 ms, terminates the child once at
    // 5000 ms with a 2000 ms grace, and gives up if the child still runs at 7100 ms.
    if (!terminated && waited >= m_timing.childExitMs) {
        m_launcher.terminate(m_timing.killGraceMs);
        terminated = true;
    } else if (waited >= m_timing.childExitMs + m_timing.killGraceMs + m_timing.pollMs) {
        backToProcess(QStringLiteral("The line service process did not end."));
        return;
    }
    after(m_timing.pollMs, [this, startedMs, terminated] { waitForChild(startedMs, terminated); });
}

void ServiceManagerRunMode::installNow()
{
    std::weak_ptr<bool> alive = m_alive;
    // Installs as the system account. On success the proxy enters service mode and opens its
    // channels to the new service; on failure the child comes back.
    m_control.installRunServ(ServiceManager::kSystemAccount,
                             [this, alive](const ServiceManagerControl::Outcome &outcome) {
                                 if (alive.expired())
                                     return;
                                 if (!outcome.ok) {
                                     backToProcess(outcome.message);
                                     return;
                                 }
                                 m_proxy.setServiceMode(true);
                                 m_proxy.runApp();
                                 m_proxy.startHello();
                                 finish(true, QString());
                             });
}

// Every failure after the child was told to unload ends here. Settings and proxy return to process
// mode and a new child starts, so done reports false with the reason plus a note.
void ServiceManagerRunMode::backToProcess(const QString &why)
{
    catalogue::write(m_settings, catalogue::kRunAsService, false);
    m_proxy.setServiceMode(false);
    runProcessMode();
    finish(false, why + QStringLiteral(" The line service runs as a process again."));
}

void ServiceManagerRunMode::runProcessMode()
{
    m_proxy.runApp();
    m_proxy.startHello();
}

} // namespace quorvel
