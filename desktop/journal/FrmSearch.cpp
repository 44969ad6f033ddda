/*
 * Runs a call search window: the typed name, number and notes texts and the flag box become
 * criteria handed to a SearchWorker that lives on its own thread, and found calls are pulled back
 * from it in timed portions and appended to a CallsListModel shown in the table. Each search gets
 * a fresh id, kept in m_lastId and in the atomic shared with the worker; calls are taken only for
 * m_lastId, end notices for other ids are ignored, and storing 0 stops every walk. A search ends
 * once the worker reports the walk done and nothing waits, or on Stop. While it runs, a
 * self-rearming clock timer steps a magnifier picture and the inputs are disabled.
 */
#include "desktop/journal/FrmSearch.h"

#include "desktop/journal/CallsListModel.h"
#include "desktop/journal/CallsTableView.h"
#include "desktop/journal/NotesDelegate.h"
#include "desktop/journal/SearchWorker.h"
#include "shared/translation/TranslationTable.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>

namespace quorvel {

namespace {

// Entry numbers passed to text(); each names a string of the translation table.
constexpr int kEntryCaption = 151;
constexpr int kEntryName = 153;
constexpr int kEntryNumber = 154;
constexpr int kEntryNotes = 155;
constexpr int kEntryWithFlag = 156;
constexpr int kEntrySearch = 158;
constexpr int kEntryStop = 159;
constexpr int kEntryNew = 160;
constexpr int kEntryFound = 161;

// The magnifier's places inside its picture, in pixels: each step goes to the next one.
constexpr QPoint kMagnifierSteps[] = { { 7, 8 }, { 20, 8 }, { 10, 17 } };
constexpr QSize kPictureSize(44, 36);
constexpr int kMagnifierSize = 16;

// Replaces only the first "<%S>" (4 characters) with `value`; text without it comes back
// unchanged. Example: "<%S> found" with "3" gives "3 found".
QString fillPlaceholder(QString text, const QString &value)
{
    const int at = int(text.indexOf(QLatin1String("<%S>")));
    if (at >= 0)
        text.replace(at, 4, value);
    return text;
}

} // namespace

FrmSearch::FrmSearch(DataHome home, const TranslationTable &translation, Clock &clock,
                     QWidget *parent)
    : QMainWindow(parent)
    , m_home(std::move(home))
    , m_translation(translation)
    , m_clock(clock)
    , m_active(std::make_shared<std::atomic<quint64>>(0))
{
    setObjectName(QStringLiteral("frmSearch"));
    buildUi();
    if (m_translation.rightToLeft())
        applyRightToLeft();

    // The worker is created without a parent so it can be moved to m_thread; it is deleted there
    // through deleteLater once the thread finishes.
    m_worker = new SearchWorker(m_home.root(), m_active);
    m_worker->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    // Queued because the worker emits from its own thread; the slots then run on the window's
    // thread.
    connect(m_worker, &SearchWorker::callsWaiting, this, &FrmSearch::showWaitingCalls,
            Qt::QueuedConnection);
    connect(m_worker, &SearchWorker::finished, this, &FrmSearch::onWalkEnded, Qt::QueuedConnection);
    m_thread.setObjectName(QStringLiteral("call search"));
    // Started only after every connection is made, so no signal of the worker is lost.
    m_thread.start();
}

FrmSearch::~FrmSearch()
{
    // Storing 0 first lets a running walk stop before quit() waits for the thread; stopping the
    // animation keeps the timer from calling back into a destroyed window.
    m_active->store(0);
    stopAnimation();
    m_thread.quit();
    m_thread.wait();
}

QString FrmSearch::text(int entry) const
{
    return m_translation.entry(entry);
}

void FrmSearch::buildUi()
{
    setWindowTitle(text(kEntryCaption));
    auto *central = new QWidget(this);
    auto *outer = new QVBoxLayout(central);

    auto *top = new QGridLayout;
    const auto addText = [&](int line, const char *labelName, int entry, const char *editName) {
        auto *label = new QLabel(text(entry), central);
        label->setObjectName(QLatin1String(labelName));
        auto *edit = new QLineEdit(central);
        edit->setObjectName(QLatin1String(editName));
        label->setBuddy(edit);
        top->addWidget(label, line * 2, 0);
        top->addWidget(edit, line * 2 + 1, 0);
        connect(edit, &QLineEdit::returnPressed, this, &FrmSearch::search);
        return edit;
    };
    m_name = addText(0, "lblCallerName", kEntryName, "txtCallerName");
    m_number = addText(1, "lblCallerNumber", kEntryNumber, "txtCallerNumber");
    m_notes = addText(2, "lblCallNotes", kEntryNotes, "txtNotes");
    m_withFlag = new QCheckBox(text(kEntryWithFlag), central);
    m_withFlag->setObjectName(QStringLiteral("chkWithFlag"));
    top->addWidget(m_withFlag, 6, 0);

    auto *buttons = new QVBoxLayout;
    const auto addButton = [&](const char *name, int entry) {
        auto *button = new QPushButton(text(entry), central);
        button->setObjectName(QLatin1String(name));
        button->setMinimumWidth(113);
        buttons->addWidget(button);
        return button;
    };
    m_search = addButton("cmdSearch", kEntrySearch);
    m_stop = addButton("cmdStop", kEntryStop);
    m_new = addButton("cmdNew", kEntryNew);
    m_stop->setEnabled(false);
    connect(m_search, &QPushButton::clicked, this, &FrmSearch::search);
    connect(m_stop, &QPushButton::clicked, this, &FrmSearch::stop);
    connect(m_new, &QPushButton::clicked, this, &FrmSearch::clearSearch);

    m_picture = new QWidget(central);
    m_picture->setObjectName(QStringLiteral("picFolder"));
    m_picture->setFixedSize(kPictureSize);
    m_picture->setAutoFillBackground(true);
    m_magnifier = new QLabel(m_picture);
    m_magnifier->setObjectName(QStringLiteral("imgSearch"));
    m_magnifier->setPixmap(style()
                               ->standardIcon(QStyle::SP_FileDialogContentsView)
                               .pixmap(kMagnifierSize, kMagnifierSize));
    // The magnifier starts on the first step; animate() recognises the step it is on by its x
    // position.
    m_magnifier->setGeometry(QRect(kMagnifierSteps[0], QSize(kMagnifierSize, kMagnifierSize)));
    m_picture->hide();
    // The picture keeps its place while hidden: the buttons do not jump when it shows.
    QSizePolicy keep = m_picture->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    m_picture->setSizePolicy(keep);
    buttons->addSpacing(12);
    buttons->addWidget(m_picture, 0, Qt::AlignHCenter);
    buttons->addStretch(1);
    // The button column spans all seven rows (0 to 6) of the text column.
    top->addLayout(buttons, 0, 1, 7, 1);
    top->setColumnStretch(0, 1);
    outer->addLayout(top);

    m_results = new CallsListModel(m_home, m_translation, this);
    m_results->setShowCallKinds(true);
    auto *grid = new CallsTableView(central);
    m_grid = grid;
    m_grid->setObjectName(QStringLiteral("vbalGrid1"));
    m_results->setNotesFont(m_grid->font());
    m_grid->setModel(m_results);
    m_grid->setItemDelegate(new NotesDelegate(m_grid));
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setShowGrid(false);
    m_grid->setWordWrap(false);
    m_grid->setTextElideMode(Qt::ElideRight);
    m_grid->setIconSize(QSize(16, 16));
    m_grid->verticalHeader()->hide();
    // Heights are set row by row as calls arrive: a list of many thousand results must not
    // be measured again with every batch.
    m_grid->verticalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    m_grid->verticalHeader()->setDefaultSectionSize(CallsListModel::kDefaultRowHeight);
    setHeaders();
    connect(m_results, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
                // Rows whose data changed are resized to fit their notes.
                fitRowHeights(topLeft.row(), bottomRight.row());
            });
    connect(m_grid, &QTableView::doubleClicked, this, [this](const QModelIndex &index) {
        if (index.isValid())
            emit callDetailsRequested(m_grid);
    });
    outer->addWidget(m_grid, 1);
    setCentralWidget(central);

