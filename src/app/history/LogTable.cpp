// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/history/LogTable.h"

#include <QApplication>
#include <QGlyphRun>
#include <QPainter>
#include <QStyleOptionSlider>
#include <QTextLayout>

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace kt5830 {

// Both bars are replaced before any layout runs, so a new range, value or step goes through
// LogScrollBar::sliderChange, which drops it when the slider would look as it did when last
// painted.
LogTable::LogTable(QWidget* parent) : QTableView(parent) {
    setShowGrid(false); // LogDelegate draws it
    setVerticalScrollBar(new LogScrollBar(Qt::Vertical, this));
    // Each layout sets its range and steps again, unchanged as a rule.
    setHorizontalScrollBar(new LogScrollBar(Qt::Horizontal, this));
}

// The model already counts the new rows here, so a batch was appended if it ends at the last row:
// 3 rows added to 100 give start 100, end 102 and rowCount 103. Several batches may arrive before
// one layout, so the smallest start is kept. While whole_ is set nothing is noted, as the full
// layout will cover the new rows too.
void LogTable::rowsInserted(const QModelIndex& parent, int start, int end) {
    if (!parent.isValid() && end == model()->rowCount() - 1 && !whole_)
        firstAppended_ = firstAppended_ < 0 ? start : std::min(firstAppended_, start);
    QTableView::rowsInserted(parent, start, end);
}

// A removal can move painted rows up and make firstAppended_ point at another row, so the short
// path in doItemsLayout must not be taken.
void LogTable::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) {
    whole_ = true;
    QTableView::rowsAboutToBeRemoved(parent, start, end);
}

void LogTable::reset() {
    whole_ = true;
    QTableView::reset();
}

// Appended rows take the short path only if nothing set whole_ meanwhile. A layout asked for with
// no row noted has some other cause and gets the full treatment.
void LogTable::doItemsLayout() {
    if (whole_ || firstAppended_ < 0) {
        QTableView::doItemsLayout();
        whole_ = false;
        firstAppended_ = -1;
        return;
    }
    // Only rows at the bottom came in: what lies above them stays as painted.
    updateGeometries();
    // Asked after updateGeometries, which may scroll. In a viewport 300 high, a first new row at
    // 240 repaints from 240 down, one at -40 repaints everything from 0, and one at 320 repaints
    // nothing.
    const int top = rowViewportPosition(firstAppended_);
    firstAppended_ = -1;
    if (top < viewport()->height())
        viewport()->update(0, std::max(0, top), viewport()->width(), viewport()->height());
}

// Every layout of the view raises both scroll bars' boxes (after each layout
// of the rows, and queued after each change of a bar's range), and a raise
// repaints the box, though the boxes overlap nothing: a box that keeps its
// place and its visibility is not repainted for it.
template <typename LayOut> void LogTable::keepingBars(LayOut layOut) {
    struct Box {
        QWidget* widget;
        QRect geometry;
        bool visible;
    };
    std::vector<Box> boxes;
    for (const QScrollBar* bar : {horizontalScrollBar(), verticalScrollBar()}) {
        QWidget* box = bar->parentWidget();
        // A box that already has updates off is passed over: in a nested call, as when event()
        // leads to updateGeometries(), the outer call holds it, and the inner one must not switch
        // it on early. The test against this keeps the whole table from being switched off should
        // a bar sit directly in it.
        if (box && box != this && box->updatesEnabled()) {
            boxes.push_back({box, box->geometry(), box->isVisible()});
            // The attribute is set directly because setUpdatesEnabled(true) would itself ask for
            // the repaint that is being avoided.
            box->setAttribute(Qt::WA_UpdatesDisabled);
        }
    }
    layOut();
    // Updates asked for while the box was off are lost, so one that moved, was resized, appeared
    // or vanished is updated here by hand.
    for (const Box& box : boxes) {
        box.widget->setAttribute(Qt::WA_UpdatesDisabled, false);
        if (box.widget->geometry() != box.geometry || box.widget->isVisible() != box.visible)
            box.widget->update();
    }
}

// Being virtual, this also covers the call the base class makes within its own full layout.
void LogTable::updateGeometries() {
    keepingBars([this] { QTableView::updateGeometries(); });
}

// Queued calls to the table's slots arrive as MetaCall events, among them the raise queued after a
// bar's range changes, which updateGeometries() alone would not cover. The other events skip the
// bookkeeping.
bool LogTable::event(QEvent* event) {
    if (event->type() != QEvent::MetaCall)
        return QTableView::event(event);
    bool done = false;
    keepingBars([this, event, &done] { done = QTableView::event(event); });
    return done;
}

