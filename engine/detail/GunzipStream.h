#pragma once
// The decompressed bytes of a gzip stream, inflated ahead on a thread of their own while the
// reader works on the bytes already there (listing a tar.gz is half inflating, half reading
// headers; on two cores the two halves overlap).
//
// The stream reads forward only. The bytes come out as libarchive's gzip filter gives them:
// members one after another, the stream ending where no further member header follows (trailing
// bytes are ignored), the trailers' checksums not verified. A failure (data that do not inflate,
// a stream that ends inside a member, a read error of the file) is raised by the read that
// reaches it, never earlier, so the reader sees it exactly where it would have met it.
#include "platform/storage/IRandomAccessStream.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace vestrel::detail {

class GunzipStream final : public platform::storage::IRandomAccessStream {
public:
    // Inflates `compressed` (read from its start). Nothing runs before the first read.
    explicit GunzipStream(platform::storage::IRandomAccessStreamPtr compressed);
    ~GunzipStream() override;
    GunzipStream(const GunzipStream&) = delete;
    GunzipStream& operator=(const GunzipStream&) = delete;

    // The next decompressed bytes in place: valid until the next call (or until the stream
    // goes); 0 at the end. Throws the failure that ends the data where it is reached.
    size_t NextBlock(const void** data);
    // The compressed bytes inflated to give the bytes read so far (for progress).
    uint64_t CompressedPosition() const noexcept;

    // The decompressed size is not known: Size is the bytes read so far.
    uint64_t Size() const override;
    void Size(uint64_t value) override;
    uint64_t Position() const override { return _position; }
    // Forward only: the bytes in between are read and dropped.
    void Seek(uint64_t position) override;
    bool CanRead() const override { return true; }
    bool CanWrite() const override { return false; }
    size_t Read(void* buffer, size_t count) override;
    void Write(const void* buffer, size_t count) override;
    void Flush() override {}
    // A new stream over the same compressed bytes, from their start.
    std::shared_ptr<IRandomAccessStream> CloneStream() override;
    void Close() override;

private:
    struct Block {
        std::vector<char> bytes;
        size_t size = 0;
        uint64_t compressedEnd = 0; // compressed bytes consumed once this block was made
    };

    void Start();
    // Makes the next block the current one; false at the end (throws a failure reached there).
    bool Refill();
    void Produce();
    // Inflates the whole input; returns at its end, or throws.
    void Inflate();
    // Hands a full block to the reader; false when the stream is going away.
    bool Push(Block block);
    Block FreshBlock();

    platform::storage::IRandomAccessStreamPtr _compressed;
    std::thread _producer;
    bool _started = false;

    mutable std::mutex _lock;
    std::condition_variable _changed;
    std::deque<Block> _ready;
    std::vector<std::vector<char>> _spare;
    bool _finished = false;   // no more blocks will come
    bool _stopping = false;   // the reader is going away
    std::exception_ptr _failure; // raised once the blocks before it are read

    // The reader's side (one thread).
    Block _current;
    size_t _currentAt = 0;
    uint64_t _position = 0;
    uint64_t _compressedPosition = 0;
};

} // namespace vestrel::detail
