// The entries grid: containers only for what is on screen in a folder of 200 000 entries, the
// desktop-style selection (Ctrl, Shift and Space, Shift+arrows, Ctrl+ and Shift+click), the
// rubber band over cells, and focus requests for items whose containers do not exist yet.
#include "platform/xaml/Application.h"
#include "platform/xaml/Window.h"
#include "platform/xaml/controls/TextBlock.h"
#include "platform/xaml/controls/Panel.h"
#include "platform/xaml/input/FocusManager.h"
#include "platform/xaml/interop/ObservableCollection.h"
#include "tests/support/UiTestSupport.h"
#include "ui_kit/CustomGridView.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTest>
#include <gtest/gtest.h>

using namespace platform;
using namespace platform::xaml;
using namespace platform::xaml::controls;
using platform::system::VirtualKey;
using platform::xaml::interop::ObservableCollection;
using ui_kit::CustomGridView;
using Runs = std::vector<SelectionModel::Run>;

namespace {

// The item template builds a Border of exactly this size, and the cell constants below follow from
// it: 96 + 4 = 100 across and 56 + 4 = 60 down. Change them together, since the pointer positions
// in the tests are computed from them.
constexpr double kItemWidth = 96;
constexpr double kItemHeight = 56;
// GridViewItem's margin is 0, 0, 4, 4: a cell is 100 x 60.
constexpr double kCellWidth = 100;
constexpr double kCellHeight = 60;

// Each text carries its own index, so a click can be checked by string: index 2 gives "Entry 2".
// The count must not be negative, because the cast to size_t would ask for a huge reserve.
std::shared_ptr<ObservableCollection> Names(int count)
{
    std::vector<QVariant> items;
    items.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        items.emplace_back(QStringLiteral("Entry %1").arg(i));
    return std::make_shared<ObservableCollection>(std::move(items));
}

// The factory makes a new Border on each call, so no two containers share one element.
DataTemplatePtr CellTemplate()
{
    return std::make_shared<DataTemplate>([]() -> UIElementPtr {
        auto border = std::make_shared<Border>();
        border->Width(kItemWidth);
        border->Height(kItemHeight);
        return border;
    });
}

// Tests call Show first, because the helpers work on the grid it stores. GoogleTest builds a new
// fixture for each test, so clicks starts empty there, but a second Show within one test does not
// clear it.
class CustomGridViewTest : public testsupport::WindowTest {
protected:
    // A grid four cells wide.
    std::shared_ptr<CustomGridView> Show(int count)
    {
        grid = std::make_shared<CustomGridView>();
        grid->ItemTemplate(CellTemplate());
        grid->ItemsSource(Names(count));
        // Four columns take 400 and the other 20 are too narrow for a fifth, which leaves a strip
        // without containers from x = 400 on. Two band tests press there.
        grid->Width(4 * kCellWidth + 20);
        // 400 / 60 is a little under seven rows, so roughly 28 containers are in view, far below
        // the limit of 200 that the large folder test sets.
        grid->Height(400);
        // The margin leaves room above and to the left of the grid for the band that is dragged to
        // (-30, -30).
        grid->Margin(Thickness(40, 40, 0, 0));
        grid->HorizontalAlignment(HorizontalAlignment::Left);
        grid->VerticalAlignment(VerticalAlignment::Top);
        // The mode is recorded while the handler runs, which lets a test tell whether the grid
        // switched modes before or after raising the click.
        grid->ItemClick([this](const InspectablePtr&, const ItemClickEventArgs& e) {
            clicks.push_back(e.ClickedItem().toString());
            modeAtClick = grid->SelectionMode();
        });
        window->Content(grid);
        // Containers come out of the layout pass, and Tap and Press look them up by index, so
        // layout has to run before either is used.
        window->RunLayoutNow();
        return grid;
    }

    // The key state belongs to the window and stays until it is set again, so each caller puts
    // both keys back up when done.
    void Modifiers(bool ctrl, bool shift)
    {
        window->CoreWindow()->SetKeyDown(VirtualKey::Control, ctrl);
        window->CoreWindow()->SetKeyDown(VirtualKey::Shift, shift);
    }

