#include "desktop/journal/FrmMain.h"
#include "desktop/journal/CalendarPicker.h"
#include "desktop/journal/FolderTree.h"
#include "desktop/journal/PresetMessageBoxes.h"
#include "shared/common/Clock.h"
#include "shared/settings/RegistryRoutines.h"
#include "tests/desktop_journal/JournalFixtures.h"

#include <QAction>
#include <QCalendarWidget>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QScreen>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <functional>
#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

const QDateTime kNoon(QDate(2026, 1, 5), QTime(12, 0));

struct Desk {
    JournalHome h;
    ManualClock clock { kNoon };
    PresetMessageBoxes boxes;
    RegistryRoutines registry { h.settings };

    std::unique_ptr<FrmMain> open(bool tray = true)
    {
        return std::make_unique<FrmMain>(h.home, h.settings, h.translation, clock, tray, boxes);
    }
    QString setting(const QString &section, const QString &name)
    {
        registry.setSubkey(section);
        return registry.getRegistryValue(name).value_or(QStringLiteral("<absent>"));
    }
    void setSetting(const QString &section, const QString &name, const QString &value)
    {
        registry.setSubkey(section);
        registry.setRegistryValue(name, value);
    }
};

QAction *action(FrmMain &w, const char *name)
{
    return w.findChild<QAction *>(QLatin1String(name));
}

// The list has been read: record files are read on the window's loader thread.
bool listed(FrmMain &w)
{
    return QTest::qWaitFor([&] { return !w.callsLoading(); }, 10000);
}

QString panel(FrmMain &w, int n)
{
    auto *label = w.findChild<QLabel *>(QStringLiteral("statusPanel%1").arg(n));
    return label ? label->text() : QStringLiteral("<no panel>");
}

} // namespace

TEST(FrmMain, CommandsArePresentAndThoseWithoutTheirWindowAreDisabled)
{
    Desk d;
    d.h.addCalls(kNoon.date(), { call(1) });
    auto w = d.open();
    struct Case {
        const char *name;
        bool enabled;
    };
    for (const Case c : { Case { "DelFolder", true },
                          { "Hide", true },
                          { "Exit", true },
                          { "BackMsg", true },
                          { "NextMsg", true },
                          { "Delete", true },
                          { "About", true },
                          { "ON", true },
                          { "OFF", true },
                          { "AUTO", true },
                          { "stExit", true },
                          { "stCloseLine", true },
                          { "stOpenLine", true },
                          { "stShow", true },
                          { "RCC_DelCall", true },
                          { "Search", true },
                          { "Dialer", true },
                          { "Edit", true },
                          { "Translation", true },
                          { "AnsweringMode", true },
                          { "Events", true },
                          { "Contacts", true },
                          { "Properties", true },
                          { "Help", true },
                          { "ChkForNewVer", false },
                          { "support", true },
                          { "HomePage", false },
                          { "tbrEvents", true },
                          { "tbrContacts", true },
                          { "tbrSearch", true },
                          { "tbrProperties", true },
                          { "srContacts", true },
                          { "stProporties", true },
                          { "srEvents", true },
                          { "RCC_CallProp", true },
                          { "RCC_CreateEditContact", true } }) {
        QAction *a = action(*w, c.name);
        ASSERT_NE(a, nullptr) << c.name;
        EXPECT_EQ(a->isEnabled(), c.enabled) << c.name;
        if (!c.enabled) {
            EXPECT_EQ(a->toolTip(), d.h.translation.entry(902)) << c.name;
        }
    }
    for (const char *menu : { "mnuFileTop", "mnuEditTop", "mnuViewTop", "mnuToolTop", "mnuHelpTop",
                              "mnuModemStatus", "mnuSysTry", "mnuCallslistRC" })
        EXPECT_NE(w->findChild<QMenu *>(QLatin1String(menu)), nullptr) << menu;
    EXPECT_EQ(w->trayMenu()->objectName(), "mnuSysTry");
    EXPECT_TRUE(action(*w, "stExit")->text().endsWith(QString(22, ' ')));
}

