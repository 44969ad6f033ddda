#pragma once

#include "desktop/tools/RecentNumbers.h"
#include "shared/common/Clock.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

class QComboBox;
class QLabel;
class QMessageBox;
class QPushButton;

namespace quorvel {

class CommandSender;
class TranslationTable;

// Places a call through the line the service owns: the number goes to the service, which
// dials; the host feeds the call's progress back through setDialing, callConnected, callEnded.
class FrmDialer : public QWidget {
    Q_OBJECT
public:
    // `recentFile` is the data home's "DialCalls".
    FrmDialer(CommandSender &sender, const QString &recentFile, const TranslationTable &texts,
              const Clock &clock, QWidget *parent = nullptr);
    ~FrmDialer() override;

    // The line is dialling: no second call can be placed.
    void setDialing();
    // The placed call is connected. A recorded call counts its duration once the user has
    // closed the notice.
    void callConnected(bool recorded);
    // The call ended: buttons back, duration reset.
    void callEnded();
    // Optional commands the service acts on; "CallOutRec" enables the recorded call.
    void setSupportedCommands(const QStringList &names);

    QString statusText() const;
    int seconds() const { return m_seconds; }

    // "0:01:05": hours without leading zeros, minutes and seconds in two digits.
    static QString durationText(int seconds);

signals:
    // A call command reached the service.
    void callPlaced(bool recorded);

private:
    void fillNumbers();
    void placeCall(bool recorded);
    void startTicking();
    void stopTicking();
    void onTick();
    void applyEnabled();

    CommandSender &m_sender;
    RecentNumbers m_recent;
    const TranslationTable &m_texts;
    const Clock &m_clock;

    QComboBox *m_number = nullptr;
    QPushButton *m_standard = nullptr;
    QPushButton *m_recorded = nullptr;
    QPushButton *m_recordPicture = nullptr;
    QPushButton *m_end = nullptr;
    QLabel *m_status = nullptr;
    QPointer<QMessageBox> m_readyBox;

    Clock::TimerId m_tick = 0;
    int m_seconds = 0;
    bool m_dialing = false;
    bool m_recordOffered = false;
};

} // namespace quorvel
