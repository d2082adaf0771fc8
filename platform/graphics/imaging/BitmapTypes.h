#pragma once
// Value types shared by the bitmap decoder and encoder: pixel formats, alpha modes, the
// transform applied while decoding or before encoding, codec identifiers and typed metadata
// values.
#include "platform/foundation/HResult.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>

namespace platform::graphics::imaging {

enum class BitmapPixelFormat { Unknown = 0, Rgba16 = 12, Rgba8 = 30, Gray16 = 57, Gray8 = 62, Bgra8 = 87 };
// Straight: colour bytes independent of alpha; Premultiplied: colour already multiplied by
// alpha; Ignore: alpha is 255 everywhere.
enum class BitmapAlphaMode { Premultiplied = 0, Straight = 1, Ignore = 2 };
enum class BitmapRotation { None = 0, Clockwise90Degrees = 1, Clockwise180Degrees = 2, Clockwise270Degrees = 3 };
enum class BitmapFlip { None = 0, Horizontal = 1, Vertical = 2 };
enum class BitmapInterpolationMode { NearestNeighbor = 0, Linear = 1, Cubic = 2, Fant = 3 };
enum class ExifOrientationMode { IgnoreExifOrientation = 0, RespectExifOrientation = 1 };
// Pictures are decoded as they are stored; this desktop has no colour management to apply, so
// both modes give the same pixels.
enum class ColorManagementMode { DoNotColorManage = 0, ColorManageToSRgb = 1 };

// Bytes per pixel of a format (0 for Unknown).
uint32_t BytesPerPixel(BitmapPixelFormat format);

struct BitmapBounds {
    uint32_t X = 0;
    uint32_t Y = 0;
    uint32_t Width = 0;
    uint32_t Height = 0;
    bool operator==(const BitmapBounds&) const = default;
};

struct BitmapSize {
    uint32_t Width = 0;
    uint32_t Height = 0;
};

// What is done to the pixels, in this order: scaled to ScaledWidth x ScaledHeight (0: the
// picture's own length along that axis; the lengths are those of the picture as stored, before
// any orientation), flipped, turned clockwise, then cut to Bounds (in the turned picture; empty
// bounds: all of it).
class BitmapTransform {
public:
    uint32_t ScaledWidth() const { return _scaledWidth; }
    void ScaledWidth(uint32_t value) { _scaledWidth = value; }
    uint32_t ScaledHeight() const { return _scaledHeight; }
    void ScaledHeight(uint32_t value) { _scaledHeight = value; }
    BitmapRotation Rotation() const { return _rotation; }
    void Rotation(BitmapRotation value) { _rotation = value; }
    BitmapFlip Flip() const { return _flip; }
    void Flip(BitmapFlip value) { _flip = value; }
    BitmapInterpolationMode InterpolationMode() const { return _interpolation; }
    void InterpolationMode(BitmapInterpolationMode value) { _interpolation = value; }
    BitmapBounds Bounds() const { return _bounds; }
    void Bounds(BitmapBounds value) { _bounds = value; }

    bool IsIdentity() const
    {
        return _scaledWidth == 0 && _scaledHeight == 0 && _rotation == BitmapRotation::None &&
               _flip == BitmapFlip::None && _bounds.Width == 0 && _bounds.Height == 0;
    }

private:
    uint32_t _scaledWidth = 0;
    uint32_t _scaledHeight = 0;
    BitmapRotation _rotation = BitmapRotation::None;
    BitmapFlip _flip = BitmapFlip::None;
    BitmapInterpolationMode _interpolation = BitmapInterpolationMode::Linear;
    BitmapBounds _bounds;
};

// A codec: its identifier (a short lower-case name, "jpeg", "png", "gif", "bmp", "tiff",
// "webp", "ico"), a readable name, MIME types and file extensions (with their dots).
class BitmapCodecInformation {
public:
    BitmapCodecInformation() = default;
    BitmapCodecInformation(QString codecId, QString friendlyName, QStringList mimeTypes, QStringList fileExtensions)
        : _codecId(std::move(codecId)), _friendlyName(std::move(friendlyName)), _mimeTypes(std::move(mimeTypes)),
          _fileExtensions(std::move(fileExtensions))
    {
    }
    const QString& CodecId() const { return _codecId; }
    const QString& FriendlyName() const { return _friendlyName; }
    const QStringList& MimeTypes() const { return _mimeTypes; }
    const QStringList& FileExtensions() const { return _fileExtensions; }

private:
    QString _codecId;
    QString _friendlyName;
    QStringList _mimeTypes;
    QStringList _fileExtensions;
};

// A metadata value with its type, as frame properties answer them.
enum class PropertyType { Empty = 0, UInt8 = 1, UInt16 = 3, UInt32 = 5, Int32 = 6, String = 11, Boolean = 12 };

class BitmapTypedValue {
public:
    BitmapTypedValue() = default;
    BitmapTypedValue(QVariant value, PropertyType type) : _value(std::move(value)), _type(type) {}
    const QVariant& Value() const { return _value; }
    PropertyType Type() const { return _type; }

private:
    QVariant _value;
    PropertyType _type = PropertyType::Empty;
};

// Answered by a properties request: only the names that the picture has are present.
using BitmapPropertySet = QMap<QString, BitmapTypedValue>;

} // namespace platform::graphics::imaging

namespace platform::hresult {
// The decoder found no codec for the bytes, or the codec asked for does not fit them.
constexpr HResult ImageComponentNotFound = static_cast<HResult>(0x88982F50);
// The picture's data is damaged or cut short.
constexpr HResult ImageBadData = static_cast<HResult>(0x88982F60);
// The codec cannot do what was asked (such as writing an embedded thumbnail).
constexpr HResult ImageUnsupportedOperation = static_cast<HResult>(0x88982F81);
// The pixels were not set before the encoder was flushed.
constexpr HResult ImageNotInitialized = static_cast<HResult>(0x88982F8C);
// The picture is larger than the decoder is allowed to allocate.
constexpr HResult ImageTooLarge = static_cast<HResult>(0x88982F0E);
} // namespace platform::hresult
