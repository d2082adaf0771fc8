// Pictures: decoding with the stored orientation, scaled decoding and the transform steps,
// GIF frames as stored with their metadata, encoding in every writable format and reading the
// result back, transcoding with a turn, file targets replaced whole, damaged and hostile input,
// and the writeable bitmap's pixel buffer.
#include "platform/foundation/Error.h"
#include "platform/graphics/imaging/BitmapDecoder.h"
#include "platform/graphics/imaging/BitmapEncoder.h"
#include "platform/graphics/imaging/SoftwareBitmap.h"
#include "platform/storage/FileRandomAccessStream.h"
#include "platform/storage/InMemoryRandomAccessStream.h"
#include "platform/xaml/media/WriteableBitmap.h"
#include "support/PictureSamples.h"
#include "tests/support/TestSupport.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <gif_lib.h>
#include <gtest/gtest.h>

using namespace platform;
using namespace platform::graphics::imaging;
using platform::storage::FileAccessMode;
using platform::storage::FileRandomAccessStream;
using platform::storage::InMemoryRandomAccessStream;
using testsupport::Await;
using testsamples::Encoded;
using testsamples::Quadrants;

namespace {

QByteArray JpegWithOrientation(const QImage& image, uint16_t orientation)
{
    return testsamples::JpegWithExif(image, orientation);
}

// An empty id leaves the choice of codec to the content of the bytes. Errors from opening come out
// of Await, so callers can wrap this in CodeOf.
BitmapDecoderPtr Decode(const QByteArray& bytes, const QString& id = {})
{
    return Await(BitmapDecoder::CreateAsync(id, InMemoryRandomAccessStream::Create(bytes)));
}

// The frame's pixels (straight BGRA) as an image, for looking at single pixels.
QImage PixelsOf(const BitmapFrame& frame, const BitmapTransform& transform = {},
                ExifOrientationMode exif = ExifOrientationMode::RespectExifOrientation, int* width = nullptr, int* height = nullptr)
{
    auto provider = Await(frame.GetPixelDataAsync(BitmapPixelFormat::Bgra8, BitmapAlphaMode::Straight, transform, exif,
                                                  ColorManagementMode::DoNotColorManage));
    const QByteArray bytes = provider->DetachPixelData();
    // Detaching hands the bytes over once; a second call has nothing left to give.
    EXPECT_TRUE(provider->DetachPixelData().isEmpty());
    // The pixel data comes without a size, so the same transform is rendered again to learn the
    // width and height after scaling, turning and cutting.
    QImage image = frame.Render(transform, exif);
    // Rows are packed without padding, four bytes per pixel.
    EXPECT_EQ(bytes.size(), qsizetype(image.width()) * image.height() * 4);
    if (width)
        *width = image.width();
    if (height)
        *height = image.height();
    QImage out(image.width(), image.height(), QImage::Format_ARGB32);
    // Format_ARGB32 lies in memory as B, G, R, A on a little-endian machine, so the rows can be
    // copied without swapping channels.
    for (int y = 0; y < image.height(); ++y)
        memcpy(out.scanLine(y), bytes.constData() + qsizetype(y) * image.width() * 4, size_t(image.width()) * 4);
    return out;
}

// Compares each channel on its own, alpha included. The wide default tolerance leaves room for the
// loss in JPEG and for reduced palettes.
bool Near(QRgb a, QRgb b, int tolerance = 40)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance && std::abs(qAlpha(a) - qAlpha(b)) <= tolerance;
}

// Turns the outcome of a call into a code, S_Ok when nothing was thrown, and also insists that
// each error carries a message. Exceptions other than PlatformError pass through.
HResult CodeOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const PlatformError& e) {
        EXPECT_FALSE(e.Message().isEmpty());
        return e.Code();
    }
    return hresult::S_Ok;
}

// qRgb sets alpha to 255, so comparing a pixel with one of these also checks that it is opaque.
const QRgb Red = qRgb(255, 0, 0), Green = qRgb(0, 255, 0), Blue = qRgb(0, 0, 255), White = qRgb(255, 255, 255);

} // namespace

