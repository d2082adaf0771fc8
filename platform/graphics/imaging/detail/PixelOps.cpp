/*
 * Converts between tightly packed pixel bytes and QImage, and applies sizes, orientations and
 * transforms to pictures. Pack and Unpack are inverses in layout and share QtFormat and
 * PixelBytes, which have to agree on the size of a pixel. The geometric helpers return a new
 * QImage and leave their input alone. FlippedTurnedCut does not scale, so scaling is a separate
 * call to Scaled that belongs before it.
 */
#include "platform/graphics/imaging/detail/PixelOps.h"

#include "platform/foundation/Error.h"

#include <QTransform>
#include <cstring>

namespace platform::graphics::imaging {

uint32_t BytesPerPixel(BitmapPixelFormat format)
{
    switch (format) {
    case BitmapPixelFormat::Rgba16:
        return 8;
    case BitmapPixelFormat::Rgba8:
    case BitmapPixelFormat::Bgra8:
        return 4;
    case BitmapPixelFormat::Gray16:
        return 2;
    case BitmapPixelFormat::Gray8:
        return 1;
    case BitmapPixelFormat::Unknown:
        break;
    }
    return 0;
}

} // namespace platform::graphics::imaging

namespace platform::graphics::imaging::detail {

// Gray formats have no alpha, so the alpha mode makes no difference to them. Unknown is treated as
// Bgra8.
QImage::Format QtFormat(BitmapPixelFormat format, BitmapAlphaMode alpha)
{
    const bool pre = alpha == BitmapAlphaMode::Premultiplied;
    const bool none = alpha == BitmapAlphaMode::Ignore;
    switch (format) {
    case BitmapPixelFormat::Rgba8:
        return none ? QImage::Format_RGBX8888 : pre ? QImage::Format_RGBA8888_Premultiplied : QImage::Format_RGBA8888;
    case BitmapPixelFormat::Rgba16:
        return none ? QImage::Format_RGBX64 : pre ? QImage::Format_RGBA64_Premultiplied : QImage::Format_RGBA64;
    case BitmapPixelFormat::Gray8:
        return QImage::Format_Grayscale8;
    case BitmapPixelFormat::Gray16:
        return QImage::Format_Grayscale16;
    case BitmapPixelFormat::Bgra8:
    case BitmapPixelFormat::Unknown:
        break;
    }
    // ARGB32 lies in memory as B, G, R, A on this little-endian platform.
    return none ? QImage::Format_RGB32 : pre ? QImage::Format_ARGB32_Premultiplied : QImage::Format_ARGB32;
}

// Differs from BytesPerPixel only for Unknown, which counts 4 bytes here to match the Bgra8 layout
// that QtFormat picks for it.
static uint32_t PixelBytes(BitmapPixelFormat format)
{
    return format == BitmapPixelFormat::Unknown ? 4 : BytesPerPixel(format);
}

QByteArray Pack(const QImage& image, BitmapPixelFormat format, BitmapAlphaMode alpha)
{
    const QImage converted = image.convertToFormat(QtFormat(format, alpha));
    const size_t row = size_t(converted.width()) * PixelBytes(format);
    QByteArray out(qsizetype(row * size_t(converted.height())), Qt::Uninitialized);
    // Copied row by row because QImage pads its scan lines to 4 bytes: a Gray8 row 3 pixels wide
    // takes 3 bytes in `out` but 4 in the image.
    for (int y = 0; y < converted.height(); ++y)
        std::memcpy(out.data() + size_t(y) * row, converted.constScanLine(y), row);
    return out;
}

QImage Unpack(const QByteArray& pixels, BitmapPixelFormat format, BitmapAlphaMode alpha, uint32_t width, uint32_t height)
{
    const uint64_t row = uint64_t(width) * PixelBytes(format);
    // The copy below reads exactly row * height bytes, so a shorter array would be read past its
    // end.
    if (uint64_t(pixels.size()) != row * height)
        throw ArgumentException(QStringLiteral("%1 bytes of pixels do not make a %2 x %3 picture (%4 bytes expected)")
                                    .arg(pixels.size())
                                    .arg(width)
                                    .arg(height)
                                    .arg(row * height));
    QImage image(int(width), int(height), QtFormat(format, alpha));
    // An empty picture gives a null QImage as well, and that is not an error.
    if (image.isNull() && width > 0 && height > 0)
        throw PlatformError(hresult::ImageTooLarge, QStringLiteral("Not enough memory for a %1 x %2 picture").arg(width).arg(height));
    for (uint32_t y = 0; y < height; ++y)
        std::memcpy(image.scanLine(int(y)), pixels.constData() + y * row, size_t(row));
    return image;
}

void CheckAllocation(uint64_t width, uint64_t height, int limitMiB)
{
    // The sides are tested first, which keeps them within an int and the product within 64 bits.
    // Memory is reckoned at 4 bytes a pixel whatever the format: with a limit of 1 MiB, 512 x 512
    // passes and 512 x 513 is refused.
    if (width == 0 || height == 0 || width > 0x7fffffff || height > 0x7fffffff ||
        width * height * 4 > uint64_t(limitMiB) * 1024 * 1024)
        throw PlatformError(hresult::ImageTooLarge,
                            QStringLiteral("A %1 x %2 picture is larger than this application decodes").arg(width).arg(height));
}

// Expects final lengths: 0 has no special meaning here, unlike in BitmapTransform. Linear, Cubic
// and Fant all give the same smooth scaling.
QImage Scaled(const QImage& image, uint32_t width, uint32_t height, BitmapInterpolationMode mode)
{
    if (image.width() == int(width) && image.height() == int(height))
        return image;
    return image.scaled(int(width), int(height), Qt::IgnoreAspectRatio,
                        mode == BitmapInterpolationMode::NearestNeighbor ? Qt::FastTransformation : Qt::SmoothTransformation);
}

static QImage Turned(const QImage& image, int degrees)
{
    if (degrees % 360 == 0)
        return image;
    return image.transformed(QTransform().rotate(degrees));
}

// Qt's orientation is a set of flags: mirror, flip and a quarter turn. A half turn is mirror and
// flip together, so it needs no case of its own.
QImage Oriented(const QImage& image, QImageIOHandler::Transformations orientation)
{
    if (orientation == QImageIOHandler::TransformationNone)
        return image;
    if (orientation == QImageIOHandler::TransformationRotate270)
        return Turned(image, 270);
    QImage out = image.mirrored(orientation.testFlag(QImageIOHandler::TransformationMirror),
                                orientation.testFlag(QImageIOHandler::TransformationFlip));
    // The quarter turn has to follow the mirroring. In the other order, mirror with a turn would
    // give the result of flip with a turn.
    if (orientation.testFlag(QImageIOHandler::TransformationRotate90))
        out = Turned(out, 90);
    return out;
}

QImage FlippedTurnedCut(const QImage& image, const BitmapTransform& transform)
{
    QImage out = image;
    if (transform.Flip() == BitmapFlip::Horizontal)
        out = out.mirrored(true, false);
    else if (transform.Flip() == BitmapFlip::Vertical)
        out = out.mirrored(false, true);
    // The enum values count quarter turns, so Clockwise270Degrees, which is 3, gives 270.
    out = Turned(out, 90 * int(transform.Rotation()));
    const BitmapBounds b = transform.Bounds();
    // Two zero lengths mean no cut, even if X or Y is set; a single zero length is refused. After
    // a quarter turn a 100 x 50 picture is 50 x 100, and the bounds are tested against that. The
    // sums use 64 bits because X + Width could wrap in 32 and seem to fit. QImage::copy would not
    // fail outside the picture but fill the area with blank pixels.
    if (b.Width != 0 || b.Height != 0) {
        if (b.Width == 0 || b.Height == 0 || uint64_t(b.X) + b.Width > uint64_t(out.width()) ||
            uint64_t(b.Y) + b.Height > uint64_t(out.height()))
            throw ArgumentException(QStringLiteral("The bounds %1,%2 %3 x %4 do not lie inside the %5 x %6 picture")
                                        .arg(b.X)
                                        .arg(b.Y)
                                        .arg(b.Width)
                                        .arg(b.Height)
                                        .arg(out.width())
                                        .arg(out.height()));
        out = out.copy(int(b.X), int(b.Y), int(b.Width), int(b.Height));
    }
    return out;
}

// Gives the Exif orientation number, 1 to 8. The whole value is compared rather than single flags,
// since the turns by 180 and 270 degrees are combinations of them. An upright picture falls to the
// default, 1.
int ExifOrientation(QImageIOHandler::Transformations orientation)
{
    switch (int(orientation)) {
    case QImageIOHandler::TransformationMirror:
        return 2;
    case QImageIOHandler::TransformationRotate180:
        return 3;
    case QImageIOHandler::TransformationFlip:
        return 4;
    case QImageIOHandler::TransformationFlipAndRotate90:
        return 5;
    case QImageIOHandler::TransformationRotate90:
        return 6;
    case QImageIOHandler::TransformationMirrorAndRotate90:
        return 7;
    case QImageIOHandler::TransformationRotate270:
        return 8;
    default:
        return 1;
    }
}

} // namespace platform::graphics::imaging::detail
