// Behaviors through the window's real input: context menus from a right click, a long press and
// the menu key; swipe selection from touch sequences; digit-only keys and pastes; actions run
// when a list's selection mode changes; the behavior kit's attach and detach rules.
#include "ui_kit/Interactions.h"
#include "ui_kit/Interactivity.h"

#include "platform/datatransfer/Clipboard.h"
#include "platform/datatransfer/DataPackage.h"
#include "platform/xaml/DataTemplate.h"
#include "platform/xaml/UiClock.h"
#include "platform/xaml/controls/CommandBar.h"
#include "platform/xaml/controls/Panel.h"
#include "platform/xaml/controls/TextBlock.h"
#include "platform/xaml/input/Gestures.h"
#include "platform/xaml/interop/ObservableCollection.h"
#include "tests/support/UiTestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QPointingDevice>
#include <QTest>
#include <gtest/gtest.h>

using namespace platform;
using namespace platform::xaml;
using namespace platform::xaml::controls;
using namespace ui_kit::interactions;
using ui_kit::interactivity::Interaction;
using platform::system::VirtualKey;

namespace {

// Derives from IInspectable so that it can be boxed into a list's source and unboxed again from a
// data context.
struct Entry : IInspectable {
    explicit Entry(QString n) : name(std::move(n)) {}
    QString name;
};
using EntryPtr = std::shared_ptr<Entry>;

// Made on the first call and kept for the whole process, so the press, moves and release of a
// gesture all name the same device.
QPointingDevice* TouchScreen()
{
    static QPointingDevice* device = QTest::createTouchDevice();
    return device;
}

// Turns a point of the element into host widget coordinates, which the touch events need. It
// rounds to whole pixels, hence the tolerance of 1 in the position checks.
QPoint WindowPointOf(const UIElement& element, QPointF local)
{
    return element.TransformToWindow().map(local).toPoint();
}

// Adds to the window fixture a list of named entries and a clock that the tests advance by hand.
class InteractionsTest : public testsupport::WindowTest {
protected:
    // A list of `count` entries; each entry's template root gets `decorate`.
    std::shared_ptr<ListView> ShowList(int count, std::function<void(const FrameworkElementPtr&)> decorate = {})
    {
        auto list = std::make_shared<ListView>();
        auto source = std::make_shared<interop::ObservableCollection>();
        for (int i = 0; i < count; ++i) {
            auto e = std::make_shared<Entry>(QStringLiteral("Entry %1").arg(i));
            // The entries are kept so that tests can compare by identity with what a helper
            // returns. They pile up if ShowList is called twice in one test.
            entries.push_back(e);
            source->Append(Box(e));
        }
        // Each entry is a filled row (so a press anywhere on it lands on the row) with its name.
        list->ItemTemplate(std::make_shared<DataTemplate>([decorate]() -> UIElementPtr {
            auto row = std::make_shared<Border>();
            row->Height(40);
            row->Width(360);
            row->Background(std::make_shared<media::SolidColorBrush>(ui::Color{255, 235, 235, 235}));
            auto text = std::make_shared<TextBlock>();
            row->Child(text);
            // The raw pointer holds as long as the text stays the row's child: the row owns both
            // the text and this handler.
            row->DataContextChanged([raw = text.get()](const InspectablePtr&, const DataContextChangedEventArgs& e) {
                // The new context may be something other than an Entry, or nothing. The unboxed
                // pointer is then null and the old text stays.
                if (auto entry = Unbox<Entry>(e.NewValue()))
                    raw->Text(entry->name);
            });
            // Called while the row is being built, before it has its entry as data context. The
            // test is needed because calling an empty std::function throws.
            if (decorate)
                decorate(row);
            return row;
        }));
        list->ItemsSource(source);
        list->Width(400);
        list->HorizontalAlignment(HorizontalAlignment::Left);
        window->Content(list);
        window->RunLayoutNow();
        return list;
    }

    std::shared_ptr<ListViewItem> Container(const std::shared_ptr<ListView>& list, int index)
    {
        // Null when the list has no container for the index, so callers check it before use.
        return std::dynamic_pointer_cast<ListViewItem>(list->ContainerFromIndex(index));
    }

    std::vector<EntryPtr> entries;
    // The clock must be declared before scopedClock, since members are built in this order and the
    // second takes the first. Long presses are then driven by Advance without real waiting.
    std::shared_ptr<FakeUiClock> clock = std::make_shared<FakeUiClock>();
    ScopedUiClock scopedClock{clock};
};

} // namespace

// ---- Context menus by pointer ----

