// Key routing (class handlers, Handled, handledEventsToo), key states, tab and directional focus,
// pointer taps, on a shown window driven by Qt key and mouse events.
#include "platform/xaml/Window.h"
#include "platform/xaml/controls/Button.h"
#include "platform/xaml/controls/Panel.h"
#include "platform/xaml/controls/Popup.h"
#include "platform/xaml/input/FocusManager.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UiTestSupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>

using namespace platform;
using namespace platform::xaml;
using namespace platform::xaml::controls;
using platform::system::VirtualKey;
using input::FocusManager;
using input::FocusNavigationDirection;
using input::KeyRoutedEventArgs;

namespace {

// Writes an entry when a key reaches its class handler, so a test can compare that moment with the
// handlers attached from outside. It can also mark the key handled there.
class Logger : public UserControl {
public:
    // Must be set before a key arrives and must outlive the keys sent; OnKeyDown uses it
    // unchecked.
    std::vector<std::string>* log = nullptr;
    std::string name;
    bool handleInClass = false;

protected:
    void OnKeyDown(KeyRoutedEventArgs& e) override
    {
        // Logged before Handled is set, so the entry appears in both modes.
        log->push_back(name + ".OnKeyDown");
        if (handleInClass)
            e.Handled(true);
    }
};

// Gives each test its own activated window, and sends keys straight to the widget that has the
// focus inside it.
class InputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Clears the current window first, so a test does not begin with the content or focus of
        // an earlier one.
        Window::ResetCurrent();
        window = Window::Current();
        window->Resize(400, 300);
        window->Activate();
    }
    void TearDown() override
    {
        // The content is taken out while the window still exists; then the fixture's own reference
        // goes, and last the current window is reset.
        window->Content(nullptr);
        window.reset();
        Window::ResetCurrent();
    }
    void Show(const UIElementPtr& content)
    {
        window->Content(content);
        // Layout runs at once, so clicks and directional focus can rely on real positions without
        // waiting for events.
        window->RunLayoutNow();
    }
    QWidget* Target() const
    {
        // QTest delivers a key to the widget it is given and does not look for the focus, so the
        // focused widget is looked up here, afresh on each call because keys such as Tab move it.
        // With no focus in the window, the host itself takes the key.
        QWidget* f = window->HostWidget()->focusWidget();
        return f ? f : window->HostWidget();
    }
    // A full click, press and release, so no key stays down between calls. Tests that need a key
    // held use keyPress directly.
    void Press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(Target(), key, mods); }

    WindowPtr window;
};

// The fixed size is smaller than the 100 x 60 cells of the directional focus test, so neighbouring
// buttons there do not touch.
std::shared_ptr<Button> MakeButton(const QString& text)
{
    auto b = std::make_shared<Button>();
    b->Content(text);
    b->Width(80);
    b->Height(30);
    return b;
}

} // namespace

