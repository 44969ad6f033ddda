/*
 * Dialog that installs, removes, starts and stops the line service through a ServiceManager and
 * shows its state. While the dialog is visible it polls every kCheckMs through the Clock:
 * queryInstalled first, then queryState only when the service is installed, and the answers set
 * the buttons. A click does not act on the buttons as they look now; it queues an action with
 * afterRefresh, which runs after the next answer and checks the buttons and m_busy again before
 * calling the manager. Each asynchronous callback holds a weak copy of m_alive, so it does nothing
 * once the dialog is gone.
 */
#include "desktop/host/FrmProc.h"

#include "shared/common/Clock.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvel {

using State = ServiceManager::State;

FrmProc::FrmProc(ServiceManager &manager, const Clock &clock, QWidget *parent)
    : QDialog(parent)
    , m_manager(manager)
    , m_clock(clock)
{
    setObjectName(QStringLiteral("frmProc"));
    setWindowTitle(QStringLiteral("Service Manager"));

    m_chkSystem = new QCheckBox(QStringLiteral("System Account"), this);
    m_chkSystem->setObjectName(QStringLiteral("chkSystem"));
    m_chkSystem->setToolTip(QStringLiteral("Run the line service as your own user service"));
    m_lblAccount = new QLabel(QStringLiteral("Account:"), this);
    m_lblAccount->setObjectName(QStringLiteral("lblAccount"));
    m_txtAccount = new QLineEdit(this);
    m_txtAccount->setObjectName(QStringLiteral("txtAccount"));
    m_txtAccount->setToolTip(QStringLiteral("Only a line service of your own user can reach "
                                            "this desktop; another account is refused"));
    m_lblAccount->setBuddy(m_txtAccount);
    m_lblPassword = new QLabel(QStringLiteral("Password:"), this);
    m_lblPassword->setObjectName(QStringLiteral("lblPassword"));
    m_txtPassword = new QLineEdit(this);
    m_txtPassword->setObjectName(QStringLiteral("txtPassword"));
    m_txtPassword->setEchoMode(QLineEdit::Password);
    // systemd starts a user service without a password.
    m_txtPassword->setEnabled(false);
    m_txtPassword->setToolTip(
        QStringLiteral("Not needed: systemd starts the service as your user without a password."));
    m_cmdInstall = new QPushButton(QStringLiteral("Install Service"), this);
    m_cmdInstall->setObjectName(QStringLiteral("cmdInstall"));
    m_cmdStart = new QPushButton(QStringLiteral("Start Service"), this);
    m_cmdStart->setObjectName(QStringLiteral("cmdStart"));
    m_cmdStart->setEnabled(false);
    m_lblStatus = new QLabel(this);
    m_lblStatus->setObjectName(QStringLiteral("lblStatus"));
    m_lblStatus->setWordWrap(true);
    // It may quote what was typed.
    m_lblStatus->setTextFormat(Qt::PlainText);

    auto *grid = new QGridLayout;
    grid->addWidget(m_lblAccount, 0, 0);
    grid->addWidget(m_txtAccount, 0, 1);
    grid->addWidget(m_lblPassword, 1, 0);
    grid->addWidget(m_txtPassword, 1, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_cmdInstall);
    buttons->addWidget(m_cmdStart);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_chkSystem);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    layout->addWidget(m_lblStatus);
    setMinimumWidth(360);

    connect(m_chkSystem, &QCheckBox::toggled, this, &FrmProc::onSystemToggled);
    connect(m_cmdInstall, &QPushButton::clicked, this, &FrmProc::onInstallClicked);
    connect(m_cmdStart, &QPushButton::clicked, this, &FrmProc::onStartClicked);

    // Ticking the box last, after the connections, runs onSystemToggled once: the account field
    // gets the user's own login name and the account controls start disabled.
    m_chkSystem->setChecked(true);
}

// m_alive is destroyed right after this body, which expires the weak copies held by pending
// manager and timer callbacks, so they return without touching freed widgets.
FrmProc::~FrmProc()
{
    *m_alive = false;
    m_clock.cancelTimer(m_tmrCheck);
}

void FrmProc::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A running timer means polling is already going on, so a second show does not start a second
    // chain.
    if (!m_tmrCheck)
        tick();
}

void FrmProc::hideEvent(QHideEvent *event)
{
    QDialog::hideEvent(event);
    // Zero marks that no timer runs, which lets the next show start polling again.
    m_clock.cancelTimer(m_tmrCheck);
    m_tmrCheck = 0;
}

void FrmProc::tick()
{
    refresh();
    std::weak_ptr<bool> alive = m_alive;
    // Each tick refreshes and then schedules the next, so polling is a chain of single timers that
    // a hide or the destructor cuts.
    m_tmrCheck = m_clock.startTimer(kCheckMs, [this, alive] {
        if (!alive.expired())
            tick();
    });
}

void FrmProc::refresh()
{
    afterRefresh(nullptr);
}

// Queues `then` to run once the next refresh has answered; while a refresh is running, no new one
// starts and the action waits for that answer. Example: two quick clicks on Install both queue,
// the first sets m_busy, and the second finds it set and returns.
void FrmProc::afterRefresh(std::function<void()> then)
{
    if (then)
        m_afterRefresh.push_back(std::move(then));
    if (m_refreshing)
        return;
    m_refreshing = true;
    std::weak_ptr<bool> alive = m_alive;
    auto done = [this, alive] {
        if (alive.expired())
            return;
        m_refreshing = false;
        // The queue is taken out, and m_refreshing cleared, before anything runs, so a queued
        // action or a `refreshed` handler can start a new round instead of being swallowed by this
        // one.
        auto pending = std::move(m_afterRefresh);
        m_afterRefresh.clear();
        emit refreshed();
        for (const auto &f : pending)
            f();
    };
    // With no service installed there is no state to ask for: m_lastState keeps its old value and
    // done runs straight after showInstalled.
    m_manager.queryInstalled([this, alive, done](bool installed) {
        if (alive.expired())
            return;
        showInstalled(installed);
        if (!installed) {
            done();
            return;
        }
        m_manager.queryState([this, alive, done](State state) {
            if (alive.expired())
                return;
            showState(state);
            done();
        });
    });
}

