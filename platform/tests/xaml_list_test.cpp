// Lists and grids: selection by index ranges that follows the items through recycling and
// collection changes, mouse and keyboard selection in every mode, SelectedItems, ScrollIntoView,
// item clicks and the drag gesture.
#include "platform/xaml/Window.h"
#include "platform/xaml/controls/ListViewBase.h"
#include "platform/xaml/controls/TextBlock.h"
#include "tests/support/UiTestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

using namespace platform;
using namespace platform::xaml;
using namespace platform::xaml::controls;
using platform::system::VirtualKey;
using platform::xaml::interop::CollectionChange;
using platform::xaml::interop::ObservableCollection;
using Runs = std::vector<SelectionModel::Run>;

namespace {

// Entries are numbered from zero, so the text of an entry is also its starting index: after an
// insertion at the front, "Entry 10" stands at index 11. The tests use this to tell an item that
// moved from one that changed. The collection is shared, so a test can go on editing it after the
// list has taken it.
std::shared_ptr<ObservableCollection> Names(int count)
{
    std::vector<QVariant> items;
    items.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        items.emplace_back(QStringLiteral("Entry %1").arg(i));
    return std::make_shared<ObservableCollection>(std::move(items));
}

DataTemplatePtr TextTemplate()
{
    return std::make_shared<DataTemplate>([]() -> UIElementPtr {
        auto text = std::make_shared<TextBlock>();
        // The text is set from the data context each time it changes, not once at creation, so a
        // recycled container shows its new item. The handler holds a plain pointer because it is
        // stored in the block it refers to; a shared pointer there would keep the block alive for
        // good.
        text->DataContextChanged([raw = text.get()](const InspectablePtr&, const DataContextChangedEventArgs& e) {
            raw->Text(e.NewValue().toString());
        });
        return text;
    });
}

class ListTest : public testsupport::WindowTest {
protected:
    // Builds a list over fresh entries, puts it in the window and lays it out, so that the first
    // containers exist when it returns. A second call in the same test replaces both the window's
    // content and the source member, while the event counters run on.
    template <typename List>
    std::shared_ptr<List> Show(int count, ListViewSelectionMode mode = ListViewSelectionMode::Extended)
    {
        auto list = std::make_shared<List>();
        source = Names(count);
        list->ItemTemplate(TextTemplate());
        list->ItemsSource(source);
        list->SelectionMode(mode);
        // Subscribed after the source and the mode are set, so the counters start with what the
        // test itself does. added and removed sum up items over all events, and changes counts the
        // events: selecting three items in one event gives added 3 and changes 1.
        list->SelectionChanged([this](const InspectablePtr&, const SelectionChangedEventArgs& e) {
            added += int(e.AddedItems().size());
            removed += int(e.RemovedItems().size());
            ++changes;
        });
        window->Content(list);
        // Containers are made during layout. Without this pass ContainerFromIndex would have
        // nothing to give to Tap and Press.
        window->RunLayoutNow();
        return list;
    }

    // The key state stays in the window until it is set again, so Tap and Press release both keys
    // when they are done; otherwise the next plain click would count as a Ctrl or Shift click.
    void Modifiers(bool ctrl, bool shift)
    {
        window->CoreWindow()->SetKeyDown(VirtualKey::Control, ctrl);
        window->CoreWindow()->SetKeyDown(VirtualKey::Shift, shift);
    }

    // Raises the tap straight on the container, with no pointer press or release before it. The
    // index must be realized. A failed assertion returns from this helper only, not from the test,
    // and it stands before the modifiers are set so that no key stays held.
    void Tap(const ListViewBase& list, int index, bool ctrl = false, bool shift = false)
    {
        auto item = list.ContainerFromIndex(index);
        ASSERT_TRUE(item) << index;
        Modifiers(ctrl, shift);
        input::TappedRoutedEventArgs tap;
        item->RaiseTapped(tap);
        Modifiers(false, false);
    }

