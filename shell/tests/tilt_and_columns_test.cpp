// The tilt effect's angles for points across an element and its life through press, moves out
// and in, release and the spring-back; rich text flowing into two and three columns, columns
// given back when fewer are needed, no loop without a width limit or with a tiny height, and
// screenshots of a page of text in three columns, light and dark.
#include "shell/RichTextColumns.h"
#include "shell/TiltEffect.h"

#include "platform/xaml/Application.h"
#include "platform/xaml/UiClock.h"
#include "platform/xaml/controls/Panel.h"
#include "platform/xaml/controls/ScrollViewer.h"
#include "platform/xaml/media/Projection.h"
#include "tests/support/UiTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QTest>
#include <gtest/gtest.h>
#include <cmath>

using namespace platform;
using namespace platform::xaml;
using namespace platform::xaml::controls;
using namespace platform::xaml::documents;
using namespace std::chrono_literals;
using shell::RichTextColumns;
using shell::TiltEffect;

namespace {

constexpr double kCorner = 0.3 * 180 / M_PI / 2;  // half the largest tilt, in degrees (8.594)

QString ShotPath(const QString& name)
{
    // Relative to the executable and not the working directory, so the pictures land in the same
    // place however the test is started.
    const QString folder = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../screenshots/kit"));
    QDir().mkpath(folder);
    return QDir(folder).absoluteFilePath(name);
}

} // namespace

// ---- Tilt ----

TEST(TiltEffect, AnglesForPointsAcrossAnElement)
{
    // A 200 x 100 element: its centre is (100, 50).
    struct Case {
        // The name goes into each failure message, since the loop runs all cases from the same
        // lines.
        const char* name;
        Point touch;
        double rotationX, rotationY, offsetZ;
    };
    // With dx and dy as the distance from the centre divided by half the size, limited to -1 to 1,
    // the expected values are RotationX = kCorner * dy, RotationY = -kCorner * dx and an offset of
    // -25 * (1 - (|dx| + |dy|) / 2). For (150, 75) both are 0.5, which gives half angles and
    // -12.5; for (50, 50) dx is -0.5 and dy 0, which gives -18.75.
    const Case cases[] = {
        {"centre", {100, 50}, 0, 0, -25},
        {"top-left corner", {0, 0}, -kCorner, kCorner, 0},
        {"top-right corner", {200, 0}, -kCorner, -kCorner, 0},
        {"bottom-left corner", {0, 100}, kCorner, kCorner, 0},
        {"bottom-right corner", {200, 100}, kCorner, -kCorner, 0},
        {"middle of the right side", {200, 50}, 0, -kCorner, -12.5},
        {"middle of the left side", {0, 50}, 0, kCorner, -12.5},
        {"middle of the top", {100, 0}, -kCorner, 0, -12.5},
        {"middle of the bottom", {100, 100}, kCorner, 0, -12.5},
        {"lower right quarter", {150, 75}, kCorner / 2, -kCorner / 2, -12.5},
        {"beyond the corner is the corner", {300, -50}, -kCorner, -kCorner, 0},
        {"a quarter in from the left", {50, 50}, 0, kCorner / 2, -18.75},
    };
    for (const auto& c : cases) {
        // The second argument is the centre, not the size: {100, 50} stands for an element of 200
        // x 100.
        const auto t = TiltEffect::ComputeTilt(c.touch, {100, 50});
        // The result is optional and is dereferenced below, so an empty one has to stop the test
        // here.
        ASSERT_TRUE(t) << c.name;
        EXPECT_NEAR(t->RotationX, c.rotationX, 1e-9) << c.name;
        EXPECT_NEAR(t->RotationY, c.rotationY, 1e-9) << c.name;
        EXPECT_NEAR(t->GlobalOffsetZ, c.offsetZ, 1e-9) << c.name;
    }
    // Ties kCorner to a plain number, since the table is written in terms of it and would
    // otherwise move along with a mistake in the constant.
    EXPECT_NEAR(2 * kCorner, 17.1887, 1e-3);
    // A zero-size element gives not-a-number before clamping: no tilt at all.
    EXPECT_FALSE(TiltEffect::ComputeTilt({0, 0}, {0, 0}));
    // One coordinate that is not a number is enough to give no tilt, even for an element with a
    // real size.
    EXPECT_FALSE(TiltEffect::ComputeTilt({std::nan(""), 3}, {100, 50}));
}

