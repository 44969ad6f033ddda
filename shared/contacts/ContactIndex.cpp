/*
 * Indexes contact numbers in an open-addressing hash table with linear probing, using FNV-1a
 * 64-bit hashes. The table holds only a hash and a record number per entry. add() hashes each
 * record's number and keeps the first blank record. It also keeps the ascending set of stored
 * number lengths. lookup() hashes every piece of the caller's number whose length is in that set.
 * It checks each hash hit against the real number in ContactNumbers and keeps the lowest matching
 * record.
 */
#include "shared/contacts/ContactIndex.h"

#include "shared/contacts/ContactNumbers.h"

#include <algorithm>
#include <cstring>

namespace quorvel {

namespace {

constexpr quint64 kFnvOffset = 14695981039346656037ull;
constexpr quint64 kFnvPrime = 1099511628211ull;

// One hash for the stored number and for a piece of the caller's number, over UTF-16 units.
quint64 hashUnits(std::u16string_view units)
{
    quint64 h = kFnvOffset;
    for (const char16_t u : units)
        h = (h ^ quint64(u)) * kFnvPrime;
    return h;
}

// Each ASCII byte equals its UTF-16 unit, so "555" hashes the same here as through hashUnits. That
// is how an ASCII record is found by a piece of the caller's QString.
quint64 hashAscii(const char *bytes, int length)
{
    quint64 h = kFnvOffset;
    for (int i = 0; i < length; ++i)
        h = (h ^ quint64(static_cast<unsigned char>(bytes[i]))) * kFnvPrime;
    return h;
}

std::u16string_view viewOf(const QString &s)
{
    // Points into the QString's own buffer, so the view is valid only while `s` lives unchanged.
    return { reinterpret_cast<const char16_t *>(s.utf16()), size_t(s.size()) };
}

// Whether record n's number is exactly `text`.
bool numberIs(const ContactNumbers &numbers, qint64 n, std::u16string_view text)
{
    const ContactNumbers::Span span = numbers.span(n);
    const char *field = numbers.field(n);
    if (span.kind == ContactNumbers::Kind::Ascii) {
        if (span.length != text.size())
            return false;
        for (size_t i = 0; i < text.size(); ++i) {
            if (char16_t(static_cast<unsigned char>(field[span.begin + i])) != text[i])
                return false;
        }
        return true;
    }
    if (span.kind == ContactNumbers::Kind::Other)
        return viewOf(ContactNumbers::decode(field, span)) == text;
    // Blank and unwritten numbers are never equal to a piece; blanks are answered through
    // m_firstBlank instead.
    return false;
}

// The text of record n's number; only for numbers that are not plain ASCII.
QString otherText(const ContactNumbers &numbers, qint64 n)
{
    return ContactNumbers::decode(numbers.field(n), numbers.span(n));
}

} // namespace

void ContactIndex::add(const ContactNumbers &numbers, qint64 first, qint64 last)
{
    if (last < first)
        return;
    // Keeps the table at most half full, counting every new record even though blanks and
    // duplicates take no slot. For example, 10 used and 20 new records give 60, and grow() rounds
    // that up to 64.
    if ((m_used + size_t(last - first + 1)) * 2 > m_slots.size())
        grow((m_used + size_t(last - first + 1)) * 2);
    for (qint64 n = first; n <= last; ++n) {
        // Set once, by the very first record ever added.
        if (m_firstAdded == 0)
            m_firstAdded = n;
        m_last = n;
        const ContactNumbers::Span span = numbers.span(n);
        switch (span.kind) {
        case ContactNumbers::Kind::Unwritten:
            break;
        case ContactNumbers::Kind::Blank:
            // Only the earliest blank is kept, because lookup wants the first match and a blank
            // matches every caller.
            if (m_firstBlank == 0)
                m_firstBlank = n;
            break;
        case ContactNumbers::Kind::Ascii:
            insert(hashAscii(numbers.field(n) + span.begin, span.length), n, numbers);
            break;
        case ContactNumbers::Kind::Other:
            // A number that decodes to empty text is not indexed.
            if (const QString text = otherText(numbers, n); !text.isEmpty())
                insert(hashUnits(viewOf(text)), n, numbers);
            break;
        }
    }
}

void ContactIndex::grow(size_t capacity)
{
    // Doubles from 16 up to a power of two at least `capacity`, so `hash & (size - 1)` picks a
    // slot; 60 gives 64.
    size_t size = 16;
    while (size < capacity)
        size *= 2;
    // The table never shrinks.
    if (size <= m_slots.size())
        return;
    // Every entry is probed again from its hash, because its slot depends on the new mask.
    std::vector<Slot> old = std::exchange(m_slots, std::vector<Slot>(size));
    const size_t mask = size - 1;
    for (const Slot &s : old) {
        if (s.record == 0)
            continue;
        size_t at = size_t(s.hash) & mask;
        while (m_slots[at].record != 0)
            at = (at + 1) & mask;
        m_slots[at] = s;
    }
}

void ContactIndex::insert(quint64 hash, qint64 n, const ContactNumbers &numbers)
{
    const ContactNumbers::Span span = numbers.span(n);
    const size_t mask = m_slots.size() - 1;
    size_t at = size_t(hash) & mask;
    // Probing ends at an empty slot, and add() keeps at least half the slots empty.
    for (; m_slots[at].record != 0; at = (at + 1) & mask) {
        if (m_slots[at].hash != hash)
            continue;
        // Records come in order: a number already here is held by an earlier record.
        const qint64 other = m_slots[at].record;
        const ContactNumbers::Span os = numbers.span(other);
        if (os.kind == span.kind && os.kind == ContactNumbers::Kind::Ascii
            && os.length == span.length
            && std::memcmp(numbers.field(other) + os.begin, numbers.field(n) + span.begin,
                           span.length)
                == 0)
            return;
        if (os.kind == span.kind && os.kind == ContactNumbers::Kind::Other
            && otherText(numbers, other) == otherText(numbers, n))
            return;
        // Another number with the same hash: it gets a slot of its own.
    }
    m_slots[at] = { hash, n };
    ++m_used;
    // Measured in bytes for ASCII and in UTF-16 units otherwise, the same units as the caller's
    // pieces.
    const size_t len = span.kind == ContactNumbers::Kind::Ascii
        ? span.length
        : size_t(otherText(numbers, n).size());
    // Inserted sorted and without duplicates, so lookup can stop at the first length too long.
    const auto pos = std::lower_bound(m_lengths.begin(), m_lengths.end(), len);
    if (pos == m_lengths.end() || *pos != len)
        m_lengths.insert(pos, len);
}

qint64 ContactIndex::lookup(const QString &callerNumber, const ContactNumbers &numbers) const
{
    if (callerNumber.isEmpty())
        return 0;
    // The first blank record is a match for any caller, so it is the answer to beat.
    qint64 best = m_firstBlank;
    // No slots means add() never ran, and the mask below would be wrong.
    if (m_slots.empty())
        return best;
    const std::u16string_view caller = viewOf(callerNumber);
    const size_t mask = m_slots.size() - 1;
    // Every piece of the caller's number that is as long as some stored number: a few hundred
    // probes for a real number, whatever the size of the file.
    for (const size_t len : m_lengths) {
        // Longer lengths follow, so none fits any more. The search also stops when the best is
        // already the first record added, since no earlier one exists.
        if (len > caller.size() || (best != 0 && best == m_firstAdded))
            break;
        // Caller "5551234" (7 units) with length 3 gives five pieces, starting at 0 to 4.
        for (size_t at = 0; at + len <= caller.size(); ++at) {
            const std::u16string_view piece = caller.substr(at, len);
            const quint64 hash = hashUnits(piece);
            for (size_t s = size_t(hash) & mask; m_slots[s].record != 0; s = (s + 1) & mask) {
                const qint64 n = m_slots[s].record;
                // Only an earlier record can improve `best`. numberIs rules out a hash shared by a
                // different number.
                if (m_slots[s].hash == hash && (best == 0 || n < best)
                    && numberIs(numbers, n, piece))
                    best = n;
            }
        }
    }
    return best;
}

} // namespace quorvel
