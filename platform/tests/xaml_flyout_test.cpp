// Flyouts and menus: placement beside a target and at a point, kept inside the window at its
// edges and corners; opening, light dismiss by a click outside and Escape; menu keyboard
// navigation, toggle items, sub-menus; the attached flyout and a button's flyout.
#include "platform/xaml/Application.h"
#include "platform/xaml/UiClock.h"
#include "platform/xaml/Window.h"
#include "platform/xaml/controls/Button.h"
#include "platform/xaml/controls/Flyout.h"
#include "platform/xaml/controls/Panel.h"
#include "platform/xaml/controls/TextBlock.h"
#include "platform/xaml/controls/ToggleButton.h"
#include "platform/xaml/input/FocusManager.h"
#include "platform/xaml/input/ICommand.h"
#include "tests/support/UiTestSupport.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace platform;
using namespace platform::xaml;
using namespace platform::xaml::controls;
using platform::system::VirtualKey;
using primitives::FlyoutBase;

namespace {

// The 0.01 of slack on each side absorbs rounding in the double arithmetic of layout, so an inner
// rectangle that touches the edge of the outer one still counts as inside.
bool Inside(Rect inner, Rect outer)
{
    return inner.X >= outer.X - 0.01 && inner.Y >= outer.Y - 0.01 &&
           inner.X + inner.Width <= outer.X + outer.Width + 0.01 && inner.Y + inner.Height <= outer.Y + outer.Height + 0.01;
}

// Strict comparisons make rectangles that merely share an edge count as apart: one ending at x =
// 60 and another starting at x = 60 do not overlap. Both axes must intersect, so being level with
// each other is not enough.
bool Overlaps(Rect a, Rect b)
{
    return a.X < b.X + b.Width && b.X < a.X + a.Width && a.Y < b.Y + b.Height && b.Y < a.Y + a.Height;
}

// The key is routed twice, first with true and then with false, to make one whole press. It goes
// to the current window and names no element, so the window's own focus and popup state decide who
// handles it; the tests rely on that to check where keys go while a flyout is open.
void PressKey(VirtualKey key)
{
    auto window = Window::Current();
    window->RouteKey(key, true, false, nullptr);
    window->RouteKey(key, false, false, nullptr);
}

// A left click at a point of the window, given to whatever is shown there.
void ClickWindowAt(Point p)
{
    // The click travels as a real Qt mouse event through the widget tree, unlike Tap and Enter, so
    // it also exercises whatever the window does with a press outside an open flyout.
    QWidget* host = Window::Current()->HostWidget();
    const QPoint at(int(p.X), int(p.Y));
    QWidget* target = host->childAt(at);
    // childAt returns null where no child widget covers the point; the host itself then gets the
    // click.
    if (!target)
        target = host;
    // QTest wants the position in the target's own coordinates, hence the mapping from the host.
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(host, at));
}

// Raises the event straight on the element, with no hit testing. It can therefore reach an item
// that is not able to run, which the menu test uses to check that the item itself refuses the tap.
void Tap(const UIElementPtr& element)
{
    input::TappedRoutedEventArgs e;
    element->RaiseTapped(e);
}

// Only tells the element that the pointer entered it. No mouse moves and no leave event is sent to
// the element entered before, so a test moves the pointer along a menu by calling this for one row
// after another.
void Enter(const UIElementPtr& element)
{
    input::PointerRoutedEventArgs e;
    element->RaisePointer(&UIElement::PointerEntered, e, false);
}

// Records how often it ran and with which parameter. Execute does not look at can, so a caller
// that ignores CanExecute shows up as a higher run count. Changing can notifies nobody; the test
// has to raise CanExecuteChanged itself for an item to notice.
class CountingCommand : public input::ICommand {
public:
    bool CanExecute(const QVariant&) override { return can; }
    void Execute(const QVariant& parameter) override
    {
        ++runs;
        last = parameter;
    }
    bool can = true;
    int runs = 0;
    QVariant last;
};

std::shared_ptr<MenuFlyoutItem> Item(const QString& text)
{
    auto item = std::make_shared<MenuFlyoutItem>();
    item->Text(text);
    return item;
}

