// Pictures: BitmapImage from files, package addresses and streams, decoded to a requested size,
// its opened and failed events; Image's stretch modes; the image brush.
#include "platform/storage/InMemoryRandomAccessStream.h"
#include "platform/xaml/Application.h"
#include "platform/xaml/Window.h"
#include "platform/xaml/controls/Image.h"
#include "platform/xaml/controls/Panel.h"
#include "tests/support/ImageTestSupport.h"
#include "tests/support/UiTestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace platform;
using namespace platform::xaml;
using namespace platform::xaml::controls;
using media::Stretch;
using media::imaging::BitmapImage;

namespace {

// A 200 x 100 picture: red left half, blue right half.
QImage Sample()
{
    // The 2:1 shape lets a test tell a wrong width from a wrong height, and the colour edge at x =
    // 100 tells which half a sampled pixel came from.
    QImage image(200, 100, QImage::Format_RGB32);
    image.fill(Qt::red);
    QPainter p(&image);
    p.fillRect(100, 0, 100, 100, Qt::blue);
    return image;
}

using testsupport::PngBytes;

// Counters rather than flags, so a source that reports twice, or reports both ways, fails a check
// for exactly 1 or 0.
struct Outcome {
    int opened = 0;
    int failed = 0;
    QString error;
};

// Waits until `image` opened or failed; answers what happened.
Outcome Await(const std::shared_ptr<BitmapImage>& image, const std::function<void()>& start)
{
    // The handlers stay on the image after this function returns, and some tests go on using that
    // image. Each handler therefore holds a share of the outcome, and a later event still writes
    // to live memory.
    auto out = std::make_shared<Outcome>();
    image->ImageOpened([out](const InspectablePtr&, const RoutedEventArgs&) { ++out->opened; });
    image->ImageFailed([out](const InspectablePtr&, const ExceptionRoutedEventArgs& e) {
        ++out->failed;
        out->error = e.ErrorMessage();
    });
    // Runs only after both handlers are attached, so an outcome raised during the call itself is
    // counted too.
    start();
    // If nothing is reported before the limit, the expectation fails but the function still
    // returns, with both counters at 0.
    EXPECT_TRUE(testsupport::SpinUntil([&] { return out->opened + out->failed > 0; }, 5000));
    EXPECT_FALSE(image->IsDecoding());
    // A copy: events raised later change the shared outcome but not what the caller holds.
    return *out;
}

} // namespace

// Saves the sample once and loads it through a new BitmapImage for each pair of requested sizes,
// comparing the decoded pixel size with the expected one.
TEST(BitmapImage, DecodesToTheRequestedSize)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sample.png"));
    ASSERT_TRUE(Sample().save(path));
    struct Case {
        int w, h;
        QSize expected;
    };
    // A 0 leaves that side open, and it follows from the 200 x 100 original: width 50 gives height
    // 100 * 50 / 200 = 25, and height 20 gives width 40. With both sides given the ratio is not
    // kept, hence 30 x 30. A request above the original, 400, enlarges.
    const Case cases[] = {{0, 0, {200, 100}}, {50, 0, {50, 25}}, {0, 20, {40, 20}}, {30, 30, {30, 30}}, {400, 0, {400, 200}}};
    for (const auto& c : cases) {
        auto image = std::make_shared<BitmapImage>();
        // Both sizes are in place before the address is set, so the decode that the address starts
        // can already use them.
        image->DecodePixelWidth(c.w);
        image->DecodePixelHeight(c.h);
        const Outcome out = Await(image, [&] { image->UriSource(QUrl::fromLocalFile(path)); });
        EXPECT_EQ(out.opened, 1) << out.error.toStdString();
        EXPECT_EQ(QSize(image->PixelWidth(), image->PixelHeight()), c.expected) << c.w << "x" << c.h;
    }
}

TEST(BitmapImage, AnAddressGivenToTheConstructorIsShown)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sample.png"));
    ASSERT_TRUE(Sample().save(path));
    // The address is given before a handler could be attached, so the test watches PixelWidth,
    // which stays 0 until a picture is there, instead of waiting for ImageOpened.
    auto image = std::make_shared<BitmapImage>(QUrl::fromLocalFile(path));
    ASSERT_TRUE(testsupport::SpinUntil([&] { return image->PixelWidth() > 0; }, 5000));
    EXPECT_EQ(image->PixelWidth(), 200);
    EXPECT_FALSE(image->IsDecoding());

    // Dropped before its decode reports back: the report finds nothing and touches nothing.
    auto dropped = std::make_shared<BitmapImage>(QUrl::fromLocalFile(path));
    dropped.reset();
    // Waiting for this second image keeps events running, which gives the dropped image's decode a
    // chance to report while the test is still going.
    auto later = std::make_shared<BitmapImage>(QUrl::fromLocalFile(path));
    ASSERT_TRUE(testsupport::SpinUntil([&] { return later->PixelWidth() > 0; }, 5000));
}

