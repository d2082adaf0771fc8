#pragma once
// A picture in memory in one pixel format: tight rows top to bottom, as decoders answer and
// encoders take them.
#include "platform/graphics/imaging/BitmapTypes.h"

#include <QByteArray>
#include <QImage>
#include <memory>

namespace platform::graphics::imaging {

class SoftwareBitmap;
using SoftwareBitmapPtr = std::shared_ptr<SoftwareBitmap>;

class SoftwareBitmap {
public:
    // A bitmap of transparent black (zero bytes).
    SoftwareBitmap(imaging::BitmapPixelFormat format, int width, int height,
                   imaging::BitmapAlphaMode alpha = imaging::BitmapAlphaMode::Premultiplied);

    static SoftwareBitmapPtr CreateCopyFromBuffer(const QByteArray& pixels, imaging::BitmapPixelFormat format, int width,
                                                  int height, imaging::BitmapAlphaMode alpha = imaging::BitmapAlphaMode::Premultiplied);
    // The same picture in another format or alpha mode.
    static SoftwareBitmapPtr Convert(const SoftwareBitmap& source, imaging::BitmapPixelFormat format,
                                     imaging::BitmapAlphaMode alpha = imaging::BitmapAlphaMode::Premultiplied);
    static SoftwareBitmapPtr FromImage(const QImage& image, imaging::BitmapPixelFormat format, imaging::BitmapAlphaMode alpha);

    int PixelWidth() const { return _width; }
    int PixelHeight() const { return _height; }
    imaging::BitmapPixelFormat BitmapPixelFormat() const { return _format; }
    imaging::BitmapAlphaMode BitmapAlphaMode() const { return _alpha; }

    // The byte count must be width x height x bytes-per-pixel (ArgumentException).
    void CopyFromBuffer(const QByteArray& pixels);
    QByteArray CopyToBuffer() const { return _pixels; }
    void CopyTo(SoftwareBitmap& target) const;
    // The pixels as a QImage of the matching Qt format.
    QImage ToImage() const;

private:
    imaging::BitmapPixelFormat _format;
    imaging::BitmapAlphaMode _alpha;
    int _width;
    int _height;
    QByteArray _pixels;
};

} // namespace platform::graphics::imaging
