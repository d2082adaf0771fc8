/*
 * Hands out and clears an archive's source and tree under the state lock, and rejects entries
 * whose generation is not the tree's.
 */
#include "engine/detail/ArchiveCore.h"

#include "engine/Errors.h"
#include "platform/foundation/Error.h"

namespace vestrel::detail {

// The caller's copy keeps the source alive even if Reset drops the core's reference meanwhile.
std::shared_ptr<ArchiveSource> ArchiveCore::Source() const
{
    std::lock_guard lock(state);
    return source;
}

std::shared_ptr<EntryTree> ArchiveCore::Tree() const
{
    std::lock_guard lock(state);
    return tree;
}

// The options field is left as it was, so compression settings outlast a reset.
void ArchiveCore::Reset()
{
    std::lock_guard lock(state);
    source.reset();
    tree.reset();
    format = FormatId::Unknown;
    headersEncrypted = false;
    fileName.clear();
}

void ArchiveCore::CheckCurrent(const EntryTree& tree, const IArchiveItemPtr& item)
{
    const NodeData* d = NodeOf(item);
    if (!d || d->Generation() != tree.generation)
        throw platform::PlatformError(errors::StaleEntry,
                                      QStringLiteral("The entry \"%1\" belongs to an earlier reading of the archive; read the archive again.")
                                          .arg(item ? item->Path() : QString()));
}

} // namespace vestrel::detail
