/*
 * Reads the remote-access options into a new value, one field per catalogue Setting, with readText
 * for codes, keys and spoken texts and readBool for the two permissions. No subkey is set here, so
 * the caller must point settings at the key that holds these values.
 */
#include "service/line/RemoteAccessOptions.h"

#include "shared/settings/RegistryRoutines.h"
#include "shared/settings/SettingsCatalogue.h"

namespace quorvel {

RemoteAccessOptions RemoteAccessOptions::load(const RegistryRoutines &settings)
{
    using namespace catalogue;
    auto text = [&settings](const Setting &s) { return readText(settings, s); };
    auto flag = [&settings](const Setting &s) { return readBool(settings, s); };

    RemoteAccessOptions o;
    o.digitsToEnter = text(kAccessCode);
    o.confirmDigit = text(kAccessConfirmKey);
    o.allowRemoteAccess = flag(kAllowRemoteAccess);
    o.allowCallerIDAccess = flag(kAllowCallerIdAccess);
    o.accessName = text(kAccessCallerName);
    o.accessNumber = text(kAccessCallerNumber);

    o.welcomeText = text(kAccessWelcomeText);
    o.beforeText = text(kAccessBeforeText);
    o.afterText = text(kAccessAfterText);

    // The six menu keys are kept as text, exactly as readText returns them.
    o.keys.first = text(kAccessFirstKey);
    o.keys.next = text(kAccessNextKey);
    o.keys.prev = text(kAccessPrevKey);
    o.keys.exit = text(kAccessExitKey);
    o.keys.play = text(kAccessPlayKey);
    o.keys.del = text(kAccessDeleteKey);
    return o;
}

} // namespace quorvel
