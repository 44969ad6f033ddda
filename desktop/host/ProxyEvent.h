#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace quorvel {

// One message from the line service, split and classified for the proxy. Which handler runs is
// decided from the channel and field 0 alone; each handler reads its values through the
// accessors below, which answer "absent" for a missing field or a value of the wrong kind so
// that only the steps needing that value are skipped.
struct ProxyEvent {
    enum class Kind {
        Ignored,
        Incoming, // "Tapi_Incomming", "Comm_Incomming"
        CallerId, // "Tapi_CID", "Comm_CID"
        Connected,
        Disconnected,
        Idle, // "Tapi_Idle"
        CommIdle, // "Comm_Idle"
        MonitorDigit,
        Ring,
        PlayGreet,
        RecMessage,
        RecCall,
        LineStatus,
        Mail,
        Dialing,
        UnloadMe,
        ShowMe, // another copy was started: the running one comes to the front
    };

    Kind kind = Kind::Ignored;
    // The serial caller-ID form of the message ("Comm_...").
    bool serial = false;
    QStringList fields;

    // Field i, or nothing when the message is shorter.
    std::optional<QString> text(int i) const;
    // Field i as a decimal number; nothing when absent or not a number.
    std::optional<int> number(int i) const;
    // Field i as "True"/"False" (any case) or a number (non-zero = true).
    std::optional<bool> flag(int i) const;

    // Splits `message` (fields joined by CR LF) and decides what it is on `channel`. 409 acts only
    // on "Tapi_CID", 410 only on "Tapi_Idle"; 407 knows every name; other channels nothing.
    static ProxyEvent decide(int channel, const QString &message);
};

} // namespace quorvel
