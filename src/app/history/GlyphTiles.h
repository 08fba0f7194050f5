// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFont>
#include <QHash>
#include <QImage>
#include <QRawFont>
#include <vector>

namespace kt5830 {

// The glyph of each character in a font (the face that has it, after the
// font's fallbacks), looked up once a character: a text of characters that
// each take one glyph is then placed glyph by glyph, without shaping it.
class CharGlyphs {
public:
    struct Glyph {
        int font = -1; // index into fonts(); -1: the character needs more than one glyph
        quint32 index = 0;
        qreal advance = 0;
    };
    // Another font forgets what was looked up.
    void setFont(const QFont& font);
    const QFont& font() const { return font_; }
    const Glyph& glyph(char16_t c);
    const std::vector<QRawFont>& fonts() const { return fonts_; }
    // The text's width, or -1 when a character of it needs more than one glyph.
    qreal measure(const QString& text);

private:
    QFont font_;
    std::vector<QRawFont> fonts_;
    QHash<char16_t, Glyph> glyphs_;
};

// Text put together from glyphs drawn once each: a glyph is drawn by the
// painter over a solid ground in its ink, at a quarter-pixel phase, and kept;
// a text is then its glyphs' pixels copied side by side. Blending a glyph's
// coverage into a window costs more than everything else a short line of
// text needs, and a log or a figure that changes every second draws the
// same few glyphs over and over.
class GlyphTiles {
public:
    // The line the glyphs stand on: its height, the baseline below its top
    // and its ground. Another line forgets the glyphs drawn so far.
    void setLine(int height, qreal baseline, QRgb ground);
    void clear();

    // Puts a glyph, its pen at column x of the image, into the image's first
    // lines, between columns left and right. inked is the last column the
    // text's glyphs drew on so far: where two share one, the darker of the
    // two is kept in each channel. Returns the first column it drew on, or
    // INT_MAX when it drew on none.
    int put(QImage& image, int left, int right, const QRawFont& font, quint32 glyph, qreal x,
            QRgb ink, int& inked);

private:
    struct Tile {
        QImage image;
        int pen = 0;                    // the pen's column in the image
        int inkLeft = 0, inkRight = -1; // the columns it drew on
    };
    const Tile& tile(int font, quint32 glyph, int phase, QRgb ink);

    int height_ = -1;
    qreal baseline_ = 0;
    QRgb ground_ = 0;
    std::vector<QRawFont> fonts_;
    QHash<quint64, Tile> tiles_;
};

} // namespace kt5830