LogScrollBar::LogScrollBar(Qt::Orientation orientation, QWidget* parent)
    : QScrollBar(orientation, parent) {
    // The style covers every pixel of it: a repaint need not paint the
    // table's frame and the window under it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// Describes the bar by the slider's rectangle in the current style and by whether it can move
// either way. With the slider at its shortest and the value at the end, going from maximum 100000
// to 100001 gives an equal Look, so no repaint is due.
LogScrollBar::Look LogScrollBar::look() const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    return {
        style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this),
        value() == minimum(), value() == maximum(), maximum() > minimum()};
}

void LogScrollBar::hold() {
    held_ = true;
}

// Changes noted while held never reached the base class, so the repaint is asked for here. The
// note is cleared even if nothing looks different, and a bar not painted yet has no look to
// compare with, so it is updated.
void LogScrollBar::release() {
    held_ = false;
    if (std::exchange(changed_, false) && !(everPainted_ && look() == painted_))
        update();
}

// The comparison is with what was last painted, not with the last value set, so small steps that
// each leave the slider in place still repaint once they add up to a visible move. Other changes,
// such as the orientation, go straight to the base class.
void LogScrollBar::sliderChange(SliderChange change) {
    if (change == SliderRangeChange || change == SliderValueChange || change == SliderStepsChange) {
        if (held_) {
            changed_ = true;
            return;
        }
        if (everPainted_ && look() == painted_)
            return;
    }
    QScrollBar::sliderChange(change);
}

void LogScrollBar::paintEvent(QPaintEvent* event) {
    painted_ = look();
    everPainted_ = true;
    QScrollBar::paintEvent(event);
}

// Neither the key of cells_ nor the match in built_ holds the font, so both must be emptied when
// it changes, or cells in the old face would be found. For the same reason this has to run before
// any lookup in them.
void LogDelegate::useFont(const QFont& font) const {
    if (font == chars_.font())
        return;
    chars_.setFont(font);
    tiles_.clear();
    cells_.clear();
    built_.clear();
    const QFontMetricsF metrics(font);
    ascent_ = metrics.ascent();
    height_ = metrics.ascent() + metrics.descent();
}

namespace {

// The text's inset on each side, the same that Qt's common style leaves, so that cells drawn here
// line up with those left to the standard delegate.
int Margin(const QStyleOptionViewItem& option) {
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    return style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
}

// Disabled is tested first, so a disabled cell in an active window takes the disabled colours.
QPalette::ColorGroup Group(QStyle::State state) {
    return !(state & QStyle::State_Enabled) ? QPalette::Disabled
           : (state & QStyle::State_Active) ? QPalette::Active
                                            : QPalette::Inactive;
}

} // namespace

void LogDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const {
    // Only a LogTable leaves its grid to the delegate; any other view would get its lines twice.
    if (!dynamic_cast<const LogTable*>(option.widget))
        return paintStyled(painter, option, index);
    // The grid line at the cell's right and bottom edge, as the view draws it.
    if (option.palette.cacheKey() != gridPalette_) {
        gridPalette_ = option.palette.cacheKey();
        grid_ = QColor::fromRgba(static_cast<QRgb>(option.widget->style()->styleHint(
            QStyle::SH_Table_GridLineColor, &option, option.widget)));
    }
    const QColor grid = grid_;
    if (paintPlain(painter, option, index, grid))
        return;
    // The last column and row are kept out of the style's reach for the grid. A cell of 100 by 20
    // at the origin has 99 by 19 for its content, the upright line at x 99 and the level one at y
    // 19 from x 0 to 98, so the corner is filled once.
    QStyleOptionViewItem inner = option;
    inner.rect.adjust(0, 0, -1, -1);
    paintStyled(painter, inner, index);
    const QRect r = option.rect;
    painter->fillRect(QRect(r.right(), r.top(), 1, r.height()), grid);
    painter->fillRect(QRect(r.left(), r.bottom(), r.width() - 1, 1), grid);
}

