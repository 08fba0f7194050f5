// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/Numeric.h"

#include <QTest>

#include <cfenv>
#include <cmath>
#include <limits>

using namespace kt5830;

// Checks how typed text becomes a number and how numbers are rounded and narrowed to a byte. Text
// goes through NumericValue, IsNumeric and SingleValue, which must agree on what counts as
// numeric. RoundDown, RoundHalfEven and ToByte are tested on plain numbers. The rounding tests
// change the floating-point mode, which is shared by the whole thread, and put it back before they
// compare. U decodes UTF-8 so that the tables can hold full-width characters as they are typed.
static QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Enough zeros to leave double's range on either side, which ends near 1.8e308 at the top and
// 4.9e-324 at the bottom.
static const QString kZeros400(400, QLatin1Char('0'));
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr float kInfF = std::numeric_limits<float>::infinity();

// Same value and, for zeros, the same sign (QCOMPARE on floating point is fuzzy).
template <typename T> static bool Same(T a, T b) {
    // 0.0 == -0.0 is true, so the sign bit is compared as well. A NaN never equals itself, so this
    // cannot be used to expect one.
    return a == b && std::signbit(a) == std::signbit(b);
}

class TestNumeric : public QObject {
    Q_OBJECT
private slots:
    void numericForms_data();
    void numericForms();
    void singleValue_data();
    void singleValue();
    void rounding_data();
    void rounding();
    void singleRounding_data();
    void singleRounding();
    void toByte_data();
    void toByte();
};

