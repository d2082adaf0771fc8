// Animated GIF pictures in the image item: frames composed at their places over the picture so
// far, their delays and the timer that shows them in turn, releasing during a load, and hostile
// pictures refused as a failure of the item. Pictures are written by giflib and by ffmpeg.
#include "viewer/ViewerItem.h"

#include "platform/tests/support/MediaSamples.h"
#include "tests/support/ImageTestSupport.h"
#include "tests/support/TestSupport.h"
#include "viewer/tests/support/FakeItems.h"
#include "viewer/tests/support/GifSamples.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QPromise>
#include <QTemporaryDir>
#include <chrono>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using testsupport::Await;
using testsupport::SpinUntil;
using viewer::ImageItem;
using viewertests::FakePicture;
using viewertests::GifColour;
using viewertests::GifFrameSpec;
using viewertests::Solid;
using viewertests::WriteGifFrames;

namespace {

std::shared_ptr<ImageItem> Loaded(const QByteArray& gif, const QString& name = QStringLiteral("anim.gif"))
{
    auto item = std::make_shared<ImageItem>(std::make_shared<FakePicture>(name, gif));
    Await(item->GetContent());
    return item;
}

QImage FrameImage(const ImageItem& item, size_t index) { return item.Frame(index)->Picture().convertToFormat(QImage::Format_ARGB32); }

int64_t IntervalMs(const ImageItem& item)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(item.AnimationTimer()->Interval()).count();
}

} // namespace

TEST(AnimatedImageTest, DelaysSetTheTimerFrameByFrame)
{
    auto item = Loaded(WriteGifFrames(2, 2, {Solid(0, 0, 2, 2, 1, 5), Solid(0, 0, 2, 2, 2, 20), Solid(0, 0, 2, 2, 3, 0)}));
    ASSERT_FALSE(item->IsFailedToLoad());
    ASSERT_EQ(item->FrameCount(), 3u);
    EXPECT_EQ(*item->Delays(), (std::vector<int>{5, 20, 0}));
    ASSERT_TRUE(item->AnimationTimer());
    EXPECT_TRUE(item->AnimationTimer()->IsEnabled());
    EXPECT_FALSE(item->FullImage()) << "the first tick shows the first frame";
    EXPECT_EQ(IntervalMs(*item), 50);

    const std::vector<std::pair<size_t, int64_t>> ticks = {{0, 50}, {1, 200}, {2, 200}, {0, 50}};
    for (const auto& [frame, interval] : ticks) {
        item->Timer_Tick();
        EXPECT_EQ(item->FullImage(), item->Frame(frame));
        EXPECT_EQ(IntervalMs(*item), interval);
    }
    EXPECT_EQ(FrameImage(*item, 1).pixel(1, 1), GifColour(2));

    // The running timer shows the frames by itself.
    item = Loaded(WriteGifFrames(2, 2, {Solid(0, 0, 2, 2, 1, 2), Solid(0, 0, 2, 2, 2, 2)}));
    EXPECT_TRUE(SpinUntil([&] { return item->FullImage() == item->Frame(1); }, 2000));
    item->ClearContent();
    EXPECT_FALSE(item->AnimationTimer());
    EXPECT_EQ(item->FrameCount(), 0u);
}

TEST(AnimatedImageTest, ZeroAndMissingDelays)
{
    // All zero: 100 ms, never changed.
    auto item = Loaded(WriteGifFrames(1, 1, {Solid(0, 0, 1, 1, 1, 0), Solid(0, 0, 1, 1, 2, 0)}));
    ASSERT_EQ(item->FrameCount(), 2u);
    EXPECT_EQ(IntervalMs(*item), 100);
    for (int i = 0; i < 3; ++i) {
        item->Timer_Tick();
        EXPECT_EQ(IntervalMs(*item), 100);
    }
    // A frame without a control block counts as 10.
    item = Loaded(WriteGifFrames(1, 1, {Solid(0, 0, 1, 1, 1, std::nullopt), Solid(0, 0, 1, 1, 2, 30)}));
    EXPECT_EQ(*item->Delays(), (std::vector<int>{10, 30}));
    EXPECT_EQ(IntervalMs(*item), 100);
}

