/*
 * Defines plain value types for geometry, spacing and corners, and the enumerations used with
 * them. Lengths are doubles, and NaN can stand for automatic, which matters for equality: the
 * defaulted comparisons go field by field, so a value holding NaN is not even equal to itself.
 */
#pragma once
// Value types and enumerations of the element tree.
#include <QMetaType>
#include <QRectF>
#include <QString>
#include <cmath>
#include <limits>

namespace platform::xaml {

inline constexpr double Infinity = std::numeric_limits<double>::infinity();
inline constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

struct Size {
    double Width = 0;
    double Height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Point {
    double X = 0;
    double Y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Rect {
    double X = 0;
    double Y = 0;
    double Width = 0;
    double Height = 0;
    double Left() const { return X; }
    double Top() const { return Y; }
    double Right() const { return X + Width; }
    double Bottom() const { return Y + Height; }
    // The right and bottom edges are outside: a Rect of 0, 0, 10, 10 contains 0, 0 but not 10, 5,
    // so of two rectangles side by side only one claims a point on the shared edge.
    bool Contains(Point p) const { return p.X >= X && p.Y >= Y && p.X < X + Width && p.Y < Y + Height; }
    bool Intersects(const Rect& r) const
    {
        // Strict comparisons, so rectangles that merely touch do not intersect: spans 0 to 10 and
        // 10 to 20 fail because 10 < 10 is false.
        return X < r.Right() && r.X < Right() && Y < r.Bottom() && r.Y < Bottom();
    }
    // A default Rect is empty, and so is one with a negative size.
    bool IsEmpty() const { return Width <= 0 || Height <= 0; }
    QRectF ToQRectF() const { return QRectF(X, Y, Width, Height); }
    friend bool operator==(const Rect&, const Rect&) = default;
};

struct Thickness {
    double Left = 0;
    double Top = 0;
    double Right = 0;
    double Bottom = 0;
    Thickness() = default;
    Thickness(double uniform) : Left(uniform), Top(uniform), Right(uniform), Bottom(uniform) {}
    Thickness(double l, double t, double r, double b) : Left(l), Top(t), Right(r), Bottom(b) {}
    // Sums the two sides on one axis: 1, 2, 3, 4 gives 1 + 3 = 4 here and 2 + 4 = 6 for Vertical.
    double Horizontal() const { return Left + Right; }
    double Vertical() const { return Top + Bottom; }
    friend bool operator==(const Thickness&, const Thickness&) = default;
};

struct CornerRadius {
    double TopLeft = 0;
    double TopRight = 0;
    double BottomRight = 0;
    double BottomLeft = 0;
    CornerRadius() = default;
    CornerRadius(double uniform) : TopLeft(uniform), TopRight(uniform), BottomRight(uniform), BottomLeft(uniform) {}
    friend bool operator==(const CornerRadius&, const CornerRadius&) = default;
};

enum class Visibility { Visible = 0, Collapsed = 1 };
enum class HorizontalAlignment { Left = 0, Center = 1, Right = 2, Stretch = 3 };
enum class VerticalAlignment { Top = 0, Center = 1, Bottom = 2, Stretch = 3 };
enum class FlowDirection { LeftToRight = 0, RightToLeft = 1 };
enum class ElementTheme { Default = 0, Light = 1, Dark = 2 };
// Light is 0 here but 1 in ElementTheme, so convert between the two by name and not by a cast.
enum class ApplicationTheme { Light = 0, Dark = 1 };
enum class TextWrapping { NoWrap = 1, Wrap = 2, WrapWholeWords = 3 };
// Left and Start share the value 1, and Right and End the value 2, so a switch cannot list both
// names of a pair.
enum class TextAlignment { Center = 0, Left = 1, Start = 1, Right = 2, End = 2, Justify = 3 };
enum class TextTrimming { None = 0, CharacterEllipsis = 1, WordEllipsis = 2 };
enum class FontWeight {
    Thin = 100,
    ExtraLight = 200,
    Light = 300,
    SemiLight = 350,
    Normal = 400,
    Medium = 500,
    SemiBold = 600,
    Bold = 700,
    ExtraBold = 800,
    Black = 900,
    ExtraBlack = 950
};

// Numbers like Width use NaN for "automatic"; compare with this rather than ==.
inline bool IsAuto(double v) { return std::isnan(v); }

} // namespace platform::xaml

namespace platform::xaml::controls {
enum class Orientation { Vertical = 0, Horizontal = 1 };
} // namespace platform::xaml::controls

