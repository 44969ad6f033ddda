/*
 * Manages the language files of the translations folder, each held as exactly kLines text lines.
 * Reads go through readLines(), which pads or trims to that count. Every change reads the lines,
 * alters some, and hands the full set to write(). Only files whose first line is kEditableMark may
 * be changed; checkEditable() enforces that before setEntry(), rename() and remove(). A refused or
 * failed call returns a Result and leaves its reason in m_error, set through fail() or by write()
 * itself.
 */
#include "shared/translation/TranslationFiles.h"

#include "shared/common/SafeFile.h"
#include "shared/common/TextCodec.h"
#include "shared/translation/TranslationTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace quorvel {

namespace {

QString errnoText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

QString notPlainText(const QString &name)
{
    return QStringLiteral("\"%1\" is not a file name of the translations folder").arg(name);
}

} // namespace

TranslationFiles::TranslationFiles(DataHome home)
    : m_home(std::move(home))
{
}

// Refusing a leading dot keeps out "." and "..", and also any name of the hidden ".<name>.part"
// files that write() uses. The 255 limit is counted in UTF-8 bytes, the usual length limit of one
// file name.
bool TranslationFiles::isPlainName(const QString &name)
{
    if (name.isEmpty() || name.startsWith(u'.') || name.toUtf8().size() > 255)
        return false;
    if (name.front().isSpace() || name.back().isSpace())
        return false;
    for (const QChar c : name) {
        // A backslash was a folder separator for the files' first home; it must not become
        // part of a name here either.
        if (c == u'/' || c == u'\\' || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

QString TranslationFiles::directionMarker(bool rightToLeft)
{
    // The marker the desktop's loader switches on.
    return rightToLeft ? QStringLiteral("RTL") : QStringLiteral("LTR");
}

QStringList TranslationFiles::names() const
{
    // Only regular files are listed, so the hidden ".part" leftovers of write() never show up as
    // languages.
    return QDir(folder()).entryList(QDir::Files, QDir::Name);
}

bool TranslationFiles::isFile(const QString &name) const
{
    return isPlainName(name) && QFileInfo(folder() + u'/' + name).isFile();
}

// The comparison ignores case, so "French" counts as taken when "french" exists. Passing except
// lets a rename from "french" to "French" skip its own file.
bool TranslationFiles::nameTaken(const QString &name, const QString &except) const
{
    const QString lower = name.toLower();
    for (const QString &existing : names()) {
        if (existing != except && existing.toLower() == lower)
            return true;
    }
    return false;
}

bool TranslationFiles::occupied(const QString &name) const
{
    // Links count, dangling ones too: replacing one would drop what someone put there.
    const QFileInfo info(folder() + u'/' + name);
    return info.isSymLink() || info.isFile();
}

// Always returns kLines entries: a missing or unreadable file gives all empty lines, a short file
// is padded, and a long one is cut. That is why callers can index the first and direction lines
// without checks.
QStringList TranslationFiles::readLines(const QString &name) const
{
    QStringList lines;
    if (isFile(name)) {
        QFile file(folder() + u'/' + name);
        // A language file is a few tens of kilobytes; more than a megabyte is not one.
        if (file.open(QIODevice::ReadOnly))
            lines = TranslationTable::splitFileLines(TextCodec::decode(file.read(1 << 20)));
    }
    lines.resize(kLines);
    return lines;
}

bool TranslationFiles::isEditable(const QString &name) const
{
    return isFile(name) && readLines(name).constFirst() == kEditableMark;
}

bool TranslationFiles::isRightToLeft(const QString &name) const
{
    return TranslationTable::isRightToLeftMarker(
        readLines(name).at(TranslationTable::kDirectionLine - 1));
}

TranslationFiles::Result TranslationFiles::fail(Result result, const QString &why)
{
    m_error = why;
    return result;
}

// The checks run in this order: a bad name reports BadName before the folder is looked at, and a
// missing file reports Missing before its mark is read. m_error is cleared first, so Done leaves
// it empty.
TranslationFiles::Result TranslationFiles::checkEditable(const QString &name)
{
    m_error.clear();
    if (!isPlainName(name))
        return fail(Result::BadName, notPlainText(name));
    if (!isFile(name))
        return fail(Result::Missing,
                    QStringLiteral("\"%1\" is not in the translations folder").arg(name));
    if (!isEditable(name))
        return fail(Result::Basic, QStringLiteral("Can't edit/delete basic translations"));
    return Result::Done;
}

TranslationFiles::Result TranslationFiles::create(const QString &name, bool rightToLeft)
{
    m_error.clear();
    if (!isPlainName(name))
        return fail(Result::BadName, notPlainText(name));
    // Both a case-insensitive match and any link, dangling or not, refuse the name.
    if (nameTaken(name) || occupied(name))
        return fail(Result::Exists, QStringLiteral("Translation name already exist"));
    QStringList lines;
    lines.resize(kLines);
    lines[0] = kEditableMark;
    lines[TranslationTable::kDirectionLine - 1] = directionMarker(rightToLeft);
    return write(name, lines) ? Result::Done : Result::Failed;
}

TranslationFiles::Result TranslationFiles::setEntry(const QString &name, int entry,
                                                    const QString &text)
{
    const Result check = checkEditable(name);
    if (check != Result::Done)
        return check;
    // Lines 1 to 10 are the file's marks, not texts.
    if (entry <= TranslationTable::kDirectionLine || entry > kLines)
        return fail(Result::BadName, QStringLiteral("No translation entry %1").arg(entry));
    QStringList lines = readLines(name);
    lines[entry - 1] = text;
    return write(name, lines) ? Result::Done : Result::Failed;
}

TranslationFiles::Result TranslationFiles::rename(const QString &from, const QString &to,
                                                  bool rightToLeft)
{
    const Result check = checkEditable(from);
    if (check != Result::Done)
        return check;
    if (!isPlainName(to))
        return fail(Result::BadName, notPlainText(to));
    // Writing over another language would lose it.
    if (to != from && (nameTaken(to, from) || occupied(to)))
        return fail(Result::Exists, QStringLiteral("Translation name already exist"));
    QStringList lines = readLines(from);
    lines[TranslationTable::kDirectionLine - 1] = directionMarker(rightToLeft);
    // The new file first: if it cannot be written, the translation is still there under its
    // old name.
    if (!write(to, lines))
        return Result::Failed;
    // The old name is removed only after the new file is written. A failure here leaves both files
    // present.
    if (to != from && !QFile::remove(folder() + u'/' + from))
        return fail(
            Result::Failed,
            QStringLiteral("\"%1\" was written but \"%2\" could not be removed").arg(to, from));
    return Result::Done;
}

TranslationFiles::Result TranslationFiles::remove(const QString &name)
{
    const Result check = checkEditable(name);
    if (check != Result::Done)
        return check;
    const QByteArray path = QFile::encodeName(folder() + u'/' + name);
    // unlink removes a link itself rather than the file it points to.
    if (::unlink(path.constData()) != 0)
        return fail(Result::Failed,
                    QStringLiteral("Cannot delete \"%1\": %2").arg(name, errnoText(errno)));
    return Result::Done;
}

bool TranslationFiles::write(const QString &name, const QStringList &lines)
{
    QByteArray bytes;
    bytes.reserve(kLines * 16);
    // Lines past kLines in the input are ignored, and missing ones are written empty. Each line
    // ends in "\r\n".
    for (int i = 0; i < kLines; ++i) {
        QString line = i < lines.size() ? lines[i] : QString();
        // A line break would end the line early and move every later entry down by one.
        line.replace(u'\r', u' ');
        line.replace(u'\n', u' ');
        bytes += line.toUtf8();
        bytes += "\r\n";
    }

    const QString target = folder() + u'/' + name;
    const QString part = folder() + QStringLiteral("/.") + name + QStringLiteral(".part");
    // A nonzero return is treated as an errno value for the message; m_error is set here because
    // write() does not go through fail().
    if (const int err = SafeFile::replaceBelow(m_home.root(), target, part, bytes, true)) {
        m_error = QStringLiteral("Cannot write \"%1\": %2").arg(name, errnoText(err));
        return false;
    }
    return true;
}

} // namespace quorvel