class FlyoutTest : public testsupport::WindowTest {
protected:
    // A 60 x 30 button in the window's grid at (x, y).
    std::shared_ptr<Button> PlaceButton(double x, double y)
    {
        // Every call puts a new canvas into the window, so a button from an earlier call is no
        // longer part of the content. A canvas places its children at exact coordinates, which
        // lets the tests predict where a flyout must land.
        auto canvas = std::make_shared<Canvas>();
        auto button = std::make_shared<Button>();
        button->Content(QStringLiteral("Target"));
        button->Width(60);
        button->Height(30);
        Canvas::SetLeft(button, x);
        Canvas::SetTop(button, y);
        canvas->Children().Append(button);
        window->Content(canvas);
        // Placement is worked out from the button's position in the window, so the button must
        // have been laid out before ShowAt is called.
        window->RunLayoutNow();
        return button;
    }
    // The content is a bare Border of a fixed size, with no control in it that could take the
    // focus. The presenter around it may be larger, so tests read PresenterBounds instead of
    // assuming these numbers.
    static std::shared_ptr<Flyout> TextFlyout(double width, double height)
    {
        auto flyout = std::make_shared<Flyout>();
        auto content = std::make_shared<Border>();
        content->Width(width);
        content->Height(height);
        flyout->Content(content);
        return flyout;
    }
    // The window rectangle that placed flyouts are checked against; the corner positions used
    // below, such as 740 = 800 - 60 and 570 = 600 - 30, depend on the same size.
    const Rect area{0, 0, 800, 600};
};

} // namespace

TEST(FlyoutPlacement, PreferredSideFlipsAtTheWindowEdgesAndShiftsAtTheCorners)
{
    const Rect bounds{0, 0, 800, 600};
    const Size content{200, 100};
    struct Case {
        const char* name;
        Rect target;
        FlyoutPlacementMode preferred;
        FlyoutPlacementMode used;
        Rect expected;
    };
    // The expected numbers follow from a gap of 4 to the target and a margin of 4 to the window.
    // Room above: x = 300 + 30 - 100 = 230 and y = 300 - 4 - 100 = 196. At the top edge y would be
    // 10 - 104 = -94, so it flips to 10 + 30 + 4 = 44. In the bottom-right corner the flipped x is
    // 740 - 4 - 200 = 536, while the centred y of 535 is shifted up to 600 - 4 - 100 = 496.
    const Case cases[] = {
        {"room above", {300, 300, 60, 30}, FlyoutPlacementMode::Top, FlyoutPlacementMode::Top, {230, 196, 200, 100}},
        {"top edge flips down", {300, 10, 60, 30}, FlyoutPlacementMode::Top, FlyoutPlacementMode::Bottom, {230, 44, 200, 100}},
        {"bottom edge flips up", {300, 560, 60, 30}, FlyoutPlacementMode::Bottom, FlyoutPlacementMode::Top, {230, 456, 200, 100}},
        {"left edge flips right", {10, 300, 60, 30}, FlyoutPlacementMode::Left, FlyoutPlacementMode::Right, {74, 265, 200, 100}},
        {"right edge flips left", {730, 300, 60, 30}, FlyoutPlacementMode::Right, FlyoutPlacementMode::Left, {526, 265, 200, 100}},
        {"top-left corner", {0, 0, 60, 30}, FlyoutPlacementMode::Top, FlyoutPlacementMode::Bottom, {4, 34, 200, 100}},
        {"top-right corner", {740, 0, 60, 30}, FlyoutPlacementMode::Top, FlyoutPlacementMode::Bottom, {596, 34, 200, 100}},
        {"bottom-left corner", {0, 570, 60, 30}, FlyoutPlacementMode::Bottom, FlyoutPlacementMode::Top, {4, 466, 200, 100}},
        {"bottom-right corner", {740, 570, 60, 30}, FlyoutPlacementMode::Right, FlyoutPlacementMode::Left, {536, 496, 200, 100}},
        {"full is centred", {10, 10, 60, 30}, FlyoutPlacementMode::Full, FlyoutPlacementMode::Full, {300, 250, 200, 100}},
    };
    for (const auto& c : cases) {
        FlyoutPlacementMode used = FlyoutPlacementMode::Full;
        const Rect r = FlyoutBase::PlaceBeside(content, c.target, bounds, c.preferred, &used);
        EXPECT_EQ(used, c.used) << c.name;
        EXPECT_DOUBLE_EQ(r.X, c.expected.X) << c.name;
        EXPECT_DOUBLE_EQ(r.Y, c.expected.Y) << c.name;
        EXPECT_DOUBLE_EQ(r.Width, c.expected.Width) << c.name;
        EXPECT_DOUBLE_EQ(r.Height, c.expected.Height) << c.name;
        // The window less its margin of 4 on each side: 800 - 8 = 792 by 600 - 8 = 592.
        EXPECT_TRUE(Inside(r, {4, 4, 792, 592})) << c.name;
        // Full centres the content in the window without regard to the target, so covering the
        // target is allowed there and nowhere else.
        if (c.preferred != FlyoutPlacementMode::Full)
            EXPECT_FALSE(Overlaps(r, c.target)) << c.name;
    }
}

