// The call details and search windows in the whole desktop program: DeskApp here, the real
// line service as its child, a call played by the simulated modem while the details are open.
#include "controls/channel/UnixChannelFactory.h"
#include "desktop/host/DeskApp.h"
#include "desktop/host/ProcessLineLauncher.h"
#include "desktop/host/ServiceManager.h"
#include "desktop/host/ServiceProxy.h"
#include "desktop/host/StartupProbe.h"
#include "desktop/journal/CallsListModel.h"
#include "desktop/journal/FrmCallDetails.h"
#include "desktop/journal/FrmMain.h"
#include "desktop/journal/FrmSearch.h"
#include "desktop/journal/PresetMessageBoxes.h"
#include "desktop/notify/RecordingNotifier.h"
#include "shared/common/Clock.h"
#include "shared/records/CallRecordFile.h"
#include "tests/desktop_host/DeskOnLine.h"
#include "tests/e2e/LineRig.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace quorvel::test {
namespace {

// Runs the whole desktop program against the line service and the simulated modem to check one
// thing: a note typed into an open call details window is saved on the call it was opened for,
// even after a new call arrives and the list reloads and selects the newer row. The test seeds
// today's journal with one call and starts the simulator before the program. It waits for the main
// window, that single row and an idle line status before opening the details with Edit. It then
// types the note, closes the window, reads today's record file back and searches by note and
// number. openDetails returns the first visible top-level details window, or nullptr when none is
// open.
FrmCallDetails *openDetails()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *details = qobject_cast<FrmCallDetails *>(w); details && details->isVisible())
            return details;
    }
    return nullptr;
}

TEST(DeskDetailsEndToEnd, NotesTypedDuringACallReachTheCallTheyWereTypedFor)
{
    LineRig rig;
    rig.setting("", "FirstStartDone", "1");
    QDir().mkpath(rig.temp().runtime() + "/audio");
    qputenv("QUORVEL_AUDIO_DIR", QFile::encodeName(rig.temp().runtime() + "/audio"));
    // An earlier call of today, already in the journal.
    const QDate today = QDate::currentDate();
    CallRecord earlier;
    earlier.setCallerName(QStringLiteral("EARLIER"));
    earlier.setCallerNumber(QStringLiteral("5550100"));
    earlier.setDate(today.toString(QStringLiteral("M/d/yyyy")));
    earlier.setTime(QStringLiteral("0:00:01"));
    earlier.setResult(QStringLiteral("Greeted"));
    const QString todayFile = CallRecordFile::forDay(rig.home(), today).path();
    // A positive result means the record was written, so the list must start with exactly one row.
    ASSERT_GT(CallRecordFile(todayFile).append(earlier), 0);
    ASSERT_TRUE(rig.startSimulator());

    DeskOnLine on(rig);
    on.desk.start({});
    QTRY_VERIFY_WITH_TIMEOUT(on.desk.mainWindow() != nullptr, 10000);
    FrmMain *main = on.desk.mainWindow();
    QTRY_COMPARE_WITH_TIMEOUT(main->callsModel()->rowCount(), 1, 10000);
    // The scripted call is played only once the service reports the status NOTHING, which may take
    // up to 30 seconds after start.
    QTRY_VERIFY_WITH_TIMEOUT(on.desk.proxy().callStatus() == QStringLiteral("NOTHING"), 30000);

    // "Edit" opens the details of the selected call, modal.
    main->findChild<QAction *>(QStringLiteral("Edit"))->trigger();
    FrmCallDetails *details = openDetails();
    ASSERT_NE(details, nullptr);
    EXPECT_TRUE(details->isModal());
    EXPECT_EQ(details->findChild<QLabel *>(QStringLiteral("lblFromInf"))->text(),
              QStringLiteral("EARLIER - 5550100"));

    // A call comes and goes; the list reloads and selects it (newest first).
    rig.script({ "ring", "cid 5550002 NEWCOMER", "ringing 2", "hangup" });
    // Two rows show the new call reached the journal. The note is typed only after this, while the
    // list's selection has moved to the newer call.
    QTRY_COMPARE_WITH_TIMEOUT(main->callsModel()->rowCount(), 2, 60000);
    details->findChild<QPlainTextEdit *>(QStringLiteral("txtNote"))
        ->setPlainText(QStringLiteral("Ordered two on.boxes"));
    details->close();

    // Records come back in file order, so index 0 is the seeded call and index 1 is the one the
    // modem played.
    const QList<CallRecord> onDisk = CallRecordFile(todayFile).readAll();
    ASSERT_EQ(onDisk.size(), 2);
    EXPECT_EQ(onDisk[0].callerName(), QStringLiteral("EARLIER"));
    EXPECT_EQ(onDisk[0].notes(), QStringLiteral("Ordered two on.boxes"));
    EXPECT_NE(onDisk[1].callerName(), QStringLiteral("EARLIER"));
    ASSERT_FALSE(onDisk[1].callerNumber().isEmpty());
    EXPECT_TRUE(onDisk[1].notes().isEmpty());
    EXPECT_TRUE(on.boxes.shown.isEmpty());

    // The search finds both of today's calls by their notes and number.
    main->findChild<QAction *>(QStringLiteral("tbrSearch"))->trigger();
    FrmSearch *search = on.desk.searchWindow();
    ASSERT_NE(search, nullptr);
    EXPECT_TRUE(search->isVisible());
    search->findChild<QLineEdit *>(QStringLiteral("txtNotes"))->setText(QStringLiteral("on.boxes"));
    search->findChild<QLineEdit *>(QStringLiteral("txtCallerNumber"))
        ->setText(onDisk[1].callerNumber());
    // Each call matches only one of the two fields, the earlier one by note and the new one by
    // number, so two results show that both fields are used.
    search->findChild<QPushButton *>(QStringLiteral("cmdSearch"))->click();
    QTRY_VERIFY(!search->isSearching());
    EXPECT_EQ(search->results()->rowCount(), 2);

    main->exitApp();
    QTRY_VERIFY_WITH_TIMEOUT(on.quitCode.has_value(), 15000);
    qunsetenv("QUORVEL_AUDIO_DIR");
}

} // namespace
} // namespace quorvel::test
