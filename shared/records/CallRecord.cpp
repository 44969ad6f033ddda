/*
 * Holds one journal record as its raw 467 bytes and reads and writes fields in place through a
 * table of offsets and widths. Reads strip padding and decode; writes encode, cut and pad with
 * blanks. A field set even to an empty text is therefore no longer all zero bytes. messageFileName
 * builds the message file's name from four fields and the reserved mark.
 */
#include "shared/records/CallRecord.h"

#include "shared/common/TextCodec.h"

namespace quorvel {

namespace {
// The table is indexed by the Field value, so its order must follow the enum. The fields lie end
// to end, and the last ends at 211 + 256 = 467, which is kSize.
constexpr CallRecord::Layout kLayout[] = {
    { 0, 1 }, // message mark
    { 1, 1 }, // user flag
    { 2, 2 }, // call kind
    { 4, 32 }, // caller name
    { 36, 32 }, // caller number
    { 68, 50 }, // date
    { 118, 16 }, // time
    { 134, 10 }, // duration
    { 144, 2 }, // line
    { 146, 1 }, // reserved mark
    { 147, 64 }, // result
    { 211, 256 } // notes
};

bool isPad(char c)
{
    return c == ' ' || c == '\0';
}

// Caller-ID text comes from the line: it must not lead the message file out of its folder.
QString fileNamePart(QString text)
{
    text.replace(QLatin1Char('/'), QLatin1Char('-'));
    text.replace(QLatin1Char('\\'), QLatin1Char('-'));
    text.replace(QChar(0), QLatin1Char('-'));
    return text;
}
} // namespace

CallRecord::Layout CallRecord::layout(Field field)
{
    return kLayout[static_cast<int>(field)];
}

CallRecord::CallRecord()
    : m_bytes(kSize, '\0')
{
}

CallRecord CallRecord::fromBytes(const QByteArray &bytes)
{
    CallRecord r;
    r.m_bytes = bytes.left(kSize);
    // Short input is filled with zero bytes, not blanks, so its tail reads as fields never
    // written.
    if (r.m_bytes.size() < kSize)
        r.m_bytes.append(kSize - r.m_bytes.size(), '\0');
    return r;
}

QString CallRecord::readField(const char *data, int width)
{
    int begin = 0;
    int end = width;
    while (begin < end && isPad(data[begin]))
        ++begin;
    while (end > begin && isPad(data[end - 1]))
        --end;
    return TextCodec::decode(QByteArray::fromRawData(data + begin, end - begin));
}

QByteArray CallRecord::encodeField(const QString &value, int width)
{
    QByteArray out = TextCodec::encodeCut(value, width);
    // Blanks fill the rest; an empty value therefore stores `width` blanks, which isWritten
    // reports as written.
    out.append(width - out.size(), ' ');
    return out;
}

QString CallRecord::field(Field f) const
{
    const Layout l = layout(f);
    return readField(m_bytes.constData() + l.offset, l.width);
}

void CallRecord::setField(Field f, const QString &value)
{
    const Layout l = layout(f);
    m_bytes.replace(l.offset, l.width, encodeField(value, l.width));
}

bool CallRecord::isWritten(Field f) const
{
    const Layout l = layout(f);
    for (int i = 0; i < l.width; ++i) {
        if (m_bytes[l.offset + i] != '\0')
            return true;
    }
    return false;
}

QString CallRecord::messageFileName() const
{
    QString stamp = date();
    stamp.replace(QLatin1Char('/'), QLatin1Char('-'));
    stamp.replace(QLatin1Char(':'), QLatin1Char('-'));
    QString t = time();
    t.replace(QLatin1Char(':'), QLatin1Char('-'));
    const QString mark = reserved();
    QString suffix;
    // Only a single mark from '2' to '9' adds a suffix: mark "3" gives
    // name_number_date_time_3.wav, while "1", "10" or an empty mark give the plain name.
    if (mark.size() == 1 && mark[0] >= QLatin1Char('2')
        && mark[0].unicode() <= '0' + kMaxMessageSuffix)
        suffix = QLatin1Char('_') + mark;
    return fileNamePart(callerName()) + QLatin1Char('_') + fileNamePart(callerNumber())
        + QLatin1Char('_') + fileNamePart(stamp) + QLatin1Char('_') + fileNamePart(t) + suffix
        + QStringLiteral(".wav");
}

} // namespace quorvel
