/*
 * Checks the value converters in both directions, first one by one, then in chains and inside a
 * live binding. Tables of inputs and expected answers run through the small Convert and Back
 * helpers, and Same compares the result with its type, so a right number of the wrong type fails.
 * Three outcomes are told apart: a value, UnsetValue where a converter has no answer, and an
 * exception where the input's type is wrong or the direction is not supported. Tests whose answers
 * depend on the locale use the InLocale fixture, which puts the default locale back afterwards.
 */
#include "ui_kit/Converters.h"

#include "platform/xaml/UIElement.h"
#include "platform/xaml/controls/TextBlock.h"
#include "tests/support/TestSupport.h"

#include <QLocale>
#include <gtest/gtest.h>
#include <limits>

using namespace ui_kit;
using platform::TimeSpan;
using platform::xaml::DependencyProperty;
using platform::xaml::FontWeight;
using platform::xaml::Thickness;
using platform::xaml::Visibility;
using platform::xaml::media::SolidColorBrush;

namespace {

constexpr double Inf = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// A tick is 100 nanoseconds, so a second has 10,000,000. The product must fit 64 bits:
// 922337203685 seconds, used further down, is the largest whole number that does.
TimeSpan Seconds(int64_t s) { return TimeSpan(s * 10'000'000); }
TimeSpan Ticks(int64_t t) { return TimeSpan(t); }
// These wrap a value under its own type. Same and the converters look at the type a QVariant
// carries, so an enumeration must not arrive as a plain integer.
QVariant V(TimeSpan t) { return QVariant::fromValue(t); }
QVariant V(Visibility v) { return QVariant::fromValue(v); }
QVariant V(FontWeight v) { return QVariant::fromValue(v); }

// Target type, parameter and language are left empty, so tests that go through these two helpers
// cover the value alone. The chain test passes real ones itself.
QVariant Convert(IValueConverter& c, const QVariant& v) { return c.Convert(v, QMetaType(), QVariant(), QString()); }
QVariant Back(IValueConverter& c, const QVariant& v) { return c.ConvertBack(v, QMetaType(), QVariant(), QString()); }

// A QVariant comparison that tells the types apart (QVariant's own == converts numbers).
::testing::AssertionResult Same(const QVariant& expected, const QVariant& actual)
{
    // UnsetValue matches nothing but UnsetValue. When just one side is unset the inner check fails
    // and control drops to the failure below, without comparing the values.
    if (DependencyProperty::IsUnset(expected) || DependencyProperty::IsUnset(actual)) {
        if (DependencyProperty::IsUnset(expected) == DependencyProperty::IsUnset(actual))
            return ::testing::AssertionSuccess();
    } else if (expected.metaType() == actual.metaType() && expected == actual) {
        return ::testing::AssertionSuccess();
    }
    // An empty result has no type name to print, so it is written as "empty".
    return ::testing::AssertionFailure() << "expected " << expected.metaType().name() << " "
                                         << expected.toString().toStdString() << ", got "
                                         << (actual.isValid() ? actual.metaType().name() : "empty") << " "
                                         << actual.toString().toStdString();
}

class InLocale : public ::testing::Test {
protected:
    // A default-constructed QLocale is a copy of the current default, so this remembers what was
    // set before the test. TearDown also runs after a failed assertion, so a changed locale does
    // not leak into later tests.
    void SetUp() override { _saved = QLocale(); }
    void TearDown() override { QLocale::setDefault(_saved); }
    QLocale _saved;
};

} // namespace

