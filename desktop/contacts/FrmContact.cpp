/*
 * Runs one editor dialog for a contact record, spread over four tabs: general fields and picture,
 * answering mode and greeting, events, and notes. openNew and openEdit both call reset() and then
 * fill the form; an editor that is already visible is only raised. OK goes through save(), which
 * checks the fields in a fixed order, writes a newly chosen picture, writes the record, deletes a
 * picture that is no longer used, and then closes, resets and emits saved. A chosen picture is
 * read on a worker and kept in memory until OK, and the m_pictureImport counter makes results from
 * an earlier choice or an earlier contact be ignored.
 */
#include "desktop/contacts/FrmContact.h"

#include "controls/audio/Wave.h"
#include "desktop/journal/ContactPicture.h"
#include "desktop/journal/FileDialogs.h"
#include "desktop/journal/MessageBoxes.h"
#include "desktop/media/MediaImport.h"
#include "shared/common/TypedText.h"
#include "shared/contacts/ContactsFile.h"
#include "shared/settings/RegistryRoutines.h"
#include "shared/settings/SettingsCatalogue.h"
#include "shared/translation/TranslationTable.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMetaMethod>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStyle>
#include <QTabWidget>
#include <QTextDocument>
#include <QToolBar>
#include <QToolTip>
#include <QVBoxLayout>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace quorvel {

namespace {

using F = ContactRecord::Field;

constexpr int kTabGeneral = 0;
constexpr int kTabAnswering = 1;
constexpr int kTabEvents = 2;
constexpr int kTabNotes = 3;

constexpr int kEntryOk = 11;
constexpr int kEntryCancel = 12;
constexpr int kEntryBalloonTitle = 15;
constexpr int kEntryNewGreeting = 179;
constexpr int kEntryStop = 183;
constexpr int kEntryRings = 254;
constexpr int kEntryTabGeneral = 451;
constexpr int kEntrySetContact = 452;
constexpr int kEntryContactName = 453;
constexpr int kEntryEmergency = 454;
constexpr int kEntryRemove = 456;
constexpr int kEntryCallerName = 457;
constexpr int kEntryCallerNumber = 458;
constexpr int kEntryTabAnswering = 466;
constexpr int kEntryAnsweringMode = 467;
constexpr int kEntryAsDefault = 468;
constexpr int kEntryDrop = 469;
constexpr int kEntryNothing = 470;
constexpr int kEntrySpecific = 471;
constexpr int kEntryGreeting = 474;
constexpr int kEntryTabEvents = 481;
constexpr int kEntrySetEvents = 482;
constexpr int kEntryEventsAsDefault = 483;
constexpr int kEntryEventsNothing = 485;
constexpr int kEntryChoosePicture = 492;
constexpr int kEntryPictureTitle = 493;
constexpr int kEntryPictureFilter = 494;
constexpr int kEntryDefaultGreeting = 495;
constexpr int kEntryDefaultsGreeting = 496;
constexpr int kEntryBadName = 497;
constexpr int kEntryNotWritten = 498;
constexpr int kEntryPictureNotCopied = 499;
constexpr int kEntryTabNotes = 511;
constexpr int kEntryDeleteGreeting = 640;
constexpr int kEntryLastGreeting = 831;
constexpr int kEntryGreetingUsed = 832;
constexpr int kEntryAskDeleteGreeting = 833;
constexpr int kEntryNameEmpty = 850;
constexpr int kEntryNameLong = 851;
constexpr int kEntryCallerNameLong = 852;
constexpr int kEntryCallerNumberLong = 853;
constexpr int kEntryNameTaken = 854;
constexpr int kEntryNumberTaken = 855;
constexpr int kEntryNotesLong = 857;
constexpr int kEntryControlCharacter = 858;
constexpr int kEntryPlay = 870;
constexpr int kEntryNotAvailable = 902;

constexpr int kModeDefault = 1;
constexpr int kModeDrop = 2;
constexpr int kModeNothing = 3;
constexpr int kModeSpecific = 4;

// New picture names are tried as base, base-2, … base-999, so there are 999 tries in all.
constexpr int kPictureAttempts = 1000;

const QString kAppTitle = QStringLiteral("Quorvel 1.1");
// Texts that take a name have this placeholder; withName puts the name in its place.
const QString kPlaceholder = QStringLiteral("<%S>");
const QString kTip = QStringLiteral(
    "TIP: To create a filter for an 'area' type the start digits only, for example: 800 will "
    "refer to all the numbers that starts with 800.");

// The record fields are limited in bytes, so lengths are measured in UTF-8: "é" counts as 2.
int bytesOf(const QString &text)
{
    return int(text.toUtf8().size());
}

// A name for a copied picture that is safe in any folder and on any file system: letters,
// digits, "-", "_" and one extension; everything else becomes "_".
QString pictureBaseName(const QString &source, QString *extension)
{
    // For example, "a.b.JPG" gives base "a_b" and extension "jpg". A file with no base, such as
    // ".png", or a base starting with '-' gets "picture" in front. The extension is cut to 8
    // characters and the base to 40.
    const QFileInfo info(source);
    QString suffix = info.suffix().toLower();
    suffix.remove(QRegularExpression(QStringLiteral("[^a-z0-9]")));
    *extension = suffix.left(8);
    QString base = info.completeBaseName();
    base.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_-]")), QStringLiteral("_"));
    if (base.isEmpty() || base.startsWith(QLatin1Char('-')))
        base.prepend(QLatin1String("picture"));
    return base.left(40);
}

} // namespace