TEST(FrmMain, EditCommandsFollowTheList)
{
    Desk d;
    auto w = d.open();
    ASSERT_TRUE(listed(*w));
    EXPECT_FALSE(action(*w, "Delete")->isEnabled()) << "today has no calls";
    EXPECT_TRUE(w->findChild<QLabel *>("picNoItems")->isVisibleTo(w.get()));

    d.h.addCalls(kNoon.date(), { call(1), call(2), call(3) });
    w->reloadCalls();
    ASSERT_TRUE(listed(*w));
    EXPECT_TRUE(action(*w, "Delete")->isEnabled());
    EXPECT_FALSE(w->findChild<QLabel *>("picNoItems")->isVisibleTo(w.get()));
    auto *list = w->findChild<QTableView *>("vbalGrid1");
    // Previous on the first row and next on the last do nothing.
    list->selectRow(0);
    list->setCurrentIndex(list->model()->index(0, 3));
    action(*w, "BackMsg")->trigger();
    EXPECT_EQ(list->currentIndex().row(), 0);
    action(*w, "NextMsg")->trigger();
    action(*w, "NextMsg")->trigger();
    action(*w, "NextMsg")->trigger();
    EXPECT_EQ(list->currentIndex().row(), 2);

    // Delete the selected row: the file loses it and panel 4 counts what is left.
    list->selectRow(1);
    const QString gone = list->model()->index(1, CallsListModel::ColCallerNumber).data().toString();
    action(*w, "Delete")->trigger();
    EXPECT_EQ(numbersIn(d.h.dayFile(kNoon.date())).size(), 2);
    EXPECT_FALSE(numbersIn(d.h.dayFile(kNoon.date())).contains(gone));
    EXPECT_EQ(panel(*w, 4), "2 " + d.h.translation.entry(19));
}

// The line button switches the line the other way; the line menu sends each state; nothing
// goes out while a call is in progress, though the user still sees the command was taken.
TEST(FrmMain, LineButtonAndMenuSendTheLineState)
{
    Desk d;
    d.setSetting("Properties\\TabLineStat", "txtTimeOn", "08:00");
    d.setSetting("Properties\\TabLineStat", "txtTimeOff", "16:00");
    auto w = d.open();
    QSignalSpy commands(w.get(), &FrmMain::commandRequested);
    auto *button = w->findChild<QToolButton *>("cmdLine");
    ASSERT_NE(button, nullptr);

    w->setLineStatus(0, false);
    EXPECT_EQ(button->text(), d.h.translation.entry(100));
    EXPECT_EQ(panel(*w, 5), d.h.translation.entry(814));
    EXPECT_TRUE(action(*w, "stOpenLine")->isChecked());
    EXPECT_FALSE(action(*w, "stCloseLine")->isChecked());
    button->click();
    ASSERT_EQ(commands.size(), 1);
    EXPECT_EQ(commands.takeFirst().at(0).toStringList(), QStringList({ "OFF" }));
    EXPECT_EQ(panel(*w, 5), d.h.translation.entry(813));

    w->setLineStatus(1, false);
    EXPECT_EQ(button->text(), d.h.translation.entry(101));
    EXPECT_EQ(panel(*w, 5), d.h.translation.entry(815));
    EXPECT_TRUE(action(*w, "stCloseLine")->isChecked());
    button->click();
    EXPECT_EQ(commands.takeFirst().at(0).toStringList(), QStringList({ "ON" }));

    action(*w, "AUTO")->trigger();
    EXPECT_EQ(commands.takeFirst().at(0).toStringList(), QStringList({ "AUTO", "08:00", "16:00" }));
    action(*w, "stCloseLine")->trigger();
    EXPECT_EQ(commands.takeFirst().at(0).toStringList(), QStringList({ "OFF" }));

    // Automatic mode: the button does not switch the line; it opens the properties dialog on
    // its line-state page.
    w->setLineStatus(1, true);
    EXPECT_EQ(button->text(), d.h.translation.entry(102));
    EXPECT_EQ(panel(*w, 5), d.h.translation.entry(817) + " 08:00");
    w->setLineStatus(0, true);
    EXPECT_EQ(panel(*w, 5), d.h.translation.entry(816) + " 16:00");
    QSignalSpy properties(w.get(), &FrmMain::propertiesRequested);
    button->click();
    EXPECT_EQ(commands.size(), 0);
    ASSERT_EQ(properties.size(), 1);
    EXPECT_EQ(properties.at(0).at(0).value<FrmMain::PropertiesPage>(),
              FrmMain::PropertiesPage::AutoMode);

    // During a call the change waits, and says so; the last request is sent at the call's end.
    w->setCallStatus("INCOME");
    w->setLineStatus(0, false);
    button->click();
    action(*w, "AUTO")->trigger();
    action(*w, "ON")->trigger();
    EXPECT_EQ(commands.size(), 0);
    EXPECT_EQ(panel(*w, 5), d.h.translation.entry(915));
    w->setCallStatus("ANSWERED");
    EXPECT_EQ(commands.size(), 0);
    w->setCallStatus("NOTHING");
    ASSERT_EQ(commands.size(), 1);
    EXPECT_EQ(commands.takeFirst().at(0).toStringList(), QStringList({ "ON" }));
    EXPECT_EQ(panel(*w, 5), d.h.translation.entry(813));
    w->setCallStatus("INCOME");
    w->setCallStatus("NOTHING");
    EXPECT_EQ(commands.size(), 0);
}

