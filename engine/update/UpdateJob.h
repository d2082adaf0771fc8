#pragma once
// What an update writes, independent of the entry tree: the source archive (none for a new one),
// what becomes of each of its entries, the new entries, the options and where the new archive
// goes. `WriteArchive` carries it out for every writable format.
#include "engine/CompressionOptions.h"
#include "platform/storage/IRandomAccessStream.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace vestrel::update {

using platform::storage::IRandomAccessStreamPtr;

enum class Container { Zip, SevenZip, Tar, Raw };
enum class Filter { None, Gzip, Bzip2, Xz };

struct WriteFormat {
    Container container = Container::Zip;
    Filter filter = Filter::None;
    bool operator==(const WriteFormat&) const = default;
};

// The writable format named by a file name's extension ("a.tar.gz", "b.tgz", "c.7z" ...); none
// when the name names no writable format.
std::optional<WriteFormat> WriteFormatFromFileName(const QString& fileName);

// One entry of the source archive as the updater meets it.
struct SourceEntry {
    size_t index = 0;      // position in the order the updater reads the archive
    QString name;          // the stored name, '/'-separated, without a folder's trailing '/'
    bool isFolder = false;
    uint64_t size = 0;
};

// What becomes of a source entry: none drops it; a name keeps it under that name ('/'-separated;
// the same name keeps it as it is).
using KeepFunction = std::function<std::optional<QString>(const SourceEntry&)>;

struct NewEntry {
    QString name;          // '/'-separated, no leading separator
    bool isFolder = false;
    uint64_t size = 0;     // expected length; the data read decides
    QDateTime modified;    // invalid: now
    QDateTime accessed;
    QDateTime created;
    // Opens the content when it is about to be read; the stream is closed right after. A null
    // stream fails the update (the file could not be read).
    std::function<IRandomAccessStreamPtr()> open;
};

struct WriteSettings {
    CompressionMethod method = CompressionMethod::Undefined;
    CompressionLevel level = CompressionLevel::Undefined;
    bool encrypt = false;
    EncryptionMethod encryptMethod = EncryptionMethod::Undefined;
    QString password;
    bool solid = false;
    bool encryptHeader = false; // 7z: the names are encrypted too (with `password`)
};

struct UpdateJob {
    WriteFormat format;
    IRandomAccessStreamPtr source;   // none: a new archive
    KeepFunction keep;               // none: keep everything as it is
    std::vector<NewEntry> added;     // written after the kept entries
    WriteSettings settings;
    // 7z: the password of the source's encrypted names (known from the open), and a way to ask
    // for the password of its encrypted data when a solid block must be decoded.
    std::optional<QString> sourcePassword;
    std::function<std::optional<QString>()> askSourcePassword;
    IRandomAccessStreamPtr output;   // empty, writable
    // Progress in bytes; either may throw (OperationCanceledException stops the write).
    std::function<void(uint64_t)> setTotal;
    std::function<void(uint64_t)> setDone;
};

// Writes the complete new archive into job.output. Throws platform::PlatformError (with
// errors::DamagedArchive, errors::UnsupportedContent or an I/O code) when it cannot, and
// platform::OperationCanceledException when a progress call cancelled it. The output then holds
// no usable archive.
void WriteArchive(const UpdateJob& job);

} // namespace vestrel::update
