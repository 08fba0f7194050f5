// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/AppIcon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace kt5830 {

// Paints the icon from fractions of the shorter side, so that one drawing serves small and large
// sizes. AppIcon() has it painted once for each size and collects the results, which needs a
// running QGuiApplication because it makes pixmaps.
QImage AppIconImage(int width, int height) {
    QImage img(width, height, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);

    const qreal s = qMin(width, height);
    // Centres a square: at 240 by 229, s is 229 and the face starts 5.5 + 6.87 pixels from the
    // left.
    const QRectF face((width - s) / 2 + s * 0.03, (height - s) / 2 + s * 0.03, s * 0.94, s * 0.94);

    // Controller face: a dark blue rounded plate.
    QLinearGradient plate(face.topLeft(), face.bottomLeft());
    plate.setColorAt(0, QColor(38, 70, 130));
    plate.setColorAt(1, QColor(16, 34, 72));
    // Thin lines are kept at one pixel or more: at 16 pixels, s / 32 would be 0.5.
    p.setPen(QPen(QColor(10, 20, 45), qMax<qreal>(1, s / 32)));
    p.setBrush(plate);
    p.drawRoundedRect(face, s * 0.18, s * 0.18);

    // Circuit traces leaving the lamp.
    p.setPen(QPen(QColor(120, 200, 255), qMax<qreal>(1, s / 16), Qt::SolidLine, Qt::RoundCap));
    const QPointF c = face.center() + QPointF(0, -s * 0.06);
    p.drawLine(QPointF(face.left() + s * 0.14, c.y()), QPointF(c.x() - s * 0.2, c.y()));
    p.drawLine(QPointF(c.x() + s * 0.2, c.y()), QPointF(face.right() - s * 0.14, c.y()));
    p.drawLine(QPointF(c.x(), c.y() + s * 0.2), QPointF(c.x(), face.bottom() - s * 0.14));

    // The lamp: a yellow-green disc with a glow and a highlight.
    QRadialGradient glow(c, s * 0.26, c - QPointF(s * 0.06, s * 0.06));
    glow.setColorAt(0, QColor(255, 255, 210));
    glow.setColorAt(0.45, QColor(250, 238, 2));
    glow.setColorAt(1, QColor(40, 190, 2));
    p.setPen(QPen(QColor(20, 90, 0), qMax<qreal>(1, s / 40)));
    p.setBrush(glow);
    p.drawEllipse(c, s * 0.21, s * 0.21);
    p.end();
    return img;
}

QIcon AppIcon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48})
        icon.addPixmap(QPixmap::fromImage(AppIconImage(size, size)));
    icon.addPixmap(QPixmap::fromImage(AppIconImage(240, 229)));
    return icon;
}

} // namespace kt5830