namespace {

// Elements stand at exact places on a canvas and time moves only when a test advances the fake
// clock, so the angles at a given moment can be checked without waiting.
class TiltTest : public testsupport::WindowTest {
protected:
    std::shared_ptr<Border> Place(double x, double y, double w = 200, double h = 100)
    {
        auto b = std::make_shared<Border>();
        b->Width(w);
        b->Height(h);
        b->Background(std::make_shared<media::SolidColorBrush>(ui::Color{255, 40, 90, 200}));
        Canvas::SetLeft(b, x);
        Canvas::SetTop(b, y);
        canvas->Children().Append(b);
        // Placed elements can be tilted from the start; tests that need otherwise change that
        // afterwards.
        TiltEffect::SetIsTiltEnabled(b, true);
        // Laid out at once, because At() and the search for the pressed widget depend on the final
        // position.
        window->RunLayoutNow();
        return b;
    }
    void SetUp() override
    {
        testsupport::WindowTest::SetUp();
        canvas = std::make_shared<Canvas>();
        window->Content(canvas);
    }
    void TearDown() override
    {
        // Let any spring-back finish so the next test starts from idle.
        clock->Advance(1s);
        testsupport::WindowTest::TearDown();
    }
    // Turns a point of the element into a window point: (199, 99) in an element placed at (100,
    // 100) becomes (299, 199). Points outside the element are allowed and are used to move off it.
    static QPoint At(const UIElementPtr& e, QPointF local)
    {
        // Positions in the element's own plane, before any tilt.
        return QPointF(e->PositionInWindow().X + local.x(), e->PositionInWindow().Y + local.y()).toPoint();
    }
    // The test events go straight to a widget, so the one under the point has to be found first;
    // childAt gives null where there is no child, and the host itself takes the event then.
    QWidget* Surface(QPoint windowPoint) const
    {
        QWidget* host = window->HostWidget();
        QWidget* w = host->childAt(windowPoint);
        return w ? w : host;
    }
    // The event needs the point in the receiving widget's own coordinates, hence the mapping from
    // the host.
    void Press(QPoint p) { QTest::mousePress(Surface(p), Qt::LeftButton, {}, Surface(p)->mapFrom(window->HostWidget(), p)); }
    void Move(QPoint p) { QTest::mouseMove(Surface(p), Surface(p)->mapFrom(window->HostWidget(), p)); }
    void Release(QPoint p) { QTest::mouseRelease(Surface(p), Qt::LeftButton, {}, Surface(p)->mapFrom(window->HostWidget(), p)); }
    // Null when the element has no projection or one of another kind, so it also serves as the
    // check for "prepared to tilt".
    static std::shared_ptr<media::PlaneProjection> Plane(const UIElementPtr& e)
    {
        return std::dynamic_pointer_cast<media::PlaneProjection>(e->Projection());
    }

    // Must stay above scopedClock: members are initialised in the order they are declared, and
    // that one takes this pointer. Both exist before SetUp and last until after TearDown, so the
    // window's whole life runs on the fake clock.
    std::shared_ptr<FakeUiClock> clock = std::make_shared<FakeUiClock>();
    ScopedUiClock scopedClock{clock};
    std::shared_ptr<Canvas> canvas;
};

} // namespace

