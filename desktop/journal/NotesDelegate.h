#pragma once

#include <QStyledItemDelegate>

namespace quorvel {

// Draws a call's cells on the first line of its row and its notes as a second, word-wrapped
// line across the row, in dark blue. Each cell paints the part of the notes that lies under
// it, so the line reads as one text whatever the column widths are.
class NotesDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit NotesDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

} // namespace quorvel
