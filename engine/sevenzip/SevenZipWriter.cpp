// Writing a 7z archive: kept folders copied packed as they are, folders that lost files
// decoded and compressed again alone, new files in new folders (solid blocks or one each),
// compressed in parallel into scratch files, then the header (compressed, and encrypted when
// names are), and finally the signature header that points at it.
#include "engine/sevenzip/SevenZipArchive.h"

#include "engine/update/FileStream.h"

#include <QThread>
#include <algorithm>
#include <atomic>
#include <bzlib.h>
#include <cstring>
#include <exception>
#include <lzma.h>
#include <mutex>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <thread>
#include <zlib.h>

namespace vestrel::sevenzip {

namespace {

constexpr size_t Block = 256 * 1024;
// Goes into DeriveKey and into the low bits of the AES coder's first property byte, so a reader
// can derive the same key. It has to stay below 0x40, because AesCoder sets the two bits above it
// as flags.
constexpr int KeyCycles = 19;
constexpr uint64_t MaxParallelMemory = 2ull * 1024 * 1024 * 1024;

// ---- header bytes --------------------------------------------------------------------------

class Out {
public:
    void Byte(uint8_t b) { _b.append(static_cast<char>(b)); }
    // 7z's variable-length integer: the leading one bits of the first byte tell how many bytes
    // follow, low byte first, and its remaining bits hold the top of the value. For 0x1234, n = 0
    // allows 7 bits and fails, n = 1 allows 14 and fits, so the first byte is 0x80 | 0x12 = 0x92
    // and 0x34 follows.
    void Number(uint64_t v)
    {
        for (int n = 0; n < 8; ++n) {
            const int bits = 8 * n + 7 - n;
            if (v < (uint64_t(1) << bits)) {
                const uint8_t first = static_cast<uint8_t>((0xFF00 >> n) & 0xFF) | static_cast<uint8_t>(v >> (8 * n));
                Byte(first);
                for (int i = 0; i < n; ++i)
                    Byte(static_cast<uint8_t>(v >> (8 * i)));
                return;
            }
        }
        // From 2^56 up the first byte has no room for value bits, so 0xFF is followed by all eight
        // bytes.
        Byte(0xFF);
        for (int i = 0; i < 8; ++i)
            Byte(static_cast<uint8_t>(v >> (8 * i)));
    }
    void U32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            Byte(static_cast<uint8_t>(v >> (8 * i)));
    }
    void U64(uint64_t v)
    {
        for (int i = 0; i < 8; ++i)
            Byte(static_cast<uint8_t>(v >> (8 * i)));
    }
    // Packs flags from the high bit down, so {1, 0, 1} becomes 0xA0. A last byte that is not full
    // is padded with zero bits, and an empty vector writes nothing.
    void Bits(const std::vector<bool>& bits)
    {
        uint8_t b = 0;
        for (size_t i = 0; i < bits.size(); ++i) {
            if (bits[i])
                b |= static_cast<uint8_t>(0x80 >> (i % 8));
            if (i % 8 == 7) {
                Byte(b);
                b = 0;
            }
        }
        if (bits.size() % 8)
            Byte(b);
    }
    void Raw(const QByteArray& b) { _b.append(b); }
    const QByteArray& Bytes() const { return _b; }

private:
    QByteArray _b;
};

void WriteFolder(Out& o, const Folder& f)
{
    o.Number(f.coders.size());
    for (const Coder& c : f.coders) {
        // Method ids take as few bytes as hold them, high byte first: 0x030101 needs three and is
        // written 03 01 01. An id of 0 still takes one byte.
        int idSize = 1;
        while (idSize < 8 && (c.methodId >> (8 * idSize)) != 0)
            ++idSize;
        uint8_t flags = static_cast<uint8_t>(idSize);
        const bool complex = c.numIn != 1 || c.numOut != 1;
        if (complex)
            flags |= 0x10;
        if (!c.props.isEmpty())
            flags |= 0x20;
        o.Byte(flags);
        for (int i = idSize - 1; i >= 0; --i)
            o.Byte(static_cast<uint8_t>(c.methodId >> (8 * i)));
        if (complex) {
            o.Number(c.numIn);
            o.Number(c.numOut);
        }
        if (!c.props.isEmpty()) {
            o.Number(static_cast<uint64_t>(c.props.size()));
            o.Raw(c.props);
        }
    }
    for (const BindPair& b : f.bindPairs) {
        o.Number(b.inIndex);
        o.Number(b.outIndex);
    }
    // With a single packed stream a reader finds the index itself: it is the one in stream that no
    // bind pair feeds.
    if (f.packedStreams.size() > 1)
        for (uint64_t p : f.packedStreams)
            o.Number(p);
}

// One byte 1 when all CRCs are known; otherwise 0 and a bit per entry. In both cases the values
// that exist follow without gaps, so a reader needs the bits to match them up.
void WriteDigests(Out& o, const std::vector<std::optional<uint32_t>>& crcs)
{
    const bool all = std::all_of(crcs.begin(), crcs.end(), [](const auto& c) { return c.has_value(); });
    o.Byte(all ? 1 : 0);
    if (!all) {
        std::vector<bool> defined;
        for (const auto& c : crcs)
            defined.push_back(c.has_value());
        o.Bits(defined);
    }
    for (const auto& c : crcs)
        if (c)
            o.U32(*c);
}

// ---- output folders ------------------------------------------------------------------------

struct OutFile {
    QString name;
    bool hasStream = false;
    bool isDir = false;
    std::optional<uint64_t> mtime, ctime, atime;
    std::optional<uint32_t> attributes;
};

struct OutFolder {
    Folder folder;
    std::vector<uint64_t> packSizes;
    std::vector<uint64_t> subSizes;
    std::vector<std::optional<uint32_t>> subCrcs;
    std::vector<OutFile> files; // in substream order
    // Where the packed bytes are: a source folder's packed streams, or a scratch file.
    int64_t sourceFolder = -1;
    std::shared_ptr<IRandomAccessStream> scratch;
};

// The property ids and their order follow the 7z format. The pack position counts from the end of
// the signature header, and a reader finds the packed streams by adding up sizes from there, so
// the folders have to be passed in the order their bytes are written.
void WriteStreamsInfo(Out& o, uint64_t packPos, const std::vector<const OutFolder*>& folders, bool subStreams)
{
    std::vector<uint64_t> packSizes;
    for (const OutFolder* f : folders)
        packSizes.insert(packSizes.end(), f->packSizes.begin(), f->packSizes.end());
    o.Byte(0x06); // pack info
    o.Number(packPos);
    o.Number(packSizes.size());
    o.Byte(0x09);
    for (uint64_t s : packSizes)
        o.Number(s);
    o.Byte(0x00);

    o.Byte(0x07); // unpack info
    o.Byte(0x0B);
    o.Number(folders.size());
    o.Byte(0);
    for (const OutFolder* f : folders)
        WriteFolder(o, f->folder);
    o.Byte(0x0C);
    // One size per coder output, not one per folder: an encrypted folder lists the unpacked size
    // and the compressed size before encryption.
    for (const OutFolder* f : folders)
        for (uint64_t s : f->folder.unpackSizes)
            o.Number(s);
    std::vector<std::optional<uint32_t>> folderCrcs;
    for (const OutFolder* f : folders)
        folderCrcs.push_back(f->folder.crc);
    if (std::any_of(folderCrcs.begin(), folderCrcs.end(), [](const auto& c) { return c.has_value(); })) {
        o.Byte(0x0A);
        WriteDigests(o, folderCrcs);
    }
    o.Byte(0x00);

    if (subStreams) {
        o.Byte(0x08); // substreams
        if (std::any_of(folders.begin(), folders.end(), [](const OutFolder* f) { return f->subSizes.size() != 1; })) {
            o.Byte(0x0D);
            for (const OutFolder* f : folders)
                o.Number(f->subSizes.size());
        }
        // The last size of a folder is left out, since it is the folder's unpacked size minus the
        // others: for files of 100, 200 and 50 bytes, 100 and 200 are written and 350 - 300 gives
        // 50.
        if (std::any_of(folders.begin(), folders.end(), [](const OutFolder* f) { return f->subSizes.size() > 1; })) {
            o.Byte(0x09);
            for (const OutFolder* f : folders)
                for (size_t i = 0; i + 1 < f->subSizes.size(); ++i)
                    o.Number(f->subSizes[i]);
        }
        std::vector<std::optional<uint32_t>> crcs;
        for (const OutFolder* f : folders) {
            // A lone substream whose folder has a CRC shares that one, and a reader expects no
            // digest for it here; writing it would shift those that follow.
            if (f->subSizes.size() == 1 && f->folder.crc)
                continue;
            crcs.insert(crcs.end(), f->subCrcs.begin(), f->subCrcs.end());
        }
        if (!crcs.empty()) {
            o.Byte(0x0A);
            WriteDigests(o, crcs);
        }
        o.Byte(0x00);
    }
    o.Byte(0x00);
}

// Times (8 bytes each) or attributes (4 bytes): the defined bits, the external flag, the values.
template <typename Get>
void WriteTimes(Out& o, uint8_t id, const std::vector<const OutFile*>& files, Get get)
{
    std::vector<bool> defined;
    size_t count = 0;
    for (const OutFile* f : files) {
        defined.push_back((f->*get).has_value());
        count += defined.back();
    }
    if (count == 0)
        return;
    Out p;
    if (count == files.size()) {
        p.Byte(1);
    } else {
        p.Byte(0);
        p.Bits(defined);
    }
    p.Byte(0);
    for (const OutFile* f : files) {
        if (!(f->*get))
            continue;
        if constexpr (sizeof(*(f->*get)) == 8)
            p.U64(*(f->*get));
        else
            p.U32(*(f->*get));
    }
    o.Byte(id);
    o.Number(static_cast<uint64_t>(p.Bytes().size()));
    o.Raw(p.Bytes());
}

// Entries with a stream have to come in the same order as the substreams of the folders, because
// nothing in the header ties a name to a stream but its position.
QByteArray BuildHeader(const std::vector<const OutFolder*>& folders, const std::vector<const OutFile*>& files)
{
    Out o;
    o.Byte(0x01);
    if (!folders.empty()) {
        o.Byte(0x04);
        WriteStreamsInfo(o, 0, folders, true);
    }
    if (!files.empty()) {
        o.Byte(0x05);
        o.Number(files.size());
        // emptyStream has one bit per entry, emptyFile one bit per entry without a stream. For a
        // file with data, a folder and an empty file, emptyStream is 0,1,1 (0x60) and emptyFile is
        // 0,1 (0x40).
        std::vector<bool> emptyStream, emptyFile;
        for (const OutFile* f : files) {
            emptyStream.push_back(!f->hasStream);
            if (!f->hasStream)
                emptyFile.push_back(!f->isDir);
        }
        if (!emptyFile.empty()) {
            Out p;
            p.Bits(emptyStream);
            o.Byte(0x0E);
            o.Number(static_cast<uint64_t>(p.Bytes().size()));
            o.Raw(p.Bytes());
            // Without this record, entries that have no stream count as folders, so it can go when
            // there is no empty file.
            if (std::any_of(emptyFile.begin(), emptyFile.end(), [](bool b) { return b; })) {
                Out q;
                q.Bits(emptyFile);
                o.Byte(0x0F);
                o.Number(static_cast<uint64_t>(q.Bytes().size()));
                o.Raw(q.Bytes());
            }
        }
        // Names are UTF-16, low byte first, each ended by two zero bytes; the leading 0 says that
        // they are stored right here.
        Out names;
        names.Byte(0);
        for (const OutFile* f : files) {
            for (QChar c : f->name) {
                names.Byte(static_cast<uint8_t>(c.unicode() & 0xFF));
                names.Byte(static_cast<uint8_t>(c.unicode() >> 8));
            }
            names.Byte(0);
            names.Byte(0);
        }
        o.Byte(0x11);
        o.Number(static_cast<uint64_t>(names.Bytes().size()));
        o.Raw(names.Bytes());
        WriteTimes(o, 0x12, files, &OutFile::ctime);
        WriteTimes(o, 0x13, files, &OutFile::atime);
        WriteTimes(o, 0x14, files, &OutFile::mtime);
        WriteTimes(o, 0x15, files, &OutFile::attributes);
        o.Byte(0x00);
    }
    o.Byte(0x00);
    return o.Bytes();
}

// ---- encoders ------------------------------------------------------------------------------

class Sink {
public:
    virtual ~Sink() = default;
    virtual void Write(const uint8_t* p, size_t n) = 0;
    // Drains whatever is held back and then finishes the next sink, if there is one, so a single
    // call on the first sink completes the whole chain. No write may follow.
    virtual void Finish() = 0;
};

class FileSink final : public Sink {
public:
    explicit FileSink(std::shared_ptr<IRandomAccessStream> out) : _out(std::move(out)) {}
    void Write(const uint8_t* p, size_t n) override
    {
        _pending.insert(_pending.end(), p, p + n);
        _written += n;
        if (_pending.size() >= Block)
            Flush();
    }
    void Finish() override { Flush(); }
    uint64_t Written() const { return _written; }

private:
    void Flush()
    {
        if (!_pending.empty())
            _out->Write(_pending.data(), _pending.size());
        _pending.clear();
    }
    std::shared_ptr<IRandomAccessStream> _out;
    std::vector<uint8_t> _pending;
    uint64_t _written = 0;
};

class AesSink final : public Sink {
public:
    AesSink(Sink& next, const QByteArray& key, const QByteArray& iv) : _next(next), _ctx(EVP_CIPHER_CTX_new())
    {
        if (!_ctx || EVP_EncryptInit_ex(_ctx, EVP_aes_256_cbc(), nullptr, reinterpret_cast<const uint8_t*>(key.constData()),
                                        reinterpret_cast<const uint8_t*>(iv.constData())) != 1)
            Fail(Failure::Unsupported, QStringLiteral("AES-256 is not available."));
        // OpenSSL's own padding would add bytes a 7z reader does not expect. With it off, the
        // input has to come in multiples of 16 bytes.
        EVP_CIPHER_CTX_set_padding(_ctx, 0);
    }
    ~AesSink() override { EVP_CIPHER_CTX_free(_ctx); }
    void Write(const uint8_t* p, size_t n) override
    {
        _plain += n;
        _buffer.insert(_buffer.end(), p, p + n);
        // Whole 16-byte cipher blocks go out; the up to 15 bytes left over wait at the front of
        // the buffer for the next write.
        if (_buffer.size() >= Block)
            Encrypt(_buffer.size() & ~size_t(15));
    }
    void Finish() override
    {
        // The last block is padded with zeros; the coder's output size says where the data end.
        _buffer.resize((_buffer.size() + 15) & ~size_t(15), 0);
        Encrypt(_buffer.size());
        _next.Finish();
    }
    // Length before padding. 1000 compressed bytes are padded to (1000 + 15) & ~15 = 1008, but
    // this stays 1000, and that is the size the folder records for the AES coder's output.
    uint64_t Plain() const { return _plain; }

private:
    void Encrypt(size_t n)
    {
        if (n == 0)
            return;
        std::vector<uint8_t> out(n);
        int len = 0;
        if (EVP_EncryptUpdate(_ctx, out.data(), &len, _buffer.data(), static_cast<int>(n)) != 1)
            Fail(Failure::Unsupported, QStringLiteral("AES-256 encryption failed."));
        _next.Write(out.data(), static_cast<size_t>(len));
        _buffer.erase(_buffer.begin(), _buffer.begin() + static_cast<ptrdiff_t>(n));
    }
    Sink& _next;
    EVP_CIPHER_CTX* _ctx;
    std::vector<uint8_t> _buffer;
    uint64_t _plain = 0;
};

// A compressor: data in, compressed bytes to the next sink.
class Compressor : public Sink {
public:
    explicit Compressor(Sink& next) : _next(next) {}
    virtual Coder Describe() const = 0;

protected:
    Sink& _next;
    std::vector<uint8_t> _out = std::vector<uint8_t>(Block);
};

class CopyCompressor final : public Compressor {
public:
    using Compressor::Compressor;
    void Write(const uint8_t* p, size_t n) override { _next.Write(p, n); }
    void Finish() override { _next.Finish(); }
    Coder Describe() const override { return Coder{method::Copy, 1, 1, {}}; }
};

// Doubles the dictionary from 4 KiB until it covers the data or reaches the preset's size, since a
// larger one costs memory in encoder and decoder without finding more matches. 100,000 bytes give
// 131,072.
uint32_t DictionaryFor(int level, uint64_t size)
{
    lzma_options_lzma o;
    lzma_lzma_preset(&o, static_cast<uint32_t>(std::clamp(level, 0, 9)));
    uint64_t dict = LZMA_DICT_SIZE_MIN;
    while (dict < size && dict < o.dict_size)
        dict *= 2;
    return static_cast<uint32_t>(std::min<uint64_t>(dict, o.dict_size));
}

class LzmaCompressor final : public Compressor {
public:
    LzmaCompressor(Sink& next, bool lzma2, int level, uint64_t size) : Compressor(next), _lzma2(lzma2)
    {
        lzma_lzma_preset(&_options, static_cast<uint32_t>(std::clamp(level, 0, 9)));
        _options.dict_size = DictionaryFor(level, size);
        _filters[0].id = lzma2 ? LZMA_FILTER_LZMA2 : LZMA_FILTER_LZMA1;
        // The filter points into this object and Describe reads it again later, so the options are
        // a member and the compressor must not be copied or moved.
        _filters[0].options = &_options;
        _filters[1].id = LZMA_VLI_UNKNOWN;
        _filters[1].options = nullptr;
        // Raw encoder: there is no .xz or .lzma container around the data, so the settings a
        // decoder needs reach it through the properties from Describe.
        if (lzma_raw_encoder(&_strm, _filters) != LZMA_OK)
            Fail(Failure::Unsupported, QStringLiteral("The LZMA encoder could not be started."));
    }
    ~LzmaCompressor() override { lzma_end(&_strm); }
    // Builds the same options as the constructor without starting an encoder, so Compress can
    // choose its thread count beforehand. The two have to be changed together.
    static uint64_t Memory(bool lzma2, int level, uint64_t size)
    {
        lzma_options_lzma o;
        lzma_lzma_preset(&o, static_cast<uint32_t>(std::clamp(level, 0, 9)));
        o.dict_size = DictionaryFor(level, size);
        lzma_filter f[2] = {{lzma2 ? LZMA_FILTER_LZMA2 : LZMA_FILTER_LZMA1, &o}, {LZMA_VLI_UNKNOWN, nullptr}};
        return lzma_raw_encoder_memusage(f);
    }
    void Write(const uint8_t* p, size_t n) override { Run(p, n, LZMA_RUN); }
    void Finish() override
    {
        Run(nullptr, 0, LZMA_FINISH);
        _next.Finish();
    }
    Coder Describe() const override
    {
        Coder c{_lzma2 ? method::Lzma2 : method::Lzma, 1, 1, {}};
        uint32_t size = 0;
        lzma_properties_size(&size, &_filters[0]);
        c.props = QByteArray(static_cast<qsizetype>(size), '\0');
        lzma_properties_encode(&_filters[0], reinterpret_cast<uint8_t*>(c.props.data()));
        return c;
    }

private:
    void Run(const uint8_t* p, size_t n, lzma_action action)
    {
        _strm.next_in = p;
        _strm.avail_in = n;
        for (;;) {
            _strm.next_out = _out.data();
            _strm.avail_out = _out.size();
            const lzma_ret r = lzma_code(&_strm, action);
            const size_t produced = _out.size() - _strm.avail_out;
            if (produced)
                _next.Write(_out.data(), produced);
            if (r == LZMA_STREAM_END)
                return;
            if (r != LZMA_OK)
                Fail(Failure::Unsupported, QStringLiteral("The LZMA encoder failed (%1).").arg(static_cast<int>(r)));
            // A full output buffer can mean that more is waiting, so a write ends when the input
            // is used up and room is left over. A finish ends on LZMA_STREAM_END instead.
            if (action == LZMA_RUN && _strm.avail_in == 0 && _strm.avail_out != 0)
                return;
        }
    }
    bool _lzma2;
    lzma_options_lzma _options{};
    lzma_filter _filters[2];
    lzma_stream _strm = LZMA_STREAM_INIT;
};

class DeflateCompressor final : public Compressor {
public:
    DeflateCompressor(Sink& next, int level) : Compressor(next)
    {
        std::memset(&_z, 0, sizeof _z);
        // Negative window bits select raw Deflate without the zlib header and trailer. Level 0 is
        // raised to 1.
        if (deflateInit2(&_z, std::clamp(level, 1, 9), Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            Fail(Failure::Unsupported, QStringLiteral("The Deflate encoder could not be started."));
    }
    ~DeflateCompressor() override { deflateEnd(&_z); }
    void Write(const uint8_t* p, size_t n) override { Run(p, n, Z_NO_FLUSH); }
    void Finish() override
    {
        Run(nullptr, 0, Z_FINISH);
        _next.Finish();
    }
    Coder Describe() const override { return Coder{method::Deflate, 1, 1, {}}; }

private:
    void Run(const uint8_t* p, size_t n, int flush)
    {
        _z.next_in = const_cast<uint8_t*>(p);
        _z.avail_in = static_cast<uInt>(n);
        for (;;) {
            _z.next_out = _out.data();
            _z.avail_out = static_cast<uInt>(_out.size());
            const int r = deflate(&_z, flush);
            const size_t produced = _out.size() - _z.avail_out;
            if (produced)
                _next.Write(_out.data(), produced);
            if (r == Z_STREAM_END)
                return;
            // Z_BUF_ERROR just means the call could make no progress, which happens when the
            // previous one filled the buffer exactly and left nothing behind.
            if (r != Z_OK && r != Z_BUF_ERROR)
                Fail(Failure::Unsupported, QStringLiteral("The Deflate encoder failed."));
            if (flush == Z_NO_FLUSH && _z.avail_in == 0 && _z.avail_out != 0)
                return;
        }
    }
    z_stream _z;
};

class Bzip2Compressor final : public Compressor {
public:
    Bzip2Compressor(Sink& next, int level) : Compressor(next)
    {
        std::memset(&_b, 0, sizeof _b);
        if (BZ2_bzCompressInit(&_b, std::clamp(level, 1, 9), 0, 0) != BZ_OK)
            Fail(Failure::Unsupported, QStringLiteral("The BZip2 encoder could not be started."));
    }
    ~Bzip2Compressor() override { BZ2_bzCompressEnd(&_b); }
    void Write(const uint8_t* p, size_t n) override { Run(p, n, BZ_RUN); }
    void Finish() override
    {
        Run(nullptr, 0, BZ_FINISH);
        _next.Finish();
    }
    Coder Describe() const override { return Coder{method::Bzip2, 1, 1, {}}; }

private:
    void Run(const uint8_t* p, size_t n, int action)
    {
        _b.next_in = reinterpret_cast<char*>(const_cast<uint8_t*>(p));
        _b.avail_in = static_cast<unsigned>(n);
        for (;;) {
            _b.next_out = reinterpret_cast<char*>(_out.data());
            _b.avail_out = static_cast<unsigned>(_out.size());
            const int r = BZ2_bzCompress(&_b, action);
            const size_t produced = _out.size() - _b.avail_out;
            if (produced)
                _next.Write(_out.data(), produced);
            if (r == BZ_STREAM_END)
                return;
            if (r != BZ_RUN_OK && r != BZ_FINISH_OK)
                Fail(Failure::Unsupported, QStringLiteral("The BZip2 encoder failed."));
            // Room left in the output is not asked for here: a run call with no input and nothing
            // pending returns BZ_PARAM_ERROR. What stays inside comes out with later input or at
            // the finish.
            if (action == BZ_RUN && _b.avail_in == 0)
                return;
        }
    }
    bz_stream _b;
};

// The result writes into next by reference, so next has to outlive it. size is the expected amount
// of data and matters for the LZMA dictionary alone.
std::unique_ptr<Compressor> MakeCompressor(Sink& next, WriteMethod m, int level, uint64_t size)
{
    switch (m) {
    case WriteMethod::Copy: return std::make_unique<CopyCompressor>(next);
    case WriteMethod::Lzma: return std::make_unique<LzmaCompressor>(next, false, level, size);
    case WriteMethod::Lzma2: return std::make_unique<LzmaCompressor>(next, true, level, size);
    case WriteMethod::Deflate: return std::make_unique<DeflateCompressor>(next, level);
    case WriteMethod::Bzip2: return std::make_unique<Bzip2Compressor>(next, level);
    }
    // A value outside the enumerators stores the data; Describe then says Copy, so record and data
    // still agree.
    return std::make_unique<CopyCompressor>(next);
}

QByteArray RandomBytes(int n)
{
    QByteArray b(n, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<uint8_t*>(b.data()), n) != 1)
        Fail(Failure::Unsupported, QStringLiteral("No random bytes are available for the encryption."));
    return b;
}

// The key of one write: one salt, a fresh IV for every folder.
struct Encryption {
    QByteArray key;
    QByteArray salt;
    explicit operator bool() const { return !key.isEmpty(); }
};

// Deriving the key is slow by design, so it is done once here and shared by the folders. A new
// salt on each call gives another key even for the same password.
Encryption MakeEncryption(const QString& password)
{
    Encryption e;
    e.salt = RandomBytes(16);
    e.key = DeriveKey(password, e.salt, KeyCycles);
    return e;
}

// The first byte carries the cycle count plus two flags for salt and IV, the second their lengths
// less one in four bits each: 19 | 0xC0 = 0xD3, and 16 and 16 give (15 << 4) | 15 = 0xFF. Neither
// may be empty or longer than 16 bytes.
Coder AesCoder(const Encryption& e, const QByteArray& iv)
{
    Coder c{method::Aes, 1, 1, {}};
    c.props.append(static_cast<char>(KeyCycles | 0xC0));
    c.props.append(static_cast<char>(((e.salt.size() - 1) << 4) | (iv.size() - 1)));
    c.props.append(e.salt);
    c.props.append(iv);
    return c;
}

// Compresses (and encrypts) a stream of pieces into a scratch file as one folder.
class FolderEncoder {
public:
    // Chains compressor, optional AES and scratch file; encryption comes after compression because
    // encrypted bytes do not compress. The stages hold references to each other, so the object
    // must stay where it is.
    FolderEncoder(const WriteOptions& options, const Encryption& encryption, uint64_t expected)
        : _scratch(update::FileStream::CreateTemporary()), _file(_scratch)
    {
        Sink* target = &_file;
        if (encryption) {
            _iv = RandomBytes(16);
            _aes = std::make_unique<AesSink>(_file, encryption.key, _iv);
            target = _aes.get();
        }
        _encryption = encryption;
        _compressor = MakeCompressor(*target, options.method, options.level, expected);
    }
    void Write(const uint8_t* p, size_t n)
    {
        _subCrc = Crc32(_subCrc, p, n);
        _subSize += n;
        _total += n;
        _compressor->Write(p, n);
    }
    // Marks the end of one file. It has to follow the data of each file and come before Finish, or
    // bytes would count in the folder's size but belong to no file.
    void EndSubStream()
    {
        _out.subSizes.push_back(_subSize);
        _out.subCrcs.push_back(_subCrc);
        _subSize = 0;
        _subCrc = 0;
    }
    OutFolder Finish()
    {
        // Has to come first: the sizes and the written count below are final only after the chain
        // is drained.
        _compressor->Finish();
        Folder& f = _out.folder;
        f.coders.push_back(_compressor->Describe());
        f.unpackSizes.push_back(_total);
        if (_aes) {
            f.coders.push_back(AesCoder(_encryption, _iv));
            f.unpackSizes.push_back(_aes->Plain());
            // Seen from a decoder, coder 0 decompresses and coder 1 decrypts: in stream 0 is fed
            // by out stream 1, and the packed bytes enter at in stream 1. With 1,000,000 bytes
            // compressed to 300,001, the unpack sizes are 1,000,000 and 300,001 and the packed
            // size is 300,016.
            f.bindPairs.push_back(BindPair{0, 1});
            f.packedStreams.push_back(1);
        } else {
            f.packedStreams.push_back(0);
        }
        f.numUnpackStreams = _out.subSizes.size();
        if (_out.subSizes.size() == 1)
            f.crc = _out.subCrcs.front();
        _out.packSizes.push_back(_file.Written());
        _out.scratch = _scratch;
        return std::move(_out);
    }

private:
    std::shared_ptr<update::FileStream> _scratch;
    FileSink _file;
    std::unique_ptr<AesSink> _aes;
    std::unique_ptr<Compressor> _compressor;
    Encryption _encryption;
    QByteArray _iv;
    OutFolder _out;
    uint64_t _total = 0;
    uint64_t _subSize = 0;
    uint32_t _subCrc = 0;
};

// ---- the plan ------------------------------------------------------------------------------

// One folder to compress: new files, or the kept files of a source folder that lost others.
struct Task {
    // Pointers into the job's added list, which must not change until the write ends.
    std::vector<const NewFile*> newFiles;
    int64_t sourceFolder = -1;
    std::vector<std::pair<size_t, OutFile>> keptFiles; // source file index, its new entry
    // Unpacked bytes to compress, used for the progress total, the dictionary size and the memory
    // estimate. Dropped files are not in it.
    uint64_t size = 0;
    bool encrypt = false;
    OutFolder result;
};

// A size set in the options wins; otherwise it grows with the level from 8 MiB to 128 MiB. Larger
// blocks tend to compress better, but removing one file later means compressing more again.
uint64_t SolidBlockSize(const WriteOptions& o)
{
    if (o.solidBlockSize)
        return o.solidBlockSize;
    switch (std::clamp(o.level, 0, 9)) {
    case 0:
    case 1:
    case 2: return 8ull << 20;
    case 3:
    case 4: return 16ull << 20;
    case 5:
    case 6: return 32ull << 20;
    case 7:
    case 8: return 64ull << 20;
    default: return 128ull << 20;
    }
}

OutFile KeptEntry(const FileEntry& f, const QString& name)
{
    OutFile o;
    o.name = name;
    o.hasStream = f.hasStream;
    o.isDir = f.isDir;
    o.mtime = f.mtime;
    o.ctime = f.ctime;
    o.atime = f.atime;
    o.attributes = f.attributes;
    return o;
}

OutFile NewEntry(const NewFile& n)
{
    OutFile o;
    o.name = n.name;
    o.hasStream = !n.isDir && n.size > 0;
    o.isDir = n.isDir;
    o.mtime = n.mtime;
    o.ctime = n.ctime;
    o.atime = n.atime;
    // Default attributes join the Windows bit (0x10 folder, 0x20 archive), the 0x8000 mark and a
    // Unix mode in the high half: a file gets 0100644, so 0x81A48020, a folder 040755, so
    // 0x41ED8010.
    o.attributes = n.attributes ? n.attributes : std::optional<uint32_t>(n.isDir ? (0x10u | 0x8000u | (040755u << 16)) : (0x20u | 0x8000u | (0100644u << 16)));
    return o;
}

class Writer {
public:
    explicit Writer(const WriteJob& job) : _job(job), _db(job.sourceDb) {}

