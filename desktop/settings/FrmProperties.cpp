/*
 * A properties dialog whose six-entry tree on the left picks the matching page of a stacked
 * widget, filled from the settings at construction and again after every Cancel. The modem list
 * arrives later, through ModemList::listed, and is merged with the stored choice. OK turns the
 * edits into a list of step functions that runSteps calls in order. A step that returns a positive
 * pause resumes the list after that many milliseconds on the clock, which gives line switches and
 * run-mode switches time to act. Line changes made during a call are held in the deferred fields,
 * and setCallStatus sends them once the status reads "NOTHING".
 */
#include "desktop/settings/FrmProperties.h"

#include "controls/modem/VoiceModemConfig.h"
#include "controls/serial/SerialPort.h"
#include "desktop/journal/MessageBoxes.h"
#include "desktop/settings/FrmCallerID.h"
#include "desktop/settings/ServiceLink.h"
#include "desktop/settings/SoundDeviceList.h"
#include "shared/common/LocaleText.h"
#include "shared/settings/ScheduleTime.h"
#include "shared/settings/SettingsCatalogue.h"
#include "shared/translation/TranslationTable.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace quorvel {

namespace {

// Line separator for the device details text built in onDeviceDetails.
const QString kCrLf = QStringLiteral("\r\n");

QString yesNo(bool b)
{
    return b ? QStringLiteral("Yes") : QStringLiteral("No");
}

// Free text goes into CR LF separated channel messages: a line break inside it would shift
// every field after it.
QString oneLine(QString text)
{
    // The pair is replaced first so that "a\r\nb" becomes "a b" rather than "a  b" with two
    // blanks; lone CR or LF characters are handled after it.
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

// Selects `text` in a list that only offers its items; a stored value the list does not offer
// (a device unplugged, a time typed by hand) is kept as an item of its own rather than lost.
void selectText(QComboBox *combo, const QString &text)
{
    // An empty stored value leaves whatever selection the list already has, such as the first item
    // a fill step chose.
    if (text.isEmpty())
        return;
    int i = combo->findText(text);
    // The unknown value goes to the top of the list and becomes the selection, so storing the
    // combo's text later writes the same value back unchanged.
    if (i < 0) {
        combo->insertItem(0, text);
        i = 0;
    }
    combo->setCurrentIndex(i);
}

// Selects the schedule time `stored` in a list of hours, whose items show the time in the
// user's locale and hold the text the settings keep. A time no item offers gets an item of its
// own; a text that is no time at all is kept as it was stored.
void selectTime(QComboBox *combo, const QString &stored)
{
    // A blank or whitespace-only value leaves the current selection untouched.
    if (stored.trimmed().isEmpty())
        return;
    const QTime time = ScheduleTime::fromText(stored);
    // A valid time is written again through ScheduleTime::toText, which is how the constructor
    // made each hour item's data, so findData can match it; an unparseable text is searched for
    // exactly as stored.
    const QString kept = time.isValid() ? ScheduleTime::toText(time) : stored;
    int i = combo->findData(kept);
    if (i < 0) {
        // The new item shows the locale's long time for a valid time, or the raw text otherwise,
        // while its data stays `kept`; buildOkSteps stores the data, not the shown text.
        combo->insertItem(0, time.isValid() ? LocaleText().longTime(time) : stored, kept);
        i = 0;
    }
    combo->setCurrentIndex(i);
}

QCheckBox *check(QWidget *parent, const char *name, const QString &caption)
{
    auto *box = new QCheckBox(caption, parent);
    box->setObjectName(QLatin1String(name));
    return box;
}

QLabel *label(QWidget *parent, const char *name, const QString &caption)
{
    auto *l = new QLabel(caption, parent);
    l->setObjectName(QLatin1String(name));
    return l;
}

} // namespace

// m_settings refers to the settings inside the moved m_parts, not to the argument `parts`.
FrmProperties::FrmProperties(Parts parts, QWidget *parent)
    : QDialog(parent)
    , m_parts(std::move(parts))
    , m_settings(m_parts.settings)
{
    setObjectName(QStringLiteral("frmProperties"));
    if (m_parts.texts.rightToLeft())
        setLayoutDirection(Qt::RightToLeft);
    setWindowTitle(text(108, "Properties"));

    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("tvwProperties"));
    m_tree->setHeaderHidden(true);
    m_tree->setRootIsDecorated(false);
    m_tree->setFixedWidth(170);
    m_pages = new QStackedWidget(this);
    m_pages->setObjectName(QStringLiteral("pages"));

