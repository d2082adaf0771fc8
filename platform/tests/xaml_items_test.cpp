// Item sources, item controls and their virtualizing panels inside a scroll viewer: what is
// realized for a viewport, how containers are reused, and how collection changes move them.
#include "platform/xaml/Window.h"
#include "platform/xaml/controls/ItemsControl.h"
#include "platform/xaml/controls/ScrollViewer.h"
#include "platform/xaml/controls/TextBlock.h"
#include "platform/xaml/interop/ObservableCollection.h"
#include "tests/support/UiTestSupport.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

using namespace platform;
using namespace platform::xaml;
using namespace platform::xaml::controls;
using platform::xaml::interop::CollectionChange;
using platform::xaml::interop::ObservableCollection;

namespace {

// The text format matters as much as the count: the template selector test splits the string at
// its space and reads the number back, and other tests compare whole strings such as "Item 505".
// Item n sits at index n until a test changes the collection.
std::shared_ptr<ObservableCollection> Numbers(int count)
{
    std::vector<QVariant> items;
    items.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        items.emplace_back(QStringLiteral("Item %1").arg(i));
    return std::make_shared<ObservableCollection>(std::move(items));
}

// Rows of a fixed height whose text follows the DataContext.
DataTemplatePtr RowTemplate(double height, int* made = nullptr)
{
    return std::make_shared<DataTemplate>([height, made]() -> UIElementPtr {
        // The counter goes up once per tree built, not per item shown, so it measures how well
        // containers are reused. It is held as a raw pointer and must outlive the template.
        if (made)
            ++*made;
        auto border = std::make_shared<Border>();
        // The border gets a height but no width. A stacking panel can therefore stretch it to the
        // viewport, while a wrap grid without a cell size sees the width of the text.
        border->Height(height);
        auto text = std::make_shared<TextBlock>();
        border->Child(text);
        // Reuse depends on this handler: when a container receives another item, the new
        // DataContext rewrites the same TextBlock and no new tree is needed. The lambda holds the
        // text block and not the border, which would otherwise own itself through its own handler.
        border->DataContextChanged([text](const InspectablePtr&, const DataContextChangedEventArgs& e) {
            text->Text(e.NewValue().toString());
        });
        return border;
    });
}

struct ListSetup {
    std::shared_ptr<ScrollViewer> viewer;
    std::shared_ptr<ItemsControl> items;
    std::shared_ptr<VirtualizingItemsPanel> panel;
};

// Builds viewer, items control and panel from the outside in, then runs one layout synchronously,
// so the caller can check realized indexes straight away. With the 800 x 600 window that the tests
// expect and the default 30 px rows, 20 rows fill the viewport.
ListSetup MakeList(const std::shared_ptr<Window>& window, const std::shared_ptr<ObservableCollection>& source,
                   std::function<std::shared_ptr<Panel>()> panelFactory, double rowHeight = 30, int* made = nullptr)
{
    ListSetup s;
    s.viewer = std::make_shared<ScrollViewer>();
    s.items = std::make_shared<ItemsControl>();
    s.items->ItemsPanel(std::make_shared<ItemsPanelTemplate>(std::move(panelFactory)));
    s.items->ItemTemplate(RowTemplate(rowHeight, made));
    s.items->ItemsSource(source);
    s.viewer->Content(s.items);
    window->Content(s.viewer);
    window->RunLayoutNow();
    // The cast gives null when the factory returns a panel that does not virtualize, so a test
    // that depends on the panel should assert it before use.
    s.panel = std::dynamic_pointer_cast<VirtualizingItemsPanel>(s.items->ItemsPanelRoot());
    return s;
}

std::shared_ptr<Panel> StackFactory() { return std::make_shared<ItemsStackPanel>(); }

// Every realized container shows the item at its index.
void ExpectContainersMatchItems(const ItemsControl& items)
{
    // An ASSERT inside this lambda leaves only the lambda, so a bad container does not stop the
    // walk over the others. With nothing realized the helper passes without checking anything;
    // callers need separate expectations about the realized range.
    items.ForEachRealized([&](int index, const RealizedItem& r) {
        // Two comparisons catch two kinds of staleness: this one fails when the recorded item no
        // longer belongs to the index, the DataContext one when the container still shows an
        // earlier item.
        EXPECT_EQ(r.Item, items.Items().GetAt(uint32_t(index))) << index;
        auto fe = std::dynamic_pointer_cast<FrameworkElement>(r.Container);
        ASSERT_TRUE(fe);
        EXPECT_EQ(fe->DataContext(), r.Item) << index;
    });
}

using ItemsTest = testsupport::WindowTest;

} // namespace

