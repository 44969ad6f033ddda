/*
 * Paints a calls-table row as two lines when the model gives it a notes height: the cells on top
 * at the default row height, and the notes text in the strip below. sizeHint makes the row taller
 * by the same amount. Both methods read NotesHeightRole, so a row whose value is zero or negative
 * is drawn and sized as a plain one-line row.
 */
#include "desktop/journal/NotesDelegate.h"

#include "desktop/journal/CallsListModel.h"

#include <QHeaderView>
#include <QPainter>
#include <QTableView>

namespace quorvel {

NotesDelegate::NotesDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

void NotesDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const
{
    // toInt() gives 0 when the role holds nothing, which takes the plain one-line path.
    const int extra = index.data(CallsListModel::NotesHeightRole).toInt();
    if (extra <= 0) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // The row's background (and selection) covers both lines.
    QStyleOptionViewItem back = option;
    // The panel gets the item's own state but no text or icon, so the selection fills the whole
    // taller rect and the cell content is not drawn twice.
    initStyleOption(&back, index);
    back.text.clear();
    back.icon = QIcon();
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : nullptr;
    if (style)
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &back, painter, widget);

    QStyleOptionViewItem top = option;
    // Limiting the rect to the first line keeps the base delegate from centring the cell text in
    // the full two-line height.
    top.rect.setHeight(CallsListModel::kDefaultRowHeight);
    QStyledItemDelegate::paint(painter, top, index);

    // The notes start at the left edge of the row as the view shows it.
    int rowLeft = option.rect.left();
    if (const auto *view = qobject_cast<const QTableView *>(widget)) {
        const QHeaderView *header = view->horizontalHeader();
        // Walks the columns in visual order to the first one not hidden; its viewport position is
        // the row's left edge and moves with horizontal scrolling. Outside a QTableView the cell's
        // own left edge is used.
        for (int visual = 0; visual < header->count(); ++visual) {
            const int logical = header->logicalIndex(visual);
            if (!header->isSectionHidden(logical)) {
                rowLeft = header->sectionViewportPosition(logical);
                break;
            }
        }
    }
    const QRect notesRect(rowLeft + 4, option.rect.top() + CallsListModel::kDefaultRowHeight,
                          CallsListModel::kNotesWidth, extra);
    painter->save();
    // Each cell clips to its own lower strip, so it paints only its slice of a notes rect that
    // spans kNotesWidth from the row's left edge.
    painter->setClipRect(option.rect.adjusted(0, CallsListModel::kDefaultRowHeight, 0, 0));
    painter->setFont(option.font);
    painter->setPen((option.state & QStyle::State_Selected)
                        ? option.palette.color(QPalette::HighlightedText)
                        : CallsListModel::notesColor());
    painter->drawText(notesRect, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
                      index.data(CallsListModel::NotesRole).toString());
    painter->restore();
}

QSize NotesDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(CallsListModel::kDefaultRowHeight
                   + index.data(CallsListModel::NotesHeightRole).toInt());
    return size;
}

} // namespace quorvel
