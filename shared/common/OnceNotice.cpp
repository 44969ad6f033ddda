/*
 * Writes a notice to stderr the first time its kind is seen, and remembers the kind so later
 * reports are dropped.
 */
#include "shared/common/OnceNotice.h"

#include <cerrno>
#include <cstdio>

namespace quorvel {

bool OnceNotice::report(const QString &kind, const QString &text)
{
    if (m_seen.contains(kind))
        return false;
    m_seen.insert(kind);
    const QByteArray line = QByteArray(program_invocation_short_name) + ": " + text.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
    return true;
}

} // namespace quorvel
