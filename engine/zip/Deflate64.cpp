/*
 * Decodes one Deflate64 stream, which has deflate's block structure but a 64 KB window and longer
 * matches. Run takes block after block, and each kind delivers its bytes through Put into a
 * circular window that is both the history for back-references and the output buffer for Flush.
 * Input is drawn through Bits and NextByte as needed. Damage throws Deflate64Error, by which time
 * earlier output may already have gone to `write`.
 */
#include "engine/zip/Deflate64.h"

#include <array>
#include <vector>

namespace vestrel::zip {

namespace {

// Has to be a power of two, because positions are reduced with `& (Window - 1)`, and has to cover
// the largest distance, 49153 + 16383 = 65536.
constexpr size_t Window = 65536;
constexpr int MaxBits = 15;

// Indexed by symbol - 257: symbol 270 has base 23 and 2 extra bits, so 23 to 26. The last entry
// differs from plain deflate, with base 3 and 16 extra bits for lengths up to 65538.
constexpr uint16_t LengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                     31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 3};
constexpr uint8_t LengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
constexpr uint32_t DistanceBase[32] = {1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
                                       49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
                                       2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr uint8_t DistanceExtra[32] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};

[[noreturn]] void Broken(const char* what)
{
    throw Deflate64Error(std::string("Deflate64 data are damaged: ") + what);
}

// A canonical Huffman code: the number of codes of each length and the symbols in code order.
struct Huffman {
    // Indexed by code length; slot 0 counts the symbols that have no code.
    std::array<uint16_t, MaxBits + 1> count{};
    std::vector<uint16_t> symbol;

    // False when the lengths over-subscribe the code (an incomplete code is allowed: deflate
    // permits one with a single distance code).
    bool Build(const uint8_t* lengths, size_t n)
    {
        count.fill(0);
        for (size_t i = 0; i < n; ++i)
            ++count[lengths[i]];
        // A table without codes is accepted, as a block of literals needs no distances. Decoding
        // with it finds no match and throws.
        if (count[0] == n) {
            symbol.clear();
            return true;
        }
        // `left` is the number of codes still free at this length. Lengths 1, 2, 2 leave 1, then 2
        // - 2 = 0; lengths 1, 1, 1 give 2 - 3 = -1 and are refused.
        int left = 1;
        for (int len = 1; len <= MaxBits; ++len) {
            left <<= 1;
            left -= count[len];
            if (left < 0)
                return false;
        }
        // offs[len] is where the symbols of that length start. Lengths 2, 1, 2 for symbols 0 to 2
        // give the order 1, 0, 2.
        std::array<uint16_t, MaxBits + 2> offs{};
        for (int len = 1; len < MaxBits; ++len)
            offs[len + 1] = static_cast<uint16_t>(offs[len] + count[len]);
        symbol.assign(n, 0);
        for (size_t i = 0; i < n; ++i)
            if (lengths[i])
                symbol[offs[lengths[i]]++] = static_cast<uint16_t>(i);
        return true;
    }
};

class Inflater {
public:
    Inflater(const std::function<size_t(uint8_t*, size_t)>& read, const std::function<void(const uint8_t*, size_t)>& write,
             uint64_t limit)
        : _read(read), _write(write), _limit(limit), _window(Window), _in(64 * 1024)
    {
    }

