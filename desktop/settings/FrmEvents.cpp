/*
 * The events settings window, with three tabs: the answering machine, what happens on an incoming
 * call, and the popup's animation, timing and colours. The constructor builds the pages, sets
 * captions, fills the greeting and sound lists from the data home, and loadValues copies the
 * stored settings into the controls. applyEnabling keeps each dependent control enabled only while
 * the check box or radio above it is on. OK writes everything back and hides; Cancel and closing
 * reload the stored values, so the next showing starts from them. Playing goes through the Wave
 * object, and tests, speech, help and greeting creation go out as signals.
 */
#include "desktop/settings/FrmEvents.h"

#include "controls/audio/Wave.h"
#include "desktop/help/HelpBrowser.h"
#include "desktop/journal/FileDialogs.h"
#include "desktop/journal/MessageBoxes.h"
#include "desktop/media/MediaImport.h"
#include "desktop/settings/ColourDialogs.h"
#include "shared/common/Clock.h"
#include "shared/common/LocaleText.h"
#include "shared/common/TypedText.h"
#include "shared/contacts/ContactsFile.h"
#include "shared/settings/RegistryRoutines.h"
#include "shared/settings/SettingsCatalogue.h"
#include "shared/templates/DesktopTemplateExpander.h"
#include "shared/translation/TranslationTable.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSlider>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <cerrno>

namespace quorvel {

namespace {

namespace cat = catalogue;

// Translation entries of the window.
constexpr int kEntryOk = 11;
constexpr int kEntryCancel = 12;
constexpr int kEntryDigitsTitle = 15;
constexpr int kEntryDigitsText = 16;
constexpr int kEntryCaption = 104;
constexpr int kEntryControlCharacter = 858;
constexpr int kEntryStop = 183;
constexpr int kEntryPlay = 184;
constexpr int kEntryAdd = 210;
constexpr int kEntryRings = 254;
constexpr int kEntryGreeting = 255;
constexpr int kEntryIncomingTab = 271;
constexpr int kEntryInCom = 272;
constexpr int kEntryViewCall = 273;
constexpr int kEntryPlaySound = 274;
constexpr int kEntrySayCall = 275;
constexpr int kEntryWhenCallerId = 276;
constexpr int kEntryLineControl = 280;
constexpr int kEntryStylePopup = 281;
constexpr int kEntryStyleBalloon = 282;
constexpr int kEntryTryDisplay = 283;
constexpr int kEntryBalloonTestText = 286;
constexpr int kEntryAnimate = 287;
constexpr int kEntryAutoClose = 288;
constexpr int kEntryBalloonAfter = 289;
constexpr int kEntryStyleDefault = 290;
constexpr int kEntryStylePersonal = 291;
constexpr int kEntryTitleColour = 292;
constexpr int kEntryBackColour = 293;
constexpr int kEntryFontColour = 294;
constexpr int kEntryTest = 321;
constexpr int kEntryDefaultGreeting = 495;
constexpr int kEntryDefaultsGreeting = 496;
constexpr int kEntryBadName = 497;
constexpr int kEntryAnsweringTab = 407;
constexpr int kEntryAdvancedTab = 590;
constexpr int kEntryDelete = 640;
constexpr int kEntryTestTitle = 802;
constexpr int kEntryLastGreeting = 831;
constexpr int kEntryGreetingUsed = 832;
constexpr int kEntryAskDeleteGreeting = 833;
constexpr int kEntryNotAvailable = 902;

// Used as the title of every information and confirmation box about deleting a greeting.
const QString kAppTitle = QStringLiteral("Quorvel 1.1");
// Where a name goes into a message.
const QString kNamePlaceholder = QStringLiteral("<%S>");

// The rings list holds the texts "1" to "20"; the stored value is matched against these texts.
constexpr int kMaxRings = 20;
// Shown, and stored on OK, when no animation speed has been stored yet.
constexpr int kSliderDesignValue = 50;

// Read by tab position in the constructor's loop, so it needs one key per tab, in the order the
// pages are added.
const char *const kTabKeys[] = { "TabAnsweringMachine", "IncommingCallEvents", "Advened" };

// Free text goes into one field of a channel message, whose fields are split at line ends.
QString oneLine(QString text)
{
    // CR LF is replaced first so it becomes one space rather than two; example: "Hi\r\nthere"
    // gives "Hi there".
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

QString storedText(const RegistryRoutines &settings, const cat::Setting &setting)
{
    // An absent setting reads as an empty string, which selects nothing in a list and clears a
    // text box.
    return cat::read(settings, setting).value_or(QString());
}

// A stored colour, or `fallback` when the value is absent or no number: the popup then shows
// its designed colour, and the box must show the same.
QColor storedColour(const RegistryRoutines &settings, const cat::Setting &setting,
                    const QColor &fallback)
{
    const auto text = cat::read(settings, setting);
    // Presence is checked before the number, so both an absent value and a non-number such as
    // "red" give the designed colour.
    if (!text)
        return fallback;
    bool ok = false;
    const int value = cat::readNumber(settings, setting, &ok);
    return ok ? FrmMessenger::colourFromStored(value) : fallback;
}

void selectText(QComboBox *box, const QString &text)
{
    // The match is exact and case-sensitive; when nothing matches, the current index stays, which
    // is why callers set a default index first.
    const int i = box->findText(text, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    if (i >= 0)
        box->setCurrentIndex(i);
}

} // namespace

FrmEvents::FrmEvents(DataHome home, const RegistryRoutines &settings, const TranslationTable &texts,
                     const Clock &clock, Wave &wave, MessageBoxes &boxes, FileDialogs &files,
                     ColourDialogs &colours, QWidget *parent)
    : QWidget(parent, Qt::Dialog)
    , m_home(std::move(home))
    , m_settings(settings)
    , m_texts(texts)
    , m_clock(clock)
    , m_wave(wave)
    , m_boxes(boxes)
    , m_files(files)
    , m_colours(colours)
    , m_soundFiles(m_home)
    , m_greetingFiles(m_home)
    , m_journal(m_home, clock)
{
    setObjectName(QStringLiteral("frmEvents"));
    // Read before the lists are filled, since fillGreetings and fillSounds can write to the
    // journal.
    m_journal.loadSwitches(m_settings);
    // Paired with stopPlay and shutdown in the destructor.
    m_wave.initialize();
    if (m_texts.rightToLeft())
        setLayoutDirection(Qt::RightToLeft);

    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("tabEvents"));
    m_tabs->addTab(buildAnsweringPage(), QString());
    m_tabs->addTab(buildIncomingCallPage(), QString());
    m_tabs->addTab(buildAdvancedPage(), QString());
    for (int i = 0; i < m_tabs->count(); ++i)
        m_tabs->tabBar()->setTabData(i, QString::fromLatin1(kTabKeys[i]));

    m_ok = new QPushButton(this);
    m_ok->setObjectName(QStringLiteral("cmdOK"));
    m_cancel = new QPushButton(this);
    m_cancel->setObjectName(QStringLiteral("cmdCancel"));
    m_help = new QPushButton(QStringLiteral("Help"), this);
    m_help->setObjectName(QStringLiteral("cmdHelp"));
    // The button and F1 both emit the anchor of the tab that is current at that moment.
    connect(m_help, &QPushButton::clicked, this, [this] { emit helpRequested(helpAnchor()); });
    auto *helpKey = new QAction(this);
    helpKey->setObjectName(QStringLiteral("actHelpKey"));
    helpKey->setShortcut(QKeySequence(Qt::Key_F1));
    addAction(helpKey);
    connect(helpKey, &QAction::triggered, this, [this] { emit helpRequested(helpAnchor()); });
    connect(m_ok, &QPushButton::clicked, this, &FrmEvents::ok);
    connect(m_cancel, &QPushButton::clicked, this, &FrmEvents::cancel);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_help);
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);
    layout->addLayout(buttons);

