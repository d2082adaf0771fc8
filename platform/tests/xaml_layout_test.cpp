// Measure and arrange of nested panels, sizes and alignments, and the order of SizeChanged and
// Loaded when a tree joins a shown window.
#include "platform/xaml/Window.h"
#include "platform/xaml/controls/Panel.h"
#include "platform/xaml/controls/TextBlock.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace platform;
using namespace platform::xaml;
using namespace platform::xaml::controls;

namespace {

// Both sizes are explicit, so a cell larger than the box does not stretch it; with the default
// alignment the box ends up centred in the space left over.
std::shared_ptr<Border> Fixed(double w, double h)
{
    auto b = std::make_shared<Border>();
    b->Width(w);
    b->Height(h);
    return b;
}

// Goes through the transform to the window and so suits an element that is in a window's tree.
// RelativeTo serves detached trees.
Rect WindowRectOf(const UIElementPtr& e)
{
    const Point p = e->TransformToVisual(nullptr).TransformPoint({0, 0});
    return {p.X, p.Y, e->RenderSize().Width, e->RenderSize().Height};
}

// Lays `root` out as a detached tree in a 400 x 300 area and answers each element's rect
// relative to the root.
void LayOut(const UIElementPtr& root, Size area = {400, 300})
{
    // Measure has to come first, because Arrange places children using the desired sizes it leaves
    // behind. Both receive the same area, so the root fills it.
    root->Measure(area);
    root->Arrange({0, 0, area.Width, area.Height});
}

// Adds up the offsets from the element to just below the root; the root's own offset is left out.
// If root is not an ancestor, the walk ends at the top of the tree and the result is relative to
// that.
Rect RelativeTo(const UIElementPtr& e, const UIElementPtr& root)
{
    Point p;
    for (UIElement* x = e.get(); x && x != root.get(); x = x->VisualParent()) {
        p.X += x->ActualOffset().X;
        p.Y += x->ActualOffset().Y;
    }
    return {p.X, p.Y, e->RenderSize().Width, e->RenderSize().Height};
}

} // namespace

