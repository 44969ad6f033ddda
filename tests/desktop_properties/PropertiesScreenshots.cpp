// Renders each page of the properties dialog and the caller-ID dialog with sample data:
// properties_screenshots OUTPUT_FOLDER. scripts/screenshots runs it on the offscreen platform.

#include "desktop/journal/PresetMessageBoxes.h"
#include "desktop/settings/AutostartEntry.h"
#include "desktop/settings/FrmCallerID.h"
#include "desktop/settings/FrmProperties.h"
#include "desktop/settings/ModemList.h"
#include "desktop/settings/ServiceLink.h"
#include "desktop/settings/SoundDeviceList.h"
#include "shared/common/Clock.h"
#include "shared/settings/RegistryRoutines.h"
#include "shared/translation/TranslationTable.h"
#include "tests/support/ScreenshotSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QTimer>

using namespace quorvel;

namespace {

// Stands in for the service and accepts every send: each of the three calls returns true and
// nothing is kept, so the dialog's buttons act as if the service had taken the message.
class QuietLink final : public ServiceLink {
public:
    bool sendCommand(const QStringList &) override { return true; }
    bool sendControl(const QStringList &) override { return true; }
    bool sendSpeech(const QStringList &) override { return true; }
};

// Two fixed modems for the devices page. refresh() only queues the listed() signal, and entries()
// builds the same two entries on every call, so the dialog sees them as soon as the event loop has
// had a turn.
class SampleModems final : public ModemList {
public:
    void refresh() override
    {
        // A zero-delay single shot emits listed() only after control goes back to the event loop,
        // as an asynchronous search would; the qWait in main gives it that turn.
        QTimer::singleShot(0, this, [this] { emit listed(); });
    }
    QList<ModemListEntry> entries() const override
    {
        ModemListEntry voice;
        voice.port = QStringLiteral("/dev/ttyACM0");
        // The brace list fills caps in the order of its fields: this entry has all three flags set
        // after the name, and the data entry below has only the first.
        voice.caps = { QStringLiteral("U.S. Robotics USR5637 (/dev/ttyACM0)"), true, true, true };
        ModemListEntry data;
        data.port = QStringLiteral("/dev/ttyUSB0");
        data.caps = { QStringLiteral("Generic 56k data modem (/dev/ttyUSB0)"), true, false, false };
        return { voice, data };
    }
};

// Four output names, so the sound list has more than one choice and the stored
// "sysdefault:CARD=PCH" can be picked from it.
class SampleSounds final : public SoundDeviceList {
public:
    QStringList outputNames() const override
    {
        return { QStringLiteral("default"), QStringLiteral("sysdefault:CARD=PCH"),
                 QStringLiteral("hw:CARD=PCH,DEV=0"), QStringLiteral("null") };
    }
};

// Each value goes through a new RegistryRoutines on the same file, so choosing a subkey here
// leaves the subkey of the settings object the dialog uses unchanged.
void set(const RegistryRoutines &base, const QString &section, const QString &name,
         const QString &value)
{
    RegistryRoutines reg(base.filePath());
    reg.setSubkey(section);
    reg.setRegistryValue(name, value);
}

} // namespace