    // Order matters: applyCaptions adds the two display-style items that loadValues selects by
    // index, and the lists must be filled before loadValues selects the stored names in them.
    applyCaptions();
    fillGreetings(QString());
    fillSounds();
    loadValues();
    m_tabs->setCurrentIndex(0);
    m_cancel->setFocus();
}

FrmEvents::~FrmEvents()
{
    m_wave.stopPlay();
    m_wave.shutdown();
}

QString FrmEvents::text(int entry) const
{
    return m_texts.entry(entry);
}

QString FrmEvents::withName(int entry, const QString &name) const
{
    QString t = text(entry);
    t.replace(kNamePlaceholder, name);
    return t;
}

QToolButton *FrmEvents::playerButton(const QString &objectName, int entry, int icon)
{
    auto *b = new QToolButton;
    b->setObjectName(objectName);
    // The icon number is cast straight to a QStyle standard pixmap; the button has no parent until
    // its toolbar layout adopts it.
    b->setIcon(style()->standardIcon(static_cast<QStyle::StandardPixmap>(icon)));
    b->setToolTip(text(entry));
    b->setAutoRaise(true);
    return b;
}

QPushButton *FrmEvents::colourBox(const QString &objectName)
{
    auto *b = new QPushButton;
    b->setObjectName(objectName);
    // The chosen colour lives in the button's "colour" property; setBoxColour writes it and
    // boxColour reads it.
    b->setFixedSize(48, 22);
    b->setAutoFillBackground(true);
    connect(b, &QPushButton::clicked, this, [this, b] { chooseColour(b); });
    return b;
}

QWidget *FrmEvents::buildAnsweringPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("TabAnsweringMachine"));
    auto *description
        = new QLabel(QStringLiteral("Set the default answering mode for all incoming calls."));
    description->setObjectName(QStringLiteral("lblDescription"));
    description->setWordWrap(true);
    m_runAnswering = new QCheckBox(QStringLiteral("Pick up all incoming calls"));
    m_runAnswering->setObjectName(QStringLiteral("chkRunAnsIfNotAnswered"));
    // Every call the machine answers takes the caller's message after the greeting and beep.
    m_recordMessages = new QCheckBox(QStringLiteral("Record a message after the greeting"));
    m_recordMessages->setObjectName(QStringLiteral("chkRecordMessages"));
    m_lblRings = new QLabel;
    m_lblRings->setObjectName(QStringLiteral("lblNumOfRings"));
    m_rings = new QComboBox;
    m_rings->setObjectName(QStringLiteral("txtNumOfRing"));
    for (int i = 1; i <= kMaxRings; ++i)
        m_rings->addItem(QString::number(i));
    m_lblGreeting = new QLabel;
    m_lblGreeting->setObjectName(QStringLiteral("lblGreeting"));
    m_greetings = new QComboBox;
    m_greetings->setObjectName(QStringLiteral("CmbGreetsMessages"));
    m_greetings->setMinimumWidth(180);

    auto *toolbar = new QWidget;
    toolbar->setObjectName(QStringLiteral("tlbrCmbPlayerGRTN"));
    m_greetPlay = playerButton(QStringLiteral("greetingPlay"), kEntryPlay, QStyle::SP_MediaPlay);
    m_greetStop = playerButton(QStringLiteral("greetingStop"), kEntryStop, QStyle::SP_MediaStop);
    m_greetNew = playerButton(QStringLiteral("greetingNew"), kEntryAdd, QStyle::SP_FileIcon);
    m_greetDelete
        = playerButton(QStringLiteral("greetingDelete"), kEntryDelete, QStyle::SP_TrashIcon);
    auto *tl = new QHBoxLayout(toolbar);
    tl->setContentsMargins(0, 0, 0, 0);
    tl->addWidget(m_greetPlay);
    tl->addWidget(m_greetStop);
    tl->addSpacing(8);
    tl->addWidget(m_greetNew);
    tl->addWidget(m_greetDelete);
    tl->addStretch(1);
    connect(m_greetPlay, &QToolButton::clicked, this, &FrmEvents::playGreeting);
    connect(m_greetStop, &QToolButton::clicked, this, &FrmEvents::stopPlaying);
    connect(m_greetNew, &QToolButton::clicked, this, &FrmEvents::greetingCreatorRequested);
    connect(m_greetDelete, &QToolButton::clicked, this, &FrmEvents::deleteGreeting);
    // Unchecking "Pick up all incoming calls" disables rings, greeting list and all greeting
    // buttons through applyEnabling.
    connect(m_runAnswering, &QCheckBox::toggled, this, &FrmEvents::applyEnabling);

    auto *grid = new QGridLayout;
    grid->addWidget(m_lblRings, 0, 0);
    grid->addWidget(m_rings, 0, 1, Qt::AlignLeading);
    grid->addWidget(m_lblGreeting, 1, 0);
    grid->addWidget(m_greetings, 1, 1);
    grid->addWidget(toolbar, 2, 1);
    grid->setColumnStretch(1, 1);

    auto *layout = new QVBoxLayout(page);
    layout->addWidget(description);
    layout->addSpacing(6);
    layout->addWidget(m_runAnswering);
    layout->addLayout(grid);
    layout->addSpacing(6);
    layout->addWidget(m_recordMessages);
    layout->addStretch(1);
    return page;
}

