#pragma once
// Files stored compressed inside ISO 9660 images (zisofs, "paged zlib"): the file's data start
// with a header, then a table of block pointers, then each block compressed on its own with zlib
// (a block of zeros is stored as no bytes at all). Version 1 (mkzftree, xorriso's default) has
// 32-bit pointers; version 2 (xorriso's zisofs2, marked by a Rock Ridge "Z2" entry) has 64-bit
// ones and room for other compressors. libarchive decodes version 1 files that a "ZF" entry marks
// and hands every other one over still compressed; the engine tells those by their header and
// decodes them here.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace vestrel::detail {

struct ZisofsHeader {
    int version = 1;
    uint32_t headerSize = 16;   // bytes before the pointer table
    uint32_t pointerSize = 4;   // bytes of one block pointer
    uint32_t log2BlockSize = 15;
    uint8_t algorithm = 1;      // version 2's compressor: 1 zlib (the only one decoded here)
    uint64_t uncompressedSize = 0;

    uint64_t BlockSize() const { return uint64_t(1) << log2BlockSize; }
    uint64_t Blocks() const { return (uncompressedSize + BlockSize() - 1) >> log2BlockSize; }
};

// The most bytes ParseZisofsHeader looks at.
constexpr size_t ZisofsHeaderBytes = 24;

// The header at the start of a file's data when there is one and it makes sense for a file of
// `storedSize` bytes (its pointer table fits in it).
std::optional<ZisofsHeader> ParseZisofsHeader(const char* data, size_t size, uint64_t storedSize);

// Decodes one file's data as they are read, from its first byte on.
class ZisofsDecoder {
public:
    // Gets each decoded block with its offset in the file; blocks of zeros are not handed over
    // (they are holes). May throw; what it throws ends the decoding.
    using Sink = std::function<void(const char* data, size_t size, uint64_t offset)>;

    ZisofsDecoder(const ZisofsHeader& header, uint64_t storedSize, Sink sink);
    // The next stored bytes. Throws platform::PlatformError (errors::DamagedArchive) on data that
    // cannot be decoded, errors::UnsupportedContent for a compressor other than zlib.
    void Feed(const char* data, size_t size);
    // Throws errors::DamagedArchive unless every block was decoded.
    void Finish();
    const ZisofsHeader& Header() const { return _header; }

private:
    void TakePointers();
    void DecodeBlock();

    ZisofsHeader _header;
    uint64_t _storedSize = 0;
    Sink _sink;
    uint64_t _position = 0; // stored bytes fed so far
    std::vector<char> _table;
    std::vector<uint64_t> _pointers;
    size_t _block = 0;      // the block being gathered
    std::vector<char> _compressed;
    std::vector<char> _plain;
};

} // namespace vestrel::detail
