// Dialogs in the whole desktop program: each blocks only the window it was opened over, so a
// call's popup and controller take the user's clicks meanwhile; the greeting creator hands its
// new greeting to the window that opened it.
#include "controls/audio/AudioFile.h"
#include "controls/audio/RecordingWave.h"
#include "desktop/contacts/FrmContact.h"
#include "desktop/contacts/FrmContactList.h"
#include "desktop/host/DeskApp.h"
#include "desktop/host/ServiceProxy.h"
#include "desktop/host/StartupProbe.h"
#include "desktop/journal/FrmMain.h"
#include "desktop/journal/PresetFileDialogs.h"
#include "desktop/journal/PresetMessageBoxes.h"
#include "desktop/notify/FrmLineDisplay.h"
#include "desktop/notify/FrmMessenger.h"
#include "desktop/notify/RecordingNotifier.h"
#include "desktop/settings/FrmEvents.h"
#include "desktop/settings/FrmProperties.h"
#include "desktop/settings/PresetColourDialogs.h"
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
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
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
    PressWatch() { qApp->installEventFilter(this); }
    ~PressWatch() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType())
            windows.append(static_cast<QWidget *>(watched)->window());
        return false;
    }
    QList<QWidget *> windows;
};

// A click as the windowing system delivers it: a window that a dialog blocks never gets it.
bool takesClick(QWidget *target)
{
    QWindow *window = target->window()->windowHandle();
    if (!window)
        return false;
    PressWatch watch;
    const QPoint at = window->mapFromGlobal(target->mapToGlobal(target->rect().center()));
    QTest::mouseClick(window, Qt::LeftButton, {}, at);
    return watch.windows.contains(target->window());
}

// The desktop program on loopback channels; the test holds the service's ends.
struct Program {
    Program()
        : home(tmp.home())
        , settings(home.settingsFile())
        , desk({ home, channels, launcher, manager, notifier, probe, clock, boxes,
                 tmp.runtime() + "/quordesk.lock", &wave, &files, &colours })
    {
        home.ensure();
        qputenv("QUORVEL_AUDIO_DIR", QFile::encodeName(sound.path()));
        cat::write(settings, cat::kFirstStartDone, true);
        cat::write(settings, cat::kShowCall, true);
        cat::write(settings, cat::kCallDisplayStyle, 0);
        cat::write(settings, cat::kShowLineControl, true);
        cat::write(settings, cat::kPopupAnimate, false);
        cat::write(settings, cat::kPopupAutoClose, false);
        // The line service's ends: its control channel, and the line commands it takes.
        speech->openChannel(405);
        commands->openChannel(408);
        desk.start({});
        EXPECT_TRUE(QTest::qWaitFor([this] { return desk.mainWindow() != nullptr; }));
    }
    ~Program() { qunsetenv("QUORVEL_AUDIO_DIR"); }

    void serviceSends(int channel, const QStringList &fields)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return events->openChannel(channel); }));
        events->sendText(ChannelMessage::join(fields));
    }
    FrmMain &main() { return *desk.mainWindow(); }
    void trigger(QWidget &window, const char *action)
    {
        auto *a = window.findChild<QAction *>(QLatin1String(action));
        ASSERT_NE(a, nullptr) << action;
        ASSERT_TRUE(a->isEnabled()) << action;
        a->trigger();
    }
    int answersSent() const { return channels.sent(408).count(QStringLiteral("AnswerMachine")); }

    TempHome tmp;
    QTemporaryDir sound;
    DataHome home;
    RegistryRoutines settings;
    LoopbackChannelFactory channels;
    RecordingLineLauncher launcher;
    RecordingServiceManager manager;
    RecordingNotifier notifier { true };
    ReadyProbe probe;
    SystemClock clock;
    PresetMessageBoxes boxes;
    RecordingWave wave;
    PresetFileDialogs files;
    PresetColourDialogs colours;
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

    for (const DialogCase &c : cases) {
        SCOPED_TRACE(c.what);
        p.serviceSends(407, { "Tapi_Incomming", "0", "False" });
        FrmMessenger *popup = p.desk.popup();
        ASSERT_NE(popup, nullptr);
        QTRY_VERIFY(popup->isVisible());
        QTRY_VERIFY(p.desk.callController() && p.desk.callController()->isVisible());

        const QPointer<QWidget> dialog = c.open(p);
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(dialog->isVisible());
        QWidget *owner = c.owner(p);
        if (owner) {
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

        if (FrmLog *viewer = p.desk.logViewer())
            viewer->close();
        dialog->close();
        QTRY_VERIFY(!dialog || !dialog->isVisible());
        p.serviceSends(410, { "Tapi_Idle", "0", "0" });
        p.serviceSends(407, { "Tapi_Idle", "0", "0" });
        QTRY_COMPARE(p.desk.proxy().callStatus(), QStringLiteral("NOTHING"));
    }
}

// A rendering of the speech engine, as the service would leave it.
void writeGreeting(const QString &path)
{
    std::vector<float> samples(4000, 0.25f);
    ASSERT_TRUE(AudioFile::writeWav(path, AudioFile::toPcm16(samples), 8000, 1).ok());
}

struct CreatorCase {
    const char *what;
    // Opens the window and asks it for a new greeting; its greeting list.
    std::function<QComboBox *(Program &)> openAndAsk;
    std::function<QWidget *(Program &)> opener;
};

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
        list->setCurrentIndex(list->findText("Away"));

        creator->findChild<QRadioButton *>("ptnTTS")->click();
        creator->findChild<QTextEdit *>("txtTTS")->setPlainText("Hello, please call later.");
        creator->findChild<QPushButton *>("cmdCreateGreeting")->click();
        ASSERT_TRUE(creator->renderPending());
        writeGreeting(creator->speechWorkFile());
        QTRY_VERIFY(!creator->renderPending());
        creator->findChild<QLineEdit *>("txtGreetingName")->setText("Hello");
        creator->findChild<QPushButton *>("cmdOK")->click();
        QTRY_VERIFY(p.desk.greetingCreator() == nullptr);

        EXPECT_EQ(list->currentText(), "Hello");
        EXPECT_NE(list->findText("hello"), -1);
        c.opener(p)->close();
    }
}

} // namespace
} // namespace quorvel::test