FrmContact::FrmContact(Parts parts, QWidget *parent)
    : QDialog(parent)
    , m_parts(std::move(parts))
    , m_greetings(m_parts.home)
{
    setObjectName(QStringLiteral("frmContact"));
    // The list, the calls list and the tray all open this one editor; an open one is only
    // raised, so none resets it while the user types. It blocks only the window it was opened
    // over: a call's popup and controller stay usable meanwhile.
    setOwner(parent);
    if (m_parts.texts.rightToLeft())
        setLayoutDirection(Qt::RightToLeft);

    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("TabStrip1"));
    // The tabs are added in the order of the kTab* constants, which the widget(kTab…) calls below
    // depend on.
    const struct {
        const char *key;
        int entry;
    } tabs[] = { { "General", kEntryTabGeneral },
                 { "AnsweringMode", kEntryTabAnswering },
                 { "Events", kEntryTabEvents },
                 { "Notes", kEntryTabNotes } };
    for (const auto &t : tabs) {
        auto *page = new QWidget(m_tabs);
        page->setObjectName(QLatin1String(t.key));
        m_tabs->addTab(page, text(t.entry));
    }
    buildGeneralTab(m_tabs->widget(kTabGeneral));
    buildAnsweringTab(m_tabs->widget(kTabAnswering));
    buildEventsTab(m_tabs->widget(kTabEvents));
    m_notes = new QPlainTextEdit(m_tabs->widget(kTabNotes));
    m_notes->setObjectName(QStringLiteral("txtNotes"));
    auto *notesLayout = new QVBoxLayout(m_tabs->widget(kTabNotes));
    notesLayout->addWidget(m_notes);

    auto *buttons = new QDialogButtonBox(this);
    m_ok = buttons->addButton(text(kEntryOk), QDialogButtonBox::AcceptRole);
    m_ok->setObjectName(QStringLiteral("cmdOK"));
    m_cancel = buttons->addButton(text(kEntryCancel), QDialogButtonBox::RejectRole);
    m_cancel->setObjectName(QStringLiteral("cmdCancel"));
    // Neither button becomes the default when focused, so Enter in a field does not press OK.
    m_ok->setAutoDefault(false);
    m_cancel->setAutoDefault(false);
    // accepted leads to the accept() override, which closes the dialog only when save() succeeds.
    connect(buttons, &QDialogButtonBox::accepted, this, &FrmContact::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &FrmContact::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);
    layout->addWidget(buttons);
    resize(520, 420);

    // reset() puts the form in its blank new-contact state before it is first shown.
    reset();
    m_cancel->setFocus();
}

FrmContact::~FrmContact()
{
    // Stops a greeting still playing when the editor is destroyed.
    if (m_parts.wave.isPlaying())
        m_parts.wave.stopPlay();
}

QString FrmContact::text(int entry) const
{
    return m_parts.texts.entry(entry);
}

// Replaces every placeholder in the entry with the name.
QString FrmContact::withName(int entry, const QString &name) const
{
    QString t = text(entry);
    t.replace(kPlaceholder, name);
    return t;
}

