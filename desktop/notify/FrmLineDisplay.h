#pragma once

#include <QStringList>
#include <QWidget>

class QLabel;
class QToolButton;

namespace quorvel {

class CommandSender;
class RegistryRoutines;
class TranslationTable;

// The call controller: who is calling, and the five commands that take the call over by hand.
// It keeps no call state of its own; the host feeds it the proxy's call status and record flag
// through rangButtons() and applies recCallChanged() back to the proxy.
class FrmLineDisplay : public QWidget {
    Q_OBJECT
public:
    FrmLineDisplay(CommandSender &sender, const RegistryRoutines &settings,
                   const TranslationTable &texts, QWidget *parent = nullptr);

    // Which buttons can be pressed for `callStatus` ("INCOME", "ANSWERED", "NOTHING"), and
    // whether the record button is pressed in.
    void rangButtons(const QString &callStatus, bool recCall);
    // Optional commands the service said it acts on ("RecCall", "StopProc"). A button whose
    // command the service would ignore stays disabled.
    void setSupportedCommands(const QStringList &names);
    void setCaller(const QString &name, const QString &number, const QString &contact,
                   const QString &picturePath);
    void setStatusText(const QString &text);

signals:
    // The record command reached the service.
    void recCallChanged(bool on);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void onRecordToggled(bool on);
    void send(const QString &command);
    void applyEnabled();
    QToolButton *makeButton(const QString &name, int entry, int icon);

    CommandSender &m_sender;
    const RegistryRoutines &m_settings;
    const TranslationTable &m_texts;

    QLabel *m_name = nullptr;
    QLabel *m_number = nullptr;
    QLabel *m_contact = nullptr;
    QLabel *m_picture = nullptr;
    QLabel *m_status = nullptr;
    QToolButton *m_record = nullptr;
    QToolButton *m_answer = nullptr;
    QToolButton *m_drop = nullptr;
    QToolButton *m_ring = nullptr;
    QToolButton *m_stop = nullptr;

    QString m_callStatus = QStringLiteral("NOTHING");
    QStringList m_supported;
};

} // namespace quorvel
