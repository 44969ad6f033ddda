// Renders the calls journal's windows with a day of sample calls into PNG files:
// journal_screenshots OUTPUT_FOLDER. scripts/screenshots runs it on the offscreen platform.

#include "desktop/journal/CalendarPicker.h"
#include "desktop/journal/FolderTree.h"
#include "desktop/journal/FrmMain.h"
#include "desktop/journal/PresetMessageBoxes.h"
#include "shared/common/Clock.h"
#include "shared/records/CallRecordFile.h"
#include "shared/settings/RegistryRoutines.h"
#include "shared/settings/SettingsStore.h"
#include "shared/translation/TranslationTable.h"
#include "tests/support/ScreenshotSupport.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QDir>
#include <QMenu>
#include <QTest>

#include <cstdio>

using namespace quorvel;

namespace {

// One sample call; the empty string in notes means the call has no notes.
struct Sample {
    const char *name;
    const char *number;
    const char *time;
    const char *result;
    const char *notes;
    bool flagged;
};

const Sample kCalls[] = {
    { "Ada Brennan", "0612345678", "8:05:12", "Ada Brennan", "", false },
    { "UNKNOWN", "UNKNOWN", "9:17:40", "Unknown Caller (Hang Up)", "", false },
    { "Tomas Keller", "0201234567", "10:02:03", "Tomas Keller (Nothing)",
      "Asked about the invoice of March.\r\nCall back before Friday.", true },
    { "Telemarketing", "0900111222", "11:45:30", "Blocked (Hang Up)", "", false },
    { "Mira Olsen", "0687654321", "13:20:55", "Mira Olsen",
      "Wants the meeting moved to Thursday afternoon; she will confirm by e-mail.", false },
    { "Dr. Haas office", "0307766554", "15:48:09", "Dr. Haas office", "", true },
    { "Paul Winter", "0611223344", "17:31:27", "Paul Winter (Nothing)", "", false },
};

} // namespace

int main(int argc, char **argv)
{
    // Sets the offscreen platform only if none is set, before QApplication is built.
    test::useOffscreenUnlessSet();
    QApplication app(argc, argv);
    const QString out = test::screenshotFolder(argc, argv);
    // Exit code 2 means no output folder was given; 1 means a window did not show or a file was
    // not saved.
    if (out.isEmpty())
        return 2;
    const test::ScratchHome scratch;
    const DataHome &home = scratch.home;
    const QDate today(2026, 1, 5);
    CallRecordFile file = CallRecordFile::forDay(home, today);
    for (const Sample &s : kCalls) {
        CallRecord r;
        r.setCallerName(QString::fromUtf8(s.name));
        r.setCallerNumber(QString::fromUtf8(s.number));
        r.setDate(QStringLiteral("1/5/2026"));
        r.setTime(QString::fromUtf8(s.time));
        r.setDuration(QStringLiteral("0:00:21"));
        r.setLine(QStringLiteral("0"));
        r.setCallKind(QStringLiteral("0"));
        r.setResult(QString::fromUtf8(s.result));
        // Only a non-empty text sets the notes.
        if (*s.notes)
            r.setNotes(QString::fromUtf8(s.notes));
        if (s.flagged)
            r.setUserFlag(QStringLiteral("1"));
        file.append(r);
    }
    // Empty day folders on other dates, so the diary part of the tree has entries to show.
    for (const QDate d : { QDate(2025, 12, 30), QDate(2025, 12, 31), QDate(2026, 1, 2) })
        CallRecordFile::ensureDayFolder(home, d);

    auto settings = std::make_shared<SettingsStore>(home.settingsFile());
    RegistryRoutines registry(settings);
    registry.setSubkey(QStringLiteral("Properties\\TabGeneral"));
    // Turns on the diary folders in the tree, which are hidden unless this setting is 1.
    registry.setRegistryValue(QStringLiteral("chkViewDiaryDir"), QStringLiteral("1"));
    TranslationTable translation;
    translation.loadLanguageFile(home.transDir() + QStringLiteral("/eng.txt"));
    // The clock is fixed at 17:45 on the sample day, so that day is today and every sample call
    // lies before it.
    ManualClock clock(QDateTime(today, QTime(17, 45)));
    PresetMessageBoxes boxes;

    // Tray mode is on, so the tray menu exists for the second picture.
    FrmMain window(home, settings, translation, clock, true, boxes);
    window.resize(960, 560);
    window.setLineStatus(0, false);
    window.setStatusText(5, translation.entry(814));
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    // The calls are read on the window's loader thread; the picture waits until the list is
    // filled.
    if (!QTest::qWaitFor([&] { return !window.callsLoading(); }))
        return 1;
    QTest::qWait(1100); // one tick of the status clock
    bool ok = test::saveScreenshot(&window, out + QStringLiteral("/main-window.png"));

    QMenu *tray = window.trayMenu();
    // The menu is popped up so that it is laid out and can be drawn.
    tray->popup(QPoint(0, 0));
    // The save is called before "&& ok", so each picture is attempted even after an earlier one
    // failed.
    ok = test::saveScreenshot(tray, out + QStringLiteral("/tray-menu.png")) && ok;
    tray->hide();

    // The calendar picker takes its place from the settings that the registry reads.
    CalendarPicker picker(registry, today);
    ok = test::saveScreenshot(&picker, out + QStringLiteral("/calendar-picker.png")) && ok;
    picker.hide();
    return ok ? 0 : 1;
}