    // Raises the tap on the container directly, without pointer input, so the index must be
    // realized. A failed assert leaves only this helper, not the test, and it comes before the
    // modifiers are set, so no key stays down.
    void Tap(int index, bool ctrl = false, bool shift = false)
    {
        auto item = grid->ContainerFromIndex(index);
        ASSERT_TRUE(item) << index;
        Modifiers(ctrl, shift);
        input::TappedRoutedEventArgs tap;
        item->RaiseTapped(tap);
        Modifiers(false, false);
    }

    // A key pressed on the container of `index`; answers whether the tree took it.
    bool Press(int index, VirtualKey key, bool ctrl = false, bool shift = false)
    {
        auto item = grid->ContainerFromIndex(index);
        // EXPECT with an explicit return, because the ASSERT macros only work in functions that
        // return void.
        EXPECT_TRUE(item) << index;
        if (!item)
            return false;
        Modifiers(ctrl, shift);
        // Only the key-down result is returned. The key-up that follows completes the stroke, and
        // its result is dropped.
        const bool handled = window->RouteKey(key, true, false, item.get());
        window->RouteKey(key, false, false, item.get());
        Modifiers(false, false);
        return handled;
    }

    // Mouse actions at a point of the grid's item area (RootGrid coordinates).
    void MousePress(Point p, Qt::MouseButton button = Qt::LeftButton)
    {
        // RootGrid moves with the scrolled content, so a point far down the folder is given by its
        // content offset, not by its place on screen. Widget and local position are worked out
        // anew for each action.
        const auto [widget, at] = testsupport::PointerTarget(*grid->RootGrid(), QPointF(p.X, p.Y));
        QTest::mousePress(widget, button, {}, at);
    }
    void MouseMove(Point p)
    {
        const auto [widget, at] = testsupport::PointerTarget(*grid->RootGrid(), QPointF(p.X, p.Y));
        QTest::mouseMove(widget, at);
    }
    void MouseRelease(Point p, Qt::MouseButton button = Qt::LeftButton)
    {
        const auto [widget, at] = testsupport::PointerTarget(*grid->RootGrid(), QPointF(p.X, p.Y));
        QTest::mouseRelease(widget, button, {}, at);
    }

    std::shared_ptr<CustomGridView> grid;
    std::vector<QString> clicks;
    // Starts at Single, which no test expects, so a handler that never ran cannot pass for one
    // that saw the right mode.
    ListViewSelectionMode modeAtClick = ListViewSelectionMode::Single;
};

// The pointer is not owned and is null when the items panel is of another type. Callers use it
// without a check.
VirtualizingItemsPanel* ItemsPanelOf(CustomGridView& grid)
{
    return dynamic_cast<VirtualizingItemsPanel*>(grid.ItemsPanelRoot().get());
}

int RealizedCount(const ListViewBase& list)
{
    int n = 0;
    list.ForEachRealized([&](int, const RealizedItem&) { ++n; });
    return n;
}

} // namespace

TEST_F(CustomGridViewTest, AFolderOf200000EntriesOpensScrollsAndSelectsWithoutStall)
{
    QElapsedTimer timer;
    timer.start();
    Show(200000);
    // Show runs the first layout itself, so this time covers building the grid and realizing its
    // first containers.
    const qint64 openMs = timer.elapsed();
    ASSERT_EQ(ItemsPanelOf(*grid)->ItemsPerLine(), 4u);
    EXPECT_LT(RealizedCount(*grid), 200) << "only the containers on screen and in the cache exist";
    EXPECT_LT(openMs, 2000);

    timer.restart();
    auto viewer = grid->ScrollViewerPart();
    for (int step = 0; step < 20; ++step) {
        // Dividing by 19.0 makes the first step the very top and step 19 the full scrollable
        // height, so the loop ends at the last row. Layout runs at each stop, so the time includes
        // realizing containers along the way.
        viewer->ChangeView(std::nullopt, viewer->ScrollableHeight() * step / 19.0, std::nullopt);
        window->RunLayoutNow();
    }
    EXPECT_LT(timer.elapsed(), 2000);
    EXPECT_GE(ItemsPanelOf(*grid)->LastVisibleIndex(), 199990);
    EXPECT_LT(RealizedCount(*grid), 200);

    // Shift+click at the end selects the whole folder as one range.
    timer.restart();
    // This works only because the loop above ended at the bottom; otherwise item 199999 would have
    // no container to tap.
    Tap(199999, false, true);
    EXPECT_EQ(grid->SelectionMode(), ListViewSelectionMode::Multiple);
    // Runs include both ends, so 0 to 199999 is 200 000 items held in a single run.
    EXPECT_EQ(grid->Selection().Runs(), (Runs{{0, 199999}}));
    EXPECT_EQ(grid->SelectedItems().Size(), 200000u);
    EXPECT_LT(timer.elapsed(), 1000);
}

