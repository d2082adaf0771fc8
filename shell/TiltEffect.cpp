/*
 * Leans a pressed element according to where it is touched and springs it flat again afterwards.
 * Enabling the attached property hangs a press handler on the element; a press gives it a plane
 * projection plus move and release handlers, moves set the projection's angles anew, and the
 * release lets a storyboard run whose completion removes the projection. All steps share one State
 * for the whole process, so one element is tilted at a time and a new press first reverts the one
 * before. That state has no lock, so the calls must come from a single thread.
 */
#include "shell/TiltEffect.h"

#include "platform/xaml/media/Projection.h"
#include "platform/xaml/media/Transform.h"

#include <QDebug>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace shell {

using namespace platform::xaml;
using namespace platform::xaml::media;
using namespace platform::xaml::media::animation;
using platform::EventToken;
using platform::InspectablePtr;

namespace {

// The maps are keyed by bare pointers that serve only for lookup; they are not followed and do not
// keep an element alive.
struct State {
    // Each tilted element's own cache mode until it is restored.
    std::map<const UIElement*, CacheModePtr> originalCacheMode;
    // Weak, so the effect does not hold an element that its page has dropped. It is not cleared
    // when a tilt ends, so it goes on naming the last tilted element until another takes its
    // place.
    std::weak_ptr<FrameworkElement> currentTiltElement;
    StoryboardPtr tiltReturnStoryboard;
    std::shared_ptr<DoubleAnimation> tiltReturnXAnimation;
    std::shared_ptr<DoubleAnimation> tiltReturnYAnimation;
    std::shared_ptr<DoubleAnimation> tiltReturnZAnimation;
    Point currentTiltElementCenter;
    // True when the spring-back was started by the pointer leaving the pressed element, false when
    // by a release. TiltReturnStoryboard_Completed chooses between flattening and full cleanup by
    // it.
    bool wasPauseAnimation = false;
    // The press handlers of the elements the effect is on, and the move and release handlers of
    // the element being tilted.
    std::map<const UIElement*, EventToken> pressTokens;
    // The move token comes first in the pair, the release token second.
    std::map<const UIElement*, std::pair<EventToken, EventToken>> moveReleaseTokens;
};

State& S()
{
    static State state;
    return state;
}

// Keeps an exception from a pointer or storyboard handler out of the code that raised the event;
// the failure is logged and the step abandoned.
template <typename F>
void Guarded(const char* what, F&& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        qWarning("tilt effect: %s failed: %s", what, e.what());
    } catch (...) {
        qWarning("tilt effect: %s failed", what);
    }
}

// Null for a null element as well as for a projection of another kind, so callers need one test.
std::shared_ptr<PlaneProjection> PlaneOf(const FrameworkElementPtr& element)
{
    return element ? std::dynamic_pointer_cast<PlaneProjection>(element->Projection()) : nullptr;
}

} // namespace

// ---- Attached properties ----

const DependencyProperty* TiltEffect::IsTiltEnabledProperty()
{
    // The local static registers the property once, however often it is asked for. The callback
    // turns a change of value into attaching or detaching the press handler.
    static const auto* p = DependencyProperty::RegisterAttached<bool>(
        QStringLiteral("IsTiltEnabled"), QStringLiteral("TiltEffect"), false,
        [](DependencyObject& d, const bool&, const bool& now) { OnIsTiltEnabledChanged(d, now); });
    return p;
}

const DependencyProperty* TiltEffect::SuppressTiltProperty()
{
    static const auto* p = DependencyProperty::RegisterAttached<bool>(QStringLiteral("SuppressTilt"), QStringLiteral("TiltEffect"), false);
    return p;
}

bool TiltEffect::GetIsTiltEnabled(const DependencyObjectPtr& source) { return source && source->GetValue(IsTiltEnabledProperty()).toBool(); }
void TiltEffect::SetIsTiltEnabled(const DependencyObjectPtr& source, bool value)
{
    if (source)
        source->SetValue(IsTiltEnabledProperty(), value);
}
bool TiltEffect::GetSuppressTilt(const DependencyObjectPtr& source) { return source && source->GetValue(SuppressTiltProperty()).toBool(); }
void TiltEffect::SetSuppressTilt(const DependencyObjectPtr& source, bool value)
{
    if (source)
        source->SetValue(SuppressTiltProperty(), value);
}

