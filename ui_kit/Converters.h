#pragma once
// Value converters for bindings: booleans to values of any type and back, numbers and objects to
// booleans, integers to text, time spans to seconds and to player-style texts, and a chain of
// converters. None of them looks at the target type, the parameter or the language.
//
// An empty value is a QVariant without a value or holding a null object. A value of another
// type than a converter expects raises InvalidCastException, which the binding engine reports
// through its own failure channel; the one-way converters answer UnsetValue when converting
// back, which the binding engine takes as "no value".
#include "platform/foundation/Error.h"
#include "platform/foundation/TimeSpan.h"
#include "platform/xaml/DependencyObject.h"
#include "platform/xaml/Inspectable.h"
#include "platform/xaml/Types.h"
#include "platform/xaml/data/Binding.h"
#include "platform/xaml/media/Brush.h"

#include <QString>
#include <QVariant>
#include <cmath>
#include <memory>
#include <type_traits>
#include <vector>

namespace ui_kit {

using IValueConverter = platform::xaml::data::IValueConverter;
using IValueConverterPtr = std::shared_ptr<IValueConverter>;

// A value given to a converter is not of the type it converts.
class InvalidCastException : public platform::PlatformError {
public:
    explicit InvalidCastException(const QString& message);
};

namespace converters_detail {

bool IsEmpty(const QVariant& value);
[[noreturn]] void ThrowCast(const QVariant& value, const char* expected);

// How a T travels in a QVariant: shared objects boxed as the element tree boxes them, every
// other type as itself.
template <typename T>
struct Boxing {
    static QVariant To(const T& value) { return QVariant::fromValue(value); }
    static bool Holds(const QVariant& value) { return value.metaType() == QMetaType::fromType<T>(); }
    static T From(const QVariant& value) { return value.value<T>(); }
    // Whether `value` holds `expected`: a value of another type never does.
    // Numbers follow their own equality, under which NaN equals NaN.
    static bool Is(const QVariant& value, const T& expected)
    {
        if (!Holds(value))
            return false;
        const T actual = From(value);
        if constexpr (std::is_floating_point_v<T>) {
            if (std::isnan(actual) && std::isnan(expected))
                return true;
        }
        return actual == expected;
    }
};

template <typename T>
struct Boxing<std::shared_ptr<T>> {
    static QVariant To(const std::shared_ptr<T>& value) { return platform::Box(value); }
    static bool Holds(const QVariant& value) { return platform::HoldsObject(value); }
    static std::shared_ptr<T> From(const QVariant& value) { return platform::Unbox<T>(value); }
    // Objects are equal only to themselves.
    static bool Is(const QVariant& value, const std::shared_ptr<T>& expected)
    {
        return expected && Holds(value) &&
               value.value<platform::InspectablePtr>() == std::static_pointer_cast<platform::IInspectable>(expected);
    }
};

template <typename T>
inline constexpr bool IsSharedPtr = false;
template <typename T>
inline constexpr bool IsSharedPtr<std::shared_ptr<T>> = true;

template <typename T>
T Cast(const QVariant& value, const char* expected)
{
    if (!Boxing<T>::Holds(value))
        ThrowCast(value, expected);
    if constexpr (IsSharedPtr<T>) {
        T object = Boxing<T>::From(value);
        if (!object)
            ThrowCast(value, expected);
        return object;
    } else {
        return Boxing<T>::From(value);
    }
}

template <typename T>
const char* TypeName()
{
    return QMetaType::fromType<T>().name();
}

} // namespace converters_detail

// A boolean to one of two values of type T, and back.
template <typename T>
class BoolToValueConverter : public IValueConverter {
public:
    const T& TrueValue() const { return _trueValue; }
    void TrueValue(T value) { _trueValue = std::move(value); }
    const T& FalseValue() const { return _falseValue; }
    void FalseValue(T value) { _falseValue = std::move(value); }

    // Empty: FalseValue; a boolean: TrueValue for true, FalseValue for false.
    QVariant Convert(const QVariant& value, QMetaType, const QVariant&, const QString&) override
    {
        using namespace converters_detail;
        if (IsEmpty(value))
            return Boxing<T>::To(_falseValue);
        return Boxing<T>::To(Cast<bool>(value, "bool") ? _trueValue : _falseValue);
    }
    // Empty: false; otherwise whether the value is TrueValue (a value of another type never is).
    QVariant ConvertBack(const QVariant& value, QMetaType, const QVariant&, const QString&) override
    {
        using namespace converters_detail;
        if (IsEmpty(value))
            return QVariant(false);
        return QVariant(Boxing<T>::Is(value, _trueValue));
    }

private:
    T _falseValue{};
    T _trueValue{};
};

class BoolToVisibilityConverter : public BoolToValueConverter<platform::xaml::Visibility> {};
class BoolToDoubleConverter : public BoolToValueConverter<double> {};
class BoolToIntConverter : public BoolToValueConverter<int32_t> {};
class BoolConverter : public BoolToValueConverter<bool> {};
class BoolToThicknessConverter : public BoolToValueConverter<platform::xaml::Thickness> {};
class BoolToBrushConverter : public BoolToValueConverter<platform::xaml::media::BrushPtr> {};
class BoolToStringConverter : public BoolToValueConverter<QString> {};

class BoolToFontWeightConverter : public BoolToValueConverter<platform::xaml::FontWeight> {
public:
    BoolToFontWeightConverter()
    {
        TrueValue(platform::xaml::FontWeight::ExtraBold);
        FalseValue(platform::xaml::FontWeight::Normal);
    }
};

// A number of type T to whether it is not zero (NaN is not zero); one-way.
template <typename T>
class ValueToBoolConverter : public IValueConverter {
public:
    QVariant Convert(const QVariant& value, QMetaType, const QVariant&, const QString&) override
    {
        using namespace converters_detail;
        if (IsEmpty(value))
            return QVariant(false);
        return QVariant(!(Cast<T>(value, TypeName<T>()) == T{}));
    }
    QVariant ConvertBack(const QVariant&, QMetaType, const QVariant&, const QString&) override
    {
        return platform::xaml::DependencyProperty::UnsetValue();
    }
};

class IntToBoolConverter : public ValueToBoolConverter<int32_t> {};
class DoubleToBoolConverter : public ValueToBoolConverter<double> {};

// A value of type T to text and back, through two typed operations that derived classes give.
template <typename T>
class ValueToStringConverter : public IValueConverter {
public:
    // What converting back an empty value answers.
    const T& DefaultValue() const { return _defaultValue; }
    void DefaultValue(T value) { _defaultValue = std::move(value); }
    // What converting an empty value answers.
    const QString& DefaultString() const { return _defaultString; }
    void DefaultString(QString value) { _defaultString = std::move(value); }

