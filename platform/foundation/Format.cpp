/*
 * Turns values held in a QVariant into text by .NET-style format strings, with the separators,
 * signs and patterns of a given QLocale. Composite text such as "{0,8:F2}" is scanned first, and
 * each item goes with its own format to a step that picks a formatter by the value's type. Finite
 * numbers are first reduced to a decimal digit string with a scale, so rounding and padding work
 * on characters and not on binary floating point. The code that writes fixed digits after the
 * point expects a number that was already rounded. Formats that the parsers reject end in a
 * FormatException, which drops the partly built text.
 */
#include "platform/foundation/Format.h"

#include "platform/foundation/TimeSpan.h"

#include <QDate>
#include <QDateTime>
#include <QMetaEnum>
#include <QRegularExpression>
#include <QTime>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

namespace platform {

namespace {

// Being noreturn matters to callers: the default case of FormatStandard, for example, ends with
// this call and has no return value after it.
[[noreturn]] void Fail(const QString& why)
{
    throw FormatException(QStringLiteral("Input string was not in a correct format: %1").arg(why));
}

// A decimal number as digits and the position of the decimal point: value = 0.DIGITS x 10^scale.
// "12345" with scale 3 is 123.45; zero has no digits.
struct Number {
    bool negative = false;
    std::string digits;
    int scale = 0;

