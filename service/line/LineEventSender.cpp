/*
 * Builds every line event as a field list, the event name first and the line index second, and
 * passes it to the send callback with its ChannelNo. lineIndexText asks the index callback again
 * for each message. The two caller-ID events share one field builder and differ only in their
 * first field and channel. tapiIdle sends the same fields on two channels.
 */
#include "service/line/LineEventSender.h"

#include "shared/channel/ChannelMessage.h"

namespace quorvel {

namespace {
// The trailing flag of the incoming and ring events: the desktop reads it, the line never
// sets it.
const QString kFalse = QStringLiteral("False");
} // namespace

LineEventSender::LineEventSender(Send send, LineIndex lineIndex)
    : m_send(std::move(send))
    , m_lineIndex(std::move(lineIndex))
{
}

QString LineEventSender::lineIndexText() const
{
    // The index is read on each message rather than stored, so a change of device shows in the
    // next event; with no callback the index is "0".
    return QString::number(m_lineIndex ? m_lineIndex() : 0);
}

// For example, status 1, automatic mode off and supported {"StopProc"} give LineStatus, the index,
// "1", the false text of boolText, then "StopProc".
void LineEventSender::lineStatus(int status, bool automaticMode, const QStringList &supported) const
{
    // The optional commands this service acts on follow the two values.
    m_send(ChannelNo::Events,
           QStringList { QStringLiteral("LineStatus"), lineIndexText(), QString::number(status),
                         ChannelMessage::boolText(automaticMode) }
               + supported);
}

void LineEventSender::tapiIncoming() const
{
    m_send(ChannelNo::Events, { QStringLiteral("Tapi_Incomming"), lineIndexText(), kFalse });
}

void LineEventSender::commIncoming() const
{
    m_send(ChannelNo::Events, { QStringLiteral("Comm_Incomming"), lineIndexText(), kFalse });
}

void LineEventSender::ring(int count) const
{
    // The ring count goes out in decimal, between the index and the trailing flag.
    m_send(ChannelNo::Events,
           { QStringLiteral("Tapi_Ring"), lineIndexText(), QString::number(count), kFalse });
}

// Always nine fields in this order; an empty contactName is still sent, so the option fields keep
// their positions.
QStringList LineEventSender::callerIdFields(const QString &message, const Caller &caller,
                                            const CallOptions &options) const
{
    return { message,
             lineIndexText(),
             caller.name,
             caller.number,
             caller.contactName,
             caller.picture,
             ChannelMessage::boolText(options.bShowCall),
             QString::number(options.nCallDisplayStyle),
             ChannelMessage::boolText(options.bShowLineControl) };
}

void LineEventSender::tapiCallerId(const Caller &caller, const CallOptions &options) const
{
    m_send(ChannelNo::CallerId, callerIdFields(QStringLiteral("Tapi_CID"), caller, options));
}

void LineEventSender::commCallerId(const Caller &caller, const CallOptions &options) const
{
    m_send(ChannelNo::Events, callerIdFields(QStringLiteral("Comm_CID"), caller, options));
}

void LineEventSender::connected() const
{
    m_send(ChannelNo::Events, { QStringLiteral("Tapi_Connected"), lineIndexText() });
}

void LineEventSender::dialing() const
{
    m_send(ChannelNo::Events, { QStringLiteral("Tapi_Dialing"), lineIndexText() });
}

void LineEventSender::playGreet() const
{
    m_send(ChannelNo::Events, { QStringLiteral("PlayGreet"), lineIndexText() });
}

void LineEventSender::recMessage() const
{
    m_send(ChannelNo::Events, { QStringLiteral("RecMessage"), lineIndexText() });
}

void LineEventSender::tapiIdle(const QString &callKind) const
{
    const QStringList fields = { QStringLiteral("Tapi_Idle"), lineIndexText(), callKind };
    // The idle channel gets the message before the event channel does.
    m_send(ChannelNo::Idle, fields);
    m_send(ChannelNo::Events, fields);
}

void LineEventSender::commIdle() const
{
    m_send(ChannelNo::Events, { QStringLiteral("Comm_Idle"), lineIndexText() });
}

} // namespace quorvel
