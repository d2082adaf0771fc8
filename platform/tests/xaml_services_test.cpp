// Tree walking and hit testing, window events, input pane hooks, tooltips, right-to-left flow,
// cursor, and elements dropped from inside their own handlers.
#include "platform/xaml/Application.h"
#include "platform/xaml/Services.h"
#include "platform/xaml/Window.h"
#include "platform/xaml/controls/Button.h"
#include "platform/xaml/controls/Panel.h"
#include "platform/xaml/media/VisualTreeHelper.h"
#include "platform/foundation/Error.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UiTestSupport.h"

#include <QHelpEvent>
#include <QToolTip>

#include <QTest>
#include <thread>
#include <gtest/gtest.h>

using namespace platform;
using namespace platform::xaml;
using namespace platform::xaml::controls;
using media::VisualTreeHelper;

namespace {

// Makes an element that keeps its size and sits in the top-left corner of its slot. With the
// default stretch alignment, XAML centres an element of fixed size in a larger slot, and the
// positions tested below would shift.
std::shared_ptr<Border> Fixed(double w, double h)
{
    auto b = std::make_shared<Border>();
    b->Width(w);
    b->Height(h);
    b->HorizontalAlignment(HorizontalAlignment::Left);
    b->VerticalAlignment(VerticalAlignment::Top);
    return b;
}

// Gives each test a window of its own, 400 by 300. The window isn't activated here, so a test can
// attach its handlers or set its content before it is shown.
class ServicesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Window::ResetCurrent();
        window = Window::Current();
        window->Resize(400, 300);
    }
    void TearDown() override
    {
        window->Content(nullptr);
        // The fixture lets go of its reference before ResetCurrent, so it doesn't keep the old
        // window alive into the next test.
        window.reset();
        Window::ResetCurrent();
    }
    WindowPtr window;
};

} // namespace