    bool IsZero() const { return digits.empty(); }
    // Brings the digits to one normal form, with no zero at either end, which IsZero depends on:
    // zero is recognised by an empty string alone. Trailing zeros can go without touching the
    // scale, because the digits stand after an implied point.
    void Trim()
    {
        while (!digits.empty() && digits.back() == '0')
            digits.pop_back();
        size_t lead = 0;
        while (lead < digits.size() && digits[lead] == '0')
            ++lead;
        digits.erase(0, lead);
        // A leading zero holds a decimal place, so removing it must lower the scale by one. "0012"
        // with scale 3 is 1.2, and becomes "12" with scale 1, still 1.2.
        scale -= static_cast<int>(lead);
        if (digits.empty())
            scale = 0;
    }
};

// The scale is taken from the full digit count before trimming, so the zeros cut off are not lost:
// 1200 gives "12" with scale 4, and IntegerDigits puts the two zeros back.
Number FromUnsigned(unsigned long long v, bool negative)
{
    Number n;
    n.negative = negative;
    n.digits = std::to_string(v);
    n.scale = static_cast<int>(n.digits.size());
    n.Trim();
    if (n.digits.empty())
        n.negative = false;
    return n;
}

Number FromSigned(long long v)
{
    // Negates in unsigned arithmetic, since the lowest long long has no positive counterpart and a
    // signed negation of it would overflow.
    unsigned long long magnitude = v < 0 ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    return FromUnsigned(magnitude, v < 0);
}

// Parses "d.ddde+XX" (or "de+XX") as written by printf or to_chars in scientific form.
Number FromScientific(const char* text, bool negative)
{
    // "1.2345e+02" yields the digits "12345" and exponent 2, so the scale is 3 and the value
    // 123.45.
    Number n;
    n.negative = negative;
    const char* p = text;
    // Skips whatever is not a digit, so the decimal separator that printf writes for the current C
    // locale makes no difference.
    for (; *p && *p != 'e' && *p != 'E'; ++p)
        if (*p >= '0' && *p <= '9')
            n.digits.push_back(*p);
    int exponent = *p ? std::atoi(p + 1) : 0;
    // Scientific form has one digit before the point, while Number has none, hence the exponent
    // plus one.
    n.scale = exponent + 1;
    n.Trim();
    return n;
}

// `precision` significant digits, or the shortest text that reads back as the same value
// when `precision` is 0.
Number FromDouble(double v, int precision, bool isFloat)
{
    // The sign is kept apart because FromScientific reads digits only and would drop a minus.
    // signbit also reports negative zero, which is cleared again at the end so that zero never
    // carries a sign.
    bool negative = std::signbit(v);
    double magnitude = std::fabs(v);
    char buffer[64];
    if (precision <= 0) {
        // The shortest text depends on the type: as a float, 0.1f reads "1e-01", but widened to
        // double it would show the digits of 0.10000000149. One byte of the buffer is held back
        // because to_chars writes no terminator, and FromScientific needs one.
        std::to_chars_result r = isFloat
            ? std::to_chars(buffer, buffer + sizeof buffer - 1, static_cast<float>(magnitude), std::chars_format::scientific)
            : std::to_chars(buffer, buffer + sizeof buffer - 1, magnitude, std::chars_format::scientific);
        *r.ptr = '\0';
    } else {
        // %e prints one digit before the point, so asking for precision - 1 after it gives the
        // wanted count of significant digits.
        std::snprintf(buffer, sizeof buffer, "%.*e", precision - 1, magnitude);
    }
    Number n = FromScientific(buffer, negative);
    if (n.IsZero())
        n.negative = false;
    return n;
}

// Rounds to `decimals` digits after the point, half away from zero.
void RoundTo(Number& n, int decimals)
{
    // The number of leading digits that survive. 123.45 is "12345" with scale 3, so one decimal
    // keeps 4 digits. It is computed in long long so that a large scale plus decimals cannot
    // overflow.
    long long keep = static_cast<long long>(n.scale) + decimals;
    // A negative count means that even the first digit lies more than one place below the last one
    // kept, so the value cannot round up. 0.0009 to two decimals has keep -1 and becomes zero. The
    // scale is reset too, as IntegerDigits would otherwise pad an empty number with zeros.
    if (keep < 0 || n.digits.empty()) {
        n.digits.clear();
        n.scale = 0;
        return;
    }
    if (keep >= static_cast<long long>(n.digits.size()))
        return;
    // The first dropped digit alone decides, which is enough for half away from zero because the
    // sign is stored separately. keep may be 0 here: 0.005 to two decimals looks at the "5"
    // itself.
    bool up = n.digits[static_cast<size_t>(keep)] >= '5';
    n.digits.resize(static_cast<size_t>(keep));
    if (up) {
        int i = static_cast<int>(n.digits.size()) - 1;
        while (i >= 0 && n.digits[static_cast<size_t>(i)] == '9') {
            n.digits[static_cast<size_t>(i)] = '0';
            --i;
        }
        // The carry ran past the first digit, so a new leading 1 is added and the point moves
        // right. 9.99 to one decimal goes from "99" to "00" to "100" with scale 2, which trims to
        // "1" and is 10. With keep 0 there are no digits left, and 0.005 becomes "1" with scale
        // -1, or 0.01.
        if (i < 0) {
            n.digits.insert(n.digits.begin(), '1');
            ++n.scale;
        } else {
            ++n.digits[static_cast<size_t>(i)];
        }
    }
    n.Trim();
}

// Rounds to `significant` digits in all.
void RoundSignificant(Number& n, int significant)
{
    // The decimals passed on may be negative, which rounds to the left of the point: 123.45 to 2
    // digits calls RoundTo with -1 and leaves "12" with scale 3, or 120.
    if (!n.IsZero())
        RoundTo(n, significant - n.scale);
}

std::string IntegerDigits(const Number& n)
{
    // A value below one gives an empty string, not "0". Callers choose what to show, which is how
    // the pattern "#.##" can print 0.5 as ".5".
    if (n.scale <= 0)
        return {};
    std::string s = n.digits.substr(0, static_cast<size_t>(std::min<int>(n.scale, static_cast<int>(n.digits.size()))));
    // Restores the zeros that Trim removed: "12" with scale 4 becomes "1200".
    s.append(static_cast<size_t>(std::max(0, n.scale - static_cast<int>(n.digits.size()))), '0');
    return s;
}

std::string FractionDigits(const Number& n)
{
    std::string s;
    // A negative scale stands for zeros between the point and the first digit: "5" with scale -2
    // gives "005", the fraction of 0.005.
    if (n.scale < 0)
        s.append(static_cast<size_t>(-n.scale), '0');
    if (static_cast<int>(n.digits.size()) > n.scale)
        s.append(n.digits.substr(static_cast<size_t>(std::max(0, n.scale))));
    return s;
}

QString Grouped(const std::string& digits, const QLocale& locale, bool group)
{
    QString out;
    int count = static_cast<int>(digits.size());
    for (int i = 0; i < count; ++i) {
        out += QLatin1Char(digits[static_cast<size_t>(i)]);
        // Groups are counted from the right end, so the first one may be short: 1234567 gets
        // separators after the 1 and after the 4.
        int fromRight = count - 1 - i;
        if (group && fromRight > 0 && fromRight % 3 == 0)
            out += locale.groupSeparator();
    }
    return out;
}

// Fixed-point text of a rounded number: integer part (at least "0"), optional grouping and
// exactly `decimals` fraction digits.
QString FixedText(const Number& n, int decimals, const QLocale& locale, bool group)
{
    std::string integer = IntegerDigits(n);
    if (integer.empty())
        integer = "0";
    QString out = Grouped(integer, locale, group);
    if (decimals > 0) {
        std::string fraction = FractionDigits(n);
        // Pads with zeros, but would also cut extra digits without rounding them, so callers run
        // RoundTo with the same number of decimals first.
        fraction.resize(static_cast<size_t>(decimals), '0');
        out += locale.decimalPoint();
        out += QString::fromLatin1(fraction.c_str());
    }
    return out;
}

QString WithSign(const Number& n, const QString& text, const QLocale& locale)
{
    // The zero test comes after rounding in the callers, so -0.001 with two decimals prints as
    // 0.00 without a minus.
    return n.negative && !n.IsZero() ? locale.negativeSign() + text : text;
}

QString ExponentText(int exponent, int minDigits, bool plusSign, QChar letter)
{
    QString digits = QString::number(std::abs(exponent)).rightJustified(minDigits, QLatin1Char('0'));
    QString sign = exponent < 0 ? QStringLiteral("-") : (plusSign ? QStringLiteral("+") : QString());
    return QString(letter) + sign + digits;
}

QString ScientificText(const Number& n, int decimals, bool trimZeros, int expDigits, QChar letter, const QLocale& locale)
{
    // Zero has no digits, so a "0" stands in; the code below takes the first character and the
    // rest after it without further checks.
    std::string digits = n.digits.empty() ? std::string("0") : n.digits;
    int exponent = n.IsZero() ? 0 : n.scale - 1;
    std::string fraction = digits.substr(1);
    // When zeros are trimmed, decimals is not used and the digits are written as they are.
    // Otherwise the caller must have rounded to decimals + 1 significant digits, or the resize
    // would cut some off.
    if (!trimZeros)
        fraction.resize(static_cast<size_t>(decimals), '0');
    QString out = QString(QLatin1Char(digits[0]));
    if (!fraction.empty())
        out += locale.decimalPoint() + QString::fromLatin1(fraction.c_str());
    return out + ExponentText(exponent, expDigits, true, letter);
}

// The general form: fixed unless the exponent is large or very small.
QString GeneralText(const Number& n, int precision, QChar letter, const QLocale& locale)
{
    if (n.IsZero())
        return QStringLiteral("0");
    // The scale is one more than the scientific exponent. 0.0001 has scale -3 and stays fixed,
    // 0.00001 has scale -4 and turns into 1E-05. At the other end, a precision of 15 writes 15
    // integer digits in full and moves to an exponent from the 16th.
    if (n.scale > precision || n.scale < -3)
        return ScientificText(n, 0, true, 2, letter, locale);
    std::string integer = IntegerDigits(n);
    std::string fraction = FractionDigits(n);
    QString out = integer.empty() ? QStringLiteral("0") : QString::fromLatin1(integer.c_str());
    if (!fraction.empty())
        out += locale.decimalPoint() + QString::fromLatin1(fraction.c_str());
    return out;
}

// A standard format is one letter with an optional precision of up to two digits.
bool ParseStandard(const QString& format, QChar& letter, int& precision)
{
    // Returning false is not an error: it sends the text to FormatCustom. "0.00" fails the letter
    // test and is a pattern, while "F2" is a standard format.
    if (format.isEmpty() || format.size() > 3 || !format[0].isLetter() || format[0].unicode() > 127)
        return false;
    for (qsizetype i = 1; i < format.size(); ++i)
        if (!format[i].isDigit() || format[i].unicode() > 127)
            return false;
    letter = format[0];
    // -1 means that no precision was given, which is different from an explicit 0: "F" shows two
    // decimals and "F0" shows none.
    precision = format.size() > 1 ? format.mid(1).toInt() : -1;
    return true;
}

// Carries one number in several forms, because the formats read different ones: X takes raw and
// bits, F and E on a floating-point value start again from real, and G without a precision uses
// number.
struct NumericValue {
    Number number;      // exact for integers, the value's own digits for floating point
    bool isInteger = false;
    bool isFloat = false;
    double real = 0;    // floating-point value, for the formats that need it
    unsigned long long raw = 0; // two's complement bits of an integer, for X
    int bits = 64;
};

QString FormatCustom(NumericValue value, const QString& format, const QLocale& locale);

QString FormatStandard(const NumericValue& value, QChar letter, int precision, const QLocale& locale)
{
    const char upper = static_cast<char>(letter.toUpper().toLatin1());
    Number n = value.number;
    // R and G keep the shortest digits; the others must round the stored value. The double nearest
    // to 2.675 is slightly below it, so F2 gives 2.67 here, while rounding the shortest digits
    // "2675" would give 2.68.
    if (!value.isInteger && upper != 'R' && upper != 'G') {
        // Fixed and scientific forms are rounded from the value's exact digits.
        n = FromDouble(value.real, 40, false);
    }
    switch (upper) {
    case 'D': {
        if (!value.isInteger)
            Fail(QStringLiteral("format D needs an integer"));
        std::string digits = IntegerDigits(n);
        // Precision counts digits without the sign, so D5 of -42 is -00042. The cast to int is
        // needed because precision may be -1, which an unsigned comparison would turn into a huge
        // number.
        if (static_cast<int>(digits.size()) < precision)
            digits.insert(0, static_cast<size_t>(precision) - digits.size(), '0');
        if (digits.empty())
            digits = "0";
        return WithSign(n, QString::fromLatin1(digits.c_str()), locale);
    }
    case 'X': {
        if (!value.isInteger)
            Fail(QStringLiteral("format X needs an integer"));
        unsigned long long bits = value.raw;
        // raw is sign-extended to 64 bits, so the mask cuts it to the width of the original type:
        // a 32-bit -1 prints as FFFFFFFF. 64 bits are left out because shifting by the full width
        // is undefined.
        if (value.bits < 64)
            bits &= (1ull << value.bits) - 1;
        QString hex = QString::number(bits, 16);
        if (letter.isUpper())
            hex = hex.toUpper();
        return hex.rightJustified(std::max(precision, 0), QLatin1Char('0'));
    }
    case 'F':
    case 'N': {
        int decimals = precision < 0 ? 2 : precision;
        RoundTo(n, decimals);
        return WithSign(n, FixedText(n, decimals, locale, upper == 'N'), locale);
    }
    case 'P': {
        int decimals = precision < 0 ? 2 : precision;
        // Raising the scale by 2 multiplies by 100 without any floating-point error, and must come
        // before rounding: 0.1234 becomes 12.34. For zero, RoundTo puts the scale back to 0.
        n.scale += 2;
        RoundTo(n, decimals);
        return WithSign(n, FixedText(n, decimals, locale, true) + locale.percent(), locale);
    }
    case 'C': {
        int decimals = precision < 0 ? 2 : precision;
        RoundTo(n, decimals);
        Number magnitude = n;
        magnitude.negative = false;
        // Rounds in decimal first, then reads the text back as a double, because toCurrencyString
        // takes a number. The C locale without grouping keeps the text readable for strtod. The
        // sign goes in with the number, so the locale decides where it stands.
        double rounded = std::strtod(FixedText(magnitude, decimals, QLocale::c(), false).toLatin1().constData(), nullptr);
        return locale.toCurrencyString(n.negative && !n.IsZero() ? -rounded : rounded, locale.currencySymbol(), decimals);
    }
    case 'E': {
        int decimals = precision < 0 ? 6 : precision;
        // One digit goes before the point, so decimals + 1 are kept: E2 of 12345.678 keeps "123"
        // and prints 1.23E+004.
        RoundSignificant(n, decimals + 1);
        return WithSign(n, ScientificText(n, decimals, false, 3, letter.isUpper() ? QLatin1Char('E') : QLatin1Char('e'), locale), locale);
    }
    case 'G':
    case 'R': {
        QChar e = letter.isUpper() ? QLatin1Char('E') : QLatin1Char('e');
        if (value.isInteger) {
            if (precision > 0)
                RoundSignificant(n, precision);
            // With no precision an integer has no upper limit and is written out in full. With
            // one, a longer number takes an exponent: G2 of 1234 is rounded to "12" with scale 4
            // and prints as 1.2E+03.
            int limit = precision > 0 ? precision : std::numeric_limits<int>::max();
            return WithSign(n, GeneralText(n, limit, e, locale), locale);
        }
        // This limit decides between fixed and exponent form and does no rounding, so 0.1 + 0.2
        // still shows all of 0.30000000000000004.
        int defaultPrecision = value.isFloat ? 7 : 15;
        // A precision of 0 counts as none, and R on a floating-point value ignores any precision,
        // since it has to keep the digits that read back as the same value.
        if (precision > 0 && upper == 'G') {
            n = FromDouble(value.real, precision, value.isFloat);
            return WithSign(n, GeneralText(n, precision, e, locale), locale);
        }
        return WithSign(n, GeneralText(n, defaultPrecision, e, locale), locale);
    }
    default:
        Fail(QStringLiteral("unknown numeric format \"%1\"").arg(QString(letter)));
    }
}

// Custom numeric patterns: 0 and # digit places, one decimal point, "," grouping (between
// digit places) or scaling by 1000 (right before the point or the end), % and per-mille,
// quoted and escaped literals, and up to three sections for positive;negative;zero.
QString FormatCustom(NumericValue value, const QString& format, const QLocale& locale)
{
    // Sections, split on unquoted ';'.
    QStringList sections;
    {
        QString current;
        QChar quote;
        for (qsizetype i = 0; i < format.size(); ++i) {
            QChar c = format[i];
            if (!quote.isNull()) {
                if (c == quote)
                    quote = QChar();
                // Quotes and backslashes stay in the section text, because the two passes below
                // parse them again to tell literals from digit places.
                current += c;
            } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
                quote = c;
                current += c;
            } else if (c == QLatin1Char('\\') && i + 1 < format.size()) {
                current += c;
                current += format[++i];
            } else if (c == QLatin1Char(';')) {
                sections.push_back(current);
                current.clear();
            } else {
                current += c;
            }
        }
        // The second pass relies on this check: it looks up the closing quote and continues from
        // that position without testing whether one was found.
        if (!quote.isNull())
            Fail(QStringLiteral("unterminated quote in \"%1\"").arg(format));
        sections.push_back(current);
    }

