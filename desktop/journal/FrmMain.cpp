/*
 * Drives the journal's main window: a folder tree beside a sortable calls list, with menus, a
 * toolbar, a five-panel status bar and the line and tray menus. Moving the tree's highlight calls
 * loadFolder, which hands the folder key to the CallsLoader; onCallsLoaded drops answers for
 * folders left since, fills the model, sorts it through the proxy and selects the first row. Line
 * commands go through chooseLineState and sendLineState, which holds a request back while the call
 * status is anything but "NOTHING". Closing only hides the window; exitApp sets the exit flag, and
 * unloadWithExit saves the layout once and emits exitRequested. Sizes are stored in twips through
 * RegistryRoutines.
 */
#include "desktop/journal/FrmMain.h"

#include "desktop/help/HelpBrowser.h"
#include "desktop/journal/CalendarPicker.h"
#include "desktop/journal/CallsLoader.h"
#include "desktop/journal/CallsSortProxy.h"
#include "desktop/journal/CallsTableView.h"
#include "desktop/journal/FolderTree.h"
#include "desktop/journal/JournalIcons.h"
#include "desktop/journal/MessageBoxes.h"
#include "desktop/journal/MessagePlayback.h"
#include "desktop/journal/NotesDelegate.h"
#include "desktop/layout/WindowPlacement.h"
#include "shared/common/Clock.h"
#include "shared/common/FileLock.h"
#include "shared/common/LocaleText.h"
#include "shared/records/CallRecordFile.h"
#include "shared/records/HeardMarks.h"
#include "shared/records/MessageFile.h"
#include "shared/settings/RegistryRoutines.h"
#include "shared/settings/SettingsCatalogue.h"
#include "shared/settings/SettingsStore.h"
#include "shared/translation/TranslationTable.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTableView>
#include <QTextDocument>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <unistd.h>

namespace quorvel {

namespace {

// Used as the window title, the About box text, the start balloon's title and the program name put
// into the exit notice.
const QString kAppTitle = QStringLiteral("Quorvel 1.1");
// Stored sizes are divided by this on reading and multiplied on writing: a stored 3000 becomes 200
// pixels.
constexpr int kTwipsPerPixel = 15;
// First start: 11175 by 6480 twips.
constexpr int kFirstWidth = 745;
constexpr int kFirstHeight = 432;
// Taken when the stored tree width is under 60 pixels.
constexpr int kDefaultTreeWidth = 200;

// The texts of this window that the language files carry beyond the shared entries.
constexpr int kEntryDelFolderQuestion = 900;
constexpr int kEntryDelFolderRefused = 901;
constexpr int kEntryNotAvailable = 902;
constexpr int kEntryLineChangeWaits = 915;
// Used by reportDay: the damaged summary takes the path and the rows shown, the details take three
// counts, the unreadable text takes the path, and the title fills both panel 4 and the box
// heading.
constexpr int kEntryDayDamaged = 960;
constexpr int kEntryDayDamagedDetails = 961;
constexpr int kEntryDayUnreadable = 962;
constexpr int kEntryDayDamagedTitle = 963;

} // namespace

FrmMain::FrmMain(DataHome home, std::shared_ptr<SettingsStore> settings,
                 const TranslationTable &translation, Clock &clock, bool trayAvailable,
                 MessageBoxes &boxes, bool placesWindows, QWidget *parent)
    : QMainWindow(parent)
    , m_home(std::move(home))
    , m_settings(std::move(settings))
    , m_registry(std::make_unique<RegistryRoutines>(m_settings))
    , m_translation(translation)
    , m_clock(clock)
    , m_trayAvailable(trayAvailable)
    , m_placesWindows(placesWindows)
    , m_boxes(boxes)
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(kAppTitle);
    // Set back to false in unloadWithExit.
    catalogue::write(*m_registry, catalogue::kDesktopRunning, true);
    if (m_translation.rightToLeft())
        setLayoutDirection(Qt::RightToLeft);

    // The automatic schedule's times shown in panel 5; setLineStatus reads them again on each
    // automatic report.
    m_timeOn = catalogue::readText(*m_registry, catalogue::kTimeOn);
    m_timeOff = catalogue::readText(*m_registry, catalogue::kTimeOff);

    m_today = m_clock.now().date();
    // Today's folder is made before the tree is built and pointed at today's node.
    CallRecordFile::ensureDayFolder(m_home, m_today);

    // The order matters: buildMenus and buildToolbar look actions up by object name, so
    // buildActions runs first, and buildMenus makes m_lineMenu before buildToolbar gives it to the
    // line button.
    buildActions();
    buildMenus();
    buildToolbar();
    buildCentral();
    buildStatusBar();

    m_tree->build(m_today, catalogue::readBool(*m_registry, catalogue::kViewDiaryDir));
    // Fires currentItemChanged, connected in buildCentral, so today's calls start loading here.
    m_tree->setCurrentItem(m_tree->todayNode());

    // Shows the date only until the first tick adds the time.
    m_panels[2]->setText(LocaleText().shortDate(m_today));
    m_statusTimer = new QTimer(this);
    m_statusTimer->setObjectName(QStringLiteral("tmrStatus"));
    // One tick a second refreshes the clock panel and notices when the day changes.
    m_statusTimer->setInterval(1000);
    connect(m_statusTimer, &QTimer::timeout, this, &FrmMain::onTick);
    m_statusTimer->start();

    // Last, because it sizes the splitter by the window width and sorts the proxy, both built
    // above.
    restoreState();
}

FrmMain::~FrmMain() = default;

QString FrmMain::text(int entry) const
{
    return m_translation.entry(entry);
}

// Every action is a direct child of the window, which is how buildMenus, buildToolbar and
// makeEditMenuEnabled find them by object name.
QAction *FrmMain::makeAction(const QString &objectName, int entry, bool available)
{
    auto *action = new QAction(text(entry), this);
    action->setObjectName(objectName);
    if (!available) {
        // Its window comes later; until then the command is visibly unavailable.
        action->setEnabled(false);
        action->setToolTip(text(kEntryNotAvailable));
        action->setStatusTip(text(kEntryNotAvailable));
    }
    return action;
}

