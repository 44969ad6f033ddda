/*
 * Decides whether a time of day falls inside the automatic-mode window by parsing both ends with
 * ScheduleTime under the given locale and comparing whole seconds since midnight.
 */
#include "service/line/AutoSchedule.h"

#include "shared/settings/ScheduleTime.h"

namespace quorvel {

AutoSchedule::Verdict AutoSchedule::windowTest(const QString &timeOn, const QString &timeOff,
                                               const QTime &now, const QLocale &locale)
{
    const QTime start = ScheduleTime::fromText(timeOn, locale);
    const QTime end = ScheduleTime::fromText(timeOff, locale);
    if (!start.isValid() || !end.isValid() || !now.isValid())
        return Verdict::Invalid;

    // For example, on 22:00 (79200 s) and off 06:00 (21600 s) give e < s, so 23:00 (82800 s) is
    // inside through t > s, and 12:00 is outside.
    const int s = start.msecsSinceStartOfDay() / 1000;
    const int e = end.msecsSinceStartOfDay() / 1000;
    const int t = now.msecsSinceStartOfDay() / 1000;
    bool inside = false;
    if (e > s)
        inside = t > s && t < e;
    else if (e < s)
        inside = t > s || t < e;
    return inside ? Verdict::Inside : Verdict::Outside;
}

} // namespace quorvel