TEST(AnimatedImageTest, OneFrameIsAStillPicture)
{
    // Any case of the extension takes the animation's way.
    auto item = Loaded(WriteGifFrames(30, 20, {Solid(0, 0, 30, 20, 3, 7)}), QStringLiteral("STILL.GIF"));
    ASSERT_FALSE(item->IsFailedToLoad());
    EXPECT_FALSE(item->AnimationTimer());
    ASSERT_TRUE(item->FullImage());
    EXPECT_EQ(item->FullImage(), item->Frame(0));
    EXPECT_EQ(item->FullImage()->Picture().size(), QSize(30, 20));
    EXPECT_FALSE(item->Item()->RetrievingContent());
}

TEST(AnimatedImageTest, LaterFramesAreDrawnAtTheirPlaceThroughTheirTransparency)
{
    // A 10 x 10 frame at (5, 5) over a red 20 x 20 picture: its left half transparent, its
    // right half green.
    GifFrameSpec small = Solid(5, 5, 10, 10, 2, 10, 0);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 5; ++x)
            small.indices[size_t(y * 10 + x)] = 0;
    auto item = Loaded(WriteGifFrames(20, 20, {Solid(0, 0, 20, 20, 1, 10), small, Solid(0, 0, 1, 1, 3, 10)}));
    ASSERT_FALSE(item->IsFailedToLoad());
    ASSERT_EQ(item->FrameCount(), 3u);
    const QImage first = FrameImage(*item, 0), second = FrameImage(*item, 1), third = FrameImage(*item, 2);
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 20; ++x) {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            EXPECT_EQ(first.pixel(x, y), GifColour(1));
            const bool green = x >= 10 && x < 15 && y >= 5 && y < 15;
            EXPECT_EQ(second.pixel(x, y), green ? GifColour(2) : GifColour(1));
            EXPECT_EQ(third.pixel(x, y), x == 0 && y == 0 ? GifColour(3) : second.pixel(x, y));
        }
    }
}