    void Run()
    {
        Plan();
        // Copied folders count their packed bytes and tasks their unpacked bytes, the same units
        // CopyRange and RunTask report, so progress ends at the total. Dropped files that are
        // decoded and skipped do not count.
        uint64_t total = 0;
        for (const OutFolder& f : _copied)
            for (uint64_t s : f.packSizes)
                total += s;
        for (const Task& t : _tasks)
            total += t.size;
        if (_job.setTotal)
            _job.setTotal(total);
        // This step leaves the output alone; writing to it starts in Assemble, so a failure while
        // planning or compressing does not touch it.
        Compress();
        Assemble();
    }

private:
    void Plan()
    {
        // This password covers new files and the header. Source folders stay under the password
        // they had.
        const bool encrypt = !_job.options.password.isEmpty();
        if (encrypt)
            _encryption = MakeEncryption(_job.options.password);
        // Source folders: copied whole, compressed again without their dropped files, or dropped.
        if (_db) {
            // Groups the kept files by folder in the order given. Both uses below need that to be
            // the substream order, with no index twice, as WriteSevenZipArchive passes them.
            std::vector<std::vector<std::pair<size_t, QString>>> keptByFolder(_db->folders.size());
            for (const KeptFile& k : _job.kept) {
                if (k.index >= _db->files.size())
                    continue;
                const FileEntry& f = _db->files[k.index];
                if (f.isAnti)
                    continue;
                if (f.folder >= 0)
                    keptByFolder[static_cast<size_t>(f.folder)].push_back({k.index, k.name});
                else
                    _empty.push_back(KeptEntry(f, k.name));
            }
            for (size_t i = 0; i < _db->folders.size(); ++i) {
                const Folder& folder = _db->folders[i];
                const auto& kept = keptByFolder[i];
                if (kept.empty())
                    continue;
                // All substreams are kept, so the packed bytes can be reused without decoding or a
                // password, even when files are renamed, as names live in the header.
                if (kept.size() == folder.numUnpackStreams) {
                    OutFolder o;
                    o.folder = folder;
                    o.sourceFolder = static_cast<int64_t>(i);
                    for (size_t k = 0; k < folder.packedStreams.size(); ++k)
                        o.packSizes.push_back(_db->packSizes[folder.firstPackStream + k]);
                    for (uint64_t s = 0; s < folder.numUnpackStreams; ++s) {
                        o.subSizes.push_back(_db->subSizes[folder.firstSubStream + s]);
                        o.subCrcs.push_back(_db->subCrcs[folder.firstSubStream + s]);
                    }
                    for (const auto& [index, name] : kept)
                        o.files.push_back(KeptEntry(_db->files[index], name));
                    _copied.push_back(std::move(o));
                    continue;
                }
                // Tested while planning, before anything is decoded or written.
                if (!folder.Decodable())
                    Fail(Failure::Unsupported, QStringLiteral("Removing files from a solid block compressed with %1 is not supported.")
                                                   .arg(folder.MethodNames()));
                Task t;
                t.sourceFolder = static_cast<int64_t>(i);
                t.encrypt = folder.IsEncrypted();
                for (const auto& [index, name] : kept) {
                    t.keptFiles.push_back({index, KeptEntry(_db->files[index], name)});
                    t.size += _db->files[index].size;
                }
                _tasks.push_back(std::move(t));
            }
        }
        // New files: empty ones and folders need no data; the others go into blocks. A solid
        // block holds at most the level's block size, and less when that keeps every worker busy
        // (never under 4 MiB).
        uint64_t newData = 0;
        for (const NewFile& n : _job.added)
            newData += n.isDir ? 0 : n.size;
        // At level 5 with 8 threads and no block size set, 40 MiB of new data gives 5 MiB per
        // thread and blocks of up to 5 MiB; 1 GiB gives 128 MiB, cut to the level's 32 MiB.
        const uint64_t byThreads = newData / static_cast<uint64_t>(std::max(1, Threads()));
        // The lower bound is itself capped by the block size, because std::clamp needs its bounds
        // in order when a block size under 4 MiB is set.
        const uint64_t blockLimit =
            _job.options.solid ? std::clamp<uint64_t>(byThreads, std::min<uint64_t>(4ull << 20, SolidBlockSize(_job.options)),
                                                      SolidBlockSize(_job.options))
                               : 0;
        Task current;
        current.encrypt = encrypt;
        for (const NewFile& n : _job.added) {
            if (n.isDir || n.size == 0) {
                _empty.push_back(NewEntry(n));
                continue;
            }
            // A file is not split, so one above the limit fills a block by itself: with a limit of
            // 5 MiB, files of 3, 3, 8 and 1 MiB make four blocks. Without solid mode a block
            // closes after one file.
            if (!current.newFiles.empty() && (!_job.options.solid || current.size + n.size > blockLimit)) {
                _tasks.push_back(std::move(current));
                current = Task();
                current.encrypt = encrypt;
            }
            current.newFiles.push_back(&n);
            current.size += n.size;
        }
        if (!current.newFiles.empty())
            _tasks.push_back(std::move(current));
        // Recompressed encrypted blocks keep their password.
        if (std::any_of(_tasks.begin(), _tasks.end(), [](const Task& t) { return t.sourceFolder >= 0 && t.encrypt; })) {
            _sourcePassword = _job.sourcePassword;
            // Asked for here, on the calling thread and before any worker starts, and at most
            // once.
            if (!_sourcePassword && _job.askSourcePassword)
                _sourcePassword = _job.askSourcePassword();
            if (!_sourcePassword)
                Fail(Failure::NeedPassword, QStringLiteral("The archive's password is needed to remove files from an encrypted solid block."));
            _sourceEncryption = MakeEncryption(*_sourcePassword);
        }
    }

