#pragma once

#include "controls/modem/Telephony.h"

#include <QList>
#include <QObject>
#include <QString>

namespace quorvel {

// One modem the line service can use: its name as the device list shows it and the service
// stores it, and the serial port it sits on.
struct ModemListEntry {
    QString port;
    LineDeviceCaps caps;
    // A modem the line service can answer calls with: a telephony line that does voice.
    bool recommended() const { return caps.telephony && caps.voice; }
};

// The modems found on this machine. Finding them talks to serial ports, which takes seconds,
// so it runs away from the window: refresh() returns at once and `listed` follows.
class ModemList : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~ModemList() override = default;

    virtual void refresh() = 0;
    // What the last finished refresh found.
    virtual QList<ModemListEntry> entries() const = 0;

signals:
    void listed();
};

} // namespace quorvel
