#pragma once
// Colours and brushes. Brushes are dependency objects: changing a brush's colour or opacity
// repaints every window that shows it. A brush travels in properties as a boxed shared object.
#include "platform/xaml/DependencyObject.h"

#include <QBrush>
#include <QColor>
#include <QMetaType>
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

// Asks every shown window to repaint (a shared brush or transform changed; who shows it is not
// tracked, so that a brush used by a hundred thousand rows costs nothing per row).
void RequestRepaint();

class Brush : public DependencyObject {
public:
    static const DependencyProperty* OpacityProperty();
    double Opacity() const;
    void Opacity(double value);
    virtual QBrush ToQBrush() const = 0;

protected:
    void OnDependencyPropertyChanged(const DependencyPropertyChangedEventArgs& args) override;
};

class SolidColorBrush : public Brush {
public:
    SolidColorBrush();
    explicit SolidColorBrush(ui::Color color);
    static const DependencyProperty* ColorProperty();
    ui::Color Color() const;
    void Color(ui::Color color);
    QBrush ToQBrush() const override;
};

using BrushPtr = std::shared_ptr<Brush>;
using SolidColorBrushPtr = std::shared_ptr<SolidColorBrush>;

} // namespace platform::xaml::media

Q_DECLARE_METATYPE(platform::ui::Color)
