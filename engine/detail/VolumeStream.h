#pragma once
// A read-only stream over the parts of a split set ("name.001", "name.002", ...): the parts are
// consecutive pieces of one archive, so reading them one after the other gives the archive.
#include "platform/storage/IRandomAccessStream.h"

#include <vector>

namespace vestrel::detail {

class VolumeStream final : public platform::storage::IRandomAccessStream {
public:
    explicit VolumeStream(std::vector<platform::storage::IRandomAccessStreamPtr> parts);

    uint64_t Size() const override { return _total; }
    void Size(uint64_t value) override;
    uint64_t Position() const override { return _position; }
    void Seek(uint64_t position) override;
    bool CanRead() const override { return true; }
    bool CanWrite() const override { return false; }
    size_t Read(void* buffer, size_t count) override;
    void Write(const void* buffer, size_t count) override;
    void Flush() override {}
    platform::storage::IRandomAccessStreamPtr CloneStream() override;
    void Close() override;

private:
    std::vector<platform::storage::IRandomAccessStreamPtr> _parts;
    std::vector<uint64_t> _starts; // offset of each part in the whole
    uint64_t _total = 0;
    uint64_t _position = 0;
};

// How the volumes of a set are named after the first one.
enum class VolumeNaming {
    None,
    Split,       // name.001, name.002 ...
    RarParts,    // name.part1.rar, name.part2.rar ... (digit width kept)
    RarOldStyle, // name.rar, name.r00, name.r01 ... name.r99, name.s00 ...
};

// What the first bytes of a RAR file say.
struct RarHeaderInfo {
    bool isRar = false;
    bool isVolume = false;         // part of a multi-volume set
    bool headersEncrypted = false; // names are encrypted (-hp)
};
RarHeaderInfo ReadRarHeader(platform::storage::IRandomAccessStream& stream);

// The naming of the set `fileName` starts, given what its RAR header says (none when not RAR).
VolumeNaming DetectVolumeNaming(const QString& fileName, const RarHeaderInfo& rar);
// The file name of volume `index` (0 is `fileName` itself); empty when the naming has no such volume.
QString VolumeName(VolumeNaming naming, const QString& fileName, int index);

} // namespace vestrel::detail
