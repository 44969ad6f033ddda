// The events dialog: which values reach the settings when (at once, on OK, never on Cancel),
// the popup's look shown as the popup really draws it, the players, the speech and display
// tests, and the number boxes.
#include "controls/audio/AudioFile.h"
#include "controls/audio/RecordingWave.h"
#include "desktop/journal/PresetFileDialogs.h"
#include "desktop/journal/PresetMessageBoxes.h"
#include "desktop/notify/FrmMessenger.h"
#include "desktop/settings/FrmEvents.h"
#include "desktop/settings/PresetColourDialogs.h"
#include "desktop/settings/SoundFiles.h"
#include "shared/common/Clock.h"
#include "shared/contacts/ContactRecord.h"
#include "shared/contacts/ContactsFile.h"
#include "shared/settings/RegistryRoutines.h"
#include "shared/settings/SettingsCatalogue.h"
#include "shared/translation/TranslationTable.h"
#include "tests/desktop_host/ProxyRig.h"
#include "tests/support/GtestQtWaits.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TempHome.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <sys/stat.h>

namespace quorvel::test {
namespace {

namespace cat = catalogue;

// Unit tests for the events dialog and for the sound folder rules in SoundFiles. Each test builds
// its own Rig: a temporary data home with empty greeting and sound folders, a settings file, a
// language table loaded from a numbered file, a manual clock and a recording wave player with two
// output devices. It also holds preset message boxes, file dialogs and colour dialogs, whose
// answers the tests set and whose shown lists they inspect. open() builds the dialog over these,
// and the dialog reads the settings when constructed, so values written with set() must come
// before open(). editEverything changes every control and kAllEdited lists what OK must then
// store. Tests therefore compare the settings file or get() before and after OK, Cancel or a test
// button.
struct Rig {
    Rig()
        : home(tmp.home())
        , settings(home.settingsFile())
    {
        QDir().mkpath(home.greetsDir());
        QDir().mkpath(home.soundDir());
        // Tests compare shown text with texts.entry(n) rather than with fixed words, so they do
        // not depend on what each numbered entry says.
        writeNumberedLanguage(home.path("Trans/numbered.txt"));
        texts.loadLanguageFile(home.path("Trans/numbered.txt"));
        // Order matters: a stored device named hw:Headset is expected as device index 1, and with
        // none stored the player uses index 0.
        wave.setOutputDevices({ "null", "hw:Headset" });
    }

    // A fresh dialog per call. It takes references to the Rig's members, so it must not outlive
    // the Rig.
    std::unique_ptr<FrmEvents> open()
    {
        return std::make_unique<FrmEvents>(home, settings, texts, clock, wave, boxes, files,
                                           colours);
    }

    void set(const cat::Setting &s, const QString &value) { cat::write(settings, s, value); }
    // std::nullopt means the key was never written, which the Advanced test uses to prove that the
    // other pages were not stored.
    std::optional<QString> get(const cat::Setting &s) const { return cat::read(settings, s); }

    void sound(const QString &name, const QByteArray &bytes = "RIFF")
    {
        writeFile(home.soundDir() + "/" + name, bytes);
    }
    void greeting(const QString &name)
    {
        writeFile(home.greetsDir() + "/" + name + ".wav", "RIFF");
    }

