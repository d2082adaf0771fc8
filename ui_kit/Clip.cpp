/*
 * Clips an element to a rectangle of its actual size while an attached property is true. A change
 * of the property clips at once, then subscribes to Loaded and SizeChanged so that later layout
 * repeats the step. Those handlers read the property afresh, so one code path both sets and
 * removes the clip.
 */
#include "ui_kit/Clip.h"

#include "platform/xaml/media/Transform.h"

namespace ui_kit {

using platform::xaml::DependencyObject;
using platform::xaml::DependencyProperty;
using platform::xaml::FrameworkElement;

const DependencyProperty* Clip::ToBoundsProperty()
{
    static const auto* p = DependencyProperty::RegisterAttached<bool>(
        QStringLiteral("ToBounds"), QStringLiteral("Clip"), false,
        [](DependencyObject& d, const bool&, const bool&) { OnToBoundsPropertyChanged(d); });
    return p;
}

bool Clip::GetToBounds(const platform::xaml::DependencyObjectPtr& element)
{
    // A null element reads as false.
    return element && element->GetValue(ToBoundsProperty()).toBool();
}

void Clip::SetToBounds(const platform::xaml::DependencyObjectPtr& element, bool value)
{
    if (element)
        element->SetValue(ToBoundsProperty(), value);
}

void Clip::OnToBoundsPropertyChanged(DependencyObject& element)
{
    // Loaded, SizeChanged and the actual size come from FrameworkElement; on another kind of
    // object the value is stored without effect.
    auto* fe = dynamic_cast<FrameworkElement*>(&element);
    if (!fe)
        return;
    ClipToBounds(*fe);
    // Added at every change; a clip that is off just sets none again.
    const auto follow = [](const platform::InspectablePtr& sender) {
        // The element is taken from the sender, so the handler holds no reference of its own to
        // it.
        if (auto e = std::dynamic_pointer_cast<FrameworkElement>(sender))
            ClipToBounds(*e);
    };
    fe->Loaded([follow](const platform::InspectablePtr& sender, const platform::xaml::RoutedEventArgs&) { follow(sender); });
    fe->SizeChanged([follow](const platform::InspectablePtr& sender, const platform::xaml::SizeChangedEventArgs&) { follow(sender); });
}

void Clip::ClipToBounds(FrameworkElement& element)
{
    // The rectangle copies the size of the moment, hence the rebuild on resize: a 200 by 50
    // element gets {0, 0, 200, 50}.
    if (element.GetValue(ToBoundsProperty()).toBool())
        element.Clip(std::make_shared<platform::xaml::media::RectangleGeometry>(
            platform::xaml::Rect{0, 0, element.ActualWidth(), element.ActualHeight()}));
    else
        element.Clip(nullptr);
}

} // namespace ui_kit