    // Floating-point values are cut to 15 or 7 significant digits first, unlike in the F format:
    // 2.675 becomes "2675", so "0.00" prints 2.68.
    Number n = value.isInteger ? value.number : FromDouble(value.real, value.isFloat ? 7 : 15, value.isFloat);
    QString section = sections[0];
    bool signInSection = false;
    // An empty section counts as absent, and the first one is used in its place.
    if (n.IsZero() && sections.size() >= 3 && !sections[2].isEmpty()) {
        section = sections[2];
    } else if (n.negative && sections.size() >= 2 && !sections[1].isEmpty()) {
        section = sections[1];
        // The negative section is expected to show the sign in its own way, so no minus is added
        // later: "0;(0)" prints -5 as (5).
        signInSection = true;
    }

    // First pass: the shape of the number part.
    int intPlaces = 0, firstZero = -1, decPlaces = 0, lastZero = 0, scaleShift = 0, pendingCommas = 0;
    bool seenPoint = false, grouping = false;
    for (qsizetype i = 0; i < section.size(); ++i) {
        QChar c = section[i];
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            qsizetype end = section.indexOf(c, i + 1);
            i = end < 0 ? section.size() : end;
            continue;
        }
        if (c == QLatin1Char('\\')) {
            ++i;
            continue;
        }
        if (c == QLatin1Char('0') || c == QLatin1Char('#')) {
            if (seenPoint) {
                ++decPlaces;
                if (c == QLatin1Char('0'))
                    lastZero = decPlaces;
            } else {
                // A comma means nothing until the next character of interest is known. Another
                // digit place makes it grouping, as in "#,##0"; the point or the end of the
                // section makes it a division by 1000.
                if (pendingCommas > 0)
                    grouping = true;
                pendingCommas = 0;
                // Remembers the place of the first 0, because all integer places from there on
                // must be filled, even those written as #.
                if (c == QLatin1Char('0') && firstZero < 0)
                    firstZero = intPlaces;
                ++intPlaces;
            }
        } else if (c == QLatin1Char(',')) {
            if (!seenPoint && intPlaces > 0)
                ++pendingCommas;
        } else if (c == QLatin1Char('.')) {
            if (!seenPoint) {
                scaleShift -= 3 * pendingCommas;
                pendingCommas = 0;
                seenPoint = true;
            }
        } else if (c == QLatin1Char('%')) {
            scaleShift += 2;
        } else if (c == QChar(0x2030)) {
            scaleShift += 3;
        }
    }
    // Commas still pending here had no digit place or point after them. "0,," leaves two, so the
    // shift is -6 and 1234567 prints as 1.
    scaleShift -= 3 * pendingCommas;