void FrmContact::buildGeneralTab(QWidget *page)
{
    auto *title = new QLabel(text(kEntrySetContact), page);
    title->setObjectName(QStringLiteral("lblSetContact"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);

    auto makeBox = [page](const char *name) {
        auto *box = new QLineEdit(page);
        box->setObjectName(QLatin1String(name));
        return box;
    };
    m_contactName = makeBox("txtContactName");
    m_callerName = makeBox("txtCallerName");
    m_callerNumber = makeBox("txtCallerNumber");
    for (QLineEdit *box : { m_contactName, m_callerName, m_callerNumber }) {
        // eventFilter applies each box's byte limit to keystrokes as they are typed.
        box->installEventFilter(this);
        if (m_parts.texts.rightToLeft())
            box->setAlignment(Qt::AlignRight);
    }
    // The window title follows the contact name as it is typed.
    connect(m_contactName, &QLineEdit::textChanged, this, &QWidget::setWindowTitle);

    auto *nameLabel = new QLabel(text(kEntryContactName), page);
    nameLabel->setObjectName(QStringLiteral("lblContactName"));
    auto *callerNameLabel = new QLabel(text(kEntryCallerName), page);
    callerNameLabel->setObjectName(QStringLiteral("lblCallerName"));
    auto *numberLabel = new QLabel(text(kEntryCallerNumber), page);
    numberLabel->setObjectName(QStringLiteral("lblCallerNumber"));
    m_emergency = new QCheckBox(text(kEntryEmergency), page);
    m_emergency->setObjectName(QStringLiteral("chkMrakAsErgancy"));

    m_picture = new QLabel(page);
    m_picture->setObjectName(QStringLiteral("imgPicture"));
    // showPicture scales each picture into this fixed size.
    m_picture->setFixedSize(96, 96);
    m_picture->setFrameShape(QFrame::StyledPanel);
    m_picture->setAlignment(Qt::AlignCenter);
    m_choosePicture = new QPushButton(text(kEntryChoosePicture), page);
    m_choosePicture->setObjectName(QStringLiteral("cmdChoosePicture"));
    m_removePicture = new QPushButton(text(kEntryRemove), page);
    m_removePicture->setObjectName(QStringLiteral("cmdRemove"));
    connect(m_choosePicture, &QPushButton::clicked, this, &FrmContact::choosePicture);
    connect(m_removePicture, &QPushButton::clicked, this, &FrmContact::removePicture);

    auto *tip = new QLabel(kTip, page);
    tip->setObjectName(QStringLiteral("lblTip"));
    tip->setWordWrap(true);

    auto *grid = new QGridLayout(page);
    grid->addWidget(title, 0, 0, 1, 3);
    grid->addWidget(nameLabel, 1, 0);
    grid->addWidget(m_contactName, 1, 1);
    grid->addWidget(callerNameLabel, 2, 0);
    grid->addWidget(m_callerName, 2, 1);
    grid->addWidget(numberLabel, 3, 0);
    grid->addWidget(m_callerNumber, 3, 1);
    grid->addWidget(m_emergency, 4, 1);
    auto *pictureColumn = new QVBoxLayout;
    pictureColumn->addWidget(m_picture);
    pictureColumn->addWidget(m_choosePicture);
    pictureColumn->addWidget(m_removePicture);
    pictureColumn->addStretch();
    grid->addLayout(pictureColumn, 1, 2, 5, 1);
    grid->addWidget(tip, 6, 0, 1, 3);
    grid->setRowStretch(5, 1);
}

void FrmContact::buildAnsweringTab(QWidget *page)
{
    auto *title = new QLabel(text(kEntryAnsweringMode), page);
    title->setObjectName(QStringLiteral("lblAnweringMode"));
    m_answerGroup = new QButtonGroup(this);
    const struct {
        const char *name;
        int entry;
        int mode;
    } options[] = { { "ptnAsDefault", kEntryAsDefault, kModeDefault },
                    { "ptnDrop", kEntryDrop, kModeDrop },
                    { "ptnNothing", kEntryNothing, kModeNothing },
                    { "ptnSpecAnswer", kEntrySpecific, kModeSpecific } };
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(title);
    for (const auto &o : options) {
        auto *button = new QRadioButton(text(o.entry), page);
        button->setObjectName(QLatin1String(o.name));
        // The button ids are the answer modes 1 to 4, so checkedId() is the value stored in the
        // record.
        m_answerGroup->addButton(button, o.mode);
        layout->addWidget(button);
    }
    connect(m_answerGroup, &QButtonGroup::idClicked, this, &FrmContact::applyAnsweringRule);

    m_greetingLabel = new QLabel(text(kEntryGreeting), page);
    m_greetingLabel->setObjectName(QStringLiteral("lblGreeting"));
    m_greeting = new QComboBox(page);
    m_greeting->setObjectName(QStringLiteral("CmbGreetsMessages"));
    m_ringsLabel = new QLabel(text(kEntryRings), page);
    m_ringsLabel->setObjectName(QStringLiteral("lblNumOfRings"));
    m_rings = new QComboBox(page);
    m_rings->setObjectName(QStringLiteral("txtNumOfRing"));
    // The rings choices are "1" to "20", and index 2 selects "3".
    for (int i = 1; i <= 20; ++i)
        m_rings->addItem(QString::number(i));
    m_rings->setCurrentIndex(2);

    QStyle *s = style();
    m_player = new QToolBar(page);
    m_player->setObjectName(QStringLiteral("tbrGreetPlayer"));
    m_player->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    auto *play = m_player->addAction(s->standardIcon(QStyle::SP_MediaPlay), text(kEntryPlay));
    play->setObjectName(QStringLiteral("tbrPlayGreeting"));
    auto *stop = m_player->addAction(s->standardIcon(QStyle::SP_MediaStop), text(kEntryStop));
    stop->setObjectName(QStringLiteral("tbrStopGreeting"));
    m_player->addSeparator();
    auto *create
        = m_player->addAction(s->standardIcon(QStyle::SP_FileIcon), text(kEntryNewGreeting));
    create->setObjectName(QStringLiteral("tbrNewGreeting"));
    auto *remove
        = m_player->addAction(s->standardIcon(QStyle::SP_TrashIcon), text(kEntryDeleteGreeting));
    remove->setObjectName(QStringLiteral("tbrDeleteGreeting"));
    // applyAnsweringRule takes the "new greeting" action as element 2, so this order matters.
    m_playerActions = { play, stop, create, remove };
    connect(play, &QAction::triggered, this, &FrmContact::playGreeting);
    connect(stop, &QAction::triggered, this, [this] { m_parts.wave.stopPlay(); });
    connect(create, &QAction::triggered, this, &FrmContact::greetingCreatorRequested);
    connect(remove, &QAction::triggered, this, &FrmContact::deleteGreeting);

    auto *grid = new QGridLayout;
    grid->addWidget(m_greetingLabel, 0, 0);
    grid->addWidget(m_greeting, 0, 1);
    grid->addWidget(m_player, 1, 0, 1, 2, Qt::AlignRight);
    grid->addWidget(m_ringsLabel, 2, 0);
    grid->addWidget(m_rings, 2, 1);
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);
    layout->addStretch();
}