TEST(ObservableCollectionTest, ReportsEveryChangeWithItsIndex)
{
    ObservableCollection c;
    std::vector<std::pair<CollectionChange, uint32_t>> seen;
    c.VectorChanged([&](interop::IObservableVector*, const interop::VectorChangedEventArgs& e) {
        seen.emplace_back(e.CollectionChange(), e.Index());
    });
    c.Append(QStringLiteral("a"));
    c.Append(QStringLiteral("c"));
    c.InsertAt(1, QStringLiteral("b"));
    c.SetAt(2, QStringLiteral("C"));
    // On [a, b, C] a move from 0 to 2 is reported as a removal at 0 followed by an insertion at 2,
    // leaving [b, C, a]. That is why eight calls produce nine events.
    c.Move(0, 2);
    c.RemoveAt(0);
    // Replacing the whole content and clearing it both arrive as a Reset with index 0, so a
    // listener has to read the collection again to learn what is left.
    c.ReplaceAll({QStringLiteral("x")});
    c.Clear();
    const std::vector<std::pair<CollectionChange, uint32_t>> expected{
        {CollectionChange::ItemInserted, 0}, {CollectionChange::ItemInserted, 1}, {CollectionChange::ItemInserted, 1},
        {CollectionChange::ItemChanged, 2},  {CollectionChange::ItemRemoved, 0},  {CollectionChange::ItemInserted, 2},
        {CollectionChange::ItemRemoved, 0},  {CollectionChange::Reset, 0},        {CollectionChange::Reset, 0}};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(c.Size(), 0u);
    EXPECT_THROW(c.GetAt(0), ArgumentOutOfRangeException);
    // The collection is empty here, so position 1 lies past its end; the second argument is merely
    // the value to insert.
    EXPECT_THROW(c.InsertAt(1, 1), ArgumentOutOfRangeException);
}

TEST(ObservableCollectionTest, IndexOfComparesObjectsByIdentity)
{
    auto a = std::make_shared<TextBlock>();
    auto b = std::make_shared<TextBlock>();
    ObservableCollection c({Box(a), Box(b), QVariant(7)});
    // The start value matches no valid position, so a lookup that reports success without writing
    // the index would be noticed.
    uint32_t index = 99;
    // Both text blocks are empty and look alike; finding position 1 instead of 0 shows that the
    // object itself is compared. The plain number further down is found by its value.
    EXPECT_TRUE(c.IndexOf(Box(b), index));
    EXPECT_EQ(index, 1u);
    EXPECT_TRUE(c.IndexOf(QVariant(7), index));
    EXPECT_EQ(index, 2u);
    EXPECT_FALSE(c.IndexOf(Box(std::make_shared<TextBlock>()), index));
}