QWidget *FrmEvents::buildIncomingCallPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("TabInCommingCall"));
    m_lblInCom = new QLabel;
    m_lblInCom->setObjectName(QStringLiteral("lblInCom"));
    m_lblInCom->setWordWrap(true);
    m_viewCall = new QCheckBox;
    m_viewCall->setObjectName(QStringLiteral("chkViewCD_IC"));
    m_displayStyle = new QComboBox;
    m_displayStyle->setObjectName(QStringLiteral("cmbCallDisplayStyleIncomming"));
    m_tryDisplay = new QPushButton;
    m_tryDisplay->setObjectName(QStringLiteral("lblTry_IC"));
    m_tryDisplay->setFlat(true);
    m_tryDisplay->setCursor(Qt::PointingHandCursor);
    m_viewLineControl = new QCheckBox;
    m_viewLineControl->setObjectName(QStringLiteral("chkViewLineControl_IC"));
    m_playSound = new QCheckBox;
    m_playSound->setObjectName(QStringLiteral("chkPlayIn_IC"));
    m_soundList = new QComboBox;
    m_soundList->setObjectName(QStringLiteral("CmbPlayWhen_IC"));
    m_soundList->setMinimumWidth(180);

    auto *toolbar = new QWidget;
    toolbar->setObjectName(QStringLiteral("tlbrCmbPlayerINC"));
    m_soundPlay = playerButton(QStringLiteral("soundPlay"), kEntryPlay, QStyle::SP_MediaPlay);
    m_soundStop = playerButton(QStringLiteral("soundStop"), kEntryStop, QStyle::SP_MediaStop);
    m_soundAdd = playerButton(QStringLiteral("soundAdd"), kEntryAdd, QStyle::SP_DialogOpenButton);
    m_soundDelete = playerButton(QStringLiteral("soundDelete"), kEntryDelete, QStyle::SP_TrashIcon);
    auto *tl = new QHBoxLayout(toolbar);
    tl->setContentsMargins(0, 0, 0, 0);
    tl->addWidget(m_soundPlay);
    tl->addWidget(m_soundStop);
    tl->addSpacing(8);
    tl->addWidget(m_soundAdd);
    tl->addWidget(m_soundDelete);
    tl->addStretch(1);
    connect(m_soundPlay, &QToolButton::clicked, this, &FrmEvents::playSound);
    connect(m_soundStop, &QToolButton::clicked, this, &FrmEvents::stopPlaying);
    connect(m_soundAdd, &QToolButton::clicked, this, &FrmEvents::addSound);
    connect(m_soundDelete, &QToolButton::clicked, this, &FrmEvents::deleteSound);

    m_sayCall = new QCheckBox;
    m_sayCall->setObjectName(QStringLiteral("chkSayInCall_IC"));
    m_template = new QLineEdit;
    m_template->setObjectName(QStringLiteral("txtTTS_IC"));
    m_template->setAutoFillBackground(true);
    m_say = new QPushButton(QStringLiteral("Say"));
    m_say->setObjectName(QStringLiteral("cmdSay_IC"));
    m_stopSay = new QPushButton(QStringLiteral("Stop"));
    m_stopSay->setObjectName(QStringLiteral("cmdStopSay_IC"));
    connect(m_say, &QPushButton::clicked, this, &FrmEvents::say);
    connect(m_stopSay, &QPushButton::clicked, this,
            [this] { emit speechRequested({ QStringLiteral("StopSay") }); });
    m_whenCallerId = new QCheckBox;
    m_whenCallerId->setObjectName(QStringLiteral("chkWhenCallerID"));

    connect(m_viewCall, &QCheckBox::toggled, this, &FrmEvents::applyEnabling);
    connect(m_playSound, &QCheckBox::toggled, this, &FrmEvents::applyEnabling);
    connect(m_sayCall, &QCheckBox::toggled, this, &FrmEvents::applyEnabling);
    connect(m_tryDisplay, &QPushButton::clicked, this, &FrmEvents::testCurrentDisplay);

    auto *showRow = new QHBoxLayout;
    showRow->addWidget(m_viewCall);
    showRow->addWidget(m_displayStyle);
    showRow->addWidget(m_tryDisplay);
    showRow->addStretch(1);
    auto *soundRow = new QHBoxLayout;
    soundRow->addSpacing(20);
    soundRow->addWidget(m_soundList, 1);
    soundRow->addWidget(toolbar);
    auto *sayRow = new QHBoxLayout;
    sayRow->addSpacing(20);
    sayRow->addWidget(m_template, 1);
    sayRow->addWidget(m_say);
    sayRow->addWidget(m_stopSay);

    auto *layout = new QVBoxLayout(page);
    layout->addWidget(m_lblInCom);
    layout->addLayout(showRow);
    layout->addWidget(m_viewLineControl);
    layout->addWidget(m_playSound);
    layout->addLayout(soundRow);
    layout->addWidget(m_sayCall);
    layout->addLayout(sayRow);
    layout->addWidget(m_whenCallerId);
    layout->addStretch(1);
    return page;
}