    // The order of these entries is both the tree row and the stacked page index; showPage and
    // currentPage convert Page values straight to those positions.
    struct PageDef {
        const char *key;
        int entry;
        const char *fallback;
        QWidget *page;
    };
    const PageDef defs[] = {
        { "1", 541, "General", buildGeneral() },
        { "2", 560, "Devices", buildDevices() },
        { "3", 570, "Line state", buildLineState() },
        { "4", 600, "Log", buildLog() },
        { "5", 580, "Speech", buildSpeech() },
        { "6", 0, "Network caller ID", buildNetworkFeed() },
    };
    for (const PageDef &d : defs) {
        auto *item = new QTreeWidgetItem(
            m_tree, { d.entry ? text(d.entry, d.fallback) : QString::fromUtf8(d.fallback) });
        item->setData(0, Qt::UserRole, QString::fromLatin1(d.key));
        m_pages->addWidget(d.page);
    }
    // The tree rows and the stacked pages are added in the same loop, so a row's index is its
    // page's index; a null item, as when the tree loses its current item, changes nothing.
    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *item) {
        if (item)
            m_pages->setCurrentIndex(m_tree->indexOfTopLevelItem(item));
    });

    // Shown only while OK's steps run; the first step turns it on and finishOk turns it off.
    m_pleaseWait = label(this, "lblPleaseWait", QStringLiteral("Please Wait ..."));
    m_pleaseWait->setVisible(false);
    m_ok = new QPushButton(text(11, "OK"), this);
    m_ok->setObjectName(QStringLiteral("cmdOK"));
    m_ok->setDefault(true);
    m_cancel = new QPushButton(text(12, "Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("cmdCancel"));
    connect(m_ok, &QPushButton::clicked, this, &FrmProperties::onOk);
    // Cancel goes through the reject override, which refuses while OK's steps are running and
    // reloads the stored values.
    connect(m_cancel, &QPushButton::clicked, this, &FrmProperties::reject);

    auto *body = new QHBoxLayout;
    body->addWidget(m_tree);
    body->addWidget(m_pages, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_pleaseWait);
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(body, 1);
    layout->addLayout(buttons);
    resize(640, 400);

    // Fill the lists, then the values; the modems come later, from their own thread.
    const QStringList hours = hourTexts();
    // Each of the 24 hour items shows the locale's time and holds ScheduleTime's text as data; the
    // lists must exist before loadValues so selectTime can match stored times.
    for (int h = 0; h < hours.size(); ++h) {
        m_timeOn->addItem(hours.at(h), ScheduleTime::toText(QTime(h, 0)));
        m_timeOff->addItem(hours.at(h), ScheduleTime::toText(QTime(h, 0)));
    }
    fillVoiceList();
    fillSoundList();
    // Connected before refresh so that a list delivered by the modem thread reaches fillModemList.
    connect(&m_parts.modems, &ModemList::listed, this, &FrmProperties::fillModemList);
    // Both buttons start disabled, with the entry 902 tooltip, until the host reports that the log
    // viewer or translation editor exists.
    setLogViewerAvailable(false);
    setTranslationEditorAvailable(false);
    loadValues();
    showPage(Page::General);
    // Stays visible until the first fillModemList call hides it.
    m_modemSearching->setVisible(true);
    m_parts.modems.refresh();
}

// The step lambdas capture `this`, so any pending step timer is cancelled before the dialog goes
// away.
FrmProperties::~FrmProperties()
{
    m_parts.clock.cancelTimer(m_okSteps.timer);
    m_parts.clock.cancelTimer(m_lineCommands.timer);
}

FrmCallerID *FrmProperties::callerIdDialog() const
{
    return m_callerId.data();
}

// The translation entry wins; an empty entry falls back to the built-in English text.
QString FrmProperties::text(int entry, const char *fallback) const
{
    const QString t = m_parts.texts.entry(entry);
    return t.isEmpty() ? QString::fromUtf8(fallback) : t;
}

// Index h of the result is the text for hour h, from 0 to 23.
QStringList FrmProperties::hourTexts()
{
    const LocaleText locale;
    QStringList hours;
    for (int h = 0; h < 24; ++h)
        hours.append(locale.longTime(QTime(h, 0)));
    return hours;
}

QWidget *FrmProperties::buildGeneral()
{
    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("pageGeneral"));
    auto *title = label(page, "lblGeberal", text(541, "General"));
    title->setStyleSheet(QStringLiteral("font-weight: bold"));
    m_quickToolBar = check(page, "chkQuickToolBar", text(542, "Quick toolbar"));
    m_modemSound
        = check(page, "chkModemSoundControl", text(591, "Play beep sound when opening line"));
    m_reloadDev = check(page, "chkReloadDev", text(592, "After each call reload device"));
    m_runOnStart = check(page, "chkRunOnStart", text(594, "Run on starts"));
    m_viewDiaryDir = check(page, "chkViewDiaryDir", text(545, "View diary dir"));
    m_eventsWithGui
        = check(page, "chkDoEventsWhenGUI", text(596, "Activate events only when GUI is open"));
    m_runAsService = check(page, "ChkRunAsProc", text(593, "Run as a service"));
    // Lets eventFilter see mouse presses on this box for the Shift + right-click shortcut.
    m_runAsService->installEventFilter(this);
    m_translationEditor = new QPushButton(QStringLiteral("Translation editor..."), page);
    m_translationEditor->setObjectName(QStringLiteral("cmdTranslationEditor"));
    connect(m_translationEditor, &QPushButton::clicked, this,
            &FrmProperties::translationEditorRequested);

    auto *layout = new QVBoxLayout(page);
    layout->addWidget(title);
    for (QCheckBox *box : { m_quickToolBar, m_modemSound, m_reloadDev, m_runOnStart, m_viewDiaryDir,
                            m_eventsWithGui, m_runAsService })
        layout->addWidget(box);
    layout->addStretch(1);
    layout->addWidget(m_translationEditor, 0, Qt::AlignLeft);
    return page;
}

