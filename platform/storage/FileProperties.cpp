/*
 * Produces thumbnails for storage items and reads the image, music and video properties of files.
 * A thumbnail request looks for a picture on the thread pool; if there is none, it asks the icon
 * theme on the UI thread and finally draws an icon compiled into the application. Property
 * requests check that the path exists and then call the matching reader, directly or on the pool.
 * Results are not cached, so a repeated request does the work again.
 */
#include "platform/storage/FileProperties.h"

#include "platform/foundation/Error.h"
#include "platform/storage/InMemoryRandomAccessStream.h"
#include "platform/storage/StorageFile.h"
#include "platform/storage/detail/FileSystemOps.h"
#include "platform/storage/detail/MediaProperties.h"
#include "platform/threading/CoreDispatcher.h"
#include "platform/threading/ThreadPool.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QMimeDatabase>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <algorithm>
#include <cerrno>

namespace platform::storage {

using threading::ThreadPool;

// Negative sizes become 0 before the cast; -1 would otherwise turn into 4294967295.
StorageItemThumbnail::StorageItemThumbnail(QByteArray png, int width, int height, ThumbnailType type)
    : _bytes(InMemoryRandomAccessStream::CreateReadOnly(std::move(png))), _width(uint32_t(std::max(0, width))),
      _height(uint32_t(std::max(0, height))), _type(type)
{
}

namespace {

// Thumbnails are never made larger than this, whatever is asked for.
constexpr uint32_t MaxEdge = 1024;

// A request of 5000 gives 1024 and one of 48 stays 48. Zero means no wish: 256 for SingleItem, 96
// for the other modes.
int EdgeFor(ThumbnailMode mode, uint32_t requested)
{
    if (requested > 0)
        return int(std::min(requested, MaxEdge));
    return mode == ThumbnailMode::SingleItem ? 256 : 96;
}

QByteArray Png(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

StorageItemThumbnailPtr Thumbnail(const QImage& image, ThumbnailType type)
{
    return std::make_shared<StorageItemThumbnail>(Png(image), image.width(), image.height(), type);
}

// What the thread pool finds out: the picture itself, or which icon stands for the item.
struct Lookup {
    // When this is set, the two icon fields stay empty and the icon steps are skipped.
    StorageItemThumbnailPtr picture;
    QStringList iconNames;
    QString fallback; // an icon compiled into the application
};

// Checks the application's resources for an icon of this name, so the result can be drawn even
// when the desktop theme has nothing suitable.
QString FallbackFor(const QString& iconName)
{
    const QString own = QStringLiteral(":/icons/%1.svg").arg(iconName);
    return QFile::exists(own) ? own : QStringLiteral(":/icons/text-x-generic.svg");
}

Lookup Look(const QString& path, bool folder, int edge)
{
    // A packaged path is classified through QFileInfo, which understands Qt resource paths; the
    // others go through KindOf. Existence is checked only for packaged folders here, so a packaged
    // path that is no folder counts as a file.
    const detail::Kind kind = detail::IsPackaged(path) ? (QFileInfo(path).isDir() ? detail::Kind::Folder : detail::Kind::File)
                                                       : detail::KindOf(path);
    if (kind == detail::Kind::Missing)
        ThrowErrno(ENOENT, path);
    if (folder)
        return {nullptr, {QStringLiteral("folder")}, QStringLiteral(":/icons/folder.svg")};
    // A null image means there is no picture to show, not an error; the lookup then goes on to the
    // icon for the type.
    const QImage picture = detail::PictureThumbnail(path, edge);
    if (!picture.isNull())
        return {Thumbnail(picture, ThumbnailType::Image), {}, {}};
    // By the name first, as for the empty files that stand for a type; by content when the name
    // says nothing.
    QMimeDatabase db;
    QMimeType type = db.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    if (type.isDefault())
        type = db.mimeTypeForFile(path, QMimeDatabase::MatchContent);
    // The specific name comes before the generic one, and ThemeIcon keeps that order: plain text
    // tries "text-plain", then "text-x-generic". Empty names are removed because they cannot match
    // an icon.
    QStringList names{type.iconName(), type.genericIconName()};
    names.removeAll(QString());
    return {nullptr, names, FallbackFor(type.genericIconName())};
}

// The desktop's icon theme; QIcon's theme lookup belongs to the UI thread.
QImage ThemeIcon(const QStringList& names, int edge)
{
    for (const QString& name : names) {
        const QIcon icon = QIcon::fromTheme(name);
        if (icon.isNull())
            continue;
        const QPixmap pixmap = icon.pixmap(QSize(edge, edge));
        // A theme may know the name and still give no pixmap at this size; the next name is then
        // tried. A null image at the end tells the caller to use the compiled-in icon.
        if (!pixmap.isNull())
            return pixmap.toImage();
    }
    return {};
}

QImage RenderSvg(const QString& file, int edge)
{
    QImage image(edge, edge, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so it must be cleared before the SVG is painted, or the
    // uncovered parts would show garbage.
    image.fill(Qt::transparent);
    QSvgRenderer renderer(file);
    QPainter painter(&image);
    renderer.render(&painter);
    return image;
}

} // namespace

QCoro::Task<StorageItemThumbnailPtr> IStorageItem::GetThumbnailAsync(ThumbnailMode mode, uint32_t requestedSize,
                                                                     ThumbnailOptions options)
{
    // Nothing is cached: a request for a cached thumbnail only has none.
    if (uint32_t(options) & uint32_t(ThumbnailOptions::ReturnOnlyIfCached))
        co_return StorageItemThumbnailPtr();
    // Path, kind and size are copied into locals of the coroutine here, while the item is certain
    // to exist.
    const QString path = Path();
    const bool folder = IsOfType(StorageItemTypes::Folder);
    const int edge = EdgeFor(mode, requestedSize);
    // `this` is not used after the first suspension: the caller need not keep the item.
    auto lookTask = ThreadPool::RunAsync([path, folder, edge] { return Look(path, folder, edge); });
    const Lookup look = co_await std::move(lookTask);
    if (look.picture)
        co_return look.picture;
    // Shared by the coroutine and the UI job, so the job still has a valid image to write to if
    // the coroutine goes away first.
    auto icon = std::make_shared<QImage>();
    const QStringList names = look.iconNames;
    auto iconTask = threading::CoreDispatcher::Main()->RunAsync(threading::CoreDispatcherPriority::Normal,
                                                                [icon, names, edge] { *icon = ThemeIcon(names, edge); });
    co_await std::move(iconTask);
    // This can run on whichever thread resumes the coroutine: RenderSvg paints on a QImage, which
    // Qt allows outside the UI thread, unlike the QPixmap in ThemeIcon.
    if (icon->isNull())
        *icon = RenderSvg(look.fallback, edge);
    co_return Thumbnail(*icon, ThumbnailType::Icon);
}

StorageItemContentProperties StorageFile::Properties() const
{
    // Needs the file to be owned by a shared_ptr; shared_from_this throws std::bad_weak_ptr
    // otherwise. The returned object shares that ownership and keeps the file alive.
    return StorageItemContentProperties(shared_from_this());
}

namespace {
// Turns a missing file into an ENOENT error, so it cannot be mistaken for a file that has no
// properties.
QString ExistingPath(const std::shared_ptr<const IStorageItem>& item)
{
    const QString path = item->Path();
    if (!QFileInfo::exists(path))
        ThrowErrno(ENOENT, path);
    return path;
}
} // namespace

ImageProperties StorageItemContentProperties::GetImageProperties() const
{
    return detail::ReadImageProperties(ExistingPath(_item));
}

MusicProperties StorageItemContentProperties::GetMusicProperties() const
{
    const QString path = ExistingPath(_item);
    // The tag and container libraries read files of the file system only.
    return detail::IsPackaged(path) ? MusicProperties() : detail::ReadMusicProperties(path);
}

VideoProperties StorageItemContentProperties::GetVideoProperties() const
{
    const QString path = ExistingPath(_item);
    return detail::IsPackaged(path) ? VideoProperties() : detail::ReadVideoProperties(path);
}

QCoro::Task<ImageProperties> StorageItemContentProperties::GetImagePropertiesAsync() const
{
    // The lambda captures this copy of the pointer instead of `this`, so the properties object may
    // be destroyed before the pool job runs. The job builds a new one around the same item, and a
    // missing file is reported from there.
    auto item = _item;
    return ThreadPool::RunAsync([item] { return StorageItemContentProperties(item).GetImageProperties(); });
}

QCoro::Task<MusicProperties> StorageItemContentProperties::GetMusicPropertiesAsync() const
{
    auto item = _item;
    return ThreadPool::RunAsync([item] { return StorageItemContentProperties(item).GetMusicProperties(); });
}

QCoro::Task<VideoProperties> StorageItemContentProperties::GetVideoPropertiesAsync() const
{
    // Copied for the same reason as in GetImagePropertiesAsync: the job may outlive this object.
    auto item = _item;
    return ThreadPool::RunAsync([item] { return StorageItemContentProperties(item).GetVideoProperties(); });
}

} // namespace platform::storage
