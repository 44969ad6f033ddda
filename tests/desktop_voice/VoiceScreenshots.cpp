// Renders the calls list with voice messages, the call details with the message player, the
// search results with the call kinds and the popup taking a message, for scripts/screenshots.
#include "controls/audio/AudioFile.h"
#include "controls/audio/SoundWave.h"
#include "desktop/journal/CallsListModel.h"
#include "desktop/journal/FrmCallDetails.h"
#include "desktop/journal/FrmMain.h"
#include "desktop/journal/FrmSearch.h"
#include "desktop/journal/MessagePlayback.h"
#include "desktop/journal/PresetMessageBoxes.h"
#include "desktop/notify/FrmMessenger.h"
#include "shared/common/Clock.h"
#include "shared/records/CallRecordFile.h"
#include "shared/records/MessageFile.h"
#include "shared/settings/RegistryRoutines.h"
#include "shared/settings/SettingsStore.h"
#include "shared/translation/TranslationTable.h"
#include "tests/support/ScreenshotSupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QTableView>
#include <QTest>

#include <memory>

using namespace quorvel;

namespace {

// Builds a day record from display fields; the date is fixed to the day whose folder the key below
// names, and the reserved field stays "0" so each record gets the plain, unsuffixed message file
// name.
CallRecord sample(const QString &name, const QString &number, const QString &time,
                  const QString &result, const QString &kind, const QString &duration)
{
    CallRecord r;
    // Only kind "2" records get message mark "1". MessageFile::path returns an empty path for
    // unmarked records, so the loop below writes files for the two message calls only.
    r.setMessageMark(kind == QLatin1String("2") ? QStringLiteral("1") : QStringLiteral("0"));
    r.setUserFlag(QStringLiteral("0"));
    r.setCallKind(kind);
    r.setCallerName(name);
    r.setCallerNumber(number);
    r.setDate(QStringLiteral("1/5/2026"));
    r.setTime(time);
    r.setDuration(duration);
    r.setReserved(QStringLiteral("0"));
    r.setResult(result);
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    test::useOffscreenUnlessSet();
    QApplication app(argc, argv);
    // An empty folder exits with 2, which keeps it apart from the 1 that a failed load, search or
    // screenshot gives.
    const QString out = test::screenshotFolder(argc, argv);
    if (out.isEmpty())
        return 2;
    const test::ScratchHome scratch;
    const DataHome &home = scratch.home;
    TranslationTable texts;
    texts.loadLanguageFile(home.transDir() + QStringLiteral("/eng.txt"));
    auto settings = std::make_shared<SettingsStore>(home.settingsFile());
    RegistryRoutines registry(settings);

    const QString key = QStringLiteral("/Data/Log/2026/01/05/");
    const QList<CallRecord> calls {
        sample(QStringLiteral("Dana Whitfield"), QStringLiteral("0612 445 901"),
               QStringLiteral("9:14:12"), QStringLiteral("Dana Whitfield (Message)"),
               QStringLiteral("2"), QStringLiteral("0:00:17")),
        sample(QStringLiteral("Unknown"), QStringLiteral("0800 200 300"),
               QStringLiteral("10:02:40"), QStringLiteral("Blocked"), QStringLiteral("0"),
               QStringLiteral("0:00:00")),
        sample(QStringLiteral("Ravi Okafor"), QStringLiteral("0207 118 3321"),
               QStringLiteral("11:30:05"), QStringLiteral("Ravi Okafor (Recorded)"),
               QStringLiteral("3"), QStringLiteral("0:03:41")),
        sample(QStringLiteral("Ravi Okafor"), QStringLiteral("0207 118 3321"),
               QStringLiteral("14:45:51"), QStringLiteral("Dialled (Recorded)"),
               QStringLiteral("4"), QStringLiteral("0:01:02")),
        sample(QStringLiteral("Mila Santos"), QStringLiteral("0161 902 7730"),
               QStringLiteral("16:20:33"), QStringLiteral("Mila Santos (Message)"),
               QStringLiteral("2"), QStringLiteral("0:00:42")),
    };
    // Each record is appended to the day file, and its message file is written next to it, so the
    // list can show a message icon and the details can enable playback.
    CallRecordFile file = CallRecordFile::forDay(home, QDate(2026, 1, 5));
    for (const CallRecord &r : calls) {
        file.append(r);
        const QString message = MessageFile::path(home, key, r);
        if (!message.isEmpty())
            AudioFile::writeWav(message, QByteArray(8000 * 2, '\0'), 8000, 1);
    }

    // The clock is on the records' day and later than every sample time (the last is 16:20:33).
    ManualClock clock(QDateTime(QDate(2026, 1, 5), QTime(17, 0)));
    PresetMessageBoxes boxes;
    // Only the null device is offered, so the player has a device but no sound comes out.
    SoundWave wave(nullptr, { SoundDevice::null() }, {});
    MessagePlayback playback(wave, registry);

    FrmMain main(home, settings, texts, clock, true, boxes);
    main.callsModel()->setMessagePlayback(&playback);
    main.resize(760, 360);
    // Loading runs in the background; the screenshot waits for it so the rows are present.
    if (!QTest::qWaitFor([&] { return !main.callsLoading(); }))
        return 1;
    // ok is combined with "&& ok" after each later call, so every screenshot is still attempted
    // after an earlier failure.
    bool ok = test::saveScreenshot(&main, out + QStringLiteral("/voice-calls-list.png"));

    auto *list = main.findChild<QTableView *>(QStringLiteral("vbalGrid1"));
    // Stays 0 if no caller matches. When several rows match, the last one wins.
    int messageRow = 0;
    for (int row = 0; row < list->model()->rowCount(); ++row) {
        if (list->model()
                ->index(row, CallsListModel::ColCaller)
                .data()
                .toString()
                .startsWith(QStringLiteral("Mila")))
            messageRow = row;
    }
    // Both selection and current index are set, since the details window reads the call from the
    // grid it is given.
    list->selectRow(messageRow);
    list->setCurrentIndex(list->model()->index(messageRow, CallsListModel::ColCaller));
    FrmCallDetails details(texts, boxes);
    details.setGrid(list);
    ok = test::saveScreenshot(&details, out + QStringLiteral("/voice-details.png")) && ok;
    // Hidden so the details window is gone before the search window is shown.
    details.hide();

    FrmSearch search(home, texts, clock);
    search.results()->setMessagePlayback(&playback);
    // Every sample number contains a "0", so the search is meant to return all five calls with
    // their kinds.
    search.findChild<QLineEdit *>(QStringLiteral("txtCallerNumber"))->setText(QStringLiteral("0"));
    search.resize(700, 420);
    search.show();
    search.search();
    // Waits at most 5000 ms. A timeout only clears ok, and the screenshot is still taken.
    ok = QTest::qWaitFor([&] { return !search.isSearching(); }, 5000) && ok;
    ok = test::saveScreenshot(&search, out + QStringLiteral("/voice-search-kinds.png")) && ok;

    FrmMessenger popup(registry, texts, clock);
    popup.load();
    popup.setTitle(texts.entry(802));
    popup.setCallerName(QStringLiteral("Mila Santos"));
    popup.setCallerNumber(QStringLiteral("0161 902 7730"));
    popup.setContact(QStringLiteral("Mila Santos"));
    // Sets the recording mark shown while a caller leaves a message.
    popup.setRecording(true);
    ok = test::saveScreenshot(&popup, out + QStringLiteral("/voice-popup-recording.png")) && ok;
    // Returns 0 only when every wait and save above succeeded.
    return ok ? 0 : 1;
}
