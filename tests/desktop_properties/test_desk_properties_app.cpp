// The properties dialog inside the desktop program: reached from the main window, its line
// commands sent on the real (loopback) channels through the main window, and the run-mode
// switch performed with the service manager.
#include "desktop/host/DeskApp.h"
#include "desktop/host/ServiceProxy.h"
#include "desktop/host/StartupProbe.h"
#include "desktop/journal/FolderTree.h"
#include "desktop/journal/FrmMain.h"
#include "desktop/journal/PresetMessageBoxes.h"
#include "desktop/settings/FrmProperties.h"
#include "shared/channel/Channel.h"
#include "shared/settings/RegistryRoutines.h"
#include "tests/desktop_host/ProxyRig.h"
#include "tests/support/GtestQtWaits.h"
#include "tests/support/QtPrinters.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

namespace quorvel::test {
namespace {

constexpr int kWaitMs = 10000;

class ReadyProbe final : public StartupProbe {
public:
    QString firstPlaybackDevice() override { return QStringLiteral("null"); }
    bool speechEngineInstalled() override { return true; }
};

// The desktop program on loopback channels, with the service's ends of 408 and 405 recording
// what arrives.
struct DeskRig {
    DeskRig()
        : home(tmp.home())
    {
        home.ensure();
        set("", "FirstStartDone", "1");
        // No real serial port is probed.
        set("Properties\\TabDevices", "ModemPorts", tmp.runtime() + "/ttyNONE");
        set("Properties\\TabLineStat", "cmbLineStat", "0");
        // OK writes or removes the session's start-up entry: never the real one.
        oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(tmp.path("config")));
        for (int n : { 408, 405 }) {
            auto end = factory.create();
            end->openChannel(n);
            QObject::connect(end.get(), &Channel::textArrived,
                             [this, n](const QString &t) { arrived[n].append(t); });
            service.push_back(std::move(end));
        }
        desk = std::make_unique<DeskApp>(DeskApp::Parts { home, factory, launcher, manager,
                                                          notifier, probe, clock, boxes,
                                                          tmp.runtime() + "/quordesk.lock" });
    }
    ~DeskRig()
    {
        desk.reset();
        qputenv("XDG_CONFIG_HOME", oldConfig);
    }
    void set(const QString &section, const QString &name, const QString &value)
    {
        RegistryRoutines reg(home.settingsFile());
        reg.setSubkey(section);
        reg.setRegistryValue(name, value);
    }
    QString get(const QString &section, const QString &name) const
    {
        RegistryRoutines reg(home.settingsFile());
        reg.setSubkey(section);
        return reg.getRegistryValue(name).value_or("<absent>");
    }
    FrmProperties *openProperties()
    {
        desk->start({});
        if (!QTest::qWaitFor([this] { return desk->mainWindow() != nullptr; }, kWaitMs))
            return nullptr;
        QAction *action = desk->mainWindow()->findChild<QAction *>("Properties");
        if (!action || !action->isEnabled())
            return nullptr;
        action->trigger();
        return desk->properties();
    }
    bool okAndWait(FrmProperties *d)
    {
        d->findChild<QPushButton *>("cmdOK")->click();
        return QTest::qWaitFor([d] { return !d->isVisible(); }, kWaitMs);
    }

