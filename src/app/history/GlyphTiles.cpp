// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/history/GlyphTiles.h"

#include <QGlyphRun>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace kt5830 {

// Turns text into pixels without shaping it or blending each glyph again. CharGlyphs maps a
// character to a raw font, glyph index and advance through a one-character layout and keeps the
// answer. GlyphTiles takes such a font and glyph in put(), draws it once into a small tile through
// tile(), and copies the tile's inked columns into the target image. Both refer to fonts by
// position in their own lists, so those lists only grow until they are emptied together with the
// caches that use them. setLine() has to come before put(), since a tile's height, baseline and
// ground are fixed when it is drawn.
void CharGlyphs::setFont(const QFont& font) {
    if (font == font_)
        return;
    font_ = font;
    fonts_.clear();
    glyphs_.clear();
}

const CharGlyphs::Glyph& CharGlyphs::glyph(char16_t c) {
    auto it = glyphs_.find(c);
    if (it != glyphs_.end())
        return *it;
    Glyph g;
    // Half a surrogate pair or a combining mark means nothing alone, so it keeps font -1. That
    // answer is stored too, and the layout is not tried again.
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
    // Valid only until the next lookup: an insertion can rehash the table and move its entries.
    return *glyphs_.insert(c, g);
}

qreal CharGlyphs::measure(const QString& text) {
    qreal width = 0;
    for (const QChar c : text) {
        const Glyph& g = glyph(c.unicode());
        // One unsuitable character rejects the whole text, whatever width was summed before it. An
        // empty text measures 0.
        if (g.font < 0)
            return -1;
        width += g.advance;
    }
    return width;
}

void GlyphTiles::setLine(int height, qreal baseline, QRgb ground) {
    if (height == height_ && baseline == baseline_ && ground == ground_)
        return;
    clear();
    height_ = height;
    baseline_ = baseline;
    ground_ = ground;
}

void GlyphTiles::clear() {
    tiles_.clear();
    fonts_.clear();
    // No longer matches a real line height, so the next setLine() with the old values is not
    // skipped as unchanged.
    height_ = -1;
}

const GlyphTiles::Tile& GlyphTiles::tile(int font, quint32 glyph, int phase, QRgb ink) {
    // Ink takes the top 24 bits, the font 8, the phase 2 and the glyph 30. Font 1, phase 2, glyph
    // 5 gives (1 << 32) | (2 << 30) | 5 below the ink.
    const quint64 key = (quint64{ink & 0xffffffu} << 40) | (quint64(font & 0xff) << 32) |
                        (quint64(phase) << 30) | (glyph & 0x3fffffffu);
    auto it = tiles_.find(key);
    if (it != tiles_.end())
        return *it;
    const QRawFont& raw = fonts_[static_cast<std::size_t>(font)];
    const QList<QPointF> advances = raw.advancesForGlyphIndexes(QList<quint32>{glyph});
    const qreal advance = advances.isEmpty() ? 0 : advances.first().x();
    // Room for what a glyph draws beyond its advance on either side.
    const int pad = height_ + 2;
    Tile t;
    t.image = QImage(2 * pad + static_cast<int>(std::ceil(std::max<qreal>(advance, 0))), height_,
                     QImage::Format_RGB32);
    t.image.fill(ground_);
    QPainter p(&t.image);
    p.setPen(QColor::fromRgb(ink));
    QGlyphRun run;
    run.setRawFont(raw);
    run.setGlyphIndexes({glyph});
    run.setPositions({QPointF(0, 0)});
    p.drawGlyphRun(QPointF(pad + phase / 4.0, baseline_), run);
    p.end();
    // The corner lies in the left padding and serves as the empty colour. A glyph without ink,
    // such as a space, leaves inkLeft at the width and inkRight at -1, an empty range that put()
    // turns into INT_MAX.
    const QRgb blank = t.image.pixel(0, 0);
    t.inkLeft = t.image.width();
    for (int y = 0; y < height_; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(t.image.constScanLine(y));
        for (int x = 0; x < t.image.width(); ++x) {
            if (line[x] != blank) {
                t.inkLeft = std::min(t.inkLeft, x);
                t.inkRight = std::max(t.inkRight, x);
            }
        }
    }
    t.pen = pad;
    return *tiles_.insert(key, t);
}

int GlyphTiles::put(QImage& image, int left, int right, const QRawFont& font, quint32 glyph,
                    qreal x, QRgb ink, int& inked) {
    auto f = std::find(fonts_.begin(), fonts_.end(), font);
    if (f == fonts_.end())
        f = fonts_.insert(fonts_.end(), font);
    int whole = static_cast<int>(std::floor(x));
    int phase = static_cast<int>(std::lround((x - whole) * 4));
    // Rounding can reach the next pixel: x = 10.9 gives 3.6, rounded to 4, so it becomes column 11
    // at phase 0. x = 10.3 stays in column 10 at phase 1.
    if (phase == 4) {
        ++whole;
        phase = 0;
    }
    const Tile& t = tile(static_cast<int>(f - fonts_.begin()), glyph, phase, ink);
    const int from = std::max(left, whole - t.pen + t.inkLeft);
    const int to = std::min(right, whole - t.pen + t.inkRight);
    if (from > to)
        return std::numeric_limits<int>::max();
    const int source = from - whole + t.pen;
    const int count = to - from + 1;
    // Columns up to inked may already hold a neighbour's ink and are merged; the rest are copied
    // outright. With from 12, to 20 and inked 14, three columns merge and six are copied. Zero or
    // less means no overlap.
    const int shared = std::min(to, inked) - from + 1;
    uchar* const bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    const uchar* const tileBits = t.image.constBits();
    const qsizetype tileStride = t.image.bytesPerLine();
    const int lines = std::min(height_, image.height());
    for (int y = 0; y < lines; ++y) {
        auto* dst = reinterpret_cast<QRgb*>(bits + y * stride) + from;
        const auto* src = reinterpret_cast<const QRgb*>(tileBits + y * tileStride) + source;
        int i = 0;
        for (; i < shared; ++i) {
            const QRgb a = dst[i], b = src[i];
            if (b == ground_)
                continue;
            dst[i] = a == ground_ ? b
                                  : qRgb(std::min(qRed(a), qRed(b)), std::min(qGreen(a), qGreen(b)),
                                         std::min(qBlue(a), qBlue(b)));
        }
        if (i < count)
            std::memcpy(dst + i, src + i, sizeof(QRgb) * static_cast<std::size_t>(count - i));
    }
    inked = std::max(inked, to);
    return from;
}

} // namespace kt5830