    if (!n.IsZero())
        n.scale += scaleShift;
    RoundTo(n, decPlaces);

    std::string integer = IntegerDigits(n);
    // "#,##0" has 4 places with the first 0 at index 3, so at least one digit is shown. With no 0
    // at all the minimum is 0 and an integer part of zero vanishes.
    int minInt = firstZero < 0 ? 0 : intPlaces - firstZero;
    if (static_cast<int>(integer.size()) < minInt)
        integer.insert(0, static_cast<size_t>(minInt) - integer.size(), '0');
    std::string fraction = FractionDigits(n);
    fraction.resize(static_cast<size_t>(decPlaces), '0');
    int shown = decPlaces;
    // Drops trailing zeros down to the last 0 place, which must stay. 1.5 in "0.0##" starts as
    // "500" and ends with one digit shown.
    while (shown > lastZero && fraction[static_cast<size_t>(shown - 1)] == '0')
        --shown;

    // Second pass: write it.
    QString out;
    const int digitCount = static_cast<int>(integer.size());
    int intIndex = 0, decIndex = 0;
    auto emitDigit = [&](int index) {
        out += QLatin1Char(integer[static_cast<size_t>(index)]);
        int fromRight = digitCount - 1 - index;
        if (grouping && fromRight > 0 && fromRight % 3 == 0)
            out += locale.groupSeparator();
    };
    bool pointDone = false;
    for (qsizetype i = 0; i < section.size(); ++i) {
        QChar c = section[i];
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            qsizetype end = section.indexOf(c, i + 1);
            out += section.mid(i + 1, end - i - 1);
            i = end;
            continue;
        }
        if (c == QLatin1Char('\\')) {
            if (i + 1 < section.size())
                out += section[++i];
            continue;
        }
        if ((c == QLatin1Char('0') || c == QLatin1Char('#')) && !pointDone) {
            int fromRight = intPlaces - 1 - intIndex;
            // The first digit place also writes the digits for which the pattern has no place. For
            // 1234567 in "#,##0", three places follow, so the first one writes 1234 and the others
            // 5, 6 and 7. With fewer digits than places the loop writes nothing, and later places
            // start once their position has a digit.
            if (intIndex == 0) {
                for (int d = 0; d < digitCount - fromRight; ++d)
                    emitDigit(d);
            } else if (fromRight < digitCount) {
                emitDigit(digitCount - 1 - fromRight);
            }
            ++intIndex;
        } else if (c == QLatin1Char('0') || c == QLatin1Char('#')) {
            if (decIndex < shown)
                out += QLatin1Char(fraction[static_cast<size_t>(decIndex)]);
            ++decIndex;
        } else if (c == QLatin1Char('.') && !pointDone) {
            // A pattern such as ".00" has no integer place to write the digits, so they are put
            // out just before the point: 12.5 gives 12.50.
            if (intPlaces == 0)
                for (int d = 0; d < digitCount; ++d)
                    emitDigit(d);
            pointDone = true;
            // The point is left out when no fraction digits remain, so "0.##" prints 3 as "3" and
            // not as "3.".
            if (shown > 0)
                out += locale.decimalPoint();
        } else if (c == QLatin1Char(',')) {
            // grouping or scaling, handled above
        } else if (c == QLatin1Char('%')) {
            out += locale.percent();
        } else {
            out += c;
        }
    }
    // A value that rounds to zero shows no sign ("-0" helps no one).
    bool negative = n.negative && !n.IsZero() && !signInSection;
    // The minus goes before the whole section, literals included: "$0" prints -5 as -$5.
    return negative ? locale.negativeSign() + out : out;
}

