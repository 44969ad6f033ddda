/*
 * Builds an NcidSettings from the stored settings, with one catalogue read each for the switch,
 * the port, the bind address and the allow text.
 */
#include "service/ncid/NcidSettings.h"

#include "shared/settings/RegistryRoutines.h"
#include "shared/settings/SettingsCatalogue.h"

namespace quorvel {

NcidSettings NcidSettings::load(const RegistryRoutines &settings)
{
    NcidSettings s;
    s.enabled = catalogue::readBool(settings, catalogue::kNcidFeed);
    bool ok = true;
    s.port = quint16(catalogue::readNumber(settings, catalogue::kNcidPort, &ok));
    // When the port cannot be read as a number, its raw text is kept so it can be reported.
    if (!ok)
        s.badPort = catalogue::readText(settings, catalogue::kNcidPort);
    const QString bind = catalogue::readText(settings, catalogue::kNcidBind).trimmed();
    // A blank or all-space address keeps the default bind address.
    if (!bind.isEmpty())
        s.bind = bind;
    s.allow = catalogue::readText(settings, catalogue::kNcidAllow);
    return s;
}

} // namespace quorvel
