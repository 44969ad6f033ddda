/*
 * Writes a mono 16-bit PCM WAV file as audio arrives. Every write is positioned with pwrite:
 * samples go to 44 + 2 × samples-so-far, and the header goes to offset 0. `open` creates the file
 * exclusively, locks it and writes a header for zero data. `write` converts blocks to
 * little-endian, tracks the last loud sample and rewrites the header after each further second of
 * audio. `finish` can cut trailing quiet, then writes the final header, syncs and closes.
 * `discard` closes and deletes instead. Failures are described in `m_error`.
 */
#include "controls/modem/MessageWaveWriter.h"

#include "shared/common/SafeFile.h"
#include "shared/records/MessageFile.h"

#include <QFile>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace quorvel {

namespace {

// The caller must leave four bytes of room at `offset` in `out`.
void putLe32(QByteArray &out, qint64 offset, quint32 value)
{
    qToLittleEndian<quint32>(value, out.data() + offset);
}

// Loops over short writes by advancing the data pointer and file offset together, and retries a
// call interrupted by a signal. Any other error, or a write of zero bytes, returns false.
bool writeAll(int fd, const char *data, qsizetype size, off_t offset)
{
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size_t(size), offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= n;
        offset += n;
    }
    return true;
}

} // namespace

// A writer dropped while open keeps its file: `finish(false)` gives the header the real sizes and
// leaves any trailing quiet in place.
MessageWaveWriter::~MessageWaveWriter()
{
    if (isOpen())
        finish(false);
}

QByteArray MessageWaveWriter::header(qint64 dataBytes)
{
    QByteArray h(kHeaderBytes, '\0');
    std::memcpy(h.data(), "RIFF", 4);
    // The RIFF size is the whole file minus the eight bytes of "RIFF" and this field. For example,
    // 8000 samples give 16000 data bytes and 16036 here.
    putLe32(h, 4, quint32(36 + dataBytes));
    std::memcpy(h.data() + 8, "WAVEfmt ", 8);
    putLe32(h, 16, 16);
    qToLittleEndian<quint16>(1, h.data() + 20); // PCM
    qToLittleEndian<quint16>(1, h.data() + 22); // mono
    putLe32(h, 24, kSampleRate);
    // Byte rate is the sample rate times 2 bytes per mono 16-bit sample, which is 16000. Block
    // align (2) and bits per sample (16) follow.
    putLe32(h, 28, kSampleRate * 2);
    qToLittleEndian<quint16>(2, h.data() + 32);
    qToLittleEndian<quint16>(16, h.data() + 34);
    std::memcpy(h.data() + 36, "data", 4);
    putLe32(h, 40, quint32(dataBytes));
    return h;
}

bool MessageWaveWriter::open(const QString &root, const QString &path)
{
    // Every counter is reset, so a reused writer starts a fresh file.
    close();
    m_samples = 0;
    m_lastSound = 0;
    m_fixedAt = 0;
    m_error.clear();
    m_path = path;
    // O_EXCL makes creation fail if the file exists, and errno then explains why.
    m_fd = SafeFile::openBelow(root, path, O_WRONLY | O_CREAT | O_EXCL, 0644, true);
    if (m_fd < 0) {
        m_error = QStringLiteral("cannot create %1: %2")
                      .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // Held until the file is closed: the desktop's delete of the day and the search for
    // messages without a record at start leave the file alone meanwhile.
    MessageFile::lockForRecording(m_fd);
    // A valid empty header goes out at once, so the file is a WAV even before any sample arrives.
    // If that fails, the half-made file is removed.
    if (!fixHeader()) {
        discard();
        return false;
    }
    return true;
}

bool MessageWaveWriter::write(const QByteArray &pcm16)
{
    if (!isOpen())
        return false;
    // An odd trailing byte is dropped.
    const qsizetype count = pcm16.size() / 2;
    QByteArray le(count * 2, Qt::Uninitialized);
    const auto *in = reinterpret_cast<const qint16 *>(pcm16.constData());
    for (qsizetype i = 0; i < count; ++i) {
        qint16 s;
        // memcpy reads each sample without assuming the buffer is aligned for qint16.
        std::memcpy(&s, in + i, 2);
        // `m_lastSound` counts samples up to and including the loud one across the whole file.
        // With 8000 samples written before this block and a loud sample at i = 9, it becomes 8010.
        if (s > kSoundLevel || s < -kSoundLevel)
            m_lastSound = m_samples + i + 1;
        qToLittleEndian<qint16>(s, le.data() + i * 2);
    }
    // `m_samples` only advances after a successful write, so the next block lands where a failed
    // one would have gone.
    if (!writeAll(m_fd, le.constData(), le.size(), off_t(kHeaderBytes + m_samples * 2))) {
        m_error = QStringLiteral("cannot write %1: %2")
                      .arg(m_path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    m_samples += count;
    // The header is refreshed after each second of new audio. For example, if it last told of 8000
    // samples, it is refreshed once the total reaches 16000 or more.
    if (m_samples - m_fixedAt >= kSampleRate)
        return fixHeader();
    return true;
}

bool MessageWaveWriter::fixHeader()
{
    const QByteArray h = header(m_samples * 2);
    if (!writeAll(m_fd, h.constData(), h.size(), 0)) {
        m_error = QStringLiteral("cannot write %1: %2")
                      .arg(m_path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    m_fixedAt = m_samples;
    return true;
}

qint64 MessageWaveWriter::finish(bool trimSilence)
{
    if (!isOpen())
        return 0;
    // The file keeps the last sound plus the tail. With `m_lastSound` 24000, 40000 samples and a
    // 1600-sample tail, it keeps 25600 samples and is truncated to 44 + 51200 bytes. A truncate
    // failure is only noted in `m_error`.
    if (trimSilence && m_samples > m_lastSound + kTailSamples) {
        m_samples = m_lastSound + kTailSamples;
        if (::ftruncate(m_fd, off_t(kHeaderBytes + m_samples * 2)) != 0)
            m_error = QStringLiteral("cannot shorten %1").arg(m_path);
    }
    // The header and sync results are not checked: `finish` always closes and returns the count.
    fixHeader();
    ::fsync(m_fd);
    close();
    return m_samples;
}

// `m_path` and `m_error` survive, so the caller can still report what went wrong.
void MessageWaveWriter::discard()
{
    close();
    if (!m_path.isEmpty())
        QFile::remove(m_path);
    m_samples = 0;
    m_lastSound = 0;
}

// Safe to call repeatedly; the descriptor is marked closed afterwards.
void MessageWaveWriter::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

} // namespace quorvel
