// The desktop program's start: switches, second copy, language, first start, speech check.
#include "desktop/host/DeskStartup.h"
#include "desktop/host/ServiceManagerControl.h"
#include "desktop/host/SingleInstanceLock.h"
#include "desktop/host/StartupProbe.h"
#include "shared/channel/ChannelMessage.h"
#include "tests/desktop_host/ProxyRig.h"
#include "tests/support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

namespace quorvel::test {
namespace {

using Outcome = DeskStartup::Outcome;
using Switch = DeskStartup::Switch;

class FixedProbe final : public StartupProbe {
public:
    QString firstPlaybackDevice() override { return device; }
    bool speechEngineInstalled() override { return speech; }
    QString device = QStringLiteral("default");
    bool speech = true;
};

struct StartRig {
    ProxyRig rig;
    ServiceManagerControl control { rig.manager, rig.systemClock, { 1, 1, 100 } };
    FixedProbe probe;
    SingleInstanceLock lock { rig.tmp.runtime() + "/quordesk.lock" };
    DeskStartup startup { rig.home,  RegistryRoutines(rig.home.settingsFile()),
                          rig.texts, rig.notifier,
                          control,   probe,
                          lock,      *rig.proxy,
                          1 };
    std::optional<Outcome> outcome;
    QString deviceAtShow;
    QList<int> startsAtBalloon;