TEST(FlyoutPlacement, ContentLargerThanTheWindowIsCutToIt)
{
    // A width of 2000 is cut to 800 - 2 * 4 = 792 and starts at the margin. The tall case below
    // does the same on the other axis: 600 - 8 = 592.
    const Rect r = FlyoutBase::PlaceBeside({2000, 50}, {100, 100, 10, 10}, {0, 0, 800, 600}, FlyoutPlacementMode::Bottom);
    EXPECT_DOUBLE_EQ(r.X, 4);
    EXPECT_DOUBLE_EQ(r.Width, 792);
    const Rect tall = FlyoutBase::PlaceAtPoint({100, 5000}, {50, 50}, {0, 0, 800, 600});
    EXPECT_DOUBLE_EQ(tall.Y, 4);
    EXPECT_DOUBLE_EQ(tall.Height, 592);
}

TEST(FlyoutPlacement, AtAPointTheMenuGoesToTheOtherSideWhereItDoesNotFit)
{
    const Rect bounds{0, 0, 800, 600};
    EXPECT_DOUBLE_EQ(FlyoutBase::PlaceAtPoint({150, 200}, {100, 100}, bounds).X, 100);
    EXPECT_DOUBLE_EQ(FlyoutBase::PlaceAtPoint({150, 200}, {100, 100}, bounds).Y, 100);
    // To the right the menu would end at 780 + 150 = 930 and below at 590 + 200 = 790, both past
    // the window. It goes to the other side on each axis, so its far corner lies on the point: 780
    // - 150 = 630 and 590 - 200 = 390.
    const Rect corner = FlyoutBase::PlaceAtPoint({150, 200}, {780, 590}, bounds);
    EXPECT_DOUBLE_EQ(corner.X, 630);
    EXPECT_DOUBLE_EQ(corner.Y, 390);
    // Neither side fits: shifted against the edge.
    const Rect wide = FlyoutBase::PlaceAtPoint({500, 100}, {400, 10}, {0, 0, 700, 600});
    EXPECT_DOUBLE_EQ(wide.X, 196);
}