TEST_F(InteractionsTest, RightClickRaisesContextMenuCalledForTheElementUnderThePointer)
{
    auto panel = std::make_shared<StackPanel>();
    auto first = std::make_shared<Border>();
    first->Height(50);
    first->Background(std::make_shared<media::SolidColorBrush>(ui::Color{255, 200, 200, 200}));
    auto second = std::make_shared<Button>();
    second->Content(QStringLiteral("Inner"));
    panel->Children().Append(first);
    panel->Children().Append(second);
    window->Content(panel);
    window->RunLayoutNow();

    // Attached to the panel and not to its children: the right tap bubbles up, and the event names
    // the child it came from.
    auto behavior = std::make_shared<ContextMenuBehavior>();
    Interaction::GetBehaviors(panel)->Append(behavior);
    std::vector<std::pair<FrameworkElementPtr, Point>> calls;
    // The sender is the behavior itself, so a handler has to take the element that was hit from
    // the arguments.
    behavior->ContextMenuCalled([&](const InspectablePtr& sender, const ContextMenuCalledEventArgs& e) {
        EXPECT_EQ(sender, std::static_pointer_cast<IInspectable>(behavior));
        calls.emplace_back(e.Element(), e.RelativePoint());
    });

    testsupport::ClickAt(first, {30, 20}, Qt::RightButton);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, first);
    EXPECT_NEAR(calls[0].second.X, 30, 1);
    EXPECT_NEAR(calls[0].second.Y, 20, 1);

    // The button handles its own press; the right tap still counts.
    testsupport::ClickAt(second, {5, 5}, Qt::RightButton);
    ASSERT_EQ(calls.size(), 2u);
    // It is left open which element of the button is reported, as the press may land on a part of
    // its template.
    EXPECT_TRUE(calls[1].first);

    // A right tap that no pointer press came before (the keyboard's) raises nothing.
    input::RightTappedRoutedEventArgs keyboardTap;
    first->RaiseRightTapped(keyboardTap);
    // The behavior ignores the tap and also leaves it unhandled, so other handlers can still act
    // on it.
    EXPECT_EQ(calls.size(), 2u);
    EXPECT_FALSE(keyboardTap.Handled());

    // Detached, the behavior hears nothing at all.
    Interaction::GetBehaviors(panel)->Remove(behavior);
    EXPECT_FALSE(behavior->AssociatedObject());
    // The same click that raised the event at the start of the test now leaves the count at 2.
    testsupport::ClickAt(first, {30, 20}, Qt::RightButton);
    EXPECT_EQ(calls.size(), 2u);
}

// Real touch and mouse input combined with a clock moved by hand: the hold starts exactly when the
// clock passes the hold delay, so the moment of the call can be checked.
TEST_F(InteractionsTest, LongPressRaisesContextMenuCalledOnceWhenTheHoldStarts)
{
    auto target = std::make_shared<Border>();
    target->Width(200);
    target->Height(80);
    target->HorizontalAlignment(HorizontalAlignment::Left);
    target->VerticalAlignment(VerticalAlignment::Top);
    target->Background(std::make_shared<media::SolidColorBrush>(ui::Color{255, 200, 200, 200}));
    window->Content(target);
    window->RunLayoutNow();
    auto behavior = std::make_shared<ContextMenuBehavior>();
    Interaction::GetBehaviors(target)->Append(behavior);
    int calls = 0;
    Point where;
    behavior->ContextMenuCalled([&](const InspectablePtr&, const ContextMenuCalledEventArgs& e) {
        ++calls;
        where = e.RelativePoint();
    });

    QWidget* host = window->HostWidget();
    const QPoint p = WindowPointOf(*target, {60, 40});
    // A touch sequence is sent when its temporary object is destroyed at the end of the statement,
    // so the press has arrived before the clock moves on.
    QTest::touchEvent(host, TouchScreen()).press(0, p);
    clock->Advance(input::GestureTracker::HoldDelay());
    EXPECT_EQ(calls, 1) << "the menu comes when the hold starts, not when it ends";
    EXPECT_NEAR(where.X, 60, 1);
    EXPECT_NEAR(where.Y, 40, 1);
    // Lifting the finger ends the hold (and a touch hold also ends in a right tap): no second call.
    QTest::touchEvent(host, TouchScreen()).release(0, p);
    // Lets queued events run, so that a late second call would be counted before the check.
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);

    // A mouse held still is a hold too.
    const auto [w, at] = testsupport::PointerTarget(*target, {20, 20});
    // The clock advances between press and release; without that the input would be a plain click
    // and the count would stay at 1.
    QTest::mousePress(w, Qt::LeftButton, {}, at);
    clock->Advance(input::GestureTracker::HoldDelay());
    QTest::mouseRelease(w, Qt::LeftButton, {}, at);
    EXPECT_EQ(calls, 2);
}

// ---- The keyboard route and the helper ----