TEST_F(CustomGridViewTest, ClicksWithCtrlAndShiftSwitchToSelection)
{
    Show(40);
    // A plain click is the owner's item click.
    Tap(2);
    EXPECT_EQ(clicks, std::vector<QString>{QStringLiteral("Entry 2")});
    EXPECT_EQ(modeAtClick, ListViewSelectionMode::None);
    EXPECT_EQ(grid->Selection().Count(), 0);

    // Ctrl+click switches to Multiple before the owner's handler runs and selects nothing.
    Tap(5, true);
    EXPECT_EQ(grid->SelectionMode(), ListViewSelectionMode::Multiple);
    // The plain click left None here, so Multiple shows that the handler ran again, and after the
    // switch.
    EXPECT_EQ(modeAtClick, ListViewSelectionMode::Multiple);
    EXPECT_EQ(grid->Selection().Count(), 0);

    // Shift+click on the fourth item outside selection mode selects the first four.
    grid->SelectionMode(ListViewSelectionMode::None);
    Tap(3, false, true);
    EXPECT_EQ(grid->SelectionMode(), ListViewSelectionMode::Multiple);
    EXPECT_EQ(grid->Selection().Runs(), (Runs{{0, 3}}));

    // Ctrl and Shift together are the owner's business.
    grid->SelectionMode(ListViewSelectionMode::None);
    Tap(6, true, true);
    EXPECT_EQ(grid->SelectionMode(), ListViewSelectionMode::None);
}

