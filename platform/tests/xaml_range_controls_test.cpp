// Range controls: values kept in range, the slider's stepping, keys, track presses and thumb
// drags, the progress bar's and ring's animations on the UI clock, and their looks.
#include "platform/xaml/Application.h"
#include "platform/xaml/Theme.h"
#include "platform/xaml/UiClock.h"
#include "platform/xaml/Window.h"
#include "platform/xaml/controls/Panel.h"
#include "platform/xaml/controls/RangeControls.h"
#include "platform/xaml/controls/TextBlock.h"
#include "tests/support/UiTestSupport.h"

#include <QDir>
#include <QImage>
#include <gtest/gtest.h>

using namespace platform;
using namespace platform::xaml;
using namespace platform::xaml::controls;
using namespace std::chrono_literals;
using system::VirtualKey;

namespace {

// Adds to WindowTest a way to lay a control out at a known width, so that the tests can work out
// by hand which pixel stands for which value. The free helpers below then raise pointer and key
// events on the element itself and leave Qt's own mouse events out of it.
class RangeTest : public testsupport::WindowTest {
protected:
    // Puts `element` at the top-left of the window, `width` wide, and lays the window out.
    template <typename T>
    std::shared_ptr<T> Place(std::shared_ptr<T> element, double width = 220)
    {
        auto panel = std::make_shared<StackPanel>();
        panel->Margin(Thickness(10));
        // Left alignment keeps the panel as wide as its content instead of stretching it over the
        // window, so the element starts at the panel's left edge.
        panel->HorizontalAlignment(xaml::HorizontalAlignment::Left);
        element->Width(width);
        panel->Children().Append(element);
        window->Content(panel);
        // Laid out before returning, because callers read ActualWidth or press at pixel positions
        // straight away.
        panel->UpdateLayout();
        return element;
    }
};

// Takes x and y relative to the element and turns them into the window position the event carries.
// With the element at (10, 10), a local (110, 16) becomes (120, 26). The origin is read anew at
// each call, so the same local point means another window point once the element has moved.
input::PointerRoutedEventArgs PointerAt(const UIElementPtr& element, double x, double y, bool pressed)
{
    input::PointerRoutedEventArgs e;
    const Point origin = element->PositionInWindow();
    e.WindowPosition = {origin.X + x, origin.Y + y};
    e.Properties.IsLeftButtonPressed = pressed;
    return e;
}

void Press(const UIElementPtr& element, double x, double y)
{
    auto e = PointerAt(element, x, y, true);
    element->RaisePointer(&UIElement::PointerPressed, e);
}
// With the default `pressed` the move is part of a drag; pass false for a pointer that merely
// passes over.
void Move(const UIElementPtr& element, double x, double y, bool pressed = true)
{
    auto e = PointerAt(element, x, y, pressed);
    element->RaisePointer(&UIElement::PointerMoved, e);
}
// The left button is already reported as up in the event that announces the release.
void Release(const UIElementPtr& element, double x, double y)
{
    auto e = PointerAt(element, x, y, false);
    element->RaisePointer(&UIElement::PointerReleased, e);
}

// Raises the key-down on the element directly, without focusing it first, and sends no key-up
// after it.
void KeyOn(const UIElementPtr& element, VirtualKey key)
{
    input::KeyRoutedEventArgs e;
    e.Key(key);
    element->RaiseKeyDown(e);
}

} // namespace

