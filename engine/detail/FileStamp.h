#pragma once
// What tells one state of a file on disk from another: the file itself (device and inode), its
// size and the time its content last changed. Writing, truncating or replacing the file gives
// another stamp; renaming it and changing its owner or permissions do not.
#include "platform/storage/IRandomAccessStream.h"

#include <cstdint>
#include <optional>

namespace vestrel::detail {

struct FileStamp {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t size = 0;
    int64_t modifiedNs = 0;

    bool operator==(const FileStamp&) const = default;
};

// The stamp of the regular file behind a stream over a local file (the platform's file streams
// and the engine's own); none for any other stream, or when the file cannot be asked.
std::optional<FileStamp> StampOf(platform::storage::IRandomAccessStream& stream);

} // namespace vestrel::detail
