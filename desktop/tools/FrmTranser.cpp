/*
 * Translator window. Two combo boxes pick a source file and a translation file among the
 * TranslationFiles names. fillTable shows one grid row per source line past the direction line,
 * with the translation's line beside it. Activating a row, or Edit Value, opens a FrmTrans for
 * that entry; its okPressed returns to acceptEntry, which writes to the file pinned in m_shown.
 * New and Edit open a FrmTransFile, whose fileWritten reselects the translation and reloads; Edit
 * and Delete refuse files that are not editable. Each dialog deletes itself on close, and any
 * previous one is deleted before a new one is made.
 */
#include "desktop/tools/FrmTranser.h"

#include "desktop/journal/MessageBoxes.h"
#include "desktop/tools/FrmTrans.h"
#include "desktop/tools/FrmTransFile.h"
#include "shared/settings/RegistryRoutines.h"
#include "shared/settings/SettingsCatalogue.h"
#include "shared/translation/TranslationTable.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTableWidget>
#include <QVBoxLayout>

namespace quorvel {

namespace {

// Shown by refuseBasic when Edit or Delete targets a file that is not editable.
const QString kBasicRefused = QStringLiteral("Can't edit/delete basic translations");
// The grid's widths, in pixels of the first screens it was drawn on.
constexpr int kCodeWidth = 70;
constexpr int kCategoryWidth = 120;
constexpr int kSourceWidth = 200;

// A direction word in the source is not a translatable entry; fillTable leaves its row empty.
bool isDirectionWord(const QString &line)
{
    return line == QLatin1String("LTR") || TranslationTable::isRightToLeftMarker(line);
}

} // namespace

FrmTranser::FrmTranser(DataHome home, const TranslationTable &texts, MessageBoxes &boxes,
                       QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_home(std::move(home))
    , m_files(m_home)
    , m_texts(texts)
    , m_boxes(boxes)
{
    setObjectName(QStringLiteral("frmTranser"));
    setWindowTitle(QStringLiteral("Translator"));
    // Blocks only the window it was opened over; without one it is modeless, so a call's popup
    // and controller stay usable while translating.
    setWindowModality(parent ? Qt::WindowModal : Qt::NonModal);
    if (m_texts.rightToLeft())
        setLayoutDirection(Qt::RightToLeft);
    // Gives m_table a slot for every line before the first fillTable replaces it.
    m_table.resize(TranslationFiles::kLines);

    m_source = new QComboBox(this);
    m_source->setObjectName(QStringLiteral("cmbSource"));
    m_source->setMinimumWidth(180);
    m_trans = new QComboBox(this);
    m_trans->setObjectName(QStringLiteral("cmbTrans"));
    m_trans->setMinimumWidth(180);
    auto *sourceLabel = new QLabel(QStringLiteral("Source"), this);
    sourceLabel->setObjectName(QStringLiteral("lblSource"));
    auto *transLabel = new QLabel(QStringLiteral("Trans"), this);
    transLabel->setObjectName(QStringLiteral("Label1"));

    auto button = [this](const char *name, const QString &caption) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        return b;
    };
    QPushButton *loadButton = button("cmdLoad", QStringLiteral("Load"));
    QPushButton *newButton = button("cmdNew", QStringLiteral("New"));
    QPushButton *editButton = button("cmdEdit", QStringLiteral("Edit"));
    QPushButton *deleteButton = button("cmdDelete", QStringLiteral("Delete"));
    QPushButton *valueButton = button("cmdEditValue", QStringLiteral("Edit Value"));
    connect(loadButton, &QPushButton::clicked, this, &FrmTranser::load);
    connect(newButton, &QPushButton::clicked, this, &FrmTranser::newFile);
    connect(editButton, &QPushButton::clicked, this, &FrmTranser::editFile);
    connect(deleteButton, &QPushButton::clicked, this, &FrmTranser::deleteFile);
    connect(valueButton, &QPushButton::clicked, this, &FrmTranser::editValue);
    // Either combo refills the grid; setCmbs blocks these signals while it rebuilds both lists.
    connect(m_source, &QComboBox::currentTextChanged, this, &FrmTranser::fillTable);
    connect(m_trans, &QComboBox::currentTextChanged, this, &FrmTranser::fillTable);

    m_grid = new QTableWidget(0, 4, this);
    m_grid->setObjectName(QStringLiteral("vbalGrid1"));
    m_grid->setHorizontalHeaderLabels({ QStringLiteral("Code"), QStringLiteral("Category"),
                                        QStringLiteral("Source"), QStringLiteral("Trans") });
    m_grid->setColumnWidth(ColCode, kCodeWidth);
    m_grid->setColumnWidth(ColCategory, kCategoryWidth);
    m_grid->setColumnWidth(ColSource, kSourceWidth);
    m_grid->horizontalHeader()->setStretchLastSection(true);
    m_grid->verticalHeader()->hide();
    m_grid->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
    // Cells are never edited in place; every change goes through FrmTrans.
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setWordWrap(false);
    // Enter on a row and a double-click both open the same entry.
    connect(m_grid, &QTableWidget::cellActivated, this, [this](int row, int) { openEntry(row); });
    connect(m_grid, &QTableWidget::cellDoubleClicked, this,
            [this](int row, int) { openEntry(row); });

    m_status = new QStatusBar(this);
    m_status->setObjectName(QStringLiteral("vbalStatusBar1"));
    m_status->setSizeGripEnabled(false);

    auto *lists = new QGridLayout;
    lists->addWidget(sourceLabel, 0, 0);
    lists->addWidget(m_source, 0, 1);
    lists->addWidget(transLabel, 1, 0);
    lists->addWidget(m_trans, 1, 1);
    lists->setColumnStretch(2, 1);
    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : { loadButton, newButton, editButton, deleteButton })
        buttons->addWidget(b);
    buttons->addStretch(1);
    buttons->addWidget(valueButton);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(lists);
    layout->addLayout(buttons);
    layout->addWidget(m_grid, 1);
    layout->addWidget(m_status);
    resize(760, 560);