void FrmContact::buildEventsTab(QWidget *page)
{
    auto *title = new QLabel(text(kEntrySetEvents), page);
    title->setObjectName(QStringLiteral("lblSetEvents"));
    m_eventsGroup = new QButtonGroup(this);
    auto *asDefault = new QRadioButton(text(kEntryEventsAsDefault), page);
    asDefault->setObjectName(QStringLiteral("ptnEventsAsDefault"));
    auto *nothing = new QRadioButton(text(kEntryEventsNothing), page);
    nothing->setObjectName(QStringLiteral("ptnNothingEvents"));
    // Ids 1 and 2 become the stored events mode.
    m_eventsGroup->addButton(asDefault, 1);
    m_eventsGroup->addButton(nothing, 2);
    // Records that the user picked an events choice, which save needs for contacts whose events
    // mode is "3".
    connect(m_eventsGroup, &QButtonGroup::idClicked, this, [this] { m_eventsChosen = true; });
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(title);
    layout->addWidget(asDefault);
    layout->addWidget(nothing);
    layout->addStretch();
}

void FrmContact::reset()
{
    // Puts every field, the saved originals and the picture state back to a new contact with
    // default answering and events; the event groups and greeting list must exist before this
    // runs.
    if (m_parts.wave.isPlaying())
        m_parts.wave.stopPlay();
    m_contactName->clear();
    m_callerName->clear();
    m_callerNumber->clear();
    m_notes->clear();
    m_emergency->setChecked(false);
    m_eventsGroup->button(1)->setChecked(true);
    m_answerGroup->button(kModeDefault)->setChecked(true);
    m_greeting->clear();
    // The greeting list is read again from the greeting files each time the form is reset.
    m_greeting->addItems(m_greetings.greetings());
    if (m_greeting->count() > 0)
        m_greeting->setCurrentIndex(0);
    m_rings->setCurrentIndex(2);
    m_tabs->setCurrentIndex(kTabGeneral);
    m_newOrEdit.clear();
    m_originalContact.clear();
    m_originalCallerName.clear();
    m_originalCallerNumber.clear();
    m_originalPic.clear();
    m_picFileName.clear();
    m_newPicture.clear();
    m_newPictureImage = QImage();
    // A picture still being read belongs to the contact that was open.
    ++m_pictureImport;
    setPictureBusy(false);
    m_newPictureBase.clear();
    m_newPictureDot.clear();
    // 0 stands for no record; findRecordToWrite and save treat it as none.
    m_contactListIndex = 0;
    m_loaded = ContactRecord();
    m_loadedEventsMode.clear();
    m_eventsChosen = false;
    setWindowTitle(QString());
    // The rings and greeting from the settings replace the fixed defaults only when their text is
    // found in the lists.
    setDefaultAnswering();
    applyAnsweringRule();
    showPicture();
}

void FrmContact::setDefaultAnswering()
{
    // The setting text is trimmed before it is looked up; a value not in the list keeps the
    // current choice.
    const QString rings = catalogue::readText(m_parts.settings, catalogue::kRingsBeforeAnswer);
    const int ringsIndex = m_rings->findText(rings.trimmed());
    if (ringsIndex >= 0)
        m_rings->setCurrentIndex(ringsIndex);
    const QString greeting = catalogue::readText(m_parts.settings, catalogue::kGreeting);
    const int greetingIndex = m_greeting->findText(greeting.trimmed());
    if (greetingIndex >= 0)
        m_greeting->setCurrentIndex(greetingIndex);
}

void FrmContact::refreshGreetings()
{
    // Keeps the selected greeting when it is still listed, or else falls back to the first one, or
    // to none when the list is empty.
    const QString current = m_greeting->currentText();
    m_greeting->clear();
    m_greeting->addItems(m_greetings.greetings());
    const int i = m_greeting->findText(current);
    m_greeting->setCurrentIndex(i >= 0 ? i : (m_greeting->count() > 0 ? 0 : -1));
}

void FrmContact::applyAnsweringRule()
{
    // Only the specific mode (4) enables the rings, the greeting and the player; the other modes
    // disable them.
    const bool specific = m_answerGroup->checkedId() == kModeSpecific;
    for (QWidget *w :
         std::initializer_list<QWidget *> { m_ringsLabel, m_rings, m_greetingLabel, m_greeting })
        w->setEnabled(specific);
    for (QAction *a : m_playerActions)
        a->setEnabled(specific);
    // The greeting creator is another window; until one listens, its button stays off.
    const bool creator
        = isSignalConnected(QMetaMethod::fromSignal(&FrmContact::greetingCreatorRequested));
    QAction *create = m_playerActions.at(2);
    create->setEnabled(specific && creator);
    create->setToolTip(creator ? text(kEntryNewGreeting) : text(kEntryNotAvailable));
}

void FrmContact::openNew(const QString &callerName, const QString &callerNumber,
                         const QString &contactName)
{
    // An editor already open is raised and these arguments are ignored, so the user's typing is
    // kept.
    if (raiseIfOpen())
        return;
    reset();
    m_newOrEdit = QStringLiteral("NEW");
    // Empty arguments leave their fields blank.
    if (!callerName.isEmpty())
        m_callerName->setText(callerName);
    if (!callerNumber.isEmpty())
        m_callerNumber->setText(callerNumber);
    if (!contactName.isEmpty())
        m_contactName->setText(contactName);
    showEditor();
    m_contactName->setFocus();
}

