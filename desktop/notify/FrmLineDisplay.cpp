/*
 * Builds the call controller window: caller details, a picture, five command buttons and a status
 * line. Button clicks go out as commands through the CommandSender, and the record button is
 * turned back when its command cannot be sent. Which buttons are enabled comes from the call
 * status passed to rangButtons() and the command list passed to setSupportedCommands(), and
 * applyEnabled() combines the two. The window position is read from settings in twips when it is
 * built and written back when it closes.
 */
#include "desktop/notify/FrmLineDisplay.h"

#include "desktop/layout/WindowPlacement.h"
#include "desktop/media/MediaImport.h"
#include "desktop/notify/CommandSender.h"
#include "shared/settings/RegistryRoutines.h"
#include "shared/settings/SettingsCatalogue.h"
#include "shared/translation/TranslationTable.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel {

namespace {
// Settings store window positions in twips, and 15 twips make one pixel, so a stored 1500 is 100
// pixels.
constexpr int kTwipsPerPixel = 15;
// Text table entries for the caption, the button labels, the row captions, the idle status and the
// tooltip for a command the service does not offer.
constexpr int kEntryCaption = 671;
constexpr int kEntryRecord = 672;
constexpr int kEntryAnswer = 673;
constexpr int kEntryDrop = 674;
constexpr int kEntryRing = 675;
constexpr int kEntryStop = 676;
constexpr int kEntryName = 677;
constexpr int kEntryNumber = 678;
constexpr int kEntryContact = 679;
constexpr int kEntryCallEnded = 801;
constexpr int kEntryNotOffered = 916;
// Command names that are sent to the service and also looked up in the supported list.
const QString kRecCall = QStringLiteral("RecCall");
const QString kStopProc = QStringLiteral("StopProc");
} // namespace

// The sender, settings and texts are kept as references, so all three must outlive the window.
FrmLineDisplay::FrmLineDisplay(CommandSender &sender, const RegistryRoutines &settings,
                               const TranslationTable &texts, QWidget *parent)
    : QWidget(parent, Qt::Tool)
    , m_sender(sender)
    , m_settings(settings)
    , m_texts(texts)
{
    setObjectName(QStringLiteral("frmLineDisplay"));
    setWindowTitle(texts.entry(kEntryCaption));
    if (texts.rightToLeft())
        setLayoutDirection(Qt::RightToLeft);

    auto *details = new QFrame(this);
    details->setObjectName(QStringLiteral("tabDetails"));
    auto *grid = new QGridLayout(details);
    // Adds one grid row: a translated caption in column 0 and an empty selectable value label in
    // column 1, stored through the reference argument.
    const auto row = [&](int r, const QString &name, int entry, QLabel *&value) {
        auto *caption = new QLabel(texts.entry(entry), details);
        caption->setObjectName(name);
        value = new QLabel(details);
        value->setObjectName(name + QStringLiteral("Inf"));
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Caller ID and contacts are data: markup in them would be rendered, and an image
        // tag read from whatever file it names.
        value->setTextFormat(Qt::PlainText);
        grid->addWidget(caption, r, 0);
        grid->addWidget(value, r, 1);
    };
    row(0, QStringLiteral("lblCallerName"), kEntryName, m_name);
    row(1, QStringLiteral("lblCallerNumber"), kEntryNumber, m_number);
    row(2, QStringLiteral("lblContact"), kEntryContact, m_contact);
    grid->setColumnStretch(1, 1);
    m_picture = new QLabel(details);
    m_picture->setObjectName(QStringLiteral("imgContactPic"));
    m_picture->setFixedSize(64, 64);
    m_picture->setAlignment(Qt::AlignCenter);
    // The picture spans the three detail rows in column 2.
    grid->addWidget(m_picture, 0, 2, 3, 1);

    auto *toolbar = new QWidget(this);
    toolbar->setObjectName(QStringLiteral("cToolbar1"));
    auto *bar = new QHBoxLayout(toolbar);
    bar->setContentsMargins(0, 0, 0, 0);
    m_record = makeButton(QStringLiteral("cmdRecCall"), kEntryRecord, QStyle::SP_DialogYesButton);
    // Only the record button is checkable; its pressed state shows whether the call is being
    // recorded.
    m_record->setCheckable(true);
    m_answer = makeButton(QStringLiteral("cmdAnswerMachine"), kEntryAnswer, QStyle::SP_MediaPlay);
    m_drop
        = makeButton(QStringLiteral("cmdDropTheCall"), kEntryDrop, QStyle::SP_DialogCancelButton);
    m_ring = makeButton(QStringLiteral("cmdDoNothing"), kEntryRing, QStyle::SP_MediaVolume);
    m_stop = makeButton(QStringLiteral("cmdStopProc"), kEntryStop, QStyle::SP_MediaStop);
    bar->addWidget(m_record);
    bar->addWidget(m_answer);
    bar->addWidget(m_drop);
    bar->addWidget(m_ring);
    auto *separator = new QFrame(toolbar);
    separator->setFrameShape(QFrame::VLine);
    bar->addWidget(separator);
    bar->addWidget(m_stop);
    bar->addStretch();

    // The record button reports the state it was clicked into; the send decides whether it stays.
    connect(m_record, &QToolButton::clicked, this, &FrmLineDisplay::onRecordToggled);
    connect(m_answer, &QToolButton::clicked, this,
            [this] { send(QStringLiteral("AnswerMachine")); });
    connect(m_drop, &QToolButton::clicked, this, [this] { send(QStringLiteral("DropTheCall")); });
    connect(m_ring, &QToolButton::clicked, this, [this] { send(QStringLiteral("DoNothing")); });
    connect(m_stop, &QToolButton::clicked, this, [this] { send(kStopProc); });

    m_status = new QLabel(texts.entry(kEntryCallEnded), this);
    m_status->setObjectName(QStringLiteral("vbalStatusBar1"));
    m_status->setFrameShape(QFrame::StyledPanel);
    m_status->setTextFormat(Qt::PlainText);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(details);
    layout->addWidget(toolbar);
    layout->addWidget(m_status);

    using namespace catalogue;
    // Without a stored place the window opens at the top-left corner.
    const QRect area = WindowPlacement::primaryArea();
    // The size hint is used as the size, so the window as laid out is fitted onto the screens
    // together with the stored corner.
    const QRect stored(readNumber(settings, kCallControllerLeft) / kTwipsPerPixel,
                       readNumber(settings, kCallControllerTop) / kTwipsPerPixel,
                       sizeHint().width(), sizeHint().height());
    move(WindowPlacement::fit(stored, WindowPlacement::screenAreas(),
                              QRect(area.topLeft(), stored.size()))
             .topLeft());
    // Sets the state for the default status "NOTHING" while the supported list is still empty, so
    // record and stop start out disabled and show the not-offered tooltip.
    rangButtons(m_callStatus, false);
}