TEST(BoolToValueConverters, DefaultsConvertAndConvertBack)
{
    // An empty QVariant stands for a null value, which is not the same as a QVariant that holds a
    // null text or a zero.
    const QVariant empty;
    const QVariant t(true), f(false);

    // Without values set, every boolean converter answers its type's zero value for both.
    BoolToVisibilityConverter visibility;
    BoolToDoubleConverter number;
    BoolToIntConverter integer;
    BoolConverter boolean;
    BoolToThicknessConverter thickness;
    BoolToStringConverter text;
    // The odd one out: without values set it already answers two different weights, ExtraBold for
    // true and Normal for false.
    BoolToFontWeightConverter weight;
    // The rows hold references, so the converters are declared first and must live as long as the
    // table.
    const struct {
        const char* name;
        IValueConverter& converter;
        QVariant whenTrue, whenFalse;
    } rows[] = {
        {"visibility", visibility, V(Visibility::Visible), V(Visibility::Visible)},
        {"double", number, QVariant(0.0), QVariant(0.0)},
        {"int", integer, QVariant(int32_t{0}), QVariant(int32_t{0})},
        {"bool", boolean, QVariant(false), QVariant(false)},
        {"thickness", thickness, QVariant::fromValue(Thickness(0)), QVariant::fromValue(Thickness(0))},
        {"string", text, QVariant(QString()), QVariant(QString())},
        {"font weight", weight, V(FontWeight::ExtraBold), V(FontWeight::Normal)},
    };
    for (const auto& r : rows) {
        EXPECT_TRUE(Same(r.whenTrue, Convert(r.converter, t))) << r.name;
        EXPECT_TRUE(Same(r.whenFalse, Convert(r.converter, f))) << r.name;
        EXPECT_TRUE(Same(r.whenFalse, Convert(r.converter, empty))) << r.name << ": empty gives FalseValue";
        // Empty is false on the way back even for the text converter, whose TrueValue is a null
        // QString: a QVariant holding that null text converts back to true, an empty QVariant does
        // not.
        EXPECT_TRUE(Same(QVariant(false), Back(r.converter, empty))) << r.name << ": empty converts back to false";
        // Converting back asks whether the value is TrueValue; with both values equal that is
        // also true for FalseValue, as it is for the defaults.
        EXPECT_TRUE(Same(QVariant(true), Back(r.converter, r.whenTrue))) << r.name;
    }
    // Pins the numbers behind the two default weights, so that a renumbered enumeration is
    // noticed.
    EXPECT_EQ(int(FontWeight::ExtraBold), 800);
    EXPECT_EQ(int(FontWeight::Normal), 400);
}

TEST(BoolToValueConverters, SetValuesAndEqualityOnTheWayBack)
{
    BoolToVisibilityConverter visibility;
    visibility.TrueValue(Visibility::Visible);
    visibility.FalseValue(Visibility::Collapsed);
    BoolToDoubleConverter number;
    number.TrueValue(1.5);
    number.FalseValue(0.25);
    BoolToStringConverter text;
    text.TrueValue(QStringLiteral("yes"));
    text.FalseValue(QStringLiteral("no"));
    BoolToThicknessConverter thickness;
    // Four different sides, so a mix-up or a side left out would show. FalseValue is not set, and
    // false therefore gives a Thickness of zeros.
    thickness.TrueValue(Thickness(1, 2, 3, 4));

    const struct {
        const char* name;
        IValueConverter& converter;
        QVariant in;
        QVariant convert;   // Convert(in)
        QVariant back;      // ConvertBack(convert)
    } rows[] = {
        {"visible", visibility, QVariant(true), V(Visibility::Visible), QVariant(true)},
        {"collapsed", visibility, QVariant(false), V(Visibility::Collapsed), QVariant(false)},
        {"1.5", number, QVariant(true), QVariant(1.5), QVariant(true)},
        {"0.25", number, QVariant(false), QVariant(0.25), QVariant(false)},
        {"yes", text, QVariant(true), QVariant(QStringLiteral("yes")), QVariant(true)},
        {"no", text, QVariant(false), QVariant(QStringLiteral("no")), QVariant(false)},
        {"thickness", thickness, QVariant(true), QVariant::fromValue(Thickness(1, 2, 3, 4)), QVariant(true)},
        {"no thickness", thickness, QVariant(false), QVariant::fromValue(Thickness()), QVariant(false)},
    };
    for (const auto& r : rows) {
        // The way back is fed with what the converter really answered, not with the expected
        // value, so each row is a full round trip: true becomes 1.5, and 1.5 becomes true.
        const QVariant converted = Convert(r.converter, r.in);
        EXPECT_TRUE(Same(r.convert, converted)) << r.name;
        EXPECT_TRUE(Same(r.back, Back(r.converter, converted))) << r.name;
    }

    // Converting back a value of another type never equals TrueValue: no error, false.
    EXPECT_TRUE(Same(QVariant(false), Back(number, QVariant(int32_t{1}))));
    // On the way back another type is just "not TrueValue". Convert is stricter and throws for a
    // value that is not a boolean.
    EXPECT_TRUE(Same(QVariant(false), Back(text, QVariant(1.5))));
    // NaN equals NaN as a number's own equality has it.
    number.TrueValue(NaN);
    // With the == operator NaN differs from itself, so a converter comparing that way would answer
    // false here.
    EXPECT_TRUE(Same(QVariant(true), Back(number, QVariant(NaN))));
}

