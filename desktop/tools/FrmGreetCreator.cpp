/*
 * Runs the greeting-creation dialog, which has two sources. The microphone source records into a
 * work file under Greets/ through Wave, advancing a bar once per second up to the limit. The text
 * source asks the speech service to render a second work file, then polls for that file to appear.
 * After each state change, applyEnabling recomputes the buttons from m_recording, m_playing,
 * m_micMade and m_renderPending. OK checks the name, may wait for a pending rendering, then copies
 * the chosen work file through a .part file and a rename and selects the name in the opener's
 * list. Each timer callback clears its own id before it re-arms, so the later cancelTimer calls
 * never aim at a timer that has already fired.
 */
#include "desktop/tools/FrmGreetCreator.h"

#include "controls/audio/AudioFile.h"
#include "controls/audio/Wave.h"
#include "desktop/journal/MessageBoxes.h"
#include "desktop/media/MediaImport.h"
#include "desktop/tools/SpeechSender.h"
#include "shared/translation/TranslationTable.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>
#include <QToolTip>
#include <QVBoxLayout>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace quorvel {

namespace {
// Entry numbers in the translation table: text() looks each one up, and nameProblem returns the
// name-related ones as they are, so acceptName can show its result directly.
constexpr int kEntryOk = 11;
constexpr int kEntryCancel = 12;
constexpr int kEntryBalloonTitle = 15;
constexpr int kEntryCaption = 179;
constexpr int kEntryMicrophone = 181;
constexpr int kEntryRecord = 182;
constexpr int kEntryStopRecord = 183;
constexpr int kEntryPlay = 184;
constexpr int kEntryStopPlay = 185;
constexpr int kEntryTts = 186;
constexpr int kEntrySpeak = 188;
constexpr int kEntryStopSpeak = 189;
constexpr int kEntryRecordIt = 190;
constexpr int kEntryName = 191;
constexpr int kEntryPlaying = 192;
constexpr int kEntryRecording = 193;
constexpr int kEntryReservedName = 194;
constexpr int kEntryCopyFailed = 195;
constexpr int kEntryServiceDown = 196;
constexpr int kEntryRendering = 197;
constexpr int kEntryRenderTimeout = 198;
constexpr int kEntryNothingMade = 860;
constexpr int kEntryNameEmpty = 861;
constexpr int kEntryNameTooLong = 862;
constexpr int kEntryNameBadChar = 863;
constexpr int kEntryNameLeadingDot = 864;
// Title of every information box the dialog raises.
const QString kAppTitle = QStringLiteral("Quorvel 1.1");
// Base names of the two work files; nameProblem refuses them as greeting names, whatever their
// case.
const QString kMicWork = QStringLiteral("tmpMicGreet");
const QString kTtsWork = QStringLiteral("tmpTTSGreet");
// The characters a greeting's file name may not hold; "/" would also leave Greets/.
const QString kBadChars = QStringLiteral("?*:><|\\\"/");

// A translation may have left out the place for the detail; it is not lost then.
QString withDetail(const QString &message, const QString &detail)
{
    // E.g. "Copy failed: %1" with "disk full" gives "Copy failed: disk full"; "Copy failed" with
    // no placeholder gives "Copy failed disk full".
    return message.contains(QLatin1String("%1")) ? message.arg(detail)
                                                 : message + QLatin1Char(' ') + detail;
}

// Shared by nameProblem, which checks the whole name, and eventFilter, which checks one key's
// text; control characters are refused as well as kBadChars.
bool holdsBadChar(const QString &name)
{
    for (const QChar c : name) {
        if (kBadChars.contains(c) || c.category() == QChar::Other_Control)
            return true;
    }
    return false;
}
} // namespace

