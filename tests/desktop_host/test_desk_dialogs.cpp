// Dialogs in the whole desktop program: each blocks only the window it was opened over, so a
// call's popup and controller take the user's clicks meanwhile; the greeting creator hands its
// new greeting to the window that opened it; Help and F1 open the manual at the window's section;
// under Wayland calls come as desktop notifications and windows keep only their size.
#include "controls/audio/AudioFile.h"
#include "controls/audio/RecordingWave.h"
#include "desktop/contacts/FrmContact.h"
#include "desktop/contacts/FrmContactList.h"
#include "desktop/help/RecordingHelpBrowser.h"
#include "desktop/host/DeskApp.h"
#include "desktop/host/FrmProc.h"
#include "desktop/host/ServiceProxy.h"
#include "desktop/host/StartupProbe.h"
#include "desktop/journal/FrmMain.h"
#include "desktop/journal/FrmSearch.h"
#include "desktop/journal/PresetFileDialogs.h"
#include "desktop/journal/PresetMessageBoxes.h"
#include "desktop/layout/WindowSystem.h"
#include "desktop/notify/FrmLineDisplay.h"
#include "desktop/notify/FrmMessenger.h"
#include "desktop/notify/RecordingNotifier.h"
#include "desktop/settings/FrmEvents.h"
#include "desktop/settings/FrmProperties.h"
#include "desktop/settings/PresetColourDialogs.h"
#include "desktop/tools/FrmDialer.h"
#include "desktop/tools/FrmGreetCreator.h"
#include "desktop/tools/FrmLog.h"
#include "desktop/tools/FrmTranser.h"
#include "shared/channel/Channel.h"
#include "shared/channel/ChannelMessage.h"
#include "shared/channel/LoopbackChannelFactory.h"
#include "shared/common/Clock.h"
#include "shared/settings/RegistryRoutines.h"
#include "shared/settings/SettingsCatalogue.h"
#include "tests/desktop_host/ProxyRig.h"
#include "tests/support/GtestQtWaits.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TempHome.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <QWindow>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace quorvel::test {
namespace {

namespace cat = catalogue;

class ReadyProbe final : public StartupProbe {
public:
    QString firstPlaybackDevice() override { return QStringLiteral("null"); }
    bool speechEngineInstalled() override { return true; }
};

// Every mouse press that reaches a widget, with the window it went to.
class PressWatch final : public QObject {
public:
    // A filter on the application sees events for every object; the destructor removes it so it
    // cannot outlive the watch.
    PressWatch() { qApp->installEventFilter(this); }
    ~PressWatch() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Records the top-level window of whichever widget got the press, and returns false so the
        // press is still delivered normally.
        if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType())
            windows.append(static_cast<QWidget *>(watched)->window());
        return false;
    }
    QList<QWidget *> windows;
};

// A click as the windowing system delivers it: a window that a dialog blocks never gets it.
bool takesClick(QWidget *target)
{
    // A widget that was never shown has no native window and cannot take a click.
    QWindow *window = target->window()->windowHandle();
    if (!window)
        return false;
    PressWatch watch;
    // The target's centre is mapped to global coordinates and then into its top-level window's
    // coordinates.
    const QPoint at = window->mapFromGlobal(target->mapToGlobal(target->rect().center()));
    // The click goes to the QWindow, the path on which a modal dialog's blocking applies, instead
    // of straight to the widget.
    QTest::mouseClick(window, Qt::LeftButton, {}, at);
    // True only if some press reached a widget inside the target's own window.
    return watch.windows.contains(target->window());
}