TEST_F(CustomGridViewTest, KeysToggleAndMoveByTheTable)
{
    struct Step {
        int from;
        VirtualKey key;
        bool ctrl, shift;
    };
    struct Case {
        const char* name;
        ListViewSelectionMode start;
        std::vector<Step> steps;
        ListViewSelectionMode mode;
        Runs selection;
        int focused;     // the item the focus is on at the end (-1: not checked)
        // The result of the last step alone. False does not mean that nothing happened: Shift+Left
        // on item 0 still selects it.
        bool lastHandled;
    };
    using M = ListViewSelectionMode;
    const VirtualKey L = VirtualKey::Left, R = VirtualKey::Right, U = VirtualKey::Up, D = VirtualKey::Down;
    const VirtualKey S = VirtualKey::Space;
    // With four columns, Shift+Down from 1 toggles 1 to 4 and focuses 5; the target itself is not
    // toggled. Shift+Up from 5 then toggles 5 back to 2, so 2, 3 and 4 go off, 5 comes on, and
    // runs {1, 1} and {5, 5} remain.
    const std::vector<Case> cases{
        {"Space outside selection mode selects", M::None, {{1, S, false, false}}, M::Multiple, {{1, 1}}, -1, true},
        {"Space again toggles off", M::None, {{1, S, false, false}, {1, S, false, false}}, M::Multiple, {}, -1, true},
        {"Shift+Right toggles the item and moves", M::None, {{1, R, false, true}}, M::Multiple, {{1, 1}}, 2, true},
        {"Shift+Right twice extends", M::None, {{1, R, false, true}, {2, R, false, true}}, M::Multiple, {{1, 2}}, 3, true},
        {"Shift+Left toggles and moves back", M::Multiple, {{5, L, false, true}}, M::Multiple, {{5, 5}}, 4, true},
        {"Shift+Left on the first item toggles only", M::None, {{0, L, false, true}}, M::Multiple, {{0, 0}}, -1, false},
        {"Shift+Down toggles the line passed over", M::None, {{1, D, false, true}}, M::Multiple, {{1, 4}}, 5, true},
        {"Shift+Up toggles back to the source", M::None, {{9, U, false, true}}, M::Multiple, {{6, 9}}, 5, true},
        {"Shift+Down then Shift+Up shrinks", M::None, {{1, D, false, true}, {5, U, false, true}}, M::Multiple, {{1, 1}, {5, 5}}, 1,
         true},
        {"Shift+Down on the last line toggles only", M::None, {{37, D, false, true}}, M::Multiple, {{37, 37}}, -1, false},
        {"Ctrl+Space is the grid's own (nothing outside selection)", M::None, {{1, S, true, false}}, M::None, {}, -1, false},
        {"Ctrl+Space toggles in selection mode", M::Multiple, {{1, S, true, false}}, M::Multiple, {{1, 1}}, -1, true},
        {"Shift+Enter is not the grid's", M::None, {{1, VirtualKey::Enter, false, true}}, M::None, {}, -1, false},
    };
    for (const auto& c : cases) {
        // A fresh grid for each case, so no selection or focus carries over. 38 items leave a last
        // line of only 36 and 37, which the Shift+Down case on item 37 needs.
        Show(38);
        grid->SelectionMode(c.start);
        bool handled = false;
        for (const auto& s : c.steps) {
            // Layout settles whatever the previous step changed before the next container is
            // looked up.
            window->RunLayoutNow();
            handled = Press(s.from, s.key, s.ctrl, s.shift);
        }
        EXPECT_EQ(grid->SelectionMode(), c.mode) << c.name;
        EXPECT_EQ(grid->Selection().Runs(), c.selection) << c.name;
        EXPECT_EQ(handled, c.lastHandled) << c.name;
        if (c.focused >= 0) {
            EXPECT_EQ(input::FocusManager::GetFocusedElement(), grid->ContainerFromIndex(c.focused)) << c.name;
            EXPECT_EQ(grid->FocusedIndex(), c.focused) << c.name;
        }
        window->Content(nullptr);
    }
}

TEST_F(CustomGridViewTest, RubberBandSelectsByCells)
{
    Show(40);
    grid->SelectionMode(ListViewSelectionMode::Multiple);
    // First index and length, so this selects 10 to 12. They must be gone once the band starts,
    // which shows that a band replaces the earlier selection here.
    grid->SelectRange(ItemIndexRange(10, 3));
    // A band over the second row selects 4-7 and nothing else.
    MousePress({20, kCellHeight + 20});
    MouseMove({40, kCellHeight + 25});
    // The band now spans x 20 to 350, touching all four columns, and y 80 to 90, inside the second
    // row.
    MouseMove({3 * kCellWidth + 50, kCellHeight + 30});
    EXPECT_EQ(grid->SelectionRect()->Visibility(), Visibility::Visible);
    EXPECT_EQ(grid->Selection().Runs(), (Runs{{4, 7}}));
    // Up over the first row too: 0-7.
    MouseMove({3 * kCellWidth + 50, 10});
    EXPECT_EQ(grid->Selection().Runs(), (Runs{{0, 7}}));
    // Back to the second row alone: 0-3 go again.
    MouseMove({3 * kCellWidth + 50, kCellHeight + 30});
    EXPECT_EQ(grid->Selection().Runs(), (Runs{{4, 7}}));
    // Narrower: the columns right of the band go.
    MouseMove({kCellWidth + 50, 2 * kCellHeight + 30});
    // The corner at (150, 150) leaves columns 0 and 1 of rows 1 and 2. Items 6 and 7 lie between
    // them unselected, hence two runs.
    EXPECT_EQ(grid->Selection().Runs(), (Runs{{4, 5}, {8, 9}}));
    MouseRelease({kCellWidth + 50, 2 * kCellHeight + 30});
    EXPECT_EQ(grid->SelectionRect()->Visibility(), Visibility::Collapsed);
    EXPECT_TRUE(clicks.empty()) << "the release that ends a band is no item click";

    // A band that starts inside the bottom margin of the first row leaves that row out.
    MousePress({20, kItemHeight + 2});
    // The press at y = 58 is below the item's edge at 56 but still inside the cell, which ends at
    // 60. The hit test therefore goes by the item without its margin.
    MouseMove({30, kCellHeight + 30});
    MouseMove({kCellWidth + 30, kCellHeight + 30});
    EXPECT_EQ(grid->Selection().Runs(), (Runs{{4, 5}}));
    // Past the grid's top left: cut at the cells, never a negative index.
    MouseMove({-30, -30});
    // The band runs from (20, 58) to (-30, -30), and the part inside the grid touches only item 0.
    EXPECT_EQ(grid->Selection().Runs(), (Runs{{0, 0}}));
    MouseRelease({-30, -30});

    // A band over no container clears the selection.
    MousePress({4 * kCellWidth + 5, 5});
    MouseMove({4 * kCellWidth + 15, 20});
    EXPECT_EQ(grid->Selection().Count(), 0);
    MouseRelease({4 * kCellWidth + 15, 20});
}

