/*
 * Answers the start-up questions from the real machine: the first of ALSA's playback device names,
 * and whether an espeak-ng engine reports itself available.
 */
#include "desktop/host/StartupProbe.h"

#include "controls/audio/AlsaPcm.h"
#include "controls/speech/EspeakEngine.h"

namespace quorvel {

QString SystemStartupProbe::firstPlaybackDevice()
{
    const QStringList names = AlsaPcm::deviceNames(AlsaPcm::Direction::Playback);
    return names.isEmpty() ? QStringLiteral("null") : names.constFirst();
}

bool SystemStartupProbe::speechEngineInstalled()
{
    EspeakEngine engine(nullptr);
    return engine.isAvailable();
}

} // namespace quorvel