    TempHome tmp;
    DataHome home;
    QByteArray oldConfig;
    LoopbackChannelFactory factory;
    std::vector<std::unique_ptr<Channel>> service;
    QMap<int, QStringList> arrived;
    RecordingLineLauncher launcher;
    RecordingServiceManager manager;
    RecordingNotifier notifier { false };
    ReadyProbe probe;
    SystemClock clock;
    PresetMessageBoxes boxes;
    std::unique_ptr<DeskApp> desk;
};

QStringList lineCommands(const QStringList &texts)
{
    QStringList out;
    for (const QString &t : texts) {
        if (t == "ON" || t == "OFF" || t.startsWith("AUTO"))
            out << t;
    }
    return out;
}

TEST(PropertiesInDesk, ALineStateAndModemChosenDuringACallAreSentWhenTheCallEnds)
{
    DeskRig rig;
    // Two ports, so there is another modem to choose.
    rig.set("Properties\\TabDevices", "ModemPorts",
            rig.tmp.runtime() + "/ttyNONE;" + rig.tmp.runtime() + "/ttyOTHER");
    FrmProperties *d = rig.openProperties();
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->isVisible());
    auto *modems = d->findChild<QComboBox *>("cmbModemDev");
    QTRY_COMPARE_WITH_TIMEOUT(modems->count(), 2, kWaitMs);
    // A call is in progress, as the service reports it: switching the line now would cut it.
    emit rig.desk->proxy().callStatusChanged("INCOME");
    ASSERT_EQ(rig.desk->mainWindow()->callStatus(), "INCOME");
    modems->setCurrentIndex(1);
    d->findChild<QRadioButton *>("ptnOff")->click();
    ASSERT_TRUE(rig.okAndWait(d));
    QTRY_VERIFY_WITH_TIMEOUT(rig.arrived[408].contains("GetTTSProp"), kWaitMs);
    QTest::qWait(200);
    EXPECT_EQ(lineCommands(rig.arrived[408]), QStringList {});
    EXPECT_EQ(rig.get("Properties\\TabLineStat", "cmbLineStat"), "1");

    // The stored choice reaches the line as soon as the call is over: the restart on the new
    // modem, then the state.
    emit rig.desk->proxy().callStatusChanged("NOTHING");
    QTRY_COMPARE_WITH_TIMEOUT(lineCommands(rig.arrived[408]), (QStringList { "OFF", "ON", "OFF" }),
                              kWaitMs);
}

TEST(PropertiesInDesk, AModemChangeKeepsAutomaticModeAndItsStoredState)
{
    DeskRig rig;
    rig.set("Properties\\TabDevices", "ModemPorts",
            rig.tmp.runtime() + "/ttyNONE;" + rig.tmp.runtime() + "/ttyOTHER");
    rig.set("Properties\\TabLineStat", "cmbLineStat", "2");
    rig.set("Properties\\TabLineStat", "txtTimeOn", "16:00:00");
    rig.set("Properties\\TabLineStat", "txtTimeOff", "08:00:00");
    FrmProperties *d = rig.openProperties();
    ASSERT_NE(d, nullptr);
    auto *modems = d->findChild<QComboBox *>("cmbModemDev");
    QTRY_COMPARE_WITH_TIMEOUT(modems->count(), 2, kWaitMs);
    modems->setCurrentIndex(1 - modems->currentIndex());
    ASSERT_TRUE(rig.okAndWait(d));
    QTRY_COMPARE_WITH_TIMEOUT(lineCommands(rig.arrived[408]),
                              (QStringList { "OFF", "AUTO\r\n16:00:00\r\n08:00:00" }), kWaitMs);
    // The service reports each step; none of them is the user's choice.
    auto events = rig.factory.create();
    ASSERT_TRUE(events->openChannel(407));
    events->sendText("LineStatus\r\n0\r\n1\r\nFalse");
    QTRY_VERIFY_WITH_TIMEOUT(rig.desk->mainWindow()->lineClosed(), kWaitMs);
    EXPECT_EQ(rig.get("Properties\\TabLineStat", "cmbLineStat"), "2");
    events->sendText("LineStatus\r\n0\r\n0\r\nTrue");
    QTRY_VERIFY_WITH_TIMEOUT(rig.desk->mainWindow()->autoMode(), kWaitMs);
    EXPECT_EQ(rig.get("Properties\\TabLineStat", "cmbLineStat"), "2");
}

