#pragma once
// The zip container without its codecs: the central directory (with Zip64 records and the
// archive comment), each entry's local header, and a writer that copies stored entries into a
// new archive exactly as they are (local header, data, data descriptor), so methods, encryption
// and timestamps survive an update. Compression is libarchive's job; this only moves bytes.
#include "engine/detail/FileStamp.h"
#include "platform/storage/IRandomAccessStream.h"

#include <QByteArray>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vestrel::zip {

using platform::storage::IRandomAccessStream;

// Little-endian fields of zip records.
inline uint16_t Get16(const char* p)
{
    auto u = reinterpret_cast<const unsigned char*>(p);
    return static_cast<uint16_t>(u[0] | (u[1] << 8));
}
inline uint32_t Get32(const char* p)
{
    auto u = reinterpret_cast<const unsigned char*>(p);
    return static_cast<uint32_t>(u[0]) | (static_cast<uint32_t>(u[1]) << 8) | (static_cast<uint32_t>(u[2]) << 16) |
           (static_cast<uint32_t>(u[3]) << 24);
}

namespace flags {
constexpr uint16_t Encrypted = 0x0001;
constexpr uint16_t DataDescriptor = 0x0008;
constexpr uint16_t StrongEncryption = 0x0040;
constexpr uint16_t Utf8 = 0x0800;
} // namespace flags

namespace extra {
constexpr uint16_t Zip64 = 0x0001;
constexpr uint16_t Aes = 0x9901;
constexpr uint16_t UnicodePath = 0x7075;
} // namespace extra

// One central directory record, with the Zip64 values already folded in.
struct ZipEntry {
    uint16_t versionMadeBy = 20;
    uint16_t versionNeeded = 20;
    uint16_t flags = 0;
    uint16_t method = 0;
    uint16_t dosTime = 0;
    uint16_t dosDate = 0;
    uint32_t crc32 = 0;
    uint64_t compressedSize = 0;
    uint64_t uncompressedSize = 0;
    uint32_t diskStart = 0;
    uint16_t internalAttributes = 0;
    uint32_t externalAttributes = 0;
    uint64_t localHeaderOffset = 0;
    QByteArray name;     // as stored ('/'-separated, bytes)
    QByteArray extra;    // central extra fields, raw
    QByteArray comment;

    bool IsEncrypted() const { return flags & flags::Encrypted; }
    bool IsFolder() const { return name.endsWith('/'); }
    // The AES extra field's actual method when the method is 99.
    std::optional<uint16_t> AesActualMethod() const;
};

// Extra fields as (id, data) pairs; malformed tails are dropped.
std::vector<std::pair<uint16_t, QByteArray>> ParseExtra(const QByteArray& extra);
QByteArray JoinExtra(const std::vector<std::pair<uint16_t, QByteArray>>& fields);

// One central directory record where it lies in the directory's bytes, the Zip64 values folded
// in. The pointers stay valid while the bytes live.
struct RecordView {
    uint16_t versionMadeBy = 0;
    uint16_t versionNeeded = 0;
    uint16_t flags = 0;
    uint16_t method = 0;
    uint16_t dosTime = 0;
    uint16_t dosDate = 0;
    uint32_t crc32 = 0;
    uint64_t compressedSize = 0;
    uint64_t uncompressedSize = 0;
    uint32_t diskStart = 0;
    uint16_t internalAttributes = 0;
    uint32_t externalAttributes = 0;
    uint64_t localHeaderOffset = 0; // in the file (data prepended to the archive counted)
    const char* name = nullptr;
    uint16_t nameLength = 0;
    const char* extra = nullptr;
    uint16_t extraLength = 0;
    const char* comment = nullptr;
    uint16_t commentLength = 0;
};

// The central directory of a zip: where it lies, and its records when they were read in one piece.
struct CentralDirectory {
    QByteArray bytes;        // the records, back to back (empty when they are read as walked)
    uint64_t count = 0;      // as the end record says (checked against the bytes)
    uint64_t offset = 0;     // where the records start in the file
    uint64_t size = 0;       // their length
    uint64_t baseShift = 0;  // bytes prepended before the archive (stored offsets are relative to it)
    QByteArray comment;      // the archive comment
    bool endAtEnd = false;   // the end record and its comment end the file exactly
    // Set by whoever walked every record: each one reads, lies on the first disk and has its
    // local header before the directory (`checked`), and the records follow the order of their
    // local headers, each header named once (`fileOrder`).
    bool checked = false;
    bool fileOrder = false;

    // Whether `other` has the same end records: where the records lie, how many, the comment.
    bool SameEnds(const CentralDirectory& other) const
    {
        return count == other.count && offset == other.offset && size == other.size && baseShift == other.baseShift &&
               comment == other.comment && endAtEnd == other.endAtEnd;
    }
};

// Finds the end records of a zip on a seekable stream and, with `withRecords`, reads the records.
// Throws ZipFormatError when there is no central directory that could be read.
CentralDirectory ReadCentralDirectory(IRandomAccessStream& stream, bool withRecords = true);

// Walks the records of a central directory without making an object per record: from its bytes,
// or, when they were not read, from the stream a block at a time (so a listing never holds the
// whole directory).
class RecordWalker {
public:
    explicit RecordWalker(const CentralDirectory& directory, IRandomAccessStream* stream = nullptr);
    // The next record; false after the last. Throws ZipFormatError on a damaged record. The
    // record's pointers are valid until the next call.
    bool Next(RecordView& record);
    // Offset of the next record in the directory.
    uint64_t Position() const { return _consumed; }
    // Goes to a record whose position an earlier walk told; only over the directory's bytes.
    void Seek(uint64_t position)
    {
        _pos = static_cast<qsizetype>(position);
        _consumed = position;
    }

private:
    const char* Take(size_t count);