TEST(BitmapDecoderTest, ReadsSizeFormatAndStraightPixels)
{
    QImage image = Quadrants();
    image.setPixel(0, 0, qRgba(200, 100, 50, 128)); // half transparent: straight keeps the colour
    auto decoder = Decode(Encoded(image, "PNG"));
    EXPECT_EQ(decoder->DecoderInformation().CodecId(), BitmapDecoder::PngDecoderId());
    EXPECT_EQ(decoder->PixelWidth(), 20u);
    EXPECT_EQ(decoder->PixelHeight(), 10u);
    EXPECT_EQ(decoder->OrientedPixelWidth(), 20u);
    EXPECT_EQ(decoder->FrameCount(), 1u);

    const QByteArray straight = Await(decoder->GetPixelDataAsync())->DetachPixelData();
    ASSERT_EQ(straight.size(), 20 * 10 * 4);
    EXPECT_EQ(uint8_t(straight[0]), 50); // B, G, R, A
    EXPECT_EQ(uint8_t(straight[1]), 100);
    EXPECT_EQ(uint8_t(straight[2]), 200);
    EXPECT_EQ(uint8_t(straight[3]), 128);
    const QByteArray pre = decoder->GetPixelData(BitmapPixelFormat::Bgra8, BitmapAlphaMode::Premultiplied, {},
                                                 ExifOrientationMode::IgnoreExifOrientation, ColorManagementMode::DoNotColorManage)
                               ->DetachPixelData();
    // Premultiplied red is 200 * 128 / 255, about 100.4; the tolerance of 1 allows for either way
    // of rounding.
    EXPECT_NEAR(uint8_t(pre[2]), 100, 1);
    const QByteArray rgba = decoder->GetPixelData(BitmapPixelFormat::Rgba8, BitmapAlphaMode::Ignore, {},
                                                  ExifOrientationMode::IgnoreExifOrientation, ColorManagementMode::DoNotColorManage)
                                ->DetachPixelData();
    EXPECT_EQ(uint8_t(rgba[4 * 19 + 0]), 0); // (19, 0) is green: R, G, B, A
    EXPECT_EQ(uint8_t(rgba[4 * 19 + 1]), 255);
    EXPECT_EQ(uint8_t(rgba[4 * 19 + 3]), 255);
    // Gray takes one byte per pixel, so the last pixel is at 20 * 9 + 19 = 199, and white stays
    // 255.
    const QByteArray gray = decoder->GetPixelData(BitmapPixelFormat::Gray8, BitmapAlphaMode::Ignore, {},
                                                  ExifOrientationMode::IgnoreExifOrientation, ColorManagementMode::DoNotColorManage)
                                ->DetachPixelData();
    EXPECT_EQ(gray.size(), 20 * 10);
    EXPECT_EQ(uint8_t(gray[20 * 9 + 19]), 255);
}

TEST(BitmapDecoderTest, ScalesWhileDecoding)
{
    for (const char* format : {"PNG", "JPEG", "BMP"}) {
        SCOPED_TRACE(format);
        // The source is four times the target in both directions, so the scaling does real work.
        // JPEG quality 95 keeps the colours close.
        auto decoder = Decode(Encoded(Quadrants(400, 200), format, 95));
        for (auto mode : {BitmapInterpolationMode::Fant, BitmapInterpolationMode::NearestNeighbor}) {
            BitmapTransform t;
            t.ScaledWidth(100);
            t.ScaledHeight(50);
            t.InterpolationMode(mode);
            int w = 0, h = 0;
            const QImage pixels = PixelsOf(*decoder, t, ExifOrientationMode::RespectExifOrientation, &w, &h);
            EXPECT_EQ(w, 100);
            EXPECT_EQ(h, 50);
            // The samples lie well away from the borders between the quadrants, at x 50 and y 25,
            // where an averaging filter mixes colours.
            EXPECT_TRUE(Near(pixels.pixel(10, 10), Red));
            EXPECT_TRUE(Near(pixels.pixel(90, 10), Green));
            EXPECT_TRUE(Near(pixels.pixel(10, 40), Blue));
            EXPECT_TRUE(Near(pixels.pixel(90, 40), White));
        }
    }
}

