// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/StatusLamp.h"

#include <QPainter>
#include <QRadialGradient>

namespace kt5830 {

namespace {

struct LampLook {
    QColor disc;
    QColor rim;
    bool greyGround; // green and yellow sit on grey; red is transparent outside its disc
    bool highlight;
};

LampLook lookOf(Lamp lamp) {
    switch (lamp) {
    case Lamp::Connected:
        return {QColor(40, 250, 2), QColor(0, 110, 0), true, false};
    case Lamp::Yellow:
        return {QColor(250, 238, 2), QColor(120, 100, 0), true, false};
    case Lamp::NotConnected:
        break;
    }
    return {QColor(255, 0, 0), QColor(150, 0, 0), false, true};
}

} // namespace

QPixmap LampPicture(Lamp lamp) {
    const LampLook look = lookOf(lamp);
    QImage img(16, 16, QImage::Format_ARGB32_Premultiplied);
    img.fill(look.greyGround ? QColor(224, 224, 224) : QColor(Qt::transparent));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(look.rim, 1.2));
    p.setBrush(look.disc);
    p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    if (look.highlight) {
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(4.5, 4, 3.5, 3));
    }
    p.end();
    return QPixmap::fromImage(img);
}

namespace {

// Whether every pixel of the picture is opaque.
bool opaque(const QPixmap& picture) {
    const QImage image = picture.toImage();
    if (!image.hasAlphaChannel())
        return true;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y).alpha() != 255)
                return false;
        }
    }
    return true;
}

} // namespace

StatusLamp::StatusLamp(QLabel* imgConnected, QLabel* ImgYellow, QLabel* imgNotConnected)
    : labels_{imgConnected, ImgYellow, imgNotConnected} {
    for (Lamp lamp : {Lamp::Connected, Lamp::Yellow, Lamp::NotConnected}) {
        QLabel* label = labels_[static_cast<int>(lamp)];
        const QPixmap picture = LampPicture(lamp);
        label->setPixmap(picture);
        // A picture that covers its label (scaled to it) with no transparent
        // pixel hides everything behind: Qt then repaints only this label when
        // it comes to the front, not the window, group box and picture box
        // under it. Green and yellow are such, on the picture box's grey; red
        // shows what lies behind its disc.
        label->setAttribute(Qt::WA_OpaquePaintEvent, label->hasScaledContents() && opaque(picture));
    }
}

void StatusLamp::bringToFront(Lamp lamp) {
    if (lamp == front_)
        return;
    QLabel* label = labels_[static_cast<int>(lamp)];
    // raise() would mark the label's place dirty for the whole window, which
    // Qt then repaints from the window down. With updates held it only
    // restacks; taking them up again asks for the label's own repaint, and an
    // opaque label is repainted alone.
    label->setUpdatesEnabled(false);
    label->raise();
    label->setUpdatesEnabled(true);
    front_ = lamp;
}

} // namespace kt5830
