/*
 * Shows the incoming call popup at the top-left corner of the screen's work area, either sliding
 * down from above it or appearing at once. display() loads the popup, resets the close countdown
 * and starts the slide or places it; unDisplay() slides it back up, and unload() hides it and
 * emits unloaded() once per load. A one second close timer counts down while the popup is up, and
 * a click on the close mark or the body withdraws it, and any click on the body other than the
 * right button also asks for the call controller. Colours come either from the designed look or
 * from personal colours in the settings, and applyLook() picks between them on every load.
 */
#include "desktop/notify/FrmMessenger.h"

#include "desktop/media/MediaImport.h"
#include "shared/common/Clock.h"
#include "shared/settings/RegistryRoutines.h"
#include "shared/settings/SettingsCatalogue.h"
#include "shared/translation/TranslationTable.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include <algorithm>

namespace quorvel {

namespace {

// Popup and title strip size in pixels; child geometry below is laid out by hand from these.
constexpr int kWidth = 320;
constexpr int kHeight = 112;
constexpr int kStripHeight = 22;
constexpr int kPictureSize = 64;
// The slide step every frame before the user's extra speed is added, in twips.
constexpr int kBaseStepTwips = 50;
// A step below one pixel a frame would leave the popup hanging half out of view.
constexpr int kMinStepTwips = 15;

// Texts of the sample display and its tooltips.
constexpr int kTestTip = 286;
// Text table entries for the sample caller shown in test mode.
constexpr int kTestContact = 404;
constexpr int kTestName = 153;
constexpr int kTestNumber = 154;
constexpr int kRecordingMessage = 806;
// Width of the recording mark; the title label shrinks by this much while the mark shows.
constexpr int kRecordingWidth = 150;

// The designed look.
const QColor kDesignBack(0xF4, 0xF7, 0xFB);
const QColor kDesignStrip(0x1F, 0x4E, 0x79);
const QColor kDesignText(0x1B, 0x1B, 0x1B);

// Colours are kept as the number 0x00BBGGRR.
QColor fromStored(int value)
{
    const auto v = static_cast<quint32>(value);
    // Takes the low three bytes as red, green and blue, so 0x00332211 gives red 0x11, green 0x22
    // and blue 0x33; the top byte is dropped.
    return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
}

// A personal colour as stored; a value that is no number (a settings file edited by hand or
// cut short) takes the designed colour, as the events dialog shows it, rather than black: a
// damaged text colour on a black background could not be read. A missing one stays black.
QColor personalColour(const RegistryRoutines &settings, const catalogue::Setting &setting,
                      const QColor &designed)
{
    bool ok = false;
    const int value = catalogue::readNumber(settings, setting, &ok);
    return ok ? fromStored(value) : designed;
}

// The band behind the title in the designed look.
QPixmap topPicture()
{
    QPixmap pm(kWidth, kStripHeight);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // A horizontal gradient across the full width, from the designed strip colour at the left
    // edge.
    QLinearGradient g(0, 0, kWidth, 0);
    g.setColorAt(0, kDesignStrip);
    g.setColorAt(1, QColor(0x3A, 0x7D, 0xB8));
    p.fillRect(pm.rect(), g);
    QPainterPath wave;
    wave.moveTo(0, kStripHeight - 4);
    // A row of quadratic arcs along the strip's lower edge, drawn in translucent white; arcs that
    // run past the right edge are clipped by the pixmap.
    for (int x = 0; x <= kWidth; x += 40)
        wave.quadTo(x + 10, kStripHeight - 10, x + 20, kStripHeight - 4);
    p.setPen(QPen(QColor(255, 255, 255, 60), 2));
    p.drawPath(wave);
    return pm;
}

// A handset in a ring: the call itself.
QPixmap mainPicture()
{
    QPixmap pm(kPictureSize, kPictureSize);
    // Transparent so the corners outside the circle show the popup background.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x3A, 0x7D, 0xB8));
    p.drawEllipse(QRectF(2, 2, kPictureSize - 4, kPictureSize - 4));
    p.setBrush(Qt::white);
    QPainterPath handset;
    handset.moveTo(18, 20);
    handset.cubicTo(14, 30, 26, 46, 40, 48);
    handset.lineTo(46, 42);
    handset.lineTo(39, 36);
    handset.lineTo(35, 39);
    handset.cubicTo(30, 37, 27, 33, 25, 29);
    handset.lineTo(28, 25);
    handset.lineTo(22, 17);
    handset.closeSubpath();
    p.drawPath(handset);
    p.setPen(QPen(Qt::white, 2.5, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // Angles are in sixteenths of a degree: 90 * 16 is a quarter arc from three o'clock round to
    // twelve, drawn twice as sound waves off the handset.
    p.drawArc(QRectF(32, 14, 18, 18), 0, 90 * 16);
    p.drawArc(QRectF(28, 10, 26, 26), 0, 90 * 16);
    return pm;
}

// Sets one palette role on a widget and leaves its other roles as they were.
void setColour(QWidget *w, QPalette::ColorRole role, const QColor &c)
{
    QPalette pal = w->palette();
    pal.setColor(role, c);
    w->setPalette(pal);
}

} // namespace

// Tool, frameless, stays on top and takes no focus, so the popup never takes the keyboard from the
// window in use.
FrmMessenger::FrmMessenger(const RegistryRoutines &settings, const TranslationTable &texts,
                           const Clock &clock, QWidget *parent)
    : QWidget(parent,
              Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                  | Qt::WindowDoesNotAcceptFocus)
    , m_settings(settings)
    , m_texts(texts)
    , m_clock(clock)
    , m_slideTimer(clock, [this] { onFrame(); })
    , m_closeTimer(clock, [this] { onCloseTick(); })
{
    setObjectName(QStringLiteral("incomingCallPopup"));
    // Showing the popup must not activate it either, or the user's typing would move to it.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(true);
    setFixedSize(kWidth, kHeight);

    // The slide timer repeats every frame until onFrame() stops it; the close timer repeats once a
    // second for onCloseTick().
    m_slideTimer.setSingleShot(false);
    m_slideTimer.setInterval(kFrameMs);
    m_closeTimer.setSingleShot(false);
    m_closeTimer.setInterval(1000);

    m_titleStrip = new QWidget(this);
    m_titleStrip->setObjectName(QStringLiteral("popupTitleStrip"));
    m_titleStrip->setAutoFillBackground(true);
    m_titleStrip->setGeometry(0, 0, kWidth, kStripHeight);

    m_imgTop = new QLabel(m_titleStrip);
    m_imgTop->setObjectName(QStringLiteral("popupTopPicture"));
    m_imgTop->setPixmap(topPicture());
    m_imgTop->setGeometry(0, 0, kWidth, kStripHeight);

    m_lblTitle = new QLabel(m_titleStrip);
    m_lblTitle->setObjectName(QStringLiteral("popupTitle"));
    m_lblTitle->setGeometry(8, 0, kWidth - 36, kStripHeight);
    QFont bold = m_lblTitle->font();
    bold.setBold(true);
    m_lblTitle->setFont(bold);
    // Caller and contact texts come from the phone line and the contacts file: shown as
    // markup, a name such as <img src=...> would make the label read that file.
    m_lblTitle->setTextFormat(Qt::PlainText);

    // The close mark sits in the strip's top-right corner; mouseReleaseEvent() tests for this
    // label before the strip itself.
    m_imgClose = new QLabel(QStringLiteral("\u2715"), m_titleStrip);
    m_imgClose->setObjectName(QStringLiteral("popupClose"));
    m_imgClose->setAlignment(Qt::AlignCenter);
    m_imgClose->setGeometry(kWidth - 22, 2, 18, 18);
    m_imgClose->setCursor(Qt::PointingHandCursor);

    m_lblRecording = new QLabel(m_titleStrip);
    m_lblRecording->setObjectName(QStringLiteral("popupRecording"));
    m_lblRecording->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The mark is right-aligned just left of the close mark: 320 - 26 - 150 puts its left edge at
    // x 144.
    m_lblRecording->setGeometry(kWidth - 26 - kRecordingWidth, 0, kRecordingWidth, kStripHeight);
    m_lblRecording->setFont(bold);
    m_lblRecording->hide();

    m_imgMain = new QLabel(this);
    m_imgMain->setObjectName(QStringLiteral("popupMainPicture"));
    m_imgMain->setPixmap(mainPicture());
    m_imgMain->setGeometry(8, kStripHeight + 14, kPictureSize, kPictureSize);

    // Text column between the two pictures: left 8 + 64 + 8 = 80 and width 320 - 80 - 64 - 16 =
    // 160; the three rows start 24 pixels apart at y 34, 58 and 82.
    const int textLeft = 8 + kPictureSize + 8;
    const int textWidth = kWidth - textLeft - kPictureSize - 16;
    auto line = [&](const char *name, int row) {
        auto *l = new QLabel(this);
        l->setObjectName(QString::fromLatin1(name));
        l->setGeometry(textLeft, kStripHeight + 12 + row * 24, textWidth, 22);
        l->setTextFormat(Qt::PlainText);
        return l;
    };
    m_lblCallerName = line("popupCallerName", 0);
    m_lblCallerName->setFont(bold);
    m_lblCallerNumber = line("popupCallerNumber", 1);
    m_lblContact = line("popupContact", 2);

    m_imgContact = new QLabel(this);
    m_imgContact->setObjectName(QStringLiteral("popupContactPicture"));
    m_imgContact->setAlignment(Qt::AlignCenter);
    m_imgContact->setGeometry(kWidth - kPictureSize - 8, kStripHeight + 14, kPictureSize,
                              kPictureSize);

    // The look is set once here and again on each load(), so a setting changed between calls shows
    // on the next popup.
    applyLook();
}

FrmMessenger::~FrmMessenger() = default;

void FrmMessenger::load()
{
    // A display() while the popup is already up keeps its recording mark and look.
    if (m_loaded)
        return;
    m_loaded = true;
    m_closeTicks = 0;
    setRecording(false);
    applyLook();
}

void FrmMessenger::setRecording(bool on)
{
    m_lblRecording->setText(QStringLiteral("\u25CF ") + m_texts.entry(kRecordingMessage));
    // The text is set on each call so it follows the current text table.
    m_lblRecording->setVisible(on);
    // The title gives way to the mark rather than running under it.
    m_lblTitle->setFixedWidth(kWidth - 36 - (on ? kRecordingWidth : 0));
}

bool FrmMessenger::isRecording() const
{
    // isHidden() answers from the label's own flag, so the result is right even while the popup
    // itself is hidden.
    return !m_lblRecording->isHidden();
}

void FrmMessenger::unload()
{
    // Timers stop and the popup hides even when it was never loaded, but unloaded() is emitted
    // only for a loaded popup.
    m_slideTimer.stop();
    m_closeTimer.stop();
    m_withdrawing = false;
    hide();
    if (!m_loaded)
        return;
    m_loaded = false;
    emit unloaded();
}

QColor FrmMessenger::designedTitleColour()
{
    return kDesignStrip;
}

QColor FrmMessenger::designedBackColour()
{
    return kDesignBack;
}

QColor FrmMessenger::designedTextColour()
{
    return kDesignText;
}

QColor FrmMessenger::colourFromStored(int value)
{
    return fromStored(value);
}

int FrmMessenger::colourToStored(const QColor &colour)
{
    // Inverse of colourFromStored(): red in the low byte, then green and blue, with the top byte
    // zero.
    return colour.red() | (colour.green() << 8) | (colour.blue() << 16);
}

void FrmMessenger::applyLook()
{
    m_personal
        = catalogue::readText(m_settings, catalogue::kPopupStyle) == QLatin1String("Personal");
    // The designed band and handset picture show only in the designed look; the personal look is
    // plain colours.
    m_imgTop->setVisible(!m_personal);
    m_imgMain->setVisible(!m_personal);
    const QColor strip = m_personal
        ? personalColour(m_settings, catalogue::kPopupTitleColour, kDesignStrip)
        : kDesignStrip;
    const QColor back = m_personal
        ? personalColour(m_settings, catalogue::kPopupBackColour, kDesignBack)
        : kDesignBack;
    const QColor text = m_personal
        ? personalColour(m_settings, catalogue::kPopupTextColour, kDesignText)
        : kDesignText;
    setColour(this, QPalette::Window, back);
    setColour(m_titleStrip, QPalette::Window, strip);
    // The title sits on the strip: light on the designed band, and on a personal strip the
    // colour that reads best on it.
    const QColor titleText = strip.lightnessF() < 0.55 ? QColor(Qt::white) : QColor(Qt::black);
    setColour(m_lblTitle, QPalette::WindowText, titleText);
    setColour(m_imgClose, QPalette::WindowText, titleText);
    // The recording mark follows the title: light red on a dark strip, dark red on a light one.
    setColour(m_lblRecording, QPalette::WindowText,
              titleText == QColor(Qt::white) ? QColor(255, 200, 200) : QColor(170, 0, 0));
    for (QLabel *l : { m_lblCallerName, m_lblCallerNumber, m_lblContact })
        setColour(l, QPalette::WindowText, text);
}

void FrmMessenger::setTitle(const QString &text)
{
    m_lblTitle->setText(text);
}

void FrmMessenger::setCallerName(const QString &text)
{
    m_lblCallerName->setText(text);
}

void FrmMessenger::setCallerNumber(const QString &text)
{
    m_lblCallerNumber->setText(text);
}

void FrmMessenger::setContact(const QString &text)
{
    m_lblContact->setText(text);
}

void FrmMessenger::setContactPicture(const QString &path)
{
    // Only a regular file: a pipe planted in Pics/ would hold the popup for good.
    const QPixmap pm = QPixmap::fromImage(MediaImport::loadPicture(path));
    // An unreadable path keeps whatever picture is already shown.
    if (pm.isNull())
        return;
    // display() clears this picture for a real call, so a picture meant for it must be set after
    // display().
    m_imgContact->setPixmap(
        pm.scaled(kPictureSize, kPictureSize, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

bool FrmMessenger::hasContactPicture() const
{
    return !m_imgContact->pixmap().isNull();
}

void FrmMessenger::display()
{
    load();
    // In test mode every part carries a tooltip for the sample; a real call clears the tooltips
    // again.
    const QString tip = m_test ? m_texts.entry(kTestTip) : QString();
    for (QWidget *w :
         std::initializer_list<QWidget *> { m_imgMain, m_imgContact, m_lblContact, m_lblCallerName,
                                            m_lblCallerNumber, m_lblTitle, m_imgTop })
        w->setToolTip(tip);
    if (m_test) {
        m_lblContact->setText(m_texts.entry(kTestContact));
        m_lblCallerName->setText(m_texts.entry(kTestName));
        m_lblCallerNumber->setText(m_texts.entry(kTestNumber));
    } else {
        m_imgContact->clear();
    }

    // Every call gets its full time on screen, also when the popup of the last one is still up.
    m_closeTicks = 0;
    // With closing switched off the popup stays until it is clicked or unDisplay() is called.
    if (m_options.close)
        m_closeTimer.start();
    else
        m_closeTimer.stop();

    m_withdrawing = false;
    if (m_options.animate) {
        // Starts fully above the work area's top edge; the first frame measures its time from the
        // stamp taken next.
        placeAt(-height());
        m_lastFrameMs = m_clock.monotonicMs();
        m_slideTimer.start();
    } else {
        m_slideTimer.stop();
        placeAt(0);
    }
    show();
    raise();
}

void FrmMessenger::unDisplay()
{
    if (!m_loaded)
        return;
    m_closeTimer.stop();
    // Without animation the popup disappears at once and unloaded() follows right away.
    if (!m_options.animate) {
        unload();
        return;
    }
    // Taking a new time stamp keeps the first withdraw frame from covering the time since the last
    // slide frame.
    m_withdrawing = true;
    m_lastFrameMs = m_clock.monotonicMs();
    m_slideTimer.start();
}

double FrmMessenger::stepPixels() const
{
    // Twips converted to pixels: with no extra speed 50 / 15 is about 3.3 pixels a frame; an extra
    // speed of -40 gives 10 twips, raised to the 15 twip minimum, one pixel.
    return double(std::max(m_options.animateFaster + kBaseStepTwips, kMinStepTwips))
        / kTwipsPerPixel;
}

void FrmMessenger::onFrame()
{
    const qint64 now = m_clock.monotonicMs();
    // The step is scaled by the time that really passed, so a frame that comes twice as late moves
    // twice as far and the slide keeps its speed.
    const double distance = stepPixels() * double(now - m_lastFrameMs) / kFrameMs;
    m_lastFrameMs = now;
    if (!m_withdrawing) {
        // Moves down while more than one step remains; the last, shorter step snaps to 0 and stops
        // the timer.
        if (m_top < 0 && -m_top > distance) {
            placeAt(m_top + distance);
        } else {
            placeAt(0);
            m_slideTimer.stop();
        }
        return;
    }
    // The check comes before the move, so the popup goes one step past the top edge and the next
    // frame sets it at -height() and unloads.
    if (m_top <= -height()) {
        placeAt(-height());
        unload();
        return;
    }
    placeAt(m_top - distance);
}

void FrmMessenger::onCloseTick()
{
    // With closeAfterSeconds at 5, ticks one to five only count and the sixth, about six seconds
    // after display(), starts the withdraw.
    if (m_closeTicks < m_options.closeAfterSeconds) {
        ++m_closeTicks;
        return;
    }
    unDisplay();
}

QRect FrmMessenger::screenArea() const
{
    // Prefers the screen the popup is on, then the primary screen; with neither the empty rect
    // places it at 0, 0.
    if (QScreen *s = screen())
        return s->availableGeometry();
    if (QScreen *s = QGuiApplication::primaryScreen())
        return s->availableGeometry();
    return {};
}

void FrmMessenger::placeAt(double top)
{
    // The position is kept as a double so fractional steps add up; only the move to the screen is
    // rounded.
    m_top = top;
    const QRect area = screenArea();
    move(area.left(), area.top() + int(std::lround(top)));
}

void FrmMessenger::paintEvent(QPaintEvent *)
{
    // A frameless window on a light desktop needs an edge of its own to stand apart.
    QPainter p(this);
    // The edge is the background colour darkened, so it follows both looks.
    p.setPen(palette().color(QPalette::Window).darker(160));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void FrmMessenger::mousePressEvent(QMouseEvent *event)
{
    // The press is accepted so it is not passed on; the click is acted on at the release.
    event->accept();
}

void FrmMessenger::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    if (!m_loaded)
        return;
    // childAt() returns the deepest child, so a click on the close mark gives that label and not
    // the strip it sits in.
    QWidget *target = childAt(event->position().toPoint());
    if (target == m_imgClose) {
        unDisplay();
        return;
    }
    // The title strip answers no clicks.
    if (target && (target == m_titleStrip || m_titleStrip->isAncestorOf(target)))
        return;
    // A right click withdraws the popup but does not open the controller.
    unDisplay();
    if (event->button() != Qt::RightButton)
        emit controllerRequested();
}

} // namespace quorvel
