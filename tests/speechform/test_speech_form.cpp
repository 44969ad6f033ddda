/*
 * Tests FrmTTS, the service's speech form, driving it through a RecordingSpeech engine that logs
 * each call and a FrmMain built on a temporary home folder. The fixture creates the home, turns
 * system logging on in the settings and in the journal, and gives the engine three installed
 * voices. Each test then constructs FrmTTS on the main form, which publishes the voice list into
 * the voices section of the settings file. Requests are built with ChannelMessage::join and passed
 * to handleRequest. Results are read back from the engine's call log, the settings file and the
 * journal files.
 */
#include "controls/speech/RecordingSpeech.h"
#include "service/host/FrmMain.h"
#include "service/speech/FrmTTS.h"
#include "shared/channel/ChannelMessage.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TempHome.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

using namespace quorvel;
using quorvel::test::TempHome;

namespace {

class SpeechFormTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so tmp exists before home takes its folder.
    SpeechFormTest()
        : home(tmp.home())
    {
        home.ensure(QString());
        set("Properties\\TabLog", "chkLogSys", "1");
        speech.setVoices(
            { "English (Great Britain) [en-gb]", "French (France) [fr-fr]", "German [de]" });
        // FrmMain gets the temporary home and a clock the test controls, so its settings and
        // journal live under that home.
        ServiceControls controls;
        controls.home = home;
        controls.clock = &clock;
        main = std::make_unique<FrmMain>(controls);
        // Logging is switched on both in the settings and in the journal, so the failures checked
        // below reach the journal files.
        main->journal().setSystemSwitch(true);
    }

    // Opens the settings file afresh on each call, so each value is on disk before any form reads
    // it.
    void set(const QString &section, const QString &name, const QString &value)
    {
        RegistryRoutines reg(home.settingsFile());
        reg.setSubkey(section);
        reg.setRegistryValue(name, value);
    }

    QStringList published() const
    {
        // Returns the value names of the voices section in file order. Each voice is a name with
        // an empty value.
        return RegistryRoutines(home.settingsFile()).enumRegistryValues(FrmTTS::kVoicesSection);
    }

    QString journalText() const
    {
        QString journal;
        for (const QString &f : QDir(home.journalDir()).entryList(QDir::Files))
            journal += QString::fromUtf8(quorvel::test::readFile(home.journalDir() + '/' + f));
        return journal;
    }

    QStringList operations() const
    {
        QStringList ops;
        // Formats each engine call as its operation, then :text if there is any, then =value for
        // set operations. A setRate call with -4 gives setRate=-4, and a speak call gives
        // speak:Hello there.
        for (const auto &c : speech.calls())
            ops << c.operation + (c.text.isEmpty() ? QString() : ':' + c.text)
                    + (c.operation.startsWith("set") ? '=' + QString::number(c.value) : QString());
        return ops;
    }

    // Declared in construction order: main comes last, so it is destroyed before the engine and
    // clock it was given.
    TempHome tmp;
    DataHome home;
    ManualClock clock;
    RecordingSpeech speech;
    std::unique_ptr<FrmMain> main;
};

TEST_F(SpeechFormTest, PublishesInstalledVoicesOnceAndKeepsUninstalledNames)
{
    set("TTS51", "Old voice [xx]", "");
    {
        // The form is constructed twice, to show a second publication neither duplicates names nor
        // drops the stale one. The stale name stays first and the installed voices follow in
        // engine order.
        FrmTTS form(*main, &speech);
    }
    {
        FrmTTS again(*main, &speech);
    }
    EXPECT_EQ(published(),
              QStringList({ "Old voice [xx]", "English (Great Britain) [en-gb]",
                            "French (France) [fr-fr]", "German [de]" }));
    RegistryRoutines reg(home.settingsFile());
    reg.setSubkey(FrmTTS::kVoicesSection);
    // A published voice is a present name with an empty value, not an absent one.
    EXPECT_EQ(reg.getRegistryValue("German [de]"), std::optional<QString>(QString()));
}

TEST_F(SpeechFormTest, ListPositionsSelectTheVoiceOfThatNameEvenWithStaleEntries)
{
    // The desktop lists "TTS51" as stored; an uninstalled voice at the top must not shift the
    // voice the service picks for a position.
    set("TTS51", "Old voice [xx]", "");
    FrmTTS form(*main, &speech);
    speech.clearCalls();
    // Published: Old voice, English, French, German; installed: English, French, German.
    struct Case {
        int position;
        int engineVoice; // after the call; a stale or out-of-range position keeps the current
    } cases[] = { { 3, 2 }, { 0, 2 }, { 2, 1 }, { 9, 1 }, { -1, 1 }, { 1, 0 } };
    // Position 3 is German, engine voice 2. Position 0 is the uninstalled old voice, so the engine
    // stays on 2. Position 2 is French, voice 1. Positions 9 and -1 are out of range and keep 1.
    // Position 1 is English, voice 0.
    for (const Case &c : cases) {
        form.ttsSetVoice(c.position);
        EXPECT_EQ(speech.voice(), c.engineVoice) << c.position;
    }
}