TEST_F(ItemsTest, StackPanelRealizesTheViewportOfTwoHundredThousandItems)
{
    auto source = Numbers(200000);
    int made = 0;
    QElapsedTimer timer;
    // Timing starts after the source has been filled, so the limit below covers building the list,
    // its first layout and the checks, not the creation of 200000 strings.
    timer.start();
    auto s = MakeList(window, source, StackFactory, 30, &made);
    ASSERT_TRUE(s.panel);
    // The extent comes from the count; only the viewport (600 px) and half a viewport of cache
    // below it have containers.
    EXPECT_DOUBLE_EQ(s.viewer->ExtentHeight(), 200000 * 30.0);
    // 600 px of viewport divided by 30 px rows gives 20 visible rows, 0 to 19. Half a viewport of
    // cache is 300 px or 10 more rows, ending at 29. No cache can exist above row 0.
    EXPECT_EQ(s.panel->FirstVisibleIndex(), 0);
    EXPECT_EQ(s.panel->LastVisibleIndex(), 19);
    EXPECT_EQ(s.panel->FirstCacheIndex(), 0);
    EXPECT_EQ(s.panel->LastCacheIndex(), 29);
    // Thirty rows are realized, so the bound leaves room for ten spare trees but fails at once if
    // building followed the item count.
    EXPECT_LE(made, 40);
    ExpectContainersMatchItems(*s.items);
    EXPECT_LT(timer.elapsed(), 2000);

    // Scrolling to the middle and to the end realizes those rows, reusing the containers.
    const size_t children = s.panel->VisualChildrenCount();
    s.viewer->ChangeView(std::nullopt, 30.0 * 100000, std::nullopt);
    window->RunLayoutNow();
    EXPECT_EQ(s.panel->FirstVisibleIndex(), 100000);
    // Away from the top the cache extends upwards too: 300 px above row 100000 is ten rows. About
    // 40 rows are then realized instead of 30, which the allowance of 20 extra children covers.
    EXPECT_EQ(s.panel->FirstCacheIndex(), 100000 - 10);
    ExpectContainersMatchItems(*s.items);
    EXPECT_LE(s.panel->VisualChildrenCount(), children + 20);
    // The requested offset lies far beyond the 6,000,000 px extent and has to be clamped to extent
    // minus viewport, 5,999,400 px. The cache below is cut off at the last item, so both last
    // indexes coincide.
    s.viewer->ChangeView(std::nullopt, 1e12, std::nullopt);
    window->RunLayoutNow();
    EXPECT_DOUBLE_EQ(s.viewer->VerticalOffset(), s.viewer->ScrollableHeight());
    EXPECT_EQ(s.panel->LastVisibleIndex(), 199999);
    EXPECT_EQ(s.panel->LastCacheIndex(), 199999);
    auto last = std::dynamic_pointer_cast<FrameworkElement>(s.items->ContainerFromIndex(199999));
    ASSERT_TRUE(last);
    EXPECT_EQ(last->DataContext().toString(), QStringLiteral("Item 199999"));
    // The container's offset is its place in the whole extent, 5,999,970 px, not its distance from
    // the top of the viewport.
    EXPECT_DOUBLE_EQ(last->ActualOffset().Y, 199999 * 30.0);
    EXPECT_DOUBLE_EQ(last->ActualWidth(), s.viewer->ViewportWidth());
    // Templates were loaded only for new containers, never per item.
    EXPECT_LE(made, 60);
}