TEST_F(FlyoutTest, ShownAtAButtonInEachCornerItStaysInTheWindowAndOffTheButton)
{
    // The four corners plus the middle of the window, where 370 + 30 = 400 and 285 + 15 = 300 put
    // the button's centre at the window's centre.
    for (Point corner : {Point{0, 0}, Point{740, 0}, Point{0, 570}, Point{740, 570}, Point{370, 285}}) {
        auto button = PlaceButton(corner.X, corner.Y);
        auto flyout = TextFlyout(180, 90);
        flyout->Placement(FlyoutPlacementMode::Top);
        flyout->ShowAt(button);
        ASSERT_TRUE(flyout->IsOpen());
        window->RunLayoutNow();
        const Rect placed = flyout->PresenterBounds();
        // TransformToVisual(nullptr) gives window coordinates, the same space as PresenterBounds,
        // so the two rectangles can be compared.
        const Rect target = button->TransformToVisual(nullptr).TransformBounds({0, 0, 60, 30});
        EXPECT_TRUE(Inside(placed, area)) << corner.X << "," << corner.Y;
        EXPECT_FALSE(Overlaps(placed, target)) << corner.X << "," << corner.Y;
        // The presenter was laid out where it was placed, content inside.
        const Point shown = flyout->Presenter()->PositionInWindow();
        EXPECT_DOUBLE_EQ(shown.X, placed.X);
        EXPECT_DOUBLE_EQ(shown.Y, placed.Y);
        // Top was asked for, and only a button at y = 0 has no room above it. The buttons at y =
        // 570 and y = 285 keep the preferred side.
        EXPECT_EQ(flyout->ActualPlacement(), corner.Y == 0 ? FlyoutPlacementMode::Bottom : FlyoutPlacementMode::Top);
        flyout->Hide();
        EXPECT_FALSE(flyout->IsOpen());
    }
}

TEST_F(FlyoutTest, EventsInOrderAndTheContentCanBeShownAgain)
{
    auto button = PlaceButton(300, 300);
    auto flyout = TextFlyout(100, 50);
    std::vector<std::string> events;
    flyout->Opening([&](const InspectablePtr&, const InspectablePtr&) { events.push_back("opening"); });
    flyout->Opened([&](const InspectablePtr&, const InspectablePtr&) { events.push_back("opened"); });
    flyout->Closed([&](const InspectablePtr&, const InspectablePtr&) { events.push_back("closed"); });
    flyout->ShowAt(button);
    flyout->Hide();
    // Hiding a closed flyout does nothing: the list of events below holds no extra "closed" for
    // this call.
    flyout->Hide();
    flyout->ShowAt(button);
    // The content was released by the first Hide, so the second showing could take it into its
    // presenter. An element has one visual parent at a time, which makes that release necessary.
    EXPECT_EQ(flyout->Content()->VisualParent(), flyout->Presenter().get());
    flyout->ShowAt(button); // moving an open flyout closes it first
    flyout->Hide();
    // Three showings give three complete triples. The third ShowAt contributes the second "closed"
    // before its own "opening", because the flyout was still open when it was called.
    EXPECT_EQ(events, (std::vector<std::string>{"opening", "opened", "closed", "opening", "opened", "closed", "opening",
                                                "opened", "closed"}));
    // After closing, the content has no parent and the popup root is empty, so nothing of the
    // flyout remains in the window's tree.
    EXPECT_EQ(flyout->Content()->VisualParent(), nullptr);
    EXPECT_EQ(window->PopupRoot()->Children().Size(), 0u);
}

TEST_F(FlyoutTest, ClickOutsideAndEscapeCloseIt)
{
    auto button = PlaceButton(300, 300);
    auto flyout = TextFlyout(100, 50);
    flyout->ShowAt(button);
    window->RunLayoutNow();
    const Rect placed = flyout->PresenterBounds();
    // A click on the flyout itself keeps it open.
    ClickWindowAt({placed.X + 20, placed.Y + 20});
    EXPECT_TRUE(flyout->IsOpen());
    // This point is well away from both the flyout and its button at (300, 300), so the click
    // counts as outside.
    ClickWindowAt({700, 550});
    EXPECT_FALSE(flyout->IsOpen());

    flyout->ShowAt(button);
    PressKey(VirtualKey::Escape);
    EXPECT_FALSE(flyout->IsOpen());
    // An open flyout takes over the focus scope; closing must hand it back to the page, or keys
    // would go on being routed to a popup that is gone.
    EXPECT_EQ(window->FocusScope(), window->Content());
}