namespace {

// Builds a new menu on every request and remembers what it was asked for.
class MenuSource : public IContextMenuSource<Entry> {
public:
    // Gives null once the list is gone, because the member is a weak pointer.
    std::shared_ptr<ListViewBase> GetCurrentListView() override { return list.lock(); }
    std::shared_ptr<MenuFlyout> GetPageContextMenu() override
    {
        ++pageMenus;
        // Stores the menu as well as returning it, so the tests can read its text, compare it with
        // an earlier one and close it.
        return last = Menu(QStringLiteral("Page"));
    }
    std::shared_ptr<MenuFlyout> GetItemContextMenu(const std::shared_ptr<Entry>& entry) override
    {
        ++itemMenus;
        return last = Menu(QStringLiteral("Open ") + entry->name);
    }
    // Static, so that a source which keeps nothing can build the same kind of menu without a
    // MenuSource.
    static std::shared_ptr<MenuFlyout> Menu(const QString& text)
    {
        auto menu = std::make_shared<MenuFlyout>();
        auto item = std::make_shared<MenuFlyoutItem>();
        item->Text(text);
        menu->Items().Append(item);
        return menu;
    }
    // Returns an empty text unless the latest menu is open, so comparing it with a menu's text
    // also proves that the menu was shown. The cast is valid because Menu puts a MenuFlyoutItem
    // first.
    QString OpenMenuText() const
    {
        if (!last || !last->IsOpen())
            return {};
        return std::static_pointer_cast<MenuFlyoutItem>(last->Items().GetAt(0))->Text();
    }

    // Weak, so the source does not keep the list alive.
    std::weak_ptr<ListViewBase> list;
    std::shared_ptr<MenuFlyout> last;
    int pageMenus = 0;
    int itemMenus = 0;
};

} // namespace

// Goes through the order of choice: the focused entry's menu, then the first selected entry's,
// then the page's. Focus has to be set again before each press, as the menu shown in between may
// have taken it.
TEST_F(InteractionsTest, MenuKeyShowsTheMenuOfTheFocusedEntryTheSelectionOrThePage)
{
    auto grid = std::make_shared<StackPanel>();
    auto list = std::make_shared<ListView>();
    auto source = std::make_shared<interop::ObservableCollection>();
    for (int i = 0; i < 3; ++i) {
        entries.push_back(std::make_shared<Entry>(QStringLiteral("Entry %1").arg(i)));
        source->Append(Box(entries.back()));
    }
    list->ItemTemplate(std::make_shared<DataTemplate>([]() -> UIElementPtr {
        auto text = std::make_shared<TextBlock>();
        text->DataContextChanged([raw = text.get()](const InspectablePtr&, const DataContextChangedEventArgs& e) {
            if (auto entry = Unbox<Entry>(e.NewValue()))
                raw->Text(entry->name);
        });
        return text;
    }));
    list->ItemsSource(source);
    list->SelectionMode(ListViewSelectionMode::Extended);
    list->Height(200);
    auto button = std::make_shared<Button>();
    button->Content(QStringLiteral("Elsewhere"));
    // A command button has no content of its own.
    auto command = std::make_shared<AppBarButton>();
    command->Label(QStringLiteral("Sort"));
    grid->Children().Append(list);
    grid->Children().Append(button);
    grid->Children().Append(command);
    window->Content(grid);
    window->RunLayoutNow();

    auto menus = std::make_shared<MenuSource>();
    menus->list = list;
    ContextMenuHelper<Entry> helper(menus);
    // The key press bubbles from the focused element up to this common parent, so one handler
    // serves the list and both buttons. It captures the helper by reference, so the helper must
    // exist while keys are pressed.
    grid->KeyDown([&](const InspectablePtr&, input::KeyRoutedEventArgs& e) {
        if (e.Key() == VirtualKey::Application) {
            helper.ShowContextMenuFocusedElement();
            e.Handled(true);
        }
    });
    // Does nothing before the first menu exists. Running the events after Hide lets the closing
    // finish before the next step sets the focus.
    const auto closeMenu = [&] {
        if (menus->last)
            menus->last->Hide();
        QCoreApplication::processEvents();
    };

    // Nothing focused: nothing shown.
    helper.ShowContextMenuFocusedElement();
    EXPECT_EQ(menus->pageMenus + menus->itemMenus, 0);

    // The focused entry's own menu.
    auto second = std::dynamic_pointer_cast<Control>(list->ContainerFromIndex(1));
    ASSERT_TRUE(second);
    ASSERT_TRUE(second->Focus(FocusState::Keyboard));
    testsupport::Key(Qt::Key_Menu);
    EXPECT_EQ(menus->OpenMenuText(), QStringLiteral("Open Entry 1"));
    // The second reference keeps the first menu alive, so its address cannot be reused and the
    // later inequality really means a new object.
    auto firstMenu = menus->last;
    closeMenu();

    // Again: a new menu is built.
    ASSERT_TRUE(second->Focus(FocusState::Keyboard));
    testsupport::Key(Qt::Key_Menu);
    EXPECT_EQ(menus->OpenMenuText(), QStringLiteral("Open Entry 1"));
    EXPECT_NE(menus->last, firstMenu);
    closeMenu();

    // Focus elsewhere with a selection: the first selected entry's menu.
    list->SelectedIndex(2);
    // The focus is on a button that belongs to no entry, so the choice falls to the selection,
    // here Entry 2.
    ASSERT_TRUE(button->Focus(FocusState::Keyboard));
    testsupport::Key(Qt::Key_Menu);
    EXPECT_EQ(menus->OpenMenuText(), QStringLiteral("Open Entry 2"));
    closeMenu();

    // Without a selection: the page's menu.
    helper.ClearSelection();
    EXPECT_EQ(list->SelectedIndex(), -1);
    ASSERT_TRUE(button->Focus(FocusState::Keyboard));
    testsupport::Key(Qt::Key_Menu);
    EXPECT_EQ(menus->OpenMenuText(), QStringLiteral("Page"));
    // By now the page menu was asked for once and entry menus three times: twice for Entry 1 and
    // once for Entry 2. More calls would mean that a menu was built and not shown.
    EXPECT_EQ(menus->pageMenus, 1);
    EXPECT_EQ(menus->itemMenus, 3);
    closeMenu();

    // Focus on the command button: the first selected entry's menu, else the page's.
    list->SelectedIndex(1);
    // Selecting an entry does not decide the result alone, so the focus is moved to the command
    // button to leave the selection as the reason.
    ASSERT_TRUE(command->Focus(FocusState::Keyboard));
    testsupport::Key(Qt::Key_Menu);
    EXPECT_EQ(menus->OpenMenuText(), QStringLiteral("Open Entry 1"));
    closeMenu();
    helper.ClearSelection();
    ASSERT_TRUE(command->Focus(FocusState::Keyboard));
    testsupport::Key(Qt::Key_Menu);
    EXPECT_EQ(menus->OpenMenuText(), QStringLiteral("Page"));
    EXPECT_EQ(menus->pageMenus, 2);
    closeMenu();
}