QWidget *FrmEvents::buildAdvancedPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("TabAdvanced"));
    m_animate = new QCheckBox;
    m_animate->setObjectName(QStringLiteral("chkAnimate"));
    m_animateSpeed = new QSlider(Qt::Horizontal);
    m_animateSpeed->setObjectName(QStringLiteral("sldAnimateVal"));
    m_animateSpeed->setRange(0, 100);
    m_animateSpeed->setValue(kSliderDesignValue);
    m_lblAnimateVal = new QLabel;
    m_lblAnimateVal->setObjectName(QStringLiteral("lblAnimateVal"));
    m_lblAnimateVal->setMinimumWidth(30);
    connect(m_animateSpeed, &QSlider::valueChanged, m_lblAnimateVal,
            [this](int v) { m_lblAnimateVal->setText(QString::number(v)); });

    // One validator is shared by both boxes; it is parented to the window, so it outlives either
    // box's use of it.
    auto *digits
        = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this);
    m_autoClose = new QCheckBox;
    m_autoClose->setObjectName(QStringLiteral("chkClosePersonalAfrter"));
    m_closeAfter = new QLineEdit;
    m_closeAfter->setObjectName(QStringLiteral("txtCLosePersonalAfter"));
    m_lblBalloonAfter = new QLabel;
    m_lblBalloonAfter->setObjectName(QStringLiteral("lblCLoseBallonAfter"));
    m_balloonAfter = new QLineEdit;
    m_balloonAfter->setObjectName(QStringLiteral("txtCLoseBallonAfter"));
    for (QLineEdit *box : { m_closeAfter, m_balloonAfter }) {
        box->setValidator(digits);
        box->setMaximumWidth(70);
        // The validator silently refuses non-digits; the event filter additionally shows a tip
        // explaining why.
        box->installEventFilter(this);
    }

    m_styleDefault = new QRadioButton;
    m_styleDefault->setObjectName(QStringLiteral("ptnDefault"));
    m_stylePersonal = new QRadioButton;
    m_stylePersonal->setObjectName(QStringLiteral("ptnPersonal"));
    // One connection suffices: the two radios share a parent, so turning Default on also turns
    // Personal off and fires this.
    connect(m_stylePersonal, &QRadioButton::toggled, this, &FrmEvents::applyEnabling);
    m_lblTitle = new QLabel;
    m_lblTitle->setObjectName(QStringLiteral("lblTitle"));
    m_lblBack = new QLabel;
    m_lblBack->setObjectName(QStringLiteral("lblBG"));
    m_lblFont = new QLabel;
    m_lblFont->setObjectName(QStringLiteral("lblFontColor"));
    m_titleColour = colourBox(QStringLiteral("picTitle"));
    m_backColour = colourBox(QStringLiteral("picBG"));
    m_fontColour = colourBox(QStringLiteral("picFont"));
    m_testAdvanced = new QPushButton;
    m_testAdvanced->setObjectName(QStringLiteral("cndTest"));
    connect(m_testAdvanced, &QPushButton::clicked, this, &FrmEvents::testAdvanced);

    auto *timing = new QGridLayout;
    timing->addWidget(m_animate, 0, 0);
    timing->addWidget(m_animateSpeed, 0, 1);
    timing->addWidget(m_lblAnimateVal, 0, 2);
    timing->addWidget(m_autoClose, 1, 0);
    timing->addWidget(m_closeAfter, 1, 1, Qt::AlignLeading);
    timing->addWidget(m_lblBalloonAfter, 2, 0);
    timing->addWidget(m_balloonAfter, 2, 1, Qt::AlignLeading);
    timing->setColumnStretch(1, 1);

    auto *look = new QGridLayout;
    look->addWidget(m_styleDefault, 0, 0, 1, 2);
    look->addWidget(m_stylePersonal, 1, 0, 1, 2);
    look->addWidget(m_lblTitle, 2, 0);
    look->addWidget(m_titleColour, 2, 1, Qt::AlignLeading);
    look->addWidget(m_lblBack, 3, 0);
    look->addWidget(m_backColour, 3, 1, Qt::AlignLeading);
    look->addWidget(m_lblFont, 4, 0);
    look->addWidget(m_fontColour, 4, 1, Qt::AlignLeading);
    look->setColumnStretch(1, 1);

    auto *testRow = new QHBoxLayout;
    testRow->addStretch(1);
    testRow->addWidget(m_testAdvanced);

    auto *layout = new QVBoxLayout(page);
    layout->addLayout(timing);
    layout->addSpacing(8);
    layout->addLayout(look);
    layout->addStretch(1);
    layout->addLayout(testRow);
    return page;
}

