#include "shared/settings/ScheduleTime.h"

#include "shared/common/LocaleText.h"

#include <QRegularExpression>
#include <QStringList>

#include <optional>

namespace quorvel {

namespace {

enum class Half { None, Am, Pm };

const QRegularExpression &blanks()
{
    static const QRegularExpression re(QStringLiteral("\\s+"),
                                       QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

// "p. m.", "PM" and "pm" are one marker.
QString folded(const QString &text)
{
    QString out = text.toCaseFolded();
    out.remove(QLatin1Char('.'));
    out.remove(blanks());
    return out;
}

Half halfOf(const QString &text, const QLocale &locale)
{
    const QString t = folded(text);
    if (t.isEmpty())
        return Half::None;
    if (t == QLatin1String("am") || t == folded(locale.amText()))
        return Half::Am;
    if (t == QLatin1String("pm") || t == folded(locale.pmText()))
        return Half::Pm;
    return Half::None;
}

// A time zone as the long time format names it: "UTC", "CET", "GMT+01:00", "+03",
// "Mitteleuropäische Normalzeit".
bool isZone(const QStringList &words)
{
    static const QRegularExpression word(QStringLiteral("^[\\p{L}+-][\\p{L}\\p{N}+\\-:.]*$"),
                                         QRegularExpression::UseUnicodePropertiesOption);
    for (const QString &w : words) {
        if (!word.match(w).hasMatch())
            return false;
    }
    return true;
}

// Takes an AM/PM marker, one word ("PM") or two ("p. m."), out of `words`; the rest must name
// a zone. False when something else is there or there are two markers.
bool takeMarker(QStringList words, const QLocale &locale, Half *half)
{
    for (qsizetype i = 0; i < words.size(); ++i) {
        for (qsizetype n = 2; n >= 1; --n) {
            if (i + n > words.size())
                continue;
            const Half found = halfOf(words.mid(i, n).join(QString()), locale);
            if (found == Half::None)
                continue;
            if (*half != Half::None)
                return false;
            *half = found;
            words.remove(i, n);
            --i;
            break;
        }
    }
    return isZone(words);
}

// The digits "H:mm[:ss]" (or with dots) with an AM/PM marker and a zone before or after them.
// nullopt when the text has another shape; an invalid QTime when it has this shape but no such
// time exists ("25:00", "06:61").
std::optional<QTime> clockText(const QString &text, const QLocale &locale)
{
    static const QRegularExpression digits(
        QStringLiteral("(?<![\\d:.])(\\d{1,2})[:.](\\d{2})(?:[:.](\\d{2}))?(?![\\d:.])"));
    const QRegularExpressionMatch m = digits.match(text);
    if (!m.hasMatch())
        return std::nullopt;

    Half half = Half::None;
    if (!takeMarker(text.left(m.capturedStart()).split(blanks(), Qt::SkipEmptyParts), locale, &half)
        || !takeMarker(text.mid(m.capturedEnd()).split(blanks(), Qt::SkipEmptyParts), locale,
                       &half))
        return std::nullopt;

    int h = m.captured(1).toInt();
    const int min = m.captured(2).toInt();
    const int s = m.capturedLength(3) ? m.captured(3).toInt() : 0;
    if (half != Half::None) {
        if (h > 12)
            return QTime();
        h = h % 12 + (half == Half::Pm ? 12 : 0);
    }
    if (h > 23 || min > 59 || s > 59)
        return QTime();
    return QTime(h, min, s);
}

} // namespace

QString ScheduleTime::toText(const QTime &time)
{
    return time.isValid() ? time.toString(QStringLiteral("HH:mm:ss")) : QString();
}

QTime ScheduleTime::fromText(const QString &text, const QLocale &locale)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return {};
    if (const std::optional<QTime> clock = clockText(t, locale))
        return *clock;
    // Other locales' own shapes ("16 h 00 min 00 s", "오후 4시 0분 0초"), the zone name
    // dropped word by word from the end.
    const LocaleText localeText(locale);
    QStringList words = t.split(blanks(), Qt::SkipEmptyParts);
    for (int dropped = 0; dropped < 4 && !words.isEmpty(); ++dropped) {
        const QTime parsed = localeText.parseTime(words.join(QLatin1Char(' ')));
        if (parsed.isValid())
            return parsed;
        words.removeLast();
    }
    return {};
}

} // namespace quorvel