QWidget *FrmProperties::buildDevices()
{
    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("pageDevices"));
    auto *title = label(page, "lblDevices", text(561, "Devices"));
    title->setStyleSheet(QStringLiteral("font-weight: bold"));
    m_modemDevice = new QComboBox(page);
    m_modemDevice->setObjectName(QStringLiteral("cmbModemDev"));
    // Sized for about 28 characters, so that long device names do not stretch the page.
    m_modemDevice->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_modemDevice->setMinimumContentsLength(28);
    m_modemSearching = label(page, "lblModemSearching", QStringLiteral("Looking for modems ..."));
    m_deviceDetails = new QPushButton(QStringLiteral("Device properties"), page);
    m_deviceDetails->setObjectName(QStringLiteral("lblModemDeviceDetails"));
    m_deviceDetails->setFlat(true);
    // A flat button styled to look like a link, with the palette's link colour and an underline.
    m_deviceDetails->setStyleSheet(
        QStringLiteral("QPushButton { color: palette(link); text-decoration: underline; }"));
    m_deviceDetails->setCursor(Qt::PointingHandCursor);
    m_recommendedOnly
        = check(page, "chkDisplayRecomendedDevices", text(567, "Display recommended devices"));
    m_soundDevice = new QComboBox(page);
    m_soundDevice->setObjectName(QStringLiteral("cmbSoundDev"));
    m_soundDevice->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_soundDevice->setMinimumContentsLength(28);
    m_callerIdButton = new QPushButton(text(565, "Caller-ID feature"), page);
    m_callerIdButton->setObjectName(QStringLiteral("cmdCallerIDfeature"));
    auto *callerIdLabel = label(page, "lblCallerIDFeature",
                                text(566,
                                     "How the caller's name and number reach the line "
                                     "service."));
    callerIdLabel->setWordWrap(true);

    // Toggling the filter refills the modem list; fillModemList keeps the modem shown before the
    // refill.
    connect(m_recommendedOnly, &QCheckBox::toggled, this, &FrmProperties::fillModemList);
    connect(m_deviceDetails, &QPushButton::clicked, this, &FrmProperties::onDeviceDetails);
    connect(m_callerIdButton, &QPushButton::clicked, this, &FrmProperties::onCallerIdFeature);

    auto *modemRow = new QHBoxLayout;
    modemRow->addWidget(m_modemDevice, 1);
    modemRow->addWidget(m_deviceDetails);
    auto *form = new QFormLayout;
    form->addRow(label(page, "lblModemDevice", text(562, "Modem device:")), modemRow);
    form->addRow(QString(), m_modemSearching);
    form->addRow(QString(), m_recommendedOnly);
    form->addRow(label(page, "lblSoundDevice", text(564, "Sound device:")), m_soundDevice);
    auto *callerIdRow = new QHBoxLayout;
    callerIdRow->addWidget(callerIdLabel, 1);
    callerIdRow->addWidget(m_callerIdButton);
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(title);
    layout->addLayout(form);
    layout->addSpacing(12);
    layout->addLayout(callerIdRow);
    layout->addStretch(1);
    return page;
}

QWidget *FrmProperties::buildLineState()
{
    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("pageLineState"));
    m_on = new QRadioButton(text(575, "On"), page);
    m_on->setObjectName(QStringLiteral("ptnOn"));
    m_off = new QRadioButton(text(576, "Off"), page);
    m_off->setObjectName(QStringLiteral("ptnOff"));
    m_auto = new QRadioButton(text(574, "Auto Mode"), page);
    m_auto->setObjectName(QStringLiteral("ptnAuto"));
    m_autoLabel = label(page, "lblAuto", text(571, "The line is closed between these times:"));
    m_autoOnLabel = label(page, "lblAutoOn", text(572, "From Time:"));
    m_autoOffLabel = label(page, "lblAutoOff", text(573, "To Time"));
    m_timeOn = new QComboBox(page);
    m_timeOn->setObjectName(QStringLiteral("txtTimeOn"));
    m_timeOff = new QComboBox(page);
    m_timeOff->setObjectName(QStringLiteral("txtTimeOff"));
    // All three buttons mark the line state as chosen by the user; OK sends a line state only
    // after such a click.
    for (QRadioButton *b : { m_on, m_off, m_auto })
        connect(b, &QRadioButton::clicked, this, &FrmProperties::onLineStateClicked);

    auto *form = new QFormLayout;
    form->addRow(m_autoOnLabel, m_timeOn);
    form->addRow(m_autoOffLabel, m_timeOff);
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(m_on);
    layout->addWidget(m_off);
    layout->addWidget(m_auto);
    layout->addSpacing(8);
    layout->addWidget(m_autoLabel);
    layout->addLayout(form);
    layout->addStretch(1);
    return page;
}