// Nests a button in two loggers and sends one key at a time. The log then shows the whole route:
// the button, the inner class handler, the inner element's own handlers, then the outer element.
TEST_F(InputTest, KeysBubbleFromTheFocusedElementWithClassHandlersFirst)
{
    std::vector<std::string> log;
    auto outer = std::make_shared<Logger>();
    outer->log = &log;
    outer->name = "outer";
    auto inner = std::make_shared<Logger>();
    inner->log = &log;
    inner->name = "inner";
    auto button = MakeButton(QStringLiteral("A"));
    auto panel = std::make_shared<StackPanel>();
    panel->Children().Append(button);
    inner->Content(panel);
    outer->Content(inner);
    Show(outer);
    ASSERT_TRUE(button->Focus(FocusState::Programmatic));

    InspectablePtr source;
    std::optional<bool> wasDown;
    // The source and the key state are copied out here and compared after the key has been sent.
    button->KeyDown([&](const InspectablePtr& sender, KeyRoutedEventArgs& e) {
        EXPECT_EQ(sender, InspectablePtr(button));
        source = e.OriginalSource();
        wasDown = e.KeyStatus().WasKeyDown;
        log.push_back("button " + std::to_string(int(e.Key())));
    });
    // Marking the key handled stops more than the bubbling: the second handler on this same
    // element is skipped too.
    inner->KeyDown([&](const InspectablePtr&, KeyRoutedEventArgs& e) {
        log.push_back("inner handler marks handled");
        e.Handled(true);
    });
    inner->KeyDown([&](const InspectablePtr&, KeyRoutedEventArgs&) { log.push_back("inner second handler"); });
    outer->KeyDown([&](const InspectablePtr&, KeyRoutedEventArgs&) { log.push_back("outer handler"); });
    // The final true asks for handled events as well, so this is the only outer handler that still
    // sees the key.
    outer->AddHandler(UIElement::KeyDownEvent(), [&](const InspectablePtr&, KeyRoutedEventArgs& e) {
        log.push_back(std::string("outer handledEventsToo ") + (e.Handled() ? "handled" : "unhandled"));
    }, true);

    Press(Qt::Key_A);
    // 65 is the key code of A. There is no "outer.OnKeyDown", because a class handler is skipped
    // as well once the key is handled.
    EXPECT_EQ(log, (std::vector<std::string>{"button 65", "inner.OnKeyDown", "inner handler marks handled",
                                             "outer handledEventsToo handled"}));
    EXPECT_EQ(source, InspectablePtr(button));
    // The key was not down before this press, so it does not count as a repeat.
    EXPECT_EQ(wasDown, false);

    // A class handler that handles the key keeps the element's own handlers from it.
    log.clear();
    // Now the inner class handler marks the key itself, so even the first handler attached to
    // inner no longer runs.
    inner->handleInClass = true;
    Press(Qt::Key_B);
    EXPECT_EQ(log, (std::vector<std::string>{"button 66", "inner.OnKeyDown", "outer handledEventsToo handled"}));
}

// Holds Shift across a press of X and then presses X without it, reading the state both from the
// test and from inside a KeyDown handler.
TEST_F(InputTest, KeyStatesFollowTheKeysHeldInTheWindow)
{
    auto button = MakeButton(QStringLiteral("B"));
    Show(button);
    button->Focus(FocusState::Programmatic);
    auto* core = window->CoreWindow();
    // The state is a set of flags, so it is masked with Down first and other flags cannot upset
    // the comparison.
    const auto down = [core](VirtualKey k) {
        return (core->GetKeyState(k) & ui::core::CoreVirtualKeyStates::Down) == ui::core::CoreVirtualKeyStates::Down;
    };
    std::vector<bool> shiftSeen;
    button->KeyDown([&](const InspectablePtr&, KeyRoutedEventArgs&) { shiftSeen.push_back(down(VirtualKey::Shift)); });
    EXPECT_FALSE(down(VirtualKey::Shift));
    QTest::keyPress(Target(), Qt::Key_Shift);
    // One press of Shift must show under both the general key and the left one.
    EXPECT_TRUE(down(VirtualKey::Shift));
    EXPECT_TRUE(down(VirtualKey::LeftShift));
    // QTest sends only the modifiers it is told, so Shift is named here although it is already
    // held.
    QTest::keyClick(Target(), Qt::Key_X, Qt::ShiftModifier);
    QTest::keyRelease(Target(), Qt::Key_Shift);
    EXPECT_FALSE(down(VirtualKey::Shift));
    QTest::keyClick(Target(), Qt::Key_X);
    // Pressing Shift can raise KeyDown on the button as well, so the total is not fixed. Counted
    // from the end, the last two entries belong to the two presses of X: with Shift, then without.
    ASSERT_GE(shiftSeen.size(), 2u);
    EXPECT_TRUE(shiftSeen[shiftSeen.size() - 2]);
    EXPECT_FALSE(shiftSeen.back());
}

