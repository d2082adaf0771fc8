// Reading a 7z archive's headers: the signature header, the next header (plain, or encoded:
// compressed and possibly encrypted, decoded through the folder decoders), and the database
// they describe. Every count is checked against the bytes left before anything is allocated.
#include "engine/sevenzip/SevenZipArchive.h"

#include "engine/Errors.h"

#include <QHash>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <zlib.h>

namespace vestrel::sevenzip {

namespace {

namespace id {
constexpr uint8_t End = 0x00;
constexpr uint8_t Header = 0x01;
constexpr uint8_t ArchiveProperties = 0x02;
constexpr uint8_t AdditionalStreamsInfo = 0x03;
constexpr uint8_t MainStreamsInfo = 0x04;
constexpr uint8_t FilesInfo = 0x05;
constexpr uint8_t PackInfo = 0x06;
constexpr uint8_t UnpackInfo = 0x07;
constexpr uint8_t SubStreamsInfo = 0x08;
constexpr uint8_t Size = 0x09;
constexpr uint8_t Crc = 0x0A;
constexpr uint8_t FolderId = 0x0B;
constexpr uint8_t CodersUnpackSize = 0x0C;
constexpr uint8_t NumUnpackStream = 0x0D;
constexpr uint8_t EmptyStream = 0x0E;
constexpr uint8_t EmptyFile = 0x0F;
constexpr uint8_t Anti = 0x10;
constexpr uint8_t Name = 0x11;
constexpr uint8_t CTime = 0x12;
constexpr uint8_t ATime = 0x13;
constexpr uint8_t MTime = 0x14;
constexpr uint8_t WinAttributes = 0x15;
constexpr uint8_t EncodedHeader = 0x17;
constexpr uint8_t Dummy = 0x19;
} // namespace id

constexpr uint8_t Signature[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
// Applies both to the header as stored and to the unpacked size an encoded header claims.
constexpr uint64_t MaxHeaderSize = 256ull * 1024 * 1024;
constexpr size_t MaxCoders = 32;
constexpr size_t MaxFiles = 20'000'000;
// Levels 0 to 3 may be decoded; a header still encoded at level 4 is refused, so headers nested in
// headers cannot keep the loop going.
constexpr int MaxEncodedLevels = 4;

// Throws by way of Fail, so a reader that calls it needs no return path; the kind is Damaged
// whatever the text says.
[[noreturn]] void Broken(const QString& what)
{
    Fail(Failure::Damaged, QStringLiteral("The 7z archive is damaged: %1.").arg(what));
}

uint32_t Le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint64_t Le64(const uint8_t* p)
{
    return uint64_t(Le32(p)) | uint64_t(Le32(p + 4)) << 32;
}

// A cursor over header bytes; every read is bounds-checked.
class Bytes {
public:
    // Keeps pointers into the caller's buffer, which must outlive the cursor and stay unchanged
    // while it is used.
    Bytes(const uint8_t* data, size_t size) : _p(data), _end(data + size) {}

    size_t Left() const { return static_cast<size_t>(_end - _p); }
    uint8_t Byte()
    {
        if (_p >= _end)
            Broken(QStringLiteral("the header ends early"));
        return *_p++;
    }
    // Reads a 7z variable-length number: the leading one bits of the first byte tell how many
    // bytes follow, lowest first, and its remaining bits are the top of the value. For 0x81 0x23
    // one byte follows, giving 0x23, and the low bit of 0x81 adds 1 << 8, so the result is 0x123.
    uint64_t Number()
    {
        const uint8_t first = Byte();
        uint8_t mask = 0x80;
        uint64_t value = 0;
        for (int i = 0; i < 8; ++i) {
            if ((first & mask) == 0) {
                const uint64_t high = first & (mask - 1u);
                value |= high << (8 * i);
                return value;
            }
            value |= uint64_t(Byte()) << (8 * i);
            mask >>= 1;
        }
        // Reached when the first byte is 0xFF: all eight following bytes have been read.
        return value;
    }
    // A number used as a count of things each taking at least `unit` bytes of what is left.
    size_t Count(size_t unit = 1, size_t cap = SIZE_MAX)
    {
        const uint64_t n = Number();
        // Dividing what is left avoids the overflow that n * unit could have. With 10 bytes left
        // and a unit of 4, a count of 2 passes and 3 fails. A unit of 0 turns this test off and
        // leaves the cap alone, for counts whose items take no bytes of their own.
        if (n > cap || (unit > 0 && n > Left() / unit))
            Broken(QStringLiteral("a count in the header is larger than the header"));
        return static_cast<size_t>(n);
    }
    uint32_t U32()
    {
        Need(4);
        const uint32_t v = Le32(_p);
        _p += 4;
        return v;
    }
    uint64_t U64()
    {
        Need(8);
        const uint64_t v = Le64(_p);
        _p += 8;
        return v;
    }
    // The result points into the header buffer and is not a copy.
    const uint8_t* Take(size_t n)
    {
        Need(n);
        const uint8_t* p = _p;
        _p += n;
        return p;
    }
    void Skip(uint64_t n)
    {
        // Compared as a 64-bit number before the pointer moves, so a huge size cannot wrap it
        // around.
        if (n > Left())
            Broken(QStringLiteral("a property runs past the header"));
        _p += n;
    }
    void Expect(uint8_t want, const char* what)
    {
        if (Byte() != want)
            Broken(QString::fromLatin1(what));
    }

private:
    void Need(size_t n)
    {
        if (n > Left())
            Broken(QStringLiteral("the header ends early"));
    }
    const uint8_t* _p;
    const uint8_t* _end;
};

// Bits run from the highest of each byte down, and the last byte is padded. For n = 10 the bytes
// 0xA0 0x40 set items 0, 2 and 9. The length is checked before the vector is allocated.
std::vector<bool> BitVector(Bytes& in, size_t n)
{
    if ((n + 7) / 8 > in.Left())
        Broken(QStringLiteral("a bit field runs past the header"));
    std::vector<bool> bits(n);
    uint8_t b = 0;
    for (size_t i = 0; i < n; ++i) {
        if (i % 8 == 0)
            b = in.Byte();
        bits[i] = (b & (0x80 >> (i % 8))) != 0;
    }
    return bits;
}

// A nonzero first byte means that each item is defined, and no bit vector follows it.
std::vector<bool> OptionalBits(Bytes& in, size_t n)
{
    const uint8_t allDefined = in.Byte();
    if (allDefined)
        return std::vector<bool>(n, true);
    return BitVector(in, n);
}

// Values are stored for the defined items alone, so the cursor moves four bytes per set bit. A
// caller with no use for the values still has to call this to get past them.
std::vector<std::optional<uint32_t>> Digests(Bytes& in, size_t n)
{
    const std::vector<bool> defined = OptionalBits(in, n);
    std::vector<std::optional<uint32_t>> out(n);
    for (size_t i = 0; i < n; ++i)
        if (defined[i])
            out[i] = in.U32();
    return out;
}

void ReadPackInfo(Bytes& in, Database& db)
{
    db.packPos = in.Number();
    const size_t n = in.Count(1);
    for (;;) {
        const uint8_t t = in.Byte();
        if (t == id::End)
            break;
        if (t == id::Size) {
            db.packSizes.resize(n);
            for (auto& s : db.packSizes)
                s = in.Number();
        } else if (t == id::Crc) {
            Digests(in, n); // packed-stream CRCs are not needed: the unpacked data are checked
        } else {
            // Other properties carry their own size, so they can be passed over without being
            // understood.
            in.Skip(in.Number());
        }
    }
    // Also catches a missing Size property, which leaves the list empty although n is not zero.
    if (db.packSizes.size() != n)
        Broken(QStringLiteral("the packed stream sizes are missing"));
}

// Reads one folder: its coders, the pairs that join one coder's input to another's output, and the
// inputs fed from packed streams. Inputs and outputs are numbered across the coders in order. Two
// coders with one input and one output each give totalIn = totalOut = 2, hence one bind pair and
// one packed input.
Folder ReadFolder(Bytes& in)
{
    Folder f;
    const size_t numCoders = in.Count(1, MaxCoders);
    if (numCoders == 0)
        Broken(QStringLiteral("a folder has no coders"));
    uint64_t totalIn = 0, totalOut = 0;
    for (size_t i = 0; i < numCoders; ++i) {
        const uint8_t flags = in.Byte();
        if (flags & 0x80)
            Fail(Failure::Unsupported, QStringLiteral("The 7z archive uses alternative coder methods, which are not supported."));
        const size_t idSize = flags & 0x0F;
        if (idSize > 8)
            Broken(QStringLiteral("a coder id is too long"));
        const uint8_t* idBytes = in.Take(idSize);
        Coder c;
        // Method ids are stored highest byte first: 03 01 01 becomes 0x030101.
        for (size_t k = 0; k < idSize; ++k)
            c.methodId = (c.methodId << 8) | idBytes[k];
        if (flags & 0x10) {
            // Unit 0, because the streams counted here take no header bytes at this point; the cap
            // of 32 bounds them instead.
            c.numIn = static_cast<uint32_t>(in.Count(0, 32));
            c.numOut = static_cast<uint32_t>(in.Count(0, 32));
            if (c.numOut != 1)
                Fail(Failure::Unsupported, QStringLiteral("The 7z archive uses a coder with several outputs, which is not supported."));
        }
        if (flags & 0x20) {
            const size_t n = in.Count(1);
            c.props = QByteArray(reinterpret_cast<const char*>(in.Take(n)), static_cast<qsizetype>(n));
        }
        totalIn += c.numIn;
        totalOut += c.numOut;
        f.coders.push_back(std::move(c));
    }
    // Keeps both subtractions below, totalOut - 1 and totalIn - numBindPairs, from wrapping
    // around.
    if (totalOut == 0 || totalIn < totalOut - 1)
        Broken(QStringLiteral("a folder's coders do not connect"));
    const uint64_t numBindPairs = totalOut - 1;
    for (uint64_t i = 0; i < numBindPairs; ++i) {
        BindPair bp;
        bp.inIndex = in.Number();
        bp.outIndex = in.Number();
        if (bp.inIndex >= totalIn || bp.outIndex >= totalOut)
            Broken(QStringLiteral("a folder's coders do not connect"));
        f.bindPairs.push_back(bp);
    }
    const uint64_t numPacked = totalIn - numBindPairs;
    // The index of a single packed input is not stored: it is the one input that no bind pair
    // feeds.
    if (numPacked == 1) {
        for (uint64_t i = 0; i < totalIn; ++i) {
            const bool bound = std::any_of(f.bindPairs.begin(), f.bindPairs.end(), [&](const BindPair& b) { return b.inIndex == i; });
            if (!bound) {
                f.packedStreams.push_back(i);
                break;
            }
        }
        if (f.packedStreams.empty())
            Broken(QStringLiteral("a folder has no packed input"));
    } else {
        // Stored order matters here: the k-th index listed is fed by the packed stream
        // firstPackStream + k.
        for (uint64_t i = 0; i < numPacked; ++i) {
            const uint64_t v = in.Number();
            if (v >= totalIn)
                Broken(QStringLiteral("a folder's coders do not connect"));
            f.packedStreams.push_back(v);
        }
    }
    // Only makes room, one size per output; ReadUnpackInfo fills the values in after the last
    // folder has been read.
    f.unpackSizes.resize(totalOut);
    return f;
}

void ReadUnpackInfo(Bytes& in, Database& db)
{
    in.Expect(id::FolderId, "the folder list is missing");
    // A folder takes two bytes at least, its coder count and one coder's flags.
    const size_t n = in.Count(2);
    if (in.Byte() != 0)
        Fail(Failure::Unsupported, QStringLiteral("The 7z archive keeps its folders outside the header, which is not supported."));
    db.folders.reserve(n);
    size_t packIndex = 0;
    for (size_t i = 0; i < n; ++i) {
        Folder f = ReadFolder(in);
        // Packed streams are dealt out to the folders in order. Folders with 1, 4 and 1 packed
        // streams start at 0, 1 and 5.
        f.firstPackStream = packIndex;
        packIndex += f.packedStreams.size();
        db.folders.push_back(std::move(f));
    }
    // Compares with the sizes ReadPackInfo has stored, so the pack information has to come before
    // the folders whenever these use packed streams.
    if (packIndex > db.packSizes.size())
        Broken(QStringLiteral("the folders need more packed streams than there are"));
    in.Expect(id::CodersUnpackSize, "the unpacked sizes are missing");
    for (auto& f : db.folders)
        for (auto& s : f.unpackSizes)
            s = in.Number();
    for (;;) {
        const uint8_t t = in.Byte();
        if (t == id::End)
            break;
        if (t == id::Crc) {
            const auto crcs = Digests(in, n);
            for (size_t i = 0; i < n; ++i)
                db.folders[i].crc = crcs[i];
        } else {
            in.Skip(in.Number());
        }
    }
}

// Splits the folders' output into substreams, one per file with data, and gives each a size and a
// CRC. The optional parts come in a fixed order, so t always holds the next tag not yet dealt
// with, and a part that is absent leaves it as it is.
void ReadSubStreamsInfo(Bytes& in, Database& db)
{
    uint8_t t = in.Byte();
    if (t == id::NumUnpackStream) {
        uint64_t total = 0;
        for (auto& f : db.folders) {
            f.numUnpackStreams = in.Number();
            // Should this addition wrap, the folder's own count is already too large for the first
            // test below.
            total += f.numUnpackStreams;
            // Each substream but the last of a folder takes a size byte at least.
            if (f.numUnpackStreams > in.Left() + 1 || total > in.Left() + db.folders.size())
                Broken(QStringLiteral("a count in the header is larger than the header"));
        }
        t = in.Byte();
    }
    // The first substreams are running sums, so the counts have to be final by now. Counts 3, 0
    // and 2 give starts 0, 3 and 3 and a total of 5.
    size_t totalSubs = 0;
    for (auto& f : db.folders) {
        f.firstSubStream = totalSubs;
        totalSubs += static_cast<size_t>(f.numUnpackStreams);
    }
    db.subSizes.assign(totalSubs, 0);
    db.subCrcs.assign(totalSubs, std::nullopt);
    const bool haveSizes = t == id::Size;
    for (auto& f : db.folders) {
        if (f.numUnpackStreams == 0)
            continue;
        uint64_t sum = 0;
        // The last size of a folder is not stored but is what remains: a block of 100 bytes with
        // stored sizes 30 and 50 leaves 20. A folder with one substream therefore needs no Size
        // part at all.
        for (uint64_t k = 0; k + 1 < f.numUnpackStreams; ++k) {
            if (!haveSizes)
                Broken(QStringLiteral("the sizes of the files in a solid block are missing"));
            const uint64_t s = in.Number();
            db.subSizes[f.firstSubStream + k] = s;
            sum += s;
            // The first half catches a sum that wrapped; together they keep the subtraction after
            // the loop from going below zero.
            if (sum < s || sum > f.UnpackSize())
                Broken(QStringLiteral("the files of a block are larger than the block"));
        }
        db.subSizes[f.firstSubStream + f.numUnpackStreams - 1] = f.UnpackSize() - sum;
    }
    if (haveSizes)
        t = in.Byte();
    // CRCs: one for every substream whose CRC the folder does not already give.
    size_t unknown = 0;
    // The digest list leaves out the substreams whose CRC the folder gives. With folder A holding
    // one file and a CRC, and folder B holding three files, the list has 3 items, all for B. The
    // loop that hands them out must skip by the same condition, or CRCs land on the wrong files.
    for (const auto& f : db.folders)
        if (!(f.numUnpackStreams == 1 && f.crc))
            unknown += static_cast<size_t>(f.numUnpackStreams);
    for (const auto& f : db.folders)
        if (f.numUnpackStreams == 1 && f.crc)
            db.subCrcs[f.firstSubStream] = f.crc;
    while (t != id::End) {
        if (t == id::Crc) {
            const auto crcs = Digests(in, unknown);
            size_t k = 0;
            for (const auto& f : db.folders) {
                if (f.numUnpackStreams == 1 && f.crc)
                    continue;
                for (uint64_t s = 0; s < f.numUnpackStreams; ++s)
                    db.subCrcs[f.firstSubStream + s] = crcs[k++];
            }
        } else {
            in.Skip(in.Number());
        }
        t = in.Byte();
    }
}

void ReadStreamsInfo(Bytes& in, Database& db)
{
    bool haveSubStreams = false;
    for (;;) {
        const uint8_t t = in.Byte();
        if (t == id::End)
            break;
        switch (t) {
        case id::PackInfo: ReadPackInfo(in, db); break;
        case id::UnpackInfo: ReadUnpackInfo(in, db); break;
        case id::SubStreamsInfo:
            ReadSubStreamsInfo(in, db);
            haveSubStreams = true;
            break;
        default: Broken(QStringLiteral("an unknown part in the streams description"));
        }
    }
    // Without a substreams part each folder is one file, with the size and CRC of the folder
    // itself.
    if (!haveSubStreams) {
        size_t k = 0;
        db.subSizes.clear();
        db.subCrcs.clear();
        for (auto& f : db.folders) {
            f.numUnpackStreams = 1;
            f.firstSubStream = k++;
            db.subSizes.push_back(f.UnpackSize());
            db.subCrcs.push_back(f.crc);
        }
    }
}

// Times or attributes: a defined-bits vector, the external flag, then fixed-size values.
template <typename T, typename Read>
void ReadOptionalValues(Bytes& in, std::vector<FileEntry>& files, T FileEntry::*member, Read read)
{
    // The list must already have its final length, since the bit count comes from it. Files whose
    // bit is clear have no value in the header, and the member is left as it was.
    const std::vector<bool> defined = OptionalBits(in, files.size());
    if (in.Byte() != 0)
        Fail(Failure::Unsupported, QStringLiteral("The 7z archive keeps file properties outside the header, which is not supported."));
    for (size_t i = 0; i < files.size(); ++i)
        if (defined[i])
            files[i].*member = read(in);
}

void ReadNames(Bytes& in, size_t size, std::vector<FileEntry>& files)
{
    if (size < 1)
        Broken(QStringLiteral("the names are missing"));
    if (in.Byte() != 0)
        Fail(Failure::Unsupported, QStringLiteral("The 7z archive keeps its names outside the header, which is not supported."));
    // One byte of the property was the external flag just read.
    const size_t bytes = size - 1;
    const uint8_t* p = in.Take(bytes);
    if (bytes % 2)
        Broken(QStringLiteral("the names are cut"));
    const auto* u = reinterpret_cast<const uint8_t*>(p);
    size_t pos = 0;
    const size_t units = bytes / 2;
    for (auto& f : files) {
        // Each name ends at a zero unit; it is made in one piece once its length is known.
        const size_t start = pos;
        // Both bytes of a unit must be zero to end a name: U+0100 is stored as 00 01 and does not
        // end it.
        while (pos < units && (u[2 * pos] | u[2 * pos + 1]) != 0)
            ++pos;
        if (pos >= units)
            Broken(QStringLiteral("the names are cut"));
        const size_t length = pos - start;
        ++pos; // the terminator
        // The units are put together from single bytes, which works at odd addresses and whatever
        // the machine's byte order.
        QString name(static_cast<qsizetype>(length), Qt::Uninitialized);
        auto* d = reinterpret_cast<char16_t*>(name.data());
        for (size_t i = 0; i < length; ++i)
            d[i] = static_cast<char16_t>(u[2 * (start + i)] | (u[2 * (start + i) + 1] << 8));
        f.name = std::move(name);
    }
}

void ReadFilesInfo(Bytes& in, Database& db)
{
    // Every file takes four bytes of the header at least (its name and its terminator).
    const size_t n = in.Count(4, MaxFiles);
    db.files.resize(n);
    std::vector<bool> emptyStream(n, false);
    std::vector<bool> emptyFile, anti;
    size_t numEmpty = 0;
    for (;;) {
        const uint8_t t = in.Byte();
        if (t == id::End)
            break;
        const uint64_t size = in.Number();
        if (size > in.Left())
            Broken(QStringLiteral("a file property runs past the header"));
        // Each property is read through its own cursor, so its reader cannot run into the next
        // property, and bytes it leaves unread are already behind the outer cursor.
        Bytes prop(in.Take(static_cast<size_t>(size)), static_cast<size_t>(size));
        switch (t) {
        case id::EmptyStream:
            emptyStream = BitVector(prop, n);
            // The EmptyFile and Anti vectors have one bit per file without data, not per file, so
            // this count must be known before they are read.
            numEmpty = static_cast<size_t>(std::count(emptyStream.begin(), emptyStream.end(), true));
            emptyFile.assign(numEmpty, false);
            anti.assign(numEmpty, false);
            break;
        case id::EmptyFile: emptyFile = BitVector(prop, numEmpty); break;
        case id::Anti: anti = BitVector(prop, numEmpty); break;
        case id::Name: ReadNames(prop, static_cast<size_t>(size), db.files); break;
        case id::CTime: ReadOptionalValues(prop, db.files, &FileEntry::ctime, [](Bytes& b) { return b.U64(); }); break;
        case id::ATime: ReadOptionalValues(prop, db.files, &FileEntry::atime, [](Bytes& b) { return b.U64(); }); break;
        case id::MTime: ReadOptionalValues(prop, db.files, &FileEntry::mtime, [](Bytes& b) { return b.U64(); }); break;
        case id::WinAttributes:
            ReadOptionalValues(prop, db.files, &FileEntry::attributes, [](Bytes& b) { return b.U32(); });
            break;
        default: break; // kDummy, kStartPos, comments: nothing the listing uses
        }
    }
    // Counts the files without data, to index the shorter vectors. If files 1 and 3 of four have
    // no data and emptyFile is {1, 0}, file 1 is an empty file and file 3 a directory.
    size_t emptyIndex = 0;
    for (size_t i = 0; i < n; ++i) {
        FileEntry& f = db.files[i];
        f.hasStream = !emptyStream[i];
        if (!f.hasStream) {
            const bool isEmptyFile = emptyIndex < emptyFile.size() && emptyFile[emptyIndex];
            f.isAnti = emptyIndex < anti.size() && anti[emptyIndex];
            f.isDir = !isEmptyFile;
            ++emptyIndex;
        }
        // The directory attribute counts only for an entry without data: it overrides the
        // empty-file bit, while an entry with data stays a file.
        if (f.attributes && (*f.attributes & 0x10))
            f.isDir = f.isDir || !f.hasStream;
    }
}

// Places the files' data: the n-th file with data is the n-th substream.
void AssignStreams(Database& db)
{
    size_t sub = 0;
    size_t folder = 0;
    uint64_t inFolder = 0;
    uint64_t offset = 0;
    // A substream that no file takes keeps -1; having fewer files than substreams is accepted.
    db.fileOfSubStream.assign(db.subSizes.size(), -1);
    for (size_t i = 0; i < db.files.size(); ++i) {
        FileEntry& f = db.files[i];
        if (!f.hasStream)
            continue;
        // A loop rather than a single step, because folders may have no substreams. With counts 2,
        // 0 and 1, three files go to folders 0, 0 and 2, and the offset starts again at 0 in the
        // last.
        while (folder < db.folders.size() && inFolder >= db.folders[folder].numUnpackStreams) {
            ++folder;
            inFolder = 0;
            offset = 0;
        }
        if (folder >= db.folders.size() || sub >= db.subSizes.size())
            Broken(QStringLiteral("more files have data than the folders hold"));
        f.folder = static_cast<int64_t>(folder);
        f.offset = offset;
        f.subStream = sub;
        f.size = db.subSizes[sub];
        f.crc = db.subCrcs[sub];
        db.fileOfSubStream[sub] = static_cast<int64_t>(i);
        offset += f.size;
        ++inFolder;
        ++sub;
    }
}

// Turns the packed sizes into absolute file offsets, counted from the end of the signature header
// plus packPos. Sizes 100 and 50 put the second stream 100 bytes after the first. The caller must
// have set db.fileSize, against which each end is checked; the comparisons with pos and packPos
// catch sums that wrap.
void PlacePackStreams(Database& db)
{
    uint64_t pos = SignatureHeaderSize + db.packPos;
    if (pos < db.packPos)
        Broken(QStringLiteral("a packed stream lies outside the file"));
    db.packOffsets.clear();
    for (uint64_t s : db.packSizes) {
        db.packOffsets.push_back(pos);
        if (pos + s < pos || pos + s > db.fileSize)
            Broken(QStringLiteral("a packed stream lies outside the file"));
        pos += s;
    }
}

void ReadHeader(Bytes& in, Database& db)
{
    for (;;) {
        const uint8_t t = in.Byte();
        if (t == id::End)
            break;
        switch (t) {
        case id::ArchiveProperties:
            for (;;) {
                const uint8_t p = in.Byte();
                if (p == 0)
                    break;
                in.Skip(in.Number());
            }
            break;
        case id::AdditionalStreamsInfo: {
            // Parsed into a throwaway database just to move the cursor past it; nothing in it
            // reaches db.
            Database extra;
            ReadStreamsInfo(in, extra);
            break;
        }
        case id::MainStreamsInfo: ReadStreamsInfo(in, db); break;
        case id::FilesInfo: ReadFilesInfo(in, db); break;
        default: Broken(QStringLiteral("an unknown part in the header"));
        }
    }
    // Both steps wait for the end of the loop, when the streams and the files have been read in
    // whichever order they came.
    PlacePackStreams(db);
    AssignStreams(db);
}

// Repeats short reads until count bytes are there or the stream ends. The result is shorter than
// asked in the latter case, so callers compare its size.
QByteArray ReadAt(IRandomAccessStream& s, uint64_t offset, size_t count)
{
    QByteArray b(static_cast<qsizetype>(count), Qt::Uninitialized);
    s.Seek(offset);
    size_t have = 0;
    while (have < count) {
        const size_t n = s.Read(b.data() + have, count - have);
        if (n == 0)
            break;
        have += n;
    }
    b.truncate(static_cast<qsizetype>(have));
    return b;
}

// Decodes an encoded header's folder into bytes, growing the buffer as data arrive.
QByteArray DecodeHeaderFolder(const IRandomAccessStreamPtr& stream, const Database& streams, std::optional<QString>& password,
                              const PasswordQuery& ask, bool& encrypted)
{
    if (streams.folders.empty())
        Broken(QStringLiteral("the encoded header has no folder"));
    const Folder& f = streams.folders.front();
    if (f.UnpackSize() > MaxHeaderSize)
        Fail(Failure::Unsupported, QStringLiteral("The 7z archive's header is larger than 256 MiB; such archives are not read."));
    // Accumulates over the levels: one encrypted level is enough to mark the header as encrypted.
    encrypted = encrypted || f.IsEncrypted();
    // The answer is stored in the caller's variable, so further levels use it without asking again
    // and the caller can keep it with the archive.
    if (f.IsEncrypted() && !password) {
        QString given;
        if (!ask || !ask(given))
            Fail(Failure::NeedPassword, QStringLiteral("The names in the archive are encrypted; a password is needed."));
        password = given;
    }
    QByteArray out;
    try {
        auto source = OpenFolder(stream, streams, 0, password);
        // Decoded straight into the result. It starts at the size the packed bytes can plausibly
        // give (never more than the header claims) and doubles only when full, so a header that
        // claims much more than it holds never gets its claim allocated.
        uint64_t packed = 0;
        for (size_t k = 0; k < f.packedStreams.size() && f.firstPackStream + k < streams.packSizes.size(); ++k)
            packed += streams.packSizes[f.firstPackStream + k];
        const uint64_t claimed = f.UnpackSize();
        // Capping packed before the multiplication keeps it from overflowing. For 1000 packed
        // bytes and a claim of 5,000,000, the buffer starts at 65,536. The extra byte over the
        // claim lets the loop notice a stream that yields more than it should.
        const uint64_t first = std::min<uint64_t>(claimed + 1, std::max<uint64_t>(64 * 1024, std::min<uint64_t>(packed, MaxHeaderSize) * 32));
        out.resize(static_cast<qsizetype>(first));
        qsizetype have = 0;
        for (;;) {
            if (have == out.size()) {
                if (static_cast<uint64_t>(have) > claimed)
                    break; // more than claimed: refused below
                out.resize(static_cast<qsizetype>(std::min<uint64_t>(claimed + 1, static_cast<uint64_t>(have) * 2)));
            }
            const size_t n = source->Read(reinterpret_cast<uint8_t*>(out.data()) + have, static_cast<size_t>(out.size() - have));
            if (n == 0)
                break;
            have += static_cast<qsizetype>(n);
        }
        out.truncate(have);
    } catch (const Error& e) {
        // A wrong key yields garbage, which the decoders report as damage. For an encrypted folder
        // such failures are therefore told as a wrong password, while other kinds pass unchanged.
        if (f.IsEncrypted() && (e.Kind() == Failure::Damaged || e.Kind() == Failure::Crc || e.Kind() == Failure::WrongPassword))
            Fail(Failure::WrongPassword, QStringLiteral("The password is wrong: the archive's names could not be decrypted."));
        throw;
    }
    if (static_cast<uint64_t>(out.size()) != f.UnpackSize())
        Broken(QStringLiteral("the encoded header ends early"));
    if (f.crc && Crc32(0, reinterpret_cast<const uint8_t*>(out.constData()), static_cast<size_t>(out.size())) != *f.crc) {
        if (f.IsEncrypted())
            Fail(Failure::WrongPassword, QStringLiteral("The password is wrong: the archive's names could not be decrypted."));
        Fail(Failure::Crc, QStringLiteral("The 7z archive is damaged: the header's CRC does not match."));
    }
    return out;
}

} // namespace

// Several failures share one public error code: a missing and a wrong password give WrongPassword,
// and Damaged and Crc give DamagedArchive. The failure is kept beside it for callers that must
// tell them apart.
Error::Error(Failure failure, QString message)
    : platform::PlatformError(failure == Failure::WrongPassword  ? errors::WrongPassword
                              : failure == Failure::Unsupported  ? errors::UnsupportedContent
                              : failure == Failure::NeedPassword ? errors::WrongPassword
                                                                 : errors::DamagedArchive,
                              std::move(message)),
      _failure(failure)
{
}

void Fail(Failure failure, const QString& message)
{
    throw Error(failure, message);
}

// Continues from crc, so data can be fed in parts, starting with 0. zlib takes the length as a
// uInt, hence the pieces of at most 1 GiB: 3 GiB take three calls.
uint32_t Crc32(uint32_t crc, const uint8_t* data, size_t size)
{
    while (size > 0) {
        const uInt piece = static_cast<uInt>(std::min<size_t>(size, 1u << 30));
        crc = static_cast<uint32_t>(crc32(crc, data, piece));
        data += piece;
        size -= piece;
    }
    return crc;
}

int64_t FileTimeToMs(uint64_t filetime)
{
    constexpr int64_t EpochDiff = 116444736000000000LL; // 1601 → 1970 in 100 ns
    // Clamped first, because a value above INT64_MAX would become negative in the cast.
    const int64_t t = static_cast<int64_t>(std::min<uint64_t>(filetime, INT64_MAX));
    // 10,000,000 units past the epoch difference give 1000 ms; times before 1970 come out
    // negative, and fractions are cut towards zero.
    return (t - EpochDiff) / 10000;
}

uint64_t MsToFileTime(int64_t ms)
{
    constexpr int64_t EpochDiff = 116444736000000000LL;
    const int64_t t = ms * 10000 + EpochDiff;
    // A moment before 1601 has no file time and becomes 0.
    return t < 0 ? 0 : static_cast<uint64_t>(t);
}

// The folder's final data leave by the output that no bind pair feeds into another coder. With two
// outputs and a pair that consumes output 1, this is output 0.
size_t Folder::MainOutput() const
{
    for (size_t i = 0; i < unpackSizes.size(); ++i)
        if (std::none_of(bindPairs.begin(), bindPairs.end(), [&](const BindPair& b) { return b.outIndex == i; }))
            return i;
    return 0;
}

uint64_t Folder::UnpackSize() const
{
    return unpackSizes.empty() ? 0 : unpackSizes[MainOutput()];
}

bool Folder::IsEncrypted() const
{
    return std::any_of(coders.begin(), coders.end(), [](const Coder& c) { return c.methodId == method::Aes; });
}

QString Folder::MethodNames() const
{
    QStringList names;
    for (const Coder& c : coders) {
        switch (c.methodId) {
        case method::Copy: names << QStringLiteral("Copy"); break;
        case method::Lzma: names << QStringLiteral("LZMA"); break;
        case method::Lzma2: names << QStringLiteral("LZMA2"); break;
        case method::Ppmd: names << QStringLiteral("PPMd"); break;
        case method::Bcj2: names << QStringLiteral("BCJ2"); break;
        case method::Bcj:
        case method::X86: names << QStringLiteral("BCJ"); break;
        case method::Delta: names << QStringLiteral("Delta"); break;
        case method::Deflate: names << QStringLiteral("Deflate"); break;
        case method::Deflate64: names << QStringLiteral("Deflate64"); break;
        case method::Bzip2: names << QStringLiteral("BZip2"); break;
        case method::Aes: names << QStringLiteral("AES-256"); break;
        // An id without a case is shown in hexadecimal, so an unsupported method can still be
        // named to the user.
        default: names << QStringLiteral("method %1").arg(c.methodId, 0, 16); break;
        }
    }
    return names.join(QLatin1Char(' '));
}

bool HasSignature(IRandomAccessStream& stream)
{
    // Checks just the length and the six signature bytes. An archive with a damaged header still
    // counts as 7z, and ReadDatabase reports the damage.
    if (stream.Size() < SignatureHeaderSize)
        return false;
    const QByteArray head = ReadAt(stream, 0, sizeof Signature);
    return head.size() == static_cast<qsizetype>(sizeof Signature) && std::memcmp(head.constData(), Signature, sizeof Signature) == 0;
}

namespace {

Database ReadDatabaseOf(const IRandomAccessStreamPtr& stream, std::optional<QString>& password, const PasswordQuery& ask);

// A single slot shared by the whole process, holding the last header handed to
// RememberWrittenHeader in three forms: encoded, packed and plain. It lets a reopened archive skip
// decoding that header. An empty encoded form means an empty slot, and the lock guards the three
// arrays.
struct WrittenHeader {
    std::mutex lock;
    QByteArray encoded;
    QByteArray packed;
    QByteArray plain;
};

WrittenHeader& LastWritten()
{
    // Built on first use, which C++ makes happen once even when several threads arrive together.
    static WrittenHeader last;
    return last;
}

// A quick test before the packed bytes are read from the stream. The slot may change once the lock
// is released, so TakeWrittenHeader compares again.
bool IsWrittenHeader(const QByteArray& encoded)
{
    WrittenHeader& w = LastWritten();
    std::lock_guard lock(w.lock);
    return !w.encoded.isEmpty() && w.encoded == encoded;
}

// The uncompressed header the writer made from exactly these encoded and packed bytes (taken),
// or none.
std::optional<QByteArray> TakeWrittenHeader(const QByteArray& encoded, const QByteArray& packed)
{
    WrittenHeader& w = LastWritten();
    std::lock_guard lock(w.lock);
    if (w.encoded.isEmpty() || w.encoded != encoded || w.packed != packed)
        return std::nullopt;
    // The slot is emptied with the take, which frees its memory; opening the same archive again
    // decodes the header in the usual way.
    std::optional<QByteArray> plain = std::move(w.plain);
    w.encoded.clear();
    w.packed.clear();
    w.plain.clear();
    return plain;
}

} // namespace

bool HasWrittenHeader()
{
    WrittenHeader& w = LastWritten();
    std::lock_guard lock(w.lock);
    return !w.encoded.isEmpty();
}

// Replaces whatever the slot held, so of several archives written in a row only the last can be
// matched.
void RememberWrittenHeader(QByteArray encoded, QByteArray packed, QByteArray plain)
{
    WrittenHeader& w = LastWritten();
    std::lock_guard lock(w.lock);
    w.encoded = std::move(encoded);
    w.packed = std::move(packed);
    w.plain = std::move(plain);
}

Database ReadDatabase(const IRandomAccessStreamPtr& stream, std::optional<QString>& password, const PasswordQuery& ask)
{
    // Counts can fit the header's length and still ask for more memory than there is; the caller
    // then gets an ordinary 7z error instead of bad_alloc.
    try {
        return ReadDatabaseOf(stream, password, ask);
    } catch (const std::bad_alloc&) {
        Fail(Failure::Unsupported, QStringLiteral("The 7z archive's header describes more than can be held in memory."));
    }
}

namespace {

Database ReadDatabaseOf(const IRandomAccessStreamPtr& stream, std::optional<QString>& password, const PasswordQuery& ask)
{
    Database db;
    db.fileSize = stream->Size();
    const QByteArray start = ReadAt(*stream, 0, SignatureHeaderSize);
    if (start.size() != static_cast<qsizetype>(SignatureHeaderSize) || std::memcmp(start.constData(), Signature, sizeof Signature) != 0)
        Broken(QStringLiteral("the signature header is missing"));
    const auto* s = reinterpret_cast<const uint8_t*>(start.constData());
    if (s[6] != 0)
        Fail(Failure::Unsupported, QStringLiteral("The 7z archive has format version %1, which is not supported.").arg(s[6]));
    // The CRC at byte 8 covers the 20 bytes from byte 12: the next header's offset, size and CRC.
    // It is checked before these are used to seek or allocate.
    if (Crc32(0, s + 12, 20) != Le32(s + 8))
        Broken(QStringLiteral("the signature header's CRC does not match"));
    const uint64_t nextOffset = Le64(s + 12);
    const uint64_t nextSize = Le64(s + 20);
    const uint32_t nextCrc = Le32(s + 28);
    if (nextSize == 0) {
        if (nextOffset != 0 && nextOffset > db.fileSize)
            Broken(QStringLiteral("the archive ends early"));
        return db; // an empty archive
    }
    // The order matters: the first two tests keep the sum and the subtraction in the third from
    // wrapping. In a file of 1000 bytes with a header of 100, the header may start at byte 900 at
    // the latest.
    if (nextOffset > db.fileSize || nextSize > db.fileSize || SignatureHeaderSize + nextOffset > db.fileSize - nextSize)
        Broken(QStringLiteral("the archive ends early (its header lies past the end of the file)"));
    if (nextSize > MaxHeaderSize)
        Fail(Failure::Unsupported, QStringLiteral("The 7z archive's header is larger than 256 MiB; such archives are not read."));
    QByteArray header = ReadAt(*stream, SignatureHeaderSize + nextOffset, static_cast<size_t>(nextSize));
    if (static_cast<uint64_t>(header.size()) != nextSize)
        Broken(QStringLiteral("the archive ends early"));
    if (Crc32(0, reinterpret_cast<const uint8_t*>(header.constData()), static_cast<size_t>(header.size())) != nextCrc)
        Broken(QStringLiteral("the header's CRC does not match"));

    bool encrypted = false;
    for (int level = 0;; ++level) {
        // The cursor points into header, which is replaced at the end of a round; it must not be
        // used after that.
        Bytes in(reinterpret_cast<const uint8_t*>(header.constData()), static_cast<size_t>(header.size()));
        const uint8_t t = in.Byte();
        if (t == id::Header) {
            ReadHeader(in, db);
            db.headerEncrypted = encrypted;
            return db;
        }
        if (t != id::EncodedHeader)
            Broken(QStringLiteral("the header is of an unknown kind"));
        if (level >= MaxEncodedLevels)
            Broken(QStringLiteral("the header is encoded too many times"));
        // Describes just the packed header of this level, so the streams of the archive's own
        // content in db are not mixed with it.
        Database streams;
        streams.fileSize = db.fileSize;
        ReadStreamsInfo(in, streams);
        PlacePackStreams(streams);
        // The slot holds one packed piece, so a header made of several is not compared. The short
        // circuit also keeps the stream from being read when the encoded bytes differ.
        if (level == 0 && streams.packSizes.size() == 1 && IsWrittenHeader(header)) {
            // What this process has just written: when the packed bytes are the ones it compressed,
            // the header they hold is known.
            const QByteArray packed = ReadAt(*stream, streams.packOffsets.front(), static_cast<size_t>(streams.packSizes.front()));
            if (std::optional<QByteArray> plain = TakeWrittenHeader(header, packed)) {
                header = std::move(*plain);
                continue;
            }
        }
        header = DecodeHeaderFolder(stream, streams, password, ask, encrypted);
    }
}

} // namespace

} // namespace vestrel::sevenzip