QWidget *FrmProperties::buildLog()
{
    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("pageLog"));
    m_logSys = check(page, "chkLogSys", QStringLiteral("Log sys events"));
    m_logCalls = check(page, "chkLogCalls", QStringLiteral("Log calls"));
    m_logWeb = check(page, "chkLogWWW", QStringLiteral("Log web-site events"));
    m_warnBeforeDelete
        = check(page, "chkWornBeforeDelete", QStringLiteral("Worn me before erasing"));
    m_logFor = new QComboBox(page);
    m_logFor->setObjectName(QStringLiteral("cmbLogFor"));
    m_logFor->addItems({ QStringLiteral("1 Month"), QStringLiteral("2 Months"),
                         QStringLiteral("3 Months"), QStringLiteral("Forever!") });
    m_logViewer = new QPushButton(QStringLiteral("Open Journal"), page);
    m_logViewer->setObjectName(QStringLiteral("cmdDisplayLog"));
    connect(m_logViewer, &QPushButton::clicked, this, &FrmProperties::logViewerRequested);

    auto *form = new QFormLayout;
    form->addRow(label(page, "lblLogFor", QStringLiteral("Log For:")), m_logFor);
    auto *layout = new QVBoxLayout(page);
    for (QCheckBox *box : { m_logSys, m_logCalls, m_logWeb, m_warnBeforeDelete })
        layout->addWidget(box);
    layout->addLayout(form);
    layout->addStretch(1);
    layout->addWidget(m_logViewer, 0, Qt::AlignLeft);
    return page;
}

QWidget *FrmProperties::buildSpeech()
{
    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("pageSpeech"));
    auto *title = label(page, "lblTTS", text(581, "Speech"));
    title->setStyleSheet(QStringLiteral("font-weight: bold"));
    m_voices = new QComboBox(page);
    m_voices->setObjectName(QStringLiteral("TTSVoices"));
    m_rate = new QSlider(Qt::Horizontal, page);
    m_rate->setObjectName(QStringLiteral("sldrTTS"));
    // The rate runs from -5 to 5 in steps of 1; loadValues clamps the stored rate to the same
    // range.
    m_rate->setRange(-5, 5);
    m_rate->setValue(0);
    m_rate->setTickPosition(QSlider::TicksBelow);
    m_rate->setTickInterval(1);
    m_rate->setPageStep(1);
    m_ttsText = new QLineEdit(QStringLiteral("This is test of text to speech"), page);
    m_ttsText->setObjectName(QStringLiteral("txtTTS"));
    auto *say = new QPushButton(QStringLiteral("Say"), page);
    say->setObjectName(QStringLiteral("cmdSay_DC"));
    auto *stop = new QPushButton(QStringLiteral("Stop"), page);
    stop->setObjectName(QStringLiteral("cmdStopSay_DC"));
    connect(say, &QPushButton::clicked, this, &FrmProperties::onSay);
    connect(stop, &QPushButton::clicked, this, &FrmProperties::onStopSay);

    auto *form = new QFormLayout;
    form->addRow(label(page, "lblVoice", text(582, "Voice:")), m_voices);
    form->addRow(label(page, "lblTTSFaster", text(583, "Slower / faster:")), m_rate);
    form->addRow(label(page, "lblTTSTest", text(584, "Test:")), m_ttsText);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(say);
    row->addWidget(stop);
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(title);
    layout->addLayout(form);
    layout->addLayout(row);
    layout->addStretch(1);
    return page;
}

QWidget *FrmProperties::buildNetworkFeed()
{
    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("pageNetworkFeed"));
    m_ncidFeed = check(page, "chkNcidFeed", QStringLiteral("Report calls on the network"));
    m_ncidPort = new QSpinBox(page);
    m_ncidPort->setObjectName(QStringLiteral("txtNcidPort"));
    // QSpinBox clamps values to this range, so a stored port of 0 shows as 1.
    m_ncidPort->setRange(1, 65535);
    m_ncidBind = new QLineEdit(page);
    m_ncidBind->setObjectName(QStringLiteral("txtNcidBind"));
    m_ncidAllow = new QLineEdit(page);
    m_ncidAllow->setObjectName(QStringLiteral("txtNcidAllow"));
    // The placeholder tells the user what an empty allowed list means.
    m_ncidAllow->setPlaceholderText(QStringLiteral("this computer only"));
    auto *explain = label(page, "lblNcidExplain",
                          QStringLiteral("Caller-ID clients on other computers may connect to "
                                         "this port. Allowed: addresses or networks (such as "
                                         "192.168.1.0/24), separated by blanks."));
    explain->setWordWrap(true);
    auto *form = new QFormLayout;
    form->addRow(label(page, "lblNcidPort", QStringLiteral("Port:")), m_ncidPort);
    form->addRow(label(page, "lblNcidBind", QStringLiteral("Listen on:")), m_ncidBind);
    form->addRow(label(page, "lblNcidAllow", QStringLiteral("Allowed:")), m_ncidAllow);
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(m_ncidFeed);
    layout->addLayout(form);
    layout->addWidget(explain);
    layout->addStretch(1);
    return page;
}

// A disabled button explains itself with translation entry 902, and an enabled one has no tooltip.
void FrmProperties::setLogViewerAvailable(bool on)
{
    m_logViewer->setEnabled(on);
    m_logViewer->setToolTip(on ? QString() : m_parts.texts.entry(902));
}

void FrmProperties::setTranslationEditorAvailable(bool on)
{
    m_translationEditor->setEnabled(on);
    m_translationEditor->setToolTip(on ? QString() : m_parts.texts.entry(902));
}

void FrmProperties::showPage(Page page)
{
    // Setting the tree item also moves the stack through currentItemChanged; the stack is set
    // directly as well so the page is right even when the item is already current.
    m_tree->setCurrentItem(m_tree->topLevelItem(int(page)));
    m_pages->setCurrentIndex(int(page));
}

FrmProperties::Page FrmProperties::currentPage() const
{
    return Page(m_pages->currentIndex());
}

