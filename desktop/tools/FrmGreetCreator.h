#pragma once

#include "shared/common/Clock.h"
#include "shared/common/DataHome.h"

#include <QDialog>
#include <QPointer>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTextEdit;

namespace quorvel {

class MessageBoxes;
class SpeechSender;
class TranslationTable;
class Wave;

// Makes a new greeting in Greets/: from the microphone, or from a text that the line service's
// speech engine renders into a wave file. OK copies the chosen work file to Greets/<name>.wav
// and puts the name into the greeting list of the window that opened the dialog.
//
// The speech rendering runs in the line service and nothing answers when it is done; the
// engine writes the file whole or not at all, so the creator removes the old work file before
// it asks and takes the file's arrival as the end of the rendering. OK waits for it, bounded by
// kRenderWaitMs.
class FrmGreetCreator : public QDialog {
    Q_OBJECT
public:
    struct Devices {
        int input = 0; // Wave input index for the microphone
        int output = 0; // Wave output index for play-back
    };

    FrmGreetCreator(Wave &wave, SpeechSender &speech, MessageBoxes &boxes,
                    const TranslationTable &texts, const Clock &clock, DataHome home,
                    Devices devices, QWidget *parent = nullptr);
    ~FrmGreetCreator() override;

    // The list box to update on OK (it may go away meanwhile).
    void setCombList(QComboBox *list);

    // Why `name` cannot be a greeting's name: the translation entry of the message, 0 when it
    // can. `name` is taken as typed (before trimming).
    static int nameProblem(const QString &name);

    static constexpr int kMaxNameChars = 32;
    static constexpr int kRecordLimitTicks = 180;
    static constexpr qint64 kRecordTickMs = 1000;
    static constexpr qint64 kPlayTickMs = 100;
    static constexpr qint64 kRenderPollMs = 200;
    static constexpr qint64 kRenderWaitMs = 30000;

    bool microphoneGreetingMade() const { return m_micMade; }
    bool speechGreetingMade() const { return m_speechMade; }
    bool renderPending() const { return m_renderPending; }
    // The text of the latest balloon tip on the name box (a refused key).
    QString lastBalloonText() const { return m_lastBalloon; }

    QString micWorkFile() const;
    QString speechWorkFile() const;

signals:
    // A greeting of this name was written to Greets/.
    void greetingCreated(const QString &name);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void done(int result) override;

private:
    void applyEnabling();
    void startRecording();
    void recordTick();
    void stopRecording();
    void startPlaying();
    void playTick();
    void stopPlaying();
    void speak();
    void renderText();
    void pollRender();
    void endRender(bool arrived);
    void acceptName();
    void setWaitingForRender(bool waiting);
    void finishOk();
    bool copyGreeting(const QString &source, const QString &name, QString *error) const;
    void showBalloon(int textEntry);
    QString text(int entry) const;

    Wave &m_wave;
    SpeechSender &m_speech;
    MessageBoxes &m_boxes;
    const TranslationTable &m_texts;
    const Clock &m_clock;
    DataHome m_home;
    Devices m_devices;
    QPointer<QComboBox> m_list;

    QRadioButton *m_microphone = nullptr;
    QRadioButton *m_tts = nullptr;
    QPushButton *m_record = nullptr;
    QPushButton *m_stopRecord = nullptr;
    QPushButton *m_play = nullptr;
    QPushButton *m_stopPlay = nullptr;
    QLabel *m_recLabel = nullptr;
    QLabel *m_playLabel = nullptr;
    QProgressBar *m_recBar = nullptr;
    QProgressBar *m_playBar = nullptr;
    QTextEdit *m_text = nullptr;
    QPushButton *m_speak = nullptr;
    QPushButton *m_stopSpeak = nullptr;
    QPushButton *m_createGreeting = nullptr;
    QLabel *m_renderState = nullptr;
    QLineEdit *m_name = nullptr;
    QLabel *m_nameLabel = nullptr;
    QPushButton *m_ok = nullptr;
    QPushButton *m_cancel = nullptr;

    Clock::TimerId m_recordTimer = 0;
    Clock::TimerId m_playTimer = 0;
    Clock::TimerId m_renderTimer = 0;
    qint64 m_renderStartMs = 0;
    bool m_recording = false;
    bool m_playing = false;
    bool m_micMade = false;
    bool m_speechMade = false;
    bool m_renderPending = false;
    bool m_okWaiting = false;
    QString m_pendingName;
    QString m_pendingSource;
    QString m_lastBalloon;
};

} // namespace quorvel
