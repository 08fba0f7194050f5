// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProxyStyle>

namespace kt5830 {

// The window's own look over the desktop's style:
// - the lists are narrow (57 pixels): a slimmer arrow leaves their text field
//   room for "COM25", "19200" and "无校验";
// - a group box is a plain grey line 6 pixels below its top, broken by its
//   title, which stands 8 pixels in from the left edge.
class CompactStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget) const override;
};

} // namespace kt5830
