#include "service/ncid/NcidSettings.h"

#include "shared/settings/RegistryRoutines.h"

namespace quorvel {

NcidSettings NcidSettings::load(const RegistryRoutines &settings)
{
    RegistryRoutines reg(settings.store());
    reg.setKeyRoot(settings.keyRoot());
    reg.setSubkey(kSection);
    NcidSettings s;
    bool ok = false;
    s.enabled = settingToBool(reg.getRegistryValue(QStringLiteral("chkNcidFeed")), &ok) && ok;
    const QString port = reg.getRegistryValue(QStringLiteral("txtNcidPort"), QString()).trimmed();
    if (!port.isEmpty()) {
        const uint p = port.toUInt(&ok);
        if (ok && p >= 1 && p <= 65535)
            s.port = quint16(p);
        else
            s.badPort = port;
    }
    const QString bind = reg.getRegistryValue(QStringLiteral("txtNcidBind"), QString()).trimmed();
    if (!bind.isEmpty())
        s.bind = bind;
    s.allow = reg.getRegistryValue(QStringLiteral("txtNcidAllow"), QString());
    return s;
}

} // namespace quorvel