QString FormatNumber(const NumericValue& value, const QString& format, const QLocale& locale)
{
    // Infinity and NaN have no decimal digits, so they must be answered before any formatter tries
    // to read some. The format is ignored for them.
    if (!value.isInteger && !std::isfinite(value.real)) {
        if (std::isnan(value.real))
            return QStringLiteral("NaN");
        return value.real < 0 ? locale.negativeSign() + QStringLiteral("\u221E") : QStringLiteral("\u221E");
    }
    QChar letter;
    int precision = -1;
    if (format.isEmpty())
        return FormatStandard(value, QLatin1Char('G'), -1, locale);
    if (ParseStandard(format, letter, precision))
        return FormatStandard(value, letter, precision, locale);
    return FormatCustom(value, format, locale);
}

// ---- dates and times ----

QString DateSeparator(const QLocale& locale)
{
    // Takes the first character of the locale's short date that is neither a pattern letter nor a
    // quote: "." from "dd.MM.yyyy". The slash is the fallback when there is none.
    for (QChar c : locale.dateFormat(QLocale::ShortFormat))
        if (!c.isLetter() && c != QLatin1Char('\''))
            return QString(c);
    return QStringLiteral("/");
}

QString ShortDatePattern(const QLocale& locale)
{
    // Four-digit years: "9/26/2012", as the platform's short date shows them.
    QString pattern = locale.dateFormat(QLocale::ShortFormat);
    // The test is needed because the replacement would also match inside "yyyy" and double it to
    // eight letters.
    if (!pattern.contains(QLatin1String("yyyy")))
        pattern.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    return pattern;
}

QString LongTimePattern(const QLocale& locale)
{
    // Qt's long time pattern ends with the time zone, which the platform's does not show.
    QString pattern = locale.timeFormat(QLocale::LongFormat);
    pattern.remove(QRegularExpression(QStringLiteral("\\s*\\bt+\\b")));
    return pattern.trimmed();
}