    // Sends the key down and then up from the given element, not from wherever the focus is, so
    // callers pass the container that should have the focus. The parameter hides the source member
    // inside this method.
    void Press(const UIElementPtr& source, VirtualKey key, bool ctrl = false, bool shift = false)
    {
        Modifiers(ctrl, shift);
        window->RouteKey(key, true, false, source.get());
        window->RouteKey(key, false, false, source.get());
        Modifiers(false, false);
    }

    static Runs RunsOf(const ListViewBase& list) { return list.Selection().Runs(); }

    // Every realized container shows whether its item is selected.
    static void ExpectContainerStates(const ListViewBase& list)
    {
        // Visits realized containers only; selected items outside the view have no container to
        // check. An assertion that fails in the lambda ends the visit to that container, and the
        // others are still looked at.
        list.ForEachRealized([&](int index, const RealizedItem& r) {
            auto item = std::dynamic_pointer_cast<primitives::SelectorItem>(r.Container);
            ASSERT_TRUE(item);
            EXPECT_EQ(item->IsSelected(), list.IsIndexSelected(index)) << index;
            // The flag alone could agree by chance when a recycled container still holds its
            // former item, so the item it shows is compared with the collection too.
            EXPECT_EQ(std::dynamic_pointer_cast<FrameworkElement>(r.Container)->DataContext(),
                      list.Items().GetAt(uint32_t(index)));
        });
    }

    // The collection given to the latest Show. Tests change it to drive the list through its
    // change notifications.
    std::shared_ptr<ObservableCollection> source;
    int added = 0;
    int removed = 0;
    int changes = 0;
};

} // namespace

// Works on the bare model, without a window or a list. Runs are inclusive at both ends, sorted,
// and never touch: 0..2 and 3..5 must come out as the one run 0..5, since the comparison is with
// the exact run list.
TEST(SelectionModelTest, RangesMergeSplitAndShift)
{
    struct Case {
        const char* name;
        std::function<void(SelectionModel&)> apply;
        Runs expected;
    };
    // Two cases need a second look. Inserting at 3 into 2..4 leaves 2 in place and moves 3 and 4
    // to 4 and 5; the new item at 3 is not selected, hence {2,2} and {4,5}. Removing the
    // unselected 2 between 0..1 and 3..4 moves the latter to 2..3, which now touches 0..1, hence
    // {0,3}.
    const std::vector<Case> cases{
        {"adjacent ranges merge", [](SelectionModel& m) { m.Select(0, 2); m.Select(3, 5); }, {{0, 5}}},
        {"overlap merges", [](SelectionModel& m) { m.Select(4, 8); m.Select(0, 5); }, {{0, 8}}},
        {"bridge joins three", [](SelectionModel& m) { m.Select(0, 1); m.Select(5, 6); m.Select(2, 4); }, {{0, 6}}},
        {"hole splits", [](SelectionModel& m) { m.Select(0, 9); m.Deselect(3, 4); }, {{0, 2}, {5, 9}}},
        {"deselect across runs", [](SelectionModel& m) { m.Select(0, 2); m.Select(5, 7); m.Deselect(1, 6); }, {{0, 0}, {7, 7}}},
        {"insert inside splits", [](SelectionModel& m) { m.Select(2, 4); m.OnInserted(3); }, {{2, 2}, {4, 5}}},
        {"insert before shifts", [](SelectionModel& m) { m.Select(2, 4); m.OnInserted(0); }, {{3, 5}}},
        {"remove joins neighbours", [](SelectionModel& m) { m.Select(0, 1); m.Select(3, 4); m.OnRemoved(2); }, {{0, 3}}},
        {"remove selected shrinks", [](SelectionModel& m) { m.Select(2, 4); m.OnRemoved(3); }, {{2, 3}}},
    };
    for (const auto& c : cases) {
        SelectionModel m;
        c.apply(m);
        EXPECT_EQ(m.Runs(), c.expected) << c.name;
    }
    // Two runs of ten items each. Ranks count selected items across the runs: rank 10 is the first
    // item of the second run, 30, and rank 20 is past the end and gives -1. Item 35 has the ten
    // items of the first run and five of its own run before it, so its rank is 15.
    SelectionModel m;
    m.Select(10, 19);
    m.Select(30, 39);
    EXPECT_EQ(m.Count(), 20);
    EXPECT_EQ(m.Nth(10), 30);
    EXPECT_EQ(m.Nth(20), -1);
    EXPECT_EQ(m.RankOf(35), 15);
    EXPECT_TRUE(m.Contains(39));
    EXPECT_FALSE(m.Contains(20));
}