void FrmMain::buildActions()
{
    QStyle *s = style();
    // File
    auto *delFolder = makeAction(QStringLiteral("DelFolder"), 27, true);
    connect(delFolder, &QAction::triggered, this, &FrmMain::onDelFolder);
    auto *search = makeAction(QStringLiteral("Search"), 110, true);
    // Most commands only emit a signal; the windows they ask for are opened by whoever is
    // connected.
    connect(search, &QAction::triggered, this, &FrmMain::searchRequested);
    auto *dialer = makeAction(QStringLiteral("Dialer"), 363, true);
    connect(dialer, &QAction::triggered, this, &FrmMain::dialerRequested);
    auto *hideAction = makeAction(QStringLiteral("Hide"), 28, true);
    connect(hideAction, &QAction::triggered, this, &FrmMain::putAway);
    auto *exitAction = makeAction(QStringLiteral("Exit"), 29, true);
    connect(exitAction, &QAction::triggered, this, &FrmMain::onExit);
    // Edit
    auto *back = makeAction(QStringLiteral("BackMsg"), 36, true);
    back->setIcon(s->standardIcon(QStyle::SP_ArrowUp));
    back->setToolTip(text(345));
    // Back and Next move the current row of the proxy by one, through selectRelative.
    connect(back, &QAction::triggered, this, [this] { selectRelative(-1); });
    auto *next = makeAction(QStringLiteral("NextMsg"), 37, true);
    next->setIcon(s->standardIcon(QStyle::SP_ArrowDown));
    next->setToolTip(text(344));
    connect(next, &QAction::triggered, this, [this] { selectRelative(1); });
    auto *edit = makeAction(QStringLiteral("Edit"), 22, true);
    edit->setIcon(s->standardIcon(QStyle::SP_FileDialogDetailedView));
    // The proxy's current index is mapped to the model's row so the folder key and number name the
    // call whatever the sort.
    connect(edit, &QAction::triggered, this, [this] {
        const QModelIndex current = m_proxy->mapToSource(m_list->currentIndex());
        if (current.isValid()) {
            const auto &row = m_model->rowAt(current.row());
            emit callDetailsRequested(row.folderKey, row.number);
        }
    });
    auto *del = makeAction(QStringLiteral("Delete"), 24, true);
    del->setIcon(s->standardIcon(QStyle::SP_TrashIcon));
    del->setToolTip(text(24));
    del->setShortcut(QKeySequence::Delete);
    connect(del, &QAction::triggered, this, &FrmMain::deleteSelected);
    // View and tools
    auto *translationEditor = makeAction(QStringLiteral("Translation"), 52, true);
    connect(translationEditor, &QAction::triggered, this, &FrmMain::translationEditorRequested);
    auto *answering = makeAction(QStringLiteral("AnsweringMode"), 61, true);
    // The menu commands pass false as the second argument; the toolbar and tray Events commands
    // pass true.
    connect(answering, &QAction::triggered, this, [this] { emit eventsRequested(1, false); });
    auto *events = makeAction(QStringLiteral("Events"), 62, true);
    connect(events, &QAction::triggered, this, [this] { emit eventsRequested(2, false); });
    auto *contacts = makeAction(QStringLiteral("Contacts"), 112, true);
    connect(contacts, &QAction::triggered, this, &FrmMain::contactsRequested);
    auto *properties = makeAction(QStringLiteral("Properties"), 66, true);
    connect(properties, &QAction::triggered, this,
            [this] { emit propertiesRequested(PropertiesPage::First); });
    // Help
    auto *help = makeAction(QStringLiteral("Help"), 76, true);
    help->setShortcut(QKeySequence(Qt::Key_F1));
    // On the window too, so F1 works while the menu bar is never opened.
    addAction(help);
    connect(help, &QAction::triggered, this,
            [this] { emit helpRequested(QString::fromLatin1(HelpAnchor::kMainWindow)); });
    // Made unavailable: disabled, with the not-available text as its tooltip and status tip.
    auto *newVersion = makeAction(QStringLiteral("ChkForNewVer"), 80, false);
    connect(newVersion, &QAction::triggered, this, &FrmMain::versionCheckRequested);
    auto *support = makeAction(QStringLiteral("support"), 79, true);
    connect(support, &QAction::triggered, this,
            [this] { emit helpRequested(QString::fromLatin1(HelpAnchor::kTroubleshooting)); });
    auto *homePage = makeAction(QStringLiteral("HomePage"), 77, false);
    connect(homePage, &QAction::triggered, this, &FrmMain::homePageRequested);
    auto *about = makeAction(QStringLiteral("About"), 78, true);
    connect(about, &QAction::triggered, this,
            [this] { m_boxes.information(this, text(78), kAppTitle); });
    // Toolbar commands that open their windows another way than the menus.
    auto *tbrEvents = makeAction(QStringLiteral("tbrEvents"), 104, true);
    // The spaces on both sides widen the toolbar button under its icon.
    tbrEvents->setIconText(QStringLiteral("    %1    ").arg(text(104)));
    tbrEvents->setToolTip(text(270));
    tbrEvents->setIcon(s->standardIcon(QStyle::SP_MessageBoxInformation));
    connect(tbrEvents, &QAction::triggered, this, [this] { emit eventsRequested(1, true); });
    auto *tbrContacts = makeAction(QStringLiteral("tbrContacts"), 112, true);
    tbrContacts->setIcon(s->standardIcon(QStyle::SP_DirHomeIcon));
    connect(tbrContacts, &QAction::triggered, this, &FrmMain::contactsRequested);
    auto *tbrSearch = makeAction(QStringLiteral("tbrSearch"), 110, true);
    tbrSearch->setIcon(s->standardIcon(QStyle::SP_FileDialogContentsView));
    connect(tbrSearch, &QAction::triggered, this, &FrmMain::searchRequested);
    auto *tbrProperties = makeAction(QStringLiteral("tbrProperties"), 108, true);
    tbrProperties->setIcon(s->standardIcon(QStyle::SP_ComputerIcon));
    connect(tbrProperties, &QAction::triggered, this,
            [this] { emit propertiesRequested(PropertiesPage::First); });
    // List menu
    auto *callProp = makeAction(QStringLiteral("RCC_CallProp"), 650, true);
    // The list menu's call properties goes through Edit, so it opens the same call the Edit
    // command does.
    connect(callProp, &QAction::triggered, edit, &QAction::trigger);
    auto *delCall = makeAction(QStringLiteral("RCC_DelCall"), 24, true);
    connect(delCall, &QAction::triggered, this, &FrmMain::deleteSelected);
    auto *editContact = makeAction(QStringLiteral("RCC_CreateEditContact"), 461, true);
    connect(editContact, &QAction::triggered, this, [this] {
        const QModelIndex current = m_proxy->mapToSource(m_list->currentIndex());
        if (current.isValid()) {
            const auto &row = m_model->rowAt(current.row());
            emit contactEditRequested(row.record.callerName(), row.record.callerNumber());
        }
    });
    // Line menu and the line commands of the tray
    auto *on = makeAction(QStringLiteral("ON"), 100, true);
    // The line states are 0 for on, 1 for off and 2 for automatic, as sendLineState turns them
    // into commands.
    connect(on, &QAction::triggered, this, [this] { chooseLineState(0); });
    auto *off = makeAction(QStringLiteral("OFF"), 101, true);
    connect(off, &QAction::triggered, this, [this] { chooseLineState(1); });
    auto *automatic = makeAction(QStringLiteral("AUTO"), 102, true);
    connect(automatic, &QAction::triggered, this, [this] { chooseLineState(2); });
    auto *trayExit = makeAction(QStringLiteral("stExit"), 347, true);
    // Twenty-two spaces are appended to the tray Exit text, which widens the tray menu.
    trayExit->setText(text(347) + QString(22, QLatin1Char(' ')));
    connect(trayExit, &QAction::triggered, this, &FrmMain::onExit);
    auto *trayContacts = makeAction(QStringLiteral("srContacts"), 112, true);
    connect(trayContacts, &QAction::triggered, this, &FrmMain::contactsRequested);
    auto *trayProperties = makeAction(QStringLiteral("stProporties"), 108, true);
    connect(trayProperties, &QAction::triggered, this,
            [this] { emit propertiesRequested(PropertiesPage::First); });
    auto *trayEvents = makeAction(QStringLiteral("srEvents"), 104, true);
    connect(trayEvents, &QAction::triggered, this, [this] { emit eventsRequested(1, true); });
    auto *closeLine = makeAction(QStringLiteral("stCloseLine"), 576, true);
    closeLine->setCheckable(true);
    // A checkable action flips its own mark when triggered; putting m_lineClosed back keeps the
    // mark on the line's present state until setLineStatus reports the new one.
    connect(closeLine, &QAction::triggered, this, [this, closeLine] {
        closeLine->setChecked(m_lineClosed); // the service's answer sets the mark
        chooseLineState(1);
    });
    auto *openLine = makeAction(QStringLiteral("stOpenLine"), 575, true);
    openLine->setCheckable(true);
    connect(openLine, &QAction::triggered, this, [this, openLine] {
        // Same as the close command: the mark waits for setLineStatus.
        openLine->setChecked(!m_lineClosed);
        chooseLineState(0);
    });
    auto *trayShow = makeAction(QStringLiteral("stShow"), 88, true);
    connect(trayShow, &QAction::triggered, this, &FrmMain::showMain);
}

