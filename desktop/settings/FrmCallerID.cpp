/*
 * Lets the user choose how caller ID is obtained and try an AT command on the modem's port. A test
 * queues "ATZ" and the chosen command; sendNext opens the port afresh for each one, writes it
 * ending in CR, and arms a bound timer. onReadyRead copies everything into the report and, while
 * that timer runs, watches for a final result code; answerFinished then schedules the next command
 * on a zero-delay timer. OK stores the two settings only when the command is one line, and done()
 * stops the test and asks once for the line state back.
 */
#include "desktop/settings/FrmCallerID.h"

#include "shared/common/TypedText.h"
#include "shared/modem/AtResult.h"
#include "shared/settings/SettingsCatalogue.h"
#include "shared/translation/TranslationTable.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QVBoxLayout>

namespace quorvel {

namespace {
// The report box shows modem text and the dialog's own messages, which are framed with CR LF.
const QString kCrLf = QStringLiteral("\r\n");
} // namespace

FrmCallerID::FrmCallerID(RegistryRoutines settings, const TranslationTable &texts,
                         const Clock &clock, QString commandsFile,
                         SerialPort::Settings portSettings, QWidget *parent)
    : QDialog(parent)
    , m_settings(std::move(settings))
    , m_texts(texts)
    , m_clock(clock)
    , m_commandsFile(std::move(commandsFile))
    , m_portSettings(portSettings)
{
    setObjectName(QStringLiteral("frmCallerID"));
    if (m_texts.rightToLeft())
        setLayoutDirection(Qt::RightToLeft);
    setWindowTitle(text(616, "Caller-ID feature"));

    m_tapi = new QRadioButton(text(617, "Use Tapi (recommended)"), this);
    m_tapi->setObjectName(QStringLiteral("ptnTapi"));
    m_atCommands = new QRadioButton(
        text(618, "Use direct comm port AT command (if there is no choice)"), this);
    m_atCommands->setObjectName(QStringLiteral("ptnATCommands"));
    m_explain = new QLabel(text(619,
                                "Some modems report caller ID only as text on their serial "
                                "port, after a command has switched the report on. Choose "
                                "the command and test it; ring the line to see the report."),
                           this);
    m_explain->setObjectName(QStringLiteral("lblExplain"));
    m_explain->setWordWrap(true);
    m_commandsLabel = new QLabel(text(620, "AT command:"), this);
    m_commandsLabel->setObjectName(QStringLiteral("lblATCommands"));
    m_commands = new QComboBox(this);
    m_commands->setObjectName(QStringLiteral("cmbATCommands"));
    m_commands->setEditable(true);
    m_commands->setInsertPolicy(QComboBox::NoInsert);
    m_commands->setMinimumContentsLength(24);
    m_test = new QPushButton(text(621, "Test AT Command"), this);
    m_test->setObjectName(QStringLiteral("cmdTestATCommand"));
    m_resultsLabel = new QLabel(text(622, "Results:"), this);
    m_resultsLabel->setObjectName(QStringLiteral("lblResults"));
    m_report = new QPlainTextEdit(this);
    m_report->setObjectName(QStringLiteral("txtReport"));
    m_report->setReadOnly(true);
    m_report->setMinimumHeight(140);

    auto *buttons = new QDialogButtonBox(this);
    QPushButton *ok = buttons->addButton(text(11, "OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("cmdOK"));
    QPushButton *cancel = buttons->addButton(text(12, "Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cmdCancel"));

    auto *grid = new QGridLayout;
    grid->addWidget(m_commandsLabel, 0, 0);
    grid->addWidget(m_commands, 0, 1);
    grid->addWidget(m_test, 0, 2);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_tapi);
    layout->addWidget(m_atCommands);
    layout->addWidget(m_explain);
    layout->addLayout(grid);
    layout->addWidget(m_resultsLabel);
    layout->addWidget(m_report, 1);
    layout->addWidget(buttons);
    resize(520, 420);

    // The list is filled first, so a stored command can replace the edit text afterwards.
    fillCommandList();
    (catalogue::readBool(m_settings, catalogue::kCallerIdFromTelephony) ? m_tapi : m_atCommands)
        ->setChecked(true);
    const QString command = catalogue::readText(m_settings, catalogue::kCallerIdCommand);
    // The stored command is shown when there is one, or when the list is empty; with a list and
    // nothing stored, the first list entry stays shown.
    if (!command.isEmpty() || m_commands->count() == 0)
        m_commands->setEditText(command);
    applyEnabling();

    connect(m_tapi, &QRadioButton::clicked, this, &FrmCallerID::applyEnabling);
    connect(m_atCommands, &QRadioButton::clicked, this, &FrmCallerID::applyEnabling);
    connect(m_test, &QPushButton::clicked, this, &FrmCallerID::testCommand);
    // While the command holds a control character, OK neither stores nor closes, and the dialog
    // stays open.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (!commandIsOneLine())
            return;
        catalogue::write(m_settings, catalogue::kCallerIdFromTelephony, m_tapi->isChecked());
        catalogue::write(m_settings, catalogue::kCallerIdCommand, m_commands->currentText());
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &FrmCallerID::reject);
    connect(&m_port, &SerialPort::readyRead, this, &FrmCallerID::onReadyRead);
    // After the device is lost the queue is dropped and the wait for an answer ends, so no further
    // command is sent; a pending next timer finds an empty queue and does nothing.
    connect(&m_port, &SerialPort::lost, this, [this] {
        appendReport(kCrLf + SerialPort::errorText(SerialPort::DeviceLost, m_portPath) + kCrLf);
        m_queue.clear();
        m_clock.cancelTimer(m_answerTimer);
        m_answerTimer = 0;
    });
}

FrmCallerID::~FrmCallerID()
{
    m_clock.cancelTimer(m_answerTimer);
    m_clock.cancelTimer(m_nextTimer);
}

QString FrmCallerID::text(int entry, const char *fallback) const
{
    const QString t = m_texts.entry(entry);
    // An empty translation falls back to the English text given in the call.
    return t.isEmpty() ? QString::fromUtf8(fallback) : t;
}

QStringList FrmCallerID::parseCommandList(const QByteArray &bytes)
{
    QStringList commands;
    // Lines ending CR LF lose the CR, so files written either way give the same commands; "'note"
    // and empty lines are skipped, and bytes are read as Latin-1.
    for (QByteArray line : bytes.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty() || line.startsWith('\''))
            continue;
        commands.append(QString::fromLatin1(line));
    }
    return commands;
}