    void RunTask(Task& t)
    {
        const Encryption& enc = t.sourceFolder >= 0 ? _sourceEncryption : _encryption;
        FolderEncoder encoder(_job.options, t.encrypt ? enc : Encryption(), t.size);
        std::vector<uint8_t> buffer(Block);
        // Data to be compressed passes through here piece by piece, so a failure in another worker
        // stops this one at its next piece.
        auto feed = [&](const uint8_t* p, size_t n) {
            if (_stop.load())
                throw StopWork();
            encoder.Write(p, n);
            Report(n);
        };
        if (t.sourceFolder >= 0) {
            // The kept files of a source folder, decoded in order; the dropped ones read past.
            const Folder& folder = _db->folders[static_cast<size_t>(t.sourceFolder)];
            auto source = OpenFolder(_job.source, *_db, static_cast<size_t>(t.sourceFolder), _sourcePassword);
            size_t next = 0;
            for (uint64_t s = 0; s < folder.numUnpackStreams; ++s) {
                const size_t sub = folder.firstSubStream + static_cast<size_t>(s);
                const int64_t file = _db->fileOfSubStream[sub];
                // keptFiles is walked in step with the substreams: next moves on only after a
                // match, so an entry out of order would block those behind it.
                const bool keep = next < t.keptFiles.size() && static_cast<int64_t>(t.keptFiles[next].first) == file;
                uint64_t left = _db->subSizes[sub];
                uint32_t crc = 0;
                while (left > 0) {
                    const size_t n = source->Read(buffer.data(), static_cast<size_t>(std::min<uint64_t>(left, buffer.size())));
                    if (n == 0)
                        Fail(Failure::Damaged, QStringLiteral("The 7z archive's data end early."));
                    left -= n;
                    crc = Crc32(crc, buffer.data(), n);
                    if (keep)
                        feed(buffer.data(), n);
                    else if (_stop.load())
                        throw StopWork();
                }
                // Dropped files are checked as well. In an encrypted folder a mismatch is reported
                // as a wrong password, since a wrong key can yield garbage rather than an error of
                // its own.
                if (_db->subCrcs[sub] && crc != *_db->subCrcs[sub])
                    Fail(folder.IsEncrypted() ? Failure::WrongPassword : Failure::Crc,
                         QStringLiteral("A file of the archive does not match its CRC; the archive was not changed."));
                if (keep) {
                    encoder.EndSubStream();
                    t.result.files.push_back(t.keptFiles[next].second);
                    ++next;
                }
            }
        } else {
            for (const NewFile* n : t.newFiles) {
                IRandomAccessStreamPtr in;
                {
                    // The open callbacks run one at a time, so they need no locking against each
                    // other. The stop flag is tested inside the lock so that workers waiting here
                    // open nothing after a failure.
                    std::lock_guard lock(_openMutex);
                    if (_stop.load())
                        throw StopWork();
                    in = n->open ? n->open() : nullptr;
                }
                if (!in)
                    throw platform::PlatformError(platform::hresult::FileNotFound,
                                                  QStringLiteral("The file \"%1\" could not be read.").arg(n->name));
                // Exactly the size given in the job is read: a file that shrank fails, one that
                // grew is cut off at that size.
                uint64_t left = n->size;
                try {
                    in->Seek(0);
                    while (left > 0) {
                        const size_t r = in->Read(buffer.data(), static_cast<size_t>(std::min<uint64_t>(left, buffer.size())));
                        if (r == 0)
                            throw platform::PlatformError(platform::hresult::E_Fail,
                                                          QStringLiteral("The file \"%1\" changed while it was read.").arg(n->name));
                        feed(buffer.data(), r);
                        left -= r;
                    }
                } catch (...) {
                    // Also reached by StopWork, so the input is closed on a cancel too.
                    in->Close();
                    throw;
                }
                in->Close();
                encoder.EndSubStream();
                t.result.files.push_back(NewEntry(*n));
            }
        }
        // The encoder returns a folder without file entries, so the list is set aside and put
        // back.
        auto files = std::move(t.result.files);
        t.result = encoder.Finish();
        t.result.files = std::move(files);
    }

