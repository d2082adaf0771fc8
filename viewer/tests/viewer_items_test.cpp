// The viewer's item wrappers over scripted entries: pictures decoded at the window's size and
// turned upright, rotation written back, media streams fetched with retries while the file is
// held, audio pictures, and releasing content.
#include "viewer/ViewerItem.h"

#include "platform/graphics/imaging/BitmapDecoder.h"
#include "platform/tests/support/PictureSamples.h"
#include "platform/threading/Delay.h"
#include "platform/xaml/media/WriteableBitmap.h"
#include "tests/support/TestSupport.h"
#include "viewer/tests/support/FakeItems.h"
#include "viewer/tests/support/GifSamples.h"

#include <QColor>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using platform::xaml::media::imaging::WriteableBitmap;
using testsupport::Await;
using testsupport::SpinUntil;
using viewer::AudioItem;
using viewer::ImageItem;
using viewer::StreamItem;
using viewer::VideoItem;
using viewertests::FakeMedia;
using viewertests::FakePicture;
using viewertests::FakeSong;
using viewertests::FakeVideo;

namespace {

// Fits pictures into a window of the given size for the scope.
class WindowOf {
public:
    // Replaces the window size source shared by all ImageItems and keeps the old one. The sizes
    // are captured by value, so the source does not depend on the constructor's arguments.
    WindowOf(double w, double h) { _previous = ImageItem::SetWindowSizeSource([w, h] { return QSizeF(w, h); }); }
    // Putting the old source back lets each loop pass and each test set its own size without
    // affecting what runs later.
    ~WindowOf() { ImageItem::SetWindowSizeSource(_previous); }

private:
    ImageItem::WindowSizeSource _previous;
};

// Answers a null QImage when the item has no picture or holds something other than a
// WriteableBitmap, so a size check then fails instead of crashing.
QImage Shown(const ImageItem& item)
{
    auto bitmap = std::dynamic_pointer_cast<WriteableBitmap>(item.FullImage());
    return bitmap ? bitmap->Picture() : QImage();
}

// Runs a task while a fake timer moves on by `step` whenever the task waits for it.
template <typename T>
T AwaitAdvancing(QCoro::Task<T> task, platform::threading::FakeTimerSource& timer, std::chrono::milliseconds& waited)
{
    // The task is started rather than awaited, because the fake timer moves only when told to.
    // Something has to advance it while the task waits.
    auto running = testsupport::Start(std::move(task));
    SpinUntil([&] {
        if (running->done)
            return true;
        if (timer.PendingCount() > 0) {
            // Time moves in steps of 100 ms and only while a wait is pending, so a pause of half a
            // second shows up as five steps. The total is added to the caller's counter, which the
            // caller sets to zero when it wants to check it.
            timer.Advance(100ms);
            waited += 100ms;
        }
        return false;
    });
    // An error from the task is thrown again here, so callers can use EXPECT_THROW as they would
    // with Await.
    if (running->error)
        std::rethrow_exception(running->error);
    // A task without a result has no value to move out, so this return is compiled only for the
    // others.
    if constexpr (!std::is_void_v<T>)
        return std::move(*running->value);
}

} // namespace

