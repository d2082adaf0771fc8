#pragma once
// The input of an open archive and libarchive readers over it.
//
// An ArchiveSource is fixed when the archive is opened: its volumes (the first one first), how
// they join, and the format found. Every operation opens its own Reader over fresh clones of the
// volumes, so operations never share a stream position, and the open archive itself is never
// written to.
#include "engine/detail/Format.h"
#include "platform/foundation/HResult.h"
#include "platform/storage/IRandomAccessStream.h"

#include <QByteArray>
#include <QString>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct archive;
struct archive_entry;

namespace vestrel::sevenzip {
struct Database;
}
namespace vestrel::zip {
struct CentralDirectory;
}

namespace vestrel::detail {

enum class VolumeJoin {
    Single,       // one stream (also a split set already joined into one stream)
    NativeVolumes // RAR volumes: libarchive reads them as a set
};

class ArchiveSource {
public:
    std::vector<platform::storage::IRandomAccessStreamPtr> volumes;
    VolumeJoin join = VolumeJoin::Single;
    FormatId format = FormatId::Unknown;
    QString fileName; // of the first volume, as the open handler named it
    // Formats to enable when reopening (all readable ones while the format is not yet known).
    bool probing = true;

    // A 7z archive is read by our own container code: its database, read when it was opened,
    // and the password that opened its encrypted names (none when they are not encrypted).
    std::shared_ptr<const sevenzip::Database> sevenZip;
    std::optional<QString> password;

    // A plain zip (a local header at its start, the end record at its end) is listed by our own
    // zip container code straight from its central directory; the directory that opening read
    // waits here for the first reading of the tree, which takes it (later readings read it again).
    bool zipListing = false;
    std::shared_ptr<const zip::CentralDirectory> TakeZipDirectory() const;
    void KeepZipDirectory(std::shared_ptr<const zip::CentralDirectory> directory);

    // Size of all volumes together.
    uint64_t TotalSize() const;
    // One fresh stream over the whole archive (the parts of a split set joined).
    platform::storage::IRandomAccessStreamPtr OneStream() const;

private:
    struct PendingDirectory {
        std::mutex mutex;
        std::shared_ptr<const zip::CentralDirectory> directory;
    };
    std::shared_ptr<PendingDirectory> _pendingZip = std::make_shared<PendingDirectory>();
};

// One libarchive reader. Not thread-safe; used by one operation on one thread.
// Errors: Next and ReadData throw platform::PlatformError (errors::DamagedArchive or
// errors::UnsupportedContent, with libarchive's message) on a failure; a stream's own exception
// (for example a read error of the file) is kept and rethrown instead of libarchive's text.
class Reader {
public:
    // Opens a reader over fresh clones of the source's volumes, before the first header.
    // Throws like Next when libarchive cannot even start (not an archive at all).
    // `cancelPoll` is called while libarchive reads the archive, at most every 50 ms: a long call
    // into libarchive (a big entry skipped inside a compressed stream, a disc image's folders) is
    // cancelled when it answers true, with platform::OperationCanceledException from the call.
    static std::unique_ptr<Reader> Open(const ArchiveSource& source, std::function<bool()> cancelPoll = {});
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    struct archive* Handle() const noexcept { return _a; }
    // The next header; false at the end of the archive. The entry stays valid until the next call.
    bool Next(struct archive_entry*& entry);
    // Ordinal of the header last returned by Next (0 for the first); -1 before the first.
    int64_t Ordinal() const noexcept { return _ordinal; }
    // The header last returned by Next; none before the first and after the end.
    struct archive_entry* Current() const noexcept { return _entry; }
    // Reads data of the current entry: the bytes read, 0 at its end.
    size_t ReadData(void* buffer, size_t size);
    // The next block of the current entry's data and its offset in the entry (a sparse entry's
    // blocks skip its holes); false at the end, `offset` then being where the format says the
    // data end. A warning counts as a failure: the bytes are not right.
    bool ReadDataBlock(const void*& data, size_t& size, int64_t& offset);
    // Skips the rest of the current entry's data (cheap where the format can seek).
    void SkipData();
    // Gives libarchive a password for encrypted data (kept for the later entries of this reader).
    void AddPassword(const QString& password);
    // Compressed bytes consumed so far (for progress).
    uint64_t BytesConsumed() const noexcept;
    // libarchive's last error text, empty when none.
    QString ErrorString() const;

    // Throws the stored stream exception when there is one, else a PlatformError with `code` and
    // libarchive's message after `context`.
    [[noreturn]] void Fail(platform::HResult code, const QString& context) const;

private:
    Reader() = default;
    // Refuses a stream with more nested filters than are read (errors::UnsupportedContent).
    void CheckFilterDepth() const;
    [[noreturn]] static void ThrowTooDeep();
    struct Volume;
    struct archive* _a = nullptr;
    std::vector<std::unique_ptr<Volume>> _volumes;
    int64_t _ordinal = -1;
    struct archive_entry* _entry = nullptr;
    mutable std::exception_ptr _streamError;
    std::string _password;
    bool _passwordFresh = false;
    std::function<bool()> _cancelPoll;
    std::chrono::steady_clock::time_point _lastPoll{};
    std::chrono::steady_clock::time_point _lastRead{};
    friend struct ReaderCallbacks;
};

} // namespace vestrel::detail
