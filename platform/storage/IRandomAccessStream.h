#pragma once
// Random-access byte streams. The synchronous members are for worker threads (the archive engine
// reads and writes through them); the asynchronous forms run the same work off the calling
// thread. A stream is closed when its last reference goes.
#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform::storage {

enum class FileAccessMode { Read = 0, ReadWrite = 1 };

class IRandomAccessStream {
public:
    virtual ~IRandomAccessStream() = default;

    virtual uint64_t Size() const = 0;
    // Truncates or extends the stream (SetSize).
    virtual void Size(uint64_t value) = 0;
    virtual uint64_t Position() const = 0;
    virtual void Seek(uint64_t position) = 0;
    virtual bool CanRead() const = 0;
    virtual bool CanWrite() const = 0;

    // Reads up to `count` bytes at the current position; answers the bytes read, 0 at the end.
    virtual size_t Read(void* buffer, size_t count) = 0;
    // Writes all `count` bytes at the current position or throws (a full disk is an error).
    virtual void Write(const void* buffer, size_t count) = 0;
    // Makes written data durable (fsync for files).
    virtual void Flush() = 0;
    // A new, independent stream over the same data, positioned at 0.
    virtual std::shared_ptr<IRandomAccessStream> CloneStream() = 0;
    virtual void Close() = 0;
};

using IRandomAccessStreamPtr = std::shared_ptr<IRandomAccessStream>;

} // namespace platform::storage
