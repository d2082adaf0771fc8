// Adaptive state triggers on a real window: the size rules at and around each threshold, the
// wait for the first activation, the shared listeners, the composite's AND and its refusals, and
// the visual state a trigger switches.
#include "platform/foundation/Error.h"
#include "platform/xaml/ApplicationView.h"
#include "platform/xaml/VisualStateManager.h"
#include "platform/xaml/Window.h"
#include "platform/xaml/controls/Panel.h"
#include "platform/xaml/controls/TextBlock.h"
#include "tests/support/TestSupport.h"
#include "ui_kit/CustomTriggers.h"

#include <gtest/gtest.h>

using namespace ui_kit::customtriggers;
using platform::xaml::Window;
using platform::xaml::controls::Border;
using platform::xaml::controls::Grid;
using testsupport::SpinUntil;
namespace vm = platform::ui::viewmanagement;
namespace display = platform::graphics::display;

namespace {

// A new window of the given size that is not shown yet: triggers made now wait for Activate.
class TriggerTest : public ::testing::Test {
protected:
    // The reset comes first so that each test works on a window no earlier test has resized or
    // shown. The Grid gives tests a root they can append elements to.
    void SetUp() override
    {
        Window::ResetCurrent();
        window = Window::Current();
        window->Content(std::make_shared<Grid>());
    }
    void TearDown() override
    {
        // Both overrides are set through static functions, so left in place they would reach the
        // tests that follow. The content is dropped before the window itself is released.
        vm::UIViewSettings::SetUserInteractionModeForTesting(std::nullopt);
        display::DisplayInformation::SetDiagonalForTesting(std::nullopt);
        window->Content(nullptr);
        window.reset();
        Window::ResetCurrent();
    }
    // The size is set before Activate, so triggers that wait for the first activation already
    // evaluate against the wanted size. ASSERT_TRUE returns from the function it stands in, which
    // is why these helpers return void.
    void Show(int width, int height)
    {
        window->Resize(width, height);
        window->Activate();
        ASSERT_TRUE(SpinUntil([&] { return window->Visible(); }));
        WaitForSize(width, height);
    }
    void ResizeTo(int width, int height)
    {
        window->Resize(width, height);
        WaitForSize(width, height);
    }
    // Two waits: one until the bounds report the new size, then one whose predicate is never true,
    // there only for the events handled while it runs. Its result is dropped on purpose.
    void WaitForSize(int width, int height)
    {
        ASSERT_TRUE(SpinUntil([&] { return window->Bounds().Width == width && window->Bounds().Height == height; }));
        // Let the resize events of the host reach the listeners.
        SpinUntil([] { return false; }, 30);
    }
    std::shared_ptr<Window> window;
};

// Counts ActiveStateChanged.
struct Changes {
    // The handler holds a plain pointer to this object and is not taken off again, so a Changes
    // must not be copied or moved, and the trigger must not raise the event once it is gone.
    // Changes made before its construction are not counted.
    explicit Changes(CustomStateTriggerBase& t)
    {
        t.ActiveStateChanged([this](const platform::InspectablePtr&, const CustomStateTriggerBase::ActiveStateChangedEventArgs&) { ++count; });
    }
    int count = 0;
};

} // namespace

TEST_F(TriggerTest, WindowSizeTriggerFollowsTheWidthAroundItsThreshold)
{
    auto trigger = std::make_shared<WindowSizeTrigger>();
    trigger->MinWidth(720); // evaluated at once against the window as made (1024 wide)
    EXPECT_TRUE(trigger->IsActive());
    // Counting starts after the trigger has become active, so that first change is left out of the
    // total below.
    Changes changes(*trigger);
    Show(720, 500);
    EXPECT_TRUE(trigger->IsActive());
    EXPECT_TRUE(trigger->IsTriggerActive());
    ResizeTo(719, 500);
    EXPECT_FALSE(trigger->IsActive());
    ResizeTo(721, 300);
    EXPECT_TRUE(trigger->IsActive());
    ResizeTo(720, 900);
    EXPECT_TRUE(trigger->IsActive());
    // Two changes: off at 719 and on again at 721. At 720 the minimum is still met, and the
    // heights 300 and 900 do not matter while MinHeight is unset.
    EXPECT_EQ(changes.count, 2);
}