    QStatusBar *bar = statusBar();
    bar->setObjectName(QStringLiteral("vbalStatusBar1"));
    bar->setSizeGripEnabled(true);
    m_status = new QLabel(bar);
    m_status->setObjectName(QStringLiteral("statusPanel1"));
    m_status->setMinimumWidth(233);
    bar->addWidget(m_status, 1);
    setFoundCount(0);

    resize(538, 403);
}

void FrmSearch::setHeaders()
{
    // These columns carry data the model needs but the search list does not show.
    for (int c : { CallsListModel::ColMsgFile, CallsListModel::ColMsgPath, CallsListModel::ColIndex,
                   CallsListModel::ColBody, CallsListModel::ColCallerName,
                   CallsListModel::ColCallerNumber, CallsListModel::ColSortDate })
        m_grid->setColumnHidden(c, true);
    // The kind column tells recorded calls and messages apart, with their length.
    m_grid->setColumnWidth(CallsListModel::ColKind, 96);
    m_grid->setColumnWidth(CallsListModel::ColMessage, 32);
    m_grid->setColumnWidth(CallsListModel::ColFlag, 32);
    m_grid->setColumnWidth(CallsListModel::ColCaller, 170);
    m_grid->setColumnWidth(CallsListModel::ColDateTime, 170);
    QHeaderView *header = m_grid->horizontalHeader();
    header->setSectionsClickable(false);
    header->setHighlightSections(false);
    header->setStretchLastSection(true);
}

