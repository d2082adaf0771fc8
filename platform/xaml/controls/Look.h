#pragma once
// What the painted controls of this folder share: the theme colours an element is shown in, the
// font of a control, and the brush a property holds (or a fallback colour).
#include "platform/xaml/FrameworkElement.h"
#include "platform/xaml/Theme.h"
#include "platform/xaml/media/Brush.h"

#include <QColor>
#include <QFont>
#include <QVariant>

namespace platform::xaml::controls::look {

inline ApplicationTheme ThemeOf(const FrameworkElement& element)
{
    return element.ActualTheme() == ElementTheme::Dark ? ApplicationTheme::Dark : ApplicationTheme::Light;
}

inline const theme::Colors& ColorsOf(const FrameworkElement& element) { return theme::ColorsFor(ThemeOf(element)); }

// The colour of a brush, or `fallback` when there is none (or it is not a solid colour).
inline QColor ColorOr(const media::BrushPtr& brush, const QColor& fallback)
{
    if (!brush)
        return fallback;
    const QBrush b = brush->ToQBrush();
    return b.style() == Qt::NoBrush ? fallback : b.color();
}

// A brush resource found from `element` under `key` (a theme resource such as
// "SystemControlPageBackgroundChromeLowBrush"), or `fallback`.
inline QColor ResourceColorOr(const FrameworkElement& element, const QString& key, const QColor& fallback)
{
    const QVariant v = element.TryFindResource(key);
    if (!v.isValid())
        return fallback;
    if (auto brush = Unbox<media::Brush>(v))
        return ColorOr(brush, fallback);
    if (v.canConvert<QColor>())
        return v.value<QColor>();
    return fallback;
}

inline QFont Font(double pixelSize, FontWeight weight = FontWeight::Normal)
{
    QFont f = theme::DefaultFont();
    f.setPixelSize(std::max(1, int(pixelSize + 0.5)));
    f.setWeight(QFont::Weight(int(weight)));
    return f;
}

} // namespace platform::xaml::controls::look
