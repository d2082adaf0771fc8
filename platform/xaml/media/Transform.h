/*
 * Declares the transforms that yield a 2-D matrix and the geometry that yields a rectangle. The
 * concrete classes, apart from the group, keep their inputs as dependency properties, each with a
 * static accessor for the property and a getter and setter of one name. Results are derived on
 * demand through Value or Bounds, so setters can be called in any order. The group instead holds
 * shared pointers to other transforms and combines their results.
 */
#pragma once
// Render transforms and clip geometry. Transforms are dependency objects (so animations can
// drive their numbers); a change repaints the windows. Value() is the matrix in Qt's convention
// (a point maps as p * M, so A * B applies A first).
#include "platform/xaml/DependencyObject.h"
#include "platform/xaml/Types.h"

#include <QTransform>
#include <memory>
#include <vector>

namespace platform::xaml::media {

// The defaults form the identity. A point maps to x' = M11 * x + M21 * y + OffsetX and y' = M12 *
// x + M22 * y + OffsetY.
struct Matrix {
    double M11 = 1, M12 = 0, M21 = 0, M22 = 1, OffsetX = 0, OffsetY = 0;
    static Matrix Identity() { return {}; }
    // Compares all six numbers exactly: a matrix that is off by a rounding error is not the
    // identity, nor is one holding NaN.
    bool IsIdentity() const { return *this == Matrix{}; }
    QTransform ToQTransform() const { return QTransform(M11, M12, M21, M22, OffsetX, OffsetY); }
    friend bool operator==(const Matrix&, const Matrix&) = default;
};

class Transform : public DependencyObject {
public:
    virtual QTransform Value() const = 0;

protected:
    // Serves the derived classes as well. An override further down has to keep the repaint
    // request, or changed numbers would not show until something else repaints.
    void OnDependencyPropertyChanged(const DependencyPropertyChangedEventArgs& args) override;
};

using TransformPtr = std::shared_ptr<Transform>;

class TranslateTransform : public Transform {
public:
    static const DependencyProperty* XProperty();
    static const DependencyProperty* YProperty();
    double X() const;
    void X(double v);
    double Y() const;
    void Y(double v);
    QTransform Value() const override;
};

// The centre is given in coordinates, unlike the fractions PlaneProjection takes. A negative
// factor mirrors: ScaleX -1 about CenterX 50 takes x = 20 to 80.
class ScaleTransform : public Transform {
public:
    static const DependencyProperty* ScaleXProperty();
    static const DependencyProperty* ScaleYProperty();
    static const DependencyProperty* CenterXProperty();
    static const DependencyProperty* CenterYProperty();
    double ScaleX() const;
    void ScaleX(double v);
    double ScaleY() const;
    void ScaleY(double v);
    double CenterX() const;
    void CenterX(double v);
    double CenterY() const;
    void CenterY(double v);
    QTransform Value() const override;
};

// Clockwise in degrees (the y axis points down).
class RotateTransform : public Transform {
public:
    static const DependencyProperty* AngleProperty();
    static const DependencyProperty* CenterXProperty();
    static const DependencyProperty* CenterYProperty();
    double Angle() const;
    void Angle(double v);
    double CenterX() const;
    void CenterX(double v);
    double CenterY() const;
    void CenterY(double v);
    QTransform Value() const override;
};

// Scale, skew, rotation, then translation, all about (CenterX, CenterY).
class CompositeTransform : public Transform {
public:
    static const DependencyProperty* CenterXProperty();
    static const DependencyProperty* CenterYProperty();
    static const DependencyProperty* ScaleXProperty();
    static const DependencyProperty* ScaleYProperty();
    static const DependencyProperty* SkewXProperty();
    static const DependencyProperty* SkewYProperty();
    static const DependencyProperty* RotationProperty();
    static const DependencyProperty* TranslateXProperty();
    static const DependencyProperty* TranslateYProperty();
    double CenterX() const;
    void CenterX(double v);
    double CenterY() const;
    void CenterY(double v);
    double ScaleX() const;
    void ScaleX(double v);
    double ScaleY() const;
    void ScaleY(double v);
    double SkewX() const;
    void SkewX(double v);
    double SkewY() const;
    void SkewY(double v);
    double Rotation() const;
    void Rotation(double v);
    double TranslateX() const;
    void TranslateX(double v);
    double TranslateY() const;
    void TranslateY(double v);
    QTransform Value() const override;
};

class MatrixTransform : public Transform {
public:
    static const DependencyProperty* MatrixProperty();
    // The accessors hide the struct of the same name inside this class, hence the media::
    // qualifier.
    media::Matrix Matrix() const;
    void Matrix(const media::Matrix& m);
    QTransform Value() const override;
};

// The children applied in order (the first one first).
class TransformGroup : public Transform {
public:
    // Hands out the live list. Edits made through it bypass Append, so they request no repaint and
    // can store null, which Value skips.
    std::vector<TransformPtr>& Children() { return _children; }
    void Append(TransformPtr t);
    QTransform Value() const override;

private:
    std::vector<TransformPtr> _children;
};

class Geometry : public DependencyObject {
public:
    // The area in the owner's coordinates.
    virtual QRectF Bounds() const = 0;

protected:
    void OnDependencyPropertyChanged(const DependencyPropertyChangedEventArgs& args) override;
};

class RectangleGeometry : public Geometry {
public:
    RectangleGeometry() = default;
    // Inside the class Rect names the accessors, so this calls the setter and stores the rectangle
    // as a property value.
    explicit RectangleGeometry(xaml::Rect rect) { Rect(rect); }
    static const DependencyProperty* RectProperty();
    xaml::Rect Rect() const;
    void Rect(xaml::Rect r);
    QRectF Bounds() const override { return Rect().ToQRectF(); }
};

using GeometryPtr = std::shared_ptr<Geometry>;
using RectangleGeometryPtr = std::shared_ptr<RectangleGeometry>;

} // namespace platform::xaml::media

// Lets a QVariant carry the struct, which is how MatrixTransform stores it. The macro specialises
// a global Qt template, so it stays outside the namespace with the full name.
Q_DECLARE_METATYPE(platform::xaml::media::Matrix)
