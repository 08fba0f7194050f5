#include "app/StatusLamp.h"

#include <QPainter>
#include <QRadialGradient>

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

StatusLamp::StatusLamp(QLabel* imgConnected, QLabel* ImgYellow, QLabel* imgNotConnected)
    : labels_{imgConnected, ImgYellow, imgNotConnected} {
    for (Lamp lamp : {Lamp::Connected, Lamp::Yellow, Lamp::NotConnected})
        labels_[static_cast<int>(lamp)]->setPixmap(LampPicture(lamp));
}

void StatusLamp::bringToFront(Lamp lamp) {
    if (lamp == front_)
        return;
    labels_[static_cast<int>(lamp)]->raise();
    front_ = lamp;
}
