#include "shared/journal/Journal.h"

#include "shared/settings/RegistryRoutines.h"
#include "shared/settings/SettingsCatalogue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace quorvel {

namespace {

const QString kCut = QStringLiteral("...");

bool isLineControl(char16_t u)
{
    // C0, DEL and C1, and the two Unicode line and paragraph separators that some viewers
    // break lines at.
    return u < 0x20 || (u >= 0x7F && u < 0xA0) || u == 0x2028 || u == 0x2029;
}

void appendEscaped(QString &out, char16_t u)
{
    switch (u) {
    case u'\t':
        out += QStringLiteral("\\t");
        return;
    default:
        break;
    }
    if (u < 0x100)
        out += QStringLiteral("\\x%1").arg(unsigned(u), 2, 16, QLatin1Char('0'));
    else
        out += QStringLiteral("\\u%1").arg(unsigned(u), 4, 16, QLatin1Char('0'));
}

// Never ends on the first half of a surrogate pair.
qsizetype cutPoint(const QString &text, qsizetype from, qsizetype length)
{
    qsizetype end = from + length;
    if (end > from && end < text.size() && text[end - 1].isHighSurrogate())
        --end;
    return end;
}

} // namespace

QString Journal::cleanText(const QString &text)
{
    // Quoted parts first, on the raw text, so a cut value stays within its quotes.
    QString capped;
    capped.reserve(qMin(text.size(), kMaxText + 16));
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        const qsizetype open = text.indexOf(u'"', i);
        if (open < 0) {
            capped += QStringView(text).mid(i);
            break;
        }
        capped += QStringView(text).mid(i, open + 1 - i);
        qsizetype close = text.indexOf(u'"', open + 1);
        const qsizetype innerEnd = close < 0 ? n : close;
        if (innerEnd - (open + 1) > kMaxQuoted) {
            capped
                += QStringView(text).mid(open + 1, cutPoint(text, open + 1, kMaxQuoted) - open - 1);
            capped += kCut;
        } else {
            capped += QStringView(text).mid(open + 1, innerEnd - open - 1);
        }
        if (close < 0)
            break;
        capped += u'"';
        i = close + 1;
        if (capped.size() > kMaxText)
            break;
    }
    QString out;
    out.reserve(qMin(capped.size(), kMaxText) + 8);
    const QString indent(kContinuationIndent, u' ');
    for (qsizetype k = 0; k < capped.size(); ++k) {
        if (out.size() >= kMaxText) {
            if (out.back().isHighSurrogate())
                out.chop(1);
            out += kCut;
            break;
        }
        const char16_t u = capped[k].unicode();
        if (u == u'\r' || u == u'\n') {
            // A line break continues the entry on an indented line, as the service's own
            // multi-line entries do: nothing after it can pass for a line of its own, which
            // always begins with the time.
            if (u == u'\r' && k + 1 < capped.size() && capped[k + 1] == u'\n')
                ++k;
            out += QStringLiteral("\r\n");
            if (QStringView(capped).mid(k + 1, kContinuationIndent) != indent)
                out += indent;
        } else if (isLineControl(u)) {
            appendEscaped(out, u);
        } else {
            out += capped[k];
        }
    }
    return out;
}

Journal::Journal(DataHome home, const Clock &clock, LocaleText locale)
    : m_home(std::move(home))
    , m_clock(clock)
    , m_locale(std::move(locale))
{
}

void Journal::loadSwitches(const RegistryRoutines &settings)
{
    const RegistryRoutines reg(settings.filePath());
    m_system = catalogue::readBool(reg, catalogue::kLogSystem);
    m_calls = catalogue::readBool(reg, catalogue::kLogCalls);
    m_web = catalogue::readBool(reg, catalogue::kLogWeb);
}

QString Journal::dayFile(const QString &suffix) const
{
    QString tag = m_locale.shortDate(m_clock.now().date());
    tag.replace('/', '-');
    return m_home.journalDir() + '/' + tag + suffix;
}

QString Journal::serviceLine(const QString &text, long long code, const QString &tag) const
{
    return m_locale.longTime(m_clock.now().time()) + QStringLiteral(" : ") + cleanText(tag)
        + QStringLiteral("->") + cleanText(text) + '(' + QString::number(code) + ')';
}

void Journal::append(const QString &suffix, const QString &line) const
{
    // One open-append-close per line: the viewer and the retention may touch the file between
    // lines. A line that cannot be written is lost; the caller goes on.
    const QString path = dayFile(suffix);
    const int fd = m_home.openForWriting(path, O_WRONLY | O_APPEND | O_CREAT);
    if (fd < 0) {
        reportLost(path, errno, line);
        return;
    }
    const QByteArray bytes = (line + QStringLiteral("\r\n")).toUtf8();
    // One write: appends of whole lines do not interleave with the desktop's.
    const ssize_t n = ::write(fd, bytes.constData(), size_t(bytes.size()));
    const int err = errno;
    ::close(fd);
    if (n != ssize_t(bytes.size()))
        reportLost(path, n < 0 ? err : ENOSPC, line);
}

void Journal::reportLost(const QString &path, int err, const QString &line) const
{
    // Nobody reads a journal that cannot be written: say so where systemd keeps it, once per
    // cause, and pass on each kind of error line once so its cause is not lost with it.
    m_notice.report(QStringLiteral("journal %1").arg(err),
                    QStringLiteral("cannot write the journal %1: %2; journal lines are lost")
                        .arg(path, QString::fromLocal8Bit(std::strerror(err))));
    const qsizetype arrow = line.indexOf(QStringLiteral("->"));
    const qsizetype tagStart = line.indexOf(QStringLiteral(" : "));
    if (arrow < 0 || tagStart < 0)
        return;
    const QString tag = line.mid(tagStart + 3, arrow - tagStart - 3);
    if (tag.startsWith(QStringLiteral("Err")))
        m_notice.report(QStringLiteral("line ") + tag, line.mid(tagStart + 3));
}

void Journal::journalWrite(const QString &text, long long code, const QString &tag) const
{
    if (!m_system)
        return;
    append(QStringLiteral("_Sys.txt"), serviceLine(text, code, tag));
}

void Journal::journalSystem(const QString &text) const
{
    if (!m_system)
        return;
    append(QStringLiteral("_Sys.txt"),
           m_locale.longTime(m_clock.now().time()) + " : " + cleanText(text));
}

void Journal::journalCall(const QString &text) const
{
    if (!m_calls)
        return;
    append(QStringLiteral("_Calls.txt"),
           m_locale.longTime(m_clock.now().time()) + " : " + cleanText(text));
}

int Journal::purgeJournal(int months) const
{
    if (months <= 0)
        return 0;
    const QDateTime limit = m_clock.now().addMonths(-months);
    int deleted = 0;
    const QFileInfoList entries
        = QDir(m_home.journalDir()).entryInfoList(QDir::Files | QDir::Hidden);
    for (const QFileInfo &entry : entries) {
        if (entry.fileName() == QLatin1String("LogDir"))
            continue;
        if (entry.lastModified() < limit && QFile::remove(entry.absoluteFilePath()))
            ++deleted;
    }
    return deleted;
}

int Journal::monthsToKeep(const RegistryRoutines &settings)
{
    const RegistryRoutines reg(settings.filePath());
    const auto value = catalogue::read(reg, catalogue::kKeepLogsFor);
    if (!value)
        return 0;
    if (*value == QLatin1String("0"))
        return 1;
    if (*value == QLatin1String("1"))
        return 2;
    if (*value == QLatin1String("2"))
        return 3;
    return 0;
}

} // namespace quorvel
