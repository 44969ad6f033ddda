#include "desktop/settings/ProbedModemList.h"

#include "controls/modem/ModemProbe.h"

#include <QThread>

namespace quorvel {

ProbedModemList::ProbedModemList(VoiceModemConfig config, QObject *parent)
    : ModemList(parent)
    , m_config(std::move(config))
{
    // The desktop never plays into the line.
    m_config.audioRegistry = nullptr;
}

ProbedModemList::~ProbedModemList()
{
    // Every exchange of the probe is bounded, so this wait is too.
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
    }
}

QList<ModemListEntry> ProbedModemList::probeAll(const VoiceModemConfig &config)
{
    ModemProbe probe(config);
    QList<ModemListEntry> found;
    for (const QString &path : probe.candidatePaths()) {
        ModemIdentity identity;
        identity.path = path;
        if (probe.probe(identity))
            found.append({ path, identity.caps });
    }
    return found;
}

void ProbedModemList::refresh()
{
    if (m_thread) {
        // A modem plugged in meanwhile would be missed: look again once this round is done.
        m_again = true;
        return;
    }
    const VoiceModemConfig config = m_config;
    m_thread = QThread::create([this, config] {
        const QList<ModemListEntry> found = probeAll(config);
        QMetaObject::invokeMethod(
            this, [this, found] { finish(found); }, Qt::QueuedConnection);
    });
    m_thread->start();
}

void ProbedModemList::finish(const QList<ModemListEntry> &found)
{
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
        m_thread = nullptr;
    }
    m_entries = found;
    emit listed();
    if (m_again) {
        m_again = false;
        refresh();
    }
}

} // namespace quorvel
