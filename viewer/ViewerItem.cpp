/*
 * Moves an entry's content from its source into the properties the views bind to, and writes a
 * turned picture back. The wrappers cast the entry they hold to the interface they need, and an
 * entry of another kind mostly yields an empty result. ImageItem::GetContent picks the still or
 * the animated loader; both mark the entry as busy, publish through FullImage and drop the result
 * if ClearContent came in between. Animated pictures are composed in full first, then a timer
 * steps through the finished frames. Rotate ends by calling GetContent, so the picture shown comes
 * from the stored one.
 */
#include "viewer/ViewerItem.h"

#include "platform/foundation/Error.h"
#include "platform/graphics/imaging/BitmapDecoder.h"
#include "platform/graphics/imaging/BitmapEncoder.h"
#include "platform/storage/InMemoryRandomAccessStream.h"
#include "platform/threading/Delay.h"
#include "platform/xaml/Window.h"
#include "platform/xaml/media/WriteableBitmap.h"
#include "ui_kit/FileTools.h"

#include <QLoggingCategory>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <utility>

Q_LOGGING_CATEGORY(lcViewerItems, "calvane.viewer.items")

namespace viewer {

// Every task is made in a statement of its own and then awaited: GCC 12 may destroy the
// temporaries of a co_await expression (arguments, lambdas) twice.

using namespace std::chrono_literals;
using platform::PlatformError;
using platform::storage::IRandomAccessStreamPtr;
namespace imaging = platform::graphics::imaging;

namespace {

constexpr platform::HResult kNoInterface = static_cast<platform::HResult>(0x80004002);
constexpr auto kRetryDelay = 500ms;

// The one failure that the retry loops in GetStream and Rotate wait out; both pass other errors
// on.
bool IsAccessDenied(const PlatformError& e) { return e.Code() == platform::hresult::E_AccessDenied; }

ImageItem::WindowSizeSource& WindowSize()
{
    // Empty until SetWindowSizeSource fills it, and LoadImageAsync then asks the current window.
    // It is returned by reference so that the setter can exchange it in place.
    static ImageItem::WindowSizeSource source;
    return source;
}

} // namespace

// The entry is passed as a parameter, not captured: a coroutine copies its parameters into its own
// frame, while captures stay in the lambda object, which is gone once this statement ends.
void ViewerItem::OpenWith()
{
    // Runs by itself; nothing of it reaches the caller.
    [](IItemPtr item) -> QCoro::Task<void> {
        try {
            if (!item)
                co_return;
            auto open = item->OpenWithAsync();
            co_await std::move(open);
        } catch (const std::exception& e) {
            qCDebug(lcViewerItems) << "open with failed:" << e.what();
        } catch (...) {
        }
    }(_item);
}

QCoro::Task<IRandomAccessStreamPtr> StreamItem::GetStream()
{
    // Held in the coroutine frame, this keeps the wrapper alive until the method ends, even if its
    // owner lets go during an await. It is null when no shared_ptr owns the wrapper; the caller
    // must then keep it alive.
    auto keep = Keep();
    auto streamItem = std::dynamic_pointer_cast<IStreamItem>(Item());
    if (!streamItem)
        co_return IRandomAccessStreamPtr();
    // Attempts 0, 1 and 2, with a pause before the last two: an entry that stays locked costs
    // about one second of waiting on top of the openings themselves.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt > 0) {
            // The pause sits at the head of the loop because co_await is not allowed inside a
            // catch handler.
            auto pause = platform::threading::Delay(kRetryDelay);
            co_await std::move(pause);
        }
        try {
            auto opening = streamItem->GetStreamAsync();
            auto stream = co_await std::move(opening);
            co_return stream;
        } catch (const PlatformError& e) {
            if (!IsAccessDenied(e))
                throw;
        }
    }
    // Reached after three refusals, so for the caller a locked entry looks the same as one that is
    // no stream item.
    co_return IRandomAccessStreamPtr();
}