TEST_F(CustomGridViewTest, FirstBandOutsideSelectionModeSelectsTheContainersItTouches)
{
    Show(40);
    ASSERT_EQ(grid->SelectionMode(), ListViewSelectionMode::None);
    // A right press draws no band.
    MousePress({20, 20}, Qt::RightButton);
    MouseMove({250, 90});
    EXPECT_EQ(grid->SelectionRect()->Visibility(), Visibility::Collapsed);
    MouseRelease({250, 90}, Qt::RightButton);
    EXPECT_EQ(grid->SelectionMode(), ListViewSelectionMode::None);

    MousePress({20, 20});
    MouseMove({40, 30});
    MouseMove({kCellWidth + 20, kCellHeight + 20});
    EXPECT_EQ(grid->SelectionMode(), ListViewSelectionMode::Multiple);
    // From (20, 20) to (120, 80) the band touches two columns and two rows, and the drag itself
    // has switched the mode to Multiple.
    EXPECT_EQ(grid->Selection().Runs(), (Runs{{0, 1}, {4, 5}}));
    MouseRelease({kCellWidth + 20, kCellHeight + 20});
    EXPECT_TRUE(clicks.empty());

    // A click without a drag stays an item click.
    grid->SelectionMode(ListViewSelectionMode::None);
    // Unlike Tap, this sends real pointer input, so it goes through the same press and release
    // handling that a band uses.
    testsupport::ClickAt(grid->ContainerFromIndex(2), QPointF(10, 10));
    EXPECT_EQ(clicks, std::vector<QString>{QStringLiteral("Entry 2")});
}

TEST_F(CustomGridViewTest, RubberBandFarDownAFolderSelectsThoseRows)
{
    Show(200000);
    grid->SelectionMode(ListViewSelectionMode::Multiple);
    auto viewer = grid->ScrollViewerPart();
    viewer->ChangeView(std::nullopt, 30000 * kCellHeight, std::nullopt);
    window->RunLayoutNow();
    const double y = 30000 * kCellHeight + 10;
    MousePress({10, y});
    MouseMove({20, y + 10});
    MouseMove({2 * kCellWidth + 10, y + kCellHeight + 10});
    // The first row here is 30000, whose first item is 30000 * 4 = 120000. The band reaches x =
    // 210 and 80 below the row's top, so it covers three columns of two rows.
    EXPECT_EQ(grid->Selection().Runs(), (Runs{{120000, 120002}, {120004, 120006}}));
    MouseRelease({2 * kCellWidth + 10, y + kCellHeight + 10});
}