// Tabs through a full round of the panel, then one step back, and tries to focus the two controls
// that tabbing left out.
TEST_F(InputTest, TabOrderFollowsTabIndexThenTreeAndSkipsDisabledAndCollapsed)
{
    auto panel = std::make_shared<StackPanel>();
    auto a = MakeButton(QStringLiteral("a"));
    auto b = MakeButton(QStringLiteral("b"));
    auto c = MakeButton(QStringLiteral("c"));
    auto d = MakeButton(QStringLiteral("d"));
    auto e = MakeButton(QStringLiteral("e"));
    for (auto& x : {a, b, c, d, e})
        panel->Children().Append(x);
    c->IsEnabled(false);
    d->Visibility(Visibility::Collapsed);
    e->TabIndex(0);  // first despite being last in the tree
    Show(panel);

    ASSERT_TRUE(a->Focus(FocusState::Programmatic));
    EXPECT_EQ(FocusManager::GetFocusedElement(), a);
    // Starting at a, Tab goes to b, passes over disabled c and collapsed d, and the end of the
    // order wraps round to e, which the tab index puts first. From there a and b follow again.
    const std::vector<UIElementPtr> expected{b, e, a, b};
    for (const auto& next : expected) {
        Press(Qt::Key_Tab);
        EXPECT_EQ(FocusManager::GetFocusedElement(), next);
    }
    // b was reached by Tab, so its focus counts as coming from the keyboard, unlike the
    // programmatic focus given to a at the start.
    EXPECT_EQ(b->FocusState(), FocusState::Keyboard);
    // Qt reports Shift+Tab as a key of its own, Backtab, so that is what gets sent.
    Press(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(FocusManager::GetFocusedElement(), a);
    // Being left out of the tab order is not enough: an explicit request must be refused too, and
    // return false.
    EXPECT_FALSE(c->Focus(FocusState::Programmatic));
    EXPECT_FALSE(d->Focus(FocusState::Programmatic));
}

// Focuses a starting button for each case, asks which control lies in a direction, and then checks
// that moving the focus agrees with the answer.
TEST_F(InputTest, DirectionalFocusPicksTheNearestControlInLine)
{
    // 3 x 3 buttons; the middle of the grid has none in the centre cell.
    auto grid = std::make_shared<Grid>();
    // Keyed by row and column. The centre has no entry, and no case below starts or ends there.
    std::map<std::pair<int, int>, std::shared_ptr<Button>> at;
    for (int r = 0; r < 3; ++r) {
        grid->AddRow(GridLength::Pixels(60));
        grid->AddColumn(GridLength::Pixels(100));
    }
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            if (r == 1 && c == 1)
                continue;
            auto b = MakeButton(QStringLiteral("%1%2").arg(r).arg(c));
            Grid::SetRow(b, r);
            Grid::SetColumn(b, c);
            grid->Children().Append(b);
            at[{r, c}] = b;
        }
    Show(grid);
    // An empty target means nothing lies that way. From (1, 0) to the right, the empty centre is
    // passed over and (1, 2) is chosen, two columns away but in the same row, instead of (0, 1),
    // which is only one column over but a row higher.
    const struct {
        std::pair<int, int> from;
        FocusNavigationDirection direction;
        std::optional<std::pair<int, int>> to;
    } cases[] = {
        {{1, 0}, FocusNavigationDirection::Right, std::pair{1, 2}},
        {{0, 1}, FocusNavigationDirection::Down, std::pair{2, 1}},
        {{2, 2}, FocusNavigationDirection::Up, std::pair{1, 2}},
        {{0, 2}, FocusNavigationDirection::Left, std::pair{0, 1}},
        {{0, 0}, FocusNavigationDirection::Up, std::nullopt},
        {{2, 0}, FocusNavigationDirection::Left, std::nullopt},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(at[c.from]->Focus(FocusState::Programmatic));
        // Only looks: the focus has to stay on the starting button, because TryMoveFocus below
        // begins from there.
        auto next = FocusManager::FindNextFocusableElement(c.direction);
        if (!c.to) {
            // There is no wrapping at the edge of the grid, unlike with Tab: nothing is found, the
            // move reports false and the focus stays.
            EXPECT_EQ(next, nullptr);
            EXPECT_FALSE(FocusManager::TryMoveFocus(c.direction));
            EXPECT_EQ(FocusManager::GetFocusedElement(), at[c.from]);
        } else {
            EXPECT_TRUE(next == at[*c.to]) << c.from.first << c.from.second << " dir " << int(c.direction) << " got "
                                           << (std::dynamic_pointer_cast<Button>(next) ? std::dynamic_pointer_cast<Button>(next)->Content().toString().toStdString() : "none");
            EXPECT_TRUE(FocusManager::TryMoveFocus(c.direction));
            EXPECT_TRUE(FocusManager::GetFocusedElement() == at[*c.to]);
        }
    }
}