TEST(BitmapDecoderTest, StoredOrientationTurnsThePictureUnlessIgnored)
{
    // Orientation 6: the stored picture is shown turned a quarter clockwise, so its left half
    // (red over blue) ends up on top, blue on the left.
    auto decoder = Decode(JpegWithOrientation(Quadrants(40, 20), 6));
    EXPECT_EQ(decoder->DecoderInformation().CodecId(), BitmapDecoder::JpegDecoderId());
    // PixelWidth and PixelHeight describe the picture as stored; the oriented sizes are swapped
    // because orientation 6 is a quarter turn.
    EXPECT_EQ(decoder->PixelWidth(), 40u);
    EXPECT_EQ(decoder->PixelHeight(), 20u);
    EXPECT_EQ(decoder->OrientedPixelWidth(), 20u);
    EXPECT_EQ(decoder->OrientedPixelHeight(), 40u);
    const auto props = Await(decoder->BitmapProperties()->GetPropertiesAsync({QStringLiteral("System.Photo.Orientation")}));
    ASSERT_TRUE(props.contains(QStringLiteral("System.Photo.Orientation")));
    EXPECT_EQ(props.value(QStringLiteral("System.Photo.Orientation")).Value().toInt(), 6);

    int w = 0, h = 0;
    QImage upright = PixelsOf(*decoder, {}, ExifOrientationMode::RespectExifOrientation, &w, &h);
    EXPECT_EQ(w, 20);
    EXPECT_EQ(h, 40);
    // A clockwise turn moves the stored point (x, y) to (19 - y, x). The upright pixel (5, 5)
    // therefore comes from stored (5, 14), which is in the blue quadrant.
    EXPECT_TRUE(Near(upright.pixel(5, 5), Blue));
    EXPECT_TRUE(Near(upright.pixel(15, 5), Red));
    EXPECT_TRUE(Near(upright.pixel(5, 35), White));
    EXPECT_TRUE(Near(upright.pixel(15, 35), Green));

    QImage stored = PixelsOf(*decoder, {}, ExifOrientationMode::IgnoreExifOrientation, &w, &h);
    EXPECT_EQ(w, 40);
    EXPECT_EQ(h, 20);
    EXPECT_TRUE(Near(stored.pixel(5, 5), Red));

    // Scaled lengths are those of the stored picture; the turn comes after.
    BitmapTransform half;
    // The stored 40 x 20 is scaled to 20 x 10 first and then turned, so the result is 10 x 20.
    half.ScaledWidth(20);
    half.ScaledHeight(10);
    PixelsOf(*decoder, half, ExifOrientationMode::RespectExifOrientation, &w, &h);
    EXPECT_EQ(w, 10);
    EXPECT_EQ(h, 20);
}

TEST(BitmapDecoderTest, TransformFlipsTurnsAndCutsInThatOrder)
{
    auto decoder = Decode(Encoded(Quadrants(), "PNG"));
    // One transform with the size and the two opposite corner colours it must give. Two corners
    // are enough to tell the turns and flips listed here apart.
    struct Case {
        BitmapRotation rotation;
        BitmapFlip flip;
        BitmapBounds bounds;
        int width, height;
        QRgb topLeft, bottomRight;
    } cases[] = {
        {BitmapRotation::None, BitmapFlip::None, {}, 20, 10, Red, White},
        {BitmapRotation::Clockwise90Degrees, BitmapFlip::None, {}, 10, 20, Blue, Green},
        {BitmapRotation::Clockwise180Degrees, BitmapFlip::None, {}, 20, 10, White, Red},
        {BitmapRotation::Clockwise270Degrees, BitmapFlip::None, {}, 10, 20, Green, Blue},
        {BitmapRotation::None, BitmapFlip::Horizontal, {}, 20, 10, Green, Blue},
        {BitmapRotation::None, BitmapFlip::Vertical, {}, 20, 10, Blue, Green},
        {BitmapRotation::Clockwise90Degrees, BitmapFlip::Horizontal, {}, 10, 20, White, Red},
        {BitmapRotation::None, BitmapFlip::None, {10, 0, 10, 5}, 10, 5, Green, Green},
        {BitmapRotation::Clockwise90Degrees, BitmapFlip::None, {0, 10, 5, 10}, 5, 10, White, White},
    };
    // The combined rows fix the order. Flipping red, green over blue, white and then turning it
    // clockwise puts white at the top left; turning first would put red there. The bounds {0, 10,
    // 5, 10} fit only the turned 10 x 20 picture, as the stored one is just 10 high.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.rotation) << "/" << int(c.flip) << "/" << c.bounds.Width);
        BitmapTransform t;
        t.Rotation(c.rotation);
        t.Flip(c.flip);
        t.Bounds(c.bounds);
        int w = 0, h = 0;
        const QImage pixels = PixelsOf(*decoder, t, ExifOrientationMode::RespectExifOrientation, &w, &h);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        // PNG loses nothing and no scaling takes place, so the colours must match exactly.
        EXPECT_EQ(pixels.pixel(0, 0), c.topLeft);
        EXPECT_EQ(pixels.pixel(w - 1, h - 1), c.bottomRight);
    }
    BitmapTransform outside;
    // The cut would reach 15 + 10 = 25 in a picture 20 wide. It is refused and not shortened to
    // fit.
    outside.Bounds({15, 0, 10, 5});
    EXPECT_EQ(CodeOf([&] { decoder->Render(outside, ExifOrientationMode::IgnoreExifOrientation); }), hresult::E_InvalidArg);
}