    struct StopWork {};

    int Threads() const { return _job.threads > 0 ? _job.threads : std::max(1, QThread::idealThreadCount()); }

    // The tasks run on worker threads; this thread reports progress (and so sees a cancel).
    void Compress()
    {
        if (_tasks.empty())
            return;
        int threads = Threads();
        uint64_t memory = 0;
        // The largest estimate stands for all tasks, since any of them may run at the same time.
        // Deflate, BZip2 and Copy leave it at 0, which means no memory limit.
        for (const Task& t : _tasks)
            if (_job.options.method == WriteMethod::Lzma || _job.options.method == WriteMethod::Lzma2)
                memory = std::max(memory, LzmaCompressor::Memory(_job.options.method == WriteMethod::Lzma2, _job.options.level, t.size));
        // With 16 threads and 300 MiB per encoder, 2048 / 300 = 6 threads run. An encoder above 2
        // GiB gives 0, which the clamp raises to 1.
        if (memory > 0)
            threads = static_cast<int>(std::clamp<uint64_t>(MaxParallelMemory / memory, 1, static_cast<uint64_t>(threads)));
        threads = std::min<int>(threads, static_cast<int>(_tasks.size()));

        // Hands out task indexes, so no two workers share a task and its result needs no lock. The
        // workers use these locals by reference and are joined before the locals go away.
        std::atomic<size_t> next{0};
        std::mutex failureMutex;
        std::exception_ptr failure;
        std::vector<std::thread> workers;
        for (int i = 0; i < threads; ++i) {
            workers.emplace_back([&] {
                for (;;) {
                    const size_t k = next.fetch_add(1);
                    if (k >= _tasks.size() || _stop.load())
                        break;
                    // An exception leaving a thread function would end the process, so the first
                    // one is kept for the calling thread and later ones are let go.
                    try {
                        RunTask(_tasks[k]);
                    } catch (const StopWork&) {
                        break;
                    } catch (...) {
                        std::lock_guard lock(failureMutex);
                        if (!failure)
                            failure = std::current_exception();
                        _stop = true;
                        break;
                    }
                }
            });
        }
        for (auto& w : workers)
            w.join();
        // After the joins no lock is needed. An exception from the progress receiver wins over one
        // from a task.
        if (_reportFailure)
            std::rethrow_exception(_reportFailure);
        if (failure)
            std::rethrow_exception(failure);
    }