// What the user chooses in the window is the line state of the next start; what the service
// reports is not (a line closed while the service unloads must not become the choice).
TEST(FrmMain, TheUsersLineCommandsAreStoredAndReportsAreNot)
{
    struct Case {
        const char *what;
        int reported; // the line as the service last reported it
        std::function<void(FrmMain &)> choose;
        QString stored; // "cmbLineStat" afterwards, from "2"
    };
    const auto trigger
        = [](const char *name) { return [name](FrmMain &w) { action(w, name)->trigger(); }; };
    const auto button = [](FrmMain &w) { w.findChild<QToolButton *>("cmdLine")->click(); };
    const Case cases[] = {
        { "menu ON", 1, trigger("ON"), "0" },
        { "menu OFF", 0, trigger("OFF"), "1" },
        { "menu AUTO", 0, trigger("AUTO"), "2" },
        { "tray close", 0, trigger("stCloseLine"), "1" },
        { "tray open", 1, trigger("stOpenLine"), "0" },
        { "button on an open line", 0, button, "1" },
        { "button on a closed line", 1, button, "0" },
        { "only a report", 1, [](FrmMain &) {}, "2" },
    };
    for (const Case &c : cases) {
        for (const QString &callStatus : { QStringLiteral("NOTHING"), QStringLiteral("INCOME") }) {
            SCOPED_TRACE(std::string(c.what) + " " + callStatus.toStdString());
            Desk d;
            d.setSetting("Properties\\TabLineStat", "cmbLineStat", "2");
            auto w = d.open();
            // A call holds the command back, not the choice.
            w->setCallStatus(callStatus);
            w->setLineStatus(c.reported, false);
            c.choose(*w);
            EXPECT_EQ(d.setting("Properties\\TabLineStat", "cmbLineStat"), c.stored);
        }
    }
}

TEST(FrmMain, CloseHidesWithTrayAndMinimisesWithout)
{
    for (const bool tray : { true, false }) {
        Desk d;
        auto w = d.open(tray);
        QSignalSpy exits(w.get(), &FrmMain::exitRequested);
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        w->close();
        if (tray) {
            EXPECT_FALSE(w->isVisible());
        } else {
            EXPECT_TRUE(w->isVisible());
            EXPECT_TRUE(w->windowState() & Qt::WindowMinimized);
        }
        EXPECT_EQ(exits.size(), 0);
        EXPECT_EQ(d.setting("", "bRun"), "1");
        w->showMain();
        EXPECT_TRUE(w->isVisible());
        EXPECT_FALSE(w->windowState() & Qt::WindowMinimized);
        // "Hide" puts the window away the same way.
        action(*w, "Hide")->trigger();
        EXPECT_EQ(w->isVisible(), !tray);
        EXPECT_EQ(bool(w->windowState() & Qt::WindowMinimized), !tray);
    }
}

