// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace kt5830 {

// The numeric test every text box passes before its text becomes a number.
//
// Accepted: plain decimal notation - an optional sign, digits, an optional
// fraction and an optional exponent ("5", "-3.7", "5.", ".5", "1e3", "2.5E-2"),
// with blanks (space, tab, ideographic space U+3000) around it. The full-width
// forms an input method produces count as their ASCII counterparts: digits
// U+FF10..U+FF19, U+FF0B plus, U+FF0D minus, U+FF0E point, U+FF25/U+FF45 E/e.
// Rejected: empty text, hexadecimal, digit grouping, decimal commas, inf/nan.
// A magnitude beyond double range is numeric and converts to +-infinity, so
// a box that tests a range refuses "1e400" as too large rather than as
// malformed; one below the smallest double counts as zero (of its sign). The
// conversion does not depend on the locale.
std::optional<double> NumericValue(const QString& text);
inline bool IsNumeric(const QString& text) {
    return NumericValue(text).has_value();
}

// The same test, with the text converted straight to single precision (not
// through double, which could round twice). Values beyond float range give
// +-infinity, values below it +-0.
std::optional<float> SingleValue(const QString& text);

// Largest integer not greater than v (3.7 -> 3, -0.5 -> -1).
double RoundDown(double v);

// Nearest integer, of two equally near the even one (2.5 -> 2, 3.5 -> 4,
// -2.5 -> -2). Independent of the floating-point rounding mode.
double RoundHalfEven(double v);
float RoundHalfEven(float v);

// An integral value as one frame byte; nullopt outside 0..255 (NaN and
// infinities included).
std::optional<std::uint8_t> ToByte(double integral);

} // namespace kt5830
