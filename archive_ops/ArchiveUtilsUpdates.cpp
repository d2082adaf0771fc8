/*
 * Hands out the temporary folder used for an update and finds a folder by its path in an archive's
 * folder tree.
 */
#include "archive_ops/ArchiveUtils.h"

#include "archive_ops/TemporaryArchive.h"

namespace archive_ops {

QCoro::Task<platform::storage::StorageFolderPtr> ArchiveUtils::GetUpdateTempFolder()
{
    auto create = CreateUpdateTempFolderAsync();
    co_return co_await std::move(create);
}

vestrel::IArchiveFolderPtr ArchiveUtils::RecursiveSearchFolder(const vestrel::IArchiveFolderPtr& folder,
                                                               const std::optional<QString>& requiredFolderPath)
{
    if (!folder)
        return nullptr;
    // The path is wrapped in an optional so that a missing required path equals no folder, not
    // even one with an empty path; such a search ends with null.
    if (std::optional<QString>(folder->Path()) == requiredFolderPath)
        return folder;
    for (const vestrel::IArchiveFolderPtr& sub : folder->Folders())
        if (vestrel::IArchiveFolderPtr found = RecursiveSearchFolder(sub, requiredFolderPath))
            return found;
    return nullptr;
}

} // namespace archive_ops