TEST_F(FlyoutTest, AttachedFlyoutAndAButtonsFlyout)
{
    auto button = PlaceButton(100, 100);
    auto attached = TextFlyout(80, 40);
    FlyoutBase::ShowAttachedFlyout(button); // none attached yet: nothing happens
    FlyoutBase::SetAttachedFlyout(button, attached);
    EXPECT_EQ(FlyoutBase::GetAttachedFlyout(button), attached);
    FlyoutBase::ShowAttachedFlyout(button);
    EXPECT_TRUE(attached->IsOpen());
    EXPECT_EQ(attached->Target(), button);
    attached->Hide();

    auto own = TextFlyout(80, 40);
    button->Flyout(own);
    // PerformClick needs no pointer or layout, so this checks only the link from a click to the
    // button's own flyout.
    button->PerformClick();
    EXPECT_TRUE(own->IsOpen());
    own->Hide();

    auto toggle = std::make_shared<ToggleButton>();
    toggle->Content(QStringLiteral("Options"));
    // The cast holds because PlaceButton made a Canvas the window's content. The new toggle has no
    // size or position until the layout pass that follows, and the simulated click needs both.
    std::static_pointer_cast<Canvas>(window->Content())->Children().Append(toggle);
    window->RunLayoutNow();
    toggle->Flyout(own);
    testsupport::Click(toggle);
    EXPECT_TRUE(own->IsOpen());
    // One click does two things here: it opens the flyout and still flips the toggle from
    // unchecked to checked.
    EXPECT_EQ(toggle->IsChecked(), QVariant(true));
    own->Hide();
}

TEST_F(FlyoutTest, MenuKeyboardSkipsSeparatorsAndDisabledItemsAndWraps)
{
    auto button = PlaceButton(100, 100);
    auto menu = std::make_shared<MenuFlyout>();
    auto open = Item(QStringLiteral("Open"));
    auto disabled = Item(QStringLiteral("Rename"));
    disabled->IsEnabled(false);
    auto command = std::make_shared<CountingCommand>();
    auto del = Item(QStringLiteral("Delete"));
    del->Command(command);
    del->CommandParameter(7);
    // The rows are 0 Open, 1 separator, 2 the disabled Rename and 3 Delete. Only 0 and 3 can be
    // highlighted, so every key below has to land on one of these two.
    menu->Items().Append(open);
    menu->Items().Append(std::make_shared<MenuFlyoutSeparator>());
    menu->Items().Append(disabled);
    menu->Items().Append(del);
    int clicks = 0;
    del->Click([&](const InspectablePtr&, const RoutedEventArgs&) {
        ++clicks;
        EXPECT_FALSE(menu->IsOpen()); // the menu is gone before the click runs
    });
    menu->ShowAt(button);
    auto presenter = menu->MenuPresenter();
    ASSERT_TRUE(presenter);
    // A freshly shown menu highlights nothing, which is reported as -1; the first Down then goes
    // to row 0.
    EXPECT_EQ(presenter->HighlightedIndex(), -1);
    PressKey(VirtualKey::Down);
    EXPECT_EQ(presenter->HighlightedIndex(), 0);
    EXPECT_TRUE(open->IsHighlighted());
    PressKey(VirtualKey::Down);
    // Down from row 0 passes over the separator and the disabled item. The next Down wraps from 3
    // to 0, and Up wraps back to 3.
    EXPECT_EQ(presenter->HighlightedIndex(), 3);
    PressKey(VirtualKey::Down);
    EXPECT_EQ(presenter->HighlightedIndex(), 0);
    PressKey(VirtualKey::Up);
    EXPECT_EQ(presenter->HighlightedIndex(), 3);
    PressKey(VirtualKey::Home);
    EXPECT_EQ(presenter->HighlightedIndex(), 0);
    PressKey(VirtualKey::End);
    EXPECT_EQ(presenter->HighlightedIndex(), 3);
    PressKey(VirtualKey::Enter);
    // Enter invokes the highlighted Delete once, which raises its Click and also runs its command
    // with the parameter 7.
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(command->runs, 1);
    EXPECT_EQ(command->last, QVariant(7));
    EXPECT_FALSE(menu->IsOpen());
    // The item outlives the showing, so closing must clear its highlight and detach it; otherwise
    // it would come back highlighted or still belong to the old presenter.
    EXPECT_FALSE(del->IsHighlighted());
    EXPECT_EQ(del->VisualParent(), nullptr);

    // A command that cannot run makes its item unreachable.
    command->can = false;
    // Setting can is not enough, since the item learns of the change through this event.
    command->CanExecuteChanged.Raise(command.get(), QVariant());
    menu->ShowAt(button);
    PressKey(VirtualKey::End);
    // End now stops at row 0, because Delete has joined the separator and Rename among the rows
    // that are skipped.
    EXPECT_EQ(menu->MenuPresenter()->HighlightedIndex(), 0);
    // The tap reaches Delete directly, yet the command's count stays at 1 and the menu stays open:
    // an item that cannot run neither invokes nor closes.
    Tap(del);
    EXPECT_EQ(command->runs, 1);
    EXPECT_TRUE(menu->IsOpen());
    PressKey(VirtualKey::Escape);
    EXPECT_FALSE(menu->IsOpen());
}

