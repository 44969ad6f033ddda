#pragma once

#include "desktop/journal/CallsListModel.h"

#include <QMainWindow>
#include <QPointer>

#include <optional>

class QAction;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableView;

namespace quorvel {

class MessageBoxes;
class TranslationTable;

// The details of one call of a calls list (the main window's or the search results): who
// called, when, how the call was answered, and the user's notes, with buttons that step
// through the list. The notes are written into the call's record on every step and when the
// window closes.
//
// The window works on the list it is given: the list's selected row is the call shown, and a
// step selects another row of it. The list may be reloaded while the window is open (a call
// ended); the notes still go to the call the window shows, found again by its identity.
//
// Widgets: "lblFrom", "lblReceive", "lblResponse", "lblNotes", "lblFromInf", "lblReceiveInf",
// "lblResponseInf", "txtNote", toolbar "cToolbar1" with actions "cmdPreviousRow" and
// "cmdNextRow", menu "mnuFileTop" with the action "Exit"; "messageArea" holds the voice message
// controls of the call.
class FrmCallDetails : public QMainWindow {
    Q_OBJECT
public:
    // Longest notes a record holds, in bytes of UTF-8 with CR LF line breaks.
    static constexpr int kNotesBytes = 256;

    FrmCallDetails(const TranslationTable &translation, MessageBoxes &boxes,
                   QWidget *parent = nullptr);
    ~FrmCallDetails() override;

    // Shows the selected row of `grid` (a view on a CallsListModel, sorted or not) and sets the
    // step buttons.
    void setGrid(QTableView *grid);
    QTableView *grid() const;

    // Writes the notes of the shown call into its record and its row.
    void saveCallNotes();
    // Steps to the previous (-1) or next (+1) row, saving the notes first.
    void step(int direction);

    // The call the window shows, as read when it was shown.
    const std::optional<CallsListModel::Row> &shownCall() const { return m_pinned; }
    // Room under the notes for the call's voice message controls: "cmdPlayMessage" and
    // "cmdStopMessage", shown when the list has a message player.
    QWidget *messageArea() const { return m_messageArea; }
    // Plays the shown call's voice message; false (after telling the user) when it cannot.
    bool playMessage();
    void stopMessage();

    // Notes as a record stores them: line breaks as CR LF, at most kNotesBytes bytes,
    // never a line break or a character cut in half.
    static QString storedNotes(const QString &typed);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildUi();
    void applyRightToLeft();
    void showSelected();
    void setButtonStates();
    int rowCount() const;
    // Selected row of the list in its own order, -1 when none.
    int selectedRow() const;
    CallsListModel *source() const;
    QModelIndex toSource(const QModelIndex &index) const;
    QString text(int entry) const;
    void updateMessageButtons();
    void stopOwnPlayback();
    // Keeps the notes box within what the record holds: text typed or pasted beyond it is
    // taken out again, so the box shows what will be stored.
    void limitNotes(int position, int added);

    const TranslationTable &m_translation;
    MessageBoxes &m_boxes;
    QPointer<QTableView> m_grid;
    std::optional<CallsListModel::Row> m_pinned;
    bool m_reported = false; // a failed save of the shown call was reported
    bool m_closing = false;
    bool m_limiting = false; // limitNotes is taking text out
    int m_changePosition = 0; // the last change of the notes box
    int m_changeAdded = 0;

    QLabel *m_fromInf = nullptr;
    QLabel *m_receiveInf = nullptr;
    QLabel *m_responseInf = nullptr;
    QPlainTextEdit *m_note = nullptr;
    QAction *m_previous = nullptr;
    QAction *m_next = nullptr;
    QWidget *m_messageArea = nullptr;
    QPushButton *m_playMessage = nullptr;
    QPushButton *m_stopMessage = nullptr;
    QMetaObject::Connection m_playbackConnection;
    QString m_playing; // the message this window started, while it plays
};

} // namespace quorvel
