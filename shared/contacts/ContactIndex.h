#pragma once

#include <QString>

#include <string_view>
#include <vector>

namespace quorvel {

class ContactNumbers;

// The numbers of contact records, kept so that a caller number is answered with a few hundred
// hash probes instead of a pass over the file. Records are added in file order; `lookup`
// gives the record a scan of the added records in that order would stop at.
//
// The table holds a hash and a record number per distinct number, not the numbers: it is
// built in a few milliseconds without an allocation per contact, and every hit is checked
// against the number itself in the ContactNumbers it was built from, so two numbers that
// share a hash never answer for each other.
class ContactIndex {
public:
    // Takes records `first` to `last` of `numbers`; record numbers grow from call to call.
    void add(const ContactNumbers &numbers, qint64 first, qint64 last);

    // The first record whose number occurs in `callerNumber`, or whose number is blank; 0 when
    // none does or the caller number is empty. `numbers` holds at least the records added.
    qint64 lookup(const QString &callerNumber, const ContactNumbers &numbers) const;

    qint64 firstRecord() const { return m_firstAdded; }
    qint64 lastRecord() const { return m_last; }
    qint64 recordCount() const { return m_last == 0 ? 0 : m_last - m_firstAdded + 1; }

private:
    struct Slot {
        quint64 hash = 0;
        qint64 record = 0; // 0: empty
    };

    void insert(quint64 hash, qint64 n, const ContactNumbers &numbers);
    void grow(size_t capacity);

    std::vector<Slot> m_slots; // open addressing, a power of two long
    size_t m_used = 0;
    // The first record with a blank number; 0 when there is none.
    qint64 m_firstBlank = 0;
    // The lengths the numbers come in, ascending.
    std::vector<size_t> m_lengths;
    qint64 m_firstAdded = 0;
    qint64 m_last = 0;
};

} // namespace quorvel
