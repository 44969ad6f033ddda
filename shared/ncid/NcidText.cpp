/*
 * Builds the protocol lines the caller-ID feed sends, each as UTF-8 ending in CR LF. callLine
 * first passes a call through clientView, which maps the withheld and out-of-area texts and then
 * cleans both fields with fieldText. It then lays the fields out together with the date and time.
 */
#include "shared/ncid/NcidText.h"

namespace quorvel::NcidText {

namespace {
QByteArray line(const QString &text)
{
    return text.toUtf8() + "\r\n";
}
} // namespace

QByteArray serverGreeting()
{
    return line(QStringLiteral("200 Server: quorline 1.0"))
        + line(QStringLiteral("210 API: 1.0 Feature Set 1"));
}

QByteArray callLogEmpty()
{
    return line(QStringLiteral("252 Call log empty"));
}

QByteArray callLogEnd()
{
    return line(QStringLiteral("250 End of call log"));
}

QByteArray startupEnd()
{
    return line(QStringLiteral("300 End of connection startup"));
}

QString fieldText(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        // '*' separates the fields of a line, so a value holding one would shift every field after
        // it.
        if (c == '*')
            out.append('-');
        else if (c.category() == QChar::Other_Control || c == QChar::LineSeparator
                 || c == QChar::ParagraphSeparator)
            out.append(' ');
        else
            out.append(c);
    }
    // Trimming comes after replacement, so a value made only of control characters ends up empty.
    return out.trimmed();
}

NcidCall clientView(NcidCall call)
{
    // The caller-ID parser stores a withheld caller as the name "PRIVATE" and a caller the
    // exchange could not identify as "OUT OF AREA", with the number "UNKNOWN"; clients expect
    // both spellings in the number and the name.
    const QString name = call.name.trimmed();
    const QString number = call.number.trimmed();
    // The comparisons use the trimmed texts, before fieldText runs. Name PRIVATE with number
    // UNKNOWN gives number PRIVATE. Name OUT OF AREA with number 5551234 keeps its number, and
    // only the name becomes OUT-OF-AREA.
    const bool noNumber = number.isEmpty() || number == QLatin1String("UNKNOWN");
    if (name == QLatin1String("PRIVATE") && noNumber) {
        call.number = QStringLiteral("PRIVATE");
    } else if (name == QLatin1String("OUT OF AREA")) {
        call.name = QStringLiteral("OUT-OF-AREA");
        if (noNumber)
            call.number = QStringLiteral("OUT-OF-AREA");
    }
    call.name = fieldText(call.name);
    call.number = fieldText(call.number);
    // These defaults are applied after cleaning, so a name of blanks also reads NO NAME.
    if (call.name.isEmpty())
        call.name = QStringLiteral("NO NAME");
    if (call.number.isEmpty())
        call.number = QStringLiteral("NO NUMBER");
    return call;
}

QByteArray callLine(const QByteArray &label, const NcidCall &call)
{
    const NcidCall c = clientView(call);
    // A missing date or time is sent as zeros, so the field keeps its fixed width.
    const QString date = c.date.isValid() ? c.date.toString(QStringLiteral("MMddyyyy"))
                                          : QStringLiteral("00000000");
    const QString time
        = c.time.isValid() ? c.time.toString(QStringLiteral("HHmm")) : QStringLiteral("0000");
    return line(QString::fromLatin1(label) + QStringLiteral(": *DATE*") + date
                + QStringLiteral("*TIME*") + time + QStringLiteral("*LINE*-*NMBR*") + c.number
                + QStringLiteral("*MESG*NONE*NAME*") + c.name + '*');
}

QByteArray ringLine(int ring, const QTime &time)
{
    const QString t
        = time.isValid() ? time.toString(QStringLiteral("HH:mm:ss")) : QStringLiteral("00:00:00");
    return line(QStringLiteral("CIDINFO: *LINE*-*RING*") + QString::number(ring)
                + QStringLiteral("*TIME*") + t + '*');
}

} // namespace quorvel::NcidText
