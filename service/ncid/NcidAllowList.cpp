/*
 * Reads the allow-list text and checks peers against it. parse splits on runs of ";", "," and
 * whitespace. An entry containing "/" is read as a subnet; any other entry is read as one host,
 * which becomes a /32 or /128 network. Entries that fail either way go to the rejected list.
 * allows turns an IPv4-mapped peer back into IPv4 before testing it against the networks.
 */
#include "service/ncid/NcidAllowList.h"

#include <QRegularExpression>

namespace quorvel {

NcidAllowList NcidAllowList::parse(const QString &text)
{
    NcidAllowList list;
    static const QRegularExpression separators(QStringLiteral("[;,\\s]+"));
    for (const QString &entry : text.split(separators, Qt::SkipEmptyParts)) {
        QPair<QHostAddress, int> net;
        if (entry.contains('/')) {
            net = QHostAddress::parseSubnet(entry);
        } else {
            const QHostAddress a(entry);
            if (!a.isNull())
                net = { a, a.protocol() == QAbstractSocket::IPv6Protocol ? 128 : 32 };
        }
        // A failed parseSubnet returns a null address with length -1, and a bad single address
        // leaves net default-constructed; either way the entry is rejected.
        if (net.first.isNull() || net.second < 0)
            list.m_rejected.append(entry);
        else
            list.m_nets.append(net);
    }
    return list;
}

bool NcidAllowList::allows(const QHostAddress &peer) const
{
    // An IPv4 client reaching a dual-stack socket shows as ::ffff:a.b.c.d.
    QHostAddress address = peer;
    bool ok = false;
    // ok is set only for an IPv4-mapped IPv6 address, so a plain IPv6 peer is tested as it stands.
    const quint32 v4 = peer.toIPv4Address(&ok);
    if (ok)
        address = QHostAddress(v4);
    // Rejected entries add no networks, so a text made only of bad entries also allows loopback
    // alone.
    if (m_nets.isEmpty())
        return address.isLoopback();
    for (const auto &net : m_nets)
        if (address.isInSubnet(net))
            return true;
    return false;
}

} // namespace quorvel
