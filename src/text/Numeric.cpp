// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/Numeric.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>

namespace kt5830 {

// A text that has the numeric form, ready for std::from_chars.
struct DecimalText {
    std::string chars; // ASCII, without a leading '+', which from_chars refuses
    bool negative = false;
    // Decimal exponent m of the value's leading digit such that the value lies
    // in [10^(m-1), 10^m); only meaningful to tell overflow from underflow.
    long long magnitude = 0;
};

static bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\u3000';
}

// The ASCII character a typed character stands for in a number, or 0 when it
// cannot be part of one.
static char NumberChar(char16_t c) {
    if ((c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.' || c == u'e' || c == u'E')
        return static_cast<char>(c);
    if (c >= u'\uFF10' && c <= u'\uFF19')
        return static_cast<char>('0' + (c - u'\uFF10'));
    switch (c) {
    case u'\uFF0B':
        return '+';
    case u'\uFF0D':
        return '-';
    case u'\uFF0E':
        return '.';
    case u'\uFF25':
        return 'E';
    case u'\uFF45':
        return 'e';
    default:
        return 0;
    }
}

static bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

static std::optional<DecimalText> ParseDecimal(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && IsBlank(text[begin].unicode()))
        ++begin;
    while (end > begin && IsBlank(text[end - 1].unicode()))
        --end;

    DecimalText d;
    std::string& s = d.chars;
    s.reserve(static_cast<std::size_t>(end - begin));
    for (qsizetype k = begin; k < end; ++k) {
        const char c = NumberChar(text[k].unicode());
        if (c == 0)
            return std::nullopt;
        s.push_back(c);
    }

    const std::size_t n = s.size();
    std::size_t p = 0;
    if (p < n && (s[p] == '+' || s[p] == '-')) {
        d.negative = s[p] == '-';
        ++p;
    }
    const std::size_t intBegin = p;
    while (p < n && IsDigit(s[p]))
        ++p;
    const std::size_t intEnd = p;
    std::size_t fracBegin = p;
    std::size_t fracEnd = p;
    if (p < n && s[p] == '.') {
        fracBegin = ++p;
        while (p < n && IsDigit(s[p]))
            ++p;
        fracEnd = p;
    }
    if (intEnd == intBegin && fracEnd == fracBegin)
        return std::nullopt; // no digit at all: "", "+", ".", "e5"
    long long exponent = 0;
    if (p < n && (s[p] == 'e' || s[p] == 'E')) {
        ++p;
        bool negativeExponent = false;
        if (p < n && (s[p] == '+' || s[p] == '-')) {
            negativeExponent = s[p] == '-';
            ++p;
        }
        const std::size_t expBegin = p;
        // Saturate: anything past a few thousand is out of range either way.
        constexpr long long kExponentCap = 1'000'000'000;
        while (p < n && IsDigit(s[p])) {
            if (exponent < kExponentCap)
                exponent = exponent * 10 + (s[p] - '0');
            ++p;
        }
        if (p == expBegin)
            return std::nullopt; // "1e", "1e+"
        if (negativeExponent)
            exponent = -exponent;
    }
    if (p != n)
        return std::nullopt;

    std::size_t k = intBegin;
    while (k < intEnd && s[k] == '0')
        ++k;
    if (k < intEnd) {
        d.magnitude = static_cast<long long>(intEnd - k) + exponent;
    } else {
        k = fracBegin;
        while (k < fracEnd && s[k] == '0')
            ++k;
        d.magnitude = exponent - static_cast<long long>(k - fracBegin);
    }

    if (s[0] == '+')
        s.erase(0, 1);
    return d;
}

// Converts a checked text; an infinity for a magnitude beyond T's range, a
// zero for one below it, each of the text's sign.
template <typename T> static std::optional<T> Convert(const DecimalText& d) {
    T value{};
    const char* first = d.chars.data();
    const char* last = first + d.chars.size();
    const auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
    if (ec == std::errc() && ptr == last)
        return value;
    if (ec != std::errc::result_out_of_range)
        return std::nullopt;
    const T limit = d.magnitude <= 0 ? T(0) : std::numeric_limits<T>::infinity();
    return d.negative ? -limit : limit;
}

static std::optional<DecimalText> NumericText(const QString& text, double* value) {
    std::optional<DecimalText> d = ParseDecimal(text);
    if (!d)
        return std::nullopt;
    const std::optional<double> v = Convert<double>(*d);
    if (!v)
        return std::nullopt;
    if (value)
        *value = *v;
    return d;
}

std::optional<double> NumericValue(const QString& text) {
    double value = 0;
    if (!NumericText(text, &value))
        return std::nullopt;
    return value;
}

std::optional<float> SingleValue(const QString& text) {
    const std::optional<DecimalText> d = NumericText(text, nullptr);
    if (!d)
        return std::nullopt;
    return Convert<float>(*d);
}

double RoundDown(double v) {
    return std::floor(v);
}

// Works on the magnitude with floor and exact subtraction, so the result does
// not depend on the current rounding mode (as nearbyint/rint would).
template <typename T> static T HalfEven(T v, T integralFrom) {
    const T a = std::fabs(v);
    if (!(a < integralFrom))
        return v; // already integral, or infinite, or NaN
    const T whole = std::floor(a);
    const T fraction = a - whole; // exact for 0 <= a < 2^mantissa
    T r = whole;
    if (fraction > T(0.5) || (fraction == T(0.5) && std::fmod(whole, T(2)) != T(0)))
        r = whole + T(1);
    return std::copysign(r, v);
}

// From 2^52 (double) and 2^23 (float) on, every value is an integer.
double RoundHalfEven(double v) {
    return HalfEven(v, 4503599627370496.0);
}
float RoundHalfEven(float v) {
    return HalfEven(v, 8388608.0f);
}

std::optional<std::uint8_t> ToByte(double integral) {
    if (!(integral >= 0.0 && integral <= 255.0))
        return std::nullopt;
    return static_cast<std::uint8_t>(integral);
}

} // namespace kt5830
