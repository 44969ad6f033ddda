#pragma once

#include <QString>

namespace quorvel {

// Texts the user types into one-line fields (names, numbers, commands) end up in fixed-width
// records, settings lines, channel messages and modem commands, where a line break ends the
// record line, the field or the command. Such fields refuse them instead of storing them.
namespace TypedText {

// True when `text` holds no line break (CR, LF, U+2028, U+2029) and no other control
// character (tab, escape, NUL and the C1 controls).
bool isOneLine(const QString &text);

} // namespace TypedText
} // namespace quorvel
