// What the line service says about voice messages reaches the call windows: the recording
// state while the machine takes a message, and the record commands it acts on.
#include "tests/desktop_host/ProxyRig.h"

#include "desktop/notify/FrmLineDisplay.h"
#include "desktop/tools/FrmDialer.h"
#include "shared/channel/ChannelMessage.h"
#include "shared/settings/RegistryRoutines.h"
#include "shared/settings/SettingsStore.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace quorvel::test {
namespace {

QStringList f(std::initializer_list<const char *> parts)
{
    QStringList out;
    for (const char *p : parts)
        out << QString::fromUtf8(p);
    return out;
}

template <typename T> T *child(QWidget &w, const char *name)
{
    return w.findChild<T *>(QLatin1String(name));
}

TEST(VoiceProxy, RecMessageShowsRecordingAndTheLineStatusOffersTheRecordCommands)
{
    ProxyRig rig;
    rig.proxy->load(true);
    QTRY_COMPARE_WITH_TIMEOUT(rig.commandsSeen.size(), 3, 5000);
    RegistryRoutines settings(std::make_shared<SettingsStore>(rig.home.settingsFile()));
    FrmLineDisplay controller(*rig.proxy, settings, rig.texts);
    FrmDialer dialer(*rig.proxy, rig.home.path(QStringLiteral("DialCalls")), rig.texts,
                     rig.systemClock);
    // Wired as the desktop program wires them.
    QObject::connect(rig.proxy.get(), &ServiceProxy::supportedCommandsChanged, &controller,
                     &FrmLineDisplay::setSupportedCommands);
    QObject::connect(rig.proxy.get(), &ServiceProxy::supportedCommandsChanged, &dialer,
                     &FrmDialer::setSupportedCommands);
    QObject::connect(rig.proxy.get(), &ServiceProxy::statusText, &controller,
                     &FrmLineDisplay::setStatusText);
    controller.rangButtons(QStringLiteral("NOTHING"), false);
    auto *record = child<QToolButton>(controller, "cmdRecCall");
    auto *stop = child<QToolButton>(controller, "cmdStopProc");
    auto *recordedCall = child<QWidget>(dialer, "cmdRecCall");
    ASSERT_TRUE(record && stop && recordedCall);
    EXPECT_FALSE(record->isEnabled());
    EXPECT_FALSE(recordedCall->isEnabled());

    // The service that takes messages names the commands after the line state.
    rig.serviceSends(ChannelNo::Events,
                     f({ "LineStatus", "0", "0", "False", "RecCall", "CallOutRec", "StopProc" }));
    QTRY_VERIFY_WITH_TIMEOUT(record->isEnabled(), 5000);
    EXPECT_TRUE(stop->isEnabled());
    EXPECT_TRUE(recordedCall->isEnabled());

    QSignalSpy recording(rig.proxy.get(), &ServiceProxy::messageRecordingStarted);
    rig.serviceSends(ChannelNo::Events, f({ "RecMessage", "0" }));
    QTRY_COMPARE_WITH_TIMEOUT(recording.count(), 1, 5000);
    EXPECT_EQ(rig.statusTexts.last(), "T804 - T806");
    EXPECT_EQ(child<QLabel>(controller, "vbalStatusBar1")->text(), "T804 - T806");

    // An older service names none: the buttons go off again.
    rig.serviceSends(ChannelNo::Events, f({ "LineStatus", "0", "0", "False" }));
    QTRY_VERIFY_WITH_TIMEOUT(!record->isEnabled(), 5000);
    EXPECT_FALSE(stop->isEnabled());
    EXPECT_FALSE(recordedCall->isEnabled());
}

} // namespace
} // namespace quorvel::test