// Converts a .NET custom date-time pattern into a Qt one.
QString QtPattern(const QString& pattern, const QLocale& locale)
{
    QString out;
    QString literal;
    // Literal text is collected and written in one quoted piece before the next pattern letter, so
    // that Qt does not read its letters as date fields. A quote inside it is doubled, which is how
    // Qt escapes it.
    auto flush = [&] {
        if (literal.isEmpty())
            return;
        out += QLatin1Char('\'') + QString(literal).replace(QLatin1String("'"), QLatin1String("''")) + QLatin1Char('\'');
        literal.clear();
    };
    // Each case moves i forward itself, by the run of equal letters or by the literal it used.
    // With "." as the date separator, "dd/MM HH:mm" turns into dd'.'MM' 'HH':'mm.
    for (qsizetype i = 0; i < pattern.size();) {
        QChar c = pattern[i];
        qsizetype run = 1;
        while (i + run < pattern.size() && pattern[i + run] == c)
            ++run;
        const char ch = static_cast<char>(c.unicode() < 128 ? c.toLatin1() : 0);
        switch (ch) {
        case 'd': case 'M': case 'm': case 's': case 'H': case 'h': {
            flush();
            // Longer runs are clamped to the longest form that Qt knows, four letters for days and
            // months and two for the rest, while i still skips the whole run.
            qsizetype take = std::min<qsizetype>(run, (ch == 'd' || ch == 'M') ? 4 : 2);
            out += QString(take, c);
            i += run;
            continue;
        }
        case 'y':
            flush();
            out += run == 2 ? QStringLiteral("yy") : QStringLiteral("yyyy");
            i += run;
            continue;
        case 'f': case 'F':
            flush();
            out += QStringLiteral("zzz");
            i += run;
            continue;
        case 't':
            flush();
            out += QStringLiteral("AP");
            i += run;
            continue;
        case 'g':
            i += run; // era: not shown
            continue;
        case ':':
            literal += QLatin1Char(':');
            ++i;
            continue;
        case '/':
            literal += DateSeparator(locale);
            ++i;
            continue;
        case '\'': case '"': {
            qsizetype end = pattern.indexOf(c, i + 1);
            if (end < 0)
                Fail(QStringLiteral("unterminated quote in \"%1\"").arg(pattern));
            literal += pattern.mid(i + 1, end - i - 1);
            i = end + 1;
            continue;
        }
        case '\\':
            if (i + 1 < pattern.size())
                literal += pattern[i + 1];
            // May step past the end when the backslash is the last character; the loop condition
            // then stops.
            i += 2;
            continue;
        case '%':
            // The percent sign is needed because FormatDateTime takes a single letter as a
            // standard format: "d" is the short date, while "%d" reaches this code and gives the
            // day number.
            ++i; // "%d": a one-letter custom pattern
            continue;
        default:
            literal += c;
            ++i;
        }
    }
    flush();
    return out;
}

QString FormatDateTime(const QDateTime& value, const QString& format, const QLocale& locale, bool hasDate, bool hasTime)
{
    QString pattern;
    if (format.isEmpty()) {
        // hasDate and hasTime matter here alone: with no format given they choose which parts to
        // show. An explicit format is followed as written, even for a plain date or time.
        pattern = hasDate && hasTime ? ShortDatePattern(locale) + QLatin1Char(' ') + LongTimePattern(locale)
                  : hasDate          ? ShortDatePattern(locale)
                                     : LongTimePattern(locale);
    } else if (format.size() == 1) {
        switch (format[0].toLatin1()) {
        case 'd': pattern = ShortDatePattern(locale); break;
        case 'D': pattern = locale.dateFormat(QLocale::LongFormat); break;
        case 't': pattern = locale.timeFormat(QLocale::ShortFormat); break;
        case 'T': pattern = LongTimePattern(locale); break;
        case 'f': pattern = locale.dateFormat(QLocale::LongFormat) + QLatin1Char(' ') + locale.timeFormat(QLocale::ShortFormat); break;
        case 'F': pattern = locale.dateFormat(QLocale::LongFormat) + QLatin1Char(' ') + LongTimePattern(locale); break;
        case 'g': pattern = ShortDatePattern(locale) + QLatin1Char(' ') + locale.timeFormat(QLocale::ShortFormat); break;
        case 'G': pattern = ShortDatePattern(locale) + QLatin1Char(' ') + LongTimePattern(locale); break;
        // The forms for s, u and o return at once and so do not pass through the locale; u also
        // converts to UTC first, as its Z promises.
        case 's': return value.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
        case 'u': return value.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QLatin1Char('Z');
        case 'o': case 'O': return value.toString(Qt::ISODateWithMs);
        case 'M': case 'm': pattern = QStringLiteral("MMMM d"); break;
        case 'Y': case 'y': pattern = QStringLiteral("MMMM yyyy"); break;
        default: Fail(QStringLiteral("unknown date format \"%1\"").arg(format));
        }
    } else {
        pattern = QtPattern(format, locale);
    }
    return locale.toString(value, pattern);
}

// ---- time spans ----