TEST_F(FlyoutTest, ToggleItemsFlipAndTapsInvoke)
{
    auto button = PlaceButton(100, 100);
    auto menu = std::make_shared<MenuFlyout>();
    auto subtitles = std::make_shared<ToggleMenuFlyoutItem>();
    subtitles->Text(QStringLiteral("Subtitles"));
    menu->Items().Append(subtitles);
    menu->ShowAt(button);
    // A tap flips the item to checked and closes the menu. The state lives in the item and not in
    // the presenter, so it survives until the second showing, where Down and Space flip it back.
    Tap(subtitles);
    EXPECT_TRUE(subtitles->IsChecked());
    EXPECT_FALSE(menu->IsOpen());
    menu->ShowAt(button);
    PressKey(VirtualKey::Down);
    PressKey(VirtualKey::Space);
    EXPECT_FALSE(subtitles->IsChecked());
}

TEST_F(FlyoutTest, SubMenusOpenAndCloseByKeyboardAndPointer)
{
    auto clock = std::make_shared<FakeUiClock>();
    // Installed before the menu is shown, so that hover delays pass only when the test advances
    // the fake clock.
    ScopedUiClock scopedClock(clock);
    auto button = PlaceButton(100, 100);
    auto menu = std::make_shared<MenuFlyout>();
    auto first = Item(QStringLiteral("Extract here"));
    auto sort = std::make_shared<MenuFlyoutSubItem>();
    sort->Text(QStringLiteral("Sort by"));
    auto byName = Item(QStringLiteral("Name"));
    auto bySize = Item(QStringLiteral("Size"));
    sort->Items().Append(byName);
    sort->Items().Append(bySize);
    auto last = Item(QStringLiteral("Properties"));
    menu->Items().Append(first);
    menu->Items().Append(sort);
    menu->Items().Append(last);
    int sized = 0;
    bySize->Click([&](const InspectablePtr&, const RoutedEventArgs&) { ++sized; });

    menu->ShowAt(button);
    auto root = menu->MenuPresenter();
    PressKey(VirtualKey::Down);
    PressKey(VirtualKey::Down);
    EXPECT_EQ(root->HighlightedIndex(), 1);
    PressKey(VirtualKey::Right);
    auto sub = root->SubMenu();
    ASSERT_TRUE(sub);
    // Opened by key, the sub-menu starts with its first row highlighted so the keyboard can go on
    // from there. Opened by the pointer, further down, it starts at -1.
    EXPECT_EQ(sub->HighlightedIndex(), 0);
    window->RunLayoutNow();
    // The sub-menu stands beside the menu, level with its row.
    const Point subAt = sub->PositionInWindow();
    const Point rootAt = root->PositionInWindow();
    // The sub-menu may overlap the menu's right edge by up to 4. Its top lies 4 above the row it
    // belongs to, which the next check allows half a unit of rounding for.
    EXPECT_GE(subAt.X, rootAt.X + root->ActualWidth() - 4);
    EXPECT_NEAR(subAt.Y + 4, sort->PositionInWindow().Y, 0.5);
    // Keys go to the sub-menu now.
    PressKey(VirtualKey::Down);
    EXPECT_EQ(sub->HighlightedIndex(), 1);
    // The parent menu keeps its row highlighted while keys move inside the sub-menu. That is why
    // Enter, after Left has closed the sub-menu, opens the same one again.
    EXPECT_EQ(root->HighlightedIndex(), 1);
    PressKey(VirtualKey::Left);
    EXPECT_FALSE(root->SubMenu());
    EXPECT_TRUE(menu->IsOpen());
    PressKey(VirtualKey::Enter); // Enter on a sub-item opens it too
    ASSERT_TRUE(root->SubMenu());
    PressKey(VirtualKey::Escape); // closes only the sub-menu
    EXPECT_FALSE(root->SubMenu());
    EXPECT_TRUE(menu->IsOpen());

    // The pointer resting on the sub-item's row opens the sub-menu, resting on another row
    // closes it; passing over another row on the way into the open sub-menu keeps it.
    Enter(sort);
    // The highlight follows the pointer at once, while opening waits for the whole hover delay.
    EXPECT_EQ(root->HighlightedIndex(), 1);
    EXPECT_FALSE(root->SubMenu());
    clock->Advance(kSubMenuHoverDelay);
    ASSERT_TRUE(root->SubMenu());
    EXPECT_EQ(root->SubMenu()->HighlightedIndex(), -1);
    // Half the delay passes on another row and the pointer then enters the sub-menu. That must
    // cancel the pending close: even after two more full delays the sub-menu is open and the
    // highlight is on row 1, the row it belongs to.
    Enter(last);
    clock->Advance(kSubMenuHoverDelay / 2);
    ASSERT_TRUE(root->SubMenu());
    Enter(root->SubMenu()->Items().back());
    clock->Advance(kSubMenuHoverDelay * 2);
    ASSERT_TRUE(root->SubMenu());
    EXPECT_EQ(root->HighlightedIndex(), 1);
    // This time the pointer stays on the other row for a full delay, so the sub-menu closes and
    // row 2 keeps the highlight.
    Enter(last);
    clock->Advance(kSubMenuHoverDelay);
    EXPECT_FALSE(root->SubMenu());
    EXPECT_EQ(root->HighlightedIndex(), 2);
    Enter(sort);
    clock->Advance(kSubMenuHoverDelay);
    // Invoking an item inside the sub-menu closes the whole chain, not just the sub-menu, and
    // detaches the item from it.
    Tap(bySize);
    EXPECT_EQ(sized, 1);
    EXPECT_FALSE(menu->IsOpen());
    EXPECT_EQ(bySize->VisualParent(), nullptr);
    EXPECT_EQ(window->PopupRoot()->Children().Size(), 0u);
    EXPECT_EQ(window->FocusScope(), window->Content());
}

