/*
 * Keeps the digits, * and #, and a "+" that comes before any of them, and skips the listed
 * separators. Any other character returns the trimmed input unchanged: "(555) 123-4567" gives
 * "5551234567", while "1+2" and "P" come back as they were.
 */
#include "shared/modem/CallerNumber.h"

namespace quorvel::CallerNumber {

QString clean(const QString &value)
{
    const QString v = value.trimmed();
    QString digits;
    bool onlyNumberChars = true;
    for (const QChar c : v) {
        if (c.isDigit() || c == '*' || c == '#' || (c == '+' && digits.isEmpty()))
            digits.append(c);
        else if (c == ' ' || c == '-' || c == '.' || c == '(' || c == ')' || c == '/')
            continue;
        else
            onlyNumberChars = false;
    }
    return onlyNumberChars ? digits : v;
}

} // namespace quorvel::CallerNumber