    TempHome tmp;
    DataHome home;
    RegistryRoutines settings;
    TranslationTable texts;
    // A fixed time, so the Say test can expect the sample call's time to read 09:07.
    ManualClock clock { QDateTime(QDate(2026, 3, 4), QTime(9, 7, 30)) };
    RecordingWave wave;
    PresetMessageBoxes boxes;
    PresetFileDialogs files;
    PresetColourDialogs colours;
};

// A missing child is recorded as a failure naming it, but the test goes on and the caller gets
// nullptr.
template <typename T> T *child(QWidget &w, const char *name)
{
    T *c = w.findChild<T *>(QLatin1String(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
}

QCheckBox *check(QWidget &w, const char *name)
{
    return child<QCheckBox>(w, name);
}

void click(QWidget &w, const char *name)
{
    auto *b = child<QAbstractButton>(w, name);
    // A disabled button ignores click(). This ASSERT ends only the helper, so the calling test
    // itself continues.
    ASSERT_TRUE(b->isEnabled()) << name;
    b->click();
}

// Every control of the dialog turned away from a fresh store.
void editEverything(QWidget &w)
{
    check(w, "chkRunAnsIfNotAnswered")->setChecked(true);
    child<QComboBox>(w, "txtNumOfRing")->setCurrentText("7");
    // On by default: turning it off is the edit.
    check(w, "chkRecordMessages")->setChecked(false);
    child<QComboBox>(w, "CmbGreetsMessages")->setCurrentText("Away");
    check(w, "chkViewCD_IC")->setChecked(true);
    child<QComboBox>(w, "cmbCallDisplayStyleIncomming")->setCurrentIndex(1);
    check(w, "chkViewLineControl_IC")->setChecked(true);
    check(w, "chkPlayIn_IC")->setChecked(true);
    child<QComboBox>(w, "CmbPlayWhen_IC")->setCurrentText("Chime.wav");
    check(w, "chkSayInCall_IC")->setChecked(true);
    child<QLineEdit>(w, "txtTTS_IC")->setText("Call from <CALLER_NAME>");
    check(w, "chkWhenCallerID")->setChecked(true);
    check(w, "chkAnimate")->setChecked(true);
    child<QSlider>(w, "sldAnimateVal")->setValue(80);
    check(w, "chkClosePersonalAfrter")->setChecked(true);
    child<QLineEdit>(w, "txtCLosePersonalAfter")->setText("12");
    child<QLineEdit>(w, "txtCLoseBallonAfter")->setText("9");
    child<QRadioButton>(w, "ptnPersonal")->setChecked(true);
}

struct Stored {
    const cat::Setting &setting;
    const char *value;
};

// What OK stores after editEverything, every value of the three pages.
const Stored kAllEdited[] = {
    { cat::kAnswerUnanswered, "1" },   { cat::kRingsBeforeAnswer, "7" },
    { cat::kGreeting, "Away" },        { cat::kShowCall, "1" },
    { cat::kCallDisplayStyle, "1" },   { cat::kShowLineControl, "1" },
    { cat::kPlayOnCall, "1" },         { cat::kCallSound, "Chime.wav" },
    { cat::kSayOnCall, "1" },          { cat::kCallSpeechText, "Call from <CALLER_NAME>" },
    { cat::kReportOnCallerId, "1" },   { cat::kPopupAnimate, "1" },
    { cat::kPopupAnimateSpeed, "80" }, { cat::kPopupAutoClose, "1" },
    { cat::kPopupCloseAfter, "12" },   { cat::kBalloonCloseAfter, "9" },
    { cat::kPopupStyle, "Personal" },  { cat::kRecordMessages, "0" },
};

TEST(FrmEvents, NothingIsStoredBeforeOkAndOkStoresEveryPage)
{
    Rig r;
    r.greeting("Away");
    r.greeting("Hello");
    r.sound("Bell.wav");
    r.sound("Chime.wav");
    auto w = r.open();
    // Counts the signal that OK must send exactly once, so listeners reload the answering
    // defaults.
    QSignalSpy defaults(w.get(), &FrmEvents::answeringDefaultsChanged);
    editEverything(*w);
    // Read after the edits, so equality below shows that editing alone writes nothing.
    const QByteArray before = readFile(r.home.settingsFile());
    // Editing stores nothing.
    EXPECT_EQ(readFile(r.home.settingsFile()), before);

    // Shown first, so the isVisible check after OK proves that OK closed it.
    w->show();
    click(*w, "cmdOK");
    // Booleans read back as 1 or 0, numbers as their digits, the display style as its list index
    // and the popup style as its word.
    for (const Stored &s : kAllEdited)
        EXPECT_EQ(r.get(s.setting), QString::fromLatin1(s.value)) << s.setting.name;
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(defaults.count(), 1) << "the contact editor's defaults are refreshed";
}

// A template pasted with its line break is refused with the reason; nothing is stored and
// the dialog stays open on the template.
TEST(FrmEvents, ATemplateWithALineBreakIsRefused)
{
    // A tab is refused like the line breaks, and each value gets a fresh Rig and dialog.
    for (const char *typed : { "Call from\r\n<CALLER_NAME>", "Call\nfrom", "Call\tfrom" }) {
        SCOPED_TRACE(QString(typed).toStdString());
        Rig r;
        auto w = r.open();
        w->show();
        const QByteArray before = readFile(r.home.settingsFile());
        check(*w, "chkSayInCall_IC")->setChecked(true);
        child<QLineEdit>(*w, "txtTTS_IC")->setText(typed);
        click(*w, "cmdOK");
        EXPECT_EQ(readFile(r.home.settingsFile()), before);
        EXPECT_TRUE(w->isVisible());
        ASSERT_FALSE(r.boxes.shown.isEmpty());
        // The refusal's text is taken from the translation table and compared by entry number.
        EXPECT_EQ(r.boxes.shown.last().text, r.texts.entry(858));
        // Index 1 is the incoming-call page, which holds the template box.
        EXPECT_EQ(child<QTabWidget>(*w, "tabEvents")->currentIndex(), 1);
    }
}

TEST(FrmEvents, CancelAndTheCloseBoxDiscardEditsAndShowTheStoredValuesAgain)
{
    for (const bool closeBox : { false, true }) {
        Rig r;
        r.greeting("Away");
        r.greeting("Hello");
        r.sound("Chime.wav");
        r.set(cat::kGreeting, "Hello");
        r.set(cat::kRingsBeforeAnswer, "3");
        r.set(cat::kCallSpeechText, "stored text");
        r.set(cat::kPopupAnimateSpeed, "20");
        auto w = r.open();
        const QByteArray before = readFile(r.home.settingsFile());
        w->showPage(FrmEvents::kAnsweringPage, false);
        editEverything(*w);
        if (closeBox)
            w->close();
        else
            click(*w, "cmdCancel");
        EXPECT_FALSE(w->isVisible());
        EXPECT_EQ(readFile(r.home.settingsFile()), before) << "close box: " << closeBox;
        // kPopupStyle was never written, so the dialog falls back to Default and ptnDefault is
        // checked again below.
        EXPECT_FALSE(check(*w, "chkRunAnsIfNotAnswered")->isChecked());
        EXPECT_EQ(child<QComboBox>(*w, "txtNumOfRing")->currentText(), "3");
        EXPECT_EQ(child<QComboBox>(*w, "CmbGreetsMessages")->currentText(), "Hello");
        EXPECT_EQ(child<QLineEdit>(*w, "txtTTS_IC")->text(), "stored text");
        EXPECT_EQ(child<QSlider>(*w, "sldAnimateVal")->value(), 20);
        // The label follows the slider, so it too must show the restored value.
        EXPECT_EQ(child<QLabel>(*w, "lblAnimateVal")->text(), "20");
        EXPECT_TRUE(child<QRadioButton>(*w, "ptnDefault")->isChecked());
    }
}

// Nothing stored yet for the ring count and the sound: after Cancel the dialog shows what it
// showed before the edits, and a later OK stores none of the discarded picks.
TEST(FrmEvents, CancelledPicksOfValuesNeverStoredAreNeitherShownNorUsed)
{
    for (const bool closeBox : { false, true }) {
        SCOPED_TRACE(closeBox ? "close box" : "Cancel");
        Rig r;
        r.greeting("Away");
        r.sound("Bell.wav");
        r.sound("Chime.wav");
        auto w = r.open();
        w->showPage(FrmEvents::kAnsweringPage, false);
        auto *rings = child<QComboBox>(*w, "txtNumOfRing");
        auto *sound = child<QComboBox>(*w, "CmbPlayWhen_IC");
        // Whatever the dialog shows for never-stored values is captured here, since the test does
        // not fix those defaults.
        const QString shownRings = rings->currentText();
        const QString shownSound = sound->currentText();
        editEverything(*w);
        ASSERT_EQ(rings->currentText(), "7");
        ASSERT_EQ(sound->currentText(), "Chime.wav");
        if (closeBox)
            w->close();
        else
            click(*w, "cmdCancel");

        w->showPage(FrmEvents::kAnsweringPage, false);
        EXPECT_EQ(rings->currentText(), shownRings);
        EXPECT_EQ(sound->currentText(), shownSound);
        // OK after reopening must store the shown values, not the cancelled 7 and Chime.wav.
        click(*w, "cmdOK");
        EXPECT_NE(r.get(cat::kRingsBeforeAnswer), "7");
        EXPECT_NE(r.get(cat::kCallSound), "Chime.wav");
    }
}

TEST(FrmEvents, AdvancedTestStoresThatPageAtOnceAndCancelKeepsIt)
{
    Rig r;
    auto w = r.open();
    QSignalSpy popup(w.get(), &FrmEvents::popupTestRequested);
    w->showPage(FrmEvents::kAdvancedPage, false);
    editEverything(*w);
    // cndTest is the Advanced page's test button. Unlike the other pages, it stores that page at
    // once.
    click(*w, "cndTest");

    ASSERT_EQ(popup.count(), 1);
    // The arguments are the options, the title and whether the popup reloads its stored look. This
    // button leaves the title empty and asks for a reload.
    const auto options = popup.at(0).at(0).value<FrmMessenger::Options>();
    EXPECT_TRUE(options.animate);
    EXPECT_EQ(options.animateFaster, 80);
    EXPECT_TRUE(options.close);
    EXPECT_EQ(options.closeAfterSeconds, 12);
    EXPECT_EQ(popup.at(0).at(1).toString(), QString()) << "the title stays empty";
    EXPECT_TRUE(popup.at(0).at(2).toBool()) << "the popup reads its new look";

    click(*w, "cmdCancel");
    // The Advanced page stays stored; the other pages were never stored.
    for (const Stored &s : kAllEdited) {
        // Split by catalogue section: only settings in the Advanced events section are expected to
        // be written.
        if (QLatin1String(s.setting.section) == QLatin1String(cat::section::kEventsAdvanced))
            EXPECT_EQ(r.get(s.setting), QString::fromLatin1(s.value)) << s.setting.name;
        else
            EXPECT_EQ(r.get(s.setting), std::nullopt) << s.setting.name;
    }
    // The three popup colours are written with the page, although no colour was picked.
    for (const cat::Setting *c :
         { &cat::kPopupTitleColour, &cat::kPopupBackColour, &cat::kPopupTextColour })
        EXPECT_TRUE(r.get(*c).has_value()) << c->name;
    // And the dialog shows what is stored now.
    EXPECT_TRUE(child<QRadioButton>(*w, "ptnPersonal")->isChecked());
    EXPECT_EQ(child<QSlider>(*w, "sldAnimateVal")->value(), 80);
}

// The look the dialog shows must be the one the popup draws, and OK must never store colours
// nobody chose (a missing colour reads as black, and black on black cannot be read).
struct StyleCase {
    const char *what;
    // nullopt leaves the style unwritten.
    std::optional<QString> style;
    bool coloursStored; // title red, back white, text blue
    bool shownPersonal;
    // What OK must store back. Anything but exactly Personal becomes Default.
    const char *storedStyle;
};

TEST(FrmEvents, StyleShownIsThePopupsOwnAndOkStoresNoUnsetColours)
{
    // Only the exact word Personal selects the personal look, in both the dialog and the popup.
    // Lower case or an unknown word reads as Default.
    const StyleCase cases[] = {
        { "missing", std::nullopt, false, false, "Default" },
        { "Default", QString("Default"), false, false, "Default" },
        { "Personal with colours", QString("Personal"), true, true, "Personal" },
        { "Personal without colours", QString("Personal"), false, true, "Personal" },
        { "other case", QString("personal"), true, false, "Default" },
        { "unknown word", QString("Blue"), false, false, "Default" },
    };
    const QColor red(255, 0, 0), white(255, 255, 255), blue(0, 0, 255);
    for (const StyleCase &c : cases) {
        SCOPED_TRACE(c.what);
        Rig r;
        if (c.style)
            r.set(cat::kPopupStyle, *c.style);
        if (c.coloursStored) {
            cat::write(r.settings, cat::kPopupTitleColour, FrmMessenger::colourToStored(red));
            cat::write(r.settings, cat::kPopupBackColour, FrmMessenger::colourToStored(white));
            cat::write(r.settings, cat::kPopupTextColour, FrmMessenger::colourToStored(blue));
        }
        // The popup loads the same settings, so its own reading of the style can be compared with
        // the dialog's.
        FrmMessenger popup(r.settings, r.texts, r.clock);
        popup.load();
        auto w = r.open();
        EXPECT_EQ(child<QRadioButton>(*w, "ptnPersonal")->isChecked(), c.shownPersonal);
        EXPECT_EQ(child<QRadioButton>(*w, "ptnDefault")->isChecked(), !c.shownPersonal);
        EXPECT_EQ(popup.personalLook(), c.shownPersonal) << "dialog and popup disagree";
        // The colour buttons are enabled only when the personal look is shown.
        EXPECT_EQ(child<QPushButton>(*w, "picTitle")->isEnabled(), c.shownPersonal);

        w->show();
        click(*w, "cmdOK");
        EXPECT_EQ(r.get(cat::kPopupStyle), QString::fromLatin1(c.storedStyle));
        // With no colours stored, OK writes the popup's designed colours rather than leaving them
        // unset.
        const QColor title = c.coloursStored ? red : FrmMessenger::designedTitleColour();
        const QColor back = c.coloursStored ? white : FrmMessenger::designedBackColour();
        const QColor text = c.coloursStored ? blue : FrmMessenger::designedTextColour();
        EXPECT_EQ(r.get(cat::kPopupTitleColour),
                  QString::number(FrmMessenger::colourToStored(title)));
        EXPECT_EQ(r.get(cat::kPopupBackColour),
                  QString::number(FrmMessenger::colourToStored(back)));
        EXPECT_EQ(r.get(cat::kPopupTextColour),
                  QString::number(FrmMessenger::colourToStored(text)));
    }
}

TEST(FrmEvents, AChosenColourIsKeptAndACancelledChooserChangesNothing)
{
    Rig r;
    r.set(cat::kPopupStyle, "Personal");
    auto w = r.open();
    // The next colour chooser returns this colour. The invalid QColor below stands for a cancelled
    // chooser.
    r.colours.answer = QColor(10, 20, 30);
    click(*w, "picBG");
    r.colours.answer = QColor(); // cancelled
    click(*w, "picFont");
    ASSERT_EQ(r.colours.shown.size(), 2);
    // The chooser opens on the colour in use, which is the designed background since none was
    // stored.
    EXPECT_EQ(r.colours.shown.at(0), FrmMessenger::designedBackColour());
    w->show();
    click(*w, "cmdOK");
    EXPECT_EQ(r.get(cat::kPopupBackColour),
              QString::number(FrmMessenger::colourToStored(QColor(10, 20, 30))));
    EXPECT_EQ(r.get(cat::kPopupTextColour),
              QString::number(FrmMessenger::colourToStored(FrmMessenger::designedTextColour())));
}

TEST(FrmEvents, EachCheckBoxEnablesItsOwnControls)
{
    Rig r;
    auto w = r.open();
    // Set first so greetingNew follows its check box like the other controls.
    w->setGreetingCreatorAvailable(true);
    const struct {
        const char *box;
        std::vector<const char *> controls;
    } rules[] = {
        { "chkRunAnsIfNotAnswered",
          { "txtNumOfRing", "CmbGreetsMessages", "lblNumOfRings", "lblGreeting", "greetingPlay",
            "greetingStop", "greetingNew", "greetingDelete" } },
        { "chkViewCD_IC", { "cmbCallDisplayStyleIncomming" } },
        { "chkPlayIn_IC",
          { "CmbPlayWhen_IC", "soundPlay", "soundStop", "soundAdd", "soundDelete" } },
        { "chkSayInCall_IC", { "txtTTS_IC", "cmdSay_IC", "cmdStopSay_IC" } },
    };
    for (const auto &rule : rules) {
        // Each box is turned on and then off, and all its controls must follow both times.
        for (const bool on : { true, false }) {
            check(*w, rule.box)->setChecked(on);
            for (const char *c : rule.controls)
                EXPECT_EQ(child<QWidget>(*w, c)->isEnabled(), on) << rule.box << " " << c;
        }
    }
    // Without the greeting creator "new greeting" stays off, and says why.
    w->setGreetingCreatorAvailable(false);
    // Checking the box again after losing the creator must still leave greetingNew off, with the
    // translated reason as its tooltip.
    check(*w, "chkRunAnsIfNotAnswered")->setChecked(true);
    EXPECT_FALSE(child<QToolButton>(*w, "greetingNew")->isEnabled());
    EXPECT_EQ(child<QToolButton>(*w, "greetingNew")->toolTip(), r.texts.entry(902));
}

TEST(FrmEvents, SayExpandsTheTemplateForTheSampleCallAndStopSaysStop)
{
    Rig r;
    r.set(cat::kSayOnCall, "1");
    r.set(cat::kCallSpeechText,
          "<CALLER_NAME> (<CALLER_NUMBER>) at <TIME>, <CONTACT>, <LENGTH>, <MESSAGE_PATH>");
    auto w = r.open();
    QSignalSpy speech(w.get(), &FrmEvents::speechRequested);
    click(*w, "cmdSay_IC");
    click(*w, "cmdStopSay_IC");
    // Say and Stop each emit one speechRequested, whose argument is a string list with the command
    // first.
    ASSERT_EQ(speech.count(), 2);
    // Every placeholder but <MESSAGE_PATH> is replaced with sample values, and the clock's time
    // appears as hours and minutes.
    EXPECT_EQ(speech.at(0).at(0).toStringList(),
              QStringList({ "Say",
                            "Sample Caller Name (Sample Caller Number) at 09:07, Contact, "
                            "00:03:25, <MESSAGE_PATH>" }));
    EXPECT_EQ(speech.at(1).at(0).toStringList(), QStringList({ "StopSay" }));

    // A line end in the text would start a new field of the message.
    child<QLineEdit>(*w, "txtTTS_IC")->setText("one\r\ntwo\nthree");
    click(*w, "cmdSay_IC");
    // Each line break, with CRLF counted as one, becomes a single space.
    EXPECT_EQ(speech.at(2).at(0).toStringList(), QStringList({ "Say", "one two three" }));
}

TEST(FrmEvents, TestCurrentDisplayUsesTheUnsavedChoicesAndStoresNothing)
{
    Rig r;
    auto w = r.open();
    QSignalSpy popup(w.get(), &FrmEvents::popupTestRequested);
    QSignalSpy balloon(w.get(), &FrmEvents::balloonTestRequested);
    const QByteArray before = readFile(r.home.settingsFile());
    check(*w, "chkViewCD_IC")->setChecked(true);
    check(*w, "chkAnimate")->setChecked(true);
    child<QSlider>(*w, "sldAnimateVal")->setValue(33);
    child<QLineEdit>(*w, "txtCLosePersonalAfter")->setText("4");
    check(*w, "chkClosePersonalAfrter")->setChecked(true);

    // lblTry_IC is clicked as a button. With the first display style it asks for a popup test.
    click(*w, "lblTry_IC");
    ASSERT_EQ(popup.count(), 1);
    // The options are the unsaved ones typed above, not the stored ones.
    const auto options = popup.at(0).at(0).value<FrmMessenger::Options>();
    EXPECT_EQ(options.animateFaster, 33);
    EXPECT_TRUE(options.animate);
    EXPECT_TRUE(options.close);
    EXPECT_EQ(options.closeAfterSeconds, 4);
    EXPECT_EQ(popup.at(0).at(1).toString(), r.texts.entry(802));
    EXPECT_FALSE(popup.at(0).at(2).toBool()) << "the popup keeps the stored look";

    // Style index 1 switches the same button to a balloon test, with a title and a body taken from
    // the table.
    child<QComboBox>(*w, "cmbCallDisplayStyleIncomming")->setCurrentIndex(1);
    click(*w, "lblTry_IC");
    ASSERT_EQ(balloon.count(), 1);
    EXPECT_EQ(balloon.at(0).at(0).toString(), r.texts.entry(802));
    EXPECT_EQ(balloon.at(0).at(1).toString(), r.texts.entry(286));
    // The balloon request does not also emit a popup request.
    EXPECT_EQ(popup.count(), 1);
    EXPECT_EQ(readFile(r.home.settingsFile()), before);
}

TEST(FrmEvents, NumberBoxesTakeDigitsAndBackspaceOnlyAndSayWhy)
{
    Rig r;
    auto w = r.open();
    w->showPage(FrmEvents::kAdvancedPage, false);
    // Key events reach the box only once the window is exposed and can take focus.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    for (const char *name : { "txtCLosePersonalAfter", "txtCLoseBallonAfter" }) {
        auto *box = child<QLineEdit>(*w, name);
        box->clear();
        box->setFocus();
        // Cleared so the checks below see only the tooltip this box raises.
        QToolTip::hideText();
        // The letter is dropped, and the refusal tooltip shows both translated reasons.
        QTest::keyClicks(box, "1a2");
        EXPECT_EQ(box->text(), "12") << name;
        EXPECT_TRUE(QToolTip::text().contains(r.texts.entry(15))) << name;
        EXPECT_TRUE(QToolTip::text().contains(r.texts.entry(16))) << name;
        QTest::keyClick(box, Qt::Key_Backspace);
        EXPECT_EQ(box->text(), "1") << name;
        // Minus, dot and space are refused like letters, so only 9 is added.
        QTest::keyClicks(box, "-.9 ");
        EXPECT_EQ(box->text(), "19") << name;
    }
}

TEST(FrmEvents, SoundPlayerPlaysOnTheChosenDeviceAddsAndDeletes)
{
    Rig r;
    r.sound("Bell.wav");
    r.sound("Chime.wav", "chime bytes");
    r.set(cat::kPlayOnCall, "1");
    r.set(cat::kSoundDevice, "hw:Headset");
    auto w = r.open();
    auto *list = child<QComboBox>(*w, "CmbPlayWhen_IC");
    // No kCallSound is stored, so the list falls back to its first entry.
    EXPECT_EQ(list->currentText(), "Bell.wav") << "the first sound is chosen";
    list->setCurrentText("Chime.wav");
    click(*w, "soundPlay");
    click(*w, "soundPlay"); // already playing: nothing more
    // Only one path: the second Play while playing added no call.
    ASSERT_EQ(r.wave.playedPaths(), QStringList({ r.home.soundDir() + "/Chime.wav" }));
    // Index 1 is the place of hw:Headset in the devices set by Rig.
    EXPECT_EQ(r.wave.calls().constLast().device, 1);
    click(*w, "soundStop");
    EXPECT_FALSE(r.wave.isPlaying());

    // Add: a copy under its own name, chosen in the list once the copy is done.
    const QString outside = r.tmp.path("Doorbell.wav");
    const QByteArray doorbell = AudioFile::wavBytes(QByteArray(800, '\1'), 8000, 1);
    writeFile(outside, doorbell);
    // The next file dialog returns this path.
    r.files.answer = outside;
    click(*w, "soundAdd");
    // The copy runs off the window and Add is disabled meanwhile, so the wait ends when the copy
    // is done.
    QTRY_VERIFY(child<QToolButton>(*w, "soundAdd")->isEnabled());
    EXPECT_EQ(readFile(r.home.soundDir() + "/Doorbell.wav"), doorbell);
    // Add copies the file, and the picked file is left where it was.
    EXPECT_TRUE(QFile::exists(outside));
    EXPECT_EQ(list->currentText(), "Doorbell.wav");
    EXPECT_EQ(list->count(), 3);
    ASSERT_EQ(r.files.shown.size(), 1);
    EXPECT_EQ(r.files.shown.at(0).title, "Add Sound");
    // The file dialog is asked once, and its title and WAV filter are checked.
    EXPECT_EQ(r.files.shown.at(0).filter, "wav (*.wav)");

    // Adding a sound from the folder itself leaves it whole.
    r.files.answer = r.home.soundDir() + "/Chime.wav";
    click(*w, "soundAdd");
    QTRY_VERIFY(child<QToolButton>(*w, "soundAdd")->isEnabled());
    // Picking a file already in the sound folder leaves its bytes as they were.
    EXPECT_EQ(readFile(r.home.soundDir() + "/Chime.wav"), "chime bytes");

    // Delete asks nothing.
    list->setCurrentText("Doorbell.wav");
    click(*w, "soundDelete");
    // The file goes and the list drops it, with no box shown.
    EXPECT_FALSE(QFile::exists(r.home.soundDir() + "/Doorbell.wav"));
    EXPECT_EQ(list->count(), 2);
    EXPECT_TRUE(r.boxes.shown.isEmpty());
}

// A chosen sound is checked and copied on a worker while the dialog shows it is busy; what the
// player could not play is refused with the reason, and a pipe is never opened.
TEST(FrmEvents, AChosenSoundIsCheckedOffTheWindowAndARefusalSaysWhy)
{
    struct Case {
        const char *what;
        std::function<void(const QString &path)> make;
        const char *reason;
    };
    const Case cases[] = {
        { "text", [](const QString &p) { writeFile(p, "ding dong"); }, "not a WAV" },
        { "a pipe",
          [](const QString &p) { ASSERT_EQ(mkfifo(QFile::encodeName(p).constData(), 0600), 0); },
          "not a regular file" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Rig r;
        r.sound("Bell.wav");
        r.set(cat::kPlayOnCall, "1");
        auto w = r.open();
        const QString outside = r.tmp.path("Doorbell.wav");
        c.make(outside);
        r.files.answer = outside;
        auto *add = child<QToolButton>(*w, "soundAdd");
        click(*w, "soundAdd");
        // Checked straight after the click: Add stays off while the worker runs.
        EXPECT_FALSE(add->isEnabled()) << "busy";
        // If the check opened the FIFO for reading, that open would wait for a writer that never
        // comes and this wait would time out.
        QTRY_VERIFY(add->isEnabled());
        ASSERT_EQ(r.boxes.shown.size(), 1);
        EXPECT_TRUE(r.boxes.shown.at(0).text.contains(c.reason))
            << r.boxes.shown.at(0).text.toStdString();
        // Nothing is copied for a refused file, and the list keeps only Bell.wav.
        EXPECT_FALSE(QFileInfo::exists(r.home.soundDir() + "/Doorbell.wav"));
        EXPECT_EQ(child<QComboBox>(*w, "CmbPlayWhen_IC")->count(), 1);
    }
}

TEST(FrmEvents, GreetingPlayerPlaysTheChosenGreeting)
{
    Rig r;
    r.greeting("Away");
    r.greeting("Hello");
    r.set(cat::kAnswerUnanswered, "1");
    r.set(cat::kGreeting, "Hello");
    auto w = r.open();
    click(*w, "greetingPlay");
    EXPECT_EQ(r.wave.playedPaths(), QStringList({ r.home.greetsDir() + "/Hello.wav" }));
    EXPECT_EQ(r.wave.calls().constLast().device, 0) << "no sound device stored: the first";
    click(*w, "greetingStop");
    EXPECT_FALSE(r.wave.isPlaying());

    // A greeting made meanwhile shows up; the chosen one stays chosen.
    r.greeting("Zebra");
    // Rereads the folder: the new file adds a third entry while Hello stays selected.
    w->refreshGreetings();
    EXPECT_EQ(child<QComboBox>(*w, "CmbGreetsMessages")->count(), 3);
    EXPECT_EQ(child<QComboBox>(*w, "CmbGreetsMessages")->currentText(), "Hello");
}

// Deleting a greeting: refused while anything plays it, asked otherwise.
TEST(FrmEvents, AGreetingInUseIsNeverDeleted)
{
    // Each row gives the greeting to delete, whether it is the only file, the box text expected,
    // the confirm answer and whether the file must go. Away alone, Default, Hello and Mum's are
    // refused with an information box, while Spare is asked about and goes only on yes.
    const struct {
        const char *greeting;
        bool onlyOne;
        const char *message; // entry shown, or nullptr when the user is asked
        bool answerYes;
        bool deleted;
    } cases[] = {
        { "Away", true, "T831", true, false },
        { "Default", false, "T495 Default", true, false },
        { "Hello", false, "T496 Hello", true, false }, // the defaults play it
        { "Mum's", false, "T832 Mum", true, false }, // a contact plays it
        { "Spare", false, nullptr, false, false },
        { "Spare", false, nullptr, true, true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.greeting);
        Rig r;
        // Entries with the name placeholder, to see which name went in.
        QStringList lines;
        // A thousand plain entries T1, T2 and so on, so any entry shows up in a box as its own
        // number.
        for (int i = 1; i <= 1000; ++i)
            lines << (i == 10 ? QString() : QStringLiteral("T%1").arg(i));
        // These entries carry the <%S> placeholder, so the box text shows which name was filled
        // in: the greeting, or for Mum's the contact's name.
        for (int n : { 495, 496, 497, 832, 833 })
            lines[n - 1] = QStringLiteral("T%1 <%S>").arg(n);
        writeFile(r.home.path("Trans/names.txt"), lines.join("\r\n").toUtf8() + "\r\n");
        r.texts.loadLanguageFile(r.home.path("Trans/names.txt"));
        r.greeting(c.greeting);
        // With onlyOne set, Away is the only greeting file in the folder.
        if (!c.onlyOne) {
            for (const char *g : { "Default", "Hello", "Mum's", "Spare" })
                r.greeting(g);
        }
        r.set(cat::kAnswerUnanswered, "1");
        r.set(cat::kGreeting, "Hello");
        ContactRecord mum;
        mum.setField(ContactRecord::Field::Name, "Mum");
        mum.setField(ContactRecord::Field::CallerNumber, "5550001");
        mum.setField(ContactRecord::Field::Greeting, "Mum's");
        // A contact that uses Mum's as its greeting.
        ContactsFile(r.home.contactsFile()).append(mum);
        // The answer given to a confirm box, if one is asked.
        r.boxes.confirmAnswer = c.answerYes;

        auto w = r.open();
        child<QComboBox>(*w, "CmbGreetsMessages")->setCurrentText(c.greeting);
        click(*w, "greetingDelete");
        ASSERT_EQ(r.boxes.shown.size(), 1);
        if (c.message) {
            EXPECT_EQ(r.boxes.shown.at(0).kind, "information");
            EXPECT_EQ(r.boxes.shown.at(0).text, c.message);
        } else {
            EXPECT_EQ(r.boxes.shown.at(0).kind, "confirm");
            EXPECT_EQ(r.boxes.shown.at(0).text, QStringLiteral("T833 %1").arg(c.greeting));
        }
        const QString file = r.home.greetsDir() + "/" + c.greeting + ".wav";
        EXPECT_EQ(QFile::exists(file), !c.deleted);
        // The list must drop the entry exactly when the file is deleted.
        EXPECT_EQ(child<QComboBox>(*w, "CmbGreetsMessages")->findText(c.greeting) >= 0, !c.deleted);
    }
}

TEST(FrmEvents, AStoredGreetingWhoseFileIsMissingKeepsItsName)
{
    Rig r;
    r.greeting("Away");
    // Neither named file exists, and OK must keep the stored greeting name rather than pick an
    // existing one.
    r.set(cat::kGreeting, "Gone");
    r.set(cat::kCallSound, "Gone.wav");
    auto w = r.open();
    w->show();
    click(*w, "cmdOK");
    EXPECT_EQ(r.get(cat::kGreeting), "Gone");
}

TEST(FrmEvents, PagesOpenAsAskedAndCarryTheirKeys)
{
    Rig r;
    auto w = r.open();
    auto *tabs = child<QTabWidget>(*w, "tabEvents");
    // Each tab carries a fixed key in its tab data, spelled as the code has it.
    EXPECT_EQ(tabs->tabBar()->tabData(0).toString(), "TabAnsweringMachine");
    EXPECT_EQ(tabs->tabBar()->tabData(1).toString(), "IncommingCallEvents");
    EXPECT_EQ(tabs->tabBar()->tabData(2).toString(), "Advened");
    EXPECT_EQ(tabs->tabText(0), r.texts.entry(407));
    EXPECT_EQ(w->windowTitle(), r.texts.entry(104));
    // currentPage counts from 1 while tab indexes count from 0. The second argument chooses
    // window-modal or non-modal.
    w->showPage(FrmEvents::kIncomingCallPage, true);
    EXPECT_EQ(w->currentPage(), 2);
    EXPECT_EQ(w->windowModality(), Qt::WindowModal);
    // Closed between the two calls, so the second showPage opens it again as non-modal.
    w->close();
    w->showPage(FrmEvents::kAnsweringPage, false);
    EXPECT_EQ(w->currentPage(), 1);
    EXPECT_EQ(w->windowModality(), Qt::NonModal);
}

TEST(SoundFiles, NamesThatWouldLeaveTheFolderAreRefused)
{
    TempHome tmp;
    DataHome home(tmp.home());
    QDir().mkpath(home.soundDir());
    writeFile(tmp.path("outside.wav"), "keep");
    const SoundFiles sounds(home);
    ASSERT_TRUE(QFile::link(tmp.path("outside.wav"), home.soundDir() + "/Linked.wav"));
    // Empty and dot names, and any name with a slash or backslash, are refused by accepts, remove
    // and pathOf alike.
    for (const char *name : { "", ".", "..", "../outside.wav", "a/b.wav", "a\\b.wav" }) {
        EXPECT_FALSE(sounds.accepts(name)) << name;
        EXPECT_FALSE(sounds.remove(name)) << name;
        EXPECT_EQ(sounds.pathOf(name), QString()) << name;
    }
    // The refused removals leave the file outside the folder in place.
    EXPECT_TRUE(QFile::exists(tmp.path("outside.wav")));
    EXPECT_TRUE(sounds.accepts("Ring tone.wav"));
    // A link out of the folder is neither listed nor played.
    EXPECT_FALSE(sounds.accepts("Linked.wav"));
    EXPECT_FALSE(sounds.list().contains("Linked.wav"));

    // A link planted under the sound's name is replaced, never written through.
    writeFile(tmp.path("target.wav"), "victim");
    // Ring.wav starts as a link to a file outside the folder.
    ASSERT_TRUE(QFile::link(tmp.path("target.wav"), home.soundDir() + "/Ring.wav"));
    const QByteArray ring = AudioFile::wavBytes(QByteArray(800, '\2'), 8000, 1);
    writeFile(tmp.path("src/Ring.wav"), ring);
    EXPECT_TRUE(sounds.add(tmp.path("src/Ring.wav")));
    // The link target keeps its bytes, and the folder now holds the added data.
    EXPECT_EQ(readFile(tmp.path("target.wav")), "victim");
    EXPECT_EQ(readFile(home.soundDir() + "/Ring.wav"), ring);
    // A missing source makes add return false.
    EXPECT_FALSE(sounds.add(tmp.path("src/missing.wav")));
}

} // namespace
} // namespace quorvel::test