namespace {

// A GIF of 8 x 6 on its screen with two frames written by giflib: a full first frame of colour
// 0 and a 2 x 2 second frame at (3, 2) with delay 25 and its colour 2 transparent in one pixel.
QByteArray TwoFrameGif()
{
    QByteArray out;
    int error = 0;
    // giflib hands its output to this callback, which finds the byte array through UserData.
    // Returning n reports that all bytes were taken. The lambda captures nothing, as it has to
    // convert to a plain function pointer.
    GifFileType* gif = EGifOpen(&out, [](GifFileType* g, const GifByteType* b, int n) {
        static_cast<QByteArray*>(g->UserData)->append(reinterpret_cast<const char*>(b), n);
        return n;
    }, &error);
    GifColorType colours[4] = {{255, 0, 0}, {0, 0, 255}, {0, 255, 0}, {0, 0, 0}};
    // giflib accepts only a power of two as the number of colours, so the palette is filled up to
    // four entries.
    ColorMapObject* map = GifMakeMapObject(4, colours);
    // The graphics control extensions below belong to GIF89a, so that version is chosen before the
    // header is written.
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, 8, 6, 2, 0, map);
    GifByteType block[4];
    GraphicsControlBlock first{DISPOSAL_UNSPECIFIED, false, 10, NO_TRANSPARENT_COLOR};
    // A graphics control block applies to the image that follows it, so it is written before the
    // image descriptor.
    EGifGCBToExtension(&first, block);
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, block);
    EGifPutImageDesc(gif, 0, 0, 8, 6, false, nullptr);
    // One row of index 0, which is red, serves for all six lines of the frame.
    GifPixelType zeros[8] = {};
    for (int y = 0; y < 6; ++y)
        EGifPutLine(gif, zeros, 8);
    GraphicsControlBlock second{DISPOSAL_UNSPECIFIED, false, 25, 2};
    EGifGCBToExtension(&second, block);
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, block);
    // The null colour map means the frame has no palette of its own and uses the global one.
    EGifPutImageDesc(gif, 3, 2, 2, 2, false, nullptr);
    // Index 1 is blue and index 2 is the transparent one, so only the top right pixel of the small
    // frame is see-through.
    GifPixelType row1[2] = {1, 2}, row2[2] = {1, 1};
    EGifPutLine(gif, row1, 2);
    EGifPutLine(gif, row2, 2);
    // Closing writes the end of the file, so the bytes are complete only after this. The colour
    // map is released separately because giflib works with a copy of it.
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

} // namespace

