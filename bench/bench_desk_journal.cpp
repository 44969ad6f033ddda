// Speed of the calls journal window: today's list of 5,000 calls from load to the first
// painted screen, and the folder tree of ten years of day folders.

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
        const QPixmap shot = list->grab();
        benchmark::DoNotOptimize(shot.cacheKey());
    }
    state.counters["rows"] = window.callsModel()->rowCount();
}
BENCHMARK(BM_TodayListLoadAndFirstPaint)->Arg(5000)->Unit(benchmark::kMillisecond);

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