TEST(RangeBase, ValueStaysBetweenTheEndsAndChangesAreReportedOnce)
{
    auto bar = std::make_shared<ProgressBar>();
    std::vector<std::pair<double, double>> changes;
    bar->ValueChanged([&](const InspectablePtr&, const primitives::RangeBaseValueChangedEventArgs& e) {
        changes.emplace_back(e.OldValue(), e.NewValue());
    });
    struct Case {
        double set;
        double expected;
    };
    // Each case starts from the value the previous one left, beginning at 0 in a range of 0 to
    // 100. NaN needs care: it passes both "less than" and "greater than" checks unnoticed, and
    // must not become the value.
    const Case cases[] = {{50, 50}, {150, 100}, {-5, 0}, {0, 0}, {std::nan(""), 0}, {99.5, 99.5}};
    for (const auto& c : cases) {
        bar->Value(c.set);
        EXPECT_EQ(bar->Value(), c.expected) << c.set;
    }
    // Six assignments give four events: setting 0 while at 0 and setting NaN change nothing and so
    // report nothing. The events carry the value after clamping, so 150 is seen as 100.
    const std::vector<std::pair<double, double>> expected{{0, 50}, {50, 100}, {100, 0}, {0, 99.5}};
    EXPECT_EQ(changes, expected);

    // Moving the ends moves the value along; a maximum below the minimum is raised to it.
    changes.clear();
    // The value is 99.5 here, so lowering the maximum to 40 pulls it down and reports 99.5 to 40.
    bar->Maximum(40);
    EXPECT_EQ(bar->Value(), 40);
    // The new minimum of 60 lies above the maximum of 40. Both ends become 60, and the value moves
    // from 40 to 60 in one reported change.
    bar->Minimum(60);
    EXPECT_EQ(bar->Maximum(), 60);
    EXPECT_EQ(bar->Value(), 60);
    const std::vector<std::pair<double, double>> moved{{99.5, 40}, {40, 60}};
    EXPECT_EQ(changes, moved);
}

TEST_F(RangeTest, SliderKeysStepAndStayInRange)
{
    auto slider = Place(std::make_shared<Slider>());
    slider->Maximum(10);
    slider->StepFrequency(2);
    slider->SmallChange(1);
    slider->LargeChange(6);
    slider->Value(4);
    struct Case {
        VirtualKey key;
        double expected;
    };
    // A small change below the step still moves one step; values land on the step grid.
    const Case cases[] = {{VirtualKey::Right, 6}, {VirtualKey::Up, 8},      {VirtualKey::Right, 10},
                          {VirtualKey::Right, 10}, {VirtualKey::Left, 8},   {VirtualKey::PageDown, 2},
                          {VirtualKey::PageDown, 0}, {VirtualKey::PageUp, 6}, {VirtualKey::End, 10},
                          {VirtualKey::Home, 0},   {VirtualKey::Down, 0}};
    for (const auto& c : cases) {
        KeyOn(slider, c.key);
        EXPECT_EQ(slider->Value(), c.expected) << int(c.key);
    }
    // The value is 0 at this point, so End would show as 10 if a disabled slider still took keys.
    slider->IsEnabled(false);
    KeyOn(slider, VirtualKey::End);
    EXPECT_EQ(slider->Value(), 0);
}

TEST_F(RangeTest, SliderCodeValuesAreNotSnapped)
{
    auto slider = std::make_shared<Slider>();
    // The step grid is meant for user input. Snapping to steps of 10 would turn 33.3 into 30, yet
    // a value set by code is kept as it is; the range still holds, so 1000 ends at 100.
    slider->StepFrequency(10);
    slider->Value(33.3);
    EXPECT_DOUBLE_EQ(slider->Value(), 33.3);
    slider->Value(1000);
    EXPECT_EQ(slider->Value(), 100);
}