TEST(AnimatedImageTest, FramesOutsideThePictureAndHostilePicturesFailTheItem)
{
    const auto failed = [](const QByteArray& gif) {
        auto entry = std::make_shared<FakePicture>(QStringLiteral("bad.gif"), gif);
        auto item = std::make_shared<ImageItem>(entry);
        Await(item->GetContent());
        EXPECT_FALSE(item->FullImage());
        EXPECT_FALSE(item->AnimationTimer());
        EXPECT_FALSE(entry->RetrievingContent());
        return item->IsFailedToLoad();
    };
    struct Hostile {
        const char* what;
        QByteArray gif;
    };
    std::vector<GifFrameSpec> many(ImageItem::kMaxAnimationFrames + 1, Solid(0, 0, 1, 1, 1, 1));
    // Small to decode, huge once every frame is a finished picture of the first frame's size.
    std::vector<GifFrameSpec> heavy(300, Solid(0, 0, 1, 1, 2, 1));
    heavy.front() = Solid(0, 0, 1000, 1000, 1, 1);
    const std::vector<Hostile> cases = {
        {"past the bottom edge", WriteGifFrames(20, 20, {Solid(0, 0, 20, 20, 1, 1), Solid(0, 15, 5, 6, 2, 1)})},
        {"past the right edge", WriteGifFrames(20, 20, {Solid(0, 0, 20, 20, 1, 1), Solid(18, 0, 3, 3, 2, 1)})},
        {"a huge declared frame with no rows", WriteGifFrames(65535, 65535, {GifFrameSpec{0, 0, 65535, 65535, {}, 1, -1}}, true)},
        {"more frames than an animation may have", WriteGifFrames(1, 1, many)},
        {"finished frames over the memory cap", WriteGifFrames(1000, 1000, heavy)},
        {"not a GIF at all", QByteArray("GIF89a but nothing else")},
        {"a PNG under a GIF name", [] {
             QImage png(4, 4, QImage::Format_RGB32);
             png.fill(Qt::red);
             return testsupport::PngBytes(png);
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(failed(c.gif));
    }
    // The same item loads a sound picture afterwards.
    auto entry = std::make_shared<FakePicture>(QStringLiteral("again.gif"), cases[0].gif);
    auto item = std::make_shared<ImageItem>(entry);
    Await(item->GetContent());
    EXPECT_TRUE(item->IsFailedToLoad());
    entry->bytes = WriteGifFrames(2, 2, {Solid(0, 0, 2, 2, 1, 1), Solid(0, 0, 2, 2, 2, 1)});
    Await(item->GetContent());
    EXPECT_FALSE(item->IsFailedToLoad());
    EXPECT_EQ(item->FrameCount(), 2u);
}

TEST(AnimatedImageTest, ReleasingDuringTheLoadShowsNothingAndOneLoadRunsAtATime)
{
    std::vector<GifFrameSpec> frames;
    for (int i = 0; i < 10; ++i)
        frames.push_back(Solid(0, 0, 64, 64, uint8_t(1 + i % 3), 4));
    auto entry = std::make_shared<FakePicture>(QStringLiteral("ten.gif"), WriteGifFrames(64, 64, frames));
    // The entry's stream opens only when the test lets it, so the first load is surely still
    // running (an archived entry is read out before its stream opens).
    QPromise<void> opening;
    opening.start();
    entry->streamGate = opening.future();
    auto item = std::make_shared<ImageItem>(entry);
    auto running = testsupport::Start(item->GetContent());
    ASSERT_TRUE(SpinUntil([&] { return entry->streamCalls == 1 || running->done; }));
    ASSERT_FALSE(running->done);
    EXPECT_TRUE(entry->RetrievingContent()) << "busy while its stream opens";
    // A second load while the first runs: the entry is busy, nothing starts; asked directly,
    // the animation refuses. (A second load let in would wait on the held stream too.)
    Await(item->GetContent(), 5000);
    EXPECT_EQ(entry->streamCalls, 1);
    EXPECT_THROW(Await(item->LoadGifImage(entry)), platform::PlatformError);
    item->ClearContent();
    opening.finish();
    ASSERT_TRUE(SpinUntil([&] { return running->done; }));
    EXPECT_EQ(entry->streamCalls, 1);
    EXPECT_FALSE(item->FullImage());
    EXPECT_FALSE(item->AnimationTimer());
    EXPECT_FALSE(entry->RetrievingContent());
    EXPECT_FALSE(item->IsFailedToLoad());
}

TEST(AnimatedImageTest, AGifWrittenByFfmpegComposesAsFfmpegShowsIt)
{
    if (!testsupport::MediaSamples::HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    QTemporaryDir dir;
    const auto ffmpeg = [](const QStringList& args) {
        QProcess p;
        p.start(QStringLiteral("ffmpeg"), QStringList{QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"),
                                                      QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y")} +
                                              args);
        return p.waitForFinished(60000) && p.exitCode() == 0;
    };
    // A moving test pattern at 20 frames a second: ffmpeg writes later frames as the changed
    // rectangle with transparent pixels where nothing changed.
    const QString gif = dir.filePath(QStringLiteral("moving.gif"));
    ASSERT_TRUE(ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                        QStringLiteral("testsrc=size=48x32:rate=20:duration=0.5"), QStringLiteral("-vf"),
                        QStringLiteral("split[a][b];[a]palettegen=max_colors=32[p];[b][p]paletteuse"), QStringLiteral("-gifflags"),
                        QStringLiteral("+offsetting+transdiff"), gif}));
    ASSERT_TRUE(ffmpeg({QStringLiteral("-i"), gif, QStringLiteral("-vsync"), QStringLiteral("0"),
                        dir.filePath(QStringLiteral("frame%03d.png"))}));
    QFile f(gif);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    auto item = Loaded(f.readAll());
    ASSERT_FALSE(item->IsFailedToLoad());
    const int count = int(QDir(dir.path()).entryList({QStringLiteral("frame*.png")}).size());
    ASSERT_EQ(item->FrameCount(), size_t(count));
    ASSERT_GE(count, 5);
    for (size_t i = 0; i < item->Delays()->size(); ++i)
        EXPECT_EQ((*item->Delays())[i], 5) << i;
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        const QImage theirs = QImage(dir.filePath(QStringLiteral("frame%1.png").arg(i + 1, 3, 10, QLatin1Char('0'))))
                                  .convertToFormat(QImage::Format_RGB32);
        const QImage ours = FrameImage(*item, size_t(i)).convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(ours.size(), theirs.size());
        int differing = 0;
        for (int y = 0; y < ours.height(); ++y)
            for (int x = 0; x < ours.width(); ++x)
                differing += ours.pixel(x, y) != theirs.pixel(x, y);
        EXPECT_EQ(differing, 0);
    }
}
