// The incoming-call popup on the offscreen platform, its timers driven by a manual clock.

#include "desktop/notify/FrmMessenger.h"
#include "shared/common/Clock.h"
#include "shared/common/DataHome.h"
#include "shared/settings/RegistryRoutines.h"
#include "shared/translation/TranslationTable.h"
#include "tests/support/GtestQtWaits.h"
#include "tests/support/TempHome.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// The settings subkey the popup's style and colours are read from; the backslash is doubled only
// for C++.
const QString kAdvanced = QStringLiteral("Events\\Advanced");

// Gives each test a fresh temporary home, a settings file, a translation table whose texts are
// their own entry numbers, and a manual clock that drives every popup timer.
class PopupTest : public ::testing::Test {
protected:
    // The members are initialised in declaration order: tmp before home, and home before settings,
    // because each one is built from the one before it.
    PopupTest()
        : home(tmp.home())
        , settings(home.settingsFile())
    {
        home.ensure();
        // Every entry n reads "T" followed by n, so a text the popup shows names its entry; entry
        // 153, for example, shows as "T153".
        QByteArray lines;
        for (int n = 1; n <= TranslationTable::kDesktopFileLines; ++n)
            lines += "T" + QByteArray::number(n) + "\r\n";
        writeFile(tmp.path("Trans/numbered.txt"), lines);
        texts.loadLanguageFile(tmp.path("Trans/numbered.txt"));
    }

    // Writes through its own RegistryRoutines on the same file; the popup sees such a value only
    // when it next reads its look, as TheLookIsReadAgainWhenThePopupIsTakenIntoUseAgain shows.
    void set(const QString &name, const QString &value)
    {
        RegistryRoutines reg(home.settingsFile());
        reg.setSubkey(kAdvanced);
        reg.setRegistryValue(name, value);
    }

    // The popup is built on first use, so a test can write settings before the popup exists.
    FrmMessenger &popup()
    {
        if (!m_popup)
            m_popup = std::make_unique<FrmMessenger>(settings, texts, clock);
        return *m_popup;
    }

    // The popup's top edge relative to the top of its screen's free area.
    int top() { return popup().y() - popup().screen()->availableGeometry().top(); }

    // Writes a 20 by 20 PNG of one colour into the pictures folder and returns its full path.
    QString writePicture(const QString &name, QColor colour)
    {
        QImage img(20, 20, QImage::Format_RGB32);
        img.fill(colour);
        const QString path = home.picsDir() + QLatin1Char('/') + name;
        img.save(path, "PNG");
        return path;
    }

    TempHome tmp;
    DataHome home;
    RegistryRoutines settings;
    TranslationTable texts;
    ManualClock clock;

private:
    std::unique_ptr<FrmMessenger> m_popup;
};

// Needs a real X server (desk_popup_focus): the offscreen platform activates every window it
// shows.
TEST_F(PopupTest, ShowsWithoutTakingTheFocusFromTheUsersWindow)
{
    // The offscreen platform activates every window it shows, so there the focus checks would fail
    // for reasons outside the popup.
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        GTEST_SKIP() << "window activation needs an X server";
    QWidget work;
    auto *edit = new QLineEdit(&work);
    work.show();
    work.activateWindow();
    edit->setFocus();
    QTRY_VERIFY(work.isActiveWindow());

    // No automatic close, and animation on, so the popup is still up and has slid in after the 2 s
    // advance.
    popup().setOptions(
        { .close = false, .closeAfterSeconds = 0, .animate = true, .animateFaster = 0 });
    popup().display();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&popup()));
    clock.advance(2000);
    EXPECT_TRUE(popup().isVisible());
    EXPECT_FALSE(popup().isActiveWindow());
    EXPECT_EQ(QApplication::activeWindow(), &work);
    EXPECT_TRUE(edit->hasFocus());
    EXPECT_TRUE(popup().windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(popup().windowFlags().testFlag(Qt::FramelessWindowHint));
}