QString StreamItem::GetContentType()
{
    auto streamItem = std::dynamic_pointer_cast<IStreamItem>(Item());
    return streamItem ? streamItem->GetContentType() : QString();
}

QCoro::Task<QString> StreamItem::GetSourceAsync()
{
    auto keep = Keep();
    auto streamItem = std::dynamic_pointer_cast<IStreamItem>(Item());
    if (!streamItem)
        co_return QString();
    auto link = streamItem->GetSourceAsync();
    auto source = co_await std::move(link);
    co_return source;
}

// Unlike GetContentType and GetSourceAsync, which answer an empty string, this throws when the
// entry is no stream item, so callers must be ready for the exception.
QString StreamItem::GetBytesDownloaded()
{
    auto streamItem = std::dynamic_pointer_cast<IStreamItem>(Item());
    if (!streamItem)
        throw PlatformError(kNoInterface, QStringLiteral("The item is not a stream item."));
    return streamItem->GetBytesDownloaded();
}

QCoro::Task<void> AudioItem::GetContent()
{
    auto keep = Keep();
    // Cleared before the type check, so an old failure mark goes away even when the entry turns
    // out not to be audio.
    IsFailedToLoad(false);
    auto audio = std::dynamic_pointer_cast<IAudioItem>(Item());
    if (!audio)
        co_return;
    // A cancelled load ends quietly and leaves the failure mark off; other exceptions set it. A
    // thumbnail that arrived before the cover failed stays in place.
    try {
        auto thumbnailLoad = audio->GetThumbnailAsync();
        auto thumbnail = co_await std::move(thumbnailLoad);
        // Published before the cover is asked for, so the views need not wait for both. An empty
        // thumbnail is published too and replaces the earlier one, unlike an empty cover.
        Image(std::move(thumbnail));
        auto coverLoad = audio->GetCoverAsync();
        auto cover = co_await std::move(coverLoad);
        if (cover)
            AlbumImage(std::move(cover));
    } catch (const platform::OperationCanceledException&) {
    } catch (...) {
        IsFailedToLoad(true);
    }
}

void AudioItem::ClearContent()
{
    // The field is set directly and the change announced by hand, so the views are told on each
    // call, even if there was no thumbnail.
    _image = nullptr;
    OnPropertyChanged(QStringLiteral("Image"));
}

QCoro::Task<std::shared_ptr<ExternalSubtitleList>> VideoItem::GetExternalSubtitlesAsync()
{
    auto keep = Keep();
    // Both an entry that is no video and a video that answers no list fall through to the empty
    // list below, so callers can use the result without a null check.
    if (auto video = std::dynamic_pointer_cast<IVideoItem>(Item())) {
        auto subtitleLookup = video->GetExternalSubtitlesAsync();
        auto list = co_await std::move(subtitleLookup);
        if (list)
            co_return list;
    }
    co_return std::make_shared<ExternalSubtitleList>();
}

QCoro::Task<void> ImageItem::GetContent()
{
    auto keep = Keep();
    // Reset before the busy check below: if a still picture was released while loading and is now
    // asked for again, the load under way may show its result after all.
    _cancelRetrievingContent = false;
    IsFailedToLoad(false);
    auto image = std::dynamic_pointer_cast<IImageItem>(Item());
    // The order matters: a successful cast proves that Item() is not null, so it may be asked
    // whether it is busy.
    if (!image || Item()->RetrievingContent())
        co_return;
    try {
        // The path's ending alone chooses the loader, in either case: "A.GIF" is loaded as an
        // animation, while GIF data under another ending is decoded as a still picture.
        if (Item()->GetPath().endsWith(QLatin1String(".gif"), Qt::CaseInsensitive)) {
            auto gifLoad = LoadGifImage(image);
            co_await std::move(gifLoad);
        } else {
            auto imageLoad = LoadImageAsync(image);
            co_await std::move(imageLoad);
        }
    } catch (const platform::OperationCanceledException&) {
    } catch (const std::exception& e) {
        qCDebug(lcViewerItems) << "picture not loaded:" << e.what();
        IsFailedToLoad(true);
    } catch (...) {
        IsFailedToLoad(true);
    }
}

