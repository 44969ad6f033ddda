// Caller and contact texts come from the phone line and the contacts file. Each window that
// shows them must show the text, never render it: a name such as <img src=...> (caller ID
// carries such a name) would otherwise make the label read the file it names, and /dev/zero
// or a FIFO there takes the desktop down.

#include "tests/desktop_details/DetailsFixtures.h"

#include "desktop/journal/FrmCallDetails.h"
#include "desktop/journal/PresetMessageBoxes.h"
#include "desktop/notify/CommandSender.h"
#include "desktop/notify/FrmLineDisplay.h"
#include "desktop/notify/FrmMessenger.h"
#include "desktop/tools/FrmDialer.h"
#include "shared/common/Clock.h"
#include "shared/settings/RegistryRoutines.h"

#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QTextDocument>

#include <functional>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

class NoCommands final : public CommandSender {
public:
    bool sendCommand(const QStringList &) override { return false; }
};

// The marker colour of the picture the tag names; no window paints it by itself.
const QColor kMarker(0, 255, 0);

int markerPixels(QWidget &w)
{
    const QImage shot = w.grab().toImage().convertToFormat(QImage::Format_RGB32);
    int n = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            n += shot.pixelColor(x, y) == kMarker;
    return n;
}

// Runs in a folder that holds the picture "g.png", so that the tag fits the 32 bytes of a
// record's caller name, as a tag naming /dev/zero does.
struct PictureFolder {
    JournalHome h;
    QString previous = QDir::currentPath();
    PictureFolder()
    {
        QImage picture(16, 16, QImage::Format_RGB32);
        picture.fill(kMarker);
        picture.save(h.temp.path("g.png"), "PNG");
        QDir::setCurrent(h.temp.path(""));
    }
    ~PictureFolder() { QDir::setCurrent(previous); }
};

} // namespace

TEST(CallerText, EveryWindowShowsTheCallersTextAsText)
{
    const QString tag = QStringLiteral("<img src=g.png>");
    struct Case {
        const char *window;
        std::function<void(PictureFolder &, const std::function<void(QWidget &)> &)> show;
    };
    const Case cases[] = {
        { "popup",
          [&](PictureFolder &f, const std::function<void(QWidget &)> &check) {
              RegistryRoutines settings(f.h.home.settingsFile());
              ManualClock clock;
              FrmMessenger popup(settings, f.h.translation, clock);
              popup.load();
              popup.setTitle(tag);
              popup.setCallerName(tag);
              popup.setCallerNumber(tag);
              popup.setContact(tag);
              check(popup);
          } },
        { "call controller",
          [&](PictureFolder &f, const std::function<void(QWidget &)> &check) {
              RegistryRoutines settings(f.h.home.settingsFile());
              NoCommands sender;
              FrmLineDisplay controller(sender, settings, f.h.translation);
              controller.setCaller(tag, tag, tag, QString());
              controller.setStatusText(tag);
              controller.resize(600, 300);
              check(controller);
          } },
        { "call details",
          [&](PictureFolder &f, const std::function<void(QWidget &)> &check) {
              CallRecord r = call(1);
              r.setCallerName(tag);
              r.setCallerNumber(tag);
              r.setResult(tag);
              DayList list({ r });
              PresetMessageBoxes boxes;
              FrmCallDetails details(list.h.translation, boxes);
              details.setGrid(&list.view);
              check(details);
              (void)f;
          } },
        { "dialer",
          [&](PictureFolder &f, const std::function<void(QWidget &)> &check) {
              NoCommands sender;
              ManualClock clock;
              FrmDialer dialer(sender, f.h.temp.path("DialCalls"), f.h.translation, clock);
              dialer.findChild<QComboBox *>(QStringLiteral("cmbCallNumber"))->setEditText(tag);
              dialer.setDialing();
              check(dialer);
          } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.window);
        PictureFolder folder;
        c.show(folder, [&](QWidget &w) {
            EXPECT_EQ(markerPixels(w), 0) << "the tag was rendered and its picture read";
            int literal = 0;
            for (QLabel *l : w.findChildren<QLabel *>())
                literal += l->text().contains(tag);
            EXPECT_GT(literal, 0);
        });
    }
}

// The calls list's tip of a cell reads as the cell: a tip that looks like markup is shown as
// markup, so the caller's tag must reach it as text.
TEST(CallerText, TheCallsListsTipsShowTheTextOfTheCell)
{
    CallRecord r = call(1);
    r.setCallerName(QStringLiteral("<img src=g.png>"));
    DayList list({ r });
    const QModelIndex cell = list.proxy.index(0, CallsListModel::ColCaller);
    const QString shown = cell.data(Qt::DisplayRole).toString();
    ASSERT_TRUE(shown.contains(QStringLiteral("<img src=g.png>")));
    const QString tip = cell.data(Qt::ToolTipRole).toString();
    QTextDocument rendered;
    if (Qt::mightBeRichText(tip))
        rendered.setHtml(tip);
    else
        rendered.setPlainText(tip);
    EXPECT_EQ(rendered.toPlainText().trimmed(), shown);
}
