// The events dialog inside the program: the main window's commands open it on their pages,
// and its tests reach the line service's speech channel, the tray and the popup.
#include "controls/audio/RecordingWave.h"
#include "desktop/host/DeskApp.h"
#include "desktop/host/StartupProbe.h"
#include "desktop/journal/FrmMain.h"
#include "desktop/journal/PresetFileDialogs.h"
#include "desktop/journal/PresetMessageBoxes.h"
#include "desktop/notify/FrmMessenger.h"
#include "desktop/notify/RecordingNotifier.h"
#include "desktop/settings/FrmEvents.h"
#include "desktop/settings/PresetColourDialogs.h"
#include "shared/channel/Channel.h"
#include "shared/channel/LoopbackChannelFactory.h"
#include "shared/common/Clock.h"
#include "shared/settings/RegistryRoutines.h"
#include "shared/settings/SettingsCatalogue.h"
#include "tests/desktop_host/ProxyRig.h"
#include "tests/support/GtestQtWaits.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TempHome.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

namespace quorvel::test {
namespace {

namespace cat = catalogue;

// Start-up probe with fixed answers: a playback device named "null" and a speech engine reported
// as installed.
class ReadyProbe final : public StartupProbe {
public:
    QString firstPlaybackDevice() override { return QStringLiteral("null"); }
    bool speechEngineInstalled() override { return true; }
};

TEST(EventsInTheProgram, CommandsOpenTheDialogAndItsTestsReachServicePopupAndTray)
{
    // The settings are written into the temporary home before DeskApp is built. The call text
    // keeps the <CALLER_NAME> placeholder, which the Say check later expects filled with "Sample
    // Caller Name".
    TempHome tmp;
    DataHome home(tmp.home());
    home.ensure();
    RegistryRoutines settings(home.settingsFile());
    cat::write(settings, cat::kFirstStartDone, true);
    cat::write(settings, cat::kSayOnCall, true);
    cat::write(settings, cat::kCallSpeechText, "Hello <CALLER_NAME>");
    LoopbackChannelFactory channels;
    RecordingLineLauncher launcher;
    RecordingServiceManager manager;
    RecordingNotifier notifier(true);
    ReadyProbe probe;
    SystemClock clock;
    PresetMessageBoxes boxes;
    RecordingWave wave;
    PresetFileDialogs files;
    PresetColourDialogs colours;
    // DeskApp gets every collaborator from the test, and its lock file lies under the temporary
    // runtime folder, so each run has its own.
    DeskApp desk({ home, channels, launcher, manager, notifier, probe, clock, boxes,
                   tmp.runtime() + "/quordesk.lock", &wave, &files, &colours });
    desk.start({});
    // The check retries while the event loop runs, so a main window that is created after start()
    // returns still passes.
    QTRY_VERIFY(desk.mainWindow() != nullptr);
    FrmMain *main = desk.mainWindow();

    // The "Events" action opens the dialog non-modal on the incoming-call page. The toolbar action
    // below reopens the same object window-modal on the answering page, parented to the main
    // window.
    main->findChild<QAction *>("Events")->trigger();
    FrmEvents *events = desk.eventsWindow();
    ASSERT_NE(events, nullptr);
    EXPECT_TRUE(events->isVisible());
    EXPECT_EQ(events->currentPage(), FrmEvents::kIncomingCallPage);
    EXPECT_EQ(events->windowModality(), Qt::NonModal);
    // Closing leaves the object alive, and the identity check after the second trigger relies on
    // that.
    events->close();
    main->findChild<QAction *>("tbrEvents")->trigger();
    EXPECT_EQ(desk.eventsWindow(), events) << "one dialog, kept between uses";
    EXPECT_EQ(events->currentPage(), FrmEvents::kAnsweringPage);
    EXPECT_EQ(events->windowModality(), Qt::WindowModal);
    EXPECT_EQ(events->parentWidget(), main);

    // "Say" goes to the speech channel only while the service holds its control channel.
    auto *say = events->findChild<QPushButton *>("cmdSay_IC");
    // This click comes before any service side exists, so channel 406 must stay empty.
    say->click();
    EXPECT_TRUE(channels.sent(406).isEmpty());
    // channels.create() gives the other end of the loopback, and opening 405 on it is what lets
    // the next click through.
    auto service = channels.create();
    ASSERT_TRUE(service->openChannel(405));
    say->click();
    // Exactly one message goes out: the command, CRLF, then the spoken text with the placeholder
    // filled by the sample caller name.
    EXPECT_EQ(channels.sent(406), QStringList({ "Say\r\nHello Sample Caller Name" }));

    // The display test: a balloon in the balloon style, else the popup with sample texts.
    auto *style = events->findChild<QComboBox *>("cmbCallDisplayStyleIncomming");
    auto *tryIt = events->findChild<QPushButton *>("lblTry_IC");
    // The display checkbox is turned on before either try. Index 1 yields one balloon whose title
    // is text entry 802, and index 0 yields the loaded, visible popup.
    events->findChild<QCheckBox *>("chkViewCD_IC")->setChecked(true);
    style->setCurrentIndex(1);
    tryIt->click();
    ASSERT_EQ(notifier.balloons().size(), 1);
    EXPECT_EQ(notifier.balloons().constLast().title, desk.texts().entry(802));
    style->setCurrentIndex(0);
    tryIt->click();
    ASSERT_NE(desk.popup(), nullptr);
    EXPECT_TRUE(desk.popup()->isLoaded());
    EXPECT_TRUE(desk.popup()->isVisible());
    // Until the Advanced page stores a look, the popup is shown without the personal look.
    EXPECT_FALSE(desk.popup()->personalLook());

    // The Advanced page's test shows the look it has just stored.
    events->findChild<QRadioButton *>("ptnPersonal")->setChecked(true);
    events->findChild<QPushButton *>("cndTest")->click();
    EXPECT_TRUE(desk.popup()->personalLook());
    EXPECT_EQ(cat::readText(settings, cat::kPopupStyle), "Personal");
}

} // namespace
} // namespace quorvel::test