// Voice names come from the value names in the settings' voices section; the position in this list
// is what kSpeechVoice stores and what onSay sends.
void FrmProperties::fillVoiceList()
{
    m_voices->clear();
    m_voices->addItems(
        m_settings.enumRegistryValues(QString::fromLatin1(catalogue::section::kVoices)));
}

// The first output device is selected whenever any exists, so a stored "0" or empty choice means
// that device.
void FrmProperties::fillSoundList()
{
    m_soundDevice->clear();
    m_soundDevice->addItems(m_parts.sounds.outputNames());
    if (m_soundDevice->count() > 0)
        m_soundDevice->setCurrentIndex(0);
}

// Runs when the modem thread delivers its list and whenever the recommended-only box changes. The
// name shown before clearing is selected again; if the filter removed it, selectText adds it back
// as its own item at the top. With nothing shown, the first modem is taken and, when nothing was
// stored and OK is not running, it is recorded as the original, so OK sees no change and does not
// restart the line.
void FrmProperties::fillModemList()
{
    m_modemSearching->setVisible(false);
    const QString current = m_modemDevice->currentText();
    const bool onlyRecommended = m_recommendedOnly->isChecked();
    m_modemDevice->clear();
    const QList<ModemListEntry> entries = m_parts.modems.entries();
    for (const ModemListEntry &e : entries) {
        if (!onlyRecommended || e.recommended())
            m_modemDevice->addItem(e.caps.name, e.port);
    }
    if (!current.isEmpty()) {
        selectText(m_modemDevice, current);
    } else if (m_modemDevice->count() > 0) {
        m_modemDevice->setCurrentIndex(0);
        // Nothing stored: the line service uses the first modem, so showing it is no change.
        if (m_originalModemDeviceName.isEmpty() && !saving())
            m_originalModemDeviceName = m_modemDevice->currentText();
    }
}

// Reads every page from the settings. It also records the modem and sound names shown as the
// originals that OK compares against to decide on a modem restart or a sound index request.
void FrmProperties::loadValues()
{
    using namespace catalogue;
    const RegistryRoutines &s = m_settings;

    // The list is filled with every known modem first; the recommended filter is applied further
    // down only when it is on.
    m_modemDevice->clear();
    const QList<ModemListEntry> entries = m_parts.modems.entries();
    for (const ModemListEntry &e : entries)
        m_modemDevice->addItem(e.caps.name, e.port);
    const QString modem = readText(s, kModemDevice);
    selectText(m_modemDevice, modem);
    if (modem.isEmpty() && m_modemDevice->count() > 0)
        m_modemDevice->setCurrentIndex(0);
    m_originalModemDeviceName = m_modemDevice->currentText();
    {
        // Blocking the signal keeps setChecked from triggering a refill; the refill is started
        // explicitly just below, and only when the filter is on.
        const QSignalBlocker block(m_recommendedOnly);
        m_recommendedOnly->setChecked(readBool(s, kRecommendedDevicesOnly));
    }
    if (m_recommendedOnly->isChecked())
        fillModemList();
    const QString sound = readText(s, kSoundDevice);
    // An empty value or "0" selects the first sound device, if there is one.
    if (sound.isEmpty() || sound == QLatin1String("0")) {
        if (m_soundDevice->count() > 0)
            m_soundDevice->setCurrentIndex(0);
    } else {
        selectText(m_soundDevice, sound);
    }
    m_originalSoundDeviceName = m_soundDevice->currentText();

    m_quickToolBar->setChecked(readBool(s, kQuickToolBar));
    m_modemSound->setChecked(readBool(s, kModemSoundControl));
    m_reloadDev->setChecked(readBool(s, kReloadDevices));
    m_viewDiaryDir->setChecked(readBool(s, kViewDiaryDir));
    m_eventsWithGui->setChecked(readBool(s, kEventsOnlyWithDesktop));
    // What runs now: a stored "1" without the installed service is not service mode.
    m_runAsService->setChecked(m_serviceMode);

    m_logSys->setChecked(readBool(s, kLogSystem));
    m_logCalls->setChecked(readBool(s, kLogCalls));
    m_logWeb->setChecked(readBool(s, kLogWeb));
    m_warnBeforeDelete->setChecked(readBool(s, kWarnBeforeDelete));
    // Clamped to the four Log For items, indices 0 to 3; 3 is "Forever!".
    m_logFor->setCurrentIndex(qBound(0, readNumber(s, kKeepLogsFor), 3));

    // Stored line state 1 is off, 2 is automatic, and any other number is on.
    switch (readNumber(s, kLineState)) {
    case 1:
        m_off->setChecked(true);
        break;
    case 2:
        m_auto->setChecked(true);
        break;
    default:
        m_on->setChecked(true);
        break;
    }
    selectTime(m_timeOn, readText(s, kTimeOn));
    selectTime(m_timeOff, readText(s, kTimeOff));
    const int voice = readNumber(s, kSpeechVoice);
    // An out-of-range voice index falls back to the first voice, or to -1 when there are no
    // voices.
    m_voices->setCurrentIndex(
        voice >= 0 && voice < m_voices->count() ? voice : (m_voices->count() ? 0 : -1));
    m_rate->setValue(qBound(-5, readNumber(s, kSpeechRate), 5));

    m_ncidFeed->setChecked(readBool(s, kNcidFeed));
    m_ncidPort->setValue(readNumber(s, kNcidPort));
    m_ncidBind->setText(readText(s, kNcidBind));
    m_ncidAllow->setText(readText(s, kNcidAllow));

    // Taken from whether autostart is installed now, not from the stored kRunOnStart value.
    m_runOnStart->setChecked(m_parts.autostart.isInstalled());
    // Loading is not a user choice: OK only sends a line state after one of the radio buttons is
    // clicked again.
    m_modemStateClicked = false;
    applyLineStateEnabling();
}

