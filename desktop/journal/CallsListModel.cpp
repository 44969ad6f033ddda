/*
 * Table model of the calls journal, one Row per call, each holding the record with its texts, sort
 * keys and notes height worked out once. Rows come from one folder's record file through load and
 * setLoaded, or from search results spread over many folders through appendCalls, so each row
 * carries its own folderKey. toggleFlag and saveNotes write through CallRecordFile first and
 * change the row only when the file reports success, adopting the record number it returns.
 * removeRowsAndRecords deletes the record and message file and renumbers the later rows of that
 * folder. lessThan and SortRole give the order, with the record number breaking ties in lessThan.
 */
#include "desktop/journal/CallsListModel.h"

#include "desktop/journal/DayFileReader.h"
#include "desktop/journal/JournalIcons.h"
#include "desktop/journal/MessagePlayback.h"
#include "shared/records/CallRecordFile.h"
#include "shared/records/MessageFile.h"
#include "shared/translation/TranslationTable.h"

#include <QFileInfo>
#include <QFontMetrics>
#include <QTextDocument>

#include <algorithm>

namespace quorvel {

namespace {

// Extra room under the notes by their number of lines, so a multi-line note is never clipped
// by the row below.
int notesAllowance(int lines)
{
    static constexpr int kAllowance[] = { 2, 18, 30, 42, 54 };
    // The line count is clamped to 1..5 before indexing: 3 lines give kAllowance[2] = 30, and 9
    // lines get the same 54 as 5.
    return kAllowance[std::clamp(lines, 1, 5) - 1];
}

QDate parseDate(const QString &text, const QString &localeFormat)
{
    // The locale's short format is tried first, then fixed formats in this order; the first that
    // yields a valid date wins, so a text fitting both M/d and d/M reads month first unless the
    // locale format took it.
    for (const QString &fmt : { localeFormat, QStringLiteral("M/d/yyyy"), QStringLiteral("M/d/yy"),
                                QStringLiteral("d.M.yyyy"), QStringLiteral("d.M.yy"),
                                QStringLiteral("yyyy-MM-dd"), QStringLiteral("d/M/yyyy") }) {
        QDate d = QDate::fromString(text, fmt);
        if (!d.isValid())
            continue;
        // Two-digit years are of this century: older installations wrote "1/5/26".
        if (!fmt.contains(QStringLiteral("yyyy")) && d.year() < 1950)
            d = d.addYears(100);
        return d;
    }
    return {};
}

// "H:mm:ss" or "HH:mm:ss" without the cost of a format parser: a long list has one per row.
QTime parseClockTime(const QString &text)
{
    int parts[3] = { 0, 0, 0 };
    int part = 0;
    int digits = 0;
    for (const QChar c : text) {
        // Only ASCII digits count, at most two per part; a third digit or any other character
        // rejects the whole text.
        if (c.isDigit() && c.unicode() < 128) {
            if (++digits > 2)
                return {};
            parts[part] = parts[part] * 10 + (c.unicode() - '0');
        } else if (c == QLatin1Char(':') && digits > 0 && part < 2) {
            ++part;
            digits = 0;
        } else {
            return {};
        }
    }
    // Exactly three parts with a non-empty last one; QTime is invalid for out-of-range values such
    // as 25:00:00, which then goes to the locale parser.
    if (part != 2 || digits == 0)
        return {};
    return QTime(parts[0], parts[1], parts[2]);
}

} // namespace

CallsListModel::CallsListModel(DataHome home, const TranslationTable &translation, QObject *parent)
    : QAbstractTableModel(parent)
    , m_home(std::move(home))
    , m_translation(translation)
    , m_messageIcon(JournalIcons::message())
    , m_flagIcon(JournalIcons::flag())
{
}

QString CallsListModel::recordFilePath(const QString &key) const
{
    // Only a key of the form "/a/b/" names a folder; anything else gives empty and so no file.
    if (!key.startsWith(QLatin1Char('/')) || !key.endsWith(QLatin1Char('/')))
        return {};
    // The record file inside Data/, the journal's root file Data/Data among them.
    const QString file = m_home.path(key.mid(1)) + QStringLiteral("Data");
    // m_home.contains has the last word on the built path; when it declines, the path is empty and
    // readers find no file.
    if (!m_home.contains(file, QStringLiteral("Data")))
        return {};
    return file;
}

bool CallsListModel::load(const QString &key)
{
    // The model is reset to whatever rows came back even when the file was not found, and that
    // outcome is what is returned.
    DayFile day = DayFileReader::read(recordFilePath(key), key);
    setLoaded(key, std::move(day.rows));
    return day.found;
}

void CallsListModel::setLoaded(const QString &key, QList<Row> rows)
{
    // Heights are filled in before the reset so the view measures each row with its final height.
    for (Row &row : rows)
        row.notesHeight = notesHeightFor(row.notes);
    beginResetModel();
    m_key = key;
    m_rows = std::move(rows);
    endResetModel();
}

void CallsListModel::clear()
{
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

CallsListModel::Row CallsListModel::makeRow(const CallRecord &record, qint64 number)
{
    // rowFor takes the model's current m_key as the row's folder, which appendCalls switches per
    // folder.
    Row row = rowFor(record, number, m_key, m_locale, m_dates);
    row.notesHeight = notesHeightFor(row.notes);
    return row;
}

CallsListModel::Row CallsListModel::rowFor(const CallRecord &record, qint64 number,
                                           const QString &key, const LocaleText &locale,
                                           QHash<QString, QDate> &dates)
{
    Row row;
    row.record = record;
    row.folderKey = key;
    row.number = number;
    row.name = record.callerName();
    row.number_ = record.callerNumber();
    row.caller = row.name + QStringLiteral(" - ") + row.number_;
    const QString date = record.date();
    const QString time = record.time();
    row.when = date + QLatin1Char(' ') + time;
    row.result = record.result();
    row.notes = record.notes();
    row.flagged = record.userFlag() == QLatin1String("1");
    row.hasMessage = record.messageMark() == QLatin1String("1");
    // The calls of a folder mostly share one date text.
    auto cached = dates.constFind(date);
    if (cached == dates.constEnd())
        cached = dates.insert(date, parseDate(date, locale.shortDateFormat()));
    const QDate d = *cached;
    // The service writes the long time format; the plain 24-hour form is read directly.
    QTime t = parseClockTime(time);
    if (!t.isValid())
        t = locale.parseTime(time);
    // sortDate is "MM/dd/yyyy hh:mm:ss" text with the raw text standing in for a part that does
    // not parse; sortKey is milliseconds since the epoch, taking midnight when only the date
    // parses and -1 when the date does not.
    row.sortDate = (d.isValid() ? d.toString(QStringLiteral("MM/dd/yyyy")) : date)
        + QLatin1Char(' ') + (t.isValid() ? t.toString(QStringLiteral("hh:mm:ss")) : time);
    row.sortKey
        = d.isValid() ? QDateTime(d, t.isValid() ? t : QTime(0, 0)).toMSecsSinceEpoch() : -1;
    return row;
}

bool CallsListModel::lessThan(int a, int b, int column) const
{
    const Row &x = m_rows.at(a);
    const Row &y = m_rows.at(b);
    int order = 0;
    switch (column) {
    case ColMessage:
        order = int(x.hasMessage) - int(y.hasMessage);
        break;
    case ColFlag:
        order = int(x.flagged) - int(y.flagged);
        break;
    case ColDateTime:
    case ColSortDate:
        // Calls whose date does not parse sort before every dated call.
        order = x.sortKey < y.sortKey ? -1 : x.sortKey > y.sortKey ? 1 : 0;
        break;
    // ColIndex leaves order at 0 so the record-number tie-break below decides alone.
    case ColIndex:
        break;
    case ColCaller:
        order = x.caller.compare(y.caller, Qt::CaseInsensitive);
        break;
    case ColResult:
        order = x.result.compare(y.result, Qt::CaseInsensitive);
        break;
    case ColCallerName:
        order = x.name.compare(y.name, Qt::CaseInsensitive);
        break;
    case ColCallerNumber:
        order = x.number_.compare(y.number_, Qt::CaseInsensitive);
        break;
    default:
        // Columns without their own rule compare their display text ignoring case.
        order = display(x, column).toString().compare(display(y, column).toString(),
                                                      Qt::CaseInsensitive);
        break;
    }
    if (order != 0)
        return order < 0;
    // Ties fall to the record number, giving a definite order among equal keys.
    return x.number < y.number;
}

int CallsListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int CallsListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

int CallsListModel::notesHeightFor(const QString &notes) const
{
    // Empty notes add no height; other texts are measured once and then served from
    // m_notesHeights.
    if (notes.isEmpty())
        return 0;
    const auto cached = m_notesHeights.constFind(notes);
    if (cached != m_notesHeights.constEnd())
        return *cached;
    // The metrics are made from m_notesFont on first use and kept, which this const method can do
    // because m_metrics is mutable.
    if (!m_metrics)
        m_metrics.emplace(m_notesFont);
    const QFontMetrics &fm = *m_metrics;
    // A very tall rectangle leaves kNotesWidth as the only limit, so the height is that of the
    // wrapped text.
    const int text = fm.boundingRect(QRect(0, 0, kNotesWidth, 100000),
                                     Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, notes)
                         .height();
    // Lines are counted by CRLF pairs: two "\r\n" make 3 lines, adding 30 to the wrapped height.
    const int lines = int(notes.count(QStringLiteral("\r\n"))) + 1;
    const int height = text + notesAllowance(lines);
    m_notesHeights.insert(notes, height);
    return height;
}

QVariant CallsListModel::display(const Row &row, int column) const
{
    switch (column) {
    case ColKind:
        // The duration is shown only for a call kind that has an icon, and only while kinds are
        // shown; everything else reads "-".
        if (m_showKinds && !kindIcon(row.record).isNull())
            return row.record.duration();
        return QStringLiteral("-");
    case ColCaller:
        return row.caller;
    case ColDateTime:
        return row.when;
    case ColResult:
        return row.result;
    case ColMsgFile:
        return row.record.messageFileName();
    case ColMsgPath:
        return row.folderKey;
    case ColIndex:
        return row.number;
    case ColBody:
        return row.notes;
    case ColCallerName:
        return row.name;
    case ColCallerNumber:
        return row.number_;
    case ColSortDate:
        return row.sortDate;
    default:
        return {};
    }
}

QVariant CallsListModel::sortValue(const Row &row, int column) const
{
    switch (column) {
    case ColMessage:
        return row.hasMessage ? 1 : 0;
    case ColFlag:
        return row.flagged ? 1 : 0;
    case ColDateTime:
    case ColSortDate:
        // Calls whose date does not parse sort before every dated call, by their text.
        return row.sortKey;
    case ColIndex:
        return row.number;
    default:
        return display(row, column).toString().toLower();
    }
}

QVariant CallsListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &row = m_rows.at(index.row());
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        // The icon columns give no text, so only their decoration is drawn.
        if (column == ColMessage || column == ColFlag)
            return {};
        return display(row, column);
    case Qt::ToolTipRole: {
        if (column == ColMessage || column == ColFlag)
            return {};
        // A tip that looks like markup is shown as markup: the caller's name comes from the
        // line and must stay text.
        const QString text = display(row, column).toString();
        return text.isEmpty() ? QVariant() : QVariant(Qt::convertFromPlainText(text));
    }
    case Qt::DecorationRole:
        if (column == ColMessage && row.hasMessage)
            return m_messageIcon;
        if (column == ColFlag && row.flagged)
            return m_flagIcon;
        if (column == ColKind && m_showKinds) {
            const QIcon kind = kindIcon(row.record);
            if (!kind.isNull())
                return kind;
        }
        return {};
    case SortRole:
        return sortValue(row, column);
    case NotesRole:
        return row.notes;
    case NotesHeightRole:
        return row.notesHeight;
    case RecordNumberRole:
        return row.number;
    case Qt::SizeHintRole:
        // Every row is kDefaultRowHeight tall plus the room its notes need.
        return QSize(-1, kDefaultRowHeight + row.notesHeight);
    default:
        return {};
    }
}