// The desktop program on loopback channels; the test holds the service's ends.
struct Program {
    // `placesWindows`: false for a Wayland session. `setUp` writes settings before the start.
    explicit Program(bool placesWindows = true,
                     const std::function<void(RegistryRoutines &)> &setUp = {})
        : home(tmp.home())
        , settings(home.settingsFile())
        , desk({ home, channels, launcher, manager, notifier, probe, clock, boxes,
                 tmp.runtime() + "/quordesk.lock", &wave, &files, &colours, nullptr, &help,
                 placesWindows, &callNotes })
    {
        // `desk` is built in the initializer list, but the directories, settings and service
        // channels are all prepared here before `desk.start` at the end.
        home.ensure();
        // Sound files go to a temporary directory; the destructor unsets the variable so it does
        // not reach later tests.
        qputenv("QUORVEL_AUDIO_DIR", QFile::encodeName(sound.path()));
        cat::write(settings, cat::kFirstStartDone, true);
        // These settings make a call bring up the popup and the controller, and the popup is set
        // neither to animate nor to close by itself, so the tests decide when it goes.
        cat::write(settings, cat::kShowCall, true);
        cat::write(settings, cat::kCallDisplayStyle, 0);
        cat::write(settings, cat::kShowLineControl, true);
        cat::write(settings, cat::kPopupAnimate, false);
        cat::write(settings, cat::kPopupAutoClose, false);
        // The line service's ends: its control channel, and the line commands it takes.
        speech->openChannel(405);
        commands->openChannel(408);
        // Runs after the defaults above, so it can override them, and before `start`, so the
        // program reads its values.
        if (setUp)
            setUp(settings);
        desk.start({});
        // An EXPECT here because ASSERT cannot return from a constructor.
        EXPECT_TRUE(QTest::qWaitFor([this] { return desk.mainWindow() != nullptr; }));
    }
    ~Program() { qunsetenv("QUORVEL_AUDIO_DIR"); }

    void serviceSends(int channel, const QStringList &fields)
    {
        // Polls until the service's end can open `channel`, then sends; every call opens the
        // channel again.
        ASSERT_TRUE(QTest::qWaitFor([&] { return events->openChannel(channel); }));
        events->sendText(ChannelMessage::join(fields));
    }
    FrmMain &main() { return *desk.mainWindow(); }
    void trigger(QWidget &window, const char *action)
    {
        auto *a = window.findChild<QAction *>(QLatin1String(action));
        ASSERT_NE(a, nullptr) << action;
        // Triggering a disabled action does nothing, so it is asserted enabled to make a silent
        // no-op fail.
        ASSERT_TRUE(a->isEnabled()) << action;
        a->trigger();
    }
    // Counts every "AnswerMachine" the program sent on 408, so a test compares the count before
    // and after a click.
    int answersSent() const { return channels.sent(408).count(QStringLiteral("AnswerMachine")); }

    TempHome tmp;
    QTemporaryDir sound;
    DataHome home;
    RegistryRoutines settings;
    LoopbackChannelFactory channels;
    RecordingLineLauncher launcher;
    RecordingServiceManager manager;
    RecordingNotifier notifier { true };
    // The desktop notifications that announce calls under Wayland.
    RecordingNotifier callNotes { false };
    ReadyProbe probe;
    SystemClock clock;
    PresetMessageBoxes boxes;
    RecordingWave wave;
    PresetFileDialogs files;
    PresetColourDialogs colours;
    RecordingHelpBrowser help;
    // Declared after `channels`, which creates them, and before `desk`, which is built last.
    std::unique_ptr<Channel> speech = channels.create();
    std::unique_ptr<Channel> commands = channels.create();
    std::unique_ptr<Channel> events = channels.create();
    DeskApp desk;
};

struct DialogCase {
    const char *what;
    // Opens the dialog as the user does.
    std::function<QWidget *(Program &)> open;
    // The window it was opened over, which it blocks; null for a modeless one.
    std::function<QWidget *(Program &)> owner;
    // Another window that stays usable beside it; null for none.
    std::function<QWidget *(Program &)> alsoFree;
};

