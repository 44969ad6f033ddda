#pragma once

#include "desktop/host/ServiceManager.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace quorvel {

class Clock;

// The Service Manager: install, start, stop and remove the line service by hand, and choose the
// account it runs as. It shows what the service manager reports, once a second while it is
// open and after every button.
class FrmProc : public QDialog {
    Q_OBJECT
public:
    static constexpr int kCheckMs = 1000;

    FrmProc(ServiceManager &manager, const Clock &clock, QWidget *parent = nullptr);
    ~FrmProc() override;

    // Asks the manager again; the controls follow when it has answered.
    void refresh();
    bool installed() const { return m_installed; }
    ServiceManager::State lastState() const { return m_lastState; }
    // Whether a button's request is still running.
    bool busy() const { return m_busy; }

signals:
    // A refresh was shown.
    void refreshed();
    // The result of a button, for whoever follows the service (empty `message` on success).
    void requestFinished(bool ok, const QString &message);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void onSystemToggled(bool checked);
    void onInstallClicked();
    void onStartClicked();
    void afterRefresh(std::function<void()> then);
    void showInstalled(bool installed);
    void showState(ServiceManager::State state);
    void setAccountEnabled(bool on);
    void requestDone(const ServiceManager::Result &result);
    void tick();

    ServiceManager &m_manager;
    const Clock &m_clock;
    QCheckBox *m_chkSystem;
    QLabel *m_lblAccount;
    QLineEdit *m_txtAccount;
    QLabel *m_lblPassword;
    QLineEdit *m_txtPassword;
    QPushButton *m_cmdInstall;
    QPushButton *m_cmdStart;
    QLabel *m_lblStatus;
    bool m_installed = false;
    ServiceManager::State m_lastState = ServiceManager::State::Unknown;
    bool m_busy = false;
    bool m_refreshing = false;
    std::vector<std::function<void()>> m_afterRefresh;
    quint64 m_tmrCheck = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace quorvel
