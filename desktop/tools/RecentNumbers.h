#pragma once

#include <QString>
#include <QStringList>

namespace quorvel {

// The numbers dialled last: a text file of one number per line, most recent first.
class RecentNumbers {
public:
    static constexpr int kMaxNumbers = 30;

    explicit RecentNumbers(QString path);

    // The stored numbers; a missing file is created empty first. Empty when it cannot be read.
    QStringList read() const;
    // Puts `number` at the top and rewrites the file. Returns the new list.
    QStringList add(const QString &number) const;

    // `number` first, then `old` without its first entry equal to `number` (exact match), cut
    // to kMaxNumbers.
    static QStringList placedFirst(const QStringList &old, const QString &number);

private:
    QString m_path;
};

} // namespace quorvel
