// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/history/LogTable.h"

#include <QApplication>
#include <QGlyphRun>
#include <QPainter>
#include <QTextLayout>

namespace kt5830 {

void LogTable::rowsInserted(const QModelIndex& parent, int start, int end) {
    if (!parent.isValid() && end == model()->rowCount() - 1 && !whole_)
        firstAppended_ = firstAppended_ < 0 ? start : std::min(firstAppended_, start);
    QTableView::rowsInserted(parent, start, end);
}

void LogTable::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) {
    whole_ = true;
    QTableView::rowsAboutToBeRemoved(parent, start, end);
}

void LogTable::reset() {
    whole_ = true;
    QTableView::reset();
}

void LogTable::doItemsLayout() {
    if (whole_ || firstAppended_ < 0) {
        QTableView::doItemsLayout();
        whole_ = false;
        firstAppended_ = -1;
        return;
    }
    // Only rows at the bottom came in: what lies above them stays as painted.
    updateGeometries();
    const int top = rowViewportPosition(firstAppended_);
    firstAppended_ = -1;
    if (top < viewport()->height())
        viewport()->update(0, std::max(0, top), viewport()->width(), viewport()->height());
}

const LogDelegate::Glyph& LogDelegate::glyph(char16_t c) const {
    auto it = glyphs_.find(c);
    if (it != glyphs_.end())
        return *it;
    Glyph g;
    if (!QChar::isSurrogate(c) && !QChar::isMark(c)) {
        QTextLayout layout(QString(QChar(c)), font_);
        layout.beginLayout();
        const QTextLine line = layout.createLine();
        layout.endLayout();
        const QList<QGlyphRun> runs = layout.glyphRuns();
        if (runs.size() == 1 && runs[0].glyphIndexes().size() == 1) {
            const QRawFont raw = runs[0].rawFont();
            auto f = std::find(fonts_.begin(), fonts_.end(), raw);
            if (f == fonts_.end())
                f = fonts_.insert(fonts_.end(), raw);
            g.font = static_cast<int>(f - fonts_.begin());
            g.index = runs[0].glyphIndexes()[0];
            g.advance = line.horizontalAdvance();
        }
    }
    return *glyphs_.insert(c, g);
}

void LogDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    if (!(opt.font == font_)) {
        font_ = opt.font;
        fonts_.clear();
        glyphs_.clear();
        const QFontMetricsF metrics(font_);
        ascent_ = metrics.ascent();
        height_ = metrics.ascent() + metrics.descent();
    }
    const QString text = opt.text;
    qreal width = 0;
    for (const QChar c : text) {
        const Glyph& g = glyph(c.unicode());
        if (g.font < 0)
            return QStyledItemDelegate::paint(painter, option, index);
        width += g.advance;
    }
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect area = opt.rect.adjusted(margin, 0, -margin, 0);
    if (width > area.width())
        return QStyledItemDelegate::paint(painter, option, index);

    // The ground, the selection and the focus as the style draws them, no text.
    opt.text.clear();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    const bool right = opt.displayAlignment & Qt::AlignRight;
    const QPointF origin(right ? area.right() + 1 - width : area.left(),
                         area.top() + (area.height() - height_) / 2 + ascent_);
    const QPalette::ColorGroup group = !(opt.state & QStyle::State_Enabled) ? QPalette::Disabled
                                       : (opt.state & QStyle::State_Active) ? QPalette::Active
                                                                            : QPalette::Inactive;
    painter->save();
    painter->setPen(opt.palette.color(
        group, (opt.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text));
    // One run a face, the glyphs side by side.
    for (int f = 0; f < static_cast<int>(fonts_.size()); ++f) {
        QList<quint32> indexes;
        QList<QPointF> positions;
        qreal x = 0;
        for (const QChar c : text) {
            const Glyph& g = glyphs_.value(c.unicode());
            if (g.font == f) {
                indexes.push_back(g.index);
                positions.push_back(QPointF(x, 0));
            }
            x += g.advance;
        }
        if (indexes.isEmpty())
            continue;
        QGlyphRun run;
        run.setRawFont(fonts_[f]);
        run.setGlyphIndexes(indexes);
        run.setPositions(positions);
        painter->drawGlyphRun(origin, run);
    }
    painter->restore();
}

} // namespace kt5830