// The menu bar items are separate actions that trigger the originals, while the line, tray and
// list menus hold the original actions themselves.
void FrmMain::buildMenus()
{
    // Finds only actions made by buildActions, which must have run.
    const auto act = [this](const char *name) {
        return findChild<QAction *>(QLatin1String(name), Qt::FindDirectChildrenOnly);
    };
    // Each bar menu's caption gets an accelerator on its first letter.
    const auto barMenu = [this](const QString &name, int entry) {
        QMenu *menu = menuBar()->addMenu(QLatin1Char('&') + text(entry));
        menu->setObjectName(name);
        return menu;
    };
    // Menu bar captions carry an accelerator on their first letter.
    const auto add = [](QMenu *menu, QAction *action) {
        // The item copies the icon, text, enabled state and tooltip, and gets the original's
        // object name after "mnu_".
        auto *item = menu->addAction(action->icon(), QLatin1Char('&') + action->text());
        item->setObjectName(QStringLiteral("mnu_") + action->objectName());
        item->setEnabled(action->isEnabled());
        item->setToolTip(action->toolTip());
        QObject::connect(item, &QAction::triggered, action, &QAction::trigger);
        // Only the enabled state is mirrored later, so makeEditMenuEnabled disables the menu items
        // along with the toolbar buttons.
        QObject::connect(action, &QAction::changed, item,
                         [item, action] { item->setEnabled(action->isEnabled()); });
    };
    QMenu *file = barMenu(QStringLiteral("mnuFileTop"), 21);
    add(file, act("DelFolder"));
    file->addSeparator()->setObjectName(QStringLiteral("mnuFile(7)"));
    add(file, act("Search"));
    file->addSeparator()->setObjectName(QStringLiteral("mnuFile(11)"));
    add(file, act("Dialer"));
    file->addSeparator()->setObjectName(QStringLiteral("mnuFile(4)"));
    add(file, act("Hide"));
    add(file, act("Exit"));
    QMenu *editMenu = barMenu(QStringLiteral("mnuEditTop"), 35);
    add(editMenu, act("BackMsg"));
    add(editMenu, act("NextMsg"));
    editMenu->addSeparator()->setObjectName(QStringLiteral("mnuEdit(2)"));
    add(editMenu, act("Edit"));
    add(editMenu, act("Delete"));
    QMenu *view = barMenu(QStringLiteral("mnuViewTop"), 50);
    add(view, act("Translation"));
    QMenu *tools = barMenu(QStringLiteral("mnuToolTop"), 60);
    add(tools, act("AnsweringMode"));
    add(tools, act("Events"));
    tools->addSeparator()->setObjectName(QStringLiteral("mnuTool(2)"));
    add(tools, act("Contacts"));
    tools->addSeparator()->setObjectName(QStringLiteral("mnuTool(3)"));
    add(tools, act("Properties"));
    QMenu *helpMenu = barMenu(QStringLiteral("mnuHelpTop"), 75);
    add(helpMenu, act("Help"));
    add(helpMenu, act("ChkForNewVer"));
    add(helpMenu, act("support"));
    helpMenu->addSeparator()->setObjectName(QStringLiteral("mnuHelp(support)"));
    add(helpMenu, act("HomePage"));
    add(helpMenu, act("About"));

    // Shares its three actions with nothing else; it pops up from the line button's arrow and from
    // onLineButton.
    m_lineMenu = new QMenu(this);
    m_lineMenu->setObjectName(QStringLiteral("mnuModemStatus"));
    m_lineMenu->addAction(act("ON"));
    m_lineMenu->addAction(act("OFF"));
    m_lineMenu->addAction(act("AUTO"));

    // The tray commands, including the two checkable line marks that setLineStatus keeps in step.
    m_trayMenu = new QMenu(this);
    m_trayMenu->setObjectName(QStringLiteral("mnuSysTry"));
    m_trayMenu->addAction(act("stExit"));
    m_trayMenu->addSeparator()->setObjectName(QStringLiteral("st4"));
    m_trayMenu->addAction(act("srContacts"));
    m_trayMenu->addSeparator()->setObjectName(QStringLiteral("st3"));
    m_trayMenu->addAction(act("stProporties"));
    m_trayMenu->addAction(act("srEvents"));
    m_trayMenu->addSeparator()->setObjectName(QStringLiteral("st2"));
    m_trayMenu->addAction(act("stCloseLine"));
    m_trayMenu->addAction(act("stOpenLine"));
    m_trayMenu->addSeparator()->setObjectName(QStringLiteral("st1"));
    m_trayMenu->addAction(act("stShow"));

    // Shown by onListContextMenu on a right click over rows.
    m_listMenu = new QMenu(this);
    m_listMenu->setObjectName(QStringLiteral("mnuCallslistRC"));
    m_listMenu->addAction(act("RCC_CallProp"));
    m_listMenu->addAction(act("RCC_DelCall"));
    m_listMenu->addSeparator()->setObjectName(QStringLiteral("RC_CLLS2"));
    m_listMenu->addAction(act("RCC_CreateEditContact"));
}