TEST_F(InteractionsTest, AMenuMadeForOneOpeningStaysOpenThoughItsSourceKeepsNothing)
{
    // The usual source builds a menu per opening and forgets it; the helper keeps the one it
    // showed, and a second opening replaces (and closes) the first.
    class Forgetful : public IContextMenuSource<Entry> {
    public:
        std::shared_ptr<ListViewBase> GetCurrentListView() override { return nullptr; }
        std::shared_ptr<MenuFlyout> GetPageContextMenu() override { return MenuSource::Menu(QStringLiteral("Page")); }
        // Not needed in this test, which opens page menus only.
        std::shared_ptr<MenuFlyout> GetItemContextMenu(const std::shared_ptr<Entry>&) override { return nullptr; }
    };
    auto target = std::make_shared<Grid>();
    window->Content(target);
    window->RunLayoutNow();
    // The helper receives the sole reference to the source, and the source stores no menu, so
    // whatever keeps the menu alive has to be on the helper's side.
    ContextMenuHelper<Entry> helper(std::make_shared<Forgetful>());
    helper.ShowPageContextMenu(target, {10, 10});
    window->RunLayoutNow();
    // Held here so that the first menu can still be asked whether it is open after the helper has
    // replaced it.
    auto first = helper.ShownMenu();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->IsOpen());
    // One child in the popup root stands for one open menu. The same count after the second
    // opening shows that the first was taken out and not just covered.
    EXPECT_EQ(window->PopupRoot()->Children().Size(), 1u);
    helper.ShowPageContextMenu(target, {20, 20});
    window->RunLayoutNow();
    EXPECT_NE(helper.ShownMenu(), first);
    EXPECT_FALSE(first->IsOpen());
    EXPECT_TRUE(helper.ShownMenu()->IsOpen());
    EXPECT_EQ(window->PopupRoot()->Children().Size(), 1u);
    helper.ShownMenu()->Hide();
}

// For a selected entry the helper returns null and keeps the selection, so the caller can act on
// all that is selected. For an unselected one it clears the selection and returns that entry.
TEST_F(InteractionsTest, ItemForContextIsNoneForASelectedEntryAndClearsTheSelectionOtherwise)
{
    auto list = ShowList(3);
    list->SelectionMode(ListViewSelectionMode::Multiple);
    auto menus = std::make_shared<MenuSource>();
    menus->list = list;
    ContextMenuHelper<Entry> helper(menus);
    list->SelectedIndex(0);
    // The helper is given the root of the entry's template, not its container, and finds the entry
    // from there.
    auto root0 = std::dynamic_pointer_cast<FrameworkElement>(Container(list, 0)->ContentTemplateRoot());
    auto root1 = std::dynamic_pointer_cast<FrameworkElement>(Container(list, 1)->ContentTemplateRoot());
    ASSERT_TRUE(root0 && root1);

    EXPECT_TRUE(helper.IsItemSelected(entries[0]));
    EXPECT_EQ(helper.GetItemForContextIfNeeded(root0), nullptr);
    EXPECT_EQ(list->SelectedIndex(), 0) << "the selection is kept";

    EXPECT_EQ(helper.GetItemForContextIfNeeded(root1), entries[1]);
    EXPECT_EQ(list->SelectedIndex(), -1) << "the selection is cleared";
    // A null element gives null as well, so null alone does not tell a caller that the entry was
    // selected.
    EXPECT_EQ(helper.GetItemForContextIfNeeded(nullptr), nullptr);

    // In a list that selects nothing no entry counts as selected.
    list->SelectionMode(ListViewSelectionMode::None);
    EXPECT_FALSE(helper.IsItemSelected(entries[0]));
}

