// The contact editor on the real stack: DeskApp in this process, the real line service as its
// child, the simulated modem ringing. A contact made in the editor takes effect at the
// service's next caller ID, without a restart.
#include "controls/audio/RecordingWave.h"
#include "controls/channel/UnixChannelFactory.h"
#include "desktop/contacts/FrmContact.h"
#include "desktop/contacts/FrmContactList.h"
#include "desktop/host/DeskApp.h"
#include "desktop/host/ProcessLineLauncher.h"
#include "desktop/host/ServiceManager.h"
#include "desktop/host/ServiceProxy.h"
#include "desktop/host/StartupProbe.h"
#include "desktop/journal/CallsListModel.h"
#include "desktop/journal/FrmMain.h"
#include "desktop/journal/PresetFileDialogs.h"
#include "desktop/journal/PresetMessageBoxes.h"
#include "desktop/notify/RecordingNotifier.h"
#include "shared/common/Clock.h"
#include "shared/contacts/ContactsFile.h"
#include "tests/desktop_host/DeskOnLine.h"
#include "tests/e2e/LineRig.h"

#include <QAction>
#include <QDir>
#include <QLineEdit>
#include <QRadioButton>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

#include <ctime>

namespace quorvel::test {
namespace {

// Seconds on the monotonic clock, compared directly with the simulator log's event times below.
double monotonicNow()
{
    timespec ts {};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

TEST(ContactsEndToEnd, AContactMadeInTheEditorIsDroppedAtItsNextCallWithoutARestart)
{
    LineRig rig;
    rig.setting("", "FirstStartDone", "1");
    // Audio goes to a directory under the rig's runtime path, created first and passed through the
    // environment, then unset at the end of the test.
    QDir().mkpath(rig.temp().runtime() + "/audio");
    qputenv("QUORVEL_AUDIO_DIR", QFile::encodeName(rig.temp().runtime() + "/audio"));
    ASSERT_TRUE(rig.startSimulator());

    PresetFileDialogs files;
    RecordingWave wave;
    DeskOnLine on(rig, &wave, &files);
    on.desk.start({});
    QTRY_VERIFY_WITH_TIMEOUT(on.desk.mainWindow() != nullptr, 10000);
    FrmMain *main = on.desk.mainWindow();
    // The line must be open before calls are scripted; the process id is kept to show later that
    // the service was never restarted.
    QTRY_VERIFY_WITH_TIMEOUT(on.lineOpened(), 30000);
    const qint64 pid = on.launcher.processId();

    // A first call from the stranger: nothing is known of them yet.
    rig.script({ "ring", "cid 5550777 PEST", "ringing 2", "hangup" });
    QTRY_COMPARE_WITH_TIMEOUT(main->callsModel()->rowCount(), 1, 30000);
    // The caller is not yet a contact, so this call's result is not the drop result.
    EXPECT_NE(main->callsModel()->rowAt(0).record.result(), "Pest (Hang Up)");

    // From the calls list to the editor, which offers the caller as a new contact.
    auto *calls = main->findChild<QTableView *>("vbalGrid1");
    ASSERT_NE(calls, nullptr);
    calls->selectRow(0);
    calls->setCurrentIndex(calls->model()->index(0, 2));
    QAction *editContact = main->findChild<QAction *>("RCC_CreateEditContact");
    ASSERT_NE(editContact, nullptr);
    ASSERT_TRUE(editContact->isEnabled());
    editContact->trigger();
    FrmContact *editor = on.desk.contactEditor();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(editor->isVisible());
    // A new contact prefilled with the call's number and caller name shows the editor was opened
    // from the selected call.
    EXPECT_TRUE(editor->isNew());
    EXPECT_EQ(editor->findChild<QLineEdit *>("txtCallerNumber")->text(), "5550777");
    EXPECT_EQ(editor->findChild<QLineEdit *>("txtCallerName")->text(), "PEST");
    editor->findChild<QLineEdit *>("txtContactName")->setText("Pest");
    // ptnDrop picks dropping the call as this contact's answer.
    editor->findChild<QRadioButton *>("ptnDrop")->click();

    // Taken just before save, so the timing runs from the save to the service acting on it.
    const double okAt = monotonicNow();
    // If the save fails, the last message box text is printed to show why.
    ASSERT_TRUE(editor->save()) << (on.boxes.shown.isEmpty()
                                        ? ""
                                        : on.boxes.shown.last().text.toStdString());
    // No hangup in this script: the call is expected to end through the service's answer.
    rig.script({ "ring", "cid 5550777 PEST", "ringing 6" });
    QTRY_COMPARE_WITH_TIMEOUT(main->callsModel()->rowCount(), 2, 30000);
    // The order of the two calls in the list is not assumed, so both results are checked.
    const QStringList results { main->callsModel()->rowAt(0).record.result(),
                                main->callsModel()->rowAt(1).record.result() };
    EXPECT_TRUE(results.contains("Pest (Hang Up)")) << results.join(", ").toStdString();
    EXPECT_EQ(on.launcher.processId(), pid) << "the same service, never restarted";

    // The decision is the answer that drops the call: the first "ATA" after OK.
    double answeredAt = 0;
    // Time of the first sent line after OK that carries the number; it stays 0 if none is seen.
    double callerIdAt = 0;
    for (const SimEvent &e : rig.simLog()) {
        if (e.t < okAt)
            continue;
        if (callerIdAt == 0 && e.dir == "tx" && e.text.contains("5550777"))
            callerIdAt = e.t;
        // The scan stops at the first received ATA after OK.
        if (e.dir == "rx" && e.text.trimmed() == "ATA") {
            answeredAt = e.t;
            break;
        }
    }
    ASSERT_GT(answeredAt, 0.0);
    std::printf("contact OK to the service's drop of its call: %.0f ms (caller ID to drop: "
                "%.0f ms; the simulated ring before the caller ID is part of the first)\n",
                (answeredAt - okAt) * 1000,
                callerIdAt > 0 ? (answeredAt - callerIdAt) * 1000 : -1.0);

    // The contacts window lists it.
    main->findChild<QAction *>("tbrContacts")->trigger();
    ASSERT_NE(on.desk.contactList(), nullptr);
    EXPECT_TRUE(on.desk.contactList()->isVisible());
    // The file holds exactly the one contact saved from the editor.
    EXPECT_EQ(ContactsFile(rig.home().contactsFile()).count(), 1);

    // Exiting must also stop the child service, which is awaited for up to 15 seconds.
    main->exitApp();
    QTRY_VERIFY_WITH_TIMEOUT(!on.launcher.isRunning(), 15000);
    qunsetenv("QUORVEL_AUDIO_DIR");
}

} // namespace
} // namespace quorvel::test