TEST_F(TriggerTest, WindowSizeTriggerEvaluatesFirstAtTheFirstActivation)
{
    window->Resize(1000, 700);
    auto trigger = std::make_shared<WindowSizeTrigger>();
    // Plain construction evaluates nothing.
    EXPECT_FALSE(trigger->IsActive());
    // Made before the activation but given its minimum afterwards, so the activity seen further
    // down comes from the setter and not from the window being shown.
    auto withMin = std::make_shared<WindowSizeTrigger>();
    Show(1000, 700);
    EXPECT_FALSE(trigger->IsActive()) << "both minima unset: never active";
    EXPECT_FALSE(withMin->IsActive());
    // Setting a minimum reads the window's size at once.
    withMin->MinHeight(700);
    EXPECT_TRUE(withMin->IsActive());
    // One more than the window's height of 700, so the setter has to turn the trigger off without
    // a resize.
    withMin->MinHeight(701);
    EXPECT_FALSE(withMin->IsActive());
    withMin->MinHeight(0);
    EXPECT_TRUE(withMin->IsActive()) << "a minimum of 0 counts as set";
}

TEST_F(TriggerTest, WindowSizeTriggerWithBothMinimaNeedsBoth)
{
    struct Case {
        int width, height;
        bool active;
    };
    // 599 x 400 misses by one in the width alone and 600 x 399 by one in the height alone, so a
    // trigger that took either minimum as enough would fail here.
    const Case cases[] = {{600, 400, true}, {599, 400, false}, {600, 399, false}, {1200, 900, true}, {500, 300, false}};
    auto trigger = std::make_shared<WindowSizeTrigger>();
    trigger->MinWidth(600);
    trigger->MinHeight(400);
    // 800 x 600 equals none of the cases, so the first one is a real size change too.
    Show(800, 600);
    for (const auto& c : cases) {
        ResizeTo(c.width, c.height);
        EXPECT_EQ(trigger->IsActive(), c.active) << c.width << " x " << c.height;
    }
}

TEST_F(TriggerTest, ControlSizeTriggerFollowsItsElementOnly)
{
    Show(1000, 600);
    auto border = std::make_shared<Border>();
    // A fraction just under the 720 set below: if the size were rounded on its way, the trigger
    // would wrongly count as active. The assert after the layout makes sure the element really has
    // this width.
    border->Width(719.9);
    border->Height(100);
    border->HorizontalAlignment(platform::xaml::HorizontalAlignment::Left);
    border->VerticalAlignment(platform::xaml::VerticalAlignment::Top);
    std::static_pointer_cast<Grid>(window->Content())->Children().Append(border);
    window->RunLayoutNow();
    ASSERT_DOUBLE_EQ(border->ActualWidth(), 719.9);

    auto trigger = std::make_shared<ControlSizeTrigger>();
    trigger->MinWidth(720);
    EXPECT_FALSE(trigger->IsActive()) << "no element: inactive";
    // Setting the element evaluates at once: 719.9 is below 720.
    trigger->TargetElement(border);
    EXPECT_FALSE(trigger->IsActive());
    // Exactly the minimum is enough. The size change may reach the trigger after RunLayoutNow has
    // returned, hence the wait.
    border->Width(720);
    window->RunLayoutNow();
    EXPECT_TRUE(SpinUntil([&] { return trigger->IsActive(); }));

    // A new minimum is only stored: the state waits for the element's next size change.
    trigger->MinWidth(800);
    EXPECT_TRUE(trigger->IsActive());
    // 790 would satisfy the old minimum of 720 but not the stored 800, so turning inactive shows
    // that the new minimum is used from this size change on.
    border->Width(790);
    window->RunLayoutNow();
    EXPECT_TRUE(SpinUntil([&] { return !trigger->IsActive(); }));
    // 790 already meets 500, yet the state stays until something evaluates again.
    trigger->MinWidth(500);
    EXPECT_FALSE(trigger->IsActive());
    trigger->TargetElement(border);
    EXPECT_TRUE(trigger->IsActive()) << "setting the element again evaluates";
    // The window's size does not matter.
    ResizeTo(400, 300);
    EXPECT_TRUE(trigger->IsActive());
}

TEST_F(TriggerTest, DiagonalSizeTriggerCountsAnUnknownScreenAsSevenInches)
{
    // An empty optional stands for a screen of unknown size. It counts as 7.0 inches, which meets
    // a minimum of 7 but not one of 7.1.
    display::DisplayInformation::SetDiagonalForTesting(std::optional<double>());
    EXPECT_DOUBLE_EQ(DiagonalSizeTrigger::GetCurrentDiagonalSizeInInches(), 7.0);
    auto seven = std::make_shared<DiagonalSizeTrigger>();
    seven->MinDiagonalSizeInInches(7);
    auto more = std::make_shared<DiagonalSizeTrigger>();
    more->MinDiagonalSizeInInches(7.1);
    EXPECT_TRUE(seven->IsActive());
    EXPECT_FALSE(more->IsActive());

    // A screen of 13.3 inches, told to the triggers at the next window size change.
    display::DisplayInformation::SetDiagonalForTesting(std::optional<double>(13.3));
    Show(800, 600);
    EXPECT_TRUE(more->IsActive());
    auto large = std::make_shared<DiagonalSizeTrigger>();
    // The setter evaluates at once, and 13.3 is below 14.
    large->MinDiagonalSizeInInches(14);
    EXPECT_FALSE(large->IsActive());
    // Changing the diagonal raises nothing by itself. The trigger learns of 15.6 with the resize
    // below, whose width differs from 800 so that there is a size change to report.
    display::DisplayInformation::SetDiagonalForTesting(std::optional<double>(15.6));
    EXPECT_FALSE(large->IsActive());
    ResizeTo(820, 600);
    EXPECT_TRUE(large->IsActive());
}