TEST(ViewerImageItemTest, PicturesAreShrunkToTheWindowNeverEnlarged)
{
    // Sizes are cut down to whole pixels, not rounded: 1000 * 1280 / 3000 is 426.67 and gives 426.
    // For the line, 1280 / 10000 leaves 0.128 of a row, which is raised to 1.
    struct Case {
        int w, h;
        double windowW, windowH;
        QSize shown;
    } cases[] = {
        {4000, 3000, 1280, 720, {960, 720}}, // 1.333 < 1.778: the height decides, 720 / 3000
        {400, 300, 1280, 720, {400, 300}},   // smaller than the window: kept
        {3000, 1000, 1280, 720, {1280, 426}}, // wider than the window: the width decides
        {10000, 1, 1280, 720, {1280, 1}},    // a line keeps one row
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(c.w).arg(c.h).toStdString());
        // The window size is set before the load, since the picture is decoded to fit it.
        WindowOf window(c.windowW, c.windowH);
        auto entry = std::make_shared<FakePicture>(QStringLiteral("photo.png"),
                                                   testsamples::Encoded(testsamples::Quadrants(c.w, c.h), "PNG"));
        auto item = std::make_shared<ImageItem>(entry);
        Await(item->GetContent());
        EXPECT_FALSE(item->IsFailedToLoad());
        EXPECT_EQ(Shown(*item).size(), c.shown);
        // The entry is marked as being retrieved once and released once, with no further changes
        // in between.
        EXPECT_EQ(entry->retrievingChanges, (std::vector<bool>{true, false}));
    }
}

TEST(ViewerImageItemTest, AnOrientedPhotographComesOutUprightAndIsFittedByItsOrientedSize)
{
    // The window is larger than the upright picture, so the size checked below comes from the turn
    // alone, without any shrinking.
    WindowOf window(1280, 720);
    // Stored 400 x 200 and tagged "turn a quarter clockwise" (6): shown 200 x 400.
    auto entry = std::make_shared<FakePicture>(QStringLiteral("portrait.jpg"),
                                               testsamples::JpegWithExif(testsamples::Quadrants(400, 200), 6));
    auto item = std::make_shared<ImageItem>(entry);
    Await(item->GetContent());
    const QImage shown = Shown(*item);
    // This must hold before pixels are read, as the position below is valid only in the upright
    // picture.
    ASSERT_EQ(shown.size(), QSize(200, 400));
    // The stored top left (red) is now the top right.
    const QColor topRight = shown.pixelColor(150, 50);
    // The point (150, 50) lies inside the top right quarter of 200 x 400. The limits are loose
    // because JPEG does not keep colours exactly.
    EXPECT_GT(topRight.red(), 200);
    EXPECT_LT(topRight.green(), 60);
}

TEST(ViewerImageItemTest, AWindowOrPictureWithoutAreaFailsTheItemOnly)
{
    // The picture itself is good, so a failure can come only from the window size.
    const QByteArray png = testsamples::Encoded(testsamples::Quadrants(40, 20), "PNG");
    // One side of zero is enough to fail, and a negative width counts as no area too.
    for (QSizeF size : {QSizeF(0, 720), QSizeF(1280, 0), QSizeF(0, 0), QSizeF(-5, 10)}) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        WindowOf window(size.width(), size.height());
        auto entry = std::make_shared<FakePicture>(QStringLiteral("small.png"), png);
        auto item = std::make_shared<ImageItem>(entry);
        Await(item->GetContent());
        // The load ends normally and the failure is kept on the item. No picture is set, and the
        // entry is released so that a later load is not turned away.
        EXPECT_TRUE(item->IsFailedToLoad());
        EXPECT_FALSE(item->FullImage());
        EXPECT_FALSE(entry->retrieving);
    }
}

TEST(ViewerImageItemTest, DamagedPicturesAreMarkedAndTheNextLoadTriesAgain)
{
    WindowOf window(800, 600);
    auto entry = std::make_shared<FakePicture>(QStringLiteral("broken.jpg"), QByteArray("this is no picture"));
    auto item = std::make_shared<ImageItem>(entry);
    Await(item->GetContent());
    EXPECT_TRUE(item->IsFailedToLoad());
    EXPECT_FALSE(entry->retrieving);

    // The same item is loaded again with good bytes in its entry. This shows that an earlier
    // failure does not block a new attempt and that its mark is cleared.
    entry->bytes = testsamples::Encoded(testsamples::Quadrants(40, 20), "PNG");
    Await(item->GetContent());
    EXPECT_FALSE(item->IsFailedToLoad());
    EXPECT_EQ(Shown(*item).size(), QSize(40, 20));
}

