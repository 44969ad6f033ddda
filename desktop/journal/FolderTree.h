#pragma once

#include "shared/common/DataHome.h"

#include <QDate>
#include <QTreeWidget>

namespace quorvel {

class TranslationTable;

// The folder tree of the calls journal: the root of the journal, today's day folder, and the
// diary with every folder under Data/Log. Each node carries its folder key, a path relative to
// the data home that starts and ends with "/" ("/Data/Log/2026/01/05/").
class FolderTree : public QTreeWidget {
    Q_OBJECT
public:
    enum class Kind { Root, Today, Diary, DiaryFolder };
    static constexpr int KeyRole = Qt::UserRole + 1;
    static constexpr int KindRole = Qt::UserRole + 2;

    FolderTree(DataHome home, const TranslationTable &translation, QWidget *parent = nullptr);

    // Builds the nodes for `today`; diary folders only when `withDiaryFolders`.
    void build(const QDate &today, bool withDiaryFolders);
    // Points the today node at the day folder of `today` (after midnight).
    void setToday(const QDate &today);

    static QString dayKey(const QDate &date);
    static Kind kindOf(const QTreeWidgetItem *item);
    static QString keyOf(const QTreeWidgetItem *item);

    QTreeWidgetItem *rootNode() const { return m_root; }
    QTreeWidgetItem *todayNode() const { return m_today; }
    QTreeWidgetItem *diaryNode() const { return m_diary; }
    // The diary folder node of `key`, null when the tree has none.
    QTreeWidgetItem *findDiaryFolder(const QString &key) const;

private:
    void addFolders(QTreeWidgetItem *parent, const QString &key, int depth);

    DataHome m_home;
    const TranslationTable &m_translation;
    QTreeWidgetItem *m_root = nullptr;
    QTreeWidgetItem *m_today = nullptr;
    QTreeWidgetItem *m_diary = nullptr;
    QIcon m_folderIcon;
};

} // namespace quorvel
