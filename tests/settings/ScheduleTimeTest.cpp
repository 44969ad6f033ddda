#include "shared/settings/ScheduleTime.h"

#include "tests/settings/QtPrinters.h"

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

// The schedule's times as this and earlier versions stored them, read under several locales:
// the line service may run under systemd in another locale than the desktop that wrote them.
TEST(ScheduleTime, ReadsTheTextsEveryVersionStored)
{
    const QLocale c = QLocale::c();
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QLocale de(QLocale::German, QLocale::Germany);
    const QLocale fi(QLocale::Finnish, QLocale::Finland);
    const QLocale es(QLocale::Spanish, QLocale::Spain);
    struct Case {
        const char *text;
        QTime expected; // invalid: no time of day
    };
    const Case cases[] = {
        // What is written now.
        { "16:00:00", QTime(16, 0) },
        { "08:00:00", QTime(8, 0) },
        { "00:00:00", QTime(0, 0) },
        { "23:59:59", QTime(23, 59, 59) },
        // Earlier long time formats, zoned or not.
        { "16:00:00 UTC", QTime(16, 0) },
        { "16:00:00 MEZ", QTime(16, 0) },
        { "16:00:00 GMT+01:00", QTime(16, 0) },
        { "16:00:00 +03", QTime(16, 0) },
        { "UTC 16:00:00", QTime(16, 0) },
        { "16:00:00 Mitteleuropäische Normalzeit", QTime(16, 0) },
        { "4:00:00 PM CET", QTime(16, 0) },
        { "4:00:00 PM", QTime(16, 0) },
        { "4:00:00\u202fPM", QTime(16, 0) },
        { "4:00 pm", QTime(16, 0) },
        { "4:00:00 p. m. CET", QTime(16, 0) },
        { "12:00:00 AM UTC", QTime(0, 0) },
        { "12:30 PM", QTime(12, 30) },
        { "8:00:00 AM", QTime(8, 0) },
        { "16.00.00", QTime(16, 0) },
        // Typed by hand, without seconds.
        { "8:00", QTime(8, 0) },
        { " 22:15 ", QTime(22, 15) },
        { "22:00\r\n", QTime(22, 0) },
        // No time of day.
        { "", QTime() },
        { "soon", QTime() },
        { "25:00", QTime() },
        { "06:61", QTime() },
        { "13:00 PM", QTime() },
        { "16:00:00:00", QTime() },
        { "1600", QTime() },
    };
    for (const QLocale &locale : { c, us, de, fi, es }) {
        for (const Case &k : cases) {
            EXPECT_EQ(ScheduleTime::fromText(QString::fromUtf8(k.text), locale), k.expected)
                << k.text << " in " << locale.name().toStdString();
        }
    }
}

TEST(ScheduleTime, WritesOneTextInEveryLocaleThatReadsBackEverywhere)
{
    EXPECT_EQ(ScheduleTime::toText(QTime(16, 0)), QStringLiteral("16:00:00"));
    EXPECT_EQ(ScheduleTime::toText(QTime(8, 5, 7)), QStringLiteral("08:05:07"));
    EXPECT_EQ(ScheduleTime::toText(QTime()), QString());
    // A locale's own long format, as the previous versions stored it, still reads.
    for (const QLocale &locale :
         { QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::German),
           QLocale(QLocale::Korean), QLocale(QLocale::French, QLocale::Canada),
           QLocale(QLocale::Chinese, QLocale::China), QLocale(QLocale::Arabic, QLocale::Egypt) }) {
        const QString stored = locale.toString(QTime(16, 0), QLocale::LongFormat);
        EXPECT_EQ(ScheduleTime::fromText(stored, locale), QTime(16, 0))
            << stored.toStdString() << " in " << locale.name().toStdString();
    }
}

} // namespace
