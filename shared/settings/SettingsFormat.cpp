/*
 * Converts the settings file between bytes and a SettingsTree. parse splits the bytes into lines
 * at CR LF, CR or LF and decodes each line as UTF-8, or as Windows-1252 when it is not UTF-8. It
 * then fills the tree from [Section] headers and Name=Value lines and collects numbered problem
 * texts, setting damaged for lines it had to skip or distrust. serialize writes a fixed comment
 * header, then each section and its values with CR LF line ends, encoded as UTF-8. escapeName and
 * escapeValue produce only escapes that unescape reverses, so control characters, blanks at either
 * end and lone surrogates in names and values come back as they were written.
 */
#include "shared/settings/SettingsFormat.h"

#include "shared/common/TextCodec.h"

#include <QStringDecoder>

namespace quorvel::SettingsFormat {

namespace {

// With 25 problems, 20 are listed, followed by "5 more problems not listed".
constexpr int kMaxProblems = 20;

// Every serialized file begins with these lines; parse skips them as ";" comments.
const char kHeaderComment[]
    = "; Quorvel settings. Sections are [Section\\Name], values Name=Value.\r\n"
      "; Escapes in names and values: \\\\ \\n \\r \\t \\0 \\s (blank) \\= "
      "\\xHH \\uHHHH.\r\n"
      "; Change it with quorvel-settings while the programs run.\r\n";

// Only space and tab count as padding; other Unicode spaces stay part of a name or value.
bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

bool isControl(char16_t u)
{
    return u < 0x20 || u == 0x7F;
}

// hex(0x1F, 2) gives "1F"; hex(0xD800, 4) gives "D800".
QString hex(unsigned v, int width)
{
    return QString::number(v, 16).toUpper().rightJustified(width, u'0');
}

// Shared by names and values: every character that a line cannot hold as is.
QString escapeCommon(const QString &text, bool isName)
{
    // The order matters: the named escapes come before the control check, so a line feed becomes
    // "\n" and not "\x0A". Controls are handled before surrogates, and the blank and name rules
    // run last.
    QString out;
    out.reserve(text.size() + 8);
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        const char16_t u = c.unicode();
        switch (u) {
        case u'\\':
            out += u"\\\\";
            continue;
        case u'\n':
            out += u"\\n";
            continue;
        case u'\r':
            out += u"\\r";
            continue;
        case u'\t':
            out += u"\\t";
            continue;
        case 0:
            out += u"\\0";
            continue;
        default:
            break;
        }
        if (isControl(u)) {
            out += QStringLiteral("\\x") + hex(u, 2);
            continue;
        }
        // A complete surrogate pair is copied as is, because toUtf8 can encode it.
        if (c.isHighSurrogate() && i + 1 < n && text[i + 1].isLowSurrogate()) {
            out += c;
            out += text[++i];
            continue;
        }
        if (c.isSurrogate()) {
            // UTF-8 has no form for half a pair; keep it as a number.
            out += QStringLiteral("\\u") + hex(u, 4);
            continue;
        }
        // Blanks at either end would be taken for padding around the "=".
        if (u == u' ' && (i == 0 || i == n - 1)) {
            // Only the outer blanks are escaped: " a b " becomes "\sa b\s".
            out += u"\\s";
            continue;
        }
        // Only names need "\=": the first unescaped "=" splits the line, so any "=" in a value
        // comes after it.
        if (isName && u == u'=') {
            out += u"\\=";
            continue;
        }
        // A name starting with "[", ";" or "#" would read as a header or a comment. Only the first
        // character matters, because the line is checked after trimming.
        if (isName && i == 0 && (u == u'[' || u == u';' || u == u'#')) {
            out += u'\\';
            out += c;
            continue;
        }
        out += c;
    }
    return out;
}

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// Position of the first "=" that is not escaped, or -1.
qsizetype findSeparator(const QString &line)
{
    // A backslash skips the character after it: in "a\=b=c" the separator is at 4.
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] == u'\\')
            ++i;
        else if (line[i] == u'=')
            return i;
    }
    return -1;
}

QString trimBlanks(const QString &s)
{
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && isBlank(s[b]))
        ++b;
    qsizetype kept = e;
    while (kept > b && isBlank(s[kept - 1]))
        --kept;
    // The first of the trailing blanks is escaped when an odd run of backslashes comes before
    // it; keep that one. (Only that one can be: the others follow a blank.)
    if (kept < e) {
        qsizetype slashes = 0;
        for (qsizetype k = kept - 1; k >= b && s[k] == u'\\'; --k)
            ++slashes;
        if (slashes % 2 == 1)
            ++kept;
    }
    return s.mid(b, kept - b);
}

