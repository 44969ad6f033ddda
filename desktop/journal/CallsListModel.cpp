#include "desktop/journal/CallsListModel.h"

#include "desktop/journal/JournalIcons.h"
#include "shared/records/CallRecordFile.h"
#include "shared/translation/TranslationTable.h"

#include <QFileInfo>
#include <QFontMetrics>

#include <algorithm>

namespace quorvel {

namespace {

// Extra room under the notes by their number of lines, so a multi-line note is never clipped
// by the row below.
int notesAllowance(int lines)
{
    static constexpr int kAllowance[] = { 2, 18, 30, 42, 54 };
    return kAllowance[std::clamp(lines, 1, 5) - 1];
}

QDate parseDate(const QString &text, const QString &localeFormat)
{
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
    if (!key.startsWith(QLatin1Char('/')) || !key.endsWith(QLatin1Char('/')))
        return {};
    const QString folder = m_home.path(key.mid(1));
    if (!m_home.contains(folder, QStringLiteral("Data")))
        return {};
    return folder + QStringLiteral("Data");
}

bool CallsListModel::load(const QString &key)
{
    beginResetModel();
    m_rows.clear();
    m_key = key;
    const QString path = recordFilePath(key);
    bool found = !path.isEmpty() && QFileInfo(path).isFile();
    if (found) {
        const QList<CallRecord> records = CallRecordFile(path).readAll();
        m_rows.reserve(records.size());
        qint64 n = 0;
        for (const CallRecord &record : records) {
            Row row;
            row.record = record;
            row.folderKey = key;
            row.number = ++n;
            const QDateTime when = parseDateTime(record);
            row.sortKey = when.isValid() ? when.toMSecsSinceEpoch() : -1;
            row.notesHeight = notesHeightFor(record.notes());
            m_rows.append(std::move(row));
        }
    }
    endResetModel();
    return found;
}

void CallsListModel::clear()
{
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

int CallsListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int CallsListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QDateTime CallsListModel::parseDateTime(const CallRecord &record) const
{
    const QDate date = parseDate(record.date(), m_locale.shortDateFormat());
    const QTime time = m_locale.parseTime(record.time());
    if (!date.isValid())
        return {};
    return QDateTime(date, time.isValid() ? time : QTime(0, 0));
}

QString CallsListModel::sortDateText(const CallRecord &record) const
{
    const QDate date = parseDate(record.date(), m_locale.shortDateFormat());
    const QTime time = m_locale.parseTime(record.time());
    const QString d = date.isValid() ? date.toString(QStringLiteral("MM/dd/yyyy")) : record.date();
    const QString t = time.isValid() ? time.toString(QStringLiteral("hh:mm:ss")) : record.time();
    return d + QLatin1Char(' ') + t;
}

int CallsListModel::notesHeightFor(const QString &notes) const
{
    if (notes.isEmpty())
        return 0;
    const QFontMetrics fm(m_notesFont);
    const int text = fm.boundingRect(QRect(0, 0, kNotesWidth, 100000),
                                     Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, notes)
                         .height();
    const int lines = int(notes.count(QStringLiteral("\r\n"))) + 1;
    return text + notesAllowance(lines);
}

QVariant CallsListModel::display(const Row &row, int column) const
{
    const CallRecord &r = row.record;
    switch (column) {
    case ColKind:
        return QStringLiteral("-");
    case ColCaller:
        return r.callerName() + QStringLiteral(" - ") + r.callerNumber();
    case ColDateTime:
        return r.date() + QLatin1Char(' ') + r.time();
    case ColResult:
        return r.result();
    case ColMsgFile:
        return r.messageFileName();
    case ColMsgPath:
        return row.folderKey;
    case ColIndex:
        return row.number;
    case ColBody:
        return r.notes();
    case ColCallerName:
        return r.callerName();
    case ColCallerNumber:
        return r.callerNumber();
    case ColSortDate:
        return sortDateText(r);
    default:
        return {};
    }
}

QVariant CallsListModel::sortValue(const Row &row, int column) const
{
    switch (column) {
    case ColMessage:
        return row.record.messageMark() == QLatin1String("1") ? 1 : 0;
    case ColFlag:
        return row.record.userFlag() == QLatin1String("1") ? 1 : 0;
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
    case Qt::ToolTipRole:
        if (column == ColMessage || column == ColFlag)
            return {};
        return display(row, column);
    case Qt::DecorationRole:
        if (column == ColMessage && row.record.messageMark() == QLatin1String("1"))
            return m_messageIcon;
        if (column == ColFlag && row.record.userFlag() == QLatin1String("1"))
            return m_flagIcon;
        return {};
    case SortRole:
        return sortValue(row, column);
    case NotesRole:
        return row.record.notes();
    case NotesHeightRole:
        return row.notesHeight;
    case RecordNumberRole:
        return row.number;
    case Qt::SizeHintRole:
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
    const bool flagged = row.record.userFlag() != QLatin1String("1");
    CallRecordFile file(recordFilePath(row.folderKey));
    const qint64 n = file.setFlagOfCall(row.number, row.record, flagged);
    if (n == 0)
        return false;
    row.number = n;
    row.record.setUserFlag(flagged ? QStringLiteral("1") : QStringLiteral("0"));
    const QModelIndex cell = index(rowIndex, ColFlag);
    emit dataChanged(cell, cell, { Qt::DecorationRole, SortRole });
    return true;
}

int CallsListModel::removeRowsAndRecords(QList<int> rows)
{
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
        const qint64 k = file.removeCall(row.number, row.record);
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
        beginRemoveRows({}, rowIndex, rowIndex);
        m_rows.removeAt(rowIndex);
        endRemoveRows();
    }
    return removed;
}

} // namespace quorvel