// Three ways in besides a plain file: a package address naming an SVG, a stream set with SetSource
// and observed through the events, and a stream awaited in a coroutine.
TEST(BitmapImage, OpensPackageAddressesAndStreams)
{
    auto packaged = std::make_shared<BitmapImage>();
    // Only the width is checked below, so the test does not depend on the icon's proportions.
    packaged->DecodePixelWidth(48);
    Outcome out = Await(packaged, [&] { packaged->UriSource(QUrl(QStringLiteral("ms-appx:///icons/zoom-in.svg"))); });
    EXPECT_EQ(out.opened, 1) << out.error.toStdString();
    EXPECT_EQ(packaged->PixelWidth(), 48);

    auto streamed = std::make_shared<BitmapImage>();
    auto stream = storage::InMemoryRandomAccessStream::Create(PngBytes(Sample()));
    // Reading on from byte 17 would miss the PNG signature at the front, and the decode would
    // fail.
    stream->Seek(17); // read from the start whatever the stream's position
    out = Await(streamed, [&] { streamed->SetSource(stream); });
    EXPECT_EQ(out.opened, 1) << out.error.toStdString();
    EXPECT_EQ(streamed->PixelWidth(), 200);
    // x = 150 lies in the right half, so blue here shows that the pixels arrived and in the right
    // place, which the size alone would not.
    EXPECT_EQ(streamed->Picture().pixelColor(150, 50), QColor(Qt::blue));

    auto awaited = std::make_shared<BitmapImage>();
    awaited->DecodePixelHeight(10);
    bool done = false;
    // The coroutine takes what it uses as parameters: a lambda's captures would not outlive it.
    auto run = [](std::shared_ptr<BitmapImage> image, bool* flag) -> QCoro::Task<void> {
        co_await image->SetSourceAsync(storage::InMemoryRandomAccessStream::Create(PngBytes(Sample())));
        *flag = true;
    };
    // The coroutine runs up to its co_await during this call. Spinning the event loop below lets
    // it resume, and the flag turns true only once SetSourceAsync has finished.
    auto task = run(awaited, &done);
    ASSERT_TRUE(testsupport::SpinUntil([&] { return done; }, 5000));
    // Height 10 is a tenth of the original, so the width becomes 200 / 10 = 20.
    EXPECT_EQ(awaited->PixelWidth(), 20);
}

// Each bad source must end in exactly one ImageFailed with a message, no ImageOpened and a pixel
// width of 0.
TEST(BitmapImage, BrokenMissingAndForeignSourcesFail)
{
    QTemporaryDir dir;
    const QString broken = dir.filePath(QStringLiteral("broken.png"));
    {
        // The inner scope closes the file, so the shortened bytes are written out before the image
        // reads them.
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QByteArray bytes = PngBytes(Sample());
        bytes.truncate(60); // a header and no pixels
        f.write(bytes);
    }
    // A cut-off file, a file that does not exist, a package address that climbs out of its folder
    // with "..", and a web address. The test asks that each one fails, not with which message.
    const QUrl cases[] = {QUrl::fromLocalFile(broken), QUrl::fromLocalFile(dir.filePath(QStringLiteral("none.png"))),
                          QUrl(QStringLiteral("ms-appx:///icons/../../etc/passwd")),
                          QUrl(QStringLiteral("http://127.0.0.1:9/p.png"))};
    for (const QUrl& uri : cases) {
        auto image = std::make_shared<BitmapImage>();
        const Outcome out = Await(image, [&] { image->UriSource(uri); });
        EXPECT_EQ(out.failed, 1) << uri.toString().toStdString();
        EXPECT_EQ(out.opened, 0);
        EXPECT_FALSE(out.error.isEmpty());
        EXPECT_EQ(image->PixelWidth(), 0);
    }
    // A stream with no bytes must report a failure as well; otherwise Await would run into its
    // limit.
    auto empty = std::make_shared<BitmapImage>();
    const Outcome out = Await(empty, [&] { empty->SetSource(storage::InMemoryRandomAccessStream::Create()); });
    EXPECT_EQ(out.failed, 1);
}

// Sets a missing file and then a good one without waiting in between, so the first load is
// replaced before the test lets events run.
TEST(BitmapImage, ALaterSourceWins)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sample.png"));
    ASSERT_TRUE(Sample().save(path));
    auto image = std::make_shared<BitmapImage>();
    int opened = 0;
    image->ImageOpened([&](const InspectablePtr&, const RoutedEventArgs&) { ++opened; });
    image->UriSource(QUrl::fromLocalFile(dir.filePath(QStringLiteral("none.png"))));
    // Changed between the two addresses: a final width of 10 shows that the second load used the
    // new value.
    image->DecodePixelWidth(10);
    image->UriSource(QUrl::fromLocalFile(path));
    ASSERT_TRUE(testsupport::SpinUntil([&] { return !image->IsDecoding(); }, 5000));
    // The condition is never true, so this runs for its full time and gives a late report from the
    // replaced source the chance to arrive and spoil the checks below.
    testsupport::SpinUntil([] { return false; }, 50);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(image->PixelWidth(), 10);
}