// Listens on the panel around a text box in two ways, for unhandled keys and for every key, so the
// difference between the lists shows which keys the box kept.
TEST_F(InputTest, CaretKeysStayInATextBoxAndOtherKeysBubble)
{
    auto panel = std::make_shared<StackPanel>();
    auto box = std::make_shared<TextBox>();
    box->Text(QStringLiteral("abc"));
    panel->Children().Append(box);
    Show(panel);
    ASSERT_TRUE(box->Focus(FocusState::Programmatic));
    // The cast is unchecked and relies on the text box being backed by a QLineEdit.
    auto* edit = static_cast<QLineEdit*>(box->Peer());
    // The caret starts behind "abc", so the Left key has room to move it.
    edit->setCursorPosition(3);
    std::vector<int> unhandled, all;
    panel->KeyDown([&](const InspectablePtr&, KeyRoutedEventArgs& e) { unhandled.push_back(int(e.Key())); });
    panel->AddHandler(UIElement::KeyDownEvent(), [&](const InspectablePtr&, KeyRoutedEventArgs& e) {
        all.push_back(int(e.Key()));
    }, true);
    // The box uses this key to move its caret from 3 to 2 and marks it handled.
    Press(Qt::Key_Left);
    EXPECT_EQ(edit->cursorPosition(), 2);
    // Typed at position 2, between b and c, giving "abdc". The key still bubbles unhandled
    // although the box used it for text.
    Press(Qt::Key_D);
    EXPECT_EQ(box->Text(), QStringLiteral("abdc"));
    Press(Qt::Key_Escape);
    // Left is missing here but present in the full list, which shows that it did travel up, marked
    // as handled.
    EXPECT_EQ(unhandled, (std::vector<int>{int(VirtualKey::D), int(VirtualKey::Escape)}));
    EXPECT_EQ(all, (std::vector<int>{int(VirtualKey::Left), int(VirtualKey::D), int(VirtualKey::Escape)}));
}

// The box lives in a popup and not in the window's content, yet it must take the focus and receive
// keys like other controls.
TEST_F(InputTest, AControlInAnOpenPopupGetsItsKeys)
{
    Show(std::make_shared<Grid>());
    auto popup = std::make_shared<primitives::Popup>();
    auto box = std::make_shared<TextBox>();
    box->Width(120);
    popup->Child(box);
    popup->IsLightDismissEnabled(true);
    popup->IsOpen(true);
    // Layout runs after opening, so the box has its place before it is asked to take the focus.
    window->RunLayoutNow();
    ASSERT_TRUE(box->Focus(FocusState::Programmatic));
    std::vector<int> keys;
    box->KeyDown([&](const InspectablePtr&, KeyRoutedEventArgs& e) { keys.push_back(int(e.Key())); });
    Press(Qt::Key_Return);
    Press(Qt::Key_D);
    // Qt's Return arrives as Enter. Both keys reach the box's handler, but only D leaves a
    // character in the text.
    EXPECT_EQ(keys, (std::vector<int>{int(VirtualKey::Enter), int(VirtualKey::D)}));
    EXPECT_EQ(box->Text(), QStringLiteral("d"));
    // Closed here, while the popup and its box are still held by the test.
    popup->IsOpen(false);
}

