#pragma once

#include <QByteArray>
#include <QString>

namespace quorvel {

// A voice message written to disk as it arrives from the line: a WAV file, PCM 16-bit mono
// 8 kHz. The header's sizes are brought up to date for every second of audio, so a service
// that dies mid-message leaves a playable file that lacks at most the last second.
//
// The writer remembers where the caller last made a sound: a message that ends on the modem's
// silence report carries seconds of line hiss the owner does not want to hear, and `finish`
// can cut them off.
class MessageWaveWriter {
public:
    static constexpr int kSampleRate = 8000;
    static constexpr int kHeaderBytes = 44;
    // A sample this far from zero is the caller's voice, not line noise.
    static constexpr int kSoundLevel = 400;
    // What is kept after the last sound when trailing silence is cut.
    static constexpr int kTailSamples = kSampleRate / 5;

    MessageWaveWriter() = default;
    ~MessageWaveWriter();
    MessageWaveWriter(const MessageWaveWriter &) = delete;
    MessageWaveWriter &operator=(const MessageWaveWriter &) = delete;

    // Creates `path` (which must not exist yet) below `root`, refusing links on the way.
    bool open(const QString &root, const QString &path);
    bool isOpen() const { return m_fd >= 0; }
    QString path() const { return m_path; }
    QString errorString() const { return m_error; }

    // Appends native-endian 16-bit samples. False when the disk refused them.
    bool write(const QByteArray &pcm16);
    qint64 samples() const { return m_samples; }
    // Samples up to and including the last sound.
    qint64 soundSamples() const { return m_lastSound; }

    // Cuts the silence after the last sound (keeping a short tail) when `trimSilence`, puts the
    // final sizes in the header and closes the file. Returns the samples the file holds.
    qint64 finish(bool trimSilence);
    // Closes and removes the file.
    void discard();

    // The 44-byte header of a file with `dataBytes` of samples.
    static QByteArray header(qint64 dataBytes);

private:
    bool fixHeader();
    void close();

    int m_fd = -1;
    QString m_path;
    QString m_error;
    qint64 m_samples = 0;
    qint64 m_lastSound = 0;
    qint64 m_fixedAt = 0; // samples the header last told of
};

} // namespace quorvel
