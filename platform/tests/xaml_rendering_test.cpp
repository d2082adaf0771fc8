// The painting host: render transforms and clips in coordinates and hit tests, pointer capture,
// size changes and Loaded for any number of elements, theme changes and brush changes repainting
// the window, all on a shown window driven by Qt events.
#include "platform/xaml/Application.h"
#include "platform/xaml/Window.h"
#include "platform/xaml/controls/Button.h"
#include "platform/xaml/controls/ComboBox.h"
#include "platform/xaml/controls/ToggleSwitch.h"
#include "platform/xaml/controls/Panel.h"
#include "platform/xaml/controls/TextBlock.h"
#include "platform/xaml/media/Transform.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UiTestSupport.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QTest>
#include <gtest/gtest.h>
#include <cmath>

using namespace platform;
using namespace platform::xaml;
using namespace platform::xaml::controls;
using namespace platform::xaml::media;

namespace {

// Makes an element at a fixed place. The position is an attached Canvas property, so it takes
// effect only when the box is added to a Canvas; width and height are fixed so that layout can't
// alter the numbers the tests rely on.
std::shared_ptr<Border> Box(double x, double y, double w, double h)
{
    auto b = std::make_shared<Border>();
    b->Width(w);
    b->Height(h);
    Canvas::SetLeft(b, x);
    Canvas::SetTop(b, y);
    return b;
}

// Fully opaque, so the colour read back from a screenshot is exactly the one given.
std::shared_ptr<SolidColorBrush> Solid(uint8_t r, uint8_t g, uint8_t b)
{
    return std::make_shared<SolidColorBrush>(ui::Color{255, r, g, b});
}

// Makes a Canvas the window's content. As it starts at the window's corner, one pair of numbers
// serves as canvas position, window position for hit tests and pixel in a screenshot.
class RenderingTest : public testsupport::WindowTest {
protected:
    std::shared_ptr<Canvas> canvas = std::make_shared<Canvas>();
    void SetUp() override
    {
        // The base comes first: it provides the window the next lines use.
        WindowTest::SetUp();
        window->Content(canvas);
        window->RunLayoutNow();
    }
    // Goes through a file: the window is saved as a PNG and read back for its pixels. The check is
    // an EXPECT because an ASSERT can't be used in a function that returns a value.
    QImage Shot(const char* name)
    {
        const QString path = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QString::fromLatin1(name));
        EXPECT_TRUE(window->Screenshot(path));
        return QImage(path);
    }
};

// Rotations go through sine and cosine, which don't give exact zeros at 90 degrees, so points are
// compared with a small tolerance.
bool Near(Point a, Point b) { return std::abs(a.X - b.X) < 1e-6 && std::abs(a.Y - b.Y) < 1e-6; }

} // namespace