FrameworkElementPtr TiltEffect::CurrentTiltElement() { return S().currentTiltElement.lock(); }
StoryboardPtr TiltEffect::ReturnStoryboard() { return S().tiltReturnStoryboard; }

// Switching off removes just the press handler. A tilt already under way keeps its move and
// release handlers and finishes normally.
void TiltEffect::OnIsTiltEnabledChanged(DependencyObject& d, bool value)
{
    auto* element = dynamic_cast<FrameworkElement*>(&d);
    if (!element)
        return;
    auto& s = S();
    if (value) {
        // A second handler would start the tilt twice for each press.
        if (s.pressTokens.count(element))
            return;
        // The element holds the handler, so a strong pointer captured in it would be a cycle that
        // keeps the element alive for good.
        std::weak_ptr<FrameworkElement> weak = std::static_pointer_cast<FrameworkElement>(element->SharedFromThis());
        s.pressTokens[element] = element->PointerPressed([weak](const InspectablePtr&, input::PointerRoutedEventArgs& e) {
            if (auto el = weak.lock())
                Guarded("a press", [&] { TiltEffect_PointerPressed(el, e); });
        });
    } else {
        auto it = s.pressTokens.find(element);
        if (it != s.pressTokens.end()) {
            element->PointerPressed(it->second);
            s.pressTokens.erase(it);
        }
    }
}

// ---- The tilt ----

std::optional<TiltEffect::Tilt> TiltEffect::ComputeTilt(Point touchPoint, Point centerPoint)
{
    // Scales the touch to 0..1 across each axis, since the centre is half the size. With centre
    // (50, 25), touch (75, 25) gives nx 0.75 and ny 0.5: magnitudes 0.25 and 0, so RotationY is
    // minus a quarter of MaxAngle, RotationX is 0 and the depth is three quarters of
    // MaxDepression.
    double nx = touchPoint.X / (centerPoint.X * 2);
    double ny = touchPoint.Y / (centerPoint.Y * 2);
    // An element of zero size gives no point to lean from; the test comes before the clamping,
    // which would turn the missing number into an edge.
    if (std::isnan(nx) || std::isnan(ny))
        return std::nullopt;
    // A touch beyond the edge counts as on the edge, which keeps angleMagnitude within 0 to 1 and
    // the results within MaxAngle and MaxDepression.
    nx = std::min(1.0, std::max(0.0, nx));
    ny = std::min(1.0, std::max(0.0, ny));
    const auto sign = [](double v) { return double((v > 0) - (v < 0)); };
    const double xMagnitude = std::abs(nx - 0.5);
    const double yMagnitude = std::abs(ny - 0.5);
    // The right half gives a negative RotationY and the lower half a positive RotationX; exactly
    // in the middle of an axis the sign is 0 and that axis does not turn.
    const double xDirection = -sign(nx - 0.5);
    const double yDirection = sign(ny - 0.5);
    const double angleMagnitude = xMagnitude + yMagnitude;
    // The share of the angle that goes to the horizontal lean. At the exact centre both magnitudes
    // are 0, and the test avoids dividing by zero.
    const double xAngleContribution = angleMagnitude > 0 ? xMagnitude / angleMagnitude : 0;
    // MaxAngle is in radians, while the projection takes degrees.
    const double angle = angleMagnitude * MaxAngle * 180 / std::numbers::pi;
    Tilt t;
    t.RotationY = angle * xAngleContribution * xDirection;
    t.RotationX = angle * (1 - xAngleContribution) * yDirection;
    // Pressed in fully at the centre, not at all at a corner: touch (100, 0) with centre (50, 25)
    // has angleMagnitude 1 and so offset 0.
    t.GlobalOffsetZ = -((1 - angleMagnitude) * MaxDepression);
    return t;
}