TEST_F(CustomGridViewTest, DragOutStartsOnItemsWhenItemsCanBeDragged)
{
    Show(40);
    grid->CanDragItems(true);
    int drags = 0;
    grid->DragItemsStarting([&](const InspectablePtr&, DragItemsStartingEventArgs&) { ++drags; });
    MousePress({20, 20});
    MouseMove({60, 40});
    MouseMove({kCellWidth + 40, kCellHeight + 40});
    EXPECT_EQ(grid->SelectionRect()->Visibility(), Visibility::Collapsed);
    // One drag gives one event, although the pointer moved twice.
    EXPECT_EQ(drags, 1);
    MouseRelease({kCellWidth + 40, kCellHeight + 40});
    // Outside the items the band still works.
    grid->SelectionMode(ListViewSelectionMode::Multiple);
    MousePress({4 * kCellWidth + 5, 3 * kCellHeight + 30});
    MouseMove({4 * kCellWidth + 2, 3 * kCellHeight + 20});
    MouseMove({3 * kCellWidth + 20, 3 * kCellHeight + 20});
    EXPECT_EQ(grid->SelectionRect()->Visibility(), Visibility::Visible);
    // The press at x = 405 is in the strip beside the items, so no item drag starts. Moving left
    // to 320 at y 200 to 210 touches column 3 of row 3, which is item 3 * 4 + 3 = 15.
    EXPECT_EQ(grid->Selection().Runs(), (Runs{{15, 15}}));
    MouseRelease({3 * kCellWidth + 20, 3 * kCellHeight + 20});
}

TEST_F(CustomGridViewTest, FocusWaitsForAContainerThatDoesNotExistYet)
{
    Show(200000);
    grid->Focus(150001, FocusState::Keyboard);
    // Either outcome is accepted: focus set at once, or held back until layout has made the
    // container. The checks after this block must hold both ways.
    if (grid->IsFocusPostponed()) {
        EXPECT_FALSE(grid->ContainerFromIndex(150001));
        window->RunLayoutNow();
    }
    EXPECT_FALSE(grid->IsFocusPostponed());
    ASSERT_TRUE(grid->ContainerFromIndex(150001));
    EXPECT_EQ(input::FocusManager::GetFocusedElement(), grid->ContainerFromIndex(150001));
    EXPECT_EQ(grid->FocusedIndex(), 150001);
    const auto* panel = ItemsPanelOf(*grid);
    EXPECT_LE(panel->FirstVisibleIndex(), 150001);
    EXPECT_GE(panel->LastVisibleIndex(), 150001);

    // An index past the items focuses the grid itself.
    grid->Focus(200000, FocusState::Programmatic);
    EXPECT_EQ(input::FocusManager::GetFocusedElement(), grid);
}

TEST_F(CustomGridViewTest, Screenshots)
{
    for (const auto theme : {ApplicationTheme::Light, ApplicationTheme::Dark}) {
        Application::Current()->RequestedTheme(theme);
        Show(60);
        grid->ItemTemplate(std::make_shared<DataTemplate>([]() -> UIElementPtr {
            auto text = std::make_shared<TextBlock>();
            text->Width(kItemWidth);
            text->Height(kItemHeight);
            text->Padding(Thickness(8));
            // The handler captures a raw pointer because a shared one, stored in the element's own
            // handler, would keep the element alive forever.
            text->DataContextChanged([raw = text.get()](const InspectablePtr&, const DataContextChangedEventArgs& e) {
                raw->Text(e.NewValue().toString());
            });
            return text;
        }));
        window->RunLayoutNow();
        grid->SelectionMode(ListViewSelectionMode::Multiple);
        grid->SelectRange(ItemIndexRange(1, 2));
        // A band under way over the second and third rows.
        MousePress({kCellWidth + 30, kCellHeight + 30});
        MouseMove({kCellWidth + 40, kCellHeight + 40});
        MouseMove({3 * kCellWidth + 30, 2 * kCellHeight + 30});
        // Layout runs while the button is still down, since the release collapses the band and the
        // picture has to show it.
        window->RunLayoutNow();
        // Resolved from the program's own folder, so the result does not depend on the working
        // directory.
        const QString folder =
            QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../screenshots/uikit"));
        QDir().mkpath(folder);
        const QString name = theme == ApplicationTheme::Dark ? QStringLiteral("custom_grid_band_dark.png")
                                                             : QStringLiteral("custom_grid_band_light.png");
        ASSERT_TRUE(window->Screenshot(QDir(folder).absoluteFilePath(name)));
        MouseRelease({3 * kCellWidth + 30, 2 * kCellHeight + 30});
        window->Content(nullptr);
    }
    // The theme belongs to the whole application, so it is put back for the tests that run later
    // in the same process.
    Application::Current()->RequestedTheme(ApplicationTheme::Light);
}