void FrmEvents::applyCaptions()
{
    setWindowTitle(text(kEntryCaption));
    m_tabs->setTabText(0, text(kEntryAnsweringTab));
    m_tabs->setTabText(1, text(kEntryIncomingTab));
    m_tabs->setTabText(2, text(kEntryAdvancedTab));
    m_viewCall->setText(text(kEntryViewCall));
    m_playSound->setText(text(kEntryPlaySound));
    m_sayCall->setText(text(kEntrySayCall));
    m_whenCallerId->setText(text(kEntryWhenCallerId));
    m_lblInCom->setText(text(kEntryInCom));
    m_tryDisplay->setText(text(kEntryTryDisplay));
    m_lblRings->setText(text(kEntryRings));
    m_lblGreeting->setText(text(kEntryGreeting));
    m_ok->setText(text(kEntryOk));
    m_cancel->setText(text(kEntryCancel));
    m_animate->setText(text(kEntryAnimate));
    m_testAdvanced->setText(text(kEntryTest));
    m_autoClose->setText(text(kEntryAutoClose));
    m_lblBalloonAfter->setText(text(kEntryBalloonAfter));
    m_styleDefault->setText(text(kEntryStyleDefault));
    m_stylePersonal->setText(text(kEntryStylePersonal));
    m_lblTitle->setText(text(kEntryTitleColour));
    m_lblBack->setText(text(kEntryBackColour));
    m_lblFont->setText(text(kEntryFontColour));
    m_viewLineControl->setText(text(kEntryLineControl));
    // Appended, not replaced, so this runs once; index 0 is the popup and 1 the balloon, which
    // loadValues, testCurrentDisplay and ok rely on.
    m_displayStyle->addItem(text(kEntryStylePopup));
    m_displayStyle->addItem(text(kEntryStyleBalloon));
}

void FrmEvents::loadValues()
{
    m_runAnswering->setChecked(cat::readBool(m_settings, cat::kAnswerUnanswered));
    m_recordMessages->setChecked(cat::readBool(m_settings, cat::kRecordMessages));
    // A value the list does not hold (none stored yet) shows the first entry, as at the first
    // showing, never the pick a Cancel threw away.
    m_rings->setCurrentIndex(0);
    // Surrounding spaces in the stored value are ignored; " 5 " selects "5".
    selectText(m_rings, storedText(m_settings, cat::kRingsBeforeAnswer).trimmed());
    const QString greeting = storedText(m_settings, cat::kGreeting);
    // No selection is the default here, so a stored greeting whose file is missing leaves the list
    // empty and OK keeps the stored name.
    m_greetings->setCurrentIndex(-1);
    selectText(m_greetings, greeting);

    m_viewCall->setChecked(cat::readBool(m_settings, cat::kShowCall));
    const int style = cat::readNumber(m_settings, cat::kCallDisplayStyle);
    // Any stored value other than 1, absent included, shows the popup choice.
    m_displayStyle->setCurrentIndex(style == 1 ? 1 : 0);
    m_viewLineControl->setChecked(cat::readBool(m_settings, cat::kShowLineControl));
    m_playSound->setChecked(cat::readBool(m_settings, cat::kPlayOnCall));
    // The first sound is the default whenever the list has one; a matching stored name replaces
    // it.
    m_soundList->setCurrentIndex(m_soundList->count() > 0 ? 0 : -1);
    selectText(m_soundList, storedText(m_settings, cat::kCallSound));
    m_sayCall->setChecked(cat::readBool(m_settings, cat::kSayOnCall));
    m_template->setText(storedText(m_settings, cat::kCallSpeechText));
    m_whenCallerId->setChecked(cat::readBool(m_settings, cat::kReportOnCallerId));

    m_animate->setChecked(cat::readBool(m_settings, cat::kPopupAnimate));
    const auto speed = cat::read(m_settings, cat::kPopupAnimateSpeed);
    // An absent speed shows kSliderDesignValue (50); a stored one is used as read.
    m_animateSpeed->setValue(speed ? cat::readNumber(m_settings, cat::kPopupAnimateSpeed)
                                   : kSliderDesignValue);
    m_lblAnimateVal->setText(QString::number(m_animateSpeed->value()));
    m_autoClose->setChecked(cat::readBool(m_settings, cat::kPopupAutoClose));
    m_closeAfter->setText(storedText(m_settings, cat::kPopupCloseAfter));
    m_balloonAfter->setText(storedText(m_settings, cat::kBalloonCloseAfter));
    // The popup takes its own colours only for exactly "Personal"; the dialog shows the look
    // the popup really has.
    const bool personal = cat::readText(m_settings, cat::kPopupStyle) == QLatin1String("Personal");
    m_stylePersonal->setChecked(personal);
    m_styleDefault->setChecked(!personal);
    // The colour boxes are filled whatever the style, so switching to Personal shows the stored
    // colours at once.
    setBoxColour(
        m_titleColour,
        storedColour(m_settings, cat::kPopupTitleColour, FrmMessenger::designedTitleColour()));
    setBoxColour(
        m_backColour,
        storedColour(m_settings, cat::kPopupBackColour, FrmMessenger::designedBackColour()));
    setBoxColour(
        m_fontColour,
        storedColour(m_settings, cat::kPopupTextColour, FrmMessenger::designedTextColour()));
    applyEnabling();
}

