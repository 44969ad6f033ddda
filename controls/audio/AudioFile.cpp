/*
 * Converts sound between files, float buffers and 16-bit PCM for the wave layer. Files are decoded
 * with libsndfile into interleaved float samples near ±1.0, which can then be averaged to mono,
 * resampled with libsamplerate and turned into native-order 16-bit samples. toLineFormat instead
 * drains an AudioStream opened at the line rate in mono. wavBytes puts a 44-byte WAV header in
 * front of PCM data, and writeWav saves it through QSaveFile once SafeFile::linkOnPath reports no
 * link on the path. Failures come back as AudioStatus values with a code and a text that names the
 * path.
 */
#include "controls/audio/AudioFile.h"
#include "controls/audio/AudioStream.h"
#include "shared/common/DataHome.h"
#include "shared/common/SafeFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <samplerate.h>
#include <sndfile.h>

namespace quorvel {

// Opens the file through AudioStream without asking for a rate or channel count and returns only
// the status; no audio is read.
AudioStatus AudioFile::probe(const QString &path)
{
    AudioStream stream;
    return stream.open(path);
}

AudioStatus AudioFile::read(const QString &path, AudioBuffer *out, qint64 maxFrames)
{
    *out = {};
    // The output is emptied first, so every failure below leaves an empty buffer; a missing path
    // is NotFound, and a folder or other non-file is NotSound.
    const QFileInfo info(path);
    if (!info.exists())
        return AudioStatus::failure(AudioStatus::NotFound, "file not found: " + path);
    if (!info.isFile())
        return AudioStatus::failure(AudioStatus::NotSound, "not a sound file: " + path);
    SF_INFO sf {};
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &sf);
    // libsndfile could not open the file, or reported no channels or no rate: this is reported as
    // not sound, and a returned handle is still closed.
    if (!file || sf.channels <= 0 || sf.samplerate <= 0) {
        if (file)
            sf_close(file);
        return AudioStatus::failure(AudioStatus::NotSound, "not a sound file: " + path);
    }
    // maxFrames counts frames at the file's own rate: a 16000 Hz file of 32000 frames fails a
    // limit of 16000.
    if (sf.frames > maxFrames) {
        sf_close(file);
        return AudioStatus::failure(AudioStatus::TooLong, "file too long: " + path);
    }
    // Float reads are normalized to ±1.0 whatever sample format the file stores.
    sf_command(file, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    out->sampleRate = sf.samplerate;
    out->channels = sf.channels;
    out->samples.resize(size_t(sf.frames) * sf.channels);
    const sf_count_t got = sf_readf_float(file, out->samples.data(), sf.frames);
    // A damaged file keeps what could be decoded.
    out->samples.resize(size_t(std::max<sf_count_t>(got, 0)) * sf.channels);
    sf_close(file);
    return {};
}

AudioBuffer AudioFile::mixToMono(const AudioBuffer &in)
{
    AudioBuffer out;
    out.sampleRate = in.sampleRate;
    out.channels = 1;
    // With zero or one channel the samples are copied unchanged; only the channel count becomes 1.
    if (in.channels <= 1) {
        out.samples = in.samples;
        return out;
    }
    const qint64 frames = in.frames();
    out.samples.resize(size_t(frames));
    for (qint64 f = 0; f < frames; ++f) {
        float sum = 0;
        for (int c = 0; c < in.channels; ++c)
            sum += in.samples[size_t(f) * in.channels + c];
        // Each output sample is the average of its frame's channels: a stereo frame of 0.5 and
        // -0.1 gives 0.2.
        out.samples[size_t(f)] = sum / in.channels;
    }
    return out;
}

AudioBuffer AudioFile::resample(const AudioBuffer &in, int rate)
{
    AudioBuffer out;
    out.sampleRate = rate;
    out.channels = in.channels;
    // With nothing to convert, or no usable rate, the input is copied; a target rate of zero or
    // less keeps the input's rate on the result.
    if (in.channels <= 0 || in.sampleRate <= 0 || rate <= 0 || in.samples.empty()
        || rate == in.sampleRate) {
        out.samples = in.samples;
        out.sampleRate = rate > 0 ? rate : in.sampleRate;
        return out;
    }
    const double ratio = double(rate) / in.sampleRate;
    const long inFrames = long(in.frames());
    // Room for the expected output plus 256 spare frames: 16000 frames going from 16000 Hz to 8000
    // Hz give a ratio of 0.5 and a capacity of 8256.
    const long capacity = long(std::ceil(inFrames * ratio)) + 256;
    out.samples.resize(size_t(capacity) * in.channels);
    SRC_DATA data {};
    data.data_in = in.samples.data();
    data.input_frames = inFrames;
    data.data_out = out.samples.data();
    data.output_frames = capacity;
    data.src_ratio = ratio;
    data.end_of_input = 1;
    // On a converter error the result keeps the target rate but has no samples.
    if (src_simple(&data, SRC_SINC_MEDIUM_QUALITY, in.channels) != 0) {
        out.samples.clear();
        return out;
    }
    // Trimmed to the frames the converter actually produced.
    out.samples.resize(size_t(data.output_frames_gen) * in.channels);
    return out;
}

QByteArray AudioFile::toPcm16(const std::vector<float> &samples)
{
    QByteArray out(qsizetype(samples.size() * 2), Qt::Uninitialized);
    auto *dst = reinterpret_cast<int16_t *>(out.data());
    for (size_t i = 0; i < samples.size(); ++i) {
        // Scaled, rounded, then clamped: 0.5 gives 16384, 1.0 gives 32768, which clamps to 32767,
        // and -1.0 gives -32768. Samples are stored in the machine's byte order.
        const float scaled = std::nearbyint(samples[i] * 32768.0f);
        dst[i] = int16_t(std::clamp(scaled, -32768.0f, 32767.0f));
    }
    return out;
}

std::vector<float> AudioFile::fromPcm16(const QByteArray &pcm16)
{
    // An odd trailing byte is ignored; samples are read in native byte order, matching toPcm16.
    std::vector<float> out(size_t(pcm16.size() / 2));
    const auto *src = reinterpret_cast<const int16_t *>(pcm16.constData());
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = src[i] / 32768.0f;
    return out;
}

AudioStatus AudioFile::toLineFormat(const QString &path, QByteArray *pcm16, int maxSeconds)
{
    pcm16->clear();
    AudioStream stream;
    const AudioStatus status = stream.open(path, kLineRate, 1);
    if (!status.ok())
        return status;
    // The limit is in mono samples at the line rate, so 60 seconds allows 60 * kLineRate samples.
    const qint64 limit = qint64(maxSeconds) * kLineRate;
    if (stream.totalFrames() > limit)
        return AudioStatus::failure(AudioStatus::TooLong, "file too long: " + path);
    pcm16->reserve(qsizetype(stream.totalFrames() * 2 + 64));
    int16_t chunk[4096];
    for (;;) {
        const int got = stream.read(chunk, 4096);
        if (got <= 0)
            break;
        pcm16->append(reinterpret_cast<const char *>(chunk), got * 2);
        // Checked again while reading, because the loop runs until the stream stops returning
        // samples, not until totalFrames; on overflow the partial data is dropped.
        if (pcm16->size() / 2 > limit) {
            pcm16->clear();
            return AudioStatus::failure(AudioStatus::TooLong, "file too long: " + path);
        }
    }
    return {};
}

QByteArray AudioFile::wavBytes(const QByteArray &pcm16, int sampleRate, int channels)
{
    const quint32 dataSize = quint32(pcm16.size());
    // The header holds a RIFF chunk, a 16-byte fmt chunk (format 1, 16 bits per sample) and the
    // data chunk header.
    QByteArray out(44, '\0');
    char *h = out.data();
    auto put32 = [&](int at, quint32 v) { qToLittleEndian<quint32>(v, h + at); };
    auto put16 = [&](int at, quint16 v) { qToLittleEndian<quint16>(v, h + at); };
    std::memcpy(h, "RIFF", 4);
    // The RIFF size counts everything after this field: the remaining 36 header bytes plus the
    // data.
    put32(4, 36 + dataSize);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, quint16(channels));
    put32(24, quint32(sampleRate));
    // For 16-bit samples, 8000 Hz mono gives 16000 bytes per second and 2 bytes per frame.
    put32(28, quint32(sampleRate * channels * 2));
    put16(32, quint16(channels * 2));
    put16(34, 16);
    std::memcpy(h + 36, "data", 4);
    put32(40, dataSize);
    // WAV data is little-endian, so on a big-endian host each native sample is byte-swapped before
    // it is appended.
    if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) {
        out.append(pcm16);
    } else {
        QByteArray swapped = pcm16;
        auto *s = reinterpret_cast<quint16 *>(swapped.data());
        for (qsizetype i = 0; i < swapped.size() / 2; ++i)
            s[i] = qToLittleEndian(s[i]);
        out.append(swapped);
    }
    return out;
}

AudioStatus AudioFile::writeWav(const QString &path, const QByteArray &pcm16, int sampleRate,
                                int channels)
{
    // The data must hold whole frames: stereo needs a multiple of 4 bytes, mono a multiple of 2.
    if (sampleRate <= 0 || channels <= 0 || pcm16.size() % (2 * channels) != 0)
        return AudioStatus::failure(AudioStatus::BadArgument, "bad audio for " + path);
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves any older file in place.
    QSaveFile file(path);
    // A wave file is saved through any link at its name, even a dangling one that looks like a
    // free name, and through linked folders: refuse both, so a name handed in by another
    // program cannot place a file outside the data home.
    const QString link = SafeFile::linkOnPath(DataHome::fromEnvironment().root(), path);
    if (!link.isEmpty())
        return AudioStatus::failure(AudioStatus::CannotWrite,
                                    "refusing to write through the link " + link);
    if (!file.open(QIODevice::WriteOnly))
        return AudioStatus::failure(AudioStatus::CannotWrite, "cannot write file: " + path);
    file.write(wavBytes(pcm16, sampleRate, channels));
    if (!file.commit())
        return AudioStatus::failure(AudioStatus::CannotWrite, "cannot write file: " + path);
    return {};
}

} // namespace quorvel
