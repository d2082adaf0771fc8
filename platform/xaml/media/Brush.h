#pragma once
// Colours and brushes. A brush travels in properties as a boxed shared object.
#include "platform/xaml/Inspectable.h"

#include <QBrush>
#include <QColor>
#include <cstdint>
#include <memory>

namespace platform::ui {

struct Color {
    uint8_t A = 0;
    uint8_t R = 0;
    uint8_t G = 0;
    uint8_t B = 0;
    QColor ToQColor() const { return QColor(R, G, B, A); }
    static Color FromQColor(const QColor& c)
    {
        return {uint8_t(c.alpha()), uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue())};
    }
    friend bool operator==(const Color&, const Color&) = default;
};

struct ColorHelper {
    static Color FromArgb(uint8_t a, uint8_t r, uint8_t g, uint8_t b) { return {a, r, g, b}; }
};

struct Colors {
    static Color Transparent() { return {0, 255, 255, 255}; }
    static Color White() { return {255, 255, 255, 255}; }
    static Color Black() { return {255, 0, 0, 0}; }
};

} // namespace platform::ui

namespace platform::xaml::media {

class Brush : public IInspectable {
public:
    double Opacity() const { return _opacity; }
    void Opacity(double value) { _opacity = value; }
    virtual QBrush ToQBrush() const = 0;

private:
    double _opacity = 1.0;
};

class SolidColorBrush : public Brush {
public:
    SolidColorBrush() = default;
    explicit SolidColorBrush(ui::Color color) : _color(color) {}
    ui::Color Color() const { return _color; }
    void Color(ui::Color color) { _color = color; }
    QBrush ToQBrush() const override
    {
        QColor c = _color.ToQColor();
        c.setAlphaF(c.alphaF() * std::clamp(Opacity(), 0.0, 1.0));
        return QBrush(c);
    }

private:
    ui::Color _color{255, 0, 0, 0};
};

using BrushPtr = std::shared_ptr<Brush>;

} // namespace platform::xaml::media