QString FormatTimeSpan(TimeSpan span, const QString& format, const QLocale& locale)
{
    using std::chrono::duration_cast;
    const bool negative = span.count() < 0;
    // The magnitude in ticks; the most negative span has no positive twin, so go unsigned.
    const unsigned long long ticks = negative ? 0ull - static_cast<unsigned long long>(span.count())
                                              : static_cast<unsigned long long>(span.count());
    // Ticks are 100 nanoseconds, ten million to a second, which is why a fraction needs exactly
    // seven digits. Each field below is taken from the total and reduced by its own modulus; days
    // have none and carry the rest.
    const unsigned long long perSecond = 10'000'000ull;
    const unsigned long long days = ticks / (perSecond * 86400);
    const unsigned hours = static_cast<unsigned>(ticks / (perSecond * 3600) % 24);
    const unsigned minutes = static_cast<unsigned>(ticks / (perSecond * 60) % 60);
    const unsigned seconds = static_cast<unsigned>(ticks / perSecond % 60);
    const unsigned fraction = static_cast<unsigned>(ticks % perSecond);
    auto two = [](unsigned v) { return QString::number(v).rightJustified(2, QLatin1Char('0')); };
    auto seven = [&] { return QString::number(fraction).rightJustified(7, QLatin1Char('0')); };
    const QString sign = negative ? QStringLiteral("-") : QString();

    // One day, 2 h, 3 min and 4.5 s prints as 1.02:03:04.5000000. Days and fraction appear only
    // when not zero, and the point does not depend on the locale.
    if (format.isEmpty() || format == QLatin1String("c") || format == QLatin1String("t") || format == QLatin1String("T")) {
        QString out = sign;
        if (days > 0)
            out += QString::number(days) + QLatin1Char('.');
        out += two(hours) + QLatin1Char(':') + two(minutes) + QLatin1Char(':') + two(seconds);
        if (fraction > 0)
            out += QLatin1Char('.') + seven();
        return out;
    }
    if (format == QLatin1String("g") || format == QLatin1String("G")) {
        // For the same span, g gives 1:2:03:04.5 and G gives 1:02:03:04.5000000, with the locale's
        // decimal point. G always writes the days, even 0, and all seven fraction digits.
        bool full = format == QLatin1String("G");
        QString out = sign;
        if (days > 0 || full)
            out += QString::number(days) + QLatin1Char(':');
        out += (full ? two(hours) : QString::number(hours)) + QLatin1Char(':') + two(minutes) + QLatin1Char(':') + two(seconds);
        QString digits = seven();
        if (!full)
            while (digits.endsWith(QLatin1Char('0')))
                digits.chop(1);
        if (!digits.isEmpty())
            out += locale.decimalPoint() + digits;
        return out;
    }
    // Custom: d, h, m, s (doubled for two digits), f and F fractions, quoted or escaped literals.
    QString out;
    // The sign is not written on this path, so "hh" gives 01 for one hour and for minus one hour.
    // Quotes and escapes set i themselves and skip the step at the end, as the run length does not
    // apply to them.
    for (qsizetype i = 0; i < format.size();) {
        QChar c = format[i];
        qsizetype run = 1;
        while (i + run < format.size() && format[i + run] == c)
            ++run;
        switch (c.unicode() < 128 ? c.toLatin1() : 0) {
        case 'd': out += QString::number(days).rightJustified(run, QLatin1Char('0')); break;
        case 'h': out += run >= 2 ? two(hours) : QString::number(hours); break;
        case 'm': out += run >= 2 ? two(minutes) : QString::number(minutes); break;
        case 's': out += run >= 2 ? two(seconds) : QString::number(seconds); break;
        case 'f':
            if (run > 7)
                Fail(QStringLiteral("too many fraction digits in \"%1\"").arg(format));
            // Cuts the fraction and does not round it: 0.19 s with "f" shows 1. The padding to
            // seven digits has to come first, or leading zeros of the fraction would be lost.
            out += seven().left(run);
            break;
        case 'F': {
            if (run > 7)
                Fail(QStringLiteral("too many fraction digits in \"%1\"").arg(format));
            QString digits = seven().left(run);
            while (digits.endsWith(QLatin1Char('0')))
                digits.chop(1);
            out += digits;
            break;
        }
        case '\'':
        case '"': {
            qsizetype end = format.indexOf(c, i + 1);
            if (end < 0)
                Fail(QStringLiteral("unterminated quote in \"%1\"").arg(format));
            out += format.mid(i + 1, end - i - 1);
            i = end + 1;
            continue;
        }
        case '\\':
            if (i + 1 >= format.size())
                Fail(QStringLiteral("a lone escape at the end of \"%1\"").arg(format));
            out += format[i + 1];
            i += 2;
            continue;
        default:
            // An unknown letter is an error, while other characters, such as a colon, are copied
            // as they are.
            if (c.isLetter())
                Fail(QStringLiteral("unknown time span format \"%1\"").arg(format));
            out += QString(run, c);
        }
        i += run;
    }
    return out;
}

// Reports through ok whether the type is numeric, so FormatValue can fall back to plain text. When
// ok is false the returned value is just the default and must not be formatted.
NumericValue Numeric(const QVariant& v, bool& ok)
{
    NumericValue n;
    ok = true;
    switch (v.metaType().id()) {
    case QMetaType::Bool:
        ok = false;
        break;
    case QMetaType::Char: case QMetaType::SChar: case QMetaType::Short: case QMetaType::Int:
    case QMetaType::Long: case QMetaType::LongLong: {
        long long x = v.toLongLong();
        n.number = FromSigned(x);
        n.isInteger = true;
        n.raw = static_cast<unsigned long long>(x);
        // The width comes from the stored type because it is not the same everywhere: long has 4
        // bytes on some platforms and 8 on others. X needs it to cut off the sign extension.
        n.bits = static_cast<int>(v.metaType().sizeOf()) * 8;
        break;
    }
    case QMetaType::UChar: case QMetaType::UShort: case QMetaType::UInt: case QMetaType::ULong:
    case QMetaType::ULongLong: {
        unsigned long long x = v.toULongLong();
        n.number = FromUnsigned(x, false);
        n.isInteger = true;
        n.raw = x;
        n.bits = static_cast<int>(v.metaType().sizeOf()) * 8;
        break;
    }
    case QMetaType::Float:
        n.real = v.toFloat();
        n.isFloat = true;
        // Built as a float to get its own short digits, while real keeps the same value widened to
        // double for the formats that round from it.
        n.number = FromDouble(n.real, 0, true);
        break;
    case QMetaType::Double:
        n.real = v.toDouble();
        n.number = FromDouble(n.real, 0, false);
        break;
    default:
        ok = false;
    }
    return n;
}

} // namespace

