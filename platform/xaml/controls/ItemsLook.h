#pragma once
// Colours the scroll viewer, item containers and flip view paint with: the theme resource of the
// given key when the element finds one (a brush), else the built-in colour of its actual theme.
#include "platform/xaml/FrameworkElement.h"
#include "platform/xaml/Theme.h"
#include "platform/xaml/media/Brush.h"

#include <QColor>

namespace platform::xaml::controls::look {

inline const theme::Colors& ThemeColors(const FrameworkElement& element)
{
    return theme::ColorsFor(element.ActualTheme() == ElementTheme::Dark ? ApplicationTheme::Dark : ApplicationTheme::Light);
}

inline QColor Resource(const FrameworkElement& element, const QString& key, const QColor& fallback)
{
    if (auto brush = Unbox<media::Brush>(element.TryFindResource(key)))
        return brush->ToQBrush().color();
    return fallback;
}

// Asks for the element to be painted again (a counter property that affects rendering).
inline void InvalidateRender(UIElement& element)
{
    static const auto* version = DependencyProperty::Register(QStringLiteral("RenderVersion"), QMetaType::fromType<int>(),
                                                              QStringLiteral("UIElement"),
                                                              PropertyMetadata(0, {}, PropertyOptions::AffectsRender));
    element.SetValue(version, element.GetValue(version).toInt() + 1);
}

inline QColor WithAlpha(QColor c, int alpha)
{
    c.setAlpha(alpha);
    return c;
}

} // namespace platform::xaml::controls::look