bool FrmContact::openEdit(const QString &name, qint64 record, const QString &callerName,
                          const QString &callerNumber)
{
    // Returns false when an editor is already open, or when no record of that name exists. In that
    // second case the form has been reset but is not shown.
    if (raiseIfOpen())
        return false;
    reset();
    const ContactsFile file = contacts();
    // The record the list showed, unless the file has changed under it: then the contact of
    // that name, wherever it is now.
    std::optional<ContactRecord> found = file.read(record);
    if (!found || found->name() != name) {
        const auto n = file.findByName(name);
        found = n ? file.read(*n) : std::nullopt;
        // Record is 0 when the name is not found either.
        record = n.value_or(0);
    }
    if (!found)
        return false;

    m_newOrEdit = QStringLiteral("EDIT");
    m_originalContact = name;
    m_contactListIndex = record;
    // The caller name and number come from the caller, not from the file; save compares the typed
    // number with this value to decide whether to check for a clash.
    m_originalCallerName = callerName;
    m_originalCallerNumber = callerNumber;
    // The whole record is kept so that save writes back the fields this form does not show.
    m_loaded = *found;
    // The stored picture stays unless the user changes it.
    m_originalPic = found->picture();
    m_picFileName = m_originalPic;

    m_contactName->setText(found->name());
    setWindowTitle(found->name());
    m_callerName->setText(found->field(F::CallerName));
    m_callerNumber->setText(found->callerNumber());
    m_loadedEventsMode = found->eventsMode();
    // Only "2" selects no events; any other value, including "3", shows as default, and the loaded
    // value is kept for save.
    if (m_loadedEventsMode == QLatin1String("2"))
        m_eventsGroup->button(2)->setChecked(true);
    else
        m_eventsGroup->button(1)->setChecked(true);
    m_emergency->setChecked(found->emergency() == QLatin1String("1"));
    const int mode = found->answerMode().toInt();
    // A mode with no button, such as 0 or an empty field, keeps the default set by reset().
    if (QAbstractButton *b = m_answerGroup->button(mode))
        b->setChecked(true);
    m_notes->setPlainText(found->field(F::Notes));
    // A rings value not in the list keeps the choice that came from the settings.
    const int ringsIndex = m_rings->findText(found->field(F::Rings));
    if (ringsIndex >= 0)
        m_rings->setCurrentIndex(ringsIndex);
    const QString greeting = found->greeting();
    if (!greeting.isEmpty()) {
        int i = m_greeting->findText(greeting);
        if (i < 0) {
            // A greeting whose file is gone stays the contact's until the user picks another.
            m_greeting->addItem(greeting);
            i = m_greeting->count() - 1;
        }
        m_greeting->setCurrentIndex(i);
    }
    applyAnsweringRule();
    showPicture();
    showEditor();
    return true;
}

void FrmContact::setOwner(QWidget *owner)
{
    // The owner cannot change while the editor is shown.
    if (isVisible())
        return;
    // Reparenting keeps the current window flags, so the editor stays a separate window.
    if (parentWidget() != owner)
        setParent(owner, windowFlags());
    setWindowModality(owner ? Qt::WindowModal : Qt::NonModal);
}

bool FrmContact::raiseIfOpen()
{
    if (!isVisible())
        return false;
    raise();
    activateWindow();
    return true;
}

void FrmContact::showEditor()
{
    show();
    raise();
    activateWindow();
}

ContactsFile FrmContact::contacts() const
{
    // A new ContactsFile on each call, so every lookup sees the file as it is at that moment.
    return ContactsFile(m_parts.home.contactsFile());
}

