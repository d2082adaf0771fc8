// The decoders of 7z folders: a chain of pull sources from the packed streams to the folder's
// unpacked stream. Each stage gives exactly the size the folder says its output has: data that
// end early, or do not decode, are an error, never a short file.
#include "engine/sevenzip/SevenZipArchive.h"

#include <QCryptographicHash>
#include <QHash>
#include <QMutex>
#include <algorithm>
#include <bzlib.h>
#include <cstring>
#include <lzma.h>
#include <openssl/evp.h>
#include <zlib.h>

namespace vestrel::sevenzip {

namespace {

// 256 KiB: the size of a stage's input buffer, and the most AesStage decrypts in one go.
constexpr size_t InputBlock = 256 * 1024;
// Allows up to 2^24 = 16777216 hash rounds. The stored value is an exponent, so each step up
// doubles the time one archive can cost.
constexpr int MaxCycles = 24;
// liblzma may allocate its whole dictionary up front: what a header claims is capped.
constexpr uint64_t MaxDecoderMemory = 1536ull * 1024 * 1024;

// For data that do not decode. With encryption a wrong key yields noise that fails in a later
// stage, so the whole folder's flag decides the kind of error, not the stage that noticed it.
// Memory limits and unsupported settings call Fail directly, since another password would not
// help.
[[noreturn]] void DataBroken(bool encrypted, const QString& what)
{
    if (encrypted)
        Fail(Failure::WrongPassword, QStringLiteral("The data could not be decrypted: the password is wrong, or the data are damaged (%1).").arg(what));
    Fail(Failure::Damaged, QStringLiteral("The 7z archive's data are damaged (%1).").arg(what));
}

// The bytes of one packed stream.
class PackSource final : public ByteSource {
public:
    PackSource(IRandomAccessStreamPtr stream, uint64_t offset, uint64_t length)
        : _stream(std::move(stream)), _pos(offset), _left(length)
    {
    }
    size_t Read(uint8_t* buffer, size_t count) override
    {
        if (_left == 0 || count == 0)
            return 0;
        const size_t want = static_cast<size_t>(std::min<uint64_t>(count, _left));
        // Seeks before each read, so the source depends on its own `_pos` and not on where the
        // stream was left.
        _stream->Seek(_pos);
        const size_t n = _stream->Read(buffer, want);
        // Bytes are still owed here, so an empty read means the file is shorter than its header
        // says. This is Damaged even in an encrypted folder, because no password changes the
        // length.
        if (n == 0)
            Fail(Failure::Damaged, QStringLiteral("The 7z archive ends early: a packed stream is cut."));
        _pos += n;
        _left -= n;
        return n;
    }

private:
    IRandomAccessStreamPtr _stream;
    uint64_t _pos;
    uint64_t _left;
};

// A stage with an input and an exact output size.
class Stage : public ByteSource {
public:
    // `size` is what this coder's output must come to, and `encrypted` tells whether the folder
    // has encryption anywhere in its chain.
    Stage(std::unique_ptr<ByteSource> input, uint64_t size, bool encrypted)
        : _input(std::move(input)), _left(size), _encrypted(encrypted)
    {
    }
    size_t Read(uint8_t* buffer, size_t count) override
    {
        // Must come before Produce, where 0 means an early end and is an error. Once the stored
        // size is delivered the coder is not asked again, so what it could still give is left out.
        if (_left == 0 || count == 0)
            return 0;
        const size_t want = static_cast<size_t>(std::min<uint64_t>(count, _left));
        // A short result is passed on as it is; a caller that wants a full buffer has to loop.
        const size_t n = Produce(buffer, want);
        if (n == 0)
            DataBroken(_encrypted, QStringLiteral("the data end before their stored size"));
        _left -= n;
        return n;
    }

protected:
    // Up to `count` bytes; 0 when the coder ends.
    virtual size_t Produce(uint8_t* buffer, size_t count) = 0;
    // Refills the input buffer when it is empty; false at the input's end.
    bool Fill()
    {
        // Bytes the decoder has not taken yet must stay, so a refill waits until `_inPos` reaches
        // `_inHave`. Each stage that uses Fill has to move `_inPos` after its decoder ran.
        if (_inPos < _inHave)
            return true;
        // Allocated on first use: CopyStage and AesStage never call Fill and so do without this
        // buffer.
        if (_inBuffer.empty())
            _inBuffer.resize(InputBlock);
        _inHave = _input->Read(_inBuffer.data(), _inBuffer.size());
        _inPos = 0;
        return _inHave > 0;
    }
    std::unique_ptr<ByteSource> _input;
    std::vector<uint8_t> _inBuffer;
    size_t _inPos = 0;
    size_t _inHave = 0;
    uint64_t _left;
    bool _encrypted;
};

class CopyStage final : public Stage {
public:
    using Stage::Stage;

protected:
    // Reads straight into the caller's buffer; the size check in Stage::Read is all this stage
    // adds.
    size_t Produce(uint8_t* buffer, size_t count) override { return _input->Read(buffer, count); }
};

class AesStage final : public Stage {
public:
    // `key` must hold 32 bytes and `iv` 16, because OpenSSL reads that many through the bare
    // pointers. DeriveKey and ParseAesProps deliver these lengths.
    AesStage(std::unique_ptr<ByteSource> input, uint64_t size, const QByteArray& key, const QByteArray& iv)
        : Stage(std::move(input), size, true), _ctx(EVP_CIPHER_CTX_new())
    {
        if (!_ctx || EVP_DecryptInit_ex(_ctx, EVP_aes_256_cbc(), nullptr, reinterpret_cast<const uint8_t*>(key.constData()),
                                        reinterpret_cast<const uint8_t*>(iv.constData())) != 1)
            Fail(Failure::Unsupported, QStringLiteral("AES-256 is not available."));
        // With padding on, OpenSSL would hold back the last block until a final call, which is not
        // made here. The filler at the end is removed by the stored size instead: 112 decrypted
        // bytes with a size of 100 give 100.
        EVP_CIPHER_CTX_set_padding(_ctx, 0);
    }
    ~AesStage() override { EVP_CIPHER_CTX_free(_ctx); }

protected:
    size_t Produce(uint8_t* buffer, size_t count) override
    {
        // Decrypts a new batch once the last one is used up, so small reads are served from
        // `_out`.
        while (_outPos >= _out.size()) {
            // Whole blocks only; a cut block is damage.
            std::vector<uint8_t> in(InputBlock);
            size_t have = _carry.size();
            std::copy(_carry.begin(), _carry.end(), in.begin());
            _carry.clear();
            bool ended = false;
            // The input may give a few bytes at a time, so this reads on until one whole block of
            // 16 is there or the input ends.
            while (have < 16 && !ended) {
                const size_t n = _input->Read(in.data() + have, in.size() - have);
                ended = n == 0;
                have += n;
            }
            if (have == 0)
                return 0;
            // Rounds down to whole blocks: 37 bytes give 32 to decrypt now, and the other 5 wait
            // in `_carry` for the next batch.
            const size_t whole = have & ~size_t(15);
            // Reached only when the input ended with 1 to 15 bytes in hand, which cannot form a
            // block.
            if (whole == 0)
                DataBroken(true, QStringLiteral("the encrypted data are cut"));
            _carry.assign(in.begin() + static_cast<ptrdiff_t>(whole), in.begin() + static_cast<ptrdiff_t>(have));
            _out.resize(whole);
            int len = 0;
            if (EVP_DecryptUpdate(_ctx, _out.data(), &len, in.data(), static_cast<int>(whole)) != 1)
                DataBroken(true, QStringLiteral("decryption failed"));
            _out.resize(static_cast<size_t>(len));
            _outPos = 0;
        }
        const size_t n = std::min(count, _out.size() - _outPos);
        std::memcpy(buffer, _out.data() + _outPos, n);
        _outPos += n;
        return n;
    }

private:
    EVP_CIPHER_CTX* _ctx;
    std::vector<uint8_t> _out;
    std::vector<uint8_t> _carry;
    size_t _outPos = 0;
};

// One link of a liblzma chain. The links run from the folder's output side inwards: filters first,
// the LZMA or LZMA2 coder last, the order liblzma expects.
struct LzmaFilter {
    lzma_vli id;
    QByteArray props;
    uint64_t outSize; // the coder's own output size (LZMA1 needs it to end)
};

class LzmaStage final : public Stage {
public:
    LzmaStage(std::unique_ptr<ByteSource> input, uint64_t size, bool encrypted, const std::vector<LzmaFilter>& chain)
        : Stage(std::move(input), size, encrypted)
    {
        lzma_filter filters[LZMA_FILTERS_MAX + 1];
        size_t n = 0;
        for (const LzmaFilter& f : chain) {
            if (n >= LZMA_FILTERS_MAX)
                Fail(Failure::Unsupported, QStringLiteral("The 7z archive chains too many filters."));
            lzma_filter& out = filters[n];
            // The properties are decoded under the plain LZMA1 id; the extended id is set further
            // down, once the options exist to take the size.
            out.id = f.id == LZMA_FILTER_LZMA1EXT ? LZMA_FILTER_LZMA1 : f.id;
            out.options = nullptr;
            if (lzma_properties_decode(&out, nullptr, reinterpret_cast<const uint8_t*>(f.props.constData()),
                                       static_cast<size_t>(f.props.size()))
                != LZMA_OK) {
                // `n` does not count the filter that just failed, so this frees the options of
                // those before it.
                FreeOptions(filters, n);
                Fail(Failure::Damaged, QStringLiteral("The 7z archive is damaged: a coder's properties are invalid."));
            }
            ++n;
            if (out.id == LZMA_FILTER_LZMA1 || out.id == LZMA_FILTER_LZMA2) {
                auto* o = static_cast<lzma_options_lzma*>(out.options);
                // A dictionary larger than the data is never needed.
                const uint64_t enough = std::max<uint64_t>(f.outSize, LZMA_DICT_SIZE_MIN);
                // Example: 1000 bytes of output with a 64 MiB dictionary claimed need just the
                // 4096 byte minimum. The cast cannot lose bits, as `enough` is below a 32-bit
                // value here.
                if (o->dict_size > enough)
                    o->dict_size = static_cast<uint32_t>(enough);
                if (out.id == LZMA_FILTER_LZMA1) {
                    out.id = LZMA_FILTER_LZMA1EXT;
                    // The output size is given to the decoder, yet some streams carry an end
                    // marker as well. This flag lets liblzma accept the marker instead of treating
                    // it as an error.
                    o->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
                    // The 64-bit size goes over in two halves: 5 GiB, 0x140000000, becomes low
                    // 0x40000000 and high 1.
                    o->ext_size_low = static_cast<uint32_t>(f.outSize);
                    o->ext_size_high = static_cast<uint32_t>(f.outSize >> 32);
                }
            }
        }
        // liblzma finds the end of the list by this id, which is why the array has one slot more
        // than the filter limit.
        filters[n].id = LZMA_VLI_UNKNOWN;
        filters[n].options = nullptr;
        const uint64_t memory = lzma_raw_decoder_memusage(filters);
        // Checked before the decoder is set up, so nothing large is allocated for a refused chain.
        // UINT64_MAX is liblzma's answer for a chain it cannot run.
        if (memory == UINT64_MAX || memory > MaxDecoderMemory) {
            FreeOptions(filters, n);
            Fail(Failure::Unsupported, QStringLiteral("The 7z archive needs more memory to decode than is allowed."));
        }
        const lzma_ret r = lzma_raw_decoder(&_strm, filters);
        // The options belong to this constructor and are freed whether or not the set-up worked,
        // so this comes before the check of `r`.
        FreeOptions(filters, n);
        if (r != LZMA_OK)
            Fail(r == LZMA_OPTIONS_ERROR ? Failure::Unsupported : Failure::Damaged,
                 QStringLiteral("The 7z archive's coder settings are not supported."));
    }
    ~LzmaStage() override { lzma_end(&_strm); }

protected:
    size_t Produce(uint8_t* buffer, size_t count) override
    {
        if (_ended)
            return 0;
        _strm.next_out = buffer;
        _strm.avail_out = count;
        // Stops as soon as anything has come out; it goes round again just while input is taken
        // without output.
        while (_strm.avail_out == count) {
            const bool more = Fill();
            _strm.next_in = _inBuffer.data() + _inPos;
            _strm.avail_in = _inHave - _inPos;
            // The decoder is called even when the input is used up, because its dictionary can
            // still hold output that did not fit into an earlier buffer.
            const lzma_ret r = lzma_code(&_strm, more ? LZMA_RUN : LZMA_FINISH);
            // `avail_in` is what liblzma left over, so this sets the position to the first unread
            // byte for the next Fill.
            _inPos = _inHave - _strm.avail_in;
            if (r == LZMA_STREAM_END) {
                // Remembered because the decoder must not be run past its end. If output is still
                // owed, the next Produce gives 0 and Stage::Read reports the early end.
                _ended = true;
                break;
            }
            if (r == LZMA_MEMLIMIT_ERROR || r == LZMA_MEM_ERROR)
                Fail(Failure::Unsupported, QStringLiteral("The 7z archive needs more memory to decode than is available."));
            if (r != LZMA_OK)
                DataBroken(_encrypted, QStringLiteral("LZMA data do not decode"));
            if (!more && _strm.avail_out == count)
                break; // no input left and nothing came out
        }
        return count - _strm.avail_out;
    }

private:
    static void FreeOptions(lzma_filter* filters, size_t n)
    {
        // lzma_properties_decode ran without an allocator, so the options come from malloc and
        // plain free fits. Filters without options hold null, which free accepts.
        for (size_t i = 0; i < n; ++i)
            free(filters[i].options);
    }
    lzma_stream _strm = LZMA_STREAM_INIT;
    bool _ended = false;
};

class InflateStage final : public Stage {
public:
    InflateStage(std::unique_ptr<ByteSource> input, uint64_t size, bool encrypted) : Stage(std::move(input), size, encrypted)
    {
        // Null allocator fields make zlib use its own defaults, so the structure must be cleared
        // before the init call.
        std::memset(&_z, 0, sizeof _z);
        // The negative window size means raw Deflate, without zlib header or checksum, and a
        // window of 2^15 = 32768 bytes.
        if (inflateInit2(&_z, -15) != Z_OK)
            Fail(Failure::Unsupported, QStringLiteral("Deflate is not available."));
    }
    ~InflateStage() override { inflateEnd(&_z); }

protected:
    size_t Produce(uint8_t* buffer, size_t count) override
    {
        if (_ended)
            return 0;
        // zlib counts in 32 bits, so a request above 1 GiB is cut to that. From here on `want` is
        // what output is measured against, not `count`.
        const uInt want = static_cast<uInt>(std::min<size_t>(count, 1u << 30));
        _z.next_out = buffer;
        _z.avail_out = want;
        while (_z.avail_out == want) {
            if (!Fill())
                break;
            _z.next_in = _inBuffer.data() + _inPos;
            _z.avail_in = static_cast<uInt>(_inHave - _inPos);
            const int r = inflate(&_z, Z_NO_FLUSH);
            _inPos = _inHave - _z.avail_in;
            if (r == Z_STREAM_END) {
                _ended = true;
                break;
            }
            // Z_BUF_ERROR says no progress was possible with the bytes at hand, which more input
            // can cure, so it does not count as damage.
            if (r != Z_OK && r != Z_BUF_ERROR)
                DataBroken(_encrypted, QStringLiteral("Deflate data do not decode"));
        }
        return want - _z.avail_out;
    }

private:
    z_stream _z;
    bool _ended = false;
};

class Bzip2Stage final : public Stage {
public:
    Bzip2Stage(std::unique_ptr<ByteSource> input, uint64_t size, bool encrypted) : Stage(std::move(input), size, encrypted)
    {
        Init();
    }
    ~Bzip2Stage() override { BZ2_bzDecompressEnd(&_b); }

protected:
    size_t Produce(uint8_t* buffer, size_t count) override
    {
        // The library's counters are 32 bits wide, hence the same 1 GiB cap as for Deflate.
        const unsigned want = static_cast<unsigned>(std::min<size_t>(count, 1u << 30));
        _b.next_out = reinterpret_cast<char*>(buffer);
        _b.avail_out = want;
        while (_b.avail_out == want) {
            if (!Fill())
                break;
            _b.next_in = reinterpret_cast<char*>(_inBuffer.data() + _inPos);
            _b.avail_in = static_cast<unsigned>(_inHave - _inPos);
            const int r = BZ2_bzDecompress(&_b);
            _inPos = _inHave - _b.avail_in;
            if (r == BZ_STREAM_END) {
                // Streams may follow one another (a multi-threaded writer).
                BZ2_bzDecompressEnd(&_b);
                Init();
                if (_b.avail_out != want)
                    break;
                continue;
            }
            if (r != BZ_OK)
                DataBroken(_encrypted, QStringLiteral("BZip2 data do not decode"));
        }
        return want - _b.avail_out;
    }

private:
    void Init()
    {
        std::memset(&_b, 0, sizeof _b);
        // The two zeros ask for no messages and for the faster decoding that uses more memory.
        if (BZ2_bzDecompressInit(&_b, 0, 0) != BZ_OK)
            Fail(Failure::Unsupported, QStringLiteral("BZip2 is not available."));
    }
    bz_stream _b;
};

// The filters liblzma runs in front of an LZMA or LZMA2 decoder.
std::optional<lzma_vli> LzmaFilterOf(uint64_t id)
{
    // This table decides both what Output puts into a liblzma chain and what Folder::Decodable
    // accepts, so a new filter id needs an entry here alone.
    switch (id) {
    case method::Delta: return LZMA_FILTER_DELTA;
    // Two stored ids stand for the same x86 filter.
    case method::Bcj:
    case method::X86: return LZMA_FILTER_X86;
    case method::Ppc: return LZMA_FILTER_POWERPC;
    case method::Ia64: return LZMA_FILTER_IA64;
    case method::Arm: return LZMA_FILTER_ARM;
    case method::ArmThumb: return LZMA_FILTER_ARMTHUMB;
    case method::Sparc: return LZMA_FILTER_SPARC;
    default: return std::nullopt;
    }
}

struct AesParams {
    int cycles = 0;
    QByteArray salt;
    QByteArray iv;
};

// The first byte holds the rounds exponent in its low 6 bits, a salt flag in bit 7 and an IV flag
// in bit 6. Without either flag the rest is ignored. Example: bytes 0x53 0x07 give cycles 19, no
// salt and an IV of 1 + 7 = 8 bytes, so 10 bytes are needed in all.
AesParams ParseAesProps(const QByteArray& props)
{
    AesParams p;
    if (props.isEmpty())
        Fail(Failure::Damaged, QStringLiteral("The 7z archive is damaged: the AES properties are missing."));
    const auto* b = reinterpret_cast<const uint8_t*>(props.constData());
    p.cycles = b[0] & 0x3F;
    if ((b[0] & 0xC0) != 0) {
        if (props.size() < 2)
            Fail(Failure::Damaged, QStringLiteral("The 7z archive is damaged: the AES properties are cut."));
        // The flag adds one to a 4-bit length, so salt and IV are at most 15 + 1 = 16 bytes each.
        const int saltSize = ((b[0] >> 7) & 1) + (b[1] >> 4);
        const int ivSize = ((b[0] >> 6) & 1) + (b[1] & 0x0F);
        if (props.size() < 2 + saltSize + ivSize)
            Fail(Failure::Damaged, QStringLiteral("The 7z archive is damaged: the AES properties are cut."));
        p.salt = props.mid(2, saltSize);
        p.iv = props.mid(2 + saltSize, ivSize);
    }
    // A short IV is filled up with zeros to the AES block size. The length above never exceeds 16,
    // so the count here cannot be negative.
    p.iv.append(QByteArray(16 - p.iv.size(), '\0'));
    // 0x3F passes the limit because DeriveKey runs no rounds at all for it.
    if (p.cycles > MaxCycles && p.cycles != 0x3F)
        Fail(Failure::Unsupported, QStringLiteral("The 7z archive's key derivation takes 2^%1 rounds, more than is allowed.").arg(p.cycles));
    return p;
}

// Builds the decoders of a folder from its main output back to the packed streams.
class ChainBuilder {
public:
    // Keeps references to its arguments, so the builder must not outlive them. The sources it
    // returns hold their own stream clones and cipher states and do not point back to the builder
    // or the database.
    ChainBuilder(const IRandomAccessStreamPtr& stream, const Database& db, const Folder& folder, const std::optional<QString>& password)
        : _stream(stream), _db(db), _f(folder), _password(password), _encrypted(folder.IsEncrypted())
    {
        // Bind pairs number the streams across all coders. Example: a coder with 4 inputs and 1
        // output followed by a simple one gives input starts 0 and 4 and output starts 0 and 1.
        size_t in = 0, out = 0;
        for (const Coder& c : _f.coders) {
            _inStart.push_back(in);
            _outStart.push_back(out);
            in += c.numIn;
            out += c.numOut;
        }
    }