TEST_F(RangeTest, SliderTrackPressJumpsDragsAndEndsOnce)
{
    // 220 wide with a 20 pixel thumb: the track spans 200 pixels from x = 10 to x = 210.
    auto slider = Place(std::make_shared<Slider>());
    // An ASSERT, because every pixel position below is worked out from this width.
    ASSERT_EQ(slider->ActualWidth(), 220);
    int ended = 0;
    slider->TrackPressEnded([&](const InspectablePtr&, const RoutedEventArgs&) { ++ended; });
    std::vector<double> values;
    slider->ValueChanged([&](const InspectablePtr&, const primitives::RangeBaseValueChangedEventArgs& e) {
        values.push_back(e.NewValue());
    });

    // (110 - 10) / 200 of the range gives 50: the press itself already sets the value, before any
    // move.
    Press(slider, 110, 16);
    EXPECT_EQ(slider->Value(), 50);
    EXPECT_TRUE(slider->IsTrackPressed());
    Move(slider, 161, 16);
    EXPECT_EQ(slider->Value(), 76); // 75.5 rounded to the step of 1
    // x = 500 is far beyond the track's end at 210; the drag goes on outside the slider and the
    // value stops at the maximum.
    Move(slider, 500, 16);
    EXPECT_EQ(slider->Value(), 100);
    Release(slider, 500, 16);
    EXPECT_FALSE(slider->IsTrackPressed());
    EXPECT_EQ(ended, 1);
    // After the release a move no longer counts. Were the press still tracked, x = 10 would bring
    // the value to 0.
    Move(slider, 10, 16, false);
    EXPECT_EQ(slider->Value(), 100);
    EXPECT_EQ(values, (std::vector<double>{50, 76, 100}));

    // The thumb follows the value.
    slider->UpdateLayout();
    // At the maximum the thumb's left edge is at 220 - 20 = 200.
    EXPECT_EQ(slider->ThumbPart()->ActualOffset().X, 200);
    EXPECT_EQ(slider->GetTemplateChild(QStringLiteral("HorizontalThumb")), slider->ThumbPart());
    auto decrease = slider->GetTemplateChild(QStringLiteral("HorizontalDecreaseRect"));
    ASSERT_TRUE(decrease);
    // The filled part reaches the middle of the thumb: 200 + 20 / 2 = 210.
    EXPECT_EQ(decrease->ActualWidth(), 210);
}

TEST_F(RangeTest, ThumbDragRaisesItsEventsAndMovesTheValue)
{
    auto slider = Place(std::make_shared<Slider>());
    // With 200 pixels for a range of 100, one pixel is worth 0.5. A step of 0.5 thus lets each
    // pixel of the drag show in the value without rounding.
    slider->StepFrequency(0.5);
    slider->Value(25);
    slider->UpdateLayout();
    auto thumb = slider->ThumbPart();
    ASSERT_EQ(thumb->ActualOffset().X, 50);
    std::vector<QString> events;
    thumb->DragStarted([&](const InspectablePtr&, const primitives::DragStartedEventArgs& e) {
        events.push_back(QStringLiteral("started %1,%2").arg(e.HorizontalOffset()).arg(e.VerticalOffset()));
    });
    // HorizontalChange is the distance since the previous delta; in DragCompleted below it is the
    // distance since the press.
    thumb->DragDelta([&](const InspectablePtr&, const primitives::DragDeltaEventArgs& e) {
        events.push_back(QStringLiteral("delta %1").arg(e.HorizontalChange()));
    });
    thumb->DragCompleted([&](const InspectablePtr&, const primitives::DragCompletedEventArgs& e) {
        events.push_back(QStringLiteral("completed %1 %2").arg(e.HorizontalChange()).arg(e.Canceled()));
    });
    bool sliderSawPress = false;
    slider->AddHandler(UIElement::PointerPressedEvent(),
                       [&](const InspectablePtr&, input::PointerRoutedEventArgs&) { sliderSawPress = true; }, true);

    // The thumb starts at 50 in the slider and is grabbed 5 pixels in, so the pointer is at slider
    // x = 55, the base of the moves below.
    Press(thumb, 5, 8);
    EXPECT_TRUE(thumb->IsDragging());
    EXPECT_TRUE(sliderSawPress);          // a handler for handled presses still sees it
    EXPECT_FALSE(slider->IsTrackPressed()); // but the track does not jump
    EXPECT_EQ(slider->Value(), 25);
    // The thumb moves under the pointer, so positions are given against the slider.
    auto moveBy = [&](double x) {
        // `x` is the whole distance from the press, not from the last move. Against the thumb's
        // own position it would change meaning after each step, since PointerAt would add an
        // origin that has shifted.
        auto e = PointerAt(slider, 55 + x, 16, true);
        thumb->RaisePointer(&UIElement::PointerMoved, e);
    };
    moveBy(20); // +20 px of 200 = +10
    EXPECT_EQ(slider->Value(), 35);
    // One pixel more than the last move, hence a delta of 1 and half a unit.
    moveBy(21);
    EXPECT_EQ(slider->Value(), 35.5);
    // From +21 to -300 is a delta of -321. The value stops at 0, while the event reports the full
    // distance.
    moveBy(-300);
    EXPECT_EQ(slider->Value(), 0);
    auto up = PointerAt(slider, 55 - 300, 16, false);
    // Released where the last move ended, so no further delta comes, and the total is -300.
    thumb->RaisePointer(&UIElement::PointerReleased, up);
    EXPECT_FALSE(thumb->IsDragging());
    EXPECT_EQ(events, (std::vector<QString>{"started 5,8", "delta 20", "delta 1", "delta -321", "completed -300 0"}));

    events.clear();
    Press(thumb, 1, 1);
    // Cancelling ends the drag without a move: the change is 0 and the canceled flag prints as 1.
    thumb->CancelDrag();
    EXPECT_EQ(events, (std::vector<QString>{"started 1,1", "completed 0 1"}));
}

