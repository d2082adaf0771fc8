#pragma once
// Encoding pictures into streams over Qt's image writers (giflib for GIF). Nothing reaches the
// stream before the whole picture is encoded; a file stream at its start is then replaced whole
// (written beside the file and renamed over it), any other stream is written from its position
// and cut after the picture.
#include "platform/graphics/imaging/BitmapDecoder.h"
#include "platform/graphics/imaging/BitmapTypes.h"
#include "platform/storage/IRandomAccessStream.h"

#include <QByteArray>
#include <QImage>
#include <memory>
#include <qcoro/qcorotask.h>

namespace platform::graphics::imaging {

class BitmapEncoder : public std::enable_shared_from_this<BitmapEncoder> {
    struct Token {};

public:
    BitmapEncoder(Token, QString encoderId, storage::IRandomAccessStreamPtr stream, BitmapDecoderPtr source);

    static QString BmpEncoderId() { return QStringLiteral("bmp"); }
    static QString JpegEncoderId() { return QStringLiteral("jpeg"); }
    static QString PngEncoderId() { return QStringLiteral("png"); }
    static QString GifEncoderId() { return QStringLiteral("gif"); }
    static QString TiffEncoderId() { return QStringLiteral("tiff"); }
    // The codecs this system can write.
    static QList<BitmapCodecInformation> GetEncoderInformationEnumerator();

    // An encoder of the given codec into `stream` (writable; an unknown codec is
    // ComponentNotFound).
    static QCoro::Task<std::shared_ptr<BitmapEncoder>> CreateAsync(QString encoderId, storage::IRandomAccessStreamPtr stream);
    static std::shared_ptr<BitmapEncoder> Create(const QString& encoderId, storage::IRandomAccessStreamPtr stream);
    // An encoder that writes the decoder's first frame again, in the decoder's own format (a
    // format this system only reads is written as PNG), with this encoder's transform. The
    // picture is taken upright (its stored orientation applied), since the orientation record
    // is not carried over.
    static QCoro::Task<std::shared_ptr<BitmapEncoder>> CreateForTranscodingAsync(storage::IRandomAccessStreamPtr stream,
                                                                                 BitmapDecoderPtr bitmapDecoder);

    BitmapCodecInformation EncoderInformation() const;
    // Applied to the pixels when they are written.
    imaging::BitmapTransform& BitmapTransform() { return _transform; }
    // Whether an embedded thumbnail is asked for. None of the codecs here writes one: a flush
    // while this is set fails with UnsupportedOperation and writes nothing.
    bool IsThumbnailGenerated() const { return _thumbnail; }
    void IsThumbnailGenerated(bool value) { _thumbnail = value; }
    // JPEG quality from 0 to 1 (0.9 unless set).
    double ImageQuality() const { return _quality; }
    void ImageQuality(double value);

    // The picture to write, as tight rows (width x height x bytes-per-pixel bytes).
    void SetPixelData(imaging::BitmapPixelFormat pixelFormat, imaging::BitmapAlphaMode alphaMode, uint32_t width,
                      uint32_t height, double dpiX, double dpiY, const QByteArray& pixels);
    void SetSoftwareBitmap(const SoftwareBitmapPtr& bitmap);

    // Encodes and writes. A second flush after one that succeeded is refused (E_IllegalMethodCall).
    QCoro::Task<void> FlushAsync();
    void Flush();

private:
    QString _id;
    storage::IRandomAccessStreamPtr _stream;
    BitmapDecoderPtr _source;
    QImage _picture;
    double _dpiX = 96;
    double _dpiY = 96;
    imaging::BitmapTransform _transform;
    bool _thumbnail = false;
    bool _flushed = false;
    double _quality = 0.9;
};
using BitmapEncoderPtr = std::shared_ptr<BitmapEncoder>;

} // namespace platform::graphics::imaging
