#pragma once
// The seam between Archive and the per-format update side.
//
// Archive validates the call (an archive is open, every entry belongs to the current reading of the
// tree, the output stream is given), takes the operation lock, snapshots the options and then, on
// an engine worker thread, calls the updater of the open archive's format:
//
//     auto updater = CreateUpdater(format);      // none: the operation raises NotImplementedException
//     UpdateResult r = updater->Delete(context, items);
//
// An updater:
//   - writes the complete new archive into context.output (positioned at 0, empty) and never writes
//     to the source; it reads the source through Reader::Open(*context.source) (any number of
//     readers), walking headers in order: Reader::Ordinal() of a header equals NodeData::ordinal of
//     the entry made from it (detail/EntryTree.h; NodeOf(item)->ordinal), and
//     context.tree->byOrdinal maps back. A folder given means its whole subtree
//     (FolderNode::Children); made-up folders (ordinal -1) have no header of their own;
//   - calls the delegate as Delegates.h says: SetItemsCount once and first, SetTotal, SetDone at
//     least every 64 KiB; ResolvePathConflict / OnIntermediateFolderConflict for adds; when
//     context.options->Encrypt() is set, ProvidePassword on the delegate if it also implements
//     IProvidePasswordDelegate (Skip: write unencrypted; Success with an empty password: fail);
//   - on a Cancel answer throws platform::OperationCanceledException; on failure throws a
//     platform::PlatformError with a clear message or answers UpdateResult::Failed; answers
//     NothingToUpdate when the new archive would equal the old one;
//   - lets no exception cross a libarchive callback.
// Archive hands the result (or the exception) to the caller unchanged.
#include "engine/ArchiveItems.h"
#include "engine/CompressionOptions.h"
#include "engine/Delegates.h"
#include "engine/detail/EntryTree.h"
#include "engine/detail/Format.h"
#include "engine/detail/Source.h"
#include "platform/storage/IRandomAccessStream.h"

#include <memory>
#include <vector>

namespace vestrel::detail {

struct UpdateContext {
    std::shared_ptr<const ArchiveSource> source; // the open archive
    std::shared_ptr<const EntryTree> tree;        // its current tree (read before every update)
    std::shared_ptr<const CompressionOptions> options; // a snapshot taken when the call started
    IUpdateArchiveDelegatePtr delegate;
    platform::storage::IRandomAccessStreamPtr output;
    FormatId format = FormatId::Unknown;
    QString archiveFileName; // the open handler's file name
};

struct CreateContext {
    platform::storage::IRandomAccessStreamPtr output; // writable, empty
    FormatId format = FormatId::Unknown;
    QString archiveFileName;
    std::shared_ptr<const CompressionOptions> options; // the format's defaults
};

class IArchiveUpdater {
public:
    virtual ~IArchiveUpdater() = default;
    // Writes an empty archive of the context's format.
    virtual void Create(const CreateContext& context) = 0;
    // `items` carry their whole target paths (IArchiveAddable::Path).
    virtual UpdateResult Add(const UpdateContext& context, const std::vector<IArchiveAddablePtr>& items) = 0;
    virtual UpdateResult Delete(const UpdateContext& context, const std::vector<IArchiveItemPtr>& items) = 0;
    // `newName` is a single name (no separators; Archive refuses others).
    virtual UpdateResult Rename(const UpdateContext& context, const IArchiveItemPtr& item, const QString& newName) = 0;
    // `target` is a folder of the same tree (the root for the top level).
    virtual UpdateResult Move(const UpdateContext& context, const std::vector<IArchiveItemPtr>& items,
                              const IArchiveFolderPtr& target) = 0;
};

// The updater of `format`, or none when the format cannot be written. Defined by the update side
// (engine/update/UpdaterFactory.cpp).
std::unique_ptr<IArchiveUpdater> CreateUpdater(FormatId format);

} // namespace vestrel::detail
