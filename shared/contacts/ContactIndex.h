#pragma once

#include <QString>

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quorvel {

// The numbers of contact records, kept so that a caller number is answered with a few hundred
// hash look-ups instead of a pass over the file. Records are added in file order; `lookup`
// gives the record a scan of the added records in that order would stop at.
class ContactIndex {
public:
    // The number field inside a record image, and its width.
    static const char *numberField(const char *record);
    static int numberWidth();

    // Takes the number of record n (a whole record image); n grows with every call.
    void add(qint64 n, const char *record) { addField(n, numberField(record)); }
    // The same from the record's number field alone.
    void addField(qint64 n, const char *field);
    // Takes every number of `later`, whose records all come after the ones added here.
    void append(const ContactIndex &later);

    // The first record whose number occurs in `callerNumber`, or whose number is blank; 0 when
    // none does or the caller number is empty.
    qint64 lookup(const QString &callerNumber) const;

    // The highest record number added; 0 when empty.
    qint64 lastRecord() const { return m_last; }
    qint64 firstRecord() const { return m_firstAdded; }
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

// One caller number tested against record images one by one, for the records an index does
// not cover yet. Gives exactly the answer of ContactMatcher::numberMatches, without decoding
// the plain ASCII numbers block lists are made of.
class CallerNumberTest {
public:
    explicit CallerNumberTest(const QString &callerNumber);
    bool matches(const char *record) const
    {
        return matchesField(ContactIndex::numberField(record));
    }
    bool matchesField(const char *field) const;
    // The first of `count` number fields laid end to end that matches, as a record number
    // counted from `firstRecord`; 0 when none does.
    qint64 firstIn(const char *fields, qint64 count, qint64 firstRecord) const;

private:
    QString m_caller;
    std::string m_ascii;
    bool m_isAscii = true;
};

} // namespace quorvel