// Exit in process mode ends the service too; in service mode the service keeps running and
// the notice shows until the user ticks "Don't show again".
TEST(FrmMain, ExitUnloadsTheServiceProcessOrShowsTheServiceNotice)
{
    {
        Desk d;
        auto w = d.open();
        QSignalSpy controls(w.get(), &FrmMain::controlRequested);
        QSignalSpy exits(w.get(), &FrmMain::exitRequested);
        action(*w, "Exit")->trigger();
        ASSERT_EQ(controls.size(), 1);
        EXPECT_EQ(controls.at(0).at(0).toStringList(), QStringList({ "UNLOAD" }));
        EXPECT_EQ(exits.size(), 1);
        EXPECT_TRUE(d.boxes.shown.isEmpty());
        EXPECT_EQ(d.setting("", "bRun"), "0");
    }
    Desk d;
    for (const bool tick : { false, true, true }) {
        const int before = int(d.boxes.shown.size());
        auto w = d.open();
        w->setServiceMode(true);
        QSignalSpy controls(w.get(), &FrmMain::controlRequested);
        QSignalSpy exits(w.get(), &FrmMain::exitRequested);
        d.boxes.checkAnswer = tick;
        const bool noticeDue = d.setting("", "ServiceMSG") != "1";
        action(*w, "stExit")->trigger();
        EXPECT_EQ(controls.size(), 0);
        EXPECT_EQ(exits.size(), 1);
        EXPECT_EQ(int(d.boxes.shown.size()) - before, noticeDue ? 1 : 0);
        if (noticeDue) {
            EXPECT_EQ(d.boxes.shown.last().title, d.h.translation.entry(14));
            EXPECT_TRUE(d.boxes.shown.last().text.contains("Quorvel 1.1"));
            EXPECT_FALSE(d.boxes.shown.last().text.contains("<%S>"));
        }
        EXPECT_EQ(d.setting("", "ServiceMSG"), tick ? "1" : "0");
    }
}

TEST(FrmMain, PlacementTreeWidthAndSortArePersisted)
{
    Desk d;
    {
        auto w = d.open();
        EXPECT_EQ(w->size(), QSize(745, 432)) << "first start";
        // Within the offscreen platform's screen: wider ones are brought back onto it.
        w->setGeometry(40, 50, 700, 500);
        auto *header = w->findChild<QTableView *>("vbalGrid1")->horizontalHeader();
        // First start: caller column, ascending. Column 5 sorts by date and descends first.
        EXPECT_EQ(header->sortIndicatorSection(), CallsListModel::ColCaller);
        EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
        emit header->sectionClicked(CallsListModel::ColDateTime);
        EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
        w->exitApp();
    }
    EXPECT_EQ(d.setting("", "lWidth"), "10500");
    EXPECT_EQ(d.setting("", "lHeight"), "7500");
    EXPECT_EQ(d.setting("", "lCol"), "5");
    EXPECT_EQ(d.setting("", "g_sColOrder"), "DESC");
    EXPECT_EQ(d.setting("", "lState"), "0");
    {
        auto w = d.open();
        EXPECT_EQ(w->size(), QSize(700, 500));
        EXPECT_EQ(w->pos(), QPoint(40, 50));
        auto *header = w->findChild<QTableView *>("vbalGrid1")->horizontalHeader();
        EXPECT_EQ(header->sortIndicatorSection(), CallsListModel::ColDateTime);
        EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
        w->show();
        w->showMinimized();
        w->exitApp();
    }
    EXPECT_EQ(d.setting("", "lState"), "1");
    EXPECT_EQ(d.setting("", "lWidth"), "10500") << "a minimised window keeps its placement";
    auto w = d.open();
    EXPECT_FALSE(w->windowState() & Qt::WindowMinimized) << "comes back normal";
}

