/*
 * Collects the host's audio for the call in progress and writes it as a WAV file when the call
 * ends, and reads such files back. startCall sets the call number and empties the buffer, and
 * addAudio appends while a call is open. finishCall then writes <directory>/call-NNNN.wav through
 * a QSaveFile and closes the call. wavFile builds the 44-byte header and little-endian samples,
 * and parseWav walks the RIFF chunks, accepting only PCM 16-bit mono 8000 Hz.
 */
#include "tools/quorvel-modemsim/CaptureWriter.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QtEndian>

#include <cstring>

namespace quorvel::modemsim {

namespace {
void putU32(QByteArray &out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}
void putU16(QByteArray &out, quint16 v)
{
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}
} // namespace

CaptureWriter::CaptureWriter(QString directory)
    : m_directory(std::move(directory))
{
}

QString CaptureWriter::fileName(int number)
{
    // Padded to at least four digits: call 7 is call-0007.wav, call 12345 is call-12345.wav.
    return QStringLiteral("call-%1.wav").arg(number, 4, 10, QChar(u'0'));
}

QByteArray CaptureWriter::wavFile(const QByteArray &pcm16, int sampleRate)
{
    // An odd trailing byte is not a whole sample and is dropped: 2001 bytes give a 2000-byte data
    // chunk.
    const quint32 dataSize = quint32(pcm16.size() & ~qsizetype(1));
    QByteArray out;
    out.reserve(44 + dataSize);
    out.append("RIFF", 4);
    // The RIFF size counts everything after its own 8 bytes: 44 − 8 = 36 header bytes plus the
    // data, so 2000 bytes of samples give 2036.
    putU32(out, 36 + dataSize);
    out.append("WAVE", 4);
    out.append("fmt ", 4);
    putU32(out, 16);
    putU16(out, 1); // PCM
    putU16(out, 1); // mono
    putU32(out, quint32(sampleRate));
    // Byte rate and block align for mono 16-bit: 8000 Hz gives 16000 bytes per second and 2 bytes
    // per frame.
    putU32(out, quint32(sampleRate) * 2);
    putU16(out, 2);
    putU16(out, 16);
    out.append("data", 4);
    putU32(out, dataSize);
    // Samples arrive in native order; WAV wants little endian.
    const auto *in = reinterpret_cast<const qint16 *>(pcm16.constData());
    const qsizetype n = dataSize / 2;
    const qsizetype at = out.size();
    out.resize(at + dataSize);
    qToLittleEndian<qint16>(in, n, out.data() + at);
    return out;
}

void CaptureWriter::startCall(int number)
{
    m_number = number;
    m_pcm.clear();
}

void CaptureWriter::addAudio(const QByteArray &pcm16)
{
    // Audio arriving outside a call is dropped.
    if (m_number > 0)
        m_pcm.append(pcm16);
}

QString CaptureWriter::finishCall(QString *error)
{
    if (m_number <= 0) {
        *error = QStringLiteral("no call");
        return {};
    }
    const QString path = QDir(m_directory).filePath(fileName(m_number));
    // The call is closed before writing, so a failed write still ends it and a second finishCall
    // reports "no call".
    m_number = 0;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        m_pcm.clear();
        return {};
    }
    // With no audio this writes the 44-byte header alone.
    file.write(wavFile(m_pcm));
    m_pcm.clear();
    if (!file.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return {};
    }
    return path;
}

bool CaptureWriter::readWav(const QString &path, QByteArray *pcm16, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    // At most 64 MiB is read; a longer file is parsed from its first 64 MiB only.
    if (!parseWav(file.read(64 * 1024 * 1024), pcm16, error)) {
        *error = path + QStringLiteral(": ") + *error;
        return false;
    }
    return true;
}

bool CaptureWriter::parseWav(const QByteArray &file, QByteArray *pcm16, QString *error)
{
    const auto le16
        = [&](qsizetype at) { return qFromLittleEndian<quint16>(file.constData() + at); };
    const auto le32
        = [&](qsizetype at) { return qFromLittleEndian<quint32>(file.constData() + at); };
    if (file.size() < 12 || !file.startsWith("RIFF") || file.mid(8, 4) != "WAVE") {
        *error = QStringLiteral("not a WAV file");
        return false;
    }
    bool formatOk = false;
    // Each chunk has a 4-byte id and a 4-byte little-endian size; the walk stops when fewer than 8
    // bytes remain.
    for (qsizetype at = 12; at + 8 <= file.size();) {
        const QByteArray id = file.mid(at, 4);
        const qint64 size = le32(at + 4);
        const qsizetype body = at + 8;
        if (id == "fmt ") {
            if (size < 16 || body + 16 > file.size()) {
                *error = QStringLiteral("short format chunk");
                return false;
            }
            // Checks format tag 1, one channel, 8000 Hz and 16 bits per sample; byte rate and
            // block align are not looked at.
            formatOk = le16(body) == 1 && le16(body + 2) == 1 && le32(body + 4) == 8000
                && le16(body + 14) == 16;
            if (!formatOk) {
                *error = QStringLiteral("not PCM 16-bit mono 8000 Hz");
                return false;
            }
        } else if (id == "data") {
            if (!formatOk) {
                *error = QStringLiteral("data before the format");
                return false;
            }
            // Only the first data chunk is used; its size is cut to the bytes present and rounded
            // down to even, and the samples are turned to native order.
            const QByteArray data
                = file.mid(body, qMin<qint64>(size, file.size() - body) & ~qint64(1));
            pcm16->resize(data.size());
            for (qsizetype i = 0; i + 1 < data.size(); i += 2) {
                const qint16 s = qFromLittleEndian<qint16>(data.constData() + i);
                std::memcpy(pcm16->data() + i, &s, 2);
            }
            return true;
        }
        // Chunk bodies are padded to an even length: a 5-byte chunk at 36 puts the next one at 36
        // + 8 + 5 + 1 = 50.
        at = body + size + (size & 1);
    }
    *error = QStringLiteral("no samples");
    return false;
}

} // namespace quorvel::modemsim