TEST(DialogsDuringACall, BlockOnlyTheirOwnWindowAndLeaveThePopupAndControllerUsable)
{
    Program p;
    ASSERT_NE(p.desk.mainWindow(), nullptr);
    const auto none = [](Program &) -> QWidget * { return nullptr; };
    const auto mainWindow = [](Program &q) -> QWidget * { return q.desk.mainWindow(); };
    const std::vector<DialogCase> cases {
        { "properties, and the journal viewer opened from it",
          [](Program &q) -> QWidget * {
              // Properties opens first, then its "cmdDisplayLog" button opens the journal viewer,
              // which the case expects to stay usable.
              q.trigger(q.main(), "Properties");
              FrmProperties *properties = q.desk.properties();
              if (properties)
                  properties->findChild<QPushButton *>("cmdDisplayLog")->click();
              return properties;
          },
          mainWindow, [](Program &q) -> QWidget * { return q.desk.logViewer(); } },
        { "events, modal from the toolbar",
          [](Program &q) -> QWidget * {
              q.trigger(q.main(), "tbrEvents");
              return q.desk.eventsWindow();
          },
          mainWindow, none },
        { "contact editor from the contacts window",
          [](Program &q) -> QWidget * {
              q.trigger(q.main(), "Contacts");
              if (q.desk.contactList())
                  q.trigger(*q.desk.contactList(), "tbrNewContact");
              return q.desk.contactEditor();
          },
          [](Program &q) -> QWidget * { return q.desk.contactList(); }, mainWindow },
        { "contact editor for a caller of the calls list",
          [](Program &q) -> QWidget * {
              emit q.main().contactEditRequested("ALICE", "5550101");
              return q.desk.contactEditor();
          },
          mainWindow, [](Program &q) -> QWidget * { return q.desk.contactList(); } },
        { "translation editor",
          [](Program &q) -> QWidget * {
              q.trigger(q.main(), "Translation");
              return q.desk.translationEditor();
          },
          none, mainWindow },
    };

    // Each case starts a new incoming call and ends it with Idle, so every dialog is opened during
    // a call.
    for (const DialogCase &c : cases) {
        SCOPED_TRACE(c.what);
        p.serviceSends(407, { "Tapi_Incomming", "0", "False" });
        FrmMessenger *popup = p.desk.popup();
        ASSERT_NE(popup, nullptr);
        QTRY_VERIFY(popup->isVisible());
        QTRY_VERIFY(p.desk.callController() && p.desk.callController()->isVisible());

        // The QPointer turns null if the dialog is deleted on close, so the closing check below
        // holds either way.
        const QPointer<QWidget> dialog = c.open(p);
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(dialog->isVisible());
        QWidget *owner = c.owner(p);
        if (owner) {
            // Window-modal blocks only the window it was opened over and that window's parents,
            // leaving the popup and controller free.
            EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
            EXPECT_EQ(dialog->parentWidget(), owner);
            EXPECT_FALSE(takesClick(owner)) << "the window it belongs to waits for it";
        } else {
            EXPECT_EQ(dialog->windowModality(), Qt::NonModal);
        }
        EXPECT_TRUE(takesClick(dialog));
        if (QWidget *free = c.alsoFree(p)) {
            EXPECT_TRUE(free->isVisible());
            EXPECT_TRUE(takesClick(free)) << free->objectName().toStdString();
        }

        // The user takes the call over from the controller, then sends the popup away.
        const int answers = p.answersSent();
        auto *answer = p.desk.callController()->findChild<QToolButton *>("cmdAnswerMachine");
        ASSERT_TRUE(answer->isEnabled());
        EXPECT_TRUE(takesClick(answer));
        EXPECT_EQ(p.answersSent(), answers + 1);
        EXPECT_TRUE(takesClick(popup));
        EXPECT_FALSE(popup->isVisible());

        // The journal viewer opened from Properties is closed before Properties itself.
        if (FrmLog *viewer = p.desk.logViewer())
            viewer->close();
        dialog->close();
        QTRY_VERIFY(!dialog || !dialog->isVisible());
        // Idle is sent on both 410 and 407, and the loop waits until the proxy reports "NOTHING"
        // before the next case.
        p.serviceSends(410, { "Tapi_Idle", "0", "0" });
        p.serviceSends(407, { "Tapi_Idle", "0", "0" });
        QTRY_COMPARE(p.desk.proxy().callStatus(), QStringLiteral("NOTHING"));
    }
}

