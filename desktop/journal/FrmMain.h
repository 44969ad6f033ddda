#pragma once

// The main window of Quordesk: folder tree, calls list, menus, toolbar, status bar.
//
// How the host wires it (the window never sees the service proxy or the channels):
//
//   FrmMain(home, settings, translation, clock, trayAvailable, boxes)
//
// Inputs, public slots the proxy and the tray call:
//   setLineStatus(status, automatic)  "LineStatus": line button text and state, panel 5 text,
//                                     the check marks of "stCloseLine" / "stOpenLine".
//   setCallStatus(text)               "NOTHING", "INCOME" or "ANSWERED"; a line command is
//                                     only sent when it is "NOTHING"; one asked for during a
//                                     call is sent when the status returns to "NOTHING".
//   setStatusText(panel, text)        panel 1..5 of the status bar (5 = line and call status).
//   reloadCalls()                     end of a call, "DoRefresh": reloads the selected folder.
//                                     Folders are read on a thread of their own; callsLoading()
//                                     tells whether a read runs or waits.
//   setServiceMode(on)                the service runs as the installed unit: Exit shows the
//                                     service notice and sends no "UNLOAD".
//   setStarting(on)                   the proxy is starting the service (tray click shows a
//                                     balloon instead of the window).
//   trayLeftClicked(), trayBalloonClicked(), showMain(), exitApp()
//
// Outputs, signals:
//   commandRequested(fields)          channel 408 ("ON", "OFF", "AUTO"+times, ...).
//   controlRequested(fields)          channel 405 ("UNLOAD" at Exit in process mode).
//   exitRequested()                   the window has unloaded with the exit flag: quit.
//   balloonRequested(title, text)     a tray balloon (or desktop notification).
//   callControlRequested(close)       show (false) or close (true) the call controller.
//   one signal per command whose window a later issue builds; its action stays disabled
//   (tooltip "not available yet") until that issue enables it and connects the signal.
//
// Actions are found by object name (findChild<QAction *>): the menu item keys "DelFolder",
// "Search", "Dialer", "Hide", "Exit", "BackMsg", "NextMsg", "Edit", "Delete", "Translation",
// "AnsweringMode", "Events", "Contacts", "Properties", "Help", "ChkForNewVer", "support",
// "HomePage", "About"; the line menu "ON", "OFF", "AUTO"; the tray menu "stExit",
// "srContacts", "stProporties", "srEvents", "stCloseLine", "stOpenLine", "stShow"; the list
// menu "RCC_CallProp", "RCC_DelCall", "RCC_CreateEditContact"; the toolbar's own "tbrEvents",
// "tbrContacts", "tbrSearch", "tbrProperties". Widgets: "cmdLine" (line button),
// "vbalTreeView1" (folders), "vbalGrid1" (calls), "statusPanel1".."statusPanel5",
// "vbalProgressBar1", "picNoItems", "tmrStatus".
//
// trayMenu() is the tray's popup menu ("mnuSysTry"); the tray icon shows it at the cursor.
// Contact pictures: ContactPicture::path() (desktop/journal/ContactPicture.h).

#include "desktop/journal/CallsListModel.h"
#include "desktop/journal/DayFileReader.h"
#include "shared/common/DataHome.h"

#include <QDate>
#include <QMainWindow>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <memory>

class QAction;
class QLabel;
class QMenu;
class QProgressBar;
class QSplitter;
class QTableView;
class QTimer;
class QToolButton;
class QTreeWidgetItem;

namespace quorvel {

class CalendarPicker;
class CallsLoader;
class CallsSortProxy;
class Clock;
class FolderTree;
class MessageBoxes;
class RegistryRoutines;
class SettingsStore;
class TranslationTable;

class FrmMain : public QMainWindow {
    Q_OBJECT
public:
    // Pages of the properties dialog the window asks for.
    enum class PropertiesPage { First, AutoMode };

    FrmMain(DataHome home, std::shared_ptr<SettingsStore> settings,
            const TranslationTable &translation, Clock &clock, bool trayAvailable,
            MessageBoxes &boxes, bool placesWindows = true, QWidget *parent = nullptr);
    ~FrmMain() override;

    // The tray's popup menu; the tray icon opens it at the cursor.
    QMenu *trayMenu() const { return m_trayMenu; }
    CallsListModel *callsModel() const { return m_model; }
    // Folder key of the list ("/Data/Log/2026/01/05/"), empty before the first load.
    QString currentFolder() const { return m_currentFolder; }
    bool lineClosed() const { return m_lineClosed; }
    bool autoMode() const { return m_autoMode; }
    QString callStatus() const { return m_callStatus; }
    bool exiting() const { return m_exitFlag; }
    // A record file is being read for the list, or waits to be.
    bool callsLoading() const;
    // Record file reads started for the list since the window was made.
    quint64 callsReadsStarted() const;