    void Run()
    {
        bool last = false;
        while (!last) {
            last = Bits(1) != 0;
            switch (Bits(2)) {
            case 0: Stored(); break;
            case 1: Fixed(); break;
            case 2: Dynamic(); break;
            default: Broken("a block of an unknown type");
            }
        }
        // Hands over what has gathered since the window last filled.
        Flush();
    }

private:
    uint8_t NextByte()
    {
        if (_inPos == _inHave) {
            _inHave = _read(_in.data(), _in.size());
            _inPos = 0;
            if (_inHave == 0)
                Broken("the data end early");
        }
        return _in[_inPos++];
    }
    uint32_t Bits(int need)
    {
        // New bytes go above the waiting bits, as deflate packs from the lowest bit up. Bytes are
        // fetched only on demand, so fewer than 8 bits are left after a call. A need of 0 reads
        // nothing.
        while (_bitCount < need) {
            _bitBuffer |= uint64_t(NextByte()) << _bitCount;
            _bitCount += 8;
        }
        const uint32_t v = static_cast<uint32_t>(_bitBuffer & ((uint64_t(1) << need) - 1));
        _bitBuffer >>= need;
        _bitCount -= need;
        return v;
    }
    int Decode(const Huffman& h)
    {
        // `first` is the lowest code of the current length and `index` the place of its symbol.
        // With the order 1, 0, 2 and lengths 1, 2, 2, the bits 1, 0 fail at length 1, then give
        // code 2 with first 2 and index 1, so symbol[1] = 0.
        int code = 0, first = 0, index = 0;
        for (int len = 1; len <= MaxBits; ++len) {
            code |= static_cast<int>(Bits(1));
            const int count = h.count[len];
            if (code - count < first)
                return h.symbol[static_cast<size_t>(index + (code - first))];
            index += count;
            first += count;
            first <<= 1;
            code <<= 1;
        }
        Broken("a code that is not in its table");
    }
    void Put(uint8_t b)
    {
        _window[_pos++ & (Window - 1)] = b;
        ++_total;
        // Checked before the flush, so a byte beyond the limit never reaches `write`.
        if (_total > _limit)
            Broken("they decode to more than the entry's size");
        if ((_pos & (Window - 1)) == 0)
            Flush();
    }
    // The bytes not yet handed over never wrap around the window: it is flushed whenever it fills.
    void Flush()
    {
        const uint64_t count = _pos - _flushed;
        if (count)
            _write(_window.data() + (_flushed & (Window - 1)), static_cast<size_t>(count));
        _flushed = _pos;
    }
    void Stored()
    {
        // Drops at most 7 padding bits, since Bits never holds a whole unread byte.
        _bitBuffer = 0;
        _bitCount = 0; // to the byte boundary
        const uint32_t len = NextByte() | (uint32_t(NextByte()) << 8);
        const uint32_t nlen = NextByte() | (uint32_t(NextByte()) << 8);
        if (len != (~nlen & 0xFFFF))
            Broken("a stored block's length check fails");
        for (uint32_t i = 0; i < len; ++i)
            Put(NextByte());
    }
    void Codes(const Huffman& lit, const Huffman& dist)
    {
        for (;;) {
            int symbol = Decode(lit);
            if (symbol < 256) {
                Put(static_cast<uint8_t>(symbol));
                continue;
            }
            if (symbol == 256)
                return;
            symbol -= 257;
            // The fixed code also has symbols 286 and 287, which stand for no length.
            if (symbol >= 29)
                Broken("a length code out of range");
            const uint32_t length = LengthBase[symbol] + Bits(LengthExtra[symbol]);
            const int d = Decode(dist);
            if (d >= 32)
                Broken("a distance code out of range");
            const uint32_t distance = DistanceBase[d] + Bits(DistanceExtra[d]);
            if (distance > _total || distance > Window)
                Broken("a distance reaches before the start");
            // Goes byte by byte because source and target may overlap: distance 1 and length 5
            // repeat the last byte five times. At distance 65536 each byte is read from the very
            // slot Put then overwrites.
            for (uint32_t i = 0; i < length; ++i)
                Put(_window[(_pos - distance) & (Window - 1)]);
        }
    }
    void Fixed()
    {
        // Built on first use and kept for later fixed blocks of the stream.
        if (!_fixedBuilt) {
            uint8_t lengths[288];
            for (int i = 0; i < 144; ++i)
                lengths[i] = 8;
            for (int i = 144; i < 256; ++i)
                lengths[i] = 9;
            for (int i = 256; i < 280; ++i)
                lengths[i] = 7;
            for (int i = 280; i < 288; ++i)
                lengths[i] = 8;
            _fixedLit.Build(lengths, 288);
            uint8_t d[32];
            for (auto& v : d)
                v = 5;
            _fixedDist.Build(d, 32);
            _fixedBuilt = true;
        }
        Codes(_fixedLit, _fixedDist);
    }
    void Dynamic()
    {
        static constexpr uint8_t Order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
        const uint32_t nlen = Bits(5) + 257;
        const uint32_t ndist = Bits(5) + 1;
        const uint32_t ncode = Bits(4) + 4;
        if (nlen > 286 + 2)
            Broken("too many length codes");
        uint8_t lengths[288 + 32] = {};
        // Lengths that are not sent stay 0, so those symbols get no code.
        for (uint32_t i = 0; i < ncode; ++i)
            lengths[Order[i]] = static_cast<uint8_t>(Bits(3));
        Huffman lencode;
        if (!lencode.Build(lengths, 19))
            Broken("the code lengths' code is invalid");
        // Both lists are read as one, so a repeat may run from the literal lengths into the
        // distance lengths. The 19 slots borrowed above are all overwritten, as there are at least
        // 258 lengths.
        uint32_t index = 0;
        while (index < nlen + ndist) {
            int symbol = Decode(lencode);
            if (symbol < 16) {
                lengths[index++] = static_cast<uint8_t>(symbol);
                continue;
            }
            uint8_t value = 0;
            uint32_t repeat;
            if (symbol == 16) {
                if (index == 0)
                    Broken("a repeat with nothing before it");
                value = lengths[index - 1];
                repeat = 3 + Bits(2);
            } else if (symbol == 17) {
                repeat = 3 + Bits(3);
            } else {
                repeat = 11 + Bits(7);
            }
            // Checked before writing, since a repeat of up to 138 could run past the array.
            if (index + repeat > nlen + ndist)
                Broken("too many code lengths");
            while (repeat--)
                lengths[index++] = value;
        }
        // Symbol 256 is the only normal way out of Codes.
        if (lengths[256] == 0)
            Broken("no end-of-block code");
        Huffman lit, dist;
        if (!lit.Build(lengths, nlen) || !dist.Build(lengths + nlen, ndist))
            Broken("a code table is invalid");
        Codes(lit, dist);
    }

    // Refers to the caller's functions, which have to outlive the Inflater.
    const std::function<size_t(uint8_t*, size_t)>& _read;
    const std::function<void(const uint8_t*, size_t)>& _write;
    uint64_t _limit;
    std::vector<uint8_t> _window;
    std::vector<uint8_t> _in;
    size_t _inPos = 0, _inHave = 0;
    uint64_t _bitBuffer = 0;
    int _bitCount = 0;
    uint64_t _pos = 0;     // bytes put into the window so far
    uint64_t _flushed = 0; // bytes handed to `write`
    uint64_t _total = 0;
    Huffman _fixedLit, _fixedDist;
    bool _fixedBuilt = false;
};

} // namespace

// `limit` is an upper bound only; a stream that ends with fewer bytes returns normally.
void InflateDeflate64(const std::function<size_t(uint8_t*, size_t)>& read,
                      const std::function<void(const uint8_t*, size_t)>& write, uint64_t limit)
{
    Inflater(read, write, limit).Run();
}

} // namespace vestrel::zip