TEST_F(TiltTest, PressTiltsAndReleaseSpringsBackThenRestores)
{
    auto b = Place(100, 100);
    // A cache set by the owner makes two things visible: that the tilt uses another object, and
    // that this very object comes back afterwards.
    auto ownCache = std::make_shared<media::BitmapCache>();
    b->CacheMode(ownCache);
    const QPoint p = At(b, {0, 0});
    Press(p);
    auto plane = Plane(b);
    ASSERT_TRUE(plane);
    // The press is on the exact corner, so the angles are the full ones from the table above and
    // the offset is 0.
    EXPECT_NEAR(plane->RotationY(), kCorner, 1e-6);
    EXPECT_NEAR(plane->RotationX(), -kCorner, 1e-6);
    EXPECT_NEAR(plane->GlobalOffsetZ(), 0, 1e-6);
    EXPECT_NE(b->CacheMode(), ownCache) << "a bitmap cache of its own while tilted";
    EXPECT_TRUE(std::dynamic_pointer_cast<media::BitmapCache>(b->CacheMode()));
    EXPECT_TRUE(std::dynamic_pointer_cast<media::TranslateTransform>(b->RenderTransform()));
    EXPECT_EQ(TiltEffect::CurrentTiltElement(), b);
    // The tilt is drawn: the pressed corner goes back, so it shows inside its old place.
    const QPointF corner = b->TransformToWindow().map(QPointF(0, 0));
    EXPECT_GT(corner.x(), 100.0);
    EXPECT_GT(corner.y(), 100.0);

    Release(p);
    // The three steps stand at 150, 250 and 350 ms after the release: still held, on the way back,
    // and finished.
    clock->Advance(150ms);
    EXPECT_NEAR(Plane(b)->RotationY(), kCorner, 1e-6) << "still tilted within the first 200 ms";
    clock->Advance(100ms);
    ASSERT_TRUE(Plane(b));
    EXPECT_LT(std::abs(Plane(b)->RotationY()), kCorner) << "springing back";
    clock->Advance(100ms);
    // Projection and transform are removed and not merely set to zero, since elements with a
    // transform of their own are refused a tilt.
    EXPECT_FALSE(b->Projection());
    EXPECT_FALSE(b->RenderTransform());
    EXPECT_EQ(b->CacheMode(), ownCache);
    // Being the current tilt element therefore does not mean being tilted; the projection tells
    // that.
    EXPECT_EQ(TiltEffect::CurrentTiltElement(), b) << "the last tilted element stays known";
}

TEST_F(TiltTest, MovingOutSpringsBackOnceAndMovingInTiltsAgain)
{
    auto b = Place(100, 100);
    // The last whole pixel inside, not the corner itself. The angles are 0.99 and 0.98 of kCorner,
    // about 8.51 and 8.42 degrees against 8.59, which explains the tolerance of 0.2.
    Press(At(b, {199, 99}));
    ASSERT_TRUE(Plane(b));
    EXPECT_NEAR(Plane(b)->RotationY(), -kCorner, 0.2);
    EXPECT_NEAR(Plane(b)->RotationX(), kCorner, 0.2);
    auto story = TiltEffect::ReturnStoryboard();
    ASSERT_TRUE(story);

    // The element is 200 wide, so x = 260 is outside and starts the return although the button is
    // still down.
    Move(At(b, {260, 100}));
    EXPECT_EQ(story->GetCurrentState(), media::animation::ClockState::Active);
    clock->Advance(100ms);
    Move(At(b, {300, 140})); // further out: the running spring-back is not started again
    // This is 220 ms after leaving the element, past the 200 ms for which the tilt is held; the
    // next step ends at 420 ms, when the return is over.
    clock->Advance(120ms);
    EXPECT_LT(std::abs(Plane(b)->RotationY()), kCorner);
    clock->Advance(200ms);
    ASSERT_TRUE(Plane(b)) << "still pressed: prepared, only flat";
    EXPECT_NEAR(Plane(b)->RotationY(), 0, 1e-6);
    EXPECT_NEAR(Plane(b)->GlobalOffsetZ(), 0, 1e-6);

    // Back in: tilted from the new point.
    Move(At(b, {100, 99}));
    // The point is in the middle across and one pixel above the bottom edge, so there is almost
    // the full angle about X and none about Y.
    EXPECT_NEAR(Plane(b)->RotationX(), kCorner, 0.2);
    EXPECT_NEAR(Plane(b)->RotationY(), 0, 1e-6);

    // Released outside: the spring-back runs to its end, then the element is restored.
    Move(At(b, {-40, 50}));
    Release(At(b, {-40, 50}));
    // Longer than the hold and the return together, so the element must be restored by now.
    clock->Advance(400ms);
    EXPECT_FALSE(b->Projection());
    EXPECT_FALSE(b->RenderTransform());
    // This element had no cache of its own, so restoring means having none again.
    EXPECT_FALSE(b->CacheMode());
}