TEST_F(PopupTest, SlidesDownStopsAtTheTopAndWithdrawsAfterItsTime)
{
    FrmMessenger &p = popup();
    QSignalSpy unloaded(&p, &FrmMessenger::unloaded);
    // 100 twips a frame: 100/15 pixels every 16 ms.
    p.setOptions({ .close = true, .closeAfterSeconds = 3, .animate = true, .animateFaster = 50 });
    p.display();
    // Before the first frame, the popup lies fully above the free area and is aligned with its
    // left edge.
    EXPECT_EQ(top(), -p.height());
    EXPECT_EQ(p.x(), p.screen()->availableGeometry().left());
    clock.advance(FrmMessenger::kFrameMs * 3);
    // Three frames at 100 twips each make 300 twips; at 15 twips a pixel that is exactly 20
    // pixels.
    EXPECT_EQ(top(), -p.height() + 20);
    EXPECT_TRUE(p.sliding());

    // 112 pixels at 100 twips a frame: in under 17 frames it is down, and stays there.
    clock.advance(FrmMessenger::kFrameMs * 15);
    // Eighteen frames would reach 120 pixels, but the slide stops at the top edge, so the value is
    // exactly 0 and not +8.
    EXPECT_EQ(top(), 0);
    EXPECT_FALSE(p.sliding());

    // It stays for the whole time: the withdrawal starts on the tick after three seconds.
    clock.advance(4000 - clock.monotonicMs() - 1);
    EXPECT_EQ(top(), 0);
    EXPECT_TRUE(p.isLoaded());
    clock.advance(1);
    EXPECT_TRUE(p.withdrawing());
    clock.advance(FrmMessenger::kFrameMs * 3);
    // The way back runs at the same speed: three frames take 20 pixels off again.
    EXPECT_EQ(top(), -20);
    EXPECT_TRUE(p.isVisible());

    // One second covers far more frames than the 112-pixel climb needs, so the popup is gone by
    // then.
    clock.advance(1000);
    EXPECT_FALSE(p.isLoaded());
    EXPECT_FALSE(p.isVisible());
    EXPECT_EQ(unloaded.count(), 1);
    // No timer may be left pending on the clock once the popup has unloaded.
    EXPECT_EQ(clock.pendingTimers(), 0);
}

// Each case has closeAfter in seconds and two times in ms after display, one millisecond apart,
// which pin down the exact tick on which the popup goes.
struct StillCase {
    const char *what;
    int closeAfter;
    qint64 stillLoadedAt; // ms after display
    qint64 goneAt;
};

class PopupWithoutSlide : public PopupTest, public ::testing::WithParamInterface<StillCase> { };

TEST_P(PopupWithoutSlide, AppearsAtTheTopAndVanishesOnItsTick)
{
    const StillCase &c = GetParam();
    FrmMessenger &p = popup();
    // With animate false, the popup appears at its resting place at once, so the position check
    // needs no clock advance.
    p.setOptions({ .close = true, .closeAfterSeconds = c.closeAfter, .animate = false });
    p.display();
    EXPECT_EQ(top(), 0) << c.what;
    EXPECT_TRUE(p.isVisible()) << c.what;
    clock.advance(c.stillLoadedAt);
    EXPECT_TRUE(p.isVisible()) << c.what;
    clock.advance(c.goneAt - c.stillLoadedAt);
    EXPECT_FALSE(p.isVisible()) << c.what;
    EXPECT_FALSE(p.isLoaded()) << c.what;
}

// Zero seconds still lasts until the first one-second tick. Two seconds end at 3000 ms, one tick
// after the time has passed, just as three seconds end at 4000 ms in the sliding test.
INSTANTIATE_TEST_SUITE_P(CloseAfter, PopupWithoutSlide,
                         ::testing::Values(StillCase { "zero seconds: the first tick", 0, 999,
                                                       1000 },
                                           StillCase { "two seconds", 2, 2999, 3000 }));

TEST_F(PopupTest, WithoutAutoCloseItStaysUntilWithdrawn)
{
    FrmMessenger &p = popup();
    // With close false, closeAfterSeconds has no effect; only unDisplay takes the popup away.
    p.setOptions({ .close = false, .closeAfterSeconds = 1, .animate = false });
    p.display();
    clock.advance(60000);
    EXPECT_TRUE(p.isVisible());
    p.unDisplay();
    EXPECT_FALSE(p.isVisible());
    EXPECT_FALSE(p.isLoaded());
}

TEST_F(PopupTest, AReusedPopupGetsItsFullTimeAgain)
{
    FrmMessenger &p = popup();
    p.setOptions({ .close = true, .closeAfterSeconds = 5, .animate = false });
    p.display();
    clock.advance(4500);
    // The next call arrives while the first one's popup is still up.
    p.setCallerName(QStringLiteral("BOB"));
    p.display();
    // A second display while loaded resets the count of close ticks, so the full five seconds
    // start again at 4500 ms.
    EXPECT_EQ(p.closeTicks(), 0);
    // Five seconds plus the closing tick make 6000 ms from the second display; at 5999 ms the
    // popup must still be up.
    clock.advance(5999);
    EXPECT_TRUE(p.isVisible());
    EXPECT_EQ(p.findChild<QLabel *>(QStringLiteral("popupCallerName"))->text(), "BOB");
    clock.advance(1);
    EXPECT_FALSE(p.isVisible());
}

// target is a child's object name, or empty for the popup itself; withdraws means the popup is
// unloaded after the click, and opensController means controllerRequested fired once.
struct ClickCase {
    const char *what;
    const char *target; // object name; "" for the background
    Qt::MouseButton button;
    bool withdraws;
    bool opensController;
};

