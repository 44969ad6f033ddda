/*
 * A dialer window whose editable number list is filled from the recent numbers' file and extended
 * by a keypad. The call buttons send CallOut or CallOutRec through the command sender and emit
 * callPlaced. Its owner then drives the status through setDialing, callConnected and callEnded. A
 * recorded call's running time is counted once per second with the clock, starting when the user
 * closes the "ready" notice. The recording buttons are enabled only when setSupportedCommands
 * lists CallOutRec.
 */
#include "desktop/tools/FrmDialer.h"

#include "desktop/notify/CommandSender.h"
#include "shared/common/TypedText.h"
#include "shared/translation/TranslationTable.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace quorvel {

namespace {
// Entry numbers of the translation table for the window's texts.
constexpr int kEntryCaption = 363;
constexpr int kEntryStandard = 364;
constexpr int kEntryRecorded = 365;
constexpr int kEntryDialing = 366;
constexpr int kEntryConnected = 367;
constexpr int kEntryRecording = 368;
constexpr int kEntryEnd = 369;
constexpr int kEntryCallReady = 370;
constexpr int kEntryCallEnded = 801;
constexpr int kEntryControlCharacter = 858;
constexpr int kEntryNotOffered = 916;
// Interval of the recording counter: one tick per second.
constexpr qint64 kTickMs = 1000;
const QString kAppTitle = QStringLiteral("Quorvel 1.1");
} // namespace

FrmDialer::FrmDialer(CommandSender &sender, const QString &recentFile,
                     const TranslationTable &texts, const Clock &clock, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_sender(sender)
    , m_recent(recentFile)
    , m_texts(texts)
    , m_clock(clock)
{
    setObjectName(QStringLiteral("frmDialer"));
    setWindowTitle(texts.entry(kEntryCaption));
    if (texts.rightToLeft())
        setLayoutDirection(Qt::RightToLeft);

    m_number = new QComboBox(this);
    m_number->setObjectName(QStringLiteral("cmbCallNumber"));
    m_number->setEditable(true);
    // Typed numbers are not added to the list by the combo itself; the list only ever comes from
    // the recent numbers' file.
    m_number->setInsertPolicy(QComboBox::NoInsert);

    auto *keypad = new QGridLayout;
    const QString keys = QStringLiteral("123456789*0#");
    for (int i = 0; i < keys.size(); ++i) {
        const QChar key = keys.at(i);
        auto *button = new QPushButton(QString(key), this);
        QString name = QStringLiteral("cmd") + key;
        if (key == QLatin1Char('*'))
            name = QStringLiteral("cmdAsterisk");
        else if (key == QLatin1Char('#'))
            name = QStringLiteral("cmdLadder");
        button->setObjectName(name);
        // Clicking a key leaves keyboard focus where it was, normally in the number field.
        button->setFocusPolicy(Qt::NoFocus);
        // Always appended, also to a number picked from the list.
        connect(button, &QPushButton::clicked, this,
                [this, key] { m_number->setEditText(m_number->currentText() + key); });
        // Three keys per row: '*' at index 9 lands in row 3, column 0, and '#' at index 11 in row
        // 3, column 2.
        keypad->addWidget(button, i / 3, i % 3);
    }

    m_standard = new QPushButton(texts.entry(kEntryStandard), this);
    m_standard->setObjectName(QStringLiteral("cndSend"));
    m_recorded = new QPushButton(texts.entry(kEntryRecorded), this);
    m_recorded->setObjectName(QStringLiteral("cmdRecCall"));
    m_recordPicture = new QPushButton(this);
    m_recordPicture->setObjectName(QStringLiteral("Picture1"));
    m_recordPicture->setIcon(style()->standardIcon(QStyle::SP_DialogYesButton));
    m_recordPicture->setFlat(true);
    m_end = new QPushButton(texts.entry(kEntryEnd), this);
    m_end->setObjectName(QStringLiteral("cmdEnd"));
    connect(m_standard, &QPushButton::clicked, this, [this] { placeCall(false); });
    connect(m_recorded, &QPushButton::clicked, this, [this] { placeCall(true); });
    connect(m_recordPicture, &QPushButton::clicked, this, [this] { placeCall(true); });
    // DropCall is sent in any state; the window's own state changes only when callEnded is called.
    connect(m_end, &QPushButton::clicked, this,
            [this] { m_sender.sendCommand({ QStringLiteral("DropCall") }); });

    auto *calls = new QGridLayout;
    calls->addWidget(m_standard, 0, 0);
    calls->addWidget(m_recorded, 1, 0);
    calls->addWidget(m_recordPicture, 1, 1);
    calls->addWidget(m_end, 2, 0);

    m_status = new QLabel(texts.entry(kEntryCallEnded), this);
    m_status->setObjectName(QStringLiteral("vbalStatusBar1"));
    m_status->setFrameShape(QFrame::StyledPanel);
    // Shows the number dialled, taken from the recent numbers' file.
    m_status->setTextFormat(Qt::PlainText);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_number);
    layout->addLayout(keypad);
    layout->addLayout(calls);
    layout->addWidget(m_status);

    fillNumbers();
    applyEnabled();
}