void FrmMain::buildToolbar()
{
    const auto act = [this](const char *name) {
        return findChild<QAction *>(QLatin1String(name), Qt::FindDirectChildrenOnly);
    };
    QToolBar *bar = addToolBar(QStringLiteral("Toolbar1"));
    bar->setObjectName(QStringLiteral("cToolbar1"));
    bar->setMovable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    bar->setIconSize(QSize(24, 24));

    // The line button shows the closed text and icon until the first setLineStatus; a click goes
    // to onLineButton and its arrow opens m_lineMenu.
    m_lineButton = new QToolButton(bar);
    m_lineButton->setObjectName(QStringLiteral("cmdLine"));
    m_lineButton->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_lineButton->setPopupMode(QToolButton::MenuButtonPopup);
    m_lineButton->setMenu(m_lineMenu);
    m_lineButton->setCheckable(false);
    m_lineButton->setText(text(101));
    m_lineButton->setIcon(JournalIcons::lineClosed());
    connect(m_lineButton, &QToolButton::clicked, this, &FrmMain::onLineButton);
    bar->addWidget(m_lineButton);
    bar->addSeparator();
    bar->addAction(act("tbrEvents"));
    bar->addAction(act("tbrContacts"));
    bar->addAction(act("tbrSearch"));
    bar->addAction(act("tbrProperties"));
    bar->addSeparator();
    bar->addAction(act("BackMsg"));
    bar->addAction(act("NextMsg"));
    bar->addAction(act("Edit"));
    bar->addAction(act("Delete"));
    // The list commands show icons only; their texts are the tooltips.
    for (const char *name : { "BackMsg", "NextMsg", "Edit" }) {
        if (QWidget *w = bar->widgetForAction(act(name)))
            static_cast<QToolButton *>(w)->setToolButtonStyle(Qt::ToolButtonIconOnly);
    }
    if (QWidget *w = bar->widgetForAction(act("Delete"))) {
        auto *button = static_cast<QToolButton *>(w);
        // Only the toolbar button's caption changes; the Delete action and its menu item keep
        // their own text.
        button->setText(text(640));
    }
}

void FrmMain::buildCentral()
{
    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setObjectName(QStringLiteral("splitter"));
    m_splitter->setChildrenCollapsible(false);

    m_tree = new FolderTree(m_home, m_translation, m_splitter);
    // The list follows the highlight however it moves; a click on the diary opens its calendar.
    connect(m_tree, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem *item) { onTreeCurrentChanged(item); });
    // A click on the diary node opens the calendar; a click on any other node does what a
    // highlight move does, which ignores the folder already shown.
    connect(m_tree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *item) {
        if (FolderTree::kindOf(item) == FolderTree::Kind::Diary)
            onTreeItemClicked(item);
        else
            onTreeCurrentChanged(item);
    });
    // Activation goes to onTreeItemClicked, which loads the node's folder even when it is the one
    // shown, so it also reloads.
    connect(m_tree, &QTreeWidget::itemActivated, this,
            [this](QTreeWidgetItem *item) { onTreeItemClicked(item); });

    m_model = new CallsListModel(m_home, m_translation, this);
    // Results come back through the loaded signal to onCallsLoaded.
    m_loader = new CallsLoader(this);
    connect(m_loader, &CallsLoader::loaded, this, &FrmMain::onCallsLoaded);
    m_proxy = new CallsSortProxy(this);
    // The model holds the rows in file order; the proxy gives the sorted order the view and the
    // row-stepping code use.
    m_proxy->setSourceModel(m_model);

    m_list = new CallsTableView(m_splitter);
    m_list->setObjectName(QStringLiteral("vbalGrid1"));
    QFont cellFont = m_list->font();
    m_model->setNotesFont(cellFont);
    m_list->setModel(m_proxy);
    m_list->setItemDelegate(new NotesDelegate(m_list));
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setShowGrid(false);
    m_list->setWordWrap(false);
    m_list->setTextElideMode(Qt::ElideRight);
    m_list->setIconSize(QSize(16, 16));
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->verticalHeader()->hide();
    m_list->verticalHeader()->setDefaultSectionSize(CallsListModel::kDefaultRowHeight);
    // Rows start at the model's default height and grow to their contents.
    m_list->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    QHeaderView *header = m_list->horizontalHeader();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setHighlightSections(false);
    header->setStretchLastSection(true);
    // These columns stay in the model for sorting and for the commands but are not shown.
    for (int c : { CallsListModel::ColKind, CallsListModel::ColMsgFile, CallsListModel::ColMsgPath,
                   CallsListModel::ColIndex, CallsListModel::ColBody, CallsListModel::ColCallerName,
                   CallsListModel::ColCallerNumber, CallsListModel::ColSortDate })
        m_list->setColumnHidden(c, true);
    m_list->setColumnWidth(CallsListModel::ColMessage, 32);
    m_list->setColumnWidth(CallsListModel::ColFlag, 32);
    m_list->setColumnWidth(CallsListModel::ColKind, 100);
    m_list->setColumnWidth(CallsListModel::ColCaller, 170);
    m_list->setColumnWidth(CallsListModel::ColDateTime, 170);
    // Header sections count from 0, onColumnClicked counts from 1: section 4 becomes column 5, and
    // applySort turns it back into 4.
    connect(header, &QHeaderView::sectionClicked, this,
            [this](int logical) { onColumnClicked(logical + 1); });
    // A click on the flag column toggles the call's flag.
    connect(m_list, &QTableView::clicked, this, &FrmMain::onListClicked);
    connect(m_list, &QTableView::doubleClicked, this, &FrmMain::onListDoubleClicked);
    connect(m_list, &QWidget::customContextMenuRequested, this, &FrmMain::onListContextMenu);

    // A child of the list, so it sits over the rows; updateNoItems places it and shows it when the
    // list is empty.
    m_noItems = new QLabel(m_list);
    m_noItems->setObjectName(QStringLiteral("picNoItems"));
    m_noItems->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(48, 48));
    m_noItems->setAlignment(Qt::AlignCenter);
    m_noItems->resize(64, 64);
    m_noItems->hide();

    m_splitter->addWidget(m_tree);
    m_splitter->addWidget(m_list);
    // Extra width on resize goes to the list, not the tree.
    m_splitter->setStretchFactor(1, 1);
    setCentralWidget(m_splitter);
}

void FrmMain::buildStatusBar()
{
    QStatusBar *bar = statusBar();
    bar->setObjectName(QStringLiteral("vbalStatusBar1"));
    // A width of 0 makes the last panel stretch; the others are fixed.
    const int widths[] = { 50, 50, 150, 150, 0 };
    for (int i = 0; i < 5; ++i) {
        auto *panel = new QLabel(bar);
        panel->setObjectName(QStringLiteral("statusPanel%1").arg(i + 1));
        panel->setFrameShape(QFrame::StyledPanel);
        // The service's texts name callers: what the network sends is shown, never rendered.
        panel->setTextFormat(Qt::PlainText);
        if (widths[i] > 0)
            panel->setFixedWidth(widths[i]);
        bar->addWidget(panel, widths[i] > 0 ? 0 : 1);
        // m_panels[i] is panel i + 1: setStatusText counts from 1, so panel 5 is m_panels[4];
        // panel 3 holds the clock and panel 4 the day's state.
        m_panels.append(panel);
    }
    // Shown with range 0 to 0, which makes it a busy indicator, while a folder loads.
    m_progress = new QProgressBar(bar);
    m_progress->setObjectName(QStringLiteral("vbalProgressBar1"));
    m_progress->setMaximumWidth(150);
    m_progress->hide();
    bar->addPermanentWidget(m_progress);
}