void FrmProc::setAccountEnabled(bool on)
{
    m_txtAccount->setEnabled(on);
    m_lblAccount->setEnabled(on);
    m_lblPassword->setEnabled(on);
}

// Not installed: Start is off, and Install is on unless a request runs. Installed: the account
// choice is locked, and showState decides whether the Uninstall button is enabled.
void FrmProc::showInstalled(bool installed)
{
    m_installed = installed;
    if (!installed) {
        m_cmdInstall->setText(QStringLiteral("Install Service"));
        m_cmdInstall->setEnabled(!m_busy);
        setAccountEnabled(!m_chkSystem->isChecked());
        m_chkSystem->setEnabled(true);
        m_cmdStart->setEnabled(false);
        return;
    }
    m_cmdInstall->setText(QStringLiteral("Uninstall Service"));
    setAccountEnabled(false);
    m_chkSystem->setEnabled(false);
}

// Stopped allows uninstall and start; Running allows only stop; the pending states and Unknown
// disable both until a later poll.
void FrmProc::showState(State state)
{
    m_lastState = state;
    switch (state) {
    case State::Stopped:
        m_cmdInstall->setEnabled(true);
        m_cmdStart->setText(QStringLiteral("Start Service"));
        m_cmdStart->setEnabled(true);
        break;
    case State::Running:
        m_cmdInstall->setEnabled(false);
        m_cmdStart->setText(QStringLiteral("Stop Service"));
        m_cmdStart->setEnabled(true);
        break;
    default:
        m_cmdInstall->setEnabled(false);
        m_cmdStart->setEnabled(false);
        break;
    }
    // A request still running owns both buttons.
    if (m_busy) {
        m_cmdInstall->setEnabled(false);
        m_cmdStart->setEnabled(false);
    }
}

void FrmProc::onSystemToggled(bool checked)
{
    // The password field stays disabled whatever the box says.
    m_txtAccount->setText(checked ? m_manager.ownAccount() : QString());
    setAccountEnabled(!checked);
}

// Clears m_busy, shows the manager's text only on failure, and refreshes so the buttons follow the
// service's new state.
void FrmProc::requestDone(const ServiceManager::Result &result)
{
    m_busy = false;
    m_lblStatus->setText(result.ok() ? QString() : result.text);
    emit requestFinished(result.ok(), result.ok() ? QString() : result.text);
    refresh();
}

void FrmProc::onInstallClicked()
{
    std::weak_ptr<bool> alive = m_alive;
    afterRefresh([this, alive] {
        if (!m_cmdInstall->isEnabled() || m_busy)
            return;
        // Example: with the box unticked and the user's own name typed, the account becomes
        // kSystemAccount and the install goes ahead as if the box were ticked.
        QString account = m_chkSystem->isChecked() ? ServiceManager::kSystemAccount
                                                   : m_txtAccount->text().trimmed();
        // Typing one's own name is the same choice as the box, which shows that name.
        if (account == m_manager.ownAccount())
            account = ServiceManager::kSystemAccount;
        if (!m_installed && account.isEmpty()) {
            m_lblStatus->setText(QStringLiteral("Type the user the line service runs as."));
            m_txtAccount->setFocus();
            return;
        }
        // A service of another user has that user's runtime folder, and the channels take no
        // peer of another user: it could screen calls but never reach this desktop, which
        // would show the line as missing and start its own.
        if (!m_installed && account != ServiceManager::kSystemAccount) {
            m_txtPassword->clear();
            m_lblStatus->setText(
                QStringLiteral("The line service cannot run as \"%1\": the desktop of that user "
                               "cannot be reached (another user's service has its own runtime "
                               "folder, and the channels accept only your programs). Tick "
                               "\"System Account\" to install it as your own user service.")
                    .arg(account));
            // The reason takes several lines: the window grows to show all of it.
            adjustSize();
            return;
        }
        m_cmdInstall->setEnabled(false);
        m_cmdStart->setEnabled(false);
        m_busy = true;
        m_lblStatus->clear();
        auto answer = [this, alive](const ServiceManager::Result &r) {
            if (!alive.expired())
                requestDone(r);
        };
        if (m_installed) {
            m_manager.removeService(answer);
            return;
        }
        m_manager.installService(account, [this, alive, answer](const ServiceManager::Result &r) {
            if (alive.expired())
                return;
            m_txtPassword->clear();
            answer(r);
        });
    });
}

void FrmProc::onStartClicked()
{
    std::weak_ptr<bool> alive = m_alive;
    afterRefresh([this, alive] {
        if (!m_cmdStart->isEnabled() || m_busy)
            return;
        auto answer = [this, alive](const ServiceManager::Result &r) {
            if (!alive.expired())
                requestDone(r);
        };
        // The state from the answer just received picks stop or start; in any other state the
        // click does nothing.
        if (m_lastState == State::Running) {
            m_cmdStart->setEnabled(false);
            m_busy = true;
            m_manager.stopService(answer);
        } else if (m_lastState == State::Stopped) {
            m_cmdStart->setEnabled(false);
            m_busy = true;
            m_manager.startService(answer);
        }
    });
}

} // namespace quorvel
