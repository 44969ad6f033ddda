/*
 * Turns one message from the line service into a ProxyEvent: decide splits it with
 * ChannelMessage::split and compares field 0 with the names the channel accepts, and the accessors
 * read single fields as text, numbers or flags, answering nothing instead of failing.
 */
#include "desktop/host/ProxyEvent.h"

#include "shared/channel/ChannelMessage.h"

#include <array>
#include <utility>

namespace quorvel {

namespace {
using Kind = ProxyEvent::Kind;

// One name accepted on the events channel, its kind, and whether it is the serial "Comm_" form;
// Comm_Incomming and Comm_CID share their kind with the "Tapi_" forms, while Comm_Idle has its
// own.
struct Name {
    const char *text;
    Kind kind;
    bool serial;
};

// Compared in this order; the first match wins.
constexpr std::array<Name, 18> kEventNames { {
    { "Tapi_Incomming", Kind::Incoming, false },
    { "Tapi_CID", Kind::CallerId, false },
    { "Tapi_Connected", Kind::Connected, false },
    { "Tapi_Disconnected", Kind::Disconnected, false },
    { "Tapi_Idle", Kind::Idle, false },
    { "Tapi_MonitorDigit", Kind::MonitorDigit, false },
    { "Tapi_Ring", Kind::Ring, false },
    { "PlayGreet", Kind::PlayGreet, false },
    { "RecMessage", Kind::RecMessage, false },
    { "RecCall", Kind::RecCall, false },
    { "LineStatus", Kind::LineStatus, false },
    { "MAIL", Kind::Mail, false },
    { "Tapi_Dialing", Kind::Dialing, false },
    { "Comm_Incomming", Kind::Incoming, true },
    { "Comm_CID", Kind::CallerId, true },
    { "Comm_Idle", Kind::CommIdle, true },
    { "UnLoad_Me", Kind::UnloadMe, false },
    { "Show_Me", Kind::ShowMe, false },
} };
} // namespace

std::optional<QString> ProxyEvent::text(int i) const
{
    if (i < 0 || i >= fields.size())
        return std::nullopt;
    return fields.at(i);
}

std::optional<int> ProxyEvent::number(int i) const
{
    const auto t = text(i);
    if (!t)
        return std::nullopt;
    bool ok = false;
    // Surrounding blanks are allowed: " 42 " gives 42, while "4x" or an empty field gives nothing.
    const int n = t->trimmed().toInt(&ok);
    if (!ok)
        return std::nullopt;
    return n;
}

std::optional<bool> ProxyEvent::flag(int i) const
{
    const auto t = text(i);
    if (!t)
        return std::nullopt;
    const QString v = t->trimmed();
    if (v.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (v.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return false;
    // Words are tried before numbers: "true" gives true, " 0 " false, "2" true, and "yes" nothing.
    if (const auto n = number(i))
        return *n != 0;
    return std::nullopt;
}

ProxyEvent ProxyEvent::decide(int channel, const QString &message)
{
    ProxyEvent e;
    e.fields = ChannelMessage::split(message);
    const QString &name = e.fields.constFirst();
    auto is = [&](const char *n) { return name == QLatin1String(n); };
    // A name sent on a channel that does not accept it leaves the kind Ignored; the split fields
    // are kept either way.
    switch (channel) {
    case ChannelNo::CallerId:
        if (is("Tapi_CID"))
            e.kind = Kind::CallerId;
        break;
    case ChannelNo::Idle:
        if (is("Tapi_Idle"))
            e.kind = Kind::Idle;
        break;
    case ChannelNo::Events:
        for (const Name &n : kEventNames) {
            if (is(n.text)) {
                e.kind = n.kind;
                e.serial = n.serial;
                break;
            }
        }
        break;
    default:
        break;
    }
    return e;
}

} // namespace quorvel
