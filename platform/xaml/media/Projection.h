#pragma once
// Projections and cache modes of elements. A PlaneProjection turns the element's plane in three
// dimensions (RotationX, RotationY, RotationZ in degrees about CenterOfRotationX/Y, relative to
// the element's size) and moves it (GlobalOffsetX/Y/Z, Z towards the viewer), seen in perspective
// from a viewer 999 pixels in front of the screen. A plane seen in perspective is a projective
// mapping of that plane, so the painter draws it exactly with a 2-D projective transform: the
// element's corners are projected and the mapping between the two quadrilaterals is used for
// painting and hit tests alike. Changes repaint the windows.
//
// A cache mode is a rendering hint: BitmapCache asks for the element to be drawn through a cached
// picture. The painter here draws every element directly, so it is kept and not acted on.
#include "platform/xaml/DependencyObject.h"
#include "platform/xaml/Types.h"

#include <QTransform>
#include <memory>

namespace platform::xaml::media {

class Projection : public DependencyObject {
public:
    // The element's coordinates (size `size`) to where they show, in the same coordinates.
    virtual QTransform Value(Size size) const = 0;

protected:
    void OnDependencyPropertyChanged(const DependencyPropertyChangedEventArgs& args) override;
};

using ProjectionPtr = std::shared_ptr<Projection>;

class PlaneProjection : public Projection {
public:
    // The viewer's distance from the screen, in pixels.
    static constexpr double ViewerDistance = 999;

    static const DependencyProperty* RotationXProperty();
    static const DependencyProperty* RotationYProperty();
    static const DependencyProperty* RotationZProperty();
    static const DependencyProperty* CenterOfRotationXProperty();
    static const DependencyProperty* CenterOfRotationYProperty();
    static const DependencyProperty* GlobalOffsetXProperty();
    static const DependencyProperty* GlobalOffsetYProperty();
    static const DependencyProperty* GlobalOffsetZProperty();
    double RotationX() const;
    void RotationX(double v);
    double RotationY() const;
    void RotationY(double v);
    double RotationZ() const;
    void RotationZ(double v);
    double CenterOfRotationX() const;
    void CenterOfRotationX(double v);
    double CenterOfRotationY() const;
    void CenterOfRotationY(double v);
    double GlobalOffsetX() const;
    void GlobalOffsetX(double v);
    double GlobalOffsetY() const;
    void GlobalOffsetY(double v);
    double GlobalOffsetZ() const;
    void GlobalOffsetZ(double v);

    QTransform Value(Size size) const override;
};

class CacheMode : public DependencyObject {};
class BitmapCache : public CacheMode {};
using CacheModePtr = std::shared_ptr<CacheMode>;

} // namespace platform::xaml::media
