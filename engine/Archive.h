#pragma once
// The archive object: one per open archive. Every operation is asynchronous and runs on the
// engine's own worker threads; the callbacks it makes come on those threads and may block. One
// Archive runs one operation at a time: an operation started while another runs waits for it
// (without blocking the caller's thread).
//
// Results and failures:
//   - a Cancel answer from a callback (or a progress receiver that raises the cancellation
//     exception inside the operations layer's delegate) ends the task with
//     platform::OperationCanceledException, never with a failure result;
//   - damaged data, unsupported encryption, stale entries and the like end it with a
//     platform::PlatformError whose code is one of vestrel::errors and whose message says so;
//   - update operations for a format whose writer is not available raise
//     platform::NotImplementedException.
#include "engine/ArchiveItems.h"
#include "engine/CompressionOptions.h"
#include "engine/Delegates.h"
#include "platform/storage/IRandomAccessStream.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>
#include <qcoro/qcorotask.h>

namespace vestrel {

namespace detail {
class ArchiveCore;
}

class Archive {
public:
    Archive();
    ~Archive();
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    // Writes an empty archive of the format named by the handler's file name into `stream` (a
    // writable, empty stream) and opens it: true on success. The object then reads that stream.
    QCoro::Task<bool> CreateAsync(platform::storage::IRandomAccessStreamPtr stream, IOpenArchiveHandlerPtr handler);
    // False: `stream` is not a readable archive (also: damaged beyond reading its headers, a volume
    // missing). True: the object now reads that stream (and the volumes the handler gave). Asks the
    // handler for further volumes when the file is one of a set (".001", RAR volumes), and calls
    // OnOperationEnded once at the end. A 7z with encrypted names asks the handler's GetPassword
    // (a wrong one raises errors::WrongPassword). An archive that is recognised but cannot be read
    // (encrypted names of RAR) raises errors::UnsupportedContent with a message that says so,
    // without asking for a password that could not be used; HeadersEncrypted() is then true.
    QCoro::Task<bool> OpenAsync(platform::storage::IRandomAccessStreamPtr stream, IOpenArchiveHandlerPtr handler);
    // Reads the entry tree and gives its root. The properties below are known afterwards.
    QCoro::Task<IArchiveFolderPtr> ReadAsync(IReadArchiveHandlerPtr handler = nullptr);
    // Extracts the entries (a folder means its whole subtree) through the delegate. True when every
    // entry was written or skipped by the delegate's answer; false when an entry failed (its error
    // went to `HandleError`) and was left out.
    QCoro::Task<bool> ExtractAsync(std::vector<IArchiveItemPtr> items, IExtractArchiveDelegatePtr delegate);

    // Updates write the complete new archive into `output`; the open archive is not touched.
    QCoro::Task<UpdateResult> AddAsync(std::vector<IArchiveAddablePtr> items, IUpdateArchiveDelegatePtr delegate,
                                       platform::storage::IRandomAccessStreamPtr output);
    QCoro::Task<UpdateResult> DeleteAsync(std::vector<IArchiveItemPtr> items, IUpdateArchiveDelegatePtr delegate,
                                          platform::storage::IRandomAccessStreamPtr output);
    QCoro::Task<UpdateResult> RenameItem(IArchiveItemPtr item, QString newName, IUpdateArchiveDelegatePtr delegate,
                                         platform::storage::IRandomAccessStreamPtr output);
    QCoro::Task<UpdateResult> MoveAsync(std::vector<IArchiveItemPtr> items, IArchiveFolderPtr target,
                                        IUpdateArchiveDelegatePtr delegate,
                                        platform::storage::IRandomAccessStreamPtr output);

    // Releases the input streams; the entries of the tree become stale. True when something was open.
    QCoro::Task<bool> CloseAsync();

    // The description of the open archive's format (an empty description while nothing is open).
    CompressorDescription CompressionDescription() const;
    // The options later updates write with; shared with the caller. Opening an archive sets the
    // format's defaults; setting another object replaces them.
    CompressionOptionsPtr Options() const;
    void Options(CompressionOptionsPtr options);
    bool UpdateEnabled() const;
    bool SingleFileFormat() const;
    bool HasItemPath() const;
    bool HeadersEncrypted() const;
    bool SupportsPasswordKey() const;
    // Of the last tree read: the number of file entries, the sum of their lengths, and the archive's
    // size divided by that sum (0 when nothing is unpacked).
    uint64_t TotalFilesCount() const;
    uint64_t TotalUnpackedSize() const;
    double CompressionRatio() const;

private:
    std::shared_ptr<detail::ArchiveCore> _core;
};

using ArchivePtr = std::shared_ptr<Archive>;

} // namespace vestrel
