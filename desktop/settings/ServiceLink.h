#pragma once

#include <QStringList>

namespace quorvel {

// The line service's three channels as the settings dialogs see them: commands (408), control
// messages (405) and speech requests (406). Each send is false when the service does not
// listen; nothing was sent then.
class ServiceLink {
public:
    virtual ~ServiceLink() = default;
    virtual bool sendCommand(const QStringList &fields) = 0;
    virtual bool sendControl(const QStringList &fields) = 0;
    virtual bool sendSpeech(const QStringList &fields) = 0;
};

} // namespace quorvel