// A rendering of the speech engine, as the service would leave it.
void writeGreeting(const QString &path)
{
    // 4000 samples at 8000 Hz are half a second of mono 16-bit audio.
    std::vector<float> samples(4000, 0.25f);
    ASSERT_TRUE(AudioFile::writeWav(path, AudioFile::toPcm16(samples), 8000, 1).ok());
}

struct CreatorCase {
    const char *what;
    // Opens the window and asks it for a new greeting; its greeting list.
    std::function<QComboBox *(Program &)> openAndAsk;
    std::function<QWidget *(Program &)> opener;
};

// The existing "hello" differs from the new "Hello" only in case, so the list must pick the exact
// name rather than a case-insensitive match.
TEST(GreetingCreatorInTheProgram, TheNewGreetingIsChosenByItsExactNameWhereItWasAskedFor)
{
    Program p;
    ASSERT_NE(p.desk.mainWindow(), nullptr);
    const std::vector<CreatorCase> cases {
        { "contact editor",
          [](Program &q) -> QComboBox * {
              emit q.main().contactEditRequested("ALICE", "5550101");
              FrmContact *editor = q.desk.contactEditor();
              editor->findChild<QRadioButton *>("ptnSpecAnswer")->click();
              editor->findChild<QAction *>("tbrNewGreeting")->trigger();
              return editor->findChild<QComboBox *>("CmbGreetsMessages");
          },
          [](Program &q) -> QWidget * { return q.desk.contactEditor(); } },
        { "events",
          [](Program &q) -> QComboBox * {
              q.trigger(q.main(), "tbrEvents");
              FrmEvents *events = q.desk.eventsWindow();
              auto *answering = events->findChild<QCheckBox *>("chkRunAnsIfNotAnswered");
              if (!answering->isChecked())
                  answering->click();
              events->findChild<QToolButton *>("greetingNew")->click();
              return events->findChild<QComboBox *>("CmbGreetsMessages");
          },
          [](Program &q) -> QWidget * { return q.desk.eventsWindow(); } },
    };

    const QString greets = p.home.greetsDir();
    QDir().mkpath(greets);
    for (const CreatorCase &c : cases) {
        SCOPED_TRACE(c.what);
        // Only the case tells the new greeting from the one already there.
        for (const char *name : { "Away", "hello", "Hello" })
            QFile::remove(greets + "/" + QLatin1String(name) + ".wav");
        writeGreeting(greets + "/Away.wav");
        writeGreeting(greets + "/hello.wav");

        QComboBox *list = c.openAndAsk(p);
        ASSERT_NE(list, nullptr);
        FrmGreetCreator *creator = p.desk.greetingCreator();
        ASSERT_NE(creator, nullptr);
        EXPECT_EQ(creator->parentWidget(), c.opener(p));
        EXPECT_EQ(creator->windowModality(), Qt::WindowModal);
        // "Away" is chosen first, so a current text of "Hello" afterwards can only come from the
        // new greeting being picked.
        list->setCurrentIndex(list->findText("Away"));

        creator->findChild<QRadioButton *>("ptnTTS")->click();
        creator->findChild<QTextEdit *>("txtTTS")->setPlainText("Hello, please call later.");
        creator->findChild<QPushButton *>("cmdCreateGreeting")->click();
        // Creating starts a render; the test writes the file the speech engine would leave, and
        // the creator then stops waiting.
        ASSERT_TRUE(creator->renderPending());
        writeGreeting(creator->speechWorkFile());
        QTRY_VERIFY(!creator->renderPending());
        creator->findChild<QLineEdit *>("txtGreetingName")->setText("Hello");
        creator->findChild<QPushButton *>("cmdOK")->click();
        // The creator is gone once OK is handled, and its greeting has reached the list.
        QTRY_VERIFY(p.desk.greetingCreator() == nullptr);

        EXPECT_EQ(list->currentText(), "Hello");
        EXPECT_NE(list->findText("hello"), -1);
        // The opener is closed so the next case opens its own window fresh.
        c.opener(p)->close();
    }
}

} // namespace
} // namespace quorvel::test