// The time limits hold only if the selection is kept as ranges and not handled container by
// container. The timer is not restarted, so the second limit covers selecting, scrolling,
// deselecting and the checks between them.
TEST_F(ListTest, SelectAllOfTwoHundredThousandAndScrollToTheEnd)
{
    auto list = Show<ListView>(200000);
    QElapsedTimer timer;
    timer.start();
    list->SelectAll();
    EXPECT_LT(timer.elapsed(), 1000);
    EXPECT_EQ(list->SelectedItems().Size(), 200000u);
    EXPECT_EQ(added, 200000);
    EXPECT_EQ(list->SelectedIndex(), 0);
    EXPECT_EQ(list->SelectedItems().GetAt(199999).toString(), QStringLiteral("Entry 199999"));
    ExpectContainerStates(*list);

    // The offset lies far beyond the content and is meant to be cut to the greatest possible one,
    // which puts the last item in view without the test having to know the row height.
    list->ScrollViewerPart()->ChangeView(std::nullopt, 1e12, std::nullopt);
    window->RunLayoutNow();
    ASSERT_TRUE(list->ContainerFromIndex(199999));
    ExpectContainerStates(*list);
    // A range is a first index and a length, so this takes out 199990 to 199994 and leaves 199995
    // items. All of them lie near the end, where containers are realized and must show the change.
    list->DeselectRange(ItemIndexRange(199990, 5));
    EXPECT_EQ(list->SelectedItems().Size(), 199995u);
    EXPECT_EQ(removed, 5);
    ExpectContainerStates(*list);
    EXPECT_LT(timer.elapsed(), 3000);
}

TEST_F(ListTest, SelectionBelongsToItemsThroughRecycling)
{
    auto list = Show<ListView>(5000, ListViewSelectionMode::Multiple);
    Tap(*list, 2);
    Tap(*list, 5);
    EXPECT_EQ(RunsOf(*list), (Runs{{2, 2}, {5, 5}}));
    // The container is kept to ask later which item it shows. After the scroll to 3000 rows of 40
    // pixels, index 2 has no container, and this same object must turn up again near index 3000.
    auto container = list->ContainerFromIndex(2);
    // Scrolled far away, the containers show other items, none of them selected.
    list->ScrollViewerPart()->ChangeView(std::nullopt, 40.0 * 3000, std::nullopt);
    window->RunLayoutNow();
    EXPECT_EQ(list->ContainerFromIndex(2), nullptr);
    // The bound is a little below 3000 to leave room for rows realized just above the viewport.
    EXPECT_GE(list->IndexFromContainer(container), 2990);
    ExpectContainerStates(*list);
    list->ScrollViewerPart()->ChangeView(std::nullopt, 0.0, std::nullopt);
    window->RunLayoutNow();
    ExpectContainerStates(*list);
    // Fetched anew, because after scrolling back item 2 may be shown by a different container than
    // before.
    auto second = std::dynamic_pointer_cast<ListViewItem>(list->ContainerFromIndex(2));
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->IsSelected());
    // Unselecting through the container reaches the list.
    second->IsSelected(false);
    EXPECT_EQ(RunsOf(*list), (Runs{{5, 5}}));
    // The other direction: setting the flag on a container selects its item in the list. Item 7
    // does not touch 5, so it becomes a run of its own.
    std::dynamic_pointer_cast<ListViewItem>(list->ContainerFromIndex(7))->IsSelected(true);
    EXPECT_EQ(RunsOf(*list), (Runs{{5, 5}, {7, 7}}));
}

