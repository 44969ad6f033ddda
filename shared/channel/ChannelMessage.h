#pragma once

#include <QString>
#include <QStringList>

namespace quorvel {

// A channel message is one string of fields joined by CR LF; field 0 is the name.
namespace ChannelMessage {

// A field never carries a line break: the contacts file, caller ID and typed texts may hold
// one, and the receiver would read it as the start of the next field, so every later field
// (the contact's picture, whether the call is shown) would be another's. Each run of CR and LF
// inside a field becomes one blank.
inline QString join(const QStringList &fields)
{
    const auto isBreak = [](QChar c) { return c == u'\r' || c == u'\n'; };
    QStringList clean;
    clean.reserve(fields.size());
    for (const QString &field : fields) {
        if (!field.contains(u'\r') && !field.contains(u'\n')) {
            clean.append(field);
            continue;
        }
        QString out;
        out.reserve(field.size());
        for (qsizetype i = 0; i < field.size(); ++i) {
            if (!isBreak(field[i])) {
                out.append(field[i]);
            } else if (i == 0 || !isBreak(field[i - 1])) {
                out.append(u' ');
            }
        }
        clean.append(out);
    }
    return clean.join(QStringLiteral("\r\n"));
}

inline QStringList split(const QString &text)
{
    return text.split(QStringLiteral("\r\n"));
}

// The longest message a channel carries, counted in UTF-8 bytes. Messages are a few fields of
// names and numbers; anything near this size is a fault of the sender, not a message.
constexpr qsizetype MaxBytes = 64 * 1024;

inline bool fits(const QString &text)
{
    // Every UTF-16 unit becomes at most 3 UTF-8 bytes, so short texts need no conversion.
    if (text.size() * 3 <= MaxBytes)
        return true;
    return text.toUtf8().size() <= MaxBytes;
}

inline QString boolText(bool b)
{
    return b ? QStringLiteral("True") : QStringLiteral("False");
}

} // namespace ChannelMessage

// The six channel numbers.
namespace ChannelNo {
constexpr int Proc = 405; // desktop -> service: control
constexpr int Tts = 406; // desktop -> service: speech requests
constexpr int Events = 407; // service -> desktop: line and call events
constexpr int Commands = 408; // desktop -> service: line and call commands
constexpr int CallerId = 409; // service -> desktop: "Tapi_CID"
constexpr int Idle = 410; // service -> desktop: "Tapi_Idle"
} // namespace ChannelNo

} // namespace quorvel
