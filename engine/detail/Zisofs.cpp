/*
 * Recognises zisofs data by its header and decodes it as a stream, in pieces of whatever size the
 * caller has. ParseZisofsHeader checks the header against the stored size, and its result sets up
 * a ZisofsDecoder. Feed then takes the stored bytes from the very first one, header included,
 * collects the pointer table, gathers one compressed block at a time and passes the decoded blocks
 * to the sink in file order. Finish must follow the last Feed, as only it notices data that stop
 * too soon.
 */
#include "engine/detail/Zisofs.h"

#include "engine/Errors.h"
#include "platform/foundation/Error.h"

#include <QString>
#include <algorithm>
#include <cstring>
#include <zlib.h>

namespace vestrel::detail {

namespace {

using platform::PlatformError;

constexpr unsigned char Magic1[8] = {0x37, 0xE4, 0x53, 0x96, 0xC9, 0xDB, 0xD6, 0x07};
constexpr unsigned char Magic2[8] = {0xEF, 0x22, 0x55, 0xA1, 0xBC, 0x1B, 0x95, 0xA0};

// Little-endian: starts at the last byte, so 10 80 00 00 (hex) gives 0x8010.
uint64_t Le(const char* p, int bytes)
{
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(p[i]);
    return v;
}

[[noreturn]] void Damaged(const char* what)
{
    throw PlatformError(errors::DamagedArchive, QStringLiteral("The compressed file inside the image is damaged: %1.").arg(QLatin1String(what)));
}

} // namespace

std::optional<ZisofsHeader> ParseZisofsHeader(const char* data, size_t size, uint64_t storedSize)
{
    ZisofsHeader h;
    if (size >= 16 && std::memcmp(data, Magic1, 8) == 0) {
        h.version = 1;
        h.uncompressedSize = Le(data + 8, 4);
        // Stored in units of four bytes: a 4 here means the 16 bytes required below.
        h.headerSize = static_cast<unsigned char>(data[12]) * 4u;
        h.log2BlockSize = static_cast<unsigned char>(data[13]);
        h.pointerSize = 4;
        if (h.headerSize != 16 || h.log2BlockSize < 15 || h.log2BlockSize > 17)
            return std::nullopt;
    } else if (size >= 24 && std::memcmp(data, Magic2, 8) == 0) {
        h.version = 2;
        h.headerSize = static_cast<unsigned char>(data[9]) * 4u;
        h.algorithm = static_cast<uint8_t>(data[10]);
        h.log2BlockSize = static_cast<unsigned char>(data[11]);
        h.uncompressedSize = Le(data + 12, 8);
        h.pointerSize = 8;
        // Methods 2 to 5 pass here and are refused by the decoder's constructor, so an unsupported
        // method is told apart from data without a valid header.
        if (h.headerSize != 24 || h.algorithm < 1 || h.algorithm > 5 || h.log2BlockSize < 15 || h.log2BlockSize > 20)
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    // The pointer table (one more pointer than blocks) must fit in the stored bytes.
    const uint64_t blocks = h.Blocks();
    // Comparing by division first keeps the multiplication below from overflowing on a huge
    // claimed size. For 100,000 bytes in 32 KiB blocks there are 4 blocks and 5 pointers; with
    // version 1 that needs 16 + 20 = 36 stored bytes.
    if (blocks >= storedSize / h.pointerSize)
        return std::nullopt;
    if (h.headerSize + (blocks + 1) * h.pointerSize > storedSize)
        return std::nullopt;
    return h;
}

ZisofsDecoder::ZisofsDecoder(const ZisofsHeader& header, uint64_t storedSize, Sink sink)
    : _header(header), _storedSize(storedSize), _sink(std::move(sink))
{
    if (_header.version == 2 && _header.algorithm != 1)
        throw PlatformError(errors::UnsupportedContent,
                            QStringLiteral("The file inside the image is compressed with a zisofs method that is not supported (%1).")
                                .arg(_header.algorithm));
    // The pointer table grows only with the bytes that really come: a header may claim anything.
}

void ZisofsDecoder::Feed(const char* data, size_t size)
{
    while (size > 0) {
        size_t take = size;
        // The header was parsed before construction, so its bytes are only counted.
        if (_position < _header.headerSize) {
            take = static_cast<size_t>(std::min<uint64_t>(size, _header.headerSize - _position));
        } else if (_pointers.empty()) {
            // There is at least one pointer even for an empty file, so an empty _pointers means
            // the table is not complete yet.
            const size_t tableSize = static_cast<size_t>((_header.Blocks() + 1) * _header.pointerSize);
            take = std::min(size, tableSize - _table.size());
            _table.insert(_table.end(), data, data + take);
            if (_table.size() == tableSize)
                TakePointers();
        } else if (_block < _header.Blocks()) {
            const uint64_t start = _pointers[_block];
            const uint64_t end = _pointers[_block + 1];
            if (_position < start) {
                take = static_cast<size_t>(std::min<uint64_t>(size, start - _position)); // a gap before the block
            } else {
                take = static_cast<size_t>(std::min<uint64_t>(size, end - _position));
                _compressed.insert(_compressed.end(), data, data + take);
            }
        }
        // (after the last block: padding, passed over)
        _position += take;
        data += take;
        size -= take;
        // One step can complete several blocks, as holes have equal start and end pointers: with
        // pointers 36, 36, 80, block 0 is done as soon as the table ends at 36. Leaving a finished
        // block current would make take 0 above, and the loop would not advance.
        while (!_pointers.empty() && _block < _header.Blocks() && _pointers[_block] <= _position && _pointers[_block + 1] <= _position)
            DecodeBlock();
    }
}

void ZisofsDecoder::TakePointers()
{
    const uint64_t count = _header.Blocks() + 1;
    _pointers.resize(static_cast<size_t>(count));
    for (uint64_t i = 0; i < count; ++i)
        _pointers[static_cast<size_t>(i)] = Le(_table.data() + i * _header.pointerSize, static_cast<int>(_header.pointerSize));
    // With the ordering check below, bounding the first and last pointers bounds all of them.
    if (_pointers.front() < _header.headerSize + count * _header.pointerSize || _pointers.back() > _storedSize)
        Damaged("its block pointers point outside the file");
    // A compressed block never needs much more room than the block itself.
    const uint64_t most = 2 * _header.BlockSize() + 1024;
    // Order is tested before the subtraction, which would wrap otherwise. The limit also caps what
    // _compressed can hold: 66,560 bytes for 32 KiB blocks.
    for (size_t i = 0; i + 1 < _pointers.size(); ++i) {
        if (_pointers[i + 1] < _pointers[i] || _pointers[i + 1] - _pointers[i] > most)
            Damaged("its block pointers are out of order");
    }
    _table.clear();
    _table.shrink_to_fit();
}

void ZisofsDecoder::DecodeBlock()
{
    const uint64_t offset = static_cast<uint64_t>(_block) << _header.log2BlockSize;
    // The last block may be short: of 100,000 bytes in 32 KiB blocks, block 3 starts at 98,304 and
    // holds 1,696.
    const uint64_t expected = std::min<uint64_t>(_header.BlockSize(), _header.uncompressedSize - offset);
    // Advanced before the early return, so that holes count as decoded for Finish.
    ++_block;
    if (_compressed.empty())
        return; // a block of zeros: a hole
    _plain.resize(static_cast<size_t>(_header.BlockSize()));
    // Room available on the way in, bytes written on the way out. A block that inflates beyond the
    // block size makes uncompress fail.
    uLongf produced = static_cast<uLongf>(_plain.size());
    const int rc = ::uncompress(reinterpret_cast<Bytef*>(_plain.data()), &produced,
                                reinterpret_cast<const Bytef*>(_compressed.data()), static_cast<uLong>(_compressed.size()));
    _compressed.clear();
    if (rc != Z_OK || produced != expected)
        Damaged("a block does not decompress");
    // The buffer is reused for the next block, so the sink must copy whatever it keeps.
    _sink(_plain.data(), static_cast<size_t>(produced), offset);
}

// Padding after the last block is not required. The test for an empty table also catches a file of
// no blocks whose table did not fully arrive.
void ZisofsDecoder::Finish()
{
    if (_pointers.empty() || _block < _header.Blocks())
        Damaged("it ends early");
}

} // namespace vestrel::detail
