/*
 * Wraps the entries of an archive as items for a list, whose values are read by property name
 * through GetPropertyValue. MakeFileItem picks the class of a file by its extension, and the base
 * constructor takes one properties snapshot from which size, date and compression texts are
 * derived. Some of these texts are worked out on first read and kept. A picture is loaded the
 * first time Image is read, through a source shared by the file items and guarded by a mutex.
 * Opening and deleting work on a temporary file that must have been set beforehand.
 */
#include "workspace/DataItem.h"

#include "platform/foundation/Format.h"
#include "platform/resources/ResourceLoader.h"
#include "platform/system/Launcher.h"
#include "ui_kit/FileTools.h"
#include "ui_kit/UITools.h"
#include "workspace/ArchiveProgressHandler.h"
#include "workspace/MediaFileItems.h"

#include <QMutex>
#include <cmath>

namespace workspace {

using platform::Box;

namespace {

QString Text(const QString& key)
{
    // The loader is fetched once for the life of the process; without one the texts are empty.
    static const auto loader = platform::resources::ResourceLoader::GetForViewIndependentUse();
    return loader ? loader->GetString(key) : QString();
}

// The resource "CompressionRatio" followed by one blank, read once.
const QString& CompressionRatioFormat()
{
    // Being static, the text does not follow a change of language while the program runs.
    static const QString format = Text(QStringLiteral("CompressionRatio")) + QLatin1Char(' ');
    return format;
}

// Guards the installed source; SetThumbnailSource and SetThumb both take it.
QMutex g_thumbnailMutex;
FileItem::ThumbnailSource& InstalledThumbnailSource()
{
    // Local to the function so that it is constructed on first use, whatever order the files'
    // globals are set up in.
    static FileItem::ThumbnailSource source;
    return source;
}

vestrel::ArchiveEntryPropertiesPtr Snapshot(const vestrel::IArchiveItemPtr& entry,
                                            const std::optional<vestrel::ArchiveEntryPropertiesPtr>& given)
{
    // A given null differs from nothing given: the first says the entry is known to have no
    // properties, the second asks the entry. The DataItem constructor passes its own
    // _archiveEntry, so that member has to be initialised before _properties.
    if (given)
        return *given;
    return entry ? entry->Properties() : nullptr;
}

} // namespace

// ---------------------------------------------------------------------------------------------

DataItem::DataItem(QString uniqueId, QString name, QString subtitle, vestrel::IArchiveItemPtr entry,
                   archive_ops::ArchiveModelPtr model, std::optional<vestrel::ArchiveEntryPropertiesPtr> properties)
    : _uniqueId(std::move(uniqueId)),
      _subtitle(std::move(subtitle)),
      _archiveEntry(std::move(entry)),
      _model(std::move(model)),
      _properties(Snapshot(_archiveEntry, properties)),
      _name(std::move(name))
{
}

void DataItem::Subtitle(const QString& value)
{
    // Compares with what the getter answers rather than with the field, so setting a text that
    // already shows raises no notification.
    if (Subtitle() == value)
        return;
    _subtitle = value;
    OnPropertyChanged(QStringLiteral("Subtitle"));
}

void DataItem::Size(const QString& value)
{
    // Goes through the getter for the same reason as Subtitle.
    if (Size() == value)
        return;
    _size = value;
    OnPropertyChanged(QStringLiteral("Size"));
}

QString DataItem::DateModifiedText() const
{
    // An empty result is kept as well, so an entry without a date is looked at only once. The text
    // is in the local time zone of the first read.
    if (!_dateModifiedText) {
        QString text;
        if (_properties && _properties->DateModified().isValid())
            text = platform::Format(QStringLiteral("{0:g}"), _properties->DateModified().toLocalTime());
        _dateModifiedText = text;
    }
    return *_dateModifiedText;
}

QCoro::Task<void> DataItem::OpenWithAsync()
{
    // There is nothing to open at this level; the co_return makes the empty body a coroutine that
    // completes at once.
    co_return;
}

QCoro::Task<void> DataItem::LoadInfo(platform::storage::StorageFilePtr)
{
    co_return;
}

platform::storage::IStorageItemPtr DataItem::GetFile()
{
    // Throws rather than returning null, so an entry inside an archive cannot be taken for a file
    // on disk.
    throw platform::NotImplementedException(QStringLiteral("An entry of an archive has no file of its own."));
}

QVariant DataItem::GetPropertyValue(const QString& name) const
{
    // Names have to match exactly, including case. Derived classes test their own names first and
    // then come here, where an unknown name yields an invalid QVariant.
    if (name == QLatin1String("UniqueId"))
        return _uniqueId;
    if (name == QLatin1String("Subtitle"))
        return Subtitle();
    if (name == QLatin1String("DateModifiedText"))
        return DateModifiedText();
    if (name == QLatin1String("Name"))
        return Name();
    if (name == QLatin1String("DisplayType"))
        return _displayType;
    if (name == QLatin1String("RetrievingContent"))
        return _retrievingContent;
    if (name == QLatin1String("Size"))
        return Size();
    return {};
}

bool DataItem::SetPropertyValue(const QString&, const QVariant&)
{
    // The properties cannot be written by name; each attempt is refused.
    return false;
}

// ---------------------------------------------------------------------------------------------

FolderItem::FolderItem(vestrel::IArchiveFolderPtr folder, vestrel::ArchivePtr archive, archive_ops::ArchiveModelPtr model,
                       std::optional<vestrel::ArchiveEntryPropertiesPtr> properties)
    : DataItem(folder ? folder->Path() : QString(), folder ? folder->Name() : QString(), Text(QStringLiteral("FileFolder")),
               folder, std::move(model), std::move(properties)),
      _folder(folder),
      _archive(std::move(archive))
{
    // Counted once when the item is built, so later changes to the folder do not show. A missing
    // folder or list counts as 0.
    const auto items = _folder ? _folder->Items() : nullptr;
    _itemsCount = QString::number(items ? items->size() : 0);
}

QVariant FolderItem::GetPropertyValue(const QString& name) const
{
    if (name == QLatin1String("ItemsCount"))
        return _itemsCount;
    return DataItem::GetPropertyValue(name);
}

// ---------------------------------------------------------------------------------------------

FileItem::FileItem(vestrel::IArchiveFilePtr file, archive_ops::ArchiveModelPtr model,
                   std::optional<vestrel::ArchiveEntryPropertiesPtr> properties)
    : DataItem(file ? file->Path() : QString(), QString(), QString(), file, std::move(model), std::move(properties)),
      _file(std::move(file))
{
    // For photo.jpeg the extension is .jpeg; mid(1) drops the point and the result is JPEG.
    const QString ext = ui_kit::FileTools::Extension(_file ? _file->Name() : QString());
    _extension = ext.isEmpty() ? QString() : ext.mid(1).toUpper();
}

QString FileItem::Name() const
{
    // Read from the entry, since the constructor hands an empty name to the base class.
    return _file ? _file->Name() : QString();
}

QString FileItem::Size() const
{
    // Formatted on first read and kept in the field the Size setter also writes, so a size set
    // earlier wins. Missing properties count as 0 bytes.
    if (!_size)
        _size = ui_kit::UITools::FormatBytes(uint64_t(_properties ? _properties->Length() : 0), false);
    return *_size;
}

QString FileItem::Subtitle() const
{
    // The subtitle is the size until someone sets another one.
    return _subtitle.isEmpty() ? Size() : _subtitle;
}

// Gives the share of the size that remains and the whole percent saved. With a length of 200 and
// 50 compressed, ratio is 0.25 and saved is 75.
void FileItem::Ratio(double& ratio, int& saved) const
{
    ratio = 1;
    if (_properties) {
        const uint64_t length = _properties->Length();
        const uint64_t compressed = _properties->CompressedLength();
        // Empty files, which would divide by zero, and files that did not shrink keep the ratio 1
        // and so show 0 percent saved.
        if (length != 0 && compressed < length)
            ratio = double(compressed) / double(length);
    }
    // Cuts off rather than rounds: 333 of 1000 bytes saves 66.7 percent and gives 66, so 100 does
    // not appear for a file that still takes noticeable space.
    saved = int(std::trunc(std::fabs((1 - ratio) * 100)));
}

double FileItem::Compression() const
{
    double ratio;
    int saved;
    Ratio(ratio, saved);
    // The percentage that remains, not the one saved: 25 where the two ratio texts show 75.
    return ratio * 100;
}

QString FileItem::CompressionRatioText() const
{
    double ratio;
    int saved;
    Ratio(ratio, saved);
    try {
        return platform::Format(CompressionRatioFormat(), saved);
    } catch (...) {
        // A translation whose format is broken still shows the number.
        return CompressionRatioFormat() + QString::number(saved);
    }
}

QString FileItem::ShortCompressionRatioText() const
{
    double ratio;
    int saved;
    Ratio(ratio, saved);
    return platform::Format(QStringLiteral("{0}%"), saved);
}

platform::xaml::media::ImageSourcePtr FileItem::Image()
{
    // The request flag keeps repeated reads during a load from starting another. SetThumb may
    // finish at once, so _image is read again after it.
    if (!_image && !_imageRequested)
        SetThumb();
    return _image;
}

FileItem::ThumbnailSource FileItem::SetThumbnailSource(ThumbnailSource source)
{
    QMutexLocker lock(&g_thumbnailMutex);
    // Taking out the old source and installing the new one happen under one lock. The old one is
    // returned so that a caller can put it back.
    auto previous = std::move(InstalledThumbnailSource());
    InstalledThumbnailSource() = std::move(source);
    return previous;
}

void FileItem::SetThumb()
{
    ThumbnailSource source;
    {
        QMutexLocker lock(&g_thumbnailMutex);
        // Copied under the lock but called outside it: the mutex is not recursive, so a source
        // that called SetThumbnailSource while it was held would deadlock.
        source = InstalledThumbnailSource();
    }
    // The request flag is still false here, so a read after a source has been installed tries
    // again.
    if (!source)
        return;
    std::weak_ptr<DataItem> weak = weak_from_this();
    // Set before the load starts, because the load may end within the call and clear the flag. Set
    // afterwards, it would stay true with nothing pending and block later loads.
    _imageRequested = true;
    // A picture already at hand (the type's cached one) arrives while the first read is still
    // running: it is simply what that read answers, with no notification raised inside it.
    auto reading = std::make_shared<bool>(true);
    // The values are parameters rather than captures so that they live in the coroutine's frame.
    // The item is held weakly: a slow load does not keep it alive, and its result is dropped if
    // the item is gone.
    auto run = [](ThumbnailSource source, QString name, std::weak_ptr<DataItem> weak,
                  std::shared_ptr<bool> reading) -> QCoro::Task<void> {
        platform::xaml::media::ImageSourcePtr icon;
        try {
            auto loading = source(name, 46);
            icon = co_await std::move(loading);
        } catch (...) {
            // No icon: the item shows none (a later read asks again).
        }
        if (auto self = std::static_pointer_cast<FileItem>(weak.lock())) {
            self->_imageRequested = false;
            // While SetThumb is still on the stack the picture goes straight into the field, as
            // the running read returns it. Later it goes through the setter.
            if (icon && *reading)
                self->_image = std::move(icon);
            else if (icon)
                self->Image(std::move(icon));
        }
    };
    // The returned task is dropped; the coroutine has started by then and carries on by itself.
    run(std::move(source), Name(), std::move(weak), reading);
    *reading = false;
}

QCoro::Task<void> FileItem::LoadInfo(platform::storage::StorageFilePtr file)
{
    // Without a file the display type stays as it was.
    if (file)
        DisplayType(file->DisplayType());
    co_return;
}

QCoro::Task<void> FileItem::OpenWithAsync()
{
    RetrievingContent(true);
    std::exception_ptr error;
    try {
        // Only a file already held in _tempFile is launched; without one the call ends quietly.
        if (_tempFile) {
            platform::system::LauncherOptions options;
            options.DisplayApplicationPicker(true);
            auto launching = platform::system::Launcher::LaunchFileAsync(_tempFile, options);
            co_await std::move(launching);
        }
    } catch (...) {
        error = std::current_exception();
    }
    // Runs before the error is passed on, so a failed launch does not leave the item marked as
    // retrieving.
    RetrievingContent(false);
    if (error)
        std::rethrow_exception(error);
}

QCoro::Task<platform::storage::StorageFilePtr> FileItem::ExtractTempItemAsync(platform::threading::CancellationToken token)
{
    // Without a model the answer is a null file, not an error. The extracted file is only returned
    // and not stored in _tempFile, so that is left to the caller.
    if (!_model)
        co_return platform::storage::StorageFilePtr();
    auto progress = std::make_shared<ArchiveProgressHandler>(std::move(token));
    auto extracting = _model->ExtractTempItem(_archiveEntry, progress);
    co_return co_await std::move(extracting);
}

QCoro::Task<void> FileItem::RemoveTempFileAsync()
{
    if (!_tempFile)
        co_return;
    auto deleting = _tempFile->DeleteAsync(platform::storage::StorageDeleteOption::PermanentDelete);
    co_await std::move(deleting);
    // Forgotten only once the deletion has succeeded; if it throws, _tempFile remains and the call
    // can be repeated.
    _tempFile.reset();
}

QVariant FileItem::GetPropertyValue(const QString& name) const
{
    if (name == QLatin1String("Compression"))
        return Compression();
    if (name == QLatin1String("CompressionRatioText"))
        return CompressionRatioText();
    if (name == QLatin1String("ShortCompressionRatioText"))
        return ShortCompressionRatioText();
    if (name == QLatin1String("Extension"))
        return _extension;
    // The const_cast is needed because reading the image may start its load and change the item.
    if (name == QLatin1String("Image"))
        return Box(const_cast<FileItem*>(this)->Image());
    return DataItem::GetPropertyValue(name);
}

// ---------------------------------------------------------------------------------------------

FileItemPtr MakeFileItem(const vestrel::IArchiveItemPtr& entry, const archive_ops::ArchiveModelPtr& model,
                         std::optional<vestrel::ArchiveEntryPropertiesPtr> properties)
{
    // A null entry, or one that is not a file such as a folder, yields null, which callers have to
    // check.
    auto file = std::dynamic_pointer_cast<vestrel::IArchiveFile>(entry);
    if (!file)
        return nullptr;
    QString path = file->Path();
    if (path.isEmpty())
        path = file->Name();
    const QString ext = ui_kit::FileTools::Extension(path);
    using ui_kit::FileTools;
    // The first matching kind wins, and an extension none of the tests knows gets the plain
    // FileItem. Each branch returns, so the properties are moved at most once.
    if (FileTools::IsImage(ext))
        return std::make_shared<ImageFileItem>(file, model, std::move(properties));
    if (FileTools::IsVideo(ext))
        return std::make_shared<VideoFileItem>(file, model, std::move(properties));
    if (FileTools::IsAudio(ext))
        return std::make_shared<MusicFileItem>(file, model, std::move(properties));
    if (FileTools::IsDoc(ext))
        return std::make_shared<DocFileItem>(file, model, std::move(properties));
    return std::make_shared<FileItem>(file, model, std::move(properties));
}

platform::xaml::DataTemplatePtr DataItemTemplateSelector::SelectTemplateCore(const QVariant& item)
{
    // Whatever does not unbox as a FileItem gets the folder template.
    if (platform::Unbox<FileItem>(item))
        return _fileItemTemplate;
    return _folderItemTemplate;
}

} // namespace workspace
