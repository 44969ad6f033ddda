// The properties dialog: what OK stores and sends for each change and in which order, Cancel,
// the start-up entry, the speech test, the device details and the caller-ID button.
#include "desktop/settings/AutostartEntry.h"
#include "desktop/settings/FrmCallerID.h"
#include "desktop/settings/FrmProperties.h"
#include "shared/settings/SettingsCatalogue.h"
#include "tests/desktop_properties/PropertiesFixture.h"
#include "tests/support/GtestQtWaits.h"
#include "tests/support/QtPrinters.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

namespace quorvel::test {

// The dialog is built from the rig's doubles, with a start-up entry for kProgram under the test's
// config folder. Its three request signals are logged in the same list as the link's sends, so one
// list shows the order of everything OK causes.
FrmProperties &PropertiesRig::open()
{
    dialog = std::make_unique<FrmProperties>(FrmProperties::Parts {
        settings, texts, clock, link, modems, sounds, boxes,
        AutostartEntry(QString::fromLatin1(kProgram), configHome()), home.atCommandsFile() });
    QObject::connect(dialog.get(), &FrmProperties::lineStateRequested,
                     [this](int s) { log.append(QStringLiteral("line:%1").arg(s)); });
    QObject::connect(dialog.get(), &FrmProperties::runModeChangeRequested, [this](bool service) {
        log.append(service ? QStringLiteral("mode:service") : QStringLiteral("mode:process"));
    });
    QObject::connect(dialog.get(), &FrmProperties::diaryFolderChanged,
                     [this](bool on) { log.append(QStringLiteral("diary:%1").arg(int(on))); });
    // These two calls let FixedModemList's queued listed() arrive, so the modem list is filled
    // before the dialog is shown and before any test touches it.
    QTest::qWait(0);
    QCoreApplication::processEvents();
    dialog->show();
    return *dialog;
}

void PropertiesRig::clickOk()
{
    dialog->findChild<QPushButton *>("cmdOK")->click();
}

// OK waits between its steps on the manual clock. The loop jumps the clock to the next timer at
// most 20 times while the dialog is still saving; std::max with 0 keeps a negative wait from
// moving the clock backwards.
void PropertiesRig::ok()
{
    clickOk();
    for (int i = 0; i < 20 && dialog->saving(); ++i)
        clock.advance(std::max<qint64>(clock.msToNextTimer(), 0));
    ASSERT_FALSE(dialog->saving());
}

namespace {

// A wrong object name fails the test through EXPECT_NE and gives back a null pointer.
template <typename T> T *child(QWidget &w, const char *name)
{
    T *c = w.findChild<T *>(QLatin1String(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
}

const QString kLine = QStringLiteral("Properties\\TabLineStat");
const QString kGeneral = QStringLiteral("Properties\\TabGeneral");
const QString kDevices = QStringLiteral("Properties\\TabDevices");

struct OkCase {
    const char *name;
    std::function<void(PropertiesRig &, FrmProperties &)> change;
    QStringList expected; // the log after OK
};

TEST(Properties, OkSendsWhatEachChangeNeedsInOrder)
{
    // Every case starts with the same stored modem and line state 0, and every log ends with
    // GetTTSProp. A modem change sends line:1 then line:0: off, then back to the stored state.
    const OkCase cases[] = {
        { "nothing touched", [](PropertiesRig &, FrmProperties &) {}, { "cmd:GetTTSProp" } },
        { "a general box only",
          [](PropertiesRig &, FrmProperties &d) { child<QCheckBox>(d, "chkReloadDev")->click(); },
          { "cmd:GetTTSProp" } },
        { "another modem restarts the line",
          [](PropertiesRig &, FrmProperties &d) {
              // Index 1 is the data modem, a different modem from the stored one.
              child<QComboBox>(d, "cmbModemDev")->setCurrentIndex(1);
          },
          { "line:1", "line:0", "cmd:GetTTSProp" } },
        { "another sound device",
          [](PropertiesRig &, FrmProperties &d) {
              // A new sound device sends one control message, GETSOUNDINDEX, and no line command.
              child<QComboBox>(d, "cmbSoundDev")->setCurrentIndex(2);
          },
          { "ctl:GETSOUNDINDEX", "cmd:GetTTSProp" } },
        { "line off",
          [](PropertiesRig &, FrmProperties &d) { child<QRadioButton>(d, "ptnOff")->click(); },
          { "line:1", "cmd:GetTTSProp" } },
        { "line on, clicked though it was on already",
          [](PropertiesRig &, FrmProperties &d) { child<QRadioButton>(d, "ptnOn")->click(); },
          { "line:0", "cmd:GetTTSProp" } },
        { "automatic mode",
          [](PropertiesRig &, FrmProperties &d) { child<QRadioButton>(d, "ptnAuto")->click(); },
          { "line:2", "cmd:GetTTSProp" } },
        { "modem, sound and line state together",
          [](PropertiesRig &, FrmProperties &d) {
              // With three changes, the modem restart (line:1, line:0) comes first, then the sound
              // message, then the chosen state (line:1).
              child<QComboBox>(d, "cmbModemDev")->setCurrentIndex(1);
              child<QComboBox>(d, "cmbSoundDev")->setCurrentIndex(1);
              child<QRadioButton>(d, "ptnOff")->click();
          },
          { "line:1", "line:0", "ctl:GETSOUNDINDEX", "line:1", "cmd:GetTTSProp" } },
        { "to service mode",
          [](PropertiesRig &, FrmProperties &d) { child<QCheckBox>(d, "ChkRunAsProc")->click(); },
          { "ctl:UNLOAD", "mode:service", "cmd:GetTTSProp" } },
        { "to process mode",
          [](PropertiesRig &, FrmProperties &d) {
              // Service mode is set and the values are loaded again, so the box starts checked and
              // the click unchecks it.
              d.setServiceMode(true);
              d.loadValues();
              child<QCheckBox>(d, "ChkRunAsProc")->click();
          },
          { "mode:process", "cmd:GetTTSProp" } },
        { "the diary folders",
          [](PropertiesRig &, FrmProperties &d) {
              child<QCheckBox>(d, "chkViewDiaryDir")->click();
          },
          { "diary:1", "cmd:GetTTSProp" } },
    };
    // Each case gets a fresh rig, so no log or stored value carries over from the case before.
    for (const OkCase &c : cases) {
        SCOPED_TRACE(c.name);
        PropertiesRig rig;
        rig.set(kDevices, "cmbModemDev", "Acme 56k Voice (/dev/ttyACM0)");
        rig.set(kLine, "cmbLineStat", "0");
        FrmProperties &d = rig.open();
        c.change(rig, d);
        rig.ok();
        EXPECT_EQ(rig.log, c.expected);
        EXPECT_FALSE(d.isVisible());
        // After the steps, OK is enabled again.
        EXPECT_TRUE(child<QPushButton>(d, "cmdOK")->isEnabled());
    }
}

TEST(Properties, OkStoresTheValuesTheLineServiceReads)
{
    PropertiesRig rig;
    FrmProperties &d = rig.open();
    child<QComboBox>(d, "cmbModemDev")->setCurrentIndex(1);
    child<QComboBox>(d, "cmbSoundDev")->setCurrentIndex(2);
    child<QRadioButton>(d, "ptnAuto")->click();
    // Index 18 is stored as "18:00:00" and index 7 as "07:00:00", as checked below.
    child<QComboBox>(d, "txtTimeOn")->setCurrentIndex(18);
    child<QComboBox>(d, "txtTimeOff")->setCurrentIndex(7);
    child<QCheckBox>(d, "chkModemSoundControl")->click();
    child<QComboBox>(d, "cmbLogFor")->setCurrentIndex(3);
    child<QSlider>(d, "sldrTTS")->setValue(-3);
    child<QCheckBox>(d, "chkNcidFeed")->click();
    // The CRLF in the typed text is stored as one blank, as the expected value below shows.
    child<QLineEdit>(d, "txtNcidAllow")->setText("192.168.1.0/24\r\n10.0.0.1");
    rig.ok();

    EXPECT_EQ(rig.get(kDevices, "cmbModemDev"), "Data Only Modem (/dev/ttyUSB0)");
    EXPECT_EQ(rig.get(kDevices, "cmbSoundDev"), "null");
    EXPECT_EQ(rig.get(kLine, "cmbLineStat"), "2");
    // The times in the one text the line service reads, whatever the lists show.
    EXPECT_EQ(rig.get(kLine, "txtTimeOn"), "18:00:00");
    EXPECT_EQ(rig.get(kLine, "txtTimeOff"), "07:00:00");
    EXPECT_EQ(rig.get(kGeneral, "chkModemSoundControl"), "1");
    EXPECT_EQ(rig.get(kGeneral, "ChkRunAsProc"), "0");
    EXPECT_EQ(rig.get("Properties\\TabLog", "cmbLogFor"), "3");
    EXPECT_EQ(rig.get("Properties\\TabTTS", "sldrTTS"), "-3");
    EXPECT_EQ(rig.get("Properties\\TabInternetAccess", "chkNcidFeed"), "1");
    // A line break typed into a one-line value does not reach the file.
    EXPECT_EQ(rig.get("Properties\\TabInternetAccess", "txtNcidAllow"), "192.168.1.0/24 10.0.0.1");
}

TEST(Properties, OkPausesBetweenLineCommandsWithoutBlocking)
{
    PropertiesRig rig;
    rig.set(kDevices, "cmbModemDev", "Acme 56k Voice (/dev/ttyACM0)");
    FrmProperties &d = rig.open();
    child<QComboBox>(d, "cmbModemDev")->setCurrentIndex(1);
    rig.clickOk();
    // Right after the click only the first line command has gone; the rest waits on the clock.
    EXPECT_EQ(rig.log, QStringList { "line:1" });
    EXPECT_TRUE(child<QLabel>(d, "lblPleaseWait")->isVisibleTo(&d));
    EXPECT_FALSE(child<QPushButton>(d, "cmdOK")->isEnabled());
    EXPECT_FALSE(child<QPushButton>(d, "cmdCancel")->isEnabled());
    // Cancel and the close box wait for OK's steps.
    d.reject();
    EXPECT_TRUE(d.isVisible());
    // With kModemRestartMs as R: at R-1 ms nothing new is sent, at R ms line:0 is sent, and after
    // another R ms GetTTSProp is sent and the steps end.
    rig.clock.advance(FrmProperties::kModemRestartMs - 1);
    EXPECT_EQ(rig.log, QStringList { "line:1" });
    rig.clock.advance(1);
    EXPECT_EQ(rig.log, (QStringList { "line:1", "line:0" }));
    rig.clock.advance(FrmProperties::kModemRestartMs);
    EXPECT_EQ(rig.log.constLast(), "cmd:GetTTSProp");
    EXPECT_FALSE(child<QLabel>(d, "lblPleaseWait")->isVisibleTo(&d));
    EXPECT_TRUE(child<QPushButton>(d, "cmdOK")->isEnabled());
    EXPECT_FALSE(d.isVisible());

    // The new modem is the one loaded now: a second OK restarts nothing.
    rig.log.clear();
    d.show();
    // The modem chosen before is now the stored one, so OK restarts nothing.
    rig.ok();
    EXPECT_EQ(rig.log, QStringList { "cmd:GetTTSProp" });
}

TEST(Properties, LineCommandsChosenDuringACallAreStoredAndSentWhenItEnds)
{
    PropertiesRig rig;
    rig.set(kDevices, "cmbModemDev", "Acme 56k Voice (/dev/ttyACM0)");
    rig.set(kLine, "cmbLineStat", "0");
    FrmProperties &d = rig.open();
    // An incoming call holds back line commands; OK still stores them.
    d.setCallStatus("INCOME");
    child<QComboBox>(d, "cmbModemDev")->setCurrentIndex(1);
    child<QRadioButton>(d, "ptnOff")->click();
    rig.ok();
    // Nothing would cut the call; the choice is in the file already.
    EXPECT_EQ(rig.log, QStringList { "cmd:GetTTSProp" });
    EXPECT_EQ(rig.get(kLine, "cmbLineStat"), "1");
    EXPECT_EQ(rig.get(kDevices, "cmbModemDev"), "Data Only Modem (/dev/ttyUSB0)");
    EXPECT_TRUE(d.lineCommandsWaiting());
    // ANSWERED still counts as a call, so nothing more is sent.
    d.setCallStatus("ANSWERED");
    EXPECT_EQ(rig.log.size(), 1);

    // The call ends: the restart on the new modem, then the state chosen, in OK's order.
    d.setCallStatus("NOTHING");
    // After NOTHING, the held commands run on the clock. Each pass jumps to the next timer, at
    // most 10 passes.
    for (int i = 0; i < 10 && rig.clock.pendingTimers() > 0; ++i)
        rig.clock.advance(rig.clock.msToNextTimer());
    // GetTTSProp went at OK; the restart and then the chosen state "off" follow after the call.
    EXPECT_EQ(rig.log, (QStringList { "cmd:GetTTSProp", "line:1", "line:0", "line:1" }));
    EXPECT_FALSE(d.lineCommandsWaiting());

    // A second OK after the call has nothing left to send for the line.
    rig.log.clear();
    d.show();
    rig.ok();
    d.setCallStatus("NOTHING");
    EXPECT_EQ(rig.log, QStringList { "cmd:GetTTSProp" });
}

// A new modem needs the line off and on again; "on again" is the state the user had, so a
// closed line stays closed and automatic mode keeps its schedule, now or after a call.
TEST(Properties, AModemChangeReturnsTheLineToItsStateInForce)
{
    struct Case {
        const char *inForce;
        QStringList line; // the line commands OK sends
    };
    // A stored 0 gives off then on; a stored 1 gives only off, because the line stays closed; a
    // stored 2 gives off then back to automatic.
    const Case cases[] = {
        { "0", { "line:1", "line:0" } },
        { "1", { "line:1" } },
        { "2", { "line:1", "line:2" } },
    };
    for (const Case &c : cases) {
        for (const bool duringCall : { false, true }) {
            SCOPED_TRACE(std::string(c.inForce) + (duringCall ? " during a call" : ""));
            PropertiesRig rig;
            rig.set(kDevices, "cmbModemDev", "Acme 56k Voice (/dev/ttyACM0)");
            rig.set(kLine, "cmbLineStat", c.inForce);
            FrmProperties &d = rig.open();
            if (duringCall)
                d.setCallStatus("INCOME");
            child<QComboBox>(d, "cmbModemDev")->setCurrentIndex(1);
            rig.ok();
            d.setCallStatus("NOTHING");
            for (int i = 0; i < 10 && rig.clock.pendingTimers() > 0; ++i)
                rig.clock.advance(rig.clock.msToNextTimer());
            // Only the line entries are compared, leaving out the sends that every OK makes.
            QStringList line = rig.log.filter(QRegularExpression("^line:"));
            EXPECT_EQ(line, c.line);
            EXPECT_EQ(rig.get(kLine, "cmbLineStat"), c.inForce);
            // The new modem is the loaded one: a second OK restarts nothing.
            rig.log.clear();
            d.show();
            rig.ok();
            EXPECT_EQ(rig.log, QStringList { "cmd:GetTTSProp" });
        }
    }
}

TEST(Properties, ServiceModeIsSkippedWhenTheServiceCannotBeTold)
{
    PropertiesRig rig;
    FrmProperties &d = rig.open();
    // With the link refusing sends, UNLOAD fails. After that nothing is logged, not even
    // GetTTSProp, and the mode does not change.
    rig.link.listening = false;
    child<QCheckBox>(d, "ChkRunAsProc")->click();
    rig.ok();
    EXPECT_TRUE(rig.log.isEmpty()) << rig.log.join(", ").toStdString();
    // Neither the file nor the dialog claims a service mode that never began.
    EXPECT_EQ(rig.get(kGeneral, "ChkRunAsProc"), "0");
    EXPECT_FALSE(child<QCheckBox>(d, "ChkRunAsProc")->isChecked());
}

// One dialog is used for both rounds, so the second round checks that the first round's Cancel
// left the stored values shown.
TEST(Properties, CancelAndTheCloseBoxBringBackTheStoredValues)
{
    PropertiesRig rig;
    rig.set(kGeneral, "chkQuickToolBar", "1");
    rig.set(kLine, "cmbLineStat", "1");
    rig.set("Properties\\TabTTS", "sldrTTS", "2");
    rig.set(kDevices, "cmbSoundDev", "sysdefault:CARD=PCH");
    FrmProperties &d = rig.open();

    for (bool viaCloseBox : { false, true }) {
        SCOPED_TRACE(viaCloseBox ? "close box" : "Cancel");
        d.show();
        child<QCheckBox>(d, "chkQuickToolBar")->click();
        child<QRadioButton>(d, "ptnAuto")->click();
        child<QSlider>(d, "sldrTTS")->setValue(-5);
        child<QComboBox>(d, "cmbSoundDev")->setCurrentIndex(0);
        if (viaCloseBox)
            d.close();
        else
            child<QPushButton>(d, "cmdCancel")->click();
        EXPECT_FALSE(d.isVisible());
        EXPECT_TRUE(child<QCheckBox>(d, "chkQuickToolBar")->isChecked());
        // The stored line state 1 shows as ptnOff, and the time lists are disabled because the
        // mode is not automatic.
        EXPECT_TRUE(child<QRadioButton>(d, "ptnOff")->isChecked());
        EXPECT_FALSE(child<QComboBox>(d, "txtTimeOn")->isEnabled());
        EXPECT_EQ(child<QSlider>(d, "sldrTTS")->value(), 2);
        EXPECT_EQ(child<QComboBox>(d, "cmbSoundDev")->currentText(), "sysdefault:CARD=PCH");
        // The click on a line-state option is forgotten too: the next OK sends no line command.
        d.show();
        rig.log.clear();
        // OK after the way out sends only GetTTSProp, so the forgotten click on ptnAuto causes no
        // line command.
        rig.ok();
        EXPECT_EQ(rig.log, QStringList { "cmd:GetTTSProp" });
    }
    EXPECT_EQ(rig.get(kGeneral, "chkQuickToolBar"), "1");
    EXPECT_EQ(rig.get(kLine, "cmbLineStat"), "1");
}

// The first start and the dialog of earlier versions stored the locale's long time format,
// zone and all, which the line service could not read. The dialog shows such a time as its
// hour and OK stores it again as the text the service reads; what is no time is left as it is.
TEST(Properties, StoredTimesOfEarlierVersionsAreShownAndStoredAgainAsTheServiceReadsThem)
{
    struct Case {
        const char *stored;
        int listed; // the hour the list shows, -1: an item of its own
        const char *afterOk;
    };
    // A time on the hour, in any of these forms, selects that hour. A time between hours, or text
    // that is no time, becomes a 25th item and is stored as its 24-hour text or left as it is.
    const Case cases[] = {
        { "16:00:00 UTC", 16, "16:00:00" },   { "4:00:00 PM CET", 16, "16:00:00" },
        { "4:00 PM", 16, "16:00:00" },        { "16:00", 16, "16:00:00" },
        { "16:00:00", 16, "16:00:00" },       { "12:00:00 AM UTC", 0, "00:00:00" },
        { "4:30:00 PM CET", -1, "16:30:00" }, { "soon", -1, "soon" },
    };
    for (const Case &c : cases) {
        PropertiesRig rig;
        rig.set(kLine, "txtTimeOn", c.stored);
        FrmProperties &d = rig.open();
        auto *on = child<QComboBox>(d, "txtTimeOn");
        if (c.listed >= 0) {
            EXPECT_EQ(on->currentText(), PropertiesRig::hour(c.listed)) << c.stored;
            EXPECT_EQ(on->count(), 24) << c.stored;
        } else {
            EXPECT_EQ(on->count(), 25) << c.stored;
        }
        rig.ok();
        EXPECT_EQ(rig.get(kLine, "txtTimeOn"), c.afterOk) << c.stored;
        // The off time stays at the "08:00:00" the rig stored, so rewriting one time leaves the
        // other alone.
        EXPECT_EQ(rig.get(kLine, "txtTimeOff"), "08:00:00") << c.stored;
    }
}

TEST(Properties, TheTimeListsFollowAutomaticMode)
{
    PropertiesRig rig;
    FrmProperties &d = rig.open();
    EXPECT_EQ(child<QComboBox>(d, "txtTimeOn")->count(), 24);
    EXPECT_EQ(child<QComboBox>(d, "txtTimeOn")->currentText(), PropertiesRig::hour(16));
    EXPECT_EQ(child<QComboBox>(d, "txtTimeOff")->currentText(), PropertiesRig::hour(8));
    // Only ptnAuto enables the on-time list and its label; ptnOn and ptnOff disable them.
    for (const char *option : { "ptnAuto", "ptnOn", "ptnAuto", "ptnOff" }) {
        child<QRadioButton>(d, option)->click();
        const bool automatic = QLatin1String(option) == QLatin1String("ptnAuto");
        EXPECT_EQ(child<QComboBox>(d, "txtTimeOn")->isEnabled(), automatic) << option;
        EXPECT_EQ(child<QLabel>(d, "lblAutoOff")->isEnabled(), automatic) << option;
    }
}

TEST(Properties, ModemListShowsEveryModemOrOnlyVoiceModemsAndKeepsTheChoice)
{
    PropertiesRig rig;
    rig.modems.pending.append(modem("Acme 56k Voice (/dev/ttyACM1)", "/dev/ttyACM1", true));
    rig.set(kDevices, "cmbModemDev", "Acme 56k Voice (/dev/ttyACM1)");
    FrmProperties &d = rig.open();
    QComboBox *list = child<QComboBox>(d, "cmbModemDev");
    // The modem list fills from the event loop, so its count is waited for: the two modems from
    // the rig plus the one added here.
    QTRY_COMPARE(list->count(), 3);
    EXPECT_EQ(list->currentText(), "Acme 56k Voice (/dev/ttyACM1)");
    // Ticking this box leaves out the data-only modem and keeps the current choice; unticking
    // brings all three back.
    child<QCheckBox>(d, "chkDisplayRecomendedDevices")->click();
    EXPECT_EQ(list->count(), 2);
    EXPECT_EQ(list->findText("Data Only Modem (/dev/ttyUSB0)"), -1);
    EXPECT_EQ(list->currentText(), "Acme 56k Voice (/dev/ttyACM1)");
    child<QCheckBox>(d, "chkDisplayRecomendedDevices")->click();
    EXPECT_EQ(list->count(), 3);
    EXPECT_EQ(list->currentText(), "Acme 56k Voice (/dev/ttyACM1)");
}

TEST(Properties, AStoredModemThatIsNotPluggedInIsKeptAndRestartsNothing)
{
    PropertiesRig rig;
    rig.set(kDevices, "cmbModemDev", "Gone Modem (/dev/ttyACM7)");
    FrmProperties &d = rig.open();
    QComboBox *list = child<QComboBox>(d, "cmbModemDev");
    // The stored name is shown even though no listed modem has it; OK keeps it and sends no
    // restart.
    EXPECT_EQ(list->currentText(), "Gone Modem (/dev/ttyACM7)");
    rig.ok();
    EXPECT_EQ(rig.log, QStringList { "cmd:GetTTSProp" });
    EXPECT_EQ(rig.get(kDevices, "cmbModemDev"), "Gone Modem (/dev/ttyACM7)");
}

TEST(Properties, RunOnStartsIsTheAutostartEntryOfThisProgram)
{
    PropertiesRig rig;
    const AutostartEntry ours(QString::fromLatin1(PropertiesRig::kProgram), rig.configHome());
    // The entry file is named after the program, in the autostart folder under the given config
    // folder.
    const QString file = rig.configHome() + "/autostart/quordesk.desktop";
    ASSERT_EQ(ours.filePath(), file);

    FrmProperties &d = rig.open();
    QCheckBox *box = child<QCheckBox>(d, "chkRunOnStart");
    EXPECT_FALSE(box->isChecked());
    box->click();
    rig.ok();
    const QByteArray written = readFile(file);
    EXPECT_TRUE(written.contains("\nExec=/opt/quorvel/bin/quordesk -st\n")) << written.data();
    EXPECT_TRUE(written.startsWith("[Desktop Entry]\n"));
    EXPECT_TRUE(ours.isInstalled());
    EXPECT_EQ(rig.get(kGeneral, "chkRunOnStart"), "1");

    // An entry that starts another copy is not ours: the box shows unchecked...
    writeFile(file, "[Desktop Entry]\nType=Application\nExec=/usr/bin/quordesk -st\n");
    d.show();
    // loadValues reads the entry again; it starts a different program path, so the box shows
    // unchecked.
    d.loadValues();
    EXPECT_FALSE(box->isChecked());
    // ...and OK with the box unchecked removes the entry.
    rig.ok();
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_EQ(rig.get(kGeneral, "chkRunOnStart"), "0");
}

TEST(Properties, AutostartEntryQuotesItsProgramAndFollowsXdgConfigHome)
{
    // A path with no blank is written bare. A blank puts the path in double quotes, and inside the
    // quotes $ and " get a backslash. A % is doubled with or without quotes.
    EXPECT_EQ(AutostartEntry::execLine("/opt/quorvel/bin/quordesk"),
              "/opt/quorvel/bin/quordesk -st");
    EXPECT_EQ(AutostartEntry::execLine("/home/al/My Apps/quordesk"),
              "\"/home/al/My Apps/quordesk\" -st");
    EXPECT_EQ(AutostartEntry::execLine("/home/al/$x \"q\"/quordesk"),
              "\"/home/al/\\$x \\\"q\\\"/quordesk\" -st");
    EXPECT_EQ(AutostartEntry::execLine("/home/al/100%/quordesk"), "/home/al/100%%/quordesk -st");

    TempHome tmp;
    // An entry built without a config folder follows XDG_CONFIG_HOME. The old value is saved and
    // put back at the end.
    const QByteArray old = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(tmp.path("xdg")));
    const AutostartEntry entry("/home/al/My Apps/quordesk");
    EXPECT_EQ(entry.filePath(), tmp.path("xdg") + "/autostart/quordesk.desktop");
    ASSERT_TRUE(entry.install());
    EXPECT_TRUE(entry.isInstalled());
    // A program path with blanks survives the round trip through the file.
    EXPECT_TRUE(readFile(entry.filePath()).contains("Exec=\"/home/al/My Apps/quordesk\" -st\n"));
    // An entry the session was told to skip does not start us.
    writeFile(entry.filePath(), readFile(entry.filePath()) + "Hidden=true\n");
    // Adding Hidden=true makes isInstalled false even though the file still exists.
    EXPECT_FALSE(entry.isInstalled());
    EXPECT_TRUE(entry.remove());
    EXPECT_TRUE(entry.remove()); // nothing there is fine too
    qputenv("XDG_CONFIG_HOME", old);
}

TEST(Properties, SpeechTestSendsTheTextVoiceAndRateAsOneMessage)
{
    PropertiesRig rig;
    rig.set("TTS51", "English (Great Britain)", "");
    rig.set("TTS51", "German", "");
    // Index 1 of the voices read from the TTS51 keys is German.
    rig.set("Properties\\TabTTS", "TTSVoices", "1");
    FrmProperties &d = rig.open();
    EXPECT_EQ(child<QComboBox>(d, "TTSVoices")->count(), 2);
    EXPECT_EQ(child<QComboBox>(d, "TTSVoices")->currentText(), "German");
    child<QSlider>(d, "sldrTTS")->setValue(4);
    // A line break in the text would shift the voice and rate fields.
    child<QLineEdit>(d, "txtTTS")->setText("Hello\r\nthere");
    child<QPushButton>(d, "cmdSay_DC")->click();
    child<QPushButton>(d, "cmdStopSay_DC")->click();
    // One message carries the text, the voice index 1 and the rate 4. The CRLF in the text became
    // one blank, so the field count stays the same.
    EXPECT_EQ(rig.log, (QStringList { "tts:TestTTSSay|Hello there|1|4", "tts:StopSay" }));

    rig.log.clear();
    rig.link.listening = false;
    child<QPushButton>(d, "cmdSay_DC")->click();
    // With the link refusing sends, Say logs nothing, and the slider value is never stored.
    EXPECT_TRUE(rig.log.isEmpty());
    // Nothing of the test is stored.
    EXPECT_EQ(rig.get("Properties\\TabTTS", "sldrTTS"), "<absent>");
}

TEST(Properties, DeviceDetailsDescribeTheChosenModem)
{
    PropertiesRig rig;
    FrmProperties &d = rig.open();
    child<QComboBox>(d, "cmbModemDev")->setCurrentIndex(1);
    // The details box for index 1: its title is the modem's name, and "Line Index" is the list
    // index.
    child<QPushButton>(d, "lblModemDeviceDetails")->click();
    ASSERT_EQ(rig.boxes.shown.size(), 1);
    EXPECT_EQ(rig.boxes.shown[0].title, "Data Only Modem (/dev/ttyUSB0)");
    EXPECT_EQ(rig.boxes.shown[0].text,
              "Line Index:1\r\nDevice Name:Data Only Modem (/dev/ttyUSB0)\r\n"
              "Tapi Capability:Yes\r\nVoice Modem:No\r\nMonitor Digits:No\r\n"
              "Generate Digits:No\r\n");
}

TEST(Properties, CallerIdButtonFreesThePortAndTheDialogRestoresTheLine)
{
    // Opening the caller-ID dialog first sends line:1. Rejecting it sends the state set with
    // setCurrentLineState, and the properties dialog clears its pointer only later, hence
    // QTRY_VERIFY.
    for (int state : { 0, 2 }) {
        SCOPED_TRACE(state);
        PropertiesRig rig;
        FrmProperties &d = rig.open();
        d.setCurrentLineState(state);
        child<QPushButton>(d, "cmdCallerIDfeature")->click();
        FrmCallerID *callerId = d.callerIdDialog();
        ASSERT_NE(callerId, nullptr);
        EXPECT_EQ(rig.log, QStringList { "line:1" });
        EXPECT_EQ(callerId->report(),
                  "Device Name: Acme 56k Voice (/dev/ttyACM0)\nPort: /dev/ttyACM0\n");
        // The command list file is there afterwards, empty.
        EXPECT_TRUE(QFileInfo::exists(rig.home.atCommandsFile()));
        callerId->reject();
        EXPECT_EQ(rig.log, (QStringList { "line:1", QStringLiteral("line:%1").arg(state) }));
        QTRY_VERIFY(d.callerIdDialog() == nullptr);
    }
}

TEST(Properties, ShiftRightClickOnRunAsServiceAsksForTheServiceManager)
{
    PropertiesRig rig;
    FrmProperties &d = rig.open();
    QSignalSpy spy(&d, &FrmProperties::serviceManagerRequested);
    QCheckBox *box = child<QCheckBox>(d, "ChkRunAsProc");
    // A plain right click emits nothing. Shift with a right click emits serviceManagerRequested
    // once and leaves the box unchecked.
    QTest::mouseClick(box, Qt::RightButton, Qt::NoModifier);
    EXPECT_EQ(spy.count(), 0);
    QTest::mouseClick(box, Qt::RightButton, Qt::ShiftModifier);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_FALSE(box->isChecked());
}

} // namespace
} // namespace quorvel::test