// Rejects any typed character that would push a field past its byte limit. The bytes of the
// selection, which the character replaces, are subtracted first. For example, a box one byte below
// its limit accepts "e" but rejects "é". Pasted text is not seen here; save checks the lengths
// again.
bool FrmContact::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *box = qobject_cast<QLineEdit *>(watched);
        const auto *key = static_cast<QKeyEvent *>(event);
        int limit = 0;
        int entry = 0;
        if (box == m_contactName) {
            limit = kNameBytes;
            entry = kEntryNameLong;
        } else if (box == m_callerName) {
            limit = kCallerNameBytes;
            entry = kEntryCallerNameLong;
        } else if (box == m_callerNumber) {
            limit = kCallerNumberBytes;
            entry = kEntryCallerNumberLong;
        }
        const QString typed = key->text();
        // Keys with no text or a non-printable text, such as arrows, Delete or Enter, are never
        // held back.
        const bool printable = !typed.isEmpty() && typed.at(0).isPrint();
        // The field holds bytes: a letter beyond ASCII takes two or three of them.
        if (limit > 0 && printable && key->key() != Qt::Key_Backspace
            && bytesOf(box->text()) - bytesOf(box->selectedText()) + bytesOf(typed) > limit) {
            const QString title = text(kEntryBalloonTitle);
            const QString message = text(entry);
            QToolTip::showText(box->mapToGlobal(QPoint(box->width() / 2, box->height())),
                               QStringLiteral("<b>%1</b><br>%2")
                                   .arg(title.toHtmlEscaped(), message.toHtmlEscaped()),
                               box);
            emit balloonShown(box, title, message);
            // Returning true swallows the key so it never reaches the box.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void FrmContact::fail(int tab, QWidget *control, const QString &message)
{
    // Shows the tab and focuses the control with the problem before the message, so the user lands
    // where the fix is needed.
    m_tabs->setCurrentIndex(tab);
    control->setFocus();
    m_parts.boxes.information(this, kAppTitle, message);
}

qint64 FrmContact::findRecordToWrite() const
{
    // The record still holds the contact as it was read, unless the file changed meanwhile.
    const ContactsFile file = contacts();
    // Returns 0 when neither the remembered record nor a record with the original name holds the
    // contact.
    if (const auto r = file.read(m_contactListIndex); r && r->name() == m_originalContact)
        return m_contactListIndex;
    return file.findByName(m_originalContact).value_or(0);
}

bool FrmContact::save()
{
    // Refuses while a picture is still being read; setPictureBusy also disables OK meanwhile.
    if (m_pictureBusy)
        return false;
    const QString name = m_contactName->text();
    const QString callerName = m_callerName->text();
    const QString number = m_callerNumber->text();
    const QString notes = m_notes->toPlainText();

    // The checks run in tab order, and each failure stops at its field: empty name, line breaks,
    // byte lengths, name and number clashes, greeting name, notes length.
    if (name.isEmpty()) {
        fail(kTabGeneral, m_contactName, text(kEntryNameEmpty));
        return false;
    }
    // A pasted line break would reach the caller-ID message and the journal lines as it is.
    for (QLineEdit *box : { m_contactName, m_callerName, m_callerNumber }) {
        if (!TypedText::isOneLine(box->text())) {
            fail(kTabGeneral, box, text(kEntryControlCharacter));
            return false;
        }
    }
    if (bytesOf(name) > kNameBytes) {
        fail(kTabGeneral, m_contactName, text(kEntryNameLong));
        return false;
    }
    if (bytesOf(callerName) > kCallerNameBytes) {
        fail(kTabGeneral, m_callerName, text(kEntryCallerNameLong));
        return false;
    }
    if (bytesOf(number) > kCallerNumberBytes) {
        fail(kTabGeneral, m_callerNumber, text(kEntryCallerNumberLong));
        return false;
    }
    ContactsFile file = contacts();
    const bool edit = !isNew();
    // An edited contact whose name is unchanged is not checked for a name clash.
    if (!edit || name != m_originalContact) {
        // The contact itself is no clash (its name typed with a blank more).
        if (const auto n = file.findByName(name.trimmed());
            n && !(edit && *n == findRecordToWrite())) {
            fail(kTabGeneral, m_contactName, text(kEntryNameTaken));
            return false;
        }
    }
    if (!edit || number != m_originalCallerNumber) {
        if (const auto n = file.findByCallerNumber(number.trimmed());
            n && !(edit && *n == findRecordToWrite())) {
            const auto holder = file.read(*n);
            // An empty name is shown if the clashing record cannot be read.
            fail(kTabGeneral, m_callerNumber,
                 withName(kEntryNumberTaken, holder ? holder->name() : QString()));
            return false;
        }
    }
    // With no answering button checked, checkedId() is -1, and this is stored as the default mode
    // below.
    const int mode = m_answerGroup->checkedId();
    const QString greeting = m_greeting->currentText();
    // The service plays Greets/<name>.wav: a name that is no plain file name there (a record
    // edited by hand, an empty greeting folder) would only drop the call.
    if (mode == kModeSpecific
        && m_greetings.checkGreeting(greeting) != GreetingFiles::NameProblem::None) {
        fail(kTabAnswering, m_greeting, withName(kEntryBadName, greeting));
        return false;
    }
    if (bytesOf(notes) > kNotesBytes) {
        fail(kTabNotes, m_notes, text(kEntryNotesLong));
        return false;
    }

    // The chosen picture reaches Pics/ only now, under the first name free now.
    QString writtenPicture;
    // The picture is written before the record, so the record only ever names a file that exists.
    if (!m_newPicture.isEmpty()) {
        writtenPicture = writeNewPicture();
        if (writtenPicture.isEmpty()) {
            fail(kTabGeneral, m_choosePicture, text(kEntryPictureNotCopied));
            return false;
        }
        m_picFileName = writtenPicture;
    }

    // An edit starts from the loaded record, so fields not on the form keep their values.
    ContactRecord record = edit ? m_loaded : ContactRecord();
    record.setField(F::Name, name);
    record.setField(F::CallerName, callerName);
    record.setField(F::CallerNumber, number);
    record.setField(F::Picture, m_picFileName);
    record.setField(F::AnswerMode, QString::number(mode > 0 ? mode : kModeDefault));
    if (mode == kModeSpecific) {
        record.setField(F::PickUp, QStringLiteral("1"));
        record.setField(F::Greeting, greeting);
        record.setField(F::Rings, m_rings->currentText());
    } else {
        // A PickUp value is blanked only when the record already has one written; a mode other
        // than 4 also gets no greeting and rings set to "1".
        if (record.isWritten(F::PickUp))
            record.setField(F::PickUp, QString());
        record.setField(F::Greeting, QString());
        record.setField(F::Rings, QStringLiteral("1"));
    }
    record.setField(F::Notes, notes);
    // A contact with its own events (made outside this editor) keeps them until the user
    // picks one of the two choices here.
    if (edit && m_loadedEventsMode == QLatin1String("3") && !m_eventsChosen)
        record.setField(F::EventsMode, m_loadedEventsMode);
    else
        record.setField(F::EventsMode, QString::number(m_eventsGroup->checkedId()));
    record.setField(F::Emergency,
                    m_emergency->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));

    bool written = false;
    // An edit finds its record again right before writing, and 0 means no record, so nothing is
    // written. A new contact is appended and counts as written only when append returns more than
    // 0.
    if (edit) {
        const qint64 n = findRecordToWrite();
        written = n > 0 && file.write(n, record);
        if (written)
            m_contactListIndex = n;
    } else {
        written = file.append(record) > 0;
    }
    if (!written) {
        // The picture just written is deleted, and the shown name goes back to the first
        // candidate, so a later OK tries to write it again.
        if (!writtenPicture.isEmpty()) {
            QFile::remove(m_parts.home.picsDir() + QLatin1Char('/') + writtenPicture);
            m_picFileName = newPictureName(1);
        }
        fail(kTabGeneral, m_contactName, text(kEntryNotWritten));
        return false;
    }
    // The old picture is deleted only after the record no longer names it.
    dropOldPicture(file);
    // Copied before reset() clears it. For a new contact it is still 0, so saved then carries 0.
    const qint64 index = m_contactListIndex;
    QDialog::accept();
    reset();
    emit saved(index);
    return true;
}