QVariant CallsListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::DecorationRole) {
        if (section == ColMessage)
            return m_messageIcon;
        if (section == ColFlag)
            return m_flagIcon;
        return {};
    }
    if (role != Qt::DisplayRole)
        return {};
    switch (section) {
    case ColCaller:
        return m_translation.entry(136);
    case ColDateTime:
        return m_translation.entry(137);
    case ColResult:
        return m_translation.entry(138);
    case ColMsgFile:
        return QStringLiteral("MSGFILE");
    case ColMsgPath:
        return QStringLiteral("MSGPATH");
    case ColIndex:
        return QStringLiteral("INDEX");
    case ColCallerName:
        return QStringLiteral("CALLERNAME");
    case ColCallerNumber:
        return QStringLiteral("CALLERNUMBER");
    case ColSortDate:
        return QStringLiteral("SORTDATE");
    default:
        return {};
    }
}

bool CallsListModel::toggleFlag(int rowIndex)
{
    if (rowIndex < 0 || rowIndex >= m_rows.size())
        return false;
    Row &row = m_rows[rowIndex];
    const bool flagged = !row.flagged;
    // setFlagOfCall gets both the number and the record, and returns the number at which it
    // changed the call or 0; the row adopts that number.
    CallRecordFile file(recordFilePath(row.folderKey));
    const qint64 n = file.setFlagOfCall(row.number, row.record, flagged);
    if (n == 0)
        return false;
    row.number = n;
    // The row's copy of the record is updated like the file, so later writes and sorts see the new
    // flag.
    row.record.setUserFlag(flagged ? QStringLiteral("1") : QStringLiteral("0"));
    row.flagged = flagged;
    const QModelIndex cell = index(rowIndex, ColFlag);
    emit dataChanged(cell, cell, { Qt::DecorationRole, SortRole });
    return true;
}

