#pragma once

#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace quorvel {

// The networks whose hosts may read the caller-ID feed ("txtNcidAllow": addresses or networks
// in CIDR form, separated by ";", "," or blanks). Empty means loopback only, so a feed switched
// on without further thought never reaches the local network.
class NcidAllowList {
public:
    static NcidAllowList parse(const QString &text);

    bool allows(const QHostAddress &peer) const;
    // Entries that are neither an address nor a network; they allow nothing.
    QStringList rejected() const { return m_rejected; }
    bool loopbackOnly() const { return m_nets.isEmpty(); }

private:
    QList<QPair<QHostAddress, int>> m_nets;
    QStringList m_rejected;
};

} // namespace quorvel
