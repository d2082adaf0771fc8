/*
 * Resolves the colours, brushes and fonts that painted elements draw with, and registers the
 * inherited text properties behind them. A colour is settled in order: an explicit brush, then a
 * brush resource found through the element, then a fallback, with the palette's text colour last.
 * Foreground and the focus rectangle both go through that chain. Fonts need no element and come
 * from a small shared cache.
 */
#include "platform/xaml/Look.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <vector>

namespace platform::xaml {

// The theme is read once and anything but Dark counts as Light, so a Look kept across a theme
// change has a stale palette. Only a reference to the element is held: it must outlive the Look.
Look::Look(const FrameworkElement& element)
    : _element(element),
      _theme(element.ActualTheme() == ElementTheme::Dark ? ApplicationTheme::Dark : ApplicationTheme::Light)
{
}

media::BrushPtr Look::Brush(const QString& key) const
{
    // A resource that exists but is not a brush also gives null, so callers fall back.
    return Unbox<media::Brush>(_element.TryFindResource(key));
}

QColor Look::Color(const media::BrushPtr& own, const QString& key, const QColor& fallback) const
{
    if (own)
        return own->ToQBrush().color();
    if (!key.isEmpty())
        if (auto b = Brush(key))
            return b->ToQBrush().color();
    return fallback.isValid() ? fallback : Palette().Text;
}

QColor Look::Foreground() const
{
    // Null when no Foreground is set here or on an ancestor, since the property's default is an
    // empty QVariant.
    auto own = Unbox<media::Brush>(_element.GetValue(text::ForegroundProperty()));
    return Color(own, QStringLiteral("SystemControlForegroundBaseHighBrush"), Palette().Text);
}

QFont Look::Font(double size, FontWeight weight, const QString& family)
{
    // Every text measures and paints with one of a few fonts: the last ones made are kept, so a
    // copy shares the resolved font instead of asking the font database again (UI thread only).
    struct Made {
        double size;
        FontWeight weight;
        QString family;
        QFont font;
    };
    static std::vector<Made> made;
    // NaN never equals itself, so without the isnan test each NaN size would miss and add another
    // entry.
    for (const Made& m : made)
        if ((m.size == size || (std::isnan(m.size) && std::isnan(size))) && m.weight == weight && m.family == family)
            return m.font;
    QFont f = theme::DefaultFont();
    if (!family.isEmpty())
        f.setFamily(family);
    // A NaN, infinite, zero or negative size keeps the default font's own size; 13.6 becomes 14
    // pixels and 0.3 becomes 1.
    if (std::isfinite(size) && size > 0)
        f.setPixelSize(std::max(1, int(std::lround(size))));
    f.setWeight(QFont::Weight(int(weight)));
    // At 16 entries the oldest made goes first, however recently it was used.
    if (made.size() >= 16)
        made.erase(made.begin());
    made.push_back({size, weight, family, f});
    return f;
}

void Look::PaintFocusVisual(QPainter& painter, const QRectF& rect, double radius) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Color(QStringLiteral("SystemControlFocusVisualPrimaryBrush"), Palette().FocusStroke), 2));
    // The 2-pixel pen straddles its path, so insetting by 1 keeps the stroke inside `rect`: a left
    // edge at 0 is drawn from 0 to 2.
    painter.drawRoundedRect(rect.adjusted(1, 1, -1, -1), radius, radius);
    painter.restore();
}

namespace text {

const DependencyProperty* ForegroundProperty()
{
    static const auto* p = DependencyProperty::Register(
        QStringLiteral("Foreground"), DependencyProperty::AnyType(), QStringLiteral("Control"),
        PropertyMetadata(QVariant(), {}, PropertyOptions::Inherits | PropertyOptions::AffectsRender));
    return p;
}
const DependencyProperty* FontSizeProperty()
{
    // Unlike Foreground, a new size can change the text's extent, so it asks for a measure as well
    // as a repaint.
    static const auto* p = DependencyProperty::Register(
        QStringLiteral("FontSize"), QMetaType::fromType<double>(), QStringLiteral("Control"),
        PropertyMetadata(14.0, {}, PropertyOptions::Inherits | PropertyOptions::AffectsMeasure | PropertyOptions::AffectsRender));
    return p;
}
const DependencyProperty* FontWeightProperty()
{
    static const auto* p = DependencyProperty::Register(
        QStringLiteral("FontWeight"), QMetaType::fromType<xaml::FontWeight>(), QStringLiteral("Control"),
        PropertyMetadata(QVariant::fromValue(xaml::FontWeight::Normal), {},
                         PropertyOptions::Inherits | PropertyOptions::AffectsMeasure | PropertyOptions::AffectsRender));
    return p;
}
const DependencyProperty* FontFamilyProperty()
{
    static const auto* p = DependencyProperty::Register(
        QStringLiteral("FontFamily"), QMetaType::fromType<QString>(), QStringLiteral("Control"),
        PropertyMetadata(QString(), {}, PropertyOptions::Inherits | PropertyOptions::AffectsMeasure | PropertyOptions::AffectsRender));
    return p;
}

} // namespace text

} // namespace platform::xaml