TEST_F(SpeechFormTest, ChannelRequests)
{
    FrmTTS form(*main, &speech);
    speech.clearCalls();
    // Every speech first sets output device 0 and volume 100. TestTTSSay also sets voice and rate
    // from its numbers, and skips both when they do not parse but still speaks.
    form.handleRequest(ChannelMessage::join({ "Say", "Hello there" }));
    form.handleRequest(ChannelMessage::join({ "TestTTSSay", "Testing", "2", "-4" }));
    form.handleRequest(ChannelMessage::join({ "TestTTSSay", "Bad numbers", "x", "fast" }));
    // The bad messages include a Say with no text, a TestTTSSay missing its numbers, a MakeWave
    // missing its path, a different letter case and empty messages.
    form.handleRequest("StopSay");
    // Malformed or unknown requests do nothing.
    for (const QString &bad :
         { QString("Say"), QString("TestTTSSay\r\nonly text"), QString("MakeWave\r\ntext"),
           QString("SAY\r\nx"), QString(), QString("\r\n\r\n") })
        form.handleRequest(bad);
    EXPECT_EQ(operations(),
              QStringList({ "setOutputDevice=0", "setVolume=100", "speak:Hello there", "setVoice=2",
                            "setRate=-4", "setOutputDevice=0", "setVolume=100", "speak:Testing",
                            "setOutputDevice=0", "setVolume=100", "speak:Bad numbers", "stop" }));
    // The rate from the valid test request is still in force after the later requests.
    EXPECT_EQ(speech.rate(), -4);
}

TEST_F(SpeechFormTest, MakeWaveWritesOnlyIntoGreets)
{
    FrmTTS form(*main, &speech);
    const QString inside = home.greetsDir() + "/tmpTTSGreet.wav";
    speech.clearCalls();
    form.handleRequest(ChannelMessage::join({ "MakeWave", "", inside }));
    EXPECT_TRUE(speech.calls().isEmpty()); // an empty text writes nothing
    EXPECT_FALSE(QFile::exists(inside));

    // Refused targets: the settings file, a path climbing out of Greets with .., a path elsewhere,
    // and a file in Greets that is not a .wav. Each refusal is journalled once and makes no engine
    // call.
    for (const QString &outside : { home.settingsFile(), home.greetsDir() + "/../Beep.wav",
                                    QString("/tmp/evil.wav"), home.greetsDir() + "/x.txt" })
        form.handleRequest(ChannelMessage::join({ "MakeWave", "Hello", outside }));
    EXPECT_TRUE(speech.calls().isEmpty());
    QString journal;
    for (const QString &f : QDir(home.journalDir()).entryList(QDir::Files))
        journal += QString::fromUtf8(quorvel::test::readFile(home.journalDir() + '/' + f));
    EXPECT_EQ(journal.count("ErrMakeWave->MakeWave refused a file outside Greets"), 4);

    form.handleRequest(ChannelMessage::join({ "MakeWave", "Hello caller", inside }));
    ASSERT_FALSE(speech.calls().isEmpty());
    // The wave goes to the requested path, and the engine is then set back to the sound device.
    EXPECT_EQ(speech.calls().first().operation, "speakToWave");
    EXPECT_EQ(speech.calls().first().path, inside);
    EXPECT_TRUE(QFile::exists(inside));
    // Later speech goes to the sound device again.
    EXPECT_EQ(speech.calls().last().operation, "setOutputDevice");
}

TEST_F(SpeechFormTest, SpeechSettingsReloadVoiceAndRate)
{
    FrmTTS form(*main, &speech);
    set("Properties\\TabTTS", "TTSVoices", "1");
    set("Properties\\TabTTS", "sldrTTS", "7");
    // Settings are taken only when loadSpeechSettings is called, not when the file changes.
    form.loadSpeechSettings();
    EXPECT_EQ(speech.voice(), 1);
    EXPECT_EQ(speech.rate(), 7);
    set("Properties\\TabTTS", "TTSVoices", "");
    set("Properties\\TabTTS", "sldrTTS", "99");
    form.loadSpeechSettings();
    EXPECT_EQ(speech.voice(), 1); // "" is not a position: the voice stays
    // 99 is clamped to 10, the top of the engine's rate scale.
    EXPECT_EQ(speech.rate(), 10); // clamped to the engine's scale
}

TEST_F(SpeechFormTest, WithoutAnEngineEveryRequestDoesNothing)
{
    speech.setAvailable(false);
    FrmTTS form(*main, &speech);
    speech.clearCalls();
    form.handleRequest(ChannelMessage::join({ "Say", "x" }));
    form.handleRequest(ChannelMessage::join({ "MakeWave", "x", home.greetsDir() + "/a.wav" }));
    form.loadSpeechSettings();
    EXPECT_TRUE(speech.calls().isEmpty());
    // The voices section still exists in the settings file even though no engine is available.
    EXPECT_TRUE(RegistryRoutines(home.settingsFile()).enumRegistryKeys("").contains("TTS51"));
}

} // namespace