int main(int argc, char **argv)
{
    // This runs before QApplication is built, because Qt picks the platform plugin when the
    // application object is made.
    test::useOffscreenUnlessSet();
    QApplication app(argc, argv);
    const QString out = test::screenshotFolder(argc, argv);
    // Exit code 2 means no output folder was given, which keeps it apart from 1, a failed
    // screenshot.
    if (out.isEmpty())
        return 2;
    const test::ScratchHome scratch;
    const DataHome &home = scratch.home;
    RegistryRoutines settings(home.settingsFile());
    TranslationTable texts;
    // The English texts come from the translation folder of the scratch data home.
    texts.loadLanguageFile(home.transDir() + QStringLiteral("/eng.txt"));

    set(settings, "Properties\\TabGeneral", "chkQuickToolBar", "1");
    set(settings, "Properties\\TabGeneral", "chkReloadDev", "1");
    set(settings, "Properties\\TabDevices", "cmbModemDev", "U.S. Robotics USR5637 (/dev/ttyACM0)");
    set(settings, "Properties\\TabDevices", "cmbSoundDev", "sysdefault:CARD=PCH");
    set(settings, "Properties\\TabLineStat", "cmbLineStat", "2");
    // The on and off times are stored as the lists' own texts for hours 8 and 21.
    const QStringList hours = FrmProperties::hourTexts();
    set(settings, "Properties\\TabLineStat", "txtTimeOn", hours.at(8));
    set(settings, "Properties\\TabLineStat", "txtTimeOff", hours.at(21));
    set(settings, "Properties\\TabLog", "chkLogSys", "1");
    set(settings, "Properties\\TabLog", "chkLogCalls", "1");
    set(settings, "Properties\\TabLog", "cmbLogFor", "2");
    set(settings, "TTS51", "English (Great Britain)", "");
    set(settings, "TTS51", "English (America)", "");
    set(settings, "TTS51", "German", "");
    set(settings, "Properties\\TabTTS", "sldrTTS", "1");
    set(settings, "Properties\\TabInternetAccess", "chkNcidFeed", "1");
    set(settings, "Properties\\TabInternetAccess", "txtNcidAllow", "192.168.1.0/24");
    // A command list for the caller-ID dialog: a comment line starting with an apostrophe, then
    // two commands. If the file cannot be opened, it is simply not written.
    QFile commands(home.atCommandsFile());
    if (commands.open(QIODevice::WriteOnly))
        commands.write("' Caller-ID reports on the serial port\r\nAT+VCID=1\r\nAT#CID=1\r\n");
    commands.close();

    SystemClock clock;
    QuietLink link;
    SampleModems modems;
    SampleSounds sounds;
    PresetMessageBoxes boxes;
    // The start-up entry points at a config folder inside the scratch directory, so building the
    // dialog touches nothing outside this run.
    FrmProperties dialog({ settings, texts, clock, link, modems, sounds, boxes,
                           AutostartEntry(QStringLiteral("/usr/bin/quordesk"),
                                          scratch.dir.path() + QStringLiteral("/config")),
                           home.atCommandsFile() });
    // In the program both windows exist: the buttons that open them are on.
    dialog.setLogViewerAvailable(true);
    dialog.setTranslationEditorAvailable(true);
    // The pause lets SampleModems' queued listed() arrive, so the devices page shows both modems
    // before any picture is taken.
    QTest::qWait(50);
    bool ok = true;
    const char *names[] = { "general", "devices", "linestate", "log", "speech", "network" };
    // Page i is saved under names[i], so the array must keep the order of FrmProperties::Page.
    // Because "&& ok" comes after the call, every page is still saved after one fails, and a
    // single failure turns the result into 1.
    for (int page = 0; page < 6; ++page) {
        dialog.showPage(FrmProperties::Page(page));
        ok = test::saveScreenshot(
                 &dialog,
                 out + QStringLiteral("/properties-%1.png").arg(QLatin1String(names[page])))
            && ok;
    }
    // The main dialog is hidden before the caller-ID dialog is shown on its own.
    dialog.hide();

    // The port settings are the defaults. No port is opened, because Test is never clicked.
    FrmCallerID callerId(settings, texts, clock, home.atCommandsFile(), SerialPort::Settings {});
    // Choosing the AT-command method enables the command list and the report, so the picture shows
    // them active.
    callerId.findChild<QAbstractButton *>(QStringLiteral("ptnATCommands"))->click();
    // A sample report in the form the dialog writes: the device header, then the modem's answers
    // to ATZ and one command.
    callerId.appendReport(QStringLiteral("Device Name: U.S. Robotics USR5637 (/dev/ttyACM0)\r\n"
                                         "Port: /dev/ttyACM0\r\n"
                                         "ATZ\r\nOK\r\nAT+VCID=1\r\nOK\r\n"));
    ok = test::saveScreenshot(&callerId, out + QStringLiteral("/properties-callerid.png")) && ok;
    // Returns 0 only if every screenshot was saved.
    return ok ? 0 : 1;
}