TEST(BitmapDecoderTest, GifFramesComeAsStoredWithTheirPlaceAndDelay)
{
    const QByteArray gif = TwoFrameGif();
    auto decoder = Decode(gif, BitmapDecoder::GifDecoderId());
    EXPECT_EQ(decoder->FrameCount(), 2u);
    EXPECT_EQ(decoder->PixelWidth(), 8u);
    auto frame = Await(decoder->GetFrameAsync(1));
    // The second frame keeps its stored 2 x 2 size; it is not drawn onto the 8 x 6 screen, so
    // placing it is up to the caller.
    EXPECT_EQ(frame->OrientedPixelWidth(), 2u);
    EXPECT_EQ(frame->OrientedPixelHeight(), 2u);
    const auto props = Await(frame->BitmapProperties()->GetPropertiesAsync(
        {QStringLiteral("/imgdesc/Left"), QStringLiteral("/imgdesc/Top"), QStringLiteral("/grctlext/Delay"), QStringLiteral("/nothing")}));
    // Four names were asked for and three came back: an unknown one is left out and does not make
    // the query fail.
    EXPECT_EQ(props.size(), 3);
    EXPECT_EQ(props.value(QStringLiteral("/imgdesc/Left")).Value().toInt(), 3);
    EXPECT_EQ(props.value(QStringLiteral("/imgdesc/Top")).Value().toInt(), 2);
    EXPECT_EQ(props.value(QStringLiteral("/grctlext/Delay")).Value().toInt(), 25);
    EXPECT_EQ(props.value(QStringLiteral("/grctlext/Delay")).Type(), PropertyType::UInt16);

    const QImage pixels = PixelsOf(*frame);
    EXPECT_EQ(pixels.pixel(0, 0), Blue);
    EXPECT_EQ(qAlpha(pixels.pixel(1, 0)), 0);
    EXPECT_EQ(pixels.pixel(1, 1), Blue);
    EXPECT_EQ(PixelsOf(*decoder).pixel(7, 5), Red);
    // Frames count from zero, so 2 is the first index past the end.
    EXPECT_EQ(CodeOf([&] { decoder->GetFrame(2); }), hresult::E_Bounds);

    // Cut inside the second frame: the first one is still there.
    auto cut = Decode(gif.left(gif.size() - 6));
    EXPECT_EQ(cut->FrameCount(), 1u);
}

TEST(BitmapDecoderTest, DamagedAndHostileInputIsRefusedWithAClearError)
{
    const QByteArray png = Encoded(Quadrants(), "PNG");
    // A PNG that claims 60000 x 60000 pixels and carries a few bytes of them.
    auto crc = [](const QByteArray& data) {
        // The CRC-32 that PNG uses, computed bit by bit. The mask 0 - (c & 1) is all ones when the
        // lowest bit is set and zero otherwise, so the polynomial is applied only in the first
        // case.
        uint32_t c = 0xffffffffu;
        for (char byte : data) {
            c ^= uint8_t(byte);
            for (int k = 0; k < 8; ++k)
                c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
        }
        return ~c;
    };
    // PNG stores its numbers with the high byte first: 60000 becomes 00 00 EA 60.
    auto be32 = [](uint32_t v) {
        QByteArray b(4, '\0');
        for (int i = 0; i < 4; ++i)
            b[i] = char((v >> (24 - 8 * i)) & 0xff);
        return b;
    };
    // The header data is 4 + 4 + 5 = 13 bytes. The length 5 is given explicitly because the
    // literal contains zero bytes, which would end it early.
    const QByteArray ihdr = QByteArray("IHDR") + be32(60000) + be32(60000) + QByteArray("\x08\x06\0\0\0", 5);
    const QByteArray idat = QByteArray("IDAT") + QByteArray(10, '\x01');
    // The checksums cover chunk type and data and are correct, so it is the claimed size that gets
    // this picture refused. At four bytes per pixel it would need 14.4 billion bytes.
    const QByteArray huge = QByteArray("\x89PNG\r\n\x1a\n", 8) + be32(13) + ihdr + be32(crc(ihdr)) + be32(10) + idat +
                            be32(crc(idat));
    // An empty id lets the decoder pick the codec. Six bytes are enough to recognise a GIF, so the
    // bare header counts as bad data and not as an unknown format.
    struct Case {
        const char* name;
        QByteArray bytes;
        QString id;
        HResult code;
    } cases[] = {
        {"empty", QByteArray(), {}, hresult::ImageComponentNotFound},
        {"not a picture", QByteArray("just some words, no picture at all"), {}, hresult::ImageComponentNotFound},
        {"wrong codec asked", png, BitmapDecoder::JpegDecoderId(), hresult::ImageComponentNotFound},
        {"huge", huge, {}, hresult::ImageTooLarge},
        {"gif header only", QByteArray("GIF89a"), {}, hresult::ImageBadData},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only opening is tried here, so each of these inputs must be refused before any pixels
        // are asked for.
        EXPECT_EQ(CodeOf([&] { Decode(c.bytes, c.id); }), c.code);
    }
    // Cut short: found out when the header or at the latest when the pixels are read.
    EXPECT_EQ(CodeOf([&] { Decode(png.left(png.size() - 30))->Render({}, ExifOrientationMode::IgnoreExifOrientation); }),
              hresult::ImageBadData);
    // An absurd scaled size is refused before anything is allocated.
    BitmapTransform absurd;
    absurd.ScaledWidth(100000);
    absurd.ScaledHeight(100000);
    // The source picture itself is fine and small; the limit must apply to the requested size as
    // well.
    EXPECT_EQ(CodeOf([&] { Decode(png)->Render(absurd, ExifOrientationMode::IgnoreExifOrientation); }), hresult::ImageTooLarge);
}

