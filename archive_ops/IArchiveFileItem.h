#pragma once
// An entry of the open archive that can extract itself to a temporary file for the viewer. The
// archive workspace's file items implement it; the viewer files loader calls it.
#include "platform/storage/StorageFile.h"
#include "platform/threading/CancellationToken.h"

#include <memory>
#include <qcoro/qcorotask.h>

namespace archive_ops {

class IArchiveFileItem {
public:
    virtual ~IArchiveFileItem() = default;

    // Extracts the entry to a temporary file and gives it; none when the extraction produced no
    // file. Cancelling `token` stops the extraction. Called on the loader's worker thread, which
    // runs no event loop: the operation must complete through awaitables that resume on the
    // completing thread (the platform's tasks do).
    virtual QCoro::Task<platform::storage::StorageFilePtr> ExtractTempItemAsync(
        platform::threading::CancellationToken token) = 0;
    // Deletes the temporary file the item extracted, if any.
    virtual QCoro::Task<void> RemoveTempFileAsync() = 0;
};

using IArchiveFileItemPtr = std::shared_ptr<IArchiveFileItem>;

} // namespace archive_ops
