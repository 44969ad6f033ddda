/*
 * Keeps recently dialled numbers in a text file, newest first: read() loads its lines, and add()
 * merges a number in through placedFirst() and rewrites the whole file.
 */
#include "desktop/tools/RecentNumbers.h"

#include <QFile>
#include <QSaveFile>

namespace quorvel {

RecentNumbers::RecentNumbers(QString path)
    : m_path(std::move(path))
{
}

QStringList RecentNumbers::read() const
{
    QFile file(m_path);
    // A missing file is created empty so the caller gets an empty list; if even that fails,
    // nothing is returned.
    if (!file.exists()) {
        QFile create(m_path);
        if (!create.open(QIODevice::WriteOnly))
            return {};
    }
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QStringList numbers;
    while (!file.atEnd()) {
        QString line = QString::fromUtf8(file.readLine());
        // Strips a trailing CR, LF or CR LF; blank lines still become empty entries.
        while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        numbers.append(line);
    }
    return numbers;
}

QStringList RecentNumbers::add(const QString &number) const
{
    const QStringList numbers = placedFirst(read(), number);
    // Replaced in one step: a crash while writing never leaves half a list.
    QSaveFile file(m_path);
    // If the file cannot be opened, it stays unchanged but the merged list is still returned.
    if (file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        for (const QString &n : numbers)
            file.write(n.toUtf8() + '\n');
        file.commit();
    }
    return numbers;
}

QStringList RecentNumbers::placedFirst(const QStringList &old, const QString &number)
{
    QStringList numbers { number };
    bool skipped = false;
    for (const QString &n : old) {
        // Only the first equal entry is dropped: old {"5","7","5"} plus "5" gives {"5","7","5"}.
        if (!skipped && n == number) {
            skipped = true;
            continue;
        }
        numbers.append(n);
    }
    // Thirty old entries without the number plus the new one make 31, so the oldest is dropped.
    if (numbers.size() > kMaxNumbers)
        numbers.resize(kMaxNumbers);
    return numbers;
}

} // namespace quorvel
