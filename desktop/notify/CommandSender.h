#pragma once

#include <QStringList>

namespace quorvel {

// The line service's command channel as the call windows see it. The service proxy is the real
// one; tests record what was sent.
class CommandSender {
public:
    virtual ~CommandSender() = default;
    // Sends one command (its fields joined by CR LF). False when the service does not listen:
    // nothing was sent.
    virtual bool sendCommand(const QStringList &fields) = 0;
};

} // namespace quorvel
