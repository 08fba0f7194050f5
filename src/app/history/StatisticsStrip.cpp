// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/history/StatisticsStrip.h"

#include "app/history/GlyphTiles.h"
#include "history/BusStatistics.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStyleOptionFrame>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace kt5830 {

namespace {

// The response times' histogram as bars, its counts in the tooltip.
class Histogram : public QWidget {
public:
    explicit Histogram(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("histogram"));
        setFixedSize(8 * 9 + 2, 2 * fontMetrics().height());
    }
    // The counts grow at every reply; the bars, as tall as the tallest allows,
    // change far less often, and the tooltip is written when it is asked for.
    void setFigures(const ResponseFigures& figures) {
        const std::vector<int> bars = barsOf(figures);
        figures_ = figures;
        if (bars == painted_)
            return;
        painted_ = bars;
        update();
    }

protected:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::ToolTip)
            setToolTip(tip());
        return QWidget::event(event);
    }
    void resizeEvent(QResizeEvent* event) override {
        painted_ = barsOf(figures_);
        QWidget::resizeEvent(event);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), palette().base());
        p.setPen(palette().mid().color());
        p.drawRect(rect().adjusted(0, 0, -1, -1));
        const std::vector<int> bars = barsOf(figures_);
        for (std::size_t i = 0; i < bars.size(); ++i)
            p.fillRect(QRect(1 + static_cast<int>(i) * 9 + 1, height() - 1 - bars[i], 7, bars[i]),
                       palette().highlight());
    }

private:
    std::vector<int> barsOf(const ResponseFigures& figures) const {
        const qint64 top =
            figures.histogram.isEmpty()
                ? 0
                : *std::max_element(figures.histogram.begin(), figures.histogram.end());
        if (top <= 0)
            return {};
        const int h = height() - 2;
        std::vector<int> bars;
        for (const qint64 n : figures.histogram)
            bars.push_back(static_cast<int>(h * n / top));
        return bars;
    }
    QString tip() const {
        const QList<int> bounds = ResponseBuckets();
        QStringList lines{QStringLiteral("响应时间分布")};
        for (qsizetype i = 0; i < figures_.histogram.size(); ++i)
            lines << (i < bounds.size() ? QStringLiteral("<%1 ms：%2").arg(bounds[i])
                                        : QStringLiteral("≥%1 ms：%2").arg(bounds.last()))
                         .arg(figures_.histogram[i]);
        return lines.join(QLatin1Char('\n'));
    }
    std::vector<int> painted_;

private:
    ResponseFigures figures_;
};

// A line of the strip: a read-only line edit whose text, while it is neither
// focused nor selected and fits, is put together from glyphs drawn once
// (the figures change every second), placed as the line edit places it.
// Setting a line edit's text lays it out (it shapes it), and the figures
// change every second: the line edit gets the text only when it is used.
class StripLine : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

    // What the line shows, from the start where it is too long.
    void show(const QString& text) {
        shownText_ = text;
        if (hasFocus() || hasSelectedText())
            take();
        else if (text != laidOut_)
            update();
    }
    const QString& shown() const { return shownText_; }

protected:
    bool event(QEvent* event) override {
        switch (event->type()) {
        case QEvent::FocusIn:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::ContextMenu:
        case QEvent::KeyPress:
        case QEvent::ShortcutOverride:
        case QEvent::InputMethodQuery:
            take();
            break;
        default:
            break;
        }
        return QLineEdit::event(event);
    }
    void paintEvent(QPaintEvent* event) override {
        if (paintPlain())
            return;
        take();
        QLineEdit::paintEvent(event);
    }

