#pragma once

#include <QSortFilterProxyModel>

namespace quorvel {

// Sorts the calls list by each column's sort value (the date column by date and time, not by
// its text); equal values keep file order.
class CallsSortProxy : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit CallsSortProxy(QObject *parent = nullptr);

protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;
};

} // namespace quorvel
