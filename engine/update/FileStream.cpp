/*
 * Reads and writes files through an owned descriptor and a position kept in the object. The
 * factories open the descriptor and throw on failure; reads and writes go through pread and pwrite
 * at _position, so the kernel's shared file offset plays no part. That lets clones work on one
 * open file without moving each other's position. After Close, _fd is -1: reading, writing,
 * resizing and cloning then throw EBADF, while Size() gives 0.
 */
#include "engine/update/FileStream.h"

#include "platform/foundation/Error.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vestrel::update {

using platform::ThrowErrno;

FileStream::FileStream(int fd, bool writable, QString path)
    : _fd(fd), _writable(writable), _path(std::move(path))
{
}

FileStream::~FileStream()
{
    Close();
}

std::shared_ptr<FileStream> FileStream::OpenRead(const QString& path)
{
    int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        ThrowErrno(errno, path);
    return std::make_shared<FileStream>(fd, false, path);
}

std::shared_ptr<FileStream> FileStream::Create(const QString& path)
{
    // An existing file is emptied in place and keeps its permissions; 0644, less the umask,
    // applies only to a new one.
    int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        ThrowErrno(errno, path);
    return std::make_shared<FileStream>(fd, true, path);
}

std::shared_ptr<FileStream> FileStream::CreateTemporary()
{
    const QByteArray dir = QFile::encodeName(QDir::tempPath());
    int fd = ::open(dir.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        // File systems without O_TMPFILE: a named file unlinked at once.
        QByteArray templ = dir + "/calvane-XXXXXX";
        // mkostemp writes the chosen name into templ, which the unlink below needs. The nameless
        // file lives until its last descriptor closes.
        fd = ::mkostemp(templ.data(), O_CLOEXEC);
        if (fd < 0)
            ThrowErrno(errno, QDir::tempPath());
        ::unlink(templ.constData());
    }
    return std::make_shared<FileStream>(fd, true, QString());
}

uint64_t FileStream::Size() const
{
    struct stat st {};
    if (_fd < 0 || ::fstat(_fd, &st) != 0)
        return 0;
    return static_cast<uint64_t>(st.st_size);
}

void FileStream::Size(uint64_t value)
{
    // errno is used only when ftruncate itself ran and failed. _position stays put, even beyond a
    // shortened end.
    if (_fd < 0 || !_writable || ::ftruncate(_fd, static_cast<off_t>(value)) != 0)
        ThrowErrno(_fd < 0 ? EBADF : (_writable ? errno : EACCES), _path);
}

size_t FileStream::Read(void* buffer, size_t count)
{
    if (_fd < 0)
        ThrowErrno(EBADF, _path);
    for (;;) {
        ssize_t n = ::pread(_fd, buffer, count, static_cast<off_t>(_position));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ThrowErrno(errno, _path);
        // A read may be short: at position 8 of a 10-byte file, asking for 4 returns 2, and the
        // next call returns 0.
        _position += static_cast<uint64_t>(n);
        return static_cast<size_t>(n);
    }
}

void FileStream::Write(const void* buffer, size_t count)
{
    if (_fd < 0 || !_writable)
        ThrowErrno(_fd < 0 ? EBADF : EACCES, _path);
    auto p = static_cast<const char*>(buffer);
    while (count > 0) {
        ssize_t n = ::pwrite(_fd, p, count, static_cast<off_t>(_position));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ThrowErrno(errno, _path);
        p += n;
        count -= static_cast<size_t>(n);
        // Advances per chunk, so after an error midway _position stands behind the bytes already
        // written.
        _position += static_cast<uint64_t>(n);
    }
}

void FileStream::Flush()
{
    if (_fd >= 0 && _writable)
        ::fsync(_fd);
}

std::shared_ptr<platform::storage::IRandomAccessStream> FileStream::CloneStream()
{
    if (_fd < 0)
        ThrowErrno(EBADF, _path);
    int fd = ::fcntl(_fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        ThrowErrno(errno, _path);
    return std::make_shared<FileStream>(fd, _writable, _path);
}

void FileStream::Close()
{
    if (_fd >= 0) {
        ::close(_fd);
        // Makes a second Close, such as the destructor's, harmless: the number may by then belong
        // to another file.
        _fd = -1;
    }
}

} // namespace vestrel::update
