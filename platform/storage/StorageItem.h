#pragma once
// Files and folders of the local file system, as shared objects. An item knows its path; a
// rename or move updates the same object, so every holder sees the new name and path.
// Asynchronous members run on the thread pool; each has a synchronous form for worker threads.
#include <QDateTime>
#include <QList>
#include <QString>
#include <cstdint>
#include <memory>
#include <mutex>
#include <qcoro/qcorotask.h>

namespace platform::storage {

enum class StorageItemTypes : uint32_t { None = 0, File = 1, Folder = 2 };
enum class CreationCollisionOption { GenerateUniqueName = 0, ReplaceExisting = 1, FailIfExists = 2, OpenIfExists = 3 };
enum class NameCollisionOption { GenerateUniqueName = 0, ReplaceExisting = 1, FailIfExists = 2 };
// Default moves the item to the desktop trash where there is one (and deletes it where there is
// none); PermanentDelete removes it at once.
enum class StorageDeleteOption { Default = 0, PermanentDelete = 1 };

class StorageFile;
class StorageFolder;
class IStorageItem;
class StorageItemThumbnail;
using StorageItemThumbnailPtr = std::shared_ptr<StorageItemThumbnail>;

// The view a thumbnail is asked for; with no size given it decides the size (SingleItem 256
// pixels on the longer side, the others 96). See platform/storage/FileProperties.h.
enum class ThumbnailMode { PicturesView = 0, VideosView = 1, MusicView = 2, DocumentsView = 3, ListView = 4, SingleItem = 5 };
enum class ThumbnailOptions : uint32_t { None = 0, ReturnOnlyIfCached = 1, ResizeThumbnail = 2, UseCurrentScale = 4 };
using StorageFilePtr = std::shared_ptr<StorageFile>;
using StorageFolderPtr = std::shared_ptr<StorageFolder>;
using IStorageItemPtr = std::shared_ptr<IStorageItem>;

class BasicProperties {
public:
    BasicProperties() = default;
    BasicProperties(QDateTime dateModified, uint64_t size) : _dateModified(std::move(dateModified)), _size(size) {}
    const QDateTime& DateModified() const { return _dateModified; }
    // Bytes of a file; 0 for a folder.
    uint64_t Size() const { return _size; }

private:
    QDateTime _dateModified;
    uint64_t _size = 0;
};

class IStorageItem : public std::enable_shared_from_this<IStorageItem> {
public:
    virtual ~IStorageItem() = default;
    IStorageItem(const IStorageItem&) = delete;
    IStorageItem& operator=(const IStorageItem&) = delete;

    QString Name() const;
    // The absolute native path.
    QString Path() const;
    virtual QString DisplayName() const;
    QDateTime DateCreated() const;
    virtual bool IsOfType(StorageItemTypes type) const = 0;

    // Gives the item a new name in its folder (a plain name, no path). With FailIfExists a
    // taken name raises AlreadyExists; GenerateUniqueName picks "name (2).ext" and so on.
    QCoro::Task<void> RenameAsync(QString desiredName, NameCollisionOption option = NameCollisionOption::FailIfExists);
    void Rename(const QString& desiredName, NameCollisionOption option = NameCollisionOption::FailIfExists);
    // Folders go with their whole content; symbolic links inside are removed, never followed.
    QCoro::Task<void> DeleteAsync(StorageDeleteOption option = StorageDeleteOption::Default);
    void Delete(StorageDeleteOption option = StorageDeleteOption::Default);
    QCoro::Task<BasicProperties> GetBasicPropertiesAsync();
    // A picture of the item at most `requestedSize` pixels on its longer side: a picture file
    // scaled down (aspect kept, never enlarged), any other file the desktop's icon for its type,
    // a folder the folder icon. A missing item fails with FileNotFound.
    QCoro::Task<StorageItemThumbnailPtr> GetThumbnailAsync(ThumbnailMode mode, uint32_t requestedSize = 0,
                                                           ThumbnailOptions options = ThumbnailOptions::UseCurrentScale);
    BasicProperties GetBasicProperties() const;
    // The folder that holds the item; none for the root.
    QCoro::Task<StorageFolderPtr> GetParentAsync();
    StorageFolderPtr GetParent() const;

protected:
    IStorageItem(QString path, QDateTime created);
    void SetPath(const QString& path);

private:
    mutable std::mutex _mutex;
    QString _path;
    QDateTime _dateCreated;
};

} // namespace platform::storage
