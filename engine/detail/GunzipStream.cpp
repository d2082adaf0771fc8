/*
 * Inflates gzip data on a producer thread and passes the bytes to one reader thread through a
 * bounded queue of blocks. The first read starts the producer, which parses the member headers
 * itself, lets zlib inflate the raw deflate data between them and queues each block as it fills.
 * The reader takes blocks from the front and gives used buffers back through a spare list. One
 * mutex guards the queue, the spares and the end flags, and one condition variable wakes both
 * sides. A failure crosses over as a stored exception, raised once the queue is empty.
 */
#include "engine/detail/GunzipStream.h"

#include "engine/Errors.h"
#include "platform/foundation/Error.h"

#include <algorithm>
#include <cstring>
#include <zlib.h>

namespace vestrel::detail {

namespace {

constexpr size_t InputBlock = 256 * 1024;
constexpr size_t OutputBlock = 256 * 1024;
// At 256 KB each, at most 2 MB wait in the queue, beside the block being filled and the one being
// read.
constexpr size_t MaxQueued = 8; // blocks inflated ahead of the reader

// The reader went away: the producer stops where it is.
struct Stopped {};

[[noreturn]] void Damaged(const char* what)
{
    throw platform::PlatformError(errors::DamagedArchive, QString::fromLatin1(what));
}

// Pulls the compressed bytes a block at a time, counting what was taken.
class Input {
public:
    explicit Input(platform::storage::IRandomAccessStream& stream) : _stream(stream), _bytes(InputBlock) {}

    // More bytes in `Available`; false at the end of the stream.
    bool Fill()
    {
        // Bytes not yet taken must not be overwritten, so a new read waits until the buffer is
        // used up.
        if (_at < _size)
            return true;
        _size = _stream.Read(_bytes.data(), _bytes.size());
        _at = 0;
        return _size > 0;
    }
    const unsigned char* Data() const { return _bytes.data() + _at; }
    size_t Available() const { return _size - _at; }
    void Take(size_t n)
    {
        _at += n;
        _taken += n;
    }
    uint64_t Taken() const { return _taken; }

