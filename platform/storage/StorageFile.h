#pragma once
#include "platform/storage/FileProperties.h"
#include "platform/storage/IRandomAccessStream.h"
#include "platform/storage/StorageItem.h"

#include <QUrl>
#include <functional>

namespace platform::storage {

class StorageFile final : public IStorageItem {
    struct Token {};

public:
    StorageFile(Token, QString path, QDateTime created);

    // The file at an absolute path; FileNotFound when there is none, an error for a folder.
    static QCoro::Task<StorageFilePtr> GetFileFromPathAsync(QString path);
    static StorageFilePtr GetFileFromPath(const QString& path);
    // A file compiled into the application: "ms-appx:///Data/VoiceCommands.xml" names the
    // resource ":/Data/VoiceCommands.xml" (resources::ResolveAppUri) unless a resolver installed
    // here says otherwise. Such files open
    // for reading only; renaming, moving, deleting or writing them is refused (AccessDenied).
    static QCoro::Task<StorageFilePtr> GetFileFromApplicationUriAsync(QUrl uri);
    static StorageFilePtr GetFileFromApplicationUri(const QUrl& uri);
    // Maps an "ms-appx:///" address to a path (":/..." for compiled resources); empty: none.
    static void SetApplicationUriResolver(std::function<QString(const QUrl&)> resolver);
    // An object for a path already known to be a file (no check).
    static StorageFilePtr FromKnownPath(const QString& path);

    bool IsOfType(StorageItemTypes type) const override { return type == StorageItemTypes::File; }
    // The name without its last extension.
    QString DisplayName() const override;
    // The last extension with its dot (".zip"), empty when there is none.
    QString FileType() const;
    // MIME type and its human description, from the shared MIME database.
    QString ContentType() const;
    QString DisplayType() const;
    // The picture, music and video properties of the content (platform/storage/FileProperties.h).
    StorageItemContentProperties Properties() const;

    QCoro::Task<IRandomAccessStreamPtr> OpenAsync(FileAccessMode mode);
    QCoro::Task<IRandomAccessStreamPtr> OpenReadAsync();
    QCoro::Task<IRandomAccessStreamPtr> OpenSequentialReadAsync();
    IRandomAccessStreamPtr Open(FileAccessMode mode) const;

    // A copy in `destinationFolder`; the copy is written aside and renamed into place.
    QCoro::Task<StorageFilePtr> CopyAsync(StorageFolderPtr destinationFolder);
    QCoro::Task<StorageFilePtr> CopyAsync(StorageFolderPtr destinationFolder, QString desiredNewName,
                                          NameCollisionOption option = NameCollisionOption::FailIfExists);
    StorageFilePtr Copy(const StorageFolder& destinationFolder, const QString& desiredNewName,
                        NameCollisionOption option = NameCollisionOption::FailIfExists) const;
    // Moves the file into `destinationFolder`; this object then reports the new path.
    QCoro::Task<void> MoveAsync(StorageFolderPtr destinationFolder, QString desiredNewName,
                                NameCollisionOption option = NameCollisionOption::FailIfExists);
    void Move(const StorageFolder& destinationFolder, const QString& desiredNewName,
              NameCollisionOption option = NameCollisionOption::FailIfExists);
    // Moves this file onto `fileToReplace`, replacing it whole; this object then reports the
    // target's name and path. Across file systems the content is copied beside the target,
    // flushed and renamed over it before the source is removed, so the target is always either
    // the old or the new file.
    QCoro::Task<void> MoveAndReplaceAsync(StorageFilePtr fileToReplace);
    void MoveAndReplace(const StorageFile& fileToReplace);

    // Test hooks: take the cross-file-system path even on one file system, and a callback run
    // after the copy is flushed and before it is renamed over the target (throw to fail there).
    static void ForceCrossDeviceMoveForTesting(bool force);
    static void SetMoveFaultForTesting(std::function<void()> beforeCommit);

private:
    void MoveTo(const QString& dir, const QString& name, NameCollisionOption option);
};

} // namespace platform::storage
