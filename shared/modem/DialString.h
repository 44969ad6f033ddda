#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace quorvel {

// The longest dial string sent with ATD; modems keep a command line of about this length.
constexpr int kMaxDialStringLength = 40;

// The ATD operand for a number as the user typed it. What a dial string may hold: the digits
// 0-9, * #, + for international, the pause "," and the dial modifiers W (wait for dial tone),
// P (pulse) and T (tone), in either case. The separators people type (blank - . ( ) /) are
// dropped. nullopt when anything else is in it (";" would end the command, other letters are
// commands of their own), when no digit is left, or when it is longer than the modem takes.
std::optional<QByteArray> dialString(const QString &number);

} // namespace quorvel
