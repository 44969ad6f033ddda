/*
 * Lists the names of the system's playback outputs in the order SoundDevice::systemOutputs returns
 * them.
 */
#include "desktop/settings/SystemSoundList.h"

#include "controls/audio/SoundDevice.h"

namespace quorvel {

QStringList SystemSoundList::outputNames() const
{
    QStringList names;
    for (const SoundDevice &device : SoundDevice::systemOutputs())
        names.append(device.name);
    return names;
}

} // namespace quorvel
