/*
 * Puts CallRecord on top of FixedRecordFile: reads wrap the record bytes in a CallRecord, and
 * writes store CallRecord::bytes(). The static helpers map a date to its day folder below the data
 * home. removeCall and the *OfCall methods find a record by content with sameCall, starting at a
 * hint. They act on it under the single exclusive lock that FixedRecordFile holds for both the
 * search and the change.
 */
#include "shared/records/CallRecordFile.h"

#include "shared/common/DataHome.h"

#include <QDir>

namespace quorvel {

CallRecordFile::CallRecordFile(QString path)
    : m_file(std::move(path), CallRecord::kSize)
{
}

CallRecordFile::CallRecordFile(QString path, QString homeRoot)
    : m_file(std::move(path), CallRecord::kSize, std::move(homeRoot))
{
}

QString CallRecordFile::dayFolder(const QDate &date)
{
    // Years outside 1 to 9999 do not fit the four-digit folder name; 31 December 1999 gives
    // Data/Log/1999/12/31.
    if (!date.isValid() || date.year() < 1 || date.year() > 9999)
        return {};
    return QString::asprintf("Data/Log/%04d/%02d/%02d", date.year(), date.month(), date.day());
}

CallRecordFile CallRecordFile::forDay(const DataHome &home, const QDate &date)
{
    const QString folder = dayFolder(date);
    // An impossible date has no day folder; the path below cannot be created.
    return CallRecordFile(
        folder.isEmpty() ? QString() : home.path(folder + QStringLiteral("/Data")), home.root());
}

bool CallRecordFile::ensureDayFolder(const DataHome &home, const QDate &date)
{
    const QString folder = dayFolder(date);
    return !folder.isEmpty() && QDir().mkpath(home.path(folder));
}

QList<CallRecord> CallRecordFile::parse(const QByteArray &fileBytes)
{
    QList<CallRecord> out;
    // countForLength rounds to the nearest record. With 467-byte records, 700 bytes count as one
    // record. 701 bytes count as two, and fromBytes zero-fills the second, which holds only 234
    // bytes.
    const qint64 total = FixedRecordFile::countForLength(fileBytes.size(), CallRecord::kSize);
    out.reserve(total);
    for (qint64 i = 0; i < total; ++i)
        out.append(CallRecord::fromBytes(fileBytes.mid(i * CallRecord::kSize, CallRecord::kSize)));
    return out;
}

std::optional<CallRecord> CallRecordFile::read(qint64 n) const
{
    const auto bytes = m_file.read(n);
    // An absent record or a failed read gives nullopt, and the reason is left in errorString.
    if (!bytes)
        return std::nullopt;
    return CallRecord::fromBytes(*bytes);
}

QList<CallRecord> CallRecordFile::readAll() const
{
    QList<CallRecord> out;
    // The whole scan runs under one shared lock, so the list reflects one state of the file.
    m_file.scan([&](qint64, const char *rec) {
        out.append(CallRecord::fromBytes(QByteArray(rec, CallRecord::kSize)));
    });
    return out;
}

qint64 CallRecordFile::append(const CallRecord &record)
{
    // An empty path comes from forDay with an invalid date: nothing is created, and 0 reports the
    // failure.
    if (m_file.path().isEmpty())
        return 0;
    return m_file.append(record.bytes(), true);
}

bool CallRecordFile::rewrite(qint64 n, const CallRecord &record)
{
    return m_file.write(n, record.bytes());
}

bool CallRecordFile::setFlag(qint64 n, bool flagged)
{
    // The flag field is one byte wide, so only that byte of the file is written.
    const auto l = CallRecord::layout(CallRecord::Field::UserFlag);
    return m_file.writeAt(n, l.offset, flagged ? QByteArrayLiteral("1") : QByteArrayLiteral("0"));
}

bool CallRecordFile::sameCall(const char *a, const char *b)
{
    const auto flag = CallRecord::layout(CallRecord::Field::UserFlag);
    const auto notes = CallRecord::layout(CallRecord::Field::Notes);
    for (int i = 0; i < CallRecord::kSize; ++i) {
        // Skips the flag byte and the whole notes range, bytes 211 to 466; every other byte,
        // padding included, must be equal.
        if (i == flag.offset || (i >= notes.offset && i < notes.offset + notes.width))
            continue;
        if (a[i] != b[i])
            return false;
    }
    return true;
}

qint64 CallRecordFile::removeCall(qint64 hint, const CallRecord &expected,
                                  const std::function<void()> &thenUnderLock)
{
    // The lambda captures `want` by reference. That holds only because removeMatching calls it
    // before returning.
    const QByteArray want = expected.bytes();
    return m_file.removeMatching(
        hint, [&](const char *rec) { return sameCall(rec, want.constData()); }, thenUnderLock);
}

qint64 CallRecordFile::setFlagOfCall(qint64 hint, const CallRecord &expected, bool flagged)
{
    const QByteArray want = expected.bytes();
    const auto l = CallRecord::layout(CallRecord::Field::UserFlag);
    return m_file.writeAtMatching(
        hint, [&](const char *rec) { return sameCall(rec, want.constData()); }, l.offset,
        flagged ? QByteArrayLiteral("1") : QByteArrayLiteral("0"));
}

qint64 CallRecordFile::setNotesOfCall(qint64 hint, const CallRecord &expected, const QString &notes)
{
    const QByteArray want = expected.bytes();
    const auto l = CallRecord::layout(CallRecord::Field::Notes);
    return m_file.writeAtMatching(
        hint, [&](const char *rec) { return sameCall(rec, want.constData()); }, l.offset,
        CallRecord::encodeField(notes, l.width));
}

} // namespace quorvel
