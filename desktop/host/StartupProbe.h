#pragma once

#include <QString>

namespace quorvel {

// What the start-up asks of the machine: the sound device to preset, and whether speech works.
class StartupProbe {
public:
    virtual ~StartupProbe() = default;
    // Name of playback device 0: the first ALSA playback device, or "null" when there is none.
    virtual QString firstPlaybackDevice() = 0;
    // True when the speech engine initialises with its voice data.
    virtual bool speechEngineInstalled() = 0;
};

// The real machine: ALSA's device hints and espeak-ng.
class SystemStartupProbe final : public StartupProbe {
public:
    QString firstPlaybackDevice() override;
    bool speechEngineInstalled() override;
};

} // namespace quorvel
