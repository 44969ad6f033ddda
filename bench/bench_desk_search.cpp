// Speed of the search window over ten years of calls (3,650 day folders, 180,000 records):
// the time from Search to the last result, and the longest time the window's event loop did
// not answer meanwhile (the lateness of a 5 ms timer).

#include "bench/BenchSupport.h"
#include "desktop/journal/CallsListModel.h"
#include "desktop/journal/FrmSearch.h"
#include "shared/common/Clock.h"
#include "shared/records/CallRecordFile.h"
#include "shared/translation/TranslationTable.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>

using namespace quorvel;

namespace {

constexpr int kDays = 3650;
constexpr int kRecords = 180000;
const QString kWanted = QStringLiteral("0612 445 901");

// Ten years of day folders; one call in fifty is from the wanted number, some have notes.
struct TenYears {
    QTemporaryDir dir;
    DataHome home { dir.path() };
    TenYears()
    {
        const QDate first(2016, 1, 6);
        int written = 0;
        for (int day = 0; day < kDays; ++day) {
            const int calls = (kRecords - written) / (kDays - day);
            QList<QByteArray> records;
            for (int i = 0; i < calls; ++i) {
                const int id = written + i;
                CallRecord r;
                r.setUserFlag(id % 7 == 0 ? QStringLiteral("1") : QStringLiteral("0"));
                r.setCallKind(QStringLiteral("0"));
                r.setCallerName(QStringLiteral("Caller %1").arg(id % 997));
                r.setCallerNumber(id % 50 == 0
                                      ? kWanted
                                      : QStringLiteral("07%1").arg(id, 8, 10, QLatin1Char('0')));
                r.setDate(first.addDays(day).toString(QStringLiteral("M/d/yyyy")));
                r.setTime(QTime(8, 0).addSecs(i * 97).toString(QStringLiteral("H:mm:ss")));
                r.setDuration(QStringLiteral("0:00:12"));
                r.setResult(QStringLiteral("Greeted (Hang Up)"));
                if (id % 10 == 0)
                    r.setNotes(QStringLiteral("Called back about order %1").arg(id));
                records.append(r.bytes());
            }
            FixedRecordFile(CallRecordFile::forDay(home, first.addDays(day)).path(),
                            CallRecord::kSize)
                .appendMany(records, true);
            written += calls;
        }
    }
};

TenYears &tenYears()
{
    static TenYears data;
    return data;
}

// The longest lateness of a 5 ms timer over `ms` of an idle event loop: on a busy machine the
// scheduler alone makes the loop late, and the search's own figure is read against it.
double idleStallMs(int ms)
{
    QEventLoop loop;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(5);
    QElapsedTimer sinceTick;
    double stallMs = 0;
    QObject::connect(&probe, &QTimer::timeout, &loop, [&] {
        stallMs = std::max(stallMs, double(sinceTick.nsecsElapsed()) / 1e6 - 5.0);
        sinceTick.restart();
    });
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    sinceTick.start();
    probe.start();
    loop.exec();
    return stallMs;
}

void runSearch(benchmark::State &state, const char *what, const QString &number,
               const QString &name)
{
    TenYears &data = tenYears();
    TranslationTable translation;
    translation.loadLanguageFile(DataHome::installedDataDir() + QStringLiteral("/Trans/eng.txt"));
    SystemClock clock;
    FrmSearch window(data.home, translation, clock);
    window.resize(800, 600);
    window.show();
    window.findChild<QLineEdit *>(QStringLiteral("txtCallerNumber"))->setText(number);
    window.findChild<QLineEdit *>(QStringLiteral("txtCallerName"))->setText(name);

    double worstLastResultMs = 0;
    double worstStallMs = 0;
    std::vector<double> lateness;
    qint64 found = 0;
    for (auto _ : state) {
        QEventLoop loop;
        QElapsedTimer clockSinceStart;
        double lastResultMs = 0;
        QObject::connect(window.results(), &QAbstractItemModel::rowsInserted, &loop,
                         [&] { lastResultMs = double(clockSinceStart.nsecsElapsed()) / 1e6; });
        QObject::connect(&window, &FrmSearch::searchFinished, &loop, [&](qint64 n) {
            found = n;
            loop.quit();
        });
        // A 5 ms timer: how late it fires is how long the loop did not answer.
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        probe.setInterval(5);
        QElapsedTimer sinceTick;
        double stallMs = 0;
        QObject::connect(&probe, &QTimer::timeout, &loop, [&] {
            const double late = double(sinceTick.nsecsElapsed()) / 1e6 - 5.0;
            stallMs = std::max(stallMs, late);
            lateness.push_back(late);
            sinceTick.restart();
        });
        clockSinceStart.start();
        sinceTick.start();
        probe.start();
        window.search();
        loop.exec();
        probe.stop();
        state.SetIterationTime(double(clockSinceStart.nsecsElapsed()) / 1e9);
        worstLastResultMs = std::max(worstLastResultMs, lastResultMs);
        worstStallMs = std::max(worstStallMs, stallMs);
    }
    const double idle = idleStallMs(1000);
    state.counters["found"] = double(found);
    state.counters["idle_stall_ms"] = idle;
    state.counters["last_result_ms"] = worstLastResultMs;
    state.counters["longest_stall_ms"] = worstStallMs;
    const double p99 = bench::percentile(lateness, 0.99);
    state.counters["p99_stall_ms"] = p99;
    std::printf("%s: %lld calls found, last result after %.0f ms (goal < 1500), window "
                "unanswered at most %.1f ms (goal < 50; 99th percentile %.1f ms; an idle loop "
                "here: %.1f ms)\n",
                what, static_cast<long long>(found), worstLastResultMs, worstStallMs, p99, idle);
}

// The usual search: every call from one number.
void BM_SearchTenYearsForANumber(benchmark::State &state)
{
    runSearch(state, "one number", kWanted, QString());
}
BENCHMARK(BM_SearchTenYearsForANumber)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// Only the reading: no call matches, the window has nothing to show.
void BM_SearchTenYearsNothingMatches(benchmark::State &state)
{
    runSearch(state, "no call", QStringLiteral("nobody by this name"), QString());
}
BENCHMARK(BM_SearchTenYearsNothingMatches)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// The worst case for the window: every one of the 180,000 calls matches.
void BM_SearchTenYearsEveryCallMatches(benchmark::State &state)
{
    runSearch(state, "every call", QString(), QStringLiteral("Caller"));
}
BENCHMARK(BM_SearchTenYearsEveryCallMatches)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

QUORVEL_WIDGETS_BENCHMARK_MAIN()
