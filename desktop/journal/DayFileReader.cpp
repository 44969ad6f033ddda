#include "desktop/journal/DayFileReader.h"

#include "shared/common/LocaleText.h"
#include "shared/records/CallRecord.h"

#include <QFileInfo>
#include <QHash>

namespace quorvel {

namespace {

// Records between two looks at whether the read is still wanted: a block of the file.
constexpr qint64 kRecordsPerCheck = 2048;

} // namespace

DayFileReader::RecordKind DayFileReader::kindOf(const char *record)
{
    bool written = false;
    for (int i = 0; i < CallRecord::kSize; ++i) {
        const auto c = static_cast<unsigned char>(record[i]);
        if (c == 0 || c == ' ')
            continue;
        if (c < 0x20 && c != '\t' && c != '\r' && c != '\n')
            return RecordKind::NotText;
        written = true;
    }
    return written ? RecordKind::Call : RecordKind::Blank;
}

DayFile DayFileReader::read(const QString &path, const QString &key,
                            const std::function<bool()> &wanted)
{
    DayFile day;
    day.key = key;
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return day;
    const FixedRecordFile file(path, CallRecord::kSize);
    const FixedRecordFile::ReadSession session(file);
    day.stamp = session.stamp();
    if (!session.isOpen()) {
        // There, but not readable: the list stays empty and says why.
        day.found = true;
        day.readFailed = true;
        return day;
    }
    day.found = true;
    day.records = session.count();
    day.strayBytes = day.stamp.size % CallRecord::kSize;
    const LocaleText locale;
    QHash<QString, QDate> dates;
    qint64 last = 0;
    const bool complete = session.scanFrom(1, [&](qint64 n, const char *rec) {
        if (n % kRecordsPerCheck == 0 && wanted && !wanted()) {
            day.cancelled = true;
            return false;
        }
        if (day.rows.size() >= kMaxRows)
            return false;
        last = n;
        switch (kindOf(rec)) {
        case RecordKind::NotText:
            ++day.damagedRecords;
            return true;
        case RecordKind::Blank:
            // The blank tail of a cut file is told as the bytes past the last whole record.
            if (n * CallRecord::kSize <= day.stamp.size)
                ++day.blankRecords;
            break;
        case RecordKind::Call:
            break;
        }
        day.rows.append(CallsListModel::rowFor(
            CallRecord::fromBytes(QByteArray(rec, CallRecord::kSize)), n, key, locale, dates));
        return true;
    });
    if (!complete)
        day.readFailed = true;
    else if (!day.cancelled)
        day.notShown = day.records - last;
    return day;
}

} // namespace quorvel