void FrmEvents::applyEnabling()
{
    const bool answering = m_runAnswering->isChecked();
    for (QWidget *w :
         std::initializer_list<QWidget *> { m_lblRings, m_rings, m_lblGreeting, m_greetings,
                                            m_greetPlay, m_greetStop, m_greetDelete })
        w->setEnabled(answering);
    // New also needs the greeting creator, which the owner reports through
    // setGreetingCreatorAvailable; its tip says why it is off.
    m_greetNew->setEnabled(answering && m_creatorAvailable);
    m_greetNew->setToolTip(m_creatorAvailable ? text(kEntryAdd) : text(kEntryNotAvailable));

    m_displayStyle->setEnabled(m_viewCall->isChecked());

    const bool sound = m_playSound->isChecked();
    for (QWidget *w : std::initializer_list<QWidget *> { m_soundList, m_soundPlay, m_soundStop,
                                                         m_soundAdd, m_soundDelete })
        w->setEnabled(sound);
    // Add stays off while a copy is running, even with play-on-call checked.
    m_soundAdd->setEnabled(sound && !m_soundAdding);

    const bool say = m_sayCall->isChecked();
    m_template->setEnabled(say);
    // The template box gets the button colour as its background while disabled, so it looks greyed
    // even though it fills its own background.
    QPalette p = m_template->palette();
    p.setColor(QPalette::Base,
               say ? palette().color(QPalette::Base) : palette().color(QPalette::Button));
    m_template->setPalette(p);
    m_say->setEnabled(say);
    m_stopSay->setEnabled(say);

    const bool personal = m_stylePersonal->isChecked();
    for (QWidget *w : std::initializer_list<QWidget *> {
             m_lblTitle, m_lblBack, m_lblFont, m_titleColour, m_backColour, m_fontColour })
        w->setEnabled(personal);
}

QString FrmEvents::helpAnchor() const
{
    // In the order of the tabs.
    static const char *const anchors[]
        = { HelpAnchor::kEventsAnswering, HelpAnchor::kEventsIncoming,
            HelpAnchor::kEventsAdvanced };
    const int index = m_tabs->currentIndex();
    // An index with no anchor of its own, such as -1 with no tab current, gives the general events
    // anchor.
    if (index < 0 || index >= int(std::size(anchors)))
        return QString::fromLatin1(HelpAnchor::kEvents);
    return QString::fromLatin1(anchors[index]);
}

void FrmEvents::showPage(int page, bool modal)
{
    // Pages are numbered from 1 and clamped: page 0 shows the first tab, page 9 the last.
    const int index = qBound(0, page - 1, m_tabs->count() - 1);
    m_tabs->setCurrentIndex(index);
    // When already shown, only the tab changes and the window comes forward; values are not
    // reloaded, so edits in progress survive.
    if (isVisible()) {
        raise();
        activateWindow();
        return;
    }
    // Greetings and sounds may have come or gone through other windows since the last showing.
    fillGreetings(QString());
    fillSounds();
    loadValues();
    // Blocks only the window that owns it: a call's popup and controller stay usable.
    setWindowModality(modal ? Qt::WindowModal : Qt::NonModal);
    m_cancel->setFocus();
    show();
    raise();
    activateWindow();
}

int FrmEvents::currentPage() const
{
    // Numbered from 1, like the page argument of showPage.
    return m_tabs->currentIndex() + 1;
}

void FrmEvents::setGreetingCreatorAvailable(bool available)
{
    m_creatorAvailable = available;
    applyEnabling();
}

void FrmEvents::refreshGreetings()
{
    fillGreetings(m_greetings->currentText());
}

void FrmEvents::fillGreetings(const QString &keep)
{
    m_greetings->clear();
    // Without the greetings folder the list stays empty and the journal records an ENOENT error
    // naming the folder.
    if (!QDir(m_home.greetsDir()).exists()) {
        m_journal.journalSystem(
            QStringLiteral("errFilFile %1 %2")
                .arg(ENOENT)
                .arg(QStringLiteral("no greetings folder %1").arg(m_home.greetsDir())));
        return;
    }
    m_greetings->addItems(m_greetingFiles.greetings());
    // No selection first, so if `keep` is not found no greeting is selected, not the first one.
    m_greetings->setCurrentIndex(-1);
    selectText(m_greetings, keep);
}

void FrmEvents::fillSounds()
{
    // Taken before clearing, so the sound the user had picked stays selected if it still exists.
    const QString keep = m_soundList->currentText();
    m_soundList->clear();
    QString error;
    const QStringList names = m_soundFiles.list(&error);
    if (!error.isEmpty())
        m_journal.journalSystem(QStringLiteral("errFilFile ") + error);
    m_soundList->addItems(names);
    if (m_soundList->count() > 0)
        m_soundList->setCurrentIndex(0);
    selectText(m_soundList, keep);
}

int FrmEvents::soundDeviceIndex() const
{
    const QString name = cat::readText(m_settings, cat::kSoundDevice);
    // The output device is chosen by its stored name; no match, an absent name included, gives
    // device 0.
    for (int i = 0; i < m_wave.outputDeviceCount(); ++i) {
        if (m_wave.outputDeviceName(i) == name)
            return i;
    }
    return 0;
}

void FrmEvents::playGreeting()
{
    const QString path = m_greetingFiles.greetingPath(m_greetings->currentText());
    // A new play is ignored while anything plays; Stop must come first.
    if (m_wave.isPlaying() || path.isEmpty())
        return;
    m_wave.playFile(path, soundDeviceIndex());
}

void FrmEvents::playSound()
{
    const QString path = m_soundFiles.pathOf(m_soundList->currentText());
    if (m_wave.isPlaying() || path.isEmpty())
        return;
    m_wave.playFile(path, soundDeviceIndex());
}

void FrmEvents::stopPlaying()
{
    m_wave.stopPlay();
}

