#pragma once
// Clip.ToBounds: an attached property that clips an element to its own bounds and keeps the clip
// in step when the element is loaded or resized; false removes the clip.
#include "platform/xaml/FrameworkElement.h"

namespace ui_kit {

class Clip {
public:
    static const platform::xaml::DependencyProperty* ToBoundsProperty();
    static bool GetToBounds(const platform::xaml::DependencyObjectPtr& element);
    static void SetToBounds(const platform::xaml::DependencyObjectPtr& element, bool value);

private:
    static void OnToBoundsPropertyChanged(platform::xaml::DependencyObject& element);
    static void ClipToBounds(platform::xaml::FrameworkElement& element);
};

} // namespace ui_kit
