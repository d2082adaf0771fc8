#pragma once
// The one style helper every painted control goes through: the colours, brushes and fonts of an
// element, resolved at paint time from its resources, its ancestors', the application's and the
// theme dictionary of its actual theme. Because every control paints from it, a theme change
// (the application's or an element's RequestedTheme) restyles the whole window at once.
#include "platform/xaml/FrameworkElement.h"
#include "platform/xaml/Theme.h"
#include "platform/xaml/media/Brush.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QRectF>

class QPainter;

namespace platform::xaml {

class Look {
public:
    explicit Look(const FrameworkElement& element);

    ApplicationTheme Theme() const { return _theme; }
    bool IsDark() const { return _theme == ApplicationTheme::Dark; }
    const theme::Colors& Palette() const { return theme::ColorsFor(_theme); }

    // The brush resource `key` as the element finds it; null when no dictionary has it.
    media::BrushPtr Brush(const QString& key) const;
    // The colour of `own` when set, else of the brush resource `key`, else `fallback`.
    QColor Color(const media::BrushPtr& own, const QString& key, const QColor& fallback = QColor()) const;
    QColor Color(const QString& key, const QColor& fallback = QColor()) const { return Color(nullptr, key, fallback); }
    // The text colour of the element: its own Foreground (inherited down the tree) or the theme's.
    QColor Foreground() const;
    // The tree's font at `size` pixels and `weight`.
    static QFont Font(double size, FontWeight weight, const QString& family = QString());

    // The keyboard focus rectangle drawn around `rect` (a control's bounds).
    void PaintFocusVisual(QPainter& painter, const QRectF& rect, double radius) const;

private:
    const FrameworkElement& _element;
    ApplicationTheme _theme;
};

// The inherited text properties shared by every element that shows text (a Control's
// Foreground and FontSize flow into the TextBlocks of its content).
namespace text {
const DependencyProperty* ForegroundProperty();
const DependencyProperty* FontSizeProperty();
const DependencyProperty* FontWeightProperty();
const DependencyProperty* FontFamilyProperty();
} // namespace text

} // namespace platform::xaml