FrmGreetCreator::FrmGreetCreator(Wave &wave, SpeechSender &speech, MessageBoxes &boxes,
                                 const TranslationTable &texts, const Clock &clock, DataHome home,
                                 Devices devices, QWidget *parent)
    : QDialog(parent)
    , m_wave(wave)
    , m_speech(speech)
    , m_boxes(boxes)
    , m_texts(texts)
    , m_clock(clock)
    , m_home(std::move(home))
    , m_devices(devices)
{
    setObjectName(QStringLiteral("frmGreetCreator"));
    // Blocks only the window that opened it: a call's popup and controller stay usable.
    setWindowModality(parent ? Qt::WindowModal : Qt::NonModal);
    setWindowTitle(text(kEntryCaption));
    if (texts.rightToLeft())
        setLayoutDirection(Qt::RightToLeft);

    // With autoDefault off, Enter in the name or text box does not press whichever button has
    // focus or was last focused.
    auto makeButton = [this](const char *name, int entry) {
        auto *button = new QPushButton(text(entry), this);
        button->setObjectName(QLatin1String(name));
        button->setAutoDefault(false);
        return button;
    };

    m_microphone = new QRadioButton(text(kEntryMicrophone), this);
    m_microphone->setObjectName(QStringLiteral("ptnSpeacker"));
    m_record = makeButton("cmdRec", kEntryRecord);
    m_stopRecord = makeButton("cmdStopRec", kEntryStopRecord);
    m_play = makeButton("cmdPlay", kEntryPlay);
    m_stopPlay = makeButton("cmdStopPlay", kEntryStopPlay);
    m_recLabel = new QLabel(text(kEntryRecording), this);
    m_recLabel->setObjectName(QStringLiteral("lblRec"));
    m_playLabel = new QLabel(text(kEntryPlaying), this);
    m_playLabel->setObjectName(QStringLiteral("lblPlay"));
    m_recBar = new QProgressBar(this);
    m_recBar->setObjectName(QStringLiteral("ProgressBarRec"));
    // One step per record tick: 180 ticks of 1000 ms cap a take at three minutes.
    m_recBar->setRange(0, kRecordLimitTicks);
    m_recBar->setValue(0);
    m_recBar->setTextVisible(false);
    m_playBar = new QProgressBar(this);
    m_playBar->setObjectName(QStringLiteral("ProgressBarPlay"));
    // Startup range only; startPlaying resets it to the take's length before each play-back.
    m_playBar->setRange(0, 1);
    m_playBar->setValue(0);
    m_playBar->setTextVisible(false);

    auto *micBox = new QGroupBox(this);
    auto *micGrid = new QGridLayout(micBox);
    micGrid->addWidget(m_microphone, 0, 0, 1, 3);
    micGrid->addWidget(m_record, 1, 0);
    micGrid->addWidget(m_stopRecord, 1, 1);
    micGrid->addWidget(m_recLabel, 1, 2);
    micGrid->addWidget(m_recBar, 2, 0, 1, 3);
    micGrid->addWidget(m_play, 3, 0);
    micGrid->addWidget(m_stopPlay, 3, 1);
    micGrid->addWidget(m_playLabel, 3, 2);
    micGrid->addWidget(m_playBar, 4, 0, 1, 3);

    m_tts = new QRadioButton(text(kEntryTts), this);
    m_tts->setObjectName(QStringLiteral("ptnTTS"));
    m_text = new QTextEdit(this);
    m_text->setObjectName(QStringLiteral("txtTTS"));
    // Only plain text is sent to the engine, so pasted formatting is dropped at once.
    m_text->setAcceptRichText(false);
    m_text->setTabChangesFocus(true);
    m_text->setMinimumHeight(70);
    m_speak = makeButton("SpeakBtn", kEntrySpeak);
    m_stopSpeak = makeButton("StopBtn", kEntryStopSpeak);
    m_createGreeting = makeButton("cmdCreateGreeting", kEntryRecordIt);
    m_renderState = new QLabel(this);
    m_renderState->setObjectName(QStringLiteral("lblRenderState"));
    m_renderState->setWordWrap(true);

    auto *ttsBox = new QGroupBox(this);
    auto *ttsLayout = new QVBoxLayout(ttsBox);
    ttsLayout->addWidget(m_tts);
    ttsLayout->addWidget(m_text);
    auto *ttsButtons = new QHBoxLayout;
    ttsButtons->addWidget(m_speak);
    ttsButtons->addWidget(m_stopSpeak);
    ttsButtons->addStretch(1);
    ttsButtons->addWidget(m_createGreeting);
    ttsLayout->addLayout(ttsButtons);
    ttsLayout->addWidget(m_renderState);

    m_nameLabel = new QLabel(text(kEntryName), this);
    m_nameLabel->setObjectName(QStringLiteral("lblGreetingName"));
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("txtGreetingName"));
    // Keys are vetted in eventFilter before the line edit sees them.
    m_name->installEventFilter(this);
    m_nameLabel->setBuddy(m_name);

    m_ok = makeButton("cmdOK", kEntryOk);
    m_cancel = makeButton("cmdCancel", kEntryCancel);

    auto *nameRow = new QHBoxLayout;
    nameRow->addWidget(m_nameLabel);
    nameRow->addWidget(m_name, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(micBox);
    layout->addWidget(ttsBox);
    layout->addLayout(nameRow);
    layout->addLayout(buttons);
    setMinimumWidth(380);

    // The two options sit in their own boxes; they still exclude each other.
    auto *methods = new QButtonGroup(this);
    methods->addButton(m_microphone);
    methods->addButton(m_tts);
    // The group makes the two radios exclusive, so every change of method toggles m_microphone and
    // this one connection covers both.
    connect(m_microphone, &QRadioButton::toggled, this, &FrmGreetCreator::applyEnabling);
    connect(m_record, &QPushButton::clicked, this, &FrmGreetCreator::startRecording);
    connect(m_stopRecord, &QPushButton::clicked, this, &FrmGreetCreator::stopRecording);
    connect(m_play, &QPushButton::clicked, this, &FrmGreetCreator::startPlaying);
    connect(m_stopPlay, &QPushButton::clicked, this, &FrmGreetCreator::stopPlaying);
    connect(m_speak, &QPushButton::clicked, this, &FrmGreetCreator::speak);
    connect(m_stopSpeak, &QPushButton::clicked, this,
            [this] { m_speech.sendSpeech({ QStringLiteral("StopSay") }); });
    connect(m_createGreeting, &QPushButton::clicked, this, &FrmGreetCreator::renderText);
    // The window title follows the name as it is typed.
    connect(m_name, &QLineEdit::textChanged, this, &FrmGreetCreator::setWindowTitle);
    connect(m_ok, &QPushButton::clicked, this, &FrmGreetCreator::acceptName);
    connect(m_cancel, &QPushButton::clicked, this, &FrmGreetCreator::reject);
    // Playback that ends on its own resets the bar and the buttons at once, without waiting for
    // the next playTick.
    connect(&m_wave, &Wave::playDone, this, [this] {
        if (m_playing)
            stopPlaying();
    });

    m_microphone->setChecked(true);
    applyEnabling();
    m_play->setEnabled(false);
    m_stopPlay->setEnabled(false);
    m_recLabel->setEnabled(false);
    m_playLabel->setEnabled(false);
    m_cancel->setFocus();
}