void FrmCallerID::fillCommandList()
{
    QFile file(m_commandsFile);
    if (!file.exists()) {
        // Created empty, so the user finds where the list belongs.
        QFile created(m_commandsFile);
        if (created.open(QIODevice::WriteOnly))
            created.close();
    }
    QStringList commands;
    if (file.open(QIODevice::ReadOnly))
        commands = parseCommandList(file.read(1 << 20));
    m_commands->clear();
    m_commands->addItems(commands);
    if (!commands.isEmpty())
        m_commands->setCurrentIndex(0);
}

void FrmCallerID::applyEnabling()
{
    // Every control of the serial way is enabled only while the Tapi choice is off.
    const bool serial = !m_tapi->isChecked();
    for (QWidget *w : { static_cast<QWidget *>(m_explain), static_cast<QWidget *>(m_commandsLabel),
                        static_cast<QWidget *>(m_commands), static_cast<QWidget *>(m_test),
                        static_cast<QWidget *>(m_resultsLabel), static_cast<QWidget *>(m_report) })
        w->setEnabled(serial);
}

void FrmCallerID::setDevice(const QString &name, const QString &port)
{
    m_deviceName = name;
    m_portPath = port;
}

void FrmCallerID::appendReport(const QString &t)
{
    // Moving to the end first keeps a click or selection in the box from placing new text in the
    // middle of the report.
    m_report->moveCursor(QTextCursor::End);
    m_report->insertPlainText(t);
    m_report->verticalScrollBar()->setValue(m_report->verticalScrollBar()->maximum());
}

QString FrmCallerID::report() const
{
    return m_report->toPlainText();
}

bool FrmCallerID::commandIsOneLine()
{
    // A carriage return ends a modem command: a pasted line break would make the service
    // send the modem a second command of its own.
    if (TypedText::isOneLine(m_commands->currentText()))
        return true;
    appendReport(
        kCrLf + text(858, "This text cannot hold a line break, a tab or another control character.")
        + kCrLf);
    m_commands->setFocus();
    return false;
}

void FrmCallerID::testCommand()
{
    // "ATZ" first, so the command meets a modem in its stored state, as the line service's
    // would after opening the device.
    m_clock.cancelTimer(m_answerTimer);
    m_clock.cancelTimer(m_nextTimer);
    m_answerTimer = m_nextTimer = 0;
    if (!commandIsOneLine())
        return;
    // A new queue replaces whatever an earlier test left.
    m_queue = { QStringLiteral("ATZ"), m_commands->currentText() };
    sendNext();
}