class PopupClicks : public PopupTest, public ::testing::WithParamInterface<ClickCase> { };

TEST_P(PopupClicks, ReleaseDecidesWhatHappens)
{
    const ClickCase &c = GetParam();
    FrmMessenger &p = popup();
    QSignalSpy controller(&p, &FrmMessenger::controllerRequested);
    p.setOptions({ .close = false, .closeAfterSeconds = 0, .animate = false });
    p.display();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&p));
    QWidget *target = &p;
    // Used for the background: horizontally centred, four pixels above the bottom edge of the
    // popup.
    QPoint at(p.width() / 2, p.height() - 4);
    if (*c.target) {
        target = p.findChild<QWidget *>(QString::fromLatin1(c.target));
        ASSERT_NE(target, nullptr) << c.what;
        at = target->rect().center();
    }
    // mouseClick sends both the press and the release to the target at the given point.
    QTest::mouseClick(target, c.button, {}, at);
    EXPECT_EQ(!p.isLoaded(), c.withdraws) << c.what;
    EXPECT_EQ(controller.count(), c.opensController ? 1 : 0) << c.what;
}

// Left and middle clicks withdraw the popup and open the controller, right clicks only withdraw
// it, the close glyph only withdraws it, and the title ignores the click.
INSTANTIATE_TEST_SUITE_P(
    Buttons, PopupClicks,
    ::testing::Values(
        ClickCase { "left on the background", "", Qt::LeftButton, true, true },
        ClickCase { "right on the background", "", Qt::RightButton, true, false },
        ClickCase { "left on the name", "popupCallerName", Qt::LeftButton, true, true },
        ClickCase { "right on the contact", "popupContact", Qt::RightButton, true, false },
        ClickCase { "middle on the picture", "popupContactPicture", Qt::MiddleButton, true, true },
        ClickCase { "left on the close glyph", "popupClose", Qt::LeftButton, true, false },
        ClickCase { "left on the title", "popupTitle", Qt::LeftButton, false, false }));

// A null QString means the value is not written at all. The colours are kept as decimal numbers in
// the form the settings store them.
struct LookCase {
    const char *what;
    QString style; // null: not set
    QString title, back, font; // stored colours; null: not set
    bool personal;
    QColor strip, window, text;
};

class PopupLooks : public PopupTest, public ::testing::WithParamInterface<LookCase> { };

TEST_P(PopupLooks, StyleAndColoursComeFromTheSettings)
{
    const LookCase &c = GetParam();
    if (!c.style.isNull())
        set(QStringLiteral("Style"), c.style);
    if (!c.title.isNull())
        set(QStringLiteral("picTitle"), c.title);
    if (!c.back.isNull())
        set(QStringLiteral("picBG"), c.back);
    if (!c.font.isNull())
        set(QStringLiteral("picFont"), c.font);
    // The popup is built only after the settings are written, so its first display reads them.
    FrmMessenger &p = popup();
    p.display();
    EXPECT_EQ(p.personalLook(), c.personal) << c.what;
    auto *strip = p.findChild<QWidget *>(QStringLiteral("popupTitleStrip"));
    // The pictures of the designed look are hidden in the personal look and shown in every other
    // look.
    EXPECT_EQ(p.findChild<QLabel *>(QStringLiteral("popupTopPicture"))->isVisible(), !c.personal)
        << c.what;
    EXPECT_EQ(p.findChild<QLabel *>(QStringLiteral("popupMainPicture"))->isVisible(), !c.personal)
        << c.what;
    EXPECT_EQ(strip->palette().color(QPalette::Window), c.strip) << c.what;
    EXPECT_EQ(p.palette().color(QPalette::Window), c.window) << c.what;
    // All three text labels are expected to share one text colour.
    for (const char *name : { "popupCallerName", "popupCallerNumber", "popupContact" })
        EXPECT_EQ(
            p.findChild<QLabel *>(QString::fromLatin1(name))->palette().color(QPalette::WindowText),
            c.text)
            << c.what << " " << name;
}

// The designed colours, used whenever the style is not Personal or a stored colour cannot be read.
const QColor kStrip(0x1F, 0x4E, 0x79);
const QColor kBack(0xF4, 0xF7, 0xFB);
const QColor kText(0x1B, 0x1B, 0x1B);