// Places and sizes from a settings file: a monitor since unplugged, hand-typed or absurd
// numbers. The window and its calendar open wholly on the screen there is; a size that makes
// no sense gives the first start's window.
TEST(FrmMain, StoredPlacementsOpenOnTheScreenThereIs)
{
    const QString huge = QStringLiteral("1000000000");
    const struct {
        const char *what;
        QString left, top, width, height; // twips
        QSize size;
    } cases[] = {
        { "on a monitor that is gone", "45000", "3000", "6000", "4500", { 400, 300 } },
        { "above and left of the screen", "-30000", "-600", "6000", "4500", { 400, 300 } },
        { "a billion everywhere", huge, huge, huge, huge, { 745, 432 } },
        { "no size", "1500", "1500", "0", "-15", { 745, 432 } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Desk d;
        d.setSetting("", "lLeft", c.left);
        d.setSetting("", "lTop", c.top);
        d.setSetting("", "lWidth", c.width);
        d.setSetting("", "lHeight", c.height);
        d.setSetting("Dater", "Left", c.left);
        d.setSetting("Dater", "Top", c.top);
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        auto w = d.open();
        EXPECT_EQ(w->size(), c.size);
        EXPECT_TRUE(area.contains(w->geometry())) << w->x() << "," << w->y();
        CalendarPicker picker(d.registry, QDate(2026, 1, 5));
        EXPECT_TRUE(area.contains(picker.geometry())) << picker.x() << "," << picker.y();
    }
}

TEST(FrmMain, DelFolderAsksAndEmptiesOnlyDayFoldersOfTheJournal)
{
    Desk d;
    d.h.addCalls(kNoon.date(), { call(1), call(2) });
    const QString today = d.h.dayFile(kNoon.date());
    auto w = d.open();
    ASSERT_TRUE(listed(*w));
    ASSERT_EQ(w->callsModel()->rowCount(), 2);

    d.boxes.confirmAnswer = false;
    action(*w, "DelFolder")->trigger();
    ASSERT_EQ(d.boxes.shown.size(), 1);
    EXPECT_EQ(d.boxes.shown[0].kind, "confirm");
    EXPECT_EQ(numbersIn(today).size(), 2);

    d.boxes.confirmAnswer = true;
    action(*w, "DelFolder")->trigger();
    EXPECT_EQ(numbersIn(today).size(), 0);
    ASSERT_TRUE(listed(*w));
    EXPECT_EQ(w->callsModel()->rowCount(), 0);

    // Nothing outside Data/Log: a relative climb, the journal's own folders, and a link that
    // leads out of it are refused with a message, and nothing is asked or deleted.
    QTemporaryDir outside;
    writeBytes(outside.path() + "/Data", call(9).bytes());
    QFile::link(outside.path(), d.h.home.path("Data/Log/2030"));
    writeBytes(d.h.home.path("Data/Data"), call(8).bytes());
    for (const QString &key : { QStringLiteral("/Data/Log/../../"), QStringLiteral("/Data/Log/"),
                                QStringLiteral("/Data/"), QStringLiteral("/Data/Log/2030/"),
                                QStringLiteral("Data/Log/2026/01/05/"),
                                QStringLiteral("/Data/Log/2026/01/05/../../../") }) {
        d.boxes.shown.clear();
        EXPECT_FALSE(w->deleteFolderRecords(key)) << key.toStdString();
        ASSERT_EQ(d.boxes.shown.size(), 1);
        EXPECT_EQ(d.boxes.shown[0].kind, "information");
    }
    EXPECT_EQ(fileBytes(outside.path() + "/Data").size(), CallRecord::kSize);
    EXPECT_EQ(fileBytes(d.h.home.path("Data/Data")).size(), CallRecord::kSize);
}

// The list shows the folder of the highlighted node however the highlight moved, and the
// day it shows is the one "DelFolder" empties.
TEST(FrmMain, TheListFollowsTheHighlightAndDelFolderEmptiesTheDayShown)
{
    Desk d;
    d.setSetting("Properties\\TabGeneral", "chkViewDiaryDir", "1");
    d.h.addCalls(QDate(2026, 1, 3), { call(4), call(5), call(6) });
    d.h.addCalls(kNoon.date(), { call(1), call(2) });
    auto w = d.open();
    w->show();
    auto *tree = w->findChild<FolderTree *>("vbalTreeView1");
    ASSERT_NE(tree, nullptr);
    tree->expandAll();
    tree->setFocus();
    const QString today = "/Data/Log/2026/01/05/";
    QTRY_COMPARE(w->callsModel()->rowCount(), 2);

    // Passing over the diary neither loads it nor opens its calendar.
    QTest::keyClick(tree, Qt::Key_Down);
    EXPECT_EQ(tree->currentItem(), tree->diaryNode());
    EXPECT_EQ(w->currentFolder(), today);
    EXPECT_EQ(w->findChild<CalendarPicker *>("frmDater"), nullptr);

    // The highlight is on the diary; the list shows today, and today is what is emptied.
    d.boxes.confirmAnswer = true;
    action(*w, "DelFolder")->trigger();
    EXPECT_EQ(numbersIn(d.h.dayFile(kNoon.date())).size(), 0);
    EXPECT_EQ(numbersIn(d.h.dayFile(QDate(2026, 1, 3))).size(), 3);
    QTRY_COMPARE(w->callsModel()->rowCount(), 0);

    const struct {
        Qt::Key key;
        const char *folder;
        int rows;
    } steps[] = {
        { Qt::Key_Down, "/Data/Log/2026/", 0 },       { Qt::Key_Down, "/Data/Log/2026/01/", 0 },
        { Qt::Key_Down, "/Data/Log/2026/01/03/", 3 }, { Qt::Key_Down, "/Data/Log/2026/01/05/", 0 },
        { Qt::Key_Up, "/Data/Log/2026/01/03/", 3 },   { Qt::Key_Home, "/Data/", 0 }
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.folder);
        QTest::keyClick(tree, step.key);
        EXPECT_EQ(FolderTree::keyOf(tree->currentItem()), step.folder);
        QTRY_COMPARE(w->currentFolder(), QString::fromLatin1(step.folder));
        QTRY_COMPARE(w->callsModel()->rowCount(), step.rows);
    }
}

