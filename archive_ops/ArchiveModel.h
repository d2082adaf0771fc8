#pragma once
// The program's model of one open archive: the engine's archive object, the archive's file and
// the root of its entry tree. Every operation on the open archive goes through it. A model is
// made for one file (ArchiveUtils::OpenArchiveAsync) and never reused for another.
#include "archive_ops/ArchiveOperationException.h"
#include "archive_ops/BaseOperationDelegate.h"
#include "archive_ops/PasswordProvider.h"
#include "archive_ops/StorageItemAddable.h"

#include "engine/Archive.h"
#include "platform/storage/StorageFolder.h"

#include <QList>
#include <exception>
#include <functional>
#include <optional>
#include <memory>
#include <vector>
#include <qcoro/qcorotask.h>

namespace archive_ops {

class UpdateDelegate;

class ArchiveModel : public std::enable_shared_from_this<ArchiveModel> {
public:
    ArchiveModel() = default;

    // None until Open has completed.
    const vestrel::ArchivePtr& ArchiveObject() const { return _archiveObject; }
    const platform::storage::StorageFilePtr& ArchiveFile() const { return _archiveFile; }
    const vestrel::IArchiveFolderPtr& RootFolder() const { return _rootFolder; }

    // Opens the file: an empty file is created as a new archive of the format its name says,
    // anything else is opened. Not an archive (or damaged beyond reading): ReopenFailed naming
    // the file. `parentFolder` holds the volumes of a multi-volume archive (none: asked when
    // needed).
    QCoro::Task<void> Open(platform::storage::StorageFilePtr file, std::shared_ptr<IArchiveOperationProgress> progressHandler,
                           platform::storage::StorageFolderPtr parentFolder);

    // Turns the busy failure (HRESULT 0x800700AA) into InUse and the not-implemented failure into
    // NotSupported by throwing them; returns for anything else (the caller rethrows its own).
    static void HandleKnownExceptions(const std::exception_ptr& e);

    // Extracts the entries (a folder with its whole subtree) into `folder`; the files written and
    // folders created. An entry that failed and was not skipped by the user's own answer:
    // ArchiveOperationException (Undefined); the user's cancel: the cancellation exception.
    // Links leading out of the folder, devices, pipes and sockets are left out, and the user is
    // told how many once the extraction is done.
    QCoro::Task<std::vector<platform::storage::IStorageItemPtr>> ExtractItems(
        platform::storage::StorageFolderPtr folder, std::vector<vestrel::IArchiveItemPtr> extract,
        std::shared_ptr<IArchiveOperationProgress> progressHandler, bool toTempFolder);
    // One entry; its first result, none when there is none.
    QCoro::Task<platform::storage::IStorageItemPtr> ExtractItem(platform::storage::StorageFolderPtr folder,
                                                                vestrel::IArchiveItemPtr item,
                                                                std::shared_ptr<IArchiveOperationProgress> progressHandler,
                                                                bool toTempFolder);
    // Into the temporary folder `subFolder`, replaced by a new empty one first (share, copy).
    QCoro::Task<std::vector<platform::storage::IStorageItemPtr>> ExtractTempItems(
        std::vector<vestrel::IArchiveItemPtr> items, std::shared_ptr<IArchiveOperationProgress> progressHandler,
        QString subFolder);
    // Into a new, uniquely named temporary folder "OpenOperation"; the file, or none when the
    // entry produced no file or anything failed (only InUse reaches the caller).
    QCoro::Task<platform::storage::StorageFilePtr> ExtractTempItem(vestrel::IArchiveItemPtr item,
                                                                   std::shared_ptr<IArchiveOperationProgress> progressHandler);
    // ExtractTempItem, then the desktop opens the file (`openWith`: the user chooses the
    // application). The launcher's answer is ignored.
    QCoro::Task<void> Launch(vestrel::IArchiveItemPtr item, std::shared_ptr<IArchiveOperationProgress> progressHandler,
                             bool openWith);

    // The encrypt prompt for later updates; true when the user confirmed a password.
    QCoro::Task<bool> AskEncryptPasswordAsync();
    // A non-empty password that opened the archive becomes the password later updates encrypt with.
    void SetPasswordWhenEncrypted();

