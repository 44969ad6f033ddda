#include "shared/records/OrphanMessages.h"

#include "shared/common/DataHome.h"
#include "shared/common/LocaleText.h"
#include "shared/records/CallRecordFile.h"
#include "shared/records/MessageFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace quorvel {

namespace {

constexpr qint64 kHeaderBytes = 44;
constexpr qint64 kSampleRate = 8000;

QString stampOf(QString text)
{
    text.replace(QLatin1Char('/'), QLatin1Char('-'));
    text.replace(QLatin1Char(':'), QLatin1Char('-'));
    return text;
}

// The 16-bit samples of a message the service wrote, from its length: the header's sizes lag
// by up to a second in a file whose writer was killed. -1 when it is no such WAV file.
qint64 messageSamples(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray head = file.read(kHeaderBytes);
    if (head.size() < kHeaderBytes || !head.startsWith("RIFF") || head.mid(8, 8) != "WAVEfmt "
        || head.mid(36, 4) != "data")
        return -1;
    return (file.size() - kHeaderBytes) / 2;
}

QList<QDate> days(const DataHome &home)
{
    QList<QDate> out;
    const QDir::Filters dirs = QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks;
    const QString log = home.logDir();
    for (const QString &y :
         QDir(log).entryList({ QStringLiteral("[0-9][0-9][0-9][0-9]") }, dirs, QDir::Name)) {
        const QString year = log + '/' + y;
        for (const QString &m :
             QDir(year).entryList({ QStringLiteral("[0-9][0-9]") }, dirs, QDir::Name)) {
            for (const QString &d :
                 QDir(year + '/' + m)
                     .entryList({ QStringLiteral("[0-9][0-9]") }, dirs, QDir::Name)) {
                const QDate day(y.toInt(), m.toInt(), d.toInt());
                if (day.isValid())
                    out.append(day);
            }
        }
    }
    return out;
}

} // namespace

std::optional<CallRecord> OrphanMessages::recordFor(const QString &fileName, const QDate &day,
                                                    qint64 samples, const LocaleText &locale)
{
    if (!fileName.endsWith(QLatin1String(".wav")) || samples < 0)
        return std::nullopt;
    QStringList parts = fileName.chopped(4).split(QLatin1Char('_'));
    QString reserved = QStringLiteral("0");
    if (parts.size() > 4 && parts.last().size() == 1 && parts.last()[0] >= QLatin1Char('2')
        && parts.last()[0].unicode() <= '0' + CallRecord::kMaxMessageSuffix)
        reserved = parts.takeLast();
    if (parts.size() < 4)
        return std::nullopt;
    // From the right: the time, the date and the number carry no "_"; the name may.
    QString time = parts.takeLast();
    const QString dateStamp = parts.takeLast();
    const QString number = parts.takeLast();
    const QString name = parts.join(QLatin1Char('_'));
    time.replace(QLatin1Char('-'), QLatin1Char(':'));
    // The day's date as the service writes it, when the name carries that; else as named.
    const QString written = locale.shortDate(day);
    const QString date = stampOf(written) == dateStamp ? written : dateStamp;

    CallRecord r;
    r.setMessageMark(QStringLiteral("1"));
    r.setCallKind(QStringLiteral("2"));
    r.setCallerName(name);
    r.setCallerNumber(number);
    r.setDate(date);
    r.setTime(time);
    const qint64 seconds = (samples + kSampleRate / 2) / kSampleRate;
    r.setDuration(QStringLiteral("%1:%2:%3")
                      .arg(seconds / 3600)
                      .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
                      .arg(seconds % 60, 2, 10, QLatin1Char('0')));
    r.setReserved(reserved);
    // Only a name the record gives back exactly is the service's: the desktop must find the
    // file from the record.
    if (r.messageFileName() != fileName)
        return std::nullopt;
    return r;
}

QList<OrphanMessages::Orphan> OrphanMessages::find(const DataHome &home, const LocaleText &locale)
{
    QList<Orphan> out;
    for (const QDate &day : days(home)) {
        const CallRecordFile file = CallRecordFile::forDay(home, day);
        const QString folder = QFileInfo(file.path()).path();
        const QStringList wavs = QDir(folder).entryList({ QStringLiteral("*.wav") },
                                                        QDir::Files | QDir::NoSymLinks, QDir::Name);
        if (wavs.isEmpty())
            continue;
        QSet<QString> named;
        for (const CallRecord &r : file.readAll())
            named.insert(r.messageFileName());
        for (const QString &name : wavs) {
            const QString path = folder + '/' + name;
            if (named.contains(name) || MessageFile::isRecording(path))
                continue;
            if (const auto record = recordFor(name, day, messageSamples(path), locale))
                out.append(Orphan { day, path, *record });
        }
    }
    return out;
}

} // namespace quorvel
