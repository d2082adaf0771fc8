#pragma once
// A random-access stream over a local file descriptor. The engine's updaters use it for their
// scratch files (new entries are compressed into one before they are copied into the output);
// tools and tests use it to open archives on disk.
#include "platform/storage/IRandomAccessStream.h"

#include <QString>
#include <memory>

namespace vestrel::update {

class FileStream final : public platform::storage::IRandomAccessStream {
public:
    // Opens an existing file for reading.
    static std::shared_ptr<FileStream> OpenRead(const QString& path);
    // Creates (or truncates) a file for reading and writing.
    static std::shared_ptr<FileStream> Create(const QString& path);
    // An anonymous scratch file in the system's temporary folder, removed when closed.
    static std::shared_ptr<FileStream> CreateTemporary();

    ~FileStream() override;

    uint64_t Size() const override;
    void Size(uint64_t value) override;
    uint64_t Position() const override { return _position; }
    void Seek(uint64_t position) override { _position = position; }
    bool CanRead() const override { return _fd >= 0; }
    bool CanWrite() const override { return _fd >= 0 && _writable; }
    size_t Read(void* buffer, size_t count) override;
    void Write(const void* buffer, size_t count) override;
    void Flush() override;
    std::shared_ptr<platform::storage::IRandomAccessStream> CloneStream() override;
    void Close() override;

    FileStream(int fd, bool writable, QString path);

    // The open file descriptor (still owned by the stream); -1 once closed.
    int Descriptor() const { return _fd; }

private:
    int _fd;
    bool _writable;
    QString _path;
    uint64_t _position = 0;
};

} // namespace vestrel::update
