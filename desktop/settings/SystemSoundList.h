#pragma once

#include "desktop/settings/SoundDeviceList.h"

namespace quorvel {

// The machine's playback devices as the wave layer sees them: ALSA's playback PCMs, with the
// file device first when QUORVEL_AUDIO_DIR is set and "null" last.
class SystemSoundList final : public SoundDeviceList {
public:
    QStringList outputNames() const override;
};

} // namespace quorvel