// Counts clicks, taps and command runs side by side, first with the pointer, then with a key, then
// with the command switched off.
TEST_F(InputTest, ButtonsClickByPointerAndKeysAndRunTheirCommand)
{
    // A command the test can switch on and off, which keeps the parameter of each run.
    struct Command : input::ICommand {
        bool can = true;
        std::vector<QVariant> executed;
        bool CanExecute(const QVariant&) override { return can; }
        void Execute(const QVariant& p) override { executed.push_back(p); }
    };
    auto command = std::make_shared<Command>();
    auto button = MakeButton(QStringLiteral("Go"));
    button->Command(command);
    button->CommandParameter(7);
    int clicks = 0, taps = 0;
    button->Click([&](const InspectablePtr&, const RoutedEventArgs&) { ++clicks; });
    button->Tapped([&](const InspectablePtr&, input::TappedRoutedEventArgs&) { ++taps; });
    Show(button);
    testsupport::ClickAt(button, QPointF(10, 10));
    // One press and release of the pointer raises both Click and Tapped, and also runs the command
    // for the first time.
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(taps, 1);
    ASSERT_TRUE(button->Focus(FocusState::Programmatic));
    Press(Qt::Key_Return);
    EXPECT_EQ(clicks, 2);
    ASSERT_EQ(command->executed.size(), 2u);
    // Index 1 is the run started by the key; it must carry the button's parameter just like the
    // run started by the pointer.
    EXPECT_EQ(command->executed[1].toInt(), 7);

    command->can = false;
    // Changing the flag alone tells the button nothing. Raising the event is the cue to ask
    // CanExecute again.
    command->CanExecuteChanged.Raise(nullptr, QVariant());
    EXPECT_FALSE(button->CanClick());
    // Even a click made from code must do nothing while the command refuses: both counts stay at
    // 2.
    button->PerformClick();
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(command->executed.size(), 2u);
}

// Toggles the box with the pointer and then from code, logging everything in one list so that the
// order of the events is checked too.
TEST_F(InputTest, CheckBoxTogglesByPointerAndRaisesCheckedAndUnchecked)
{
    auto box = std::make_shared<CheckBox>();
    box->Content(QStringLiteral("Keep paths"));
    std::vector<std::string> log;
    box->Checked([&](const InspectablePtr&, const RoutedEventArgs&) { log.push_back("checked"); });
    box->Unchecked([&](const InspectablePtr&, const RoutedEventArgs&) { log.push_back("unchecked"); });
    box->Click([&](const InspectablePtr&, const RoutedEventArgs&) { log.push_back("click"); });
    Show(box);
    testsupport::ClickAt(box, QPointF(30, 8));  // on the label
    EXPECT_EQ(box->IsChecked(), QVariant(true));
    testsupport::ClickAt(box, QPointF(5, 8));   // on the box
    EXPECT_EQ(box->IsChecked(), QVariant(false));
    box->IsChecked(QVariant());  // indeterminate: neither event
    // Setting the state from code raises Checked but no Click, so the final "checked" in the log
    // stands alone.
    box->IsChecked(true);
    // The state event comes before Click, so a Click handler already sees the new state.
    EXPECT_EQ(log, (std::vector<std::string>{"checked", "click", "unchecked", "click", "checked"}));
}