void TiltEffect::TiltEffect_PointerPressed(const FrameworkElementPtr& element, input::PointerRoutedEventArgs& e)
{
    TryStartTiltEffect(element, e);
}

void TiltEffect::TryStartTiltEffect(const FrameworkElementPtr& element, input::PointerRoutedEventArgs& e)
{
    if (!element)
        return;
    const Point touch = e.GetCurrentPoint(element).Position;
    const Point center{element->ActualWidth() / 2, element->ActualHeight() / 2};
    // The element is passed as its own container, so the delta is (0, 0) here and the offsets set
    // from it in PrepareControlForTilt have no effect.
    const Point delta = GetCenterToCenterDelta(element, element);
    BeginTiltEffect(element, touch, center, delta, e.Pointer());
}

// How far the element's centre must move to reach the container's. A 100 by 50 element placed at
// (20, 10) in a 200 by 100 container has its centre at (70, 35), so the delta is (30, 15).
Point TiltEffect::GetCenterToCenterDelta(const FrameworkElementPtr& element, const FrameworkElementPtr& container)
{
    const Point elementCenter{element->ActualWidth() / 2, element->ActualHeight() / 2};
    const Point containerCenter{container->ActualWidth() / 2, container->ActualHeight() / 2};
    const Point transformed = element == container ? elementCenter : element->TransformToVisual(container).TransformPoint(elementCenter);
    return {containerCenter.X - transformed.X, containerCenter.Y - transformed.Y};
}

void TiltEffect::BeginTiltEffect(const FrameworkElementPtr& element, Point touchPoint, Point centerPoint, Point centerDelta,
                                 const input::Pointer& p)
{
    auto& s = S();
    // A storyboard exists from the first tilt on. The previous element is reverted before the new
    // one is prepared: if the same element is pressed again during its spring-back, its leftover
    // projection would make PrepareControlForTilt refuse.
    if (s.tiltReturnStoryboard) {
        s.tiltReturnStoryboard->Stop();
        RevertPrepareControlForTilt(s.currentTiltElement.lock());
    }
    if (!PrepareControlForTilt(element, centerDelta, p))
        return;
    s.currentTiltElement = element;
    s.currentTiltElementCenter = centerPoint;
    // Needs the projection that PrepareControlForTilt has just set, because the animations target
    // that object.
    PrepareTiltReturnStoryboard(element);
    ApplyTiltEffect(element, touchPoint, centerPoint);
}

bool TiltEffect::PrepareControlForTilt(const FrameworkElementPtr& element, Point centerDelta, const input::Pointer& p)
{
    // An element with a projection of its own, or with a render transform other than a matrix, is
    // refused before anything on it has been changed.
    if (element->Projection())
        return false;
    if (auto t = element->RenderTransform()) {
        auto matrix = std::dynamic_pointer_cast<MatrixTransform>(t);
        if (!matrix)
            return false;
    }
    auto& s = S();
    // Saved before the next line overwrites it, so that the revert can give it back.
    s.originalCacheMode[element.get()] = element->CacheMode();
    element->CacheMode(std::make_shared<BitmapCache>());
    auto translate = std::make_shared<TranslateTransform>();
    translate->X(centerDelta.X);
    translate->Y(centerDelta.Y);
    // The translation and the projection's global offsets are equal and opposite, so they cancel
    // while the element lies flat.
    element->RenderTransform(translate);
    auto projection = std::make_shared<PlaneProjection>();
    projection->GlobalOffsetX(-centerDelta.X);
    projection->GlobalOffsetY(-centerDelta.Y);
    element->Projection(projection);

    std::weak_ptr<FrameworkElement> weak = element;
    // A reference into the map, so the assignments below record the new tokens for the later
    // removal.
    auto& tokens = s.moveReleaseTokens[element.get()];
    element->PointerMoved(tokens.first);
    element->PointerReleased(tokens.second);
    tokens.first = element->PointerMoved([weak](const InspectablePtr&, input::PointerRoutedEventArgs& e) {
        if (auto el = weak.lock())
            Guarded("a move", [&] { TiltEffect_PointerMoved(el, e); });
    });
    // Captures no element: the release ends whichever tilt the shared state names as current.
    tokens.second = element->PointerReleased([](const InspectablePtr&, input::PointerRoutedEventArgs& e) {
        Guarded("a release", [&] { TiltEffect_PointerReleased(e); });
    });
    // With the pointer captured, moves and the release still reach the element after the pointer
    // has left it. Without this, leaving would not be noticed and the release could be lost.
    element->CapturePointer(p);
    return true;
}

