/*
 * Turns the bytes of a picture into frames, properties and pixels. FromBytes recognises the format
 * and fills one DecodedSource, which the decoder and the frames taken from it share as const.
 * Building a frame reads its size and metadata and checks the size against the allocation limit;
 * pixels are decoded anew in each Render. GIF pictures are parsed once by ReadGif, while the other
 * formats get a fresh QImageReader each time. The asynchronous calls run the plain ones on the
 * thread pool with their own hold on the shared data.
 */
#include "platform/graphics/imaging/BitmapDecoder.h"

#include "platform/foundation/Error.h"
#include "platform/graphics/imaging/SoftwareBitmap.h"
#include "platform/graphics/imaging/detail/Codecs.h"
#include "platform/graphics/imaging/detail/GifCodec.h"
#include "platform/graphics/imaging/detail/PixelOps.h"
#include "platform/threading/ThreadPool.h"

#include <QBuffer>
#include <QImageReader>
#include <atomic>
#include <cmath>
#include <optional>

namespace platform::graphics::imaging {

using threading::ThreadPool;

namespace detail {

// Filled in by FromBytes and not changed afterwards, which is what lets several threads read it
// without a lock.
struct DecodedSource {
    QByteArray bytes;
    QByteArray qtFormat; // the reader's format name
    // The id after CodecIdOf, used for comparisons and messages; the reader itself is given
    // qtFormat.
    QString codecId;
    // Set for GIF pictures only. Its presence is what sends FactsOf and Render past the Qt reader.
    std::optional<GifPicture> gif;
    uint32_t frameCount = 1;
};

} // namespace detail

namespace {

// Atomic because pool threads read it while another thread may set it. It is loaded at each check,
// so a new limit also holds for the next Render of a frame made earlier.
std::atomic<int> g_allocationLimitMiB{256};
constexpr uint64_t MaxStreamBytes = 512ull * 1024 * 1024;

// Gives one id per format where Qt has two names, so "JPG" and "jpeg" both become "jpeg". Other
// names pass through in lower case, and an empty name stays empty, which FromBytes takes as not
// recognised.
QString CodecIdOf(const QByteArray& qtFormat)
{
    const QByteArray f = qtFormat.toLower();
    if (f == "jpg")
        return QStringLiteral("jpeg");
    if (f == "tif")
        return QStringLiteral("tiff");
    return QString::fromLatin1(f);
}

// A reader over the source's bytes; the buffer must outlive it.
void OpenReader(QImageReader& reader, QBuffer& buffer, const detail::DecodedSource& source)
{
    // QByteArray shares its data, so this does not copy the picture.
    buffer.setData(source.bytes);
    buffer.open(QIODevice::ReadOnly);
    reader.setDevice(&buffer);
    reader.setFormat(source.qtFormat);
    // FromBytes already found the format from the content, so the reader must keep to it and not
    // choose again.
    reader.setDecideFormatFromContent(false);
    // Sizes are reported as stored and Render applies the orientation itself; if Qt turned the
    // picture too, it would be turned twice.
    reader.setAutoTransform(false);
    reader.setAllocationLimit(g_allocationLimitMiB.load());
}

[[noreturn]] void Unreadable(const QString& what, const QString& why)
{
    throw PlatformError(hresult::ImageBadData, QStringLiteral("The %1 picture could not be decoded: %2").arg(what, why));
}

// What a frame must know before its pixels are decoded.
struct FrameFacts {
    uint32_t width = 0;
    uint32_t height = 0;
    QImageIOHandler::Transformations orientation = QImageIOHandler::TransformationNone;
    BitmapPropertySet properties;
};

// For GIF the answers come from the parsed picture; for other formats a reader is opened just to
// ask for size and orientation, and no pixels are read. Throws when the frame cannot be reached or
// has no usable size.
FrameFacts FactsOf(const detail::DecodedSource& source, uint32_t index)
{
    FrameFacts facts;
    if (source.gif) {
        const auto& frame = source.gif->frames.at(index);
        facts.width = uint32_t(frame.width);
        facts.height = uint32_t(frame.height);
        auto u16 = [](int v) { return BitmapTypedValue(QVariant::fromValue<quint16>(quint16(v)), PropertyType::UInt16); };
        auto u8 = [](int v) { return BitmapTypedValue(QVariant::fromValue<quint8>(quint8(v)), PropertyType::UInt8); };
        facts.properties.insert(QStringLiteral("/imgdesc/Left"), u16(frame.left));
        facts.properties.insert(QStringLiteral("/imgdesc/Top"), u16(frame.top));
        facts.properties.insert(QStringLiteral("/imgdesc/Width"), u16(frame.width));
        facts.properties.insert(QStringLiteral("/imgdesc/Height"), u16(frame.height));
        facts.properties.insert(QStringLiteral("/logscrdesc/Width"), u16(source.gif->screenWidth));
        facts.properties.insert(QStringLiteral("/logscrdesc/Height"), u16(source.gif->screenHeight));
        // A negative delay leaves out the whole "/grctlext" group, so that callers can tell a
        // frame without these values from one whose delay is 0.
        if (frame.delay >= 0) {
            facts.properties.insert(QStringLiteral("/grctlext/Delay"), u16(frame.delay));
            facts.properties.insert(QStringLiteral("/grctlext/Disposal"), u8(frame.disposal));
            facts.properties.insert(QStringLiteral("/grctlext/TransparencyFlag"),
                                    BitmapTypedValue(frame.transparentIndex >= 0, PropertyType::Boolean));
            // The index appears only when the flag above is true; look at the flag before asking
            // for it.
            if (frame.transparentIndex >= 0)
                facts.properties.insert(QStringLiteral("/grctlext/TransparentColorIndex"), u8(frame.transparentIndex));
        }
        return facts;
    }
    QBuffer buffer;
    QImageReader reader;
    OpenReader(reader, buffer, source);
    // A new reader already stands at the first picture. Asking it to jump there could fail for
    // formats that do not support jumping, so frame 0 skips the call.
    if (index > 0 && !reader.jumpToImage(int(index)))
        Unreadable(source.codecId.toUpper(), QStringLiteral("frame %1 cannot be reached").arg(index));
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        Unreadable(source.codecId.toUpper(), reader.errorString());
    facts.width = uint32_t(size.width());
    facts.height = uint32_t(size.height());
    // This only reports the stored orientation; it works although automatic turning is off.
    facts.orientation = reader.transformation();
    if (source.codecId == QLatin1String("jpeg") || source.codecId == QLatin1String("tiff"))
        facts.properties.insert(QStringLiteral("System.Photo.Orientation"),
                                BitmapTypedValue(QVariant::fromValue<quint16>(quint16(detail::ExifOrientation(facts.orientation))),
                                                 PropertyType::UInt16));
    return facts;
}

} // namespace

// The properties are already in memory, so this finishes without going to another thread. The
// names are taken by value because a coroutine may outlive its caller's arguments.
QCoro::Task<BitmapPropertySet> BitmapPropertiesView::GetPropertiesAsync(QStringList names) const
{
    BitmapPropertySet set = GetProperties(names);
    co_return set;
}

BitmapPropertySet BitmapPropertiesView::GetProperties(const QStringList& names) const
{
    if (names.isEmpty())
        return _all;
    BitmapPropertySet out;
    for (const QString& name : names)
        if (auto it = _all.find(name); it != _all.end())
            out.insert(name, it.value());
    return out;
}

// Throws for a damaged or too large frame, so a frame that exists had a valid size within the
// limit of that moment. No pixels have been decoded yet.
BitmapFrame::BitmapFrame(std::shared_ptr<const detail::DecodedSource> source, uint32_t index)
    : _source(std::move(source)), _index(index)
{
    FrameFacts facts = FactsOf(*_source, index);
    detail::CheckAllocation(facts.width, facts.height, g_allocationLimitMiB.load());
    _width = facts.width;
    _height = facts.height;
    // Qt builds its orientations from bits, and the quarter-turn bit (4) is also part of the 270
    // degree turn (7), so one test finds both. A picture stored as 4000 by 3000 then reports 3000
    // by 4000 as its oriented size.
    _quarterTurned = facts.orientation.testFlag(QImageIOHandler::TransformationRotate90);
    _orientation = int(facts.orientation);
    _properties = std::make_shared<BitmapPropertiesView>(std::move(facts.properties));
}

// The order matters: scale, then apply the stored orientation, then flip, turn and cut. The scaled
// size therefore refers to the stored sides. A 4000 by 3000 picture stored with a quarter turn and
// scaled to 400 by 300 becomes 300 by 400 once upright, and the cut is made in that upright
// picture.
QImage BitmapFrame::Render(const BitmapTransform& transform, ExifOrientationMode exifOrientationMode) const
{
    // Zero keeps the stored side, and each side is decided alone: a scaled width of 200 with no
    // height makes 200 by 600 out of 800 by 600.
    const uint32_t w = transform.ScaledWidth() ? transform.ScaledWidth() : _width;
    const uint32_t h = transform.ScaledHeight() ? transform.ScaledHeight() : _height;
    // The constructor checked the stored size only; scaling may enlarge the picture, so the wanted
    // size is checked again.
    detail::CheckAllocation(w, h, g_allocationLimitMiB.load());
    const auto mode = transform.InterpolationMode();
    QImage image;
    if (_source->gif) {
        image = detail::FrameImage(_source->gif->frames.at(_index));
    } else {
        // Buffer and reader belong to this call, so parallel calls share no read position. The
        // buffer comes first so that it is destroyed last.
        QBuffer buffer;
        QImageReader reader;
        OpenReader(reader, buffer, *_source);
        if (_index > 0 && !reader.jumpToImage(int(_index)))
            Unreadable(_source->codecId.toUpper(), QStringLiteral("frame %1 cannot be reached").arg(_index));
        // Readers that scale while decoding (JPEG) then never hold the whole picture.
        if ((w != _width || h != _height) && mode != BitmapInterpolationMode::NearestNeighbor)
            reader.setScaledSize(QSize(int(w), int(h)));
        image = reader.read();
        if (image.isNull())
            Unreadable(_source->codecId.toUpper(), reader.errorString());
        image = image.convertToFormat(QImage::Format_ARGB32);
    }
    // The image may already have the wanted size if the reader scaled it. GIF frames and
    // nearest-neighbour requests arrive here at their stored size.
    image = detail::Scaled(image, w, h, mode);
    if (exifOrientationMode == ExifOrientationMode::RespectExifOrientation)
        image = detail::Oriented(image, QImageIOHandler::Transformations(_orientation));
    // Callers, Pack and FromImage among them, rely on ARGB32 with straight alpha, so the result is
    // converted whatever format the steps above returned.
    return detail::FlippedTurnedCut(image, transform).convertToFormat(QImage::Format_ARGB32);
}

PixelDataProviderPtr BitmapFrame::GetPixelData(imaging::BitmapPixelFormat format, imaging::BitmapAlphaMode alpha,
                                               const BitmapTransform& transform, ExifOrientationMode exifOrientationMode,
                                               ColorManagementMode) const
{
    return std::make_shared<PixelDataProvider>(detail::Pack(Render(transform, exifOrientationMode), format, alpha));
}

QCoro::Task<PixelDataProviderPtr> BitmapFrame::GetPixelDataAsync(imaging::BitmapPixelFormat format, imaging::BitmapAlphaMode alpha,
                                                                 BitmapTransform transform, ExifOrientationMode exifOrientationMode,
                                                                 ColorManagementMode colorManagementMode) const
{
    // The worker gets its own copy, so this frame may go away before the task ends. The copy is
    // cheap: it shares the source and the properties. For a decoder it takes just the frame part,
    // which is enough here.
    auto self = std::make_shared<BitmapFrame>(*this);
    return ThreadPool::RunAsync([self, format, alpha, transform, exifOrientationMode, colorManagementMode] {
        return self->GetPixelData(format, alpha, transform, exifOrientationMode, colorManagementMode);
    });
}

QCoro::Task<PixelDataProviderPtr> BitmapFrame::GetPixelDataAsync() const
{
    return GetPixelDataAsync(imaging::BitmapPixelFormat::Bgra8, imaging::BitmapAlphaMode::Straight, BitmapTransform(),
                             ExifOrientationMode::RespectExifOrientation, ColorManagementMode::DoNotColorManage);
}

QCoro::Task<SoftwareBitmapPtr> BitmapFrame::GetSoftwareBitmapAsync() const
{
    auto self = std::make_shared<BitmapFrame>(*this);
    return ThreadPool::RunAsync([self] {
        return SoftwareBitmap::FromImage(self->Render(BitmapTransform(), ExifOrientationMode::RespectExifOrientation),
                                         imaging::BitmapPixelFormat::Bgra8, imaging::BitmapAlphaMode::Premultiplied);
    });
}

// Passing index 0 reads the facts of the first frame, so a damaged or too large first frame
// already makes the creation of the decoder fail.
BitmapDecoder::BitmapDecoder(std::shared_ptr<const detail::DecodedSource> source) : BitmapFrame(std::move(source), 0) {}

QList<BitmapCodecInformation> BitmapDecoder::GetDecoderInformationEnumerator()
{
    const auto readable = QImageReader::supportedImageFormats();
    QList<BitmapCodecInformation> out;
    // GIF frames are read by ReadGif, so that format is listed without asking Qt; the others need
    // a Qt reader.
    for (const QString& id : detail::NamedCodecs())
        if (id == GifDecoderId() || readable.contains(id.toLatin1()))
            out.push_back(detail::CodecInformation(id, detail::CodecRole::Decoder));
    return out;
}

// The format comes from the content alone. The id is just a demand to be met: "png" with JPEG data
// throws, and an empty id accepts what was found.
std::shared_ptr<BitmapDecoder> BitmapDecoder::FromBytes(const QString& decoderId, QByteArray bytes)
{
    auto source = std::make_shared<detail::DecodedSource>();
    source->bytes = std::move(bytes);
    QBuffer buffer(&source->bytes);
    buffer.open(QIODevice::ReadOnly);
    source->qtFormat = QImageReader::imageFormat(&buffer);
    buffer.close();
    const QString found = CodecIdOf(source->qtFormat);
    // Vector pictures have no pixel size of their own; they are not bitmaps to decode here.
    if (source->bytes.isEmpty() || found.isEmpty() || found.startsWith(QLatin1String("svg")))
        throw PlatformError(hresult::ImageComponentNotFound,
                            source->bytes.isEmpty() ? QStringLiteral("The stream is empty; there is no picture to decode")
                                                    : QStringLiteral("No picture decoder recognises these data"));
    if (!decoderId.isEmpty() && decoderId != found)
        throw PlatformError(hresult::ImageComponentNotFound,
                            QStringLiteral("The data are not a %1 picture (they look like %2)").arg(decoderId.toUpper(), found.toUpper()));
    source->codecId = found;
    if (found == QLatin1String("gif")) {
        // The limit in bytes divided by the four bytes of an ARGB32 pixel: 256 MiB gives
        // 67,108,864. The cast comes first so that the product cannot overflow an int.
        const uint64_t budget = uint64_t(g_allocationLimitMiB.load()) * 1024 * 1024 / 4;
        source->gif = detail::ReadGif(source->bytes, budget);
        source->frameCount = uint32_t(source->gif->frames.size());
    } else {
        QBuffer probe(&source->bytes);
        probe.open(QIODevice::ReadOnly);
        QImageReader reader(&probe, source->qtFormat);
        // Qt answers 0 when it cannot tell the number of pictures and -1 on an error. Both become
        // 1; without this, -1 would turn into a huge unsigned count.
        source->frameCount = uint32_t(std::max(1, reader.imageCount()));
    }
    return std::make_shared<BitmapDecoder>(std::move(source));
}

std::shared_ptr<BitmapDecoder> BitmapDecoder::Create(const QString& decoderId, storage::IRandomAccessStream& stream)
{
    const uint64_t size = stream.Size();
    if (size > MaxStreamBytes)
        throw PlatformError(hresult::ImageTooLarge,
                            QStringLiteral("The picture stream holds %1 bytes, more than this application decodes").arg(size));
    // The array is not cleared, so bytes that the loop below does not fill must be cut off before
    // use.
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    stream.Seek(0);
    size_t done = 0;
    // A read may return fewer bytes than asked for, so it is repeated until the reported size is
    // reached or a read returns nothing.
    while (done < size) {
        const size_t n = stream.Read(bytes.data() + done, size_t(size) - done);
        if (n == 0)
            break;
        done += n;
    }
    // If the stream reports 1000 bytes but ends after 700, the 700 are kept and handed to the
    // decoder.
    bytes.truncate(qsizetype(done));
    return FromBytes(decoderId, std::move(bytes));
}

QCoro::Task<std::shared_ptr<BitmapDecoder>> BitmapDecoder::CreateAsync(storage::IRandomAccessStreamPtr stream)
{
    return CreateAsync(QString(), std::move(stream));
}

QCoro::Task<std::shared_ptr<BitmapDecoder>> BitmapDecoder::CreateAsync(QString decoderId, storage::IRandomAccessStreamPtr stream)
{
    // This is a plain function that returns a task, so a null stream throws at the call itself and
    // not when the task is awaited.
    if (!stream)
        throw ArgumentNullException(QStringLiteral("stream"));
    // The captured pointer keeps the stream alive. Create moves its position, so leave the stream
    // alone until the task is done.
    return ThreadPool::RunAsync([decoderId, stream] { return Create(decoderId, *stream); });
}

BitmapCodecInformation BitmapDecoder::DecoderInformation() const
{
    return detail::CodecInformation(_source->codecId, detail::CodecRole::Decoder);
}

uint32_t BitmapDecoder::FrameCount() const
{
    return _source->frameCount;
}

// Works from the source and not from a decoder, so that a worker can call it after the decoder is
// gone. With three frames, indexes 0 to 2 are valid and 3 throws.
static BitmapFramePtr FrameOf(const std::shared_ptr<const detail::DecodedSource>& source, uint32_t frameIndex)
{
    if (frameIndex >= source->frameCount)
        throw ArgumentOutOfRangeException(QStringLiteral("frameIndex"));
    return std::make_shared<BitmapFrame>(source, frameIndex);
}

BitmapFramePtr BitmapDecoder::GetFrame(uint32_t frameIndex) const
{
    return FrameOf(_source, frameIndex);
}

QCoro::Task<BitmapFramePtr> BitmapDecoder::GetFrameAsync(uint32_t frameIndex) const
{
    auto source = _source;
    return ThreadPool::RunAsync([source, frameIndex] { return FrameOf(source, frameIndex); });
}

void BitmapDecoder::AllocationLimitMiB(int value)
{
    // Values below 1 become 1. Zero must not get through, since QImageReader takes a limit of 0 as
    // no limit at all.
    g_allocationLimitMiB.store(std::max(1, value));
}

int BitmapDecoder::AllocationLimitMiB()
{
    return g_allocationLimitMiB.load();
}

} // namespace platform::graphics::imaging
