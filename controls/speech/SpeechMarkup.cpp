/*
 * Turns announcement text, which may hold markup, into SSML the synthesizer's parser accepts, and
 * splits that SSML into pieces of a target length. toSsml keeps the listed SSML tags and escapes
 * stray ampersands inside them. It rewrites an opening silence tag as a break and drops every
 * other tag while keeping the text between tags. It escapes any loose '<', '>' or '&', and keeps
 * an entity only when it is well formed and printable. pieces() walks the resulting SSML and cuts
 * only between ordinary characters, never inside a tag or entity.
 */
#include "controls/speech/SpeechMarkup.h"

#include <QRegularExpression>

namespace quorvel {

namespace {

// The SSML elements espeak-ng acts on. <audio> is left out: its source would be fetched by
// whoever handles the synthesizer's URI events, and an announcement has no business doing that.
bool isKnownSsml(const QString &name)
{
    // The lookup ignores case, so <BREAK> is kept, in its original spelling.
    static const QStringList known { "speak", "voice", "prosody", "say-as",   "mark",
                                     "s",     "p",     "break",   "emphasis", "sub" };
    return known.contains(name.toLower());
}

const QRegularExpression &tagPattern()
{
    // Attribute values must be quoted and hold no '<' or '>'. Anything else does not match, and
    // the '<' is then escaped as text.
    static const QRegularExpression pattern(
        QStringLiteral(R"(<(/?)([A-Za-z][A-Za-z0-9_:.\-]*)((?:\s+[A-Za-z_:][A-Za-z0-9_:.\-]*)"
                       R"(\s*=\s*(?:"[^"<>]*"|'[^'<>]*'))*)\s*(/?)>)"));
    return pattern;
}

const QRegularExpression &entityPattern()
{
    // Only the five XML named entities are recognised; numeric references may have up to 7 decimal
    // or 6 hex digits.
    static const QRegularExpression pattern(
        QStringLiteral("&(?:amp|lt|gt|quot|apos|#[0-9]{1,7}|#x[0-9A-Fa-f]{1,6});"));
    return pattern;
}

// A character reference the synthesizer's parser can take: a printable character.
bool isSpeakableEntity(const QString &entity)
{
    // The named entities are always accepted.
    if (!entity.startsWith(QLatin1String("&#")))
        return true;
    bool ok = false;
    const bool hex = entity.at(2) == u'x';
    // The digits lie between "&#" or "&#x" and ';'. For "&#x41;", mid(3, 2) is "41", which gives
    // 65 and is accepted.
    const uint code
        = entity.mid(hex ? 3 : 2, entity.size() - (hex ? 4 : 3)).toUInt(&ok, hex ? 16 : 10);
    // Rejects controls below 0x20, the 0x7F..0x9F range, surrogates and code points past Unicode.
    // "&#10;" fails, so its '&' becomes "&amp;" and "#10;" is read as text.
    return ok && code >= 0x20 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF)
        && !(code >= 0x7F && code < 0xA0);
}

// An attribute value may hold a '&' of its own; the parser wants it escaped like any other.
QString escapeStrayAmpersands(const QString &tag)
{
    QString out;
    for (qsizetype i = 0; i < tag.size(); ++i) {
        if (tag.at(i) != u'&') {
            out += tag.at(i);
            continue;
        }
        // The match is anchored at i, so only an entity starting at this '&' counts. i advances by
        // the length minus one because the loop adds one.
        const QRegularExpressionMatch entity = entityPattern().match(
            tag, i, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
        if (entity.hasMatch() && isSpeakableEntity(entity.captured(0))) {
            out += entity.captured(0);
            i += entity.capturedLength(0) - 1;
        } else {
            out += QLatin1String("&amp;");
        }
    }
    return out;
}

QString silenceAsBreak(const QString &attributes)
{
    // Only the first msec attribute, with 1 to 6 digits, is used; toInt drops leading zeros, so
    // "0500" becomes time="500ms". Without msec the tag vanishes entirely.
    static const QRegularExpression msec(
        QStringLiteral(R"(\bmsec\s*=\s*["']\s*([0-9]{1,6})\s*["'])"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = msec.match(attributes);
    if (!m.hasMatch())
        return QString();
    return QStringLiteral("<break time=\"%1ms\"/>").arg(m.captured(1).toInt());
}

} // namespace

QString SpeechMarkup::toSsml(const QString &text)
{
    QString out;
    out.reserve(text.size() + text.size() / 8);
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text.at(i);
        if (c == u'<') {
            const QRegularExpressionMatch tag
                = tagPattern().match(text, i, QRegularExpression::NormalMatch,
                                     QRegularExpression::AnchorAtOffsetMatchOption);
            // Only this '<' is escaped; scanning resumes right after it.
            if (!tag.hasMatch()) {
                out += QLatin1String("&lt;");
                ++i;
                continue;
            }
            const bool closing = !tag.captured(1).isEmpty();
            const QString name = tag.captured(2);
            // A closing </silence>, and any tag not in the list, is dropped without output; the
            // text around it stays.
            if (isKnownSsml(name))
                out += escapeStrayAmpersands(tag.captured(0));
            else if (!closing && name.compare(QLatin1String("silence"), Qt::CaseInsensitive) == 0)
                out += silenceAsBreak(tag.captured(3));
            i += tag.capturedLength(0);
            continue;
        }
        if (c == u'&') {
            const QRegularExpressionMatch entity
                = entityPattern().match(text, i, QRegularExpression::NormalMatch,
                                        QRegularExpression::AnchorAtOffsetMatchOption);
            if (entity.hasMatch() && isSpeakableEntity(entity.captured(0))) {
                out += entity.captured(0);
                i += entity.capturedLength(0);
            } else {
                out += QLatin1String("&amp;");
                ++i;
            }
            continue;
        }
        // A lone '>' is escaped so the parser never sees a stray closer.
        if (c == u'>')
            out += QLatin1String("&gt;");
        else
            out += c;
        ++i;
    }
    return out;
}

QStringList SpeechMarkup::pieces(const QString &ssml, int targetChars)
{
    QStringList result;
    // A target below 1 is raised to 1.
    if (targetChars < 1)
        targetChars = 1;
    qsizetype start = 0;
    qsizetype lastClause = -1; // just after the latest sentence or clause end seen
    qsizetype lastBlank = -1; // just after the latest blank
    bool inTag = false;
    bool inEntity = false;
    for (qsizetype i = 0; i < ssml.size(); ++i) {
        const QChar c = ssml.at(i);
        // Tag and entity characters skip the length check, so no cut falls inside them, but they
        // still count toward the piece length.
        if (inTag) {
            inTag = c != u'>';
            continue;
        }
        if (inEntity) {
            inEntity = c != u';';
            continue;
        }
        if (c == u'<') {
            inTag = true;
            continue;
        }
        if (c == u'&') {
            inEntity = true;
            continue;
        }
        // A clause end needs whitespace right after punctuation, or a newline. Positions point
        // past the blank, so the blank stays with the earlier piece.
        if (c.isSpace()) {
            lastBlank = i + 1;
            if (i > start) {
                const QChar before = ssml.at(i - 1);
                if (before == u'.' || before == u'!' || before == u'?' || before == u';'
                    || before == u':' || before == u',' || c == u'\n')
                    lastClause = i + 1;
            }
        }
        if (i + 1 - start < targetChars)
            continue;
        // Long enough: cut at the best place seen, or here when there was none.
        qsizetype cut = lastClause > start && lastClause - start >= targetChars / 2
            ? lastClause
            : (lastBlank > start ? lastBlank : i + 1);
        result << ssml.mid(start, cut - start);
        start = cut;
        lastClause = lastBlank = -1;
    }
    // The tail shorter than the target becomes the last piece; an empty input gives an empty list.
    if (start < ssml.size())
        result << ssml.mid(start);
    return result;
}

} // namespace quorvel