TEST_F(ServicesTest, VisualTreeHelperWalksAndHitTests)
{
    auto root = std::make_shared<Canvas>();
    auto a = Fixed(100, 100);
    auto a1 = Fixed(20, 20);
    a->Child(a1);
    auto b = Fixed(50, 50);
    // b covers 80 to 130 both ways and a covers 0 to 100, so they overlap between 80 and 100,
    // where (90, 90) lies.
    Canvas::SetLeft(b, 80);
    Canvas::SetTop(b, 80);
    root->Children().Append(a);
    root->Children().Append(b);
    window->Content(root);
    window->Activate();

    EXPECT_EQ(VisualTreeHelper::GetParent(root), nullptr);
    EXPECT_EQ(VisualTreeHelper::GetParent(a1), a);
    EXPECT_EQ(VisualTreeHelper::GetChildrenCount(root), 2);
    EXPECT_EQ(VisualTreeHelper::GetChild(root, 1), b);
    EXPECT_THROW(VisualTreeHelper::GetChild(root, 2), ArgumentOutOfRangeException);
    EXPECT_THROW(VisualTreeHelper::GetChild(root, -1), ArgumentOutOfRangeException);

    // A later sibling comes before an earlier one and a child before its parent. The large
    // rectangle therefore gives b, then a1 ahead of a, and the root last.
    const struct {
        const char* name;
        Rect area;
        std::vector<UIElementPtr> expected;  // topmost first
    } cases[] = {
        {"overlap of a and b", {90, 90, 1, 1}, {b, a, root}},
        {"inside a1", {5, 5, 1, 1}, {a1, a, root}},
        {"only the root", {300, 250, 1, 1}, {root}},
        {"rect across all", {0, 0, 200, 200}, {b, a1, a, root}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VisualTreeHelper::FindElementsInHostCoordinates(c.area, root), c.expected) << c.name;
    // A collapsed element isn't found, so the same point now yields a and the root alone.
    b->Visibility(Visibility::Collapsed);
    window->RunLayoutNow();
    EXPECT_EQ(VisualTreeHelper::FindElementsInHostCoordinates(Point{90, 90}, root), (std::vector<UIElementPtr>{a, root}));
}

TEST_F(ServicesTest, WindowRaisesSizeChangedAndActivatedAndTracksBounds)
{
    std::vector<Size> sizes;
    int activations = 0;
    window->SizeChanged([&](const InspectablePtr&, const WindowSizeChangedEventArgs& e) { sizes.push_back(e.Size()); });
    window->Activated([&](const InspectablePtr&, const WindowActivatedEventArgs& e) {
        // The event also reports deactivation, which would spoil the count.
        if (e.WindowActivationState() != ui::core::CoreWindowActivationState::Deactivated)
            ++activations;
    });
    window->Activate();
    window->Resize(640, 480);
    // The resize may pass through other sizes and arrive through the event loop, so the test waits
    // for the last reported size and leaves the earlier ones unchecked.
    ASSERT_TRUE(testsupport::SpinUntil([&] { return !sizes.empty() && sizes.back() == Size{640, 480}; }));
    EXPECT_EQ(activations, 1);
    EXPECT_EQ(window->Bounds().Width, 640);
    EXPECT_EQ(window->CoreWindow()->Bounds().Height, 480);
    EXPECT_TRUE(window->CoreWindow()->Dispatcher()->HasThreadAccess());
    EXPECT_EQ(ui::core::CoreWindow::GetForCurrentThread(), window->CoreWindow());
}

TEST_F(ServicesTest, PointerCursorAndTooltipsReachTheWidgets)
{
    auto button = std::make_shared<Button>();
    button->Content(QStringLiteral("Open"));
    window->Content(button);
    window->Activate();
    window->RunLayoutNow();
    // The window asks for the tooltip of what is under the pointer, as Qt does when it rests.
    const auto hover = [&] {
        const auto [widget, at] = testsupport::PointerTarget(*button, QPointF(5, 5));
        QHelpEvent help(QEvent::ToolTip, at, widget->mapToGlobal(at));
        QApplication::sendEvent(widget, &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    ToolTipService::SetToolTip(button, QStringLiteral("Open an archive"));
    EXPECT_EQ(ToolTipService::GetToolTip(button).toString(), QStringLiteral("Open an archive"));
    EXPECT_EQ(hover(), QStringLiteral("Open an archive"));
    ToolTipService::SetToolTip(button, QVariant());
    // The result isn't used: Qt may take a moment to hide a tooltip, so the next line waits for it
    // to go.
    hover();
    EXPECT_TRUE(testsupport::SpinUntil([] { return !QToolTip::isVisible(); })) << "no tooltip without a text";
    EXPECT_THROW(ToolTipService::SetToolTip(nullptr, QStringLiteral("x")), ArgumentNullException);

    auto* core = window->CoreWindow();
    core->PointerCursor(std::make_shared<ui::core::CoreCursor>(ui::core::CoreCursorType::Hand, 1));
    EXPECT_EQ(window->HostWidget()->cursor().shape(), Qt::PointingHandCursor);
    // No cursor means a hidden pointer, not the default arrow, hence the blank shape.
    core->PointerCursor(nullptr);
    EXPECT_EQ(window->HostWidget()->cursor().shape(), Qt::BlankCursor);
    EXPECT_FALSE(applicationmodel::DesignMode::DesignModeEnabled());
}

TEST_F(ServicesTest, InputPaneHooksRaiseShowingAndHiding)
{
    auto pane = ui::viewmanagement::InputPane::GetForCurrentView();
    EXPECT_EQ(pane, ui::viewmanagement::InputPane::GetForCurrentView());
    EXPECT_FALSE(pane->TryShow());
    std::vector<double> seen;
    auto a = pane->Showing([&](ui::viewmanagement::InputPane*, ui::viewmanagement::InputPaneVisibilityEventArgs& e) {
        seen.push_back(e.OccludedRect().Height);
    });
    auto b = pane->Hiding([&](ui::viewmanagement::InputPane*, ui::viewmanagement::InputPaneVisibilityEventArgs& e) {
        // Keeps both events apart in one list: showing adds the height itself, hiding adds -1 less
        // the height. A hidden pane of height 0 gives -1.
        seen.push_back(-1 - e.OccludedRect().Height);
    });
    pane->RaiseShowingForTesting({0, 200, 400, 100.7});
    EXPECT_EQ(pane->OccludedRect().Height, 100.7);
    pane->RaiseHidingForTesting();
    EXPECT_EQ(pane->OccludedRect().Height, 0);
    EXPECT_EQ(seen, (std::vector<double>{100.7, -1}));
    // Handing the token back removes the handler. The pane is shared by all callers of
    // GetForCurrentView, and the handlers refer to the local `seen`.
    pane->Showing(a);
    pane->Hiding(b);
}

TEST_F(ServicesTest, RightToLeftFlowMirrorsChildrenAndIsInherited)
{
    auto panel = std::make_shared<StackPanel>();
    panel->Orientation(Orientation::Horizontal);
    auto first = Fixed(50, 20);
    auto second = Fixed(30, 20);
    panel->Children().Append(first);
    panel->Children().Append(second);
    window->Content(panel);
    window->Activate();
    window->RunLayoutNow();
    EXPECT_EQ(first->PositionInWindow().X, 0);
    panel->FlowDirection(FlowDirection::RightToLeft);
    window->RunLayoutNow();
    // Set on the panel only; the child takes it over.
    EXPECT_EQ(second->FlowDirection(), FlowDirection::RightToLeft);
    // Children now line up from the right edge at 400: the first, 50 wide, starts at 350, and the
    // second, 30 wide, at 320.
    EXPECT_EQ(first->PositionInWindow().X, 400 - 50);
    EXPECT_EQ(second->PositionInWindow().X, 400 - 80);
}

TEST_F(ServicesTest, ElementsDroppedInsideTheirOwnHandlersAndThrowingHandlersAreSafe)
{
    auto button = std::make_shared<Button>();
    button->Content(QStringLiteral("Close"));
    int clicks = 0;
    button->Click([&](const InspectablePtr&, const RoutedEventArgs&) {
        ++clicks;
        // The handler drops the content while the click on that very button is still being
        // delivered.
        window->Content(nullptr);  // drops the last reference to the clicked button
    });
    window->Content(button);
    window->Activate();
    window->RunLayoutNow();
    // Found while the button is still at hand, because the test gives up its own reference before
    // clicking.
    const auto [surface, at] = testsupport::PointerTarget(*button, QPointF(5, 5));
    std::weak_ptr<Button> weak = button;
    button.reset();
    // The routing keeps the clicked button alive until its handlers are done.
    QTest::mouseClick(surface, Qt::LeftButton, {}, at);
    EXPECT_EQ(clicks, 1);
    // Being kept alive during the click must not turn into a leak: once it is over, no reference
    // remains.
    EXPECT_TRUE(weak.expired());
    // Carries out the deletions Qt has put off, so nothing of the old button remains when the next
    // one is set.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    auto thrower = std::make_shared<Button>();
    thrower->Content(QStringLiteral("Boom"));
    thrower->Click([](const InspectablePtr&, const RoutedEventArgs&) { throw std::runtime_error("handler failed"); });
    thrower->Loaded([](const InspectablePtr&, const RoutedEventArgs&) { throw std::runtime_error("loaded failed"); });
    thrower->KeyDown([](const InspectablePtr&, input::KeyRoutedEventArgs&) { throw std::runtime_error("key failed"); });
    window->Content(thrower);
    window->RunLayoutNow();
    // A handler that throws doesn't keep the element from counting as loaded.
    EXPECT_TRUE(thrower->IsLoaded());
    testsupport::Click(thrower);
    ASSERT_TRUE(thrower->Focus(FocusState::Programmatic));
    QTest::keyClick(window->HostWidget()->focusWidget(), Qt::Key_A);
    // Getting here is the check: an exception that escaped from the click or key handler would
    // have ended the test earlier.
    SUCCEED();
}

TEST_F(ServicesTest, ThemesFollowTheApplicationUnlessAnElementAsksForItsOwn)
{
    auto outer = std::make_shared<StackPanel>();
    auto dark = std::make_shared<StackPanel>();
    auto inner = Fixed(10, 10);
    dark->Children().Append(inner);
    outer->Children().Append(dark);
    window->Content(outer);
    window->Activate();
    int innerChanges = 0;
    inner->ActualThemeChanged([&](const InspectablePtr&, const InspectablePtr&) { ++innerChanges; });
    EXPECT_EQ(inner->ActualTheme(), ElementTheme::Light);
    // The nearest ancestor with a theme of its own decides, so inner turns dark while outer still
    // follows the application.
    dark->RequestedTheme(ElementTheme::Dark);
    EXPECT_EQ(inner->ActualTheme(), ElementTheme::Dark);
    EXPECT_EQ(outer->ActualTheme(), ElementTheme::Light);
    EXPECT_EQ(innerChanges, 1);
    Application::Current()->RequestedTheme(ApplicationTheme::Dark);
    EXPECT_EQ(outer->ActualTheme(), ElementTheme::Dark);
    EXPECT_EQ(innerChanges, 1) << "the inner element already was dark";
    // An element's own request wins over the application's, which is dark by now, so inner turns
    // light and hears of a second change.
    dark->RequestedTheme(ElementTheme::Light);
    EXPECT_EQ(inner->ActualTheme(), ElementTheme::Light);
    EXPECT_EQ(innerChanges, 2);
    Application::Current()->RequestedTheme(ApplicationTheme::Light);
}

TEST_F(ServicesTest, TheWindowIsRefusedOffTheUiThread)
{
    std::exception_ptr error;
    std::thread worker([&] {
        // Caught on the worker itself, since an exception leaving a thread's function ends the
        // program. The pointer carries it over to the test.
        try {
            Window::Current();
        } catch (...) {
            error = std::current_exception();
        }
    });
    // Joined before `error` is read, so the two threads never touch it at the same time.
    worker.join();
    // Stays null if the call went through, and the test stops here. The next line compares the
    // error code, so some other exception wouldn't pass.
    ASSERT_TRUE(error);
    EXPECT_EQ(HResultOf(error), HResult(0x8001010E));
}
