#include "shared/records/HeardMarks.h"

#include "shared/common/SafeFile.h"

#include <QFile>
#include <QStringDecoder>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel {

namespace {
// A day holds a few hundred messages at most; a larger file is not ours.
constexpr qint64 kMaxBytes = 1024 * 1024;

QString errnoText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

// The raw bytes of the marks file; empty when it is missing, a link or not a plain file.
QByteArray readBytes(const QString &path, bool *isLink = nullptr)
{
    if (isLink)
        *isLink = false;
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ELOOP && isLink)
            *isLink = true;
        return {};
    }
    QByteArray bytes;
    struct stat st { };
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        char buf[4096];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            bytes.append(buf, n);
            if (bytes.size() > kMaxBytes)
                break;
        }
    }
    ::close(fd);
    return bytes;
}
} // namespace

bool HeardMarks::isValidName(const QString &fileName)
{
    return !fileName.isEmpty() && fileName != QStringLiteral(".")
        && fileName != QStringLiteral("..") && !fileName.contains(u'/')
        && !fileName.contains(QChar(0)) && !fileName.contains(u'\n') && !fileName.contains(u'\r');
}

QStringList HeardMarks::parse(const QByteArray &bytes)
{
    QStringList names;
    for (QByteArray line : bytes.split('\n')) {
        // Lines edited on another system may end in CR LF.
        if (line.endsWith('\r'))
            line.chop(1);
        QStringDecoder utf8(QStringDecoder::Utf8);
        const QString name = utf8(line);
        if (utf8.hasError() || !isValidName(name) || names.contains(name))
            continue;
        names << name;
    }
    return names;
}

QString HeardMarks::path(const QString &folder)
{
    return folder + u'/' + kFileName;
}

QStringList HeardMarks::read(const QString &folder)
{
    return parse(readBytes(path(folder)));
}

bool HeardMarks::isHeard(const QString &folder, const QString &fileName)
{
    return isValidName(fileName) && read(folder).contains(fileName);
}

bool HeardMarks::markHeard(const QString &root, const QString &folder, const QString &fileName,
                           QString *error)
{
    const auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    if (!isValidName(fileName))
        return fail(QStringLiteral("Not a message file name: \"%1\"").arg(fileName));
    const QString target = path(folder);
    bool isLink = false;
    QStringList names = parse(readBytes(target, &isLink));
    // The rename would replace a link itself, not what it points at; still, a link planted
    // there is not a file this program made, and is left alone for the owner to see.
    if (isLink || !SafeFile::linkOnPath(root, target).isEmpty())
        return fail(
            QStringLiteral("\"%1\" is a link; the heard marks were not written").arg(target));
    if (names.contains(fileName))
        return true;
    names << fileName;

    const QString part = folder + QStringLiteral("/.heard.part");
    if (const int err
        = SafeFile::replaceBelow(root, target, part, (names.join(u'\n') + u'\n').toUtf8()))
        return fail(QStringLiteral("Cannot write \"%1\": %2").arg(target, errnoText(err)));
    return true;
}

} // namespace quorvel
