#pragma once

#include "shared/common/DataHome.h"

#include <QString>
#include <QStringList>

namespace quorvel {

// The language files of Trans/ as the translation editor handles them: listing, reading the
// 1000 lines of a file, and the writes (a new file, one changed entry, a new name or direction,
// removal). Only plain file names directly in Trans/ are taken. Files whose first line is not
// "1" are the languages that come with the program; they are read but never changed, renamed
// or removed. Every write goes to a hidden file beside the target that is then renamed over
// it, so an interrupted or failed write leaves the previous file whole.
class TranslationFiles {
public:
    static constexpr int kLines = 1000;
    // Line 1 of a file made with the editor.
    static inline const QString kEditableMark = QStringLiteral("1");

    enum class Result {
        Done,
        BadName, // not a plain file name in Trans/
        Basic, // a language that comes with the program
        Exists, // the name is taken (case aside)
        Missing,
        Failed, // the file system refused; see lastError()
    };

    explicit TranslationFiles(DataHome home);

    // A name that can only mean a file directly in Trans/: not empty, no "/" or "\", not
    // hidden (which also rules out "." and ".."), no control characters, no blank at either
    // end, at most 255 bytes.
    static bool isPlainName(const QString &name);
    // What the editor writes in line 10.
    static QString directionMarker(bool rightToLeft);

    QString folder() const { return m_home.transDir(); }
    // The files of Trans/ by name; hidden files (unfinished writes) are left out.
    QStringList names() const;
    bool isFile(const QString &name) const;
    // A name of Trans/ other than `except` that equals `name` when case is ignored.
    bool nameTaken(const QString &name, const QString &except = QString()) const;
    // Line 1 is exactly "1".
    bool isEditable(const QString &name) const;
    // Line 10 is a right-to-left marker ("RTL", or "RightToLeft" of older files).
    bool isRightToLeft(const QString &name) const;
    // Lines 1..1000 of the file; lines past its end (or of a file that cannot be read) are
    // empty.
    QStringList readLines(const QString &name) const;

    // A new editable file: line 1 "1", line 10 the direction, the others empty.
    Result create(const QString &name, bool rightToLeft);
    // Entry `entry` (11..1000) of an editable file becomes `text`; the other lines stay as the
    // file holds them now.
    Result setEntry(const QString &name, int entry, const QString &text);
    // The file's lines under `to` with the direction given, then `from` removed; `to` may be
    // `from` to change only the direction.
    Result rename(const QString &from, const QString &to, bool rightToLeft);
    Result remove(const QString &name);

    // Why the last operation did not succeed, for the user; empty after a success.
    QString lastError() const { return m_error; }

private:
    Result fail(Result result, const QString &why);
    Result checkEditable(const QString &name);
    bool occupied(const QString &name) const;
    bool write(const QString &name, const QStringList &lines);

    DataHome m_home;
    QString m_error;
};

} // namespace quorvel
