// The picture operations of UITools: per-extension icons of archive entries with their cache,
// thumbnails of storage items and pictures decoded at the screen's size.
#include "ui_kit/UITools.h"

#include "platform/appdata/ApplicationData.h"
#include "platform/foundation/Error.h"
#include "platform/storage/StorageFolder.h"
#include "platform/threading/Delay.h"
#include "platform/storage/InMemoryRandomAccessStream.h"
#include "platform/xaml/Application.h"
#include "platform/xaml/Theme.h"
#include "platform/xaml/Window.h"

#include <QBuffer>
#include <QImage>
#include <QLoggingCategory>
#include <QUrl>
#include <QPainter>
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

bool DarkTheme()
{
    auto app = platform::xaml::Application::Current();
    return app && app->RequestedTheme() == platform::xaml::ApplicationTheme::Dark;
}

// Whether every visible pixel is dark and grey: a silhouette (the built-in glyphs a desktop
// without an icon theme gets, a theme's dark line icons) that vanishes on a dark page.
bool IsDarkSilhouette(const QImage& image)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    int visible = 0;
    for (int y = 0; y < argb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            const QRgb p = line[x];
            if (qAlpha(p) < 48)
                continue;
            ++visible;
            const int hi = std::max({qRed(p), qGreen(p), qBlue(p)});
            const int lo = std::min({qRed(p), qGreen(p), qBlue(p)});
            if (hi > 110 || hi - lo > 40)
                return false;
        }
    }
    return visible > 0;
}

QByteArray Png(const QImage& image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// The picture drawn in the dark theme's text colour when it is a dark silhouette; null otherwise.
QImage LightSilhouette(const QImage& picture)
{
    if (picture.isNull() || !IsDarkSilhouette(picture))
        return {};
    QImage tinted = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&tinted);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(tinted.rect(), platform::xaml::theme::ColorsFor(platform::xaml::ApplicationTheme::Dark).Text);
    painter.end();
    return tinted;
}

// The thumbnail's picture as it is, or drawn light when it is a dark silhouette and the dark
// theme is on, so file icons read on both themes.
platform::storage::IRandomAccessStreamPtr ReadableOnTheTheme(const StorageItemThumbnailPtr& thumbnail, bool dark)
{
    auto stream = thumbnail->CloneStream();
    if (!dark || !stream)
        return stream;
    QByteArray bytes(qsizetype(std::min<uint64_t>(stream->Size(), 1u << 24)), Qt::Uninitialized);
    stream->Seek(0);
    size_t done = 0;
    while (done < size_t(bytes.size())) {
        const size_t n = stream->Read(bytes.data() + done, size_t(bytes.size()) - done);
        if (n == 0)
            break;
        done += n;
    }
    bytes.truncate(qsizetype(done));
    QImage picture;
    picture.loadFromData(bytes);
    const QImage light = LightSilhouette(picture);
    if (light.isNull())
        return thumbnail->CloneStream();
    return platform::storage::InMemoryRandomAccessStream::CreateReadOnly(Png(light));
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

namespace {

const QUrl& DefaultFileImageUri()
{
    static const QUrl uri(QStringLiteral("ms-appx:///Zuvek.UI.Helper/Assets/File.png"));
    return uri;
}

// The default picture for the dark theme: the same page drawn light.
QCoro::Task<UITools::BitmapImagePtr> DarkDefaultFileImage()
{
    static std::mutex mutex;
    static UITools::BitmapImagePtr made;
    {
        // Copies handed to co_return, which moves out of a non-const lvalue (the kept picture).
        std::lock_guard lock(mutex);
        if (made) {
            UITools::BitmapImagePtr kept = made;
            co_return kept;
        }
    }
    const QImage light = LightSilhouette(QImage(platform::xaml::media::imaging::LocalPathOf(DefaultFileImageUri())));
    if (light.isNull())
        co_return UITools::DefaultFileImage();
    auto image = std::make_shared<BitmapImage>();
    auto decoding = image->SetSourceAsync(platform::storage::InMemoryRandomAccessStream::CreateReadOnly(Png(light)));
    co_await std::move(decoding);
    std::lock_guard lock(mutex);
    if (!made)
        made = image;
    UITools::BitmapImagePtr kept = made;
    co_return kept;
}

} // namespace

UITools::BitmapImagePtr UITools::DefaultFileImage()
{
    static const BitmapImagePtr image = std::make_shared<BitmapImage>(DefaultFileImageUri());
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
    // The dark theme has pictures of its own (silhouettes are drawn light there).
    const bool dark = DarkTheme();
    const QString cacheKey = dark ? key + QStringLiteral("\ndark") : key;
    auto& cache = Cache();
    TempThumbnailSource source;
    {
        std::lock_guard lock(cache.mutex);
        // A copy: QCoro moves out of a non-const lvalue handed to co_return, which would leave
        // the entry empty for the next entry of the type.
        if (const auto it = cache.thumbs.find(cacheKey); it != cache.thumbs.end()) {
            BitmapImagePtr cached = it->second;
            co_return cached;
        }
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
            auto picture = ReadableOnTheTheme(thumbnail, dark);
            co_await image->SetSourceAsync(std::move(picture));
            if (image->PixelWidth() > 0)
                result = image;
        }
    } catch (...) {
        qCInfo(lcThumbs) << "thumbnail of" << key << "failed:" << platform::MessageOf(std::current_exception());
    }
    if (!result && dark) {
        auto fallback = DarkDefaultFileImage();
        result = co_await std::move(fallback);
    }
    if (!result)
        result = DefaultFileImage();
    {
        std::lock_guard lock(cache.mutex);
        // A request that finished earlier for the same key keeps its entry.
        result = cache.thumbs.emplace(cacheKey, result).first->second;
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
