#pragma once

#include <QSet>
#include <QString>

namespace quorvel {

// Failures that would otherwise pass in silence (a journal or a store that cannot be written)
// go to stderr, which systemd keeps, once per kind: a data home that turned read-only must
// not fill the system log with one line per call. Not locked: its owner serializes the calls.
class OnceNotice {
public:
    // Writes "<program>: <text>" to stderr unless `kind` was reported before by this object.
    // True when it wrote.
    bool report(const QString &kind, const QString &text);

private:
    QSet<QString> m_seen;
};

} // namespace quorvel