TEST_F(TiltTest, ASecondPressRestoresTheFirstElementAtOnce)
{
    auto first = Place(20, 20);
    auto second = Place(300, 20);
    Press(At(first, {10, 10}));
    // The clock is not advanced, so the return has begun but the first element still has its
    // projection.
    Release(At(first, {10, 10}));
    ASSERT_TRUE(first->Projection()) << "springing back";
    Press(At(second, {190, 90}));
    // Still no time has passed: the second press itself finishes the first element, because one
    // element at a time is tracked as tilted.
    EXPECT_FALSE(first->Projection());
    EXPECT_FALSE(first->RenderTransform());
    ASSERT_TRUE(Plane(second));
    EXPECT_EQ(TiltEffect::CurrentTiltElement(), second);
    // Leaves no button pressed; the fixture's teardown then lets this return run out.
    Release(At(second, {190, 90}));
}

TEST_F(TiltTest, ElementsWithTheirOwnTransformOrProjectionAreNeverTiltedAndSwitchingOffStopsIt)
{
    auto rotated = Place(20, 20);
    auto rotate = std::make_shared<media::RotateTransform>();
    // Set after Place, so the tilt is switched on and the transform alone is the reason it does
    // not happen.
    rotated->RenderTransform(rotate);
    int presses = 0;
    rotated->PointerPressed([&](const InspectablePtr&, input::PointerRoutedEventArgs&) { ++presses; });
    Press(At(rotated, {10, 10}));
    Release(At(rotated, {10, 10}));
    EXPECT_FALSE(rotated->Projection());
    // The same object must still be there, as a tilt would have put its own transform in its
    // place.
    EXPECT_EQ(rotated->RenderTransform(), rotate);
    EXPECT_EQ(presses, 1) << "the press itself goes on";

    auto off = Place(300, 20);
    // Place switched it on, so this also covers turning the effect off again before a press.
    TiltEffect::SetIsTiltEnabled(off, false);
    Press(At(off, {10, 10}));
    EXPECT_FALSE(off->Projection());
    Release(At(off, {10, 10}));

    // Switched off during a tilt: the tilt completes as usual.
    auto during = Place(20, 300);
    Press(At(during, {10, 10}));
    // Switched off between press and release. The release must still lead to the spring-back, or
    // the element would stay tilted for good.
    TiltEffect::SetIsTiltEnabled(during, false);
    Release(At(during, {10, 10}));
    clock->Advance(400ms);
    EXPECT_FALSE(during->Projection());
}

TEST_F(TiltTest, AZeroSizeElementIsPreparedButNotRotated)
{
    auto empty = Place(50, 50, 0, 0);
    // Pressed through its own handler route: a zero-size element is never hit, so the press is
    // raised on it directly.
    input::PointerRoutedEventArgs e;
    e.WindowPosition = {50, 50};
    e.Properties.IsLeftButtonPressed = true;
    e.Device = input::Pointer(1, input::PointerDeviceType::Mouse, true);
    empty->RaisePointer(&UIElement::PointerPressed, e);
    // The projection is in place although no angle could be computed, so the release has something
    // to take away as usual.
    ASSERT_TRUE(Plane(empty));
    // Exact zeros, with no tolerance: ComputeTilt gives no result for a zero size, so the angles
    // keep their initial values.
    EXPECT_EQ(Plane(empty)->RotationX(), 0);
    EXPECT_EQ(Plane(empty)->RotationY(), 0);
    EXPECT_EQ(Plane(empty)->GlobalOffsetZ(), 0);
    empty->RaisePointer(&UIElement::PointerReleased, e);
    clock->Advance(400ms);
    EXPECT_FALSE(empty->Projection());
}

// ---- Rich text columns ----

