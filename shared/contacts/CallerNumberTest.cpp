/*
 * Matches one caller number against stored contact numbers, one number at a time. The constructor
 * keeps a byte copy of the caller when every UTF-16 unit is below 0x80. A plain ASCII number is
 * then found by a byte substring search, with no decoding. Every other case decodes the number and
 * asks ContactMatcher::numberMatches.
 */
#include "shared/contacts/CallerNumberTest.h"

#include "shared/contacts/ContactMatcher.h"

#include <string_view>

namespace quorvel {

CallerNumberTest::CallerNumberTest(const QString &callerNumber)
    : m_caller(callerNumber)
{
    m_ascii.reserve(size_t(callerNumber.size()));
    for (const QChar c : callerNumber) {
        // At the first non-ASCII unit the copy stops half-built; with m_isAscii false it is never
        // searched.
        if (c.unicode() >= 0x80) {
            m_isAscii = false;
            break;
        }
        m_ascii.push_back(char(c.unicode()));
    }
}

bool CallerNumberTest::matches(const char *field, ContactNumbers::Span span) const
{
    if (m_caller.isEmpty())
        return false;
    switch (span.kind) {
    case ContactNumbers::Kind::Unwritten:
        return false;
    // A blank stored number matches any non-empty caller.
    case ContactNumbers::Kind::Blank:
        return true;
    case ContactNumbers::Kind::Ascii:
        if (m_isAscii)
            return std::string_view(m_ascii).find(std::string_view(field + span.begin, span.length))
                != std::string_view::npos;
        // A non-ASCII caller falls through to the decoding path below.
        break;
    case ContactNumbers::Kind::Other:
        break;
    }
    return ContactMatcher::numberMatches(ContactNumbers::decode(field, span), m_caller);
}

qint64 CallerNumberTest::firstIn(const ContactNumbers &numbers, qint64 first) const
{
    if (m_caller.isEmpty())
        return 0;
    // A `first` below 1 is raised to 1, so records are counted from 1.
    for (qint64 n = std::max<qint64>(1, first); n <= numbers.count(); ++n) {
        if (matches(numbers.field(n), numbers.span(n)))
            return n;
    }
    return 0;
}

} // namespace quorvel