void FrmCallerID::sendNext()
{
    // Cleared first: this runs from the next timer's own callback, whose ID is spent by then.
    m_nextTimer = 0;
    if (m_queue.isEmpty())
        return;
    const QString command = m_queue.takeFirst();
    // If the port cannot be opened the rest of the test is abandoned; commConnect has already put
    // the reason in the report.
    if (!commConnect(command)) {
        m_queue.clear();
        return;
    }
    // A modem that never gives a final result costs at most kAnswerBoundMs (3000 ms); on time-out
    // the next command is sent anyway.
    m_answerTimer = m_clock.startTimer(kAnswerBoundMs, [this] {
        m_answerTimer = 0;
        answerFinished();
    });
}

bool FrmCallerID::commConnect(const QString &command)
{
    // The port is reopened for each command, and m_answer is cleared so a result code from the
    // previous answer cannot end this wait.
    if (m_port.isOpen())
        m_port.close();
    m_answer.clear();
    if (m_portPath.isEmpty() || !m_port.open(m_portPath, m_portSettings)) {
        QString why;
        // The port's error picks the message; when it gives none, as with NoError, the generic
        // message that names the port path is used.
        switch (m_port.error()) {
        case SerialPort::AlreadyOpen:
            why = QStringLiteral("Unable to connect to modem, port already open.") + kCrLf;
            break;
        case SerialPort::Busy:
            why = QStringLiteral("The device already open - ") + QString::number(m_port.error())
                + kCrLf + QStringLiteral("Make sure other application doesn't use the device.")
                + kCrLf;
            break;
        case SerialPort::NoError:
            break;
        default:
            why = QString::number(m_port.error()) + QLatin1Char(' ') + m_port.errorString() + kCrLf;
            break;
        }
        if (why.isEmpty())
            why = QStringLiteral("Cannot open comm port ") + m_portPath + kCrLf;
        appendReport(kCrLf + why);
        return false;
    }
    // A carriage return is what ends a command; the text typed cannot smuggle in a second one.
    QString line = command;
    line.remove(QLatin1Char('\r'));
    line.remove(QLatin1Char('\n'));
    // The command goes out as Latin-1 with a single CR, the end a modem expects.
    m_port.write(line.toLatin1() + '\r');
    return true;
}

void FrmCallerID::onReadyRead()
{
    const QByteArray bytes = m_port.readAll();
    if (bytes.isEmpty())
        return;
    // The modem ends its lines with CR LF and its echo with a lone CR; the report box wants
    // one line break for either.
    QByteArray shown = bytes;
    shown.replace("\r\n", "\n");
    shown.replace('\r', '\n');
    appendReport(QString::fromLatin1(shown));
    // A zero answer timer means no command is awaiting its result; the text is shown but not
    // collected.
    if (m_answerTimer == 0)
        return; // unsolicited text, a caller-ID report while the line rings
    // Bytes are collected so a result code split across two reads is still found; the whole
    // collection is scanned again each time, and trimmed() drops the CR on each line.
    m_answer += bytes;
    for (QByteArray line : m_answer.split('\n')) {
        line = line.trimmed();
        if (!line.isEmpty() && AtResults::isFinal(AtResults::classify(line))) {
            m_clock.cancelTimer(m_answerTimer);
            m_answerTimer = 0;
            answerFinished();
            return;
        }
    }
}

void FrmCallerID::answerFinished()
{
    // Later, not from inside the port's notification.
    if (!m_queue.isEmpty() && m_nextTimer == 0)
        m_nextTimer = m_clock.startTimer(0, [this] { sendNext(); });
}

void FrmCallerID::done(int result)
{
    // Timers, queue and port are stopped before the dialog closes, so nothing writes to the port
    // or to the report after the properties dialog takes over again.
    m_clock.cancelTimer(m_answerTimer);
    m_clock.cancelTimer(m_nextTimer);
    m_answerTimer = m_nextTimer = 0;
    m_queue.clear();
    if (m_port.isOpen())
        m_port.close();
    QDialog::done(result);
    // m_restored makes lineStateRequested go out once, even if done() is called again; without
    // setLineState the state sent is 1.
    if (!m_restored) {
        m_restored = true;
        emit lineStateRequested(m_lineState);
    }
}

} // namespace quorvel
