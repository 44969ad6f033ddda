/*
 * Shows the contacts file as a flat table with one row per fixed-size record. load copies only the
 * bytes of the shown fields into a Row and keeps the emergency and picture flags as booleans.
 * text() decodes those bytes each time data() asks for display text, and the answering and events
 * codes are turned into translated labels. sort reorders the rows in place and moves persistent
 * indexes by record number, so a selection stays on the same contact after sorting.
 */
#include "desktop/contacts/ContactsListModel.h"

#include "shared/contacts/ContactRecord.h"
#include "shared/records/CallRecord.h"
#include "shared/records/FixedRecordFile.h"
#include "shared/translation/TranslationTable.h"

#include <QApplication>
#include <QStyle>

#include <algorithm>
#include <cstring>

namespace quorvel {

namespace {

using F = ContactRecord::Field;

// One translation entry per column, in the order of Column; a 0 gives that column an empty header.
constexpr int kHeaderEntries[] = { 0, 0, 404, 405, 406, 407, 408, 491, 0 };
constexpr int kEntryAsDefault = 468;
constexpr int kEntryDrop = 674;
constexpr int kEntryLetRing = 5;
constexpr int kEntrySpecific = 6;
constexpr int kEntryEventsAsDefault = 483;
constexpr int kEntryEventsNone = 485;

// Points into the raw record at the start of the field, using the record layout's offset.
const char *at(const char *record, F field)
{
    return record + ContactRecord::layout(field).offset;
}

// Fixed-width fields are padded, so a field counts as set only when some byte is neither a blank
// nor a NUL.
bool hasText(const char *data, int width)
{
    for (int i = 0; i < width; ++i) {
        if (data[i] != ' ' && data[i] != '\0')
            return true;
    }
    return false;
}

// Gives the first byte that is not padding, or ' ' when the field is all blanks and NULs.
char firstChar(const char *data, int width)
{
    for (int i = 0; i < width; ++i) {
        if (data[i] != ' ' && data[i] != '\0')
            return data[i];
    }
    return ' ';
}

} // namespace

// The two icons come from the application style once and are shared by every row that shows them.
ContactsListModel::ContactsListModel(const TranslationTable &texts, QObject *parent)
    : QAbstractTableModel(parent)
    , m_texts(texts)
{
    QStyle *style = QApplication::style();
    m_emergencyIcon = style->standardIcon(QStyle::SP_MessageBoxWarning);
    m_pictureIcon = style->standardIcon(QStyle::SP_FileDialogContentsView);
}

void ContactsListModel::load(const QString &contactsPath)
{
    // The reset brackets the clearing and the whole scan, so views never see a partly loaded list;
    // an unopened file leaves the list empty.
    beginResetModel();
    m_rows.clear();
    FixedRecordFile file(contactsPath, ContactRecord::kSize);
    FixedRecordFile::ReadSession session(file);
    if (session.isOpen()) {
        // A negative count is clamped to 0 before it becomes a size_t.
        m_rows.reserve(size_t(std::max<qint64>(session.count(), 0)));
        session.scan([this](qint64 n, const char *record) {
            Row row;
            row.record = n;
            // The size of each Row array decides how many bytes are copied, so none may be wider
            // than its field in the record.
            std::memcpy(row.name, at(record, F::Name), sizeof row.name);
            std::memcpy(row.callerName, at(record, F::CallerName), sizeof row.callerName);
            std::memcpy(row.callerNumber, at(record, F::CallerNumber), sizeof row.callerNumber);
            row.answerMode = *at(record, F::AnswerMode);
            row.eventsMode = *at(record, F::EventsMode);
            // Only a '1' marks an emergency contact; a blank, a NUL or any other byte does not.
            row.emergency = firstChar(at(record, F::Emergency), 1) == '1';
            row.picture = hasText(at(record, F::Picture), ContactRecord::layout(F::Picture).width);
            m_rows.push_back(row);
        });
    }
    endResetModel();
}

int ContactsListModel::rowCount(const QModelIndex &parent) const
{
    // A flat table: no index has child rows.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int ContactsListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString ContactsListModel::answerModeText(const QString &mode) const
{
    // "As default" rather than the unknown caller's name the table shares the first entry with.
    if (mode == QLatin1String("1"))
        return m_texts.entry(kEntryAsDefault);
    if (mode == QLatin1String("2"))
        return m_texts.entry(kEntryDrop);
    if (mode == QLatin1String("3"))
        return m_texts.entry(kEntryLetRing);
    if (mode == QLatin1String("4"))
        return m_texts.entry(kEntrySpecific);
    return {};
}

QString ContactsListModel::eventsModeText(const QString &mode) const
{
    if (mode == QLatin1String("1"))
        return m_texts.entry(kEntryEventsAsDefault);
    if (mode == QLatin1String("2"))
        return m_texts.entry(kEntryEventsNone);
    if (mode == QLatin1String("3"))
        return m_texts.entry(kEntrySpecific);
    return {};
}

QString ContactsListModel::text(int row, int column) const
{
    // No bounds check here; data() and the *At accessors check the row first.
    const Row &r = m_rows[size_t(row)];
    switch (column) {
    case ColName:
        return CallRecord::readField(r.name, sizeof r.name);
    case ColCallerName:
        return CallRecord::readField(r.callerName, sizeof r.callerName);
    case ColCallerNumber:
        return CallRecord::readField(r.callerNumber, sizeof r.callerNumber);
    case ColAnswerMode:
        // The stored mode is one byte, so it is compared as a one-character string; an unknown
        // byte shows as empty text.
        return answerModeText(QString(QLatin1Char(r.answerMode)));
    case ColEventsMode:
        return eventsModeText(QString(QLatin1Char(r.eventsMode)));
    case ColRecord:
        return QString::number(r.record);
    default:
        return {};
    }
}

QVariant ContactsListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Row &r = m_rows[size_t(index.row())];
    if (role == Qt::DisplayRole)
        return text(index.row(), index.column());
    if (role == Qt::DecorationRole) {
        if (index.column() == ColEmergency && r.emergency)
            return m_emergencyIcon;
        if (index.column() == ColPicture && r.picture)
            return m_pictureIcon;
    }
    if (role == Qt::TextAlignmentRole && index.column() == ColRecord)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant ContactsListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0
        || section >= ColumnCount)
        return {};
    return kHeaderEntries[section] ? m_texts.entry(kHeaderEntries[section]) : QString();
}