    // Works backwards by recursion: it finds the coder that makes this output, gets its input
    // through Input, which calls back here when another coder feeds it, and wraps the result in a
    // stage. The outermost stage is thus the one nearest to the files.
    std::unique_ptr<ByteSource> Output(uint64_t outIndex)
    {
        // Coders with one input form a line that passes each coder once at most, so more calls
        // than this prove a loop. Two coders feeding each other are stopped at the fourth call.
        // Without the count the recursion would not end.
        if (++_steps > _f.coders.size() + 1)
            Fail(Failure::Damaged, QStringLiteral("The 7z archive is damaged: a folder's coders form a loop."));
        // Also the range check for `outIndex`: it throws when no coder has that output, so it must
        // come before `unpackSizes` is indexed.
        const size_t c = CoderOfOutput(outIndex);
        const Coder& coder = _f.coders[c];
        const uint64_t size = _f.unpackSizes[outIndex];
        if (coder.numIn != 1)
            Fail(Failure::Unsupported, QStringLiteral("The 7z method %1 is not supported.").arg(_f.MethodNames()));
        const uint64_t inIndex = _inStart[c];

        if (coder.methodId == method::Lzma || coder.methodId == method::Lzma2 || LzmaFilterOf(coder.methodId)) {
            // Filters in front of LZMA run in one liblzma chain with it.
            std::vector<LzmaFilter> chain;
            size_t cur = c;
            uint64_t curOut = outIndex;
            // Walks inwards until it meets LZMA or LZMA2. For AES, then LZMA2, then BCJ, the walk
            // starts at BCJ, collects the x86 filter and LZMA2, and stops; the AES stage is then
            // built as the input of LZMA2.
            for (;;) {
                const Coder& k = _f.coders[cur];
                if (k.numIn != 1)
                    Fail(Failure::Unsupported, QStringLiteral("The 7z method %1 is not supported.").arg(_f.MethodNames()));
                if (k.methodId == method::Lzma || k.methodId == method::Lzma2) {
                    chain.push_back({k.methodId == method::Lzma ? LZMA_FILTER_LZMA1EXT : LZMA_FILTER_LZMA2, k.props, _f.unpackSizes[curOut]});
                    break;
                }
                chain.push_back({*LzmaFilterOf(k.methodId), k.props, _f.unpackSizes[curOut]});
                const auto bound = BoundOutput(_inStart[cur]);
                // A filter fed directly by a packed stream has no LZMA coder behind it and is
                // refused. At most three filters pass, which with the LZMA coder makes the four
                // liblzma allows; this limit also ends a loop of filters.
                if (!bound || chain.size() > 3)
                    Fail(Failure::Unsupported, QStringLiteral("The 7z method %1 is not supported.").arg(_f.MethodNames()));
                curOut = *bound;
                cur = CoderOfOutput(curOut);
            }
            auto input = Input(_inStart[cur]);
            // `size` is the output of the outermost filter, while the LZMA link carries the size
            // of its own coder.
            return std::make_unique<LzmaStage>(std::move(input), size, _encrypted, chain);
        }

        // Building the input reads no packed data yet; that starts with the first Read.
        auto input = Input(inIndex);
        switch (coder.methodId) {
        case method::Copy: return std::make_unique<CopyStage>(std::move(input), size, _encrypted);
        case method::Deflate: return std::make_unique<InflateStage>(std::move(input), size, _encrypted);
        case method::Bzip2: return std::make_unique<Bzip2Stage>(std::move(input), size, _encrypted);
        case method::Aes: {
            // Checked before the key is derived, as that can take millions of hash rounds. An
            // empty password that is set counts as given.
            if (!_password)
                Fail(Failure::NeedPassword, QStringLiteral("The data are encrypted; a password is needed."));
            const AesParams p = ParseAesProps(coder.props);
            return std::make_unique<AesStage>(std::move(input), size, DeriveKey(*_password, p.salt, p.cycles), p.iv);
        }
        default: Fail(Failure::Unsupported, QStringLiteral("The 7z method %1 is not supported.").arg(_f.MethodNames()));
        }
    }

private:
    size_t CoderOfOutput(uint64_t outIndex) const
    {
        for (size_t c = 0; c < _f.coders.size(); ++c)
            if (outIndex >= _outStart[c] && outIndex < _outStart[c] + _f.coders[c].numOut)
                return c;
        Fail(Failure::Damaged, QStringLiteral("The 7z archive is damaged: a folder's coders do not connect."));
    }
    // Empty when no coder feeds this input, which then has to come from a packed stream.
    std::optional<uint64_t> BoundOutput(uint64_t inIndex) const
    {
        for (const BindPair& b : _f.bindPairs)
            if (b.inIndex == inIndex)
                return b.outIndex;
        return std::nullopt;
    }
    std::unique_ptr<ByteSource> Input(uint64_t inIndex)
    {
        // A bind pair wins over a packed stream that names the same input.
        if (auto bound = BoundOutput(inIndex))
            return Output(*bound);
        for (size_t k = 0; k < _f.packedStreams.size(); ++k) {
            if (_f.packedStreams[k] != inIndex)
                continue;
            // The place in `packedStreams` picks the packed stream, not the input number: with
            // firstPackStream 3 and packedStreams {2, 0}, input 0 is at place 1 and reads packed
            // stream 4.
            const size_t p = _f.firstPackStream + k;
            if (p >= _db.packSizes.size() || p >= _db.packOffsets.size())
                break;
            // Each packed stream gets its own clone, so the sources of a chain do not share the
            // caller's stream object.
            return std::make_unique<PackSource>(_stream->CloneStream(), _db.packOffsets[p], _db.packSizes[p]);
        }
        Fail(Failure::Damaged, QStringLiteral("The 7z archive is damaged: a coder has no input."));
    }