void FrmEvents::addSound()
{
    if (m_wave.isPlaying())
        m_wave.stopPlay();
    m_files.openFile(this, QStringLiteral("Add Sound"), QDir::homePath(),
                     QStringLiteral("wav (*.wav)"), [this](const QString &path) {
                         // An empty path is a cancelled dialog; a second pick while a copy runs is
                         // ignored.
                         if (path.isEmpty() || m_soundAdding)
                             return;
                         // Checked and copied on a worker: the user may have picked a huge
                         // file or a pipe, and the dialog must stay responsive meanwhile.
                         m_soundAdding = true;
                         m_soundAdd->setEnabled(false);
                         setCursor(Qt::BusyCursor);
                         // The worker gets its own copy of SoundFiles and the path, not the
                         // member.
                         const SoundFiles files = m_soundFiles;
                         MediaImport::runLater<QString>(
                             this,
                             [files, path] {
                                 QString error;
                                 // The worker's result is an empty string on success, or the error
                                 // text.
                                 return files.add(path, &error) ? QString() : error;
                             },
                             [this, path](const QString &error) {
                                 m_soundAdding = false;
                                 // Add comes back only if play-on-call is still checked, the same
                                 // rule applyEnabling keeps.
                                 m_soundAdd->setEnabled(m_playSound->isChecked());
                                 unsetCursor();
                                 if (!error.isEmpty()) {
                                     m_boxes.information(this, text(kEntryCaption),
                                                         QStringLiteral("%1\n%2").arg(path, error));
                                     return;
                                 }
                                 fillSounds();
                                 // The new sound is selected by file name, replacing the selection
                                 // kept by fillSounds.
                                 selectText(m_soundList, QFileInfo(path).fileName());
                             });
                     });
}

void FrmEvents::deleteSound()
{
    // Playback is stopped before the file is removed, so the file is not still being played.
    if (m_wave.isPlaying())
        m_wave.stopPlay();
    const QString name = m_soundList->currentText();
    if (name.isEmpty())
        return;
    QString error;
    if (!m_soundFiles.remove(name, &error))
        m_journal.journalSystem(QStringLiteral("errDelSound ") + error);
    fillSounds();
}

void FrmEvents::deleteGreeting()
{
    // A list with a single entry means the last greeting, which may not be deleted.
    if (m_greetings->count() == 1) {
        m_boxes.information(this, kAppTitle, text(kEntryLastGreeting));
        return;
    }
    const QString name = m_greetings->currentText();
    if (name.isEmpty())
        return;
    if (m_greetingFiles.checkGreeting(name) != GreetingFiles::NameProblem::None) {
        m_boxes.information(this, kAppTitle, withName(kEntryBadName, name));
        return;
    }
    const ContactsFile contacts(m_home.contactsFile());
    const GreetingFiles::Usage use = m_greetingFiles.usage(name, contacts, m_settings);
    // Any use found stops the deletion with a message naming the contact or the default it serves;
    // only Free goes on to ask.
    switch (use.use) {
    case GreetingFiles::Use::Contact:
        m_boxes.information(this, kAppTitle, withName(kEntryGreetingUsed, use.contact));
        return;
    case GreetingFiles::Use::DefaultGreeting:
        m_boxes.information(this, kAppTitle, withName(kEntryDefaultGreeting, name));
        return;
    case GreetingFiles::Use::Defaults:
        m_boxes.information(this, kAppTitle, withName(kEntryDefaultsGreeting, name));
        return;
    case GreetingFiles::Use::Free:
        break;
    }
    // The answer comes through the callback, so the dialog keeps running while the question is
    // open.
    m_boxes.confirm(
        this, kAppTitle, withName(kEntryAskDeleteGreeting, name), [this, name](bool yes) {
            if (!yes)
                return;
            if (m_wave.isPlaying())
                m_wave.stopPlay();
            // Checked again: the file or the contacts may have changed meanwhile.
            m_greetingFiles.deleteGreeting(name, ContactsFile(m_home.contactsFile()), m_settings);
            refreshGreetings();
        });
}

CallInfo FrmEvents::sampleCall(const QDateTime &now)
{
    const LocaleText locale;
    CallInfo call;
    // Fixed sample texts, with the date and time of `now` in the user's locale, so a template can
    // be tried without a call.
    call.sCallerName = QStringLiteral("Sample Caller Name");
    call.sCallerNumber = QStringLiteral("Sample Caller Number");
    call.sDate = locale.shortDate(now.date());
    call.sTime = locale.longTime(now.time());
    call.sDuration = QStringLiteral("00:03:25");
    call.sContactName = QStringLiteral("Contact");
    call.nRead = 0;
    call.nContactType = 0;
    return call;
}

void FrmEvents::say()
{
    const DesktopTemplateExpander expander;
    const QString spoken = expander.expandTemplate(m_template->text(), sampleCall(m_clock.now()));
    // The expanded text is turned into one line before it goes out as the Say message's field.
    emit speechRequested({ QStringLiteral("Say"), oneLine(spoken) });
}

FrmMessenger::Options FrmEvents::popupOptions() const
{
    FrmMessenger::Options o;
    // Built from the controls, not the stored settings, so a test shows choices not yet saved; an
    // empty close-after box gives 0 seconds.
    o.animateFaster = m_animateSpeed->value();
    o.animate = m_animate->isChecked();
    o.close = m_autoClose->isChecked();
    o.closeAfterSeconds = m_closeAfter->text().toInt();
    return o;
}

void FrmEvents::testCurrentDisplay()
{
    // Index 1 is the balloon; any other index tests the popup.
    if (m_displayStyle->currentIndex() == 1) {
        emit balloonTestRequested(text(kEntryTestTitle), text(kEntryBalloonTestText));
        return;
    }
    emit popupTestRequested(popupOptions(), text(kEntryTestTitle), false);
}

void FrmEvents::testAdvanced()
{
    // Stored first, because the popup reads its look from the settings, so the test shows the
    // colours just chosen.
    storeAdvanced();
    emit popupTestRequested(popupOptions(), QString(), true);
}