namespace quorvel::test {
namespace {

enum class HelpBy { Menu, F1, Button };

struct HelpCase {
    const char *what;
    std::function<QWidget *(Program &)> open;
    HelpBy by;
    // The menu command, for HelpBy::Menu.
    const char *action;
    const char *anchor;
};

// A tab of -1 leaves whichever tab the menu action chose.
QWidget *openEventsAt(Program &q, const char *action, int tab)
{
    q.trigger(q.main(), action);
    FrmEvents *events = q.desk.eventsWindow();
    if (events && tab >= 0)
        events->findChild<QTabWidget *>("tabEvents")->setCurrentIndex(tab);
    return events;
}

TEST(HelpInTheProgram, EveryWindowOpensTheManualAtItsOwnSection)
{
    Program p;
    ASSERT_NE(p.desk.mainWindow(), nullptr);
    const auto mainWindow = [](Program &q) -> QWidget * { return q.desk.mainWindow(); };
    // Wraps a main-window action and the getter for the window it opens into one opener.
    const auto byAction = [](const char *action, std::function<QWidget *(Program &)> window) {
        return [action, window](Program &q) -> QWidget * {
            q.trigger(q.main(), action);
            return window(q);
        };
    };
    const std::vector<HelpCase> cases {
        { "main window, Help menu", mainWindow, HelpBy::Menu, "Help", "dialog-main" },
        { "main window, support", mainWindow, HelpBy::Menu, "support", "troubleshooting" },
        { "main window, F1", mainWindow, HelpBy::F1, nullptr, "dialog-main" },
        { "events on answering, Help button",
          [](Program &q) { return openEventsAt(q, "AnsweringMode", -1); }, HelpBy::Button, nullptr,
          "events-answering" },
        { "events on incoming calls, Help button",
          [](Program &q) { return openEventsAt(q, "Events", -1); }, HelpBy::Button, nullptr,
          "events-incoming" },
        { "events on advanced, Help button",
          [](Program &q) { return openEventsAt(q, "Events", 2); }, HelpBy::Button, nullptr,
          "events-advanced" },
        { "events on advanced, F1", [](Program &q) { return openEventsAt(q, "Events", 2); },
          HelpBy::F1, nullptr, "events-advanced" },
        { "properties, F1",
          byAction("Properties", [](Program &q) -> QWidget * { return q.desk.properties(); }),
          HelpBy::F1, nullptr, "dialog-properties" },
        { "contacts, F1",
          byAction("Contacts", [](Program &q) -> QWidget * { return q.desk.contactList(); }),
          HelpBy::F1, nullptr, "dialog-contacts" },
        { "contact editor, F1",
          [](Program &q) -> QWidget * {
              emit q.main().contactEditRequested("ALICE", "5550101");
              return q.desk.contactEditor();
          },
          HelpBy::F1, nullptr, "dialog-contact" },
        { "search, F1",
          byAction("Search", [](Program &q) -> QWidget * { return q.desk.searchWindow(); }),
          HelpBy::F1, nullptr, "dialog-search" },
        { "dialer, F1", byAction("Dialer", [](Program &q) -> QWidget * { return q.desk.dialer(); }),
          HelpBy::F1, nullptr, "dialog-dialer" },
        { "translation editor, F1",
          byAction("Translation",
                   [](Program &q) -> QWidget * { return q.desk.translationEditor(); }),
          HelpBy::F1, nullptr, "dialog-translation-editor" },
        { "journal viewer, F1",
          [](Program &q) -> QWidget * {
              q.desk.showLogViewer();
              return q.desk.logViewer();
          },
          HelpBy::F1, nullptr, "dialog-journal-viewer" },
        { "service manager, F1",
          [](Program &q) -> QWidget * {
              q.desk.showServiceManager();
              return q.desk.serviceManagerWindow();
          },
          HelpBy::F1, nullptr, "dialog-service-manager" },
    };

    for (const HelpCase &c : cases) {
        SCOPED_TRACE(c.what);
        const QPointer<QWidget> window = c.open(p);
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(window->isVisible());
        // Comparing against the count taken before makes each case open the manual exactly once.
        const qsizetype before = p.help.anchors().size();
        switch (c.by) {
        case HelpBy::Menu:
            p.trigger(*window, c.action);
            break;
        case HelpBy::F1:
            // The key goes to the window the user is in, not to the one it was opened over.
            window->activateWindow();
            // Polls until the window is active, so F1 goes to it and not to the window it was
            // opened over.
            QTRY_VERIFY(QApplication::activeWindow() == window);
            QTest::keyClick(window, Qt::Key_F1);
            break;
        case HelpBy::Button: {
            auto *help = window->findChild<QPushButton *>("cmdHelp");
            ASSERT_NE(help, nullptr);
            ASSERT_TRUE(help->isEnabled());
            help->click();
            break;
        }
        }
        ASSERT_EQ(p.help.anchors().size(), before + 1);
        EXPECT_EQ(p.help.anchors().last(), QLatin1String(c.anchor));
        // The main window stays open for the cases after it.
        if (window != p.desk.mainWindow()) {
            window->close();
            QTRY_VERIFY(!window || !window->isVisible());
        }
    }
    // The manual opened each time: nobody was told otherwise.
    for (const PresetMessageBoxes::Shown &box : std::as_const(p.boxes.shown))
        EXPECT_FALSE(box.text.contains("manual")) << box.text.toStdString();
}

TEST(HelpInTheProgram, AManualThatCannotBeOpenedIsExplainedToTheUser)
{
    Program p;
    ASSERT_NE(p.desk.mainWindow(), nullptr);
    // The help browser now reports failure; the anchor is still recorded, and an information box
    // that mentions the manual must follow.
    p.help.setOpens(false);
    p.trigger(p.main(), "Help");
    ASSERT_EQ(p.help.anchors(), QStringList { "dialog-main" });
    ASSERT_FALSE(p.boxes.shown.isEmpty());
    EXPECT_EQ(p.boxes.shown.last().kind, "information");
    EXPECT_TRUE(p.boxes.shown.last().text.contains("manual"));
}

} // namespace
} // namespace quorvel::test