TEST(BoolToValueConverters, BrushesAreTheSameObjectOrNot)
{
    // Two brushes of the same colour but separate objects, to tell identity from equality.
    auto red = std::make_shared<SolidColorBrush>(platform::ui::Color{255, 255, 0, 0});
    auto alsoRed = std::make_shared<SolidColorBrush>(platform::ui::Color{255, 255, 0, 0});
    BoolToBrushConverter brush;
    EXPECT_FALSE(Convert(brush, QVariant(true)).isValid()) << "no brush set: empty";
    EXPECT_TRUE(Same(QVariant(false), Back(brush, platform::Box(red)))) << "no TrueValue: nothing equals it";

    brush.TrueValue(red);
    EXPECT_EQ(platform::Unbox<SolidColorBrush>(Convert(brush, QVariant(true))), red);
    // FalseValue is still unset, so false gives an empty value and not the other brush.
    EXPECT_FALSE(Convert(brush, QVariant(false)).isValid());
    EXPECT_TRUE(Same(QVariant(true), Back(brush, platform::Box(red))));
    EXPECT_TRUE(Same(QVariant(false), Back(brush, platform::Box(alsoRed)))) << "an equal brush is another object";
}

TEST(Converters, ValuesOfAnotherTypeAreCastErrors)
{
    BoolToVisibilityConverter visibility;
    IntToBoolConverter intToBool;
    DoubleToBoolConverter doubleToBool;
    IntToStringConverter intToString;
    InverseVisibilityConverter inverse;
    TimeSpanToDoubleConverter spanToDouble;
    TimeSpanToStringConverter spanToString;
    TotalSecondsToStringConverter secondsToString;
    // Each call is wrapped in a lambda so that it runs inside EXPECT_THROW; called while the table
    // is built, the first exception would end the test. QVariant itself could turn many of these
    // values into the wanted type, for instance 1 into true, and the rows make sure that no
    // converter lets it. Empty is not accepted everywhere either: TimeSpanToString refuses it,
    // while TimeSpanToDouble refuses it only on the way back.
    const struct {
        const char* name;
        std::function<QVariant()> call;
    } rows[] = {
        {"string to a boolean converter", [&] { return Convert(visibility, QVariant(QStringLiteral("true"))); }},
        {"int to a boolean converter", [&] { return Convert(visibility, QVariant(1)); }},
        {"double to IntToBool", [&] { return Convert(intToBool, QVariant(1.0)); }},
        {"int to DoubleToBool", [&] { return Convert(doubleToBool, QVariant(int32_t{1})); }},
        {"string to IntToString", [&] { return Convert(intToString, QVariant(QStringLiteral("4"))); }},
        {"bool to InverseVisibility", [&] { return Convert(inverse, QVariant(true)); }},
        {"double to TimeSpanToDouble", [&] { return Convert(spanToDouble, QVariant(1.0)); }},
        {"span back to TimeSpanToDouble", [&] { return Back(spanToDouble, V(Seconds(1))); }},
        {"empty back to TimeSpanToDouble", [&] { return Back(spanToDouble, QVariant()); }},
        {"int to TimeSpanToString", [&] { return Convert(spanToString, QVariant(60)); }},
        {"empty to TimeSpanToString", [&] { return Convert(spanToString, QVariant()); }},
        {"span to TotalSecondsToString", [&] { return Convert(secondsToString, V(Seconds(1))); }},
        {"an object to a boolean converter",
         [&] { return Convert(visibility, platform::Box(std::make_shared<SolidColorBrush>())); }},
    };
    for (const auto& r : rows)
        EXPECT_THROW(r.call(), InvalidCastException) << r.name;
    // The value has the right type, so it is the direction that is refused, and with a different
    // exception than a wrong type gets.
    EXPECT_THROW(Back(inverse, V(Visibility::Visible)), platform::NotImplementedException);
}