FrmDialer::~FrmDialer()
{
    stopTicking();
}

void FrmDialer::fillNumbers()
{
    // An empty file leaves the list and its edit text empty; otherwise the file's first entry
    // becomes current.
    m_number->clear();
    m_number->addItems(m_recent.read());
    if (m_number->count() > 0)
        m_number->setCurrentIndex(0);
}

void FrmDialer::placeCall(bool recorded)
{
    const QString number = m_number->currentText();
    // An empty number is ignored without any message.
    if (number.isEmpty())
        return;
    // The number becomes a dial command and a line of the recent numbers' file: a pasted
    // line break would split both.
    if (!TypedText::isOneLine(number)) {
        m_status->setText(m_texts.entry(kEntryControlCharacter));
        m_number->setFocus();
        return;
    }
    const QString command = recorded ? QStringLiteral("CallOutRec") : QStringLiteral("CallOut");
    // When the send fails, nothing else changes: the number is not saved and callPlaced is not
    // emitted.
    if (!m_sender.sendCommand({ command, number }))
        return;
    m_recent.add(number);
    // Refilling selects the file's first entry, and that text is what setDialing later shows.
    fillNumbers();
    // A count left over from an earlier call is cancelled and reset before the new one.
    stopTicking();
    m_seconds = 0;
    emit callPlaced(recorded);
}

void FrmDialer::setDialing()
{
    m_dialing = true;
    m_status->setText(m_texts.entry(kEntryDialing) + ' ' + m_number->currentText());
    applyEnabled();
}

void FrmDialer::callConnected(bool recorded)
{
    // For a recorded call, the status stays unchanged until the counter starts writing it.
    if (!recorded)
        m_status->setText(m_texts.entry(kEntryConnected));
    // An earlier notice still open is scheduled for deletion, so only the new one remains.
    if (m_readyBox)
        m_readyBox->deleteLater();
    m_readyBox = new QMessageBox(QMessageBox::Information, kAppTitle,
                                 m_texts.entry(kEntryCallReady), QMessageBox::Ok, this);
    m_readyBox->setObjectName(QStringLiteral("callReadyMessage"));
    m_readyBox->setAttribute(Qt::WA_DeleteOnClose);
    // The counter starts only once the user closes the notice; finished comes once for OK and for
    // the close box alike.
    if (recorded)
        connect(m_readyBox, &QMessageBox::finished, this, &FrmDialer::startTicking);
    m_readyBox->open();
}

void FrmDialer::callEnded()
{
    stopTicking();
    if (m_readyBox)
        m_readyBox->disconnect(this); // a notice closed after the end starts no count
    m_seconds = 0;
    m_dialing = false;
    m_status->setText(m_texts.entry(kEntryCallEnded));
    applyEnabled();
}

void FrmDialer::setSupportedCommands(const QStringList &names)
{
    // Only the presence of CallOutRec in the list matters; the other names are ignored.
    m_recordOffered = names.contains(QStringLiteral("CallOutRec"));
    applyEnabled();
}

void FrmDialer::applyEnabled()
{
    m_standard->setEnabled(!m_dialing);
    m_recorded->setEnabled(!m_dialing && m_recordOffered);
    m_recordPicture->setEnabled(!m_dialing && m_recordOffered);
    // The tooltip explains why recording is disabled and is cleared when it is offered.
    const QString why = m_recordOffered ? QString() : m_texts.entry(kEntryNotOffered);
    m_recorded->setToolTip(why);
    m_recordPicture->setToolTip(why);
}

QString FrmDialer::statusText() const
{
    return m_status->text();
}

void FrmDialer::startTicking()
{
    // Cancelling first keeps a second start from leaving two timers ticking.
    stopTicking();
    m_tick = m_clock.startTimer(kTickMs, [this] { onTick(); });
}

void FrmDialer::stopTicking()
{
    // Zero means no timer is pending.
    if (m_tick != 0)
        m_clock.cancelTimer(m_tick);
    m_tick = 0;
}

void FrmDialer::onTick()
{
    // Each tick arms the next one, and m_tick always holds the pending id, so stopTicking can end
    // the count at any point.
    m_tick = m_clock.startTimer(kTickMs, [this] { onTick(); });
    ++m_seconds;
    m_status->setText(durationText(m_seconds) + QLatin1Char(' ') + m_texts.entry(kEntryRecording));
}

// Hours are not padded: 3725 seconds gives 1 hour, 62 % 60 = 2 minutes and 5 seconds, shown as
// "1:02:05".
QString FrmDialer::durationText(int seconds)
{
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

} // namespace quorvel