TEST(ViewerImageItemTest, ALoadWhileTheEntryIsFetchedElsewhereDoesNothing)
{
    WindowOf window(800, 600);
    auto entry = std::make_shared<FakePicture>(QStringLiteral("a.png"), testsamples::Encoded(testsamples::Quadrants(), "PNG"));
    // The flag is set as if another load had the entry, and this item must then keep its hands off
    // it.
    entry->retrieving = true;
    auto item = std::make_shared<ImageItem>(entry);
    // The mark is set by hand to show that the call clears it even when it goes on to load
    // nothing.
    item->IsFailedToLoad(true);
    Await(item->GetContent());
    EXPECT_FALSE(item->IsFailedToLoad());
    EXPECT_FALSE(item->FullImage());
    // No stream was requested, so the load stopped before it reached the entry's data.
    EXPECT_EQ(entry->streamCalls, 0);
}

TEST(ViewerImageItemTest, CapitalGifLoadsLikeAnyOtherPicture)
{
    WindowOf window(800, 600);
    auto entry = std::make_shared<FakePicture>(QStringLiteral("ANIM.GIF"),
                                               viewertests::WriteGifFrames(30, 20, {viewertests::Solid(0, 0, 30, 20, 2, 10)}));
    auto item = std::make_shared<ImageItem>(entry);
    Await(item->GetContent());
    // The upper-case ending and the GIF format must not lead to a failure, and the single frame
    // comes out at its own size.
    EXPECT_FALSE(item->IsFailedToLoad());
    EXPECT_EQ(Shown(*item).size(), QSize(30, 20));
}

TEST(ViewerImageItemTest, ReleasingDropsThePictureAndALoadStillRunningShowsNothing)
{
    WindowOf window(800, 600);
    auto entry = std::make_shared<FakePicture>(QStringLiteral("a.png"), testsamples::Encoded(testsamples::Quadrants(), "PNG"));
    auto item = std::make_shared<ImageItem>(entry);
    Await(item->GetContent());
    ASSERT_TRUE(item->FullImage());
    QStringList notified;
    // The listener is added after the first load, so the list holds just the changes made by
    // releasing.
    item->PropertyChanged([&](auto*, const auto& e) { notified << e.PropertyName(); });
    item->ClearContent();
    // Releasing twice is allowed. The second call finds nothing to drop and still notifies, which
    // is why two entries are expected.
    item->ClearContent();
    EXPECT_FALSE(item->FullImage());
    EXPECT_EQ(notified, (QStringList{QStringLiteral("FullImage"), QStringLiteral("FullImage")}));

    // Released while the decode runs: the picture that arrives is not shown.
    auto running = testsupport::Start(item->GetContent());
    item->ClearContent();
    // The load has to finish before the check. Otherwise the picture would be missing simply
    // because it had not arrived yet.
    ASSERT_TRUE(SpinUntil([&] { return running->done; }));
    EXPECT_FALSE(item->FullImage());
}

TEST(ViewerImageItemTest, RotationWritesTheTurnedPictureBackAndShowsIt)
{
    WindowOf window(800, 600);
    auto entry = std::make_shared<FakePicture>(QStringLiteral("a.png"),
                                               testsamples::Encoded(testsamples::Quadrants(40, 20), "PNG"));
    auto item = std::make_shared<ImageItem>(entry);
    // True turns clockwise and false counter-clockwise, as the red corner shows below.
    Await(item->Rotate(true));
    ASSERT_TRUE(entry->written);
    const QImage stored = QImage::fromData(entry->written->ToByteArray());
    ASSERT_EQ(stored.size(), QSize(20, 40)) << "the old content is replaced whole";
    // Red was top left; turned clockwise it is top right.
    EXPECT_GT(stored.pixelColor(15, 5).red(), 200);
    EXPECT_LT(stored.pixelColor(15, 5).blue(), 60);
    EXPECT_FALSE(entry->retrieving);
    // Shown again from the entry (which the fake did not change).
    EXPECT_EQ(entry->streamCalls, 2);
    EXPECT_EQ(Shown(*item).size(), QSize(40, 20));

    // The fake still serves the first 40 x 20 picture, so this turn starts from that one and not
    // from the turned copy. The stored result is therefore 20 x 40 again.
    Await(item->Rotate(false));
    const QImage back = QImage::fromData(entry->written->ToByteArray());
    ASSERT_EQ(back.size(), QSize(20, 40));
    EXPECT_GT(back.pixelColor(5, 35).red(), 200) << "counter-clockwise: red at the bottom left";
}

