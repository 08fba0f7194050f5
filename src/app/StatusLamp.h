// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLabel>

namespace kt5830 {

// The three-colour link lamp: three pictures stacked in one place, of which
// only the one in front is seen.
enum class Lamp { Connected, Yellow, NotConnected };

class StatusLamp {
public:
    // The labels lie exactly on top of each other; green starts in front.
    StatusLamp(QLabel* imgConnected, QLabel* ImgYellow, QLabel* imgNotConnected);

    void bringToFront(Lamp lamp);
    Lamp front() const { return front_; }

private:
    QLabel* labels_[3];
    Lamp front_ = Lamp::Connected;
};

// The lamp pictures, 16 by 16, drawn here rather than shipped as files.
QPixmap LampPicture(Lamp lamp);

} // namespace kt5830
