// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CompactStyle.h"

#include <QPainter>
#include <QStyleOption>

namespace kt5830 {

namespace {
// Both the arrow and the text field are computed from this width, so changing it moves their
// common edge.
constexpr int ArrowWidth = 12;
constexpr int FieldMargin = 1;

constexpr int FrameTop = 6;     // through the middle of the window's 12-pixel captions
constexpr int TitleLeft = 6;    // where the line breaks for the title
constexpr int TitlePadding = 2; // between the line's ends and the title's text
const QColor FrameColour(160, 160, 160);

// Rectangles are worked out for left-to-right text and mirrored by visualRect() for the other
// direction. An invalid rectangle tells subControlRect() to ask the base style instead.
QRect comboBoxRect(const QStyleOptionComplex* option, QStyle::SubControl sub) {
    const QRect r = option->rect;
    switch (sub) {
    case QStyle::SC_ComboBoxArrow:
        // QRect::right() is the last column inside: in a list 57 wide starting at 0 it is 56, so
        // the arrow covers columns 44 to 55 and leaves the last one to the frame.
        return QStyle::visualRect(
            option->direction, r,
            QRect(r.right() - ArrowWidth, r.top() + 1, ArrowWidth, r.height() - 2));
    case QStyle::SC_ComboBoxEditField:
        // In the same list the field is 57 - 12 - 2 = 43 wide and covers columns 1 to 43, ending
        // where the arrow begins.
        return QStyle::visualRect(option->direction, r,
                                  QRect(r.left() + FieldMargin, r.top() + FieldMargin,
                                        r.width() - ArrowWidth - 2 * FieldMargin,
                                        r.height() - 2 * FieldMargin));
    default:
        return QRect();
    }
}

// The title's place: its text and a space after it, as wide as the desktop
// styles measure a group box's title.
QRect titleRect(const QStyleOptionGroupBox& box) {
    const QRect r = box.rect;
    // TextShowMnemonic keeps the '&' that marks a shortcut letter out of the measured width, as it
    // is not drawn either.
    const QSize text(
        box.fontMetrics.size(Qt::TextShowMnemonic, box.text + QLatin1Char(' ')).width(),
        box.fontMetrics.height());
    return QStyle::visualRect(box.direction, r,
                              QRect(QPoint(r.left() + TitleLeft + TitlePadding, r.top()), text));
}

} // namespace

void CompactStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                 QPainter* painter, const QWidget* widget) const {
    if (element != PE_FrameGroupBox) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    // Each side a smoothed rectangle, bottom, right, left, top: on a scaled
    // screen the sides fall between pixels, and the corners, painted twice,
    // come out darker, the same as the style sheet had them.
    const QRectF r(option->rect);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Without a pen only the fill is painted, so each side stays exactly one unit thick.
    painter->setPen(Qt::NoPen);
    painter->setBrush(FrameColour);
    painter->drawRect(QRectF(r.x(), r.y() + r.height() - 1, r.width(), 1));
    painter->drawRect(QRectF(r.x() + r.width() - 1, r.y(), 1, r.height()));
    painter->drawRect(QRectF(r.x(), r.y(), 1, r.height()));
    painter->drawRect(QRectF(r.x(), r.y(), r.width(), 1));
    painter->restore();
}

void CompactStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                      QPainter* painter, const QWidget* widget) const {
    const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
    if (control != CC_GroupBox || !box) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    // The same rectangle cuts the gap in the line and places the text, so the two cannot drift
    // apart.
    const QRect title = subControlRect(CC_GroupBox, box, SC_GroupBoxLabel, widget);
    QStyleOptionFrame frame;
    // Copies the common part (state, palette, direction and rect) from the box; the rect is then
    // replaced by the frame's, so this has to come first.
    frame.QStyleOption::operator=(*box);
    frame.features = box->features;
    frame.lineWidth = box->lineWidth;
    frame.midLineWidth = box->midLineWidth;
    frame.rect = subControlRect(CC_GroupBox, box, SC_GroupBoxFrame, widget);
    painter->save();
    // The title is widened by 2 on both sides: one 40 wide at column 8 leaves a gap from 6 to 49.
    // An untitled box needs the test, since its title rectangle still has the width of a space and
    // would break the line.
    if (!box->text.isEmpty())
        painter->setClipRegion(QRegion(box->rect) -
                               title.adjusted(-TitlePadding, 0, TitlePadding, 0));
    proxy()->drawPrimitive(PE_FrameGroupBox, &frame, painter, widget);
    // The clip must be gone before the title is drawn, because it shuts out the very area the text
    // stands in.
    painter->restore();
    if (box->text.isEmpty())
        return;
    // The shortcut letter is always parsed out of the text, but its underline is hidden when the
    // style hint says so.
    int alignment = Qt::AlignCenter | Qt::TextShowMnemonic;
    if (!proxy()->styleHint(SH_UnderlineShortcut, box, widget))
        alignment |= Qt::TextHideMnemonic;
    // A text colour given by the option wins; an invalid one leaves the palette's own.
    QPalette palette = box->palette;
    if (box->textColor.isValid())
        palette.setColor(QPalette::WindowText, box->textColor);
    proxy()->drawItemText(painter, title, alignment, palette, box->state & State_Enabled, box->text,
                          QPalette::WindowText);
    if (box->state & State_HasFocus) {
        QStyleOptionFocusRect focus;
        focus.QStyleOption::operator=(*box);
        focus.rect = title;
        proxy()->drawPrimitive(PE_FrameFocusRect, &focus, painter, widget);
    }
}

QRect CompactStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                                   SubControl sub, const QWidget* widget) const {
    if (control == CC_ComboBox) {
        const QRect r = comboBoxRect(option, sub);
        return r.isValid() ? r : QProxyStyle::subControlRect(control, option, sub, widget);
    }
    const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
    if (control != CC_GroupBox || !box)
        return QProxyStyle::subControlRect(control, option, sub, widget);
    switch (sub) {
    case SC_GroupBoxFrame:
        // For a box 100 by 50 the frame is 100 by 44 from row 6 down, and the contents below are
        // 98 by 42, one pixel inside the line on each side.
        return box->rect.adjusted(0, FrameTop, 0, 0);
    case SC_GroupBoxContents:
        return box->rect.adjusted(1, FrameTop + 1, -1, -1);
    case SC_GroupBoxLabel:
        return titleRect(*box);
    default:
        return QProxyStyle::subControlRect(control, option, sub, widget);
    }
}

} // namespace kt5830