    const CentralDirectory& _directory;
    IRandomAccessStream* _stream;
    QByteArray _block;
    qsizetype _pos = 0;
    uint64_t _fileNext = 0;
    uint64_t _left = 0;
    uint64_t _consumed = 0;
    uint64_t _index = 0;
};

// DOS date and time stamps (local time) as seconds since the epoch, exactly as mktime reads them
// (month, day and hour out of range normalised, the zone's rules for that day), but with one
// mktime call per hour of the calendar instead of one per stamp: within an hour without a change
// of the zone's offset a stamp is the hour's start plus its minutes and seconds.
class DosTimeConverter {
public:
    int64_t ToUnix(uint16_t date, uint16_t time);

private:
    struct Slot {
        uint32_t key = UINT32_MAX;
        int64_t start = 0;
        bool linear = false;
    };
    Slot _slots[512];
};

// What mktime makes of a DOS date and time (local time, daylight saving time looked up).
int64_t DosTimeByMktime(uint16_t date, uint16_t time);

class ZipFormatError : public std::exception {
public:
    explicit ZipFormatError(std::string message) : _message(std::move(message)) {}
    const char* what() const noexcept override { return _message.c_str(); }

private:
    std::string _message;
};

// Reads the central directory of a zip on a seekable stream.
class ZipReader {
public:
    // Throws ZipFormatError when the stream holds no readable central directory.
    explicit ZipReader(std::shared_ptr<IRandomAccessStream> stream);

    const std::vector<ZipEntry>& Entries() const { return _entries; }
    const QByteArray& Comment() const { return _comment; }
    // Offset of the first byte that belongs to the container (data before it, such as a
    // self-extractor stub, is not part of any entry).
    uint64_t CentralDirectoryOffset() const { return _cdOffset; }

    // Where the entry's local header is and how long the stored span is: local header, data
    // and data descriptor. Checks the local header's signature and bounds.
    struct Span {
        uint64_t headerOffset = 0;
        uint32_t headerLength = 0;    // 30 + name + extra
        uint64_t dataLength = 0;      // compressed data
        uint32_t descriptorLength = 0;
        QByteArray localName;
        QByteArray localExtra;
        uint16_t localFlags = 0;
    };
    // `withNameAndExtra`: also the local name and extra field (else only where a data descriptor
    // needs the extra field).
    Span LocateEntry(const ZipEntry& entry, bool withNameAndExtra = true) const;

    std::shared_ptr<IRandomAccessStream> Stream() const { return _stream; }

    // Reads exactly `count` bytes at `offset` (throws ZipFormatError at the end of the file).
    // Small reads are served from a window that moves forward through the file, so copying many
    // small entries in file order costs few system calls.
    void ReadInto(uint64_t offset, char* buffer, size_t count) const;
    QByteArray ReadRange(uint64_t offset, size_t count) const;

private:
    void ReadCentralDirectory();

    mutable QByteArray _window;
    mutable uint64_t _windowStart = 0;
    uint64_t _size = 0;

    std::shared_ptr<IRandomAccessStream> _stream;
    std::vector<ZipEntry> _entries;
    QByteArray _comment;
    uint64_t _cdOffset = 0;
    uint64_t _baseShift = 0;   // bytes prepended before the archive (offsets are relative to it)
};

// Writes a new zip into an output stream: entries copied from readers, then the central
// directory and the end records (Zip64 ones when needed).
class ZipWriter {
public:
    // `onBytes` is told every block that was copied (for progress and cancellation; it may throw).
    ZipWriter(std::shared_ptr<IRandomAccessStream> output, std::function<void(uint64_t)> onBytes = {});

    // Copies one stored entry of `source` under `newName` (empty: keep the name).
    void CopyEntry(const ZipReader& source, const ZipEntry& entry, const QByteArray& newName = {});
    // Writes the central directory and the end records. `comment` is the archive comment.
    void Finish(const QByteArray& comment);

    size_t Count() const { return _written.size(); }
    // The directory Finish wrote, its records included, as a reading of the new archive finds
    // it; none before Finish, when the output did not start at offset 0, or when the records are
    // larger than is worth keeping. Taken once.
    std::shared_ptr<const CentralDirectory> TakeDirectory() { return std::move(_directory); }

private:
    void WriteBytes(const QByteArray& bytes) { WriteBytes(bytes.constData(), static_cast<size_t>(bytes.size())); }
    // Output is gathered into blocks of at least 256 KiB before it reaches the stream.
    void WriteBytes(const char* data, size_t count);
    void FlushPending();

    std::shared_ptr<IRandomAccessStream> _output;
    QByteArray _pending;
    QByteArray _block; // the copy buffer of large entries
    std::function<void(uint64_t)> _onBytes;
    uint64_t _offset = 0;
    uint64_t _start = 0;
    std::vector<ZipEntry> _written;
    std::shared_ptr<const CentralDirectory> _directory;
};

// The directory the writer finished last, kept for the reading that follows an update: the
// operations layer opens the archive again right after it has replaced the file with the new one.
// `stamp` is the new file's stamp once written. The next opening of a zip takes it: it gets the
// directory when its file has that stamp and the same end records, and it is dropped otherwise,
// so nothing is kept past the next opening.
void RememberWrittenDirectory(const detail::FileStamp& stamp, std::shared_ptr<const CentralDirectory> directory);
std::shared_ptr<const CentralDirectory> TakeWrittenDirectory(const detail::FileStamp& stamp, const CentralDirectory& ends);
// Whether a written directory waits for its reading.
bool HasWrittenDirectory();

// True when `name` needs the UTF-8 flag (it has bytes above 0x7F).
bool NeedsUtf8Flag(const QByteArray& name);

} // namespace vestrel::zip
