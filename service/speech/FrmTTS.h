#pragma once

#include "service/host/LineForm.h"
#include "shared/settings/RegistryRoutines.h"
#include "shared/settings/SettingsCatalogue.h"

#include <QStringList>

namespace quorvel {

class FrmMain;
class SpeechEngine;

// The service's speech form: publishes the installed voices in "TTS51", speaks announcements
// and the desktop's test texts on the computer's sound device, and renders greetings to WAV.
class FrmTTS : public SpeechForm {
    Q_OBJECT
public:
    static inline const QString kVoicesSection = QString::fromLatin1(catalogue::section::kVoices);
    // The longest text spoken or rendered; longer ones are cut (and journalled). No greeting
    // or announcement comes near it, and a longer one would keep the synthesizer busy for
    // minutes.
    static constexpr qsizetype kMaxTextChars = 4096;

    // `engine` may be null (no speech engine installed): every request then does nothing.
    FrmTTS(FrmMain &main, SpeechEngine *engine);
    ~FrmTTS() override;

    void handleRequest(const QString &text) override;
    void speakIt(const QString &text, int deviceIndex) override;
    void stopSpeak() override;
    void setRate(int rate) override;
    void ttsSetVoice(int listPosition) override;
    void loadSpeechSettings() override;
    // Speaks `text` into `path` (8 kHz 16-bit mono) in the background. Only files inside the
    // data home's Greets folder are written. False when nothing was started; a failure to
    // write is journalled when it happens.
    bool saveTextToWav(const QString &text, const QString &path, int deviceIndex);

private:
    int engineIndexForListPosition(int listPosition) const;
    QString capped(const QString &text, const QString &request) const;
    void journalSpeechFailure(const QString &reason);

    FrmMain &m_main;
    SpeechEngine *m_engine;
    RegistryRoutines m_reg;
    int m_device = 0; // where the text being spoken goes, for the journal
};

} // namespace quorvel
