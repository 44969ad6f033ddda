// A caller leaves a message through the simulated modem and the real line service, and the
// owner meets it in the whole desktop program: the popup says it is recording, the calls list
// shows the message, the call details play it on the chosen sound device, and a delete takes
// it away with the call.
#include "controls/audio/AudioFile.h"
#include "controls/audio/SoundWave.h"
#include "controls/channel/UnixChannelFactory.h"
#include "desktop/host/DeskApp.h"
#include "desktop/host/ProcessLineLauncher.h"
#include "desktop/host/ServiceManager.h"
#include "desktop/host/ServiceProxy.h"
#include "desktop/host/StartupProbe.h"
#include "desktop/journal/CallsListModel.h"
#include "desktop/journal/FrmCallDetails.h"
#include "desktop/journal/FrmMain.h"
#include "desktop/journal/MessagePlayback.h"
#include "desktop/journal/PresetMessageBoxes.h"
#include "desktop/notify/FrmMessenger.h"
#include "desktop/notify/RecordingNotifier.h"
#include "shared/common/Clock.h"
#include "shared/records/CallRecordFile.h"
#include "tests/desktop_host/DeskOnLine.h"
#include "tests/e2e/LineRig.h"

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>

namespace quorvel::test {
namespace {

// A voice that never falls quiet enough to end the message early.
QByteArray voice(double seconds)
{
    QByteArray pcm;
    double phase = 0;
    for (int i = 0; i < int(8000 * seconds); ++i) {
        const double t = i / 8000.0;
        phase += 2 * M_PI * (300 + 120 * std::sin(2 * M_PI * 0.8 * t)) / 8000;
        const auto s = qint16(12000 * (0.6 + 0.3 * std::sin(2 * M_PI * 4 * t)) * std::sin(phase));
        pcm.append(reinterpret_cast<const char *>(&s), 2);
    }
    return pcm;
}

FrmCallDetails *openDetails()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *details = qobject_cast<FrmCallDetails *>(w); details && details->isVisible())
            return details;
    }
    return nullptr;
}

QStringList playedFiles(const QString &folder)
{
    QStringList out;
    for (const QString &name : QDir(folder).entryList({ QStringLiteral("*.wav") }, QDir::Files))
        out << folder + '/' + name;
    return out;
}

TEST(DeskVoiceEndToEnd, AMessageLeftOnTheLineIsShownPlayedAndDeletedWithItsCall)
{
    LineRig rig;
    rig.setting("", "FirstStartDone", "1");
    rig.setting("Events\\TabInCommingCall", "chkICViewCD", "1");
    rig.setting("Events\\TabInCommingCall", "cmbCallDisplayStyleIncomming", "0");
    rig.setting("Properties\\TabDevices", "cmbSoundDev", "file");
    rig.answeringDefaults(2, "Short");
    rig.writeGreeting("Short", 500, 700);
    const QString audio = rig.temp().runtime() + "/audio";
    QDir().mkpath(audio);
    qputenv("QUORVEL_AUDIO_DIR", QFile::encodeName(audio));
    const QString said = rig.writeCallerVoice("said", voice(2.0));
    ASSERT_TRUE(rig.startSimulator());

    SoundWave wave(nullptr);
    wave.initialize();
    DeskOnLine on(rig, &wave);
    // Messages play on the file device, which the test reads back.
    on.probe.device = QStringLiteral("file");
    QSignalSpy recording(&on.desk.proxy(), &ServiceProxy::messageRecordingStarted);
    on.desk.start({});
    QTRY_VERIFY_WITH_TIMEOUT(on.desk.mainWindow() != nullptr, 10000);
    FrmMain *main = on.desk.mainWindow();
    QTRY_VERIFY_WITH_TIMEOUT(on.desk.proxy().callStatus() == QStringLiteral("NOTHING"), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(on.desk.proxy().supportedCommands().contains("RecCall"), 15000);

    rig.script({ "ring", "cid 5551234 JOHN SMITH", "ringing 6" });
    QTRY_COMPARE_WITH_TIMEOUT(recording.count(), 1, 30000);
    ASSERT_NE(on.desk.popup(), nullptr);
    EXPECT_TRUE(on.desk.popup()->isRecording());
    rig.script({ "voice " + said });
    // Two seconds of voice, then the modem's silence report ends the message.
    CallsListModel *model = main->callsModel();
    QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(), 1, 40000);
    EXPECT_FALSE(on.desk.popup()->isRecording()) << "the mark ends with the call";
    const CallsListModel::Row row = model->rowAt(0);
    EXPECT_TRUE(row.hasMessage);
    EXPECT_FALSE(model->index(0, CallsListModel::ColMessage).data(Qt::DecorationRole).isNull());
    const QString message = model->messageFilePath(row);
    ASSERT_TRUE(QFileInfo::exists(message)) << message.toStdString();

    // The details play the file the service wrote, on the file device the user chose.
    const QStringList before = playedFiles(audio);
    main->findChild<QAction *>(QStringLiteral("Edit"))->trigger();
    FrmCallDetails *details = openDetails();
    ASSERT_NE(details, nullptr);
    auto *play = details->findChild<QPushButton *>(QStringLiteral("cmdPlayMessage"));
    ASSERT_TRUE(play && play->isEnabled());
    play->click();
    MessagePlayback *playback = on.desk.messagePlayback();
    ASSERT_NE(playback, nullptr);
    EXPECT_TRUE(playback->isPlaying());
    QTRY_VERIFY_WITH_TIMEOUT(!playback->isPlaying(), 30000);
    QStringList fresh = playedFiles(audio);
    for (const QString &old : before)
        fresh.removeAll(old);
    ASSERT_EQ(fresh.size(), 1);
    AudioBuffer stored;
    AudioBuffer heard;
    ASSERT_TRUE(AudioFile::read(message, &stored).ok());
    ASSERT_TRUE(AudioFile::read(fresh[0], &heard).ok());
    EXPECT_GT(stored.samples.size(), 8000u);
    EXPECT_TRUE(heard.samples == stored.samples);
    details->close();

    main->findChild<QAction *>(QStringLiteral("Delete"))->trigger();
    EXPECT_EQ(model->rowCount(), 0);
    EXPECT_FALSE(QFileInfo::exists(message));
    EXPECT_EQ(CallRecordFile::forDay(rig.home(), QDate::currentDate()).count(), 0);

    main->exitApp();
    QTRY_VERIFY_WITH_TIMEOUT(on.quitCode.has_value(), 15000);
    qunsetenv("QUORVEL_AUDIO_DIR");
}

} // namespace
} // namespace quorvel::test
