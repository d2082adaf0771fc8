/*
 * Takes the stamp by asking the system about the stream's open descriptor rather than a path, so
 * the answer belongs to the very file being read, even when its name has since passed to another.
 */
#include "engine/detail/FileStamp.h"

#include "engine/update/FileStream.h"
#include "platform/foundation/Error.h"
#include "platform/storage/FileRandomAccessStream.h"

#include <sys/stat.h>

namespace vestrel::detail {

std::optional<FileStamp> StampOf(platform::storage::IRandomAccessStream& stream)
{
    int fd = -1;
    try {
        if (auto* file = dynamic_cast<platform::storage::FileRandomAccessStream*>(&stream))
            fd = file->Descriptor();
        else if (auto* own = dynamic_cast<update::FileStream*>(&stream))
            fd = own->Descriptor();
    } catch (const platform::PlatformError&) {
        return std::nullopt; // closed
    }
    struct stat st {};
    // fd is still -1 here when the stream is of neither type.
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    FileStamp s;
    s.device = static_cast<uint64_t>(st.st_dev);
    s.inode = static_cast<uint64_t>(st.st_ino);
    s.size = static_cast<uint64_t>(st.st_size);
    // One count of nanoseconds: 2 s and 5 ns give 2'000'000'005.
    s.modifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    return s;
}

} // namespace vestrel::detail
