#pragma once
// Contrast of colours as readers perceive it (the relative luminance and contrast ratio of the
// web's accessibility guidelines): 1 for equal colours up to 21 for black on white; body text
// needs at least 4.5.
#include <QColor>

namespace shell::contrast {

// Relative luminance of an opaque colour, 0 (black) to 1 (white).
double RelativeLuminance(const QColor& color);
// (lighter + 0.05) / (darker + 0.05).
double Ratio(const QColor& a, const QColor& b);
// `over` with its alpha painted on the opaque `under`.
QColor Composite(const QColor& over, const QColor& under);
// Black or white, whichever reads better on `background`.
QColor ReadableOn(const QColor& background);

} // namespace shell::contrast