// The today node follows the clock: after midnight it shows the new day's calls.
TEST(FrmMain, TodayNodeMovesAtMidnight)
{
    Desk d;
    d.clock.set(QDateTime(QDate(2026, 1, 5), QTime(23, 59, 59)));
    d.h.addCalls(QDate(2026, 1, 5), { call(1) });
    d.h.addCalls(QDate(2026, 1, 6), { call(2), call(3) });
    auto w = d.open();
    EXPECT_EQ(w->currentFolder(), "/Data/Log/2026/01/05/");
    ASSERT_TRUE(listed(*w));
    EXPECT_EQ(w->callsModel()->rowCount(), 1);

    d.clock.set(QDateTime(QDate(2026, 1, 6), QTime(0, 0, 1)));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return w->currentFolder() == "/Data/Log/2026/01/06/"; }, 5000));
    ASSERT_TRUE(listed(*w));
    EXPECT_EQ(w->callsModel()->rowCount(), 2);
    EXPECT_TRUE(QDir(d.h.home.path("Data/Log/2026/01/06")).exists());
    EXPECT_TRUE(panel(*w, 3).contains(" - "));
}

TEST(FrmMain, DiaryNodeOpensTheCalendarAndLoadsThePickedDay)
{
    Desk d;
    d.h.addCalls(QDate(2026, 1, 3), { call(4), call(5), call(6) });
    d.setSetting("Dater", "Left", "1500");
    d.setSetting("Dater", "Top", "3000");
    auto w = d.open();
    auto *tree = w->findChild<FolderTree *>("vbalTreeView1");
    ASSERT_NE(tree, nullptr);
    emit tree->itemClicked(tree->diaryNode(), 0);
    CalendarPicker *picker = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (picker = w->findChild<CalendarPicker *>("frmDater")) != nullptr; }, 2000));
    EXPECT_EQ(picker->pos(), QPoint(100, 200));
    emit picker->calendar()->activated(QDate(2026, 1, 3));
    EXPECT_EQ(w->currentFolder(), "/Data/Log/2026/01/03/");
    ASSERT_TRUE(listed(*w));
    EXPECT_EQ(w->callsModel()->rowCount(), 3);
}

TEST(FrmMain, TrayEvents)
{
    Desk d;
    auto w = d.open();
    QSignalSpy balloons(w.get(), &FrmMain::balloonRequested);
    QSignalSpy controller(w.get(), &FrmMain::callControlRequested);
    w->setStarting(true);
    w->trayLeftClicked();
    ASSERT_EQ(balloons.size(), 1);
    EXPECT_EQ(balloons[0][1].toString(), d.h.translation.entry(18));
    EXPECT_FALSE(w->isVisible());
    w->setStarting(false);
    w->trayLeftClicked();
    EXPECT_TRUE(w->isVisible());
    w->hide();
    w->setCallStatus("INCOME");
    w->trayBalloonClicked();
    ASSERT_EQ(controller.size(), 1);
    EXPECT_FALSE(controller[0][0].toBool());
    EXPECT_FALSE(w->isVisible());
    w->setCallStatus("NOTHING");
    w->trayBalloonClicked();
    EXPECT_TRUE(w->isVisible());
}

