// Voice messages in the desktop program: the message mark in the calls list, the call kinds in
// the search results, playing a message from the call details, and every delete taking the
// message files with the records.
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
#include "shared/records/HeardMarks.h"
#include "shared/records/MessageFile.h"
#include "shared/settings/RegistryRoutines.h"
#include "shared/settings/SettingsCatalogue.h"
#include "tests/desktop_details/DetailsFixtures.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <unistd.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

const QDateTime kNoon(QDate(2026, 1, 5), QTime(12, 0));
const QString kDayKey = QStringLiteral("/Data/Log/2026/01/05/");

// A call that left a message: mark "1", kind "2".
CallRecord messageCall(int id, const QString &time = QStringLiteral("10:00:00"))
{
    CallRecord r = call(id, QStringLiteral("1/5/2026"), time);
    r.setMessageMark(QStringLiteral("1"));
    r.setCallKind(QStringLiteral("2"));
    r.setDuration(QStringLiteral("0:00:05"));
    return r;
}

// Samples no two positions of which are alike, so a copy that skips, repeats or converts any
// of them shows.
QByteArray voiceSamples(int count, quint32 seed)
{
    QByteArray pcm(count * 2, '\0');
    quint32 x = seed;
    for (int i = 0; i < count; ++i) {
        x = x * 1664525u + 1013904223u;
        const qint16 v = qint16((x >> 16) & 0x3fff) - 0x2000;
        pcm[2 * i] = char(v & 0xff);
        pcm[2 * i + 1] = char((v >> 8) & 0xff);
    }
    return pcm;
}

// The message file of `record` in the day folder, written as the service stores messages.
QString writeMessage(const JournalHome &h, const CallRecord &record, double seconds,
                     quint32 seed = 7)
{
    const QString path = MessageFile::path(h.home, kDayKey, record);
    EXPECT_FALSE(path.isEmpty());
    EXPECT_TRUE(AudioFile::writeWav(path, voiceSamples(int(seconds * 8000), seed), 8000, 1).ok());
    return path;
}

// Whether this process still has `path` open (a deleted file shows as "path (deleted)").
bool processHolds(const QString &path)
{
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &fd :
         fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = QFile::symLinkTarget(fds.filePath(fd));
        if (target == path || target.startsWith(path + QStringLiteral(" (deleted)")))
            return true;
    }
    return false;
}

// The local sound devices as a machine without sound cards has them: silence first, then the
// file device that keeps what it played; the user chose the file device.
struct Sound {
    QTemporaryDir played;
    SoundWave wave { nullptr, { SoundDevice::null(), SoundDevice::file(played.path()) }, {} };
    std::unique_ptr<MessagePlayback> playback;

    explicit Sound(const std::shared_ptr<SettingsStore> &settings)
        : m_registry(settings)
    {
        catalogue::write(m_registry, catalogue::kSoundDevice, "file");
        playback = std::make_unique<MessagePlayback>(wave, m_registry);
    }
    QStringList files() const
    {
        QStringList out;
        for (const QString &name : QDir(played.path()).entryList({ "*.wav" }, QDir::Files))
            out << played.path() + '/' + name;
        return out;
    }

private:
    RegistryRoutines m_registry;
};

QPushButton *button(QWidget &w, const char *name)
{
    return w.findChild<QPushButton *>(QLatin1String(name));
}

} // namespace

TEST(MessageFile, PathOfARecordStaysInItsFolderOfTheJournal)
{
    JournalHome h;
    const QString day = h.home.path("Data/Log/2026/01/05/");
    CallRecord second = messageCall(1);
    second.setReserved(QStringLiteral("2"));
    CallRecord climbing = messageCall(1);
    climbing.setCallerName(QStringLiteral("../../../x"));
    struct Case {
        const char *what;
        CallRecord record;
        QString key;
        QString want;
    };
    const QList<Case> cases {
        { "first message", messageCall(1), kDayKey, day + "Caller 1_1_1-5-2026_10-00-00.wav" },
        { "second in the same second", second, kDayKey,
          day + "Caller 1_1_1-5-2026_10-00-00_2.wav" },
        { "a name with slashes stays a name", climbing, kDayKey,
          day + "..-..-..-x_1_1-5-2026_10-00-00.wav" },
        { "no message mark", call(1), kDayKey, QString() },
        { "a folder key that climbs out", messageCall(1), "/Data/Log/../../../", QString() },
        { "a key of another folder of the home", messageCall(1), "/Greets/", QString() },
        { "a key without its slashes", messageCall(1), "Data/Log/2026/01/05", QString() },
    };
    for (const Case &c : cases)
        EXPECT_EQ(MessageFile::path(h.home, c.key, c.record), c.want) << c.what;
}

