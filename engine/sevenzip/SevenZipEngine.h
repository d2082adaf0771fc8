#pragma once
// The engine's 7z side: opening (with the password of encrypted names asked through the open
// handler), the entry tree from the database, and the checks extraction makes before it decodes
// folders itself.
#include "engine/Delegates.h"
#include "engine/detail/ArchiveCore.h"
#include "engine/sevenzip/SevenZipArchive.h"

#include <optional>

namespace vestrel::detail {

// Opens `source` when it is a 7z: none when it is not one (or uses a structure only libarchive
// reads), false when it is damaged beyond reading its headers, true when the core now reads it.
// Encrypted names ask the handler's GetPassword once (Cancel: OperationCanceledException); a wrong
// or missing password raises errors::WrongPassword. HeadersEncrypted is set as soon as that is known.
std::optional<bool> TryOpenSevenZip(ArchiveCore& core, const std::shared_ptr<ArchiveSource>& source,
                                    const IOpenArchiveHandlerPtr& handler);

// The entry tree of an opened 7z: one entry per file of the database, ordinal = its index.
std::shared_ptr<EntryTree> ReadSevenZipTree(const ArchiveSource& source, const IReadArchiveHandlerPtr& handler);

// An entry's folder in the 7z database (-1: no data).
int64_t SevenZipFolderOf(const ArchiveSource& source, const NodeData& entry);

} // namespace vestrel::detail
