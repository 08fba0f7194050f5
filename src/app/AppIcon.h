// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>
#include <QImage>

namespace kt5830 {

// The tool's icon: a lit lamp on a controller face, drawn at any size. The
// window carries it at 16, 24, 32 and 48 pixels and at 240 by 229.
QImage AppIconImage(int width, int height);
QIcon AppIcon();

} // namespace kt5830