void FrmSearch::applyRightToLeft()
{
    setLayoutDirection(Qt::RightToLeft);
    for (const char *name : { "lblCallerName", "lblCallerNumber", "lblCallNotes" }) {
        if (auto *label = findChild<QLabel *>(QLatin1String(name)))
            label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
}

// Only rows first..last are touched, and a row is resized only when its height differs. Example: a
// default height of 20 and notesHeight 14 give 34.
void FrmSearch::fitRowHeights(int first, int last)
{
    // The header (hidden) would otherwise place every section again for each row resized.
    QHeaderView *rows = m_grid->verticalHeader();
    rows->setUpdatesEnabled(false);
    for (int row = first; row <= last; ++row) {
        const int height = CallsListModel::kDefaultRowHeight + m_results->rowAt(row).notesHeight;
        if (m_grid->rowHeight(row) != height)
            m_grid->setRowHeight(row, height);
    }
    rows->setUpdatesEnabled(true);
}

void FrmSearch::setFoundCount(qint64 count)
{
    m_status->setText(fillPlaceholder(text(kEntryFound), QString::number(count)));
}

void FrmSearch::setSearchingState(bool searching)
{
    // The flag box stays enabled; only the texts and the buttons follow the state.
    m_searching = searching;
    m_search->setEnabled(!searching);
    m_stop->setEnabled(searching);
    m_new->setEnabled(!searching);
    m_name->setEnabled(!searching);
    m_number->setEnabled(!searching);
    m_notes->setEnabled(!searching);
}

void FrmSearch::search()
{
    // A second search while one runs is ignored; empty criteria are ignored as well and keep the
    // results shown.
    if (m_searching)
        return;
    CallSearch::Criteria criteria;
    criteria.name = m_name->text();
    criteria.number = m_number->text();
    criteria.notes = m_notes->text();
    criteria.flaggedOnly = m_withFlag->isChecked();
    if (criteria.isEmpty())
        return;
    m_results->clear();
    setFoundCount(0);
    m_picture->show();
    startAnimation();
    setSearchingState(true);
    // A new id makes every batch and end notice of an earlier walk stale; m_walkDone is reset
    // before the id is published, so an end report can only concern this walk.
    const quint64 id = ++m_lastId;
    m_walkDone = false;
    m_active->store(id);
    // The functor runs on m_worker's thread because the worker is the context object; criteria are
    // captured by value for that thread.
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker, id, criteria] { worker->run(id, criteria); },
        Qt::QueuedConnection);
}