void FrmMain::restoreState()
{
    using namespace catalogue;
    const RegistryRoutines &reg = *m_registry;
    const int treeWidth = readNumber(reg, kTreeWidth) / kTwipsPerPixel;
    // A width too narrow to read a folder name gets the usual width.
    const int shownWidth = treeWidth >= 60 ? treeWidth : kDefaultTreeWidth;
    // The list gets at least 200 pixels whatever the window width.
    m_splitter->setSizes({ shownWidth, std::max(200, width() - shownWidth) });

    // The sort: the saved order flipped, then a click on the saved column flips it back.
    int column = readNumber(reg, kSortColumn);
    // A column past the last goes back to the setting's default; one under 1 is ignored by
    // onColumnClicked.
    if (column > CallsListModel::ColumnCount)
        column = kSortColumn.defaultNumber();
    const QString order = readText(reg, kSortOrder);
    // A saved "DESC" becomes an empty text here, and onColumnClicked flips it back to "DESC"; a
    // saved empty order becomes "DESC" and flips back to empty.
    m_sortOrderText = order == QLatin1String("DESC") ? QString() : QStringLiteral("DESC");
    onColumnClicked(column);

    // The first-start rectangle, centred on the primary screen, is also what fit falls back to.
    QRect first(0, 0, kFirstWidth, kFirstHeight);
    first.moveCenter(WindowPlacement::primaryArea().center());
    const QList<QRect> screens = WindowPlacement::screenAreas();
    // Without window placement only the size is applied and the position is left to the system.
    const auto place = [this](const QRect &frame) {
        if (m_placesWindows)
            setGeometry(frame);
        else
            resize(frame.size());
    };
    // With no stored width nothing else is read, so the first start is never maximised.
    if (read(reg, kWindowWidth).value_or(QString()).isEmpty()) {
        place(WindowPlacement::fit(first, screens, first));
        return;
    }
    const auto pixels = [&reg](const Setting &s) { return readNumber(reg, s) / kTwipsPerPixel; };
    QRect stored(pixels(kWindowLeft), pixels(kWindowTop), pixels(kWindowWidth),
                 pixels(kWindowHeight));
    // A stored rectangle with an area is raised to at least 200 by 150; an empty one is passed to
    // fit as it is.
    if (!stored.isEmpty())
        stored.setSize(stored.size().expandedTo(QSize(200, 150)));
    place(WindowPlacement::fit(stored, screens, first));
    // A window that was minimised comes back normal.
    if (readNumber(reg, kWindowState) == 2)
        setWindowState(Qt::WindowMaximized);
}

// Writes the layout in twips; the geometry is written only for a normal window, so a maximised or
// minimised one keeps the last normal size stored.
void FrmMain::saveState()
{
    using namespace catalogue;
    const RegistryRoutines &reg = *m_registry;
    const QList<int> sizes = m_splitter->sizes();
    // The sizes list is checked before its first entry is read.
    if (!sizes.isEmpty())
        write(reg, kTreeWidth, sizes[0] * kTwipsPerPixel);
    // The column and order text are stored as they stand, which restoreState reads back.
    write(reg, kSortColumn, m_sortColumn);
    write(reg, kSortOrder, m_sortOrderText);
    const Qt::WindowStates state = windowState();
    int stateValue = 0;
    // 1 is stored for minimised and 2 for maximised or full screen; restoreState maximises on 2.
    if (state & Qt::WindowMinimized)
        stateValue = 1;
    else if (state & (Qt::WindowMaximized | Qt::WindowFullScreen))
        stateValue = 2;
    if (stateValue == 0) {
        const QRect g = geometry();
        // The place a window reports under Wayland is not where it is: the one an X session
        // stored is kept for the next such session.
        if (m_placesWindows) {
            write(reg, kWindowLeft, g.x() * kTwipsPerPixel);
            write(reg, kWindowTop, g.y() * kTwipsPerPixel);
        }
        write(reg, kWindowWidth, g.width() * kTwipsPerPixel);
        write(reg, kWindowHeight, g.height() * kTwipsPerPixel);
    }
    write(reg, kWindowState, stateValue);
}

void FrmMain::onTick()
{
    // Panel 3 shows the date and the short time on every tick.
    const QDateTime now = m_clock.now();
    const LocaleText locale;
    m_panels[2]->setText(locale.shortDate(now.date()) + QStringLiteral(" - ")
                         + QLocale::system().toString(now.time(), QLocale::ShortFormat));
    if (now.date() == m_today)
        return;
    // A new day: today's node now stands for the new day folder.
    m_today = now.date();
    CallRecordFile::ensureDayFolder(m_home, m_today);
    // Read before setToday, since the node is compared as it stands before it is given the new
    // day.
    const bool showingToday = m_tree->currentItem() == m_tree->todayNode();
    m_tree->setToday(m_today);
    // The highlight does not move, so no tree signal fires: the load is asked for directly, and
    // only when the user was looking at today.
    if (showingToday)
        loadFolder(FolderTree::keyOf(m_tree->todayNode()));
}

void FrmMain::onTreeItemClicked(QTreeWidgetItem *item)
{
    if (!item)
        return;
    if (FolderTree::kindOf(item) == FolderTree::Kind::Diary) {
        // While a picker is open further clicks on the diary do nothing.
        if (m_picker)
            return;
        QDate selected = m_today;
        // "/Data/Log/" is 10 characters, so characters 10 to 19 of a day key are its yyyy/MM/dd
        // part; a key that does not parse leaves today preselected.
        if (m_currentFolder.startsWith(QStringLiteral("/Data/Log/"))) {
            const QDate shown = QDate::fromString(m_currentFolder.mid(10, 10), "yyyy/MM/dd");
            if (shown.isValid())
                selected = shown;
        }
        m_picker = new CalendarPicker(*m_registry, selected, this);
        // The picker deletes itself when closed; its dayPicked signal goes to onDiaryDayPicked.
        m_picker->setAttribute(Qt::WA_DeleteOnClose);
        connect(m_picker, &CalendarPicker::dayPicked, this, &FrmMain::onDiaryDayPicked);
        m_picker->open();
        return;
    }
    loadFolder(FolderTree::keyOf(item));
}

void FrmMain::onTreeCurrentChanged(QTreeWidgetItem *item)
{
    // Passing over the diary with the keys leaves the list as it is: its calendar opens only
    // when the node is clicked or activated.
    if (!item || FolderTree::kindOf(item) == FolderTree::Kind::Diary)
        return;
    const QString key = FolderTree::keyOf(item);
    // Moving the highlight back onto the folder already shown does not reload it.
    if (key != m_currentFolder)
        loadFolder(key);
}

void FrmMain::onDiaryDayPicked(const QDate &date)
{
    const QString key = FolderTree::dayKey(date);
    // Picking the day already shown does nothing.
    if (key != m_currentFolder)
        loadFolder(key);
}