TEST_F(ListTest, MouseSelectionInEachMode)
{
    auto list = Show<ListView>(100, ListViewSelectionMode::Extended);
    // The plain click selects 3 and makes it the anchor, and the Shift click takes everything from
    // there to 7. The Ctrl click on 5 then toggles one item off and splits the run into 3..4 and
    // 6..7.
    Tap(*list, 3);
    Tap(*list, 7, false, true);
    EXPECT_EQ(RunsOf(*list), (Runs{{3, 7}}));
    Tap(*list, 5, true);
    EXPECT_EQ(RunsOf(*list), (Runs{{3, 4}, {6, 7}}));
    // Ctrl+Shift adds the range from the new anchor; a plain click selects one.
    Tap(*list, 9, true, true);
    // The range 5..9 fills the hole at 5 and joins what was selected on both sides, which gives
    // the single run 3..9.
    EXPECT_EQ(RunsOf(*list), (Runs{{3, 9}}));
    Tap(*list, 1);
    EXPECT_EQ(RunsOf(*list), (Runs{{1, 1}}));
    EXPECT_EQ(list->SelectedIndex(), 1);
    EXPECT_EQ(list->SelectedItem().toString(), QStringLiteral("Entry 1"));

    // Changing from Extended to Multiple keeps the selection: item 1 is still there beside the
    // newly tapped 4 and 6. In this mode a plain tap toggles, so the second tap on 4 takes it out
    // again.
    list->SelectionMode(ListViewSelectionMode::Multiple);
    Tap(*list, 4);
    Tap(*list, 6);
    EXPECT_EQ(RunsOf(*list), (Runs{{1, 1}, {4, 4}, {6, 6}}));
    Tap(*list, 4);
    EXPECT_EQ(RunsOf(*list), (Runs{{1, 1}, {6, 6}}));
    // Multiple mode shows check boxes beside the content.
    auto item = std::dynamic_pointer_cast<ListViewItem>(list->ContainerFromIndex(6));
    // The check box takes its room in layout, so the content's offset is up to date only after
    // this pass. The same holds for the pass after the change to Single, where the content moves
    // back to the left.
    window->RunLayoutNow();
    auto content = item->ContentElement();
    ASSERT_TRUE(content);
    EXPECT_GE(content->ActualOffset().X, 32);

    // Single keeps one item of the two that were selected. A plain click then replaces it, and a
    // Ctrl click on the selected item leaves nothing selected.
    list->SelectionMode(ListViewSelectionMode::Single);
    EXPECT_EQ(list->SelectedItems().Size(), 1u);
    Tap(*list, 8);
    EXPECT_EQ(RunsOf(*list), (Runs{{8, 8}}));
    Tap(*list, 8, true);
    EXPECT_TRUE(RunsOf(*list).empty());
    window->RunLayoutNow();
    EXPECT_LT(content->ActualOffset().X, 32);

    // None with item clicks: a click reports the item and selects nothing.
    list->SelectionMode(ListViewSelectionMode::None);
    list->IsItemClickEnabled(true);
    QVariant clicked;
    list->ItemClick([&](const InspectablePtr&, const ItemClickEventArgs& e) { clicked = e.ClickedItem(); });
    Tap(*list, 2);
    EXPECT_EQ(clicked.toString(), QStringLiteral("Entry 2"));
    EXPECT_TRUE(RunsOf(*list).empty());
    EXPECT_EQ(list->SelectedIndex(), -1);
}

