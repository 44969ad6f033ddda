/*
 * Takes speech requests from the desktop and carries them out on an optional speech engine.
 * handleRequest splits a message into fields and passes them to speaking, stopping, voice and rate
 * setting, or WAV rendering. The constructor writes the installed voice names into the voices
 * section. The desktop picks a voice by its position in that list, and engineIndexForListPosition
 * turns that position back into an engine index by name. Texts are cut by capped before they reach
 * the engine, and failures are written to the journal. With a null or unavailable engine, the
 * voices section is still created, but every request does nothing.
 */
#include "service/speech/FrmTTS.h"

#include "controls/speech/SpeechEngine.h"
#include "service/host/FrmMain.h"
#include "shared/channel/ChannelMessage.h"
#include "shared/settings/SettingsCatalogue.h"
#include "shared/settings/SettingsStore.h"

#include <QDir>
#include <algorithm>

namespace quorvel {

FrmTTS::FrmTTS(FrmMain &main, SpeechEngine *engine)
    : m_main(main)
    , m_engine(engine)
    , m_reg(main.home().settingsFile())
{
    m_reg.setSubkey(kVoicesSection);
    // An engine that reports itself unavailable is dropped here, so every later call takes the
    // null-engine path.
    if (m_engine && !m_engine->isAvailable())
        m_engine = nullptr;
    // Voices that are no longer installed keep their names: the desktop's stored list position
    // is resolved by name (below), so a stale name never shifts the voice that is used.
    // One write for the section and every new voice: each write rewrites the whole file.
    const QStringList installed = m_engine ? m_engine->voices() : QStringList();
    const QString section = SettingsTree::normalizeSection(kVoicesSection);
    // The lambda returns Changed only when the section was created or a voice was added. For
    // example, if both installed voices are already stored, it returns None.
    m_reg.store()->update([&](SettingsTree &tree) {
        bool changed = tree.ensureSection(section);
        for (const QString &voice : installed) {
            // A stored voice keeps its value, and only new names get an empty one. setValue comes
            // before `|| changed` so that it still runs after an earlier voice has set changed.
            if (!tree.value(section, voice))
                changed = tree.setValue(section, voice, QStringLiteral("")) || changed;
        }
        return changed ? SettingsStore::Change::Changed : SettingsStore::Change::None;
    });
    // Without an engine there are no signals to connect.
    if (!m_engine)
        return;
    connect(m_engine, &SpeechEngine::speakFailed, this, &FrmTTS::journalSpeechFailure);
    // Wave rendering finishes in the background, so only a failed write is reported, and only when
    // it happens.
    connect(m_engine, &SpeechEngine::waveWritten, this,
            [this](const QString &path, bool ok, const QString &error) {
                if (!ok)
                    m_main.journal().journalWrite(
                        QStringLiteral("MakeWave could not write %1: %2").arg(path, error), 0,
                        QStringLiteral("ErrMakeWave"));
            });
}

FrmTTS::~FrmTTS()
{
    if (m_engine)
        m_engine->stop();
}

QString FrmTTS::capped(const QString &text, const QString &request) const
{
    // kMaxTextChars counts UTF-16 units, not characters.
    if (text.size() <= kMaxTextChars)
        return text;
    m_main.journal().journalWrite(QStringLiteral("%1: a text of %2 characters was cut to %3")
                                      .arg(request)
                                      .arg(text.size())
                                      .arg(kMaxTextChars),
                                  0, QStringLiteral("ErrTTSTextLength"));
    // Example: for a 5000-unit text whose unit at index 4095 is a high surrogate, end drops to
    // 4095 and the pair is left out whole.
    qsizetype end = kMaxTextChars;
    // Never split a surrogate pair.
    if (text.at(end - 1).isHighSurrogate())
        --end;
    return text.left(end);
}

void FrmTTS::journalSpeechFailure(const QString &reason)
{
    // m_device names the device set by the most recent speakIt.
    m_main.journal().journalWrite(
        QStringLiteral("ErrSetTTSLineOutput:0-%1 (device %2)").arg(reason).arg(m_device));
}

void FrmTTS::speakIt(const QString &text, int deviceIndex)
{
    if (!m_engine)
        return;
    // Stored before speaking, so a speakFailed signal arriving later still names this device.
    m_device = deviceIndex;
    m_engine->setOutputDevice(deviceIndex);
    // The volume is reset to full on every call.
    m_engine->setVolume(100);
    // An empty text only cuts what is being said: nothing failed.
    if (!m_engine->speak(capped(text, QStringLiteral("Say"))) && !text.trimmed().isEmpty())
        journalSpeechFailure(m_engine->errorText().isEmpty() ? QStringLiteral("cannot speak")
                                                             : m_engine->errorText());
}

void FrmTTS::stopSpeak()
{
    if (m_engine)
        m_engine->stop();
}

void FrmTTS::setRate(int rate)
{
    // Example: a rate of 15 becomes 10, and -20 becomes -10.
    if (m_engine)
        m_engine->setRate(std::clamp(rate, -10, 10));
}

int FrmTTS::engineIndexForListPosition(int listPosition) const
{
    // Positions index the stored order of the voices section, not the engine's list. The result is
    // -1 when the position is out of range or the named voice is no longer installed.
    const QStringList published = m_reg.enumRegistryValues(kVoicesSection);
    if (listPosition < 0 || listPosition >= published.size())
        return -1;
    const QString name = published[listPosition];
    const QStringList installed = m_engine->voices();
    for (int i = 0; i < installed.size(); ++i) {
        // Names match case-insensitively, and the first match wins.
        if (installed[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

void FrmTTS::ttsSetVoice(int listPosition)
{
    if (!m_engine)
        return;
    // An index outside the list (or a voice since uninstalled) leaves the current voice.
    const int index = engineIndexForListPosition(listPosition);
    if (index >= 0)
        m_engine->setVoice(index);
}

void FrmTTS::loadSpeechSettings()
{
    const RegistryRoutines reg(m_main.home().settingsFile());
    bool ok = false;
    const int voice = catalogue::readNumber(reg, catalogue::kSpeechVoice, &ok);
    // Each setting applies only when it reads as a number. The same ok flag is passed again for
    // the rate.
    if (ok)
        ttsSetVoice(voice);
    const int rate = catalogue::readNumber(reg, catalogue::kSpeechRate, &ok);
    if (ok)
        setRate(rate);
}

bool FrmTTS::saveTextToWav(const QString &text, const QString &path, int deviceIndex)
{
    // An empty text is refused here, unlike in speakIt.
    if (!m_engine || text.isEmpty())
        return false;
    // The desktop only ever asks for a file in Greets/; anything else would let a channel
    // message overwrite any file the service can write.
    if (!path.endsWith(QLatin1String(".wav"), Qt::CaseInsensitive)
        || !m_main.home().contains(path, QStringLiteral("Greets"))) {
        m_main.journal().journalWrite(QStringLiteral("MakeWave refused a file outside Greets: ")
                                          + path,
                                      0, QStringLiteral("ErrMakeWave"));
        return false;
    }
    // A relative path is resolved against the data home.
    const QString target = QDir::isAbsolutePath(path) ? path : m_main.home().path(path);
    const bool started = m_engine->startWave(capped(text, QStringLiteral("MakeWave")), target);
    m_engine->setOutputDevice(deviceIndex);
    return started;
}

void FrmTTS::handleRequest(const QString &text)
{
    // split always returns at least one field, so f[0] exists even for an empty message.
    const QStringList f = ChannelMessage::split(text);
    const QString &name = f[0];
    const int device = m_main.soundDeviceIndex();
    if (name == QLatin1String("TestTTSSay")) {
        // TestTTSSay needs the text, voice and rate fields. Voice and rate apply only when they
        // parse as integers, and both are set before speaking.
        if (f.size() < 4)
            return;
        bool ok = false;
        const int voice = f[2].trimmed().toInt(&ok);
        if (ok)
            ttsSetVoice(voice);
        const int rate = f[3].trimmed().toInt(&ok);
        if (ok)
            setRate(rate);
        speakIt(f[1], device);
    } else if (name == QLatin1String("Say")) {
        if (f.size() >= 2)
            speakIt(f[1], device);
    } else if (name == QLatin1String("StopSay")) {
        stopSpeak();
    } else if (name == QLatin1String("MakeWave")) {
        // A MakeWave with fewer than three fields is ignored, and the result of the call is not
        // used.
        if (f.size() >= 3)
            saveTextToWav(f[1], f[2], device);
    }
}

} // namespace quorvel