void TiltEffect::RevertPrepareControlForTilt(const FrameworkElementPtr& element)
{
    if (!element)
        return;
    auto& s = S();
    // After a release EndTiltEffect has already taken these handlers off; they are still here when
    // a new press interrupts a tilt that was never released.
    if (auto it = s.moveReleaseTokens.find(element.get()); it != s.moveReleaseTokens.end()) {
        element->PointerMoved(it->second.first);
        element->PointerReleased(it->second.second);
        s.moveReleaseTokens.erase(it);
    }
    element->Projection(nullptr);
    element->RenderTransform(nullptr);
    if (auto it = s.originalCacheMode.find(element.get()); it != s.originalCacheMode.end()) {
        element->CacheMode(it->second);
        s.originalCacheMode.erase(it);
    } else {
        element->CacheMode(nullptr);
    }
}

void TiltEffect::PrepareTiltReturnStoryboard(const FrameworkElementPtr& element)
{
    auto& s = S();
    // Built once and reused for later elements, so the Completed handler is attached a single
    // time.
    if (!s.tiltReturnStoryboard) {
        s.tiltReturnStoryboard = std::make_shared<Storyboard>();
        s.tiltReturnStoryboard->Completed([](const InspectablePtr&, const InspectablePtr&) {
            Guarded("the spring-back's end", [] { TiltReturnStoryboard_Completed(); });
        });
        const auto make = [&](const char* property) {
            auto a = std::make_shared<DoubleAnimation>();
            Storyboard::SetTargetProperty(a, QString::fromLatin1(property));
            a->BeginTime(std::chrono::duration_cast<platform::TimeSpan>(TiltReturnAnimationDelay));
            // Only the end value is set, so the movement starts from whatever tilt the projection
            // has at that moment.
            a->To(0.0);
            a->Duration(platform::xaml::Duration(TiltReturnAnimationDuration));
            s.tiltReturnStoryboard->Children().push_back(a);
            return a;
        };
        s.tiltReturnXAnimation = make("RotationX");
        s.tiltReturnYAnimation = make("RotationY");
        s.tiltReturnZAnimation = make("GlobalOffsetZ");
    }
    // Each press makes a new projection, so the reused animations must be pointed at it every
    // time.
    auto projection = element->Projection();
    Storyboard::SetTarget(s.tiltReturnXAnimation, projection);
    Storyboard::SetTarget(s.tiltReturnYAnimation, projection);
    Storyboard::SetTarget(s.tiltReturnZAnimation, projection);
}

void TiltEffect::ApplyTiltEffect(const FrameworkElementPtr& element, Point touchPoint, Point centerPoint)
{
    auto& s = S();
    // A spring-back started when the pointer left would go on driving the same three properties
    // against the values set below.
    if (s.tiltReturnStoryboard)
        s.tiltReturnStoryboard->Stop();
    // Cleared so that the next time the pointer leaves, PauseTiltEffect starts a new spring-back.
    s.wasPauseAnimation = false;
    const auto tilt = ComputeTilt(touchPoint, centerPoint);
    if (!tilt)
        return;
    auto projection = PlaneOf(element);
    if (!projection)
        return;
    projection->RotationY(tilt->RotationY);
    projection->RotationX(tilt->RotationX);
    projection->GlobalOffsetZ(tilt->GlobalOffsetZ);
}

void TiltEffect::TiltEffect_PointerMoved(const FrameworkElementPtr& element, input::PointerRoutedEventArgs& e)
{
    ContinueTiltEffect(element, e);
}

