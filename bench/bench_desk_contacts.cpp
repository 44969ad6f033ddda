// Speed of the contacts window with a block list of 100,000 contacts: from opening the window
// to its first painted screen, a page of scrolling, and a sort by name.

#include "bench/BenchSupport.h"
#include "controls/audio/RecordingWave.h"
#include "desktop/contacts/ContactsListModel.h"
#include "desktop/contacts/FrmContact.h"
#include "desktop/contacts/FrmContactList.h"
#include "desktop/journal/PresetFileDialogs.h"
#include "desktop/journal/PresetMessageBoxes.h"
#include "shared/contacts/ContactRecord.h"
#include "shared/contacts/ContactsFile.h"
#include "shared/settings/RegistryRoutines.h"
#include "shared/translation/TranslationTable.h"

#include <QApplication>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace quorvel;

namespace {

using F = ContactRecord::Field;

// Writes `contacts` generated records to the contacts file of a temporary home and builds the
// contact editor that the list windows need. dir is declared before home and settings, and members
// are initialised in declaration order, so dir.path() already exists when home is built.
struct Fixture {
    explicit Fixture(int contacts)
        : home(dir.path())
        , settings(home.settingsFile())
    {
        texts.loadLanguageFile(DataHome::installedDataDir() + QStringLiteral("/Trans/eng.txt"));
        QList<ContactRecord> records;
        records.reserve(contacts);
        for (int i = 0; i < contacts; ++i) {
            ContactRecord r;
            r.setField(F::Name, QStringLiteral("Blocked %1").arg(i));
            // Scatters caller names out of index order so sorting has work to do. With 100000
            // contacts, i=1 gives "SALES 7919" and i=2 gives "SALES 15838". The product stays
            // within int only while the count is below about 271,000.
            r.setField(F::CallerName, QStringLiteral("SALES %1").arg(i * 7919 % contacts));
            // Numbers are padded to six digits, so i=42 gives "0800000042".
            r.setField(F::CallerNumber, QStringLiteral("0800%1").arg(i, 6, 10, QLatin1Char('0')));
            // Indices 0, 3, 6 and so on get "4" and all others "2". One contact in fifty, at
            // indices 0, 50, 100 and so on, is marked as an emergency.
            r.setField(F::AnswerMode, i % 3 ? QStringLiteral("2") : QStringLiteral("4"));
            r.setField(F::EventsMode, QStringLiteral("1"));
            r.setField(F::Emergency, i % 50 ? QStringLiteral("0") : QStringLiteral("1"));
            records.append(r);
        }
        ContactsFile(home.contactsFile()).appendMany(records);
        // The editor is built after the file is written and is shared by every list window a
        // benchmark opens.
        editor = std::make_unique<FrmContact>(
            FrmContact::Parts { home, settings, texts, boxes, files, wave });
    }
    QTemporaryDir dir;
    DataHome home;
    RegistryRoutines settings;
    TranslationTable texts;
    PresetMessageBoxes boxes;
    PresetFileDialogs files;
    RecordingWave wave;
    std::unique_ptr<FrmContact> editor;
};

// Each iteration builds a new window, so the timing covers reading the whole file and the first
// paint that grab() forces.
void BM_ContactsOpenToFirstPaint(benchmark::State &state)
{
    Fixture f(int(state.range(0)));
    for (auto _ : state) {
        FrmContactList list(f.home, *f.editor, f.texts, f.boxes);
        list.resize(900, 600);
        list.show();
        const QPixmap shot = list.grab();
        benchmark::DoNotOptimize(shot.cacheKey());
        state.counters["rows"] = list.model()->rowCount();
    }
}
BENCHMARK(BM_ContactsOpenToFirstPaint)->Arg(100000)->Unit(benchmark::kMillisecond);

// One step: a page down, painted. Counted per page.
void BM_ContactsScrollPage(benchmark::State &state)
{
    Fixture f(int(state.range(0)));
    FrmContactList list(f.home, *f.editor, f.texts, f.boxes);
    list.resize(900, 600);
    list.show();
    QScrollBar *bar = list.grid()->verticalScrollBar();
    int value = 0;
    for (auto _ : state) {
        // Steps down one page at a time and wraps to the top once the next page would pass the
        // scroll bar's maximum.
        value = value + bar->pageStep() > bar->maximum() ? 0 : value + bar->pageStep();
        bar->setValue(value);
        // Grabbing only the viewport forces the newly exposed rows to paint without repainting the
        // rest of the window.
        const QPixmap shot = list.grid()->viewport()->grab();
        benchmark::DoNotOptimize(shot.cacheKey());
    }
}
BENCHMARK(BM_ContactsScrollPage)->Arg(100000)->Unit(benchmark::kMillisecond);

// From the far end of the list back to its start and out again, painted at each stop.
void BM_ContactsJumpEndToEnd(benchmark::State &state)
{
    Fixture f(int(state.range(0)));
    FrmContactList list(f.home, *f.editor, f.texts, f.boxes);
    list.resize(900, 600);
    list.show();
    QScrollBar *bar = list.grid()->verticalScrollBar();
    bool end = false;
    for (auto _ : state) {
        end = !end;
        // Alternates between the last and the first rows, so every iteration is a full-length
        // jump.
        bar->setValue(end ? bar->maximum() : 0);
        const QPixmap shot = list.grid()->viewport()->grab();
        benchmark::DoNotOptimize(shot.cacheKey());
    }
}
BENCHMARK(BM_ContactsJumpEndToEnd)->Arg(100000)->Unit(benchmark::kMillisecond);

// Uses the model alone, with no window. The order flips each iteration, so every sort reverses the
// previous result instead of re-sorting data that is already in order.
void BM_ContactsSortByName(benchmark::State &state)
{
    Fixture f(int(state.range(0)));
    ContactsListModel model(f.texts);
    model.load(f.home.contactsFile());
    bool down = false;
    for (auto _ : state) {
        down = !down;
        model.sort(ContactsListModel::ColCallerName,
                   down ? Qt::DescendingOrder : Qt::AscendingOrder);
    }
}
BENCHMARK(BM_ContactsSortByName)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

// Runs on the offscreen platform unless QT_QPA_PLATFORM is already set.
QUORVEL_WIDGETS_BENCHMARK_MAIN()
