#pragma once
// Local files and folders as the engine's addable objects, and the walk of an added folder.
//
// A file's content is opened only when the engine asks for it (GetInputStream) and the stream is
// not kept: the engine closes it once the file is read, so adding tens of thousands of files needs
// one descriptor at a time, and a second request opens the file again.
#include "engine/ArchiveItems.h"
#include "platform/storage/StorageFolder.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>
#include <vector>
#include <qcoro/qcorotask.h>

namespace archive_ops {

class StorageItemAddable : public vestrel::IArchiveAddable {
public:
    // `destination` is the archive path of the folder the item goes into ("" for the root).
    // For an item found inside an added folder, `sourceFolder` is that folder and `relativePath`
    // the path of the item's own folder below it ("" for its direct items, parts joined by "\").
    // Reads the item's properties from the file system (blocking: call it off the UI thread).
    StorageItemAddable(const platform::storage::IStorageItemPtr& item, const QString& destination,
                       platform::storage::StorageFolderPtr sourceFolder, std::optional<QString> relativePath);

    QString TargetPath() const { return _targetPath; }
    const std::optional<QString>& RelativePath() const noexcept { return _relativePath; }

    // IFileSystemProperties
    QString Name() const override { return _name; }
    uint64_t Length() const override { return _itemSize; }
    uint64_t CompressedLength() const override { return 0; }
    QDateTime DateModified() const override { return _dateModified; }
    QDateTime DateCreated() const override { return _dateCreated; }
    QDateTime DateAccessed() const override { return _dateAccessed; }

    // IArchiveAddable
    QString Path() const override { return _targetPath; }

protected:
    const platform::storage::StorageFolderPtr& SourceFolder() const noexcept { return _sourceFolder; }

private:
    QString CreatePath(const QString& destination) const;
    void RetrieveLastAccessTime(const platform::storage::IStorageItemPtr& item);

    QString _targetPath;
    QString _name;
    std::optional<QString> _relativePath;
    QDateTime _dateModified;
    QDateTime _dateCreated;
    QDateTime _dateAccessed;
    uint64_t _itemSize = 0;
    platform::storage::StorageFolderPtr _sourceFolder;
};

class StorageFileAddable final : public StorageItemAddable {
public:
    StorageFileAddable(const platform::storage::StorageFilePtr& file, const QString& destination,
                       platform::storage::StorageFolderPtr sourceFolder, std::optional<QString> relativePath);

    bool IsFolder() const override { return false; }
    // Opens the file for reading on every call; none when it cannot be opened (the engine then
    // ends the update with an error naming the file). Never throws. Called on an engine thread.
    platform::storage::IRandomAccessStreamPtr GetInputStream() override;
    // The file itself: the item handed in, or the file found again inside its added folder (so a
    // symbolic link put there since the walk cannot lead out of that folder). Blocking.
    platform::storage::StorageFilePtr GetStorageFile() const;

private:
    platform::storage::StorageFilePtr _file;
};

class StorageFolderAddable final : public StorageItemAddable {
public:
    using StorageItemAddable::StorageItemAddable;
    bool IsFolder() const override { return true; }
    platform::storage::IRandomAccessStreamPtr GetInputStream() override { return nullptr; }
};

// Called for every item of a folder walk with the path of the item's folder relative to the
// walked folder ("" for its direct items).
using EnumFunctor = std::function<void(const platform::storage::IStorageItemPtr& item, const QString& relativePath)>;

// Walks the folder depth first: each item, then (for a folder) its contents before its next
// sibling, in the platform's order (by name). Symbolic links to folders are never listed, nor
// links to files outside the folder, so the walk stays inside it; what the listing leaves out
// (those links, dangling links, pipes, devices, sockets) is added to `leftOut`, when given, as
// "/"-separated paths below the walked folder. An exception of the functor (a cancel) ends the
// walk. Blocking: runs on the calling thread.
void EnumFolderSync(const platform::storage::StorageFolderPtr& folder, const EnumFunctor& functor,
                    const QString& relativePath, QStringList* leftOut = nullptr);

// The addables for the user's items, in the order met: a file gives one; a folder gives itself,
// then its whole tree (EnumFolderSync). `destinationPath` is the archive path of the folder they go
// into. Items that are neither files nor folders are left out; so are the entries of a folder's
// tree that its walk leaves out, whose paths ("/"-separated, starting with the added folder's
// name) go to `leftOut` when given. The walk runs on the thread pool with a cancelable object
// registered with CancelationManager: a cancel request ends it with OperationCanceledException
// before anything is written.
QCoro::Task<std::vector<vestrel::IArchiveAddablePtr>>
BuildCollectionToAddAsync(QList<platform::storage::IStorageItemPtr> items, QString destinationPath,
                          std::shared_ptr<QStringList> leftOut = nullptr);

// Test hook: called on the walking thread for every item the walk meets.
void SetAddWalkObserverForTesting(std::function<void(const platform::storage::IStorageItemPtr&)> observer);

// Joins archive path parts with "\", leaving out empty ones.
QString JoinArchivePath(std::initializer_list<QString> parts);

} // namespace archive_ops
