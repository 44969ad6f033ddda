/*
 * Builds the machine's output and input device lists in the order that SoundDevice documents, from
 * the QUORVEL_AUDIO_DIR folder and ALSA's playback or capture PCM names.
 */
#include "controls/audio/SoundDevice.h"
#include "controls/audio/AlsaPcm.h"

namespace quorvel {

namespace {

QString virtualSoundFolder()
{
    return qEnvironmentVariable("QUORVEL_AUDIO_DIR");
}

} // namespace

QList<SoundDevice> SoundDevice::systemOutputs()
{
    QList<SoundDevice> list;
    const QString folder = virtualSoundFolder();
    // An unset or empty QUORVEL_AUDIO_DIR leaves out the file device.
    if (!folder.isEmpty())
        list << file(folder);
    for (const QString &name : AlsaPcm::deviceNames(AlsaPcm::Direction::Playback))
        list << alsa(name);
    list << null();
    return list;
}

QList<SoundDevice> SoundDevice::systemInputs()
{
    QList<SoundDevice> list;
    const bool headless = !virtualSoundFolder().isEmpty();
    // Headless: silence comes first, the file device second, and no null is added at the end.
    if (headless)
        list << null() << file(virtualSoundFolder());
    for (const QString &name : AlsaPcm::deviceNames(AlsaPcm::Direction::Capture))
        list << alsa(name);
    if (!headless)
        list << null();
    return list;
}

} // namespace quorvel
