/*
 * Collects a picture, a transform and settings, and writes them as one encoded picture when Flush
 * is called. Create checks the format and the stream; the pixels then come from SetPixelData or
 * SetSoftwareBitmap, or from the source decoder when transcoding. Flush scales and turns the
 * picture, encodes it in memory and hands the bytes to Deliver. After a successful Flush the
 * encoder is used up.
 */
#include "platform/graphics/imaging/BitmapEncoder.h"

#include "platform/foundation/Error.h"
#include "platform/graphics/imaging/SoftwareBitmap.h"
#include "platform/graphics/imaging/detail/Codecs.h"
#include "platform/graphics/imaging/detail/GifCodec.h"
#include "platform/graphics/imaging/detail/PixelOps.h"
#include "platform/storage/FileRandomAccessStream.h"
#include "platform/threading/ThreadPool.h"

#include <QBuffer>
#include <QImageWriter>
#include <algorithm>
#include <cmath>

namespace platform::graphics::imaging {

using threading::ThreadPool;

namespace {

// GIF is written by WriteGif, so Qt is not asked about it.
bool CanWrite(const QString& id)
{
    return id == QLatin1String("gif") || QImageWriter::supportedImageFormats().contains(id.toLatin1());
}

// The formats written here: those of the codec table that Qt (or giflib) writes.
bool Writable(const QString& id)
{
    return (id == QLatin1String("bmp") || id == QLatin1String("jpeg") || id == QLatin1String("png") ||
            id == QLatin1String("gif") || id == QLatin1String("tiff")) &&
           CanWrite(id);
}

// Writes the encoded picture into the stream as described in the header.
void Deliver(storage::IRandomAccessStream& stream, const QByteArray& bytes)
{
    // Taken before anything is written, because both the choice below and the new end of the
    // stream depend on the starting position.
    const uint64_t at = stream.Position();
    if (auto* file = dynamic_cast<storage::FileRandomAccessStream*>(&stream); file && at == 0) {
        file->ReplaceContent(bytes);
        return;
    }
    stream.Write(bytes.constData(), size_t(bytes.size()));
    const uint64_t end = at + uint64_t(bytes.size());
    // A shorter picture would leave the tail of the old content behind. Writing 500 bytes at
    // position 100 of a 900-byte stream gives an end of 600, and the rest is cut off.
    if (stream.Size() > end)
        stream.Size(end);
    stream.Flush();
}

} // namespace

BitmapEncoder::BitmapEncoder(Token, QString encoderId, storage::IRandomAccessStreamPtr stream, BitmapDecoderPtr source)
    : _id(std::move(encoderId)), _stream(std::move(stream)), _source(std::move(source))
{
}

QList<BitmapCodecInformation> BitmapEncoder::GetEncoderInformationEnumerator()
{
    QList<BitmapCodecInformation> out;
    for (const QString& id : detail::NamedCodecs())
        if (Writable(id))
            out.push_back(detail::CodecInformation(id, detail::CodecRole::Encoder));
    return out;
}

std::shared_ptr<BitmapEncoder> BitmapEncoder::Create(const QString& encoderId, storage::IRandomAccessStreamPtr stream)
{
    if (!stream)
        throw ArgumentNullException(QStringLiteral("stream"));
    if (!Writable(encoderId))
        throw PlatformError(hresult::ImageComponentNotFound, QStringLiteral("There is no picture encoder \"%1\"").arg(encoderId));
    if (!stream->CanWrite())
        throw PlatformError(hresult::E_AccessDenied, QStringLiteral("The stream to encode into cannot be written"));
    return std::make_shared<BitmapEncoder>(Token{}, encoderId, std::move(stream), nullptr);
}

QCoro::Task<std::shared_ptr<BitmapEncoder>> BitmapEncoder::CreateAsync(QString encoderId, storage::IRandomAccessStreamPtr stream)
{
    return ThreadPool::RunAsync([encoderId, stream] { return Create(encoderId, stream); });
}

QCoro::Task<std::shared_ptr<BitmapEncoder>> BitmapEncoder::CreateForTranscodingAsync(storage::IRandomAccessStreamPtr stream,
                                                                                      BitmapDecoderPtr bitmapDecoder)
{
    // Thrown at the call itself, whereas the checks of the stream are made by Create on the
    // worker.
    if (!bitmapDecoder)
        throw ArgumentNullException(QStringLiteral("bitmapDecoder"));
    return ThreadPool::RunAsync([stream, bitmapDecoder] {
        QString id = bitmapDecoder->DecoderInformation().CodecId();
        // A picture may be readable but not writable here, WebP for one; it is then written as
        // PNG.
        if (!Writable(id))
            id = PngEncoderId();
        auto encoder = Create(id, stream);
        // Flush renders the decoder's own frame, which is frame 0, so an animated GIF is
        // transcoded to a single picture.
        encoder->_source = bitmapDecoder;
        return encoder;
    });
}

BitmapCodecInformation BitmapEncoder::EncoderInformation() const
{
    return detail::CodecInformation(_id, detail::CodecRole::Encoder);
}

void BitmapEncoder::ImageQuality(double value)
{
    // Written as a negated range so that NaN, for which both comparisons are false, is refused
    // too.
    if (!(value >= 0 && value <= 1))
        throw ArgumentOutOfRangeException(QStringLiteral("ImageQuality"));
    _quality = value;
}

void BitmapEncoder::SetPixelData(imaging::BitmapPixelFormat pixelFormat, imaging::BitmapAlphaMode alphaMode, uint32_t width,
                                 uint32_t height, double dpiX, double dpiY, const QByteArray& pixels)
{
    if (width == 0 || height == 0)
        throw ArgumentException(QStringLiteral("A picture to encode needs a width and a height"));
    detail::CheckAllocation(width, height, BitmapDecoder::AllocationLimitMiB());
    // Unpacked into a local first: if this throws, the picture set earlier stays in place.
    QImage picture = detail::Unpack(pixels, pixelFormat, alphaMode, width, height);
    _picture = std::move(picture);
    // Zero, negative and NaN resolutions fall back to 96 dots per inch.
    _dpiX = dpiX > 0 ? dpiX : 96;
    _dpiY = dpiY > 0 ? dpiY : 96;
}

void BitmapEncoder::SetSoftwareBitmap(const SoftwareBitmapPtr& bitmap)
{
    if (!bitmap)
        throw ArgumentNullException(QStringLiteral("bitmap"));
    // Replaces pixels set earlier but leaves the resolution as it was.
    _picture = bitmap->ToImage();
}

void BitmapEncoder::Flush()
{
    if (_flushed)
        throw PlatformError(hresult::E_IllegalMethodCall, QStringLiteral("The picture was already written"));
    if (_thumbnail)
        throw PlatformError(hresult::ImageUnsupportedOperation,
                            QStringLiteral("The %1 encoder cannot write an embedded thumbnail").arg(_id.toUpper()));
    // Pixels given by the caller win over the source decoder, which is rendered only when there
    // are none.
    QImage picture = _picture;
    if (picture.isNull() && _source)
        picture = _source->Render(imaging::BitmapTransform(), ExifOrientationMode::RespectExifOrientation);
    if (picture.isNull())
        throw PlatformError(hresult::ImageNotInitialized, QStringLiteral("No pixels were given to the encoder"));

    // As in BitmapFrame::Render, a zero side keeps its size. The result is checked again because
    // the transform may enlarge the picture.
    const uint32_t w = _transform.ScaledWidth() ? _transform.ScaledWidth() : uint32_t(picture.width());
    const uint32_t h = _transform.ScaledHeight() ? _transform.ScaledHeight() : uint32_t(picture.height());
    detail::CheckAllocation(w, h, BitmapDecoder::AllocationLimitMiB());
    picture = detail::FlippedTurnedCut(detail::Scaled(picture, w, h, _transform.InterpolationMode()), _transform);
    // Qt wants dots per metre and an inch is 0.0254 m: 96 dots per inch become 3780.
    picture.setDotsPerMeterX(int(std::lround(_dpiX / 0.0254)));
    picture.setDotsPerMeterY(int(std::lround(_dpiY / 0.0254)));

    // Encoding goes to memory first, so a failure there leaves the target stream untouched.
    QByteArray bytes;
    if (_id == GifEncoderId()) {
        bytes = detail::WriteGif(picture);
    } else {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, _id.toLatin1());
        if (_id == JpegEncoderId()) {
            // Maps 0 to 1 onto Qt's 0 to 100. Rounding matters: 0.29 * 100 is slightly below 29 in
            // floating point and would be cut to 28.
            writer.setQuality(int(std::lround(_quality * 100)));
            // JPEG has no alpha channel, so the picture is brought to an opaque format first.
            picture = picture.convertToFormat(QImage::Format_RGB32);
        }
        if (!writer.write(picture))
            throw PlatformError(hresult::E_Fail,
                                QStringLiteral("The picture could not be written as %1: %2").arg(_id.toUpper(), writer.errorString()));
    }
    Deliver(*_stream, bytes);
    // Set only after delivery, so a Flush that threw can be called again.
    _flushed = true;
}

QCoro::Task<void> BitmapEncoder::FlushAsync()
{
    // Keeps the encoder alive during the task. The worker uses this same object without a lock, so
    // do not change settings or pixels until it is done.
    auto self = shared_from_this();
    return ThreadPool::RunAsync([self] { self->Flush(); });
}

} // namespace platform::graphics::imaging
