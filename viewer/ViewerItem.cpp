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

bool IsAccessDenied(const PlatformError& e) { return e.Code() == platform::hresult::E_AccessDenied; }

ImageItem::WindowSizeSource& WindowSize()
{
    static ImageItem::WindowSizeSource source;
    return source;
}

} // namespace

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
    auto keep = Keep();
    auto streamItem = std::dynamic_pointer_cast<IStreamItem>(Item());
    if (!streamItem)
        co_return IRandomAccessStreamPtr();
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt > 0) {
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
    IsFailedToLoad(false);
    auto audio = std::dynamic_pointer_cast<IAudioItem>(Item());
    if (!audio)
        co_return;
    try {
        auto thumbnailLoad = audio->GetThumbnailAsync();
        auto thumbnail = co_await std::move(thumbnailLoad);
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
    _image = nullptr;
    OnPropertyChanged(QStringLiteral("Image"));
}

QCoro::Task<std::shared_ptr<ExternalSubtitleList>> VideoItem::GetExternalSubtitlesAsync()
{
    auto keep = Keep();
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
    _cancelRetrievingContent = false;
    IsFailedToLoad(false);
    auto image = std::dynamic_pointer_cast<IImageItem>(Item());
    if (!image || Item()->RetrievingContent())
        co_return;
    try {
        // Animated pictures are not played here: a GIF shows its first frame like any still.
        auto imageLoad = LoadImageAsync(image);
        co_await std::move(imageLoad);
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
    _cancelRetrievingContent = true;
    _fullImage = nullptr;
    OnPropertyChanged(QStringLiteral("FullImage"));
}

ImageItem::WindowSizeSource ImageItem::SetWindowSizeSource(WindowSizeSource source)
{
    return std::exchange(WindowSize(), std::move(source));
}

QCoro::Task<void> ImageItem::LoadImageAsync(std::shared_ptr<IImageItem> image)
{
    auto keep = Keep();
    const IItemPtr item = Item();
    if (item)
        item->RetrievingContent(true);
    IRandomAccessStreamPtr stream;
    std::exception_ptr failure;
    try {
        auto opening = image->GetStreamAsync();
        stream = co_await std::move(opening);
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
            const double scaleFactor = double(ow) / double(oh) > double(windowWidth) / double(windowHeight)
                                           ? double(std::min<int64_t>(ow, windowWidth)) / double(ow)
                                           : double(std::min<int64_t>(oh, windowHeight)) / double(oh);
            // A picture far longer than wide keeps at least one row (and column).
            const auto cut = [](double v) { return std::max<uint32_t>(1, static_cast<uint32_t>(v)); };
            const uint32_t imageWidth = cut(ow * scaleFactor);
            const uint32_t imageHeight = cut(oh * scaleFactor);

            imaging::BitmapTransform transform;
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
            if (!_cancelRetrievingContent)
                FullImage(bitmap);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (stream)
        stream->Close();
    if (item)
        item->RetrievingContent(false);
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> ImageItem::Rotate(bool clockwise)
{
    auto keep = Keep();
    auto image = std::dynamic_pointer_cast<IImageItem>(Item());
    if (!image)
        co_return;
    const IItemPtr item = Item();
    item->RetrievingContent(true);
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
        encoder->BitmapTransform().Rotation(clockwise ? imaging::BitmapRotation::Clockwise90Degrees
                                                      : imaging::BitmapRotation::Clockwise270Degrees);
        encoder->IsThumbnailGenerated(true);
        try {
            auto flushing = encoder->FlushAsync();
            co_await std::move(flushing);
        } catch (const PlatformError& e) {
            if (e.Code() != platform::hresult::ImageUnsupportedOperation)
                throw;
            encoder->IsThumbnailGenerated(false);
        }
        if (!encoder->IsThumbnailGenerated()) {
            auto flushing = encoder->FlushAsync();
            co_await std::move(flushing);
        }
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
                memStream->Seek(0);
                fileStream->Size(0);
                auto copying = platform::storage::RandomAccessStream::CopyAsync(memStream, fileStream);
                co_await std::move(copying);
                auto flushing = fileStream->FlushAsync();
                co_await std::move(flushing);
                fileStream->Close();
            } catch (const PlatformError& e) {
                if (!IsAccessDenied(e))
                    throw;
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
    item->RetrievingContent(false);
    if (failure)
        std::rethrow_exception(failure);
    auto reload = GetContent();
    co_await std::move(reload);
}

} // namespace viewer
