#pragma once
#include "platform/storage/StorageFile.h"
#include "platform/storage/StorageItem.h"

#include <QStringList>

namespace platform::storage {

// A folder. Names handed to its members may be relative paths ("a/b.txt" or "a\\b.txt");
// empty, ".", ".." and absolute parts are refused with an ArgumentException, and nothing is
// ever created or opened outside the folder (symbolic links leading out are not followed).
class StorageFolder final : public IStorageItem {
    struct Token {};

public:
    StorageFolder(Token, QString path, QDateTime created);

    static QCoro::Task<StorageFolderPtr> GetFolderFromPathAsync(QString path);
    static StorageFolderPtr GetFolderFromPath(const QString& path);
    // An object for a path already known to be a folder (no check).
    static StorageFolderPtr FromKnownPath(const QString& path);

    bool IsOfType(StorageItemTypes type) const override { return type == StorageItemTypes::Folder; }

    // Missing folders on the way are created. FailIfExists raises AlreadyExists for a taken
    // name; GenerateUniqueName picks "name (2).ext", "name (3).ext", ...; ReplaceExisting puts
    // a new empty item in place of the old one; OpenIfExists answers the existing one.
    QCoro::Task<StorageFilePtr> CreateFileAsync(QString desiredName,
                                                CreationCollisionOption option = CreationCollisionOption::FailIfExists);
    StorageFilePtr CreateFile(const QString& desiredName,
                              CreationCollisionOption option = CreationCollisionOption::FailIfExists) const;
    QCoro::Task<StorageFolderPtr> CreateFolderAsync(QString desiredName,
                                                    CreationCollisionOption option = CreationCollisionOption::FailIfExists);
    StorageFolderPtr CreateFolder(const QString& desiredName,
                                  CreationCollisionOption option = CreationCollisionOption::FailIfExists) const;

    // Creates the symbolic link `desiredName` (a relative path) holding `target` as given; the
    // target is not looked at. Missing folders on the way are created, and every part of the way
    // must be a real folder: a link among them is refused (AccessDenied), so the link lands
    // exactly where its path says. FailIfExists, GenerateUniqueName ("name (2).ext") and
    // ReplaceExisting (a file or link in the way is replaced in one rename, a folder never) as for
    // files; OpenIfExists is refused. Answers the link's path.
    QString CreateSymbolicLink(const QString& desiredName, const QString& target,
                               CreationCollisionOption option = CreationCollisionOption::FailIfExists) const;

    QCoro::Task<StorageFilePtr> GetFileAsync(QString name);
    StorageFilePtr GetFile(const QString& name) const;
    QCoro::Task<StorageFolderPtr> GetFolderAsync(QString name);
    StorageFolderPtr GetFolder(const QString& name) const;
    QCoro::Task<IStorageItemPtr> GetItemAsync(QString name);
    IStorageItemPtr GetItem(const QString& name) const;
    // None when there is no such item.
    QCoro::Task<IStorageItemPtr> TryGetItemAsync(QString name);
    IStorageItemPtr TryGetItem(const QString& name) const;

    // The folder's direct items, folders and files, ordered by name. A symbolic link is listed
    // only when it names a file inside this folder; links to folders are never listed, so a walk
    // never leaves the folder or runs in a circle.
    QCoro::Task<QList<IStorageItemPtr>> GetItemsAsync();
    QList<IStorageItemPtr> GetItems() const;
    // The same listing; the names of the entries it does not show (links to folders, links that
    // lead out of the folder or nowhere, pipes, devices, sockets) are added to `leftOut`.
    QList<IStorageItemPtr> GetItems(QStringList& leftOut) const;
    QCoro::Task<QList<StorageFilePtr>> GetFilesAsync();
    QList<StorageFilePtr> GetFiles() const;
    QCoro::Task<QList<StorageFolderPtr>> GetFoldersAsync();
    QList<StorageFolderPtr> GetFolders() const;

private:
    // The checked absolute path of a relative name, and its parent folder (created on demand).
    QString Resolve(const QString& relative, bool createParents, QString* parentDir) const;
    IStorageItemPtr ItemAt(const QString& relative, bool throwIfMissing) const;
};

} // namespace platform::storage