TEST(VoiceList, MessageIconInColumnOneAndCallKindsInTheSearchResults)
{
    CallRecord recorded = call(3);
    recorded.setCallKind(QStringLiteral("3"));
    recorded.setDuration(QStringLiteral("0:02:10"));
    CallRecord dialled = call(4);
    dialled.setCallKind(QStringLiteral("4"));
    dialled.setDuration(QStringLiteral("0:01:00"));
    DayList list({ call(1), messageCall(2), recorded, dialled });
    CallsListModel &m = list.model;
    const auto decoration
        = [&m](int row, int column) { return m.index(row, column).data(Qt::DecorationRole); };
    // File order: row 0 is record 1.
    EXPECT_FALSE(decoration(0, CallsListModel::ColMessage).isValid());
    ASSERT_TRUE(decoration(1, CallsListModel::ColMessage).isValid());
    EXPECT_FALSE(decoration(1, CallsListModel::ColMessage).value<QIcon>().isNull());
    EXPECT_FALSE(decoration(2, CallsListModel::ColMessage).isValid());
    // Sorting by the message column puts the message calls together.
    EXPECT_TRUE(m.lessThan(0, 1, CallsListModel::ColMessage));

    // The main list keeps its "-" kind column; the search results tell the kinds apart.
    EXPECT_EQ(m.index(1, CallsListModel::ColKind).data().toString(), "-");
    m.setShowCallKinds(true);
    struct Want {
        int row;
        QString text;
        bool icon;
    };
    for (const Want &w : { Want { 0, "-", false }, Want { 1, "0:00:05", true },
                           Want { 2, "0:02:10", true }, Want { 3, "0:01:00", true } }) {
        EXPECT_EQ(m.index(w.row, CallsListModel::ColKind).data().toString(), w.text) << w.row;
        EXPECT_EQ(decoration(w.row, CallsListModel::ColKind).isValid(), w.icon) << w.row;
    }
    // Three kinds, three pictures.
    const auto key = [&](int row) {
        return decoration(row, CallsListModel::ColKind).value<QIcon>().pixmap(16).toImage();
    };
    EXPECT_NE(key(1), key(2));
    EXPECT_NE(key(2), key(3));

    ManualClock clock(kNoon);
    FrmSearch search(list.h.home, list.h.translation, clock);
    EXPECT_FALSE(
        search.findChild<QTableView *>("vbalGrid1")->isColumnHidden(CallsListModel::ColKind));
    search.results()->appendCalls(kDayKey, { { 2, messageCall(2) } });
    EXPECT_EQ(search.results()->index(0, CallsListModel::ColKind).data().toString(), "0:00:05");
}

