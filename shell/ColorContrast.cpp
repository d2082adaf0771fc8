/*
 * Works out luminance and contrast from 8-bit channels; alpha is ignored except by Composite, so
 * blend a translucent colour first.
 */
#include "shell/ColorContrast.h"

#include <algorithm>
#include <cmath>

namespace shell::contrast {

namespace {
// Undoes the sRGB curve: 10 gives 0.0392, below the threshold, hence 0.0030.
double Channel(int value)
{
    const double c = value / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
} // namespace

double RelativeLuminance(const QColor& color)
{
    const QColor c = color.toRgb();
    return 0.2126 * Channel(c.red()) + 0.7152 * Channel(c.green()) + 0.0722 * Channel(c.blue());
}

double Ratio(const QColor& a, const QColor& b)
{
    const double la = RelativeLuminance(a), lb = RelativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Half-transparent black (alpha 128) on white gives 255 * 0.498, rounded to 127.
QColor Composite(const QColor& over, const QColor& under)
{
    const QColor o = over.toRgb(), u = under.toRgb();
    const double a = o.alphaF();
    const auto mix = [a](int top, int bottom) { return int(std::lround(top * a + bottom * (1 - a))); };
    return QColor(mix(o.red(), u.red()), mix(o.green(), u.green()), mix(o.blue(), u.blue()));
}

// Grey 128 scores 5.3 against black and 3.9 against white, so black; ties also take black.
QColor ReadableOn(const QColor& background)
{
    return Ratio(Qt::black, background) >= Ratio(Qt::white, background) ? QColor(Qt::black) : QColor(Qt::white);
}

} // namespace shell::contrast