    StartRig()
    {
        rig.setting("Language", "Select", "numbered.txt");
        QObject::connect(&startup, &DeskStartup::finished, [this](Outcome o) { outcome = o; });
    }
    void markStartedBefore() { rig.setting("", "FirstStartDone", "1"); }
    // What the program does when the start says to show the window: the window's proxy loads
    // and starts the line service. Kept: the sound device preset in the file at that moment,
    // and how many line services had been started at each balloon.
    void startServiceOnShow()
    {
        QObject::connect(&startup, &DeskStartup::finished, [this](Outcome o) {
            if (o == Outcome::Quit)
                return;
            deviceAtShow = rig.setting("Properties\\TabDevices", "cmbSoundDev");
            rig.proxy->load(true);
        });
        QObject::connect(&rig.notifier, &RecordingNotifier::balloonRecorded,
                         [this] { startsAtBalloon << int(rig.launcher.starts.size()); });
    }
    // The first start's last balloon.
    void waitForWelcome()
    {
        [&] { QTRY_VERIFY_WITH_TIMEOUT(rig.notifier.balloonTexts().contains("T396"), 5000); }();
    }
    Outcome runToEnd(Switch sw)
    {
        startup.run(sw);
        [&] { QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 5000); }();
        return outcome.value_or(Outcome::Quit);
    }
};

TEST(DeskStartupSwitches, OnlyTheWholeCommandLineIsASwitch)
{
    const QList<std::pair<QStringList, Switch>> cases {
        { {}, Switch::Normal },
        { { "-st" }, Switch::Hidden },
        { { "-uis" }, Switch::RemoveService },
        { { "-uia" }, Switch::CloseRunning },
        { { "-ST" }, Switch::Normal },
        { { "/st" }, Switch::Normal },
        { { "-st " }, Switch::Normal },
        { { "-st", "-uia" }, Switch::Normal },
        { { "" }, Switch::Normal },
    };
    for (const auto &[args, expected] : cases)
        EXPECT_EQ(DeskStartup::parseCommandLine(args), expected) << args.join('|').toStdString();
}

TEST(DeskStartupLanguage, LoadsTheSelectedFileOrEnglishAndNothingOutsideTrans)
{
    TempHome tmp;
    DataHome home(tmp.home());
    home.ensure();
    writeNumberedLanguage(home.path("Trans/numbered.txt"));
    writeNumberedLanguage(home.path("outside.txt"));
    RegistryRoutines reg(home.settingsFile());

    TranslationTable english;
    EXPECT_EQ(DeskStartup::loadLanguage(home, reg, english), 0); // "Select" absent: eng.txt
    EXPECT_GT(english.size(), 0);

    reg.setSubkey("Language");
    reg.setRegistryValue("Select", "numbered.txt");
    TranslationTable numbered;
    EXPECT_EQ(DeskStartup::loadLanguage(home, reg, numbered), 0);
    EXPECT_EQ(numbered.entry(802), QStringLiteral("T802"));

    reg.setRegistryValue("Select", "../outside.txt");
    TranslationTable outside;
    EXPECT_NE(DeskStartup::loadLanguage(home, reg, outside), 0);
    EXPECT_NE(outside.entry(802), QStringLiteral("T802"));
}

// 1000 lines "<prefix><n>", each ended by `ending`.
void writeLanguage(const QString &path, const QByteArray &prefix, const QByteArray &ending)
{
    QByteArray bytes;
    for (int n = 1; n <= TranslationTable::kDesktopFileLines; ++n)
        bytes += prefix + QByteArray::number(n) + ending;
    writeFile(path, bytes);
}

// Every caption comes from the language: a table left empty blanks every menu and button.
TEST(DeskStartupLanguage, EnglishStandsInForALanguageThatCannotBeRead)
{
    struct Case {
        const char *what;
        const char *select; // nullptr: not set
        bool homeEnglish; // the data home has its copy of eng.txt
        QString entry802;
    } cases[] = {
        { "chosen file saved with LF", "unix.txt", true, "L802" },
        { "chosen file deleted", "gone.txt", true, "H802" },
        { "chosen name is a folder", "folder.txt", true, "H802" },
        { "name leads out of Trans", "../outside.txt", true, "H802" },
        { "empty choice", "", true, "H802" },
        { "home never got English (read-only at first start)", nullptr, false, "S802" },
        { "chosen file and home English both missing", "gone.txt", false, "S802" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempHome tmp;
        DataHome home(tmp.home());
        QDir().mkpath(home.path("Trans/folder.txt"));
        writeLanguage(home.path("Trans/unix.txt"), "L", "\n");
        writeLanguage(home.path("outside.txt"), "O", "\r\n");
        if (c.homeEnglish)
            writeLanguage(home.path("Trans/eng.txt"), "H", "\r\n");
        const QString shipped = tmp.path("shipped");
        writeLanguage(shipped + "/Trans/eng.txt", "S", "\r\n");
        RegistryRoutines reg(home.settingsFile());
        if (c.select) {
            reg.setSubkey("Language");
            reg.setRegistryValue("Select", QString::fromLatin1(c.select));
        }
        TranslationTable texts;
        DeskStartup::loadLanguage(home, reg, texts, shipped);
        EXPECT_EQ(texts.entry(802), c.entry802);
        EXPECT_EQ(texts.entry(1000), c.entry802.left(1) + "1000");
    }
}

TEST(DeskStartupLock, ASecondCopyIsRefusedWhileTheFirstRuns)
{
    TempHome tmp;
    const QString path = tmp.runtime() + "/quordesk.lock";
    auto first = std::make_unique<SingleInstanceLock>(path);
    ASSERT_TRUE(first->tryLock());
    EXPECT_TRUE(first->tryLock());
    // Another process: flock is per open file, so another object in this process is refused too.
    SingleInstanceLock second(path);
    EXPECT_FALSE(second.tryLock());
    first.reset();
    EXPECT_TRUE(second.tryLock());
}

// Calls are screened from the first second: the presets are written, the window comes and
// starts the line service, and the welcome balloons follow beside it.
TEST(DeskStartupFirstStart, PresetsThenStartsTheLineServiceAndWelcomesBesideIt)
{
    StartRig s;
    s.startServiceOnShow();
    EXPECT_EQ(s.runToEnd(Switch::Hidden), Outcome::ShowMain);
    EXPECT_EQ(s.deviceAtShow, QStringLiteral("default"));
    EXPECT_EQ(s.rig.launcher.starts.size(), 1);
    s.waitForWelcome();
    const auto &b = s.rig.notifier.balloons();
    QStringList texts;
    for (const auto &x : b)
        texts << x.text;
    EXPECT_EQ(texts, (QStringList { "T390", "T391", "T392", "T395", "T396" }));
    EXPECT_EQ(s.startsAtBalloon, QList<int>(5, 1)) << "every balloon came after the service";
    EXPECT_EQ(b.at(3).icon, Notifier::Icon::Warning);
    EXPECT_EQ(b.at(0).title, QStringLiteral("Quorvel 1.1"));
    EXPECT_EQ(s.rig.setting("Properties\\TabDevices", "cmbSoundDev"), QStringLiteral("default"));
    // One text in every locale, with no zone, that the line service's schedule reads.
    EXPECT_EQ(s.rig.setting("Properties\\TabLineStat", "txtTimeOn"), QStringLiteral("16:00:00"));
    EXPECT_EQ(s.rig.setting("Properties\\TabLineStat", "txtTimeOff"), QStringLiteral("08:00:00"));
    EXPECT_TRUE(DeskStartup::firstStartDone(RegistryRoutines(s.rig.home.settingsFile())));

    // The next start goes straight to the window, hidden as asked.
    StartRig again;
    again.markStartedBefore();
    EXPECT_EQ(again.runToEnd(Switch::Hidden), Outcome::ShowMainHidden);
    EXPECT_TRUE(again.rig.notifier.balloons().isEmpty());
}

// Machine answering may be switched on without the events dialog ever saving a greeting: the
// first start presets the shipped one and keeps one chosen before it; a later start writes none.
TEST(DeskStartupFirstStart, PresetsTheShippedGreetingUnlessOneIsChosen)
{
    const struct {
        const char *what;
        bool firstStart;
        const char *chosen; // nullptr: never chosen
        QString expected;
    } cases[] = {
        { "none chosen", true, nullptr, "Default" },
        { "blank", true, "  ", "Default" },
        { "chosen before", true, "Mine", "Mine" },
        { "later start", false, nullptr, "<absent>" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        StartRig s;
        if (!c.firstStart)
            s.markStartedBefore();
        if (c.chosen)
            s.rig.setting("Answer\\TabAnsweringMachine", "CmbGreetsMessages", c.chosen);
        EXPECT_EQ(s.runToEnd(Switch::Normal), Outcome::ShowMain);
        EXPECT_EQ(s.rig.setting("Answer\\TabAnsweringMachine", "CmbGreetsMessages"), c.expected);
    }
}

// A link the data home refuses hides calls from the list and drops new ones: the start says so
// on stderr and in a balloon, not only in the line service's journal. A folder its owner moved
// elsewhere is followed and goes unmentioned.
TEST(DeskStartupLinks, RefusedLinksOfTheDataHomeAreToldAtStartAndAMovedFolderIsNot)
{
    for (bool planted : { false, true }) {
        SCOPED_TRACE(planted ? "planted link" : "moved folder only");
        StartRig s;
        s.markStartedBefore();
        const DataHome &home = s.rig.home;
        const QString disk = QDir::cleanPath(s.rig.tmp.path("../disk/Journal"));
        ASSERT_TRUE(QDir().mkpath(disk));
        ASSERT_TRUE(QDir(home.journalDir()).removeRecursively());
        ASSERT_TRUE(QFile::link(disk, home.journalDir()));
        const QString planting = home.logDir() + "/2026";
        if (planted) {
            ASSERT_TRUE(QFile::link(s.rig.tmp.path("../disk"), planting));
        }

        s.startServiceOnShow();
        testing::internal::CaptureStderr();
        EXPECT_EQ(s.runToEnd(Switch::Normal), Outcome::ShowMain);
        if (planted) {
            [&] { QTRY_VERIFY_WITH_TIMEOUT(!s.rig.notifier.balloons().isEmpty(), 5000); }();
        }
        const QString err = QString::fromStdString(testing::internal::GetCapturedStderr());
        QStringList warnings;
        for (const auto &b : s.rig.notifier.balloons()) {
            if (b.icon == Notifier::Icon::Warning) {
                warnings << b.text;
                EXPECT_FALSE(b.withdrawn) << "the line service's start took the warning away";
            }
        }
        if (planted) {
            ASSERT_EQ(s.rig.launcher.starts.size(), 1);
            ASSERT_EQ(warnings.size(), 1);
            EXPECT_TRUE(warnings.at(0).contains(planting)) << warnings.at(0).toStdString();
            EXPECT_TRUE(err.contains("quordesk: " + planting + " is a link")) << err.toStdString();
        } else {
            EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
            EXPECT_FALSE(err.contains("is a link")) << err.toStdString();
        }
        EXPECT_FALSE(err.contains(home.journalDir() + " is")) << err.toStdString();
    }
}

// Speech only announces calls: without it the start warns once, names the Debian package, and
// goes on to the window and the line service, first start or not.
TEST(DeskStartupSpeech, MissingSpeechIsWarnedOnceAndTheStartGoesOn)
{
    for (bool firstStart : { true, false }) {
        SCOPED_TRACE(firstStart ? "first start" : "later start");
        StartRig s;
        s.probe.speech = false;
        s.startServiceOnShow();
        if (!firstStart)
            s.markStartedBefore();
        testing::internal::CaptureStderr();
        EXPECT_EQ(s.runToEnd(Switch::Normal), Outcome::ShowMain);
        if (firstStart)
            s.waitForWelcome();
        const QString err = QString::fromStdString(testing::internal::GetCapturedStderr());
        QStringList speech;
        for (const auto &b : s.rig.notifier.balloons()) {
            if (b.text == DeskStartup::speechMissingMessage()) {
                EXPECT_EQ(b.icon, Notifier::Icon::Warning);
                EXPECT_FALSE(b.withdrawn) << "the line service's start took the warning away";
                speech << b.text;
            }
        }
        EXPECT_EQ(speech.size(), 1);
        EXPECT_EQ(err.count("espeak-ng-data"), 2) << err.toStdString();
        // The first start still presets what it presets with speech present.
        EXPECT_EQ(s.rig.setting("Properties\\TabDevices", "cmbSoundDev"),
                  firstStart ? QStringLiteral("default") : QStringLiteral("<absent>"));
    }
    const QStringList lines = DeskStartup::speechMissingMessage().split("\r\n");
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines.at(1).contains("\"espeak-ng-data\""));
    EXPECT_TRUE(lines.at(2).contains("Quorvel 1.1"));
}

TEST(DeskStartupSecondCopy, AsksTheRunningCopyToShowItselfAndEnds)
{
    for (const Switch sw : { Switch::Normal, Switch::Hidden }) {
        SCOPED_TRACE(int(sw));
        StartRig s;
        s.markStartedBefore();
        SingleInstanceLock running(s.rig.tmp.runtime() + "/quordesk.lock");
        ASSERT_TRUE(running.tryLock());
        auto runningEvents = s.rig.factory.create(); // the running copy's 407
        runningEvents->openChannel(ChannelNo::Events);
        QStringList got;
        QObject::connect(runningEvents.get(), &Channel::textArrived,
                         [&](const QString &t) { got << t; });
        EXPECT_EQ(s.runToEnd(sw), Outcome::Quit);
        QTRY_COMPARE_WITH_TIMEOUT(got, QStringList { "Show_Me" }, 5000);
        EXPECT_TRUE(s.rig.notifier.balloons().isEmpty());
        EXPECT_TRUE(s.rig.launcher.starts.isEmpty());
    }
}

TEST(DeskStartupService, RunAsServiceInstallsOnlyWhenMissingAndAnnouncesOnlyASuccess)
{
    {
        StartRig s; // the service cannot be installed on this system
        s.markStartedBefore();
        s.rig.setting("Properties\\TabGeneral", "ChkRunAsProc", "1");
        EXPECT_EQ(s.runToEnd(Switch::Normal), Outcome::ShowMain);
        EXPECT_EQ(s.rig.manager.calls, QStringList { "install LocalSystem" });
        // The failure is said, never announced as an installed service.
        EXPECT_EQ(s.rig.notifier.balloonTexts(),
                  (QStringList { "T393", "The line service could not be installed: not here" }));
    }
    {
        StartRig s;
        s.markStartedBefore();
        s.rig.setting("Properties\\TabGeneral", "ChkRunAsProc", "1");
        s.rig.manager.installed = true;
        EXPECT_EQ(s.runToEnd(Switch::Normal), Outcome::ShowMain);
        EXPECT_TRUE(s.rig.manager.calls.isEmpty());
        EXPECT_TRUE(s.rig.notifier.balloons().isEmpty());
    }
}

TEST(DeskStartupMaintenance, RemoveServiceAndCloseRunningCopyStartNothing)
{
    StartRig s;
    EXPECT_EQ(s.runToEnd(Switch::RemoveService), Outcome::Quit);
    EXPECT_EQ(s.rig.manager.calls, (QStringList { "stop", "remove" }));
    EXPECT_TRUE(s.rig.launcher.starts.isEmpty());

    StartRig c;
    auto running = c.rig.factory.create(); // the running copy's 407
    running->openChannel(ChannelNo::Events);
    QStringList got;
    QObject::connect(running.get(), &Channel::textArrived, [&](const QString &t) { got << t; });
    EXPECT_EQ(c.runToEnd(Switch::CloseRunning), Outcome::Quit);
    QTRY_COMPARE_WITH_TIMEOUT(got, QStringList { "UnLoad_Me" }, 5000);
    EXPECT_TRUE(c.rig.launcher.starts.isEmpty());
}

} // namespace
} // namespace quorvel::test
