/*
 * Stores brush opacity and colour as dependency properties and converts them to a Qt brush on
 * request. A change to either property asks for a repaint, and the next conversion reads the new
 * values. Property descriptors are function-local statics, registered once on first use.
 */
#include "platform/xaml/media/Brush.h"

#include <algorithm>

namespace platform::xaml::media {

const DependencyProperty* Brush::OpacityProperty()
{
    static const auto* p = DependencyProperty::Register(QStringLiteral("Opacity"), QMetaType::fromType<double>(),
                                                        QStringLiteral("Brush"), PropertyMetadata(1.0));
    return p;
}
double Brush::Opacity() const { return GetValue(OpacityProperty()).toDouble(); }
void Brush::Opacity(double value) { SetValue(OpacityProperty(), value); }

void Brush::OnDependencyPropertyChanged(const DependencyPropertyChangedEventArgs&)
{
    RequestRepaint();
}

SolidColorBrush::SolidColorBrush() = default;
SolidColorBrush::SolidColorBrush(ui::Color color) { Color(color); }

const DependencyProperty* SolidColorBrush::ColorProperty()
{
    // A brush with no colour set is opaque black.
    static const auto* p = DependencyProperty::Register(QStringLiteral("Color"), QMetaType::fromType<ui::Color>(),
                                                        QStringLiteral("SolidColorBrush"),
                                                        PropertyMetadata(QVariant::fromValue(ui::Color{255, 0, 0, 0})));
    return p;
}
ui::Color SolidColorBrush::Color() const { return GetValueAs<ui::Color>(ColorProperty()); }
void SolidColorBrush::Color(ui::Color color) { SetValue(ColorProperty(), QVariant::fromValue(color)); }

QBrush SolidColorBrush::ToQBrush() const
{
    QColor c = Color().ToQColor();
    // Opacity multiplies the colour's own alpha. Alpha 128 at opacity 0.5 paints at about 64, and
    // values outside 0 to 1 are clamped.
    c.setAlphaF(c.alphaF() * std::clamp(Opacity(), 0.0, 1.0));
    return QBrush(c);
}

} // namespace platform::xaml::media