void FrmEvents::storeAdvanced()
{
    cat::write(m_settings, cat::kPopupAnimate, m_animate->isChecked());
    cat::write(m_settings, cat::kPopupAnimateSpeed, m_animateSpeed->value());
    cat::write(m_settings, cat::kPopupAutoClose, m_autoClose->isChecked());
    cat::write(m_settings, cat::kPopupCloseAfter, m_closeAfter->text());
    cat::write(m_settings, cat::kBalloonCloseAfter, m_balloonAfter->text());
    // Written as exactly "Default" or "Personal"; loadValues treats anything but "Personal" as the
    // designed look.
    cat::write(m_settings, cat::kPopupStyle, m_styleDefault->isChecked() ? "Default" : "Personal");
    cat::write(m_settings, cat::kPopupTitleColour,
               FrmMessenger::colourToStored(boxColour(m_titleColour)));
    cat::write(m_settings, cat::kPopupBackColour,
               FrmMessenger::colourToStored(boxColour(m_backColour)));
    cat::write(m_settings, cat::kPopupTextColour,
               FrmMessenger::colourToStored(boxColour(m_fontColour)));
}

void FrmEvents::ok()
{
    // The template is stored as one settings line and spoken for every call.
    if (!TypedText::isOneLine(m_template->text())) {
        // Tab 1 holds the template, so the user sees the box being refused.
        m_tabs->setCurrentIndex(1);
        m_template->setFocus();
        m_boxes.information(this, text(kEntryCaption), text(kEntryControlCharacter));
        return;
    }
    cat::write(m_settings, cat::kAnswerUnanswered, m_runAnswering->isChecked());
    cat::write(m_settings, cat::kRecordMessages, m_recordMessages->isChecked());
    cat::write(m_settings, cat::kRingsBeforeAnswer, m_rings->currentText());
    // A greeting missing from the list (its file gone for now) keeps its stored name.
    if (m_greetings->currentIndex() >= 0)
        cat::write(m_settings, cat::kGreeting, m_greetings->currentText());

    cat::write(m_settings, cat::kShowLineControl, m_viewLineControl->isChecked());
    cat::write(m_settings, cat::kShowCall, m_viewCall->isChecked());
    cat::write(m_settings, cat::kCallDisplayStyle, m_displayStyle->currentIndex());
    cat::write(m_settings, cat::kPlayOnCall, m_playSound->isChecked());
    if (m_soundList->currentIndex() >= 0)
        cat::write(m_settings, cat::kCallSound, m_soundList->currentText());
    cat::write(m_settings, cat::kSayOnCall, m_sayCall->isChecked());
    cat::write(m_settings, cat::kCallSpeechText, m_template->text());
    cat::write(m_settings, cat::kReportOnCallerId, m_whenCallerId->isChecked());

    // The popup reads these at every call, so the next one already uses them.
    storeAdvanced();
    emit answeringDefaultsChanged();
    // Hidden, not closed, so closeEvent's reload does not run; the controls already match the
    // stored values.
    hide();
}

void FrmEvents::cancel()
{
    hide();
    // Reloaded after hiding, so the next showing presents the stored values, not the discarded
    // edits.
    loadValues();
}

void FrmEvents::closeEvent(QCloseEvent *event)
{
    // While the program exits, only playback is stopped and the window is let go without
    // reloading.
    if (m_exiting) {
        m_wave.stopPlay();
        event->accept();
        return;
    }
    // Closing the window acts like Cancel.
    loadValues();
    event->accept();
}

bool FrmEvents::eventFilter(QObject *watched, QEvent *event)
{
    auto *box = qobject_cast<QLineEdit *>(watched);
    // Only key presses in the two seconds boxes are examined; everything else goes to the base
    // filter.
    if (event->type() != QEvent::KeyPress || (box != m_closeAfter && box != m_balloonAfter))
        return QWidget::eventFilter(watched, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    const QString typed = key->text();
    // Keys that type nothing (arrows, Delete, Tab, Enter) pass; of the typed ones only digits
    // and Backspace do. Pasting counts as typing.
    const bool digit
        = typed.size() == 1 && typed[0] >= QLatin1Char('0') && typed[0] <= QLatin1Char('9');
    const bool passes = typed.isEmpty() || digit || key->key() == Qt::Key_Backspace
        || key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab
        || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter
        || key->key() == Qt::Key_Escape || key->key() == Qt::Key_Delete;
    // Returning false lets the key reach the box, where the validator still checks it.
    if (passes)
        return false;
    // The tip appears just below the box, with translated title and text escaped for the rich-text
    // tip.
    QToolTip::showText(
        box->mapToGlobal(QPoint(0, box->height())),
        QStringLiteral("<b>%1</b><br>%2")
            .arg(text(kEntryDigitsTitle).toHtmlEscaped(), text(kEntryDigitsText).toHtmlEscaped()),
        box);
    // Returning true swallows the key, so the box never sees it.
    return true;
}

void FrmEvents::chooseColour(QPushButton *box)
{
    m_colours.chooseColour(this, QString(), boxColour(box), [this, box](const QColor &colour) {
        // An invalid colour means the user cancelled, and the box keeps its colour.
        if (colour.isValid())
            setBoxColour(box, colour);
    });
}

void FrmEvents::setBoxColour(QPushButton *box, const QColor &colour)
{
    box->setProperty("colour", colour);
    // The style sheet paints the button in the colour's name, for example "#ff0000", with a thin
    // border in the palette's mid colour.
    box->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; border: 1px solid "
                                      "palette(mid); }")
                           .arg(colour.name()));
}

QColor FrmEvents::boxColour(const QPushButton *box)
{
    // A box never given a colour returns an invalid QColor.
    return box->property("colour").value<QColor>();
}

} // namespace quorvel
