#pragma once
// The two storage halves of every update: the engine writes the complete new archive into a
// temporary file, which then replaces the archive file in one step.
//
// The archive file is only ever replaced by a finished, flushed archive (a rename; across file
// systems the platform copies aside, flushes and renames), so a kill at any moment leaves the old
// archive or the new one. After any failure or cancel the temporary file is removed.
#include "engine/Delegates.h"
#include "platform/storage/StorageFolder.h"

#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

namespace archive_ops {

// A new, uniquely named folder "UpdateOperation" in the application's temporary folder.
QCoro::Task<platform::storage::StorageFolderPtr> CreateUpdateTempFolderAsync();

struct TemporaryArchiveResult {
    vestrel::UpdateResult result = vestrel::UpdateResult::Failed;
    // The written and flushed temporary archive; only for Succeeded.
    platform::storage::StorageFilePtr file;
};

// The engine call of one update, given the output stream of the temporary archive.
using EngineUpdateCall =
    std::function<QCoro::Task<vestrel::UpdateResult>(platform::storage::IRandomAccessStreamPtr output)>;

// Makes the temporary archive (a file named `archiveName` in a new "UpdateOperation" folder),
// runs `engineCall` into it and, when it succeeded, flushes it to disk and closes it. For
// NothingToUpdate and Failed, and when anything throws (the engine call's failure or cancel is
// rethrown unchanged), the temporary file and its folder are removed first.
QCoro::Task<TemporaryArchiveResult> WriteTemporaryArchiveAsync(QString archiveName, EngineUpdateCall engineCall);

// Removes a temporary archive and its "UpdateOperation" folder when that is empty; never fails.
QCoro::Task<void> DiscardTemporaryArchiveAsync(platform::storage::StorageFilePtr file);

// Moves `file` over `target` with the platform's move-and-replace: true when it did (the file
// object then reports the path it took); false on any failure, leaving both files as they were.
// The new file keeps what the old one was: its permission bits and, where this process may set
// them, its owner and group. A target that is a symbolic link is replaced at the file the link
// leads to, and the link stays.
QCoro::Task<bool> TryReplaceFileAsync(platform::storage::StorageFilePtr file, platform::storage::StorageFilePtr target);

// True when `path` itself is a symbolic link.
bool IsSymbolicLink(const QString& path);

} // namespace archive_ops
