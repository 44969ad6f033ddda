/*
 * Writes channel transport faults to the journal and to standard error. watch connects a channel's
 * transportError signal to report. Each distinct description is written once, and after
 * kMaxDistinct distinct faults the log writes one closing notice and then falls silent.
 */
#include "shared/channel/ChannelFaultLog.h"

#include "shared/channel/Channel.h"

#include <cstdio>

namespace quorvel {

ChannelFaultLog::ChannelFaultLog(Writer journal, Writer errorOutput, QObject *parent)
    : QObject(parent)
    , m_journal(std::move(journal))
    , m_errorOutput(std::move(errorOutput))
{
    // The default writer sends UTF-8 plus a newline to stderr and flushes it at once.
    if (!m_errorOutput) {
        m_errorOutput = [](const QString &line) {
            const QByteArray bytes = line.toUtf8() + '\n';
            std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
            std::fflush(stderr);
        };
    }
}

void ChannelFaultLog::watch(Channel *channel)
{
    if (channel)
        connect(channel, &Channel::transportError, this, &ChannelFaultLog::report);
}

void ChannelFaultLog::report(const QString &description)
{
    if (m_silenced || m_seen.contains(description))
        return;
    QString text = description;
    // With 64 descriptions already seen, the next new one is replaced by the notice. Every later
    // call then returns early.
    if (m_seen.size() >= kMaxDistinct) {
        m_silenced = true;
        text = QStringLiteral("more channel faults follow; they are no longer reported");
    }
    m_seen.insert(description);
    // A peer chose some of this text: keep it on one line.
    for (QChar &c : text) {
        if (c.category() == QChar::Other_Control)
            c = u' ';
    }
    // The journal writer may be empty, but the error output is always set by the constructor.
    if (m_journal)
        m_journal(text);
    m_errorOutput(QStringLiteral("channel: ") + text);
}

} // namespace quorvel