TEST_F(RangeTest, VerticalSliderGrowsUpwards)
{
    // Built by hand because Place sets a width, while here the height of 120 decides the track:
    // less the 20 pixel thumb it spans 100 pixels, from y = 10 to y = 110. The value counts from
    // the bottom, so y = 60 gives (110 - 60) / 100, or 50.
    auto slider = std::make_shared<Slider>();
    slider->Orientation(Orientation::Vertical);
    slider->Height(120);
    slider->Width(32);
    auto panel = std::make_shared<StackPanel>();
    panel->HorizontalAlignment(xaml::HorizontalAlignment::Left);
    panel->Children().Append(slider);
    window->Content(panel);
    panel->UpdateLayout();
    EXPECT_TRUE(slider->GetTemplateChild(QStringLiteral("VerticalThumb")));
    Press(slider, 16, 10); // the top end
    EXPECT_EQ(slider->Value(), 100);
    Release(slider, 16, 10);
    Press(slider, 16, 60); // the middle
    EXPECT_EQ(slider->Value(), 50);
    Release(slider, 16, 60);
    slider->UpdateLayout();
    // At 50 the thumb covers y 50 to 70, centred on the pressed y = 60.
    EXPECT_EQ(slider->ThumbPart()->ActualOffset().Y, 50);
}

TEST_F(RangeTest, IndeterminateAnimationsRunOnlyWhileShown)
{
    auto clock = std::make_shared<FakeUiClock>();
    // In place before the controls are made, so that their animations are scheduled on the fake
    // clock and can be counted at the end.
    ScopedUiClock scoped(clock);
    auto bar = std::make_shared<ProgressBar>();
    auto ring = std::make_shared<ProgressRing>();
    EXPECT_FALSE(bar->IsAnimating());
    auto panel = std::make_shared<StackPanel>();
    panel->Children().Append(bar);
    panel->Children().Append(ring);
    window->Content(panel);
    panel->UpdateLayout();
    // Loaded may come only once the event loop runs, and the ring's animation waits for it, so the
    // test spins until then.
    testsupport::SpinUntil([&] { return ring->IsLoaded(); }, 1000);
    EXPECT_FALSE(bar->IsAnimating()); // a plain value does not animate
    EXPECT_TRUE(ring->IsAnimating());
    bar->IsIndeterminate(true);
    EXPECT_TRUE(bar->IsAnimating());
    clock->Advance(100ms);
    bar->ShowPaused(true);
    EXPECT_FALSE(bar->IsAnimating());
    // The bar is indeterminate and not paused again, so what stops it below is leaving the window,
    // not the pause.
    bar->ShowPaused(false);
    ring->IsActive(false);
    EXPECT_FALSE(ring->IsAnimating());
    window->Content(nullptr);
    testsupport::SpinUntil([&] { return !bar->IsLoaded(); }, 1000);
    EXPECT_FALSE(bar->IsAnimating());
    // IsAnimating alone could be false while a callback is still queued; an empty clock shows that
    // nothing was left behind.
    EXPECT_EQ(clock->PendingCount(), 0u);
}

