// Gestures and the pointer through the window's own input path: press-and-hold from the mouse,
// translation manipulations with their deltas, velocities and capture, a slider thumb dragged
// beyond its slider, and the window's pointer cursor.
#include "platform/xaml/UiClock.h"
#include "platform/xaml/Window.h"
#include "platform/xaml/controls/Panel.h"
#include "platform/xaml/controls/RangeControls.h"
#include "platform/xaml/input/Gestures.h"
#include "tests/support/UiTestSupport.h"

#include <QPointingDevice>
#include <QTest>
#include <gtest/gtest.h>

using namespace platform;
using namespace platform::xaml;
using namespace platform::xaml::controls;
using namespace std::chrono_literals;

namespace {

class GesturesTest : public testsupport::WindowTest {
protected:
    void SetUp() override
    {
        testsupport::WindowTest::SetUp();
        canvas = std::make_shared<Canvas>();
        window->Content(canvas);
    }

    std::shared_ptr<Border> Place(double x, double y, double w, double h)
    {
        auto b = std::make_shared<Border>();
        b->Width(w);
        b->Height(h);
        b->Background(std::make_shared<media::SolidColorBrush>(ui::Color{255, 40, 90, 200}));
        Canvas::SetLeft(b, x);
        Canvas::SetTop(b, y);
        canvas->Children().Append(b);
        window->RunLayoutNow();
        return b;
    }

    // Mouse actions at a point of `element` (its own coordinates), through the window's surface.
    void Press(const UIElementPtr& element, QPointF at)
    {
        const auto [w, p] = testsupport::PointerTarget(*element, at);
        QTest::mousePress(w, Qt::LeftButton, {}, p);
    }
    void MoveTo(const UIElementPtr& element, QPointF at)
    {
        const auto [w, p] = testsupport::PointerTarget(*element, at);
        QTest::mouseMove(w, p);
    }
    void Release(const UIElementPtr& element, QPointF at)
    {
        const auto [w, p] = testsupport::PointerTarget(*element, at);
        QTest::mouseRelease(w, Qt::LeftButton, {}, p);
    }

    std::shared_ptr<FakeUiClock> clock = std::make_shared<FakeUiClock>();
    ScopedUiClock scopedClock{clock};
    std::shared_ptr<Canvas> canvas;
};

} // namespace

TEST_F(GesturesTest, MouseHeldStillRaisesHoldingAndNoTap)
{
    auto target = Place(20, 20, 100, 60);
    std::vector<input::HoldingState> states;
    int taps = 0;
    target->Holding([&](const InspectablePtr&, input::HoldingRoutedEventArgs& e) { states.push_back(e.HoldingState()); });
    target->Tapped([&](const InspectablePtr&, input::TappedRoutedEventArgs&) { ++taps; });
    const auto delay = input::GestureTracker::HoldDelay();

    // A quick click is a tap and no hold.
    Press(target, {10, 10});
    clock->Advance(delay / 2);
    Release(target, {10, 10});
    clock->Advance(delay);
    EXPECT_TRUE(states.empty());
    EXPECT_EQ(taps, 1);

    // Held still (a small tremble is fine): Started after the delay, Completed on release.
    Press(target, {10, 10});
    MoveTo(target, {12, 11});
    clock->Advance(delay);
    EXPECT_EQ(states, (std::vector<input::HoldingState>{input::HoldingState::Started}));
    Release(target, {12, 11});
    EXPECT_EQ(states, (std::vector<input::HoldingState>{input::HoldingState::Started, input::HoldingState::Completed}));
    EXPECT_EQ(taps, 1);

    // Moving away after the hold began cancels it; moving before the delay means no hold.
    states.clear();
    Press(target, {10, 10});
    clock->Advance(delay);
    MoveTo(target, {60, 40});
    Release(target, {60, 40});
    EXPECT_EQ(states, (std::vector<input::HoldingState>{input::HoldingState::Started, input::HoldingState::Canceled}));
    states.clear();
    Press(target, {10, 10});
    MoveTo(target, {60, 40});
    clock->Advance(delay * 2);
    Release(target, {60, 40});
    EXPECT_TRUE(states.empty());
}