void CallsListModel::appendCalls(const QString &key,
                                 const QList<std::pair<qint64, CallRecord>> &calls)
{
    // One folder's calls become a single-entry batch for the general overload.
    appendCalls(QList<FolderCalls> { FolderCalls { key, calls } });
}

void CallsListModel::appendCalls(const QList<FolderCalls> &folders)
{
    // All folders are counted first so one beginInsertRows covers the whole batch; an empty batch
    // signals nothing.
    qsizetype count = 0;
    for (const FolderCalls &folder : folders)
        count += folder.calls.size();
    if (count == 0)
        return;
    const int first = int(m_rows.size());
    beginInsertRows({}, first, first + int(count) - 1);
    const QString loadedKey = m_key;
    for (const FolderCalls &folder : folders) {
        // m_key is switched per folder so makeRow stamps each row with its folder, and restored
        // afterwards so the loaded folder's key survives.
        m_key = folder.folderKey;
        for (const auto &[number, record] : folder.calls)
            m_rows.append(makeRow(record, number));
    }
    m_key = loadedKey;
    endInsertRows();
}

int CallsListModel::findCall(const Row &pinned) const
{
    // A row matches on folder and sameCall of the record bytes; the one with the same record
    // number wins, else the first match, else -1.
    const QByteArray want = pinned.record.bytes();
    int fallback = -1;
    for (int i = 0; i < m_rows.size(); ++i) {
        const Row &row = m_rows.at(i);
        if (row.folderKey != pinned.folderKey
            || !CallRecordFile::sameCall(row.record.bytes().constData(), want.constData()))
            continue;
        if (row.number == pinned.number)
            return i;
        if (fallback < 0)
            fallback = i;
    }
    return fallback;
}

