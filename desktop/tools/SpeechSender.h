#pragma once

#include <QStringList>

namespace quorvel {

// The line service's speech channel as the desktop's windows see it ("Say", "StopSay",
// "MakeWave"). The service proxy is the real one; tests record what was sent.
class SpeechSender {
public:
    virtual ~SpeechSender() = default;
    // Sends one speech request (its fields joined by CR LF). False when the service does not
    // listen: nothing was sent.
    virtual bool sendSpeech(const QStringList &fields) = 0;
};

} // namespace quorvel