    // Progress from the workers, one at a time, at least every 64 KiB of data. A failing
    // receiver (a cancel) stops every worker; its exception ends the write.
    void Report(uint64_t n)
    {
        const uint64_t now = _progress += n;
        if (now < _lastReport + 64 * 1024)
            return;
        // Keeps setDone from running on two workers at once. The stop flag is tested again inside,
        // so workers that waited here do not call a receiver that has just thrown.
        std::lock_guard lock(_reportMutex);
        if (_stop.load())
            throw StopWork();
        _lastReport = now;
        if (!_job.setDone)
            return;
        try {
            _job.setDone(now);
        } catch (...) {
            _reportFailure = std::current_exception();
            _stop = true;
            throw StopWork();
        }
    }

    // Output is gathered into blocks of 1 MiB (copying many small folders costs few writes).
    void WriteOut(const char* p, size_t n)
    {
        _pending.append(p, static_cast<qsizetype>(n));
        // Bytes still pending are counted too, so this is the archive position of the next byte,
        // whether flushed or not.
        _offset += n;
        if (_pending.size() >= 1024 * 1024)
            FlushOut();
    }
    void FlushOut()
    {
        if (!_pending.isEmpty())
            _job.output->Write(_pending.constData(), static_cast<size_t>(_pending.size()));
        _pending.clear();
    }