// Clicks a border placed at (40, 30) in a canvas, first left with Control held, then right, and
// checks where each handler sees the pointer and how far each event travels.
TEST_F(InputTest, PointerEventsBubbleWithPositionsAndTapsFollowPressAndRelease)
{
    auto outer = std::make_shared<Canvas>();
    auto inner = std::make_shared<Border>();
    inner->Width(100);
    inner->Height(50);
    Canvas::SetLeft(inner, 40);
    Canvas::SetTop(inner, 30);
    outer->Children().Append(inner);
    Show(outer);
    std::vector<std::string> log;
    Point innerPoint, outerPoint;
    // The position is asked for relative to the inner element. The token is kept so that the
    // handler can be removed before the second click.
    const auto innerToken = inner->PointerPressed([&](const InspectablePtr&, input::PointerRoutedEventArgs& e) {
        innerPoint = e.GetCurrentPoint(inner).Position;
        EXPECT_TRUE(e.GetCurrentPoint(nullptr).Properties.IsLeftButtonPressed);
        EXPECT_EQ(e.KeyModifiers(), system::VirtualKeyModifiers::Control);
        log.push_back("inner pressed");
    });
    const auto outerToken = outer->PointerPressed([&](const InspectablePtr&, input::PointerRoutedEventArgs& e) {
        outerPoint = e.GetCurrentPoint(outer).Position;
        // The original source stays the element that was hit, even when the handler sits on its
        // parent.
        EXPECT_EQ(e.OriginalSource(), InspectablePtr(inner));
        log.push_back("outer pressed");
    });
    inner->Tapped([&](const InspectablePtr&, input::TappedRoutedEventArgs& e) {
        log.push_back("inner tapped");
        // Stops the tap here; "outer tapped" must not appear in the log.
        e.Handled(true);
    });
    outer->Tapped([&](const InspectablePtr&, input::TappedRoutedEventArgs&) { log.push_back("outer tapped"); });
    outer->RightTapped([&](const InspectablePtr&, input::RightTappedRoutedEventArgs&) { log.push_back("outer right"); });
    testsupport::ClickAt(inner, QPointF(10, 5), Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(innerPoint, (Point{10, 5}));
    // The same point seen from the canvas: 10 + 40 = 50 and 5 + 30 = 35.
    EXPECT_EQ(outerPoint, (Point{50, 35}));
    // Passing a token back removes its handler. Without this, the right click below would run the
    // checks for the left button and for Control, and fail them.
    inner->PointerPressed(innerToken);
    outer->PointerPressed(outerToken);
    testsupport::ClickAt(inner, QPointF(10, 5), Qt::RightButton);
    // The right click adds one entry only: it bubbles from the border to the canvas as RightTapped
    // and does not count as a tap.
    EXPECT_EQ(log, (std::vector<std::string>{"inner pressed", "outer pressed", "inner tapped", "outer right"}));
}

// A double click must count as two presses and two taps, with one double tap besides.
TEST_F(InputTest, DoubleClickGivesTwoTapsAndADoubleTap)
{
    auto target = std::make_shared<Border>();
    Show(target);
    int pressed = 0, taps = 0, doubles = 0;
    target->PointerPressed([&](const InspectablePtr&, input::PointerRoutedEventArgs&) { ++pressed; });
    target->Tapped([&](const InspectablePtr&, input::TappedRoutedEventArgs&) { ++taps; });
    target->DoubleTapped([&](const InspectablePtr&, input::DoubleTappedRoutedEventArgs&) { ++doubles; });
    // What a window system sends for a double click: press, release, double-click, release.
    const auto [w, point] = testsupport::PointerTarget(*target, QPointF(20, 20));
    const QPointF at(point);
    QTest::mousePress(w, Qt::LeftButton, {}, at.toPoint());
    QTest::mouseRelease(w, Qt::LeftButton, {}, at.toPoint());
    // In Qt this event takes the place of the second press, so it is built by hand with the left
    // button down. An input path that listened only for plain presses would count 1 below instead
    // of 2.
    QMouseEvent dbl(QEvent::MouseButtonDblClick, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(w, &dbl);
    // The second release completes the second tap.
    QTest::mouseRelease(w, Qt::LeftButton, {}, at.toPoint());
    EXPECT_EQ(pressed, 2);
    EXPECT_EQ(taps, 2);
    EXPECT_EQ(doubles, 1);
}