TEST_F(FlyoutTest, AClickOutsideClosesTheMenuWithItsSubMenu)
{
    auto button = PlaceButton(100, 100);
    auto menu = std::make_shared<MenuFlyout>();
    auto sub = std::make_shared<MenuFlyoutSubItem>();
    sub->Text(QStringLiteral("More"));
    sub->Items().Append(Item(QStringLiteral("Inner")));
    menu->Items().Append(sub);
    menu->ShowAt(button);
    // Opens row 0 directly, without keys or hover timing, since this test is only about closing.
    menu->MenuPresenter()->OpenSubMenu(0, true);
    window->RunLayoutNow();
    ASSERT_TRUE(menu->MenuPresenter()->SubMenu());
    ClickWindowAt({700, 500});
    EXPECT_FALSE(menu->IsOpen());
    // Menu and sub-menu must both have left the popup root; a closed menu alone would not prove
    // that.
    EXPECT_EQ(window->PopupRoot()->Children().Size(), 0u);
}

TEST_F(FlyoutTest, MenuAtAPointNearTheCornerOpensUpAndLeft)
{
    auto button = PlaceButton(700, 520);
    auto menu = std::make_shared<MenuFlyout>();
    for (const char* t : {"One", "Two", "Three"})
        menu->Items().Append(Item(QString::fromLatin1(t)));
    // The point is relative to the button, so the menu is asked for at (700 + 50, 520 + 60) =
    // (750, 580). That leaves 46 to the right margin and 16 to the bottom one, too little for
    // three rows of text, so the menu's right and bottom edges end on the point.
    menu->ShowAt(button, Point{50, 60});
    window->RunLayoutNow();
    const Rect placed = menu->PresenterBounds();
    EXPECT_TRUE(Inside(placed, area));
    EXPECT_DOUBLE_EQ(placed.X + placed.Width, 750);
    EXPECT_DOUBLE_EQ(placed.Y + placed.Height, 580);
    menu->Hide();
}

