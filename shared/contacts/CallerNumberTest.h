#pragma once

#include "shared/contacts/ContactNumbers.h"

#include <QString>

#include <string>

namespace quorvel {

// One caller number tested against contact numbers one by one, for the records an index does
// not cover. Gives exactly the answer of ContactMatcher::numberMatches, without decoding the
// plain ASCII numbers block lists are made of.
class CallerNumberTest {
public:
    explicit CallerNumberTest(const QString &callerNumber);

    bool matches(const char *record) const { return matchesField(ContactNumbers::fieldOf(record)); }
    bool matchesField(const char *field) const
    {
        return matches(field, ContactNumbers::spanOf(field));
    }
    bool matches(const char *field, ContactNumbers::Span span) const;
    // The first record from `first` on that matches; 0 when none does.
    qint64 firstIn(const ContactNumbers &numbers, qint64 first = 1) const;

private:
    QString m_caller;
    std::string m_ascii;
    bool m_isAscii = true;
};

} // namespace quorvel
