/*
 * Computes the matrices the transform classes hand out and registers the dependency properties
 * that feed them. A setter stores its number through SetValue, the change handler asks for a
 * repaint, and the next call to Value builds the matrix from the current numbers, with no cached
 * result to refresh. Scaling, rotation and the composite share one helper that applies a matrix
 * about a centre, while a group multiplies its children's matrices.
 */
#include "platform/xaml/media/Transform.h"

#include "platform/xaml/media/Brush.h"

#include <cmath>

namespace platform::xaml::media {

namespace {

const DependencyProperty* Number(const char* owner, const char* name, double def)
{
    return DependencyProperty::Register(QString::fromLatin1(name), QMetaType::fromType<double>(),
                                        QString::fromLatin1(owner), PropertyMetadata(def));
}

// Keeps NaN and infinity out of the matrix, where one such number would spoil the mapped points.
// Scale factors pass 1 as the fallback, because 0 would collapse the picture.
double Finite(double v, double fallback = 0) { return std::isfinite(v) ? v : fallback; }

// Moves the centre to the origin, applies m and moves back. With scale 2 about x = 10, 15 becomes
// 5, then 10, then 20, while 10 itself stays put.
QTransform About(double cx, double cy, const QTransform& m)
{
    return QTransform::fromTranslate(-cx, -cy) * m * QTransform::fromTranslate(cx, cy);
}

} // namespace

// The class name is registered as the owner, which keeps the CenterX of ScaleTransform apart from
// that of RotateTransform.
#define CALVANE_NUMBER(Class, Name, Default)                                                                          \
    const DependencyProperty* Class::Name##Property()                                                                \
    {                                                                                                                 \
        static const auto* p = Number(#Class, #Name, Default);                                                        \
        return p;                                                                                                     \
    }                                                                                                                 \
    double Class::Name() const { return GetValue(Name##Property()).toDouble(); }                                      \
    void Class::Name(double v) { SetValue(Name##Property(), v); }

void Transform::OnDependencyPropertyChanged(const DependencyPropertyChangedEventArgs&) { RequestRepaint(); }
void Geometry::OnDependencyPropertyChanged(const DependencyPropertyChangedEventArgs&) { RequestRepaint(); }

CALVANE_NUMBER(TranslateTransform, X, 0.0)
CALVANE_NUMBER(TranslateTransform, Y, 0.0)
QTransform TranslateTransform::Value() const { return QTransform::fromTranslate(Finite(X()), Finite(Y())); }

CALVANE_NUMBER(ScaleTransform, ScaleX, 1.0)
CALVANE_NUMBER(ScaleTransform, ScaleY, 1.0)
CALVANE_NUMBER(ScaleTransform, CenterX, 0.0)
CALVANE_NUMBER(ScaleTransform, CenterY, 0.0)
QTransform ScaleTransform::Value() const
{
    return About(Finite(CenterX()), Finite(CenterY()), QTransform::fromScale(Finite(ScaleX(), 1), Finite(ScaleY(), 1)));
}

CALVANE_NUMBER(RotateTransform, Angle, 0.0)
CALVANE_NUMBER(RotateTransform, CenterX, 0.0)
CALVANE_NUMBER(RotateTransform, CenterY, 0.0)
QTransform RotateTransform::Value() const
{
    return About(Finite(CenterX()), Finite(CenterY()), QTransform().rotate(Finite(Angle())));
}

CALVANE_NUMBER(CompositeTransform, CenterX, 0.0)
CALVANE_NUMBER(CompositeTransform, CenterY, 0.0)
CALVANE_NUMBER(CompositeTransform, ScaleX, 1.0)
CALVANE_NUMBER(CompositeTransform, ScaleY, 1.0)
CALVANE_NUMBER(CompositeTransform, SkewX, 0.0)
CALVANE_NUMBER(CompositeTransform, SkewY, 0.0)
CALVANE_NUMBER(CompositeTransform, Rotation, 0.0)
CALVANE_NUMBER(CompositeTransform, TranslateX, 0.0)
CALVANE_NUMBER(CompositeTransform, TranslateY, 0.0)
QTransform CompositeTransform::Value() const
{
    const double rad = M_PI / 180.0;
    // The horizontal skew is the third argument because Qt computes x' as m11 * x + m21 * y. With
    // SkewX 45 the point (0, 10) goes to (10, 10).
    const QTransform skew(1, std::tan(Finite(SkewY()) * rad), std::tan(Finite(SkewX()) * rad), 1, 0, 0);
    const QTransform m = QTransform::fromScale(Finite(ScaleX(), 1), Finite(ScaleY(), 1)) * skew *
                         QTransform().rotate(Finite(Rotation()));
    // The translation comes after the centred part, so it is neither scaled nor rotated:
    // TranslateX 10 moves by 10 even when ScaleX is 2.
    return About(Finite(CenterX()), Finite(CenterY()), m) * QTransform::fromTranslate(Finite(TranslateX()), Finite(TranslateY()));
}

#undef CALVANE_NUMBER

const DependencyProperty* MatrixTransform::MatrixProperty()
{
    static const auto* p = DependencyProperty::Register(QStringLiteral("Matrix"), QMetaType::fromType<media::Matrix>(),
                                                        QStringLiteral("MatrixTransform"),
                                                        PropertyMetadata(QVariant::fromValue(media::Matrix{})));
    return p;
}
media::Matrix MatrixTransform::Matrix() const { return GetValueAs<media::Matrix>(MatrixProperty()); }
void MatrixTransform::Matrix(const media::Matrix& m) { SetValue(MatrixProperty(), QVariant::fromValue(m)); }
QTransform MatrixTransform::Value() const { return Matrix().ToQTransform(); }

void TransformGroup::Append(TransformPtr t)
{
    // Null is dropped, though the repaint is still requested.
    if (t)
        _children.push_back(std::move(t));
    RequestRepaint();
}

// Multiplying on the right keeps list order: scale 2 then translate 10 takes 5 to 20, while the
// reverse gives 30. An empty group is the identity. A group must not contain itself, even through
// a child, or this would recurse without end.
QTransform TransformGroup::Value() const
{
    QTransform m;
    for (const auto& child : _children)
        if (child)
            m = m * child->Value();
    return m;
}

const DependencyProperty* RectangleGeometry::RectProperty()
{
    static const auto* p = DependencyProperty::Register(QStringLiteral("Rect"), QMetaType::fromType<xaml::Rect>(),
                                                        QStringLiteral("RectangleGeometry"),
                                                        PropertyMetadata(QVariant::fromValue(xaml::Rect{})));
    return p;
}
xaml::Rect RectangleGeometry::Rect() const { return GetValueAs<xaml::Rect>(RectProperty()); }
void RectangleGeometry::Rect(xaml::Rect r) { SetValue(RectProperty(), QVariant::fromValue(r)); }

} // namespace platform::xaml::media