    // Signals are blocked inside setCmbs, so this leaves the grid empty until a combo changes or
    // load runs.
    setCmbs(QString(), QString());
}

FrmTranser::~FrmTranser() = default;

FrmTrans *FrmTranser::entryDialog() const
{
    return m_entry.data();
}

FrmTransFile *FrmTranser::fileDialog() const
{
    return m_fileDialog.data();
}

void FrmTranser::setCmbs(const QString &source, const QString &translation)
{
    // The blockers keep clear and addItems from calling fillTable several times in a row; the
    // caller decides whether to refill.
    const QSignalBlocker blockSource(m_source);
    const QSignalBlocker blockTrans(m_trans);
    const QStringList names = m_files.names();
    m_source->clear();
    m_trans->clear();
    m_source->addItems(names);
    m_trans->addItems(names);
    // findText gives -1 for a name no longer listed, which leaves that combo with no current item.
    // With an empty name the combo keeps the index addItems chose, the first name.
    if (!source.isEmpty())
        m_source->setCurrentIndex(m_source->findText(source));
    if (!translation.isEmpty())
        m_trans->setCurrentIndex(m_trans->findText(translation));
}

void FrmTranser::fillTable()
{
    const QString sourceName = m_source->currentText();
    const QString transName = m_trans->currentText();
    // Painting is held off while rows are added one at a time.
    m_grid->setUpdatesEnabled(false);
    m_grid->clearContents();
    m_grid->setRowCount(0);
    const QStringList source = m_files.readLines(sourceName);
    // Pinned here: an accepted entry goes to the file these rows came from, whatever the
    // lists show by then.
    m_shown = m_files.isFile(transName) ? transName : QString();
    // Indexed with the same line number as the source below; both are expected to hold kLines
    // lines.
    m_table = m_files.readLines(m_shown);

    QString category;
    int row = 0;
    for (int j = 1; j <= TranslationFiles::kLines; ++j) {
        const QString &s = source[j - 1];
        // Blank source lines and every line up to the direction line get no row at all.
        if (s.isEmpty() || j <= TranslationTable::kDirectionLine)
            continue;
        // Heading and direction-word rows are added but left without items; openEntry skips them
        // because they have no code cell.
        m_grid->setRowCount(row + 1);
        if (s.startsWith(QLatin1String("''"))) {
            // The apostrophes only mark the line as a heading in the file; a translator
            // reading the grid wants the heading's name.
            category = s.mid(2).trimmed();
        } else if (!isDirectionWord(s)) {
            const QString cells[] = { QString::number(j), category, s, m_table[j - 1] };
            for (int c = 0; c < 4; ++c)
                m_grid->setItem(row, c, new QTableWidgetItem(cells[c]));
        }
        ++row;
    }
    m_grid->setUpdatesEnabled(true);
}

void FrmTranser::openEntry(int row)
{
    const QTableWidgetItem *code = m_grid->item(row, ColCode);
    // Empty rows from headings and direction words have no code item, so they open nothing.
    if (!code || code->text().isEmpty())
        return;
    auto cell = [this, row](int column) {
        const QTableWidgetItem *item = m_grid->item(row, column);
        return item ? item->text() : QString();
    };
    showEntry(code->text(), cell(ColCategory), cell(ColSource), cell(ColTrans));
}

void FrmTranser::editValue()
{
    const int row = m_grid->currentRow();
    const QTableWidgetItem *code = row >= 0 ? m_grid->item(row, ColCode) : nullptr;
    // With no current row, or with a heading row, an empty dialog opens; its OK stays disabled
    // because the code reads as 0.
    if (code && !code->text().isEmpty())
        openEntry(row);
    else
        showEntry(QString(), QString(), QString(), QString());
}