TEST_F(RenderingTest, RenderTransformsMoveCoordinatesAndHitTests)
{
    auto box = Box(100, 50, 40, 20);
    canvas->Children().Append(box);
    window->RunLayoutNow();
    // The box starts at (100, 50) and is 40 by 20. Scaled by 2 and 3 about its centre (120, 60),
    // the corner 20 left and 10 above lands 40 left and 30 above, at (80, 30). Rotated by 90
    // degrees, local (10, 0) points down and lands at (100, 60). The composite scales before it
    // moves: 10 * 2 + 5 = 25, so x is 125.
    const struct {
        const char* name;
        TransformPtr transform;
        // A fraction of the box's size: {0.5, 0.5} is the centre and {} the top-left corner.
        Point origin;
        Point local;     // a point of the box
        Point expected;  // where it lands in the window
    } cases[] = {
        {"none", nullptr, {}, {0, 0}, {100, 50}},
        {"translate", [] { auto t = std::make_shared<TranslateTransform>(); t->X(10); t->Y(-5); return t; }(), {}, {0, 0}, {110, 45}},
        {"scale about the centre", [] { auto t = std::make_shared<ScaleTransform>(); t->ScaleX(2); t->ScaleY(3); return t; }(),
         {0.5, 0.5}, {0, 0}, {80, 30}},
        {"rotate 90", [] { auto t = std::make_shared<RotateTransform>(); t->Angle(90); return t; }(), {}, {10, 0}, {100, 60}},
        {"composite", [] { auto t = std::make_shared<CompositeTransform>(); t->ScaleX(2); t->TranslateX(5); return t; }(),
         {}, {10, 10}, {125, 60}},
        {"matrix", [] { auto t = std::make_shared<MatrixTransform>(); t->Matrix({1, 0, 0, 1, 7, 8}); return t; }(), {}, {1, 1}, {108, 59}},
        {"group: scale then move", [] {
             auto g = std::make_shared<TransformGroup>();
             auto s = std::make_shared<ScaleTransform>();
             s->ScaleX(2);
             auto t = std::make_shared<TranslateTransform>();
             t->X(3);
             // The order of appending is the order of applying: 10 * 2 + 3 = 23 gives x = 123. The
             // other way round it would be (10 + 3) * 2 = 26.
             g->Append(s);
             g->Append(t);
             return g;
         }(), {}, {10, 0}, {123, 50}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        box->RenderTransform(c.transform);
        // Set anew for each case, otherwise the centre used by the scale case would carry over to
        // the rotation. No layout pass follows, as render transforms act after layout.
        box->RenderTransformOrigin(c.origin);
        // A null target means the window, so the result includes the box's canvas position as well
        // as its transform.
        const Point p = box->TransformToVisual(nullptr).TransformPoint(c.local);
        EXPECT_TRUE(Near(p, c.expected)) << p.X << "," << p.Y;
        // And back: the window point just inside that local point hits the box.
        const Point inside = box->TransformToVisual(nullptr).TransformPoint({c.local.X + 0.5, c.local.Y + 0.5});
        EXPECT_EQ(UIElement::HitTest(canvas, inside), UIElementPtr(box));
        // Works only for transforms that can be undone; none of the cases scales to zero.
        const Point back = box->TransformToVisual(nullptr).Inverse().TransformPoint(c.expected);
        EXPECT_TRUE(Near(back, c.local));
    }
    // Rotated by 90 degrees, the box covers x 80..100, y 50..90: hit there, not where it was.
    box->RenderTransformOrigin({});
    auto rotate = std::make_shared<RotateTransform>();
    rotate->Angle(90);
    box->RenderTransform(rotate);
    // Relative to the corner (100, 50) this point is (-10, 30), which the rotation brings back to
    // local (30, 10), inside the 40 by 20 box.
    EXPECT_EQ(UIElement::HitTest(canvas, {90, 80}), UIElementPtr(box));
    // Local (30, 5) of the box without rotation, now empty.
    EXPECT_NE(UIElement::HitTest(canvas, {130, 55}), UIElementPtr(box));
    // Changing the transform's numbers moves the box at once.
    rotate->Angle(0);
    EXPECT_EQ(UIElement::HitTest(canvas, {130, 55}), UIElementPtr(box));
}

TEST_F(RenderingTest, ClipsLimitPaintingAndHitTesting)
{
    auto outer = Box(10, 10, 100, 100);
    outer->Background(Solid(200, 0, 0));
    // The clip is given in the element's own coordinates. The box starts at x = 10, so it leaves
    // window x 10 to 60: 30 is inside, while 90 is cut off although the box itself reaches to 110.
    outer->Clip(std::make_shared<RectangleGeometry>(Rect{0, 0, 50, 100}));
    auto inner = std::make_shared<Border>();
    inner->Background(Solid(0, 0, 200));
    // The inner border has no size of its own and fills the outer one, so without the clip it
    // would cover both tested points.
    outer->Child(inner);
    canvas->Children().Append(outer);
    window->RunLayoutNow();
    EXPECT_EQ(UIElement::HitTest(canvas, {30, 30}), UIElementPtr(inner));
    EXPECT_NE(UIElement::HitTest(canvas, {90, 30}), UIElementPtr(inner)) << "clipped away";
    const QImage image = Shot("xaml_clip.png");
    EXPECT_EQ(image.pixelColor(30, 30), QColor(0, 0, 200));
    EXPECT_NE(image.pixelColor(90, 30), QColor(0, 0, 200));

    // An element arranged smaller than it needs is cut at its slot.
    auto grid = std::make_shared<Grid>();
    // The text needs more than the 30 pixels of its column. With the grid at x = 200 its slot ends
    // at 230, so x = 210 hits the text and x = 260 doesn't.
    grid->AddColumn(GridLength::Pixels(30));
    grid->Width(30);
    grid->Height(20);
    auto wide = std::make_shared<TextBlock>(QStringLiteral("A rather long line of text"));
    grid->Children().Append(wide);
    Canvas::SetLeft(grid, 200);
    Canvas::SetTop(grid, 200);
    canvas->Children().Append(grid);
    window->RunLayoutNow();
    // The layout clip has a value here because the text was given less room than it asked for.
    ASSERT_TRUE(wide->LayoutClip().has_value());
    EXPECT_EQ(UIElement::HitTest(canvas, {210, 205}), UIElementPtr(wide));
    EXPECT_NE(UIElement::HitTest(canvas, {260, 205}), UIElementPtr(wide));

    // Opacity zero paints nothing and is not hit.
    outer->Opacity(0);
    window->RunLayoutNow();
    EXPECT_EQ(UIElement::HitTest(canvas, {30, 30}), UIElementPtr(canvas));
    EXPECT_NE(Shot("xaml_clip_transparent.png").pixelColor(30, 30), QColor(0, 0, 200));
}

TEST_F(RenderingTest, ACapturedPointerKeepsComingUntilReleased)
{
    // The boxes leave a gap and don't overlap, so x = 250 lies over b alone; only a capture can
    // bring that move to a.
    auto a = Box(0, 0, 100, 100);
    auto b = Box(200, 0, 100, 100);
    canvas->Children().Append(a);
    canvas->Children().Append(b);
    window->RunLayoutNow();
    std::vector<std::string> log;
    a->PointerPressed([&](const InspectablePtr&, input::PointerRoutedEventArgs& e) {
        EXPECT_EQ(e.Pointer().PointerDeviceType(), input::PointerDeviceType::Mouse);
        // Captured while the press is being handled, so the very next move already goes to a.
        EXPECT_TRUE(a->CapturePointer(e.Pointer()));
        log.push_back("a pressed");
    });
    a->PointerMoved([&](const InspectablePtr&, input::PointerRoutedEventArgs& e) {
        // Positions are given relative to a and aren't limited to its box, so 250 arrives although
        // a is only 100 wide.
        log.push_back("a moved " + std::to_string(int(e.GetCurrentPoint(a).Position.X)));
    });
    b->PointerMoved([&](const InspectablePtr&, input::PointerRoutedEventArgs&) { log.push_back("b moved"); });
    a->PointerReleased([&](const InspectablePtr&, input::PointerRoutedEventArgs&) { log.push_back("a released"); });
    a->PointerCaptureLost([&](const InspectablePtr&, input::PointerRoutedEventArgs&) { log.push_back("a lost"); });
    // The mouse events go to the Qt widget that does the painting, found by position, so they take
    // the same way as real input.
    QWidget* surface = window->HostWidget()->childAt(QPoint(50, 50));
    ASSERT_TRUE(surface);
    QTest::mousePress(surface, Qt::LeftButton, {}, QPoint(50, 50));
    // The capture is looked up by pointer number; 1 is the one the mouse has here.
    EXPECT_EQ(UIElement::CapturedElement(1), UIElementPtr(a));
    QTest::mouseMove(surface, QPoint(250, 50));
    QTest::mouseRelease(surface, Qt::LeftButton, {}, QPoint(250, 50));
    EXPECT_EQ(UIElement::CapturedElement(1), nullptr);
    QTest::mouseMove(surface, QPoint(260, 50));
    // b is missing for the move to 250, which went to a alone, and hears only of the one after the
    // release. The release reaches a before the news that the capture is gone.
    EXPECT_EQ(log, (std::vector<std::string>{"a pressed", "a moved 250", "a released", "a lost", "b moved"}));

    // Capturing elsewhere takes it from the holder, which hears of it.
    log.clear();
    // Two default pointers stand for the same pointer, so b's capture takes over from a. No mouse
    // event is involved and the log holds nothing but the loss.
    EXPECT_TRUE(a->CapturePointer(input::Pointer()));
    EXPECT_TRUE(b->CapturePointer(input::Pointer()));
    EXPECT_EQ(log, (std::vector<std::string>{"a lost"}));
    b->ReleasePointerCaptures();
    EXPECT_TRUE(b->PointerCaptures().empty());
}

TEST_F(RenderingTest, EverySizeChangeAndLoadedArrivesForManyElements)
{
    // More elements than a capped or front-erased queue could ever carry.
    auto panel = std::make_shared<StackPanel>();
    constexpr int count = 25000;
    // Compared with the exact number of rows below, so an event sent twice fails the test just as
    // a lost one does.
    int sizes = 0, loads = 0;
    for (int i = 0; i < count; ++i) {
        auto row = std::make_shared<Border>();
        // Gives each row a size other than zero, so that its first layout is a size change. The
        // rows are 50000 pixels high together, far more than the window shows.
        row->Height(2);
        row->SizeChanged([&](const InspectablePtr&, const SizeChangedEventArgs&) { ++sizes; });
        row->Loaded([&](const InspectablePtr&, const RoutedEventArgs&) { ++loads; });
        panel->Children().Append(row);
    }
    canvas->Children().Append(panel);
    // One call has to deliver all the events: the counts are read right after it, without running
    // the event loop.
    window->RunLayoutNow();
    EXPECT_EQ(sizes, count);
    EXPECT_EQ(loads, count);
    // The handlers refer to the local counters while the canvas belongs to the fixture, so the
    // rows leave before the counters do.
    canvas->Children().Clear();
}

TEST_F(RenderingTest, AThemeChangeAndABrushChangeRepaintTheWindow)
{
    auto button = std::make_shared<Button>();
    button->Content(QStringLiteral("Paint"));
    Canvas::SetLeft(button, 20);
    Canvas::SetTop(button, 20);
    // Covers x 200 to 240 and y 20 to 60, which puts the pixel read at (220, 40) in its middle.
    auto swatch = Box(200, 20, 40, 40);
    auto brush = Solid(10, 200, 10);
    swatch->Background(brush);
    canvas->Children().Append(button);
    canvas->Children().Append(swatch);
    window->RunLayoutNow();
    const QImage light = Shot("xaml_theme_before.png");
    EXPECT_EQ(light.pixelColor(220, 40), QColor(10, 200, 10));
    Application::Current()->RequestedTheme(ApplicationTheme::Dark);
    // No layout pass is asked for in between: changing the theme has to be enough for a new
    // picture.
    const QImage dark = Shot("xaml_theme_after.png");
    // Back to light for the tests that follow. The dark picture is already in memory, so it can
    // still be compared.
    Application::Current()->RequestedTheme(ApplicationTheme::Light);
    // The button's face (a few pixels in from its corner) follows the theme.
    EXPECT_LT(dark.pixelColor(26, 26).lightness(), 100);
    EXPECT_GT(light.pixelColor(26, 26).lightness(), 200);
    // A brush told a new colour repaints what uses it.
    brush->Color(ui::Color{255, 200, 10, 10});
    window->RunLayoutNow();
    EXPECT_EQ(Shot("xaml_brush_after.png").pixelColor(220, 40), QColor(200, 10, 10));
}

namespace {

// Walks the tree depth first and appends each interface before its children; the starting one
// isn't added. A null start adds nothing and null children are passed over. The pointers belong to
// Qt's accessibility layer and must not be deleted.
void Collect(QAccessibleInterface* iface, std::vector<QAccessibleInterface*>& out)
{
    for (int i = 0; iface && i < iface->childCount(); ++i) {
        QAccessibleInterface* c = iface->child(i);
        if (!c)
            continue;
        out.push_back(c);
        Collect(c, out);
    }
}

// Both role and name have to match exactly. Returns the first match in tree order, or null, which
// the test also uses to show that something is absent.
QAccessibleInterface* Find(const std::vector<QAccessibleInterface*>& all, QAccessible::Role role, const QString& name)
{
    for (auto* i : all)
        if (i->role() == role && i->text(QAccessible::Name) == name)
            return i;
    return nullptr;
}

} // namespace

TEST_F(RenderingTest, PaintedControlsAreVisibleToAssistiveTechnology)
{
    auto panel = std::make_shared<StackPanel>();
    auto button = std::make_shared<Button>();
    button->Content(QStringLiteral("Extract"));
    int clicks = 0;
    button->Click([&](const InspectablePtr&, const RoutedEventArgs&) { ++clicks; });
    auto check = std::make_shared<CheckBox>();
    check->Content(QStringLiteral("Keep paths"));
    check->IsChecked(true);
    auto toggle = std::make_shared<ToggleSwitch>();
    // The header serves as the switch's accessible name, by which it is looked up below.
    toggle->Header(QStringLiteral("Encrypt"));
    auto text = std::make_shared<TextBlock>(QStringLiteral("Where to?"));
    auto disabled = std::make_shared<Button>();
    disabled->Content(QStringLiteral("Later"));
    disabled->IsEnabled(false);
    auto field = std::make_shared<TextBox>();
    for (const UIElementPtr& e : std::vector<UIElementPtr>{button, check, toggle, text, disabled, field})
        panel->Children().Append(e);
    canvas->Children().Append(panel);
    window->RunLayoutNow();

    // Starts at the widget that paints the panel; the painted controls have no widgets of their
    // own and appear as children of its interface.
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(window->SurfaceFor(*panel));
    ASSERT_TRUE(root);
    std::vector<QAccessibleInterface*> all;
    Collect(root, all);
    auto* b = Find(all, QAccessible::PushButton, QStringLiteral("Extract"));
    auto* c = Find(all, QAccessible::CheckBox, QStringLiteral("Keep paths"));
    // A toggle switch reports itself as a check box, so only its name tells it from the real one.
    auto* t = Find(all, QAccessible::CheckBox, QStringLiteral("Encrypt"));
    auto* label = Find(all, QAccessible::StaticText, QStringLiteral("Where to?"));
    auto* off = Find(all, QAccessible::PushButton, QStringLiteral("Later"));
    // Stops here if one is missing, as all of them are dereferenced further down.
    ASSERT_TRUE(b && c && t && label && off);
    EXPECT_TRUE(Find(all, QAccessible::EditableText, QString())) << "the text field's widget is there too";
    // The stack panel between the two adds no level of its own.
    EXPECT_EQ(b->parent(), root);
    EXPECT_TRUE(b->state().focusable);
    EXPECT_FALSE(b->state().focused);
    EXPECT_TRUE(off->state().disabled);
    EXPECT_TRUE(c->state().checked);
    EXPECT_FALSE(t->state().checked);
    const Rect bounds = button->BoundsInWindow();
    // Both sides cut fractions in the same way. The accessible rectangle is in screen coordinates,
    // so the position in the window has to be mapped before the corners compare.
    EXPECT_EQ(b->rect().size(), QSize(int(bounds.Width), int(bounds.Height)));
    EXPECT_EQ(b->rect().topLeft(), window->HostWidget()->mapToGlobal(QPoint(int(bounds.X), int(bounds.Y))));

    ASSERT_TRUE(button->Focus(FocusState::Keyboard));
    // The interface fetched earlier is asked again and not looked up anew: it reports the
    // element's present state.
    EXPECT_TRUE(b->state().focused);
    // Pressing through accessibility has to raise the same Click as the mouse would, exactly once.
    b->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(clicks, 1);
    t->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(toggle->IsOn());
    EXPECT_TRUE(t->state().checked);
    c->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    // Compared as a QVariant because a check box has a third, null state, which is not the same as
    // false.
    EXPECT_EQ(check->IsChecked(), QVariant(false));
    // A collapsed element leaves the tree assistive technology sees.
    text->Visibility(Visibility::Collapsed);
    window->RunLayoutNow();
    // Collect only appends, so without this the text found earlier would still be in the list.
    all.clear();
    Collect(root, all);
    EXPECT_FALSE(Find(all, QAccessible::StaticText, QStringLiteral("Where to?")));
}

// Apart from one background pixel per theme, the pictures are not compared; the test asserts that
// they can be made and saved.
TEST_F(RenderingTest, ControlsScreenshotsInLightAndDark)
{
    auto panel = std::make_shared<StackPanel>();
    panel->Spacing(10);
    // Leaves the window's corner free of controls, so the pixel read at (2, 2) below is page
    // background.
    panel->Margin(Thickness(20));
    // Lays the given elements side by side and adds them to the page as its next line.
    auto row = [&](std::vector<UIElementPtr> items) {
        auto r = std::make_shared<StackPanel>();
        r->Orientation(Orientation::Horizontal);
        r->Spacing(12);
        for (auto& i : items)
            r->Children().Append(i);
        panel->Children().Append(r);
    };
    auto title = std::make_shared<TextBlock>(QStringLiteral("Painted controls"));
    title->FontSize(20);
    title->FontWeight(FontWeight::SemiBold);
    panel->Children().Append(title);
    auto plain = std::make_shared<Button>();
    plain->Content(QStringLiteral("Cancel"));
    auto accent = std::make_shared<Button>();
    accent->Content(QStringLiteral("Extract"));
    accent->IsAccent(true);
    auto off = std::make_shared<Button>();
    off->Content(QStringLiteral("Disabled"));
    off->IsEnabled(false);
    auto focused = std::make_shared<Button>();
    focused->Content(QStringLiteral("Keyboard focus"));
    row({plain, accent, off, focused});
    auto on = std::make_shared<CheckBox>();
    on->Content(QStringLiteral("Checked"));
    on->IsChecked(true);
    auto unchecked = std::make_shared<CheckBox>();
    unchecked->Content(QStringLiteral("Unchecked"));
    auto mixed = std::make_shared<CheckBox>();
    mixed->Content(QStringLiteral("Indeterminate"));
    // A null QVariant is the indeterminate state, neither true nor false.
    mixed->IsChecked(QVariant());
    row({on, unchecked, mixed});
    auto toggleOn = std::make_shared<ToggleSwitch>();
    toggleOn->Header(QStringLiteral("Encrypt names"));
    toggleOn->IsOn(true);
    auto toggleOff = std::make_shared<ToggleSwitch>();
    toggleOff->Header(QStringLiteral("Solid archive"));
    row({toggleOn, toggleOff});
    auto combo = std::make_shared<ComboBox>();
    combo->ItemsSource(QStringList{"Store", "Fastest", "Normal", "Maximum"});
    // Counted from zero, so this is "Normal". The next box gets no selection and has its
    // placeholder to show.
    combo->SelectedIndex(2);
    auto placeholder = std::make_shared<ComboBox>();
    placeholder->ItemsSource(QStringList{"Zip", "7z"});
    placeholder->PlaceholderText(QStringLiteral("Choose a format"));
    auto field = std::make_shared<TextBox>();
    field->PlaceholderText(QStringLiteral("Archive name"));
    field->Width(200);
    row({combo, placeholder, field});
    auto rotated = std::make_shared<Border>();
    rotated->Width(80);
    rotated->Height(30);
    rotated->CornerRadius(4);
    rotated->Background(Solid(0, 120, 200));
    auto spin = std::make_shared<RotateTransform>();
    spin->Angle(12);
    rotated->RenderTransform(spin);
    rotated->RenderTransformOrigin({0.5, 0.5});
    auto faded = std::make_shared<TextBlock>(QStringLiteral("Half transparent text"));
    faded->Opacity(0.5);
    row({rotated, faded});
    // Replaces the fixture's canvas, so the controls are laid out by the panel over the whole
    // window.
    window->Content(panel);
    window->RunLayoutNow();
    // Keyboard focus, unlike focus by pointer, is the kind that draws the focus frame, which
    // belongs in the pictures.
    ASSERT_TRUE(focused->Focus(FocusState::Keyboard));
    const QString folder = QCoreApplication::applicationDirPath();
    // Dark comes last and stays on after the loop; the open combo box below is pictured in it, as
    // its file name says.
    for (const auto& [theme, name] : {std::pair{ApplicationTheme::Light, "light"}, std::pair{ApplicationTheme::Dark, "dark"}}) {
        Application::Current()->RequestedTheme(theme);
        const QString path = QDir(folder).absoluteFilePath(QStringLiteral("xaml_controls_%1.png").arg(QLatin1String(name)));
        ASSERT_TRUE(window->Screenshot(path));
        const QImage image(path);
        ASSERT_FALSE(image.isNull());
        // The page background follows the theme.
        EXPECT_EQ(image.pixelColor(2, 2).lightness() > 128, theme == ApplicationTheme::Light);
    }
    combo->IsDropDownOpen(true);
    // Gives the opened list its layout before the picture is taken.
    window->RunLayoutNow();
    ASSERT_TRUE(window->Screenshot(QDir(folder).absoluteFilePath(QStringLiteral("xaml_combo_open_dark.png"))));
    combo->IsDropDownOpen(false);
    Application::Current()->RequestedTheme(ApplicationTheme::Light);
}