TEST(BitmapEncoderTest, EveryWritableFormatReadsBack)
{
    const QImage picture = Quadrants(40, 20);
    const QByteArray bgra = SoftwareBitmap::FromImage(picture, BitmapPixelFormat::Bgra8, BitmapAlphaMode::Straight)->CopyToBuffer();
    // The formats are taken from the encoder's own list, so any further one it offers goes through
    // the same round trip; the five named below must be present.
    QStringList ids;
    for (const auto& info : BitmapEncoder::GetEncoderInformationEnumerator())
        ids << info.CodecId();
    for (const QString& expected : {QStringLiteral("png"), QStringLiteral("jpeg"), QStringLiteral("bmp"), QStringLiteral("gif"),
                                    QStringLiteral("tiff")})
        EXPECT_TRUE(ids.contains(expected)) << expected.toStdString();
    for (const QString& id : ids) {
        SCOPED_TRACE(id.toStdString());
        auto target = InMemoryRandomAccessStream::Create();
        auto encoder = Await(BitmapEncoder::CreateAsync(id, target));
        encoder->SetPixelData(BitmapPixelFormat::Bgra8, BitmapAlphaMode::Straight, 40, 20, 96, 96, bgra);
        Await(encoder->FlushAsync());
        auto decoder = Decode(target->ToByteArray());
        // The decoder gets no id, so this also shows that the written bytes are recognised as the
        // format asked for.
        EXPECT_EQ(decoder->DecoderInformation().CodecId(), id);
        EXPECT_EQ(decoder->PixelWidth(), 40u);
        EXPECT_EQ(decoder->PixelHeight(), 20u);
        const QImage back = PixelsOf(*decoder);
        EXPECT_TRUE(Near(back.pixel(5, 5), Red));
        EXPECT_TRUE(Near(back.pixel(35, 5), Green));
        EXPECT_TRUE(Near(back.pixel(5, 15), Blue));
        EXPECT_TRUE(Near(back.pixel(35, 15), White));
        // An encoder is good for one successful flush; writing again needs a new one.
        EXPECT_EQ(CodeOf([&] { encoder->Flush(); }), hresult::E_IllegalMethodCall);
    }
    EXPECT_EQ(CodeOf([&] { BitmapEncoder::Create(QStringLiteral("nonsense"), InMemoryRandomAccessStream::Create()); }),
              hresult::ImageComponentNotFound);
    auto encoder = BitmapEncoder::Create(BitmapEncoder::PngEncoderId(), InMemoryRandomAccessStream::Create());
    // A 40 x 20 picture needs 3200 bytes. Ten are refused when they are handed over, before
    // anything could read past their end.
    EXPECT_EQ(CodeOf([&] { encoder->SetPixelData(BitmapPixelFormat::Bgra8, BitmapAlphaMode::Straight, 40, 20, 96, 96, bgra.left(10)); }),
              hresult::E_InvalidArg);
    // The refused pixels were not kept, so the encoder still has no picture to write.
    EXPECT_EQ(CodeOf([&] { encoder->Flush(); }), hresult::ImageNotInitialized);
}

