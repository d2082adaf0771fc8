// SplitView: the content column and the pane in each display mode with the pane open and
// closed, on either side; light dismiss in the overlay modes (a press beside the pane, Escape,
// a cancelling PaneClosing) and none in the inline modes.
#include "platform/xaml/Window.h"
#include "platform/xaml/controls/Panel.h"
#include "platform/xaml/controls/SplitView.h"
#include "tests/support/UiTestSupport.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace platform;
using namespace platform::xaml;
using namespace platform::xaml::controls;
using platform::system::VirtualKey;

namespace {

// Checks how a SplitView shares an 800 by 600 window between its pane and its content, and when
// the pane opens or closes. SetUp puts a new SplitView with two empty borders into the window
// before each test. The tests then set properties and call Layout before they read sizes or click,
// so that they see the new geometry. Dismissal is driven by mouse clicks on the host widget, by
// Escape raised on the content and by a direct LightDismiss call, while handlers count, log or
// cancel the pane events.
class SplitViewTest : public testsupport::WindowTest {
protected:
    void SetUp() override
    {
        // The base class goes first because the inherited window is used further down.
        WindowTest::SetUp();
        split = std::make_shared<SplitView>();
        pane = std::make_shared<Border>();
        content = std::make_shared<Border>();
        split->Pane(pane);
        split->Content(content);
        window->Content(split);
    }
    void Layout() { window->RunLayoutNow(); }
    std::shared_ptr<SplitView> split;
    std::shared_ptr<Border> pane;
    std::shared_ptr<Border> content;
};

const char* ModeName(SplitViewDisplayMode m)
{
    switch (m) {
    case SplitViewDisplayMode::Overlay: return "Overlay";
    case SplitViewDisplayMode::Inline: return "Inline";
    case SplitViewDisplayMode::CompactOverlay: return "CompactOverlay";
    case SplitViewDisplayMode::CompactInline: return "CompactInline";
    }
    // Reached only by a value outside the four cases; callers build a std::string from the result,
    // so it must not be null.
    return "?";
}

} // namespace

TEST_F(SplitViewTest, LayoutInEachModeOpenAndClosedOnBothSides)
{
    // Window 800 wide; open pane 200, compact strip 50.
    split->OpenPaneLength(200);
    split->CompactPaneLength(50);
    struct Case {
        SplitViewDisplayMode mode;
        bool open;
        double paneWidth;    // 0: hidden
        double contentX;     // pane on the left
        double contentWidth;
    };
    // The overlay modes size the content as if the pane were closed, so opening it changes only
    // paneWidth. The inline modes give up the whole open width: 800 - 200 = 600. A closed compact
    // pane still takes its strip: 800 - 50 = 750.
    const Case cases[] = {
        {SplitViewDisplayMode::Overlay, false, 0, 0, 800},
        {SplitViewDisplayMode::Overlay, true, 200, 0, 800},
        {SplitViewDisplayMode::Inline, false, 0, 0, 800},
        {SplitViewDisplayMode::Inline, true, 200, 200, 600},
        {SplitViewDisplayMode::CompactOverlay, false, 50, 50, 750},
        {SplitViewDisplayMode::CompactOverlay, true, 200, 50, 750},
        {SplitViewDisplayMode::CompactInline, false, 50, 50, 750},
        {SplitViewDisplayMode::CompactInline, true, 200, 200, 600},
    };
    // One SplitView goes through all 16 combinations without being rebuilt, so a size or offset
    // left over from the previous mode or side would show up as a failure.
    for (auto placement : {SplitViewPanePlacement::Left, SplitViewPanePlacement::Right}) {
        for (const auto& c : cases) {
            const std::string what = std::string(ModeName(c.mode)) + (c.open ? " open" : " closed") +
                                     (placement == SplitViewPanePlacement::Left ? " left" : " right");
            split->PanePlacement(placement);
            split->DisplayMode(c.mode);
            split->IsPaneOpen(c.open);
            Layout();
            EXPECT_DOUBLE_EQ(split->ActualPaneWidth(), c.paneWidth) << what;
            EXPECT_DOUBLE_EQ(content->ActualWidth(), c.contentWidth) << what;
            EXPECT_DOUBLE_EQ(content->ActualHeight(), 600) << what;
            // With the pane on the right the content starts at 0 in every mode, because the space
            // is taken from its far end.
            const double contentX = placement == SplitViewPanePlacement::Left ? c.contentX : 0;
            EXPECT_DOUBLE_EQ(content->PositionInWindow().X, contentX) << what;
            if (c.paneWidth > 0) {
                EXPECT_DOUBLE_EQ(pane->ActualWidth(), c.paneWidth) << what;
                // A pane on the right keeps its right edge at 800: x is 600 when it is open and
                // 750 for the compact strip.
                const double paneX = placement == SplitViewPanePlacement::Left ? 0 : 800 - c.paneWidth;
                EXPECT_DOUBLE_EQ(pane->PositionInWindow().X, paneX) << what;
            }
            // The strip of a closed CompactOverlay pane does not count as open, so there is
            // nothing to dismiss.
            EXPECT_EQ(split->IsLightDismissActive(),
                      c.open && (c.mode == SplitViewDisplayMode::Overlay || c.mode == SplitViewDisplayMode::CompactOverlay))
                << what;
        }
    }
}