namespace {

// The paragraphs differ just in their number, so the height grows evenly with the count. A width
// that is not a number leaves the block without a fixed width, which the test without a width
// limit uses.
std::shared_ptr<RichTextBlock> Text(int paragraphs, double width = 200)
{
    auto block = std::make_shared<RichTextBlock>();
    block->Width(width);
    for (int i = 0; i < paragraphs; ++i) {
        auto p = std::make_shared<Paragraph>();
        p->Inlines().push_back(std::make_shared<Run>(QStringLiteral("Paragraph %1. ").arg(i + 1), true));
        p->Inlines().push_back(std::make_shared<Run>(
            QStringLiteral("An archive keeps many files in one, with their folders, names and dates; "
                           "extracting gives them back exactly as they were stored.")));
        // The gap below a paragraph is part of the height that FullHeight measures and the columns
        // divide.
        p->Margin({0, 0, 0, 8});
        block->Blocks().push_back(p);
    }
    return block;
}

// The height the whole text takes in one column of `width`.
double FullHeight(int paragraphs, double width = 200)
{
    auto block = Text(paragraphs, width);
    // Unlimited height lets the block take all the text, and the check after it confirms that
    // nothing was left over.
    block->Measure({width, std::numeric_limits<double>::infinity()});
    EXPECT_FALSE(block->HasOverflowContent());
    return block->DesiredSize().Height;
}

// Columns as wide as the block, with the same width for text (the padding is the gap).
DataTemplatePtr ColumnTemplate(double width = 216)
{
    // Each call makes a new column. The width is captured by value because the template is used
    // long after this function has returned.
    return std::make_shared<DataTemplate>([width]() -> UIElementPtr {
        auto column = std::make_shared<RichTextBlockOverflow>();
        column->Width(width);
        column->Padding({16, 0, 0, 0});
        return column;
    });
}

// Heights in these tests are fractions of the measured full height of nine paragraphs, so the
// number of columns does not depend on the fonts of the machine.
class ColumnsTest : public testsupport::WindowTest {
protected:
    void SetUp() override
    {
        testsupport::WindowTest::SetUp();
        // Must match the text the tests show: nine paragraphs at the default width. With another
        // count or width the fractions would no longer give the expected columns.
        full = FullHeight(9);
    }
    // The panel in a host of the given size, laid out.
    void Show(const std::shared_ptr<RichTextBlock>& text, double width, double height, DataTemplatePtr columns = ColumnTemplate())
    {
        // A new panel and host for every call, so a second Show in a test starts without columns
        // from the first.
        panel = std::make_shared<RichTextColumns>();
        panel->RichTextContent(text);
        panel->ColumnTemplate(columns);
        host = std::make_shared<Border>();
        host->Width(width);
        host->Height(height);
        host->HorizontalAlignment(HorizontalAlignment::Left);
        host->VerticalAlignment(VerticalAlignment::Top);
        host->Child(panel);
        window->Content(host);
        window->RunLayoutNow();
    }
    double full = 0;
    std::shared_ptr<RichTextColumns> panel;
    std::shared_ptr<Border> host;
};

} // namespace

TEST_F(ColumnsTest, TextFlowsIntoTwoAndThreeColumns)
{
    // Two and a half columns' worth: three columns, side by side, all the text shown.
    auto text = Text(9);
    // A column holds 1/2.5 of the text, so two are full and the third half full. The width of 700
    // has room for them: 200 + 216 + 216 = 632.
    Show(text, 700, std::ceil(full / 2.5));
    // The block itself is not counted, so two overflow columns mean three columns on the page.
    ASSERT_EQ(panel->OverflowColumns().size(), 2u);
    EXPECT_EQ(panel->Children().Size(), 3u);
    EXPECT_TRUE(text->HasOverflowContent());
    // The text is passed along a chain, from the block to the first overflow column and from there
    // to the second.
    EXPECT_EQ(text->OverflowContentTarget(), panel->OverflowColumns()[0]);
    EXPECT_EQ(panel->OverflowColumns()[0]->OverflowContentTarget(), panel->OverflowColumns()[1]);
    EXPECT_TRUE(panel->OverflowColumns()[1]->TookContent());
    EXPECT_FALSE(panel->OverflowColumns()[1]->HasOverflowContent()) << "all the text is shown";
    // The first column starts where the block ends, and the second 216 further on, at 416.
    EXPECT_DOUBLE_EQ(panel->OverflowColumns()[0]->ActualOffset().X, 200);
    EXPECT_DOUBLE_EQ(panel->OverflowColumns()[1]->ActualOffset().X, 416);
    EXPECT_DOUBLE_EQ(panel->DesiredSize().Width, 632);
    // A later column still points to the block the text belongs to, not to the column before it.
    EXPECT_EQ(panel->OverflowColumns()[1]->ContentSource(), text.get());

    // One and a half: two columns.
    auto two = Text(9);
    // One full column and a half full one, so 200 + 216 = 416 wide.
    Show(two, 700, std::ceil(full / 1.5));
    ASSERT_EQ(panel->OverflowColumns().size(), 1u);
    EXPECT_FALSE(panel->OverflowColumns()[0]->HasOverflowContent());
    EXPECT_DOUBLE_EQ(panel->DesiredSize().Width, 416);
}

