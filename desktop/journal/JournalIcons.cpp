/*
 * Builds the journal's small icons by painting on transparent pixmaps at run time. Each icon calls
 * drawn() with a size, 16 for list and tree marks and 24 for the line button, and a lambda that
 * paints with coordinates scaled by that size; folderShape() holds the outline both folder icons
 * share.
 */
#include "desktop/journal/JournalIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <functional>

namespace quorvel {

namespace {

// The pixmap is cleared to transparent before painting, so whatever the lambda leaves unpainted
// shows the background.
QIcon drawn(int size, const std::function<void(QPainter &, int)> &draw)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p, size);
    return QIcon(pm);
}

// Traces a tab and body with a border 150% darker than the fill. For s = 16 the tab runs from (1,
// 4) to (6.4, 4), slopes to (8, 6), and the body reaches (15, 14).
void folderShape(QPainter &p, int s, const QColor &fill)
{
    p.setPen(QPen(fill.darker(150), 1));
    p.setBrush(fill);
    QPainterPath path;
    path.moveTo(1, 4);
    path.lineTo(s * 0.4, 4);
    path.lineTo(s * 0.5, 6);
    path.lineTo(s - 1, 6);
    path.lineTo(s - 1, s - 2);
    path.lineTo(1, s - 2);
    path.closeSubpath();
    p.drawPath(path);
}

} // namespace

QIcon JournalIcons::message()
{
    return drawn(16, [](QPainter &p, int s) {
        p.setPen(QPen(QColor(40, 70, 140), 1));
        p.setBrush(QColor(230, 238, 255));
        p.drawRect(QRectF(1.5, 3.5, s - 3, s - 7));
        // The two flap lines meet below the top edge at (s/2, s/2 + 1), (8, 9) for 16 pixels.
        p.drawLine(QPointF(1.5, 3.5), QPointF(s / 2.0, s / 2.0 + 1));
        p.drawLine(QPointF(s - 1.5, 3.5), QPointF(s / 2.0, s / 2.0 + 1));
    });
}

QIcon JournalIcons::flag()
{
    return drawn(16, [](QPainter &p, int s) {
        p.setPen(QPen(QColor(60, 60, 60), 1.5));
        p.drawLine(QPointF(3, 2), QPointF(3, s - 1));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(210, 30, 30));
        QPainterPath path;
        path.moveTo(3.5, 2);
        path.lineTo(s - 2, 5);
        path.lineTo(3.5, 9);
        path.closeSubpath();
        p.drawPath(path);
    });
}

QIcon JournalIcons::recordedCall(bool outgoing)
{
    return drawn(16, [outgoing](QPainter &p, int s) {
        // A recording dot with an arrow telling which way the call went.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(200, 30, 30));
        // The dot fills the top-left, 8.8 pixels across at s = 16, leaving the bottom-right for
        // the arrow.
        p.drawEllipse(QRectF(1.5, 1.5, s * 0.55, s * 0.55));
        p.setPen(QPen(outgoing ? QColor(30, 120, 40) : QColor(40, 70, 140), 1.5));
        // Outgoing calls go from the bottom-left to the right, green; incoming ones run the other
        // way, blue, and the small circle marks the end the arrow points to.
        const QPointF from = outgoing ? QPointF(s * 0.45, s - 2.5) : QPointF(s - 2.5, s * 0.45);
        const QPointF to = outgoing ? QPointF(s - 2.5, s * 0.45) : QPointF(s * 0.45, s - 2.5);
        p.drawLine(from, to);
        p.drawEllipse(to, 1.2, 1.2);
    });
}

QIcon JournalIcons::root()
{
    return drawn(16, [](QPainter &p, int s) {
        p.setPen(QPen(QColor(90, 90, 90), 1));
        p.setBrush(QColor(200, 200, 200));
        p.drawRect(QRectF(2.5, 2.5, s - 5, s - 5));
        p.setBrush(QColor(120, 160, 220));
        p.drawRect(QRectF(4.5, 4.5, s - 9, 3));
    });
}

QIcon JournalIcons::today()
{
    return drawn(16, [](QPainter &p, int s) {
        p.setPen(QPen(QColor(150, 40, 40), 1));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(1.5, 2.5, s - 3, s - 4));
        p.setBrush(QColor(200, 50, 50));
        // A 3-pixel red band across the top of the white page, above the centred "1".
        p.drawRect(QRectF(1.5, 2.5, s - 3, 3));
        p.setPen(QColor(40, 40, 40));
        QFont f = p.font();
        f.setPixelSize(7);
        p.setFont(f);
        p.drawText(QRectF(1, 6, s - 2, s - 7), Qt::AlignCenter, QStringLiteral("1"));
    });
}

QIcon JournalIcons::diary()
{
    return drawn(16, [](QPainter &p, int s) {
        p.setPen(QPen(QColor(60, 60, 120), 1));
        p.setBrush(QColor(120, 140, 210));
        p.drawRect(QRectF(2.5, 1.5, s - 5, s - 3));
        p.setPen(QPen(Qt::white, 1));
        // White lines every 3 pixels; at s = 16 they fall at y 5, 8 and 11.
        for (int y = 5; y < s - 3; y += 3)
            p.drawLine(QPointF(5, y), QPointF(s - 5, y));
    });
}

QIcon JournalIcons::folder(bool open)
{
    return drawn(16, [open](QPainter &p, int s) {
        // The open folder only uses a lighter fill.
        folderShape(p, s, open ? QColor(250, 215, 110) : QColor(235, 190, 80));
    });
}

QIcon JournalIcons::lineOpen()
{
    return drawn(24, [](QPainter &p, int s) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(40, 160, 60));
        p.drawEllipse(QRectF(3, 3, s - 6, s - 6));
        p.setBrush(Qt::white);
        // The white bar spans 30% to 70% of the width: from 7.2 to 16.8 pixels at s = 24.
        p.drawRoundedRect(QRectF(s * 0.3, s * 0.45, s * 0.4, s * 0.12), 2, 2);
    });
}

QIcon JournalIcons::lineClosed()
{
    return drawn(24, [](QPainter &p, int s) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(190, 40, 40));
        p.drawEllipse(QRectF(3, 3, s - 6, s - 6));
        p.setPen(QPen(Qt::white, 2.5));
        // Two crossing white strokes between 35% and 65% of the size form the cross.
        p.drawLine(QPointF(s * 0.35, s * 0.35), QPointF(s * 0.65, s * 0.65));
        p.drawLine(QPointF(s * 0.65, s * 0.35), QPointF(s * 0.35, s * 0.65));
    });
}

} // namespace quorvel