// Returns false for a cell it can't compose, and does so before drawing anything, so the caller
// can start afresh with paintStyled. On true the cell is complete, grid included.
bool LogDelegate::paintPlain(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index, const QColor& grid) const {
    if (option.state & (QStyle::State_Selected | QStyle::State_HasFocus))
        return false;
    // The image is copied pixel for pixel, which holds only without scaling or other transforms.
    if (!painter->transform().isIdentity() || painter->device()->devicePixelRatio() != 1)
        return false;
    const QPalette::ColorGroup group = Group(option.state);
    // The canvas has no alpha and its ground is one flat colour, so a patterned or see-through
    // ground, grid or ink is left to paintStyled.
    const QBrush ground = option.palette.brush(group, QPalette::Base);
    if (ground.style() != Qt::SolidPattern || !ground.color().isValid() ||
        ground.color().alpha() != 255 || grid.alpha() != 255)
        return false;
    const QVariant background = index.data(Qt::BackgroundRole);
    if (background.isValid())
        return false;
    useFont(option.font);
    const QString text = index.data(Qt::DisplayRole).toString();
    const QRect r = option.rect;
    const QRect content = r.adjusted(0, 0, -1, -1);
    if (content.isEmpty())
        return false;
    const QVariant foreground = index.data(Qt::ForegroundRole);
    const QColor ink = foreground.canConvert<QBrush>()
                           ? foreground.value<QBrush>().color()
                           : option.palette.color(group, QPalette::Text);
    if (ink.alpha() != 255)
        return false;
    const QVariant align = index.data(Qt::TextAlignmentRole);
    // A model may give the role as Qt::Alignment or as a plain int. With no value toInt() gives 0,
    // which lacks AlignRight, so the text starts at the left.
    const Qt::Alignment alignment = align.metaType() == QMetaType::fromType<Qt::Alignment>()
                                        ? align.value<Qt::Alignment>()
                                        : Qt::Alignment::fromInt(align.toInt());
    const bool right = alignment & Qt::AlignRight;
    const QRgb back = ground.color().rgb();
    const QRgb line = grid.rgb();
    const QRgb paint = ink.rgb();

    // Most cells of a log repeat one another's text (the request, its bytes, the direction).
    const Cell key{text, r.size(), paint, back, line, right};
    // The position isn't part of the key, so the same text in another row, or in a row that has
    // scrolled, finds the image too.
    if (const QImage* cached = cells_.object(key)) {
        painter->drawImage(r.topLeft(), *cached);
        return true;
    }
    const qreal width = chars_.measure(text);
    const int margin = Margin(option);
    const QRect area = content.adjusted(margin, 0, -margin, 0);
    if (width < 0 || width > area.width())
        return false;

    // Glyphs of the last cell kept where its text began as this one does and
    // nothing it drew after them reached back over them.
    const qsizetype length = text.size();
    qsizetype kept = 0;
    Built* last = nullptr;
    // A right-aligned text starts at an x that depends on its width, so two texts with the same
    // beginning seldom put it on the same pixels.
    if (!right) {
        auto it = std::find_if(built_.begin(), built_.end(), [&key](const Built& b) {
            return b.cell.size == key.size && b.cell.ink == key.ink &&
                   b.cell.ground == key.ground && b.cell.grid == key.grid;
        });
        if (it == built_.end()) {
            // At most 16 combinations of size and colours are kept, the earliest added going
            // first. The pointer is taken after the insertion, which may move the elements, and
            // built_ stays untouched while it is in use.
            if (built_.size() >= 16)
                built_.erase(built_.begin());
            it = built_.insert(built_.end(), Built{});
        }
        last = &*it;
    }
    if (last && !last->image.isNull()) {
        const QString& before = last->cell.text;
        // Going from 12:30:01 to 12:30:02 the first 7 characters agree, so kept starts at 7.
        const qsizetype most = std::min(length, before.size());
        while (kept < most && before[kept] == text[kept])
            ++kept;
        // laterFrom: the first column inked by the glyphs from kept on.
        int laterFrom = std::numeric_limits<int>::max();
        for (qsizetype i = before.size() - 1; i >= kept; --i)
            laterFrom = std::min(laterFrom, last->from[static_cast<std::size_t>(i)]);
        // A kept glyph whose columns were also inked by a later one can't be copied alone. If kept
        // is 7, laterFrom 40 and inkedAfter[6] 40, glyph 6 is given up; if it began at 35 and
        // inkedAfter[5] is 33, the loop stops with 6 kept and columns 0 to 33 to copy.
        while (kept > 0 && laterFrom <= last->inkedAfter[static_cast<std::size_t>(kept - 1)]) {
            --kept;
            laterFrom = std::min(laterFrom, last->from[static_cast<std::size_t>(kept)]);
        }
    }

    // A new QImage holds undefined pixels, so both branches below write each pixel of the cell.
    // Nothing returns between here and the insertion into cells_, which takes ownership.
    auto* canvas = new QImage(r.size(), QImage::Format_RGB32);
    uchar* const bits = canvas->bits();
    const qsizetype stride = canvas->bytesPerLine();
    const auto canvasLine = [bits, stride](int y) {
        return reinterpret_cast<QRgb*>(bits + y * stride);
    };
    std::vector<int> inkedAfter(static_cast<std::size_t>(length));
    std::vector<int> from(static_cast<std::size_t>(length));
    int inked = -1;
    // The records of the kept glyphs still hold, since the same characters start at the same x. If
    // these are all blanks, inked is -1 and no column is copied.
    if (kept > 0) {
        std::copy_n(last->inkedAfter.begin(), kept, inkedAfter.begin());
        std::copy_n(last->from.begin(), kept, from.begin());
        inked = inkedAfter[static_cast<std::size_t>(kept - 1)];
        // Their columns copied, the rest the ground and the grid.
        const int keep = std::clamp(inked + 1, 0, content.width());
        const uchar* const lastBits = last->image.constBits();
        const qsizetype lastStride = last->image.bytesPerLine();
        for (int y = 0; y < content.height(); ++y) {
            QRgb* to = canvasLine(y);
            std::memcpy(to, lastBits + y * lastStride,
                        sizeof(QRgb) * static_cast<std::size_t>(keep));
            std::fill(to + keep, to + content.width(), back);
            to[content.width()] = line;
        }
        std::fill_n(canvasLine(content.height()), r.width(), line);
    } else {
        // The ground and the grid: one line filled, copied to the others.
        std::fill_n(canvasLine(0), content.width(), back);
        canvasLine(0)[content.width()] = line;
        for (int y = 1; y < content.height(); ++y)
            std::memcpy(canvasLine(y), canvasLine(0),
                        sizeof(QRgb) * static_cast<std::size_t>(r.width()));
        std::fill_n(canvasLine(content.height()), r.width(), line);
    }

    // The pen in the canvas: where the cell's text starts, then glyph by glyph.
    tiles_.setLine(content.height(), (content.height() - height_) / 2 + ascent_, back);
    // In canvas coordinates. For a cell at 100, 80 wide, with margin 3, area spans 103 to 175: a
    // right-aligned text 20.5 wide starts at 176 - 20.5 - 100 = 55.5, a left-aligned one at 3.
    qreal x = (right ? area.right() + 1 - width : area.left()) - r.left();
    // Kept glyphs are walked too, without being drawn, because their advances give the exact
    // fractional x of the next one.
    for (qsizetype i = 0; i < length; ++i) {
        const CharGlyphs::Glyph& g = chars_.glyph(text[i].unicode());
        if (i >= kept) {
            from[static_cast<std::size_t>(i)] = tiles_.put(
                *canvas, 0, content.width() - 1, chars_.fonts()[static_cast<std::size_t>(g.font)],
                g.index, x, paint, inked);
            inkedAfter[static_cast<std::size_t>(i)] = inked;
        }
        x += g.advance;
    }
    // The image shares its pixels with the cached one, so the record stays usable after cells_
    // drops its own.
    if (last)
        *last = {key, *canvas, std::move(inkedAfter), std::move(from)};
    painter->drawImage(r.topLeft(), *canvas);
    // Comes last because the cache may delete the image at any time once it owns it.
    cells_.insert(key, canvas);
    return true;
}

