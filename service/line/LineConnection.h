#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace quorvel {

class CommControl;
class FrmMain;
class Journal;
class SerialCallSink;
class Telephony;
class Wave;

// The modem line itself: which device it opens, whether the modem driver or the serial port
// listens for calls, the takeover of a call from the port and the bounded waits for either to
// let go. What the line is for (calls, schedule, reports) stays with the line form.
class LineConnection {
public:
    // Bound of the waits for the modem and the serial port to report closed.
    static constexpr int kCloseWaitTenths = 50;
    // Attempts of the takeover from the serial port: the first and ten retries.
    static constexpr int kTakeoverAttempts = 11;

    // `sink` takes the serial port's calls once the port listens.
    LineConnection(FrmMain &main, SerialCallSink &sink);
    ~LineConnection();

    // The device by its stored name (the name of the device taken is stored back) and the
    // caller-ID source. Returns the device index to open.
    int chooseDevice();
    // Opens the chosen device; in serial caller-ID mode the port then takes the modem over.
    void open(int index);
    // The modem driver already listens: the line counts as open again.
    void markOpen();
    // Closes the port and the telephony line, without reporting.
    void close();
    // The modem was unplugged: nothing listens until it returns.
    void lost();
    // The telephony line takes the call from the serial port.
    void takeOver();
    // The port gets the modem back after a call the telephony line held.
    void handBack();

    // The line listens for calls or holds one.
    bool listens() const;
    // 0 when open, 1 when closed.
    int status() const { return m_status; }
    void setClosed();
    bool isOpen() const { return m_open; }
    bool tapiCallerID() const { return m_tapiCallerID; }
    int commPort() const { return m_commPort; }
    int lineDevice() const { return m_lineDevice; }
    CommControl *comm() const { return m_comm.get(); }
    // The serial form goes before the rest of the line form it reports to.
    void releaseComm();
    // True once after the opening beep played: its end is not a call's.
    bool takeSkipPlayDone();

private:
    bool serialListening() const;
    bool ensureCommControl();
    // Waits (without letting events in) until `stillOpen` turns false; journals a timeout.
    void waitClosed(const std::function<bool()> &stillOpen, const QString &what,
                    const QString &tag) const;
    void journal(const QString &text, long long code = 0, const QString &tag = QString()) const;

    FrmMain &m_main;
    SerialCallSink &m_sink;
    Telephony *m_tapi;
    Wave *m_localWave;
    const Journal &m_journal;
    std::unique_ptr<CommControl> m_comm;

    int m_status = 1;
    bool m_open = false;
    bool m_tapiCallerID = true;
    int m_commPort = 0;
    QString m_modemCommand;
    int m_lineDevice = 0;
    bool m_skipPlayDone = false;
    // The device details last journalled; the same details are not journalled again.
    QStringList m_journalledDetails;
};

} // namespace quorvel