TEST_F(SplitViewTest, APaneWiderThanTheViewIsCutToIt)
{
    split->OpenPaneLength(1200);
    split->DisplayMode(SplitViewDisplayMode::Inline);
    split->IsPaneOpen(true);
    Layout();
    EXPECT_DOUBLE_EQ(split->ActualPaneWidth(), 800);
    // The content gets what the cut pane leaves, 800 - 800 = 0; reckoned with the uncut 1200 it
    // would be -400.
    EXPECT_DOUBLE_EQ(content->ActualWidth(), 0);
}

TEST_F(SplitViewTest, OverlayPaneClosesOnAPressBesideItOrEscape)
{
    split->DisplayMode(SplitViewDisplayMode::CompactOverlay);
    split->OpenPaneLength(200);
    split->IsPaneOpen(true);
    Layout();
    int closing = 0, closed = 0;
    split->PaneClosing([&](const InspectablePtr&, SplitViewPaneClosingEventArgs&) { ++closing; });
    split->PaneClosed([&](const InspectablePtr&, const InspectablePtr&) { ++closed; });

    // A press in the pane keeps it open; beside it closes it.
    QWidget* host = window->HostWidget();
    // QTest sends the click to the widget it is given without looking for a child under the point.
    // The helper therefore finds the child itself, falls back to the host where there is none, and
    // maps the point into the target's own coordinates.
    const auto clickAt = [&](QPoint at) {
        QWidget* target = host->childAt(at);
        QTest::mouseClick(target ? target : host, Qt::LeftButton, {}, (target ? target : host)->mapFrom(host, at));
    };
    clickAt({100, 300});
    EXPECT_TRUE(split->IsPaneOpen());
    // The open pane covers x from 0 to 200, so 100 was inside it and 600 is over the content.
    clickAt({600, 300});
    EXPECT_FALSE(split->IsPaneOpen());
    EXPECT_EQ(closing, 1);
    EXPECT_EQ(closed, 1);

    split->IsPaneOpen(true);
    Layout();
    input::KeyRoutedEventArgs esc;
    esc.Key(VirtualKey::Escape);
    // The key is raised on the content, not on the SplitView, so the pane has to react to a key
    // that starts in its sibling.
    content->RaiseKeyDown(esc);
    EXPECT_TRUE(esc.Handled());
    EXPECT_FALSE(split->IsPaneOpen());
    EXPECT_EQ(closed, 2);
}

TEST_F(SplitViewTest, PaneClosingCanCancelALightDismiss)
{
    split->DisplayMode(SplitViewDisplayMode::Overlay);
    split->IsPaneOpen(true);
    Layout();
    split->PaneClosing([](const InspectablePtr&, SplitViewPaneClosingEventArgs& e) { e.Cancel(true); });
    split->LightDismiss();
    EXPECT_TRUE(split->IsPaneOpen());
    // Code still closes it.
    split->IsPaneOpen(false);
    // The cancelling handler is still attached, so this shows that Cancel does not hold back a
    // close made through the property.
    EXPECT_FALSE(split->IsPaneOpen());
}

TEST_F(SplitViewTest, InlinePaneStaysOpenOnAPressInTheContent)
{
    split->DisplayMode(SplitViewDisplayMode::CompactInline);
    split->IsPaneOpen(true);
    Layout();
    QWidget* host = window->HostWidget();
    // OpenPaneLength is left at its default of 320, so x = 600 lies beside the pane.
    QWidget* target = host->childAt(QPoint(600, 300));
    QTest::mouseClick(target ? target : host, Qt::LeftButton, {}, (target ? target : host)->mapFrom(host, QPoint(600, 300)));
    EXPECT_TRUE(split->IsPaneOpen());
    input::KeyRoutedEventArgs esc;
    esc.Key(VirtualKey::Escape);
    content->RaiseKeyDown(esc);
    // Escape stays unhandled, which leaves it free for other handlers.
    EXPECT_FALSE(esc.Handled());
    EXPECT_TRUE(split->IsPaneOpen());
}

TEST_F(SplitViewTest, OpenAndCloseEventsAndSwappingTheParts)
{
    std::vector<std::string> events;
    split->PaneOpening([&](const InspectablePtr&, const InspectablePtr&) { events.push_back("opening"); });
    split->PaneOpened([&](const InspectablePtr&, const InspectablePtr&) { events.push_back("opened"); });
    split->PaneClosing([&](const InspectablePtr&, SplitViewPaneClosingEventArgs&) { events.push_back("closing"); });
    split->PaneClosed([&](const InspectablePtr&, const InspectablePtr&) { events.push_back("closed"); });
    split->IsPaneOpen(true);
    // Setting the value it already has raises nothing, so three calls log only four events.
    split->IsPaneOpen(true);
    split->IsPaneOpen(false);
    EXPECT_EQ(events, (std::vector<std::string>{"opening", "opened", "closing", "closed"}));

    auto other = std::make_shared<Border>();
    split->Content(other);
    EXPECT_EQ(content->VisualParent(), nullptr);
    split->DisplayMode(SplitViewDisplayMode::Inline);
    split->IsPaneOpen(true);
    Layout();
    // No length was set, so the default open width of 320 is what the new content loses.
    EXPECT_DOUBLE_EQ(other->ActualWidth(), 800 - 320);
    split->Pane(nullptr);
    EXPECT_EQ(pane->VisualParent(), nullptr);
    // Nothing is asserted afterwards: the layout only has to get through with no pane while
    // IsPaneOpen is still true.
    Layout();
}
