/*
 * Collects the caller-ID lines of one call into a single record. apply sorts each line by its tag:
 * a number or name line either stores the cleaned value or notes why it is absent. A MESG line is
 * kept as raw text and also read as hex type-length-value parameters, but only to find absence
 * reasons. The accessors then pick NMBR over DDN_NMBR and turn absence reasons into the display
 * texts.
 */
#include "shared/modem/CallerIdRecord.h"

#include "shared/common/TextCodec.h"
#include "shared/modem/CallerNumber.h"

#include <cctype>

namespace quorvel {

namespace {
// MDMF parameter types (Bellcore GR-30) that modems pass through as MESG when they do not
// print them themselves.
constexpr int kParamNumberAbsence = 0x04;
constexpr int kParamNameAbsence = 0x08;

bool isDigits(const QString &s, int count)
{
    if (s.size() != count)
        return false;
    for (const QChar c : s)
        if (!c.isDigit())
            return false;
    return true;
}
} // namespace

// Trims and upper-cases before comparing, so " p" counts as Withheld; any other value, the empty
// one included, gives None.
CallerIdRecord::Absence CallerIdRecord::absenceOf(const QByteArray &value)
{
    const QByteArray v = value.trimmed().toUpper();
    if (v == "P")
        return Absence::Withheld;
    if (v == "O")
        return Absence::OutOfArea;
    return Absence::None;
}

void CallerIdRecord::apply(const CallerIdLine &line)
{
    m_any = true;
    switch (line.tag) {
    case CallerIdLine::Tag::Date:
        m_date = TextCodec::decode(line.value);
        break;
    case CallerIdLine::Tag::Time:
        m_time = TextCodec::decode(line.value);
        break;
    case CallerIdLine::Tag::Number:
    case CallerIdLine::Tag::DdnNumber: {
        const Absence absence = absenceOf(line.value);
        if (absence != Absence::None) {
            // A reason is stored only while m_number is empty, so a "P" line after a real NMBR
            // leaves that number standing.
            if (m_number.isEmpty())
                m_numberAbsence = absence;
            break;
        }
        const QString number = CallerNumber::clean(TextCodec::decode(line.value));
        // A value that cleans to nothing is ignored, and earlier values and reasons stay as they
        // were.
        if (number.isEmpty())
            break;
        if (line.tag == CallerIdLine::Tag::Number)
            m_number = number;
        else
            m_ddnNumber = number;
        // A real number cancels any absence reason that an earlier line recorded.
        m_numberAbsence = Absence::None;
        break;
    }
    case CallerIdLine::Tag::Name: {
        const Absence absence = absenceOf(line.value);
        if (absence != Absence::None) {
            if (m_name.isEmpty())
                m_nameAbsence = absence;
            break;
        }
        // simplified() collapses inner whitespace runs, so "JOHN  SMITH" is stored as "JOHN
        // SMITH".
        const QString name = TextCodec::decode(line.value).simplified();
        if (name.isEmpty())
            break;
        m_name = name;
        m_nameAbsence = Absence::None;
        break;
    }
    case CallerIdLine::Tag::Message:
        // Stored raw before decoding, so the text stays available even when applyMessage rejects
        // it.
        m_message = line.value;
        applyMessage(line.value);
        break;
    }
}

void CallerIdRecord::applyMessage(const QByteArray &hex)
{
    // A hex dump of parameters: type, length, value bytes. Only the absence reasons matter
    // here; anything that does not decode cleanly is kept as text and otherwise ignored.
    QByteArray compact = hex;
    compact.replace(' ', "");
    // Parsing needs an even number of hex digits once blanks are gone: "04 01 50" becomes
    // "040150", which is three bytes.
    if (compact.isEmpty() || compact.size() % 2 != 0)
        return;
    for (const char c : compact)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return;
    const QByteArray bytes = QByteArray::fromHex(compact);
    int pos = 0;
    // Each parameter needs its two header bytes. For example, type 04 with length 01 spans three
    // bytes and moves pos from 0 to 3.
    while (pos + 2 <= bytes.size()) {
        const int type = static_cast<unsigned char>(bytes.at(pos));
        const int len = static_cast<unsigned char>(bytes.at(pos + 1));
        // A length that runs past the end stops parsing, but reasons already found are kept.
        if (pos + 2 + len > bytes.size())
            return;
        const QByteArray value = bytes.mid(pos + 2, len);
        const Absence absence = absenceOf(value);
        // A MESG reason never overrides a number of either kind that was already received.
        if (type == kParamNumberAbsence && absence != Absence::None && m_number.isEmpty()
            && m_ddnNumber.isEmpty())
            m_numberAbsence = absence;
        if (type == kParamNameAbsence && absence != Absence::None && m_name.isEmpty())
            m_nameAbsence = absence;
        pos += 2 + len;
    }
}

bool CallerIdRecord::isComplete() const
{
    const bool numberKnown
        = !m_number.isEmpty() || !m_ddnNumber.isEmpty() || m_numberAbsence != Absence::None;
    const bool nameKnown = !m_name.isEmpty() || m_nameAbsence != Absence::None;
    return numberKnown && nameKnown;
}

bool CallerIdRecord::dateValid() const
{
    if (!isDigits(m_date, 4))
        return false;
    // Only the upper bound of 31 is checked for the day, so "0230" passes while "1301" fails on
    // the month.
    const int month = m_date.left(2).toInt();
    const int day = m_date.mid(2).toInt();
    return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

bool CallerIdRecord::timeValid() const
{
    if (!isDigits(m_time, 4))
        return false;
    // "2359" passes; "2400" fails on the hour and "1260" on the minute.
    return m_time.left(2).toInt() < 24 && m_time.mid(2).toInt() < 60;
}

QString CallerIdRecord::callerNumber() const
{
    if (!m_number.isEmpty())
        return m_number;
    if (!m_ddnNumber.isEmpty())
        return m_ddnNumber;
    return unknownText();
}

QString CallerIdRecord::callerName() const
{
    if (!m_name.isEmpty())
        return m_name;
    Absence reason = m_nameAbsence;
    // The number's reason is used only when no name reason exists and no number of either kind
    // arrived. So a withheld number with no NAME line still yields "PRIVATE".
    if (reason == Absence::None && m_number.isEmpty() && m_ddnNumber.isEmpty())
        reason = m_numberAbsence;
    switch (reason) {
    case Absence::Withheld:
        return withheldText();
    case Absence::OutOfArea:
        return outOfAreaText();
    case Absence::None:
        break;
    }
    return unknownText();
}

} // namespace quorvel