// Both fallbacks pass on the untouched option, since the standard delegate fills in its own copy
// from the index.
void LogDelegate::paintStyled(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    useFont(opt.font);
    const QString text = opt.text;
    const qreal width = chars_.measure(text);
    if (width < 0)
        return QStyledItemDelegate::paint(painter, option, index);
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    const int margin = Margin(opt);
    const QRect area = opt.rect.adjusted(margin, 0, -margin, 0);
    if (width > area.width())
        return QStyledItemDelegate::paint(painter, option, index);

    // The ground, the selection and the focus as the style draws them, no text.
    opt.text.clear();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    const bool right = opt.displayAlignment & Qt::AlignRight;
    // The same baseline as in paintPlain, so a text doesn't jump when its row is selected. In an
    // area 19 high with height_ 15 and ascent_ 12 it lies 2 + 12 = 14 below the top.
    const QPointF origin(right ? area.right() + 1 - width : area.left(),
                         area.top() + (area.height() - height_) / 2 + ascent_);
    painter->save();
    painter->setPen(opt.palette.color(Group(opt.state), (opt.state & QStyle::State_Selected)
                                                            ? QPalette::HighlightedText
                                                            : QPalette::Text));
    // One run a face, the glyphs side by side.
    const std::vector<QRawFont>& fonts = chars_.fonts();
    for (int f = 0; f < static_cast<int>(fonts.size()); ++f) {
        QList<quint32> indexes;
        QList<QPointF> positions;
        qreal x = 0;
        // Each face walks the whole text, since x must also count the characters of the other
        // faces. Positions are relative to origin.
        for (const QChar c : text) {
            const CharGlyphs::Glyph& g = chars_.glyph(c.unicode());
            if (g.font == f) {
                indexes.push_back(g.index);
                positions.push_back(QPointF(x, 0));
            }
            x += g.advance;
        }
        if (indexes.isEmpty())
            continue;
        QGlyphRun run;
        run.setRawFont(fonts[static_cast<std::size_t>(f)]);
        run.setGlyphIndexes(indexes);
        run.setPositions(positions);
        painter->drawGlyphRun(origin, run);
    }
    painter->restore();
}

} // namespace kt5830
