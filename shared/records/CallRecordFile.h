#pragma once

#include "shared/records/CallRecord.h"
#include "shared/records/FixedRecordFile.h"

#include <QDate>
#include <QList>
#include <QString>

#include <optional>

namespace quorvel {

class DataHome;

// The record file ("Data") of one folder of the calls journal. The calls of a day live in
// Data/Log/YYYY/MM/DD/Data. The service appends while the desktop reads, flags, edits and
// deletes, each operation under its own lock on the file.
class CallRecordFile {
public:
    explicit CallRecordFile(QString path);
    // A record file of the data home at `homeRoot`: writes refuse links on the way to it.
    CallRecordFile(QString path, QString homeRoot);

    // "Data/Log/2026/01/05" for 5 January 2026, relative to the data home; empty for an
    // invalid date.
    static QString dayFolder(const QDate &date);
    // The record file of the day of `date`.
    static CallRecordFile forDay(const DataHome &home, const QDate &date);
    // Creates the day folder of `date` with every missing parent. False when it cannot.
    static bool ensureDayFolder(const DataHome &home, const QDate &date);
    // Records of a whole file's bytes, counted and zero-filled as the file operations do.
    static QList<CallRecord> parse(const QByteArray &fileBytes);

    QString path() const { return m_file.path(); }

    qint64 count() const { return m_file.count(); }
    std::optional<CallRecord> read(qint64 n) const;
    QList<CallRecord> readAll() const;
    // Appends at count + 1, creating the file and its folders; returns the record number, 0
    // when the record could not be written.
    qint64 append(const CallRecord &record);
    bool rewrite(qint64 n, const CallRecord &record);
    // Writes "1" or "0" into the user flag of record n: exactly one byte of the file changes.
    bool setFlag(qint64 n, bool flagged);
    // Moves the later records down and shortens the file by one record.
    bool remove(qint64 n) { return m_file.remove(n); }
    // Removes the record that holds the same call as `expected` (every field but the flag and
    // the notes, which the desktop changes), trying number `hint` first: appends or deletes
    // made since `expected` was read cannot make it remove another call. Returns the number
    // the record had, 0 when the call is not in the file. `thenUnderLock` runs after the
    // removal, before the lock is let go: the call's message file is removed there, so the
    // service never finds a record without its file or a file it could take for a free name.
    qint64 removeCall(qint64 hint, const CallRecord &expected,
                      const std::function<void()> &thenUnderLock = {});
    // Sets the user flag of that call the same way; returns its number, 0 when it is gone.
    qint64 setFlagOfCall(qint64 hint, const CallRecord &expected, bool flagged);
    // Writes `notes` into the notes field of that call the same way: only the notes bytes
    // change, so a flag set meanwhile stays set. Returns its number, 0 when it is gone or the
    // write failed.
    qint64 setNotesOfCall(qint64 hint, const CallRecord &expected, const QString &notes);
    // True when `a` and `b` hold the same call (flag and notes aside).
    static bool sameCall(const char *a, const char *b);

    QString errorString() const { return m_file.errorString(); }
    // errno of the last failure, for the journal line's code.
    int errorNumber() const { return m_file.errorNumber(); }

private:
    FixedRecordFile m_file;
};

} // namespace quorvel
