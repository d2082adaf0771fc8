#pragma once
// The 7z container, read and written by our own code: the signature header, the (possibly
// compressed and encrypted) header with its streams, folders, coders and substreams, the file
// list with names, attributes and times, and the coders that decode and encode folders
// (Copy, LZMA, LZMA2, BCJ and Delta through liblzma, Deflate through zlib, BZip2 through libbz2,
// AES-256 through libcrypto).
//
// Everything read from an archive is bounded: counts are checked against the bytes that could
// hold them before anything is allocated, a decoded header is grown as its bytes arrive (never
// reserved from a size the archive claims), and every failure is a platform::PlatformError
// (a sevenzip::Error) with a message that says what is wrong.
#include "platform/foundation/Error.h"
#include "platform/storage/IRandomAccessStream.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vestrel::sevenzip {

using platform::storage::IRandomAccessStream;
using platform::storage::IRandomAccessStreamPtr;

enum class Failure {
    Damaged,       // the structure or the compressed data are broken
    Crc,           // data decoded, but their CRC is not the stored one
    WrongPassword, // the password does not decrypt the data (or headers)
    NeedPassword,  // encrypted, and no password was given
    Unsupported,   // a method or structure this code does not decode
};

class Error : public platform::PlatformError {
public:
    Error(Failure failure, QString message);
    Failure Kind() const noexcept { return _failure; }

private:
    Failure _failure;
};

[[noreturn]] void Fail(Failure failure, const QString& message);

// Method ids as stored.
namespace method {
constexpr uint64_t Copy = 0x00;
constexpr uint64_t Delta = 0x03;
constexpr uint64_t X86 = 0x04;
constexpr uint64_t Lzma2 = 0x21;
constexpr uint64_t Lzma = 0x030101;
constexpr uint64_t Bcj = 0x03030103;
constexpr uint64_t Bcj2 = 0x0303011B;
constexpr uint64_t Ppc = 0x03030205;
constexpr uint64_t Ia64 = 0x03030401;
constexpr uint64_t Arm = 0x03030501;
constexpr uint64_t ArmThumb = 0x03030701;
constexpr uint64_t Sparc = 0x03030805;
constexpr uint64_t Ppmd = 0x030401;
constexpr uint64_t Deflate = 0x040108;
constexpr uint64_t Deflate64 = 0x040109;
constexpr uint64_t Bzip2 = 0x040202;
constexpr uint64_t Aes = 0x06F10701;
} // namespace method

struct Coder {
    uint64_t methodId = 0;
    uint32_t numIn = 1;
    uint32_t numOut = 1;
    QByteArray props;
};

struct BindPair {
    uint64_t inIndex = 0;  // an input stream of a coder ...
    uint64_t outIndex = 0; // ... is fed by this output stream of another
};

// One folder: a chain of coders that turns packed streams into one unpacked stream, which holds
// the data of one or more files (a solid block) one after the other.
struct Folder {
    std::vector<Coder> coders;
    std::vector<BindPair> bindPairs;
    std::vector<uint64_t> packedStreams; // coder input stream indices fed by packed streams, in order
    std::vector<uint64_t> unpackSizes;   // one per coder output stream
    std::optional<uint32_t> crc;         // of the unpacked stream
    size_t firstPackStream = 0;          // into Database::packSizes
    uint64_t numUnpackStreams = 1;       // files (substreams) in the folder
    size_t firstSubStream = 0;           // into Database::subSizes

    // The output stream that no coder consumes: the folder's data.
    size_t MainOutput() const;
    uint64_t UnpackSize() const;
    bool IsEncrypted() const;
    // True when every coder is one this code decodes (and the chain is one this code can build).
    bool Decodable() const;
    // The methods, readable ("LZMA2 AES-256").
    QString MethodNames() const;
};

struct FileEntry {
    QString name;               // as stored, '/' (or '\') separated
    bool hasStream = true;
    bool isDir = false;
    bool isAnti = false;
    uint64_t size = 0;
    std::optional<uint32_t> crc;
    std::optional<uint32_t> attributes;
    std::optional<uint64_t> mtime; // FILETIME: 100 ns since 1601-01-01 UTC
    std::optional<uint64_t> ctime;
    std::optional<uint64_t> atime;
    int64_t folder = -1;        // the folder holding the data; -1 without data
    uint64_t offset = 0;        // of the data in the folder's unpacked stream
    size_t subStream = 0;       // index into Database::subSizes
};

struct Database {
    uint64_t packPos = 0;                       // offset of the first packed stream after the signature header
    std::vector<uint64_t> packSizes;
    std::vector<uint64_t> packOffsets;          // absolute offsets in the file, one per packed stream
    std::vector<Folder> folders;
    std::vector<uint64_t> subSizes;             // per substream (file data), all folders in order
    std::vector<std::optional<uint32_t>> subCrcs;
    std::vector<FileEntry> files;
    bool headerEncrypted = false;
    uint64_t fileSize = 0;
    // The folder each substream is in, and the file of each substream.
    std::vector<int64_t> fileOfSubStream;
};

