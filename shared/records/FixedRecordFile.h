#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace quorvel {

// Identity and state of a file as the last operation saw it: enough to tell that nobody has
// written it since.
struct FileStamp {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = -1;
    qint64 mtimeNs = 0;
    qint64 ctimeNs = 0;

    bool exists() const { return size >= 0; }
    friend bool operator==(const FileStamp &, const FileStamp &) = default;
};

// A file of fixed-length records without header, numbered from 1. Both programs work on the
// same files at once (the service appends while the desktop flags and deletes), so every
// operation opens the file, takes an advisory lock on it (shared to read, exclusive to
// write), counts the records under that lock, does its work and closes it again.
//
// The record count is the length divided by the record size, rounded to the nearest whole
// number: a tail of at least half a record is one more, partly empty, record, read with zero
// bytes where the file ends.
class FixedRecordFile {
public:
    FixedRecordFile(QString path, int recordSize);
    // A file of the data home `confineTo`: writes refuse links on the way from it down.
    FixedRecordFile(QString path, int recordSize, QString confineTo);

    QString path() const { return m_path; }
    int recordSize() const { return m_size; }

    static qint64 countForLength(qint64 length, int recordSize);

    // 0 for a missing file.
    qint64 count() const;
    // Record n (1-based), zero-filled where the file ends; nullopt when n is out of range.
    std::optional<QByteArray> read(qint64 n) const;
    std::optional<QByteArray> read(qint64 n, FileStamp *stamp) const;
    // Every record, in file order.
    QList<QByteArray> readAll() const;
    // Calls `visit` for every record in file order with a pointer to its bytes (always
    // recordSize bytes, zero-filled past the end). Returns the stamp the scan saw, which
    // describes exactly the bytes visited; a missing file gives a stamp with size -1.
    FileStamp scan(const std::function<void(qint64 n, const char *record)> &visit) const;
    // The file's stamp right now (no lock: a hint only).
    FileStamp stamp() const;

    // Writes record n in place; n must be 1..count. `bytes` is cut or zero-filled to size.
    bool write(qint64 n, const QByteArray &bytes);
    // Writes `bytes` at `offset` inside record n, leaving every other byte alone.
    bool writeAt(qint64 n, int offset, const QByteArray &bytes);
    // Writes the record at number count + 1; returns that number, or 0 on failure. Creates the
    // file, and its folders when `createFolders` is true. A failed append leaves the file as it
    // was: what was written of it is cut off again, so no half record is left behind.
    qint64 append(const QByteArray &bytes, bool createFolders = false);
    // Appends many records under one lock; returns the number of the first, 0 on failure.
    qint64 appendMany(const QList<QByteArray> &records, bool createFolders = false);
    // Moves every later record one place down and shortens the file by one record.
    bool remove(qint64 n);

    // Tells whether a record is the one the caller means (a row shown to the user may point at
    // a number that has moved since it was read).
    using Match = std::function<bool(const char *record)>;
    // Under one exclusive lock: finds the record `matches` accepts, looking at number `hint`
    // first and then at every record in file order, and removes it. Returns the number it
    // had, 0 when no record matches or the file cannot be changed. `thenUnderLock` runs after a
    // removal while the lock is still held (files that belong to the record go with it).
    qint64 removeMatching(qint64 hint, const Match &matches,
                          const std::function<void()> &thenUnderLock = {});
    // Under one exclusive lock: finds the record as removeMatching does and writes `bytes` at
    // `offset` inside it. Returns its number, 0 when none matches or the write failed.
    qint64 writeAtMatching(qint64 hint, const Match &matches, int offset, const QByteArray &bytes);

    // Why the last failing operation failed.
    QString errorString() const { return m_error; }
    // The errno of the last failing operation; 0 when it failed for no system reason (a record
    // number out of range) or nothing failed.
    int errorNumber() const { return m_errno; }

    // One read operation made of several steps that must see the same file: opens the file
    // and holds a shared lock until destroyed.
    class ReadSession {
    public:
        explicit ReadSession(const FixedRecordFile &file);
        ~ReadSession();
        ReadSession(const ReadSession &) = delete;
        ReadSession &operator=(const ReadSession &) = delete;

        // False when the file is missing or cannot be read; it then has no records.
        bool isOpen() const { return m_fd >= 0 && m_stamp.exists(); }
        FileStamp stamp() const { return m_stamp; }
        qint64 count() const;
        std::optional<QByteArray> read(qint64 n) const;
        // Every record in order; false when reading failed part way.
        bool scan(const std::function<void(qint64 n, const char *record)> &visit) const;
        // The records from `first` on, in order, until `visit` returns false; false when
        // reading failed part way.
        bool scanFrom(qint64 first,
                      const std::function<bool(qint64 n, const char *record)> &visit) const;

    private:
        const FixedRecordFile &m_file;
        int m_fd = -1;
        FileStamp m_stamp;
    };

private:
    // Number of the record `matches` accepts, `hint` first; 0 when none (or -1 on read error).
    qint64 findLocked(int fd, qint64 total, qint64 hint, const Match &matches) const;
    bool removeLocked(int fd, const FileStamp &st, qint64 n);
    // Finds the record as removeMatching does and runs `act` on it, all under one exclusive
    // lock; the record's number when `act` succeeded, else 0 (the reason in errorString()).
    qint64 actOnMatching(qint64 hint, const Match &matches,
                         const std::function<bool(int fd, const FileStamp &st, qint64 n)> &act);
    int openForRead() const;
    int openForWrite(bool create, bool createFolders) const;
    bool fail(const QString &what) const;

    QString m_path;
    int m_size;
    QString m_confineTo;
    mutable QString m_error;
    mutable int m_errno = 0;
};

} // namespace quorvel