QToolButton *FrmLineDisplay::makeButton(const QString &name, int entry, int icon)
{
    auto *button = new QToolButton(this);
    button->setObjectName(name);
    button->setText(m_texts.entry(entry));
    // The int is cast back to a QStyle standard pixmap, so callers must pass a
    // QStyle::StandardPixmap value.
    button->setIcon(style()->standardIcon(QStyle::StandardPixmap(icon)));
    button->setIconSize(QSize(32, 32));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setMinimumWidth(72);
    return button;
}

void FrmLineDisplay::rangButtons(const QString &callStatus, bool recCall)
{
    m_callStatus = callStatus;
    m_record->setChecked(recCall);
    // A status other than the three known ones leaves every button disabled.
    applyEnabled();
}

void FrmLineDisplay::setSupportedCommands(const QStringList &names)
{
    m_supported = names;
    applyEnabled();
}

void FrmLineDisplay::applyEnabled()
{
    // INCOME enables record, answer, drop and ring; ANSWERED enables only stop; NOTHING enables
    // all five; record and stop also need their command in the supported list.
    const bool income = m_callStatus == QLatin1String("INCOME");
    const bool answered = m_callStatus == QLatin1String("ANSWERED");
    const bool idle = m_callStatus == QLatin1String("NOTHING");
    const bool callButtons = income || idle;
    const bool stopButton = answered || idle;
    const bool recordOffered = m_supported.contains(kRecCall);
    const bool stopOffered = m_supported.contains(kStopProc);
    m_record->setEnabled(callButtons && recordOffered);
    m_answer->setEnabled(callButtons);
    m_drop->setEnabled(callButtons);
    m_ring->setEnabled(callButtons);
    m_stop->setEnabled(stopButton && stopOffered);
    // A button the service would ignore says why it cannot be pressed.
    m_record->setToolTip(recordOffered ? QString() : m_texts.entry(kEntryNotOffered));
    m_stop->setToolTip(stopOffered ? QString() : m_texts.entry(kEntryNotOffered));
}

void FrmLineDisplay::setCaller(const QString &name, const QString &number, const QString &contact,
                               const QString &picturePath)
{
    m_name->setText(name);
    m_number->setText(number);
    m_contact->setText(contact);
    // A path that gives no image clears the label, so the previous caller's picture does not stay
    // up.
    const QPixmap picture = QPixmap::fromImage(MediaImport::loadPicture(picturePath));
    if (!picture.isNull())
        m_picture->setPixmap(
            picture.scaled(m_picture->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    else
        m_picture->clear();
}

void FrmLineDisplay::setStatusText(const QString &text)
{
    m_status->setText(text);
}

void FrmLineDisplay::onRecordToggled(bool on)
{
    // clicked passes the checked state the click produced; setChecked emits no clicked, so turning
    // the button back does not send again.
    if (m_sender.sendCommand({ kRecCall, on ? QStringLiteral("True") : QStringLiteral("False") }))
        emit recCallChanged(on);
    else
        m_record->setChecked(!on); // not sent: the call is recorded as before
}

void FrmLineDisplay::send(const QString &command)
{
    // The result is not checked: these buttons keep no state that a failed send would need to
    // undo.
    m_sender.sendCommand({ command });
}

void FrmLineDisplay::closeEvent(QCloseEvent *event)
{
    using namespace catalogue;
    // The position is saved only on close, converted back to twips: x of 100 pixels is stored as
    // 1500.
    write(m_settings, kCallControllerLeft, x() * kTwipsPerPixel);
    write(m_settings, kCallControllerTop, y() * kTwipsPerPixel);
    QWidget::closeEvent(event);
}

} // namespace quorvel