    void CopyRange(IRandomAccessStream& from, uint64_t offset, uint64_t length, bool metered)
    {
        std::vector<char>& buffer = _copyBuffer;
        buffer.resize(Block);
        from.Seek(offset);
        while (length > 0) {
            const size_t n = from.Read(buffer.data(), static_cast<size_t>(std::min<uint64_t>(length, buffer.size())));
            if (n == 0)
                Fail(Failure::Damaged, QStringLiteral("The 7z archive ends early: a packed stream is cut."));
            WriteOut(buffer.data(), n);
            length -= n;
            // Scratch files are copied unmetered, because their data were counted when they were
            // compressed. Here an exception from setDone goes straight to the caller.
            if (metered) {
                const uint64_t now = _progress += n;
                if (_job.setDone)
                    _job.setDone(now);
            }
        }
    }

    void Assemble()
    {
        IRandomAccessStream& out = *_job.output;
        out.Seek(0);
        // Holds the place of the signature header, whose contents are known last. Until that is
        // written, the output starts with zeros and is not taken for a 7z archive.
        const QByteArray zeros(static_cast<qsizetype>(SignatureHeaderSize), '\0');
        WriteOut(zeros.constData(), SignatureHeaderSize);

        // Pointers into _copied and _tasks, which must not grow from here on. The list follows the
        // order in which the packed bytes are written.
        std::vector<const OutFolder*> folders;
        std::shared_ptr<IRandomAccessStream> source = _job.source ? _job.source->CloneStream() : nullptr;
        // Copied folders first, in source order, then the compressed ones in task order.
        for (const OutFolder& f : _copied) {
            const Folder& sf = _db->folders[static_cast<size_t>(f.sourceFolder)];
            for (size_t k = 0; k < sf.packedStreams.size(); ++k) {
                const size_t p = sf.firstPackStream + k;
                CopyRange(*source, _db->packOffsets[p], _db->packSizes[p], true);
            }
            folders.push_back(&f);
        }
        for (const Task& t : _tasks) {
            CopyRange(*t.result.scratch, 0, t.result.packSizes.front(), false);
            t.result.scratch->Close();
            folders.push_back(&t.result);
        }

        std::vector<const OutFile*> files;
        for (const OutFolder* f : folders)
            for (const OutFile& file : f->files)
                files.push_back(&file);
        for (const OutFile& e : _empty)
            files.push_back(&e);

        // Goes in as the place for the packed header and comes back from EncodeHeader as the place
        // of the encoded header behind it.
        uint64_t headerOffset = _offset;
        QByteArray header;
        QByteArray plainHeader;
        // With no files at all there is no header, and the signature header gets offset 0 and size
        // 0, the form of an empty archive.
        if (!files.empty()) {
            plainHeader = BuildHeader(folders, files);
            header = EncodeHeader(plainHeader, headerOffset);
        }
        WriteOut(header.constData(), static_cast<size_t>(header.size()));
        // Pending bytes have to be out before the seek to 0, or they would land at the start.
        FlushOut();

        // The signature header: version 0.4, then where the header is.
        Out start;
        start.U64(header.isEmpty() ? 0 : headerOffset - SignatureHeaderSize);
        start.U64(static_cast<uint64_t>(header.size()));
        start.U32(Crc32(0, reinterpret_cast<const uint8_t*>(header.constData()), static_cast<size_t>(header.size())));
        Out sig;
        for (uint8_t b : {uint8_t('7'), uint8_t('z'), uint8_t(0xBC), uint8_t(0xAF), uint8_t(0x27), uint8_t(0x1C), uint8_t(0), uint8_t(4)})
            sig.Byte(b);
        // This CRC covers the 20 bytes of start: offset, size and header CRC. With 8 bytes of
        // signature and version and 4 of CRC the record is 32 bytes, which has to equal the space
        // held free.
        sig.U32(Crc32(0, reinterpret_cast<const uint8_t*>(start.Bytes().constData()), static_cast<size_t>(start.Bytes().size())));
        sig.Raw(start.Bytes());
        out.Seek(0);
        out.Write(sig.Bytes().constData(), static_cast<size_t>(sig.Bytes().size()));
        // Names stay encrypted: they are decoded with the password on every reading.
        if (!plainHeader.isEmpty() && !_packedHeader.isEmpty() && !(_job.options.encryptHeader && _encryption))
            RememberWrittenHeader(header, std::move(_packedHeader), std::move(plainHeader));
        if (_job.setDone)
            _job.setDone(_progress.load());
    }