TEST_F(ColumnsTest, TextThatNeedsThreeColumnsGetsTwoWhereTwoFit)
{
    auto text = Text(9);
    // The block takes 200 of the 300, which leaves 100 for a second column that asks for 216, and
    // nothing for a third.
    Show(text, 300, std::ceil(full / 2.5));
    ASSERT_EQ(panel->OverflowColumns().size(), 1u);
    auto second = panel->OverflowColumns()[0];
    EXPECT_DOUBLE_EQ(second->DesiredSize().Width, 100) << "measured with the width left";
    EXPECT_TRUE(second->HasOverflowContent()) << "the rest is not shown";
    // It has text left over but nobody to pass it to, since no further column was made.
    EXPECT_FALSE(second->OverflowContentTarget());
}

TEST_F(ColumnsTest, FewerColumnsWhenTheHeightGrowsAndTheLastPassesNothingOn)
{
    auto text = Text(9);
    Show(text, 700, std::ceil(full / 2.5));
    ASSERT_EQ(panel->OverflowColumns().size(), 2u);
    auto kept = panel->OverflowColumns()[0];
    // From two and a half columns' worth to one and a half, so the last column is no longer
    // needed.
    host->Height(std::ceil(full / 1.5));
    window->RunLayoutNow();
    ASSERT_EQ(panel->OverflowColumns().size(), 1u);
    EXPECT_EQ(panel->OverflowColumns()[0], kept) << "columns are reused";
    EXPECT_EQ(panel->Children().Size(), 2u);
    // The link to the removed column has to be cut as well, or text could still flow into a column
    // that is no longer shown.
    EXPECT_FALSE(kept->OverflowContentTarget());
    EXPECT_FALSE(kept->HasOverflowContent());
    // A little more than the full height, so the block alone holds everything and the panel ends
    // with one child.
    host->Height(full + 40);
    window->RunLayoutNow();
    EXPECT_TRUE(panel->OverflowColumns().empty());
    EXPECT_EQ(panel->Children().Size(), 1u);
    EXPECT_FALSE(text->OverflowContentTarget());
    EXPECT_FALSE(text->HasOverflowContent());
}

TEST_F(ColumnsTest, WithoutATemplateOnlyTheBlockShowsCutAtItsHeight)
{
    auto text = Text(9);
    // A null template means no columns can be made; the height of 200 is less than the text needs,
    // so some of it stays hidden.
    Show(text, 700, 200, nullptr);
    EXPECT_TRUE(panel->OverflowColumns().empty());
    EXPECT_EQ(panel->Children().Size(), 1u);
    EXPECT_TRUE(text->HasOverflowContent());
    EXPECT_LE(text->DesiredSize().Height, 200);
}

TEST_F(ColumnsTest, ChangingTheTemplateStartsAgain)
{
    auto text = Text(9);
    Show(text, 700, std::ceil(full / 2.5));
    // A copy that keeps the old columns alive, so a new column cannot happen to get the same
    // address and the comparison below means something.
    auto old = panel->OverflowColumns();
    ASSERT_FALSE(old.empty());
    panel->ColumnTemplate(ColumnTemplate(150));
    window->RunLayoutNow();
    ASSERT_FALSE(panel->OverflowColumns().empty());
    EXPECT_NE(panel->OverflowColumns()[0], old[0]);
    // The new width shows that the column came from the new template and was not an old one made
    // again.
    EXPECT_DOUBLE_EQ(panel->OverflowColumns()[0]->DesiredSize().Width, 150);
}