QString FormatValue(const QVariant& value, const QString& format, const QLocale& locale)
{
    // An invalid or null value becomes empty text and not an error, so in FormatList it leaves a
    // gap that alignment still fills with spaces.
    if (!value.isValid() || value.isNull())
        return {};
    const int type = value.metaType().id();
    if (type == QMetaType::QString)
        return value.toString();
    if (type == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    if (type == QMetaType::QDateTime)
        return FormatDateTime(value.toDateTime(), format, locale, true, true);
    if (type == QMetaType::QDate)
        return FormatDateTime(value.toDate().startOfDay(), format, locale, true, false);
    // A time needs some date to fit the shared QDateTime formatter. With no format given, hasDate
    // is false and the made-up day is not shown.
    if (type == QMetaType::QTime)
        return FormatDateTime(QDateTime(QDate(1, 1, 1), value.toTime()), format, locale, false, true);
    if (value.metaType() == QMetaType::fromType<TimeSpan>())
        return FormatTimeSpan(value.value<TimeSpan>(), format, locale);
    if (value.metaType().flags() & QMetaType::IsEnumeration) {
        if (const QMetaObject* meta = value.metaType().metaObject()) {
            QByteArray name = value.metaType().name();
            // The type name may be qualified, as in Space::Type, but indexOfEnumerator looks for
            // the bare name, so all up to the last colon is removed.
            QByteArray shortName = name.mid(name.lastIndexOf(':') + 1);
            int index = meta->indexOfEnumerator(shortName.constData());
            if (index >= 0 && format.isEmpty()) {
                // A value without a matching key, such as a combination of flags, gives null here
                // and falls through to the number below.
                if (const char* key = meta->enumerator(index).valueToKey(value.toInt()))
                    return QString::fromLatin1(key);
            }
        }
        // The value is now a plain 64-bit integer, so the recursion ends at the next level. For X
        // this means that a negative enumeration value prints 16 digits.
        return FormatValue(QVariant(value.toLongLong()), format, locale);
    }
    bool numeric = false;
    NumericValue n = Numeric(value, numeric);
    if (numeric)
        return FormatNumber(n, format, locale);
    return value.toString();
}

// Copies plain text and replaces the items in one pass. The text of an argument is appended as it
// is, so braces inside it are not parsed again. "{0,6:F1}|" with 3.14159 formats 3.1 and pads it
// to six characters before the bar.
QString FormatList(const QLocale& locale, const QString& format, const QVariantList& args)
{
    QString out;
    out.reserve(format.size() + 16 * args.size());
    const qsizetype length = format.size();
    for (qsizetype i = 0; i < length; ++i) {
        QChar c = format[i];
        if (c == QLatin1Char('}')) {
            if (i + 1 < length && format[i + 1] == QLatin1Char('}')) {
                out += c;
                ++i;
                continue;
            }
            Fail(QStringLiteral("unexpected \"}\" at %1").arg(i));
        }
        if (c != QLatin1Char('{')) {
            out += c;
            continue;
        }
        if (i + 1 < length && format[i + 1] == QLatin1Char('{')) {
            out += c;
            ++i;
            continue;
        }
        // {index[,alignment][:format]}
        qsizetype p = i + 1;
        auto skipSpaces = [&] {
            while (p < length && format[p] == QLatin1Char(' '))
                ++p;
        };
        // The index must follow the brace directly; spaces are accepted after it, around the comma
        // and after the alignment.
        if (p >= length || !format[p].isDigit())
            Fail(QStringLiteral("a format item needs an index at %1").arg(i));
        long long index = 0;
        while (p < length && format[p].isDigit()) {
            index = index * 10 + format[p].digitValue();
            // Testing after each digit keeps the sum small, so a long row of digits cannot
            // overflow. The alignment below uses the same limit, which also bounds the padding.
            if (index > 1'000'000)
                Fail(QStringLiteral("index too large"));
            ++p;
        }
        skipSpaces();
        long long alignment = 0;
        if (p < length && format[p] == QLatin1Char(',')) {
            ++p;
            skipSpaces();
            bool left = false;
            if (p < length && format[p] == QLatin1Char('-')) {
                left = true;
                ++p;
            }
            if (p >= length || !format[p].isDigit())
                Fail(QStringLiteral("alignment needs a number at %1").arg(p));
            while (p < length && format[p].isDigit()) {
                alignment = alignment * 10 + format[p].digitValue();
                if (alignment > 1'000'000)
                    Fail(QStringLiteral("alignment too large"));
                ++p;
            }
            if (left)
                alignment = -alignment;
            skipSpaces();
        }
        QString itemFormat;
        if (p < length && format[p] == QLatin1Char(':')) {
            ++p;
            // The item format runs to the first closing brace, so a doubled one is not an escape
            // here, and an opening brace is rejected. Spaces are kept, since they may be part of a
            // pattern.
            while (p < length && format[p] != QLatin1Char('}')) {
                if (format[p] == QLatin1Char('{'))
                    Fail(QStringLiteral("unexpected \"{\" inside a format item at %1").arg(p));
                itemFormat += format[p];
                ++p;
            }
        }
        if (p >= length || format[p] != QLatin1Char('}'))
            Fail(QStringLiteral("unterminated format item at %1").arg(i));
        // Checked before the cast and the access below. Arguments that no item refers to are not
        // an error.
        if (index >= args.size())
            Fail(QStringLiteral("index %1 has no argument (%2 given)").arg(index).arg(args.size()));

        QString text = FormatValue(args[static_cast<qsizetype>(index)], itemFormat, locale);
        // A positive alignment pads on the left and a negative one on the right. It is a minimum
        // width: longer text is kept whole.
        if (alignment > 0)
            text = text.rightJustified(static_cast<qsizetype>(alignment), QLatin1Char(' '));
        else if (alignment < 0)
            text = text.leftJustified(static_cast<qsizetype>(-alignment), QLatin1Char(' '));
        out += text;
        // Leaves i on the closing brace, and the loop's own increment then moves past it.
        i = p;
    }
    return out;
}

} // namespace platform