CallsListModel::NotesSave CallsListModel::saveNotes(const Row &pinned, const QString &notes)
{
    const CallRecord &r = pinned.record;
    // A row read from a cut file can be all blanks; it names no call, and writing it would
    // turn whatever record matches blanks into a made-up one.
    if (r.date().isEmpty() && r.time().isEmpty() && r.callerName().isEmpty()
        && r.callerNumber().isEmpty())
        return NotesSave::Gone;
    const QString path = recordFilePath(pinned.folderKey);
    // A missing folder or record file counts as Gone rather than Failed.
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return NotesSave::Gone;
    CallRecordFile file(path, m_home.root());
    const qint64 n = file.setNotesOfCall(pinned.number, r, notes);
    // 0 means nothing was written: a nonzero errorNumber makes it Failed, otherwise the call was
    // not found and is Gone.
    if (n == 0)
        return file.errorNumber() != 0 ? NotesSave::Failed : NotesSave::Gone;
    // The row is found again by content rather than kept by index; when none matches the save
    // still reports Saved.
    const int rowIndex = findCall(pinned);
    if (rowIndex >= 0) {
        Row &row = m_rows[rowIndex];
        row.number = n;
        row.record.setNotes(notes);
        row.notes = notes;
        // The height is measured on the trimmed notes while the row keeps the text as given.
        row.notesHeight = notesHeightFor(notes.trimmed());
        emit dataChanged(index(rowIndex, 0), index(rowIndex, ColumnCount - 1));
    }
    return NotesSave::Saved;
}

