#pragma once

#include "shared/common/DataHome.h"

#include <QPointer>
#include <QWidget>

class QTableView;
class QToolBar;

namespace quorvel {

class ContactsListModel;
class FrmContact;
class MessageBoxes;
class TranslationTable;

// The contacts window: every contact of the file in a table, with new, edit and delete.
class FrmContactList : public QWidget {
    Q_OBJECT
public:
    FrmContactList(DataHome home, FrmContact &editor, const TranslationTable &texts,
                   MessageBoxes &boxes, QWidget *parent = nullptr);
    ~FrmContactList() override;

    // Reads the file again and selects row `selectedRow` (from 1), or the first row when it is
    // 0 or less, or the last row when the list has become shorter.
    void createList(qint64 selectedRow);

    void newContact();
    void editSelected();
    void deleteSelected();

    // The selected row, from 1; 0 when nothing is selected.
    int selectedRow() const;
    ContactsListModel *model() const { return m_model; }
    QTableView *grid() const { return m_grid; }

private:
    DataHome m_home;
    FrmContact &m_editor;
    // The editor while it exists: it opens over this window, and outlives it.
    QPointer<FrmContact> m_editorAlive;
    const TranslationTable &m_texts;
    MessageBoxes &m_boxes;
    ContactsListModel *m_model = nullptr;
    QTableView *m_grid = nullptr;
    QToolBar *m_toolbar = nullptr;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
};

} // namespace quorvel