// ---- Swipe selection ----

namespace {

// One row of the swipe table: a finger or mouse path and the selection expected after it.
struct SwipeCase {
    // Becomes part of the test's name, so it may hold letters, digits and underscores but no
    // spaces.
    const char* name;
    std::vector<int> path;  // horizontal offsets from the press, in order
    bool startSelected;
    // False drives the same path with the mouse, which must not select by dragging.
    bool touch;
    bool selectedAfter;
};

} // namespace

class SwipeTest : public InteractionsTest, public ::testing::WithParamInterface<SwipeCase> {};

// Plays a path on the middle entry. The selection flips once the distance, left or right, is more
// than 30, and goes back if the finger returns below that before lifting.
TEST_P(SwipeTest, SwipeFlipsTheSelectionBetweenThirtyAndFiftyPixels)
{
    const SwipeCase c = GetParam();
    // The behavior sits on the template's root, while the selection and the movement checked below
    // are those of the container around it.
    auto list = ShowList(3, [](const FrameworkElementPtr& root) {
        Interaction::GetBehaviors(root)->Append(std::make_shared<SwipeSelectionBehavior>());
    });
    list->SelectionMode(ListViewSelectionMode::Multiple);
    if (c.startSelected)
        list->SelectedIndex(1);
    auto item = Container(list, 1);
    ASSERT_TRUE(item);
    window->RunLayoutNow();

    QWidget* host = window->HostWidget();
    // Far enough from the row's left edge that a swipe of 40 to the left stays on the row, and at
    // half of its height of 40.
    const QPoint start = WindowPointOf(*item, {150, 20});
    bool sawTransform = false;
    if (c.touch) {
        QTest::touchEvent(host, TouchScreen()).press(0, start);
        for (int dx : c.path) {
            QTest::touchEvent(host, TouchScreen()).move(0, start + QPoint(dx, 0));
            // Looked at after each move, because the transform is gone again once the finger
            // lifts.
            sawTransform = sawTransform || item->RenderTransform() != nullptr;
        }
        // Lifts at the last point of the path, so the release adds no movement. The path must not
        // be empty, as back() needs an element.
        QTest::touchEvent(host, TouchScreen()).release(0, start + QPoint(c.path.back(), 0));
    } else {
        // Mouse events go to the child widget under the point, in that widget's own coordinates,
        // hence the mapping from the host.
        QWidget* w = host->childAt(start);
        QTest::mousePress(w, Qt::LeftButton, {}, w->mapFrom(host, start));
        for (int dx : c.path)
            QTest::mouseMove(w, w->mapFrom(host, start + QPoint(dx, 0)));
        QTest::mouseRelease(w, Qt::LeftButton, {}, w->mapFrom(host, start + QPoint(c.path.back(), 0)));
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(item->IsSelected(), c.selectedAfter);
    EXPECT_EQ(item->RenderTransform(), nullptr) << "the entry springs back when the finger lifts";
    if (c.touch) {
        EXPECT_TRUE(sawTransform) << "the entry moves with the finger";
    }
    // The other entries are untouched.
    EXPECT_FALSE(Container(list, 0)->IsSelected());
    EXPECT_FALSE(Container(list, 2)->IsSelected());
}

// The edges differ: exactly 30 does not flip, exactly 50 does, even when the finger jumps there
// from 15. For 15, 40, 20 the flip at 40 is undone at 20. Adding 45 flips again, so the entry ends
// selected, one change from where it began. Going on from 40 to 60 does not flip back.
INSTANTIATE_TEST_SUITE_P(
    Thresholds, SwipeTest,
    ::testing::Values(SwipeCase{"Right40Flips", {15, 25, 40}, false, true, true},
                      SwipeCase{"Left40Flips", {-15, -25, -40}, false, true, true},
                      SwipeCase{"Left40UnselectsASelectedEntry", {-15, -25, -40}, true, true, false},
                      SwipeCase{"Right20KeepsTheState", {12, 20}, false, true, false},
                      SwipeCase{"On60KeepsTheFlip", {15, 40, 60}, false, true, true},
                      SwipeCase{"Exactly30DoesNotFlip", {15, 30}, false, true, false},
                      SwipeCase{"Exactly50Flips", {15, 50}, false, true, true},
                      SwipeCase{"BackUnder30Restores", {15, 40, 20}, false, true, false},
                      SwipeCase{"ThereAndBackAndThereFlipsOnce", {15, 40, 20, 45}, false, true, true},
                      SwipeCase{"MouseDragChangesNothing", {15, 25, 40}, false, false, false}),
    [](const ::testing::TestParamInfo<SwipeCase>& info) { return std::string(info.param.name); });

// A list in mode None could not show the flip, so the swipe first has to change the mode. Both are
// checked before the finger lifts, then the selection once more after it.
TEST_F(InteractionsTest, SwipeInAListThatSelectsNothingSwitchesItToMultiple)
{
    auto list = ShowList(2, [](const FrameworkElementPtr& root) {
        Interaction::GetBehaviors(root)->Append(std::make_shared<SwipeSelectionBehavior>());
    });
    list->SelectionMode(ListViewSelectionMode::None);
    auto item = Container(list, 0);
    QWidget* host = window->HostWidget();
    const QPoint start = WindowPointOf(*item, {100, 20});
    QTest::touchEvent(host, TouchScreen()).press(0, start);
    // The first move stays below the threshold of 30 and the second passes it, as a finger would.
    QTest::touchEvent(host, TouchScreen()).move(0, start + QPoint(20, 0));
    QTest::touchEvent(host, TouchScreen()).move(0, start + QPoint(40, 0));
    EXPECT_EQ(list->SelectionMode(), ListViewSelectionMode::Multiple);
    EXPECT_TRUE(item->IsSelected());
    QTest::touchEvent(host, TouchScreen()).release(0, start + QPoint(40, 0));
    QCoreApplication::processEvents();
    EXPECT_TRUE(item->IsSelected());
}

TEST_F(InteractionsTest, SwipeBehaviorRestoresTheManipulationModeWhenDetached)
{
    auto element = std::make_shared<Border>();
    // A value other than the one the behavior sets, so that the last check can tell a restored
    // mode from a leftover.
    element->ManipulationMode(input::ManipulationModes::TranslateY);
    auto behavior = std::make_shared<SwipeSelectionBehavior>();
    Interaction::GetBehaviors(element)->Append(behavior);
    // Attaching replaces the mode instead of adding to it: TranslateY is gone. In XAML, System
    // leaves panning such as the list's scrolling to the platform, while TranslateX reports
    // sideways movement.
    EXPECT_EQ(element->ManipulationMode(), input::ManipulationModes::TranslateX | input::ManipulationModes::System);
    // Clearing the collection detaches its behaviors, and detaching is what puts the old mode
    // back.
    Interaction::GetBehaviors(element)->Clear();
    EXPECT_EQ(element->ManipulationMode(), input::ManipulationModes::TranslateY);
}

// ---- Digit input ----

namespace {

// A focused text box with the digit filter attached, so a test can start typing at once.
class DigitBoxTest : public InteractionsTest {
protected:
    void SetUp() override
    {
        // Has to run first, as the window used below comes from the base fixture.
        InteractionsTest::SetUp();
        box = std::make_shared<TextBox>();
        box->Width(200);
        box->HorizontalAlignment(HorizontalAlignment::Left);
        box->VerticalAlignment(VerticalAlignment::Top);
        window->Content(box);
        window->RunLayoutNow();
        Interaction::GetBehaviors(box)->Append(std::make_shared<DigitInputTextBoxBehavior>());
        // Typed keys need the focus. A fatal failure in SetUp makes GoogleTest skip the test's
        // body.
        ASSERT_TRUE(box->Focus(FocusState::Keyboard));
    }
    // Sends a real key press to the widget with the focus, or to the host when there is none, so
    // it takes the same way through the window as a user's key.
    void Type(Qt::Key key, Qt::KeyboardModifiers mods = {})
    {
        QWidget* host = window->HostWidget();
        QTest::keyClick(host->focusWidget() ? host->focusWidget() : host, key, mods);
    }
    void SetClipboardText(const QString& text) { QGuiApplication::clipboard()->setText(text); }
    // Pastes as Ctrl+V does and waits for the clipboard read to finish.
    void PasteNow()
    {
        box->PasteFromClipboard();
        // The read finishes in later turns of the event loop. A fixed number of turns is used
        // because a refused paste changes nothing that could be waited for.
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
    }
    std::shared_ptr<TextBox> box;
};

} // namespace

TEST_F(DigitBoxTest, OnlyDigitsAndCaretKeysPass)
{
    Type(Qt::Key_1);
    Type(Qt::Key_A);
    Type(Qt::Key_Comma);
    Type(Qt::Key_Space);
    Type(Qt::Key_Minus);
    Type(Qt::Key_2);
    // With the keypad modifier the key arrives as a number pad digit, which must pass like those
    // of the main row.
    Type(Qt::Key_5, Qt::KeypadModifier);
    EXPECT_EQ(box->Text(), QStringLiteral("125"));
    // The caret keys work: Home, then a digit goes first; Left moves back; Back deletes.
    Type(Qt::Key_Home);
    Type(Qt::Key_9);
    EXPECT_EQ(box->Text(), QStringLiteral("9125"));
    Type(Qt::Key_End);
    // Left puts the caret before the 5, so Backspace removes the 2 and "9125" becomes "915". Right
    // then moves past the 5, and the 0 lands at the end.
    Type(Qt::Key_Left);
    Type(Qt::Key_Backspace);
    EXPECT_EQ(box->Text(), QStringLiteral("915"));
    Type(Qt::Key_Right);
    Type(Qt::Key_0);
    EXPECT_EQ(box->Text(), QStringLiteral("9150"));
}

// Tests the filter without a window by raising key events on a plain border, which also shows that
// this behavior is not tied to text boxes.
TEST(DigitInput, KeyFilterTable)
{
    struct Case {
        VirtualKey key;
        bool passes;
    };
    const Case cases[] = {
        {VirtualKey::Number0, true},  {VirtualKey::Number9, true},   {VirtualKey::NumberPad0, true},
        {VirtualKey::NumberPad9, true}, {VirtualKey::Back, true},    {VirtualKey::Delete, true},
        {VirtualKey::Left, true},     {VirtualKey::Right, true},     {VirtualKey::Up, true},
        {VirtualKey::Down, true},     {VirtualKey::Home, true},      {VirtualKey::End, true},
        {VirtualKey::PageUp, true},   {VirtualKey::PageDown, true},  {VirtualKey::Tab, true},
        {VirtualKey::A, false},       {VirtualKey::Space, false},    {VirtualKey::Enter, false},
        {VirtualKey::Decimal, false}, {VirtualKey::Subtract, false}, {VirtualKey::Shift, false},
    };
    auto element = std::make_shared<Border>();
    Interaction::GetBehaviors(element)->Append(std::make_shared<DigitInputBehavior>());
    for (const auto& c : cases) {
        // New arguments for each key, because a Handled flag left from the case before would
        // falsify the result.
        input::KeyRoutedEventArgs e;
        e.Key(c.key);
        element->RaiseKeyDown(e);
        // The filter blocks a key by marking it handled and lets one pass by leaving it alone.
        EXPECT_EQ(e.Handled(), !c.passes) << int(c.key);
    }
}

TEST(DigitInput, TextIsCorrectWhenEveryCharacterIsADigit)
{
    using Check = DigitInputBaseBehavior<FrameworkElement>;
    // An empty text has no character that could fail, so it is correct. Pasting one relies on this
    // to remove the selection.
    EXPECT_TRUE(Check::IsTextCorrect(QString()));
    EXPECT_TRUE(Check::IsTextCorrect(QStringLiteral("0123456789")));
    EXPECT_TRUE(Check::IsTextCorrect(QString::fromUtf8("\u0661\u0662")));  // Arabic-Indic digits
    EXPECT_FALSE(Check::IsTextCorrect(QStringLiteral("12a")));
    EXPECT_FALSE(Check::IsTextCorrect(QStringLiteral("1 2")));
    EXPECT_FALSE(Check::IsTextCorrect(QStringLiteral("-1")));
    EXPECT_FALSE(Check::IsTextCorrect(QStringLiteral("1.5")));
}

TEST_F(DigitBoxTest, PasteIsWholeOrNothing)
{
    struct Case {
        const char* name;
        QString before;
        int selStart, selLength;
        // 0 means no limit.
        int maxLength;
        QString clip;
        QString after;
    };
    // What counts is the length after the paste. In "12" with one digit selected, 2 - 1 + 3 = 4
    // fits a limit of 4. With nothing selected, 2 + 3 = 5 does not, and the text stays whole
    // instead of taking the digits that would fit.
    const Case cases[] = {
        {"ThreeDigitsOverOneSelectedFit", "12", 1, 1, 4, "123", "1123"},
        {"ThreeDigitsAtTheCaretDoNotFit", "12", 2, 0, 4, "123", "12"},
        {"ALetterInsertsNothing", "12", 2, 0, 0, "3a4", "12"},
        {"NoLimitTakesAnyLength", "1", 1, 0, 0, "234567890", "1234567890"},
        {"EmptyTextRemovesTheSelection", "1234", 1, 2, 0, "", "14"},
        {"ExactlyMaxLengthFits", "12", 2, 0, 4, "34", "1234"},
    };
    for (const auto& c : cases) {
        // The selection is set after the text because its positions refer to the new text.
        box->MaxLength(c.maxLength);
        box->Text(c.before);
        box->Select(c.selStart, c.selLength);
        SetClipboardText(c.clip);
        PasteNow();
        EXPECT_EQ(box->Text(), c.after) << c.name;
    }
}

TEST_F(DigitBoxTest, PastingAPictureInsertsNothing)
{
    box->Text(QStringLiteral("42"));
    // Everything is selected so that a picture treated as empty text would show: it would delete
    // the 42.
    box->SelectAll();
    auto* mime = new QMimeData;
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::red);
    mime->setImageData(picture);
    // The clipboard takes ownership of the mime data, so it must not be deleted here.
    QGuiApplication::clipboard()->setMimeData(mime);
    PasteNow();
    EXPECT_EQ(box->Text(), QStringLiteral("42"));
}