// For text that is not numeric the value column is a filler 0.0 that is not compared.
void TestNumeric::numericForms_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("numeric");
    QTest::addColumn<double>("value");

    // Plain decimal notation.
    QTest::newRow("0") << U("0") << true << 0.0;
    QTest::newRow("5") << U("5") << true << 5.0;
    QTest::newRow("-3") << U("-3") << true << -3.0;
    QTest::newRow("+3") << U("+3") << true << 3.0;
    QTest::newRow("-0") << U("-0") << true << -0.0;
    QTest::newRow("3.7") << U("3.7") << true << 3.7;
    QTest::newRow("-0.5") << U("-0.5") << true << -0.5;
    QTest::newRow("5.") << U("5.") << true << 5.0;
    QTest::newRow(".5") << U(".5") << true << 0.5;
    QTest::newRow("-.5") << U("-.5") << true << -0.5;
    QTest::newRow("007") << U("007") << true << 7.0;
    QTest::newRow("1e3") << U("1e3") << true << 1000.0;
    QTest::newRow("1E+3") << U("1E+3") << true << 1000.0;
    QTest::newRow("2.5e-2") << U("2.5e-2") << true << 0.025;
    QTest::newRow("5.e1") << U("5.e1") << true << 50.0;
    QTest::newRow("blanks") << U("  42 ") << true << 42.0;
    QTest::newRow("tabs") << U("\t-8.25\t") << true << -8.25;
    // Input-method forms.
    QTest::newRow("full-width digits") << U("１２３") << true << 123.0;
    QTest::newRow("full-width minus") << U("－５") << true << -5.0;
    QTest::newRow("full-width plus") << U("＋５") << true << 5.0;
    QTest::newRow("full-width point") << U("３．５") << true << 3.5;
    QTest::newRow("full-width E") << U("１Ｅ３") << true << 1000.0;
    QTest::newRow("full-width e-") << U("１ｅ－２") << true << 0.01;
    QTest::newRow("ideographic space") << U("\u3000９\u3000") << true << 9.0;
    QTest::newRow("mixed widths") << U("1２.５") << true << 12.5;
    // Range.
    QTest::newRow("double max") << U("1.7976931348623157e308") << true
                                << std::numeric_limits<double>::max();
    QTest::newRow("-double max") << U("-1.7976931348623157e308") << true
                                 << -std::numeric_limits<double>::max();
    QTest::newRow("denormal min") << U("4.9e-324") << true
                                  << std::numeric_limits<double>::denorm_min();
    // Too small is still numeric: the value becomes zero and keeps the sign of the text, which
    // Same checks.
    QTest::newRow("below range") << U("1e-400") << true << 0.0;
    QTest::newRow("-below range") << U("-1e-400") << true << -0.0;
    QTest::newRow("400 leading zeros") << kZeros400 + U("1") << true << 1.0;
    // The digits alone mean 1e-401, which would already be zero as a double. They have to be
    // combined with the exponent before converting: 1e-401 times 1e400 is 0.1.
    QTest::newRow("long mantissa, exponent") << U("0.") + kZeros400 + U("1e400") << true << 0.1;
    QTest::newRow("long integer, -exponent") << U("1") + kZeros400 + U("e-400") << true << 1.0;
    // This exponent does not fit a 64-bit integer, so it must saturate and not wrap round to some
    // ordinary value.
    QTest::newRow("huge negative exponent") << U("1e-99999999999999999999") << true << 0.0;
    // Beyond double range: numeric, and too large for any box's range.
    QTest::newRow("1e400") << U("1e400") << true << kInf;
    QTest::newRow("-1e400") << U("-1e400") << true << -kInf;
    QTest::newRow("1e999") << U("1e999") << true << kInf;
    QTest::newRow("full-width 1e400") << U("１ｅ４００") << true << kInf;
    // Lies past the midpoint between the largest double and 2^1024, so rounding to nearest gives
    // infinity.
    QTest::newRow("just above max") << U("1.7976931348623159e308") << true << kInf;
    QTest::newRow("huge exponent") << U("1e99999999999999999999") << true << kInf;
    QTest::newRow("401 digits") << U("1") + kZeros400 << true << kInf;
    QTest::newRow("-401 digits") << U("-1") + kZeros400 << true << -kInf;

    // Not numeric.
    QTest::newRow("empty") << U("") << false << 0.0;
    QTest::newRow("blank") << U(" ") << false << 0.0;
    QTest::newRow("ideographic blank") << U("\u3000") << false << 0.0;
    QTest::newRow(".") << U(".") << false << 0.0;
    QTest::newRow("-") << U("-") << false << 0.0;
    QTest::newRow("+") << U("+") << false << 0.0;
    QTest::newRow("1e") << U("1e") << false << 0.0;
    QTest::newRow("1e+") << U("1e+") << false << 0.0;
    QTest::newRow("e3") << U("e3") << false << 0.0;
    QTest::newRow(".e1") << U(".e1") << false << 0.0;
    QTest::newRow("--1") << U("--1") << false << 0.0;
    QTest::newRow("+-1") << U("+-1") << false << 0.0;
    QTest::newRow("1-") << U("1-") << false << 0.0;
    QTest::newRow("inner blank") << U("1 2") << false << 0.0;
    QTest::newRow("blank after sign") << U("- 1") << false << 0.0;
    QTest::newRow("blank in exponent") << U("1e 3") << false << 0.0;
    QTest::newRow("two points") << U("1.2.3") << false << 0.0;
    QTest::newRow("0x10") << U("0x10") << false << 0.0;
    QTest::newRow("&H10") << U("&H10") << false << 0.0;
    QTest::newRow("1,000") << U("1,000") << false << 0.0;
    QTest::newRow("decimal comma") << U("1,5") << false << 0.0;
    // Full-width digits, signs, point and E are accepted, but a thousands comma is refused in
    // either width.
    QTest::newRow("full-width comma") << U("１，０００") << false << 0.0;
    QTest::newRow("ideographic full stop") << U("５。５") << false << 0.0;
    QTest::newRow("inf") << U("inf") << false << 0.0;
    QTest::newRow("-inf") << U("-inf") << false << 0.0;
    QTest::newRow("nan") << U("nan") << false << 0.0;
    QTest::newRow("Infinity") << U("Infinity") << false << 0.0;
    QTest::newRow("letters") << U("abc") << false << 0.0;
    QTest::newRow("trailing letters") << U("12abc") << false << 0.0;
    QTest::newRow("D exponent") << U("1d3") << false << 0.0;
    QTest::newRow("no-break space") << U("\u00A05") << false << 0.0;
    QTest::newRow("newline") << U("5\n") << false << 0.0;
    QTest::newRow("Arabic-Indic digit") << U("٣") << false << 0.0;
    QTest::newRow("superscript two") << U("²") << false << 0.0;
    // Built from a QChar because a lone surrogate has no valid UTF-8 form to pass through U.
    QTest::newRow("lone surrogate") << QString(QChar(0xD800)) << false << 0.0;
    // U would stop at the NUL, so the length 3 is given explicitly. The literal is split because
    // "\05" in one piece would be read as a single octal escape.
    QTest::newRow("embedded NUL") << QStringView(u"5\0"
                                                 "5",
                                                 3)
                                         .toString()
                                  << false << 0.0;
}

