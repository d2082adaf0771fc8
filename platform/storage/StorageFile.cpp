/*
 * Finds, opens, copies and moves single files, on disk or packaged in the application. A path or
 * application address is checked and becomes a StorageFile, and Open then picks a disk stream or a
 * read-only one in memory. Copy answers a new object, while the moves all end in MoveTo, which
 * renames where it can, copies otherwise, and changes this object's own path. The asynchronous
 * member calls run the synchronous ones on the thread pool and hold the file by shared_from_this,
 * so a shared_ptr must own it. The resolver and the move fault are shared by the whole process,
 * each behind a mutex.
 */
#include "platform/storage/StorageFile.h"

#include "platform/foundation/Error.h"
#include "platform/resources/AppUri.h"
#include "platform/storage/FileRandomAccessStream.h"
#include "platform/storage/InMemoryRandomAccessStream.h"
#include "platform/storage/StorageFolder.h"
#include "platform/storage/detail/FileSystemOps.h"
#include "platform/threading/ThreadPool.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <QMimeDatabase>
#include <QtGlobal>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <mutex>
#include <unistd.h>

namespace platform::storage {

using threading::ThreadPool;

namespace {
std::atomic<bool> g_forceCrossDevice{false};
std::mutex g_faultMutex;
std::function<void()> g_moveFault;

std::function<void()> MoveFault()
{
    // Answers a copy, so the lock is released before the function is called.
    std::lock_guard lock(g_faultMutex);
    return g_moveFault;
}

QString CheckedAbsolute(const QString& path)
{
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        throw ArgumentException(QStringLiteral("An absolute path is needed: \"%1\"").arg(path));
    // Works on the text alone: /a/b/../c.txt becomes /a/c.txt, even where b is a symbolic link.
    return QDir::cleanPath(path);
}
} // namespace

StorageFile::StorageFile(Token, QString path, QDateTime created) : IStorageItem(std::move(path), std::move(created)) {}

StorageFilePtr StorageFile::FromKnownPath(const QString& path)
{
    return std::make_shared<StorageFile>(Token{}, path, detail::BirthTime(path));
}

StorageFilePtr StorageFile::GetFileFromPath(const QString& path)
{
    const QString clean = CheckedAbsolute(path);
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file is accepted. A folder fails with
    // EISDIR; pipes, sockets and devices fail with EINVAL.
    if (::stat(detail::Native(clean).constData(), &st) != 0)
        ThrowErrno(errno, clean);
    if (S_ISDIR(st.st_mode))
        ThrowErrno(EISDIR, clean);
    if (!S_ISREG(st.st_mode))
        ThrowErrno(EINVAL, clean);
    return FromKnownPath(clean);
}

QCoro::Task<StorageFilePtr> StorageFile::GetFileFromPathAsync(QString path)
{
    return ThreadPool::RunAsync([path] { return GetFileFromPath(path); });
}

QString StorageFile::DisplayName() const
{
    const QString name = Name();
    const qsizetype dot = name.lastIndexOf(u'.');
    // A dot at index 0 does not start an extension: archive.tar.gz gives archive.tar, but .profile
    // stays whole and has an empty FileType.
    return dot > 0 ? name.left(dot) : name;
}

QString StorageFile::FileType() const
{
    const QString name = Name();
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.mid(dot) : QString();
}

QString StorageFile::ContentType() const
{
    // Judged by the name alone; the content is not read, so renaming a file can change the answer.
    return QMimeDatabase().mimeTypeForFile(Path(), QMimeDatabase::MatchExtension).name();
}

QString StorageFile::DisplayType() const
{
    return QMimeDatabase().mimeTypeForFile(Path(), QMimeDatabase::MatchExtension).comment();
}

IRandomAccessStreamPtr StorageFile::Open(FileAccessMode mode) const
{
    const QString path = Path();
    if (detail::IsPackaged(path)) {
        if (mode != FileAccessMode::Read)
            detail::RefuseIfPackaged(path);
        // The whole packaged file is loaded into memory here, so its size is the memory the stream
        // costs.
        return InMemoryRandomAccessStream::CreateReadOnly(detail::ReadPackaged(path));
    }
    return FileRandomAccessStream::Open(path, mode);
}

namespace {
std::mutex g_resolverMutex;
std::function<QString(const QUrl&)> g_resolver;
} // namespace

void StorageFile::SetApplicationUriResolver(std::function<QString(const QUrl&)> resolver)
{
    std::lock_guard lock(g_resolverMutex);
    g_resolver = std::move(resolver);
}

StorageFilePtr StorageFile::GetFileFromApplicationUri(const QUrl& uri)
{
    std::function<QString(const QUrl&)> resolver;
    {
        std::lock_guard lock(g_resolverMutex);
        // Copied out so that the resolver runs without the lock; one that calls
        // SetApplicationUriResolver would otherwise deadlock.
        resolver = g_resolver;
    }
    // A resolver that is set replaces ResolveAppUri entirely, but it is asked only about
    // application addresses. Other addresses get an empty path and are refused below.
    const QString path = !resources::IsAppUri(uri.toString()) ? QString()
                         : resolver                           ? resolver(uri)
                                                              : resources::ResolveAppUri(uri);
    if (path.isEmpty() || path == QLatin1String(":/"))
        throw ArgumentException(QStringLiteral("Not an application file address: %1").arg(uri.toString()));
    if (!QFileInfo(path).isFile())
        ThrowErrno(ENOENT, uri.toString());
    // Packaged files skip the stat in GetFileFromPath and carry a null creation time.
    if (detail::IsPackaged(path))
        return std::make_shared<StorageFile>(Token{}, path, QDateTime());
    return GetFileFromPath(path);
}

QCoro::Task<StorageFilePtr> StorageFile::GetFileFromApplicationUriAsync(QUrl uri)
{
    return ThreadPool::RunAsync([uri] { return GetFileFromApplicationUri(uri); });
}

QCoro::Task<IRandomAccessStreamPtr> StorageFile::OpenAsync(FileAccessMode mode)
{
    auto self = std::static_pointer_cast<StorageFile>(shared_from_this());
    return ThreadPool::RunAsync([self, mode] { return self->Open(mode); });
}

QCoro::Task<IRandomAccessStreamPtr> StorageFile::OpenReadAsync()
{
    return OpenAsync(FileAccessMode::Read);
}

QCoro::Task<IRandomAccessStreamPtr> StorageFile::OpenSequentialReadAsync()
{
    return OpenAsync(FileAccessMode::Read);
}

StorageFilePtr StorageFile::Copy(const StorageFolder& destinationFolder, const QString& desiredNewName,
                                 NameCollisionOption option) const
{
    detail::ValidateName(desiredNewName);
    const QString dir = destinationFolder.Path();
    // Replacing is for files only: a folder with the wanted name is refused before any bytes are
    // copied.
    if (option == NameCollisionOption::ReplaceExisting && detail::KindOf(detail::Join(dir, desiredNewName)) == detail::Kind::Folder)
        ThrowErrno(EEXIST, detail::Join(dir, desiredNewName));
    const QString source = Path();
    if (detail::IsPackaged(source))
        return FromKnownPath(detail::PlaceBytes(detail::ReadPackaged(source), dir, desiredNewName, option));
    return FromKnownPath(detail::CopyAside(source, dir, desiredNewName, option));
}

QCoro::Task<StorageFilePtr> StorageFile::CopyAsync(StorageFolderPtr destinationFolder)
{
    return CopyAsync(std::move(destinationFolder), Name(), NameCollisionOption::FailIfExists);
}

QCoro::Task<StorageFilePtr> StorageFile::CopyAsync(StorageFolderPtr destinationFolder, QString desiredNewName,
                                                   NameCollisionOption option)
{
    // This is not a coroutine, so a null folder throws from the call itself, not when the task is
    // awaited.
    if (!destinationFolder)
        throw ArgumentNullException(QStringLiteral("destinationFolder"));
    auto self = std::static_pointer_cast<StorageFile>(shared_from_this());
    return ThreadPool::RunAsync(
        [self, destinationFolder, desiredNewName, option] { return self->Copy(*destinationFolder, desiredNewName, option); });
}

void StorageFile::MoveTo(const QString& dir, const QString& name, NameCollisionOption option)
{
    detail::ValidateName(name);
    const QString source = Path();
    detail::RefuseIfPackaged(source);
    const QString target = detail::Join(dir, name);
    // A move onto itself ends here. Further down, the copying branch would place the file at its
    // own path and then unlink it, losing the content.
    if (source == target)
        return;
    if (detail::KindOf(source) == detail::Kind::Missing)
        ThrowErrno(ENOENT, source);
    if (option == NameCollisionOption::ReplaceExisting && detail::KindOf(target) == detail::Kind::Folder)
        ThrowErrno(EEXIST, target);
    if (!g_forceCrossDevice.load()) {
        // The file takes the place of another: make its bytes durable before the rename, so a
        // crash cannot leave an empty file where the old one was.
        if (option == NameCollisionOption::ReplaceExisting) {
            const int fd = ::open(detail::Native(source).constData(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0) {
                ::fsync(fd);
                ::close(fd);
            }
        }
        try {
            // The path changes before the directory is synced, so the object names the new place
            // even if the sync throws.
            SetPath(detail::CommitByRename(source, dir, name, option));
            detail::FsyncDirectory(dir);
            return;
        } catch (const PlatformError& e) {
            // Only a rename across file systems goes on to the copy below; other errors reach the
            // caller.
            if (e.Code() != hresult::NotSameDevice)
                throw;
        }
    }
    // Another file system: a complete, flushed copy takes the target's place in one rename;
    // only then does the source go.
    const QString placed = detail::CopyAside(source, dir, name, option, MoveFault());
    SetPath(placed);
    // The copy is already in place, so a source that cannot be removed is only logged: the move
    // counts as done and both files exist.
    if (::unlink(detail::Native(source).constData()) != 0)
        qWarning("storage: moved %s but could not remove the source %s: %s", qPrintable(placed), qPrintable(source),
                 std::strerror(errno));
}

void StorageFile::Move(const StorageFolder& destinationFolder, const QString& desiredNewName, NameCollisionOption option)
{
    MoveTo(destinationFolder.Path(), desiredNewName, option);
}

QCoro::Task<void> StorageFile::MoveAsync(StorageFolderPtr destinationFolder, QString desiredNewName, NameCollisionOption option)
{
    if (!destinationFolder)
        throw ArgumentNullException(QStringLiteral("destinationFolder"));
    auto self = std::static_pointer_cast<StorageFile>(shared_from_this());
    return ThreadPool::RunAsync(
        [self, destinationFolder, desiredNewName, option] { self->Move(*destinationFolder, desiredNewName, option); });
}

void StorageFile::MoveAndReplace(const StorageFile& fileToReplace)
{
    const QString target = fileToReplace.Path();
    // fileToReplace is only read for its path. Its object keeps that path and afterwards names the
    // moved content.
    MoveTo(detail::ParentOf(target), detail::NameOf(target), NameCollisionOption::ReplaceExisting);
}

QCoro::Task<void> StorageFile::MoveAndReplaceAsync(StorageFilePtr fileToReplace)
{
    if (!fileToReplace)
        throw ArgumentNullException(QStringLiteral("fileToReplace"));
    auto self = std::static_pointer_cast<StorageFile>(shared_from_this());
    return ThreadPool::RunAsync([self, fileToReplace] { self->MoveAndReplace(*fileToReplace); });
}

void StorageFile::ForceCrossDeviceMoveForTesting(bool force)
{
    // Makes MoveTo skip the rename, so the copying branch can run within one file system.
    g_forceCrossDevice.store(force);
}

void StorageFile::SetMoveFaultForTesting(std::function<void()> beforeCommit)
{
    std::lock_guard lock(g_faultMutex);
    // Only the copying branch of MoveTo fetches this function; a move that succeeds by rename
    // never calls it.
    g_moveFault = std::move(beforeCommit);
}

} // namespace platform::storage