TEST_F(FlyoutTest, AnItemShowsInOneMenuAtATime)
{
    auto button = PlaceButton(100, 100);
    auto shared = Item(QStringLiteral("Shared"));
    auto a = std::make_shared<MenuFlyout>();
    auto b = std::make_shared<MenuFlyout>();
    a->Items().Append(shared);
    b->Items().Append(shared);
    a->ShowAt(button);
    b->ShowAt(button);
    // The item is still held by the open menu a, so b opens without it instead of pulling it out
    // of a. Once both are hidden the item is free, and b shows it on its next opening.
    EXPECT_TRUE(b->MenuPresenter()->Items().empty());
    b->Hide();
    a->Hide();
    b->ShowAt(button);
    EXPECT_EQ(b->MenuPresenter()->Items().size(), 1u);
    b->Hide();
}

TEST_F(FlyoutTest, AFlyoutDroppedWhileOpenLeavesTheWindowClean)
{
    auto button = PlaceButton(100, 100);
    {
        // The inner scope holds the test's only reference, so the flyout is dropped while still
        // open and without a call to Hide.
        auto flyout = TextFlyout(50, 50);
        flyout->ShowAt(button);
    }
    window->RunLayoutNow();
    EXPECT_EQ(window->PopupRoot()->Children().Size(), 0u);
    EXPECT_EQ(window->FocusScope(), window->Content());
}

TEST_F(FlyoutTest, TheFirstControlOfTheContentTakesTheFocusAndGivesItBack)
{
    auto button = PlaceButton(300, 300);
    // The button gets the focus first so that there is an element to give it back to at the end.
    ASSERT_TRUE(button->Focus(FocusState::Programmatic));
    auto flyout = std::make_shared<Flyout>();
    auto panel = std::make_shared<StackPanel>();
    panel->Children().Append(std::make_shared<TextBlock>(QStringLiteral("New name")));
    auto name = std::make_shared<TextBox>();
    name->Width(160);
    panel->Children().Append(name);
    flyout->Content(panel);
    flyout->ShowAt(button);
    // The text block comes first in the panel but does not take the focus; the text box after it
    // does. No layout pass is needed between ShowAt and this check.
    EXPECT_EQ(input::FocusManager::GetFocusedElement(), name);
    // Escape typed in the box closes the flyout.
    PressKey(VirtualKey::Escape);
    EXPECT_FALSE(flyout->IsOpen());
    EXPECT_EQ(input::FocusManager::GetFocusedElement(), button);
}

TEST_F(FlyoutTest, ThePresenterTakesTheTargetsThemeAndFollowsTheApplications)
{
    auto button = PlaceButton(300, 300);
    auto flyout = TextFlyout(80, 40);
    flyout->ShowAt(button);
    EXPECT_EQ(flyout->Presenter()->ActualTheme(), ElementTheme::Light);
    // The flyout stays open across the change, so its presenter has to follow the application's
    // theme live.
    Application::Current()->RequestedTheme(ApplicationTheme::Dark);
    EXPECT_EQ(flyout->Presenter()->ActualTheme(), ElementTheme::Dark);
    // The application object is shared with other tests, so its theme is put back to light.
    Application::Current()->RequestedTheme(ApplicationTheme::Light);
    flyout->Hide();

    // Only the page turns dark while the application stays light. The presenter is not below the
    // page in the tree, so it has to take the theme from its target, the button, which inherits it
    // from the canvas.
    std::static_pointer_cast<FrameworkElement>(window->Content())->RequestedTheme(ElementTheme::Dark);
    flyout->ShowAt(button);
    EXPECT_EQ(flyout->Presenter()->ActualTheme(), ElementTheme::Dark);
    flyout->Hide();
}