void TestNumeric::numericForms() {
    QFETCH(QString, text);
    QFETCH(bool, numeric);
    QFETCH(double, value);
    const std::optional<double> v = NumericValue(text);
    QCOMPARE(v.has_value(), numeric);
    QCOMPARE(IsNumeric(text), numeric);
    // Single precision must accept exactly the same texts, and overflow must not turn a number
    // into a refusal.
    QCOMPARE(SingleValue(text).has_value(), numeric);
    // The optional is empty for a refused text, so it may be read only here.
    if (numeric)
        QVERIFY2(Same(*v, value), qPrintable(QString::number(*v, 'g', 17)));
}

void TestNumeric::singleValue_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<float>("value");
    QTest::newRow("-10") << U("-10") << -10.0f;
    // Floats near 2400 are about 0.000244 apart. The extra 0.0001 is less than half a step and is
    // lost.
    QTest::newRow("2400.0001 is 2400") << U("2400.0001") << 2400.0f;
    QTest::newRow("0.1") << U("0.1") << 0.1f;
    // 2^24 + 1 lies midway between two floats, and the tie goes to the even one, 16777216.
    QTest::newRow("2^24 + 1") << U("16777217") << 16777216.0f;
    // Just above the midpoint of 1 and the next float: through double it
    // would round to the midpoint first and then down to 1.
    QTest::newRow("no double rounding") << U("1.0000000596046448") << std::nextafter(1.0f, 2.0f);
    QTest::newRow("float max") << U("3.4028235e38") << std::numeric_limits<float>::max();
    QTest::newRow("beyond float") << U("1e39") << kInfF;
    QTest::newRow("-beyond float") << U("-1e39") << -kInfF;
    QTest::newRow("beyond double") << U("1e400") << kInfF;
    QTest::newRow("-beyond double") << U("-1e400") << -kInfF;
    // The smallest float above zero is about 1.4e-45, so this becomes zero even though a double
    // could hold it.
    QTest::newRow("below float") << U("1e-50") << 0.0f;
    QTest::newRow("-below float") << U("-1e-50") << -0.0f;
    QTest::newRow("full-width") << U("－９．５") << -9.5f;
}

void TestNumeric::singleValue() {
    QFETCH(QString, text);
    QFETCH(float, value);
    const std::optional<float> v = SingleValue(text);
    QVERIFY(v.has_value());
    // Nine significant digits are enough to tell any two floats apart in the failure text.
    QVERIFY2(Same(*v, value), qPrintable(QString::number(*v, 'g', 9)));
}

// down goes toward minus infinity, not toward zero, so -8.9 gives -9. halfEven sends ties to the
// even neighbour: 2.5 gives 2 and 3.5 gives 4.
void TestNumeric::rounding_data() {
    QTest::addColumn<double>("v");
    QTest::addColumn<double>("down");
    QTest::addColumn<double>("halfEven");
    QTest::newRow("3.7") << 3.7 << 3.0 << 4.0;
    QTest::newRow("-0.5") << -0.5 << -1.0 << 0.0;
    QTest::newRow("3.5") << 3.5 << 3.0 << 4.0;
    QTest::newRow("2.5") << 2.5 << 2.0 << 2.0;
    QTest::newRow("50.5") << 50.5 << 50.0 << 50.0;
    QTest::newRow("51.5") << 51.5 << 51.0 << 52.0;
    QTest::newRow("60000.7") << 60000.7 << 60000.0 << 60001.0;
    QTest::newRow("-2.5") << -2.5 << -3.0 << -2.0;
    QTest::newRow("-3.5") << -3.5 << -4.0 << -4.0;
    QTest::newRow("8.9") << 8.9 << 8.0 << 9.0;
    QTest::newRow("-8.9") << -8.9 << -9.0 << -9.0;
    QTest::newRow("0") << 0.0 << 0.0 << 0.0;
    // Adding 0.5 to this value rounds up to 1.0 in double, so rounding by "add a half and take the
    // floor" would give 1.
    QTest::newRow("largest below 0.5") << 0.49999999999999994 << 0.0 << 0.0;
    // Doubles from 2^52 up are whole numbers and must come back unchanged. Adding 0.5 here would
    // be a tie that moves the value to 2^52 + 2.
    QTest::newRow("2^52 + 1") << 4503599627370497.0 << 4503599627370497.0 << 4503599627370497.0;
    QTest::newRow("2^52 + 0.5") << 4503599627370496.5 << 4503599627370496.0 << 4503599627370496.0;
    // Far outside any integer type, so the rounding cannot go through an integer conversion.
    QTest::newRow("1e300") << 1e300 << 1e300 << 1e300;
    QTest::newRow("-inf") << -kInf << -kInf << -kInf;
}