TEST_F(TriggerTest, InteractionModeTriggerDefaultsToMouse)
{
    auto mouse = std::make_shared<InteractionModeTrigger>();
    auto touch = std::make_shared<InteractionModeTrigger>();
    // Unlike the minimum of a size trigger, a mode set before the activation is not evaluated at
    // once.
    touch->UIMode(vm::UserInteractionMode::Touch);
    EXPECT_FALSE(mouse->IsActive()) << "waits for the activation";
    EXPECT_FALSE(touch->IsActive());
    Show(800, 600);
    EXPECT_TRUE(mouse->IsActive());
    EXPECT_FALSE(touch->IsActive());
    // The shared listener reads the mode again at each window size change.
    vm::UIViewSettings::SetUserInteractionModeForTesting(vm::UserInteractionMode::Touch);
    ResizeTo(810, 600);
    EXPECT_FALSE(mouse->IsActive());
    EXPECT_TRUE(touch->IsActive());
}

TEST_F(TriggerTest, OrientationTriggerDefaultsToPortraitAndFollowsTheDisplay)
{
    window->Resize(500, 800);
    auto portrait = std::make_shared<OrientationTrigger>();
    auto landscape = std::make_shared<OrientationTrigger>();
    landscape->Orientation(vm::ApplicationViewOrientation::Landscape);
    Show(500, 800);
    EXPECT_TRUE(portrait->IsActive());
    EXPECT_FALSE(landscape->IsActive());
    // A window resize is no display orientation change; the display's event re-evaluates.
    ResizeTo(1000, 600);
    EXPECT_TRUE(portrait->IsActive());
    display::DisplayInformation::GetForCurrentView()->RaiseOrientationChangedForTesting();
    EXPECT_FALSE(portrait->IsActive());
    EXPECT_TRUE(landscape->IsActive());
}

TEST_F(TriggerTest, FullScreenModeTriggerFollowsTheView)
{
    // FullScreen is left at its default here, which makes this trigger active while the view is
    // not full screen.
    auto windowed = std::make_shared<FullScreenModeTrigger>();
    auto full = std::make_shared<FullScreenModeTrigger>();
    full->FullScreen(true);
    EXPECT_FALSE(full->IsActive());
    Show(800, 600);
    EXPECT_TRUE(windowed->IsActive());
    EXPECT_FALSE(full->IsActive());
    auto view = vm::ApplicationView::GetForCurrentView();
    ASSERT_TRUE(view->TryEnterFullScreenMode());
    // The check after this has no wait of its own, so the test relies on both triggers having been
    // told of the change by the time this one is active.
    ASSERT_TRUE(SpinUntil([&] { return full->IsActive(); }));
    EXPECT_FALSE(windowed->IsActive());
    view->ExitFullScreenMode();
    ASSERT_TRUE(SpinUntil([&] { return windowed->IsActive(); }));
    EXPECT_FALSE(full->IsActive());
}

TEST_F(TriggerTest, CompositeTriggerIsTheAndOfItsMembers)
{
    Show(800, 600);
    auto wide = std::make_shared<WindowSizeTrigger>();
    auto tall = std::make_shared<WindowSizeTrigger>();
    auto composite = std::make_shared<CompositeTrigger>();
    Changes changes(*composite);
    composite->Triggers()->Append(wide);
    // A lone first member is followed from its first change on.
    EXPECT_FALSE(composite->IsActive());
    wide->MinWidth(700);
    EXPECT_TRUE(composite->IsActive());
    composite->Triggers()->Append(tall);
    EXPECT_FALSE(composite->IsActive()) << "the second member is not active";
    tall->MinHeight(500);
    EXPECT_TRUE(composite->IsActive());
    // 690 is below the 700 of the first member while the height of 600 still meets the second, so
    // one inactive member is enough to turn the composite off.
    ResizeTo(690, 600);
    EXPECT_FALSE(composite->IsActive());
    ResizeTo(900, 600);
    EXPECT_TRUE(composite->IsActive());
    // On with the first minimum, off when the second member joins, on with its minimum, off at
    // 690, on at 900.
    EXPECT_EQ(changes.count, 5);

    // Removing a member re-evaluates; removing the last leaves the state as it was.
    ResizeTo(900, 400);
    EXPECT_FALSE(composite->IsActive());
    // The member that failed at a height of 400 goes; the one left is met, as 900 is at least 700.
    composite->Triggers()->Remove(tall);
    EXPECT_TRUE(composite->IsActive());
    composite->Triggers()->Remove(wide);
    EXPECT_TRUE(composite->IsActive());
    // 600 is below 700, so the removed trigger itself turns inactive here.
    ResizeTo(600, 400);
    EXPECT_TRUE(composite->IsActive()) << "a removed member no longer reaches the composite";
}

