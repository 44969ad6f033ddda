#include "desktop/media/MediaImport.h"

#include "controls/audio/AudioFile.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel {

namespace {

QString errnoText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

QString megabytes(qint64 bytes)
{
    return QString::number(bytes / (1024 * 1024));
}

const QString kNotRegular
    = QStringLiteral("It is not a regular file (a pipe, a device or a folder), so it is not read.");

// The file's bytes, or a problem. A pipe, a socket or a device is refused before it is opened:
// opening some of them blocks or has effects of its own. `check` looks at the file read while
// it is still open (its descriptor), so it sees the same file whatever becomes of the name.
QString readRegular(const QString &path, qint64 limit, QByteArray *bytes,
                    const std::function<QString(int fd, const QByteArray &bytes)> &check)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st { };
    if (::stat(name.constData(), &st) != 0)
        return QStringLiteral("It cannot be read: %1.").arg(errnoText(errno));
    if (!S_ISREG(st.st_mode))
        return kNotRegular;
    if (st.st_size > limit)
        return QStringLiteral("It is larger than %1 MB.").arg(megabytes(limit));
    // Without blocking: the name may have become a pipe since it was looked at.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return QStringLiteral("It cannot be read: %1.").arg(errnoText(errno));
    QString problem;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        problem = kNotRegular;
    } else {
        // One byte more than the limit tells a file that grew since from one that fits.
        bytes->resize(qsizetype(std::min<qint64>(st.st_size, limit) + 1));
        qint64 done = 0;
        while (done < bytes->size()) {
            const ssize_t n = ::read(fd, bytes->data() + done, size_t(bytes->size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                problem = QStringLiteral("It cannot be read: %1.").arg(errnoText(errno));
                break;
            }
            if (n == 0)
                break;
            done += n;
            if (done == bytes->size() && done <= limit)
                bytes->resize(bytes->size() + 64 * 1024);
        }
        if (problem.isEmpty() && done > limit)
            problem = QStringLiteral("It is larger than %1 MB.").arg(megabytes(limit));
        bytes->resize(qsizetype(done));
        if (problem.isEmpty())
            problem = check(fd, *bytes);
    }
    ::close(fd);
    if (!problem.isEmpty())
        bytes->clear();
    return problem;
}

bool isWav(const QByteArray &bytes)
{
    return bytes.size() >= 12
        && (bytes.startsWith("RIFF") || bytes.startsWith("RIFX") || bytes.startsWith("RF64"))
        && bytes.mid(8, 4) == "WAVE";
}

// The player decodes through libsndfile: the sound must open there, not only look like a WAV.
QString checkSound(int fd, const QByteArray &bytes)
{
    if (!isWav(bytes))
        return QStringLiteral("It is not a WAV sound file.");
    if (!AudioFile::probe(QStringLiteral("/proc/self/fd/%1").arg(fd)).ok())
        return QStringLiteral("It is not a sound this program can play.");
    return {};
}

QString decodePicture(const QByteArray &bytes, QImage *image)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    // Qt's allocation limit holds for the whole program: set once, before any reader of ours
    // runs, and never changed while another thread decodes. It also covers the formats that
    // state no size before decoding.
    static std::once_flag limitSet;
    std::call_once(limitSet,
                   [] { QImageReader::setAllocationLimit(MediaImport::kPictureAllocationMb); });
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (size.isValid()
        && qint64(size.width()) * size.height() * 4
            > qint64(MediaImport::kPictureAllocationMb) * 1024 * 1024)
        return QStringLiteral("The picture is too large: %1 x %2 pixels.")
            .arg(size.width())
            .arg(size.height());
    *image = reader.read();
    if (image->isNull())
        return QStringLiteral("It is not a picture this program can show.");
    return {};
}

} // namespace

MediaImport::Result MediaImport::read(const QString &path, Kind kind)
{
    Result r;
    const qint64 limit = kind == Kind::Sound ? kMaxSoundBytes : kMaxPictureBytes;
    r.problem = readRegular(path, limit, &r.bytes, [kind, &r](int fd, const QByteArray &bytes) {
        return kind == Kind::Sound ? checkSound(fd, bytes) : decodePicture(bytes, &r.image);
    });
    if (!r.ok()) {
        r.bytes.clear();
        r.image = QImage();
    }
    return r;
}

void MediaImport::readLater(const QString &path, Kind kind, QObject *context,
                            std::function<void(const Result &)> done)
{
    runLater<Result>(
        context, [path, kind] { return read(path, kind); }, std::move(done));
}

QImage MediaImport::loadPicture(const QString &path)
{
    if (path.isEmpty())
        return {};
    return read(path, Kind::Picture).image;
}

} // namespace quorvel
