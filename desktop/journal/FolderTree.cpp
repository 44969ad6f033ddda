/*
 * Builds the journal's folder tree: a root holding today's node and the diary node, under which
 * each real folder below Data/Log is added recursively to a fixed depth. Every node stores its
 * folder key and kind in item data roles, which kindOf() and keyOf() read back. findDiaryFolder()
 * walks the children by name to find a key's node. build() must run before setToday() or
 * findDiaryFolder() have nodes to work on.
 */
#include "desktop/journal/FolderTree.h"

#include "desktop/journal/JournalIcons.h"
#include "shared/translation/TranslationTable.h"

#include <QDir>
#include <QHeaderView>

namespace quorvel {

namespace {

// Far deeper than year/month/day; stops a folder loop made of bind mounts.
constexpr int kMaxDepth = 8;

QTreeWidgetItem *makeNode(const QString &text, const QString &key, FolderTree::Kind kind,
                          const QIcon &icon)
{
    auto *item = new QTreeWidgetItem(QStringList { text });
    item->setData(0, FolderTree::KeyRole, key);
    item->setData(0, FolderTree::KindRole, int(kind));
    item->setIcon(0, icon);
    return item;
}

} // namespace

FolderTree::FolderTree(DataHome home, const TranslationTable &translation, QWidget *parent)
    : QTreeWidget(parent)
    , m_home(std::move(home))
    , m_translation(translation)
{
    setObjectName(QStringLiteral("vbalTreeView1"));
    setColumnCount(1);
    header()->hide();
    setUniformRowHeights(true);
}

QString FolderTree::dayKey(const QDate &date)
{
    // Example: 5 January 2026 gives "/Data/Log/2026/01/05/", with month and day padded to two
    // digits.
    return QString::asprintf("/Data/Log/%04d/%02d/%02d/", date.year(), date.month(), date.day());
}

FolderTree::Kind FolderTree::kindOf(const QTreeWidgetItem *item)
{
    // A null item counts as the root; so does an item without KindRole, since it reads as 0.
    return item ? Kind(item->data(0, KindRole).toInt()) : Kind::Root;
}

QString FolderTree::keyOf(const QTreeWidgetItem *item)
{
    return item ? item->data(0, KeyRole).toString() : QString();
}

void FolderTree::build(const QDate &today, bool withDiaryFolders)
{
    // Repaints stay off while the whole tree is rebuilt, so the view redraws once.
    setUpdatesEnabled(false);
    clear();
    m_root = makeNode(m_translation.entry(120), QStringLiteral("/Data/"), Kind::Root,
                      JournalIcons::root());
    m_today = makeNode(m_translation.entry(122), dayKey(today), Kind::Today, JournalIcons::today());
    m_diary = makeNode(m_translation.entry(125), QStringLiteral("/Data/Log/"), Kind::Diary,
                       JournalIcons::diary());
    m_root->addChild(m_today);
    m_root->addChild(m_diary);
    // The two-state folder icon is made on the first build with diary folders and reused by later
    // rebuilds.
    if (withDiaryFolders && m_folderIcon.isNull()) {
        // A selected folder shows open.
        m_folderIcon = JournalIcons::folder(false);
        m_folderIcon.addPixmap(JournalIcons::folder(true).pixmap(16, 16), QIcon::Selected);
    }
    // Without diary folders the diary node stays empty.
    if (withDiaryFolders)
        addFolders(m_diary, QStringLiteral("/Data/Log/"), 0);
    addTopLevelItem(m_root);
    m_root->setExpanded(true);
    setUpdatesEnabled(true);
}

void FolderTree::addFolders(QTreeWidgetItem *parent, const QString &key, int depth)
{
    // Depth counts levels below Data/Log: year folders are 0, months 1, days 2.
    if (depth >= kMaxDepth)
        return;
    // Real folders only: a link may lead out of the journal.
    const QStringList names
        = QDir(m_home.path(key.mid(1)))
              .entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks | QDir::Hidden,
                         QDir::Name);
    QList<QTreeWidgetItem *> children;
    children.reserve(names.size());
    for (const QString &name : names) {
        const QString childKey = key + name + QLatin1Char('/');
        auto *item = makeNode(name, childKey, Kind::DiaryFolder, m_folderIcon);
        // Each child's subtree is filled before it is attached, and all siblings go in with one
        // addChildren call.
        addFolders(item, childKey, depth + 1);
        children.append(item);
    }
    parent->addChildren(children);
}

void FolderTree::setToday(const QDate &today)
{
    if (m_today)
        m_today->setData(0, KeyRole, dayKey(today));
}

QTreeWidgetItem *FolderTree::findDiaryFolder(const QString &key) const
{
    if (!m_diary || !key.startsWith(QStringLiteral("/Data/Log/")))
        return nullptr;
    QTreeWidgetItem *node = m_diary;
    // mid(10) drops "/Data/Log/": "/Data/Log/2026/01/05/" gives the parts "2026", "01" and "05",
    // matched one level at a time by node text.
    const QStringList parts = key.mid(10).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        QTreeWidgetItem *next = nullptr;
        for (int i = 0; i < node->childCount() && !next; ++i) {
            if (node->child(i)->text(0) == part)
                next = node->child(i);
        }
        if (!next)
            return nullptr;
        node = next;
    }
    // The diary's own key has no parts and gives null rather than the diary node.
    return node == m_diary ? nullptr : node;
}

} // namespace quorvel
