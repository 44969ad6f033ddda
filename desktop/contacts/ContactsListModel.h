#pragma once

#include <QAbstractTableModel>
#include <QIcon>
#include <QString>

#include <vector>

namespace quorvel {

class TranslationTable;

// The contacts file as a table: one row per record, in file order until the user sorts. Block
// lists reach a hundred thousand contacts, so a row keeps only the bytes of the fields it shows
// (about 120 bytes) and they are turned into text when a row is painted.
class ContactsListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        ColEmergency,
        ColPicture,
        ColName,
        ColCallerName,
        ColCallerNumber,
        ColAnswerMode,
        ColEventsMode,
        ColSpare,
        ColRecord,
        ColumnCount
    };

    ContactsListModel(const TranslationTable &texts, QObject *parent = nullptr);

    // Reads the whole file again; a missing or unreadable file is an empty list.
    void load(const QString &contactsPath);
    // Sorts the rows by the column's text (the record number as a number).
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // What a row shows, trimmed.
    qint64 recordAt(int row) const;
    QString nameAt(int row) const;
    QString callerNameAt(int row) const;
    QString callerNumberAt(int row) const;
    // The row that shows record `record`; -1 when none does.
    int rowOfRecord(qint64 record) const;

    // The texts of the answering and events columns.
    QString answerModeText(const QString &mode) const;
    QString eventsModeText(const QString &mode) const;

private:
    struct Row {
        qint64 record;
        char name[32];
        char callerName[40];
        char callerNumber[40];
        char answerMode;
        char eventsMode;
        bool emergency;
        bool picture;
    };

    QString text(int row, int column) const;

    const TranslationTable &m_texts;
    std::vector<Row> m_rows;
    QIcon m_emergencyIcon;
    QIcon m_pictureIcon;
};

} // namespace quorvel
