/*
 * Turns content requests of the viewer into a decoded picture, a read stream or a file, taken from
 * a temporary copy of the archive entry. A request first pins its item with Keep, then
 * FetchTempFile raises RetrievingContent and fills TempFile, and the result is built from that
 * copy. Picture, music and video items may run LoadInfo in between, which sets the bindable texts.
 * Exceptions end inside the request, so the flag is lowered on success and failure alike.
 * GetPropertyValue answers bindings by name, each class passing names it doesn't know to its base.
 */
#include "workspace/MediaFileItems.h"

#include "archive_ops/ViewerFilesLoader.h"
#include "platform/storage/FileProperties.h"
#include "platform/xaml/media/Imaging.h"
#include "ui_kit/UITools.h"

#include <chrono>
#include <exception>

namespace workspace {

using platform::storage::IRandomAccessStreamPtr;
using platform::storage::StorageFilePtr;
using platform::xaml::media::ImageSourcePtr;

QString FormatMediaDuration(platform::TimeSpan duration)
{
    using namespace std::chrono;
    if (duration < platform::TimeSpan::zero())
        duration = platform::TimeSpan::zero();
    // The cast cuts off fractions, so 59.9 s reads "00:59". 3725 s gives 1 hour, 62 % 60 = 2
    // minutes and 5 seconds: "01:02:05". 90000 s is 25 hours, and 25 % 24 leaves "01:00:00".
    const auto totalSeconds = duration_cast<seconds>(duration).count();
    const auto hours = (totalSeconds / 3600) % 24;
    const auto minutes = (totalSeconds / 60) % 60;
    const auto secs = totalSeconds % 60;
    auto two = [](long long v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    if (hours >= 1)
        return two(hours) + QLatin1Char(':') + two(minutes) + QLatin1Char(':') + two(secs);
    return two(minutes) + QLatin1Char(':') + two(secs);
}

QString FormatResolution(uint32_t width, uint32_t height)
{
    return QString::number(width) + QLatin1Char('x') + QString::number(height);
}

namespace {

// The first steps of every content request: the item is busy, the loader drops what it does for
// other items (also when this item's copy is there already), and the copy is extracted when the
// item has none yet. Failures and cancellation reach the caller.
QCoro::Task<void> FetchTempFile(std::shared_ptr<FileItem> item)
{
    item->RetrievingContent(true);
    auto loader = archive_ops::ViewerFilesLoader::Instance();
    loader->CancelAllOperations();
    if (!item->TempFile()) {
        auto loading = loader->LoadFileAsync(item);
        // TempFile is assigned only once the extraction has succeeded. After an exception it stays
        // empty, so the next request extracts again.
        item->TempFile(co_await std::move(loading));
    }
}

// The item as a shared object, kept alive across the request; none when nothing shares it.
template <typename T>
std::shared_ptr<T> Keep(T* item)
{
    // weak_from_this() yields an empty pointer for an item no shared_ptr owns, where
    // shared_from_this() would throw. The base shares itself as a DataItem, hence the cast back to
    // T.
    return std::dynamic_pointer_cast<T>(item->weak_from_this().lock());
}

// Reads the read stream of the item's copy after `loadInfo` (when given), for the stream
// requests of every kind; none without a copy or after any failure.
template <typename T>
QCoro::Task<IRandomAccessStreamPtr> ReadStream(std::shared_ptr<T> self, bool loadInfo)
{
    // `self` is a by-value parameter and so lives in the coroutine frame, which keeps the item
    // alive through every suspension below.
    IRandomAccessStreamPtr stream;
    if (!self)
        co_return stream;
    try {
        auto fetching = FetchTempFile(self);
        co_await std::move(fetching);
        if (const StorageFilePtr file = self->TempFile()) {
            // LoadInfo runs inside the same try, so an exception from it also means no stream is
            // opened.
            if (loadInfo) {
                auto reading = self->LoadInfo(file);
                co_await std::move(reading);
            }
            auto opening = file->OpenReadAsync();
            stream = co_await std::move(opening);
        }
    } catch (...) {
        stream.reset();
    }
    // Placed after the try block so that it undoes the flag FetchTempFile raised, whichever way
    // the block was left.
    self->RetrievingContent(false);
    co_return stream;
}

} // namespace

// --- pictures ----------------------------------------------------------------------------------

QCoro::Task<ImageSourcePtr> ImageFileItem::GetContentAsync()
{
    // The members below are used through `this` after suspensions; holding `self` until the end
    // keeps them valid.
    auto self = Keep(this);
    ImageSourcePtr picture;
    if (!self)
        co_return picture;
    try {
        auto fetching = FetchTempFile(self);
        co_await std::move(fetching);
        if (const StorageFilePtr file = TempFile()) {
            // Resolution is set before decoding starts, so the text can be there even when the
            // picture turns out unreadable.
            auto reading = LoadInfo(file);
            co_await std::move(reading);
            auto opening = file->OpenReadAsync();
            auto stream = co_await std::move(opening);
            auto bitmap = std::make_shared<platform::xaml::media::imaging::BitmapImage>();
            auto decoding = bitmap->SetSourceAsync(stream);
            co_await std::move(decoding);
            // The decoder reports a picture it cannot read instead of failing; the viewer is
            // told the same way as for any other failure: no picture.
            if (bitmap->PixelWidth() > 0 && bitmap->PixelHeight() > 0)
                picture = bitmap;
        }
    } catch (...) {
        picture.reset();
    }
    RetrievingContent(false);
    co_return picture;
}

QCoro::Task<IRandomAccessStreamPtr> ImageFileItem::GetStreamAsync()
{
    // Pictures pass false: the stream is opened without LoadInfo, and Resolution keeps whatever an
    // earlier request set.
    auto reading = ReadStream(Keep(this), false);
    co_return co_await std::move(reading);
}

// Uses `this` after suspending without holding a reference itself, so the caller must keep the
// item alive until the task ends, as GetContentAsync does.
QCoro::Task<void> ImageFileItem::LoadInfo(StorageFilePtr file)
{
    if (!file)
        co_return;
    auto reading = file->Properties().GetImagePropertiesAsync();
    const auto properties = co_await std::move(reading);
    // A zero side counts as unknown and leaves the former text in place, rather than showing
    // something like "0x1080".
    if (properties.Width() != 0 && properties.Height() != 0)
        Resolution(FormatResolution(properties.Width(), properties.Height()));
    auto base = FileItem::LoadInfo(file);
    co_await std::move(base);
}

QVariant ImageFileItem::GetPropertyValue(const QString& name) const
{
    // Reads the field directly because the Resolution() getter is not const and can't be called
    // from here.
    if (name == QLatin1String("Resolution"))
        return _resolution;
    return FileItem::GetPropertyValue(name);
}

// --- music and video ---------------------------------------------------------------------------

QCoro::Task<IRandomAccessStreamPtr> StreamFileItem::GetStreamAsync()
{
    auto reading = ReadStream(Keep(this), true);
    co_return co_await std::move(reading);
}

void StreamFileItem::SetDuration(platform::TimeSpan duration)
{
    // Zero keeps the former text. A negative length passes this test and comes out as "00:00",
    // since FormatMediaDuration clamps it.
    if (duration != platform::TimeSpan::zero())
        Duration(FormatMediaDuration(duration));
}

QVariant StreamFileItem::GetPropertyValue(const QString& name) const
{
    if (name == QLatin1String("Duration"))
        return _duration;
    return FileItem::GetPropertyValue(name);
}

QCoro::Task<ImageSourcePtr> MusicFileItem::GetThumbnailAsync()
{
    // Works from the entry's path, or the item's name without an entry, and not from TempFile, so
    // a thumbnail needs no extraction.
    const QString path = _file ? _file->Path() : Name();
    auto loading = ui_kit::UITools::GetTempThumbnail(path, 70);
    co_return ImageSourcePtr(co_await std::move(loading));
}

QCoro::Task<void> MusicFileItem::LoadInfo(StorageFilePtr file)
{
    if (!file)
        co_return;
    auto reading = file->Properties().GetMusicPropertiesAsync();
    const auto properties = co_await std::move(reading);
    SetDuration(properties.Duration());
    // Unlike the length, the tags are assigned unconditionally: an empty tag clears the text set
    // before.
    Artist(properties.Artist());
    Album(properties.Album());
    Title(properties.Title());
    auto base = FileItem::LoadInfo(file);
    co_await std::move(base);
}

QVariant MusicFileItem::GetPropertyValue(const QString& name) const
{
    if (name == QLatin1String("Album"))
        return _album;
    if (name == QLatin1String("Artist"))
        return _artist;
    if (name == QLatin1String("Title"))
        return _title;
    if (name == QLatin1String("AdditionalInfo"))
        return _additionalInfo;
    // Duration is answered one level up in StreamFileItem, which passes remaining names on to
    // FileItem.
    return StreamFileItem::GetPropertyValue(name);
}

QCoro::Task<void> VideoFileItem::LoadInfo(StorageFilePtr file)
{
    if (!file)
        co_return;
    auto reading = file->Properties().GetVideoPropertiesAsync();
    const auto properties = co_await std::move(reading);
    if (properties.Width() != 0 && properties.Height() != 0)
        Resolution(FormatResolution(properties.Width(), properties.Height()));
    // Independent of the frame size: a video with unknown dimensions still gets its length.
    SetDuration(properties.Duration());
    auto base = FileItem::LoadInfo(file);
    co_await std::move(base);
}

QVariant VideoFileItem::GetPropertyValue(const QString& name) const
{
    if (name == QLatin1String("Resolution"))
        return _resolution;
    return StreamFileItem::GetPropertyValue(name);
}

// --- documents ---------------------------------------------------------------------------------

QCoro::Task<StorageFilePtr> DocFileItem::GetContentAsync()
{
    auto self = Keep(this);
    StorageFilePtr file;
    if (!self)
        co_return file;
    try {
        auto fetching = FetchTempFile(self);
        co_await std::move(fetching);
        // Hands out the same file object that TempFile keeps, not a second copy. LoadInfo isn't
        // called on this path, so the request itself fills no descriptive texts.
        file = TempFile();
    } catch (...) {
        file.reset();
    }
    RetrievingContent(false);
    co_return file;
}

} // namespace workspace