    // The header compressed (LZMA) and, when names are encrypted, encrypted; its packed bytes are
    // written at `offset`, which then points at the encoded header that describes them.
    QByteArray EncodeHeader(const QByteArray& header, uint64_t& offset)
    {
        WriteOptions o;
        o.method = WriteMethod::Lzma;
        o.level = 5;
        Encryption enc;
        if (_job.options.encryptHeader && _encryption)
            enc = _encryption;
        FolderEncoder encoder(o, enc, static_cast<uint64_t>(header.size()));
        encoder.Write(reinterpret_cast<const uint8_t*>(header.constData()), static_cast<size_t>(header.size()));
        encoder.EndSubStream();
        OutFolder folder = encoder.Finish();
        // WriteStreamsInfo is called without substreams below, so the folder's CRC is where the
        // checksum of the plain header is recorded.
        folder.folder.crc = Crc32(0, reinterpret_cast<const uint8_t*>(header.constData()), static_cast<size_t>(header.size()));
        // Taken before the copy, which appends at _offset; offset has to equal _offset on entry.
        // With offset 1000 and 200 packed bytes, packPos is 968 and offset comes back as 1200.
        const uint64_t packPos = offset - SignatureHeaderSize;
        CopyRange(*folder.scratch, 0, folder.packSizes.front(), false);
        if (folder.packSizes.size() == 1 && folder.packSizes.front() <= MaxRememberedHeader) {
            _packedHeader.resize(static_cast<qsizetype>(folder.packSizes.front()));
            // The packed bytes are read back from the scratch file. A short read just drops the
            // remembered copy and does not affect the archive.
            folder.scratch->Seek(0);
            qsizetype got = 0;
            while (got < _packedHeader.size()) {
                const size_t n = folder.scratch->Read(_packedHeader.data() + got, static_cast<size_t>(_packedHeader.size() - got));
                if (n == 0)
                    break;
                got += static_cast<qsizetype>(n);
            }
            if (got != _packedHeader.size())
                _packedHeader.clear();
        }
        folder.scratch->Close();
        offset = _offset;
        Out e;
        // Marks an encoded header: what follows is the streams info of the packed header rather
        // than the header itself.
        e.Byte(0x17);
        WriteStreamsInfo(e, packPos, {&folder}, false);
        return e.Bytes();
    }

