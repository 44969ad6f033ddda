#include "controls/modem/VoiceModemConfig.h"

#include "shared/settings/RegistryRoutines.h"
#include "shared/settings/SettingsCatalogue.h"

#include <QFileInfo>

namespace quorvel {

VoiceModemConfig VoiceModemConfig::fromSettings(RegistryRoutines settings)
{
    VoiceModemConfig config;
    const QString ports = catalogue::readText(settings, catalogue::kModemPorts);
    for (const QString &p : ports.split(';', Qt::SkipEmptyParts)) {
        const QString path = p.trimmed();
        if (!path.isEmpty() && !config.ports.contains(path))
            config.ports.append(path);
    }
    // A cadence shorter than 3 s or longer than a minute is a typing error, not a line: the
    // catalogue's range gives the default then.
    config.ringTimeoutMs = catalogue::readNumber(settings, catalogue::kModemRingTimeout) * 1000;
    config.identityCacheFile
        = QFileInfo(settings.filePath()).absolutePath() + QStringLiteral("/ModemIdentities.txt");
    return config;
}

} // namespace quorvel