// Timers are cancelled first so no callback runs on a destroyed dialog; the devices are stopped
// only if this dialog still holds them.
FrmGreetCreator::~FrmGreetCreator()
{
    m_clock.cancelTimer(m_recordTimer);
    m_clock.cancelTimer(m_playTimer);
    m_clock.cancelTimer(m_renderTimer);
    if (m_recording)
        m_wave.stopRecord();
    if (m_playing && m_wave.isPlaying())
        m_wave.stopPlay();
}

void FrmGreetCreator::setCombList(QComboBox *list)
{
    // Held in a QPointer: if the combo box is destroyed before OK, finishOk sees null and skips
    // the list.
    m_list = list;
}

QString FrmGreetCreator::text(int entry) const
{
    return m_texts.entry(entry);
}

QString FrmGreetCreator::micWorkFile() const
{
    // Gives <greetsDir>/tmpMicGreet.wav; recording, play-back and OK all use this one path.
    return m_home.greetsDir() + QLatin1Char('/') + kMicWork + QStringLiteral(".wav");
}

QString FrmGreetCreator::speechWorkFile() const
{
    return m_home.greetsDir() + QLatin1Char('/') + kTtsWork + QStringLiteral(".wav");
}

int FrmGreetCreator::nameProblem(const QString &name)
{
    // The checks run in order, on the trimmed name except the length check. "  ab  " passes; 33
    // characters fail even if trailing spaces make up some of them; "." and ".." count as bad
    // characters; ".x" is a leading dot; "TMPMICGREET" is reserved.
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return kEntryNameEmpty;
    if (name.size() > kMaxNameChars)
        return kEntryNameTooLong;
    if (holdsBadChar(name) || trimmed == QLatin1String(".") || trimmed == QLatin1String(".."))
        return kEntryNameBadChar;
    // A file whose name starts with a dot is hidden: the greeting list would never show it,
    // and it could be neither chosen nor deleted.
    if (trimmed.startsWith(QLatin1Char('.')))
        return kEntryNameLeadingDot;
    // OK would copy a work file onto itself, and the next recording would overwrite the
    // "greeting".
    if (trimmed.compare(kMicWork, Qt::CaseInsensitive) == 0
        || trimmed.compare(kTtsWork, Qt::CaseInsensitive) == 0)
        return kEntryReservedName;
    return 0;
}