// Uses the real key combination instead of calling the paste method. Ctrl+V has to get past the
// key filter, although V alone would be stopped, and its text must still be checked.
TEST_F(DigitBoxTest, CtrlVGoesThroughTheFilterToo)
{
    box->Text(QString());
    SetClipboardText(QStringLiteral("7x"));
    Type(Qt::Key_V, Qt::ControlModifier);
    // Gives the clipboard read time to finish, as in PasteNow; without it the empty text would
    // prove nothing.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(box->Text(), QString());
    SetClipboardText(QStringLiteral("78"));
    Type(Qt::Key_V, Qt::ControlModifier);
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(box->Text(), QStringLiteral("78"));
}

// ---- Selection-mode behaviors and the kit ----

namespace {

// A call target that knows one method name and records the last call made to it.
class Recorder : public DependencyObject, public ui_kit::interactivity::IMethodTarget {
public:
    bool CallMethod(const QString& name, const InspectablePtr& sender, const QVariant& parameter) override
    {
        // False tells the caller that there is no such method. Nothing is recorded then, so the
        // count stays that of the known method.
        if (name != QStringLiteral("OnModeChanged"))
            return false;
        ++calls;
        lastSender = sender;
        lastParameter = parameter;
        return true;
    }
    int calls = 0;
    InspectablePtr lastSender;
    QVariant lastParameter;
};

} // namespace

