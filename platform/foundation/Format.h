#pragma once
// Composite formatting in the .NET manner: Format("{0} ({1}){2}", a, b, c).
//
// A format item is {index[,alignment][:format]}; "{{" and "}}" stand for braces. Arguments are
// QVariants (anything QVariant can hold). Numbers take the standard formats D, E, F, G, N, P,
// R, X (with an optional precision, "N2") or custom patterns ("0.#", "#,##0.00", "0%",
// "0.0;(0.0);zero") and C for currency; dates and times take the standard patterns
// d D t T f F g G s u o or custom ones ("HH:mm:ss"); platform::TimeSpan takes c g G or custom
// ones ("hh\\:mm\\:ss"); other values are shown as their text. Everything follows the current
// culture (the default QLocale) unless a locale is given: decimal and group separators, sign,
// percent sign, date and time patterns, month and day names. Rounding is half away from zero.
// A malformed format string or an index without an argument throws FormatException.
#include "platform/foundation/Error.h"

#include <QLocale>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <string>
#include <type_traits>

namespace platform {

class FormatException : public ArgumentException {
public:
    explicit FormatException(QString message) : ArgumentException(std::move(message)) {}
};

// The value as text with a format specifier (empty: the general form), like .NET's
// value.ToString(format, culture).
QString FormatValue(const QVariant& value, const QString& format = {}, const QLocale& locale = QLocale());

// Composite formatting with an argument list.
QString FormatList(const QLocale& locale, const QString& format, const QVariantList& args);
inline QString FormatList(const QString& format, const QVariantList& args)
{
    return FormatList(QLocale(), format, args);
}

namespace detail {
inline QVariant ToFormatArgument(const QVariant& v) { return v; }
inline QVariant ToFormatArgument(const QString& v) { return v; }
inline QVariant ToFormatArgument(const char* v) { return QString::fromUtf8(v); }
inline QVariant ToFormatArgument(QStringView v) { return v.toString(); }
inline QVariant ToFormatArgument(QLatin1String v) { return QString(v); }
inline QVariant ToFormatArgument(QChar v) { return QString(v); }
inline QVariant ToFormatArgument(const std::string& v) { return QString::fromStdString(v); }
template <typename T>
    requires(!std::is_convertible_v<const T&, const char*> && !std::is_same_v<T, QVariant> &&
             !std::is_same_v<T, QString> && !std::is_same_v<T, QChar> && !std::is_same_v<T, std::string>)
QVariant ToFormatArgument(const T& v)
{
    return QVariant::fromValue(v);
}
} // namespace detail

template <typename... Args>
QString Format(const QString& format, const Args&... args)
{
    return FormatList(QLocale(), format, QVariantList{detail::ToFormatArgument(args)...});
}

template <typename... Args>
QString FormatWith(const QLocale& locale, const QString& format, const Args&... args)
{
    return FormatList(locale, format, QVariantList{detail::ToFormatArgument(args)...});
}

} // namespace platform
