#pragma once

#include "controls/modem/VoiceModemConfig.h"
#include "desktop/settings/ModemList.h"

#include <memory>

class QThread;

namespace quorvel {

// The modems the way the line service finds them: the ports of "ModemPorts", else every
// /dev/ttyACM* and /dev/ttyUSB*, each asked what it is. A port the service holds right now
// cannot be asked; it keeps the name remembered when the service identified it, so the stored
// choice still matches. The probing runs on a thread of its own.
class ProbedModemList final : public ModemList {
    Q_OBJECT
public:
    explicit ProbedModemList(VoiceModemConfig config, QObject *parent = nullptr);
    ~ProbedModemList() override;

    void refresh() override;
    QList<ModemListEntry> entries() const override { return m_entries; }
    bool busy() const { return m_thread != nullptr; }

private:
    static QList<ModemListEntry> probeAll(const VoiceModemConfig &config);
    void finish(const QList<ModemListEntry> &found);

    VoiceModemConfig m_config;
    QList<ModemListEntry> m_entries;
    QThread *m_thread = nullptr;
    bool m_again = false;
};

} // namespace quorvel