void TiltEffect::ContinueTiltEffect(const FrameworkElementPtr& element, input::PointerRoutedEventArgs& e)
{
    if (!element)
        return;
    auto& s = S();
    auto current = s.currentTiltElement.lock();
    if (!current)
        return;
    // The pointer in the element's own coordinates, through its tilt.
    const Point p = e.GetCurrentPoint(element).Position;
    // The edges count as inside: on a 100 by 50 element (100, 50) still tilts, while (101, 50)
    // lets it spring back.
    const bool inside = p.X >= 0 && p.Y >= 0 && p.X <= current->ActualWidth() && p.Y <= current->ActualHeight();
    if (inside)
        ApplyTiltEffect(current, p, s.currentTiltElementCenter);
    else
        PauseTiltEffect();
}

// Lets the element spring flat while it is still pressed. The flag makes further moves outside do
// nothing, where otherwise each would restart the animation, and it is set before Begin so that
// the completion finds it.
void TiltEffect::PauseTiltEffect()
{
    auto& s = S();
    if (s.tiltReturnStoryboard && !s.wasPauseAnimation) {
        s.tiltReturnStoryboard->Stop();
        s.wasPauseAnimation = true;
        s.tiltReturnStoryboard->Begin();
    }
}

void TiltEffect::TiltEffect_PointerReleased(input::PointerRoutedEventArgs&)
{
    EndTiltEffect(S().currentTiltElement.lock());
}

// The handlers go first, so no later move can stop the spring-back and tilt the element again.
void TiltEffect::EndTiltEffect(const FrameworkElementPtr& element)
{
    auto& s = S();
    if (element) {
        if (auto it = s.moveReleaseTokens.find(element.get()); it != s.moveReleaseTokens.end()) {
            element->PointerReleased(it->second.second);
            element->PointerMoved(it->second.first);
            s.moveReleaseTokens.erase(it);
        }
    }
    if (s.tiltReturnStoryboard) {
        // If the spring-back from leaving is still running, it is left to finish, and clearing the
        // flag makes its completion clean up instead of merely flattening. If it has already
        // finished, it is started once more so that a completion follows.
        s.wasPauseAnimation = false;
        if (s.tiltReturnStoryboard->GetCurrentState() != ClockState::Active)
            s.tiltReturnStoryboard->Begin();
    } else {
        // With no storyboard there is no completion to wait for, so the element is reverted at
        // once.
        StopTiltReturnStoryboardAndCleanup();
    }
}

void TiltEffect::TiltReturnStoryboard_Completed()
{
    auto& s = S();
    // With the flag set the pointer is still down outside the element, so projection and handlers
    // must stay for its return; otherwise the tilt is over and they are removed.
    if (s.wasPauseAnimation)
        ResetTiltEffect(s.currentTiltElement.lock());
    else
        StopTiltReturnStoryboardAndCleanup();
}

// Flattens the element but keeps its projection, which ApplyTiltEffect needs if the pointer comes
// back.
void TiltEffect::ResetTiltEffect(const FrameworkElementPtr& element)
{
    auto projection = PlaneOf(element);
    if (!projection)
        return;
    projection->RotationY(0);
    projection->RotationX(0);
    projection->GlobalOffsetZ(0);
}

void TiltEffect::StopTiltReturnStoryboardAndCleanup()
{
    auto& s = S();
    // Stopped before the revert takes away the projection it animates; the storyboard itself is
    // kept for the next tilt.
    if (s.tiltReturnStoryboard)
        s.tiltReturnStoryboard->Stop();
    RevertPrepareControlForTilt(s.currentTiltElement.lock());
}

// Halts the animation and clears the flag only. The current element keeps its projection and
// handlers until a release or the next press deals with them.
void TiltEffect::ResetTiltReturnStoryboard()
{
    auto& s = S();
    if (s.tiltReturnStoryboard)
        s.tiltReturnStoryboard->Stop();
    s.wasPauseAnimation = false;
}

} // namespace shell
