#pragma once

#include <QString>

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quorvel {

class ContactNumbers;

// The numbers of contact records, kept so that a caller number is answered with a few hundred
// hash look-ups instead of a pass over the file. Records are added in file order; `lookup`
// gives the record a scan of the added records in that order would stop at.
class ContactIndex {
public:
    // Takes records `first` to `last` of `numbers`; record numbers grow from call to call.
    void add(const ContactNumbers &numbers, qint64 first, qint64 last);
    // Takes the number of record n from a whole record image.
    void addRecord(qint64 n, const char *record);
    // Takes every number of `later`, whose records all come after the ones added here.
    void append(const ContactIndex &later);

    // The first record whose number occurs in `callerNumber`, or whose number is blank; 0 when
    // none does or the caller number is empty.
    qint64 lookup(const QString &callerNumber) const;

    qint64 firstRecord() const { return m_firstAdded; }
    qint64 lastRecord() const { return m_last; }
    qint64 recordCount() const { return m_last == 0 ? 0 : m_last - m_firstAdded + 1; }

private:
    struct ViewHash {
        using is_transparent = void;
        size_t operator()(std::u16string_view v) const
        {
            return std::hash<std::u16string_view> {}(v);
        }
    };
    struct ViewEq {
        using is_transparent = void;
        bool operator()(std::u16string_view a, std::u16string_view b) const { return a == b; }
    };

    void addField(qint64 n, const char *field);
    void addNumber(std::u16string &&number, qint64 n);

    // Each distinct number with the first record that holds it.
    std::unordered_map<std::u16string, qint64, ViewHash, ViewEq> m_first;
    // The first record with a blank number; 0 when there is none.
    qint64 m_firstBlank = 0;
    // The lengths the numbers come in, ascending.
    std::vector<size_t> m_lengths;
    qint64 m_firstAdded = 0;
    qint64 m_last = 0;
};

} // namespace quorvel