TEST_F(ListTest, KeyboardMovesSelectsAndExtends)
{
    auto list = Show<ListView>(1000, ListViewSelectionMode::Extended);
    // The tap sets both the focus and the anchor to 2. A plain arrow moves focus, selection and
    // anchor together to 3, so the two Shift+Down presses that follow extend from 3 and give 3..5.
    Tap(*list, 2);
    auto item = list->ContainerFromIndex(2);
    Press(item, VirtualKey::Down);
    EXPECT_EQ(list->FocusedIndex(), 3);
    EXPECT_EQ(RunsOf(*list), (Runs{{3, 3}}));
    Press(list->ContainerFromIndex(3), VirtualKey::Down, false, true);
    Press(list->ContainerFromIndex(4), VirtualKey::Down, false, true);
    EXPECT_EQ(RunsOf(*list), (Runs{{3, 5}}));
    // Ctrl moves without selecting; Ctrl+Space toggles there.
    Press(list->ContainerFromIndex(5), VirtualKey::Down, true);
    // The focus goes from 5 through 6 to 7 while the selection stays 3..5. Space with Ctrl then
    // adds 7 as a separate run, since 6 was passed over.
    Press(list->ContainerFromIndex(6), VirtualKey::Down, true);
    Press(list->ContainerFromIndex(7), VirtualKey::Space, true);
    EXPECT_EQ(RunsOf(*list), (Runs{{3, 5}, {7, 7}}));
    EXPECT_TRUE(std::dynamic_pointer_cast<ListViewItem>(list->ContainerFromIndex(7))->ShowsFocusVisual());

    // End goes to the last item and brings it into view; Shift+Home selects everything up to it.
    Press(list->ContainerFromIndex(7), VirtualKey::End);
    EXPECT_EQ(list->FocusedIndex(), 999);
    EXPECT_EQ(RunsOf(*list), (Runs{{999, 999}}));
    // No layout pass is run here by the test: the End key itself must have scrolled and realized
    // the last container, since the next key is sent from it.
    auto last = list->ContainerFromIndex(999);
    ASSERT_TRUE(last);
    auto viewer = list->ScrollViewerPart();
    EXPECT_DOUBLE_EQ(viewer->VerticalOffset(), viewer->ScrollableHeight());
    Press(last, VirtualKey::Home, false, true);
    // End made 999 the anchor, so Shift+Home selects from 999 back to 0.
    EXPECT_EQ(RunsOf(*list), (Runs{{0, 999}}));
    EXPECT_DOUBLE_EQ(viewer->VerticalOffset(), 0);
    // Page Down moves by about a viewport of rows.
    Press(list->ContainerFromIndex(0), VirtualKey::PageDown);
    // The bounds are loose because the step depends on the height of the viewport: starting at 0,
    // the focus must land on an index from 9 to 15.
    EXPECT_GT(list->FocusedIndex(), 8);
    EXPECT_LT(list->FocusedIndex(), 16);
    Press(list, VirtualKey::A, true);
    EXPECT_EQ(list->SelectedItems().Size(), 1000u);
    ExpectContainerStates(*list);

    // Multiple mode: arrows only move, Space toggles.
    list->SelectionMode(ListViewSelectionMode::Multiple);
    // The change of mode would keep all thousand items selected, so the selection is emptied
    // through its collection first.
    list->SelectedItems().Clear();
    // Read from the list instead of being fixed, since it depends on how far Page Down went. Up
    // moves the focus to the row before it without selecting, and Space toggles there.
    const int at = list->FocusedIndex();
    Press(list->ContainerFromIndex(at), VirtualKey::Up);
    EXPECT_TRUE(RunsOf(*list).empty());
    Press(list->ContainerFromIndex(at - 1), VirtualKey::Space);
    EXPECT_EQ(RunsOf(*list), (Runs{{at - 1, at - 1}}));
}