namespace {

// Takes the theme as its parameter. It doesn't build on WindowTest, so the test body creates the
// window and puts it back itself.
class RangeLookTest : public ::testing::TestWithParam<ApplicationTheme> {};

} // namespace

TEST_P(RangeLookTest, SlidersAndProgress)
{
    auto clock = std::make_shared<FakeUiClock>();
    ScopedUiClock scoped(clock);
    Window::ResetCurrent();
    // Set before Window::Current() creates the window, so the window starts out in the theme under
    // test.
    Application::Current()->RequestedTheme(GetParam());
    auto window = Window::Current();
    window->Resize(420, 430);
    window->Activate();
    auto page = std::make_shared<StackPanel>();
    page->Margin(Thickness(20));
    page->Spacing(14);
    auto label = [&](const QString& t) { page->Children().Append(std::make_shared<TextBlock>(t)); };
    label(QStringLiteral("Slider at 30"));
    auto s1 = std::make_shared<Slider>();
    s1->Value(30);
    page->Children().Append(s1);
    label(QStringLiteral("Disabled slider at 70"));
    auto s2 = std::make_shared<Slider>();
    s2->Value(70);
    s2->IsEnabled(false);
    page->Children().Append(s2);
    label(QStringLiteral("Progress 40 %, paused, error, indeterminate"));
    // The index picks the state: 0 is plain, 1 paused, 2 error and 3 indeterminate, all at the
    // value 40.
    for (int i = 0; i < 4; ++i) {
        auto bar = std::make_shared<ProgressBar>();
        bar->Value(40);
        bar->ShowPaused(i == 1);
        bar->ShowError(i == 2);
        bar->IsIndeterminate(i == 3);
        page->Children().Append(bar);
    }
    auto row = std::make_shared<StackPanel>();
    row->Orientation(Orientation::Horizontal);
    row->Spacing(20);
    auto ring = std::make_shared<ProgressRing>();
    row->Children().Append(ring);
    auto vertical = std::make_shared<Slider>();
    vertical->Orientation(Orientation::Vertical);
    vertical->Height(80);
    vertical->Value(60);
    row->Children().Append(vertical);
    page->Children().Append(row);
    window->Content(page);
    // Moves the indeterminate bar and the ring to a fixed moment of their animation, so the
    // picture doesn't depend on how fast the machine is.
    clock->Advance(700ms);
    const QString path = QDir::current().absoluteFilePath(
        QStringLiteral("xaml_range_controls_%1.png").arg(GetParam() == ApplicationTheme::Dark ? "dark" : "light"));
    ASSERT_TRUE(window->Screenshot(path));
    const QImage image(path);
    ASSERT_FALSE(image.isNull());
    // The accent of the played part and of the bar's fill shows.
    const QColor accent = theme::ColorsFor(GetParam()).Accent;
    // Only exact matches count: the blended pixels along rounded edges are left out.
    int accentPixels = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            accentPixels += image.pixelColor(x, y) == accent;
    EXPECT_GT(accentPixels, 400);
    // The window goes while the fake clock is still installed, and the theme returns to light
    // because the application outlives this test.
    window->Content(nullptr);
    window.reset();
    Window::ResetCurrent();
    Application::Current()->RequestedTheme(ApplicationTheme::Light);
}

// Each theme writes its own picture, as the file name carries dark or light.
INSTANTIATE_TEST_SUITE_P(Themes, RangeLookTest, ::testing::Values(ApplicationTheme::Light, ApplicationTheme::Dark));
