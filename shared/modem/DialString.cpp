#include "shared/modem/DialString.h"

namespace quorvel {

std::optional<QByteArray> dialString(const QString &number)
{
    QByteArray out;
    bool hasDigit = false;
    for (const QChar c : number) {
        const char16_t u = c.unicode();
        // ASCII only: a digit of another script has no Latin-1 form and would go out as NUL.
        if (u >= '0' && u <= '9') {
            hasDigit = true;
            out.append(static_cast<char>(u));
        } else if (u == '*' || u == '#' || u == ',' || u == '+' || u == 'W' || u == 'w' || u == 'P'
                   || u == 'p' || u == 'T' || u == 't') {
            out.append(static_cast<char>(u));
        } else if (u == ' ' || u == '-' || u == '.' || u == '(' || u == ')' || u == '/') {
            continue;
        } else {
            return std::nullopt;
        }
    }
    if (!hasDigit || out.size() > kMaxDialStringLength)
        return std::nullopt;
    return out;
}

} // namespace quorvel
