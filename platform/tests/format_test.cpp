/*
 * Pins down the composite formatting of text, numbers, dates and time spans, mostly with tables of
 * format, arguments and expected result. Format and the FormatList form without a locale follow
 * the default QLocale, so tests using them fix it with LocaleScope; FormatWith, FormatValue and
 * the other FormatList form take the locale as an argument. Each loop reports the format string of
 * a failing row and carries on with the next. The last test checks that a malformed format ends in
 * a FormatException with the invalid argument code.
 */
#include "platform/foundation/Format.h"
#include "platform/foundation/TimeSpan.h"

#include <QDateTime>
#include <QLocale>
#include <gtest/gtest.h>
#include <limits>

using platform::Format;
using platform::FormatException;
using platform::FormatList;
using platform::FormatValue;
using platform::FormatWith;

namespace {

// One row: the composite format, the arguments its item numbers index from zero, and the text
// expected.
struct Case {
    const char* format;
    QVariantList args;
    const char* expected;
};

// Runs with a chosen default locale and restores the previous one.
class LocaleScope {
public:
    // QLocale() is a copy of the current default, so it has to be taken before setDefault replaces
    // it.
    explicit LocaleScope(const QLocale& locale) : _previous(QLocale()) { QLocale::setDefault(locale); }
    ~LocaleScope() { QLocale::setDefault(_previous); }

private:
    QLocale _previous;
};

} // namespace

