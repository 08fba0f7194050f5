// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProxyStyle>

namespace kt5830 {

// The window's lists are narrow (57 pixels): a slimmer arrow leaves their
// text field room for "COM25", "19200" and "无校验".
class CompactStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget) const override;
};

} // namespace kt5830
