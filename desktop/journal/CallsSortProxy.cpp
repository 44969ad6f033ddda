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
    const QVariant a = left.data(CallsListModel::SortRole);
    const QVariant b = right.data(CallsListModel::SortRole);
    const int order = QVariant::compare(a, b) == QPartialOrdering::Less ? -1
        : QVariant::compare(a, b) == QPartialOrdering::Greater          ? 1
                                                                        : 0;
    if (order != 0)
        return order < 0;
    // Equal keys: file order, so a sort is stable across reloads.
    return left.data(CallsListModel::RecordNumberRole).toLongLong()
        < right.data(CallsListModel::RecordNumberRole).toLongLong();
}

} // namespace quorvel
