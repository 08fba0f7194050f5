// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QRawFont>
#include <QStyledItemDelegate>
#include <QTableView>
#include <vector>

namespace kt5830 {

// The traffic log's table. Rows come in at the bottom a few times a second:
// where the view would lay out and repaint every visible row for that, it
// paints only the rows that came in, or that a scroll brought into view.
class LogTable : public QTableView {
public:
    using QTableView::QTableView;
    void doItemsLayout() override;

protected:
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
    void reset() override;

private:
    int firstAppended_ = -1; // the first row appended since the last layout
    bool whole_ = true;      // something else changed: lay out and paint it all
};

// Draws a cell's text from glyphs looked up once a character for the face,
// where the standard delegate lays out and shapes each cell's text at every
// paint. A text that needs more than one glyph a character, or does not fit
// its cell (and is cut short with an ellipsis), is drawn by the standard one.
class LogDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

private:
    struct Glyph {
        int font = -1; // index into fonts_; -1: drawn by the standard delegate
        quint32 index = 0;
        qreal advance = 0;
    };
    const Glyph& glyph(char16_t c) const;

    mutable QFont font_;
    mutable qreal ascent_ = 0, height_ = 0;
    mutable std::vector<QRawFont> fonts_;
    mutable QHash<char16_t, Glyph> glyphs_;
};

} // namespace kt5830
