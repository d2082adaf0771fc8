/*
 * Keeps a picture as one tightly packed byte array and changes its pixel format by way of QImage.
 * Convert and CopyTo take the same route: ToImage unpacks the bytes into the matching Qt format,
 * and detail::Pack converts and packs them for the destination. The constructor fixes the array's
 * length from size and format, and later writes keep that length, which ToImage relies on.
 */
#include "platform/graphics/imaging/SoftwareBitmap.h"

#include "platform/foundation/Error.h"
#include "platform/graphics/imaging/detail/PixelOps.h"

namespace platform::graphics::imaging {

// Unknown is stored as Bgra8, so the format kept here has a non-zero pixel size.
SoftwareBitmap::SoftwareBitmap(imaging::BitmapPixelFormat format, int width, int height, imaging::BitmapAlphaMode alpha)
    : _format(format == imaging::BitmapPixelFormat::Unknown ? imaging::BitmapPixelFormat::Bgra8 : format), _alpha(alpha),
      _width(width), _height(height)
{
    if (width < 0 || height < 0)
        throw ArgumentOutOfRangeException(width < 0 ? QStringLiteral("width") : QStringLiteral("height"));
    // CheckAllocation refuses a zero side, so a side of 0 is passed as 1 and an empty bitmap stays
    // possible. At the limit, 16384 x 16384 still passes.
    detail::CheckAllocation(uint64_t(std::max(width, 1)), uint64_t(std::max(height, 1)), 1024);
    _pixels = QByteArray(qsizetype(width) * height * qsizetype(BytesPerPixel(_format)), '\0');
}

SoftwareBitmapPtr SoftwareBitmap::CreateCopyFromBuffer(const QByteArray& pixels, imaging::BitmapPixelFormat format, int width,
                                                       int height, imaging::BitmapAlphaMode alpha)
{
    auto bitmap = std::make_shared<SoftwareBitmap>(format, width, height, alpha);
    bitmap->CopyFromBuffer(pixels);
    return bitmap;
}

// An Unknown format works here too: Pack and the constructor both treat it as Bgra8, so the byte
// counts agree.
SoftwareBitmapPtr SoftwareBitmap::FromImage(const QImage& image, imaging::BitmapPixelFormat format, imaging::BitmapAlphaMode alpha)
{
    return CreateCopyFromBuffer(detail::Pack(image, format, alpha), format, image.width(), image.height(), alpha);
}

SoftwareBitmapPtr SoftwareBitmap::Convert(const SoftwareBitmap& source, imaging::BitmapPixelFormat format, imaging::BitmapAlphaMode alpha)
{
    return FromImage(source.ToImage(), format, alpha);
}

void SoftwareBitmap::CopyFromBuffer(const QByteArray& pixels)
{
    if (pixels.size() != _pixels.size())
        throw ArgumentException(QStringLiteral("%1 bytes of pixels do not fill a %2 x %3 bitmap of %4 bytes")
                                    .arg(pixels.size())
                                    .arg(_width)
                                    .arg(_height)
                                    .arg(_pixels.size()));
    _pixels = pixels;
}

void SoftwareBitmap::CopyTo(SoftwareBitmap& target) const
{
    // Tested before anything is written, so a refused target keeps its pixels. The formats may
    // differ.
    if (target._width != _width || target._height != _height)
        throw ArgumentException(QStringLiteral("The target bitmap is not of the same size"));
    target._pixels = detail::Pack(ToImage(), target._format, target._alpha);
}

QImage SoftwareBitmap::ToImage() const
{
    return detail::Unpack(_pixels, _format, _alpha, uint32_t(_width), uint32_t(_height));
}

} // namespace platform::graphics::imaging