namespace quorvel::test {
namespace {

TEST(WindowSystem, OnlyUnderWaylandWindowsCannotPlaceThemselves)
{
    const struct {
        const char *platform;
        bool places;
    } cases[] = {
        { "xcb", true },      { "offscreen", true },    { "eglfs", true },
        { "wayland", false }, { "wayland-egl", false }, { "wayland-xcomposite-egl", false },
    };
    // Only platform names starting with "wayland" report that windows cannot place themselves.
    for (const auto &c : cases)
        EXPECT_EQ(WindowSystem::placesWindows(QString::fromLatin1(c.platform)), c.places)
            << c.platform;
}

// Under Wayland the popup could not slide into its corner and a stored place would be ignored:
// the call is a desktop notification, the main window takes its stored size only, and the place
// an X session stored survives the Wayland one.
TEST(WindowSystem, UnderWaylandCallsAreNotificationsAndWindowsKeepOnlyTheirSize)
{
    const QPoint storedAt(60, 40);
    const QSize storedSize(420, 320);
    for (const bool places : { true, false }) {
        SCOPED_TRACE(places ? "X11" : "Wayland");
        // Geometry is stored in twips, pixels times 15, before the program starts and reads it.
        Program p(places, [&](RegistryRoutines &s) {
            cat::write(s, cat::kWindowLeft, storedAt.x() * 15);
            cat::write(s, cat::kWindowTop, storedAt.y() * 15);
            cat::write(s, cat::kWindowWidth, storedSize.width() * 15);
            cat::write(s, cat::kWindowHeight, storedSize.height() * 15);
        });
        ASSERT_NE(p.desk.mainWindow(), nullptr);
        FrmMain &main = p.main();
        EXPECT_EQ(main.geometry().size(), storedSize);
        // The stored size always applies; the stored place only applies where windows place
        // themselves.
        EXPECT_EQ(main.geometry().topLeft() == storedAt, places);

        p.serviceSends(407, { "Tapi_Incomming", "0", "False" });
        p.serviceSends(409, { "Tapi_CID", "0", "ALICE", "5550101", "Alice", "", "", "", "" });
        FrmMessenger *popup = p.desk.popup();
        ASSERT_NE(popup, nullptr);
        if (places) {
            QTRY_VERIFY(popup->isVisible());
            EXPECT_TRUE(p.callNotes.balloons().isEmpty());
        } else {
            // Under Wayland the notification carries both the caller's name and number, and the
            // popup stays hidden.
            QTRY_VERIFY(!p.callNotes.balloons().isEmpty()
                        && p.callNotes.balloons().last().text.contains("Alice"));
            EXPECT_TRUE(p.callNotes.balloons().last().text.contains("5550101"));
            EXPECT_FALSE(popup->isVisible());
        }

        // The window moved by the compositor reports a place that is none.
        main.move(storedAt + QPoint(200, 100));
        main.resize(storedSize + QSize(10, 10));
        main.exitApp();
        // The width is saved in both sessions: 420 + 10 = 430 pixels.
        QTRY_COMPARE(cat::readNumber(p.settings, cat::kWindowWidth) / 15, storedSize.width() + 10);
        const int left = cat::readNumber(p.settings, cat::kWindowLeft) / 15;
        // Under Wayland the left edge keeps the X session's value; under X11 it takes the moved
        // place.
        EXPECT_EQ(left == storedAt.x(), !places) << left;
    }
}

// In a real Wayland session (the desk_wayland test runs this under weston): the platform Qt
// runs on is taken for one where windows cannot place themselves, and the program's windows
// come up with the call announced by a notification.
TEST(WaylandSession, TheSessionIsRecognisedAndACallComesAsANotification)
{
    const QString platform = QGuiApplication::platformName();
    // Outside a Wayland session there is nothing to check, so the test skips instead of failing.
    if (!platform.startsWith("wayland"))
        GTEST_SKIP() << "not a Wayland session (" << platform.toStdString()
                     << "); the desk_wayland test runs this under a compositor";
    const bool places = WindowSystem::placesWindows(platform);
    EXPECT_FALSE(places) << platform.toStdString();
    // The program is started with what WindowSystem decided for this platform, as it would be in
    // real use.
    Program p(places);
    ASSERT_NE(p.desk.mainWindow(), nullptr);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(p.desk.mainWindow()));
    p.serviceSends(407, { "Tapi_Incomming", "0", "False" });
    p.serviceSends(409, { "Tapi_CID", "0", "ALICE", "5550101", "Alice", "", "", "", "" });
    QTRY_VERIFY(!p.callNotes.balloons().isEmpty()
                && p.callNotes.balloons().last().text.contains("Alice"));
    EXPECT_FALSE(p.desk.popup()->isVisible());
    // The call controller still comes, where the compositor puts it.
    QTRY_VERIFY(p.desk.callController() && p.desk.callController()->isVisible());
}

} // namespace
} // namespace quorvel::test
