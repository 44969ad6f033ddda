#pragma once

#include "shared/ncid/NcidText.h"

#include <QByteArray>
#include <QList>

namespace quorvel {

// Splits what a feed client sends into lines (LF or CR LF). Clients have nothing to say that the
// feed acts on, but a line that never ends would grow without bound: past kMaxClientLine bytes
// the reader reports an overflow and the connection is closed.
class NcidLineReader {
public:
    // Appends bytes and returns the complete lines they finish, without their line ends.
    QList<QByteArray> feed(const QByteArray &bytes);
    bool overflowed() const { return m_overflowed; }
    int pending() const { return int(m_partial.size()); }

private:
    QByteArray m_partial;
    bool m_overflowed = false;
};

} // namespace quorvel