void FrmProperties::applyLineStateEnabling()
{
    // The times and their labels are only meaningful, and only enabled, in automatic mode.
    const bool automatic = m_auto->isChecked();
    for (QWidget *w : { static_cast<QWidget *>(m_timeOn), static_cast<QWidget *>(m_timeOff),
                        static_cast<QWidget *>(m_autoLabel), static_cast<QWidget *>(m_autoOnLabel),
                        static_cast<QWidget *>(m_autoOffLabel) })
        w->setEnabled(automatic);
}

void FrmProperties::onLineStateClicked()
{
    m_modemStateClicked = true;
    applyLineStateEnabling();
}

bool FrmProperties::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_runAsService && event->type() == QEvent::MouseButtonPress) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // Shift + right-click on "Run as a service" asks for the service manager and swallows the
        // press.
        if (mouse->button() == Qt::RightButton && (mouse->modifiers() & Qt::ShiftModifier)) {
            emit serviceManagerRequested();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void FrmProperties::reject()
{
    // OK's steps finish what they started; the buttons are off meanwhile.
    if (saving())
        return;
    // The window hides first, then the stored values replace the edits, so the next showing starts
    // from the settings.
    QDialog::reject();
    loadValues();
}

void FrmProperties::onOk()
{
    if (saving())
        return;
    // The steps are rebuilt from the current edits on each OK; a second OK while they run is
    // ignored.
    buildOkSteps();
    runSteps(m_okSteps);
}

// Calls each step in turn. A step returning 0 lets the next one run at once; a positive pause
// schedules this method again after that many milliseconds and returns. For example, with steps
// returning 0, 2000 and 0, the first two run now and the third runs 2000 ms later. `steps` is a
// member list, so the reference captured by the timer lives as long as the dialog does.
void FrmProperties::runSteps(Steps &steps)
{
    steps.timer = 0;
    while (steps.next < steps.list.size()) {
        const int pause = steps.list[steps.next++]();
        if (pause > 0) {
            steps.timer = m_parts.clock.startTimer(pause, [this, &steps] { runSteps(steps); });
            return;
        }
    }
    // Once the last step has run, the list is emptied and the position reset, ready for the next
    // build.
    steps.list.clear();
    steps.next = 0;
}

void FrmProperties::setCallStatus(const QString &status)
{
    // Any status other than "NOTHING" counts as a call in progress.
    m_callInProgress = status != QLatin1String("NOTHING");
    // When a call ends, held line commands are sent, but not while the line command steps are
    // still running.
    if (!m_callInProgress && lineCommandsWaiting() && !m_lineCommands.running())
        sendDeferredLineCommands();
}

void FrmProperties::sendDeferredLineCommands()
{
    // The held values are copied and cleared before the steps are built, so each held command is
    // sent only once; -1 means no line state is held.
    const bool restart = m_deferredRestart;
    const int state = m_deferredState;
    m_deferredRestart = false;
    m_deferredState = -1;
    Steps &steps = m_lineCommands;
    steps.list.clear();
    steps.next = 0;
    // Restart first, then the line state: the same order OK would have used.
    if (restart)
        addModemRestart(steps, m_deferredRestore, {});
    if (state >= 0) {
        steps.list.push_back([this, state] {
            emit lineStateRequested(state);
            return kLineStateMs;
        });
    }
    runSteps(steps);
}

// Builds a restart as steps. For example, with inForce 2, it requests state 1, waits
// kModemRestartMs, requests 2 and waits again. With inForce 1, only the first step is added. A
// non-empty `modem` becomes the new original name once the restart has acted, so a later OK does
// not restart again. The deferred restart passes an empty name because the name was recorded when
// the restart was held.
void FrmProperties::addModemRestart(Steps &steps, int inForce, const QString &modem)
{
    // The line service opens the device it finds stored when the line comes on: the line goes
    // off and back to the state it was in. A closed line stays closed, and automatic mode is
    // started again rather than turned into an open line.
    steps.list.push_back([this, inForce, modem] {
        emit lineStateRequested(1);
        if (inForce == 1 && !modem.isEmpty())
            m_originalModemDeviceName = modem;
        return kModemRestartMs;
    });
    if (inForce == 1)
        return;
    steps.list.push_back([this, inForce, modem] {
        emit lineStateRequested(inForce == 2 ? 2 : 0);
        if (!modem.isEmpty())
            m_originalModemDeviceName = modem;
        return kModemRestartMs;
    });
}

// Takes its snapshot when OK is clicked; the lambdas capture these copies, so later edits do not
// change a save that is already under way.
void FrmProperties::buildOkSteps()
{
    using namespace catalogue;
    const QString modem = m_modemDevice->currentText();
    const QString sound = m_soundDevice->currentText();
    const bool modemChanged = modem != m_originalModemDeviceName;
    const bool soundChanged = sound != m_originalSoundDeviceName;
    const bool stateClicked = m_modemStateClicked;
    // Automatic is 2, off is 1, on is 0, the same numbers loadValues reads.
    const int lineState = m_auto->isChecked() ? 2 : (m_off->isChecked() ? 1 : 0);
    // Read before OK stores a new choice: a modem restart returns the line to this state.
    const int inForce = readNumber(m_settings, kLineState);
    // A switch is needed only when the box differs from the mode that is running now.
    const bool toService = m_runAsService->isChecked() && !m_serviceMode;
    const bool toProcess = !m_runAsService->isChecked() && m_serviceMode;

    m_okSteps.list.clear();
    m_okSteps.next = 0;
    // Disables OK and Cancel until finishOk, so saving() guards and the buttons agree.
    m_okSteps.list.push_back([this] {
        m_pleaseWait->setVisible(true);
        m_ok->setEnabled(false);
        m_cancel->setEnabled(false);
        return 0;
    });
    m_okSteps.list.push_back([this, modem, sound, toService, toProcess] {
        write(m_settings, kModemDevice, modem);
        write(m_settings, kSoundDevice, sound);
        write(m_settings, kRecommendedDevicesOnly, m_recommendedOnly->isChecked());

        write(m_settings, kQuickToolBar, m_quickToolBar->isChecked());
        write(m_settings, kModemSoundControl, m_modemSound->isChecked());
        write(m_settings, kReloadDevices, m_reloadDev->isChecked());
        write(m_settings, kRunOnStart, m_runOnStart->isChecked());
        write(m_settings, kEventsOnlyWithDesktop, m_eventsWithGui->isChecked());
        // A change of run mode is stored by its own step, once the switch has really begun.
        if (!toService && !toProcess)
            write(m_settings, kRunAsService, m_runAsService->isChecked());

        const bool diary = m_viewDiaryDir->isChecked();
        // The folder signal goes out only when the stored choice really changes.
        if (diary != readBool(m_settings, kViewDiaryDir)) {
            write(m_settings, kViewDiaryDir, diary);
            emit diaryFolderChanged(diary);
        }

        // Autostart is installed or removed on every OK, whether or not the box changed.
        if (m_runOnStart->isChecked())
            m_parts.autostart.install();
        else
            m_parts.autostart.remove();

        write(m_settings, kLogSystem, m_logSys->isChecked());
        write(m_settings, kLogCalls, m_logCalls->isChecked());
        write(m_settings, kLogWeb, m_logWeb->isChecked());
        write(m_settings, kWarnBeforeDelete, m_warnBeforeDelete->isChecked());
        write(m_settings, kKeepLogsFor, m_logFor->currentIndex());
        // A voice index of -1, from an empty list, is stored as 0.
        write(m_settings, kSpeechVoice, qMax(0, m_voices->currentIndex()));
        write(m_settings, kSpeechRate, m_rate->value());

        write(m_settings, kNcidFeed, m_ncidFeed->isChecked());
        write(m_settings, kNcidPort, m_ncidPort->value());
        // Line breaks are flattened and blanks trimmed before storing these free-text network
        // fields.
        write(m_settings, kNcidBind, oneLine(m_ncidBind->text()).trimmed());
        write(m_settings, kNcidAllow, oneLine(m_ncidAllow->text()).trimmed());

        // Times are stored as the items' data, meaning ScheduleTime text or a kept raw text, never
        // the locale's display text.
        write(m_settings, kTimeOn, m_timeOn->currentData().toString());
        write(m_settings, kTimeOff, m_timeOff->currentData().toString());
        return 0;
    });
    // Only a modem change or a clicked line state is held during a call; a sound change is still
    // sent at once.
    const bool holdLine = m_callInProgress && (modemChanged || stateClicked);
    if (holdLine) {
        // Switching the line now would cut the call: the choice is stored now and sent, in
        // the same order, once the call is over.
        m_okSteps.list.push_back([this, modem, modemChanged, stateClicked, lineState, inForce] {
            if (modemChanged) {
                m_deferredRestart = true;
                m_deferredRestore = inForce;
                m_originalModemDeviceName = modem;
            }
            if (stateClicked) {
                write(m_settings, kLineState, lineState);
                m_deferredState = lineState;
                m_modemStateClicked = false;
            }
            return 0;
        });
    }
    if (modemChanged && !holdLine)
        addModemRestart(m_okSteps, inForce, modem);
    if (soundChanged) {
        // After the new sound device is stored, the service is asked for the sound index; the new
        // name becomes the original for the next change check.
        m_okSteps.list.push_back([this, sound] {
            m_parts.service.sendControl({ QStringLiteral("GETSOUNDINDEX") });
            m_originalSoundDeviceName = sound;
            return 0;
        });
    }
    // Automatic mode is written before the first pause and requested after it; other states are
    // written and requested together after the pause. For example, for off (1): wait kLineStateMs,
    // store 1, request 1, wait again.
    if (stateClicked && !holdLine) {
        m_okSteps.list.push_back([this, lineState] {
            if (lineState == 2)
                write(m_settings, kLineState, 2);
            return kLineStateMs;
        });
        m_okSteps.list.push_back([this, lineState] {
            if (lineState != 2)
                write(m_settings, kLineState, lineState);
            emit lineStateRequested(lineState);
            return kLineStateMs;
        });
        // The clicked flag is cleared only after the state has been sent.
        m_okSteps.list.push_back([this] {
            m_modemStateClicked = false;
            return 0;
        });
    }
    if (toService) {
        // If the UNLOAD control cannot be sent, the box and the stored value go back to process
        // mode and no switch is requested; otherwise the mode is stored, recorded and requested,
        // followed by a kToServiceMs pause.
        m_okSteps.list.push_back([this] {
            // The child must let go of the modem before the service can take it; a service
            // that cannot be told leaves everything as it is.
            if (!m_parts.service.sendControl({ QStringLiteral("UNLOAD") })) {
                write(m_settings, kRunAsService, false);
                m_runAsService->setChecked(false);
                return 0;
            }
            write(m_settings, kRunAsService, true);
            m_serviceMode = true;
            emit runModeChangeRequested(true);
            return kToServiceMs;
        });
    } else if (toProcess) {
        // Stores process mode, records it and requests the switch, followed by a kToProcessMs
        // pause.
        m_okSteps.list.push_back([this] {
            write(m_settings, kRunAsService, false);
            m_serviceMode = false;
            emit runModeChangeRequested(false);
            return kToProcessMs;
        });
    }
    // Always the last step: the dialog closes only after every earlier pause has passed.
    m_okSteps.list.push_back([this] {
        m_parts.service.sendCommand({ QStringLiteral("GetTTSProp") });
        finishOk();
        return 0;
    });
}

// Restores the buttons and the wait label, closes the dialog as accepted, then announces that the
// settings were stored.
void FrmProperties::finishOk()
{
    m_pleaseWait->setVisible(false);
    m_ok->setEnabled(true);
    m_cancel->setEnabled(true);
    QDialog::accept();
    emit saved();
}

void FrmProperties::onSay()
{
    // The fields are the command, the test text on one line, the voice index (at least 0) and the
    // rate from -5 to 5.
    m_parts.service.sendSpeech({ QStringLiteral("TestTTSSay"), oneLine(m_ttsText->text()),
                                 QString::number(qMax(0, m_voices->currentIndex())),
                                 QString::number(m_rate->value()) });
}

void FrmProperties::onStopSay()
{
    m_parts.service.sendSpeech({ QStringLiteral("StopSay") });
}

// Finds the shown modem by name; a kept name with no current list entry gives no modem.
std::optional<ModemListEntry> FrmProperties::selectedModem() const
{
    const QString name = m_modemDevice->currentText();
    const QList<ModemListEntry> entries = m_parts.modems.entries();
    for (const ModemListEntry &e : entries) {
        if (e.caps.name == name)
            return e;
    }
    return std::nullopt;
}

void FrmProperties::onDeviceDetails()
{
    const QString name = m_modemDevice->currentText();
    const QList<ModemListEntry> entries = m_parts.modems.entries();
    // An index of -1 and default caps describe a modem that is not in the current list.
    int index = -1;
    for (int i = 0; i < entries.size(); ++i) {
        if (entries[i].caps.name == name) {
            index = i;
            break;
        }
    }
    const LineDeviceCaps caps = index >= 0 ? entries[index].caps : LineDeviceCaps {};
    const QString details = QStringLiteral("Line Index:") + QString::number(index) + kCrLf
        + QStringLiteral("Device Name:") + caps.name + kCrLf + QStringLiteral("Tapi Capability:")
        + yesNo(caps.telephony) + kCrLf + QStringLiteral("Voice Modem:") + yesNo(caps.voice) + kCrLf
        + QStringLiteral("Monitor Digits:") + yesNo(caps.digits) + kCrLf
        + QStringLiteral("Generate Digits:") + yesNo(caps.voice) + kCrLf;
    m_parts.boxes.information(this, name, details);
}

void FrmProperties::onCallerIdFeature()
{
    // While a caller-ID dialog exists, another click does nothing; the dialog deletes itself when
    // it closes.
    if (m_callerId)
        return;
    // The serial port settings come from the stored voice modem configuration.
    const VoiceModemConfig config = VoiceModemConfig::fromSettings(m_settings);
    SerialPort::Settings port;
    port.baudRate = config.baudRate;
    port.hardwareFlowControl = config.hardwareFlowControl;
    port.lockDirectory = config.lockDirectory;
    auto *dialog = new FrmCallerID(m_settings, m_parts.texts, m_parts.clock, m_parts.atCommandsFile,
                                   port, this);
    m_callerId = dialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The dialog starts from the current line state, and its own line state requests are passed on
    // through this dialog's signal.
    dialog->setLineState(m_currentLineState);
    connect(dialog, &FrmCallerID::lineStateRequested, this, &FrmProperties::lineStateRequested);
    // The dialog may need the modem's serial port: the line lets go of it first.
    emit lineStateRequested(1);
    // Without a matching modem entry, the dialog gets no device and no report lines.
    if (const std::optional<ModemListEntry> modem = selectedModem()) {
        dialog->setDevice(modem->caps.name, modem->port);
        dialog->appendReport(QStringLiteral("Device Name: ") + modem->caps.name + kCrLf
                             + QStringLiteral("Port: ") + modem->port + kCrLf);
    }
    // Window modality blocks only this dialog's window chain; the constructor call returns at once
    // after show.
    dialog->setWindowModality(Qt::WindowModal);
    dialog->show();
}

} // namespace quorvel