void FrmMain::loadFolder(const QString &key)
{
    // Set before the request so onCallsLoaded can drop the answer of any folder asked for earlier.
    m_currentFolder = key;
    m_progress->setRange(0, 0);
    m_progress->show();
    // The loader gets the folder key and the records file path the model builds from it.
    m_loader->request(key, m_model->recordFilePath(key));
}

bool FrmMain::callsLoading() const
{
    return m_loader->busy();
}

quint64 FrmMain::callsReadsStarted() const
{
    return m_loader->readsStarted();
}

void FrmMain::onCallsLoaded(const std::shared_ptr<DayFile> &day)
{
    // The bar is hidden only when no other load is pending, including for an answer dropped below.
    if (!m_loader->busy())
        m_progress->hide();
    // A folder the user has left since; its successor is on the way.
    if (day->key != m_currentFolder)
        return;
    // Painting is held while the rows are replaced and sorted, so the list changes once.
    m_list->setUpdatesEnabled(false);
    m_model->setLoaded(day->key, std::move(day->rows));
    if (m_model->rowCount() > 0) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // applySort, not onColumnClicked, so the stored order is applied without being flipped.
        applySort(m_sortColumn, m_sortOrderText == QLatin1String("DESC"));
        QApplication::restoreOverrideCursor();
        // The first row of the sorted order becomes selected and current, on the caller column.
        m_list->selectRow(0);
        m_list->setCurrentIndex(m_proxy->index(0, CallsListModel::ColCaller));
        makeEditMenuEnabled(true);
    } else {
        makeEditMenuEnabled(false);
    }
    m_list->setUpdatesEnabled(true);
    updateNoItems();
    reportDay(*day);
    // Written while it was read (a flag, a note, a call that ended): what is shown may already
    // be older than the file.
    const QString path = m_model->recordFilePath(day->key);
    // Reloads only when no other load is pending, the file existed when read, the read did not
    // fail, and the stamp on disk now differs from the one read; each reload checks again, so
    // loads repeat until a read sees the file unchanged.
    if (!m_loader->busy() && !path.isEmpty() && day->stamp.exists() && !day->readFailed
        && FixedRecordFile(path, CallRecord::kSize).stamp() != day->stamp)
        loadFolder(day->key);
}

void FrmMain::reportDay(const DayFile &day)
{
    QLabel *panel = m_panels[3];
    // Unreadable means the read failed and not a single record came out.
    const bool unreadable = day.readFailed && day.records == 0;
    if (!day.damaged()) {
        // The property marks panel 4 as holding the damage text, so a clean day clears only that
        // and leaves other text, such as the count deleteSelected writes.
        if (panel->property("dayDamaged").toBool()) {
            panel->clear();
            panel->setToolTip(QString());
            panel->setProperty("dayDamaged", false);
        }
        return;
    }
    const QString path = m_model->recordFilePath(day.key);
    const QString summary = unreadable
        ? text(kEntryDayUnreadable).arg(path)
        : text(kEntryDayDamaged).arg(path, QString::number(m_model->rowCount()));
    const QString details
        = text(kEntryDayDamagedDetails)
              .arg(QString::number(day.damagedRecords), QString::number(day.strayBytes),
                   QString::number(day.notShown));
    panel->setText(text(kEntryDayDamagedTitle));
    // The tooltip is made from plain text, so the path and counts are shown as they are.
    panel->setToolTip(Qt::convertFromPlainText(summary + QLatin1Char('\n') + details));
    panel->setProperty("dayDamaged", true);
    // Once per file: the end of every call reloads the day, and the user has been told.
    const QString identity = day.key + QLatin1Char('/') + QString::number(day.stamp.device)
        + QLatin1Char(':') + QString::number(day.stamp.inode);
    if (m_reportedDamage.contains(identity))
        return;
    m_reportedDamage.insert(identity);
    m_boxes.information(this, text(kEntryDayDamagedTitle),
                        summary + QStringLiteral("\n\n") + details);
}

void FrmMain::updateNoItems()
{
    const bool empty = m_model->rowCount() == 0;
    // Sits over the list, a little below its header.
    m_noItems->move((m_list->width() - m_noItems->width()) / 2, 700 / kTwipsPerPixel);
    m_noItems->setVisible(empty);
}

void FrmMain::reloadCalls()
{
    // Does nothing while no folder is shown, as after a diary folder was deleted from under the
    // diary.
    if (!m_currentFolder.isEmpty())
        loadFolder(m_currentFolder);
}

void FrmMain::onColumnClicked(int column)
{
    // Columns count from 1 here, as in the stored setting.
    if (column < 1 || column > CallsListModel::ColumnCount)
        return;
    m_sortColumn = column;
    // Every call flips the order, whether the column is new or the same: an empty order becomes
    // "DESC" and "DESC" becomes empty.
    m_sortOrderText = m_sortOrderText.isEmpty() ? QStringLiteral("DESC") : QString();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    applySort(column, m_sortOrderText == QLatin1String("DESC"));
    QApplication::restoreOverrideCursor();
}

void FrmMain::applySort(int column, bool descending)
{
    // Column 5 shows the date as text; its sort value is the date and time of column 13.
    const int logical = column - 1;
    const Qt::SortOrder order = descending ? Qt::DescendingOrder : Qt::AscendingOrder;
    m_proxy->sort(logical, order);
    // The header's indicator is set to match, since the sort is applied through the proxy, not by
    // the header.
    m_list->horizontalHeader()->setSortIndicator(logical, order);
}

void FrmMain::makeEditMenuEnabled(bool enabled)
{
    // The menu bar copies follow through the changed signal; the list menu's properties and
    // contact commands are not in this list and keep their state.
    for (const char *name : { "BackMsg", "NextMsg", "Edit", "Delete", "RCC_DelCall" }) {
        if (auto *a = findChild<QAction *>(QLatin1String(name), Qt::FindDirectChildrenOnly))
            a->setEnabled(enabled);
    }
}

void FrmMain::selectRelative(int step)
{
    const int rows = m_proxy->rowCount();
    // With no current row the step counts from row 0, so Next goes to row 1.
    const int current = m_list->currentIndex().isValid() ? m_list->currentIndex().row() : 0;
    const int target = current + step;
    // Steps past either end of the sorted list are ignored; there is no wrap.
    if (rows == 0 || target < 0 || target >= rows)
        return;
    m_list->selectRow(target);
    m_list->setCurrentIndex(m_proxy->index(target, CallsListModel::ColCaller));
}