TEST_F(GesturesTest, TranslationManipulationFollowsThePointerOnItsAxes)
{
    auto panel = Place(20, 20, 200, 120);
    auto inner = std::make_shared<Border>();
    inner->Width(40);
    inner->Height(40);
    inner->Background(std::make_shared<media::SolidColorBrush>(ui::Color{255, 200, 60, 60}));
    panel->Child(inner);
    panel->ManipulationMode(input::ManipulationModes::TranslateX);
    window->RunLayoutNow();
    std::vector<QString> log;
    int taps = 0;
    panel->Tapped([&](const InspectablePtr&, input::TappedRoutedEventArgs&) { ++taps; });
    panel->ManipulationStarted([&](const InspectablePtr&, input::ManipulationStartedRoutedEventArgs& e) {
        log.push_back(QStringLiteral("started %1,%2").arg(e.Position().X).arg(e.Position().Y));
        EXPECT_EQ(e.Container(), panel);
    });
    panel->ManipulationDelta([&](const InspectablePtr&, input::ManipulationDeltaRoutedEventArgs& e) {
        log.push_back(QStringLiteral("delta %1,%2 total %3").arg(e.Delta().Translation.X).arg(e.Delta().Translation.Y)
                          .arg(e.Cumulative().Translation.X));
        EXPECT_GT(e.Velocities().Linear.X, 0);
    });
    panel->ManipulationCompleted([&](const InspectablePtr&, input::ManipulationCompletedRoutedEventArgs& e) {
        log.push_back(QStringLiteral("completed %1,%2").arg(e.Cumulative().Translation.X).arg(e.Cumulative().Translation.Y));
    });

    // Pressed on the inner element (centred in the panel, so at 80,40 in it): the panel, its
    // nearest manipulable ancestor, moves.
    Press(inner, {10, 10});
    MoveTo(inner, {14, 30}); // 4 px across the allowed axis: still below the drag distance
    EXPECT_TRUE(log.empty());
    MoveTo(inner, {40, 30});
    MoveTo(inner, {260, 300}); // far outside the panel: the capture keeps the moves coming
    Release(inner, {260, 300});
    EXPECT_EQ(log, (std::vector<QString>{"started 90,50", "delta 30,0 total 30", "delta 220,0 total 250",
                                         "completed 250,0"}));
    EXPECT_EQ(taps, 0);
    EXPECT_FALSE(UIElement::CapturedElement(1));

    // A mode without translation (the default) raises nothing, and a click still taps.
    log.clear();
    panel->ManipulationMode(input::ManipulationModes::System);
    Press(inner, {10, 10});
    MoveTo(inner, {80, 30});
    Release(inner, {10, 10});
    EXPECT_TRUE(log.empty());
}

TEST_F(GesturesTest, TranslationWithSystemLeavesTheOtherAxisAndWorksByTouch)
{
    // TranslateX plus System: the element takes horizontal moves, vertical ones stay with the
    // built-in handling; a finger drives it as the mouse does.
    auto panel = Place(20, 20, 200, 120);
    panel->ManipulationMode(input::ManipulationModes::TranslateX | input::ManipulationModes::System);
    std::vector<QString> log;
    panel->ManipulationStarted([&](const InspectablePtr&, input::ManipulationStartedRoutedEventArgs& e) {
        log.push_back(QStringLiteral("started %1").arg(e.PointerDeviceType() == input::PointerDeviceType::Touch ? "touch" : "other"));
    });
    panel->ManipulationDelta([&](const InspectablePtr&, input::ManipulationDeltaRoutedEventArgs& e) {
        log.push_back(QStringLiteral("delta %1").arg(e.Cumulative().Translation.X));
    });
    panel->ManipulationCompleted([&](const InspectablePtr&, input::ManipulationCompletedRoutedEventArgs&) { log.push_back("completed"); });
    static QPointingDevice* touch = QTest::createTouchDevice();
    QWidget* host = window->HostWidget();
    const QPoint start = panel->TransformToWindow().map(QPointF(50, 50)).toPoint();
    QTest::touchEvent(host, touch).press(0, start);
    QTest::touchEvent(host, touch).move(0, start + QPoint(0, 40)); // across the allowed axis only
    EXPECT_TRUE(log.empty());
    QTest::touchEvent(host, touch).move(0, start + QPoint(30, 40));
    QTest::touchEvent(host, touch).release(0, start + QPoint(30, 40));
    EXPECT_EQ(log, (std::vector<QString>{"started touch", "delta 30", "completed"}));
}