void FrmContact::accept()
{
    // The dialog closes only when save() succeeds; a failed save leaves it open with the problem
    // shown.
    save();
}

void FrmContact::reject()
{
    QDialog::reject();
    // A picture kept in memory and any unsaved typing are dropped, and the picture folder is left
    // as it was.
    reset();
}

int FrmContact::soundDevice() const
{
    // Picks the output device whose name matches the setting, or device 0 when none matches.
    const QString name = catalogue::readText(m_parts.settings, catalogue::kSoundDevice);
    const int count = m_parts.wave.outputDeviceCount();
    for (int i = 0; i < count; ++i) {
        if (m_parts.wave.outputDeviceName(i) == name)
            return i;
    }
    return 0;
}

void FrmContact::playGreeting()
{
    const QString path = m_greetings.greetingPath(m_greeting->currentText());
    // A greeting with no file path is not played.
    if (path.isEmpty())
        return;
    m_parts.wave.playFile(path, soundDevice());
}

void FrmContact::deleteGreeting()
{
    // The last greeting in the list is never deleted.
    if (m_greeting->count() == 1) {
        m_parts.boxes.information(this, kAppTitle, text(kEntryLastGreeting));
        return;
    }
    const QString name = m_greeting->currentText();
    if (name.isEmpty())
        return;
    // The name is checked before it is used to find usages and files.
    if (m_greetings.checkGreeting(name) != GreetingFiles::NameProblem::None) {
        m_parts.boxes.information(this, kAppTitle, withName(kEntryBadName, name));
        return;
    }
    const ContactsFile file = contacts();
    const GreetingFiles::Usage use = m_greetings.usage(name, file, m_parts.settings);
    // A greeting used by a contact, by the default greeting setting or by the defaults is refused,
    // and the message names who uses it.
    switch (use.use) {
    case GreetingFiles::Use::Contact:
        m_parts.boxes.information(this, kAppTitle, withName(kEntryGreetingUsed, use.contact));
        return;
    case GreetingFiles::Use::DefaultGreeting:
        m_parts.boxes.information(this, kAppTitle, withName(kEntryDefaultGreeting, name));
        return;
    case GreetingFiles::Use::Defaults:
        m_parts.boxes.information(this, kAppTitle, withName(kEntryDefaultsGreeting, name));
        return;
    case GreetingFiles::Use::Free:
        break;
    }
    // The confirmation answers through a callback, so the deletion happens only after the user
    // replies.
    m_parts.boxes.confirm(this, kAppTitle, withName(kEntryAskDeleteGreeting, name),
                          [this, name](bool yes) {
                              if (!yes)
                                  return;
                              if (m_parts.wave.isPlaying())
                                  m_parts.wave.stopPlay();
                              // Checked again: the answer may come after the file changed.
                              m_greetings.deleteGreeting(name, contacts(), m_parts.settings);
                              refreshGreetings();
                          });
}

void FrmContact::showPicture()
{
    // A picture chosen but not yet saved is shown from memory; otherwise the stored file is
    // loaded. A picture that fails to load clears the label.
    const QPixmap pixmap = QPixmap::fromImage(
        !m_newPicture.isEmpty()
            ? m_newPictureImage
            : MediaImport::loadPicture(ContactPicture::path(m_parts.home, m_picFileName)));
    m_picture->setPixmap(pixmap.isNull() ? QPixmap()
                                         : pixmap.scaled(m_picture->size(), Qt::KeepAspectRatio,
                                                         Qt::SmoothTransformation));
    // The name comes from the contacts file; a tip would render it as markup.
    m_picture->setToolTip(m_picFileName.isEmpty() ? QString()
                                                  : Qt::convertFromPlainText(m_picFileName));
    // Remove is enabled only when the contact has a picture name, new or stored.
    m_removePicture->setEnabled(!m_picFileName.isEmpty());
}

