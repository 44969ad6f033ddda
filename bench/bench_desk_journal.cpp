// Speed of the calls journal window: today's list of 5,000 calls from load to the first
// painted screen, a burst of 10,000 reload requests on that day until the window answers, a
// damaged day file of 500 MB (time to the first paint and to the listed calls, peak memory),
// and the folder tree of ten years of day folders.

#include "bench/BenchSupport.h"
#include "desktop/journal/FolderTree.h"
#include "desktop/journal/FrmMain.h"
#include "desktop/journal/PresetMessageBoxes.h"
#include "shared/common/Clock.h"
#include "shared/records/CallRecordFile.h"
#include "shared/settings/SettingsStore.h"
#include "shared/translation/TranslationTable.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTableView>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace quorvel;

namespace {

const QDate kToday(2026, 1, 5);

// 5,000 calls of one day; every tenth has notes, some of several lines.
void writeDay(const DataHome &home, int calls)
{
    QList<QByteArray> records;
    for (int i = 0; i < calls; ++i) {
        CallRecord r;
        r.setCallerName(QStringLiteral("Caller %1").arg(i));
        r.setCallerNumber(QStringLiteral("0612%1").arg(i, 6, 10, QLatin1Char('0')));
        r.setDate(QStringLiteral("1/5/2026"));
        r.setTime(QTime(0, 0).addSecs(i * 17 % 86400).toString(QStringLiteral("H:mm:ss")));
        r.setDuration(QStringLiteral("0:00:12"));
        r.setResult(QStringLiteral("Caller %1 (Hang Up)").arg(i));
        if (i % 10 == 0)
            r.setNotes(QStringLiteral("Called back\r\nabout the order %1").arg(i));
        records.append(r.bytes());
    }
    FixedRecordFile(CallRecordFile::forDay(home, kToday).path(), CallRecord::kSize)
        .appendMany(records, true);
}

// Runs the window's events until its list has been read.
void waitListed(FrmMain &window)
{
    while (window.callsLoading())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void BM_TodayListLoadAndFirstPaint(benchmark::State &state)
{
    QTemporaryDir dir;
    const DataHome home(dir.path());
    QDir().mkpath(home.logDir());
    writeDay(home, int(state.range(0)));
    auto settings = std::make_shared<SettingsStore>(home.settingsFile());
    TranslationTable translation;
    translation.loadLanguageFile(DataHome::installedDataDir() + QStringLiteral("/Trans/eng.txt"));
    ManualClock clock(QDateTime(kToday, QTime(12, 0)));
    PresetMessageBoxes boxes;
    FrmMain window(home, settings, translation, clock, true, boxes);
    window.resize(1000, 700);
    window.show();
    auto *list = window.findChild<QTableView *>(QStringLiteral("vbalGrid1"));
    for (auto _ : state) {
        window.reloadCalls();
        waitListed(window);
        const QPixmap shot = list->grab();
        benchmark::DoNotOptimize(shot.cacheKey());
    }
    state.counters["rows"] = window.callsModel()->rowCount();
}
BENCHMARK(BM_TodayListLoadAndFirstPaint)->Arg(5000)->Unit(benchmark::kMillisecond);

// 10,000 reload requests, each delivered as its own event the way channel messages are, on a
// day of 5,000 calls: the time until the window handles an event posted after them and has
// no read left to do.
void BM_RefreshBurstUntilTheWindowAnswers(benchmark::State &state)
{
    QTemporaryDir dir;
    const DataHome home(dir.path());
    QDir().mkpath(home.logDir());
    writeDay(home, 5000);
    auto settings = std::make_shared<SettingsStore>(home.settingsFile());
    TranslationTable translation;
    translation.loadLanguageFile(DataHome::installedDataDir() + QStringLiteral("/Trans/eng.txt"));
    ManualClock clock(QDateTime(kToday, QTime(12, 0)));
    PresetMessageBoxes boxes;
    FrmMain window(home, settings, translation, clock, true, boxes);
    window.resize(1000, 700);
    window.show();
    waitListed(window);
    const int refreshes = int(state.range(0));
    quint64 reads = 0;
    for (auto _ : state) {
        const quint64 before = window.callsReadsStarted();
        for (int i = 0; i < refreshes; ++i)
            QMetaObject::invokeMethod(&window, &FrmMain::reloadCalls, Qt::QueuedConnection);
        bool answered = false;
        QMetaObject::invokeMethod(
            &window, [&answered] { answered = true; }, Qt::QueuedConnection);
        while (!answered || window.callsLoading())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        reads = window.callsReadsStarted() - before;
    }
    state.counters["refreshes"] = refreshes;
    state.counters["reads"] = double(reads);
    state.counters["rows"] = window.callsModel()->rowCount();
}
BENCHMARK(BM_RefreshBurstUntilTheWindowAnswers)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Peak resident memory of this process in bytes since the last reset.
qint64 peakResident()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

void resetPeakResident()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

// A day file of 5,000 calls followed by 500 MB of bytes that are no records (what a disk
// error or a stray writer leaves) and a torn tail: the window's first paint, the time until
// the calls are listed, and the peak memory of the process meanwhile.
void BM_DamagedDayOf500MB(benchmark::State &state)
{
    QTemporaryDir dir;
    const DataHome home(dir.path());
    QDir().mkpath(home.logDir());
    writeDay(home, 5000);
    const QString dayFile = CallRecordFile::forDay(home, kToday).path();
    {
        QFile file(dayFile);
        file.open(QIODevice::Append);
        QByteArray block(4 << 20, Qt::Uninitialized);
        quint64 x = 88172645463325252ull;
        for (qint64 written = 0; written < (qint64(state.range(0)) << 20);
             written += block.size()) {
            auto *words = reinterpret_cast<quint64 *>(block.data());
            for (qsizetype i = 0; i < block.size() / qsizetype(sizeof(quint64)); ++i) {
                x ^= x << 13;
                x ^= x >> 7;
                x ^= x << 17;
                words[i] = x;
            }
            file.write(block);
        }
        file.write(QByteArray(100, 'x'));
    }
    const qint64 size = QFileInfo(dayFile).size();
    auto settings = std::make_shared<SettingsStore>(home.settingsFile());
    TranslationTable translation;
    translation.loadLanguageFile(DataHome::installedDataDir() + QStringLiteral("/Trans/eng.txt"));
    ManualClock clock(QDateTime(kToday, QTime(12, 0)));
    PresetMessageBoxes boxes;
    double firstPaintMs = 0;
    double listedMs = 0;
    qint64 peak = 0;
    int rows = 0;
    for (auto _ : state) {
        resetPeakResident();
        QElapsedTimer timer;
        timer.start();
        FrmMain window(home, settings, translation, clock, true, boxes);
        window.resize(1000, 700);
        window.show();
        const QPixmap shot = window.grab();
        benchmark::DoNotOptimize(shot.cacheKey());
        firstPaintMs = double(timer.nsecsElapsed()) / 1e6;
        waitListed(window);
        listedMs = double(timer.nsecsElapsed()) / 1e6;
        peak = peakResident();
        rows = window.callsModel()->rowCount();
    }
    state.counters["file_mb"] = double(size) / (1 << 20);
    state.counters["first_paint_ms"] = firstPaintMs;
    state.counters["listed_ms"] = listedMs;
    state.counters["peak_rss_mb"] = double(peak) / (1 << 20);
    state.counters["rows"] = rows;
    state.counters["damage_reported"] = boxes.shown.size();
}
BENCHMARK(BM_DamagedDayOf500MB)
    ->Arg(500)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_TreeOfTenYears(benchmark::State &state)
{
    QTemporaryDir dir;
    const DataHome home(dir.path());
    int folders = 0;
    for (QDate d(2016, 1, 6); d <= kToday && folders < 3650; d = d.addDays(1), ++folders)
        QDir().mkpath(home.path(CallRecordFile::dayFolder(d)));
    TranslationTable translation;
    FolderTree tree(home, translation);
    for (auto _ : state)
        tree.build(kToday, true);
    state.counters["day_folders"] = folders;
}
BENCHMARK(BM_TreeOfTenYears)->Unit(benchmark::kMillisecond);

} // namespace

QUORVEL_WIDGETS_BENCHMARK_MAIN()
