// SPDX-License-Identifier: GPL-3.0-or-later
// The numeric test and its conversions on arbitrary text: UTF-8 (valid or
// not), UTF-16 straight from the bytes, Latin-1; and the roundings and the
// byte conversion on arbitrary doubles and floats, NaN and infinities
// included.
//
// Input: byte 0 picks the encoding; the rest is the text. The first bytes
// also serve as a raw double and a raw float.

#include "FuzzInput.h"

#include "text/Numeric.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

using namespace kt5830;

namespace {

bool same(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}
bool same(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

template <typename T> bool integral(T v) {
    return std::floor(v) == v;
}

// The roundings on any value: floor and ties-to-even, NaN and infinities
// passed through; the byte conversion exactly for 0..255.
void checkRoundings(double v) {
    const double down = RoundDown(v);
    const double even = RoundHalfEven(v);
    const std::optional<std::uint8_t> byte = ToByte(down);
    if (std::isnan(v)) {
        FUZZ_CHECK(std::isnan(down) && std::isnan(even) && !byte);
        return;
    }
    FUZZ_CHECK(integral(down) && integral(even));
    FUZZ_CHECK(down == v || (down < v && down + 1.0 > v));
    if (std::isinf(v)) {
        FUZZ_CHECK(same(even, v) && !byte);
        return;
    }
    const double distance = std::fabs(even - v);
    FUZZ_CHECK(distance <= 0.5);
    if (distance == 0.5)
        FUZZ_CHECK(std::fmod(even, 2.0) == 0.0);
    FUZZ_CHECK(std::signbit(even) == std::signbit(v));
    FUZZ_CHECK(byte.has_value() == (down >= 0.0 && down <= 255.0));
    if (byte)
        FUZZ_CHECK(double(*byte) == down);
}

void checkRoundings(float v) {
    const float even = RoundHalfEven(v);
    if (std::isnan(v)) {
        FUZZ_CHECK(std::isnan(even));
        return;
    }
    FUZZ_CHECK(integral(even));
    if (std::isinf(v)) {
        FUZZ_CHECK(same(even, v));
        return;
    }
    const float distance = std::fabs(even - v);
    FUZZ_CHECK(distance <= 0.5f);
    if (distance == 0.5f)
        FUZZ_CHECK(std::fmod(even, 2.0f) == 0.0f);
    FUZZ_CHECK(std::signbit(even) == std::signbit(v));
}

bool isBlank(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\u3000';
}

// The text without surrounding blanks as ASCII, when it holds only
// characters of plain decimal notation; empty otherwise.
std::string plainAscii(const QString& text) {
    qsizetype begin = 0, end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    std::string ascii;
    for (qsizetype k = begin; k < end; ++k) {
        const char16_t c = text[k].unicode();
        if (!((c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.' || c == u'e' ||
              c == u'E'))
            return {};
        ascii.push_back(static_cast<char>(c));
    }
    return ascii;
}

// A plain ASCII number must read as the C library reads it, to the last bit,
// in double and in single precision, out of range included.
void compareWithCLibrary(const QString& text, const std::optional<double>& value,
                         const std::optional<float>& single) {
    const std::string ascii = plainAscii(text);
    if (ascii.empty() || !value)
        return;
    char* end = nullptr;
    errno = 0;
    const double d = std::strtod(ascii.c_str(), &end);
    FUZZ_CHECK(end == ascii.c_str() + ascii.size()); // accepted texts are whole numbers
    FUZZ_CHECK(same(*value, d));

    errno = 0;
    const float f = std::strtof(ascii.c_str(), &end);
    FUZZ_CHECK(same(*single, f));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    double rawDouble = 0;
    float rawFloat = 0;
    std::memcpy(&rawDouble, data, std::min(size, sizeof rawDouble));
    std::memcpy(&rawFloat, data, std::min(size, sizeof rawFloat));
    checkRoundings(rawDouble);
    checkRoundings(rawFloat);

    FuzzInput in(data, size);
    const std::uint8_t encoding = in.byte();
    const QString text = FuzzInput::text(in.rest(), encoding);

    const std::optional<double> value = NumericValue(text);
    const std::optional<float> single = SingleValue(text);
    FUZZ_CHECK(IsNumeric(text) == value.has_value());
    FUZZ_CHECK(single.has_value() == value.has_value());

    // Blanks around a text change nothing.
    const std::optional<double> padded =
        NumericValue(QStringLiteral(" \t\u3000") + text + QStringLiteral("\u3000 "));
    FUZZ_CHECK(padded.has_value() == value.has_value());
    if (!value)
        return 0;
    FUZZ_CHECK(same(*padded, *value));

    FUZZ_CHECK(!std::isnan(*value));
    // Beyond double range it is infinite, and so beyond float range too.
    if (std::isinf(*value))
        FUZZ_CHECK(same(*single, float(*value)));
    checkRoundings(*value);
    checkRoundings(*single);
    // Single precision is the same number, correctly rounded: within half a
    // unit in the last place, or infinite beyond float range.
    if (std::isfinite(*single)) {
        const double error = std::fabs(double(*single) - *value);
        FUZZ_CHECK(error <= std::max(std::fabs(*value) * 0x1p-24, 0x1p-150));
    } else {
        FUZZ_CHECK(std::fabs(*value) >= double(std::numeric_limits<float>::max()));
        FUZZ_CHECK(std::signbit(*single) == std::signbit(*value));
    }
    compareWithCLibrary(text, value, single);
    return 0;
}