// A missing colour gives black, while one that does not parse as a decimal number gives the
// designed colour; that includes "0x00FF00", "-" and "12abc". Any style other than exactly
// "Personal" ignores the stored colours.
INSTANTIATE_TEST_SUITE_P(
    Styles, PopupLooks,
    ::testing::Values(
        // Stored as 0x00BBGGRR: 255 is pure red, 65280 green, 16711680 blue.
        LookCase { "personal", "Personal", "255", "65280", "16711680", true, QColor(255, 0, 0),
                   QColor(0, 255, 0), QColor(0, 0, 255) },
        LookCase { "personal, colours missing: black",
                   "Personal",
                   {},
                   {},
                   {},
                   true,
                   Qt::black,
                   Qt::black,
                   Qt::black },
        // A damaged colour takes the designed one: black text on black could not be read.
        LookCase { "personal, colours that are no numbers", "Personal", "red", "0x00FF00", "-",
                   true, kStrip, kBack, kText },
        LookCase { "personal, one damaged colour", "Personal", "255", "12abc", "16711680", true,
                   QColor(255, 0, 0), kBack, QColor(0, 0, 255) },
        LookCase { "no style at all", {}, "255", "255", "255", false, kStrip, kBack, kText },
        LookCase { "any other style", "Default", "255", "255", "255", false, kStrip, kBack,
                   kText }));

TEST_F(PopupTest, TheLookIsReadAgainWhenThePopupIsTakenIntoUseAgain)
{
    FrmMessenger &p = popup();
    p.setOptions({ .close = false, .closeAfterSeconds = 0, .animate = false });
    p.display();
    EXPECT_FALSE(p.personalLook());
    set(QStringLiteral("Style"), QStringLiteral("Personal"));
    // While the popup is loaded, another display keeps the look it already read, even though the
    // setting has changed.
    p.display(); // still loaded: the same look
    EXPECT_FALSE(p.personalLook());
    p.unDisplay();
    // After unDisplay, the next display reads the settings again and takes up the personal style.
    p.display();
    EXPECT_TRUE(p.personalLook());
}

TEST_F(PopupTest, APictureSetWhileShownStaysAndOneSetBeforeIsCleared)
{
    const QString red = writePicture(QStringLiteral("red.png"), Qt::red);
    FrmMessenger &p = popup();
    p.setOptions({ .close = false, .closeAfterSeconds = 0, .animate = true });
    // A picture set before display is cleared by display, so a picture left from an earlier call
    // does not show with the next one.
    p.setContactPicture(red);
    p.display();
    EXPECT_FALSE(p.hasContactPicture());

    // Set during the slide-in; three seconds later, after the animation, the picture must still be
    // there.
    p.setContactPicture(red);
    clock.advance(3000);
    EXPECT_TRUE(p.hasContactPicture());
    // A picture that cannot be read leaves the one shown.
    writeFile(home.picsDir() + QStringLiteral("/broken.png"), "not a picture");
    p.setContactPicture(home.picsDir() + QStringLiteral("/broken.png"));
    p.setContactPicture(home.picsDir() + QStringLiteral("/missing.png"));
    EXPECT_TRUE(p.hasContactPicture());
    const QImage shown
        = p.findChild<QLabel *>(QStringLiteral("popupContactPicture"))->pixmap().toImage();
    // The centre pixel is red, so the picture shown is still the first one and not a failed
    // replacement.
    EXPECT_EQ(shown.pixelColor(shown.width() / 2, shown.height() / 2), QColor(Qt::red));
}

// A picture name of Pics/ that a pipe took over: opening it to read would hold the popup, and
// with it the whole program, until something writes into the pipe.
TEST_F(PopupTest, APictureThatIsAPipeIsNotOpened)
{
    const QString pipe = home.picsDir() + QStringLiteral("/face.png");
    // mkfifo needs the folder to exist first.
    QDir().mkpath(home.picsDir());
    // No writer ever opens the FIFO, so opening it to read would block; the test could only hang
    // if the popup opened it.
    ASSERT_EQ(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    FrmMessenger &p = popup();
    p.setOptions({ .close = false, .closeAfterSeconds = 0, .animate = false });
    p.display();
    p.setContactPicture(pipe);
    EXPECT_FALSE(p.hasContactPicture());
}

TEST_F(PopupTest, TestModeShowsTheSampleTexts)
{
    FrmMessenger &p = popup();
    p.setTest(true);
    p.display();
    // Entries 153, 154 and 404 are the sample caller name, number and contact, and 286 is the
    // title's sample tooltip, as the numbered language file shows.
    EXPECT_EQ(p.findChild<QLabel *>(QStringLiteral("popupCallerName"))->text(), "T153");
    EXPECT_EQ(p.findChild<QLabel *>(QStringLiteral("popupCallerNumber"))->text(), "T154");
    EXPECT_EQ(p.findChild<QLabel *>(QStringLiteral("popupContact"))->text(), "T404");
    EXPECT_EQ(p.findChild<QLabel *>(QStringLiteral("popupTitle"))->toolTip(), "T286");
    // A real call afterwards carries no sample tooltips.
    p.setTest(false);
    // Displaying again with test mode off must clear the sample tooltip that test mode set.
    p.display();
    EXPECT_TRUE(p.findChild<QLabel *>(QStringLiteral("popupTitle"))->toolTip().isEmpty());
}

} // namespace
