#include "shared/contacts/ContactIndex.h"

#include "shared/contacts/ContactNumbers.h"

#include <algorithm>

namespace quorvel {

namespace {

std::u16string_view viewOf(const QString &s)
{
    return { reinterpret_cast<const char16_t *>(s.utf16()), size_t(s.size()) };
}

} // namespace

void ContactIndex::add(const ContactNumbers &numbers, qint64 first, qint64 last)
{
    if (last >= first)
        m_first.reserve(m_first.size() + size_t(last - first + 1));
    for (qint64 n = first; n <= last; ++n)
        addField(n, numbers.field(n));
}

void ContactIndex::addRecord(qint64 n, const char *record)
{
    addField(n, ContactNumbers::fieldOf(record));
}

void ContactIndex::addField(qint64 n, const char *field)
{
    if (m_firstAdded == 0)
        m_firstAdded = n;
    m_last = n;
    const ContactNumbers::Span span = ContactNumbers::spanOf(field);
    switch (span.kind) {
    case ContactNumbers::Kind::Unwritten:
        break;
    case ContactNumbers::Kind::Blank:
        if (m_firstBlank == 0)
            m_firstBlank = n;
        break;
    case ContactNumbers::Kind::Ascii:
        addNumber(std::u16string(field + span.begin, field + span.begin + span.length), n);
        break;
    case ContactNumbers::Kind::Other:
        if (const QString number = ContactNumbers::decode(field, span); !number.isEmpty())
            addNumber(std::u16string(viewOf(number)), n);
        break;
    }
}

void ContactIndex::addNumber(std::u16string &&number, qint64 n)
{
    const size_t len = number.size();
    // Records come in order, so the first insertion of a number is its lowest record.
    m_first.try_emplace(std::move(number), n);
    const auto at = std::lower_bound(m_lengths.begin(), m_lengths.end(), len);
    if (at == m_lengths.end() || *at != len)
        m_lengths.insert(at, len);
}

void ContactIndex::append(const ContactIndex &later)
{
    if (later.m_last == 0)
        return;
    if (m_firstAdded == 0)
        m_firstAdded = later.m_firstAdded;
    m_last = later.m_last;
    if (m_firstBlank == 0)
        m_firstBlank = later.m_firstBlank;
    for (const auto &[number, n] : later.m_first)
        addNumber(std::u16string(number), n);
}

qint64 ContactIndex::lookup(const QString &callerNumber) const
{
    if (callerNumber.isEmpty())
        return 0;
    qint64 best = m_firstBlank;
    const std::u16string_view caller = viewOf(callerNumber);
    // Every piece of the caller's number that is as long as some stored number: a few hundred
    // look-ups for a real number, whatever the size of the file.
    for (const size_t len : m_lengths) {
        if (len > caller.size() || (best != 0 && best == m_firstAdded))
            break;
        for (size_t at = 0; at + len <= caller.size(); ++at) {
            const auto it = m_first.find(caller.substr(at, len));
            if (it != m_first.end() && (best == 0 || it->second < best))
                best = it->second;
        }
    }
    return best;
}

} // namespace quorvel
