#pragma once

#include "tests/desktop_journal/JournalFixtures.h"

#include "desktop/journal/CallsListModel.h"
#include "desktop/journal/CallsSortProxy.h"

#include <QTableView>

namespace quorvel::test {

// The calls of one day folder in a sorted list, as the main window shows them.
struct DayList {
    JournalHome h;
    QDate day { 2026, 1, 5 };
    QString key = QStringLiteral("/Data/Log/2026/01/05/");
    CallsListModel model { h.home, h.translation };
    CallsSortProxy proxy;
    QTableView view;

    explicit DayList(const QList<CallRecord> &calls)
    {
        h.addCalls(day, calls);
        proxy.setSourceModel(&model);
        view.setModel(&proxy);
        view.setSelectionBehavior(QAbstractItemView::SelectRows);
        reload();
    }
    QString file() const { return h.dayFile(day); }
    // As the main window does at the end of a call: reload, sort, select the first row.
    void reload()
    {
        model.load(key);
        proxy.sort(CallsListModel::ColIndex, Qt::DescendingOrder); // newest first
        select(0);
    }
    void select(int row)
    {
        view.selectRow(row);
        view.setCurrentIndex(proxy.index(row, CallsListModel::ColCaller));
    }
    QString cell(int row, int column) const { return proxy.index(row, column).data().toString(); }
};

} // namespace quorvel::test