// Everything is disabled first, then only the selected method's controls are enabled again. E.g.
// microphone selected while recording: Record is off, Stop Record is on, and Play and Stop Play
// are both off.
void FrmGreetCreator::applyEnabling()
{
    const bool busy = m_recording || m_playing;
    for (QWidget *w : { static_cast<QWidget *>(m_record), static_cast<QWidget *>(m_stopRecord),
                        static_cast<QWidget *>(m_play), static_cast<QWidget *>(m_stopPlay),
                        static_cast<QWidget *>(m_speak), static_cast<QWidget *>(m_stopSpeak),
                        static_cast<QWidget *>(m_createGreeting), static_cast<QWidget *>(m_text) })
        w->setEnabled(false);
    if (m_microphone->isChecked()) {
        m_record->setEnabled(!busy);
        m_stopRecord->setEnabled(!m_playing);
        m_play->setEnabled(m_micMade && !busy);
        m_stopPlay->setEnabled(m_micMade && !m_recording);
    } else {
        m_speak->setEnabled(true);
        m_stopSpeak->setEnabled(true);
        // Record It stays off while a rendering is pending, so only one rendering runs at a time.
        m_createGreeting->setEnabled(!m_renderPending);
        m_text->setEnabled(true);
    }
    // Disabled, the text box takes the button face; enabled, the window background.
    m_text->setBackgroundRole(m_text->isEnabled() ? QPalette::Base : QPalette::Button);
}

void FrmGreetCreator::startRecording()
{
    // Ignored while either device is busy, so a second take cannot start over a running one.
    if (m_recording || m_playing)
        return;
    // A nonzero code means recording never started; the state stays untouched and only Wave's
    // message is shown.
    const int code = m_wave.startRecord(m_devices.input, micWorkFile(), WaveFormat::line());
    if (code != 0) {
        m_boxes.information(this, kAppTitle, m_wave.recordErrorText(code));
        return;
    }
    m_recording = true;
    m_recBar->setValue(0);
    m_record->setEnabled(false);
    m_play->setEnabled(false);
    m_stopPlay->setEnabled(false);
    m_stopRecord->setEnabled(true);
    m_recLabel->setEnabled(true);
    // The first tick comes one record interval later; recordTick re-arms itself after that.
    m_recordTimer = m_clock.startTimer(kRecordTickMs, [this] { recordTick(); });
}

void FrmGreetCreator::recordTick()
{
    // The timer that just fired is spent; clearing its id keeps stopRecording from cancelling it.
    m_recordTimer = 0;
    if (!m_recording)
        return;
    m_recBar->setValue(m_recBar->value() + 1);
    // Flipping the label's enabled state each tick makes "Recording" blink.
    m_recLabel->setEnabled(!m_recLabel->isEnabled());
    // At the 180th tick the take ends by itself, just as if Stop had been pressed.
    if (m_recBar->value() >= kRecordLimitTicks) {
        stopRecording();
        return;
    }
    m_recordTimer = m_clock.startTimer(kRecordTickMs, [this] { recordTick(); });
}