TEST(ValueToBoolConverters, NotZeroIsTrueAndNoWayBack)
{
    IntToBoolConverter i;
    DoubleToBoolConverter d;
    // The test is a plain "not equal to zero" without a tolerance: 1e-300 is true, -0.0 equals 0.0
    // and is false, and NaN is true because it is unequal to everything.
    const struct {
        IValueConverter& converter;
        QVariant in;
        bool out;
    } rows[] = {
        {i, QVariant(), false},
        {i, QVariant(int32_t{0}), false},
        {i, QVariant(int32_t{1}), true},
        {i, QVariant(int32_t{-7}), true},
        {i, QVariant(std::numeric_limits<int32_t>::min()), true},
        {d, QVariant(), false},
        {d, QVariant(0.0), false},
        {d, QVariant(-0.0), false},
        {d, QVariant(1e-300), true},
        {d, QVariant(-2.5), true},
        {d, QVariant(NaN), true},
        {d, QVariant(Inf), true},
    };
    for (const auto& r : rows)
        EXPECT_TRUE(Same(QVariant(r.out), Convert(r.converter, r.in))) << r.in.toString().toStdString();
    // The casts bring two different classes into one list. Converting back answers UnsetValue here
    // and does not throw.
    for (IValueConverter* c : {static_cast<IValueConverter*>(&i), static_cast<IValueConverter*>(&d)})
        EXPECT_TRUE(DependencyProperty::IsUnset(Back(*c, QVariant(true))));
}

TEST(ObjectConverters, NullToBoolAndInverseVisibility)
{
    NullToBoolConverter null;
    EXPECT_TRUE(Same(QVariant(false), Convert(null, QVariant())));
    // A boxed null pointer counts as null, although the QVariant around it may hold something.
    EXPECT_TRUE(Same(QVariant(false), Convert(null, platform::Box(std::shared_ptr<SolidColorBrush>()))));
    EXPECT_TRUE(Same(QVariant(true), Convert(null, platform::Box(std::make_shared<SolidColorBrush>()))));
    EXPECT_TRUE(Same(QVariant(true), Convert(null, QVariant(QString())))) << "an empty text is still a value";
    // Zero is a value like any other here; only IntToBool asks what the number is.
    EXPECT_TRUE(Same(QVariant(true), Convert(null, QVariant(0))));
    EXPECT_TRUE(DependencyProperty::IsUnset(Back(null, QVariant(true))));

    InverseVisibilityConverter inverse;
    EXPECT_TRUE(Same(V(Visibility::Visible), Convert(inverse, V(Visibility::Collapsed))));
    EXPECT_TRUE(Same(V(Visibility::Collapsed), Convert(inverse, V(Visibility::Visible))));
    // Empty gives the same answer as Visible.
    EXPECT_TRUE(Same(V(Visibility::Collapsed), Convert(inverse, QVariant())));
}

TEST_F(InLocale, IntToStringBothWays)
{
    // Signs depend on the locale, so it is fixed here; the machine's own settings must not decide
    // the result.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    IntToStringConverter c;
    // An empty input gives DefaultString, which is a null text until it is set. The answer is
    // still a QVariant of type QString, and Same would reject an empty one.
    const struct {
        QVariant in;
        QString out;
    } forth[] = {
        {QVariant(), QString()},
        {QVariant(int32_t{0}), QStringLiteral("0")},
        {QVariant(int32_t{42}), QStringLiteral("42")},
        {QVariant(int32_t{-42}), QStringLiteral("-42")},
        {QVariant(int32_t{1234567}), QStringLiteral("1234567")}, // no group separators
        {QVariant(std::numeric_limits<int32_t>::min()), QStringLiteral("-2147483648")},
    };
    for (const auto& r : forth)
        EXPECT_TRUE(Same(QVariant(r.out), Convert(c, r.in))) << r.out.toStdString();

    // White space around the number, one leading sign and leading zeros are accepted. Everything
    // else gives DefaultValue, 0 until set: inner spaces, group separators, a decimal point. So
    // does a number outside 32 bits: 2147483647 is read, while 2147483648 gives 0 and does not
    // wrap to a negative number.
    const struct {
        QVariant in;
        int32_t out;
    } back[] = {
        {QVariant(), 0},
        {QVariant(QStringLiteral("42")), 42},
        {QVariant(QStringLiteral("  +42\t")), 42},
        {QVariant(QStringLiteral("-17 ")), -17},
        {QVariant(QStringLiteral("007")), 7},
        {QVariant(QStringLiteral("2147483647")), 2147483647},
        {QVariant(QStringLiteral("-2147483648")), std::numeric_limits<int32_t>::min()},
        {QVariant(QStringLiteral("abc")), 0},
        {QVariant(QStringLiteral("")), 0},
        {QVariant(QStringLiteral("-")), 0},
        {QVariant(QStringLiteral("4 2")), 0},
        {QVariant(QStringLiteral("- 4")), 0},
        {QVariant(QStringLiteral("1,000")), 0},
        {QVariant(QStringLiteral("4.0")), 0},
        {QVariant(QStringLiteral("2147483648")), 0},
        {QVariant(QStringLiteral("-2147483649")), 0},
        {QVariant(QStringLiteral("99999999999999999999999")), 0},
        {QVariant(QStringLiteral("\u0664\u0662")), 0}, // other digits than 0-9 are not decimal text here
        {QVariant(int32_t{5}), 5},                     // a number goes through its text
    };
    for (const auto& r : back)
        EXPECT_TRUE(Same(QVariant(r.out), Back(c, r.in))) << r.in.toString().toStdString();

    // DefaultValue and DefaultString as markup sets them.
    c.DefaultValue(-1);
    c.DefaultString(QStringLiteral("n/a"));
    // With -1 as the default, a text that cannot be read is told apart from a real "0", which the
    // table above could not show.
    EXPECT_TRUE(Same(QVariant(int32_t{-1}), Back(c, QVariant(QStringLiteral("abc")))));
    EXPECT_TRUE(Same(QVariant(int32_t{-1}), Back(c, QVariant())));
    EXPECT_TRUE(Same(QVariant(QStringLiteral("n/a")), Convert(c, QVariant())));
}

