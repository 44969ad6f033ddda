/*
 * Splits client bytes into lines at LF, dropping one CR before it, and carries the unfinished tail
 * in m_partial to the next feed. Once a line or a tail passes kMaxClientLine, the reader stays
 * overflowed and every later feed returns nothing.
 */
#include "shared/ncid/NcidLineReader.h"

namespace quorvel {

QList<QByteArray> NcidLineReader::feed(const QByteArray &bytes)
{
    QList<QByteArray> lines;
    if (m_overflowed)
        return lines;
    qsizetype start = 0;
    for (;;) {
        const qsizetype lf = bytes.indexOf('\n', start);
        if (lf < 0)
            break;
        QByteArray l = m_partial + bytes.mid(start, lf - start);
        m_partial.clear();
        if (l.endsWith('\r'))
            l.chop(1);
        // Lines completed earlier in the same feed are still returned.
        if (l.size() > NcidText::kMaxClientLine) {
            m_overflowed = true;
            return lines;
        }
        lines.append(l);
        start = lf + 1;
    }
    m_partial += bytes.mid(start);
    if (m_partial.size() > NcidText::kMaxClientLine) {
        m_overflowed = true;
        m_partial.clear();
    }
    return lines;
}

} // namespace quorvel
