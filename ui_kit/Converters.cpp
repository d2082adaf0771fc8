/*
 * Implements the converters that need no template: each takes a QVariant, checks its type and
 * boxes the result. Where an empty value has an answer of its own, IsEmpty is tested before Cast,
 * because Cast throws on an empty value. Doubles become spans through WholeSeconds, whose missing
 * result turns into UnsetValue, and both span-to-text converters share Format. The integer
 * converter gives only the typed operations; its base class does the boxing and the defaults.
 */
#include "ui_kit/Converters.h"

#include <QLocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>

namespace ui_kit {

namespace {

constexpr platform::HResult NoInterface = static_cast<platform::HResult>(0x80004002);
constexpr int64_t TicksPerSecond = 10'000'000;
// The largest number of whole seconds whose span fits the 64-bit tick count.
constexpr double MaxWholeSeconds = double(std::numeric_limits<int64_t>::max() / TicksPerSecond);

using platform::xaml::DependencyProperty;
using platform::xaml::Visibility;

// The span of `seconds` cut toward zero to whole seconds, or none when there is no such span.
std::optional<platform::TimeSpan> WholeSeconds(double seconds)
{
    // NaN has to be stopped here: it compares false with the limit below and would reach the
    // integer cast, which is undefined for it.
    if (!std::isfinite(seconds))
        return std::nullopt;
    const double whole = std::trunc(seconds);
    // Checked before the multiplication, which could otherwise overflow. For example, -2.7 becomes
    // -2 and then -20,000,000 ticks.
    if (std::fabs(whole) > MaxWholeSeconds)
        return std::nullopt;
    return platform::TimeSpan(static_cast<int64_t>(whole) * TicksPerSecond);
}

bool IsNetWhiteSpace(QChar c)
{
    const char16_t u = c.unicode();
    // Space and U+0009 to U+000D only; a no-break space is not trimmed, so a number next to one
    // fails to parse.
    return u == u' ' || (u >= u'\t' && u <= u'\r');
}

} // namespace

InvalidCastException::InvalidCastException(const QString& message) : PlatformError(NoInterface, message) {}

namespace converters_detail {

bool IsEmpty(const QVariant& value)
{
    if (!value.isValid())
        return true;
    // Only a null object counts as empty; an empty string, zero or false is a value.
    return platform::HoldsObject(value) && !value.value<platform::InspectablePtr>();
}

void ThrowCast(const QVariant& value, const char* expected)
{
    // A meta type can lack a name, so the null pointer is replaced before the message is built.
    const char* actual = value.isValid() ? value.metaType().name() : "an empty value";
    throw InvalidCastException(QStringLiteral("Unable to cast %1 to %2.")
                                   .arg(QString::fromLatin1(actual ? actual : "a value"), QString::fromLatin1(expected)));
}

} // namespace converters_detail

using namespace converters_detail;

// Only the sign follows the locale. The digits are ASCII, the only ones ConvertBack reads.
QString IntToStringConverter::Convert(const int32_t& value)
{
    if (value >= 0)
        return QString::number(value);
    // The magnitude of INT32_MIN does not fit an int32; take it as 64 bits.
    return QLocale().negativeSign() + QString::number(-static_cast<int64_t>(value));
}

int32_t IntToStringConverter::ConvertBack(const QString& value)
{
    const QLocale locale;
    qsizetype begin = 0, end = value.size();
    while (begin < end && IsNetWhiteSpace(value[begin]))
        ++begin;
    while (end > begin && IsNetWhiteSpace(value[end - 1]))
        --end;
    const QStringView text = QStringView(value).mid(begin, end - begin);

    bool negative = false;
    qsizetype pos = 0;
    const QString minus = locale.negativeSign(), plus = locale.positiveSign();
    // Every text starts with an empty string, so without the isEmpty test a locale lacking a minus
    // sign would make all numbers negative. A locale's sign may be longer than one character,
    // hence minus.size().
    if (!minus.isEmpty() && text.startsWith(minus)) {
        negative = true;
        pos = minus.size();
    } else if (!plus.isEmpty() && text.startsWith(plus)) {
        pos = plus.size();
    } else if (text.startsWith(u'-')) {
        negative = true;
        pos = 1;
    } else if (text.startsWith(u'+')) {
        pos = 1;
    }
    // Nothing is left after trimming and the sign, as for "" or "-".
    if (pos >= text.size())
        return DefaultValue();

    // Magnitudes up to 2^31 (the negative end) are accepted while reading.
    constexpr int64_t limit = int64_t{1} << 31;
    int64_t magnitude = 0;
    for (; pos < text.size(); ++pos) {
        const char16_t c = text[pos].unicode();
        if (c < u'0' || c > u'9')
            return DefaultValue();
        // Testing the limit after each digit keeps the next product far inside 64 bits, however
        // long the text is.
        magnitude = magnitude * 10 + (c - u'0');
        if (magnitude > limit)
            return DefaultValue();
    }
    const int64_t result = negative ? -magnitude : magnitude;
    // Only +2^31 is caught here: "2147483648" gives DefaultValue, while "-2147483648" is the
    // smallest int32 and passes.
    if (result > std::numeric_limits<int32_t>::max())
        return DefaultValue();
    return static_cast<int32_t>(result);
}

QVariant NullToBoolConverter::Convert(const QVariant& value, QMetaType, const QVariant&, const QString&)
{
    return QVariant(!IsEmpty(value));
}

QVariant NullToBoolConverter::ConvertBack(const QVariant&, QMetaType, const QVariant&, const QString&)
{
    return DependencyProperty::UnsetValue();
}

QVariant InverseVisibilityConverter::Convert(const QVariant& value, QMetaType, const QVariant&, const QString&)
{
    if (IsEmpty(value))
        return QVariant::fromValue(Visibility::Collapsed);
    const Visibility visibility = Cast<Visibility>(value, "Visibility");
    return QVariant::fromValue(visibility == Visibility::Collapsed ? Visibility::Visible : Visibility::Collapsed);
}

QVariant InverseVisibilityConverter::ConvertBack(const QVariant&, QMetaType, const QVariant&, const QString&)
{
    throw platform::NotImplementedException(QStringLiteral("InverseVisibilityConverter cannot convert back."));
}

QVariant TimeSpanToDoubleConverter::Convert(const QVariant& value, QMetaType, const QVariant&, const QString&)
{
    if (IsEmpty(value))
        return QVariant(0.0);
    const platform::TimeSpan span = Cast<platform::TimeSpan>(value, "TimeSpan");
    // Dividing as doubles keeps the fraction: 15,000,000 ticks give 1.5, which ConvertBack turns
    // into a span of one second.
    return QVariant(static_cast<double>(span.count()) / static_cast<double>(TicksPerSecond));
}

QVariant TimeSpanToDoubleConverter::ConvertBack(const QVariant& value, QMetaType, const QVariant&, const QString&)
{
    // An empty value throws here, although Convert maps one to 0.0.
    const std::optional<platform::TimeSpan> span = WholeSeconds(Cast<double>(value, "double"));
    if (!span)
        return DependencyProperty::UnsetValue();
    return QVariant::fromValue(*span);
}

QString TimeSpanToStringConverter::Format(platform::TimeSpan span)
{
    // Components as the span reports them: the hours component decides the format (it is
    // negative for negative spans, which therefore show as minutes); the digits written are
    // the components' magnitudes.
    const int64_t totalSeconds = span.count() / TicksPerSecond;
    // The remainder drops whole days: 86,465 seconds, a day and 65 seconds, have an hours
    // component of 0 and show as "1:05". For -3,725 seconds it is -1, so the text is "2:05".
    const int64_t hours = (totalSeconds / 3600) % 24;
    const int64_t minutes = std::llabs((totalSeconds / 60) % 60);
    const int64_t seconds = std::llabs(totalSeconds % 60);
    const auto twoDigits = [](int64_t v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    // Minutes are padded only after an hours part.
    if (hours > 0)
        return QStringLiteral("%1:%2:%3").arg(hours).arg(twoDigits(minutes), twoDigits(seconds));
    return QStringLiteral("%1:%2").arg(minutes).arg(twoDigits(seconds));
}

QVariant TimeSpanToStringConverter::Convert(const QVariant& value, QMetaType, const QVariant&, const QString&)
{
    return QVariant(Format(Cast<platform::TimeSpan>(value, "TimeSpan")));
}

QVariant TimeSpanToStringConverter::ConvertBack(const QVariant&, QMetaType, const QVariant&, const QString&)
{
    return DependencyProperty::UnsetValue();
}

QVariant TotalSecondsToStringConverter::Convert(const QVariant& value, QMetaType, const QVariant&, const QString&)
{
    // 3725.9 is cut to 3725 seconds and shows as "1:02:05".
    const std::optional<platform::TimeSpan> span = WholeSeconds(Cast<double>(value, "double"));
    if (!span)
        return DependencyProperty::UnsetValue();
    return QVariant(TimeSpanToStringConverter::Format(*span));
}

QVariant TotalSecondsToStringConverter::ConvertBack(const QVariant&, QMetaType, const QVariant&, const QString&)
{
    return DependencyProperty::UnsetValue();
}

QVariant ConverterChain::Convert(const QVariant& value, QMetaType targetType, const QVariant& parameter,
                                 const QString& language)
{
    QVariant current = value;
    for (const IValueConverterPtr& converter : _converters) {
        // Null entries are skipped. An UnsetValue from one converter is handed to the next like
        // any other value, and an exception ends the chain.
        if (converter)
            current = converter->Convert(current, targetType, parameter, language);
    }
    return current;
}

QVariant ConverterChain::ConvertBack(const QVariant&, QMetaType, const QVariant&, const QString&)
{
    return DependencyProperty::UnsetValue();
}

} // namespace ui_kit
