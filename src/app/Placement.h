// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QRect>
#include <QString>

class QWidget;

namespace kt5830 {

// Where a window of `size` (frame included) goes beside `form` inside the
// free area `screen`: next to the form on the side with the most room, as
// large as it wants up to that room but no smaller than `minimum`; where no
// side has that room, the place of least overlap with the form.
QRect PlaceBeside(const QRect& form, const QSize& size, const QSize& minimum, const QRect& screen);

// A window beside the main window (通信记录, 数据曲线, …): on its first
// showing it takes the place and size it had last time (kept under `key` in
// QSettings) when they still fit a screen, else a place beside `form` on the
// form's screen (PlaceBeside). From then on its place and size are kept as
// it moves, is resized or hidden. Call once, before the first show().
void KeepBeside(QWidget& window, const QWidget& form, const QString& key);

} // namespace kt5830
