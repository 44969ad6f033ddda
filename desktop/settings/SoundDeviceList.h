#pragma once

#include <QStringList>

namespace quorvel {

// The local playback devices, by name, in the order the wave layer numbers them.
class SoundDeviceList {
public:
    virtual ~SoundDeviceList() = default;
    virtual QStringList outputNames() const = 0;
};

} // namespace quorvel