TEST(PropertiesInDesk, AutomaticModeSendsTheTimesTheDialogStored)
{
    DeskRig rig;
    FrmProperties *d = rig.openProperties();
    ASSERT_NE(d, nullptr);
    d->findChild<QRadioButton *>("ptnAuto")->click();
    auto *on = d->findChild<QComboBox *>("txtTimeOn");
    auto *off = d->findChild<QComboBox *>("txtTimeOff");
    on->setCurrentIndex(19);
    off->setCurrentIndex(6);
    ASSERT_TRUE(rig.okAndWait(d));
    const QString expected = "AUTO\r\n19:00:00\r\n06:00:00";
    QTRY_VERIFY_WITH_TIMEOUT(rig.arrived[408].contains(expected), kWaitMs);
    EXPECT_EQ(rig.get("Properties\\TabLineStat", "cmbLineStat"), "2");
    // The main window's line panel names the new schedule once the service reports it.
    emit rig.desk->proxy().lineStatusReported(1, true);
    auto *panel = rig.desk->mainWindow()->findChild<QLabel *>("statusPanel5");
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->text().endsWith(" 19:00:00")) << panel->text().toStdString();
}

TEST(PropertiesInDesk, AFailedServiceInstallBringsTheLineServiceBackAsAProgram)
{
    DeskRig rig;
    FrmProperties *d = rig.openProperties();
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(rig.launcher.isRunning());
    const int startsBefore = int(rig.launcher.starts.size());
    d->findChild<QCheckBox *>("ChkRunAsProc")->click();
    ASSERT_TRUE(rig.okAndWait(d));
    QTRY_VERIFY_WITH_TIMEOUT(rig.arrived[405].contains("UNLOAD"), kWaitMs);
    // The modem has one owner: nothing is installed while the child still holds it.
    EXPECT_TRUE(rig.manager.calls.isEmpty());
    rig.launcher.terminate(0);
    QTRY_VERIFY_WITH_TIMEOUT(!rig.manager.calls.isEmpty(), kWaitMs);
    EXPECT_TRUE(rig.manager.calls[0].startsWith("install"))
        << rig.manager.calls.join(',').toStdString();
    // Said so, and nothing claims service mode.
    QTRY_COMPARE_WITH_TIMEOUT(int(rig.boxes.shown.size()), 1, kWaitMs);
    EXPECT_TRUE(rig.boxes.shown[0].text.contains("runs as a process again"))
        << rig.boxes.shown[0].text.toStdString();
    EXPECT_EQ(rig.get("Properties\\TabGeneral", "ChkRunAsProc"), "0");
    EXPECT_FALSE(rig.desk->proxy().serviceMode());
    // A new child starts in the old one's place.
    QTRY_COMPARE_WITH_TIMEOUT(int(rig.launcher.starts.size()), startsBefore + 1, kWaitMs);
    EXPECT_EQ(rig.launcher.starts.constLast(), QStringList { "-gc" });
}

} // namespace
} // namespace quorvel::test

namespace quorvel::test {
namespace {

TEST(PropertiesInDesk, ViewDiaryDirShowsAndHidesTheDiaryInTheFolderTree)
{
    DeskRig rig;
    FrmProperties *d = rig.openProperties();
    ASSERT_NE(d, nullptr);
    auto *tree = rig.desk->mainWindow()->findChild<FolderTree *>("vbalTreeView1");
    ASSERT_NE(tree, nullptr);
    // The day folder of today is there; the diary lists it only while "View diary dir" is on.
    ASSERT_NE(tree->diaryNode(), nullptr);
    EXPECT_EQ(tree->diaryNode()->childCount(), 0);
    for (bool shown : { true, false }) {
        SCOPED_TRACE(shown);
        rig.desk->mainWindow()->findChild<QAction *>("Properties")->trigger();
        d->findChild<QCheckBox *>("chkViewDiaryDir")->click();
        ASSERT_TRUE(rig.okAndWait(d));
        ASSERT_NE(tree->diaryNode(), nullptr);
        EXPECT_EQ(tree->diaryNode()->childCount() > 0, shown);
        EXPECT_EQ(rig.get("Properties\\TabGeneral", "chkViewDiaryDir"), shown ? "1" : "0");
        // The calls list still shows a folder the tree has.
        EXPECT_NE(tree->currentItem(), nullptr);
    }
}

} // namespace
} // namespace quorvel::test
