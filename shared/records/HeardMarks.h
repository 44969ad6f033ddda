#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace quorvel {

// Which voice messages of a day folder the owner has heard through the keypad menu. The call
// record has no free field for it and its layout is shared with stored journals, so the marks
// live next to the messages in a hidden file of their own: one message file name per line.
// Hidden, so nothing that lists the folder takes it for a record or a message.
class HeardMarks {
public:
    static inline const QString kFileName = QStringLiteral(".heard");

    // The message file names in `bytes`, in order, each once. Lines that cannot be a file
    // name of the folder (empty, with a "/" or a NUL, "." and "..", not UTF-8) are left out,
    // so a damaged file never names something outside its folder.
    static QStringList parse(const QByteArray &bytes);
    // A name that parse() would keep.
    static bool isValidName(const QString &fileName);

    // `fileName` in `folder` was heard. A missing or unreadable file, or a link at its name,
    // holds no marks.
    static bool isHeard(const QString &folder, const QString &fileName);
    static QStringList read(const QString &folder);

    // Adds `fileName` to the marks of `folder` (once) with an atomic replace, so a crash leaves
    // either the old marks or the new. `root` bounds the walk: no folder below it and not the
    // marks file may be a link. False with `error` set when nothing was written.
    static bool markHeard(const QString &root, const QString &folder, const QString &fileName,
                          QString *error = nullptr);

    // The marks file of `folder`.
    static QString path(const QString &folder);
};

} // namespace quorvel
