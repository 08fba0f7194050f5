// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/history/GlyphTiles.h"

#include <QCache>
#include <QHash>
#include <QImage>
#include <QRawFont>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <vector>

namespace kt5830 {

// The traffic log's table. Rows come in at the bottom a few times a second:
// where the view would lay out and repaint every visible row for that, it
// paints only the rows that came in, or that a scroll brought into view. Its
// grid is drawn by its delegate, with each cell, where the view would stroke
// it line by line across every painted row.
class LogTable : public QTableView {
public:
    explicit LogTable(QWidget* parent = nullptr);
    void doItemsLayout() override;

protected:
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
    void reset() override;
    void updateGeometries() override;
    bool event(QEvent* event) override;

private:
    template <typename LayOut> void keepingBars(LayOut layOut);
    int firstAppended_ = -1; // the first row appended since the last layout
    bool whole_ = true;      // something else changed: lay out and paint it all
};

// A scroll bar that repaints only when what it shows changes: a log that
// grows at its end moves its range at every batch, and once the slider is as
// short as it gets and sits at the bottom, nothing of that shows. Between
// hold() and release() it only notes changes (a range that grows, then the
// value that follows it to the end), and release() repaints once if the
// slider then looks other than it was painted. Steps set again as they were
// (as every layout of the view does) repaint nothing either.
class LogScrollBar : public QScrollBar {
public:
    LogScrollBar(Qt::Orientation orientation, QWidget* parent);
    void hold();
    void release();

protected:
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct Look {
        QRect slider;
        bool atMinimum = false, atMaximum = false, scrolls = false;
        bool operator==(const Look&) const = default;
    };
    Look look() const;
    Look painted_;
    bool everPainted_ = false;
    bool held_ = false, changed_ = false;
};

// Draws a cell from glyphs looked up once a character for the face, where the
// standard delegate lays out and shapes each cell's text at every paint. A
// plain cell (not selected, not current) is put together in an image from
// each glyph drawn once over the ground in its colour, then copied at once:
// blending a glyph's coverage into the window costs more than the rest of the
// cell. A text that needs more than one glyph a character, or does not fit its
// cell (and is cut short with an ellipsis), is drawn by the standard one.
class LogDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

private:
    void useFont(const QFont& font) const;
    bool paintPlain(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                    const QColor& grid) const;
    void paintStyled(QPainter* painter, const QStyleOptionViewItem& option,
                     const QModelIndex& index) const;

    mutable CharGlyphs chars_;
    mutable qreal ascent_ = 0, height_ = 0;
    mutable GlyphTiles tiles_;
    // A cell as put together: its text, size and colours.
    struct Cell {
        QString text;
        QSize size;
        QRgb ink = 0, ground = 0, grid = 0;
        bool right = false;
        bool operator==(const Cell&) const = default;
        friend size_t qHash(const Cell& c, size_t seed = 0) {
            return qHashMulti(seed, c.text, c.size.width(), c.size.height(), c.ink, c.ground,
                              c.grid, c.right);
        }
    };
    mutable QCache<Cell, QImage> cells_{256};
    // The last left-aligned cell put together of each size and colours, glyph
    // by glyph: the next time in its column keeps the glyphs both begin with.
    struct Built {
        Cell cell;
        QImage image;
        std::vector<int> inkedAfter; // the last column inked once glyph i is in
        std::vector<int> from;       // the first column glyph i inked
    };
    mutable std::vector<Built> built_;
    mutable qint64 gridPalette_ = -1;
    mutable QColor grid_;
};

} // namespace kt5830