TEST_F(ListTest, GridArrowsMoveByCellsAndRows)
{
    auto grid = Show<GridView>(500, ListViewSelectionMode::Single);
    grid->ItemsPanelRoot();
    auto panel = std::dynamic_pointer_cast<ItemsWrapGrid>(grid->ItemsPanelRoot());
    ASSERT_TRUE(panel);
    // The number of cells in a row follows from the width of the window, so the expected indexes
    // are computed from it. With 8 cells, Down goes from 2 to 10, Left to 9 and Up to 1. More than
    // two cells are needed for item 2 to stand in the first row.
    const int perRow = int(panel->ItemsPerLine());
    ASSERT_GT(perRow, 2);
    Tap(*grid, 1);
    Press(grid->ContainerFromIndex(1), VirtualKey::Right);
    EXPECT_EQ(grid->SelectedIndex(), 2);
    Press(grid->ContainerFromIndex(2), VirtualKey::Down);
    EXPECT_EQ(grid->SelectedIndex(), 2 + perRow);
    Press(grid->ContainerFromIndex(2 + perRow), VirtualKey::Left);
    EXPECT_EQ(grid->SelectedIndex(), 1 + perRow);
    Press(grid->ContainerFromIndex(1 + perRow), VirtualKey::Up);
    // Item 1 is in the first row, with no row above it, so this second Up leaves the selection
    // where it is.
    Press(grid->ContainerFromIndex(1), VirtualKey::Up);
    EXPECT_EQ(grid->SelectedIndex(), 1);
}

TEST_F(ListTest, SelectionFollowsInsertionsRemovalsAndResets)
{
    auto list = Show<ListView>(100, ListViewSelectionMode::Multiple);
    // Selects entries 10, 11 and 12. The insertion at 0 moves them to 11..13, and the one at 12
    // falls between the first and the second, which leaves 11 and 13..14. The items are the same
    // as in the snapshot taken before.
    list->SelectRange(ItemIndexRange(10, 3));
    const auto selected = list->SelectedItems().GetMany();
    source->InsertAt(0, QStringLiteral("new first"));
    source->InsertAt(12, QStringLiteral("new in the middle"));
    EXPECT_EQ(RunsOf(*list), (Runs{{11, 11}, {13, 14}}));
    EXPECT_EQ(list->SelectedItems().GetMany(), selected);
    window->RunLayoutNow();
    ExpectContainerStates(*list);

    const int before = changes;
    // Index 13 holds the selected "Entry 11", so its removal is a change of the selection and
    // raises one event. Removing the unselected item at 0 only moves the remaining indexes from 11
    // and 13 to 10 and 12, which raises none.
    source->RemoveAt(13);
    EXPECT_EQ(changes, before + 1);
    EXPECT_EQ(list->SelectedItems().Size(), 2u);
    source->RemoveAt(0);
    EXPECT_EQ(changes, before + 1);
    EXPECT_EQ(RunsOf(*list), (Runs{{10, 10}, {12, 12}}));
    window->RunLayoutNow();
    ExpectContainerStates(*list);

    // Replacing everything drops the selection, although indexes 0 and 1 exist again, and reports
    // it in a single event.
    source->ReplaceAll({QStringLiteral("a"), QStringLiteral("b")});
    EXPECT_TRUE(RunsOf(*list).empty());
    EXPECT_EQ(list->SelectedIndex(), -1);
    EXPECT_EQ(changes, before + 2);
}

