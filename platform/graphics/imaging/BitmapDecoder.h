#pragma once
// Decoding pictures from streams over Qt's image readers (giflib for GIF, whose frames are
// handed out as stored so that the animation can compose them). The decoder reads the stream
// once, from its start, and keeps the bytes; frames, sizes and pixels are then answered from
// memory. Hostile input is bounded: streams over 512 MiB and pictures whose pixels would need
// more than the allocation limit are refused with TooLarge before anything is allocated, and
// damaged data fails with BadImage, never a crash.
#include "platform/graphics/imaging/BitmapTypes.h"
#include "platform/storage/IRandomAccessStream.h"

#include <QByteArray>
#include <QImage>
#include <memory>
#include <utility>
#include <qcoro/qcorotask.h>
#include <vector>

namespace platform::graphics::imaging {

class SoftwareBitmap;
using SoftwareBitmapPtr = std::shared_ptr<SoftwareBitmap>;

namespace detail {
struct DecodedSource;
}

// The pixels a decode produced; DetachPixelData hands them over (a second call answers none).
class PixelDataProvider {
public:
    explicit PixelDataProvider(QByteArray pixels) : _pixels(std::move(pixels)) {}
    QByteArray DetachPixelData() { return std::exchange(_pixels, QByteArray()); }

private:
    QByteArray _pixels;
};
using PixelDataProviderPtr = std::shared_ptr<PixelDataProvider>;

// Metadata of one frame by the names GIF pictures use ("/imgdesc/Left", "/imgdesc/Top",
// "/imgdesc/Width", "/imgdesc/Height", "/grctlext/Delay", "/grctlext/Disposal",
// "/grctlext/TransparencyFlag", "/grctlext/TransparentColorIndex", "/logscrdesc/Width",
// "/logscrdesc/Height") and "System.Photo.Orientation" (the EXIF orientation, 1 to 8).
class BitmapPropertiesView {
public:
    explicit BitmapPropertiesView(BitmapPropertySet all) : _all(std::move(all)) {}
    // The requested names that the frame has (absent ones are left out); an empty list asks for all.
    QCoro::Task<BitmapPropertySet> GetPropertiesAsync(QStringList names) const;
    BitmapPropertySet GetProperties(const QStringList& names) const;

private:
    BitmapPropertySet _all;
};
using BitmapPropertiesViewPtr = std::shared_ptr<BitmapPropertiesView>;

class BitmapFrame {
public:
    BitmapFrame(std::shared_ptr<const detail::DecodedSource> source, uint32_t index);
    virtual ~BitmapFrame() = default;

    // The size as stored.
    uint32_t PixelWidth() const { return _width; }
    uint32_t PixelHeight() const { return _height; }
    // The size once the stored (EXIF) orientation is applied: width and height exchanged for
    // pictures stored turned by a quarter.
    uint32_t OrientedPixelWidth() const { return _quarterTurned ? _height : _width; }
    uint32_t OrientedPixelHeight() const { return _quarterTurned ? _width : _height; }
    // The format pixels are answered in by default.
    imaging::BitmapPixelFormat BitmapPixelFormat() const { return imaging::BitmapPixelFormat::Bgra8; }
    imaging::BitmapAlphaMode BitmapAlphaMode() const { return imaging::BitmapAlphaMode::Straight; }
    BitmapPropertiesViewPtr BitmapProperties() const { return _properties; }

    // Bgra8 with straight alpha, the stored orientation applied, no transform.
    QCoro::Task<PixelDataProviderPtr> GetPixelDataAsync() const;
    // Rows top to bottom without padding, in `format` and `alpha`, after `transform`.
    QCoro::Task<PixelDataProviderPtr> GetPixelDataAsync(imaging::BitmapPixelFormat format, imaging::BitmapAlphaMode alpha,
                                                        BitmapTransform transform, ExifOrientationMode exifOrientationMode,
                                                        ColorManagementMode colorManagementMode) const;
    PixelDataProviderPtr GetPixelData(imaging::BitmapPixelFormat format, imaging::BitmapAlphaMode alpha,
                                      const BitmapTransform& transform, ExifOrientationMode exifOrientationMode,
                                      ColorManagementMode colorManagementMode) const;
    // The frame upright as a software bitmap (Bgra8, premultiplied).
    QCoro::Task<SoftwareBitmapPtr> GetSoftwareBitmapAsync() const;

    // The frame as a QImage after the transform (ARGB32, straight alpha). Thread-safe.
    QImage Render(const BitmapTransform& transform, ExifOrientationMode exifOrientationMode) const;

protected:
    std::shared_ptr<const detail::DecodedSource> _source;
    uint32_t _index = 0;

private:
    uint32_t _width = 0;
    uint32_t _height = 0;
    bool _quarterTurned = false;
    int _orientation = 0; // QImageIOHandler::Transformations
    BitmapPropertiesViewPtr _properties;
};
using BitmapFramePtr = std::shared_ptr<BitmapFrame>;

// The decoder is also its first frame.
class BitmapDecoder final : public BitmapFrame {
public:
    BitmapDecoder(std::shared_ptr<const detail::DecodedSource> source);

    static QString BmpDecoderId() { return QStringLiteral("bmp"); }
    static QString JpegDecoderId() { return QStringLiteral("jpeg"); }
    static QString PngDecoderId() { return QStringLiteral("png"); }
    static QString GifDecoderId() { return QStringLiteral("gif"); }
    static QString TiffDecoderId() { return QStringLiteral("tiff"); }
    static QString WebpDecoderId() { return QStringLiteral("webp"); }
    static QString IcoDecoderId() { return QStringLiteral("ico"); }
    // The codecs this system can read.
    static QList<BitmapCodecInformation> GetDecoderInformationEnumerator();

    // Reads the stream from its start and recognises the format by its content. No codec for
    // it: ComponentNotFound; damaged: BadImage.
    static QCoro::Task<std::shared_ptr<BitmapDecoder>> CreateAsync(storage::IRandomAccessStreamPtr stream);
    // The same with the codec named (the content must be of that format).
    static QCoro::Task<std::shared_ptr<BitmapDecoder>> CreateAsync(QString decoderId, storage::IRandomAccessStreamPtr stream);
    static std::shared_ptr<BitmapDecoder> Create(const QString& decoderId, storage::IRandomAccessStream& stream);
    // Over bytes already in memory; an empty id recognises the format.
    static std::shared_ptr<BitmapDecoder> FromBytes(const QString& decoderId, QByteArray bytes);

    BitmapCodecInformation DecoderInformation() const;
    uint32_t FrameCount() const;
    // Frame `index` (0 is this decoder's own). Beyond the last: ArgumentOutOfRange.
    QCoro::Task<BitmapFramePtr> GetFrameAsync(uint32_t frameIndex) const;
    BitmapFramePtr GetFrame(uint32_t frameIndex) const;

    // Pictures whose decoded pixels would need more bytes than this are refused (256 MiB by
    // default).
    static void AllocationLimitMiB(int value);
    static int AllocationLimitMiB();
};
using BitmapDecoderPtr = std::shared_ptr<BitmapDecoder>;

} // namespace platform::graphics::imaging