TEST(XamlLayout, NestedPanelsPlaceFixedSizeChildren)
{
    // Grid 400x300: columns Auto | 100px | *; rows 50px | * | Auto.
    auto grid = std::make_shared<Grid>();
    grid->AddColumn(GridLength::Auto());
    grid->AddColumn(GridLength::Pixels(100));
    grid->AddColumn(GridLength::Star());
    grid->AddRow(GridLength::Pixels(50));
    grid->AddRow(GridLength::Star());
    grid->AddRow(GridLength::Auto());

    auto a = Fixed(60, 20);                 // (0,0) auto column sized by it, left/top default stretch -> centred
    auto stack = std::make_shared<StackPanel>();   // (1,1) a vertical stack of two fixed boxes
    auto s1 = Fixed(30, 10);
    auto s2 = Fixed(80, 15);
    s1->HorizontalAlignment(HorizontalAlignment::Left);
    // With margins the box needs 90 of the 100 px column. Half of the spare 10 px plus the left
    // margin of 5 puts it at 60 + 10 = 70. Vertically it follows the first box: 50 + 10 + 2 = 62.
    s2->Margin(Thickness(5, 2, 5, 2));
    stack->Children().Append(s1);
    stack->Children().Append(s2);
    Grid::SetRow(stack, 1);
    Grid::SetColumn(stack, 1);
    auto bottom = Fixed(40, 25);            // (2, 0..2) spanning all columns, right aligned
    Grid::SetRow(bottom, 2);
    // The span is wider than the 40 px box, so it adds nothing to the auto column, which stays at
    // 60. The box's height of 25 does set the auto row.
    Grid::SetColumnSpan(bottom, 3);
    bottom->HorizontalAlignment(HorizontalAlignment::Right);
    auto star = std::make_shared<Border>(); // (1,2) fills the star cell
    Grid::SetRow(star, 1);
    Grid::SetColumn(star, 2);
    auto horizontal = std::make_shared<StackPanel>();  // (0,2) horizontal stack with spacing
    horizontal->Orientation(Orientation::Horizontal);
    // Spacing goes between the children: the second starts at 10 + 4 = 14 inside the stack. The
    // taller child makes the stack 30 high, so the first one is centred 10 px down.
    horizontal->Spacing(4);
    horizontal->VerticalAlignment(VerticalAlignment::Top);
    auto h1 = Fixed(10, 10);
    auto h2 = Fixed(20, 30);
    horizontal->Children().Append(h1);
    horizontal->Children().Append(h2);
    Grid::SetColumn(horizontal, 2);
    auto collapsed = Fixed(500, 500);
    collapsed->Visibility(Visibility::Collapsed);
    Grid::SetColumn(collapsed, 2);

    // Append order gives the order of the children and not their place; that comes from the row
    // and column set above. The first element sets neither and lands in cell (0,0).
    for (const auto& e : std::vector<UIElementPtr>{a, stack, bottom, star, horizontal, collapsed})
        grid->Children().Append(e);
    LayOut(grid);

    const struct {
        const char* name;
        UIElementPtr element;
        Rect expected;
    } cases[] = {
        {"auto cell", a, {0, 15, 60, 20}},
        {"stack", stack, {60, 50, 100, 225}},
        {"stack left child", s1, {60, 50, 30, 10}},
        {"stack margin child", s2, {70, 62, 80, 15}},
        {"right aligned span", bottom, {360, 275, 40, 25}},
        {"star cell", star, {160, 50, 240, 225}},
        {"horizontal stack", horizontal, {160, 0, 240, 30}},
        {"first in row", h1, {160, 10, 10, 10}},
        {"second after spacing", h2, {174, 0, 20, 30}},
        {"collapsed", collapsed, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        const Rect r = c.element->Visibility() == Visibility::Collapsed ? Rect{} : RelativeTo(c.element, grid);
        EXPECT_EQ(r, c.expected) << c.name << ": got " << r.X << "," << r.Y << " " << r.Width << "x" << r.Height;
    }
    // Star tracks receive what the others leave: 400 - 60 - 100 = 240 for the column and 300 - 50
    // - 25 = 225 for the row.
    EXPECT_EQ(grid->ColumnDefinitions()[2].ActualWidth, 240);
    EXPECT_EQ(grid->RowDefinitions()[1].ActualHeight, 225);
}

TEST(XamlLayout, DesiredSizeIncludesMarginsAndRespectsLimits)
{
    // Margins are listed as left, top, right, bottom, so {1, 2, 3, 4} adds 4 to the width and 6 to
    // the height. In the clipping case 50 + 10 exceeds the 30 available and the result is cut to
    // 30, while the height of 20 fits. NaN stands for an automatic size.
    const struct {
        const char* name;
        double width, height, minW, maxW;
        Thickness margin;
        Size available;
        Size expected;
    } cases[] = {
        {"fixed", 50, 20, 0, Infinity, {}, {Infinity, Infinity}, {50, 20}},
        {"margins add", 50, 20, 0, Infinity, {1, 2, 3, 4}, {Infinity, Infinity}, {54, 26}},
        {"max caps width", 50, 20, 0, 30, {}, {Infinity, Infinity}, {30, 20}},
        {"min raises width", 10, 20, 40, Infinity, {}, {Infinity, Infinity}, {40, 20}},
        {"constraint clips", 50, 20, 0, Infinity, {5, 0, 5, 0}, {30, 100}, {30, 20}},
        {"auto size is content", NaN, NaN, 0, Infinity, {}, {100, 100}, {7, 9}},
    };
    for (const auto& c : cases) {
        auto outer = std::make_shared<Border>();
        outer->Width(c.width);
        outer->Height(c.height);
        outer->MinWidth(c.minW);
        outer->MaxWidth(c.maxW);
        outer->Margin(c.margin);
        // The 7 x 9 child shows through only where the outer size is NaN; in the other cases the
        // explicit size and limits decide.
        outer->Child(Fixed(7, 9));
        outer->Measure(c.available);
        EXPECT_EQ(outer->DesiredSize(), c.expected) << c.name << ": " << outer->DesiredSize().Width << "x"
                                                    << outer->DesiredSize().Height;
    }
}

TEST(XamlLayout, CanvasBorderAndTextBlock)
{
    auto canvas = std::make_shared<Canvas>();
    auto child = Fixed(30, 40);
    Canvas::SetLeft(child, 12);
    Canvas::SetTop(child, 7);
    auto border = std::make_shared<Border>();
    border->BorderThickness(Thickness(2));
    border->Padding(Thickness(3, 4, 3, 4));
    auto text = std::make_shared<TextBlock>(QStringLiteral("one two three four five six seven"));
    text->TextWrapping(TextWrapping::Wrap);
    // A fixed line height makes the text's height independent of the font. The number of lines
    // does depend on it, so the test asks for at least three and derives the heights from the
    // actual count.
    text->LineHeight(20);
    text->Width(60);
    border->Child(text);
    Canvas::SetLeft(border, 100);
    canvas->Children().Append(child);
    canvas->Children().Append(border);
    LayOut(canvas);
    EXPECT_EQ(RelativeTo(child, canvas), (Rect{12, 7, 30, 40}));
    EXPECT_GE(text->LineCount(), 3);
    EXPECT_EQ(text->ActualHeight(), 20.0 * text->LineCount());
    // The text starts inside border and padding: 100 + 2 + 3 = 105 across and 2 + 4 = 6 down. The
    // border's width adds both sides to the text: 60 + 6 + 4 = 70.
    EXPECT_EQ(RelativeTo(text, canvas), (Rect{105, 6, 60, 20.0 * text->LineCount()}));
    EXPECT_EQ(border->ActualWidth(), 70);

    // Unbounded width keeps the text on one line.
    auto single = std::make_shared<TextBlock>(QStringLiteral("one two three four five six seven"));
    single->TextWrapping(TextWrapping::Wrap);
    // Wrapping is switched on here too; with infinite width there is no edge to break at.
    single->Measure({Infinity, Infinity});
    EXPECT_EQ(single->LineCount(), 1);
}

TEST(XamlLayout, ChangesDuringMeasureSettleWithinTheLimit)
{
    // A panel that adds a child the first time it is measured, and one that never settles.
    class Growing : public StackPanel {
    public:
        int measures = 0;
        bool restless = false;

    protected:
        Size MeasureOverride(Size available) override
        {
            ++measures;
            // The guard lets the panel settle: the child is added in the first measure only, and
            // later passes find nothing new to do. Adding it before the base call also puts it
            // among the children that call measures.
            if (measures == 1)
                Children().Append(Fixed(10, 10));
            // The counter rises with each measure, so the width is a new value every time and each
            // pass invalidates the one before.
            if (restless)
                Width(measures);  // changes its own size every time
            return StackPanel::MeasureOverride(available);
        }
    };
    auto settling = std::make_shared<Growing>();
    settling->UpdateLayout();
    EXPECT_EQ(settling->DesiredSize(), (Size{10, 10}));
    EXPECT_TRUE(settling->IsMeasureValid());

    auto restless = std::make_shared<Growing>();
    restless->restless = true;
    // Run has to give up and report false instead of looping. The bound on the counter allows one
    // measure more than the permitted number of passes.
    EXPECT_FALSE(LayoutPass::Run(*restless, {0, 0, 100, 100}));
    EXPECT_LE(restless->measures, LayoutPass::MaxPasses + 1);
}

TEST(XamlLayout, SizeChangedThenLoadedInTreeOrderWhenTheWindowShows)
{
    // The current window is shared by the whole process, so the test starts from a fresh one and
    // resets it again at the end.
    Window::ResetCurrent();
    auto window = Window::Current();
    window->Resize(300, 200);
    std::vector<std::string> log;
    auto root = std::make_shared<Grid>();
    auto child = Fixed(20, 10);
    root->Children().Append(child);
    // The casts give both pairs the same type, which the braced list needs for its element type to
    // be deduced.
    for (auto [name, e] : {std::pair{"root", std::static_pointer_cast<FrameworkElement>(root)},
                           std::pair{"child", std::static_pointer_cast<FrameworkElement>(child)}}) {
        // A std::string copy for the handlers: they outlive this loop iteration, and adding two
        // string literals with + would not compile.
        std::string n = name;
        e->SizeChanged([&log, n](const InspectablePtr&, const SizeChangedEventArgs& a) {
            log.push_back(n + " size " + std::to_string(int(a.PreviousSize().Width)) + "->" +
                          std::to_string(int(a.NewSize().Width)));
        });
        e->Loaded([&log, n](const InspectablePtr& sender, const RoutedEventArgs&) {
            EXPECT_TRUE(sender);
            log.push_back(n + " loaded");
        });
        e->Unloaded([&log, n](const InspectablePtr&, const RoutedEventArgs&) { log.push_back(n + " unloaded"); });
    }
    window->Content(root);
    window->RunLayoutNow();
    // The layout has already given the elements their sizes, yet nothing is reported. The first
    // SizeChanged therefore still starts from 0 once the window shows.
    EXPECT_TRUE(log.empty()) << "nothing is loaded before the window shows";
    window->Activate();
    // Loading arrives through the event loop, so the test has to spin. It waits for the child
    // because its Loaded is the last entry expected in the log.
    ASSERT_TRUE(testsupport::SpinUntil([&] { return child->IsLoaded(); }));
    EXPECT_EQ(log, (std::vector<std::string>{"root size 0->300", "child size 0->20", "root loaded", "child loaded"}));
    EXPECT_EQ(root->ActualWidth(), 300);

    log.clear();
    window->Resize(320, 200);
    ASSERT_TRUE(testsupport::SpinUntil([&] { return root->ActualWidth() == 320; }));
    // The child has a fixed width of 20 and stays silent; only the root follows the window.
    EXPECT_EQ(log, (std::vector<std::string>{"root size 300->320"}));

    log.clear();
    root->Children().Remove(child);
    // Unloaded is raised during the removal itself, with no spinning or layout in between.
    EXPECT_EQ(log, (std::vector<std::string>{"child unloaded"}));
    EXPECT_FALSE(child->IsLoaded());
    window->Content(nullptr);
    Window::ResetCurrent();
}

TEST(XamlLayout, UnloadedElementsThatRejoinAreLoadedAgain)
{
    Window::ResetCurrent();
    auto window = Window::Current();
    window->Activate();
    auto root = std::make_shared<StackPanel>();
    window->Content(root);
    auto child = Fixed(5, 5);
    int loaded = 0, unloaded = 0;
    child->Loaded([&](const InspectablePtr&, const RoutedEventArgs&) { ++loaded; });
    child->Unloaded([&](const InspectablePtr&, const RoutedEventArgs&) { ++unloaded; });
    root->Children().Append(child);
    // The window is already active, so a synchronous layout is enough to deliver Loaded, without
    // waiting for the event loop.
    child->UpdateLayout();
    EXPECT_EQ(loaded, 1);
    root->Children().Clear();
    // The child leaves and returns with no layout in between. The two steps must not cancel out:
    // the removal counts as an unload and the next layout as a second load.
    root->Children().Append(child);
    child->UpdateLayout();
    EXPECT_EQ(loaded, 2);
    EXPECT_EQ(unloaded, 1);
    EXPECT_EQ(WindowRectOf(child).Width, 5);
    // Taking the content out unloads the child along with its parent. This happens while the
    // counters captured by reference still exist.
    window->Content(nullptr);
    EXPECT_EQ(unloaded, 2);
    Window::ResetCurrent();
}