void FrmMain::deleteSelected()
{
    const QModelIndexList selected = m_list->selectionModel()->selectedRows();
    if (selected.isEmpty() || m_model->rowCount() == 0)
        return;
    QList<int> rows;
    for (const QModelIndex &index : selected)
        rows.append(m_proxy->mapToSource(index).row());
    m_progress->setRange(0, int(rows.size()));
    m_progress->show();
    // The model takes out both the rows and their records.
    m_model->removeRowsAndRecords(rows);
    m_progress->setValue(0);
    m_progress->hide();
    if (m_proxy->rowCount() > 0) {
        // The row of the first selected index, kept within the rows left; with nothing selected
        // any more the first row is taken.
        const int keep = std::min(selected.first().row(), m_proxy->rowCount() - 1);
        const int row = m_list->selectionModel()->hasSelection() ? keep : 0;
        m_list->selectRow(row);
        m_list->setCurrentIndex(m_proxy->index(row, CallsListModel::ColCaller));
    } else {
        makeEditMenuEnabled(false);
    }
    updateNoItems();
    // Panel 4 shows how many calls remain.
    m_panels[3]->setText(QString::number(m_model->rowCount()) + QLatin1Char(' ') + text(19));
}

void FrmMain::onListClicked(const QModelIndex &index)
{
    if (index.isValid() && index.column() == CallsListModel::ColFlag)
        m_model->toggleFlag(m_proxy->mapToSource(index).row());
}

void FrmMain::onListDoubleClicked(const QModelIndex &index)
{
    auto *edit = findChild<QAction *>(QStringLiteral("Edit"), Qt::FindDirectChildrenOnly);
    // Goes through the Edit action, so a double click does nothing while Edit is disabled.
    if (index.isValid() && edit && edit->isEnabled())
        edit->trigger();
}

void FrmMain::onListContextMenu(const QPoint &pos)
{
    // No menu on an empty list.
    if (m_model->rowCount() > 0)
        m_listMenu->popup(m_list->viewport()->mapToGlobal(pos));
}

void FrmMain::onDelFolder()
{
    // The day whose calls the list shows, wherever the highlight in the tree is.
    const QString logKey = QStringLiteral("/Data/Log/");
    // The Data/Log root itself and folders outside it are passed over without a word.
    if (!m_currentFolder.startsWith(logKey) || m_currentFolder == logKey)
        return;
    deleteFolderRecords(m_currentFolder);
}

// Returns true once the question is asked; what happens on the answer is done later in the
// callback, and false means refused with a message.
bool FrmMain::deleteFolderRecords(const QString &key)
{
    // Only a folder below Data/Log of the data home, never Data/Log itself, wherever the
    // program was started from and wherever links in the tree point.
    const QString logDir = QDir(m_home.logDir()).canonicalPath();
    // The key's leading slash is removed so it is taken relative to the data home: "/Data/Log/x/"
    // becomes "Data/Log/x/".
    const QString folder = m_home.path(key.startsWith('/') ? key.mid(1) : key);
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    // Every condition must hold: the key's form, both paths resolving, the home's own check, and
    // the resolved folder lying strictly below the resolved log folder. The added slash stops a
    // neighbour such as ".../Data/Log2/x" from passing as under ".../Data/Log".
    const bool inside = key.startsWith(QStringLiteral("/Data/Log/")) && key.endsWith('/')
        && !canonical.isEmpty() && !logDir.isEmpty()
        && m_home.contains(folder, QStringLiteral("Data/Log")) && canonical != logDir
        && canonical.startsWith(logDir + QLatin1Char('/'));
    if (!inside) {
        m_boxes.information(this, text(27), text(kEntryDelFolderRefused).arg(key));
        return false;
    }
    m_boxes.confirm(this, text(27), text(kEntryDelFolderQuestion).arg(key),
                    [this, key, canonical](bool yes) {
                        if (!yes)
                            return;
                        m_progress->setRange(0, 0);
                        m_progress->show();
                        // No message of the folder may go on playing from a removed file.
                        if (MessagePlayback *playback = m_model->messagePlayback())
                            playback->release(canonical);
                        // The folder's records file is the one named "Data" inside it.
                        const QString records = canonical + QStringLiteral("/Data");
                        // Only the .wav files of the folder itself are taken, not those of
                        // subfolders.
                        const auto removeMessages = [&canonical] {
                            const QStringList messages = QDir(canonical).entryList(
                                { QStringLiteral("*.wav") }, QDir::Files | QDir::System);
                            for (const QString &name : messages) {
                                // The message of the call on the line now stays, for the
                                // record the service is about to write for it.
                                const QString path = canonical + QLatin1Char('/') + name;
                                if (!MessageFile::isRecording(path))
                                    MessageFile::remove(path);
                            }
                            // The heard marks name messages that are gone now.
                            MessageFile::remove(HeardMarks::path(canonical));
                        };
                        if (QFileInfo(records).isFile()) {
                            // Emptied under the records lock rather than unlinked: a call the
                            // service is appending right now still lands in a file the journal
                            // reads. The messages go under the same lock, so a message the
                            // service is taking now keeps both its record and its file.
                            FileLock lock(records, FileLock::Mode::Exclusive);
                            // When the lock is not obtained neither the records nor the messages
                            // are touched.
                            if (lock.locked()) {
                                ::truncate(QFile::encodeName(records).constData(), 0);
                                removeMessages();
                            }
                        } else {
                            removeMessages();
                        }
                        m_progress->hide();
                        QTreeWidgetItem *node = m_tree->currentItem();
                        // Only when the highlighted node is the deleted folder's diary node does
                        // the tree change; otherwise the folder shown is loaded again.
                        if (FolderTree::kindOf(node) == FolderTree::Kind::DiaryFolder
                            && FolderTree::keyOf(node) == key) {
                            QTreeWidgetItem *parent = node->parent();
                            {
                                // The list is set below, once.
                                const QSignalBlocker quiet(m_tree);
                                // Deleting the item takes it out of the tree.
                                delete node;
                                m_tree->setCurrentItem(parent);
                            }
                            if (FolderTree::kindOf(parent) == FolderTree::Kind::Diary) {
                                // Under the diary there is no folder to show, so the list is
                                // emptied and the commands disabled.
                                m_currentFolder.clear();
                                m_model->clear();
                                makeEditMenuEnabled(false);
                                updateNoItems();
                                return;
                            }
                            loadFolder(FolderTree::keyOf(parent));
                            return;
                        }
                        // m_currentFolder may have been cleared since the question was asked; the
                        // deleted folder's key is loaded then.
                        loadFolder(m_currentFolder.isEmpty() ? key : m_currentFolder);
                    });
    return true;
}

