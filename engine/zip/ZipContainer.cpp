/*
 * Handles the structure of zip archives without unpacking any data: it finds the end records,
 * walks the central directory, locates the bytes of an entry and copies entries into a new
 * archive. ReadCentralDirectory works out where the directory lies and by how much stored offsets
 * are shifted, RecordWalker turns its bytes into RecordViews, and ZipReader copies those into
 * ZipEntry values. ZipWriter::CopyEntry asks ZipReader::LocateEntry for an entry's extent and
 * notes what it wrote, so Finish has to come last: it builds the new directory from those notes. A
 * directory just written can be parked in one process-wide, mutex-guarded slot for a single later
 * taker.
 */
#include "engine/zip/ZipContainer.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <limits>
#include <mutex>
#include <utility>

namespace vestrel::zip {

namespace {

constexpr uint32_t LocalSig = 0x04034b50;
constexpr uint32_t CentralSig = 0x02014b50;
constexpr uint32_t EndSig = 0x06054b50;
constexpr uint32_t End64Sig = 0x06064b50;
constexpr uint32_t End64LocatorSig = 0x07064b50;
constexpr uint32_t DescriptorSig = 0x08074b50;
// A full 32-bit field says that the real value is in the Zip64 extra field. A value of exactly
// 0xFFFFFFFF therefore cannot be stored plainly, which is why the writer compares with >= and not
// >.
constexpr uint32_t Max32 = 0xFFFFFFFFu;
constexpr uint16_t Max16 = 0xFFFFu;
constexpr size_t BlockSize = 64 * 1024;
// Read-ahead size for both the reader and the record walker, and also the dividing line in
// CopyEntry between small entries that go through buffers and large ones copied directly.
constexpr size_t WindowSize = 256 * 1024;
constexpr qsizetype PendingLimit = 256 * 1024;
constexpr qsizetype MaxKeptDirectory = 64 * 1024 * 1024;

uint64_t Get64(const char* p)
{
    // The halves are widened before the shift, since shifting a 32-bit value by 32 is undefined.
    return static_cast<uint64_t>(Get32(p)) | (static_cast<uint64_t>(Get32(p + 4)) << 32);
}

// Low byte first, whatever the byte order of the machine: 0x1234 is stored as 34 12.
void Put16(QByteArray& b, uint16_t v)
{
    b.append(static_cast<char>(v & 0xFF));
    b.append(static_cast<char>(v >> 8));
}
void Put32(QByteArray& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.append(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void Put64(QByteArray& b, uint64_t v)
{
    Put32(b, static_cast<uint32_t>(v));
    Put32(b, static_cast<uint32_t>(v >> 32));
}

// Reads exactly `count` bytes at `offset` or fails.
QByteArray ReadAt(IRandomAccessStream& s, uint64_t offset, size_t count)
{
    QByteArray out(static_cast<qsizetype>(count), Qt::Uninitialized);
    s.Seek(offset);
    size_t got = 0;
    // Read may give fewer bytes than asked, so it is called until the count is reached; only an
    // answer of 0 means the end of the stream.
    while (got < count) {
        size_t n = s.Read(out.data() + got, count - got);
        if (n == 0)
            throw ZipFormatError("The zip file ends unexpectedly.");
        got += n;
    }
    return out;
}

} // namespace

// Each field is a 16-bit id, a 16-bit length and the data. A field whose length runs past the
// block ends the parse without an error: the fields before it are returned, the rest is dropped.
// Parsing and joining a malformed block can thus make it shorter, never longer.
std::vector<std::pair<uint16_t, QByteArray>> ParseExtra(const QByteArray& extra)
{
    std::vector<std::pair<uint16_t, QByteArray>> fields;
    qsizetype pos = 0;
    while (pos + 4 <= extra.size()) {
        uint16_t id = Get16(extra.constData() + pos);
        uint16_t len = Get16(extra.constData() + pos + 2);
        if (pos + 4 + len > extra.size())
            break;
        fields.emplace_back(id, extra.mid(pos + 4, len));
        pos += 4 + len;
    }
    return fields;
}

QByteArray JoinExtra(const std::vector<std::pair<uint16_t, QByteArray>>& fields)
{
    QByteArray out;
    for (const auto& [id, data] : fields) {
        Put16(out, id);
        // The length has 16 bits. Fields from ParseExtra fit because they were read from such a
        // length, and the Zip64 field made in Finish has at most 24 bytes. The total is not
        // checked here.
        Put16(out, static_cast<uint16_t>(data.size()));
        out.append(data);
    }
    return out;
}

std::optional<uint16_t> ZipEntry::AesActualMethod() const
{
    // Method 99 only says that the data are AES encrypted; the compression method used beneath is
    // in bytes 5 and 6 of the AES extra field, hence the minimum of 7 bytes. Without such a field
    // the answer is nullopt, the same as for an unencrypted entry.
    if (method != 99)
        return std::nullopt;
    for (const auto& [id, data] : ParseExtra(extra))
        if (id == extra::Aes && data.size() >= 7)
            return Get16(data.constData() + 5);
    return std::nullopt;
}

bool NeedsUtf8Flag(const QByteArray& name)
{
    // The cast matters where char is signed: byte 0xC3 would otherwise be negative and never reach
    // 0x80. An empty or pure ASCII name gives false.
    return std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// ---- central directory ----------------------------------------------------------------------

CentralDirectory ReadCentralDirectory(IRandomAccessStream& s, bool withRecords)
{
    // 22 bytes is an end record with an empty comment, the smallest possible archive.
    const uint64_t size = s.Size();
    if (size < 22)
        throw ZipFormatError("The file is too short to be a zip archive.");

    // The end record sits in the last 22 + 65535 bytes; the one whose comment reaches the end
    // of the file wins, else the last one found.
    const uint64_t tailLength = std::min<uint64_t>(size, 22 + 0xFFFF);
    const uint64_t tailStart = size - tailLength;
    // Nearly every zip has no comment: the last 22 bytes are tried before the whole tail is read.
    QByteArray tail = ReadAt(s, size - 22, 22);
    qsizetype found = -1;
    // Position of tail's first byte relative to tailStart, so that both ways of searching give the
    // same endOffset sum. For a file of 100000 bytes, tailStart is 34443 and tailBase 65535; a
    // record found at 0 is then at 34443 + 65535 = 99978, which is 22 before the end.
    qsizetype tailBase = static_cast<qsizetype>(size - 22 - tailStart);
    // The comment length must be 0 as well, because these 22 bytes already reach the end of the
    // file. Otherwise the signature could be a chance match inside a comment.
    if (Get32(tail.constData()) == EndSig && Get16(tail.constData() + 20) == 0) {
        found = 0;
    } else {
        tail = ReadAt(s, tailStart, static_cast<size_t>(tailLength));
        tailBase = 0;
        // Goes backwards, so the first exact fit is the one nearest the end of the file.
        for (qsizetype i = tail.size() - 22; i >= 0; --i) {
            if (Get32(tail.constData() + i) != EndSig)
                continue;
            uint16_t commentLength = Get16(tail.constData() + i + 20);
            if (i + 22 + commentLength == tail.size()) {
                found = i;
                break;
            }
            // A fallback for archives with bytes after the comment or with a comment cut short. As
            // the scan goes backwards, the first one kept is the last in the file, and an exact
            // fit further forward still replaces it.
            if (found < 0)
                found = i;
        }
    }
    if (found < 0)
        throw ZipFormatError("The zip file has no end of central directory record.");

    CentralDirectory d;
    const char* e = tail.constData() + found;
    const uint64_t endOffset = tailStart + static_cast<uint64_t>(tailBase + found);
    uint32_t disk = Get16(e + 4);
    uint32_t cdDisk = Get16(e + 6);
    uint64_t count = Get16(e + 10);
    uint64_t cdSize = Get32(e + 12);
    uint64_t cdOffset = Get32(e + 16);
    uint16_t commentLength = Get16(e + 20);
    // The stored length may claim more than the file holds, so the comment is cut to the bytes
    // present. endAtEnd is then false, as it is when other bytes follow the archive.
    d.comment = tail.mid(found + 22, std::min<qsizetype>(commentLength, tail.size() - found - 22));
    d.endAtEnd = endOffset + 22 + commentLength == size;

    uint64_t cdEnd = endOffset;   // where the central directory ends in the file
    // A Zip64 locator, if there is one, takes the 20 bytes right before the end record; in a
    // smaller file there is no room for it.
    if (endOffset >= 20) {
        QByteArray loc = ReadAt(s, endOffset - 20, 20);
        if (Get32(loc.constData()) == End64LocatorSig) {
            uint64_t recordOffset = Get64(loc.constData() + 8);
            // The record is 56 bytes long and right before the locator; its stored offset may be
            // shifted by data in front of the archive.
            uint64_t expected = endOffset - 20 >= 56 ? endOffset - 20 - 56 : 0;
            QByteArray rec;
            if (recordOffset + 56 <= size)
                rec = ReadAt(s, recordOffset, 56);
            // The stored offset is tried first, then the place right before the locator. Whichever
            // holds the signature also becomes recordOffset, since the end of the directory is
            // derived from it.
            if (rec.isEmpty() || Get32(rec.constData()) != End64Sig) {
                rec = ReadAt(s, expected, 56);
                recordOffset = expected;
            }
            if (Get32(rec.constData()) != End64Sig)
                throw ZipFormatError("The zip file's Zip64 end record is missing.");
            disk = Get32(rec.constData() + 16);
            cdDisk = Get32(rec.constData() + 20);
            count = Get64(rec.constData() + 32);
            cdSize = Get64(rec.constData() + 40);
            cdOffset = Get64(rec.constData() + 48);
            // With Zip64 the directory ends where the Zip64 record starts, not at the classic end
            // record. Leaving this out would put the computed start too far back in the file.
            cdEnd = recordOffset;
        }
    }
    if (disk != 0 || cdDisk != 0)
        throw ZipFormatError("Multi-volume zip archives cannot be updated.");
    // Keeps the subtraction below from wrapping around.
    if (cdSize > cdEnd)
        throw ZipFormatError("The zip file's central directory is damaged.");

    // Data prepended to the archive shifts every stored offset by the same amount.
    const uint64_t actualCdStart = cdEnd - cdSize;
    if (actualCdStart < cdOffset)
        throw ZipFormatError("The zip file's central directory is damaged.");
    // A record takes at least 46 bytes, so a larger count cannot be true. This also bounds the
    // memory ZipReader reserves from the count. The second test keeps later casts to qsizetype in
    // range.
    if (count > cdSize / 46 + 1 || cdSize > static_cast<uint64_t>(std::numeric_limits<qsizetype>::max() / 2))
        throw ZipFormatError("The zip file's central directory is damaged.");
    d.baseShift = actualCdStart - cdOffset;
    d.offset = actualCdStart;
    d.count = count;
    d.size = cdSize;
    // Without the records, bytes stays empty and RecordWalker needs a stream to read them from.
    if (withRecords)
        d.bytes = ReadAt(s, actualCdStart, static_cast<size_t>(cdSize));
    return d;
}

// The stream is kept only if the directory's bytes were not loaded; a null _stream afterwards
// means that _block already holds all there is.
RecordWalker::RecordWalker(const CentralDirectory& directory, IRandomAccessStream* stream)
    : _directory(directory), _stream(directory.bytes.isEmpty() ? stream : nullptr), _fileNext(directory.offset), _left(directory.size)
{
    if (!_stream)
        _block = directory.bytes; // shared, not copied
}

// Returns a pointer to the next `count` bytes in one piece and moves past them. A call that needs
// more than the block holds replaces the block, so pointers from earlier calls must not be used
// after it.
const char* RecordWalker::Take(size_t count)
{
    if (static_cast<size_t>(_block.size() - _pos) < count) {
        if (!_stream)
            throw ZipFormatError("The zip file's central directory is truncated.");
        // The unread rest moves to the front and new bytes follow it. With 10 bytes left and 46
        // asked, up to 256 KiB is appended to those 10, so a record across the boundary still
        // comes out whole.
        QByteArray rest = _block.mid(_pos);
        size_t want = std::max<size_t>(count - static_cast<size_t>(rest.size()), WindowSize);
        // Never reads past the directory's end; if the remainder is too short for the request, the
        // next test reports it.
        want = static_cast<size_t>(std::min<uint64_t>(want, _left));
        if (static_cast<size_t>(rest.size()) + want < count)
            throw ZipFormatError("The zip file's central directory is truncated.");
        rest.append(ReadAt(*_stream, _fileNext, want));
        _fileNext += want;
        _left -= want;
        _block = std::move(rest);
        _pos = 0;
    }
    const char* p = _block.constData() + _pos;
    _pos += static_cast<qsizetype>(count);
    _consumed += count;
    return p;
}

// Stops after the number of records the end record states, and throws if the bytes run out sooner.
// The name, extra and comment pointers in the view point into the walker's block and hold only
// until the next call, so a caller that keeps them must copy.
bool RecordWalker::Next(RecordView& r)
{
    if (_index >= _directory.count)
        return false;
    // The fixed part and the variable part are taken together, so all of the record lies in one
    // block.
    const char* h = Take(46);
    if (Get32(h) != CentralSig)
        throw ZipFormatError("The zip file's central directory is damaged.");
    const size_t variable = size_t(Get16(h + 28)) + Get16(h + 30) + Get16(h + 32);
    // Steps back over the fixed part and takes it again with the rest. For a name of 10 and an
    // extra field of 20 bytes, the second call asks for 76. It may replace the block, so h has to
    // be set anew.
    _pos -= 46;
    _consumed -= 46;
    h = Take(46 + variable);
    r.versionMadeBy = Get16(h + 4);
    r.versionNeeded = Get16(h + 6);
    r.flags = Get16(h + 8);
    r.method = Get16(h + 10);
    r.dosTime = Get16(h + 12);
    r.dosDate = Get16(h + 14);
    r.crc32 = Get32(h + 16);
    r.compressedSize = Get32(h + 20);
    r.uncompressedSize = Get32(h + 24);
    r.nameLength = Get16(h + 28);
    r.extraLength = Get16(h + 30);
    r.commentLength = Get16(h + 32);
    r.diskStart = Get16(h + 34);
    r.internalAttributes = Get16(h + 36);
    r.externalAttributes = Get32(h + 38);
    r.localHeaderOffset = Get32(h + 42);
    r.name = h + 46;
    r.extra = r.name + r.nameLength;
    r.comment = r.extra + r.extraLength;

    // The Zip64 field holds, in this order, exactly the values whose 32-bit fields are full.
    for (uint16_t p = 0; p + 4 <= r.extraLength;) {
        const uint16_t id = Get16(r.extra + p);
        const uint16_t len = Get16(r.extra + p + 2);
        if (p + 4 + len > r.extraLength)
            break;
        if (id == extra::Zip64) {
            const char* data = r.extra + p + 4;
            uint16_t pos = 0;
            auto take64 = [&](uint64_t& field) {
                // A full 32-bit field promises a value here, so a field too short to hold it is an
                // error and not a reason to keep 0xFFFFFFFF.
                if (pos + 8 > len)
                    throw ZipFormatError("The zip file's Zip64 extra field is damaged.");
                field = Get64(data + pos);
                pos += 8;
            };
            // The order of these tests is the layout of the field. If only the header offset is
            // full, it is the first 8 bytes of the data, not the third value.
            if (r.uncompressedSize == Max32)
                take64(r.uncompressedSize);
            if (r.compressedSize == Max32)
                take64(r.compressedSize);
            if (r.localHeaderOffset == Max32)
                take64(r.localHeaderOffset);
            // Unlike the values above, a missing disk number is tolerated and leaves 0xFFFF in
            // place.
            if (r.diskStart == Max16 && pos + 4 <= len)
                r.diskStart = Get32(data + pos);
            break;
        }
        // The test above keeps this sum within extraLength, so the cast back to 16 bits loses
        // nothing.
        p = static_cast<uint16_t>(p + 4 + len);
    }
    // Turns the stored offset into a real file position. It must come after the Zip64 step, which
    // compares the stored value with Max32.
    r.localHeaderOffset += _directory.baseShift;
    ++_index;
    return true;
}

// ---- DOS time stamps ------------------------------------------------------------------------

namespace {

struct DosFields {
    int year, month, day, hour, minute, second;
};

// Unpacks the bit fields without checking their ranges. Seconds are stored in steps of two. Date
// 0x5A21 gives 45 + 1980 = 2025, month 1, day 1; time 0x6C2F gives 13:33 and 15 * 2 = 30 seconds.
DosFields SplitDos(uint16_t date, uint16_t time)
{
    return {((date >> 9) & 0x7f) + 1980, (date >> 5) & 0x0f, date & 0x1f, (time >> 11) & 0x1f, (time >> 5) & 0x3f, (time << 1) & 0x3e};
}

// Reads the fields as local time. Minute and second are separate parameters so that ToUnix can ask
// for the first and last stamp of an hour. The result is -1 if mktime fails.
int64_t Mktime(const DosFields& f, int minute, int second)
{
    struct tm t {};
    t.tm_year = f.year - 1900;
    t.tm_mon = f.month - 1;
    t.tm_mday = f.day;
    t.tm_hour = f.hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // Lets mktime decide whether daylight saving time applies on that date.
    t.tm_isdst = -1;
    return static_cast<int64_t>(mktime(&t));
}

// The month must be 1 to 12, as it indexes the table. ToUnix tests the month earlier in the same
// || chain, so a bad one never gets here.
int DaysInMonth(int year, int month)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

} // namespace

int64_t DosTimeByMktime(uint16_t date, uint16_t time)
{
    const DosFields f = SplitDos(date, time);
    return Mktime(f, f.minute, f.second);
}

// Gives the same results as DosTimeByMktime but calls mktime only for hours not in the cache, as
// files in an archive often share an hour. A slot remembers the Unix time at which its hour
// starts.
int64_t DosTimeConverter::ToUnix(uint16_t date, uint16_t time)
{
    const DosFields f = SplitDos(date, time);
    // Values out of range are left to mktime's own normalisation.
    if (f.month < 1 || f.month > 12 || f.day < 1 || f.day > DaysInMonth(f.year, f.month) || f.hour > 23 || f.minute > 59 ||
        f.second > 59)
        return Mktime(f, f.minute, f.second);
    // The hour is at most 23 and fits the 5 low bits, so each pair of date and hour has its own
    // key.
    const uint32_t key = (static_cast<uint32_t>(date) << 5) | static_cast<uint32_t>(f.hour);
    // The product wraps at 32 bits and its top 9 bits choose the slot, 0 to 511. Hours that fall
    // on the same slot just overwrite each other, because the full key is compared.
    Slot& slot = _slots[(key * 2654435761u) >> 23];
    if (slot.key != key) {
        slot.key = key;
        slot.start = Mktime(f, 0, 0);
        // An hour in which the zone's offset changes (or mktime fails) is not linear: its stamps
        // go to mktime one by one.
        slot.linear = slot.start != -1 && Mktime(f, 59, 58) - slot.start == 59 * 60 + 58;
    }
    if (!slot.linear)
        return Mktime(f, f.minute, f.second);
    // For 13:33:30 this is the start of hour 13 plus 33 * 60 + 30 = 2010 seconds.
    return slot.start + f.minute * 60 + f.second;
}

// ---- reader -------------------------------------------------------------------------------

ZipReader::ZipReader(std::shared_ptr<IRandomAccessStream> stream) : _stream(std::move(stream))
{
    if (!_stream)
        throw ZipFormatError("No zip stream.");
    // The whole directory is read here, so a damaged archive throws from the constructor and no
    // half-read object exists.
    ReadCentralDirectory();
}

void ZipReader::ReadCentralDirectory()
{
    _size = _stream->Size();
    // Asks for no records: the walker then reads them from the stream window by window and the raw
    // directory is never held whole. The qualified name is needed because this member function
    // hides the free one.
    const CentralDirectory directory = vestrel::zip::ReadCentralDirectory(*_stream, false);
    _comment = directory.comment;
    _cdOffset = directory.offset;
    _baseShift = directory.baseShift;
    _entries.reserve(static_cast<size_t>(directory.count));
    RecordWalker walker(directory, _stream.get());
    RecordView r;
    while (walker.Next(r)) {
        ZipEntry z;
        z.versionMadeBy = r.versionMadeBy;
        z.versionNeeded = r.versionNeeded;
        z.flags = r.flags;
        z.method = r.method;
        z.dosTime = r.dosTime;
        z.dosDate = r.dosDate;
        z.crc32 = r.crc32;
        z.compressedSize = r.compressedSize;
        z.uncompressedSize = r.uncompressedSize;
        z.diskStart = r.diskStart;
        z.internalAttributes = r.internalAttributes;
        z.externalAttributes = r.externalAttributes;
        z.localHeaderOffset = r.localHeaderOffset;
        // Copied, since the view's pointers do not outlive the next step of the walker.
        z.name = QByteArray(r.name, r.nameLength);
        if (r.extraLength)
            z.extra = QByteArray(r.extra, r.extraLength);
        if (r.commentLength)
            z.comment = QByteArray(r.comment, r.commentLength);
        _entries.push_back(std::move(z));
    }
}

// Serves small reads from a window of the file, so going through neighbouring entries costs few
// stream reads. Although const, it replaces the window and moves the stream, so threads sharing
// one reader need their own locking.
void ZipReader::ReadInto(uint64_t offset, char* buffer, size_t count) const
{
    if (count == 0)
        return;
    // An empty window ends where it starts, so no read of one byte or more can match it.
    const uint64_t windowEnd = _windowStart + static_cast<uint64_t>(_window.size());
    if (offset >= _windowStart && offset + count <= windowEnd) {
        std::memcpy(buffer, _window.constData() + (offset - _windowStart), count);
        return;
    }
    // A read this large goes past the window, which keeps its content for the small reads that
    // follow.
    if (count >= WindowSize) {
        const QByteArray direct = ReadAt(*_stream, offset, count);
        std::memcpy(buffer, direct.constData(), count);
        return;
    }
    if (offset >= _size)
        throw ZipFormatError("The zip file ends unexpectedly.");
    // The window begins at the requested offset and reaches forward, which favours reads in file
    // order. In a file of 300000 bytes, a read at 1000 loads 262144 bytes, and a following one at
    // 1030 needs no stream access.
    const size_t fill = static_cast<size_t>(std::min<uint64_t>(WindowSize, _size - offset));
    if (fill < count)
        throw ZipFormatError("The zip file ends unexpectedly.");
    _window = ReadAt(*_stream, offset, fill);
    _windowStart = offset;
    std::memcpy(buffer, _window.constData(), count);
}

QByteArray ZipReader::ReadRange(uint64_t offset, size_t count) const
{
    QByteArray out(static_cast<qsizetype>(count), Qt::Uninitialized);
    ReadInto(offset, out.data(), count);
    return out;
}

// Works out where the header, data and descriptor of an entry lie. Name and extra lengths come
// from the local header, as they may differ from the directory's; the data size comes from the
// directory, as the local one may be 0 when a descriptor follows. All parts must end before the
// central directory. localName and localExtra are filled only on request or if there is a
// descriptor.
ZipReader::Span ZipReader::LocateEntry(const ZipEntry& entry, bool withNameAndExtra) const
{
    if (entry.localHeaderOffset + 30 > _cdOffset)
        throw ZipFormatError("A zip entry's local header lies outside the archive.");
    char h[30];
    ReadInto(entry.localHeaderOffset, h, sizeof h);
    if (Get32(h) != LocalSig)
        throw ZipFormatError("A zip entry's local header is damaged.");
    Span span;
    span.headerOffset = entry.localHeaderOffset;
    span.localFlags = Get16(h + 6);
    uint16_t nameLength = Get16(h + 26);
    uint16_t extraLength = Get16(h + 28);
    span.headerLength = 30u + nameLength + extraLength;
    if (entry.localHeaderOffset + span.headerLength > _cdOffset)
        throw ZipFormatError("A zip entry's local header lies outside the archive.");
    if (withNameAndExtra || ((span.localFlags | entry.flags) & flags::DataDescriptor)) {
        QByteArray ne = ReadRange(entry.localHeaderOffset + 30, nameLength + extraLength);
        span.localName = ne.left(nameLength);
        span.localExtra = ne.mid(nameLength);
    }
    span.dataLength = entry.compressedSize;
    const uint64_t dataEnd = entry.localHeaderOffset + span.headerLength + span.dataLength;
    // The second test catches a sum that wrapped around 64 bits because of a huge Zip64 size.
    if (dataEnd > _cdOffset || dataEnd < entry.localHeaderOffset)
        throw ZipFormatError("A zip entry's data lies outside the archive.");

    if ((span.localFlags | entry.flags) & flags::DataDescriptor) {
        // A first guess at the descriptor's width: 64-bit sizes if a size needs them or the local
        // header has a Zip64 field.
        bool zip64 = entry.compressedSize >= Max32 || entry.uncompressedSize >= Max32;
        for (const auto& f : ParseExtra(span.localExtra))
            zip64 = zip64 || f.first == extra::Zip64;
        const uint64_t available = _cdOffset - dataEnd;
        // 24 bytes is the longest form: signature 4, CRC 4 and two 64-bit sizes. Near the
        // directory there may be fewer.
        QByteArray d = ReadRange(dataEnd, static_cast<size_t>(std::min<uint64_t>(available, 24)));
        const bool signature = d.size() >= 4 && Get32(d.constData()) == DescriptorSig;
        // The signature is optional, so the length is 12 or 16 bytes with 32-bit sizes and 20 or
        // 24 with 64-bit ones.
        auto lengthFor = [&](bool wide) { return (signature ? 4u : 0u) + 4u + (wide ? 16u : 8u); };
        auto matches = [&](bool wide) {
            uint32_t len = lengthFor(wide);
            if (len > d.size())
                return false;
            const char* p = d.constData() + (signature ? 4 : 0);
            uint64_t csize = wide ? Get64(p + 4) : Get32(p + 4);
            // A narrow descriptor can hold only the low 32 bits of the size, so only those are
            // compared.
            return Get32(p) == entry.crc32 && csize == (entry.compressedSize & (wide ? ~0ull : Max32));
        };
        bool wide = zip64;
        // The guess is given up only if the other width fits the CRC and compressed size and the
        // guessed one does not. If neither fits, the guess stands.
        if (!matches(wide) && matches(!wide))
            wide = !wide;
        span.descriptorLength = lengthFor(wide);
        if (span.descriptorLength > available)
            throw ZipFormatError("A zip entry's data descriptor lies outside the archive.");
    }
    return span;
}

// ---- writer -------------------------------------------------------------------------------

ZipWriter::ZipWriter(std::shared_ptr<IRandomAccessStream> output, std::function<void(uint64_t)> onBytes)
    : _output(std::move(output)), _onBytes(std::move(onBytes))
{
    // Offsets count from the start of the output stream, not of the archive, so they include
    // anything already written before it.
    _offset = _output->Position();
    _start = _offset;
}

void ZipWriter::WriteBytes(const char* data, size_t count)
{
    _pending.append(data, static_cast<qsizetype>(count));
    // _offset is the logical position and includes bytes still in _pending; the stream's own
    // position lags behind until a flush.
    _offset += count;
    if (_pending.size() >= PendingLimit)
        FlushPending();
}

void ZipWriter::FlushPending()
{
    if (!_pending.isEmpty()) {
        _output->Write(_pending.constData(), static_cast<size_t>(_pending.size()));
        _pending.clear();
    }
}

// Appends one entry without recompressing it, under a new name if one is given; an empty or equal
// name means no change. The entry is added to _written only once its bytes have been passed on, so
// a copy that throws does not reach the directory.
void ZipWriter::CopyEntry(const ZipReader& source, const ZipEntry& entry, const QByteArray& newName)
{
    const bool renamed = !newName.isEmpty() && newName != entry.name;
    const ZipReader::Span span = source.LocateEntry(entry, renamed);
    ZipEntry out = entry;
    out.localHeaderOffset = _offset;
    out.diskStart = 0;
    // Name lengths are 16-bit fields in both headers.
    if (newName.size() > 0xFFFF)
        throw ZipFormatError("An entry name is too long for a zip archive.");
    const uint64_t whole = uint64_t(span.headerLength) + span.dataLength + span.descriptorLength;
    if (!renamed && whole < WindowSize) {
        // A small entry as it is, header, data and descriptor, straight into the pending output.
        const qsizetype at = _pending.size();
        _pending.resize(at + static_cast<qsizetype>(whole));
        source.ReadInto(span.headerOffset, _pending.data() + at, static_cast<size_t>(whole));
        _offset += whole;
        if (_onBytes)
            _onBytes(span.dataLength + span.descriptorLength);
        if (_pending.size() >= PendingLimit)
            FlushPending();
        _written.push_back(std::move(out));
        return;
    }
    if (!renamed) {
        // The local header as it is, byte for byte.
        WriteBytes(source.ReadRange(span.headerOffset, span.headerLength));
    } else {
        // A new name: both headers carry it; an Info-ZIP Unicode path field would now name the
        // old path, so it goes.
        auto dropUnicodePath = [](const QByteArray& extraField) {
            auto fields = ParseExtra(extraField);
            std::erase_if(fields, [](const auto& f) { return f.first == extra::UnicodePath; });
            return JoinExtra(fields);
        };
        QByteArray header = source.ReadRange(span.headerOffset, 30);
        uint16_t localFlags = span.localFlags;
        // An ASCII name leaves the flag as it was; it is never cleared. The flag goes into both
        // headers so that they agree.
        if (NeedsUtf8Flag(newName)) {
            localFlags |= flags::Utf8;
            out.flags |= flags::Utf8;
        }
        const QByteArray localExtra = dropUnicodePath(span.localExtra);
        // Patches flags, name length and extra length, low byte first; CRC, sizes and times stay
        // as they were. A name of 300 bytes, 0x012C, is stored as 2C 01.
        header[6] = static_cast<char>(localFlags & 0xFF);
        header[7] = static_cast<char>(localFlags >> 8);
        header[26] = static_cast<char>(newName.size() & 0xFF);
        header[27] = static_cast<char>(newName.size() >> 8);
        header[28] = static_cast<char>(localExtra.size() & 0xFF);
        header[29] = static_cast<char>(localExtra.size() >> 8);
        WriteBytes(header + newName + localExtra);
        out.name = newName;
        // The directory's extra field is edited on its own, because its content may differ from
        // the local one.
        out.extra = dropUnicodePath(entry.extra);
    }

    // Data and descriptor, a block at a time.
    uint64_t left = span.dataLength + span.descriptorLength;
    uint64_t from = span.headerOffset + span.headerLength;
    // Small entries go through the reader's window and the pending output; large ones are
    // copied block by block straight from stream to stream.
    const bool direct = left >= WindowSize;
    // Direct writes bypass _pending, so what waits there must go out first or the bytes would land
    // in the wrong order.
    if (direct)
        FlushPending();
    IRandomAccessStream& in = *source.Stream();
    // The buffer is a member, so it is allocated once and reused for later entries.
    if (_block.size() < static_cast<qsizetype>(BlockSize))
        _block.resize(static_cast<qsizetype>(BlockSize));
    QByteArray& block = _block;
    while (left > 0) {
        size_t want = static_cast<size_t>(std::min<uint64_t>(left, BlockSize));
        if (direct) {
            // Seeking for each block means the copy does not depend on where the stream was left.
            in.Seek(from);
            size_t got = 0;
            while (got < want) {
                size_t n = in.Read(block.data() + got, want - got);
                if (n == 0)
                    throw ZipFormatError("The zip file ends unexpectedly.");
                got += n;
            }
            _output->Write(block.constData(), want);
            // WriteBytes is not used on this path, so the offset has to be advanced by hand; the
            // next entry's header offset depends on it.
            _offset += want;
        } else {
            source.ReadInto(from, block.data(), want);
            WriteBytes(block.constData(), want);
        }
        from += want;
        left -= want;
        if (_onBytes)
            _onBytes(want);
    }
    _written.push_back(std::move(out));
}

namespace {

// Appends one directory record. A true bigU, bigC or bigO stores Max32 in that field, and the
// caller must then have put the real value into extraField, in the order uncompressed, compressed,
// offset. The lengths are cast to 16 bits here, so they must fit already.
void WriteCentralRecord(QByteArray& cd, const ZipEntry& z, const QByteArray& extraField, uint16_t needed, bool bigU,
                        bool bigC, bool bigO)
{
    // The fixed part is put together in place (a directory has a record per entry).
    unsigned char h[46];
    auto put16 = [&](int at, uint16_t v) {
        h[at] = static_cast<unsigned char>(v);
        h[at + 1] = static_cast<unsigned char>(v >> 8);
    };
    auto put32 = [&](int at, uint32_t v) {
        put16(at, static_cast<uint16_t>(v));
        put16(at + 2, static_cast<uint16_t>(v >> 16));
    };
    put32(0, CentralSig);
    put16(4, z.versionMadeBy);
    put16(6, needed);
    put16(8, z.flags);
    put16(10, z.method);
    put16(12, z.dosTime);
    put16(14, z.dosDate);
    put32(16, z.crc32);
    put32(20, bigC ? Max32 : static_cast<uint32_t>(z.compressedSize));
    put32(24, bigU ? Max32 : static_cast<uint32_t>(z.uncompressedSize));
    put16(28, static_cast<uint16_t>(z.name.size()));
    put16(30, static_cast<uint16_t>(extraField.size()));
    put16(32, static_cast<uint16_t>(z.comment.size()));
    put16(34, 0);
    put16(36, z.internalAttributes);
    put32(38, z.externalAttributes);
    put32(42, bigO ? Max32 : static_cast<uint32_t>(z.localHeaderOffset));
    cd.append(reinterpret_cast<const char*>(h), sizeof h);
    cd.append(z.name);
    cd.append(extraField);
    cd.append(z.comment);
}

} // namespace

// Writes the directory, the Zip64 records if needed and the end record, then flushes. To be called
// once, after the last CopyEntry.
void ZipWriter::Finish(const QByteArray& comment)
{
    const uint64_t cdOffset = _offset;
    QByteArray cd;
    cd.reserve(static_cast<qsizetype>(BlockSize) + 64 * 1024);
    // The records are also kept for the reading that follows (up to a size worth keeping).
    QByteArray records;
    // Records are kept only for an archive that starts at position 0 of the output.
    bool keeping = _start == 0;
    auto keep = [&](const QByteArray& part) {
        if (!keeping)
            return;
        // Past the limit everything kept is dropped, as part of a directory would be of no use.
        // The writing itself goes on.
        if (records.size() + part.size() > MaxKeptDirectory) {
            keeping = false;
            records = QByteArray();
            return;
        }
        records.append(part);
    };
    // Whether an extra field block carries a Zip64 field (without taking it apart).
    auto hasZip64Field = [](const QByteArray& e) {
        // Looks only at ids and lengths. A Zip64 field that is cut short also counts, which sends
        // the entry down the slower path, where ParseExtra drops it.
        for (qsizetype p = 0; p + 4 <= e.size(); p += 4 + Get16(e.constData() + p + 2))
            if (Get16(e.constData() + p) == extra::Zip64)
                return true;
        return false;
    };
    for (const ZipEntry& z : _written) {
        const bool bigU = z.uncompressedSize >= Max32;
        const bool bigC = z.compressedSize >= Max32;
        const bool bigO = z.localHeaderOffset >= Max32;
        if (!bigU && !bigC && !bigO && !hasZip64Field(z.extra)) {
            // The common case: the record as it was, with the new offset.
            WriteCentralRecord(cd, z, z.extra, z.versionNeeded, false, false, false);
        } else {
            // The Zip64 field is rebuilt with exactly the values that no longer fit 32 bits.
            auto fields = ParseExtra(z.extra);
            // The old field goes even if nothing is big now: it may hold the offset from the
            // source archive, which is no longer right.
            std::erase_if(fields, [](const auto& f) { return f.first == extra::Zip64; });
            if (bigU || bigC || bigO) {
                QByteArray z64;
                // The order must match the one RecordWalker::Next reads. For 5 GiB packed to 1 GiB
                // at offset 6 GiB, the field has 16 bytes: the uncompressed size, then the offset.
                if (bigU)
                    Put64(z64, z.uncompressedSize);
                if (bigC)
                    Put64(z64, z.compressedSize);
                if (bigO)
                    Put64(z64, z.localHeaderOffset);
                fields.insert(fields.begin(), {extra::Zip64, z64});
            }
            const QByteArray extraField = JoinExtra(fields);
            if (extraField.size() > 0xFFFF)
                throw ZipFormatError("A zip entry's extra fields are too long.");
            uint16_t needed = z.versionNeeded;
            // 45 stands for version 4.5, the first with Zip64; a higher requirement is kept.
            if ((bigU || bigC || bigO) && needed < 45)
                needed = 45;
            WriteCentralRecord(cd, z, extraField, needed, bigU, bigC, bigO);
        }
        // Passed on in blocks, so memory does not grow with the number of entries beyond what is
        // kept.
        if (cd.size() >= static_cast<qsizetype>(BlockSize)) {
            keep(cd);
            WriteBytes(cd);
            cd.truncate(0);
        }
    }
    keep(cd);
    WriteBytes(cd);
    // The difference of logical offsets, so it is right even while records wait in _pending.
    const uint64_t cdSize = _offset - cdOffset;
    const uint64_t count = _written.size();

    QByteArray end;
    // One value too large for the classic end record is enough. As with entries, a field that
    // would be exactly full counts as too large.
    const bool zip64 = count >= Max16 || cdSize >= Max32 || cdOffset >= Max32;
    if (zip64) {
        const uint64_t recordOffset = _offset;
        Put32(end, End64Sig);
        // The record's size without its signature and this field itself: 56 - 12 = 44.
        Put64(end, 44);
        Put16(end, 45);
        Put16(end, 45);
        Put32(end, 0);
        Put32(end, 0);
        Put64(end, count);
        Put64(end, count);
        Put64(end, cdSize);
        Put64(end, cdOffset);
        // The locator must directly precede the end record, because readers look for it in the 20
        // bytes before.
        Put32(end, End64LocatorSig);
        Put32(end, 0);
        Put64(end, recordOffset);
        Put32(end, 1);
    }
    // The comment's length has 16 bits, so a longer comment is cut to 65535 bytes.
    const QByteArray trimmedComment = comment.left(0xFFFF);
    Put32(end, EndSig);
    Put16(end, 0);
    Put16(end, 0);
    Put16(end, count >= Max16 ? Max16 : static_cast<uint16_t>(count));
    Put16(end, count >= Max16 ? Max16 : static_cast<uint16_t>(count));
    Put32(end, cdSize >= Max32 ? Max32 : static_cast<uint32_t>(cdSize));
    Put32(end, cdOffset >= Max32 ? Max32 : static_cast<uint32_t>(cdOffset));
    Put16(end, static_cast<uint16_t>(trimmedComment.size()));
    end.append(trimmedComment);
    WriteBytes(end);
    // Without this the end of the archive would stay in memory.
    FlushPending();

    // An empty archive is not kept: its bytes would be empty, which RecordWalker takes to mean
    // that the records were not loaded.
    if (keeping && count > 0) {
        auto d = std::make_shared<CentralDirectory>();
        d->bytes = std::move(records);
        d->count = count;
        d->offset = cdOffset;
        d->size = cdSize;
        d->comment = trimmedComment;
        d->endAtEnd = true;
        // Every record was made here: local headers in file order, all before the directory.
        d->checked = true;
        d->fileOrder = true;
        _directory = std::move(d);
    }
}

// ---- the directory kept for the reading after an update -------------------------------------

namespace {

struct WrittenDirectory {
    std::mutex lock;
    detail::FileStamp stamp;
    std::shared_ptr<const CentralDirectory> directory;
};

WrittenDirectory& LastWritten()
{
    // A function-local static is set up on first use, and the language guards that against several
    // threads arriving at once.
    static WrittenDirectory last;
    return last;
}

} // namespace

// There is one slot, so this replaces whatever directory was kept before, for any file. The stamp
// ties the directory to the state of the file it was written to.
void RememberWrittenDirectory(const detail::FileStamp& stamp, std::shared_ptr<const CentralDirectory> directory)
{
    WrittenDirectory& w = LastWritten();
    std::lock_guard lock(w.lock);
    w.stamp = stamp;
    w.directory = std::move(directory);
}

// Hands over the kept directory if the stamp matches and its ends agree with those just read from
// the file; otherwise null, and the caller has to read the records itself.
std::shared_ptr<const CentralDirectory> TakeWrittenDirectory(const detail::FileStamp& stamp, const CentralDirectory& ends)
{
    WrittenDirectory& w = LastWritten();
    std::shared_ptr<const CentralDirectory> directory;
    {
        std::lock_guard lock(w.lock);
        // The slot is emptied whether or not the directory fits, so a second call gets null, and
        // one for another file discards what was kept.
        directory = std::exchange(w.directory, nullptr);
        if (!directory || !(w.stamp == stamp) || !directory->SameEnds(ends))
            directory.reset();
    }
    return directory; // a directory not taken is released here, outside the lock
}

// Only a snapshot: another thread may take the directory right after the lock is released, so a
// caller of TakeWrittenDirectory must still expect null.
bool HasWrittenDirectory()
{
    WrittenDirectory& w = LastWritten();
    std::lock_guard lock(w.lock);
    return w.directory != nullptr;
}

} // namespace vestrel::zip