// A short printable excerpt of a bad line for the journal.
QString excerpt(const QString &line)
{
    // The text is cut to 40 characters before escaping, so the excerpt can be longer than 40.
    // Escaping keeps control characters and line breaks out of the journal line.
    QString shown = escapeValue(line.left(40));
    if (line.size() > 40)
        shown += u"...";
    return u'"' + shown + u'"';
}

// Tab is allowed as padding. Escaped forms in the file are plain ASCII, so any other control
// character means the line itself is damaged.
bool hasControl(const QString &line)
{
    for (const QChar c : line) {
        const char16_t u = c.unicode();
        if (isControl(u) && u != u'\t')
            return true;
    }
    return false;
}

// Counts every problem but keeps only the first kMaxProblems. finish() must run once after the
// last add() to append the overflow count.
class ProblemList {
public:
    explicit ProblemList(QStringList &out)
        : m_out(out)
    {
    }
    void add(int line, const QString &text)
    {
        ++m_count;
        if (m_count <= kMaxProblems)
            m_out.append(QStringLiteral("line %1: %2").arg(line).arg(text));
    }
    void finish()
    {
        if (m_count > kMaxProblems)
            m_out.append(QStringLiteral("%1 more problems not listed").arg(m_count - kMaxProblems));
    }

private:
    QStringList &m_out;
    int m_count = 0;
};

} // namespace

QString escapeValue(const QString &value)
{
    return escapeCommon(value, false);
}

QString escapeName(const QString &name)
{
    return escapeCommon(name, true);
}

QString unescape(const QString &text, QString *problem)
{
    // Without a backslash there is nothing to undo. *problem keeps only the first issue found,
    // even across the name and value calls made for the same line.
    if (!text.contains(u'\\'))
        return text;
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c != u'\\') {
            out += c;
            continue;
        }
        // A backslash at the very end is kept literally.
        if (i + 1 >= n) {
            if (problem && problem->isEmpty())
                *problem = QStringLiteral("ends in a lone backslash (cut short?)");
            out += c;
            continue;
        }
        const QChar e = text[i + 1];
        switch (e.unicode()) {
        case u'n':
            out += u'\n';
            ++i;
            continue;
        case u'r':
            out += u'\r';
            ++i;
            continue;
        case u't':
            out += u'\t';
            ++i;
            continue;
        case u'0':
            out += QChar(0);
            ++i;
            continue;
        case u's':
            out += u' ';
            ++i;
            continue;
        case u'x':
        case u'u': {
            const int digits = e == u'x' ? 2 : 4;
            unsigned v = 0;
            // The digits must all lie inside the text: for "\x4" (n=3, i=0), 0+1+2 < 3 fails and
            // the escape is kept as written. For "\x41" it holds, and the result is "A".
            bool good = i + 1 + digits < n;
            for (int k = 0; good && k < digits; ++k) {
                const int h = hexValue(text[i + 2 + k]);
                if (h < 0)
                    good = false;
                else
                    v = v * 16 + unsigned(h);
            }
            if (good) {
                out += QChar(char16_t(v));
                i += 1 + digits;
                continue;
            }
            break;
        }
        default:
            if (e.unicode() < 0x80 && !e.isLetterOrNumber() && !isControl(e.unicode())) {
                out += e;
                ++i;
                continue;
            }
            break;
        }
        if (problem && problem->isEmpty())
            *problem = QStringLiteral("unknown escape \"\\%1\" kept as written").arg(e);
        out += c;
    }
    return out;
}

