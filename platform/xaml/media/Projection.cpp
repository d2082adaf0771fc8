/*
 * Turns a rotated and shifted element plane into a single 2-D transform. The rotation, centre and
 * offset numbers live in dependency properties, and a change to one of them asks for a repaint.
 * Value reads them afresh on each call, sends the four corners through a 3-D turn and a
 * perspective divide, then solves for the mapping from the flat to the projected quadrilateral.
 * Where no usable result exists it falls back to the identity transform.
 */
#include "platform/xaml/media/Projection.h"

#include "platform/xaml/media/Brush.h"

#include <QPolygonF>
#include <QVector3D>
#include <array>
#include <optional>
#include <cmath>

namespace platform::xaml::media {

namespace {

const DependencyProperty* Number(const char* name, double def)
{
    return DependencyProperty::Register(QString::fromLatin1(name), QMetaType::fromType<double>(),
                                        QStringLiteral("PlaneProjection"), PropertyMetadata(def));
}

double Finite(double v, double fallback = 0) { return std::isfinite(v) ? v : fallback; }

} // namespace

// The function-local static registers each property once, on first use. Getter and setter both go
// through it, so registration precedes a read or write.
#define CALVANE_PROJECTION_NUMBER(Name, Default)                                                                      \
    const DependencyProperty* PlaneProjection::Name##Property()                                                      \
    {                                                                                                                 \
        static const auto* p = Number(#Name, Default);                                                                \
        return p;                                                                                                     \
    }                                                                                                                 \
    double PlaneProjection::Name() const { return GetValue(Name##Property()).toDouble(); }                            \
    void PlaneProjection::Name(double v) { SetValue(Name##Property(), v); }

CALVANE_PROJECTION_NUMBER(RotationX, 0.0)
CALVANE_PROJECTION_NUMBER(RotationY, 0.0)
CALVANE_PROJECTION_NUMBER(RotationZ, 0.0)
CALVANE_PROJECTION_NUMBER(CenterOfRotationX, 0.5)
CALVANE_PROJECTION_NUMBER(CenterOfRotationY, 0.5)
CALVANE_PROJECTION_NUMBER(GlobalOffsetX, 0.0)
CALVANE_PROJECTION_NUMBER(GlobalOffsetY, 0.0)
CALVANE_PROJECTION_NUMBER(GlobalOffsetZ, 0.0)

void Projection::OnDependencyPropertyChanged(const DependencyPropertyChangedEventArgs&) { RequestRepaint(); }

QTransform PlaneProjection::Value(Size size) const
{
    const double w = size.Width, h = size.Height;
    // Written as !(w > 0) so that NaN is rejected along with zero and negative sizes.
    if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h))
        return {};
    const double rad = M_PI / 180;
    const double ax = Finite(RotationX()) * rad, ay = Finite(RotationY()) * rad, az = Finite(RotationZ()) * rad;
    // The centre is a fraction of the size: 0.5 of a 200 wide element puts the axis at x = 100.
    const double cx = Finite(CenterOfRotationX(), 0.5) * w, cy = Finite(CenterOfRotationY(), 0.5) * h;
    const double gx = Finite(GlobalOffsetX()), gy = Finite(GlobalOffsetY()), gz = Finite(GlobalOffsetZ());
    // Screen coordinates: x to the right, y down, z towards the viewer. A positive RotationY
    // brings the right side forward, a positive RotationX takes the lower side back.
    const auto project = [&](double x, double y) -> std::optional<QPointF> {
        double px = x - cx, py = y - cy, pz = 0;
        // In the plane first, then about Y, then about X.
        const double rx = px * std::cos(az) - py * std::sin(az);
        const double ry = px * std::sin(az) + py * std::cos(az);
        px = rx;
        py = ry;
        const double yx = px * std::cos(ay);
        const double yz = px * std::sin(ay);
        px = yx;
        pz = yz;
        const double xy = py * std::cos(ax);
        const double xz = pz - py * std::sin(ax);
        py = xy;
        pz = xz;
        // Back from the centre of rotation to element coordinates. The offsets join before the
        // perspective divide, so GlobalOffsetZ alters the apparent size: 499.5 leaves a depth of
        // 499.5 and doubles an unrotated element.
        px += cx + gx;
        py += cy + gy;
        pz += gz;
        const double depth = ViewerDistance - pz;
        // At or behind the viewer the divide below would blow up or flip the corner over.
        if (depth <= 1)
            return std::nullopt;
        // Perspective about the element's centre, which stays where it is.
        const double f = ViewerDistance / depth;
        return QPointF(w / 2 + (px - w / 2) * f, h / 2 + (py - h / 2) * f);
    };
    QPolygonF to;
    // The order has to match `from` below, since quadToQuad pairs corners by index. One corner
    // that can't be projected drops the whole projection.
    for (const auto& [x, y] : std::array<std::pair<double, double>, 4>{{{0, 0}, {w, 0}, {w, h}, {0, h}}}) {
        const auto p = project(x, y);
        if (!p)
            return {};
        to << *p;
    }
    QPolygonF from;
    from << QPointF(0, 0) << QPointF(w, 0) << QPointF(w, h) << QPointF(0, h);
    QTransform m;
    if (!QTransform::quadToQuad(from, to, m))
        return {};
    return m;
}

} // namespace platform::xaml::media