// Measures and arranges a new Image for each case, all showing one source that is already decoded,
// so the picture's size is known at the first Measure.
TEST(Image, StretchModesSizeAndPlaceThePicture)
{
    auto source = std::make_shared<BitmapImage>();
    Await(source, [&] { source->SetSource(storage::InMemoryRandomAccessStream::Create(PngBytes(Sample()))); });
    struct Case {
        Stretch stretch;
        Size available;
        Size desired;
        QRectF picture; // within a 100 x 100 arrangement
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Uniform takes the smaller scale, min(100 / 200, 100 / 100) = 0.5: 100 x 50, centred at y =
    // (100 - 50) / 2 = 25. UniformToFill takes the larger, 1, so 200 x 100 starts at x = (100 -
    // 200) / 2 = -50. None keeps the picture's own size and lands there too. With no limit on
    // either side, Uniform asks for the full 200 x 100.
    const Case cases[] = {
        {Stretch::None, {100, 100}, {100, 100}, {-50, 0, 200, 100}},
        {Stretch::Fill, {100, 100}, {100, 100}, {0, 0, 100, 100}},
        {Stretch::Uniform, {100, 100}, {100, 50}, {0, 25, 100, 50}},
        {Stretch::UniformToFill, {100, 100}, {100, 100}, {-50, 0, 200, 100}},
        {Stretch::Uniform, {inf, inf}, {200, 100}, {0, 0, 200, 100}}, // never smaller than it asked
        {Stretch::Uniform, {inf, 50}, {100, 50}, {0, 25, 100, 50}},
    };
    for (const auto& c : cases) {
        auto image = std::make_shared<Image>();
        image->Stretch(c.stretch);
        image->Source(source);
        image->Measure(c.available);
        EXPECT_EQ(image->DesiredSize(), c.desired) << int(c.stretch);
        image->Arrange({0, 0, 100, 100});
        EXPECT_EQ(image->PictureRect(), c.picture) << int(c.stretch);
    }
}

TEST(Image, ForwardsTheEventsAndMeasuresAgainWhenThePictureArrives)
{
    auto image = std::make_shared<Image>();
    int opened = 0, failed = 0;
    image->ImageOpened([&](const InspectablePtr&, const RoutedEventArgs&) { ++opened; });
    image->ImageFailed([&](const InspectablePtr&, const ExceptionRoutedEventArgs&) { ++failed; });
    auto source = std::make_shared<BitmapImage>();
    image->Source(source);
    // The source has no picture yet, so the image asks for no room.
    image->Measure({300, 300});
    EXPECT_EQ(image->DesiredSize(), Size(0, 0));
    source->SetSource(storage::InMemoryRandomAccessStream::Create(PngBytes(Sample())));
    ASSERT_TRUE(testsupport::SpinUntil([&] { return opened == 1; }, 5000));
    // The arrival must invalidate the earlier measure, or layout would keep the 0 x 0 result.
    EXPECT_FALSE(image->IsMeasureValid());
    image->Measure({300, 300});
    // The scale is min(300 / 200, 300 / 100) = 1.5, giving 300 x 150.
    EXPECT_EQ(image->DesiredSize(), Size(300, 150));
    source->SetSource(storage::InMemoryRandomAccessStream::Create(QByteArray("not a picture")));
    ASSERT_TRUE(testsupport::SpinUntil([&] { return failed == 1; }, 5000));
    // A source the image no longer shows reports nothing to it.
    image->Source(nullptr);
    // The source is loaded again after the image let go of it, so the count of opened events must
    // stay at 1.
    source->SetSource(storage::InMemoryRandomAccessStream::Create(PngBytes(Sample())));
    ASSERT_TRUE(testsupport::SpinUntil([&] { return !source->IsDecoding(); }, 5000));
    EXPECT_EQ(opened, 1);
}

TEST(ImageBrush, PaintsThePictureStretchedIntoTheArea)
{
    auto source = std::make_shared<BitmapImage>();
    Await(source, [&] { source->SetSource(storage::InMemoryRandomAccessStream::Create(PngBytes(Sample()))); });
    media::ImageBrush brush(source);
    // The painted area, 40 x 20 at (10, 10), has the picture's own 2:1 shape, so the picture
    // shrinks to a fifth without cropping and its colour edge falls at x = 30. The samples at x =
    // 12 and x = 48 lie near the outer ends, away from blending at the edge, and (5, 5) lies
    // outside the area.
    QImage target(60, 40, QImage::Format_ARGB32);
    target.fill(Qt::white);
    {
        // The painter ends with this scope, before the pixels are read.
        QPainter p(&target);
        const QRectF area(10, 10, 40, 20);
        p.fillRect(area, brush.ToQBrush(area));
    }
    EXPECT_EQ(target.pixelColor(12, 20), QColor(Qt::red));
    EXPECT_EQ(target.pixelColor(48, 20), QColor(Qt::blue));
    EXPECT_EQ(target.pixelColor(5, 5), QColor(Qt::white));
    // A brush without a source paints nothing, rather than filling with some colour.
    EXPECT_EQ(media::ImageBrush().ToQBrush().style(), Qt::NoBrush);
}