// Puts both behaviors on one list, so a single mode change must reach the trigger's actions and
// the other's event.
TEST(SelectionModeBehaviors, TriggerRunsItsCallMethodActionsAndTheOtherRaisesItsEvent)
{
    auto list = std::make_shared<ListView>();
    auto trigger = std::make_shared<PropertyChangedTriggerBehavior>();
    auto recorder = std::make_shared<Recorder>();
    auto action = std::make_shared<ui_kit::interactivity::CallMethodAction>();
    action->TargetObject(Box(recorder));
    action->MethodName(QStringLiteral("OnModeChanged"));
    EXPECT_EQ(trigger->Actions(), trigger->Actions()) << "made once, on first read";
    trigger->Actions()->Append(action);
    // Names a method the recorder does not know. It must run without an exception and leave the
    // count alone.
    auto missing = std::make_shared<ui_kit::interactivity::CallMethodAction>();
    missing->TargetObject(Box(recorder));
    missing->MethodName(QStringLiteral("NoSuchMethod"));
    trigger->Actions()->Append(missing);

    auto changed = std::make_shared<SelectionModeChangedBehavior>();
    int events = 0;
    // The sender here is the list, whereas the trigger's actions get the trigger as sender and the
    // list as parameter.
    changed->SelectionModeChanged([&](const InspectablePtr& sender) {
        EXPECT_EQ(sender, std::static_pointer_cast<IInspectable>(list));
        ++events;
    });
    Interaction::GetBehaviors(list)->Append(trigger);
    Interaction::GetBehaviors(list)->Append(changed);

    list->SelectionMode(ListViewSelectionMode::Multiple);
    EXPECT_EQ(recorder->calls, 1);
    EXPECT_EQ(recorder->lastSender, std::static_pointer_cast<IInspectable>(trigger));
    EXPECT_EQ(Unbox<ListView>(recorder->lastParameter), list);
    EXPECT_EQ(events, 1);
    list->SelectionMode(ListViewSelectionMode::Multiple);  // no change, no run
    EXPECT_EQ(recorder->calls, 1);

    // Clearing detaches both, so the mode change that follows must add neither a call nor an
    // event.
    Interaction::GetBehaviors(list)->Clear();
    list->SelectionMode(ListViewSelectionMode::None);
    EXPECT_EQ(recorder->calls, 1);
    EXPECT_EQ(events, 1);
}

