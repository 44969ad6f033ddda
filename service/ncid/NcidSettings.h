#pragma once

#include <QString>

namespace quorvel {

class RegistryRoutines;

// "Properties\TabInternetAccess": the network caller-ID feed. Off unless switched on.
struct NcidSettings {
    static constexpr quint16 kDefaultPort = 3333;

    bool enabled = false; // "chkNcidFeed"
    quint16 port = kDefaultPort; // "txtNcidPort"
    QString bind = QStringLiteral("127.0.0.1"); // "txtNcidBind"
    QString allow; // "txtNcidAllow"
    // The port text when it was not a port number (the default is used then).
    QString badPort;

    static NcidSettings load(const RegistryRoutines &settings);
    bool operator==(const NcidSettings &o) const
    {
        return enabled == o.enabled && port == o.port && bind == o.bind && allow == o.allow;
    }
};

} // namespace quorvel