void FrmGreetCreator::stopRecording()
{
    if (!m_recording)
        return;
    m_clock.cancelTimer(m_recordTimer);
    m_recordTimer = 0;
    m_recording = false;
    m_recLabel->setEnabled(false);
    // Only stopRecord's result decides whether the take counts as made.
    const int code = m_wave.stopRecord();
    // A failed take leaves the earlier work file in place, and with it the earlier mark.
    if (code == 0)
        m_micMade = true;
    applyEnabling();
    if (code != 0)
        m_boxes.information(this, kAppTitle, m_wave.recordErrorText(code));
}

void FrmGreetCreator::startPlaying()
{
    if (m_recording || m_playing || !m_micMade)
        return;
    AudioBuffer taken;
    // The take is read only to size the bar; the play-back itself goes through Wave.
    const AudioStatus status = AudioFile::read(micWorkFile(), &taken);
    const int code = m_wave.playFile(micWorkFile(), m_devices.output);
    if (code != 0) {
        m_boxes.information(this, kAppTitle, m_wave.playErrorText(code));
        return;
    }
    m_playing = true;
    // The bar spans the take's duration in ms, with a minimum of 1 so the range is never empty;
    // e.g. a 4.5 s take gives 0..4500, which playTick fills from playPosition.
    m_playBar->setRange(0, status.ok() ? int(std::max<qint64>(taken.durationMs(), 1)) : 1);
    m_playBar->setValue(0);
    m_record->setEnabled(false);
    m_stopRecord->setEnabled(false);
    m_play->setEnabled(false);
    m_stopPlay->setEnabled(true);
    m_playLabel->setEnabled(true);
    m_playTimer = m_clock.startTimer(kPlayTickMs, [this] { playTick(); });
}

void FrmGreetCreator::playTick()
{
    m_playTimer = 0;
    if (!m_playing)
        return;
    // Clamped so a position past the measured duration cannot overrun the bar.
    m_playBar->setValue(std::min(m_wave.playPosition(), m_playBar->maximum()));
    // Stops when the bar is full or when Wave no longer reports playback, whichever comes first.
    if (m_playBar->value() >= m_playBar->maximum() || !m_wave.isPlaying()) {
        stopPlaying();
        return;
    }
    m_playTimer = m_clock.startTimer(kPlayTickMs, [this] { playTick(); });
}

void FrmGreetCreator::stopPlaying()
{
    if (!m_playing)
        return;
    // The flag is cleared before stopPlay; if stopping raises playDone, its handler finds
    // m_playing false and does nothing.
    m_playing = false;
    if (m_wave.isPlaying())
        m_wave.stopPlay();
    m_clock.cancelTimer(m_playTimer);
    m_playTimer = 0;
    m_playBar->setValue(0);
    m_playLabel->setEnabled(false);
    applyEnabling();
}

void FrmGreetCreator::speak()
{
    // Trying a text out makes no file: only "Record It" makes a speech greeting.
    m_speech.sendSpeech({ QStringLiteral("Say"), m_text->toPlainText() });
}

void FrmGreetCreator::renderText()
{
    // Blank text is ignored, and the previous work file and its state stay as they are.
    const QString spoken = m_text->toPlainText();
    if (spoken.trimmed().isEmpty())
        return;
    // The engine replaces the file whole when it is done; without the old one, the file's
    // arrival is the end of this rendering.
    QFile::remove(speechWorkFile());
    // The old file is gone, so no speech greeting exists until the new one arrives.
    m_speechMade = false;
    m_clock.cancelTimer(m_renderTimer);
    m_renderTimer = 0;
    // A false return means the request never reached the service; no rendering is pending then.
    if (!m_speech.sendSpeech({ QStringLiteral("MakeWave"), spoken, speechWorkFile() })) {
        m_renderPending = false;
        m_renderState->setText(text(kEntryServiceDown));
        m_boxes.information(this, kAppTitle, text(kEntryServiceDown));
        return;
    }
    m_renderPending = true;
    // Both renderings would land in the one work file, the earlier text's possibly last or
    // while OK copies it: one at a time.
    m_createGreeting->setEnabled(false);
    // Start time for the kRenderWaitMs limit that pollRender checks.
    m_renderStartMs = m_clock.monotonicMs();
    m_renderState->setText(text(kEntryRendering));
    m_renderTimer = m_clock.startTimer(kRenderPollMs, [this] { pollRender(); });
}