TEST(VoiceDetails, PlaysTheMessageOnTheChosenDeviceSampleForSample)
{
    JournalHome h;
    const CallRecord withMessage = messageCall(2);
    h.addCalls(QDate(2026, 1, 5), { call(1), withMessage });
    const QString message = writeMessage(h, withMessage, 0.4);

    CallsListModel model(h.home, h.translation);
    QTableView view;
    view.setModel(&model);
    model.load(kDayKey);
    Sound sound(h.settings);
    PresetMessageBoxes boxes;

    // Without a player the window has no message controls.
    {
        view.selectRow(1);
        FrmCallDetails details(h.translation, boxes);
        details.setGrid(&view);
        EXPECT_TRUE(details.messageArea()->isHidden());
    }

    model.setMessagePlayback(sound.playback.get());
    view.selectRow(0);
    view.setCurrentIndex(model.index(0, CallsListModel::ColCaller));
    FrmCallDetails details(h.translation, boxes);
    details.setGrid(&view);
    details.show();
    QPushButton *play = button(details, "cmdPlayMessage");
    QPushButton *stop = button(details, "cmdStopMessage");
    ASSERT_TRUE(play && stop);
    EXPECT_FALSE(details.messageArea()->isHidden());
    EXPECT_FALSE(play->isEnabled()) << "call 1 left no message";

    details.step(1);
    ASSERT_TRUE(play->isEnabled());
    EXPECT_FALSE(stop->isEnabled());
    QTest::mouseClick(play, Qt::LeftButton);
    EXPECT_TRUE(sound.playback->isPlaying());
    EXPECT_EQ(sound.playback->playingPath(), message);
    EXPECT_TRUE(stop->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!sound.playback->isPlaying(), 10000);
    EXPECT_FALSE(stop->isEnabled());
    EXPECT_TRUE(boxes.shown.isEmpty());

    // Played on the chosen device, the file device, and what it played is the message itself.
    const QStringList played = sound.files();
    ASSERT_EQ(played.size(), 1);
    AudioBuffer stored;
    AudioBuffer heard;
    ASSERT_TRUE(AudioFile::read(message, &stored).ok());
    ASSERT_TRUE(AudioFile::read(played[0], &heard).ok());
    EXPECT_EQ(heard.sampleRate, 8000);
    ASSERT_EQ(heard.samples.size(), stored.samples.size());
    EXPECT_TRUE(heard.samples == stored.samples);
}

TEST(VoiceDetails, StepCloseAndAMissingFileEndOrRefuseThePlayback)
{
    JournalHome h;
    const CallRecord first = messageCall(1, "10:00:00");
    const CallRecord second = messageCall(2, "10:05:00");
    h.addCalls(QDate(2026, 1, 5), { first, second });
    const QString firstFile = writeMessage(h, first, 5.0);
    CallsListModel model(h.home, h.translation);
    QTableView view;
    view.setModel(&model);
    model.load(kDayKey);
    Sound sound(h.settings);
    model.setMessagePlayback(sound.playback.get());
    PresetMessageBoxes boxes;

    view.selectRow(0);
    view.setCurrentIndex(model.index(0, CallsListModel::ColCaller));
    auto details = std::make_unique<FrmCallDetails>(h.translation, boxes);
    details->setGrid(&view);
    ASSERT_TRUE(details->playMessage());
    EXPECT_EQ(sound.playback->playingPath(), firstFile);

    // The next call's message file is missing: the step ends the first message, and the play
    // button of the second call is off.
    details->step(1);
    EXPECT_FALSE(sound.playback->isPlaying());
    EXPECT_FALSE(button(*details, "cmdPlayMessage")->isEnabled());

    // A file that went away after the window showed the call: said, nothing plays.
    details->step(-1);
    ASSERT_TRUE(button(*details, "cmdPlayMessage")->isEnabled());
    QFile::remove(firstFile);
    EXPECT_FALSE(details->playMessage());
    EXPECT_FALSE(sound.playback->isPlaying());
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown[0].kind, "information");

    // Closing the window ends its message.
    writeMessage(h, first, 5.0);
    ASSERT_TRUE(details->playMessage());
    details->close();
    EXPECT_FALSE(sound.playback->isPlaying());
    EXPECT_FALSE(processHolds(firstFile));
}