TEST(BehaviorKit, AttachChecksTheTypeAndOneObjectAtATime)
{
    auto border = std::make_shared<Border>();
    auto box = std::make_shared<TextBox>();
    // A text-box behavior on a border is refused before it subscribes anything.
    EXPECT_THROW(Interaction::GetBehaviors(border)->Append(std::make_shared<DigitInputTextBoxBehavior>()), PlatformError);
    // The refused behavior must not remain in the collection, where it would be listed without
    // being attached.
    EXPECT_EQ(Interaction::GetBehaviors(border)->Size(), 0u);

    auto behavior = std::make_shared<ContextMenuBehavior>();
    // Attaches directly, without the collection, to test the rule itself: attaching to the same
    // object again is accepted, a second object is refused, and after Detach the behavior can be
    // used elsewhere.
    behavior->Attach(border);
    EXPECT_EQ(behavior->AssociatedObject(), border);
    EXPECT_NO_THROW(behavior->Attach(border));
    EXPECT_THROW(behavior->Attach(box), PlatformError);
    behavior->Detach();
    EXPECT_FALSE(behavior->AssociatedObject());
    behavior->Attach(box);
    EXPECT_EQ(behavior->AssociatedObject(), box);

    // The collection is the element's own, made once.
    EXPECT_EQ(Interaction::GetBehaviors(border), Interaction::GetBehaviors(border));
}
