#include "platform/xaml/controls/Viewbox.h"

#include <algorithm>

namespace platform::xaml::controls {

namespace {
constexpr unsigned kMeasure = PropertyOptions::AffectsMeasure;
}

// Holds the child at its natural size; the viewbox scales it through its render transform.
class Viewbox::Holder : public FrameworkElement {
public:
    void SetChild(const UIElementPtr& child)
    {
        ClearVisualChildren();
        if (child)
            AppendVisualChild(child);
        InvalidateMeasure();
    }
};

Viewbox::Viewbox() : _holder(std::make_shared<Holder>()), _scale(std::make_shared<media::ScaleTransform>())
{
    _holder->RenderTransform(_scale);
    _holder->RenderTransformOrigin({0, 0});
    AppendVisualChild(_holder);
    // UniformToFill (and a child that may not shrink) overflows: what is outside is cut off.
    ClipsToBounds(true);
}

const DependencyProperty* Viewbox::StretchProperty()
{
    static const auto* p = DependencyProperty::Register<media::Stretch>(QStringLiteral("Stretch"), QStringLiteral("Viewbox"),
                                                                        media::Stretch::Uniform, {}, kMeasure);
    return p;
}

const DependencyProperty* Viewbox::StretchDirectionProperty()
{
    static const auto* p = DependencyProperty::Register<media::StretchDirection>(
        QStringLiteral("StretchDirection"), QStringLiteral("Viewbox"), media::StretchDirection::Both, {}, kMeasure);
    return p;
}

media::Stretch Viewbox::Stretch() const { return GetValue(StretchProperty()).value<media::Stretch>(); }
void Viewbox::Stretch(media::Stretch value) { SetValue(StretchProperty(), QVariant::fromValue(value)); }
media::StretchDirection Viewbox::StretchDirection() const
{
    return GetValue(StretchDirectionProperty()).value<media::StretchDirection>();
}
void Viewbox::StretchDirection(media::StretchDirection value) { SetValue(StretchDirectionProperty(), QVariant::fromValue(value)); }

void Viewbox::Child(UIElementPtr child)
{
    if (child == _child)
        return;
    _child = std::move(child);
    static_cast<Holder&>(*_holder).SetChild(_child);
    InvalidateMeasure();
}

Size Viewbox::MeasureOverride(Size available)
{
    _holder->Measure({Infinity, Infinity});
    const Size natural = _holder->DesiredSize();
    const QSizeF scale = media::StretchScale({natural.Width, natural.Height}, {available.Width, available.Height}, Stretch(),
                                             StretchDirection());
    // What overflows (UniformToFill, a child that may not shrink) is cut: never more than offered.
    return {std::min(natural.Width * scale.width(), available.Width), std::min(natural.Height * scale.height(), available.Height)};
}

Size Viewbox::ArrangeOverride(Size finalSize)
{
    const Size natural = _holder->DesiredSize();
    const QSizeF scale = media::StretchScale({natural.Width, natural.Height}, {finalSize.Width, finalSize.Height}, Stretch(),
                                             StretchDirection());
    _scale->ScaleX(scale.width());
    _scale->ScaleY(scale.height());
    const Size scaled{natural.Width * scale.width(), natural.Height * scale.height()};
    const double x = (finalSize.Width - scaled.Width) / 2;
    const double y = (finalSize.Height - scaled.Height) / 2;
    _holder->Arrange({x, y, natural.Width, natural.Height});
    return finalSize;
}

} // namespace platform::xaml::controls