    // --- Updates through a temporary archive (ArchiveModelUpdates.cpp) ---
    // Each writes the complete new archive into a temporary file; when something changed, that
    // file replaces the archive file, the same engine object is reopened on it with the old
    // options and the tree is read again. They answer the folder to show: the one with the
    // remembered path in the new tree (the root when it is gone), or the folder handed in,
    // unchanged, when there was nothing to update. The engine's Failed is ArchiveOperationException
    // (Undefined); a user's cancel, and giving up replacing the archive file, the cancellation
    // exception. After any failure the archive file is as it was and no temporary file is left.
    QCoro::Task<vestrel::IArchiveFolderPtr> Delete(std::vector<vestrel::IArchiveItemPtr> items,
                                                   vestrel::IArchiveFolderPtr parentFolder,
                                                   std::shared_ptr<IArchiveOperationProgress> progressHandler);
    QCoro::Task<vestrel::IArchiveFolderPtr> Move(std::vector<vestrel::IArchiveItemPtr> items,
                                                 vestrel::IArchiveFolderPtr targetFolder,
                                                 std::shared_ptr<IArchiveOperationProgress> progressHandler);
    QCoro::Task<vestrel::IArchiveFolderPtr> RenameItem(vestrel::IArchiveItemPtr item, QString name,
                                                       vestrel::IArchiveFolderPtr parentFolder,
                                                       std::shared_ptr<IArchiveOperationProgress> progressHandler);
    // Closes the engine object, moves `file` over the archive file (asking Retry or Cancel while
    // that fails; Cancel removes `file`), reopens the engine object on the archive file, puts
    // `oldOptions` back, reads the tree and finds `oldFolder` again. Not readable: ReopenFailed.
    // When the user gave up, the unchanged archive is read again and the cancellation exception
    // follows.
    QCoro::Task<vestrel::IArchiveFolderPtr> ReReadArchiveFromFile(platform::storage::StorageFilePtr file,
                                                                  std::optional<QString> oldFolder,
                                                                  vestrel::CompressionOptionsPtr oldOptions);
    // Moves `file` over the archive file; true when it did (ArchiveFile is then `file`).
    QCoro::Task<bool> ReplaceCurrentFileWith(platform::storage::StorageFilePtr file);
    // A new update delegate; it gets the model's password provider only while the options encrypt.
    std::shared_ptr<UpdateDelegate> GetUpdateOperationDelegate(std::shared_ptr<IArchiveOperationProgress> progressHandler);

    // --- Adding files and folders (ArchiveModelUpdates.cpp) ---
    using EnumFunctor = archive_ops::EnumFunctor;
    // Adds the files and folders (folders with their whole trees) into `destinationFolder`. No
    // items: the destination folder at once. A cancel during the folder walk: the cancellation
    // exception before anything is written. Links to folders or out of the added folder, pipes,
    // devices and sockets in the trees are not added; once the add is done the user is told
    // which they were.
    QCoro::Task<vestrel::IArchiveFolderPtr> AddStorageItemsAsync(QList<platform::storage::IStorageItemPtr> items,
                                                                 vestrel::IArchiveFolderPtr destinationFolder,
                                                                 std::shared_ptr<IArchiveOperationProgress> progressHandler);
    // `leftOut`, when given, receives the paths of what the folders held that cannot be added.
    QCoro::Task<std::vector<vestrel::IArchiveAddablePtr>> BuildCollectionToAdd(QList<platform::storage::IStorageItemPtr> items,
                                                                                vestrel::IArchiveFolderPtr destinationFolder,
                                                                                std::shared_ptr<QStringList> leftOut = nullptr);
    // Tells the user, in one dialog, which items of the added folders were left out (none: no
    // dialog). A failure to ask is logged.
    static QCoro::Task<void> TellItemsLeftOutAsync(QStringList paths);
    // Walks the folder depth first on the thread pool, calling `functor` for every item.
    QCoro::Task<void> EnumFolder(platform::storage::StorageFolderPtr folder, EnumFunctor functor, QString relativePath);
    // The written temporary archive (named `archiveName`), or none when there was nothing to add.
    QCoro::Task<platform::storage::StorageFilePtr> AddFilesToTempArchiveAsync(std::vector<vestrel::IArchiveAddablePtr> add,
                                                                              QString archiveName,
                                                                              std::shared_ptr<IArchiveOperationProgress> progressHandler);

    // The engine call of one update, given its delegate and the output stream.
    using UpdateCall = std::function<QCoro::Task<vestrel::UpdateResult>(vestrel::IUpdateArchiveDelegatePtr,
                                                                        platform::storage::IRandomAccessStreamPtr)>;

protected:
    QCoro::Task<platform::storage::StorageFilePtr> WriteUpdateAsync(UpdateCall call, QString archiveName,
                                                                    std::shared_ptr<IArchiveOperationProgress> progressHandler);
    QCoro::Task<vestrel::IArchiveFolderPtr> RunUpdateAsync(UpdateCall call, vestrel::IArchiveFolderPtr folder,
                                                           std::shared_ptr<IArchiveOperationProgress> progressHandler);

    vestrel::ArchivePtr _archiveObject;
    platform::storage::StorageFilePtr _archiveFile;
    vestrel::IArchiveFolderPtr _rootFolder;
    PasswordProviderPtr _passwordProvider;
    platform::storage::StorageFolderPtr _parentFolder;
};

using ArchiveModelPtr = std::shared_ptr<ArchiveModel>;

// The texts of a failed open: the title "FormatErrorTitle" and "ArchiveCorruptedErrorText" with
// the file's name.
ArchiveOperationException ReopenFailedException(const QString& fileName, std::exception_ptr inner = nullptr);

} // namespace archive_ops
