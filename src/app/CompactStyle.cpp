// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CompactStyle.h"

#include <QStyleOptionComplex>

namespace kt5830 {

namespace {
constexpr int ArrowWidth = 12;
constexpr int FieldMargin = 1;
} // namespace

QRect CompactStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                                   SubControl sub, const QWidget* widget) const {
    if (control != CC_ComboBox)
        return QProxyStyle::subControlRect(control, option, sub, widget);
    const QRect r = option->rect;
    switch (sub) {
    case SC_ComboBoxArrow:
        return visualRect(option->direction, r,
                          QRect(r.right() - ArrowWidth, r.top() + 1, ArrowWidth, r.height() - 2));
    case SC_ComboBoxEditField:
        return visualRect(option->direction, r,
                          QRect(r.left() + FieldMargin, r.top() + FieldMargin,
                                r.width() - ArrowWidth - 2 * FieldMargin,
                                r.height() - 2 * FieldMargin));
    default:
        return QProxyStyle::subControlRect(control, option, sub, widget);
    }
}

} // namespace kt5830
