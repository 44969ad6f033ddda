/*
 * Shows every contact of the contacts file in a sortable table and drives the shared contact
 * editor from its toolbar and double clicks. New and edit hand the editor this window as its
 * owner, and the editor's saved signal reloads the table around the written record. Delete asks
 * first, then removes the record that still holds the selected name and caller number, and
 * reloads. Each reload goes through createList, which reads the file again, forgets any sort and
 * selects a row.
 */
#include "desktop/contacts/FrmContactList.h"

#include "desktop/contacts/ContactsListModel.h"
#include "desktop/contacts/FrmContact.h"
#include "desktop/journal/MessageBoxes.h"
#include "shared/contacts/ContactRecord.h"
#include "shared/records/FixedRecordFile.h"
#include "shared/translation/TranslationTable.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QStyle>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

namespace quorvel {

namespace {
constexpr int kEntryCaption = 112;
constexpr int kEntryNew = 401;
constexpr int kEntryEdit = 402;
constexpr int kEntryDelete = 403;
constexpr int kEntryAskDelete = 856;
const QString kAppTitle = QStringLiteral("Quorvel 1.1");
// The mark in the delete question that the selected contact's name replaces.
const QString kPlaceholder = QStringLiteral("<%S>");
} // namespace

// The editor is held both by reference and in a QPointer, so the destructor can tell whether it
// still exists before touching it.
FrmContactList::FrmContactList(DataHome home, FrmContact &editor, const TranslationTable &texts,
                               MessageBoxes &boxes, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_home(std::move(home))
    , m_editor(editor)
    , m_editorAlive(&editor)
    , m_texts(texts)
    , m_boxes(boxes)
{
    setObjectName(QStringLiteral("frmContactList"));
    setWindowTitle(texts.entry(kEntryCaption));
    if (texts.rightToLeft())
        setLayoutDirection(Qt::RightToLeft);

    QStyle *s = style();
    m_toolbar = new QToolBar(QStringLiteral("ToolBar"), this);
    m_toolbar->setObjectName(QStringLiteral("cToolbar1"));
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    auto *add = m_toolbar->addAction(s->standardIcon(QStyle::SP_FileIcon), texts.entry(kEntryNew));
    add->setObjectName(QStringLiteral("tbrNewContact"));
    auto *edit = m_toolbar->addAction(s->standardIcon(QStyle::SP_FileDialogDetailedView),
                                      texts.entry(kEntryEdit));
    edit->setObjectName(QStringLiteral("tbrEditContact"));
    // Four spaces on each side of the delete caption widen its button.
    const QString pad(4, QLatin1Char(' '));
    auto *del = m_toolbar->addAction(s->standardIcon(QStyle::SP_TrashIcon),
                                     pad + texts.entry(kEntryDelete) + pad);
    del->setObjectName(QStringLiteral("tbrDeleteContact"));
    connect(add, &QAction::triggered, this, &FrmContactList::newContact);
    connect(edit, &QAction::triggered, this, &FrmContactList::editSelected);
    connect(del, &QAction::triggered, this, &FrmContactList::deleteSelected);

    m_model = new ContactsListModel(texts, this);
    m_grid = new QTableView(this);
    m_grid->setObjectName(QStringLiteral("GridContactList"));
    m_grid->setModel(m_model);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setAlternatingRowColors(true);
    m_grid->setWordWrap(false);
    m_grid->verticalHeader()->hide();
    // Fixed row heights: the view then never asks a hundred thousand rows for their size.
    m_grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_grid->verticalHeader()->setDefaultSectionSize(m_grid->fontMetrics().height() + 6);
    QHeaderView *header = m_grid->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setSectionsClickable(true);
    header->setHighlightSections(false);
    header->setStretchLastSection(true);
    header->resizeSection(ContactsListModel::ColEmergency, 24);
    header->resizeSection(ContactsListModel::ColPicture, 24);
    header->resizeSection(ContactsListModel::ColName, 160);
    header->resizeSection(ContactsListModel::ColCallerName, 160);
    header->resizeSection(ContactsListModel::ColCallerNumber, 120);
    header->resizeSection(ContactsListModel::ColAnswerMode, 110);
    header->resizeSection(ContactsListModel::ColEventsMode, 110);
    header->resizeSection(ContactsListModel::ColSpare, 20);
    // A click on the sorted column while ascending sorts it descending; any other click sorts
    // ascending. Clicking one column three times sorts ascending, descending, then ascending
    // again.
    connect(header, &QHeaderView::sectionClicked, this, [this](int column) {
        m_sortOrder = column == m_sortColumn && m_sortOrder == Qt::AscendingOrder
            ? Qt::DescendingOrder
            : Qt::AscendingOrder;
        m_sortColumn = column;
        // The wait cursor stays up for the length of the sort, which can take a while on a large
        // file.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        m_model->sort(column, m_sortOrder);
        m_grid->horizontalHeader()->setSortIndicatorShown(true);
        m_grid->horizontalHeader()->setSortIndicator(column, m_sortOrder);
        QApplication::restoreOverrideCursor();
    });
    connect(m_grid, &QTableView::doubleClicked, this, &FrmContactList::editSelected);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_toolbar);
    layout->addWidget(m_grid);
    resize(860, 480);

    // A new contact is saved with 0, so createList gets -1 and selects the first row; record 5
    // gives createList(4). A hidden window is not read again.
    connect(&m_editor, &FrmContact::saved, this, [this](qint64 record) {
        if (isVisible())
            createList(record - 1);
    });
    createList(0);
}

void FrmContactList::createList(qint64 selectedRow)
{
    // A reload forgets the sort, so the indicator is hidden, and with the column at -1 the next
    // header click sorts ascending.
    m_sortColumn = -1;
    m_grid->horizontalHeader()->setSortIndicatorShown(false);
    m_model->load(m_home.contactsFile());
    const int rows = m_model->rowCount();
    // An empty list has no row to select or scroll to.
    if (rows == 0)
        return;
    // The 1-based request is clamped to the rows there are, then made 0-based: with 3 rows, 0 or
    // less gives index 0 and 7 gives index 2.
    const int row = int(std::clamp<qint64>(selectedRow > 0 ? selectedRow : 1, 1, rows)) - 1;
    m_grid->selectRow(row);
    m_grid->scrollTo(m_model->index(row, ContactsListModel::ColName));
}

// The editor may have been parented to this window by setOwner; detaching it, with its window
// flags kept, stops Qt from deleting it along with this window.
FrmContactList::~FrmContactList()
{
    // The editor is shared with the main window and lives on after this window.
    if (m_editorAlive && m_editorAlive->parentWidget() == this)
        m_editorAlive->setParent(nullptr, m_editorAlive->windowFlags());
}

int FrmContactList::selectedRow() const
{
    const QModelIndexList rows = m_grid->selectionModel()->selectedRows();
    // Single selection means at most one row; adding 1 makes the result count from 1, leaving 0
    // for no selection.
    return rows.isEmpty() ? 0 : rows.first().row() + 1;
}

void FrmContactList::newContact()
{
    // Setting the owner before opening makes the editor open over this window and block it.
    m_editor.setOwner(this);
    m_editor.openNew();
}

void FrmContactList::editSelected()
{
    const int row = selectedRow() - 1;
    if (row < 0)
        return;
    m_editor.setOwner(this);
    m_editor.openEdit(m_model->nameAt(row), m_model->recordAt(row), m_model->callerNameAt(row),
                      m_model->callerNumberAt(row));
}

void FrmContactList::deleteSelected()
{
    const int row = selectedRow() - 1;
    if (row < 0)
        return;
    const QString name = m_model->nameAt(row);
    const qint64 record = m_model->recordAt(row);
    const QString number = m_model->callerNumberAt(row);
    QString question = m_texts.entry(kEntryAskDelete);
    question.replace(kPlaceholder, name);
    // The answer arrives in a callback, so the row's name, number and record are copied in
    // beforehand rather than read again from the model.
    m_boxes.confirm(this, kAppTitle, question, [this, name, number, record](bool yes) {
        if (!yes)
            return;
        // The row may show a record that has moved since the list was read (another copy of
        // the editor, the contacts tool): remove the record that still holds this contact.
        FixedRecordFile file(m_home.contactsFile(), ContactRecord::kSize, m_home.root());
        // The record number from the list is passed together with a match on name and caller
        // number, so that the record which still holds this contact is the one removed.
        const qint64 removed = file.removeMatching(record, [&](const char *bytes) {
            const ContactRecord r
                = ContactRecord::fromBytes(QByteArray::fromRawData(bytes, ContactRecord::kSize));
            return r.name() == name && r.callerNumber() == number;
        });
        // After a removal the row before the removed record's number (from 1) is selected; when
        // nothing was removed, the row before the listed record is.
        createList(removed > 0 ? removed - 1 : record - 1);
    });
}

} // namespace quorvel