// The service asks for a reload at the end of every call and a remote caller at every key:
// however many requests come while the day is read, it is read again once, not once each.
TEST(FrmMainCalls, ABurstOfReloadsReadsTheDayAtMostTwice)
{
    Desk d;
    QList<CallRecord> calls;
    for (int i = 1; i <= 500; ++i)
        calls.append(call(i));
    d.h.addCalls(kNoon.date(), calls);
    auto w = d.open();
    ASSERT_TRUE(listed(*w));
    ASSERT_EQ(w->callsModel()->rowCount(), 500);

    d.h.addCalls(kNoon.date(), { call(501) });
    QSignalSpy resets(w->callsModel(), &QAbstractItemModel::modelReset);
    for (int i = 0; i < 1000; ++i)
        w->reloadCalls();
    ASSERT_TRUE(listed(*w));
    EXPECT_LE(resets.size(), 2);
    EXPECT_EQ(w->callsModel()->rowCount(), 501) << "the newest request is the one read";
}

// A big day is read behind the window: the window is there at once and its calls follow.
TEST(FrmMainCalls, TheWindowShowsBeforeABigDayIsRead)
{
    Desk d;
    const QByteArray one = call(1).bytes();
    QByteArray bytes;
    for (int i = 0; i < 20000; ++i)
        bytes.append(one);
    writeBytes(d.h.dayFile(kNoon.date()), bytes);
    auto w = d.open();
    EXPECT_EQ(w->callsModel()->rowCount(), 0) << "the constructor reads no calls";
    EXPECT_TRUE(w->findChild<QProgressBar *>("vbalProgressBar1")->isVisibleTo(w.get()));
    w->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    ASSERT_TRUE(listed(*w));
    EXPECT_EQ(w->callsModel()->rowCount(), 20000);
    EXPECT_FALSE(w->findChild<QProgressBar *>("vbalProgressBar1")->isVisibleTo(w.get()));
}

// A day file that is not whole records: its calls are shown, the user is told once what is
// wrong with it, and the file stays as it was.
TEST(FrmMainCalls, ADamagedDayIsReportedOnceAndItsCallsShown)
{
    Desk d;
    // Three records of control bytes, which no text has, and a torn tail.
    const QByteArray bytes = call(1).bytes() + QByteArray(3 * CallRecord::kSize, '\x01')
        + call(2).bytes() + call(3).bytes().left(120);
    const QString file = d.h.dayFile(kNoon.date());
    writeBytes(file, bytes);
    auto w = d.open();
    ASSERT_TRUE(listed(*w));
    EXPECT_EQ(w->callsModel()->rowCount(), 2);
    ASSERT_EQ(d.boxes.shown.size(), 1);
    EXPECT_EQ(d.boxes.shown[0].kind, "information");
    EXPECT_TRUE(d.boxes.shown[0].text.contains(file)) << d.boxes.shown[0].text.toStdString();
    EXPECT_EQ(panel(*w, 4), d.h.translation.entry(963));
    EXPECT_EQ(fileBytes(file), bytes);

    // The end of the next call reloads the day: the user has been told already.
    w->reloadCalls();
    ASSERT_TRUE(listed(*w));
    EXPECT_EQ(d.boxes.shown.size(), 1);
    EXPECT_EQ(panel(*w, 4), d.h.translation.entry(963));
    EXPECT_EQ(fileBytes(file), bytes);

    // Once the file is whole again the panel has nothing more to say.
    writeBytes(file, call(1).bytes());
    w->reloadCalls();
    ASSERT_TRUE(listed(*w));
    EXPECT_EQ(panel(*w, 4), "");
    EXPECT_EQ(w->callsModel()->rowCount(), 1);
}
