/*
 * Reads and writes a file through a descriptor the stream owns, at a position the stream keeps
 * itself. Open and CloneStream both end in FromDescriptor, and the calls that touch the file get
 * the descriptor from Descriptor(), which throws once Close has swapped it for -1. Failed system
 * calls leave through ThrowErrno with the path. ReplaceContent puts the new file under the same
 * descriptor number, so the stream object stays usable.
 */
#include "platform/storage/FileRandomAccessStream.h"

#include "platform/foundation/Error.h"
#include "platform/storage/detail/FileSystemOps.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::storage {

std::shared_ptr<FileRandomAccessStream> FileRandomAccessStream::Open(const QString& path, FileAccessMode mode)
{
    const int fd = detail::OpenRegular(path, mode == FileAccessMode::ReadWrite ? O_RDWR : O_RDONLY);
    return FromDescriptor(fd, mode, path);
}

std::shared_ptr<FileRandomAccessStream> FileRandomAccessStream::FromDescriptor(int fd, FileAccessMode mode, const QString& path)
{
    return std::make_shared<FileRandomAccessStream>(Token{}, fd, mode, path);
}

FileRandomAccessStream::FileRandomAccessStream(Token, int fd, FileAccessMode mode, QString path)
    : _fd(fd), _mode(mode), _path(std::move(path))
{
}

FileRandomAccessStream::~FileRandomAccessStream()
{
    Close();
}

int FileRandomAccessStream::Descriptor() const
{
    const int fd = _fd.load();
    if (fd < 0)
        throw PlatformError(hresult::E_IllegalMethodCall, QStringLiteral("The stream is closed: %1").arg(_path));
    return fd;
}

uint64_t FileRandomAccessStream::Size() const
{
    struct stat st {};
    if (::fstat(Descriptor(), &st) != 0)
        ThrowErrno(errno, _path);
    return static_cast<uint64_t>(st.st_size);
}

void FileRandomAccessStream::Size(uint64_t value)
{
    if (!CanWrite())
        throw PlatformError(hresult::E_AccessDenied, QStringLiteral("The stream is read-only: %1").arg(_path));
    int rc;
    do {
        // Growing adds zeros and shrinking drops the tail. The position is not moved, so it may
        // lie past the new end, where Read answers 0.
        rc = ::ftruncate(Descriptor(), static_cast<off_t>(value));
    } while (rc != 0 && errno == EINTR);
    if (rc != 0)
        ThrowErrno(errno, _path);
}

void FileRandomAccessStream::Seek(uint64_t position)
{
    // off_t is signed, so a larger position would turn negative in pread and pwrite.
    if (position > static_cast<uint64_t>(INT64_MAX))
        throw ArgumentOutOfRangeException(QStringLiteral("position"));
    _position.store(position);
}

size_t FileRandomAccessStream::Read(void* buffer, size_t count)
{
    const int fd = Descriptor();
    const uint64_t at = _position.load();
    ssize_t n;
    do {
        n = ::pread(fd, buffer, count, static_cast<off_t>(at));
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        ThrowErrno(errno, _path);
    _position.store(at + static_cast<uint64_t>(n));
    return static_cast<size_t>(n);
}

void FileRandomAccessStream::Write(const void* buffer, size_t count)
{
    if (!CanWrite())
        throw PlatformError(hresult::E_AccessDenied, QStringLiteral("The stream is read-only: %1").arg(_path));
    const int fd = Descriptor();
    const char* p = static_cast<const char*>(buffer);
    uint64_t at = _position.load();
    size_t left = count;
    while (left > 0) {
        const ssize_t n = ::pwrite(fd, p, left, static_cast<off_t>(at));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ThrowErrno(errno, _path);
        }
        if (n == 0) // no progress: the device takes no more
            ThrowErrno(ENOSPC, _path);
        p += n;
        at += static_cast<uint64_t>(n);
        left -= static_cast<size_t>(n);
        // Stored after each part, so a later failure leaves the position just behind the bytes
        // written. Writing 10 bytes at 100 with a first part of 6 stores 106 and leaves 4.
        _position.store(at);
    }
}

void FileRandomAccessStream::Flush()
{
    if (!CanWrite())
        return;
    if (::fsync(Descriptor()) != 0 && errno != EINVAL && errno != EROFS)
        ThrowErrno(errno, _path);
}

std::shared_ptr<IRandomAccessStream> FileRandomAccessStream::CloneStream()
{
    const int fd = ::fcntl(Descriptor(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        ThrowErrno(errno, _path);
    return FromDescriptor(fd, _mode, _path);
}

void FileRandomAccessStream::Close()
{
    // The exchange hands the descriptor to one caller only, so a second Close, or the destructor
    // after it, cannot close a number that by then belongs to another file.
    const int fd = _fd.exchange(-1);
    if (fd >= 0)
        ::close(fd);
}

void FileRandomAccessStream::ReplaceContent(const QByteArray& bytes)
{
    if (!CanWrite())
        throw PlatformError(hresult::E_AccessDenied, QStringLiteral("The stream is read-only: %1").arg(_path));
    const int old = Descriptor();
    detail::ReplaceContents(_path, bytes);
    const int fresh = detail::OpenRegular(_path, O_RDWR);
    // dup3 swaps the file under the old number in one step, so _fd need not change; without it the
    // stream would stay on the replaced file.
    const int rc = ::dup3(fresh, old, O_CLOEXEC);
    // Saved because the close may overwrite errno.
    const int err = errno;
    ::close(fresh);
    if (rc < 0)
        ThrowErrno(err, _path);
    _position.store(static_cast<uint64_t>(bytes.size()));
}

} // namespace platform::storage
