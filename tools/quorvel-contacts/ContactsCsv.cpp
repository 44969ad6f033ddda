/*
 * Converts between the contact list's CSV lines and the fixed-width ContactRecord. splitLine and
 * joinLine read and write one line of fields. modeForRule and ruleForMode map the rule words to
 * the answer-mode codes stored in a record, and back again. makeRecord checks a NewContact and
 * fills a record, stopping at the first failed check with a message in *error, so error must point
 * to a string.
 */
#include "tools/quorvel-contacts/ContactsCsv.h"

#include "shared/common/TypedText.h"

namespace quorvel::ContactsCsv {

namespace {
using F = ContactRecord::Field;

// Widths are in bytes, so the count is taken on the UTF-8 form: "Zoë" is three characters but four
// bytes.
bool fits(const QString &value, F field)
{
    return value.toUtf8().size() <= ContactRecord::layout(field).width;
}
} // namespace

// Matching ignores case and surrounding spaces, so " Hangup " gives "2"; a blank rule counts as
// default.
std::optional<QString> modeForRule(const QString &rule)
{
    const QString r = rule.trimmed().toLower();
    if (r.isEmpty() || r == QLatin1String("default"))
        return QStringLiteral("1");
    if (r == QLatin1String("hangup"))
        return QStringLiteral("2");
    if (r == QLatin1String("nothing"))
        return QStringLiteral("3");
    if (r == QLatin1String("answer"))
        return QStringLiteral("4");
    return std::nullopt;
}

// Any code other than 2, 3 or 4, including "1" and an empty field, reads back as default. So for
// every rule modeForRule accepts, ruleForMode gives back its canonical word.
QString ruleForMode(const QString &mode)
{
    if (mode == QLatin1String("2"))
        return QStringLiteral("hangup");
    if (mode == QLatin1String("3"))
        return QStringLiteral("nothing");
    if (mode == QLatin1String("4"))
        return QStringLiteral("answer");
    return QStringLiteral("default");
}

// Unquoted fields are trimmed, quoted ones are kept exactly, and a doubled quote inside quotes
// stands for one quote. Returns nullopt for text after a closing quote or for a quote left open.
// Example: ` "a,""b"" " , c` gives `a,"b" ` and `c`; an empty line gives one empty field.
std::optional<QStringList> splitLine(const QString &line)
{
    QStringList fields;
    QString current;
    bool quoted = false;
    bool wasQuoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quoted) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < line.size() && line[i + 1] == QLatin1Char('"')) {
                    current.append(c);
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                current.append(c);
            }
        } else if (c == QLatin1Char('"') && current.trimmed().isEmpty() && !wasQuoted) {
            // A quote opens a quoted field only at the field's start, after nothing but spaces,
            // which are dropped; a quote in the middle of unquoted text, as in ab"c, is kept as a
            // character.
            quoted = true;
            wasQuoted = true;
            current.clear();
        } else if (c == QLatin1Char(',')) {
            fields.append(wasQuoted ? current : current.trimmed());
            current.clear();
            wasQuoted = false;
        } else if (!wasQuoted) {
            current.append(c);
        } else if (!c.isSpace()) {
            return std::nullopt; // text after a closing quote
        }
    }
    if (quoted)
        return std::nullopt;
    fields.append(wasQuoted ? current : current.trimmed());
    return fields;
}

QString joinLine(const QStringList &fields)
{
    QStringList out;
    for (const QString &f : fields) {
        // Quoting every field that has a comma, a quote or edge spaces lets splitLine, which trims
        // unquoted fields, give back the same list; an empty field stays empty and unquoted.
        if (f.contains(QLatin1Char(',')) || f.contains(QLatin1Char('"')) || f != f.trimmed()) {
            QString q = f;
            q.replace(QLatin1String("\""), QLatin1String("\"\""));
            out.append(QLatin1Char('"') + q + QLatin1Char('"'));
        } else {
            out.append(f);
        }
    }
    return out.join(QLatin1Char(','));
}

std::optional<ContactRecord> makeRecord(const NewContact &c, QString *error)
{
    // The rule is checked first, so an unknown rule is reported even when other fields are also
    // wrong.
    const auto mode = modeForRule(c.rule);
    if (!mode) {
        *error = QStringLiteral("unknown rule \"%1\" (default, hangup, nothing or answer)")
                     .arg(c.rule);
        return std::nullopt;
    }
    // The service sends the name to the desktop and journals it; the greeting names a file.
    const struct {
        const QString &value;
        const char *what;
    } oneLine[] = { { c.name, "name" }, { c.number, "number" }, { c.greeting, "greeting name" } };
    for (const auto &f : oneLine) {
        if (!TypedText::isOneLine(f.value)) {
            *error = QStringLiteral("the %1 holds a line break or another control character")
                         .arg(QLatin1String(f.what));
            return std::nullopt;
        }
    }
    if (c.name.trimmed().isEmpty()) {
        *error = QStringLiteral("the name is empty");
        return std::nullopt;
    }
    // Lengths are checked on the untrimmed values while name and number are stored trimmed, so
    // edge spaces count against the limit.
    if (!fits(c.name, F::Name)) {
        *error = QStringLiteral("the name is longer than 32 bytes");
        return std::nullopt;
    }
    // A number cut short would match far more callers than meant.
    if (!fits(c.number, F::CallerNumber)) {
        *error = QStringLiteral("the number is longer than 40 bytes");
        return std::nullopt;
    }
    const bool answer = *mode == QLatin1String("4");
    // Greeting, rings and beep are used only when the modem picks up, so giving any of them with
    // another rule is refused rather than dropped.
    if (!answer && (!c.greeting.isEmpty() || !c.rings.isEmpty() || c.beep)) {
        *error = QStringLiteral("--greeting, --rings and --beep belong to the rule answer");
        return std::nullopt;
    }
    if (!fits(c.greeting, F::Greeting)) {
        *error = QStringLiteral("the greeting name is longer than 64 bytes");
        return std::nullopt;
    }
    if (!c.rings.isEmpty()) {
        bool ok = false;
        const int rings = c.rings.toInt(&ok);
        // toInt fails on non-digits, so "ten" is refused just as 100 is.
        if (!ok || rings < 0 || rings > 99) {
            *error = QStringLiteral("rings must be a number from 0 to 99");
            return std::nullopt;
        }
    }

    // The fields the desktop's editor writes; the others stay zero bytes as in a new record.
    ContactRecord r;
    r.setField(F::Name, c.name.trimmed());
    r.setField(F::Picture, QString());
    r.setField(F::CallerName, QString());
    r.setField(F::CallerNumber, c.number.trimmed());
    r.setField(F::AnswerMode, *mode);
    r.setField(F::PickUp, answer ? QStringLiteral("1") : QStringLiteral("0"));
    r.setField(F::Greeting, answer ? c.greeting : QString());
    r.setField(F::Rings, answer ? c.rings : QString());
    // Without answer the beep field is not written and keeps its new-record value.
    if (answer)
        r.setField(F::BeepFlag, c.beep ? QStringLiteral("1") : QStringLiteral("0"));
    r.setField(F::Emergency, QStringLiteral("0"));
    r.setField(F::EventsMode, QStringLiteral("1"));
    r.setField(F::Notes, QString());
    return r;
}

} // namespace quorvel::ContactsCsv