TEST_F(ListTest, SelectedItemsIsAnObservableViewOfTheSelection)
{
    auto list = Show<ListView>(50, ListViewSelectionMode::Multiple);
    std::vector<std::pair<CollectionChange, uint32_t>> seen;
    list->SelectedItems().VectorChanged([&](interop::IObservableVector*, const interop::VectorChangedEventArgs& e) {
        seen.emplace_back(e.CollectionChange(), e.Index());
    });
    // The view is ordered by index in the list, not by time of selection. "Entry 4" therefore goes
    // in front of "Entry 20", and both insertions are reported at 0. A value that is not in the
    // list is ignored and reports nothing.
    list->SelectedItems().Append(QStringLiteral("Entry 20"));
    list->SelectedItems().Append(QStringLiteral("Entry 4"));
    list->SelectedItems().Append(QStringLiteral("not an item"));
    EXPECT_EQ(list->SelectedItems().Size(), 2u);
    EXPECT_EQ(list->SelectedItems().GetAt(0).toString(), QStringLiteral("Entry 4"));
    // Starts at a value that is not the answer, so an index that was never written would be
    // noticed.
    uint32_t index = 9;
    EXPECT_TRUE(list->SelectedItems().IndexOf(QStringLiteral("Entry 20"), index));
    EXPECT_EQ(index, 1u);
    // Position 1 in the view is "Entry 20". Selecting everything afterwards is reported as one
    // Reset instead of 49 insertions.
    list->SelectedItems().RemoveAt(1);
    list->SelectAll();
    const std::vector<std::pair<CollectionChange, uint32_t>> expected{
        {CollectionChange::ItemInserted, 0}, {CollectionChange::ItemInserted, 0},
        {CollectionChange::ItemRemoved, 1}, {CollectionChange::Reset, 0}};
    EXPECT_EQ(seen, expected);
    // In Single mode a second item replaces the first.
    list->SelectionMode(ListViewSelectionMode::Single);
    list->SelectedItems().Append(QStringLiteral("Entry 30"));
    EXPECT_EQ(list->SelectedItems().Size(), 1u);
}

TEST_F(ListTest, ScrollIntoViewBringsAnUnrealizedItem)
{
    auto list = Show<ListView>(20000);
    auto panel = std::dynamic_pointer_cast<ItemsStackPanel>(list->ItemsPanelRoot());
    ASSERT_TRUE(panel);
    list->ScrollIntoView(QStringLiteral("Entry 5000"));
    window->RunLayoutNow();
    // An item below the view is scrolled only as far as needed, so it ends up as the last visible
    // row. For the same reason "Entry 10", which lies above the view, ends up as the first one.
    EXPECT_EQ(panel->LastVisibleIndex(), 5000);
    ASSERT_TRUE(list->ContainerFromItem(QStringLiteral("Entry 5000")));
    const double offset = list->ScrollViewerPart()->VerticalOffset();
    // Already in view: no scroll.
    list->ScrollIntoView(QStringLiteral("Entry 4995"));
    EXPECT_DOUBLE_EQ(list->ScrollViewerPart()->VerticalOffset(), offset);
    // Leading moves the item to the top edge even though it is already visible.
    list->ScrollIntoView(QStringLiteral("Entry 4995"), ScrollIntoViewAlignment::Leading);
    window->RunLayoutNow();
    EXPECT_EQ(panel->FirstVisibleIndex(), 4995);
    list->ScrollIntoView(QStringLiteral("Entry 10"));
    window->RunLayoutNow();
    EXPECT_EQ(panel->FirstVisibleIndex(), 10);
}