ParseResult parse(const QByteArray &bytes)
{
    ParseResult result;
    ProblemList problems(result.problems);
    QString section; // current section; root until the first header
    bool sectionUsable = true;
    int lineNo = 0;
    QList<int> cp1252Lines;
    QStringDecoder keepBom(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless
                               | QStringConverter::Flag::ConvertInitialBom);

    qsizetype pos = 0;
    // Only a byte order mark at the very start of the file is skipped.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        pos = 3;
    const qsizetype n = bytes.size();
    while (pos < n) {
        qsizetype end = pos;
        while (end < n && bytes[end] != '\n' && bytes[end] != '\r')
            ++end;
        const bool hasEnd = end < n;
        const QByteArray raw = bytes.mid(pos, end - pos);
        // CR LF, a lone CR and a lone LF each end a line.
        pos = end;
        if (hasEnd)
            pos += (bytes[end] == '\r' && end + 1 < n && bytes[end + 1] == '\n') ? 2 : 1;
        ++lineNo;

        QString line;
        // Each line is decoded on its own, so a file that mixes encodings still reads; each
        // fallback line is noted for the summary.
        if (TextCodec::isValidUtf8(raw)) {
            // A U+FEFF that begins a name is part of the name, not a byte order mark.
            line = raw.startsWith("\xEF\xBB\xBF") ? keepBom.decode(raw) : QString::fromUtf8(raw);
        } else {
            line = TextCodec::decodeWindows1252(raw);
            cp1252Lines.append(lineNo);
        }
        // The unterminated last line is still parsed after the warning.
        if (!hasEnd && !line.trimmed().isEmpty()) {
            problems.add(lineNo,
                         QStringLiteral("the last line has no line end (the file may be cut "
                                        "short)"));
            result.damaged = true;
        }
        if (hasControl(line)) {
            problems.add(lineNo, QStringLiteral("unreadable bytes, line skipped"));
            result.damaged = true;
            continue;
        }
        const QString t = trimBlanks(line);
        if (t.isEmpty() || t.startsWith(u';') || t.startsWith(u'#'))
            continue;
        if (t.startsWith(u'[')) {
            // Values under a broken header are skipped rather than added to the previous section,
            // where they do not belong.
            if (!t.endsWith(u']') || t.size() < 2) {
                problems.add(lineNo,
                             QStringLiteral("section header %1 has no closing \"]\"; its "
                                            "values are skipped")
                                 .arg(excerpt(t)));
                result.damaged = true;
                sectionUsable = false;
                continue;
            }
            section = SettingsTree::normalizeSection(t.mid(1, t.size() - 2));
            sectionUsable = true;
            // ensureSection keeps a header with no values in the tree.
            result.tree.ensureSection(section);
            continue;
        }
        const qsizetype eq = findSeparator(t);
        if (eq < 0) {
            problems.add(lineNo,
                         QStringLiteral("%1 is neither a [Section] header nor a Name=Value "
                                        "line; skipped")
                             .arg(excerpt(t)));
            result.damaged = true;
            continue;
        }
        // Values of an unusable section are dropped silently; only the header line was reported.
        if (!sectionUsable)
            continue;
        QString problem;
        const QString name = unescape(trimBlanks(t.left(eq)), &problem);
        const QString value = unescape(trimBlanks(t.mid(eq + 1)), &problem);
        if (!problem.isEmpty())
            problems.add(lineNo, problem);
        bool existed = false;
        // On a duplicate name, setValue keeps the later value and reports that it existed.
        result.tree.setValue(section, name, value, &existed);
        if (existed) {
            problems.add(lineNo,
                         QStringLiteral("value \"%1\" appears twice in its section; the "
                                        "later one counts")
                             .arg(escapeName(name)));
        }
    }
    problems.finish();
    // Up to 10 line numbers are shown, then "..." after them. This summary comes after finish(),
    // so the problem cap does not apply to it, and it does not set damaged.
    if (!cp1252Lines.isEmpty()) {
        QStringList shown;
        for (int i = 0; i < cp1252Lines.size() && i < 10; ++i)
            shown.append(QString::number(cp1252Lines[i]));
        if (cp1252Lines.size() > 10)
            shown.append(QStringLiteral("..."));
        result.problems.append(QStringLiteral("%1 line(s) not in UTF-8 were read as Windows-1252 "
                                              "(line %2)")
                                   .arg(cp1252Lines.size())
                                   .arg(shown.join(u", ")));
    }
    return result;
}

QByteArray serialize(const SettingsTree &tree)
{
    QString text = QString::fromLatin1(kHeaderComment);
    bool first = true;
    for (const SettingsTree::Section &s : tree.sections()) {
        // A blank line comes before each named section. The unnamed root section has no header, so
        // its values are written straight after the comment header when they come first.
        if (!s.name.isEmpty()) {
            text += u"\r\n[";
            text += s.name;
            text += u"]\r\n";
        } else if (first && !s.values.empty()) {
            text += u"\r\n";
        }
        first = false;
        for (const SettingsTree::Value &v : s.values) {
            text += escapeName(v.name);
            text += u'=';
            text += escapeValue(v.data);
            text += u"\r\n";
        }
    }
    // UTF-8 without a byte order mark.
    return text.toUtf8();
}

} // namespace quorvel::SettingsFormat
