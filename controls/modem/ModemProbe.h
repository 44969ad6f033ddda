#pragma once

#include "controls/modem/ModemIdentityCache.h"
#include "controls/modem/Telephony.h"
#include "controls/modem/VoiceModemConfig.h"
#include "controls/serial/SerialPort.h"
#include "shared/modem/VoiceFormatList.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace quorvel {

class ModemChannel;

// What is known of the modem on one port.
struct ModemIdentity {
    QString path;
    LineDeviceCaps caps;
    bool identified = false; // asked this run (not only remembered)
    QList<VoiceCompression> methods; // AT+VSM=? answers
};

// Finding the modems and learning what each one is: the ports to look at, whether a modem
// answers there, its name and whether it does voice. Names are remembered in the identity
// cache, so a modem that another program holds right now keeps its name in the device list.
// All exchanges are blocking and bounded by the configured time-outs.
class ModemProbe {
public:
    explicit ModemProbe(const VoiceModemConfig &config);

    SerialPort::Settings portSettings() const;
    // The configured ports, else every match of the probe patterns (ttyACM10 after ttyACM9).
    QStringList candidatePaths() const;
    bool configured() const { return !m_config.ports.isEmpty(); }

    // Asks the modem on `identity.path` what it is. False when the port is not worth listing:
    // nothing answers there and it is neither remembered nor configured.
    bool probe(ModemIdentity &identity);
    // Maker, model, voice classes and formats, through a channel that is open already.
    bool identify(ModemIdentity &identity, ModemChannel &channel);
    // "AT" until OK; a modem left transmitting by a program that died is brought back first.
    static bool wakeUp(ModemChannel &channel, int boundMs);

private:
    const VoiceModemConfig &m_config;
    ModemIdentityCache m_identityCache;
};

} // namespace quorvel