TEST_F(ListTest, DraggingItemsStartsBeyondTheThreshold)
{
    auto list = Show<GridView>(100, ListViewSelectionMode::Multiple);
    list->CanDragItems(true);
    list->SelectRange(ItemIndexRange(2, 2));
    std::vector<QVariant> dragged;
    int starts = 0;
    list->DragItemsStarting([&](const InspectablePtr&, DragItemsStartingEventArgs& e) {
        ++starts;
        dragged = e.Items();
        ASSERT_TRUE(e.Data());
        e.Data()->SetText(QStringLiteral("payload"));
    });
    // Plays a whole gesture: press, one horizontal move, release, tap. The tap is raised after a
    // drag as well, so the list itself has to tell a click from the end of a drag.
    const auto drag = [&](int index, double distance) {
        auto item = list->ContainerFromIndex(index);
        input::PointerRoutedEventArgs press;
        press.Properties.IsLeftButtonPressed = true;
        press.WindowPosition = {20, 20};
        item->RaisePointer(&UIElement::PointerPressed, press);
        input::PointerRoutedEventArgs move;
        move.Properties.IsLeftButtonPressed = true;
        move.WindowPosition = {20 + distance, 20};
        item->RaisePointer(&UIElement::PointerMoved, move);
        input::PointerRoutedEventArgs release;
        item->RaisePointer(&UIElement::PointerReleased, release);
        input::TappedRoutedEventArgs tap;
        item->RaiseTapped(tap);
    };
    // Taken from the platform's setting, so the distances on both sides of it stay right where the
    // setting differs.
    const double threshold = QApplication::startDragDistance();
    drag(3, threshold / 2);
    EXPECT_EQ(starts, 0);
    // That was a click: it toggled item 3 off.
    EXPECT_EQ(RunsOf(*list), (Runs{{2, 2}}));
    // Adds 3 back, which the click had toggled off. The drag that follows starts on 3 but must
    // carry the whole selection, 2 and 3, in list order.
    list->SelectRange(ItemIndexRange(2, 2));
    drag(3, threshold + 2);
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(dragged, (std::vector<QVariant>{QStringLiteral("Entry 2"), QStringLiteral("Entry 3")}));
    // The release after a drag is no click: the selection stays.
    EXPECT_EQ(RunsOf(*list), (Runs{{2, 3}}));
    // An unselected item drags alone.
    drag(7, threshold + 2);
    EXPECT_EQ(dragged, (std::vector<QVariant>{QStringLiteral("Entry 7")}));
    // The gesture is long enough to start a drag, so a count that stays at 2 shows that the switch
    // alone prevented it.
    list->CanDragItems(false);
    drag(8, threshold + 2);
    EXPECT_EQ(starts, 2);
}

// Three levels are told apart: the container's own defaults, the item container style over them,
// and a value set directly on the container over both.
TEST_F(ListTest, TheItemContainerStyleWinsOverTheContainersOwnLook)
{
    // A grid's containers centre their content by default; a list that asks for containers
    // filling their cell from the left gets them, and a local value still wins over the style.
    auto grid = Show<GridView>(5);
    auto plain = std::dynamic_pointer_cast<Control>(grid->ContainerFromIndex(0));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->HorizontalContentAlignment(), HorizontalAlignment::Center);
    EXPECT_EQ(plain->Margin(), Thickness(0, 0, 4, 4));

    auto style = std::make_shared<Style>();
    style->Setters().emplace_back(Control::HorizontalContentAlignmentProperty(), QVariant::fromValue(HorizontalAlignment::Stretch));
    style->Setters().emplace_back(FrameworkElement::MarginProperty(), QVariant::fromValue(Thickness(2, 2, 2, 2)));
    // Show has already prepared five containers without the style. The new source is passed to the
    // list directly, so the source member still refers to the earlier collection.
    auto styled = Show<GridView>(5);
    styled->ItemContainerStyle(style);
    styled->ItemsSource(Names(5)); // the containers are prepared again, now with the style
    window->RunLayoutNow();
    for (int i = 0; i < 5; ++i) {
        auto container = std::dynamic_pointer_cast<Control>(styled->ContainerFromIndex(i));
        ASSERT_TRUE(container) << i;
        EXPECT_EQ(container->HorizontalContentAlignment(), HorizontalAlignment::Stretch) << i;
        EXPECT_EQ(container->Margin(), Thickness(2, 2, 2, 2)) << i;
        EXPECT_EQ(container->VerticalContentAlignment(), VerticalAlignment::Center) << "what the style leaves is the container's";
    }
    auto first = std::dynamic_pointer_cast<Control>(styled->ContainerFromIndex(0));
    // Set directly on the container, so it must win over the Stretch that the style gave.
    first->HorizontalContentAlignment(HorizontalAlignment::Right);
    EXPECT_EQ(first->HorizontalContentAlignment(), HorizontalAlignment::Right);

    auto list = Show<ListView>(3);
    auto row = std::dynamic_pointer_cast<Control>(list->ContainerFromIndex(0));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->HorizontalContentAlignment(), HorizontalAlignment::Left);
    EXPECT_EQ(row->Padding(), Thickness(12, 0, 12, 0));
    EXPECT_DOUBLE_EQ(row->MinHeight(), 40);
}
