/*
 * Gives each row the default height plus the notes height the model reports for the row's first
 * column, without measuring any cell.
 */
#include "desktop/journal/CallsTableView.h"

#include "desktop/journal/CallsListModel.h"

namespace quorvel {

CallsTableView::CallsTableView(QWidget *parent)
    : QTableView(parent)
{
}

int CallsTableView::sizeHintForRow(int row) const
{
    if (!model() || row < 0 || row >= model()->rowCount())
        return -1;
    return CallsListModel::kDefaultRowHeight
        + model()->index(row, 0).data(CallsListModel::NotesHeightRole).toInt();
}

} // namespace quorvel
