// "Record It" on the real stack: DeskApp in this process, the real line service started by it
// with its speech engine, the simulated modem on a pseudo-terminal.
#include "controls/audio/AudioFile.h"
#include "controls/channel/UnixChannelFactory.h"
#include "desktop/host/DeskApp.h"
#include "desktop/host/ProcessLineLauncher.h"
#include "desktop/host/ServiceManager.h"
#include "desktop/host/ServiceProxy.h"
#include "desktop/host/StartupProbe.h"
#include "desktop/journal/FrmMain.h"
#include "desktop/journal/PresetMessageBoxes.h"
#include "desktop/notify/RecordingNotifier.h"
#include "desktop/tools/FrmGreetCreator.h"
#include "desktop/tools/FrmLog.h"
#include "shared/common/Clock.h"
#include "tests/desktop_host/DeskOnLine.h"
#include "tests/e2e/LineRig.h"
#include "tests/support/GtestQtWaits.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <gtest/gtest.h>

namespace quorvel::test {
namespace {

TEST(GreetCreatorEndToEnd, RecordItEndsInAnEightKilohertzGreetingUnderTheChosenName)
{
    LineRig rig;
    // Written before DeskApp starts, so start-up reads it as already set.
    rig.setting("", "FirstStartDone", "1");
    // The folder is made and exported before the simulator and service start, so the child
    // processes inherit QUORVEL_AUDIO_DIR.
    QDir().mkpath(rig.temp().runtime() + "/audio");
    qputenv("QUORVEL_AUDIO_DIR", QFile::encodeName(rig.temp().runtime() + "/audio"));
    ASSERT_TRUE(rig.startSimulator());

    DeskOnLine on(rig);
    // Attached before start so no emission is missed.
    QSignalSpy created(&on.desk, &DeskApp::greetingCreated);
    on.desk.start({});
    // Waits up to 10 s for the main window, then up to 30 s for the proxy to report line state 0
    // with automatic false.
    QTRY_VERIFY_WITH_TIMEOUT(on.desk.mainWindow() != nullptr, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(on.lineOpened(), 30000);

    on.desk.showGreetingCreator();
    FrmGreetCreator *creator = on.desk.greetingCreator();
    ASSERT_NE(creator, nullptr);
    EXPECT_TRUE(creator->isModal());
    // Picks the speech option, fills the text and starts the rendering before the name is given.
    creator->findChild<QRadioButton *>("ptnTTS")->click();
    creator->findChild<QTextEdit *>("txtTTS")->setPlainText(
        "Hello, you have reached the screener. Please call again later.");
    QTest::mouseClick(creator->findChild<QPushButton *>("cmdCreateGreeting"), Qt::LeftButton);
    creator->findChild<QLineEdit *>("txtGreetingName")->setText("Evening");
    // OK at once: it waits for the service's engine instead of copying nothing.
    QTest::mouseClick(creator->findChild<QPushButton *>("cmdOK"), Qt::LeftButton);
    (void)QTest::qWaitFor([&] { return created.count() == 1; }, 30000);
    // The service's journal tells why a rendering never came.
    ASSERT_EQ(created.count(), 1) << rig.journal().toStdString();
    // The signal's first argument is the greeting's name.
    EXPECT_EQ(created.at(0).at(0).toString(), "Evening");
    // No message box may appear anywhere along the way.
    EXPECT_TRUE(on.boxes.shown.isEmpty());
    // After OK the creator is closed and the desk drops it.
    QTRY_VERIFY(on.desk.greetingCreator() == nullptr);

    AudioBuffer greeting;
    ASSERT_TRUE(AudioFile::read(rig.home().greetsDir() + "/Evening.wav", &greeting).ok());
    // A valid result is mono at 8000 Hz and longer than 1.5 s.
    EXPECT_EQ(greeting.sampleRate, 8000);
    EXPECT_EQ(greeting.channels, 1);
    EXPECT_GT(greeting.durationMs(), 1500);
    // Byte equality shows Evening.wav is a copy of tmpTTSGreet.wav from the same folder.
    EXPECT_EQ(readFile(rig.home().greetsDir() + "/Evening.wav"),
              readFile(rig.home().greetsDir() + "/tmpTTSGreet.wav"));

    on.desk.showLogViewer();
    ASSERT_NE(on.desk.logViewer(), nullptr);
    EXPECT_TRUE(on.desk.logViewer()->isVisible());

    // Waits up to 15 s for the launcher to see the service process end.
    on.desk.mainWindow()->exitApp();
    QTRY_VERIFY_WITH_TIMEOUT(!on.launcher.isRunning(), 15000);
    // Unset so later tests in this process do not inherit the audio folder.
    qunsetenv("QUORVEL_AUDIO_DIR");
}

} // namespace
} // namespace quorvel::test