TEST_F(GesturesTest, ManipulationCompletedEarlyByAHandler)
{
    auto panel = Place(20, 20, 200, 120);
    panel->ManipulationMode(input::ManipulationModes::TranslateX | input::ManipulationModes::TranslateY);
    int deltas = 0, completed = 0;
    panel->ManipulationStarted([&](const InspectablePtr&, input::ManipulationStartedRoutedEventArgs& e) { e.Complete(); });
    panel->ManipulationDelta([&](const InspectablePtr&, input::ManipulationDeltaRoutedEventArgs&) { ++deltas; });
    panel->ManipulationCompleted([&](const InspectablePtr&, input::ManipulationCompletedRoutedEventArgs&) { ++completed; });
    Press(panel, {10, 10});
    MoveTo(panel, {10, 60});
    MoveTo(panel, {10, 90});
    Release(panel, {10, 90});
    EXPECT_EQ(deltas, 0);
    EXPECT_EQ(completed, 1);
}

TEST_F(GesturesTest, SliderThumbDraggedBeyondTheSliderKeepsFollowing)
{
    auto slider = std::make_shared<Slider>();
    slider->Width(220);
    Canvas::SetLeft(slider, 40);
    Canvas::SetTop(slider, 40);
    canvas->Children().Append(slider);
    window->RunLayoutNow();
    auto thumb = slider->ThumbPart();
    ASSERT_TRUE(thumb);
    int completed = 0;
    bool canceled = true;
    thumb->DragCompleted([&](const InspectablePtr&, const primitives::DragCompletedEventArgs& e) {
        ++completed;
        canceled = e.Canceled();
    });
    const QPointF centre(thumb->ActualWidth() / 2, thumb->ActualHeight() / 2);
    Press(thumb, centre);
    EXPECT_TRUE(thumb->IsDragging());
    // The pointer leaves the thumb and the slider at once, far to the right and below.
    MoveTo(thumb, centre + QPointF(120, 150));
    EXPECT_EQ(slider->Value(), 60);
    MoveTo(thumb, centre + QPointF(400, 150));
    EXPECT_EQ(slider->Value(), 100);
    Release(thumb, centre + QPointF(400, 150));
    EXPECT_FALSE(thumb->IsDragging());
    EXPECT_EQ(completed, 1);
    EXPECT_FALSE(canceled);

    // A capture taken away mid-drag cancels the drag.
    slider->Value(0);
    window->RunLayoutNow();
    Press(thumb, centre);
    ASSERT_TRUE(thumb->IsDragging());
    canvas->CapturePointer(input::Pointer());
    EXPECT_FALSE(thumb->IsDragging());
    EXPECT_EQ(completed, 2);
    EXPECT_TRUE(canceled);
    Release(thumb, centre);
}

TEST_F(GesturesTest, PointerCursorShowsOnTheWindow)
{
    using ui::core::CoreCursor;
    using ui::core::CoreCursorType;
    auto* core = window->CoreWindow();
    const std::pair<CoreCursorType, Qt::CursorShape> cases[] = {
        {CoreCursorType::Arrow, Qt::ArrowCursor},     {CoreCursorType::Hand, Qt::PointingHandCursor},
        {CoreCursorType::IBeam, Qt::IBeamCursor},     {CoreCursorType::Wait, Qt::WaitCursor},
        {CoreCursorType::SizeWestEast, Qt::SizeHorCursor}, {CoreCursorType::UniversalNo, Qt::ForbiddenCursor}};
    for (const auto& [type, shape] : cases) {
        core->PointerCursor(std::make_shared<CoreCursor>(type, 0));
        ASSERT_TRUE(core->PointerCursor());
        EXPECT_EQ(core->PointerCursor()->Type(), type);
        EXPECT_EQ(window->HostWidget()->cursor().shape(), shape) << int(type);
    }
    // No cursor hides it over the window.
    core->PointerCursor(nullptr);
    EXPECT_EQ(window->HostWidget()->cursor().shape(), Qt::BlankCursor);
}