TEST_F(InLocale, IntToStringUsesTheLocalesSigns)
{
    // Swedish writes its minus as U+2212.
    QLocale::setDefault(QLocale(QLocale::Swedish, QLocale::Sweden));
    // The sign is read from the locale data, so the test follows whatever Qt holds for Swedish.
    const QString minus = QLocale().negativeSign();
    IntToStringConverter c;
    EXPECT_TRUE(Same(QVariant(minus + QStringLiteral("5")), Convert(c, QVariant(int32_t{-5}))));
    EXPECT_TRUE(Same(QVariant(int32_t{-5}), Back(c, QVariant(minus + QStringLiteral("5")))));
    // The ASCII minus is accepted too, even though the locale writes another sign.
    EXPECT_TRUE(Same(QVariant(int32_t{-5}), Back(c, QVariant(QStringLiteral("-5")))));
}

TEST(TimeConverters, SpansToTexts)
{
    TimeSpanToStringConverter c;
    // Both are in seconds, to fit the Seconds helper.
    constexpr int64_t H = 3600, D = 24 * H;
    // The text is built from the span's hours, minutes and seconds components. A positive hours
    // component gives h:mm:ss, otherwise it is m:ss. One day has an hours component of 0 and gives
    // "0:00"; 25 hours have 1 and give "1:00:00". 12,345,678,901 ticks are 1234.56 seconds, or 20
    // minutes and 34 seconds.
    const struct {
        TimeSpan in;
        const char* out;
    } rows[] = {
        {Seconds(0), "0:00"},
        {Seconds(7), "0:07"},
        {Seconds(5 * 60 + 7), "5:07"},
        {Seconds(59 * 60 + 59), "59:59"},
        {Seconds(H), "1:00:00"},
        {Seconds(H + 5 * 60 + 7), "1:05:07"},
        {Seconds(23 * H + 59 * 60 + 59), "23:59:59"},
        {Seconds(D), "0:00"},                  // days are never shown
        {Seconds(D + 2 * 60), "2:00"},
        {Seconds(25 * H), "1:00:00"},
        {Ticks(9'999'999), "0:00"},            // fractions are dropped
        {Ticks(12'345'678'901), "20:34"},
        {Seconds(-65), "1:05"},                // the digits of a negative span, without a sign
        {Seconds(-H - 60), "1:00"},            // its hours component is negative: minutes form
        {TimeSpan::max(), "2:48:05"},
        {TimeSpan::min(), "48:05"},
    };
    // The two extremes show the sign rule: both spans have 2 hours, 48 minutes and 5 seconds
    // beside their days, but the hours of the smallest are negative, so it takes the minutes form
    // and gives "48:05".
    for (const auto& r : rows)
        EXPECT_TRUE(Same(QVariant(QString::fromLatin1(r.out)), Convert(c, V(r.in)))) << r.out;
    EXPECT_TRUE(DependencyProperty::IsUnset(Back(c, QVariant(QStringLiteral("1:00")))));
}

TEST(TimeConverters, SecondsToTexts)
{
    // Seconds are cut toward zero and never rounded up: 59.999 gives "0:59" and -61.9 gives
    // "1:01", without a sign. From there on the rules for spans apply, so a day and two minutes
    // give "2:00".
    TotalSecondsToStringConverter c;
    const struct {
        double in;
        const char* out; // null: UnsetValue
    } rows[] = {
        {0.0, "0:00"},
        {61.9, "1:01"},
        {59.999, "0:59"},
        {3600.0, "1:00:00"},
        {3599.99, "59:59"},
        {-61.9, "1:01"},
        {86400.0 + 120.0, "2:00"},
        {922337203685.0, "2:48:05"},
        {922337203686.0, nullptr}, // beyond the largest span
        {1e300, nullptr},
        {Inf, nullptr},
        {-Inf, nullptr},
        {NaN, nullptr},
    };
    // 922337203685 seconds are 10675199 days and 2:48:05. One second more does not fit the 64-bit
    // tick count and gives UnsetValue, as infinity and NaN do.
    for (const auto& r : rows) {
        const QVariant out = Convert(c, QVariant(r.in));
        if (r.out)
            EXPECT_TRUE(Same(QVariant(QString::fromLatin1(r.out)), out)) << r.in;
        else
            EXPECT_TRUE(DependencyProperty::IsUnset(out)) << r.in;
    }
    EXPECT_TRUE(DependencyProperty::IsUnset(Back(c, QVariant(QStringLiteral("1:01")))));
}

TEST(TimeConverters, SpansToSecondsAndBack)
{
    // The two directions are not mirror images: to seconds the fraction is kept, back to a span it
    // is dropped.
    TimeSpanToDoubleConverter c;
    const struct {
        QVariant in;
        double out;
    } forth[] = {
        {QVariant(), 0.0},
        {V(Seconds(0)), 0.0},
        {V(Ticks(127'000'000)), 12.7},
        {V(Ticks(1)), 1e-7},
        {V(Seconds(-90)), -90.0},
        {V(Seconds(100'000)), 100'000.0},
    };
    for (const auto& r : forth)
        EXPECT_TRUE(Same(QVariant(r.out), Convert(c, r.in))) << r.out;

    // The fraction is cut toward zero before the range is checked: -12.7 gives -12 seconds, and
    // 922337203685.9 still fits because only 922337203685 is left of it. 1e19 is too large for a
    // 64-bit integer even as a count of seconds, so it has to be refused before any conversion to
    // one.
    const struct {
        double in;
        std::optional<TimeSpan> out; // none: UnsetValue
    } back[] = {
        {12.7, Seconds(12)},
        {0.0, Seconds(0)},
        {0.999, Seconds(0)},
        {-0.5, Seconds(0)},
        {-12.7, Seconds(-12)},
        {922337203685.9, Seconds(922337203685)},
        {-922337203685.9, Seconds(-922337203685)},
        {922337203686.0, std::nullopt},
        {-922337203686.0, std::nullopt},
        {1e19, std::nullopt},
        {Inf, std::nullopt},
        {-Inf, std::nullopt},
        {NaN, std::nullopt},
    };
    for (const auto& r : back) {
        const QVariant out = Back(c, QVariant(r.in));
        if (r.out)
            EXPECT_TRUE(Same(V(*r.out), out)) << r.in;
        else
            EXPECT_TRUE(DependencyProperty::IsUnset(out)) << r.in;
    }
    // There and back: 12.7 seconds become 12.7, and 12.7 a span of 12 seconds.
    EXPECT_TRUE(Same(V(Seconds(12)), Back(c, Convert(c, V(Ticks(127'000'000))))));
}

TEST(ConverterChains, PassValuesThroughInOrder)
{
    ConverterChain chain;
    // A new chain has no converters, and then Convert hands the value through with its type
    // unchanged.
    EXPECT_TRUE(chain.Converters().empty());
    const QVariant value(QStringLiteral("unchanged"));
    EXPECT_TRUE(Same(value, Convert(chain, value))) << "an empty chain";

    // Each converter sees what the one before it answered, and the caller's arguments.
    struct Recorder : IValueConverter {
        QString tag;
        // Borrowed from the test, which owns the list and must keep it for as long as converters
        // are called.
        QList<QString>* log;
        QVariant Convert(const QVariant& v, QMetaType type, const QVariant& parameter, const QString& language) override
        {
            // The form of arg with several texts fills all places in one pass, so a percent sign
            // inside a value would not be taken for another place.
            log->push_back(QStringLiteral("%1(%2,%3,%4,%5)")
                               .arg(tag, v.toString(), QString::fromLatin1(type.name()), parameter.toString(), language));
            // Adding the own tag makes the order visible in the result: "x" becomes "xa" and then
            // "xab".
            return QVariant(v.toString() + tag);
        }
        // Answers an empty value and not UnsetValue, so the UnsetValue expected from the chain
        // further down cannot come from a member.
        QVariant ConvertBack(const QVariant&, QMetaType, const QVariant&, const QString&) override { return {}; }
    };
    QList<QString> log;
    for (const char* tag : {"a", "b"}) {
        auto r = std::make_shared<Recorder>();
        r->tag = QString::fromLatin1(tag);
        r->log = &log;
        chain.Converters().push_back(r);
    }
    EXPECT_TRUE(Same(QVariant(QStringLiteral("xab")),
                     chain.Convert(QVariant(QStringLiteral("x")), QMetaType::fromType<QString>(), QVariant(3),
                                   QStringLiteral("de-DE"))));
    // Type, parameter and language reach each member unchanged; only the value differs, "x" for
    // the first and "xa" for the second.
    EXPECT_EQ(log, (QList<QString>{QStringLiteral("a(x,QString,3,de-DE)"), QStringLiteral("b(xa,QString,3,de-DE)")}));
    EXPECT_TRUE(DependencyProperty::IsUnset(Back(chain, QVariant(QStringLiteral("xab")))));

    // A real chain: seconds to a boolean of whether they are not zero, then to a visibility.
    ConverterChain visible;
    // The order matters: the second converter accepts a boolean and would throw a cast error if it
    // were given the number itself.
    visible.Converters().push_back(std::make_shared<DoubleToBoolConverter>());
    auto toVisibility = std::make_shared<BoolToVisibilityConverter>();
    // TrueValue can stay at its default, which is Visible already. Without this line zero would be
    // shown as well.
    toVisibility->FalseValue(Visibility::Collapsed);
    visible.Converters().push_back(toVisibility);
    EXPECT_TRUE(Same(V(Visibility::Visible), Convert(visible, QVariant(2.0))));
    EXPECT_TRUE(Same(V(Visibility::Collapsed), Convert(visible, QVariant(0.0))));
}

TEST(Converters, ThroughBindings)
{
    // A converter in a binding: its answer reaches the target, a cast error is reported by the
    // binding and the target keeps its text, and UnsetValue gives the target its own value.
    QVariant source = V(Seconds(65));
    auto text = std::make_shared<platform::xaml::controls::TextBlock>();
    auto binding = std::make_shared<platform::xaml::data::Binding>();
    binding->Source(std::make_shared<platform::xaml::data::INotifyPropertyChanged>());
    // The accessor ignores the source object and reads the local variable by reference. Changing
    // that variable notifies nobody, which is why the test calls UpdateTarget after each change.
    binding->SourceAccessors([&](const platform::InspectablePtr&) { return source; });
    binding->Converter(std::make_shared<TimeSpanToStringConverter>());
    auto expr = platform::xaml::data::BindingOperations::SetBinding(
        text, platform::xaml::controls::TextBlock::TextProperty(), binding);
    // Setting the binding has already brought the value over: 65 seconds are "1:05".
    EXPECT_EQ(text->Text(), QStringLiteral("1:05"));

    source = QVariant(QStringLiteral("not a span"));
    // The converter throws for a text, but the exception stops at the binding: the caller sees
    // nothing, the old text stays and the error count goes up by one.
    EXPECT_NO_THROW(expr->UpdateTarget());
    EXPECT_EQ(text->Text(), QStringLiteral("1:05"));
    EXPECT_EQ(expr->ErrorCount(), 1);

    // The converter is exchanged on the binding already in use, and the existing expression works
    // with the new one at its next update.
    binding->Converter(std::make_shared<TotalSecondsToStringConverter>());
    source = QVariant(NaN);
    expr->UpdateTarget();
    EXPECT_EQ(text->Text(), QString()) << "UnsetValue: the target's own value";
    // Still the one error from before: UnsetValue is an answer and not a failure.
    EXPECT_EQ(expr->ErrorCount(), 1);
}
