/*
 * Cuts the caller-number field out of contact record images, finds where its number lies and of
 * what kind, and stores each field beside its span in append order, so field n and span n describe
 * the same record.
 */
#include "shared/contacts/ContactNumbers.h"

#include "shared/contacts/ContactRecord.h"
#include "shared/records/CallRecord.h"

namespace quorvel {

namespace {

const ContactRecord::Layout kNumber = ContactRecord::layout(ContactRecord::Field::CallerNumber);

bool isPad(char c)
{
    return c == ' ' || c == '\0';
}

} // namespace

const char *ContactNumbers::fieldOf(const char *record)
{
    return record + kNumber.offset;
}

int ContactNumbers::width()
{
    return kNumber.width;
}

ContactNumbers::Span ContactNumbers::spanOf(const char *field)
{
    int begin = 0;
    int end = kNumber.width;
    // Zero bytes alone decide Unwritten: a field of only zeros returns the default span before any
    // blank trimming.
    while (begin < end && field[begin] == '\0')
        ++begin;
    if (begin == end)
        return {};
    while (begin < end && isPad(field[begin]))
        ++begin;
    while (end > begin && isPad(field[end - 1]))
        --end;
    Span s;
    s.begin = quint8(begin);
    s.length = quint8(end - begin);
    // For " 42 " followed by zeros: begin 1, length 2, Ascii; a field of blanks only gives length
    // 0 and Blank.
    s.kind = s.length == 0 ? Kind::Blank : Kind::Ascii;
    for (int i = begin; i < end; ++i) {
        if (static_cast<unsigned char>(field[i]) >= 0x80) {
            s.kind = Kind::Other;
            break;
        }
    }
    return s;
}

QString ContactNumbers::decode(const char *field, Span span)
{
    return CallRecord::readField(field + span.begin, span.length);
}

void ContactNumbers::append(const char *field)
{
    m_fields.append(field, kNumber.width);
    m_spans.push_back(spanOf(field));
}

void ContactNumbers::reserve(qint64 records)
{
    m_fields.reserve(records * kNumber.width);
    m_spans.reserve(size_t(records));
}

} // namespace quorvel
