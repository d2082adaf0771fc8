// The picture operations of UITools: per-extension icons of archive entries with their cache,
// thumbnails of storage items and pictures decoded at the screen's size.
#include "ui_kit/UITools.h"

#include "platform/appdata/ApplicationData.h"
#include "platform/foundation/Error.h"
#include "platform/storage/StorageFolder.h"
#include "platform/threading/Delay.h"
#include "platform/xaml/Window.h"

#include <QLoggingCategory>
#include <QUrl>
#include <algorithm>
#include <map>
#include <mutex>

namespace ui_kit {

using platform::storage::StorageItemThumbnailPtr;
using platform::xaml::media::imaging::BitmapImage;

namespace {

Q_LOGGING_CATEGORY(lcThumbs, "calvane.uikit.thumbnails")

struct ThumbCache {
    std::mutex mutex;
    std::map<QString, UITools::BitmapImagePtr> thumbs;
    UITools::TempThumbnailSource source;
};

ThumbCache& Cache()
{
    static ThumbCache cache;
    return cache;
}

QCoro::Task<StorageItemThumbnailPtr> FileThumbnail(platform::storage::StorageFilePtr file, uint32_t size)
{
    co_return co_await file->GetThumbnailAsync(platform::storage::ThumbnailMode::SingleItem, size);
}

} // namespace

QString UITools::ThumbnailKey(const QString& name)
{
    // Only the last step of an entry path counts, so the key never names another folder.
    const qsizetype slash = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    const QString last = name.mid(slash + 1);
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : last.mid(dot).toLower();
}

UITools::BitmapImagePtr UITools::DefaultFileImage()
{
    static const BitmapImagePtr image =
        std::make_shared<BitmapImage>(QUrl(QStringLiteral("ms-appx:///Zuvek.UI.Helper/Assets/File.png")));
    return image;
}

void UITools::SetTempThumbnailSource(TempThumbnailSource source)
{
    auto& cache = Cache();
    std::lock_guard lock(cache.mutex);
    cache.source = std::move(source);
    cache.thumbs.clear();
}

size_t UITools::TempThumbnailCacheSize()
{
    auto& cache = Cache();
    std::lock_guard lock(cache.mutex);
    return cache.thumbs.size();
}

QCoro::Task<UITools::BitmapImagePtr> UITools::GetTempThumbnail(QString name, int size)
{
    if (name.isNull())
        throw platform::ArgumentNullException(QStringLiteral("name"));
    const QString key = ThumbnailKey(name);
    auto& cache = Cache();
    TempThumbnailSource source;
    {
        std::lock_guard lock(cache.mutex);
        if (const auto it = cache.thumbs.find(key); it != cache.thumbs.end())
            co_return it->second;
        source = cache.source;
    }
    if (!source)
        source = FileThumbnail;

    BitmapImagePtr result;
    try {
        auto image = std::make_shared<BitmapImage>();
        auto folder = platform::storage::ApplicationData::Current()->TemporaryFolder();
        // The file stays empty: it only stands for its type when the system is asked for a picture.
        auto file = co_await folder->CreateFileAsync(QStringLiteral("temp") + key,
                                                     platform::storage::CreationCollisionOption::OpenIfExists);
        StorageItemThumbnailPtr thumbnail;
        for (int attempt = 0; attempt < TryTimes && !thumbnail; ++attempt) {
            try {
                thumbnail = co_await source(file, uint32_t(std::max(0, size)));
            } catch (...) {
                qCInfo(lcThumbs) << "no thumbnail for" << key << ":" << platform::MessageOf(std::current_exception());
                break;
            }
            if (!thumbnail)
                co_await platform::threading::Delay(std::chrono::milliseconds(500));
        }
        if (thumbnail) {
            co_await image->SetSourceAsync(thumbnail->CloneStream());
            if (image->PixelWidth() > 0)
                result = image;
        }
    } catch (...) {
        qCInfo(lcThumbs) << "thumbnail of" << key << "failed:" << platform::MessageOf(std::current_exception());
    }
    if (!result)
        result = DefaultFileImage();
    {
        std::lock_guard lock(cache.mutex);
        // A request that finished earlier for the same key keeps its entry.
        result = cache.thumbs.emplace(key, result).first->second;
    }
    co_return result;
}

QCoro::Task<UITools::BitmapImagePtr> UITools::GetStorageItemThumbnailAsync(platform::storage::IStorageItemPtr item,
                                                                          platform::storage::ThumbnailMode mode)
{
    auto thumbnail = co_await item->GetThumbnailAsync(mode);
    co_return co_await ConvertThumbnailToBitmapImage(std::move(thumbnail));
}

QCoro::Task<UITools::BitmapImagePtr> UITools::GetStorageItemThumbnailAsync(platform::storage::IStorageItemPtr item,
                                                                          platform::storage::ThumbnailMode mode,
                                                                          uint32_t requestedSize)
{
    auto thumbnail = co_await item->GetThumbnailAsync(mode, requestedSize);
    co_return co_await ConvertThumbnailToBitmapImage(std::move(thumbnail));
}

QCoro::Task<UITools::BitmapImagePtr> UITools::ConvertThumbnailToBitmapImage(StorageItemThumbnailPtr thumbnail)
{
    if (!thumbnail)
        throw platform::ArgumentNullException(QStringLiteral("thumbnail"));
    auto image = std::make_shared<BitmapImage>();
    co_await image->SetSourceAsync(thumbnail->CloneStream());
    if (image->PixelWidth() == 0)
        throw platform::PlatformError(platform::hresult::E_Fail, QStringLiteral("The thumbnail could not be decoded."));
    co_return image;
}

UITools::BitmapImagePtr UITools::CreateBitmap(bool fitToScreenResolution)
{
    auto image = std::make_shared<BitmapImage>();
    if (fitToScreenResolution) {
        const auto bounds = platform::xaml::Window::Current()->Bounds();
        image->DecodePixelHeight(int(std::max(bounds.Width, bounds.Height)));
    }
    return image;
}

QCoro::Task<UITools::BitmapImagePtr> UITools::CreateBitmapImageFromStreamAsync(platform::storage::IRandomAccessStreamPtr readStream,
                                                                              bool fitToScreenResolution)
{
    co_return co_await CreateBitmapImageFromStreamAsync(std::move(readStream), {}, fitToScreenResolution);
}

QCoro::Task<UITools::BitmapImagePtr> UITools::CreateBitmapImageFromStreamAsync(platform::storage::IRandomAccessStreamPtr readStream,
                                                                              platform::threading::CancellationToken cancellationToken,
                                                                              bool fitToScreenResolution)
{
    cancellationToken.ThrowIfCancellationRequested();
    auto image = CreateBitmap(fitToScreenResolution);
    co_await image->SetSourceAsync(std::move(readStream));
    cancellationToken.ThrowIfCancellationRequested();
    if (image->PixelWidth() == 0)
        throw platform::PlatformError(platform::hresult::E_Fail, QStringLiteral("The picture could not be decoded."));
    co_return image;
}

} // namespace ui_kit
