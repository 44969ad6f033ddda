#include "desktop/journal/CalendarPicker.h"

#include "shared/settings/RegistryRoutines.h"

#include <QCalendarWidget>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

namespace quorvel {

namespace {
const QString kSection = QStringLiteral("Dater");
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
    if (selected.isValid())
        m_calendar->setSelectedDate(selected);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(m_calendar);
    adjustSize();

    m_settings.setSubkey(kSection);
    const auto left = m_settings.getRegistryValue(QStringLiteral("Left"));
    const auto top = m_settings.getRegistryValue(QStringLiteral("Top"));
    bool okLeft = false;
    bool okTop = false;
    const int x = left ? left->toInt(&okLeft) : 0;
    const int y = top ? top->toInt(&okTop) : 0;
    if (okLeft && okTop) {
        move(x / kTwipsPerPixel, y / kTwipsPerPixel);
    } else {
        const QRect area = parent              ? parent->frameGeometry()
            : QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry()
                                               : QRect(0, 0, 800, 600);
        move(area.center() - rect().center());
    }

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
    m_settings.setSubkey(kSection);
    m_settings.setRegistryValue(QStringLiteral("Left"), QString::number(x() * kTwipsPerPixel));
    m_settings.setRegistryValue(QStringLiteral("Top"), QString::number(y() * kTwipsPerPixel));
    QDialog::done(result);
}

} // namespace quorvel
