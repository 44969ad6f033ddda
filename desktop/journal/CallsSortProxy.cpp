/*
 * Lets CallsListModel order two rows whenever it is the source, so rows that compare equal keep
 * file order; any other source compares SortRole values.
 */
#include "desktop/journal/CallsSortProxy.h"

#include "desktop/journal/CallsListModel.h"

namespace quorvel {

CallsSortProxy::CallsSortProxy(QObject *parent)
    : QSortFilterProxyModel(parent)
{
    setSortRole(CallsListModel::SortRole);
    setDynamicSortFilter(false);
}

bool CallsSortProxy::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    if (const auto *calls = qobject_cast<const CallsListModel *>(sourceModel()))
        return calls->lessThan(left.row(), right.row(), left.column());
    return QSortFilterProxyModel::lessThan(left, right);
}

} // namespace quorvel