    // The value's text; by default its own text form.
    virtual QString Convert(const T& value) { return QVariant::fromValue(value).toString(); }
    // The value a text stands for.
    virtual T ConvertBack(const QString& value) = 0;

    // Empty: DefaultString; otherwise the typed Convert.
    QVariant Convert(const QVariant& value, QMetaType, const QVariant&, const QString&) override
    {
        using namespace converters_detail;
        if (IsEmpty(value))
            return QVariant(_defaultString);
        return QVariant(Convert(Cast<T>(value, TypeName<T>())));
    }
    // Empty: DefaultValue; otherwise the value's text handed to the typed ConvertBack.
    QVariant ConvertBack(const QVariant& value, QMetaType, const QVariant&, const QString&) override
    {
        using namespace converters_detail;
        if (IsEmpty(value))
            return Boxing<T>::To(_defaultValue);
        QString text;
        if (value.metaType() == QMetaType::fromType<QString>())
            text = value.toString();
        else if (!platform::HoldsObject(value) && value.canConvert<QString>())
            text = value.toString();
        else
            ThrowCast(value, "QString");
        return Boxing<T>::To(ConvertBack(text));
    }

private:
    T _defaultValue{};
    QString _defaultString;
};

class IntToStringConverter : public ValueToStringConverter<int32_t> {
public:
    using ValueToStringConverter<int32_t>::Convert;
    using ValueToStringConverter<int32_t>::ConvertBack;
    // Decimal digits with the current locale's minus sign; no group separators.
    QString Convert(const int32_t& value) override;
    // A decimal integer in the current locale: white space around it and a leading sign
    // allowed; DefaultValue when the text is no such number or does not fit.
    int32_t ConvertBack(const QString& value) override;
};

// Whether the value is not empty; one-way.
class NullToBoolConverter : public IValueConverter {
public:
    QVariant Convert(const QVariant& value, QMetaType, const QVariant&, const QString&) override;
    QVariant ConvertBack(const QVariant& value, QMetaType, const QVariant&, const QString&) override;
};

// Visible to Collapsed and back (an empty value gives Collapsed); cannot convert back.
class InverseVisibilityConverter : public IValueConverter {
public:
    QVariant Convert(const QVariant& value, QMetaType, const QVariant&, const QString&) override;
    // Raises NotImplementedException.
    QVariant ConvertBack(const QVariant& value, QMetaType, const QVariant&, const QString&) override;
};

// A time span to its total seconds (fractions included; empty: 0.0), and seconds back to a span
// of the whole seconds (the fraction cut toward zero). Seconds that are not finite or give no
// representable span convert back to UnsetValue.
class TimeSpanToDoubleConverter : public IValueConverter {
public:
    QVariant Convert(const QVariant& value, QMetaType, const QVariant&, const QString&) override;
    QVariant ConvertBack(const QVariant& value, QMetaType, const QVariant&, const QString&) override;
};

// A time span as "h:mm:ss" when its hours component (0 to 23) is above zero, else "m:ss"; days
// and fractions of a second are not shown. One-way.
class TimeSpanToStringConverter : public IValueConverter {
public:
    QVariant Convert(const QVariant& value, QMetaType, const QVariant&, const QString&) override;
    QVariant ConvertBack(const QVariant& value, QMetaType, const QVariant&, const QString&) override;

    // The text of `span` as Convert gives it.
    static QString Format(platform::TimeSpan span);
};

// Seconds (a double) cut toward zero and shown as TimeSpanToStringConverter shows a span.
// Seconds that are not finite or give no representable span answer UnsetValue. One-way.
class TotalSecondsToStringConverter : public IValueConverter {
public:
    QVariant Convert(const QVariant& value, QMetaType, const QVariant&, const QString&) override;
    QVariant ConvertBack(const QVariant& value, QMetaType, const QVariant&, const QString&) override;
};

// Passes a value through every converter of Converters in order, each with the same target
// type, parameter and language; an empty list passes it unchanged. One-way.
class ConverterChain : public IValueConverter {
public:
    std::vector<IValueConverterPtr>& Converters() { return _converters; }
    const std::vector<IValueConverterPtr>& Converters() const { return _converters; }

    QVariant Convert(const QVariant& value, QMetaType targetType, const QVariant& parameter,
                     const QString& language) override;
    QVariant ConvertBack(const QVariant& value, QMetaType, const QVariant&, const QString&) override;

private:
    std::vector<IValueConverterPtr> _converters;
};

} // namespace ui_kit
