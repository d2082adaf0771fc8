#pragma once
// Random-access byte streams. The synchronous members are for worker threads (the archive engine
// reads and writes through them); the asynchronous forms run the same work off the calling
// thread. A stream is closed when its last reference goes.
#include "platform/threading/ThreadPool.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <qcoro/qcorotask.h>

namespace platform::storage {

enum class FileAccessMode { Read = 0, ReadWrite = 1 };

class IRandomAccessStream : public std::enable_shared_from_this<IRandomAccessStream> {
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

    void SetSize(uint64_t value) { Size(value); }

    // Asynchronous forms: the work runs on the thread pool and the awaiter resumes on its own
    // thread. The stream stays alive until the work is done.
    //
    // Reads up to `count` bytes (fewer only at the end of the stream).
    QCoro::Task<QByteArray> ReadAsync(uint32_t count)
    {
        auto self = KeepAlive();
        return threading::ThreadPool::RunAsync([self, count] {
            QByteArray data(static_cast<qsizetype>(count), Qt::Uninitialized);
            size_t done = 0;
            while (done < count) {
                size_t n = self->Read(data.data() + done, count - done);
                if (n == 0)
                    break;
                done += n;
            }
            data.truncate(static_cast<qsizetype>(done));
            return data;
        });
    }
    // Writes all of `data`; answers the number of bytes written.
    QCoro::Task<uint32_t> WriteAsync(QByteArray data)
    {
        auto self = KeepAlive();
        return threading::ThreadPool::RunAsync([self, data = std::move(data)] {
            self->Write(data.constData(), static_cast<size_t>(data.size()));
            return static_cast<uint32_t>(data.size());
        });
    }
    QCoro::Task<bool> FlushAsync()
    {
        auto self = KeepAlive();
        return threading::ThreadPool::RunAsync([self] {
            self->Flush();
            return true;
        });
    }

private:
    // A stream made with make_shared is kept alive by the pending work; one that lives
    // elsewhere must outlive the awaiting itself.
    std::shared_ptr<IRandomAccessStream> KeepAlive()
    {
        if (auto p = weak_from_this().lock())
            return p;
        return std::shared_ptr<IRandomAccessStream>(this, [](IRandomAccessStream*) {});
    }
};

using IRandomAccessStreamPtr = std::shared_ptr<IRandomAccessStream>;

} // namespace platform::storage