TEST(BitmapEncoderTest, GifKeepsTransparency)
{
    QImage picture = Quadrants(8, 8);
    picture.setPixel(1, 1, qRgba(0, 0, 0, 0));
    auto target = InMemoryRandomAccessStream::Create();
    auto encoder = BitmapEncoder::Create(BitmapEncoder::GifEncoderId(), target);
    encoder->SetSoftwareBitmap(SoftwareBitmap::FromImage(picture, BitmapPixelFormat::Bgra8, BitmapAlphaMode::Premultiplied));
    encoder->Flush();
    const QImage back = PixelsOf(*Decode(target->ToByteArray()));
    // GIF has no partial alpha, only a transparent palette entry, so the fully transparent pixel
    // must come back with alpha 0.
    EXPECT_EQ(qAlpha(back.pixel(1, 1)), 0);
    EXPECT_EQ(back.pixel(6, 6), White);
}

TEST(BitmapEncoderTest, TranscodingTurnsThePictureAndRefusesAThumbnailFirst)
{
    auto decoder = Decode(Encoded(Quadrants(), "PNG"));
    auto target = InMemoryRandomAccessStream::Create();
    auto encoder = Await(BitmapEncoder::CreateForTranscodingAsync(target, decoder));
    // The encoder takes its format from the decoder; no codec id is passed.
    EXPECT_EQ(encoder->EncoderInformation().CodecId(), BitmapEncoder::PngEncoderId());
    encoder->BitmapTransform().Rotation(BitmapRotation::Clockwise90Degrees);
    encoder->IsThumbnailGenerated(true);
    EXPECT_EQ(CodeOf([&] { Await(encoder->FlushAsync()); }), hresult::ImageUnsupportedOperation);
    // The request for a thumbnail is refused before the first byte is written, so the target is
    // still empty.
    EXPECT_EQ(target->Size(), 0u);
    encoder->IsThumbnailGenerated(false);
    // A failed flush does not use the encoder up: once the setting is withdrawn, the same one can
    // write.
    Await(encoder->FlushAsync());
    auto turned = Decode(target->ToByteArray());
    EXPECT_EQ(turned->PixelWidth(), 10u);
    EXPECT_EQ(turned->PixelHeight(), 20u);
    // The bottom left of the stored picture is blue and lands at the top left after a clockwise
    // turn.
    EXPECT_EQ(PixelsOf(*turned).pixel(0, 0), Blue);

    // An upright JPEG stored turned comes out upright, scaled by the encoder's transform.
    auto photo = Decode(JpegWithOrientation(Quadrants(40, 20), 6));
    auto out = InMemoryRandomAccessStream::Create();
    auto jpeg = Await(BitmapEncoder::CreateForTranscodingAsync(out, photo));
    EXPECT_EQ(jpeg->EncoderInformation().CodecId(), BitmapEncoder::JpegEncoderId());
    Await(jpeg->FlushAsync());
    auto again = Decode(out->ToByteArray());
    // PixelWidth is the stored size, so 20 x 40 means the turn went into the pixels themselves and
    // not just into a tag.
    EXPECT_EQ(again->PixelWidth(), 20u);
    EXPECT_EQ(again->PixelHeight(), 40u);
}

