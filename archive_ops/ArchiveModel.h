#pragma once
// The program's model of one open archive: the engine's archive object, the archive's file and
// the root of its entry tree. Every operation on the open archive goes through it. A model is
// made for one file (ArchiveUtils::OpenArchiveAsync) and never reused for another.
#include "archive_ops/ArchiveOperationException.h"
#include "archive_ops/BaseOperationDelegate.h"
#include "archive_ops/PasswordProvider.h"

#include "engine/Archive.h"
#include "platform/storage/StorageFolder.h"

#include <exception>
#include <memory>
#include <vector>
#include <qcoro/qcorotask.h>

namespace archive_ops {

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
    // folders created. An entry that failed: ArchiveOperationException (Undefined); the user's
    // cancel: the cancellation exception.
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

protected:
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
