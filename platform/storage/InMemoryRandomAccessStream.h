#pragma once
// A random-access stream over bytes in memory. Clones share the bytes and keep their own
// position. Writing past the end extends the stream, filling any gap with zeros.
#include "platform/storage/IRandomAccessStream.h"

#include <atomic>
#include <mutex>

namespace platform::storage {

class InMemoryRandomAccessStream final : public IRandomAccessStream {
    struct Shared {
        std::mutex mutex;
        QByteArray bytes;
    };
    struct Token {};

public:
    InMemoryRandomAccessStream();
    explicit InMemoryRandomAccessStream(QByteArray initial);
    InMemoryRandomAccessStream(Token, std::shared_ptr<Shared> shared);

    static std::shared_ptr<InMemoryRandomAccessStream> Create(QByteArray initial = {});
    // A stream that only reads `bytes` (as for files compiled into the application).
    static std::shared_ptr<InMemoryRandomAccessStream> CreateReadOnly(QByteArray bytes);

    uint64_t Size() const override;
    void Size(uint64_t value) override;
    uint64_t Position() const override { return _position.load(); }
    void Seek(uint64_t position) override { _position.store(position); }
    bool CanRead() const override { return true; }
    bool CanWrite() const override { return !_readOnly; }
    size_t Read(void* buffer, size_t count) override;
    void Write(const void* buffer, size_t count) override;
    void Flush() override {}
    std::shared_ptr<IRandomAccessStream> CloneStream() override;
    void Close() override;

    // A copy of the whole content.
    QByteArray ToByteArray() const;

private:
    std::shared_ptr<Shared> Data() const;

    std::shared_ptr<Shared> _shared;
    std::atomic<uint64_t> _position{0};
    std::atomic<bool> _closed{false};
    bool _readOnly = false;
};

// Stream helpers of the platform.
class RandomAccessStream {
public:
    // Copies from the source's position to its end into the destination at its position, in
    // 64 KiB blocks; answers the bytes copied. The synchronous form is for worker threads.
    static uint64_t Copy(IRandomAccessStream& source, IRandomAccessStream& destination);
    static QCoro::Task<uint64_t> CopyAsync(IRandomAccessStreamPtr source, IRandomAccessStreamPtr destination);
    // Copy, flush of the destination, then both streams closed.
    static QCoro::Task<uint64_t> CopyAndCloseAsync(IRandomAccessStreamPtr source, IRandomAccessStreamPtr destination);
};

} // namespace platform::storage
