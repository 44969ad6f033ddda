#pragma once

#include <QLocale>
#include <QString>
#include <QTime>

namespace quorvel {

// The daily "on" window of automatic mode. Times come as the settings store them ("txtTimeOn" /
// "txtTimeOff", read as ScheduleTime texts) or as the desktop sent them with "AUTO".
class AutoSchedule {
public:
    enum class Verdict {
        Inside,
        Outside,
        Invalid, // a time text that is not a time of day: the caller keeps the line as it is
    };

    // Inside means strictly after `timeOn` and strictly before `timeOff`; a window whose end
    // comes before its start runs across midnight; equal times make an empty window. `now` is
    // taken to the whole second, as the stored times have no finer part.
    static Verdict windowTest(const QString &timeOn, const QString &timeOff, const QTime &now,
                              const QLocale &locale = QLocale::system());
};

} // namespace quorvel