TEST(ViewerImageItemTest, RotationRetriesALockedFileOnceAndFailsWithoutAWriteStream)
{
    WindowOf window(800, 600);
    // The fake timer replaces the real one for this scope, so the pause between attempts can be
    // measured without waiting for it.
    auto timer = std::make_shared<platform::threading::FakeTimerSource>();
    platform::threading::ScopedTimerSource scoped(timer);
    const QByteArray png = testsamples::Encoded(testsamples::Quadrants(40, 20), "PNG");

    auto locked = std::make_shared<FakePicture>(QStringLiteral("a.png"), png);
    // One refusal leaves the second attempt to succeed, so two calls and one pause of 500 ms are
    // expected.
    locked->writeDeniedLeft = 1;
    auto item = std::make_shared<ImageItem>(locked);
    std::chrono::milliseconds waited{0};
    AwaitAdvancing(item->Rotate(true), *timer, waited);
    EXPECT_EQ(locked->writeCalls, 2);
    EXPECT_EQ(waited, 500ms);
    ASSERT_TRUE(locked->written);

    auto stuck = std::make_shared<FakePicture>(QStringLiteral("b.png"), png);
    // More refusals than there are attempts: rotation gives up after the second call and does not
    // use up all five.
    stuck->writeDeniedLeft = 5;
    auto stuckItem = std::make_shared<ImageItem>(stuck);
    waited = 0ms;
    // Giving up on a locked file raises no error, since the call returns normally and the picture
    // is loaded again.
    AwaitAdvancing(stuckItem->Rotate(true), *timer, waited);
    EXPECT_EQ(stuck->writeCalls, 2);
    EXPECT_FALSE(stuck->written) << "two refusals: left as it was";
    EXPECT_TRUE(stuckItem->FullImage()) << "the unchanged picture is shown again";

    auto readOnly = std::make_shared<FakePicture>(QStringLiteral("c.png"), png);
    readOnly->writable = false;
    auto readOnlyItem = std::make_shared<ImageItem>(readOnly);
    // An entry that cannot be written at all is an error for the caller, unlike a locked one. No
    // pause is expected on this path, so a plain Await is enough.
    EXPECT_THROW(Await(readOnlyItem->Rotate(true)), platform::PlatformError);
    // The entry is released even though the rotation threw, so later loads can still use it.
    EXPECT_FALSE(readOnly->retrieving);
    EXPECT_FALSE(readOnlyItem->FullImage()) << "nothing reloaded after a failure";
}

