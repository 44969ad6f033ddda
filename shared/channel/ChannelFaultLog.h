#pragma once

#include <QObject>
#include <QSet>
#include <QString>

#include <functional>

namespace quorvel {

class Channel;

// Keeps the faults the channel endpoints report where someone will read them: the program's
// journal and its standard error (which the service manager keeps). Each distinct fault is
// written once, and a peer that provokes faults without end only gets a bounded number of
// lines out of it.
class ChannelFaultLog : public QObject {
    Q_OBJECT
public:
    using Writer = std::function<void(const QString &line)>;

    // Distinct faults written before the log falls silent.
    static constexpr int kMaxDistinct = 64;

    // `journal` gets the fault text; `errorOutput` gets a whole line for standard error. An
    // empty `errorOutput` writes to the process's stderr.
    explicit ChannelFaultLog(Writer journal, Writer errorOutput = Writer(),
                             QObject *parent = nullptr);

    // Reports what `channel` raises from now on.
    void watch(Channel *channel);
    void report(const QString &description);

private:
    Writer m_journal;
    Writer m_errorOutput;
    QSet<QString> m_seen;
    bool m_silenced = false;
};

} // namespace quorvel