// Polls every 200 ms and gives up after 30000 ms, that is about 150 polls, unless the file appears
// first.
void FrmGreetCreator::pollRender()
{
    m_renderTimer = 0;
    if (!m_renderPending)
        return;
    // The file must exist and must also probe as audio before it counts as arrived.
    if (QFile::exists(speechWorkFile()) && AudioFile::probe(speechWorkFile()).ok()) {
        endRender(true);
        return;
    }
    if (m_clock.monotonicMs() - m_renderStartMs >= kRenderWaitMs) {
        endRender(false);
        return;
    }
    m_renderTimer = m_clock.startTimer(kRenderPollMs, [this] { pollRender(); });
}

// Ends a rendering either way. If OK was waiting for it, this also settles OK: it copies the
// greeting, or it shows the timeout.
void FrmGreetCreator::endRender(bool arrived)
{
    m_renderPending = false;
    m_speechMade = arrived;
    m_renderState->setText(arrived ? QString() : text(kEntryRenderTimeout));
    // Record It comes back only if the speech method is still selected and no OK is waiting.
    m_createGreeting->setEnabled(m_tts->isChecked() && !m_okWaiting);
    if (!m_okWaiting)
        return;
    m_okWaiting = false;
    setWaitingForRender(false);
    if (arrived)
        finishOk();
    else
        m_boxes.information(this, kAppTitle, text(kEntryRenderTimeout));
}

// Runs when OK is pressed. A second press while OK waits for a rendering is ignored.
void FrmGreetCreator::acceptName()
{
    if (m_okWaiting)
        return;
    const bool speech = m_tts->isChecked();
    // The selected method's own greeting: the other method's file is not what the user chose.
    const bool made = speech ? (m_speechMade || m_renderPending) : m_micMade;
    if (!made) {
        m_boxes.information(this, kAppTitle, text(kEntryNothingMade));
        return;
    }
    const int problem = nameProblem(m_name->text());
    if (problem != 0) {
        m_boxes.information(this, kAppTitle, text(problem));
        m_name->setFocus();
        return;
    }
    // The trimmed name and the source are fixed here; setWaitingForRender then locks the controls
    // that could change them.
    m_pendingName = m_name->text().trimmed();
    m_pendingSource = speech ? speechWorkFile() : micWorkFile();
    if (speech && m_renderPending) {
        // What was accepted stays as it was until the rendering is there.
        m_okWaiting = true;
        setWaitingForRender(true);
        return;
    }
    finishOk();
}

void FrmGreetCreator::setWaitingForRender(bool waiting)
{
    // While waiting, OK, the name and both method radios are locked, so the accepted name and
    // source cannot change.
    m_ok->setEnabled(!waiting);
    m_name->setReadOnly(waiting);
    m_microphone->setEnabled(!waiting);
    m_tts->setEnabled(!waiting);
    m_createGreeting->setEnabled(!waiting && m_tts->isChecked() && !m_renderPending);
}

// Copies the greeting and closes the dialog. Recording and play-back are stopped first, so the
// work file is not still being written or read during the copy.
void FrmGreetCreator::finishOk()
{
    if (m_recording)
        stopRecording();
    if (m_playing)
        stopPlaying();
    QString error;
    // If the copy fails, the dialog stays open with the name as typed, so the user can retry or
    // cancel.
    if (!copyGreeting(m_pendingSource, m_pendingName, &error)) {
        m_boxes.information(this, kAppTitle, withDetail(text(kEntryCopyFailed), error));
        return;
    }
    if (m_list) {
        // Greeting files differ by case: "Hello" is not "hello".
        int index = m_list->findText(m_pendingName, Qt::MatchFixedString | Qt::MatchCaseSensitive);
        if (index < 0) {
            m_list->addItem(m_pendingName);
            index = m_list->count() - 1;
        }
        m_list->setCurrentIndex(index);
    }
    // Listeners hear of the new greeting before the dialog closes.
    emit greetingCreated(m_pendingName);
    accept();
}

