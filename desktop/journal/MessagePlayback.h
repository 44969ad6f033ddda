#pragma once

#include <QObject>
#include <QString>

namespace quorvel {

class RegistryRoutines;
class Wave;

// The one player of voice messages in the desktop program: the call details play a call's
// message through it on the sound device chosen in the properties, and every delete of the
// calls journal asks it to let go of a file before the file is removed, so no playback keeps
// reading a message that is gone.
class MessagePlayback : public QObject {
    Q_OBJECT
public:
    MessagePlayback(Wave &wave, const RegistryRoutines &settings, QObject *parent = nullptr);
    ~MessagePlayback() override;

    // Plays `path` on the chosen sound device, ending any message that plays. 0 when it plays,
    // else the wave layer's code (errorText() tells why).
    int play(const QString &path);
    void stop();
    bool isPlaying() const { return !m_path.isEmpty(); }
    // The message that plays; empty when none does.
    QString playingPath() const { return m_path; }
    QString errorText() const { return m_error; }

    // Stops the playback when it reads `path`, or a file inside `path` when that is a folder.
    void release(const QString &path);

    // Index of the chosen sound device among the wave layer's outputs; 0 when the stored name
    // is not one of them (the device was unplugged).
    int outputDevice() const;

signals:
    // A message started (`path` set) or stopped (empty `path`), by itself or by stop().
    void playingChanged(const QString &path);

private:
    void onPlayDone();

    Wave &m_wave;
    const RegistryRoutines &m_settings;
    QString m_path;
    QString m_error;
};

} // namespace quorvel