// Statuses other than 0 (open) and 1 (closed) only record the automatic mode and, in it, the
// button text.
void FrmMain::setLineStatus(int status, bool automatic)
{
    auto *closeLine
        = findChild<QAction *>(QStringLiteral("stCloseLine"), Qt::FindDirectChildrenOnly);
    auto *openLine = findChild<QAction *>(QStringLiteral("stOpenLine"), Qt::FindDirectChildrenOnly);
    m_autoMode = automatic;
    if (automatic)
        m_lineButton->setText(text(102));
    if (status != 0 && status != 1)
        return;
    const bool closed = status == 1;
    m_lineClosed = closed;
    if (!automatic)
        m_lineButton->setText(text(closed ? 101 : 100));
    m_lineButton->setIcon(closed ? JournalIcons::lineClosed() : JournalIcons::lineOpen());
    m_lineButton->setProperty("lineState", status);
    if (automatic) {
        // The properties dialog may have stored a new schedule since the last report.
        m_timeOn = catalogue::readText(*m_registry, catalogue::kTimeOn);
        m_timeOff = catalogue::readText(*m_registry, catalogue::kTimeOff);
    }
    // In automatic mode panel 5 shows the on time while the line is closed and the off time while
    // it is open; otherwise only the state's text.
    if (automatic)
        setStatusText(5,
                      closed ? text(817) + QLatin1Char(' ') + m_timeOn
                             : text(816) + QLatin1Char(' ') + m_timeOff);
    else
        setStatusText(5, text(closed ? 815 : 814));
    // The tray marks follow the reported state, undoing what a click on them did.
    closeLine->setChecked(closed);
    openLine->setChecked(!closed);
}

void FrmMain::setCallStatus(const QString &status)
{
    m_callStatus = status;
    // A line change held back by a call is sent when the status returns to "NOTHING"; -1 means
    // nothing is waiting.
    if (status == QLatin1String("NOTHING") && m_pendingLineState >= 0) {
        const int state = m_pendingLineState;
        // Cleared before sending, so it is not sent twice.
        m_pendingLineState = -1;
        sendLineState(state);
    }
}

void FrmMain::setStatusText(int panel, const QString &value)
{
    // Panels count from 1; numbers outside the range are ignored.
    if (panel >= 1 && panel <= m_panels.size())
        m_panels[panel - 1]->setText(value);
}

void FrmMain::setServiceMode(bool on)
{
    // In service mode Exit shows the exit notice and unloadWithExit sends no UNLOAD.
    m_serviceMode = on;
}

void FrmMain::setStarting(bool on)
{
    // While starting, a left click on the tray shows a balloon instead of the window.
    m_starting = on;
}

void FrmMain::sendLineState(int state)
{
    // Switching the line would cut the call in progress: the change waits for its end, and
    // the last request made meanwhile is the one sent.
    if (m_callStatus != QLatin1String("NOTHING")) {
        // A newer request replaces a waiting one: with 1 waiting and then 0 asked for, only 0 is
        // sent.
        m_pendingLineState = state;
        setStatusText(5, text(kEntryLineChangeWaits));
        return;
    }
    // Panel 5 shows this text until setLineStatus reports the result.
    setStatusText(5, text(813));
    switch (state) {
    case 0:
        emit commandRequested({ QStringLiteral("ON") });
        break;
    case 1:
        emit commandRequested({ QStringLiteral("OFF") });
        break;
    case 2:
        // The times as the properties dialog stored them.
        emit commandRequested({ QStringLiteral("AUTO"),
                                catalogue::readText(*m_registry, catalogue::kTimeOn),
                                catalogue::readText(*m_registry, catalogue::kTimeOff) });
        break;
    default:
        break;
    }
}

void FrmMain::chooseLineState(int state)
{
    // The user's choice is what the next start opens the line with, stored at once even when a
    // call holds the command back.
    catalogue::write(*m_registry, catalogue::kLineState, state);
    sendLineState(state);
}

void FrmMain::setDiaryFolderShown(bool shown)
{
    const QString current = m_currentFolder;
    // The rebuild makes new nodes; the highlight is set again from the folder shown before it.
    m_tree->build(m_today, shown);
    // Moving the highlight loads the folder unless it is the one shown.
    if (QTreeWidgetItem *item = m_tree->findDiaryFolder(current))
        m_tree->setCurrentItem(item);
    else
        m_tree->setCurrentItem(m_tree->todayNode());
    if (shown && m_tree->diaryNode())
        m_tree->diaryNode()->setExpanded(true);
}

void FrmMain::onLineButton()
{
    if (!m_autoMode) {
        // A manual line is toggled: closed gives 0 (open), open gives 1 (closed).
        chooseLineState(m_lineClosed ? 0 : 1);
        return;
    }
    auto *properties
        = findChild<QAction *>(QStringLiteral("Properties"), Qt::FindDirectChildrenOnly);
    // In automatic mode the button opens the properties on their automatic page when the
    // Properties command is available, and otherwise pops up the line menu below the button.
    if (properties && properties->isEnabled())
        emit propertiesRequested(PropertiesPage::AutoMode);
    else
        m_lineMenu->popup(m_lineButton->mapToGlobal(QPoint(0, m_lineButton->height())));
}

void FrmMain::trayLeftClicked()
{
    if (m_starting)
        emit balloonRequested(kAppTitle, text(18));
    else
        showMain();
}

void FrmMain::trayBalloonClicked()
{
    // An incoming or answered call makes the balloon ask for call control; on an idle line it
    // shows the window; any other status does nothing.
    if (m_callStatus == QLatin1String("INCOME") || m_callStatus == QLatin1String("ANSWERED"))
        emit callControlRequested(false);
    else if (m_callStatus == QLatin1String("NOTHING"))
        showMain();
}

void FrmMain::showMain()
{
    // Only the minimised bit is taken out, so a maximised window comes back maximised.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void FrmMain::onExit()
{
    // The notice is skipped once the user has ticked the box.
    if (m_serviceMode && !catalogue::readBool(*m_registry, catalogue::kHideExitNotice)) {
        QString body = text(430);
        // The "<%S>" place holder of the text becomes the program name.
        body.replace(QStringLiteral("<%S>"), kAppTitle);
        m_boxes.informationWithCheck(
            this, text(14), body, text(11), text(431), [this](bool checked) {
                // The box's check state is stored, and the exit goes on only after the box is
                // answered.
                catalogue::write(*m_registry, catalogue::kHideExitNotice, checked);
                exitApp();
            });
        return;
    }
    exitApp();
}

void FrmMain::exitApp()
{
    // Set before close() so closeEvent accepts instead of putting the window away.
    m_exitFlag = true;
    unloadWithExit();
    close();
}

void FrmMain::unloadWithExit()
{
    // Runs once: exitApp calls it and then closeEvent calls it again.
    if (m_unloaded)
        return;
    m_unloaded = true;
    if (!m_serviceMode)
        emit controlRequested({ QStringLiteral("UNLOAD") });
    // The layout is saved while the window still has its geometry.
    saveState();
    m_statusTimer->stop();
    if (m_picker)
        m_picker->close();
    catalogue::write(*m_registry, catalogue::kDesktopRunning, false);
    // Emitted last, after the running mark is cleared.
    emit exitRequested();
}

void FrmMain::putAway()
{
    // Without a tray there is nowhere to find a hidden window again: minimise it instead.
    if (m_trayAvailable)
        hide();
    else
        showMinimized();
}

// A close from the title bar only puts the window away; only the exitApp path gets past the flag.
void FrmMain::closeEvent(QCloseEvent *event)
{
    if (!m_exitFlag) {
        // Closing only puts the program away; Exit ends it.
        event->ignore();
        putAway();
        return;
    }
    unloadWithExit();
    event->accept();
}

} // namespace quorvel
