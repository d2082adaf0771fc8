/*
 * Walks the folder tree of an ISO 9660 image with a queue instead of recursion.
 * CheckIso9660Structure goes through the volume descriptors and gives the root of each primary or
 * supplementary one to its own Walk. ReadSkip has to run before Tree, because Tree adds the skip
 * it finds when it locates system use areas. Tree then hands the records to SystemUse, which
 * follows their continuation areas. Loops and exceeded limits leave through Refuse, while damaged
 * parts merely end the walk of that part.
 */
#include "engine/detail/IsoCheck.h"

#include "engine/Errors.h"
#include "engine/detail/StreamBytes.h"
#include "platform/foundation/Error.h"

#include <QByteArray>
#include <deque>
#include <unordered_set>

namespace vestrel::detail {

namespace {

using platform::PlatformError;
using platform::storage::IRandomAccessStream;

constexpr uint64_t SectorSize = 2048;
constexpr int MaxDescriptors = 64;
constexpr uint64_t MaxDirectoryBytes = 256ull * 1024 * 1024; // all directory extents together
constexpr uint64_t MaxRecords = 20'000'000;
constexpr uint64_t MaxContinuations = 1'000'000;

// Gives 0 when fewer than four bytes are left, so a short buffer is never read past its end. The
// top byte is widened to unsigned before the shift, since a promoted int could overflow there.
uint32_t Le32(const QByteArray& b, qsizetype at)
{
    if (at + 4 > b.size())
        return 0;
    const auto* p = reinterpret_cast<const uint8_t*>(b.constData() + at);
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

[[noreturn]] void Refuse(const QString& why)
{
    throw PlatformError(errors::UnsupportedContent,
                        QStringLiteral("The folder structure of this disc image cannot be read safely: %1.").arg(why));
}

class Walk {
public:
    Walk(IRandomAccessStream& s, uint64_t blockSize) : _s(s), _blockSize(blockSize), _size(s.Size()) {}

    void Tree(uint32_t rootExtent, uint32_t rootLength)
    {
        // Holds the extents queued so far, the root included, so a child that points back at the
        // root is refused too.
        std::unordered_set<uint64_t> folders;
        std::deque<std::pair<uint32_t, uint32_t>> pending{{rootExtent, rootLength}};
        folders.insert(rootExtent);
        while (!pending.empty()) {
            const auto [extent, length] = pending.front();
            pending.pop_front();
            // Widened before multiplying: extent 3,000,000 with 2048-byte blocks starts at
            // 6,144,000,000, which does not fit 32 bits.
            const uint64_t start = static_cast<uint64_t>(extent) * _blockSize;
            if (start >= _size || length == 0)
                continue; // damage: libarchive says so
            // Counts the stated length, and does so before the read, so an absurd length is
            // refused before memory is taken for it.
            _directoryBytes += length;
            if (_directoryBytes > MaxDirectoryBytes)
                Refuse(QStringLiteral("its folders take more than %1 MiB").arg(MaxDirectoryBytes >> 20));
            const QByteArray dir = ReadAt(_s, start, length);
            qsizetype pos = 0;
            while (pos < dir.size()) {
                const int len = static_cast<uint8_t>(dir.at(pos));
                // From position 2000 the walk goes on at 2048, and from 2048 at 4096, so the
                // position grows even across empty sectors.
                if (len == 0) {
                    // No record starts in the rest of this sector.
                    pos = static_cast<qsizetype>((static_cast<uint64_t>(pos) / SectorSize + 1) * SectorSize);
                    continue;
                }
                // 34 bytes are the fixed 33 plus one byte of name, which keeps the reads at 25, 32
                // and 33 below in range.
                if (len < 34 || pos + len > dir.size())
                    break;
                if (++_records > MaxRecords)
                    Refuse(QStringLiteral("it has more than %1 entries").arg(MaxRecords));
                const QByteArray record = dir.mid(pos, len);
                pos += len;
                const uint8_t flags = static_cast<uint8_t>(record.at(25));
                const int nameLength = static_cast<uint8_t>(record.at(32));
                const bool self = nameLength == 1 && (record.at(33) == 0 || record.at(33) == 1); // "." or ".."
                // The name is padded so that the system use area starts at an even offset: a name
                // of 1 byte gives 34, names of 4 and 5 bytes both give 38.
                qsizetype su = 33 + nameLength + ((nameLength % 2 == 0) ? 1 : 0);
                if (_suSkip && !self)
                    su += _suSkip;
                // Done before files and "." records are passed over, since their system use areas
                // can start a continuation chain as well.
                SystemUse(record, su);
                if (self || !(flags & 0x02))
                    continue;
                const uint32_t childExtent = Le32(record, 2);
                // Each extent is queued at most once, which is what makes the loop over pending
                // folders end.
                if (!folders.insert(childExtent).second)
                    Refuse(QStringLiteral("a folder is reached more than once"));
                pending.emplace_back(childExtent, Le32(record, 10));
            }
        }
    }

    // The root's "." record tells (SUSP "SP") how many bytes to skip before every system use area.
    void ReadSkip(uint32_t rootExtent)
    {
        // A record's length is a single byte, so 255 bytes cover the longest one.
        const QByteArray first = ReadAt(_s, static_cast<uint64_t>(rootExtent) * _blockSize, 255);
        if (first.size() < 34)
            return;
        const int len = static_cast<uint8_t>(first.at(0));
        const int nameLength = static_cast<uint8_t>(first.at(32));
        const qsizetype su = 33 + nameLength + ((nameLength % 2 == 0) ? 1 : 0);
        // With the one-byte name of ".", the entry starts at 34 and its skip count is at 40, so
        // the record must be at least 41 bytes long. Without a matching entry the skip stays 0.
        if (len <= first.size() && su + 7 <= len && first.at(su) == 'S' && first.at(su + 1) == 'P')
            _suSkip = static_cast<uint8_t>(first.at(su + 6));
    }

private:
    // Follows the system use entries of one record and the chain of continuation areas after it.
    void SystemUse(const QByteArray& area, qsizetype from)
    {
        std::unordered_set<uint64_t> chain; // continuation areas of this record, by position
        QByteArray current = area;
        qsizetype pos = from;
        for (;;) {
            bool continued = false;
            uint64_t next = 0, nextLength = 0;
            while (pos + 4 <= current.size()) {
                const int len = static_cast<uint8_t>(current.at(pos + 2));
                // An entry shorter than its own four-byte header ends the area; a length of 0
                // would keep the position still forever.
                if (len < 4 || pos + len > current.size())
                    break;
                // Leaves only the inner loop: a continuation noted earlier in this area is still
                // followed.
                if (current.at(pos) == 'S' && current.at(pos + 1) == 'T')
                    break;
                if (current.at(pos) == 'C' && current.at(pos + 1) == 'E' && len >= 28) {
                    // Block 20 and offset 100 with 2048-byte blocks give 20 * 2048 + 100 = 41060.
                    // If an area holds several such entries, the last one counts.
                    next = static_cast<uint64_t>(Le32(current, pos + 4)) * _blockSize + Le32(current, pos + 12);
                    nextLength = Le32(current, pos + 20);
                    continued = true;
                }
                pos += len;
            }
            if (!continued || nextLength == 0 || next >= _size)
                return;
            // The set belongs to one record, so different records may share an area; the count
            // below limits the total over all records of the walk.
            if (!chain.insert(next).second)
                Refuse(QStringLiteral("its continuation areas point back at themselves"));
            if (++_continuations > MaxContinuations)
                Refuse(QStringLiteral("it has more than %1 continuation areas").arg(MaxContinuations));
            // At most one block is read whatever length is stated, which bounds the memory per
            // step.
            current = ReadAt(_s, next, std::min<uint64_t>(nextLength, _blockSize));
            pos = 0;
        }
    }

    IRandomAccessStream& _s;
    uint64_t _blockSize;
    uint64_t _size;
    uint64_t _directoryBytes = 0;
    uint64_t _records = 0;
    uint64_t _continuations = 0;
    int _suSkip = 0;
};

} // namespace

bool LooksLikeIso9660(IRandomAccessStream& stream)
{
    try {
        const uint64_t keep = stream.Position();
        // Byte 32769: the identifier comes after the descriptor's type byte.
        const QByteArray id = ReadAt(stream, 16 * SectorSize + 1, 5);
        stream.Seek(keep);
        return id == "CD001";
    } catch (...) {
        return false;
    }
}

void CheckIso9660Structure(IRandomAccessStream& stream)
{
    const uint64_t keep = stream.Position();
    for (int i = 0; i < MaxDescriptors; ++i) {
        const QByteArray d = ReadAt(stream, (16 + static_cast<uint64_t>(i)) * SectorSize, SectorSize);
        // The root record takes bytes 156 to 189, so 190 bytes are needed to read it whole.
        if (d.size() < 190 || d.mid(1, 5) != "CD001")
            break;
        const auto type = static_cast<uint8_t>(d.at(0));
        if (type == 255)
            break;
        if (type != 1 && type != 2)
            continue; // boot records and partitions hold no folders
        uint64_t blockSize = static_cast<uint8_t>(d.at(128)) | (static_cast<uint8_t>(d.at(129)) << 8);
        // Another value would put every extent at a wrong place, so the usual sector size is used
        // instead.
        if (blockSize != 512 && blockSize != 1024 && blockSize != 2048)
            blockSize = SectorSize;
        const QByteArray root = d.mid(156, 34);
        Walk walk(stream, blockSize);
        walk.ReadSkip(Le32(root, 2));
        walk.Tree(Le32(root, 2), Le32(root, 10));
    }
    stream.Seek(keep);
}

} // namespace vestrel::detail