TEST(FormatTest, CompositeItemsAndNumbersInTheUSCulture)
{
    LocaleScope scope(QLocale(QLocale::English, QLocale::UnitedStates));
    // Rounding works on the decimal digits: 0.15 is stored slightly below its value as a double,
    // yet gives 0.2. A negative number that rounds to zero loses its sign, so -0.04 gives 0. In
    // "#,0," the last comma divides by 1000, so 1234567 becomes 1234.567 and then 1,235.
    const Case cases[] = {
        {"{0}", {QStringLiteral("name")}, "name"},
        {"{0} ({1}){2}", {QStringLiteral("archive.zip"), 2, QStringLiteral(".part")}, "archive.zip (2).part"},
        {"{1}{0}{1}", {1, QStringLiteral("-")}, "-1-"},
        {"{0}%", {75}, "75%"},
        {"{{{0}}}", {7}, "{7}"},
        {"{{0}} }}", {7}, "{0} }"},
        {"no items", {1}, "no items"},
        {"{0}", {QVariant()}, ""},
        {"{0} {1}", {true, false}, "True False"},
        {"[{0,5}] [{0,-5}]", {42}, "[   42] [42   ]"},
        // "{0:0.#}": at most one decimal, a half goes away from zero, no point for a whole number.
        {"{0:0.#} {1}", {1.25, QStringLiteral("KB")}, "1.3 KB"},
        {"{0:0.#}", {1.05}, "1.1"},
        {"{0:0.#}", {0.15}, "0.2"},
        {"{0:0.#}", {2.0}, "2"},
        {"{0:0.#}", {1023.96}, "1024"},
        {"{0:0.#}", {0.04}, "0"},
        {"{0:0.#}", {-0.04}, "0"},
        {"{0:0.#}", {-2.35}, "-2.4"},
        {"{0:0.#}", {512}, "512"},
        {"{0:0.#}", {static_cast<qulonglong>(std::numeric_limits<qulonglong>::max())}, "18446744073709551615"},
        {"{0:0.00}", {3.1}, "3.10"},
        {"{0:#,##0.0}", {1234567.891}, "1,234,567.9"},
        {"{0:000}", {7}, "007"},
        {"{0:#}", {0}, ""},
        {"{0:0%}", {0.755}, "76%"},
        {"{0:#,0,}", {1234567}, "1,235"},
        {"{0:0.0;(0.0);'zero'}", {-1.25}, "(1.3)"},
        {"{0:0.0;(0.0);'zero'}", {0}, "zero"},
        {"{0:'#'0}", {5}, "#5"},
        {"{0:P0}", {0.755}, "76%"},
        {"{0:N2}", {-1234.5}, "-1,234.50"},
        {"{0:F1}", {0.25}, "0.3"},
        {"{0:F0}", {2.5}, "3"},
        {"{0:D5}", {-42}, "-00042"},
        {"{0:X}", {255}, "FF"},
        {"{0:x8}", {-1}, "ffffffff"},
        {"{0:E2}", {12345.0}, "1.23E+004"},
        {"{0}", {0.1}, "0.1"},
        {"{0}", {1e15}, "1E+15"},
        {"{0}", {1e-5}, "1E-05"},
        {"{0}", {123456.5}, "123456.5"},
        {"{0}", {-7LL}, "-7"},
        {"{0:G3}", {3.14159}, "3.14"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatList(QString::fromUtf8(c.format), c.args), QString::fromUtf8(c.expected)) << c.format;
}

TEST(FormatTest, TheCultureDecidesSeparators)
{
    const QLocale german(QLocale::German, QLocale::Germany);
    // The locale changes the separators but not the rounding: -0.25 with one decimal becomes -0,3,
    // again away from zero.
    const Case cases[] = {
        {"{0:0.#} {1}", {1.25, QStringLiteral("KB")}, "1,3 KB"},
        {"{0:#,##0.00}", {1234.5}, "1.234,50"},
        {"{0:N1}", {-0.25}, "-0,3"},
        {"{0}", {2.5}, "2,5"},
        {"{0}%", {12}, "12%"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatList(german, QString::fromUtf8(c.format), c.args), QString::fromUtf8(c.expected)) << c.format;

    // The variadic form follows the default locale.
    LocaleScope scope(german);
    EXPECT_EQ(Format(QStringLiteral("{0:0.#} {1}"), 1.25, "MB"), QStringLiteral("1,3 MB"));
    // An explicit locale wins over the German default that is in force here.
    EXPECT_EQ(FormatWith(QLocale::c(), QStringLiteral("{0:0.#}"), 1.25), QStringLiteral("1.3"));
}

TEST(FormatTest, DatesAndTimes)
{
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    // The single-digit minute and second show whether padding works; hour 14 tells the 24-hour
    // form from the 12-hour one.
    const QDateTime when(QDate(2012, 9, 26), QTime(14, 5, 9));
    EXPECT_EQ(FormatValue(when.date(), QStringLiteral("d"), us), QStringLiteral("9/26/2012"));
    EXPECT_EQ(FormatValue(when, QStringLiteral("HH:mm:ss"), us), QStringLiteral("14:05:09"));
    // Lower-case mm means minutes and upper-case MM the month, so this gives 05 and not 09.
    EXPECT_EQ(FormatValue(when, QStringLiteral("mm:ss"), us), QStringLiteral("05:09"));
    // Quoted parts are copied as they are, so the h in quotes is a letter here and not an hour.
    EXPECT_EQ(FormatValue(when, QStringLiteral("yyyy-MM-dd 'at' H'h'"), us), QStringLiteral("2012-09-26 at 14h"));
    EXPECT_EQ(FormatWith(us, QStringLiteral("{0:MMMM d, yyyy}"), when), QStringLiteral("September 26, 2012"));
    EXPECT_EQ(FormatValue(when, QStringLiteral("s"), us), QStringLiteral("2012-09-26T14:05:09"));
}

// The values start at 1, so Second is printed as 2: an enum argument gives its number, not its
// name or position.
enum class Mode { First = 1, Second = 2 };

TEST(FormatTest, VariadicArgumentsOfCommonTypes)
{
    LocaleScope scope(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(Format(QStringLiteral("{0}|{1}|{2}|{3}|{4}|{5}"), "text", std::string("std"), QChar(u'c'), Mode::Second,
                     qint64(-5), 2.5f),
              QStringLiteral("text|std|c|2|-5|2.5"));
    EXPECT_EQ(Format(QStringLiteral("{0}.{1}.{2}.{3}"), 1, 0, 0, 0), QStringLiteral("1.0.0.0"));
    EXPECT_EQ(Format(QStringLiteral("{0:0.#}"), 0.1f), QStringLiteral("0.1"));
}

TEST(FormatTest, TimeSpansAndCurrency)
{
    using platform::TimeSpan;
    using namespace std::chrono;
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    // An empty format acts like "c", where whole days come first: 50 hours are 2.02:00:00. Custom
    // parts show only their own field, so 61 minutes give 01:01. The smallest span has no positive
    // counterpart in its integer type, so its digits must come out without a plain negation.
    struct {
        TimeSpan span;
        const char* format;
        const char* expected;
    } cases[] = {
        {duration_cast<TimeSpan>(hours(1) + minutes(2) + seconds(3)), "", "01:02:03"},
        {duration_cast<TimeSpan>(milliseconds(1500)), "c", "00:00:01.5000000"},
        {duration_cast<TimeSpan>(hours(50)), "c", "2.02:00:00"},
        {-duration_cast<TimeSpan>(minutes(5)), "", "-00:05:00"},
        {duration_cast<TimeSpan>(milliseconds(1500)), "g", "0:00:01.5"},
        {duration_cast<TimeSpan>(minutes(61) + seconds(5)), "hh\\:mm\\:ss", "01:01:05"},
        {duration_cast<TimeSpan>(minutes(3) + milliseconds(250)), "m':'ss'.'ff", "3:00.25"},
        {TimeSpan::min(), "c", "-10675199.02:48:05.4775808"},
    };
    // A TimeSpan has no QVariant constructor of its own and is wrapped with fromValue, so the
    // formatter has to recognise the type inside.
    for (const auto& c : cases)
        EXPECT_EQ(FormatValue(QVariant::fromValue(c.span), QString::fromLatin1(c.format), us), QString::fromLatin1(c.expected))
            << c.format;
    EXPECT_EQ(FormatWith(us, QStringLiteral("{0}: {1}"), duration_cast<TimeSpan>(seconds(90)), "started"),
              QStringLiteral("00:01:30: started"));
    // The letter q stands for no part of a time span, so the format is refused instead of being
    // copied through.
    EXPECT_THROW(FormatValue(QVariant::fromValue(TimeSpan(1)), QStringLiteral("hh:mm:qq"), us), FormatException);
    EXPECT_EQ(FormatValue(1234.565, QStringLiteral("C"), us), QStringLiteral("$1,234.57"));
}

TEST(FormatTest, MalformedFormatsThrowAndNeverCrash)
{
    // There is one argument, so {1} is out of range, and the eleven-digit index does not fit a
    // 32-bit integer. "D" is a valid format for integers but is refused for 1.5.
    const char* bad[] = {"{", "}", "{0", "{a}", "{1}", "{0:0.#", "x { 0}", "{0,}", "{0,-}", "{0:{}", "{99999999999}",
                         "{0:Z}", "{0:D}"};
    for (const char* format : bad) {
        try {
            FormatList(QString::fromUtf8(format), {1.5});
            // This records the failure without leaving the loop, so the remaining formats are
            // still tried.
            ADD_FAILURE() << "no exception for " << format;
        } catch (const FormatException& e) {
            EXPECT_EQ(e.Code(), platform::hresult::E_InvalidArg) << format;
        }
    }
}
