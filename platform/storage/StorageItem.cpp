/*
 * Holds what files and folders have in common: a path guarded by a mutex, and the rename, delete,
 * property and parent operations built on it. Each operation copies the path once and works on
 * that copy, so the lock is not held during disk work; Rename stores the new path at the end. The
 * Async forms run the same methods on the thread pool.
 */
#include "platform/storage/StorageItem.h"

#include "platform/foundation/Error.h"
#include "platform/storage/StorageFolder.h"
#include "platform/storage/detail/FileSystemOps.h"
#include "platform/threading/ThreadPool.h"

#include <QFile>
#include <cerrno>
#include <unistd.h>

namespace platform::storage {

using threading::ThreadPool;

IStorageItem::IStorageItem(QString path, QDateTime created) : _path(std::move(path)), _dateCreated(std::move(created)) {}

QString IStorageItem::Path() const
{
    std::lock_guard lock(_mutex);
    return _path;
}

QString IStorageItem::Name() const
{
    return detail::NameOf(Path());
}

QString IStorageItem::DisplayName() const
{
    return Name();
}

QDateTime IStorageItem::DateCreated() const
{
    std::lock_guard lock(_mutex);
    return _dateCreated;
}

void IStorageItem::SetPath(const QString& path)
{
    std::lock_guard lock(_mutex);
    _path = path;
}

void IStorageItem::Rename(const QString& desiredName, NameCollisionOption option)
{
    detail::ValidateName(desiredName);
    const QString path = Path();
    detail::RefuseIfPackaged(path);
    // Asking for the present name succeeds without touching the disk.
    if (detail::NameOf(path) == desiredName)
        return;
    if (detail::KindOf(path) == detail::Kind::Missing)
        ThrowErrno(ENOENT, path);
    // A folder may only replace an empty folder (rename answers ENOTEMPTY otherwise), and a file
    // never replaces a folder.
    if (option == NameCollisionOption::ReplaceExisting && IsOfType(StorageItemTypes::File) &&
        detail::KindOf(detail::Join(detail::ParentOf(path), desiredName)) == detail::Kind::Folder)
        ThrowErrno(EEXIST, detail::Join(detail::ParentOf(path), desiredName));
    // The path is changed last, so an exception from the rename leaves the object with its old
    // one.
    SetPath(detail::CommitByRename(path, detail::ParentOf(path), desiredName, option));
}

QCoro::Task<void> IStorageItem::RenameAsync(QString desiredName, NameCollisionOption option)
{
    // The captured pointer keeps the item alive until the pool is done with it; the item must
    // already be owned by a shared_ptr.
    auto self = shared_from_this();
    return ThreadPool::RunAsync([self, desiredName, option] { self->Rename(desiredName, option); });
}

void IStorageItem::Delete(StorageDeleteOption option)
{
    const QString path = Path();
    detail::RefuseIfPackaged(path);
    if (detail::KindOf(path) == detail::Kind::Missing)
        ThrowErrno(ENOENT, path);
    // The option is tested first, so PermanentDelete never tries the trash. The object keeps its
    // old path after the deletion.
    if (option == StorageDeleteOption::Default && detail::MoveToTrash(path))
        return;
    // PermanentDelete, or the trash is on another file system: remove it for good.
    if (IsOfType(StorageItemTypes::Folder)) {
        detail::RemoveTree(path);
    } else if (::unlink(detail::Native(path).constData()) != 0) {
        ThrowErrno(errno, path);
    }
}

QCoro::Task<void> IStorageItem::DeleteAsync(StorageDeleteOption option)
{
    auto self = shared_from_this();
    return ThreadPool::RunAsync([self, option] { self->Delete(option); });
}

BasicProperties IStorageItem::GetBasicProperties() const
{
    const detail::Basic b = detail::BasicOf(Path());
    return BasicProperties(b.modified, b.size);
}

QCoro::Task<BasicProperties> IStorageItem::GetBasicPropertiesAsync()
{
    auto self = shared_from_this();
    return ThreadPool::RunAsync([self] { return self->GetBasicProperties(); });
}

StorageFolderPtr IStorageItem::GetParent() const
{
    // The root and packaged paths answer null. For others the parent is looked up on disk, and an
    // error is raised if it is gone.
    const QString path = Path();
    if (path == QLatin1String("/") || detail::IsPackaged(path))
        return nullptr;
    return StorageFolder::GetFolderFromPath(detail::ParentOf(path));
}

QCoro::Task<StorageFolderPtr> IStorageItem::GetParentAsync()
{
    auto self = shared_from_this();
    return ThreadPool::RunAsync([self] { return self->GetParent(); });
}

} // namespace platform::storage
