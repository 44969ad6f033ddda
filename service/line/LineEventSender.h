#pragma once

#include "shared/call/CallOptions.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace quorvel {

// Every line and call event the service reports to the desktop, with its fields in the order
// the desktop reads them: line and call events on 407, caller ID on 409, the call's end on 410
// and 407. The channels themselves stay with the caller, which hands each message to `send`.
class LineEventSender {
public:
    // Sends one message (its fields, name first) on the numbered channel.
    using Send = std::function<void(int channel, const QStringList &fields)>;
    // The telephony line's current device index, the second field of every message.
    using LineIndex = std::function<int()>;

    // The caller of one call as the desktop shows it, with the options that say how.
    struct Caller {
        QString name;
        QString number;
        QString contactName; // empty when no contact matched
        QString picture;
    };

    LineEventSender(Send send, LineIndex lineIndex);

    void lineStatus(int status, bool automaticMode, const QStringList &supported = {}) const;
    void tapiIncoming() const;
    void commIncoming() const;
    void ring(int count) const;
    // "Tapi_CID" goes on its own channel; "Comm_CID" with the other events.
    void tapiCallerId(const Caller &caller, const CallOptions &options) const;
    void commCallerId(const Caller &caller, const CallOptions &options) const;
    void connected() const;
    void dialing() const;
    void playGreet() const;
    // A message (or the call) is being recorded.
    void recMessage() const;
    // The end of a call the telephony line held: the idle channel first, then the events.
    void tapiIdle(const QString &callKind) const;
    // The end of a call that never left the serial port.
    void commIdle() const;

    QString lineIndexText() const;

private:
    QStringList callerIdFields(const QString &message, const Caller &caller,
                               const CallOptions &options) const;

    Send m_send;
    LineIndex m_lineIndex;
};

} // namespace quorvel
