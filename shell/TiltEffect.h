#pragma once
// The tilt feedback of pressable elements: while a pointer presses an element whose attached
// IsTiltEnabled is set, the element leans away from the pressed point (a plane projection turned
// about X and Y) and sinks up to 25 pixels into the screen; released, it springs back after
// 200 ms within 100 ms and gets its own cache mode back. Moving the pointer out lets it spring
// back while still pressed, moving in tilts it again. One element is tilted at a time; a press
// on another first restores the previous one. UI thread only.
#include "platform/xaml/FrameworkElement.h"
#include "platform/xaml/media/animation/Storyboard.h"

#include <chrono>
#include <map>
#include <memory>
#include <optional>

namespace shell {

class TiltEffect {
public:
    // The largest tilt in radians (about 17.19 degrees) and the deepest sinking in pixels.
    static constexpr double MaxAngle = 0.3;
    static constexpr double MaxDepression = 25.0;
    static constexpr std::chrono::milliseconds TiltReturnAnimationDelay{200};
    static constexpr std::chrono::milliseconds TiltReturnAnimationDuration{100};

    static const platform::xaml::DependencyProperty* IsTiltEnabledProperty();
    static const platform::xaml::DependencyProperty* SuppressTiltProperty();
    static bool GetIsTiltEnabled(const platform::xaml::DependencyObjectPtr& source);
    static void SetIsTiltEnabled(const platform::xaml::DependencyObjectPtr& source, bool value);
    // Kept for markup; the effect does not consult it.
    static bool GetSuppressTilt(const platform::xaml::DependencyObjectPtr& source);
    static void SetSuppressTilt(const platform::xaml::DependencyObjectPtr& source, bool value);

    // The projection's numbers for a press at `touchPoint` of an element whose centre is
    // `centerPoint` (both in the element's coordinates); none when the normalised point is not a
    // number (an element of zero size), which is tested before clamping.
    struct Tilt {
        double RotationX = 0;
        double RotationY = 0;
        double GlobalOffsetZ = 0;
    };
    static std::optional<Tilt> ComputeTilt(platform::xaml::Point touchPoint, platform::xaml::Point centerPoint);

    // The element tilted last (it stays set after the tilt ends) and the spring-back animation
    // (made at the first tilt).
    static platform::xaml::FrameworkElementPtr CurrentTiltElement();
    static platform::xaml::media::animation::StoryboardPtr ReturnStoryboard();

private:
    static void OnIsTiltEnabledChanged(platform::xaml::DependencyObject& d, bool value);
    static void TiltEffect_PointerPressed(const platform::xaml::FrameworkElementPtr& element,
                                          platform::xaml::input::PointerRoutedEventArgs& e);
    static void TiltEffect_PointerMoved(const platform::xaml::FrameworkElementPtr& element,
                                        platform::xaml::input::PointerRoutedEventArgs& e);
    static void TiltEffect_PointerReleased(platform::xaml::input::PointerRoutedEventArgs& e);
    static void TryStartTiltEffect(const platform::xaml::FrameworkElementPtr& element,
                                   platform::xaml::input::PointerRoutedEventArgs& e);
    static platform::xaml::Point GetCenterToCenterDelta(const platform::xaml::FrameworkElementPtr& element,
                                                        const platform::xaml::FrameworkElementPtr& container);
    static void BeginTiltEffect(const platform::xaml::FrameworkElementPtr& element, platform::xaml::Point touchPoint,
                                platform::xaml::Point centerPoint, platform::xaml::Point centerDelta,
                                const platform::xaml::input::Pointer& p);
    static bool PrepareControlForTilt(const platform::xaml::FrameworkElementPtr& element, platform::xaml::Point centerDelta,
                                      const platform::xaml::input::Pointer& p);
    static void RevertPrepareControlForTilt(const platform::xaml::FrameworkElementPtr& element);
    static void PrepareTiltReturnStoryboard(const platform::xaml::FrameworkElementPtr& element);
    static void ApplyTiltEffect(const platform::xaml::FrameworkElementPtr& element, platform::xaml::Point touchPoint,
                                platform::xaml::Point centerPoint);
    static void ContinueTiltEffect(const platform::xaml::FrameworkElementPtr& element,
                                   platform::xaml::input::PointerRoutedEventArgs& e);
    static void EndTiltEffect(const platform::xaml::FrameworkElementPtr& element);
    static void TiltReturnStoryboard_Completed();
    static void ResetTiltEffect(const platform::xaml::FrameworkElementPtr& element);
    static void StopTiltReturnStoryboardAndCleanup();
    static void PauseTiltEffect();
    static void ResetTiltReturnStoryboard();
};

} // namespace shell