// The rounding mode must not matter: each row is checked under all four.
static const int kRoundingModes[] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};

void TestNumeric::rounding() {
    QFETCH(double, v);
    QFETCH(double, down);
    QFETCH(double, halfEven);
    for (int mode : kRoundingModes) {
        std::fesetround(mode);
        const double d = RoundDown(v);
        const double h = RoundHalfEven(v);
        // Restored before the checks because a failing QVERIFY2 returns at once and would leave
        // the mode set for later tests. It also keeps the number formatting in the usual mode.
        std::fesetround(FE_TONEAREST);
        QVERIFY2(d == down, qPrintable(QString::number(d, 'g', 17)));
        // Plain == is used, so -0.5 may round to either zero.
        QVERIFY2(h == halfEven, qPrintable(QString::number(h, 'g', 17)));
    }
}

void TestNumeric::singleRounding_data() {
    QTest::addColumn<float>("v");
    QTest::addColumn<float>("halfEven");
    QTest::newRow("0.5") << 0.5f << 0.0f;
    QTest::newRow("1.5") << 1.5f << 2.0f;
    QTest::newRow("-2.5") << -2.5f << -2.0f;
    // The product is exactly 12.5, a tie that goes down to the even 12.
    QTest::newRow("0.125 x 100") << 0.125f * 100.0f << 12.0f;
    QTest::newRow("9.999 x 100") << 9.999f * 100.0f << 1000.0f;
    QTest::newRow("largest below 0.5") << 0.49999997f << 0.0f;
    QTest::newRow("-65535.5") << -65535.5f << -65536.0f;
    QTest::newRow("2^23 + 1") << 8388609.0f << 8388609.0f;
    // Floats from 2^23 up have no fraction bits, so the literal itself is already 8388608 before
    // it is rounded.
    QTest::newRow("2^23 + 0.5") << 8388608.5f << 8388608.0f;
    QTest::newRow("inf") << kInfF << kInfF;
}

void TestNumeric::singleRounding() {
    QFETCH(float, v);
    QFETCH(float, halfEven);
    for (int mode : kRoundingModes) {
        std::fesetround(mode);
        const float h = RoundHalfEven(v);
        std::fesetround(FE_TONEAREST);
        QVERIFY2(h == halfEven, qPrintable(QString::number(h, 'g', 9)));
    }
}

// The rows around 255 test the limit, and the large ones test wrapping: cut down to its low bits,
// 256 or 2^32 would pass for 0. Converting an out-of-range double to an integer is undefined in
// C++, so the range has to be settled before the cast.
void TestNumeric::toByte_data() {
    QTest::addColumn<double>("v");
    QTest::addColumn<bool>("fits");
    QTest::addColumn<int>("byte");
    QTest::newRow("0") << 0.0 << true << 0;
    QTest::newRow("-0.0") << -0.0 << true << 0;
    QTest::newRow("7") << 7.0 << true << 7;
    QTest::newRow("255") << 255.0 << true << 255;
    QTest::newRow("256") << 256.0 << false << 0;
    QTest::newRow("300") << 300.0 << false << 0;
    QTest::newRow("-1") << -1.0 << false << 0;
    QTest::newRow("2^32") << 4294967296.0 << false << 0;
    QTest::newRow("1e19") << 1e19 << false << 0;
    QTest::newRow("1e300") << 1e300 << false << 0;
    QTest::newRow("-1e300") << -1e300 << false << 0;
    QTest::newRow("inf") << kInf << false << 0;
    QTest::newRow("-inf") << -kInf << false << 0;
    // NaN makes every ordered comparison false, so a test that only rejects values below 0 or
    // above 255 would let it through.
    QTest::newRow("NaN") << kNaN << false << 0;
}

void TestNumeric::toByte() {
    QFETCH(double, v);
    QFETCH(bool, fits);
    QFETCH(int, byte);
    const std::optional<std::uint8_t> b = ToByte(v);
    QCOMPARE(b.has_value(), fits);
    // The byte column of a row that does not fit is a filler and is not compared.
    if (fits)
        QCOMPARE(int(*b), byte);
}

QTEST_APPLESS_MAIN(TestNumeric)
#include "test_numeric.moc"
