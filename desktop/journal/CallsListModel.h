#pragma once

#include "desktop/journal/FolderCalls.h"
#include "shared/common/DataHome.h"
#include "shared/common/LocaleText.h"
#include "shared/records/CallRecord.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QIcon>
#include <QList>

#include <optional>

namespace quorvel {

class MessagePlayback;
class TranslationTable;

// The calls list: the records of one folder's record file, one row per record, in file order.
// The list is a snapshot taken at load; the service keeps appending, and the window reloads at
// the end of every call. Flag and delete go to the file under its lock and check that the
// record on disk is still the one the row shows before they touch it.
class CallsListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // The thirteen columns, in order.
    enum Column {
        ColMessage, // message icon
        ColFlag, // the user's flag icon
        ColKind, // hidden, "-"
        ColCaller, // name - number
        ColDateTime, // date time; sorts by ColSortDate
        ColResult, // answering result
        ColMsgFile, // hidden: voice message file name
        ColMsgPath, // hidden: folder key
        ColIndex, // hidden: record number
        ColBody, // the notes line under the row
        ColCallerName, // hidden
        ColCallerNumber, // hidden
        ColSortDate, // hidden: "MM/dd/yyyy hh:mm:ss"
        ColumnCount
    };
    enum Role {
        SortRole = Qt::UserRole + 1, // what the sort compares
        NotesRole, // the notes text, empty when the row has none
        NotesHeightRole, // extra height of the row for its notes (0 without notes)
        RecordNumberRole, // the record number in its file
    };

    static constexpr int kDefaultRowHeight = 22;
    static constexpr int kNotesWidth = 544;
    // Notes are dark blue.
    static QColor notesColor() { return QColor(0, 0, 191); }

    // A record and its texts, decoded once at load: sorting compares them many times.
    struct Row {
        CallRecord record;
        QString folderKey;
        qint64 number = 0;
        QString name;
        QString number_;
        QString caller; // name - number
        QString when; // date time, as stored
        QString result;
        QString notes;
        QString sortDate; // "MM/dd/yyyy hh:mm:ss"
        qint64 sortKey = -1; // ms since epoch of date + time, -1 when the texts do not parse
        int notesHeight = 0;
        bool flagged = false;
        bool hasMessage = false;
    };

    CallsListModel(DataHome home, const TranslationTable &translation, QObject *parent = nullptr);

    // Font the notes are measured in; rows loaded afterwards use it.
    void setNotesFont(const QFont &font)
    {
        m_notesFont = font;
        m_metrics.reset();
        m_notesHeights.clear();
    }

    // Loads the record file of folder `key` ("/Data/Log/2026/01/05/"). False when the folder
    // has no record file: the list is then empty.
    bool load(const QString &key);
    // Shows `rows`, read from the record file of folder `key` on another thread (DayFileReader).
    void setLoaded(const QString &key, QList<Row> rows);
    // What a row needs from the record alone: any thread may build it. Dates already parsed
    // are kept in `dates`; the notes height is left for notesHeightFor() on the window's thread.
    static Row rowFor(const CallRecord &record, qint64 number, const QString &key,
                      const LocaleText &locale, QHash<QString, QDate> &dates);
    void clear();
    QString folderKey() const { return m_key; }
    // Record file of a folder key; empty when the key leaves the data home.
    QString recordFilePath(const QString &key) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    const Row &rowAt(int row) const { return m_rows.at(row); }
    // True when row `a` comes before row `b` sorting by `column` ascending; equal rows keep
    // file order.
    bool lessThan(int a, int b, int column) const;

    // Flips the user flag of `row` on disk and in the list. False when the record on disk is
    // no longer the row's call or the file cannot be written; the row then keeps its state.
    bool toggleFlag(int row);
    // Removes the records of `rows` from their files and the rows from the list, renumbering
    // the rows behind each removed record. Returns how many records were removed from disk; a
    // row whose call is no longer in the file only leaves the list.
    int removeRowsAndRecords(QList<int> rows);

    // Appends found calls of the folder `key` at the end of the list (the search results hold
    // calls of many folders); `calls` are record numbers with their records.
    void appendCalls(const QString &key, const QList<std::pair<qint64, CallRecord>> &calls);
    // The same for the calls of several folders, as one insertion.
    void appendCalls(const QList<FolderCalls> &folders);

    enum class NotesSave { Saved, Gone, Failed };
    // Writes `notes` into the record of the call `pinned` shows, found by its identity
    // (folder, number first, then date, time and caller): a reload, an append or a delete
    // since the row was read cannot make the notes land on another call. Only the notes bytes
    // change on disk. Every row of this list that holds the call then shows the notes.
    NotesSave saveNotes(const Row &pinned, const QString &notes);
    // Row of this list holding the same call as `pinned`, -1 when none does.
    int findCall(const Row &pinned) const;

    // Height of the notes block under a row (0 for no notes): the wrapped text plus room for
    // each line break.
    int notesHeightFor(const QString &notes) const;

    // The player of voice messages: a delete stops it before the message file goes, and the
    // call details play through it. Without one, messages are deleted but cannot be played.
    void setMessagePlayback(MessagePlayback *playback) { m_playback = playback; }
    MessagePlayback *messagePlayback() const { return m_playback; }
    // The voice message file of a row's call; empty when the call has none.
    QString messageFilePath(const Row &row) const;

    // The kind column shows recorded calls (kinds "2", "3" and "4") with their kind picture
    // and length; the search results show it, the main list keeps "-".
    void setShowCallKinds(bool show) { m_showKinds = show; }
    // The kind picture of a record, null for an ordinary call.
    static QIcon kindIcon(const CallRecord &record);

private:
    QVariant display(const Row &row, int column) const;
    QVariant sortValue(const Row &row, int column) const;
    Row makeRow(const CallRecord &record, qint64 number);

    QHash<QString, QDate> m_dates;

    DataHome m_home;
    const TranslationTable &m_translation;
    LocaleText m_locale;
    QString m_key;
    QList<Row> m_rows;
    QFont m_notesFont;
    mutable std::optional<QFontMetrics> m_metrics;
    mutable QHash<QString, int> m_notesHeights;
    QIcon m_messageIcon;
    QIcon m_flagIcon;
    MessagePlayback *m_playback = nullptr;
    bool m_showKinds = false;
};

} // namespace quorvel
