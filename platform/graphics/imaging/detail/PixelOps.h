#pragma once
// Pixel work shared by the decoder, the encoder and software bitmaps: packing a QImage into the
// tight rows of a pixel format and back, and the transform steps.
#include "platform/graphics/imaging/BitmapTypes.h"

#include <QImage>
#include <QImageIOHandler>

namespace platform::graphics::imaging::detail {

QImage::Format QtFormat(BitmapPixelFormat format, BitmapAlphaMode alpha);
// Rows top to bottom, width x bytes-per-pixel each, no padding.
QByteArray Pack(const QImage& image, BitmapPixelFormat format, BitmapAlphaMode alpha);
// The inverse; the byte count must be width x height x bytes-per-pixel (ArgumentException).
QImage Unpack(const QByteArray& pixels, BitmapPixelFormat format, BitmapAlphaMode alpha, uint32_t width, uint32_t height);

// Refuses (TooLarge) a picture whose 4-byte pixels would exceed `limitMiB`.
void CheckAllocation(uint64_t width, uint64_t height, int limitMiB);

QImage Scaled(const QImage& image, uint32_t width, uint32_t height, BitmapInterpolationMode mode);
// The stored orientation applied: mirrored and flipped first, then turned clockwise.
QImage Oriented(const QImage& image, QImageIOHandler::Transformations orientation);
// Flip, rotation and bounds of the transform, in that order.
QImage FlippedTurnedCut(const QImage& image, const BitmapTransform& transform);
// The EXIF orientation value (1 to 8) of a transformation.
int ExifOrientation(QImageIOHandler::Transformations orientation);

} // namespace platform::graphics::imaging::detail