constexpr size_t SignatureHeaderSize = 32;
// True when the stream starts with the 7z signature.
bool HasSignature(IRandomAccessStream& stream);

// Asked when the headers are encrypted: false answers "no password" (the open fails with
// Failure::NeedPassword). Asked once; a wrong password is Failure::WrongPassword.
using PasswordQuery = std::function<bool(QString& password)>;

// Reads the whole database of the archive on `stream`. `password` is used (and `ask` not
// called) when it is set; else `ask` is called only when the headers are encrypted, and the
// password it gave is stored back into `password`.
Database ReadDatabase(const IRandomAccessStreamPtr& stream, std::optional<QString>& password, const PasswordQuery& ask);

// The header the writer compressed last: the header that describes the compressed one
// (`encoded`), the compressed bytes (`packed`) and the header itself (`plain`). The operations
// layer opens an archive again right after every update; a reading that meets exactly these
// encoded and packed bytes takes the plain ones instead of decoding them again (the same bytes,
// so the same database). Taken by the first reading that matches; a later write replaces it.
void RememberWrittenHeader(QByteArray encoded, QByteArray packed, QByteArray plain);
// Whether a written header waits for its reading.
bool HasWrittenHeader();

// A pull source of bytes.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Up to `count` bytes; 0 only at the end.
    virtual size_t Read(uint8_t* buffer, size_t count) = 0;
};

// A decoder of one folder's unpacked stream, from its start. Throws sevenzip::Error:
// NeedPassword when the folder is encrypted and no password is given; Damaged or WrongPassword
// (for encrypted folders, broken data cannot be told from a wrong key) when the data do not
// decode; Unsupported for a chain this code cannot decode.
std::unique_ptr<ByteSource> OpenFolder(const IRandomAccessStreamPtr& stream, const Database& db, size_t folder,
                                       const std::optional<QString>& password);

// The AES-256 key for a password, a salt and 2^cycles rounds of SHA-256 (cached per process).
QByteArray DeriveKey(const QString& password, const QByteArray& salt, int cycles);

uint32_t Crc32(uint32_t crc, const uint8_t* data, size_t size);

// FILETIME ↔ milliseconds since the Unix epoch.
int64_t FileTimeToMs(uint64_t filetime);
uint64_t MsToFileTime(int64_t ms);

// ---- writing ---------------------------------------------------------------------------------

enum class WriteMethod { Copy, Lzma, Lzma2, Bzip2, Deflate };

struct WriteOptions {
    WriteMethod method = WriteMethod::Lzma2;
    int level = 5;                  // 0..9
    bool solid = true;
    uint64_t solidBlockSize = 0;    // 0: by level
    QString password;               // empty: no encryption
    bool encryptHeader = false;
};

// A new entry for the writer.
struct NewFile {
    QString name;                   // '/'-separated
    bool isDir = false;
    uint64_t size = 0;              // the length the data must have
    std::optional<uint64_t> mtime, ctime, atime; // FILETIME
    std::optional<uint32_t> attributes;          // none: the usual ones for a file or folder
    // Opens the content when it is about to be read (closed right after). Calls are never made
    // concurrently. None fails the write.
    std::function<IRandomAccessStreamPtr()> open;
};

// A file of the source that stays, under `name` ('/'-separated).
struct KeptFile {
    size_t index = 0;               // into the source database's files
    QString name;
};

struct WriteJob {
    IRandomAccessStreamPtr source;      // none: a new archive
    const Database* sourceDb = nullptr;
    // The password of the source's encrypted data, asked for only when a folder that loses some of
    // its files must be decoded to be compressed again (none: the write fails).
    std::optional<QString> sourcePassword;
    std::function<std::optional<QString>()> askSourcePassword;
    std::vector<KeptFile> kept;         // in source order
    std::vector<NewFile> added;
    WriteOptions options;
    IRandomAccessStreamPtr output;      // empty, writable, seekable
    // Progress in bytes: packed bytes copied, bytes read for compression. Either may throw
    // (a cancel), which stops the write.
    std::function<void(uint64_t)> setTotal;
    std::function<void(uint64_t)> setDone;
    int threads = 0;                    // 0: as many as the machine has
};

// Writes the complete archive: kept folders whose files all stay are copied packed as they are;
// a folder that loses some of its files is decoded and its remaining files compressed again;
// new files go into new folders (solid blocks or one each), compressed in parallel.
void WriteSevenZip(const WriteJob& job);

} // namespace vestrel::sevenzip