void FrmSearch::showWaitingCalls()
{
    // Cleared first so this call may queue the next portion.
    m_showQueued = false;
    if (!m_searching)
        return;
    // Calls are shown in portions of a few milliseconds; the next portion waits for the next
    // turn of the event loop, so typing, Stop and the animation go on meanwhile.
    const qint64 start = m_clock.monotonicMs();
    const int first = m_results->rowCount();
    bool more = true;
    // Takes up to kPortionCalls calls at a time for m_lastId until the worker has none left or
    // kPortionMs have passed. Example: if each take returns 32 calls and 8 ms pass after three, 96
    // rows are added and the rest waits for the queued call.
    while (more && m_clock.monotonicMs() - start < kPortionMs)
        m_results->appendCalls(m_worker->take(m_lastId, kPortionCalls, &more));
    // Heights are fitted only for the rows this portion added.
    if (m_results->rowCount() > first)
        fitRowHeights(first, m_results->rowCount() - 1);
    setFoundCount(m_results->rowCount());
    // When nothing waits but the walk is not done, no call is queued: the next callsWaiting or
    // onWalkEnded shows the rest.
    if (more) {
        if (!m_showQueued) {
            m_showQueued = true;
            QMetaObject::invokeMethod(this, &FrmSearch::showWaitingCalls, Qt::QueuedConnection);
        }
    } else if (m_walkDone) {
        endSearch();
    }
}

void FrmSearch::onWalkEnded(quint64 id)
{
    // Stale notices from a stopped or replaced walk are dropped.
    if (id != m_lastId)
        return;
    m_walkDone = true;
    // What the walk found last may still wait; the search ends once it is shown.
    if (m_searching && !m_showQueued)
        showWaitingCalls();
    // Emitted even after Stop ended the search, since the worker reports its end later.
    emit walkEnded();
}

void FrmSearch::endSearch()
{
    // Storing 0 stops the worker's walk; the results found so far stay in the model and the
    // picture stays visible until clearSearch().
    m_active->store(0);
    setSearchingState(false);
    stopAnimation();
    setFoundCount(m_results->rowCount());
    emit searchFinished(m_results->rowCount());
}

void FrmSearch::stop()
{
    if (m_searching)
        endSearch();
}

void FrmSearch::clearSearch()
{
    if (m_searching)
        return;
    m_name->clear();
    m_number->clear();
    m_notes->clear();
    m_results->clear();
    setFoundCount(0);
    m_picture->hide();
}

void FrmSearch::startAnimation()
{
    // Any earlier timer is cancelled first, so only one timer runs.
    stopAnimation();
    // The timer fires once and re-arms itself; m_animation is zeroed before animate() so no spent
    // timer id is cancelled later.
    m_animation = m_clock.startTimer(kAnimationMs, [this] {
        m_animation = 0;
        animate();
        startAnimation();
    });
}

void FrmSearch::stopAnimation()
{
    if (m_animation != 0)
        m_clock.cancelTimer(m_animation);
    m_animation = 0;
}

// The step is found by x alone since the three steps have distinct x values. Example: at (20, 8)
// the match is step 1 and the magnifier moves to (10, 17); from step 2 it wraps to step 0. A
// position matching no step leaves it in place.
void FrmSearch::animate()
{
    const QPoint at = m_magnifier->pos();
    const int steps = int(std::size(kMagnifierSteps));
    for (int i = 0; i < steps; ++i) {
        if (at.x() == kMagnifierSteps[i].x()) {
            m_magnifier->move(kMagnifierSteps[(i + 1) % steps]);
            return;
        }
    }
}

QPoint FrmSearch::magnifierPosition() const
{
    return m_magnifier->pos();
}

void FrmSearch::closeEvent(QCloseEvent *event)
{
    // Closing ends a running search but always lets the window close.
    stop();
    event->accept();
}

} // namespace quorvel