    const WriteJob& _job;
    const Database* _db;
    Encryption _encryption;
    Encryption _sourceEncryption;
    std::optional<QString> _sourcePassword;
    std::vector<OutFolder> _copied;
    std::vector<Task> _tasks;
    std::vector<OutFile> _empty;
    std::mutex _openMutex;
    // Set by a failing task or progress receiver and polled by the workers between pieces; it is
    // not cleared again.
    std::atomic<bool> _stop{false};
    std::atomic<uint64_t> _progress{0};
    uint64_t _lastReport = 0;
    std::mutex _reportMutex;
    std::exception_ptr _reportFailure;
    uint64_t _offset = 0;
    QByteArray _pending;
    std::vector<char> _copyBuffer;
    // The compressed header's packed bytes, kept for the reading that follows an update.
    static constexpr uint64_t MaxRememberedHeader = 64u << 20;
    QByteArray _packedHeader;
};

} // namespace

// Blocks until the archive is written. The open callbacks run on worker threads, and setDone runs
// there while compressing and on the calling thread while copying, so a receiver must cope with
// both. An exception after assembling has begun can leave a partial output.
void WriteSevenZip(const WriteJob& job)
{
    if (!job.output)
        throw platform::ArgumentNullException(QStringLiteral("output"));
    if (job.source && !job.sourceDb)
        throw platform::ArgumentNullException(QStringLiteral("sourceDb"));
    Writer(job).Run();
}

} // namespace vestrel::sevenzip