TEST_F(TriggerTest, CompositeTriggerRefusesReplaceMoveAndReset)
{
    auto composite = std::make_shared<CompositeTrigger>();
    auto a = std::make_shared<WindowSizeTrigger>();
    auto b = std::make_shared<WindowSizeTrigger>();
    composite->Triggers()->Append(a);
    composite->Triggers()->Append(b);
    // The refusal reaches the caller as an exception from the collection call itself.
    EXPECT_THROW(composite->Triggers()->SetAt(0, b), platform::PlatformError);
    EXPECT_THROW(composite->Triggers()->Move(0, 1), platform::PlatformError);
    EXPECT_THROW(composite->Triggers()->Clear(), platform::PlatformError);
    // The same collection object stays; a collection assigned later is not followed.
    auto other = std::make_shared<StateTriggerCollection>();
    composite->Triggers(other);
    // Compares pointers: the getter must hand back the very collection that was set.
    EXPECT_EQ(composite->Triggers(), other);
}

TEST_F(TriggerTest, SettingTheSameValueTwiceReportsOnce)
{
    Show(800, 600);
    auto trigger = std::make_shared<WindowSizeTrigger>();
    Changes changes(*trigger);
    trigger->MinWidth(100);
    trigger->MinWidth(100);
    // A different value, but 800 still meets it, so the state does not change and nothing is
    // reported. The one change counted is the first setting.
    trigger->MinWidth(200);
    EXPECT_TRUE(trigger->IsActive());
    EXPECT_EQ(changes.count, 1);
}

TEST_F(TriggerTest, ATriggerSwitchesItsVisualState)
{
    auto root = std::make_shared<Grid>();
    auto text = std::make_shared<platform::xaml::controls::TextBlock>(QStringLiteral("menu"));
    // The setter below finds its target by this name, so the two strings must stay the same.
    text->Name(QStringLiteral("Label"));
    root->Children().Append(text);
    window->Content(root);
    auto group = std::make_shared<platform::xaml::VisualStateGroup>(QStringLiteral("WindowStates"));
    auto wideState = group->AddState(QStringLiteral("Wide"));
    group->AddState(QStringLiteral("Narrow"));
    wideState->AddSetter(QStringLiteral("Label"), platform::xaml::controls::TextBlock::TextProperty(), QStringLiteral("wide"));
    auto trigger = std::make_shared<WindowSizeTrigger>();
    // The window as made is already wide enough, so the trigger is active before the group knows
    // it.
    trigger->MinWidth(720);
    group->AddTrigger(wideState, trigger);
    platform::xaml::VisualStateManager::GetVisualStateGroups(root).Append(group);

    Show(1280, 800);
    EXPECT_EQ(text->Text(), QStringLiteral("wide"));
    ResizeTo(500, 800);
    // Leaving the state takes the setter's value back, and the text's own value shows again.
    // "Narrow" has neither a trigger nor a setter that could have written it.
    EXPECT_EQ(text->Text(), QStringLiteral("menu"));
    ResizeTo(720, 800);
    EXPECT_EQ(text->Text(), QStringLiteral("wide"));
}

TEST_F(TriggerTest, ADestroyedTriggerIsNoLongerCalled)
{
    {
        auto trigger = std::make_shared<WindowSizeTrigger>();
        auto diagonal = std::make_shared<DiagonalSizeTrigger>();
        auto composite = std::make_shared<CompositeTrigger>();
        // The composite holds the trigger as well, and all three are gone at the closing brace,
        // before the first activation.
        composite->Triggers()->Append(trigger);
    }
    // Activation and resize are the two moments at which listeners are called; the test passes if
    // neither runs into a destroyed trigger.
    Show(800, 600);
    ResizeTo(700, 500);
    SUCCEED();
}