QString FrmContact::newPictureName(int attempt) const
{
    // Attempt 1 gives "base.ext" and attempt 3 gives "base-3.ext"; with no extension there is no
    // dot.
    return attempt == 1
        ? m_newPictureBase + m_newPictureDot
        : m_newPictureBase + QLatin1Char('-') + QString::number(attempt) + m_newPictureDot;
}

void FrmContact::choosePicture()
{
    m_parts.files.openFile(this, text(kEntryPictureTitle), m_parts.home.picsDir(),
                           text(kEntryPictureFilter), [this](const QString &source) {
                               // A cancelled dialog, or a pick made while a read is still running,
                               // starts nothing.
                               if (source.isEmpty() || m_pictureBusy)
                                   return;
                               // Read and checked on a worker: the user may have picked a huge file
                               // or a pipe.
                               const int import = ++m_pictureImport;
                               setPictureBusy(true);
                               MediaImport::readLater(
                                   source, MediaImport::Kind::Picture, this,
                                   [this, import, source](const MediaImport::Result &r) {
                                       if (import == m_pictureImport)
                                           pictureRead(source, r);
                                   });
                           });
}

void FrmContact::setPictureBusy(bool busy)
{
    m_pictureBusy = busy;
    // Choosing again and OK are both disabled while the picture is being read.
    m_choosePicture->setEnabled(!busy);
    // OK now would store the contact without the picture still being read.
    m_ok->setEnabled(!busy);
    if (busy)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
}

void FrmContact::pictureRead(const QString &source, const MediaImport::Result &r)
{
    // Busy ends whether the read succeeded or failed.
    setPictureBusy(false);
    if (!r.ok()) {
        m_parts.boxes.information(this, kAppTitle,
                                  text(kEntryPictureNotCopied) + QLatin1Char('\n') + r.problem);
        return;
    }
    QString extension;
    const QString base = pictureBaseName(source, &extension);
    const QString dot = extension.isEmpty() ? QString() : QStringLiteral(".") + extension;
    // The cleaned name must still pass the greeting files' picture-name check, or the picture is
    // refused.
    if (m_greetings.checkPicture(base + dot) != GreetingFiles::NameProblem::None) {
        m_parts.boxes.information(this, kAppTitle, text(kEntryPictureNotCopied));
        return;
    }
    // Kept here until OK: a cancelled editor leaves Pics/ as it found it. The name shown is the
    // first one free now; OK takes the first free one then.
    m_newPicture = r.bytes;
    m_newPictureImage = r.image;
    m_newPictureBase = base;
    m_newPictureDot = dot;
    // The name shown is only a preview: if every name up to base-999 exists, it stays at base-999,
    // and writeNewPicture decides the real name at OK.
    for (int i = 1; i < kPictureAttempts; ++i) {
        m_picFileName = newPictureName(i);
        if (!QFileInfo::exists(m_parts.home.picsDir() + QLatin1Char('/') + m_picFileName))
            break;
    }
    showPicture();
}

QString FrmContact::writeNewPicture()
{
    // A new name never overwrites the picture of another contact.
    for (int i = 1; i < kPictureAttempts; ++i) {
        const QString candidate = newPictureName(i);
        if (m_greetings.checkPicture(candidate) != GreetingFiles::NameProblem::None)
            break;
        const QString path = m_parts.home.picsDir() + QLatin1Char('/') + candidate;
        // O_EXCL makes the create fail on a file that already exists, so EEXIST moves on to the
        // next name while any other error ends the tries.
        const int fd = m_parts.home.openForWriting(path, O_WRONLY | O_CREAT | O_EXCL, 0644, true);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            break;
        }
        qint64 done = 0;
        // Writes until all the bytes are stored; a write that returns 0 or less ends the loop.
        while (done < m_newPicture.size()) {
            const ssize_t w
                = ::write(fd, m_newPicture.constData() + done, size_t(m_newPicture.size() - done));
            if (w <= 0)
                break;
            done += w;
        }
        ::close(fd);
        // A partly written file is removed, and the empty result makes save fail.
        if (done != m_newPicture.size()) {
            QFile::remove(path);
            break;
        }
        return candidate;
    }
    return QString();
}

void FrmContact::removePicture()
{
    // The file goes at OK, when the record no longer names it; Cancel keeps both.
    m_newPicture.clear();
    m_newPictureImage = QImage();
    m_picFileName.clear();
    showPicture();
}

void FrmContact::dropOldPicture(const ContactsFile &file)
{
    // Nothing is deleted when there was no stored picture or when the name is unchanged.
    if (m_originalPic.isEmpty() || m_originalPic == m_picFileName)
        return;
    // Another contact may show the same picture file; it keeps it.
    if (file.findByPicture(m_originalPic, 0))
        return;
    const QString path = ContactPicture::path(m_parts.home, m_originalPic);
    // Nothing is deleted when the picture name gives no path.
    if (!path.isEmpty())
        QFile::remove(path);
}

} // namespace quorvel
