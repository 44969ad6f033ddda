// Renders the Service Manager for a service that is not installed, one that is stopped and one
// that runs, and a failed install for another account: servicectl_screenshots OUTPUT_FOLDER.

#include "desktop/host/FrmProc.h"
#include "shared/common/Clock.h"
#include "tests/desktop_servicectl/RecordingServiceManager.h"
#include "tests/support/ScreenshotSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

using namespace quorvel;
using State = ServiceManager::State;

int main(int argc, char **argv)
{
    test::useOffscreenUnlessSet();
    QApplication app(argc, argv);
    const QString out = test::screenshotFolder(argc, argv);
    if (out.isEmpty())
        return 2;

    bool ok = true;
    ManualClock clock;
    const struct {
        const char *file;
        bool installed;
        State state;
    } shots[] = {
        { "servicectl_not_installed.png", false, State::Unknown },
        { "servicectl_stopped.png", true, State::Stopped },
        { "servicectl_running.png", true, State::Running },
    };
    for (const auto &shot : shots) {
        test::RecordingServiceManager manager;
        manager.installed = shot.installed;
        manager.current = shot.state;
        FrmProc dialog(manager, clock);
        dialog.refresh();
        ok = test::saveScreenshot(&dialog, out + QLatin1Char('/') + QLatin1String(shot.file)) && ok;
    }

    // Another account is refused before anything is asked of the system.
    test::RecordingServiceManager manager;
    FrmProc dialog(manager, clock);
    dialog.findChild<QCheckBox *>(QStringLiteral("chkSystem"))->setChecked(false);
    dialog.findChild<QLineEdit *>(QStringLiteral("txtAccount"))->setText(QStringLiteral("linesvc"));
    dialog.show();
    dialog.findChild<QPushButton *>(QStringLiteral("cmdInstall"))->click();
    ok = test::saveScreenshot(&dialog, out + QStringLiteral("/servicectl_account_refused.png"))
        && ok;
    return ok ? 0 : 1;
}