TEST(ViewerStreamItemTest, ALockedMediumIsAskedForAgainHalfASecondApart)
{
    auto timer = std::make_shared<platform::threading::FakeTimerSource>();
    platform::threading::ScopedTimerSource scoped(timer);

    auto entry = std::make_shared<FakeMedia>(QStringLiteral("song.mp3"));
    // Two refusals mean that the first and second attempts fail and the third gets the stream.
    // That makes three calls with two pauses of 500 ms between them.
    entry->deniedLeft = 2;
    auto item = std::make_shared<StreamItem>(entry);
    std::chrono::milliseconds waited{0};
    auto stream = AwaitAdvancing(item->GetStream(), *timer, waited);
    ASSERT_TRUE(stream);
    EXPECT_EQ(entry->streamCalls, 3);
    EXPECT_EQ(waited, 1000ms) << "the third attempt comes about a second after the first";

    entry->deniedLeft = 3;
    entry->streamCalls = 0;
    // After a third refusal the answer is a null stream and not an exception, so callers have to
    // check for it.
    EXPECT_FALSE(AwaitAdvancing(item->GetStream(), *timer, waited));
    EXPECT_EQ(entry->streamCalls, 3);

    entry->deniedLeft = 0;
    // An error other than a refusal reaches the caller as an exception instead of ending in a null
    // stream.
    entry->streamError = platform::hresult::FileNotFound;
    EXPECT_THROW(AwaitAdvancing(item->GetStream(), *timer, waited), platform::PlatformError);

    // An entry that is no medium has no stream, no type and no link.
    auto plain = std::make_shared<StreamItem>(std::make_shared<viewertests::FakeEntry>(QStringLiteral("x")));
    EXPECT_FALSE(Await(plain->GetStream()));
    EXPECT_EQ(plain->GetContentType(), QString());
    EXPECT_EQ(Await(plain->GetSourceAsync()), QString());
    // The download count has no empty answer to give, so it throws where the calls above return
    // null or an empty string.
    EXPECT_THROW(plain->GetBytesDownloaded(), platform::PlatformError);
}

TEST(ViewerStreamItemTest, VideosAlwaysAnswerASubtitleList)
{
    auto entry = std::make_shared<FakeVideo>(QStringLiteral("film.mkv"));
    auto item = std::make_shared<VideoItem>(entry);
    auto none = Await(item->GetExternalSubtitlesAsync());
    // The entry has no list yet, and the item still answers an empty one, so callers can go
    // through it without a null check.
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());

    // The entry starts without a list, so one has to be made before a subtitle can be added.
    entry->subtitles = std::make_shared<viewer::ExternalSubtitleList>();
    entry->subtitles->emplace_back(viewer::ExternalSubtitle::TypeEnum::Srt, QStringLiteral("en"), QString(),
                                   std::vector<platform::storage::StorageFilePtr>{});
    auto listed = Await(item->GetExternalSubtitlesAsync());
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ(listed->front().Id(), QStringLiteral("en"));
}

TEST(ViewerAudioItemTest, ThumbnailAndCoverAndATrackWithoutCoverKeepsTheOldOne)
{
    auto entry = std::make_shared<FakeSong>(QStringLiteral("song.flac"));
    entry->thumbnail = WriteableBitmap::Create(4, 4);
    entry->cover = WriteableBitmap::Create(8, 8);
    auto item = std::make_shared<AudioItem>(entry);
    Await(item->GetContent());
    // The thumbnail ends up in Image and the cover in AlbumImage. Both are compared as pointers,
    // so the item must pass on the entry's own bitmaps.
    EXPECT_EQ(item->Image(), entry->thumbnail);
    EXPECT_EQ(item->AlbumImage(), entry->cover);

    // The old cover is remembered here because the entry's pointer is cleared on the next line.
    const auto oldCover = entry->cover;
    entry->cover = nullptr;
    entry->thumbnail = WriteableBitmap::Create(2, 2);
    Await(item->GetContent());
    EXPECT_EQ(item->Image(), entry->thumbnail);
    // A load that brings no cover replaces the thumbnail and leaves the earlier album picture in
    // place.
    EXPECT_EQ(item->AlbumImage(), oldCover);

    item->ClearContent();
    // Releasing drops the thumbnail but not the album picture, so code that needs both gone cannot
    // rely on ClearContent.
    EXPECT_FALSE(item->Image());
    EXPECT_EQ(item->AlbumImage(), oldCover);

    entry->failPictures = true;
    // An error while the pictures are fetched is kept as a mark on the item and does not reach the
    // caller. The next load that works clears it.
    Await(item->GetContent());
    EXPECT_TRUE(item->IsFailedToLoad());
    entry->failPictures = false;
    Await(item->GetContent());
    EXPECT_FALSE(item->IsFailedToLoad());
}
