#pragma once
// A random-access stream over an open file descriptor. Reads and writes go through
// pread/pwrite at the stream's own position, so clones (which share the file, not the
// position) never disturb each other. Flush is fsync. A full disk raises DiskFull.
#include "platform/storage/IRandomAccessStream.h"

#include <QString>
#include <atomic>

namespace platform::storage {

class FileRandomAccessStream final : public IRandomAccessStream {
    struct Token {};

public:
    // Opens an existing regular file. Read opens it read-only, ReadWrite for reading and
    // writing (the file is neither created nor truncated).
    static std::shared_ptr<FileRandomAccessStream> Open(const QString& path, FileAccessMode mode);
    // Takes ownership of `fd`.
    static std::shared_ptr<FileRandomAccessStream> FromDescriptor(int fd, FileAccessMode mode, const QString& path);

    FileRandomAccessStream(Token, int fd, FileAccessMode mode, QString path);
    ~FileRandomAccessStream() override;
    FileRandomAccessStream(const FileRandomAccessStream&) = delete;
    FileRandomAccessStream& operator=(const FileRandomAccessStream&) = delete;

    uint64_t Size() const override;
    void Size(uint64_t value) override;
    uint64_t Position() const override { return _position.load(); }
    void Seek(uint64_t position) override;
    bool CanRead() const override { return true; }
    bool CanWrite() const override { return _mode == FileAccessMode::ReadWrite; }
    size_t Read(void* buffer, size_t count) override;
    void Write(const void* buffer, size_t count) override;
    void Flush() override;
    std::shared_ptr<IRandomAccessStream> CloneStream() override;
    void Close() override;

    const QString& Path() const { return _path; }

    // Makes `bytes` the file's whole content the safe way: written beside the file, flushed and
    // renamed over it, so the file is never seen half written. The stream then reads and writes
    // the new file (clones made before keep the old content) and stands at its end.
    void ReplaceContent(const QByteArray& bytes);

    // The open file descriptor (still owned by the stream); throws once the stream is closed.
    int Descriptor() const;

private:

    std::atomic<int> _fd;
    FileAccessMode _mode;
    QString _path;
    std::atomic<uint64_t> _position{0};
};

} // namespace platform::storage
