#pragma once

#include <QString>

namespace quorvel::CallerNumber {

// The caller's number as it is stored, matched against the contacts and shown: the separators
// some exchanges and modems print ("555-1234", "(555) 123 4567", "555.1234") are removed, a
// leading "+" stays, and text that is no phone number ("P", "O", a name in the number field)
// is kept as it came, blanks around it trimmed. Both caller-ID paths (the voice-modem driver
// and the serial caller-ID reader) clean with this one routine, so a caller matches the same
// contact and gets the same record whichever path reported him.
QString clean(const QString &value);

} // namespace quorvel::CallerNumber
