#pragma once

#include "controls/serial/SerialPort.h"
#include "shared/common/Clock.h"
#include "shared/settings/RegistryRoutines.h"

#include <QDialog>
#include <QStringList>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace quorvel {

class TranslationTable;

// How the line service learns caller ID: from the modem driver, or from the text the modem
// prints on its serial port once a command has switched that report on. For the second way the
// user picks the command and tries it on the modem's port; the properties dialog takes the line
// off first so the port is free, and this dialog asks for the line state back when it closes.
class FrmCallerID : public QDialog {
    Q_OBJECT
public:
    // How long one command may take to answer before the next one is sent anyway.
    static constexpr int kAnswerBoundMs = 3000;

    FrmCallerID(RegistryRoutines settings, const TranslationTable &texts, const Clock &clock,
                QString commandsFile, SerialPort::Settings portSettings, QWidget *parent = nullptr);
    ~FrmCallerID() override;

    // The modem the properties dialog chose: its name and serial port.
    void setDevice(const QString &name, const QString &port);
    // The line state to send when the dialog closes: 0 on, 1 off, 2 automatic.
    void setLineState(int state) { m_lineState = state; }
    void appendReport(const QString &text);
    QString report() const;
    bool portOpen() const { return m_port.isOpen(); }

    // The commands of the command list file: one a line, without empty lines and comments
    // (lines that start with an apostrophe).
    static QStringList parseCommandList(const QByteArray &bytes);

    void done(int result) override;

signals:
    // The line state to restore; sent once, when the dialog closes.
    void lineStateRequested(int state);

private:
    void fillCommandList();
    void applyEnabling();
    void testCommand();
    // False, and the report says why, when the typed command holds a control character.
    bool commandIsOneLine();
    void sendNext();
    bool commConnect(const QString &command);
    void onReadyRead();
    void answerFinished();
    QString text(int entry, const char *fallback) const;

    RegistryRoutines m_settings;
    const TranslationTable &m_texts;
    const Clock &m_clock;
    QString m_commandsFile;
    SerialPort::Settings m_portSettings;
    SerialPort m_port;
    QString m_deviceName;
    QString m_portPath;
    int m_lineState = 1;
    bool m_restored = false;

    QStringList m_queue; // commands of this test still to send
    QByteArray m_answer; // what came since the last command went out
    Clock::TimerId m_answerTimer = 0;
    Clock::TimerId m_nextTimer = 0;

    QRadioButton *m_tapi = nullptr;
    QRadioButton *m_atCommands = nullptr;
    QLabel *m_explain = nullptr;
    QLabel *m_commandsLabel = nullptr;
    QComboBox *m_commands = nullptr;
    QPushButton *m_test = nullptr;
    QLabel *m_resultsLabel = nullptr;
    QPlainTextEdit *m_report = nullptr;
};

} // namespace quorvel
