#pragma once

#include <QLocale>
#include <QString>
#include <QTime>

namespace quorvel {

// The times of day of the line schedule as the settings file keeps them ("txtTimeOn",
// "txtTimeOff"): "HH:mm:ss", whatever the locale of the program that writes them, so the
// desktop and the line service (which may run under systemd in another locale) read the same
// time. Older installations stored the locale's long time format, with a time zone name and
// 12-hour texts ("4:00:00 PM CET"); those still read.
class ScheduleTime {
public:
    // "16:00:00".
    static QString toText(const QTime &time);
    // A time of day from a stored or typed text: "16:00:00", "8:00", "4:00:00 PM CET",
    // "16:00:00 UTC", "16.00", and the long and short formats of `locale`. A zone name is
    // ignored: the schedule runs on the computer's own clock. Invalid QTime when nothing fits.
    static QTime fromText(const QString &text, const QLocale &locale = QLocale::system());
};

} // namespace quorvel