TEST(VoiceDelete, DeletingCallsTakesTheirMessageFilesAndNothingElse)
{
    JournalHome h;
    const CallRecord gone = messageCall(1, "10:00:00");
    const CallRecord kept = messageCall(2, "10:05:00");
    const CallRecord plain = call(3);
    h.addCalls(QDate(2026, 1, 5), { gone, kept, plain });
    const QString goneFile = writeMessage(h, gone, 0.2);
    const QString keptFile = writeMessage(h, kept, 0.2);
    // A file named like a message of the plain call: the call has no message mark, so the
    // file is not its message and stays.
    CallRecord marked = plain;
    marked.setMessageMark(QStringLiteral("1"));
    const QString strayFile = writeMessage(h, marked, 0.2);

    CallsListModel model(h.home, h.translation);
    model.load(kDayKey);
    EXPECT_EQ(model.removeRowsAndRecords({ 0, 2 }), 2);
    EXPECT_EQ(numbersIn(h.dayFile(QDate(2026, 1, 5))), QStringList { "2" });
    EXPECT_FALSE(QFileInfo::exists(goneFile));
    EXPECT_TRUE(QFileInfo::exists(keptFile));
    EXPECT_TRUE(QFileInfo::exists(strayFile));

    // A record that is no longer in the file (another window deleted it) leaves the list,
    // and its message file, which is not ours to judge any more, is left alone.
    CallsListModel stale(h.home, h.translation);
    stale.load(kDayKey);
    model.removeRowsAndRecords({ 0 });
    EXPECT_FALSE(QFileInfo::exists(keptFile));
    writeMessage(h, kept, 0.2);
    EXPECT_EQ(stale.removeRowsAndRecords({ 0 }), 0);
    EXPECT_TRUE(QFileInfo::exists(keptFile));

    // A message file that is a link: the link goes, never what it points at.
    h.addCalls(QDate(2026, 1, 5), { gone });
    QTemporaryDir outside;
    const QString target = outside.path() + "/precious.wav";
    writeBytes(target, "keep me");
    ASSERT_TRUE(QFile::link(target, goneFile));
    model.load(kDayKey);
    EXPECT_EQ(model.removeRowsAndRecords({ 0 }), 1);
    EXPECT_FALSE(QFileInfo(goneFile).isSymLink());
    EXPECT_EQ(fileBytes(target), "keep me");
}

TEST(VoiceDelete, DeletingACallWhileItsMessagePlaysStopsItFirst)
{
    JournalHome h;
    const CallRecord playing = messageCall(1, "10:00:00");
    const CallRecord other = messageCall(2, "10:05:00");
    h.addCalls(QDate(2026, 1, 5), { playing, other });
    const QString playingFile = writeMessage(h, playing, 5.0);
    const QString otherFile = writeMessage(h, other, 5.0);
    CallsListModel model(h.home, h.translation);
    model.load(kDayKey);
    Sound sound(h.settings);
    model.setMessagePlayback(sound.playback.get());
    QSignalSpy changes(sound.playback.get(), &MessagePlayback::playingChanged);

    // Deleting another call leaves the playback alone.
    ASSERT_EQ(sound.playback->play(playingFile), 0);
    QTRY_VERIFY_WITH_TIMEOUT(sound.wave.playPosition() > 100, 5000);
    EXPECT_EQ(model.removeRowsAndRecords({ 1 }), 1);
    EXPECT_TRUE(sound.playback->isPlaying());
    EXPECT_FALSE(QFileInfo::exists(otherFile));

    EXPECT_EQ(model.removeRowsAndRecords({ 0 }), 1);
    EXPECT_FALSE(sound.playback->isPlaying());
    EXPECT_FALSE(sound.wave.isPlaying());
    EXPECT_FALSE(QFileInfo::exists(playingFile));
    EXPECT_FALSE(processHolds(playingFile)) << "a handle on the removed message";
    EXPECT_EQ(changes.count(), 2); // started, stopped
    EXPECT_EQ(changes.last().at(0).toString(), QString());
}

