/*
 * Keeps private files on disk: it picks the folder they belong in, creates that folder, replaces a
 * file as a whole and reads one back. A write first makes sure of the folder, then fills a
 * temporary file beside the target, syncs it and renames it over the target, so a reader finds
 * either the old content or the new. The configured folder is state shared by the process under a
 * mutex; the file functions take no lock.
 */
#include "platform/security/SecureFile.h"

#include "platform/appdata/ApplicationData.h"
#include "platform/foundation/Error.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::security {

namespace {
QMutex folderMutex;
QString configuredFolder;

// Owns a descriptor and closes it when the scope ends, also when ThrowErrno unwinds. A negative
// value owns nothing. Copies are deleted because two owners would close the same number twice.
class Fd {
public:
    explicit Fd(int fd) : _fd(fd) {}
    ~Fd()
    {
        if (_fd >= 0)
            ::close(_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return _fd; }
    int release()
    {
        int fd = _fd;
        _fd = -1;
        return fd;
    }

private:
    int _fd;
};
} // namespace

QString SecurityStorage::Folder()
{
    {
        QMutexLocker lock(&folderMutex);
        if (!configuredFolder.isEmpty())
            return configuredFolder;
    }
    return storage::ApplicationData::Current()->LocalFolder()->Path();
}

void SecurityStorage::SetFolder(const QString& folder)
{
    QMutexLocker lock(&folderMutex);
    // An empty folder counts as not configured, so setting one brings Folder() back to the
    // application's local folder.
    configuredFolder = folder;
}

namespace detail {

void EnsurePrivateFolder(const QString& folder)
{
    if (folder.isEmpty())
        throw ArgumentException(QStringLiteral("No folder is configured for private files."));
    const QString absolute = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    if (QFileInfo(absolute).isDir())
        return;
    const QString parent = QFileInfo(absolute).path();
    // Parents come first: for /a/b/c with just /a present, the recursion stops at /a, then makes
    // /a/b and /a/b/c. The root is its own parent, which ends the climb.
    if (parent != absolute)
        EnsurePrivateFolder(parent);
    const QByteArray native = QFile::encodeName(absolute);
    // EEXIST is accepted because another process may create the same level between the isDir check
    // and this call.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        ThrowErrno(errno, absolute);
}

void WriteFileAtomically(const QString& path, const QByteArray& data)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    EnsurePrivateFolder(folder);
    const QString target = info.absoluteFilePath();
    QByteArray temp = QFile::encodeName(target) + ".XXXXXX";
    // mkostemp creates the file with mode 0600 and O_EXCL, so no one else can open it first.
    Fd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (fd.get() < 0)
        ThrowErrno(errno, target);
    // The error number is passed by value, so whatever unlink does to errno cannot change what is
    // reported.
    auto fail = [&](int err) {
        ::unlink(temp.constData());
        ThrowErrno(err, target);
    };
    if (::fchmod(fd.get(), S_IRUSR | S_IWUSR) != 0)
        fail(errno);
    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd.get(), p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(errno);
        }
        p += n;
        left -= n;
    }
    // Synced before the rename; otherwise a crash could leave the new name pointing at data that
    // had not reached the disk.
    if (::fsync(fd.get()) != 0)
        fail(errno);
    // Released first, so the destructor does not close the number a second time. The result
    // matters because some file systems report a write error only at close.
    if (::close(fd.release()) != 0)
        fail(errno);
    if (::rename(temp.constData(), QFile::encodeName(target).constData()) != 0)
        fail(errno);
    Fd dir(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0)
        ::fsync(dir.get()); // the rename is durable once the folder is synced; best effort
}

std::optional<QByteArray> ReadFileIfExists(const QString& path)
{
    Fd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT)
            return std::nullopt;
        ThrowErrno(errno, path);
    }
    QByteArray out;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ThrowErrno(errno, path);
        }
        if (n == 0)
            break;
        out.append(buffer, n);
    }
    return out;
}

} // namespace detail
} // namespace platform::security