bool FrmGreetCreator::copyGreeting(const QString &source, const QString &name, QString *error) const
{
    // A work file that is missing or not a sound would become a greeting callers hear as
    // silence or noise; one replaced by a pipe would never finish reading.
    const MediaImport::Result read = MediaImport::read(source, MediaImport::Kind::Sound);
    if (!read.ok()) {
        *error = read.problem;
        return false;
    }
    const QByteArray &bytes = read.bytes;

    // Written beside the target and renamed over it, so an existing greeting of that name is
    // either kept or replaced whole.
    const QString target = m_home.greetsDir() + QLatin1Char('/') + name + QStringLiteral(".wav");
    const QString part = target + QStringLiteral(".part");
    // The .part file is truncated on open, so anything left from an earlier failed copy is
    // overwritten.
    const int fd = m_home.openForWriting(part, O_WRONLY | O_CREAT | O_TRUNC, 0644, true);
    if (fd < 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // Partial writes continue from where they stopped and EINTR is retried; a zero or failing
    // write ends the loop with written short.
    qint64 written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += n;
    }
    // errno is saved here, before fsync and close can overwrite it.
    const int writeErr = errno;
    // fsync runs only when every byte was written, so the data is on disk before the rename
    // exposes it.
    const bool synced = written == bytes.size() && ::fsync(fd) == 0;
    ::close(fd);
    if (!synced) {
        QFile::remove(part);
        *error = QString::fromLocal8Bit(std::strerror(written == bytes.size() ? errno : writeErr));
        return false;
    }
    // On POSIX, rename replaces an existing target in a single step, so readers see either the old
    // greeting or the new one.
    if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(target).constData())
        != 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(part);
        return false;
    }
    return true;
}

// Shows the message as a tooltip just below the name box. Both parts are HTML-escaped so
// translated text is never read as markup, and the text is kept for lastBalloonText.
void FrmGreetCreator::showBalloon(int textEntry)
{
    m_lastBalloon = text(textEntry);
    QToolTip::showText(
        m_name->mapToGlobal(QPoint(0, m_name->height())),
        QStringLiteral("<b>%1</b><br>%2")
            .arg(text(kEntryBalloonTitle).toHtmlEscaped(), m_lastBalloon.toHtmlEscaped()),
        m_name);
}

bool FrmGreetCreator::eventFilter(QObject *watched, QEvent *event)
{
    // Only key presses that produce printable text are vetted; Backspace, arrows and shortcuts
    // pass. nameProblem still checks the whole name at OK.
    if (watched == m_name && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const QString typed = key->text();
        if (!typed.isEmpty() && typed.at(0).isPrint()) {
            if (holdsBadChar(typed)) {
                showBalloon(kEntryNameBadChar);
                return true;
            }
            // At 32 characters a key is refused unless text is selected, because typing then
            // replaces the selection.
            if (m_name->text().size() >= kMaxNameChars && !m_name->hasSelectedText()) {
                showBalloon(kEntryNameTooLong);
                return true;
            }
        }
    }
    // Every event not refused above goes on to QDialog's handling unchanged.
    return QDialog::eventFilter(watched, event);
}

// Runs for every way of closing: OK, Cancel, Escape or the window's close button.
void FrmGreetCreator::done(int result)
{
    // Closing stops what the dialog started; the work files stay for the next time.
    if (m_recording)
        stopRecording();
    if (m_playing)
        stopPlaying();
    m_clock.cancelTimer(m_renderTimer);
    m_renderTimer = 0;
    QDialog::done(result);
}

} // namespace quorvel
