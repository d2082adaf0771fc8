/*
 * Reads the block headers of RAR volumes directly and collects a name and a folder flag per file
 * header. ScanRarEntries picks the scanner by format and passes one output list through all
 * volumes, so the entry limit covers the whole set. Each scanner starts at the signature and hops
 * from header to header by adding the header and data sizes, without reading the data. Its result
 * tells whether the next volume may be scanned.
 */
#include "engine/detail/RarHeaders.h"

#include "engine/detail/StreamBytes.h"
#include "engine/detail/VolumeStream.h"

#include <QByteArray>
#include <cstring>

namespace vestrel::detail {

namespace {

using platform::storage::IRandomAccessStream;
using platform::storage::IRandomAccessStreamPtr;

// Headers larger than this are not walked (RAR 5 allows 2 MiB; names are at most a few KiB).
constexpr uint64_t MaxHeader = 256 * 1024;

// Reads a little-endian number, so the bytes 34 12 give 0x1234. It does not check the range: the
// caller must know that the bytes are there.
uint64_t Le(const QByteArray& b, qsizetype at, int bytes)
{
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | static_cast<uint8_t>(b.at(at + i));
    return v;
}

// Each byte carries seven bits, lowest group first, and its high bit says that more follow: AC 02
// is 0x2C + (2 << 7) = 300. On success the position is just after the number. It fails when the
// bytes run out or the tenth one still asks for more.
bool Vint(const QByteArray& b, qsizetype& pos, uint64_t& value)
{
    value = 0;
    for (int shift = 0; shift < 64 && pos < b.size(); shift += 7) {
        const auto byte = static_cast<uint8_t>(b.at(pos++));
        value |= static_cast<uint64_t>(byte & 0x7F) << shift;
        if (!(byte & 0x80))
            return true;
    }
    return false;
}

// One volume of the older generation; false when the walk cannot go on.
bool ScanRar4(IRandomAccessStream& s, std::vector<RarEntryHeader>& out, size_t maxEntries)
{
    if (ReadAt(s, 0, 7) != QByteArray("Rar!\x1a\x07\x00", 7))
        return false;
    uint64_t pos = 7;
    while (out.size() < maxEntries) {
        // Seven bytes are common to all blocks; the other four hold the data size when there is
        // one. A final block may be shorter than 11 bytes.
        const QByteArray base = ReadAt(s, pos, 11);
        if (base.size() < 7)
            return false;
        const auto type = static_cast<uint8_t>(base.at(2));
        const auto flags = static_cast<uint16_t>(Le(base, 3, 2));
        const uint64_t size = Le(base, 5, 2);
        // A size below the common seven bytes is impossible, and 0 would leave the walk in the
        // same place.
        if (size < 7)
            return false;
        uint64_t data = 0;
        if (type == 0x73 && (flags & 0x0080))
            return false; // the headers after the main one are encrypted
        if (type == 0x7B)
            return true; // the end of this volume
        if ((flags & 0x8000) && base.size() >= 11)
            data = Le(base, 7, 4);
        if (type == 0x74) {
            const QByteArray h = ReadAt(s, pos, std::min(size, MaxHeader));
            // The fixed part of a file header is 32 bytes, with the name right after it.
            if (h.size() < 32 || static_cast<uint64_t>(h.size()) < size)
                return false;
            const qsizetype nameSize = static_cast<qsizetype>(Le(h, 26, 2));
            qsizetype nameAt = 32;
            if (flags & 0x0100) { // 64-bit sizes
                if (h.size() < 40)
                    return false;
                // These are the high 32 bits of the packed size: low part 0x10 and high part 1
                // make 0x100000010. Without them the next header would be looked for inside the
                // data.
                data |= Le(h, 32, 4) << 32;
                nameAt = 40;
            }
            if (nameAt + nameSize > h.size())
                return false;
            if (!(flags & 0x0001)) {
                QByteArray name = h.mid(nameAt, nameSize);
                if (const qsizetype zero = name.indexOf('\0'); zero >= 0)
                    name.truncate(zero); // the plain part of a plain-and-Unicode name
                // All three bits must be set to mean a folder; 0x00C0 alone, for example, does
                // not.
                out.push_back({QString::fromUtf8(name), (flags & 0x00E0) == 0x00E0});
            }
        }
        pos += size + data;
    }
    return true;
}

// One volume of the newer generation; false when the walk cannot go on.
bool ScanRar5(IRandomAccessStream& s, std::vector<RarEntryHeader>& out, size_t maxEntries)
{
    if (ReadAt(s, 0, 8) != QByteArray("Rar!\x1a\x07\x01\x00", 8))
        return false;
    uint64_t pos = 8;
    while (out.size() < maxEntries) {
        // Four bytes of checksum, then a size of at most ten bytes.
        const QByteArray start = ReadAt(s, pos, 4 + 10);
        qsizetype at = 4;
        uint64_t headerSize = 0;
        if (start.size() < 5 || !Vint(start, at, headerSize) || headerSize == 0 || headerSize > MaxHeader)
            return false;
        // The header size counts from the byte after the size field itself. With the block at 8
        // and a one-byte size, the header starts at 13; a size of 20 and 500 bytes of data put the
        // next block at 533.
        const uint64_t headerStart = pos + static_cast<uint64_t>(at);
        const QByteArray h = ReadAt(s, headerStart, headerSize);
        if (static_cast<uint64_t>(h.size()) < headerSize)
            return false;
        qsizetype p = 0;
        uint64_t type = 0, flags = 0, extra = 0, data = 0;
        if (!Vint(h, p, type) || !Vint(h, p, flags))
            return false;
        // The extra area lies inside the header, so its length is not added to the position; it is
        // read only to reach the data size behind it.
        if ((flags & 0x0001) && !Vint(h, p, extra))
            return false;
        if ((flags & 0x0002) && !Vint(h, p, data))
            return false;
        if (type == 4)
            return false; // everything after it is encrypted
        if (type == 5)
            return true;
        if (type == 2) {
            uint64_t fileFlags = 0, unpacked = 0, attributes = 0, compression = 0, host = 0, nameSize = 0;
            if (!Vint(h, p, fileFlags) || !Vint(h, p, unpacked) || !Vint(h, p, attributes))
                return false;
            // This optional field and the next are four bytes each. If they lead past the end of
            // the header, the next number fails to read.
            if (fileFlags & 0x0002)
                p += 4;
            if (fileFlags & 0x0004)
                p += 4;
            if (!Vint(h, p, compression) || !Vint(h, p, host) || !Vint(h, p, nameSize))
                return false;
            if (p + static_cast<qsizetype>(nameSize) > h.size())
                return false;
            if (!(flags & 0x0008))
                out.push_back({QString::fromUtf8(h.mid(p, static_cast<qsizetype>(nameSize))), (fileFlags & 0x0001) != 0});
        }
        pos = headerStart + headerSize + data;
    }
    return true;
}

} // namespace

std::vector<RarEntryHeader> ScanRarEntries(const ArchiveSource& source, size_t maxEntries)
{
    std::vector<RarEntryHeader> out;
    try {
        std::vector<IRandomAccessStreamPtr> volumes;
        for (const auto& v : source.volumes)
            volumes.push_back(v->CloneStream());
        // Volumes that were simply cut apart are joined first, as a header may cross a cut. Native
        // volumes are scanned one by one, each with its own signature.
        if (source.join == VolumeJoin::Single && volumes.size() > 1)
            volumes = {std::make_shared<VolumeStream>(std::move(volumes))};
        for (const auto& v : volumes) {
            const bool more = source.format == FormatId::Rar5 ? ScanRar5(*v, out, maxEntries) : ScanRar4(*v, out, maxEntries);
            // Going on after a gap would put later entries out of step with the order in which
            // libarchive returns them.
            if (!more)
                break;
        }
    } catch (...) {
        // A stream that fails here fails the reading itself too; what was found is kept.
    }
    return out;
}

} // namespace vestrel::detail