QString CallsListModel::messageFilePath(const Row &row) const
{
    return MessageFile::path(m_home, row.folderKey, row.record);
}

QIcon CallsListModel::kindIcon(const CallRecord &record)
{
    // Only kinds "2", "3" and "4" have icons; any other kind has none, which also makes ColKind
    // read "-".
    const QString kind = record.callKind();
    if (kind == QLatin1String("2"))
        return JournalIcons::message();
    if (kind == QLatin1String("3"))
        return JournalIcons::recordedCall(false);
    if (kind == QLatin1String("4"))
        return JournalIcons::recordedCall(true);
    return {};
}

int CallsListModel::removeRowsAndRecords(QList<int> rows)
{
    // Sorting and dropping duplicates makes each index handled once, and the reverse walk below
    // depends on the sort.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    int removed = 0;
    // From the last row up, so the indices still to do stay where they are.
    for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
        const int rowIndex = *it;
        if (rowIndex < 0 || rowIndex >= m_rows.size())
            continue;
        const Row row = m_rows.at(rowIndex);
        CallRecordFile file(recordFilePath(row.folderKey));
        // A message that plays is let go first: the player must not keep reading a file
        // that no longer belongs to any call.
        const QString message = messageFilePath(row);
        if (m_playback && !message.isEmpty())
            m_playback->release(message);
        // removeCall is given a callback that deletes the message file, and returns the number of
        // the record it removed or 0.
        const qint64 k = file.removeCall(row.number, row.record, [&message] {
            if (!message.isEmpty())
                MessageFile::remove(message);
        });
        if (k > 0) {
            ++removed;
            // The records behind the removed one moved down by one.
            for (int i = 0; i < m_rows.size(); ++i) {
                Row &other = m_rows[i];
                if (i != rowIndex && other.folderKey == row.folderKey && other.number > k) {
                    --other.number;
                    const QModelIndex cell = index(i, ColIndex);
                    emit dataChanged(cell, cell);
                }
            }
        }
        // The row leaves the model whether or not the file removal succeeded; only successful
        // removals are counted in the result.
        beginRemoveRows({}, rowIndex, rowIndex);
        m_rows.removeAt(rowIndex);
        endRemoveRows();
    }
    return removed;
}

} // namespace quorvel
