// Viewbox: the child's natural size scaled by each stretch and direction, centred, with input
// and coordinates going through the same scale; screenshots light and dark.
#include "platform/xaml/Application.h"
#include "platform/xaml/controls/Panel.h"
#include "platform/xaml/controls/TextBlock.h"
#include "platform/xaml/controls/Viewbox.h"
#include "tests/support/UiTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <gtest/gtest.h>

using namespace platform::xaml;
using namespace platform::xaml::controls;
using media::Stretch;
using media::StretchDirection;

namespace {

// The explicit size fixes the child's natural size without any content, so the expected scales can
// be worked out by hand.
std::shared_ptr<Border> Box(double w, double h)
{
    auto b = std::make_shared<Border>();
    b->Width(w);
    b->Height(h);
    return b;
}

} // namespace

TEST(Viewbox, ScalesTheChildByItsStretch)
{
    struct Case {
        const char* name;
        Stretch stretch;
        StretchDirection direction;
        double childW, childH;
        Size scale;
        Point childOrigin; // where the child's corner lands in the 200 x 100 viewbox
    };
    // Uniform takes the smaller ratio: min(200/50, 100/50) = 2 makes the child 100 x 100 and
    // leaves (200 - 100) / 2 = 50 on its left. UniformToFill takes the larger, 4, so the 200 x 200
    // child overhangs and its top lies at (100 - 200) / 2 = -50. The direction then limits the
    // factor: for 400 x 100 the uniform ratio is 0.5, which UpOnly raises to 1, putting the left
    // edge at (200 - 400) / 2 = -100.
    const Case cases[] = {
        {"uniform grows to the short side", Stretch::Uniform, StretchDirection::Both, 50, 50, {2, 2}, {50, 0}},
        {"fill grows each side", Stretch::Fill, StretchDirection::Both, 50, 50, {4, 2}, {0, 0}},
        {"uniform to fill grows to the long side", Stretch::UniformToFill, StretchDirection::Both, 50, 50, {4, 4}, {0, -50}},
        {"none keeps the size, centred", Stretch::None, StretchDirection::Both, 50, 50, {1, 1}, {75, 25}},
        {"down only never grows", Stretch::Uniform, StretchDirection::DownOnly, 50, 50, {1, 1}, {75, 25}},
        {"down only shrinks", Stretch::Uniform, StretchDirection::DownOnly, 400, 100, {0.5, 0.5}, {0, 25}},
        {"up only never shrinks", Stretch::Uniform, StretchDirection::UpOnly, 400, 100, {1, 1}, {-100, 0}},
    };
    for (const auto& c : cases) {
        auto viewbox = std::make_shared<Viewbox>();
        viewbox->Stretch(c.stretch);
        viewbox->StretchDirection(c.direction);
        auto child = Box(c.childW, c.childH);
        viewbox->Child(child);
        ASSERT_TRUE(LayoutPass::Run(*viewbox, {0, 0, 200, 100})) << c.name;
        EXPECT_EQ(viewbox->Scale(), c.scale) << c.name;
        // The mapped corner carries both the scale and the centring offset, so this checks the
        // child's place as well as its factor.
        const Point corner = child->TransformToVisual(viewbox).TransformPoint({0, 0});
        EXPECT_NEAR(corner.X, c.childOrigin.X, 1e-9) << c.name;
        EXPECT_NEAR(corner.Y, c.childOrigin.Y, 1e-9) << c.name;
        EXPECT_DOUBLE_EQ(child->ActualWidth(), c.childW) << "the child keeps its natural size: " << c.name;
    }
}

TEST(Viewbox, AsksForTheScaledSize)
{
    auto viewbox = std::make_shared<Viewbox>();
    viewbox->Child(Box(40, 20));
    // min(100/40, 100/20) = 2.5, so 40 x 20 becomes 100 x 50.
    viewbox->Measure({100, 100});
    EXPECT_EQ(viewbox->DesiredSize(), (Size{100, 50}));
    // An infinite side gives no usable ratio, so the factor has to stay at 1.
    viewbox->Measure({Infinity, Infinity});
    EXPECT_EQ(viewbox->DesiredSize(), (Size{40, 20})) << "unbounded: the natural size";
    auto empty = std::make_shared<Viewbox>();
    empty->Measure({100, 100});
    EXPECT_EQ(empty->DesiredSize(), (Size{0, 0}));
    // A new child replaces the old one.
    auto second = Box(10, 10);
    // A square child tells the two apart: its factor is 10 and it asks for 100 x 100, where the
    // earlier child would still give 100 x 50.
    viewbox->Child(second);
    viewbox->Measure({100, 100});
    EXPECT_EQ(viewbox->DesiredSize(), (Size{100, 100}));
    // One element sits between the viewbox and its child in the visual tree, hence the two steps
    // up.
    EXPECT_EQ(second->VisualParent()->VisualParent(), viewbox.get());
}

class ViewboxWindowTest : public testsupport::WindowTest {};

TEST_F(ViewboxWindowTest, HitTestsThroughTheScaleAndScreenshots)
{
    window->Resize(480, 240);
    auto viewbox = std::make_shared<Viewbox>();
    auto text = std::make_shared<TextBlock>(QStringLiteral("Calvane"));
    viewbox->Child(text);
    std::static_pointer_cast<Grid>(window->Content())->Children().Append(viewbox);
    // Layout results mean nothing until the window has its new width and the viewbox is shown, so
    // wait for both.
    ASSERT_TRUE(testsupport::SpinUntil([&] { return window->Bounds().Width == 480 && viewbox->IsShown(); }));
    window->RunLayoutNow();
    // Only lower bounds are checked here and below, because the text's natural size depends on the
    // font.
    EXPECT_GT(viewbox->Scale().Width, 4);
    const Rect bounds = text->BoundsInWindow();
    EXPECT_GT(bounds.Width, 400);
    EXPECT_EQ(UIElement::HitTest(window->Content(), {bounds.X + bounds.Width / 2, bounds.Y + bounds.Height / 2}), UIElementPtr(text));
    const QString folder = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../screenshots/uikit"));
    QDir().mkpath(folder);
    for (const auto theme : {ApplicationTheme::Light, ApplicationTheme::Dark}) {
        Application::Current()->RequestedTheme(theme);
        window->RunLayoutNow();
        ASSERT_TRUE(window->Screenshot(QDir(folder).absoluteFilePath(
            theme == ApplicationTheme::Dark ? QStringLiteral("viewbox_dark.png") : QStringLiteral("viewbox_light.png"))));
    }
    // The theme is set on the application, not the window, so Dark would otherwise carry over to
    // later tests in this process.
    Application::Current()->RequestedTheme(ApplicationTheme::Light);
}
