/*
 * Keeps a stream's bytes in a block that clones share, and copies between streams of any kind.
 * Each stream has its own position, closed flag and read-only flag, while one mutex in the block
 * guards the bytes. Methods that touch the bytes first get the block from Data(), which throws on
 * a closed stream, and then lock it. Copy works through Read and Write alone, and the asynchronous
 * copies run it on the thread pool.
 */
#include "platform/storage/InMemoryRandomAccessStream.h"

#include "platform/foundation/Error.h"

#include <cstring>
#include <limits>
#include <vector>

namespace platform::storage {

namespace {
// Half the range of qsizetype, so a size that passed this limit fits the casts below.
constexpr uint64_t MaxMemorySize = static_cast<uint64_t>(std::numeric_limits<qsizetype>::max() / 2);
constexpr size_t CopyBlock = 64 * 1024;
} // namespace

InMemoryRandomAccessStream::InMemoryRandomAccessStream() : _shared(std::make_shared<Shared>()) {}

InMemoryRandomAccessStream::InMemoryRandomAccessStream(QByteArray initial) : _shared(std::make_shared<Shared>())
{
    _shared->bytes = std::move(initial);
}

InMemoryRandomAccessStream::InMemoryRandomAccessStream(Token, std::shared_ptr<Shared> shared) : _shared(std::move(shared)) {}

std::shared_ptr<InMemoryRandomAccessStream> InMemoryRandomAccessStream::Create(QByteArray initial)
{
    return std::make_shared<InMemoryRandomAccessStream>(std::move(initial));
}

std::shared_ptr<InMemoryRandomAccessStream> InMemoryRandomAccessStream::CreateReadOnly(QByteArray bytes)
{
    auto stream = std::make_shared<InMemoryRandomAccessStream>(std::move(bytes));
    stream->_readOnly = true;
    return stream;
}

std::shared_ptr<InMemoryRandomAccessStream::Shared> InMemoryRandomAccessStream::Data() const
{
    if (_closed.load())
        throw PlatformError(hresult::E_IllegalMethodCall, QStringLiteral("The stream is closed."));
    return _shared;
}

uint64_t InMemoryRandomAccessStream::Size() const
{
    auto d = Data();
    std::lock_guard lock(d->mutex);
    return static_cast<uint64_t>(d->bytes.size());
}

void InMemoryRandomAccessStream::Size(uint64_t value)
{
    if (_readOnly)
        throw PlatformError(hresult::E_AccessDenied, QStringLiteral("The stream is read-only."));
    if (value > MaxMemorySize)
        throw PlatformError(hresult::E_OutOfMemory, QStringLiteral("The stream cannot grow to %1 bytes.").arg(value));
    auto d = Data();
    std::lock_guard lock(d->mutex);
    const qsizetype old = d->bytes.size();
    d->bytes.resize(static_cast<qsizetype>(value));
    // resize leaves added bytes uninitialised, so growth is zeroed by hand.
    if (d->bytes.size() > old)
        std::memset(d->bytes.data() + old, 0, static_cast<size_t>(d->bytes.size() - old));
}

size_t InMemoryRandomAccessStream::Read(void* buffer, size_t count)
{
    auto d = Data();
    std::lock_guard lock(d->mutex);
    const uint64_t at = _position.load();
    const uint64_t size = static_cast<uint64_t>(d->bytes.size());
    // Must come before the subtraction: Seek sets no limit, and with a position past the end size
    // - at would wrap to a huge count. With 10 bytes, position 7 and count 8, n is 3.
    if (at >= size || count == 0)
        return 0;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(count, size - at));
    std::memcpy(buffer, d->bytes.constData() + at, n);
    _position.store(at + n);
    return n;
}

void InMemoryRandomAccessStream::Write(const void* buffer, size_t count)
{
    if (_readOnly)
        throw PlatformError(hresult::E_AccessDenied, QStringLiteral("The stream is read-only."));
    if (count == 0)
        return;
    auto d = Data();
    std::lock_guard lock(d->mutex);
    const uint64_t at = _position.load();
    const uint64_t end = at + count;
    // end < at catches a sum that wrapped around, as the position can be any 64-bit value.
    if (end < at || end > MaxMemorySize)
        throw PlatformError(hresult::E_OutOfMemory, QStringLiteral("The stream cannot grow to %1 bytes.").arg(end));
    const qsizetype old = d->bytes.size();
    if (static_cast<qsizetype>(end) > old) {
        d->bytes.resize(static_cast<qsizetype>(end));
        // Only the gap needs zeros. With 10 bytes, writing 5 at 15 resizes to 20, zeros 10 to 14
        // and copies into 15 to 19.
        if (static_cast<qsizetype>(at) > old)
            std::memset(d->bytes.data() + old, 0, static_cast<size_t>(at - static_cast<uint64_t>(old)));
    }
    std::memcpy(d->bytes.data() + at, buffer, count);
    _position.store(end);
}

std::shared_ptr<IRandomAccessStream> InMemoryRandomAccessStream::CloneStream()
{
    auto clone = std::make_shared<InMemoryRandomAccessStream>(Token{}, Data());
    // Without this, the clone of a read-only stream could write to the bytes both share.
    clone->_readOnly = _readOnly;
    return clone;
}

void InMemoryRandomAccessStream::Close()
{
    // Marks this stream only; the bytes stay, as clones may still use them.
    _closed.store(true);
}

QByteArray InMemoryRandomAccessStream::ToByteArray() const
{
    auto d = Data();
    std::lock_guard lock(d->mutex);
    return d->bytes;
}

uint64_t RandomAccessStream::Copy(IRandomAccessStream& source, IRandomAccessStream& destination)
{
    std::vector<char> block(CopyBlock);
    uint64_t total = 0;
    for (;;) {
        const size_t n = source.Read(block.data(), block.size());
        // A short read is not the end; only 0 is. 150,000 bytes in memory go over as 65,536,
        // 65,536 and 18,928.
        if (n == 0)
            break;
        destination.Write(block.data(), n);
        total += n;
    }
    return total;
}

QCoro::Task<uint64_t> RandomAccessStream::CopyAsync(IRandomAccessStreamPtr source, IRandomAccessStreamPtr destination)
{
    if (!source)
        throw ArgumentNullException(QStringLiteral("source"));
    if (!destination)
        throw ArgumentNullException(QStringLiteral("destination"));
    return threading::ThreadPool::RunAsync([source, destination] { return Copy(*source, *destination); });
}

QCoro::Task<uint64_t> RandomAccessStream::CopyAndCloseAsync(IRandomAccessStreamPtr source, IRandomAccessStreamPtr destination)
{
    if (!source)
        throw ArgumentNullException(QStringLiteral("source"));
    if (!destination)
        throw ArgumentNullException(QStringLiteral("destination"));
    return threading::ThreadPool::RunAsync([source, destination] {
        const uint64_t n = Copy(*source, *destination);
        // Flushed while still open, as a file's Flush needs its descriptor. If the copy or the
        // flush throws, neither stream is closed here.
        destination->Flush();
        source->Close();
        destination->Close();
        return n;
    });
}

} // namespace platform::storage
