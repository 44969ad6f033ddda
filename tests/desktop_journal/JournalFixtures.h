/*
 * Helpers that build a throwaway journal for the journal tests. call makes a record whose fields
 * come from a number, and JournalHome gives a temporary data home with a log folder, a settings
 * store and the English texts. Tests write calls through addCalls or raw bytes through writeBytes,
 * then read them back with numbersIn or fileBytes.
 */
#pragma once

#include "shared/common/DataHome.h"
#include "shared/records/CallRecord.h"
#include "shared/records/CallRecordFile.h"
#include "shared/settings/SettingsStore.h"
#include "shared/translation/TranslationTable.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TempHome.h"

#include <QDir>
#include <QFile>

#include <memory>

namespace quorvel::test {

// The default date is the text form of 2026-01-05, the day most tests use as today.
inline CallRecord call(int id, const QString &date = QStringLiteral("1/5/2026"),
                       const QString &time = QStringLiteral("10:00:00"),
                       const QString &notes = QString())
{
    CallRecord r;
    r.setCallerName(QStringLiteral("Caller %1").arg(id));
    // The number is the id as text: call(7) has number "7", so numbersIn can tell the records
    // apart.
    r.setCallerNumber(QString::number(id));
    r.setDate(date);
    r.setTime(time);
    r.setDuration(QStringLiteral("0:00:10"));
    r.setLine(QStringLiteral("0"));
    r.setReserved(QStringLiteral("0"));
    r.setCallKind(QStringLiteral("0"));
    r.setResult(QStringLiteral("Result %1").arg(id));
    // Notes are set only when given, so a default call has no notes.
    if (!notes.isEmpty())
        r.setNotes(notes);
    return r;
}

inline QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    // A missing or unreadable file gives an empty array, so the test sees size 0 instead of
    // stopping.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void writeBytes(const QString &path, const QByteArray &bytes)
{
    // Creates the parent folder first: "a/b/c.dat" gives "a/b".
    QDir().mkpath(path.section('/', 0, -2));
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
}

// Callers' numbers of a record file, in file order.
inline QStringList numbersIn(const QString &path)
{
    QStringList out;
    for (const CallRecord &r : CallRecordFile(path).readAll())
        out.append(r.callerNumber());
    return out;
}

// A data home with the shipped English texts.
struct JournalHome {
    // Members are built in the order they are declared, and each of the next two uses the one
    // before it, so this order must stay.
    TempHome temp;
    DataHome home { temp.home() };
    std::shared_ptr<SettingsStore> settings = std::make_shared<SettingsStore>(home.settingsFile());
    TranslationTable translation;

    JournalHome()
    {
        QDir().mkpath(home.logDir());
        translation.loadLanguageFile(
            QStringLiteral(QUORVEL_TEST_SOURCE_DIR "/../data/Trans/eng.txt"));
    }
    // The same file that addCalls appends to.
    QString dayFile(const QDate &d) const { return CallRecordFile::forDay(home, d).path(); }
    void addCalls(const QDate &d, const QList<CallRecord> &calls) const
    {
        // Records go after any already in the file, so two calls on the same day add up.
        CallRecordFile f = CallRecordFile::forDay(home, d);
        for (const CallRecord &r : calls)
            f.append(r);
    }
};

} // namespace quorvel::test