TEST_F(SpeechFormTest, VoiceListIsPublishedInOneWrite)
{
    QStringList many;
    for (int i = 0; i < 131; ++i)
        many << QStringLiteral("Voice %1 [x%1]").arg(i);
    speech.setVoices(many);
    set("TTS51", "Voice 7 [x7]", "");
    // Every write replaces the file by a rename; count them.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, QFile::encodeName(QFileInfo(home.settingsFile()).path()),
                                IN_MOVED_TO | IN_CLOSE_WRITE),
              0);
    {
        FrmTTS form(*main, &speech);
    }
    const QString name = QFileInfo(home.settingsFile()).fileName();
    int writes = 0;
    // Aligned for inotify_event because each record is read in place through a cast.
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = read(watch, buffer, sizeof buffer);
        // The descriptor is non-blocking, so read returns -1 once all queued events are drained,
        // which ends the loop.
        if (n <= 0)
            break;
        for (char *p = buffer; p < buffer + n;) {
            const auto *event = reinterpret_cast<const inotify_event *>(p);
            if (event->len > 0 && QString::fromUtf8(event->name) == name
                && (event->mask & IN_MOVED_TO))
                ++writes;
            // Each record is a fixed header followed by len bytes of name, so the next record
            // starts len bytes past the header.
            p += sizeof(inotify_event) + event->len;
        }
    }
    close(watch);
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(published().size(), 131);
    // The stale-looking Voice 7 is installed too, so it appears once, kept at the front where it
    // already stood, and the count stays 131.
    EXPECT_EQ(published().first(), "Voice 7 [x7]");
}

TEST_F(SpeechFormTest, EmptyTextIsNoFailureButRealFailuresAreJournalled)
{
    FrmTTS form(*main, &speech);
    // Empty or blank text is skipped without any journal entry.
    form.speakIt(QString(), 2);
    form.speakIt("   ", 2);
    EXPECT_FALSE(journalText().contains("ErrSetTTSLineOutput")) << journalText().toStdString();

    // The device gives up in the middle of a text.
    form.speakIt("Hello", 3);
    // The journal entry carries the engine's error text and the device number passed to speakIt.
    speech.failSpeaking("the sound device went away");
    EXPECT_TRUE(
        journalText().contains("ErrSetTTSLineOutput:0-the sound device went away (device 3)"))
        << journalText().toStdString();
    // The engine refuses the text outright.
    speech.setAvailable(false);
    // With the engine gone, the text is refused at once and a second entry is journalled.
    form.speakIt("Hello again", 1);
    EXPECT_EQ(journalText().count("ErrSetTTSLineOutput"), 2) << journalText().toStdString();
}

TEST_F(SpeechFormTest, OverlongTextsAreCutAndJournalled)
{
    FrmTTS form(*main, &speech);
    speech.clearCalls();
    // 57 * 1024 = 58368 characters, which the journal reports as cut to 4096, the value of
    // kMaxTextChars.
    const QString huge(57 * 1024, 'a');
    form.handleRequest(ChannelMessage::join({ "Say", huge }));
    ASSERT_EQ(speech.spokenTexts().size(), 1);
    EXPECT_EQ(speech.spokenTexts().first().size(), FrmTTS::kMaxTextChars);
    form.handleRequest(ChannelMessage::join({ "MakeWave", huge, home.greetsDir() + "/t.wav" }));
    // Even with the cut text, the MakeWave ends with the output back on the sound device.
    EXPECT_EQ(speech.calls().last().operation, "setOutputDevice");
    EXPECT_EQ(journalText().count("a text of 58368 characters was cut to 4096"), 2)
        << journalText().toStdString();
    // Texts within the cap pass whole, without a word in the journal.
    const QString full(FrmTTS::kMaxTextChars, 'b');
    form.handleRequest(ChannelMessage::join({ "Say", full }));
    EXPECT_EQ(speech.spokenTexts().last(), full);
    // Still 2 entries, because a text exactly kMaxTextChars long is not cut.
    EXPECT_EQ(journalText().count("ErrTTSTextLength"), 2);
}

TEST_F(SpeechFormTest, MakeWaveFailuresAreJournalled)
{
    FrmTTS form(*main, &speech);
    // A folder where the file should be: the write fails after the request was taken.
    const QString blocked = home.greetsDir() + "/blocked.wav";
    QDir().mkpath(blocked);
    QSignalSpy written(&speech, &SpeechEngine::waveWritten);
    form.handleRequest(ChannelMessage::join({ "MakeWave", "Hello caller", blocked }));
    // QTRY_COMPARE keeps processing events until waveWritten has fired once, so the journal check
    // sees the outcome of the failed write.
    QTRY_COMPARE(written.count(), 1);
    EXPECT_TRUE(journalText().contains("ErrMakeWave->MakeWave could not write " + blocked))
        << journalText().toStdString();
}