TEST(VoiceDelete, DelFolderRemovesTheFolderMessagesAndStopsOneThatPlays)
{
    JournalHome h;
    ManualClock clock(kNoon);
    PresetMessageBoxes boxes;
    const CallRecord a = messageCall(1, "10:00:00");
    const CallRecord b = messageCall(2, "10:05:00");
    h.addCalls(QDate(2026, 1, 5), { a, b, call(3) });
    const QString aFile = writeMessage(h, a, 5.0);
    const QString bFile = writeMessage(h, b, 0.2);
    // Another day's message is not this folder's.
    const CallRecord yesterday = messageCall(9);
    h.addCalls(QDate(2026, 1, 4), { yesterday });
    const QString yesterdayFile = MessageFile::path(h.home, "/Data/Log/2026/01/04/", yesterday);
    writeBytes(yesterdayFile, "RIFF");
    // Both days have messages heard from the phone.
    const QString heard = HeardMarks::path(QFileInfo(aFile).path());
    const QString yesterdayHeard = HeardMarks::path(QFileInfo(yesterdayFile).path());
    writeBytes(heard, QFileInfo(aFile).fileName().toUtf8() + '\n');
    writeBytes(yesterdayHeard, QFileInfo(yesterdayFile).fileName().toUtf8() + '\n');

    FrmMain main(h.home, h.settings, h.translation, clock, true, boxes);
    Sound sound(h.settings);
    main.callsModel()->setMessagePlayback(sound.playback.get());
    ASSERT_EQ(main.currentFolder(), kDayKey);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !main.callsLoading(); }));
    EXPECT_EQ(main.callsModel()->rowCount(), 3) << "the heard marks are no calls";
    ASSERT_EQ(sound.playback->play(aFile), 0);

    boxes.confirmAnswer = false;
    ASSERT_TRUE(main.deleteFolderRecords(kDayKey));
    EXPECT_TRUE(sound.playback->isPlaying()) << "a refused delete changes nothing";
    EXPECT_TRUE(QFileInfo::exists(aFile));

    boxes.confirmAnswer = true;
    ASSERT_TRUE(main.deleteFolderRecords(kDayKey));
    EXPECT_FALSE(sound.playback->isPlaying());
    EXPECT_FALSE(processHolds(aFile));
    EXPECT_FALSE(QFileInfo::exists(aFile));
    EXPECT_FALSE(QFileInfo::exists(bFile));
    EXPECT_EQ(fileBytes(h.dayFile(QDate(2026, 1, 5))).size(), 0);
    EXPECT_TRUE(QFileInfo::exists(yesterdayFile));
    EXPECT_FALSE(QFileInfo::exists(heard));
    EXPECT_TRUE(QFileInfo::exists(yesterdayHeard));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !main.callsLoading(); }));
    EXPECT_EQ(main.callsModel()->rowCount(), 0);
}

TEST(VoicePopup, ShowsRecordingUntilTheNextCall)
{
    JournalHome h;
    ManualClock clock(kNoon);
    RegistryRoutines registry(h.settings);
    FrmMessenger popup(registry, h.translation, clock);
    popup.load();
    EXPECT_FALSE(popup.isRecording());
    popup.setRecording(true);
    EXPECT_TRUE(popup.isRecording());
    auto *mark = popup.findChild<QLabel *>("popupRecording");
    ASSERT_TRUE(mark);
    EXPECT_TRUE(mark->text().contains(h.translation.entry(806)));
    popup.unload();
    popup.load();
    EXPECT_FALSE(popup.isRecording()) << "a new call starts without the mark";
}

TEST(VoiceDelete, DelFolderLeavesTheMessageOfTheCallInProgressForItsRecord)
{
    // Today's folder while the service records a message into it: the delete takes the calls
    // and messages that are done, and the message being recorded stays for the record the
    // service writes when the call ends.
    JournalHome h;
    ManualClock clock(kNoon);
    PresetMessageBoxes boxes;
    const CallRecord done = messageCall(1, "10:00:00");
    h.addCalls(QDate(2026, 1, 5), { done });
    const QString doneFile = writeMessage(h, done, 1.0);
    const CallRecord inProgress = messageCall(2, "11:59:00");
    const QString recording = writeMessage(h, inProgress, 2.0);
    // The service's hold on a message it records (or has recorded and not yet stored).
    QFile held(recording);
    ASSERT_TRUE(held.open(QIODevice::ReadWrite));
    ASSERT_TRUE(MessageFile::lockForRecording(held.handle()));

    FrmMain main(h.home, h.settings, h.translation, clock, true, boxes);
    boxes.confirmAnswer = true;
    ASSERT_TRUE(main.deleteFolderRecords(kDayKey));
    EXPECT_FALSE(QFileInfo::exists(doneFile));
    EXPECT_TRUE(QFileInfo::exists(recording));
    EXPECT_EQ(fileBytes(h.dayFile(QDate(2026, 1, 5))).size(), 0);

    // The call ends: its record names a file that is there.
    held.close();
    h.addCalls(QDate(2026, 1, 5), { inProgress });
    EXPECT_EQ(MessageFile::path(h.home, kDayKey, inProgress), recording);
    EXPECT_TRUE(QFileInfo::exists(MessageFile::path(h.home, kDayKey, inProgress)));
}
