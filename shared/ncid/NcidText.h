#pragma once

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QTime>

namespace quorvel {

// One call as the network caller-ID feed reports it.
struct NcidCall {
    QDate date;
    QTime time;
    QString number;
    QString name;
};

// The lines of the network caller-ID protocol (server side, API 1.0, feature set 1) that the
// feed sends. Each line ends in CR LF. Pure text building, so the clients' view of a call can be
// checked without sockets.
namespace NcidText {

inline constexpr int kMaxClientLine = 4096;

QByteArray serverGreeting(); // "200 Server: ..." and "210 API: ..."
QByteArray callLogEmpty(); // "252 Call log empty"
QByteArray callLogEnd(); // "250 End of call log"
QByteArray startupEnd(); // "300 End of connection startup"

// "CID: *DATE*mmddyyyy*TIME*hhmm*LINE*-*NMBR*...*MESG*NONE*NAME*...*"; `label` is "CID",
// "HUP" (a caller the line dropped; sent instead of "CID"), or in the day's replay "CIDLOG" or
// "HUPLOG".
QByteArray callLine(const QByteArray &label, const NcidCall &call);
// "CIDINFO: *LINE*-*RING*n*TIME*hh:mm:ss*"; ring 0 says the call ended.
QByteArray ringLine(int ring, const QTime &time);

// A name or number as a field: the separator and control characters cannot reach the client,
// and the withheld and out-of-area texts of our caller ID become the protocol's spellings.
QString fieldText(const QString &value);
NcidCall clientView(NcidCall call);

} // namespace NcidText

} // namespace quorvel