TEST_F(ItemsTest, ContainersFollowInsertionsRemovalsAndResetsWhileScrolled)
{
    auto source = Numbers(1000);
    auto s = MakeList(window, source, StackFactory);
    // Offset 15000 shows rows 500 to 519, with ten cached rows on either side. Index 505 is thus
    // realized, and index 3 lies well outside the range.
    s.viewer->ChangeView(std::nullopt, 30.0 * 500, std::nullopt);
    window->RunLayoutNow();
    const auto shown = s.items->ContainerFromIndex(505);
    ASSERT_TRUE(shown);
    // Kept as a value because the item's index changes several times below; looking it up by item
    // then tells whether the container still belongs to it.
    const QVariant item = s.items->ItemFromContainer(shown);
    EXPECT_EQ(item.toString(), QStringLiteral("Item 505"));

    // An insertion above the realized range shifts indexes; the container keeps its item.
    source->InsertAt(3, QStringLiteral("new above"));
    EXPECT_EQ(s.items->ContainerFromIndex(506), shown);
    // Both directions of the lookup must already answer 506 before any layout runs, so the mapping
    // is shifted while the change is being reported and not by the next pass.
    EXPECT_EQ(s.items->IndexFromContainer(shown), 506);
    window->RunLayoutNow();
    ExpectContainersMatchItems(*s.items);
    EXPECT_EQ(s.items->ContainerFromItem(item), shown);

    // An insertion inside the range gets a container at the next layout; the rest keep theirs.
    source->InsertAt(504, QStringLiteral("new inside"));
    // Index 504 comes before the shown item's 506, so that item moves on to 507, again before
    // layout. The new item itself is looked up only after the pass.
    EXPECT_EQ(s.items->ContainerFromIndex(507), shown);
    window->RunLayoutNow();
    ExpectContainersMatchItems(*s.items);
    auto inserted = std::dynamic_pointer_cast<FrameworkElement>(s.items->ContainerFromIndex(504));
    ASSERT_TRUE(inserted);
    EXPECT_EQ(inserted->DataContext().toString(), QStringLiteral("new inside"));

    // Removing the shown item releases its container.
    source->RemoveAt(507);
    // Checked before the layout: the mapping from the removed item has to go with the
    // notification, or a lookup in between would return a container for an item that is no longer
    // there.
    EXPECT_EQ(s.items->ContainerFromItem(item), nullptr);
    window->RunLayoutNow();
    ExpectContainersMatchItems(*s.items);

    // A changed item is shown by a prepared container.
    source->SetAt(510, QStringLiteral("changed"));
    window->RunLayoutNow();
    ExpectContainersMatchItems(*s.items);

    // A reset to fewer items keeps the offset within the new extent.
    source->ReplaceAll({QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")});
    window->RunLayoutNow();
    // Three 30 px rows need 90 px and fit the 600 px viewport, so the old offset of thousands of
    // pixels has to fall to 0, and the cache range ends at index 2.
    EXPECT_DOUBLE_EQ(s.viewer->VerticalOffset(), 0);
    EXPECT_EQ(s.panel->FirstCacheIndex(), 0);
    EXPECT_EQ(s.panel->LastCacheIndex(), 2);
    ExpectContainersMatchItems(*s.items);
    source->Clear();
    window->RunLayoutNow();
    // An empty source is reported as -1, which keeps it apart from a range that begins at item 0.
    EXPECT_EQ(s.panel->FirstCacheIndex(), -1);
    EXPECT_EQ(s.items->ContainerFromIndex(0), nullptr);
}

TEST_F(ItemsTest, WrapGridLaysCellsInRowsOrColumns)
{
    auto source = Numbers(1000);
    auto s = MakeList(window, source, [] {
        auto grid = std::make_shared<ItemsWrapGrid>();
        grid->Orientation(Orientation::Horizontal);
        grid->ItemWidth(100);
        grid->ItemHeight(50);
        return grid;
    });
    auto grid = std::dynamic_pointer_cast<ItemsWrapGrid>(s.panel);
    ASSERT_TRUE(grid);
    // 788 px beside the vertical bar hold 7 cells a row; 1000 items make 143 rows.
    EXPECT_DOUBLE_EQ(s.viewer->ViewportWidth(), 800 - primitives::ScrollBar::Thickness);
    // 788 / 100 rounds down to 7 whole cells, and 1000 / 7 rounds up to 143 rows because the last
    // row is only partly filled.
    EXPECT_EQ(grid->ItemsPerLine(), 7u);
    EXPECT_DOUBLE_EQ(s.viewer->ExtentHeight(), 143 * 50.0);
    auto eighth = s.items->ContainerFromIndex(8);
    ASSERT_TRUE(eighth);
    // Index 8 is row 1, column 1 with seven cells a row (8 = 1 * 7 + 1), hence x 100 and y 50.
    // Twelve 50 px rows fill the viewport, so index 83 is the last visible one.
    EXPECT_EQ(eighth->LayoutSlot(), (Rect{100, 50, 100, 50}));
    EXPECT_EQ(grid->LastVisibleIndex(), 12 * 7 - 1);

    // A cap below the natural seven wins. Index 8 becomes row 1, column 3 (8 = 1 * 5 + 3), and the
    // extent grows to 200 full rows.
    grid->MaximumRowsOrColumns(5);
    window->RunLayoutNow();
    EXPECT_EQ(grid->ItemsPerLine(), 5u);
    EXPECT_EQ(s.items->ContainerFromIndex(8)->LayoutSlot(), (Rect{300, 50, 100, 50}));
    EXPECT_DOUBLE_EQ(s.viewer->ExtentHeight(), 200 * 50.0);

    // Vertical orientation fills columns and scrolls sideways.
    s.viewer->HorizontalScrollBarVisibility(ScrollBarVisibility::Auto);
    s.viewer->VerticalScrollBarVisibility(ScrollBarVisibility::Disabled);
    grid->Orientation(Orientation::Vertical);
    // -1 lifts the cap of five again; otherwise the line length expected below, which comes from
    // the viewport height, could not be reached.
    grid->MaximumRowsOrColumns(-1);
    window->RunLayoutNow();
    // In vertical orientation a line is a column. The horizontal bar takes its 12 px from the
    // height, and 588 / 50 leaves 11 cells, so index 12 is column 1, row 1.
    EXPECT_EQ(grid->ItemsPerLine(), uint32_t((600 - primitives::ScrollBar::Thickness) / 50));
    EXPECT_EQ(s.items->ContainerFromIndex(12)->LayoutSlot(), (Rect{100, 50, 100, 50}));
    EXPECT_DOUBLE_EQ(s.viewer->ExtentWidth(), std::ceil(1000.0 / 11) * 100);
    s.viewer->ChangeView(5000.0, std::nullopt, std::nullopt);
    window->RunLayoutNow();
    // 5000 px to the right is exactly 50 columns of 100 px, and 50 columns of 11 items put index
    // 550 first.
    EXPECT_EQ(grid->FirstVisibleIndex(), 50 * 11);
    ExpectContainersMatchItems(*s.items);
}

TEST_F(ItemsTest, WrapGridTakesTheCellSizeFromTheFirstContainer)
{
    auto s = MakeList(window, Numbers(100), [] {
        auto grid = std::make_shared<ItemsWrapGrid>();
        grid->Orientation(Orientation::Horizontal);
        return grid;
    }, 40);
    // The rows' template has no width; a Border with a short text is as wide as its text.
    auto first = s.items->ContainerFromIndex(0);
    ASSERT_TRUE(first);
    const Size cell = first->DesiredSize();
    // A zero width would make the slot comparison at the end pass trivially, since the second cell
    // would then start at 0 as well.
    EXPECT_GT(cell.Width, 0);
    EXPECT_DOUBLE_EQ(cell.Height, 40);
    // The second cell starts where the first container's desired width ends, which shows that the
    // measured size serves as the column step.
    EXPECT_EQ(s.items->ContainerFromIndex(1)->LayoutSlot().X, cell.Width);
}

TEST_F(ItemsTest, PlainPanelHasAContainerPerItem)
{
    auto items = std::make_shared<ItemsControl>();
    items->Items().Append(QStringLiteral("first"));
    items->Items().Append(QStringLiteral("second"));
    auto own = std::make_shared<TextBlock>(QStringLiteral("an element item"));
    items->Items().Append(Box(own));
    window->Content(items);
    window->RunLayoutNow();
    auto panel = items->ItemsPanelRoot();
    // No items panel was set, so this is the control's default. It does not virtualize: the three
    // items have three children regardless of the viewport.
    ASSERT_TRUE(std::dynamic_pointer_cast<StackPanel>(panel));
    ASSERT_EQ(panel->Children().Size(), 3u);
    // An item that is itself an element serves as its own container, while the strings are wrapped
    // in a ContentControl.
    EXPECT_EQ(items->ContainerFromIndex(2), own);
    EXPECT_EQ(items->IndexFromContainer(own), 2);
    auto second = std::dynamic_pointer_cast<ContentControl>(items->ContainerFromIndex(1));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->Content().toString(), QStringLiteral("second"));
    EXPECT_EQ(ItemsControl::ItemsControlFromItemContainer(second.get()), items.get());
    items->Items().InsertAt(0, QStringLiteral("zero"));
    // No layout runs between the insertion and these checks, so the plain panel follows the
    // collection immediately. The existing container moves from index 1 to 2 as the same object.
    ASSERT_EQ(panel->Children().Size(), 4u);
    EXPECT_EQ(panel->Children().GetAt(2), second);
    EXPECT_EQ(items->IndexFromContainer(second), 2);
    // After the insertion the element item is at index 3. Removing it must also clear its visual
    // parent, because the element outlives its place in the list and can be put elsewhere.
    items->Items().RemoveAt(3);
    EXPECT_EQ(own->VisualParent(), nullptr);
    EXPECT_EQ(items->ContainerFromItem(Box(own)), nullptr);
    EXPECT_EQ(items->ItemFromContainer(second).toString(), QStringLiteral("second"));
}

TEST_F(ItemsTest, TemplateSelectorPicksATreePerItemAndReusedContainersSwitchTrees)
{
    class EvenOdd : public DataTemplateSelector {
    public:
        DataTemplatePtr even = RowTemplate(30);
        DataTemplatePtr odd = std::make_shared<DataTemplate>([] { return std::make_shared<TextBlock>(); });

    protected:
        DataTemplatePtr SelectTemplateCore(const QVariant& item) override
        {
            // Takes the part after the first space, so "Item 201" yields 201 and the odd template.
            // Text without a number converts to 0 and counts as even.
            return item.toString().section(QLatin1Char(' '), 1).toInt() % 2 ? odd : even;
        }
    };
    auto source = Numbers(500);
    auto s = MakeList(window, source, StackFactory);
    auto selector = std::make_shared<EvenOdd>();
    // The list has already been laid out with the fixed template, so clearing it and setting the
    // selector also has to replace the trees of containers that exist.
    s.items->ItemTemplate(nullptr);
    s.items->ItemTemplateSelector(selector);
    window->RunLayoutNow();
    const auto check = [&] {
        s.items->ForEachRealized([&](int index, const RealizedItem& r) {
            auto cc = std::dynamic_pointer_cast<ContentControl>(r.Container);
            ASSERT_TRUE(cc);
            // Even rows contain a TextBlock as well, but inside a Border. Only the root of the
            // content is tested, which tells the two trees apart.
            const bool isText = std::dynamic_pointer_cast<TextBlock>(cc->ContentElement()) != nullptr;
            EXPECT_EQ(isText, index % 2 == 1) << index;
        });
    };
    check();
    // The offset of 6037 px is no multiple of the 30 px row height. After the jump, containers can
    // receive items of the other parity, and the check fails if one keeps its former tree.
    s.viewer->ChangeView(std::nullopt, 30.0 * 201 + 7, std::nullopt);
    window->RunLayoutNow();
    check();
    ExpectContainersMatchItems(*s.items);
}

TEST_F(ItemsTest, ScrollViewerClampsScrollsByWheelAndKeysAndHidesAutoBars)
{
    auto viewer = std::make_shared<ScrollViewer>();
    viewer->VerticalScrollBarVisibility(ScrollBarVisibility::Auto);
    auto content = std::make_shared<Border>();
    content->Height(2000);
    viewer->Content(content);
    window->Content(viewer);
    window->RunLayoutNow();
    EXPECT_DOUBLE_EQ(viewer->ExtentHeight(), 2000);
    EXPECT_DOUBLE_EQ(viewer->ViewportHeight(), 600);
    EXPECT_DOUBLE_EQ(viewer->ViewportWidth(), 800 - primitives::ScrollBar::Thickness);
    EXPECT_DOUBLE_EQ(viewer->ScrollableHeight(), 1400);

    std::vector<double> changes;
    viewer->ViewChanged([&](const InspectablePtr&, const ScrollViewerViewChangedEventArgs& e) {
        // Intermediate reports are skipped, so the list holds offsets of finished changes.
        if (!e.IsIntermediate())
            changes.push_back(viewer->VerticalOffset());
    });
    // A target out of range is clamped and still counts as a change: 5000 becomes 2000 - 600 =
    // 1400. The offset property changes at once, but the content moves to -1400 only with the next
    // layout.
    EXPECT_TRUE(viewer->ChangeView(std::nullopt, 5000.0, std::nullopt));
    EXPECT_DOUBLE_EQ(viewer->VerticalOffset(), 1400);
    window->RunLayoutNow();
    EXPECT_DOUBLE_EQ(content->ActualOffset().Y, -1400);
    viewer->ChangeView(std::nullopt, -3.0, std::nullopt);
    EXPECT_DOUBLE_EQ(viewer->VerticalOffset(), 0);

    input::PointerRoutedEventArgs wheel;
    // One wheel notch is 120, and negative values turn towards the user. Two notches therefore
    // scroll down two steps. The event is raised on the content and has to reach the viewer from
    // there.
    wheel.Properties.MouseWheelDelta = -240;
    content->RaisePointer(&UIElement::PointerWheelChanged, wheel);
    EXPECT_TRUE(wheel.Handled());
    EXPECT_DOUBLE_EQ(viewer->VerticalOffset(), 2 * ScrollViewer::WheelStep);
    // At the top a wheel turn upwards is left to the scroll viewers further out.
    viewer->ChangeView(std::nullopt, 0.0, std::nullopt);
    input::PointerRoutedEventArgs up;
    up.Properties.MouseWheelDelta = 120;
    content->RaisePointer(&UIElement::PointerWheelChanged, up);
    EXPECT_FALSE(up.Handled());

    window->RouteKey(system::VirtualKey::PageDown, true, false, content.get());
    // The second call with false must not add another page: one viewport of 600 px is the whole
    // movement.
    window->RouteKey(system::VirtualKey::PageDown, false, false, content.get());
    EXPECT_DOUBLE_EQ(viewer->VerticalOffset(), 600);
    window->RouteKey(system::VirtualKey::End, true, false, content.get());
    EXPECT_DOUBLE_EQ(viewer->VerticalOffset(), 1400);
    window->RouteKey(system::VirtualKey::Up, true, false, content.get());
    EXPECT_DOUBLE_EQ(viewer->VerticalOffset(), 1400 - ScrollViewer::LineSize);
    EXPECT_FALSE(changes.empty());

    // Content that fits hides an Auto bar and gives the whole width to the viewport.
    content->Height(300);
    window->RunLayoutNow();
    // 300 px of content fit into 600, so the bar gives its width back and the scrolled offset, no
    // longer valid, returns to 0.
    EXPECT_DOUBLE_EQ(viewer->ViewportWidth(), 800);
    EXPECT_DOUBLE_EQ(viewer->VerticalOffset(), 0);
}

TEST_F(ItemsTest, ScrollBarThumbDragScrolls)
{
    auto viewer = std::make_shared<ScrollViewer>();
    auto content = std::make_shared<Border>();
    content->Height(6000);
    viewer->Content(content);
    window->Content(viewer);
    window->RunLayoutNow();
    auto& bar = viewer->VerticalScrollBar();
    const QRectF thumb = bar.ThumbRect();
    // The thumb takes the same share of the track as the viewport of the content: 600 of 6000 is a
    // tenth, or 60 px.
    EXPECT_NEAR(thumb.height(), 600.0 * 600 / 6000, 1);
    const Point origin = bar.PositionInWindow();
    input::PointerRoutedEventArgs press;
    press.Properties.IsLeftButtonPressed = true;
    // The thumb rectangle is relative to the bar while pointer positions are relative to the
    // window, so the bar's origin is added. The press hits the thumb's centre; anywhere outside
    // the thumb it would page instead of starting a drag.
    press.WindowPosition = {origin.X + 6, origin.Y + thumb.center().y()};
    bar.RaisePointer(&UIElement::PointerPressed, press);
    input::PointerRoutedEventArgs move;
    move.Properties.IsLeftButtonPressed = true;
    // The thumb can travel 600 - 60 = 540 px. Moving it by half of that, 270 px, scrolls half of
    // the 5400 px range, which gives 2700.
    move.WindowPosition = {press.WindowPosition.X, press.WindowPosition.Y + (600 - thumb.height()) / 2};
    bar.RaisePointer(&UIElement::PointerMoved, move);
    EXPECT_NEAR(viewer->VerticalOffset(), 2700, 1);
    bar.RaisePointer(&UIElement::PointerReleased, move);
    // A press on the track below the thumb goes a page down.
    window->RunLayoutNow();
    input::PointerRoutedEventArgs track;
    track.Properties.IsLeftButtonPressed = true;
    track.WindowPosition = {origin.X + 6, origin.Y + 595};
    bar.RaisePointer(&UIElement::PointerPressed, track);
    // A page by the track is 0.875 of the viewport, 525 px, and ends near 3225, so 75 px stay in
    // view. The PageDown key in the previous test moves the full 600.
    EXPECT_NEAR(viewer->VerticalOffset(), 2700 + 600 * 0.875, 1);
}