void ContactsListModel::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= ColumnCount)
        return;
    // The record number of each persistent index is saved before the rows move, so each index can
    // be found again afterwards.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<qint64> recordsBefore;
    recordsBefore.reserve(size_t(before.size()));
    for (const QModelIndex &i : before)
        recordsBefore.push_back(m_rows[size_t(i.row())].record);

    // One key per row, made once: decoding inside the comparison would decode each row
    // log(n) times.
    std::vector<std::pair<QString, size_t>> keys;
    keys.reserve(m_rows.size());
    for (size_t i = 0; i < m_rows.size(); ++i) {
        const Row &r = m_rows[i];
        QString key;
        if (column == ColEmergency)
            key = r.emergency ? QStringLiteral("1") : QStringLiteral("0");
        else if (column == ColPicture)
            key = r.picture ? QStringLiteral("1") : QStringLiteral("0");
        else if (column == ColRecord)
            key = QStringLiteral("%1").arg(r.record, 19, 10, QLatin1Char('0'));
        else
            key = text(int(i), column);
        keys.emplace_back(std::move(key), i);
    }
    const auto less = [](const auto &a, const auto &b) {
        const int c = QString::compare(a.first, b.first, Qt::CaseInsensitive);
        // Equal keys are ordered by their old position, so equal rows keep their relative order in
        // an ascending sort.
        return c != 0 ? c < 0 : a.second < b.second;
    };
    std::sort(keys.begin(), keys.end(), less);
    if (order == Qt::DescendingOrder)
        std::reverse(keys.begin(), keys.end());
    std::vector<Row> sorted;
    sorted.reserve(m_rows.size());
    for (const auto &k : keys)
        sorted.push_back(m_rows[k.second]);
    m_rows = std::move(sorted);

    QModelIndexList after;
    after.reserve(before.size());
    for (size_t i = 0; i < recordsBefore.size(); ++i)
        after.append(index(rowOfRecord(recordsBefore[i]), before[int(i)].column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

qint64 ContactsListModel::recordAt(int row) const
{
    // Returns 0 for a row outside the table.
    return row >= 0 && row < rowCount() ? m_rows[size_t(row)].record : 0;
}

QString ContactsListModel::nameAt(int row) const
{
    return row >= 0 && row < rowCount() ? text(row, ColName) : QString();
}

QString ContactsListModel::callerNameAt(int row) const
{
    return row >= 0 && row < rowCount() ? text(row, ColCallerName) : QString();
}

QString ContactsListModel::callerNumberAt(int row) const
{
    return row >= 0 && row < rowCount() ? text(row, ColCallerNumber) : QString();
}

int ContactsListModel::rowOfRecord(qint64 record) const
{
    // A linear scan that returns the first row showing the record.
    for (size_t i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].record == record)
            return int(i);
    }
    return -1;
}

} // namespace quorvel