void ImageItem::ClearContent()
{
    // A load under way is not interrupted. It sees this flag later: the still loader just before
    // publishing, the GIF loader before each frame and again before showing anything.
    _cancelRetrievingContent = true;
    // The timer stops before its frames are released.
    StopAnimation();
    ClearFrames();
    _fullImage = nullptr;
    OnPropertyChanged(QStringLiteral("FullImage"));
}

ImageItem::WindowSizeSource ImageItem::SetWindowSizeSource(WindowSizeSource source)
{
    // Returning the old source lets the caller put it back afterwards.
    return std::exchange(WindowSize(), std::move(source));
}

QCoro::Task<void> ImageItem::LoadImageAsync(std::shared_ptr<IImageItem> image)
{
    auto keep = Keep();
    // A copy, because the wrapper's entry can be replaced during an await; the busy mark must be
    // taken off the same entry it was set on.
    const IItemPtr item = Item();
    if (item)
        item->RetrievingContent(true);
    IRandomAccessStreamPtr stream;
    // Holds a failure until the stream is closed and the busy mark removed, so success and failure
    // share one cleanup path. It is rethrown at the end.
    std::exception_ptr failure;
    try {
        auto opening = image->GetStreamAsync();
        stream = co_await std::move(opening);
        // No stream means no picture, but also no failure: the method ends normally and FullImage
        // stays as it was.
        if (stream) {
            auto decoding = imaging::BitmapDecoder::CreateAsync(stream);
            auto decoder = co_await std::move(decoding);
            QSizeF bounds;
            if (WindowSize()) {
                bounds = WindowSize()();
            } else {
                const auto rect = platform::xaml::Window::Current()->Bounds();
                bounds = QSizeF(rect.Width, rect.Height);
            }
            // Turns a window length into whole pixels. Zero, negative, infinite and NaN values
            // become 0, which the check below refuses; the cap of 1e9 keeps the conversion to an
            // integer in range.
            const auto whole = [](double v) { return std::isfinite(v) && v > 0 ? static_cast<int64_t>(std::min(v, 1e9)) : 0; };
            const int64_t windowWidth = whole(bounds.width());
            const int64_t windowHeight = whole(bounds.height());
            const uint32_t ow = decoder->OrientedPixelWidth();
            const uint32_t oh = decoder->OrientedPixelHeight();
            // Without an area there is nothing to fit: a failure of this item, not a division
            // by zero.
            if (windowWidth <= 0 || windowHeight <= 0)
                throw PlatformError(platform::hresult::E_InvalidArg, QStringLiteral("The window has no area to show the picture in."));
            if (ow == 0 || oh == 0)
                throw PlatformError(platform::hresult::ImageBadData, QStringLiteral("The picture has no pixels."));
            // The side that is tighter against the window sets the scale. For 4000 x 3000 in a
            // 1000 x 1000 window, 1.33 > 1, so the width decides: 1000 / 4000 = 0.25, giving 1000
            // x 750. The min keeps the scale at 1 or below: an 800 x 600 picture gives 800 / 800
            // and keeps its size.
            const double scaleFactor = double(ow) / double(oh) > double(windowWidth) / double(windowHeight)
                                           ? double(std::min<int64_t>(ow, windowWidth)) / double(ow)
                                           : double(std::min<int64_t>(oh, windowHeight)) / double(oh);
            // A picture far longer than wide keeps at least one row (and column).
            const auto cut = [](double v) { return std::max<uint32_t>(1, static_cast<uint32_t>(v)); };
            const uint32_t imageWidth = cut(ow * scaleFactor);
            const uint32_t imageHeight = cut(oh * scaleFactor);

            imaging::BitmapTransform transform;
            // The transform takes the stored dimensions, the bitmap the upright ones. A picture
            // stored as 4000 x 3000 with a quarter turn is 3000 x 4000 upright; at scale 0.25 the
            // transform gets 1000 x 750 and the bitmap 750 x 1000. Mixing them up would skew
            // turned pictures.
            transform.ScaledWidth(cut(decoder->PixelWidth() * scaleFactor));
            transform.ScaledHeight(cut(decoder->PixelHeight() * scaleFactor));
            transform.InterpolationMode(imaging::BitmapInterpolationMode::Fant);
            auto decode = decoder->GetPixelDataAsync(
                imaging::BitmapPixelFormat::Bgra8, imaging::BitmapAlphaMode::Straight, transform,
                imaging::ExifOrientationMode::RespectExifOrientation, imaging::ColorManagementMode::ColorManageToSRgb);
            auto pixels = co_await std::move(decode);
            const QByteArray bytes = pixels->DetachPixelData();

            auto bitmap = platform::xaml::media::imaging::WriteableBitmap::Create(int(imageWidth), int(imageHeight));
            {
                auto buffer = bitmap->PixelBuffer();
                auto target = buffer->AsStream();
                // Never more than the bitmap holds, whatever the decoder gave.
                const size_t count = std::min<size_t>(size_t(bytes.size()), buffer->Capacity());
                target->Write(bytes.constData(), count);
                target->Close();
            }
            // Checked after the last await, so a picture released while it was being decoded is
            // dropped here instead of shown.
            if (!_cancelRetrievingContent)
                FullImage(bitmap);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (stream)
        stream->Close();
    // Must happen on failure too: GetContent returns at once for a busy entry, so a mark left
    // behind would block later loads.
    if (item)
        item->RetrievingContent(false);
    if (failure)
        std::rethrow_exception(failure);
}

// ---------------------------------------------------------------------------------------------
// Animated pictures

QCoro::Task<void> ImageItem::LoadGifImage(std::shared_ptr<IImageItem> image)
{
    auto keep = Keep();
    // Guards this wrapper, whereas the busy mark belongs to the entry. GetContent turns this
    // exception into the failure mark; a direct caller receives it.
    if (_loadingGif)
        throw PlatformError(platform::hresult::E_IllegalMethodCall, QStringLiteral("The animation is already being loaded."));
    // Busy from the first step: opening the entry's stream can take long (an archived entry is
    // read out first), and a second load let in meanwhile would fill the same frames.
    _loadingGif = true;
    const IItemPtr item = Item();
    if (item)
        item->RetrievingContent(true);
    IRandomAccessStreamPtr stream;
    try {
        auto opening = image->GetStreamAsync();
        stream = co_await std::move(opening);
    } catch (...) {
        if (item)
            item->RetrievingContent(false);
        _loadingGif = false;
        throw;
    }
    if (!stream) {
        if (item)
            item->RetrievingContent(false);
        _loadingGif = false;
        co_return;
    }
    // The earlier animation is kept until the new stream is open. Its timer stops before the lists
    // are replaced, since a tick reads them.
    StopAnimation();
    _frames.emplace();
    _delays.emplace();
    std::exception_ptr failure;
    bool finished = false;
    try {
        auto decoding = imaging::BitmapDecoder::CreateAsync(imaging::BitmapDecoder::GifDecoderId(), stream);
        auto decoder = co_await std::move(decoding);
        const uint32_t frameCount = decoder->FrameCount();
        QByteArray keyFrame;
        uint32_t width = 0, height = 0;
        for (uint32_t frameIndex = 0; frameIndex < frameCount; ++frameIndex) {
            // Leaving the loop here still counts as finished, which is why the flag is tested once
            // more before anything is shown.
            if (_cancelRetrievingContent)
                break;
            auto frameLoad = decoder->GetFrameAsync(frameIndex);
            auto frame = co_await std::move(frameLoad);
            const uint32_t w = frame->OrientedPixelWidth();
            const uint32_t h = frame->OrientedPixelHeight();
            if (frameIndex == 0) {
                width = w;
                height = h;
                // Every frame becomes a bitmap of the whole picture: refuse what would not fit
                // before any of it is made.
                const uint64_t bytes = uint64_t(width) * height * 4;
                // A 500 x 400 picture takes 800,000 bytes per frame, so 671 frames (536,800,000
                // bytes) fit under the limit of 536,870,912 and 672 do not.
                if (frameCount > kMaxAnimationFrames || bytes == 0 || bytes * frameCount > kMaxAnimationBytes)
                    throw PlatformError(platform::hresult::ImageTooLarge,
                                        QStringLiteral("The animation is too large to show (%1 frames of %2 x %3).")
                                            .arg(frameCount)
                                            .arg(width)
                                            .arg(height));
            }
            // Decoded without scaling, because frame positions are given in the picture's own
            // pixels. Straight alpha leaves the fourth byte of each pixel as the transparency test
            // used below.
            auto decode = frame->GetPixelDataAsync(imaging::BitmapPixelFormat::Bgra8, imaging::BitmapAlphaMode::Straight,
                                                   imaging::BitmapTransform(),
                                                   imaging::ExifOrientationMode::RespectExifOrientation,
                                                   imaging::ColorManagementMode::DoNotColorManage);
            auto pixels = co_await std::move(decode);
            const QByteArray bytes = pixels->DetachPixelData();
            // The copy loop below reads w * h * 4 bytes without further checks and relies on this
            // one.
            if (uint64_t(bytes.size()) < uint64_t(w) * h * 4)
                throw PlatformError(platform::hresult::ImageBadData, QStringLiteral("A frame of the animation has too few pixels."));
            auto lookup = frame->BitmapProperties()->GetPropertiesAsync(
                {QStringLiteral("/imgdesc/Left"), QStringLiteral("/imgdesc/Top"), QStringLiteral("/grctlext/Delay")});
            const auto properties = co_await std::move(lookup);
            // The position is required, since without it a partial frame cannot be placed; a
            // missing delay is tolerated and gets a default below.
            if (!properties.contains(QStringLiteral("/imgdesc/Left")) || !properties.contains(QStringLiteral("/imgdesc/Top")))
                throw PlatformError(platform::hresult::ImageBadData, QStringLiteral("A frame of the animation has no position."));
            const uint32_t left = properties.value(QStringLiteral("/imgdesc/Left")).Value().toUInt();
            const uint32_t top = properties.value(QStringLiteral("/imgdesc/Top")).Value().toUInt();

            if (frameIndex == 0) {
                // The first frame becomes the running canvas, cut to exactly width * height * 4
                // bytes. Later frames are drawn into it, and it is copied out after each one.
                keyFrame = bytes.left(qsizetype(uint64_t(w) * h * 4));
            } else {
                // Drawn at its place over everything before it; a frame that reaches out of the
                // picture fails the load, so nothing is ever written outside it.
                if (uint64_t(left) + w > width || uint64_t(top) + h > height)
                    throw PlatformError(platform::hresult::ImageBadData,
                                        QStringLiteral("Frame %1 of the animation lies outside the picture.").arg(frameIndex));
                const auto* in = reinterpret_cast<const uint8_t*>(bytes.constData());
                auto* out = reinterpret_cast<uint8_t*>(keyFrame.data());
                for (uint32_t y = 0; y < h; ++y) {
                    for (uint32_t x = 0; x < w; ++x) {
                        // With a canvas 100 wide and a frame 20 wide at left 10, top 5, the pixel
                        // x = 3, y = 2 is read at (2 * 20 + 3) * 4 = 172 and written at (7 * 100 +
                        // 13) * 4 = 2852.
                        const uint8_t* pixel = in + (size_t(y) * w + x) * 4;
                        // A pixel is either copied whole or skipped; nothing is blended, as GIF
                        // pixels are either opaque or fully transparent.
                        if (pixel[3] != 0)
                            std::memcpy(out + ((size_t(top) + y) * width + left + x) * 4, pixel, 4);
                    }
                }
            }
            auto writeableBitmap = platform::xaml::media::imaging::WriteableBitmap::Create(int(width), int(height));
            {
                auto target = writeableBitmap->PixelBuffer()->AsStream();
                target->Write(keyFrame.constData(), size_t(keyFrame.size()));
                target->Close();
            }
            // ClearContent may have dropped both lists during one of the awaits above. They are
            // filled together, so a frame and its delay share the same index.
            if (_frames) {
                _frames->push_back(std::move(writeableBitmap));
                const auto delay = properties.find(QStringLiteral("/grctlext/Delay"));
                // Delays are kept in hundredths of a second, the unit of the GIF format, so the
                // default of 10 means 100 ms.
                _delays->push_back(delay != properties.end() ? int(delay->Value().toUInt()) : 10);
            }
        }
        finished = true;
    } catch (...) {
        failure = std::current_exception();
    }
    stream->Close();
    // An animation without frames passes this test but matches neither branch, so it shows nothing
    // and reports no failure.
    if (finished && !_cancelRetrievingContent && _frames) {
        if (_frames->size() > 1)
            StartAnimation();
        else if (_frames->size() == 1)
            FullImage(_frames->front());
    }
    if (item)
        item->RetrievingContent(false);
    _loadingGif = false;
    if (failure)
        std::rethrow_exception(failure);
}

void ImageItem::StartAnimation()
{
    if (!_frames || _frames->size() < 2)
        return;
    _timer = std::make_shared<platform::xaml::DispatcherTimer>();
    const int first = _delays && !_delays->empty() ? _delays->front() : 0;
    // A first delay of 7 gives 70 ms; a delay of 0 or none gives 100 ms. The first frame appears
    // when this interval has passed, not at the start.
    _timer->Interval(std::chrono::milliseconds(first > 0 ? first * 10 : 100));
    // The timer belongs to this item and goes with it, so its ticks never outlive the item.
    _timer->Tick([this](const platform::InspectablePtr&, const platform::InspectablePtr&) { Timer_Tick(); });
    _timer->Start();
}

void ImageItem::Timer_Tick()
{
    // Ticks can still come after ClearFrames was called on its own, since that does not stop the
    // timer.
    if (!_timer || !_frames || _frames->size() <= 1)
        return;
    // The index survives StopAnimation and a reload, so it may point past the end of a shorter new
    // animation; it then starts over at 0.
    if (_currentFrameIndex < 0 || size_t(_currentFrameIndex) >= _frames->size())
        _currentFrameIndex = 0;
    const size_t index = size_t(_currentFrameIndex);
    FullImage((*_frames)[index]);
    // The interval set here is how long the frame just shown stays up. A delay of 0 leaves the
    // previous interval running.
    if (_delays && index < _delays->size() && (*_delays)[index] > 0)
        _timer->Interval(std::chrono::milliseconds((*_delays)[index] * 10));
    if (size_t(++_currentFrameIndex) >= _frames->size())
        _currentFrameIndex = 0;
}

void ImageItem::StopAnimation()
{
    if (_timer) {
        _timer->Stop();
        // The handler holds a plain pointer to this item, and AnimationTimer() hands the timer
        // out, so the timer may live on elsewhere; clearing the handler cuts that tie.
        _timer->Tick.Clear();
        _timer.reset();
    }
}

void ImageItem::ClearFrames()
{
    if (!_frames)
        return;
    _frames.reset();
    _delays.reset();
    _currentFrameIndex = 0;
}

QCoro::Task<void> ImageItem::Rotate(bool clockwise)
{
    auto keep = Keep();
    auto image = std::dynamic_pointer_cast<IImageItem>(Item());
    if (!image)
        co_return;
    const IItemPtr item = Item();
    // Keeps GetContent from starting a load of this entry while its content is being rewritten.
    item->RetrievingContent(true);
    // The turned picture is built in memory first, because the source and the target are the same
    // entry: reading must be over before the write stream is opened.
    auto memStream = platform::storage::InMemoryRandomAccessStream::Create();
    IRandomAccessStreamPtr stream;
    std::exception_ptr failure;
    try {
        auto opening = image->GetStreamAsync();
        stream = co_await std::move(opening);
        if (!stream)
            throw PlatformError(platform::hresult::E_Pointer, QStringLiteral("The picture has no content to turn."));
        auto decoding = imaging::BitmapDecoder::CreateAsync(stream);
        auto decoder = co_await std::move(decoding);
        auto transcoding = imaging::BitmapEncoder::CreateForTranscodingAsync(memStream, decoder);
        auto encoder = co_await std::move(transcoding);
        // A quarter turn back is expressed as 270 degrees clockwise.
        encoder->BitmapTransform().Rotation(clockwise ? imaging::BitmapRotation::Clockwise90Degrees
                                                      : imaging::BitmapRotation::Clockwise270Degrees);
        encoder->IsThumbnailGenerated(true);
        try {
            auto flushing = encoder->FlushAsync();
            co_await std::move(flushing);
        } catch (const PlatformError& e) {
            if (e.Code() != platform::hresult::ImageUnsupportedOperation)
                throw;
            // Also serves as the signal for the second flush below, which cannot be awaited inside
            // this handler. Formats that cannot carry a thumbnail are thus written without one.
            encoder->IsThumbnailGenerated(false);
        }
        if (!encoder->IsThumbnailGenerated()) {
            auto flushing = encoder->FlushAsync();
            co_await std::move(flushing);
        }
        // Closed before the write stream is asked for, so that this reader does not itself hold
        // the entry. The reset keeps the cleanup below from closing it again.
        stream->Close();
        stream.reset();

        for (int attempt = 0; attempt < 2; ++attempt) {
            if (attempt > 0) {
                auto pause = platform::threading::Delay(kRetryDelay);
                co_await std::move(pause);
            }
            bool denied = false;
            try {
                auto writeOpening = image->GetWriteStreamAsync();
                auto fileStream = co_await std::move(writeOpening);
                if (!fileStream)
                    throw PlatformError(platform::hresult::E_Pointer, QStringLiteral("The picture cannot be written back."));
                // Rewound on each attempt, as encoding or an earlier copy can leave the position
                // elsewhere.
                memStream->Seek(0);
                // Emptied first, so that a result shorter than the old content leaves none of the
                // old bytes at the end.
                fileStream->Size(0);
                auto copying = platform::storage::RandomAccessStream::CopyAsync(memStream, fileStream);
                co_await std::move(copying);
                auto flushing = fileStream->FlushAsync();
                co_await std::move(flushing);
                fileStream->Close();
            } catch (const PlatformError& e) {
                if (!IsAccessDenied(e))
                    throw;
                // Only noted here, since the pause cannot be awaited in a handler. After a second
                // refusal the loop simply ends, so the caller is not told that nothing was
                // written.
                denied = true;
            }
            if (!denied)
                break;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (stream)
        stream->Close();
    memStream->Close();
    // Must come before the reload below, because GetContent does nothing while the entry is marked
    // as busy.
    item->RetrievingContent(false);
    if (failure)
        std::rethrow_exception(failure);
    // GetContent keeps its own failures to itself and marks the item, so a failed reload does not
    // look like a failed turn to the caller.
    auto reload = GetContent();
    co_await std::move(reload);
}

} // namespace viewer
