/*
 * A modal calendar window that reports the picked day and keeps its place in the settings. The
 * constructor sizes the window, then places it at the stored Dater position or centred over the
 * parent or primary area. A click or activation emits dayPicked and accepts, and done writes the
 * position back on every close.
 */
#include "desktop/journal/CalendarPicker.h"

#include "desktop/layout/WindowPlacement.h"
#include "shared/settings/RegistryRoutines.h"
#include "shared/settings/SettingsCatalogue.h"

#include <QCalendarWidget>
#include <QVBoxLayout>

namespace quorvel {

namespace {
// Positions are stored in twips, as every window position of the settings.
constexpr int kTwipsPerPixel = 15;
} // namespace

CalendarPicker::CalendarPicker(RegistryRoutines &settings, const QDate &selected, QWidget *parent)
    : QDialog(parent)
    , m_settings(settings)
    , m_calendar(new QCalendarWidget(this))
{
    setObjectName(QStringLiteral("frmDater"));
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("Quorvel 1.1"));
    m_calendar->setObjectName(QStringLiteral("monthCalendar"));
    m_calendar->setGridVisible(true);
    // An invalid date leaves the calendar on its own default selection.
    if (selected.isValid())
        m_calendar->setSelectedDate(selected);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(m_calendar);
    // The size is settled here so size() below is the one used for centring and for the stored
    // rectangle.
    adjustSize();

    // Centred until the user has placed it once.
    const bool placed = catalogue::read(m_settings, catalogue::kDaterLeft).has_value();
    bool okLeft = false;
    bool okTop = false;
    const int x = catalogue::readNumber(m_settings, catalogue::kDaterLeft, &okLeft);
    const int y = catalogue::readNumber(m_settings, catalogue::kDaterTop, &okTop);
    // The stored position is used only when both numbers read and a Left entry exists at all.
    okLeft = okLeft && placed;
    const QRect over = parent ? parent->frameGeometry() : WindowPlacement::primaryArea();
    QRect centred(QPoint(), size());
    centred.moveCenter(over.center());
    const QRect stored
        = okLeft && okTop ? QRect(QPoint(x / kTwipsPerPixel, y / kTwipsPerPixel), size()) : centred;
    // fit gets the candidate rectangle, the current screen areas and the centred rectangle as
    // fallback; only its top left is used, the size stays.
    move(WindowPlacement::fit(stored, WindowPlacement::screenAreas(), centred).topLeft());

    connect(m_calendar, &QCalendarWidget::activated, this, [this](const QDate &date) {
        emit dayPicked(date);
        accept();
    });
    connect(m_calendar, &QCalendarWidget::clicked, this, [this](const QDate &date) {
        emit dayPicked(date);
        accept();
    });
}

void CalendarPicker::done(int result)
{
    // Pixels go back as twips, x 200 becoming 3000; this runs on accept and on reject alike, so
    // any close saves the place.
    catalogue::write(m_settings, catalogue::kDaterLeft, x() * kTwipsPerPixel);
    catalogue::write(m_settings, catalogue::kDaterTop, y() * kTwipsPerPixel);
    QDialog::done(result);
}

} // namespace quorvel