void FrmTranser::showEntry(const QString &code, const QString &category, const QString &source,
                           const QString &translation)
{
    // Only one entry dialog exists at a time; a new request replaces the old one.
    delete m_entry.data();
    auto *dialog = new FrmTrans(m_texts, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setEntry(m_shown, code, category, source, translation);
    // Files that are not editable still open, but only for reading.
    dialog->setReadOnly(!m_files.isEditable(m_shown));
    connect(dialog, &FrmTrans::okPressed, this, [this, dialog] { acceptEntry(dialog); });
    m_entry = dialog;
    // open returns at once; the outcome arrives later through okPressed and acceptEntry.
    dialog->open();
}

void FrmTranser::acceptEntry(FrmTrans *dialog)
{
    // The dialog belongs to the file the grid showed when it opened; if that is no longer the
    // file shown, the edit has nowhere it may go.
    if (dialog->file().isEmpty() || dialog->file() != m_shown) {
        // The typed text stays in the dialog, but it cannot be saved until the grid is reloaded
        // and the entry reopened.
        m_boxes.information(dialog, windowTitle(),
                            QStringLiteral("The translation file has changed; load it again"));
        return;
    }
    const TranslationFiles::Result result
        = m_files.setEntry(m_shown, dialog->code(), dialog->translation());
    if (result != TranslationFiles::Result::Done) {
        // The typed text stays in the dialog for another try.
        m_boxes.information(dialog, windowTitle(), m_files.lastError());
        // The grid is refilled from disk in case the file changed underneath.
        fillTable();
        return;
    }
    // Taken before fillTable rebuilds the rows, so the saved entry can be found again afterwards.
    const int code = dialog->code();
    fillTable();
    for (int r = 0; r < m_grid->rowCount(); ++r) {
        const QTableWidgetItem *item = m_grid->item(r, ColCode);
        if (item && item->text().toInt() == code) {
            // Puts the cursor on the entry just saved, in its translation column; heading rows are
            // skipped because they have no code item.
            m_grid->setCurrentCell(r, ColTrans);
            break;
        }
    }
    // WA_DeleteOnClose makes this close delete the dialog as well.
    dialog->close();
}

bool FrmTranser::refuseBasic(const QString &name)
{
    // Returns true when the file was refused and a message shown, so the caller stops.
    if (m_files.isEditable(name))
        return false;
    m_boxes.information(this, windowTitle(), kBasicRefused);
    return true;
}

void FrmTranser::newFile()
{
    showFileDialog();
    // Set after showFileDialog, because that call replaces any earlier dialog with a fresh one.
    m_fileDialog->setNew();
    m_fileDialog->open();
}

void FrmTranser::editFile()
{
    const QString name = m_trans->currentText();
    if (refuseBasic(name))
        return;
    showFileDialog();
    m_fileDialog->setEdit(name, isRTL(name));
    m_fileDialog->open();
}

void FrmTranser::deleteFile()
{
    const QString name = m_trans->currentText();
    if (refuseBasic(name))
        return;
    const RegistryRoutines settings(m_home.settingsFile());
    // A file other than the language in use is removed without asking.
    if (catalogue::readText(settings, catalogue::kLanguageFile) != name) {
        removeFile(name);
        return;
    }
    // Every caption of the program comes from this file: it is gone at the next start.
    const QString question = QStringLiteral("\"%1\" is the language the program shows.\n"
                                            "Delete it? The program will start in English.")
                                 .arg(name);
    // The answer may arrive after this window is gone; self becomes null then, and nothing is
    // removed.
    QPointer<FrmTranser> self(this);
    m_boxes.confirm(this, windowTitle(), question, [self, name](bool yes) {
        if (self && yes)
            self->removeFile(name);
    });
}

void FrmTranser::removeFile(const QString &name)
{
    if (m_files.remove(name) != TranslationFiles::Result::Done)
        m_boxes.information(this, windowTitle(), m_files.lastError());
    // The source choice is kept. The translation combo falls back to the index addItems gives it,
    // the first name.
    setCmbs(m_source->currentText(), QString());
    // The rows of the removed file must not stay where an edit could be made to them.
    fillTable();
}

void FrmTranser::showFileDialog()
{
    // Only one file dialog exists at a time; any earlier one is deleted first.
    delete m_fileDialog.data();
    auto *dialog = new FrmTransFile(m_home, m_texts, m_boxes, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &FrmTransFile::fileWritten, this, [this](const QString &name) {
        // The source combo is passed no name, so it also falls back to its first entry. load then
        // runs for the newly written translation.
        setCmbs(QString(), name);
        load();
    });
    m_fileDialog = dialog;
}

} // namespace quorvel