TEST_F(ColumnsTest, NoLoopWithoutAWidthLimitOrWithATinyHeight)
{
    // Unbounded width: each column is as wide as its longest line, and the text runs out.
    auto text = Text(30, std::numeric_limits<double>::quiet_NaN());
    auto unbounded = std::make_shared<RichTextColumns>();
    unbounded->RichTextContent(text);
    unbounded->ColumnTemplate(std::make_shared<DataTemplate>([] { return std::make_shared<RichTextBlockOverflow>(); }));
    // Measured directly, without a window. Width never runs out here, so the making of columns has
    // to end because the text does.
    unbounded->Measure({std::numeric_limits<double>::infinity(), 100});
    EXPECT_FALSE(unbounded->OverflowColumns().empty());
    EXPECT_LE(unbounded->OverflowColumns().size(), RichTextColumns::MaxColumns);
    // The last column has nothing left over, so the flow ended with the text and not at the limit
    // on columns.
    EXPECT_FALSE(unbounded->OverflowColumns().back()->HasOverflowContent());

    // A height below one line: nothing fits anywhere, and no column is made.
    auto tiny = std::make_shared<RichTextColumns>();
    tiny->RichTextContent(Text(3));
    tiny->ColumnTemplate(ColumnTemplate());
    tiny->Measure({std::numeric_limits<double>::infinity(), 3});
    EXPECT_TRUE(tiny->OverflowColumns().empty());
    // The same panel again with a limited but ample width: the height alone must prevent columns
    // in both cases.
    tiny->Measure({5000, 3});
    EXPECT_TRUE(tiny->OverflowColumns().empty());

    // Columns whose width leaves no room for text take nothing: the flow stops.
    auto narrow = std::make_shared<RichTextColumns>();
    narrow->RichTextContent(Text(3));
    narrow->ColumnTemplate(std::make_shared<DataTemplate>([] {
        auto c = std::make_shared<RichTextBlockOverflow>();
        // A column of width 0 uses up none of the panel's width, so the loop can end only by
        // noticing that the column took no text.
        c->Width(0);
        return c;
    }));
    narrow->Measure({std::numeric_limits<double>::infinity(), 40});
    EXPECT_TRUE(narrow->OverflowColumns().empty());
}

TEST_F(ColumnsTest, ScreenshotsOfAPageInThreeColumns)
{
    // Slightly more than two and a half columns' worth, measured at the 220 used for this page, so
    // the text fills three columns.
    const double height = std::ceil(FullHeight(9, 220) / 2.6);
    // The 48 is the page's padding of 24 above and below. Across, 760 - 48 = 712 leaves room for
    // 220 + 244 + 244 = 708, so making the window narrower would squeeze the last column.
    window->Resize(760, int(height) + 48);
    // The new size may arrive later than the call, and a layout at the old size would give other
    // columns.
    ASSERT_TRUE(testsupport::SpinUntil([&] { return window->Bounds().Width == 760; }));
    for (const auto theme : {ApplicationTheme::Light, ApplicationTheme::Dark}) {
        // Set before the page is built, because the background brush is looked up once, for the
        // theme in force at that moment.
        Application::Current()->RequestedTheme(theme);
        auto page = std::make_shared<Border>();
        page->Background(Unbox<media::Brush>(page->TryFindResource(QStringLiteral("ApplicationPageBackgroundThemeBrush"))));
        page->Padding({24, 24, 24, 24});
        auto text = Text(9, 220);
        auto columns = std::make_shared<RichTextColumns>();
        columns->Height(height);
        columns->VerticalAlignment(VerticalAlignment::Top);
        columns->RichTextContent(text);
        columns->ColumnTemplate(ColumnTemplate(244));
        page->Child(columns);
        window->Content(page);
        window->RunLayoutNow();
        EXPECT_EQ(columns->OverflowColumns().size(), 2u);
        const QString name = QStringLiteral("rich_text_columns") +
                             (theme == ApplicationTheme::Dark ? QStringLiteral("_dark.png") : QStringLiteral("_light.png"));
        ASSERT_TRUE(window->Screenshot(ShotPath(name)));
        // Takes the finished page out of the window before the next one is built for the other
        // theme.
        window->Content(nullptr);
    }
    // Puts the light theme back, so a later test does not inherit the dark one from the loop's
    // last round.
    Application::Current()->RequestedTheme(ApplicationTheme::Light);
}