TEST(BitmapEncoderTest, AFileIsReplacedWholeAndAFailureLeavesItAsItWas)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("picture.png"));
    // The extra 5000 bytes make the old file longer than the new one, so a tail left behind by
    // overwriting in place would show.
    const QByteArray old = Encoded(Quadrants(30, 30), "PNG") + QByteArray(5000, 'x');
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(old);
    }
    auto stream = FileRandomAccessStream::Open(path, FileAccessMode::ReadWrite);
    auto encoder = BitmapEncoder::Create(BitmapEncoder::PngEncoderId(), stream);
    encoder->IsThumbnailGenerated(true);
    encoder->SetSoftwareBitmap(SoftwareBitmap::FromImage(Quadrants(), BitmapPixelFormat::Bgra8, BitmapAlphaMode::Straight));
    EXPECT_EQ(CodeOf([&] { encoder->Flush(); }), hresult::ImageUnsupportedOperation);
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // The failed flush must leave every byte of the old file, padding included.
        EXPECT_EQ(f.readAll(), old);
    }
    encoder->IsThumbnailGenerated(false);
    encoder->Flush();
    // After the flush the open stream stands at the end of the new content, so it follows the file
    // that was replaced beneath it.
    EXPECT_EQ(stream->Position(), stream->Size());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray now = f.readAll();
    EXPECT_EQ(uint64_t(now.size()), stream->Size());
    auto decoder = Decode(now);
    EXPECT_EQ(decoder->PixelWidth(), 20u);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1); // nothing left beside it

    EXPECT_EQ(CodeOf([&] {
                  // A target that cannot be written is refused when the encoder is created, not at
                  // the later flush.
                  BitmapEncoder::Create(BitmapEncoder::PngEncoderId(), FileRandomAccessStream::Open(path, FileAccessMode::Read));
              }),
              hresult::E_AccessDenied);
}

TEST(SoftwareBitmapTest, ConvertsBetweenFormats)
{
    auto bitmap = SoftwareBitmap::FromImage(Quadrants(), BitmapPixelFormat::Bgra8, BitmapAlphaMode::Premultiplied);
    EXPECT_EQ(bitmap->PixelWidth(), 20);
    auto rgba = SoftwareBitmap::Convert(*bitmap, BitmapPixelFormat::Rgba8, BitmapAlphaMode::Straight);
    const QByteArray bytes = rgba->CopyToBuffer();
    // The first pixel is opaque red, so the swap of channels shows at once: in BGRA order this
    // byte would be 0.
    EXPECT_EQ(uint8_t(bytes[0]), 255); // red first
    EXPECT_EQ(uint8_t(bytes[2]), 0);
    // A 20 x 10 picture needs 800 bytes; a buffer of another length is refused.
    EXPECT_EQ(CodeOf([&] { bitmap->CopyFromBuffer(QByteArray(3, '\0')); }), hresult::E_InvalidArg);
}

TEST(WriteableBitmapTest, PixelsWrittenThroughTheBufferShowWhenItsStreamIsReleased)
{
    using platform::xaml::media::imaging::WriteableBitmap;
    auto bitmap = WriteableBitmap::Create(2, 2);
    int changes = 0;
    bitmap->PictureChanged([&](platform::xaml::media::ImageSource*) { ++changes; });
    auto buffer = bitmap->PixelBuffer();
    // Two by two pixels at four bytes each.
    EXPECT_EQ(buffer->Capacity(), 16u);
    QByteArray pixels;
    // The bytes go in as B, G, R, A. The last pixel has colour but no alpha, which would be lost
    // if the bitmap multiplied the colour by alpha.
    for (QRgb c : {Red, Green, Blue, qRgba(10, 20, 30, 0)})
        pixels.append(char(qBlue(c))).append(char(qGreen(c))).append(char(qRed(c))).append(char(qAlpha(c)));
    {
        // The block limits the stream's life: the change is announced once when the stream is
        // released, not at each write.
        auto stream = buffer->AsStream();
        // One byte more than the buffer holds is refused whole. The position must stay at zero, or
        // the 16 bytes written next would not fit.
        EXPECT_EQ(CodeOf([&] { stream->Write(QByteArray(17, 'x').constData(), 17); }), hresult::E_Bounds);
        stream->Write(pixels.constData(), size_t(pixels.size()));
        EXPECT_EQ(changes, 0);
    }
    EXPECT_EQ(changes, 1);
    const QImage picture = bitmap->Picture();
    EXPECT_EQ(picture.pixel(0, 0), Red);
    EXPECT_EQ(picture.pixel(1, 1), qRgba(10, 20, 30, 0));
    // The buffer gives back the very bytes written, so nothing was converted on the way in.
    EXPECT_EQ(buffer->ToByteArray(), pixels);
}
