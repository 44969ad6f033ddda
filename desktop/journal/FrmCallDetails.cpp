/*
 * Shows one call of a calls table: caller, time, result, editable notes and, when the model has a
 * player, buttons to play and stop its voice message. setGrid() attaches the table, and
 * showSelected() copies the selected row, found through any proxies in the CallsListModel, into
 * m_pinned and fills the fields. The up and down buttons save the notes, then move the table's
 * selection one row. Notes are kept within the record's byte limit while typed and are written
 * back through saveNotes() on each step and on close. m_playing tracks only the message this
 * window started.
 */
#include "desktop/journal/FrmCallDetails.h"

#include "desktop/journal/MessageBoxes.h"
#include "desktop/journal/MessagePlayback.h"
#include "shared/common/TextCodec.h"
#include "shared/translation/TranslationTable.h"

#include <QAbstractProxyModel>
#include <QAction>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTableView>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolBar>
#include <QVBoxLayout>

#include <utility>

namespace quorvel {

namespace {

// Translation table entries for the window's texts.
constexpr int kEntryFile = 21;
constexpr int kEntryExit = 29;
constexpr int kEntryFrom = 136;
constexpr int kEntryReceived = 137;
constexpr int kEntryResponse = 138;
constexpr int kEntryNotes = 511;
constexpr int kEntryCaption = 650;
constexpr int kEntryCallGone = 651;
constexpr int kEntryNotesFailed = 652;
constexpr int kEntryPlayMessage = 660;
constexpr int kEntryStopMessage = 661;
constexpr int kEntryPlayFailed = 662;

// The record keeps line breaks as CR LF and the editor uses LF: "a\r\nb" shows as "a\nb".
QString typedNotes(const QString &stored)
{
    QString text = stored;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return text;
}

// Bytes the typed notes take in the record: UTF-8, and CR LF for each line break.
int storedBytes(const QString &typed)
{
    // Example: "é\nx" is four UTF-8 bytes plus one for the CR its line break gains, five in all.
    return int(typed.toUtf8().size() + typed.count(QLatin1Char('\n')));
}

} // namespace

FrmCallDetails::FrmCallDetails(const TranslationTable &translation, MessageBoxes &boxes,
                               QWidget *parent)
    : QMainWindow(parent)
    , m_translation(translation)
    , m_boxes(boxes)
{
    setObjectName(QStringLiteral("frmCallDetails"));
    buildUi();
    // Right-to-left comes after buildUi() because it looks the labels up by object name.
    if (m_translation.rightToLeft())
        applyRightToLeft();
}

FrmCallDetails::~FrmCallDetails() = default;

QString FrmCallDetails::text(int entry) const
{
    return m_translation.entry(entry);
}

void FrmCallDetails::buildUi()
{
    setWindowTitle(text(kEntryCaption));

    QMenuBar *bar = menuBar();
    bar->setObjectName(QStringLiteral("tbrMenu"));
    QMenu *file = bar->addMenu(QLatin1Char('&') + text(kEntryFile));
    file->setObjectName(QStringLiteral("mnuFileTop"));
    QAction *exitAction = file->addAction(QLatin1Char('&') + text(kEntryExit));
    exitAction->setObjectName(QStringLiteral("Exit"));
    // close() goes through closeEvent(), which saves the notes.
    connect(exitAction, &QAction::triggered, this, &QWidget::close);

    QToolBar *tools = addToolBar(QString());
    tools->setObjectName(QStringLiteral("cToolbar1"));
    tools->setMovable(false);
    tools->setFloatable(false);
    tools->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_previous = tools->addAction(style()->standardIcon(QStyle::SP_ArrowUp), QString());
    m_previous->setObjectName(QStringLiteral("cmdPreviousRow"));
    connect(m_previous, &QAction::triggered, this, [this] { step(-1); });
    m_next = tools->addAction(style()->standardIcon(QStyle::SP_ArrowDown), QString());
    m_next->setObjectName(QStringLiteral("cmdNextRow"));
    connect(m_next, &QAction::triggered, this, [this] { step(1); });

    auto *central = new QWidget(this);
    auto *outer = new QVBoxLayout(central);

    auto *contact = new QWidget(central);
    contact->setObjectName(QStringLiteral("tabContact"));
    auto *grid = new QGridLayout(contact);
    grid->setContentsMargins(0, 0, 0, 0);
    // Makes a bold title label and a selectable value label on one grid line and returns the value
    // label.
    const auto addLine = [&](int line, const char *name, int entry, const char *valueName) {
        auto *title = new QLabel(text(entry), contact);
        title->setObjectName(QLatin1String(name));
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
        auto *value = new QLabel(contact);
        value->setObjectName(QLatin1String(valueName));
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // The caller's name and number come from the phone line: never markup.
        value->setTextFormat(Qt::PlainText);
        grid->addWidget(title, line, 0);
        grid->addWidget(value, line, 1);
        return value;
    };
    m_fromInf = addLine(0, "lblFrom", kEntryFrom, "lblFromInf");
    m_receiveInf = addLine(1, "lblReceive", kEntryReceived, "lblReceiveInf");
    m_responseInf = addLine(2, "lblResponse", kEntryResponse, "lblResponseInf");
    grid->setColumnStretch(1, 1);
    outer->addWidget(contact);

    auto *details = new QWidget(central);
    details->setObjectName(QStringLiteral("tabDetails"));
    auto *notesBox = new QVBoxLayout(details);
    notesBox->setContentsMargins(0, 0, 0, 0);
    auto *notesTitle = new QLabel(text(kEntryNotes), details);
    notesTitle->setObjectName(QStringLiteral("lblNotes"));
    QFont bold = notesTitle->font();
    bold.setBold(true);
    notesTitle->setFont(bold);
    notesBox->addWidget(notesTitle);
    m_note = new QPlainTextEdit(details);
    m_note->setObjectName(QStringLiteral("txtNote"));
    m_note->setTabChangesFocus(true);
    // The change is taken out once it is complete: the document is not edited while it
    // reports the change.
    connect(m_note->document(), &QTextDocument::contentsChange, this,
            [this](int position, int, int added) {
                m_changePosition = position;
                m_changeAdded = added;
            });
    connect(m_note, &QPlainTextEdit::textChanged, this,
            [this] { limitNotes(m_changePosition, std::exchange(m_changeAdded, 0)); });
    notesBox->addWidget(m_note, 1);
    outer->addWidget(details, 1);

    // The call's voice message gets its player here.
    m_messageArea = new QWidget(central);
    m_messageArea->setObjectName(QStringLiteral("messageArea"));
    m_messageArea->setLayout(new QHBoxLayout);
    m_messageArea->layout()->setContentsMargins(0, 0, 0, 0);
    m_playMessage = new QPushButton(style()->standardIcon(QStyle::SP_MediaPlay),
                                    text(kEntryPlayMessage), m_messageArea);
    m_playMessage->setObjectName(QStringLiteral("cmdPlayMessage"));
    connect(m_playMessage, &QPushButton::clicked, this, [this] { playMessage(); });
    m_stopMessage = new QPushButton(style()->standardIcon(QStyle::SP_MediaStop),
                                    text(kEntryStopMessage), m_messageArea);
    m_stopMessage->setObjectName(QStringLiteral("cmdStopMessage"));
    connect(m_stopMessage, &QPushButton::clicked, this, &FrmCallDetails::stopMessage);
    m_messageArea->layout()->addWidget(m_playMessage);
    m_messageArea->layout()->addWidget(m_stopMessage);
    // The stretch holds both buttons at the start of the line.
    static_cast<QHBoxLayout *>(m_messageArea->layout())->addStretch(1);
    // Stays hidden until updateMessageButtons() finds a player.
    m_messageArea->hide();
    outer->addWidget(m_messageArea);

    setCentralWidget(central);
    resize(460, 320);
}

void FrmCallDetails::applyRightToLeft()
{
    setLayoutDirection(Qt::RightToLeft);
    for (const char *name : { "lblFrom", "lblReceive", "lblResponse", "lblFromInf", "lblReceiveInf",
                              "lblResponseInf", "lblNotes" }) {
        if (auto *label = findChild<QLabel *>(QLatin1String(name)))
            label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    QTextOption option = m_note->document()->defaultTextOption();
    option.setTextDirection(Qt::RightToLeft);
    option.setAlignment(Qt::AlignRight);
    m_note->document()->setDefaultTextOption(option);
}

// Walks down every proxy to the bottom model; null without a grid or when that model is not a
// CallsListModel.
CallsListModel *FrmCallDetails::source() const
{
    if (!m_grid)
        return nullptr;
    QAbstractItemModel *model = m_grid->model();
    while (auto *proxy = qobject_cast<QAbstractProxyModel *>(model))
        model = proxy->sourceModel();
    return qobject_cast<CallsListModel *>(model);
}

QModelIndex FrmCallDetails::toSource(const QModelIndex &index) const
{
    QModelIndex at = index;
    // Maps through each proxy layer in turn, so a chain of proxies still ends at a row of the
    // calls model.
    while (auto *proxy = qobject_cast<const QAbstractProxyModel *>(at.model()))
        at = proxy->mapToSource(at);
    return at;
}

int FrmCallDetails::rowCount() const
{
    return m_grid && m_grid->model() ? m_grid->model()->rowCount() : 0;
}

int FrmCallDetails::selectedRow() const
{
    if (!m_grid)
        return -1;
    // The current index wins, then the first selected row; both are rows of the grid's own model,
    // not of the calls model.
    const QModelIndex current = m_grid->currentIndex();
    if (current.isValid())
        return current.row();
    const QModelIndexList rows
        = m_grid->selectionModel() ? m_grid->selectionModel()->selectedRows() : QModelIndexList();
    return rows.isEmpty() ? -1 : rows.first().row();
}

QTableView *FrmCallDetails::grid() const
{
    return m_grid;
}

void FrmCallDetails::setGrid(QTableView *grid)
{
    m_grid = grid;
    // The previous connection goes first, so changing grids never leaves two players connected.
    disconnect(m_playbackConnection);
    if (MessagePlayback *playback = source() ? source()->messagePlayback() : nullptr) {
        m_playbackConnection = connect(playback, &MessagePlayback::playingChanged, this,
                                       [this](const QString &path) {
                                           // When the player reports a path other than this
                                           // window's message, that message no longer plays here
                                           // and is forgotten.
                                           if (path != m_playing)
                                               m_playing.clear();
                                           updateMessageButtons();
                                       });
    }
    showSelected();
    setButtonStates();
}

void FrmCallDetails::updateMessageButtons()
{
    CallsListModel *model = source();
    MessagePlayback *playback = model ? model->messagePlayback() : nullptr;
    // The message area shows only when the model has a player.
    m_messageArea->setVisible(playback != nullptr);
    if (!playback)
        return;
    const QString path = m_pinned ? model->messageFilePath(*m_pinned) : QString();
    // Play needs a message file for the pinned call that exists now.
    m_playMessage->setEnabled(!path.isEmpty() && QFileInfo(path).isFile());
    // Stop only while the player still plays the file this window started.
    m_stopMessage->setEnabled(!m_playing.isEmpty() && playback->playingPath() == m_playing);
}

bool FrmCallDetails::playMessage()
{
    CallsListModel *model = source();
    MessagePlayback *playback = model ? model->messagePlayback() : nullptr;
    if (!playback || !m_pinned)
        return false;
    const QString path = model->messageFilePath(*m_pinned);
    if (path.isEmpty())
        return false;
    // Set before play(), so a playingChanged for this path reported during the call does not clear
    // it.
    m_playing = path;
    const int code = playback->play(path);
    // A nonzero code is a failure: the buttons are refreshed before the box shows the player's
    // error text.
    if (code != 0) {
        m_playing.clear();
        updateMessageButtons();
        m_boxes.information(this, text(kEntryCaption),
                            text(kEntryPlayFailed).arg(playback->errorText()));
        return false;
    }
    updateMessageButtons();
    return true;
}

void FrmCallDetails::stopMessage()
{
    stopOwnPlayback();
    updateMessageButtons();
}

void FrmCallDetails::stopOwnPlayback()
{
    CallsListModel *model = source();
    MessagePlayback *playback = model ? model->messagePlayback() : nullptr;
    const QString playing = m_playing;
    m_playing.clear();
    // Only the message this window started: another window's playback is not ours to end.
    if (playback && !playing.isEmpty() && playback->playingPath() == playing)
        playback->stop();
}

void FrmCallDetails::showSelected()
{
    // A step shows another call: its message is not the one that plays.
    stopOwnPlayback();
    m_pinned.reset();
    // A failed save may be reported again for the newly shown call.
    m_reported = false;
    CallsListModel *model = source();
    const int row = selectedRow();
    // With no model or no valid row the fields are cleared and m_pinned stays empty, so
    // saveCallNotes() does nothing.
    if (!model || row < 0 || row >= rowCount()) {
        m_fromInf->clear();
        m_receiveInf->clear();
        m_responseInf->clear();
        m_note->clear();
        updateMessageButtons();
        return;
    }
    // rowAt() takes calls model rows, so the grid row is mapped down first.
    const QModelIndex at = toSource(m_grid->model()->index(row, 0));
    if (!at.isValid()) {
        updateMessageButtons();
        return;
    }
    // The window keeps its own copy of the call: a reload of the list meanwhile cannot swap
    // the call the notes are written to.
    m_pinned = model->rowAt(at.row());
    m_fromInf->setText(m_pinned->caller);
    m_receiveInf->setText(m_pinned->when);
    m_responseInf->setText(m_pinned->result);
    m_note->setPlainText(typedNotes(m_pinned->notes));
    updateMessageButtons();
}

void FrmCallDetails::setButtonStates()
{
    const int r = rowCount();
    // s is one-based and 0 with no selection. With five rows, s = 1 disables up and s = 5 disables
    // down; with no selection both stay on.
    const int s = selectedRow() + 1;
    m_previous->setEnabled(r >= 2 && s != 1);
    m_next->setEnabled(r >= 2 && s != r);
}

QString FrmCallDetails::storedNotes(const QString &typed)
{
    QString stored = typed;
    // Existing CR LF pairs become LF first, so the next step cannot turn them into CR CR LF.
    stored.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    stored.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    // The record holds bytes: a letter beyond ASCII takes two to four of them.
    const QByteArray bytes = TextCodec::encodeCut(stored, kNotesBytes);
    // Fewer bytes from encodeCut() than the full UTF-8 text means the text was cut; a cut that
    // ends on a lone CR loses it, so no half line break is stored.
    if (bytes.size() < stored.toUtf8().size()) {
        stored = QString::fromUtf8(bytes);
        if (stored.endsWith(QLatin1Char('\r')))
            stored.chop(1);
    }
    return stored;
}

void FrmCallDetails::limitNotes(int position, int added)
{
    // m_limiting stops the window's own edits from re-entering; a change that only removes text
    // cannot push the notes over.
    if (m_limiting || added <= 0)
        return;
    const QString typed = m_note->toPlainText();
    int excess = storedBytes(typed) - kNotesBytes;
    if (excess <= 0)
        return;
    // What was just typed or pasted loses its end until the whole fits; a character is
    // never cut in half.
    int keep = qMin(added, int(typed.size()) - position);
    while (keep > 0 && excess > 0) {
        int take = 1;
        // A surrogate pair goes as one and counts as its four UTF-8 bytes.
        if (keep >= 2 && typed.at(position + keep - 1).isLowSurrogate()
            && typed.at(position + keep - 2).isHighSurrogate())
            take = 2;
        excess -= storedBytes(typed.mid(position + keep - take, take));
        keep -= take;
    }
    m_limiting = true;
    QTextCursor cursor(m_note->document());
    cursor.setPosition(position + keep);
    cursor.setPosition(position + qMin(added, int(typed.size()) - position),
                       QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    m_limiting = false;
    // Text that was there already and does not fit (it cannot come from a record) is cut
    // where a record would cut it.
    if (excess > 0) {
        m_limiting = true;
        m_note->setPlainText(typedNotes(storedNotes(m_note->toPlainText())));
        m_note->moveCursor(QTextCursor::End);
        m_limiting = false;
    }
}

void FrmCallDetails::saveCallNotes()
{
    if (!m_pinned)
        return;
    // The notes are normalized and cut before saving; the editor is rewritten only when that
    // changes what it shows.
    const QString stored = storedNotes(m_note->toPlainText());
    if (typedNotes(stored) != m_note->toPlainText())
        m_note->setPlainText(typedNotes(stored));
    CallsListModel *model = source();
    if (!model)
        return;
    const auto result = model->saveNotes(*m_pinned, stored);
    if (result == CallsListModel::NotesSave::Saved) {
        // The pinned copy takes the stored notes so that it matches the record now on disk for
        // later saves.
        m_pinned->record.setNotes(stored);
        m_pinned->notes = stored;
        return;
    }
    // Said once per call shown: closing after a failed step does not repeat it.
    if (m_reported)
        return;
    m_reported = true;
    // A closing window cannot carry the box.
    QWidget *owner = m_closing ? parentWidget() : this;
    m_boxes.information(
        owner, text(kEntryCaption),
        text(result == CallsListModel::NotesSave::Gone ? kEntryCallGone : kEntryNotesFailed));
}

void FrmCallDetails::step(int direction)
{
    const int r = rowCount();
    const int s = selectedRow();
    const int target = s + direction;
    if (m_grid && target >= 0 && target < r) {
        saveCallNotes();
        const QModelIndex index = m_grid->model()->index(target, CallsListModel::ColCaller);
        m_grid->selectRow(target);
        m_grid->setCurrentIndex(index);
        m_grid->scrollTo(index);
        showSelected();
    }
    // A list that has become empty closes the window.
    if (rowCount() > 0)
        setButtonStates();
    else
        close();
}

void FrmCallDetails::closeEvent(QCloseEvent *event)
{
    // m_closing makes saveCallNotes() put any message box on the parent widget.
    m_closing = true;
    stopOwnPlayback();
    // An empty list leaves no call to save notes for.
    if (rowCount() > 0)
        saveCallNotes();
    m_closing = false;
    // The copy of the call is dropped together with the window's content.
    m_pinned.reset();
    event->accept();
}

} // namespace quorvel