    const IRandomAccessStreamPtr& _stream;
    const Database& _db;
    const Folder& _f;
    const std::optional<QString>& _password;
    bool _encrypted;
    // Per coder, the number of its first input and first output in the folder-wide counting.
    std::vector<size_t> _inStart, _outStart;
    size_t _steps = 0;
};

} // namespace

bool Folder::Decodable() const
{
    // Looks at stream counts and method ids without opening anything, so properties and password
    // play no part. Ppmd, Deflate64 and Bcj2 reach the default case and are refused, as
    // LzmaFilterOf has no entry for them.
    for (const Coder& c : coders) {
        if (c.numIn != 1 || c.numOut != 1)
            return false;
        switch (c.methodId) {
        case method::Copy:
        case method::Lzma:
        case method::Lzma2:
        case method::Deflate:
        case method::Bzip2:
        case method::Aes: break;
        default:
            if (!LzmaFilterOf(c.methodId))
                return false;
        }
    }
    return true;
}

// Needs cycles from 0 to 63; the work is 2^cycles rounds and is not limited here, as ParseAesProps
// does that for stored values. Several threads may call it at once.
QByteArray DeriveKey(const QString& password, const QByteArray& salt, int cycles)
{
    // The password counts as its UTF-16 code units, two bytes each, without a closing zero: "ab"
    // makes 4 bytes.
    QByteArray pw(reinterpret_cast<const char*>(password.utf16()), password.size() * 2);
    if (cycles == 0x3F) {
        QByteArray key = salt + pw;
        // This value means no hashing: salt and password are the key itself, cut to 32 bytes or
        // filled up with zeros.
        key.resize(32, '\0');
        return key;
    }
    static QMutex mutex;
    static QHash<QByteArray, QByteArray> cache; // by a hash of the inputs: no password kept
    QCryptographicHash id(QCryptographicHash::Sha256);
    id.addData(pw);
    id.addData(QByteArray(1, '\0'));
    id.addData(salt);
    id.addData(QByteArray::number(cycles));
    const QByteArray cacheKey = id.result();
    {
        // The lock is held for the lookup and again for the insert, not for the rounds between, so
        // a slow derivation does not block other threads. Two threads may then compute the same
        // key, which costs time but gives the same entry.
        QMutexLocker lock(&mutex);
        if (auto it = cache.constFind(cacheKey); it != cache.constEnd())
            return *it;
    }
    // One round hashes salt, password and the round number (8 bytes, little-endian).
    QByteArray round = salt + pw + QByteArray(8, '\0');
    // Points into the buffer of `round`, so `round` must not be resized or copied while the loop
    // runs: a detach would leave the pointer on the old bytes.
    auto* counter = reinterpret_cast<uint8_t*>(round.data()) + round.size() - 8;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (!ctx || EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1) {
        EVP_MD_CTX_free(ctx);
        Fail(Failure::Unsupported, QStringLiteral("SHA-256 is not available."));
    }
    const uint64_t rounds = uint64_t(1) << cycles;
    for (uint64_t i = 0; i < rounds; ++i) {
        EVP_DigestUpdate(ctx, round.constData(), static_cast<size_t>(round.size()));
        // Adds one with carry and stops at the first byte that does not wrap: after round 255 the
        // lowest byte turns to 0 and the next one to 1.
        for (int k = 0; k < 8 && ++counter[k] == 0; ++k) {
        }
    }
    QByteArray key(32, Qt::Uninitialized);
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx, reinterpret_cast<uint8_t*>(key.data()), &len);
    EVP_MD_CTX_free(ctx);
    round.fill('\0');
    QMutexLocker lock(&mutex);
    // Bounds the cache by emptying it whole: it can grow to 65 keys, and the next new key then
    // starts it afresh.
    if (cache.size() > 64)
        cache.clear();
    cache.insert(cacheKey, key);
    return key;
}

std::unique_ptr<ByteSource> OpenFolder(const IRandomAccessStreamPtr& stream, const Database& db, size_t folder,
                                       const std::optional<QString>& password)
{
    if (folder >= db.folders.size())
        Fail(Failure::Damaged, QStringLiteral("The 7z archive is damaged: a file names a folder that is not there."));
    const Folder& f = db.folders[folder];
    // The builder can be a local because the finished chain no longer needs it.
    ChainBuilder builder(stream, db, f, password);
    // Errors in the structure and a missing password show here, while broken data or a wrong
    // password show during Read. No stage compares Folder::crc.
    return builder.Output(f.MainOutput());
}

} // namespace vestrel::sevenzip