    // Removes the records of the day folder `key` after asking the user. Only folders inside
    // Data/Log of the data home are touched; false when the key is refused.
    bool deleteFolderRecords(const QString &key);

public slots:
    void setLineStatus(int status, bool automatic);
    void setCallStatus(const QString &status);
    void setStatusText(int panel, const QString &text);
    void reloadCalls();
    void setServiceMode(bool on);
    void setStarting(bool on);
    // SendLineState: 0 on, 1 off, 2 automatic with the stored schedule times. Sends only; the
    // stored state is the user's choice and changes only where the user makes one.
    void sendLineState(int state);
    // Shows or hides the diary folders in the folder tree ("View diary dir").
    void setDiaryFolderShown(bool shown);
    void trayLeftClicked();
    void trayBalloonClicked();
    void showMain();
    // Sets the exit flag and closes the window: the program ends.
    void exitApp();
    // Enables or disables "BackMsg", "NextMsg", "Edit" and "Delete".
    void makeEditMenuEnabled(bool enabled);

signals:
    void commandRequested(const QStringList &fields);
    void controlRequested(const QStringList &fields);
    void exitRequested();
    void balloonRequested(const QString &title, const QString &text);
    void callControlRequested(bool close);
    // Windows of later issues; the matching actions stay disabled until they exist.
    void callDetailsRequested(const QString &folderKey, qint64 record);
    void searchRequested();
    void dialerRequested();
    void contactsRequested();
    // A caller of the list: edit the matching contact or create one with these values.
    void contactEditRequested(const QString &name, const QString &number);
    void propertiesRequested(quorvel::FrmMain::PropertiesPage page);
    // tab 1: answering mode, tab 2: events; `modal` as the command asks.
    void eventsRequested(int tab, bool modal);
    void translationEditorRequested();
    void helpRequested(const QString &topic);
    void versionCheckRequested();
    void homePageRequested();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildActions();
    void buildMenus();
    void buildToolbar();
    void buildCentral();
    void buildStatusBar();
    void restoreState();
    void saveState();
    void onTick();
    void onTreeItemClicked(QTreeWidgetItem *item);
    void onTreeCurrentChanged(QTreeWidgetItem *item);
    void loadFolder(const QString &key);
    void onCallsLoaded(const std::shared_ptr<DayFile> &day);
    // Says in the status bar, and once per file in a message, what was wrong with a day file.
    void reportDay(const DayFile &day);
    void onDiaryDayPicked(const QDate &date);
    void onLineButton();
    // A line state the user chose in this window: stored, then sent.
    void chooseLineState(int state);
    void onListClicked(const QModelIndex &index);
    void onListDoubleClicked(const QModelIndex &index);
    void onListContextMenu(const QPoint &pos);
    void onColumnClicked(int column);
    void applySort(int column, bool descending);
    void selectRelative(int step);
    void deleteSelected();
    void onDelFolder();
    void onExit();
    void putAway();
    void unloadWithExit();
    void updateNoItems();
    QString text(int entry) const;
    QAction *makeAction(const QString &objectName, int entry, bool available);

    DataHome m_home;
    std::shared_ptr<SettingsStore> m_settings;
    std::unique_ptr<RegistryRoutines> m_registry;
    const TranslationTable &m_translation;
    Clock &m_clock;
    bool m_trayAvailable;
    // False under Wayland (WindowSystem): the window keeps its stored size, never its place.
    bool m_placesWindows;
    MessageBoxes &m_boxes;

    CallsListModel *m_model = nullptr;
    CallsSortProxy *m_proxy = nullptr;
    CallsLoader *m_loader = nullptr;
    QTableView *m_list = nullptr;
    FolderTree *m_tree = nullptr;
    QSplitter *m_splitter = nullptr;
    QLabel *m_noItems = nullptr;
    QProgressBar *m_progress = nullptr;
    QList<QLabel *> m_panels;
    QTimer *m_statusTimer = nullptr;
    QToolButton *m_lineButton = nullptr;
    QMenu *m_lineMenu = nullptr;
    QMenu *m_trayMenu = nullptr;
    QMenu *m_listMenu = nullptr;
    QPointer<CalendarPicker> m_picker;

    QString m_currentFolder;
    int m_sortColumn = 4; // 1-based, as stored in "lCol"
    QString m_sortOrderText; // "DESC" or empty, as stored in "g_sColOrder"
    QString m_timeOn;
    QString m_timeOff;
    QString m_callStatus = QStringLiteral("NOTHING");
    int m_pendingLineState = -1; // asked for during a call; sent when it ends
    bool m_serviceMode = false;
    bool m_starting = false;
    bool m_lineClosed = false;
    bool m_autoMode = false;
    bool m_exitFlag = false;
    bool m_unloaded = false;
    QDate m_today;
    // Damaged files already reported by a message: folder key and the file's identity.
    QSet<QString> m_reportedDamage;
};

} // namespace quorvel