private:
    struct Placed {
        QRawFont font;
        quint32 glyph = 0;
        qreal x = 0;
    };

    void take() {
        if (text() == shownText_)
            return;
        setText(shownText_);
        if (!hasSelectedText())
            setCursorPosition(0);
    }

    bool paintPlain() {
        if (hasFocus() || hasSelectedText() || !isReadOnly() || shownText_.isEmpty() ||
            devicePixelRatio() != 1 || layoutDirection() != Qt::LeftToRight ||
            !(alignment() & (Qt::AlignLeft | Qt::AlignLeading)) ||
            (alignment() & Qt::AlignVertical_Mask & ~Qt::AlignVCenter))
            return false;
        // The line shows the window's ground through it.
        const QBrush base = palette().brush(QPalette::Base);
        const QBrush ground = window()->palette().brush(window()->backgroundRole());
        const QColor ink = palette().text().color();
        if (base.style() != Qt::NoBrush || ground.style() != Qt::SolidPattern ||
            ground.color().alpha() != 255 || ink.alpha() != 255)
            return false;
        if (shownText_ != laidOut_ || font() != laidOutFont_)
            layOut();
        if (glyphs_.empty())
            return false;

        // Where QLineEdit::paintEvent puts its text, scrolled to its start.
        QStyleOptionFrame panel;
        initStyleOption(&panel);
        const QRect r = style()
                            ->subElementRect(QStyle::SE_LineEditContents, &panel, this)
                            .marginsRemoved(textMargins());
        const QFontMetrics fm = fontMetrics();
        const int vscroll = r.y() + (r.height() - lineHeight_ + 1) / 2;
        const int margin = 2; // QLineEdit's horizontal margin
        if (qRound(width_) + 1 > r.width() - 2 * margin || r.isEmpty())
            return false;
        const QPoint topLeft(r.x() + margin, vscroll - (qRound(ascent_) - fm.ascent()));

        const QRgb back = ground.color().rgb();
        const QRgb paint = ink.rgb();
        const Shown now{r, topLeft, back, paint};
        if (!(now == shown_) || canvas_.isNull()) {
            canvas_ = QImage(r.size(), QImage::Format_RGB32);
            canvas_.fill(back);
            tiles_.setLine(r.height(), topLeft.y() - r.y() + ascent_, back);
            int inked = -1;
            for (const Placed& g : glyphs_)
                tiles_.put(canvas_, 0, r.width() - 1, g.font, g.glyph, topLeft.x() - r.x() + g.x,
                           paint, inked);
            shown_ = now;
        }
        QPainter p(this);
        p.drawImage(r.topLeft(), canvas_);
        return true;
    }

    // The text placed glyph by glyph, a character at a time (the strip's
    // texts need no shaping). What QLineEdit measures of the whole text (its
    // bounding height, its line's ascent) depends on its characters only.
    void layOut() {
        laidOut_ = shownText_;
        laidOutFont_ = font();
        canvas_ = QImage();
        glyphs_.clear();
        chars_.setFont(laidOutFont_);
        QString set = laidOut_;
        std::sort(set.begin(), set.end());
        set.erase(std::unique(set.begin(), set.end()), set.end());
        qreal x = 0, ascent = 0;
        for (const QChar c : laidOut_) {
            const CharGlyphs::Glyph& g = chars_.glyph(c.unicode());
            if (g.font < 0) {
                glyphs_.clear(); // the line edit draws it
                return;
            }
            const QRawFont& raw = chars_.fonts()[static_cast<std::size_t>(g.font)];
            glyphs_.push_back({raw, g.index, x});
            ascent = std::max(ascent, raw.ascent());
            x += g.advance;
        }
        ascent_ = ascent;
        width_ = x;
        if (set != heightOf_) {
            heightOf_ = set;
            lineHeight_ =
                std::max(fontMetrics().boundingRect(set).height(), fontMetrics().height());
        }
    }

    struct Shown {
        QRect rect;
        QPoint topLeft;
        QRgb ground = 0, ink = 0;
        bool operator==(const Shown&) const = default;
    };
    QString shownText_, laidOut_, heightOf_;
    QFont laidOutFont_;
    CharGlyphs chars_;
    std::vector<Placed> glyphs_;
    qreal ascent_ = 0, width_ = 0;
    int lineHeight_ = 0;
    GlyphTiles tiles_;
    QImage canvas_;
    Shown shown_;
};

} // namespace

StatisticsStrip::StatisticsStrip(const BusStatistics& statistics, std::function<qint64()> now,
                                 std::function<void()> reset, QWidget* parent)
    : QWidget(parent), statistics_(statistics), now_(std::move(now)), total_(new StripLine(this)),
      minute_(new StripLine(this)), histogram_(new Histogram(this)), tick_(new QTimer(this)) {
    setObjectName(QStringLiteral("statistics"));
    total_->setObjectName(QStringLiteral("total"));
    minute_->setObjectName(QStringLiteral("minute"));
    // Lines that read like labels and can be selected and copied: a new text
    // neither lays out a document nor asks the window for a new layout, as a
    // selectable label's does every second.
    for (QLineEdit* l : {total_, minute_}) {
        l->setReadOnly(true);
        l->setFrame(false);
        l->setFocusPolicy(Qt::ClickFocus);
        l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        QPalette palette = l->palette();
        palette.setBrush(QPalette::Base, Qt::NoBrush);
        palette.setBrush(QPalette::Text, palette.windowText());
        l->setPalette(palette);
    }
    auto* lines = new QVBoxLayout;
    lines->setSpacing(0);
    lines->addWidget(total_);
    lines->addWidget(minute_);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* caption = new QLabel(QStringLiteral("统计"), this);
    layout->addWidget(caption);
    layout->addLayout(lines, 1);
    layout->addWidget(histogram_);
    if (reset) {
        auto* clear = new QPushButton(QStringLiteral("清零"), this);
        clear->setObjectName(QStringLiteral("resetStatistics"));
        layout->addWidget(clear);
        connect(clear, &QPushButton::clicked, this, [this, reset] {
            reset();
            refresh();
        });
    }
    // The last minute moves on with the clock, rows or none.
    tick_->setInterval(1000);
    connect(tick_, &QTimer::timeout, this, [this] {
        if (isVisible())
            refresh();
    });
    tick_->start();
    refresh();
}

void StatisticsStrip::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh();
}

void StatisticsStrip::refresh() {
    static_cast<StripLine*>(total_)->show(QStringLiteral("全程：") +
                                          StatisticsLine(statistics_.total()));
    const QString last = statistics_.lastFault();
    static_cast<StripLine*>(minute_)->show(
        QStringLiteral("最近 1 分钟：") + StatisticsLine(statistics_.lastMinute(now_())) +
        (last.isEmpty() ? QString() : QStringLiteral("　上一故障：") + last));
    static_cast<Histogram*>(histogram_)->setFigures(FiguresOf(statistics_.total()));
}

QString StatisticsStrip::text() const {
    return static_cast<const StripLine*>(total_)->shown() + QLatin1Char('\n') +
           static_cast<const StripLine*>(minute_)->shown();
}

} // namespace kt5830