    // One byte; false at the end.
    bool Byte(unsigned char& b)
    {
        if (!Fill())
            return false;
        b = _bytes[_at];
        Take(1);
        return true;
    }
    bool Skip(size_t n)
    {
        unsigned char b;
        for (size_t i = 0; i < n; ++i)
            if (!Byte(b))
                return false;
        return true;
    }
    bool SkipString()
    {
        unsigned char b = 1;
        while (b != 0)
            if (!Byte(b))
                return false;
        return true;
    }

private:
    platform::storage::IRandomAccessStream& _stream;
    std::vector<unsigned char> _bytes;
    size_t _at = 0;
    size_t _size = 0;
    uint64_t _taken = 0;
};

// A member header as libarchive's gzip filter accepts it (deflate, no reserved flag bits; the
// optional fields skipped, the header checksum not verified); false when none follows.
bool MemberHeader(Input& in)
{
    unsigned char h[10];
    for (unsigned char& b : h)
        if (!in.Byte(b))
            return false;
    if (h[0] != 0x1f || h[1] != 0x8b || h[2] != 8 || (h[3] & 0xE0) != 0)
        return false;
    // The optional fields follow in a fixed order, so the tests below must keep theirs: extra
    // field, name, comment, checksum.
    const unsigned flags = h[3];
    if (flags & 4) { // extra field
        // The length comes low byte first: 4 then 1 means 4 + 256 = 260 bytes to skip.
        unsigned char lo, hi;
        if (!in.Byte(lo) || !in.Byte(hi) || !in.Skip(static_cast<size_t>(lo | (hi << 8))))
            return false;
    }
    if ((flags & 8) && !in.SkipString()) // name
        return false;
    if ((flags & 16) && !in.SkipString()) // comment
        return false;
    if ((flags & 2) && !in.Skip(2)) // header checksum
        return false;
    return true;
}

} // namespace

GunzipStream::GunzipStream(platform::storage::IRandomAccessStreamPtr compressed) : _compressed(std::move(compressed)) {}

GunzipStream::~GunzipStream()
{
    Close();
}

void GunzipStream::Close()
{
    {
        // Set under the lock, so a producer just about to sleep in Push cannot miss the wake-up.
        // After the join a further call finds no thread, so the destructor may follow an explicit
        // Close.
        std::lock_guard lock(_lock);
        _stopping = true;
    }
    _changed.notify_all();
    if (_producer.joinable())
        _producer.join();
}

void GunzipStream::Start()
{
    if (_started)
        return;
    _started = true;
    _producer = std::thread([this] { Produce(); });
}

void GunzipStream::Produce()
{
    // An exception leaving the thread's function would end the program, so it is kept for Refill
    // to rethrow. Stopped leaves this null, as going away is no error.
    std::exception_ptr failure;
    try {
        Inflate();
    } catch (const Stopped&) {
    } catch (...) {
        failure = std::current_exception();
    }
    {
        std::lock_guard lock(_lock);
        _failure = failure;
        _finished = true;
    }
    _changed.notify_all();
}

GunzipStream::Block GunzipStream::FreshBlock()
{
    Block b;
    {
        std::lock_guard lock(_lock);
        // A used buffer still has its full size, so the resize below does no work for it.
        if (!_spare.empty()) {
            b.bytes = std::move(_spare.back());
            _spare.pop_back();
        }
    }
    b.bytes.resize(OutputBlock);
    return b;
}

bool GunzipStream::Push(Block block)
{
    std::unique_lock lock(_lock);
    _changed.wait(lock, [&] { return _ready.size() < MaxQueued || _stopping; });
    if (_stopping)
        return false;
    _ready.push_back(std::move(block));
    lock.unlock();
    _changed.notify_all();
    return true;
}

void GunzipStream::Inflate()
{
    _compressed->Seek(0);
    Input in(*_compressed);
    z_stream z{};
    // Negative window bits make zlib expect raw deflate data; the gzip header and trailer are
    // handled here instead.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
        throw platform::PlatformError(platform::hresult::E_OutOfMemory, QStringLiteral("Out of memory."));
    struct End {
        z_stream& z;
        ~End() { inflateEnd(&z); }
    } end{z};

    Block block = FreshBlock();
    auto hand = [&] {
        block.compressedEnd = in.Taken();
        if (!Push(std::move(block)))
            throw Stopped();
        // Push took the old block's buffer, so a fresh one, with size 0, must be in place before
        // inflate writes again.
        block = FreshBlock();
    };
    // Tells input that never was gzip, an empty file included, from stray bytes after the last
    // member.
    bool first = true;
    while (MemberHeader(in)) {
        first = false;
        // Only zlib's state starts anew; the output goes on in the same block, behind the previous
        // member's bytes.
        inflateReset(&z);
        for (;;) {
            if (in.Available() == 0 && !in.Fill())
                Damaged("The gzip data end before their end mark.");
            z.next_in = const_cast<Bytef*>(in.Data());
            z.avail_in = static_cast<uInt>(in.Available());
            z.next_out = reinterpret_cast<Bytef*>(block.bytes.data() + block.size);
            z.avail_out = static_cast<uInt>(OutputBlock - block.size);
            const int rc = inflate(&z, Z_NO_FLUSH);
            // What inflate used is the drop in avail_in: 1000 before and 200 after means 800
            // taken. At a member's end the rest holds the trailer and perhaps the next header, so
            // it must stay in the Input.
            in.Take(in.Available() - z.avail_in);
            block.size = OutputBlock - z.avail_out;
            // Done before the test for the end of the member, so the next inflate call has room to
            // write.
            if (block.size == OutputBlock)
                hand();
            if (rc == Z_STREAM_END)
                break;
            // Z_BUF_ERROR only says that this call could make no progress; the next round brings
            // more input.
            if (rc != Z_OK && rc != Z_BUF_ERROR)
                Damaged("The gzip data are damaged.");
        }
        // The trailer (checksum and length), which must be there.
        if (!in.Skip(8))
            Damaged("The gzip data end before their end mark.");
    }
    if (first)
        Damaged("The file is not gzip data.");
    // An empty block is not queued: NextBlock would return 0 for it, which means the end.
    if (block.size > 0)
        hand();
}

bool GunzipStream::Refill()
{
    Start();
    std::unique_lock lock(_lock);
    if (!_current.bytes.empty())
        _spare.push_back(std::move(_current.bytes));
    _current = Block();
    _currentAt = 0;
    _changed.wait(lock, [&] { return !_ready.empty() || _finished; });
    // Queued blocks go first, even when the producer has already failed. The flags are never
    // cleared, so a further read meets the same end or failure again.
    if (_ready.empty()) {
        if (_failure)
            std::rethrow_exception(_failure);
        return false;
    }
    _current = std::move(_ready.front());
    _ready.pop_front();
    lock.unlock();
    _changed.notify_all();
    _compressedPosition = _current.compressedEnd;
    // The block was written on another core: its lines are asked for all at once, not one
    // miss at a time as the reader walks it.
    for (size_t at = 0; at < _current.size; at += 64)
        __builtin_prefetch(_current.bytes.data() + at);
    return true;
}

size_t GunzipStream::NextBlock(const void** data)
{
    // Also true before the first read (0 == 0), which is how the producer gets started.
    if (_currentAt == _current.size && !Refill())
        return 0;
    const size_t n = _current.size - _currentAt;
    *data = _current.bytes.data() + _currentAt;
    // The whole rest counts as read: after a Read of 100 bytes from a full block this call gives
    // the other 262,044.
    _currentAt = _current.size;
    _position += n;
    return n;
}

size_t GunzipStream::Read(void* buffer, size_t count)
{
    size_t done = 0;
    while (done < count) {
        if (_currentAt == _current.size && !Refill())
            break;
        const size_t n = std::min(count - done, _current.size - _currentAt);
        std::memcpy(static_cast<char*>(buffer) + done, _current.bytes.data() + _currentAt, n);
        _currentAt += n;
        _position += n;
        done += n;
    }
    return done;
}

void GunzipStream::Seek(uint64_t position)
{
    if (position < _position)
        throw platform::NotImplementedException(QStringLiteral("A decompressed stream is read forward only."));
    while (_position < position) {
        if (_currentAt == _current.size && !Refill())
            return; // past the end: stays at the end
        // Skips within the current block; a target further on takes another turn with the next
        // one.
        const size_t n = static_cast<size_t>(std::min<uint64_t>(position - _position, _current.size - _currentAt));
        _currentAt += n;
        _position += n;
    }
}

uint64_t GunzipStream::CompressedPosition() const noexcept
{
    return _compressedPosition;
}

uint64_t GunzipStream::Size() const
{
    return _position;
}

void GunzipStream::Size(uint64_t)
{
    throw platform::NotImplementedException(QStringLiteral("A decompressed stream cannot be written."));
}

void GunzipStream::Write(const void*, size_t)
{
    throw platform::NotImplementedException(QStringLiteral("A decompressed stream cannot be written."));
}

std::shared_ptr<platform::storage::IRandomAccessStream> GunzipStream::CloneStream()
{
    // The clone gets its own producer and queue and inflates everything again.
    return std::make_shared<GunzipStream>(_compressed->CloneStream());
}

} // namespace vestrel::detail
