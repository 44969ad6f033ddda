#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

namespace quorvel {

// The number fields of contact records in file order, kept apart from the rest of the records:
// all that the matching needs, a fortieth of the file. Searching them in memory takes a few
// milliseconds for a block list, where reading the file takes tens.
class ContactNumbers {
public:
    enum class Kind : quint8 {
        Unwritten, // zero bytes only: nobody wrote the field, it is no number at all
        Blank, // blanks only: the catch-all
        Ascii, // plain characters, compared as they are
        Other, // anything else, decoded as every reader of the field decodes it
    };
    // Where the number lies in its field once blanks and zero bytes are cut away at both ends.
    struct Span {
        quint8 begin = 0;
        quint8 length = 0;
        Kind kind = Kind::Unwritten;
    };

    // The number field inside a record image, and its width.
    static const char *fieldOf(const char *record);
    static int width();
    static Span spanOf(const char *field);
    // The text of a field of kind Other.
    static QString decode(const char *field, Span span);

    // Takes the field of the next record.
    void append(const char *field);
    void reserve(qint64 records);

    qint64 count() const { return qint64(m_spans.size()); }
    // Record n, 1-based.
    const char *field(qint64 n) const { return m_fields.constData() + (n - 1) * width(); }
    Span span(qint64 n) const { return m_spans[size_t(n - 1)]; }

private:
    QByteArray m_fields;
    std::vector<Span> m_spans;
};

} // namespace quorvel
