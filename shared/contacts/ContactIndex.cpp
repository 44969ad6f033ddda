#include "shared/contacts/ContactIndex.h"

#include "shared/contacts/ContactMatcher.h"
#include "shared/contacts/ContactRecord.h"
#include "shared/records/CallRecord.h"

#include <algorithm>

namespace quorvel {

namespace {

const ContactRecord::Layout kNumber = ContactRecord::layout(ContactRecord::Field::CallerNumber);

std::u16string_view viewOf(const QString &s)
{
    return { reinterpret_cast<const char16_t *>(s.utf16()), size_t(s.size()) };
}

// Where a number field starts and ends once blanks and zero bytes are cut away at both ends.
struct NumberField {
    const char *begin = nullptr;
    const char *end = nullptr;
    bool written = false; // false: nobody wrote the field, it is no number at all
    bool ascii = true;
};

NumberField trimmed(const char *field)
{
    NumberField f;
    f.begin = field;
    f.end = field + kNumber.width;
    for (const char *p = f.begin; p != f.end; ++p) {
        if (*p != '\0') {
            f.written = true;
            break;
        }
    }
    if (!f.written)
        return f;
    while (f.begin < f.end && (*f.begin == ' ' || *f.begin == '\0'))
        ++f.begin;
    while (f.end > f.begin && (f.end[-1] == ' ' || f.end[-1] == '\0'))
        --f.end;
    f.ascii
        = std::all_of(f.begin, f.end, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    return f;
}

// The text the matching compares, decoded as every reader of the field decodes it.
QString decoded(const NumberField &f)
{
    return CallRecord::readField(f.begin, int(f.end - f.begin));
}

} // namespace

const char *ContactIndex::numberField(const char *record)
{
    return record + kNumber.offset;
}

int ContactIndex::numberWidth()
{
    return kNumber.width;
}

void ContactIndex::addField(qint64 n, const char *field)
{
    if (m_firstAdded == 0)
        m_firstAdded = n;
    m_last = n;
    const NumberField f = trimmed(field);
    if (!f.written)
        return;
    if (f.begin == f.end) {
        if (m_firstBlank == 0)
            m_firstBlank = n;
        return;
    }
    if (f.ascii) {
        addNumber(std::u16string(f.begin, f.end), n);
    } else {
        // Anything else goes through the same decoding as every other reader of the field.
        const QString number = decoded(f);
        if (!number.isEmpty())
            addNumber(std::u16string(viewOf(number)), n);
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

CallerNumberTest::CallerNumberTest(const QString &callerNumber)
    : m_caller(callerNumber)
{
    m_ascii.reserve(size_t(callerNumber.size()));
    for (const QChar c : callerNumber) {
        if (c.unicode() >= 0x80) {
            m_isAscii = false;
            break;
        }
        m_ascii.push_back(char(c.unicode()));
    }
}

qint64 CallerNumberTest::firstIn(const char *fields, qint64 count, qint64 firstRecord) const
{
    for (qint64 i = 0; i < count; ++i) {
        if (matchesField(fields + i * kNumber.width))
            return firstRecord + i;
    }
    return 0;
}

bool CallerNumberTest::matchesField(const char *field) const
{
    if (m_caller.isEmpty())
        return false;
    const NumberField f = trimmed(field);
    if (!f.written)
        return false;
    if (f.begin == f.end)
        return true;
    if (f.ascii && m_isAscii)
        return std::string_view(m_ascii).find(std::string_view(f.begin, size_t(f.end - f.begin)))
            != std::string_view::npos;
    return ContactMatcher::numberMatches(decoded(f), m_caller);
}

} // namespace quorvel
