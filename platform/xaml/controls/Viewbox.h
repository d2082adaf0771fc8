#pragma once
// Viewbox: shows one child at its natural size scaled to the space the viewbox is given, by
// Stretch (default Uniform) and StretchDirection (default Both). The scaled child is centred in
// that space; input reaches it through the same scale.
#include "platform/xaml/FrameworkElement.h"
#include "platform/xaml/media/Imaging.h"
#include "platform/xaml/media/Transform.h"

namespace platform::xaml::controls {

class Viewbox : public FrameworkElement {
public:
    Viewbox();

    static const DependencyProperty* StretchProperty();
    static const DependencyProperty* StretchDirectionProperty();
    media::Stretch Stretch() const;
    void Stretch(media::Stretch value);
    media::StretchDirection StretchDirection() const;
    void StretchDirection(media::StretchDirection value);

    UIElementPtr Child() const { return _child; }
    void Child(UIElementPtr child);
    // The scale applied to the child in the last arrange.
    Size Scale() const { return {_scale->ScaleX(), _scale->ScaleY()}; }

protected:
    Size MeasureOverride(Size available) override;
    Size ArrangeOverride(Size finalSize) override;

private:
    class Holder;
    std::shared_ptr<FrameworkElement> _holder;
    std::shared_ptr<media::ScaleTransform> _scale;
    UIElementPtr _child;
};

} // namespace platform::xaml::controls
