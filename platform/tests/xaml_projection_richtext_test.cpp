// Plane projections as the painter and the hit test see them, cache modes kept as hints, and
// rich text flowing from a block into an overflow column.
#include "platform/xaml/controls/Panel.h"
#include "platform/xaml/controls/RichTextBlock.h"
#include "platform/xaml/media/Projection.h"
#include "tests/support/UiTestSupport.h"

#include <gtest/gtest.h>

using namespace platform;
using namespace platform::xaml;
using namespace platform::xaml::controls;
using namespace platform::xaml::documents;

TEST(PlaneProjection, TurnsThePlaneInPerspective)
{
    media::PlaneProjection p;
    const Size size{200, 100};
    EXPECT_TRUE(p.Value(size).isIdentity());

    // A negative RotationY takes the right side back: it shows shorter than the left one.
    p.RotationY(-30);
    QTransform m = p.Value(size);
    const QPointF tl = m.map(QPointF(0, 0)), bl = m.map(QPointF(0, 100));
    const QPointF tr = m.map(QPointF(200, 0)), br = m.map(QPointF(200, 100));
    EXPECT_LT(br.y() - tr.y(), 100);
    EXPECT_GT(bl.y() - tl.y(), 100);
    EXPECT_LT(tr.x() - tl.x(), 200) << "narrower, seen at an angle";
    const QPointF centre = m.map(QPointF(100, 50));
    EXPECT_NEAR(centre.x(), 100, 1e-6);
    EXPECT_NEAR(centre.y(), 50, 1e-6);

    // A positive RotationX takes the lower side back.
    p.RotationY(0);
    p.RotationX(30);
    m = p.Value(size);
    EXPECT_LT(m.map(QPointF(200, 100)).x() - m.map(QPointF(0, 100)).x(), m.map(QPointF(200, 0)).x() - m.map(QPointF(0, 0)).x());

    // Sinking into the screen shrinks it about its centre.
    p.RotationX(0);
    p.GlobalOffsetZ(-25);
    m = p.Value(size);
    EXPECT_NEAR(m.map(QPointF(0, 0)).x(), 100 - 100 * 999.0 / 1024.0, 1e-6);
    EXPECT_NEAR(m.map(QPointF(200, 100)).y(), 50 + 50 * 999.0 / 1024.0, 1e-6);

    // No size, or a plane behind the viewer: nothing to project.
    EXPECT_TRUE(p.Value({0, 0}).isIdentity());
    p.GlobalOffsetZ(2000);
    EXPECT_TRUE(p.Value(size).isIdentity());
}

class ProjectionTest : public testsupport::WindowTest {};

TEST_F(ProjectionTest, ElementsArePaintedAndHitThroughTheirProjection)
{
    auto canvas = std::make_shared<Canvas>();
    auto b = std::make_shared<Border>();
    b->Width(200);
    b->Height(100);
    b->Background(std::make_shared<media::SolidColorBrush>(ui::Color{255, 200, 40, 40}));
    Canvas::SetLeft(b, 100);
    Canvas::SetTop(b, 100);
    canvas->Children().Append(b);
    window->Content(canvas);
    window->RunLayoutNow();
    EXPECT_EQ(UIElement::HitTest(canvas, {295, 102}), b);

    auto p = std::make_shared<media::PlaneProjection>();
    p->RotationY(-60);
    b->Projection(p);
    EXPECT_EQ(b->Projection(), p);
    // The right corner went back and in: a point there no longer hits, the middle still does.
    EXPECT_NE(UIElement::HitTest(canvas, {295, 102}), b);
    EXPECT_EQ(UIElement::HitTest(canvas, {200, 150}), b);
    const Rect bounds = b->BoundsInWindow();
    EXPECT_LT(bounds.Width, 150);
    // Changing the projection's numbers moves the element at once.
    p->RotationY(0);
    EXPECT_EQ(UIElement::HitTest(canvas, {295, 102}), b);

    // A cache mode is kept as it was given.
    auto cache = std::make_shared<media::BitmapCache>();
    b->CacheMode(cache);
    EXPECT_EQ(b->CacheMode(), cache);
}

namespace {

std::shared_ptr<RichTextBlock> Block(const std::vector<std::vector<std::pair<QString, bool>>>& paragraphs)
{
    auto block = std::make_shared<RichTextBlock>();
    for (const auto& runs : paragraphs) {
        auto p = std::make_shared<Paragraph>();
        for (const auto& [text, bold] : runs)
            p->Inlines().push_back(std::make_shared<Run>(text, bold));
        block->Blocks().push_back(p);
    }
    return block;
}

} // namespace

TEST(RichText, WhatDoesNotFitFlowsIntoTheOverflowColumn)
{
    const QString words = QStringLiteral("one two three four five six seven eight nine ten eleven twelve");
    auto block = Block({{{QStringLiteral("Bold start "), true}, {words, false}}, {{words, false}}});
    block->FontSize(14);
    // Everything fits in a large area.
    block->Measure({1000, 1000});
    EXPECT_TRUE(block->TookContent());
    EXPECT_FALSE(block->HasOverflowContent());
    const double full = block->DesiredSize().Height;
    ASSERT_GT(full, 0);

    // Two lines' worth of height in a narrow column: the rest goes to the overflow.
    auto overflow = std::make_shared<RichTextBlockOverflow>();
    block->OverflowContentTarget(overflow);
    EXPECT_EQ(overflow->ContentSource(), block.get());
    block->Measure({120, full / 2});
    EXPECT_TRUE(block->HasOverflowContent());
    EXPECT_LE(block->DesiredSize().Height, full / 2);
    overflow->Measure({120, 1000});
    EXPECT_TRUE(overflow->TookContent());
    EXPECT_FALSE(overflow->HasOverflowContent());

    // A height below one line takes nothing and passes everything on.
    block->Measure({120, 2});
    EXPECT_FALSE(block->TookContent());
    EXPECT_TRUE(block->HasOverflowContent());
    EXPECT_EQ(block->DesiredSize().Height, 0);

    // An overflow column without a source shows nothing; unlinking forgets the source.
    block->OverflowContentTarget(nullptr);
    EXPECT_EQ(overflow->ContentSource(), nullptr);
    overflow->Measure({120, 1000});
    EXPECT_FALSE(overflow->TookContent());
    EXPECT_FALSE(overflow->HasOverflowContent());

    // Without a width limit each paragraph is one line.
    block->Measure({std::numeric_limits<double>::infinity(), 1000});
    EXPECT_FALSE(block->HasOverflowContent());
    EXPECT_GT(block->DesiredSize().Width, 400);
}
