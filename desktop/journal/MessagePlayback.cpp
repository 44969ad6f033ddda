/*
 * Plays voice messages through the Wave layer on the sound device named in the settings, tracking
 * the playing file in m_path, whose being empty means nothing plays. Both stop() and the wave's
 * playDone end a playback and announce it through playingChanged once; release() stops playback
 * when the given file or folder holds the playing message.
 */
#include "desktop/journal/MessagePlayback.h"

#include "controls/audio/Wave.h"
#include "shared/settings/SettingsCatalogue.h"

#include <QFileInfo>

namespace quorvel {

MessagePlayback::MessagePlayback(Wave &wave, const RegistryRoutines &settings, QObject *parent)
    : QObject(parent)
    , m_wave(wave)
    , m_settings(settings)
{
    connect(&m_wave, &Wave::playDone, this, &MessagePlayback::onPlayDone);
}

MessagePlayback::~MessagePlayback()
{
    if (isPlaying()) {
        // m_path is cleared before stopping, so onPlayDone returns early and nothing is emitted
        // from a dying object.
        m_path.clear();
        m_wave.stopPlay();
    }
}

int MessagePlayback::outputDevice() const
{
    const QString name = catalogue::readText(m_settings, catalogue::kSoundDevice);
    // Device names are compared exactly; the first match wins.
    for (int i = 0; i < m_wave.outputDeviceCount(); ++i) {
        if (m_wave.outputDeviceName(i) == name)
            return i;
    }
    return 0;
}

int MessagePlayback::play(const QString &path)
{
    stop();
    m_error.clear();
    const int code = m_wave.playFile(path, outputDevice());
    if (code != 0) {
        m_error = m_wave.playErrorText(code);
        // On failure m_path stays empty, so nothing counts as playing.
        return code;
    }
    m_path = path;
    emit playingChanged(m_path);
    return 0;
}

void MessagePlayback::stop()
{
    if (!isPlaying())
        return;
    // stopPlay reports the end through playDone before it returns.
    m_wave.stopPlay();
    // When playDone already cleared m_path this is skipped, so the stop is announced only once.
    if (isPlaying()) {
        m_path.clear();
        emit playingChanged(QString());
    }
}

void MessagePlayback::release(const QString &path)
{
    if (!isPlaying() || path.isEmpty())
        return;
    // The trailing slash keeps "/data/day1" from matching "/data/day10/m.wav".
    const QString folder = path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
    // The same file may be named through a link to the data home or with "//" in it.
    const QString playing = QFileInfo(m_path).canonicalFilePath();
    const QString given = QFileInfo(path).canonicalFilePath();
    const bool same = m_path == path || m_path.startsWith(folder)
        || (!given.isEmpty() && (playing == given || playing.startsWith(given + QLatin1Char('/'))));
    if (same)
        stop();
}

void MessagePlayback::onPlayDone()
{
    if (!isPlaying())
        return;
    m_path.clear();
    emit playingChanged(QString());
}

} // namespace quorvel
