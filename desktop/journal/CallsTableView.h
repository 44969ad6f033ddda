#pragma once

#include <QTableView>

namespace quorvel {

// The calls list's view. Row heights come straight from the model (a call with notes is
// taller), so a list of thousands of calls lays out without asking every cell for its size.
class CallsTableView : public QTableView {
    Q_OBJECT
public:
    explicit CallsTableView(QWidget *parent = nullptr);

protected:
    int sizeHintForRow(int row) const override;
};

} // namespace quorvel
