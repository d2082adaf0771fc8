/*
 * Creates, finds and lists files and folders below one folder on a POSIX file system, refusing
 * links that lead out of it. Resolve first turns a relative name into an absolute path and checks
 * the folders on the way; the create methods then act on the last part as the collision option
 * says, while the get methods go through ItemAt. CreateSymbolicLink walks the way itself with open
 * descriptors instead. Whether a new name is free is settled by the system call that creates it.
 * The Async methods run their plain counterparts on the thread pool.
 */
#include "platform/storage/StorageFolder.h"

#include "platform/foundation/Error.h"
#include "platform/storage/detail/FileSystemOps.h"
#include "platform/threading/ThreadPool.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::storage {

using threading::ThreadPool;
using detail::Kind;

namespace {

// A path that a symbolic link would carry out of the folder.
class OutsideError : public PlatformError {
public:
    // A type of its own lets ItemAt tell a link that leads outside from other PlatformErrors with
    // the same code, and turn it into a null answer when a missing item is allowed.
    explicit OutsideError(const QString& path)
        : PlatformError(hresult::E_AccessDenied, QStringLiteral("The path leads out of its folder: %1").arg(path))
    {
    }
};

[[noreturn]] void ThrowOutside(const QString& path)
{
    throw OutsideError(path);
}

// stat follows links, so a link to a regular file counts as one. A dangling link, a missing path
// and a path that cannot be reached answer false instead of raising an error.
bool IsRegular(const QString& path)
{
    struct stat st {};
    return ::stat(detail::Native(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsDirectory(const QString& path)
{
    struct stat st {};
    return ::stat(detail::Native(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates an empty file exclusively; answers false when the name is taken.
bool CreateExclusive(const QString& path)
{
    int fd;
    do {
        // O_CREAT with O_EXCL makes the check and the creation one step, so of two callers asking
        // for the same name just one gets true. A link holding the name counts as taken, even a
        // dangling one. The umask trims the 0666, and a call interrupted by a signal is repeated.
        fd = ::open(detail::Native(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (errno == EEXIST)
            return false;
        ThrowErrno(errno, path);
    }
    ::close(fd);
    return true;
}

bool MakeDirectory(const QString& path)
{
    if (::mkdir(detail::Native(path).constData(), 0777) == 0)
        return true;
    // EEXIST comes for whatever holds the name, also a file or a link, so a caller that gets false
    // must still look at what is there before using it as a folder.
    if (errno == EEXIST)
        return false;
    ThrowErrno(errno, path);
}

bool NameLess(const IStorageItemPtr& a, const IStorageItemPtr& b)
{
    const QString na = a->Name(), nb = b->Name();
    // Case matters only between names that are otherwise equal, which gives them a fixed order
    // too: "b", "a", "A" are sorted as "A", "a", "b".
    const int c = QString::compare(na, nb, Qt::CaseInsensitive);
    return c != 0 ? c < 0 : na < nb;
}

QString CheckedAbsolute(const QString& path)
{
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        throw ArgumentException(QStringLiteral("An absolute path is needed: \"%1\"").arg(path));
    // cleanPath works on the text alone, without asking the disk: "/data/x/../y/" becomes
    // "/data/y", even where x is a link.
    return QDir::cleanPath(path);
}

} // namespace

// The constructor is public because make_shared has to reach it; the private Token type steers
// outside callers to the static factories.
StorageFolder::StorageFolder(Token, QString path, QDateTime created) : IStorageItem(std::move(path), std::move(created)) {}

StorageFolderPtr StorageFolder::FromKnownPath(const QString& path)
{
    return std::make_shared<StorageFolder>(Token{}, path, detail::BirthTime(path));
}

StorageFolderPtr StorageFolder::GetFolderFromPath(const QString& path)
{
    const QString clean = CheckedAbsolute(path);
    struct stat st {};
    // stat follows links, so a link to a folder is accepted here, and the object keeps the link's
    // path rather than the target's.
    if (::stat(detail::Native(clean).constData(), &st) != 0)
        ThrowErrno(errno, clean);
    if (!S_ISDIR(st.st_mode))
        ThrowErrno(ENOTDIR, clean);
    return FromKnownPath(clean);
}

QCoro::Task<StorageFolderPtr> StorageFolder::GetFolderFromPathAsync(QString path)
{
    return ThreadPool::RunAsync([path] { return GetFolderFromPath(path); });
}

// Walks all parts but the last and makes sure each is a folder. In "/data", the name "a/b/c.txt"
// checks "/data/a" and "/data/a/b", sets parentDir to "/data/a/b" and answers "/data/a/b/c.txt".
// For plain "c.txt" the loop does not run and the parent is the folder itself. The last part is
// not looked at, so callers must deal with a link or an existing item there.
QString StorageFolder::Resolve(const QString& relative, bool createParents, QString* parentDir) const
{
    const QStringList parts = detail::SplitRelativePath(relative);
    const QString base = Path();
    QString dir = base;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        dir = detail::Join(dir, parts[i]);
        switch (detail::KindOf(dir)) {
        case Kind::Folder:
            break;
        case Kind::Missing:
            if (!createParents)
                ThrowErrno(ENOENT, dir);
            // The answer is ignored on purpose: if another process made the folder first, that is
            // just as good, and the second KindOf decides. Folders made here stay even when a
            // later step fails.
            MakeDirectory(dir);
            if (detail::KindOf(dir) != Kind::Folder) // replaced by something else meanwhile
                ThrowErrno(ENOTDIR, dir);
            break;
        // A link on the way is accepted as long as it stays inside this object's folder and names
        // a folder; CreateSymbolicLink is stricter and refuses any link below the starting folder.
        case Kind::Link:
            if (!detail::IsInside(base, dir))
                ThrowOutside(dir);
            if (!IsDirectory(dir))
                ThrowErrno(ENOTDIR, dir);
            break;
        case Kind::File:
        case Kind::Other:
            ThrowErrno(ENOTDIR, dir);
        }
    }
    if (parentDir)
        *parentDir = dir;
    return detail::Join(dir, parts.last());
}

StorageFilePtr StorageFolder::CreateFile(const QString& desiredName, CreationCollisionOption option) const
{
    QString dir;
    const QString path = Resolve(desiredName, true, &dir);
    const QString last = detail::NameOf(path);
    switch (option) {
    case CreationCollisionOption::FailIfExists:
        if (!CreateExclusive(path))
            ThrowErrno(EEXIST, path);
        return StorageFile::FromKnownPath(path);
    case CreationCollisionOption::GenerateUniqueName:
        // The first try is the desired name itself, later ones carry a number from 2 up. Each try
        // creates the file straight away, so a name found free cannot be lost to someone else
        // before it is used.
        for (int n = 1; n <= detail::MaxUniqueAttempts; ++n) {
            const QString candidate = n == 1 ? path : detail::Join(dir, detail::UniqueCandidate(last, n, false));
            if (CreateExclusive(candidate))
                return StorageFile::FromKnownPath(candidate);
        }
        ThrowErrno(EEXIST, path);
    case CreationCollisionOption::OpenIfExists:
        // The item can appear or vanish between the look and the creation, so the pair is
        // repeated, but three times at most, to keep two busy processes from holding the loop
        // forever.
        for (int attempt = 0; attempt < 3; ++attempt) {
            switch (detail::KindOf(path)) {
            case Kind::File:
                return StorageFile::FromKnownPath(path);
            case Kind::Missing:
                if (CreateExclusive(path))
                    return StorageFile::FromKnownPath(path);
                continue; // created by someone else meanwhile: look again
            // Opening through a link would reach its target, so the target must lie inside the
            // folder and be a regular file. The returned object keeps the link's own path.
            case Kind::Link:
                if (!detail::IsInside(Path(), path))
                    ThrowOutside(path);
                if (!IsRegular(path))
                    ThrowErrno(EEXIST, path);
                return StorageFile::FromKnownPath(path);
            case Kind::Folder:
            case Kind::Other:
                ThrowErrno(EEXIST, path);
            }
        }
        ThrowErrno(EEXIST, path);
    case CreationCollisionOption::ReplaceExisting: {
        const Kind kind = detail::KindOf(path);
        if (kind == Kind::Folder || kind == Kind::Other)
            ThrowErrno(EEXIST, path);
        // When the name was free at the look but taken by the time of the creation, control goes
        // on to the replacement below.
        if (kind == Kind::Missing && CreateExclusive(path))
            return StorageFile::FromKnownPath(path);
        // A new empty file takes the old one's place in one rename (a link is replaced itself,
        // its target is left alone); whoever still reads the old file keeps its content.
        QString temp;
        // The temporary file lies in the same folder as the target, because rename is a single
        // step only within one file system.
        const int fd = detail::CreateTempBeside(dir, last, temp, 0666);
        ::close(fd);
        if (::rename(detail::Native(temp).constData(), detail::Native(path).constData()) != 0) {
            // unlink may overwrite errno, so the reason for the failed rename is saved before the
            // temporary file is cleared away.
            const int err = errno;
            ::unlink(detail::Native(temp).constData());
            ThrowErrno(err, path);
        }
        return StorageFile::FromKnownPath(path);
    }
    }
    // Reached only by a value that is none of the enumerators, since each case above returns or
    // throws.
    throw ArgumentOutOfRangeException(QStringLiteral("option"));
}

QCoro::Task<StorageFilePtr> StorageFolder::CreateFileAsync(QString desiredName, CreationCollisionOption option)
{
    // The captured pointer keeps the folder alive until the pool has finished, even if the caller
    // drops its own. shared_from_this needs an object already owned by a shared_ptr, as those from
    // FromKnownPath are.
    auto self = std::static_pointer_cast<StorageFolder>(shared_from_this());
    return ThreadPool::RunAsync([self, desiredName, option] { return self->CreateFile(desiredName, option); });
}

StorageFolderPtr StorageFolder::CreateFolder(const QString& desiredName, CreationCollisionOption option) const
{
    QString dir;
    const QString path = Resolve(desiredName, true, &dir);
    const QString last = detail::NameOf(path);
    switch (option) {
    case CreationCollisionOption::FailIfExists:
        if (!MakeDirectory(path))
            ThrowErrno(EEXIST, path);
        return FromKnownPath(path);
    case CreationCollisionOption::GenerateUniqueName:
        for (int n = 1; n <= detail::MaxUniqueAttempts; ++n) {
            const QString candidate = n == 1 ? path : detail::Join(dir, detail::UniqueCandidate(last, n, true));
            if (MakeDirectory(candidate))
                return FromKnownPath(candidate);
        }
        ThrowErrno(EEXIST, path);
    case CreationCollisionOption::OpenIfExists:
        // Creation comes first, and only a taken name leads to the look below. A link is then
        // accepted just when it stays inside the folder and names a directory.
        if (MakeDirectory(path))
            return FromKnownPath(path);
        switch (detail::KindOf(path)) {
        case Kind::Folder:
            return FromKnownPath(path);
        case Kind::Link:
            if (!detail::IsInside(Path(), path))
                ThrowOutside(path);
            if (!IsDirectory(path))
                ThrowErrno(EEXIST, path);
            return FromKnownPath(path);
        default:
            ThrowErrno(EEXIST, path);
        }
    case CreationCollisionOption::ReplaceExisting:
        // Unlike CreateFile, this removes the old folder with all its content before the new one
        // is made, as rename cannot put a directory over one that is not empty.
        switch (detail::KindOf(path)) {
        case Kind::Missing:
            break;
        case Kind::Folder:
        case Kind::Link:
            detail::RemoveTree(path); // a link goes itself, never what it names
            break;
        default:
            ThrowErrno(EEXIST, path); // a file is not replaced by a folder
        }
        // The name may have been taken again since the removal; that is reported, not retried.
        if (!MakeDirectory(path))
            ThrowErrno(EEXIST, path);
        return FromKnownPath(path);
    }
    throw ArgumentOutOfRangeException(QStringLiteral("option"));
}

QCoro::Task<StorageFolderPtr> StorageFolder::CreateFolderAsync(QString desiredName, CreationCollisionOption option)
{
    auto self = std::static_pointer_cast<StorageFolder>(shared_from_this());
    return ThreadPool::RunAsync([self, desiredName, option] { return self->CreateFolder(desiredName, option); });
}

namespace {

// Closes a descriptor at the end of a scope.
struct Descriptor {
    // A negative value means nothing is held. A Descriptor is the sole owner of its number: a copy
    // would close it twice.
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Opens the folder `name` in `dirfd`, creating it when missing; never through a link.
int OpenFolderNoFollow(int dirfd, const QByteArray& name, const QString& path)
{
    int fd = ::openat(dirfd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        // EEXIST is no failure here: someone else made the item in between, and the second openat
        // finds out whether it is a real folder.
        if (::mkdirat(dirfd, name.constData(), 0777) != 0 && errno != EEXIST)
            ThrowErrno(errno, path);
        fd = ::openat(dirfd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd >= 0)
        return fd;
    // The errno of the failed open is kept because fstatat may change it. That errno alone does
    // not reveal a link, as systems differ in what they report for O_DIRECTORY with O_NOFOLLOW, so
    // the entry itself is examined.
    const int err = errno;
    struct stat st {};
    if (::fstatat(dirfd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        throw PlatformError(hresult::E_AccessDenied, QStringLiteral("A symbolic link is on the way: %1").arg(path));
    ThrowErrno(err, path);
}

// Answers false when the name is taken.
bool MakeLink(const QByteArray& target, int dirfd, const QString& name, const QString& path)
{
    if (::symlinkat(target.constData(), dirfd, QFile::encodeName(name).constData()) == 0)
        return true;
    if (errno == EEXIST)
        return false;
    ThrowErrno(errno, path);
}

} // namespace

QString StorageFolder::CreateSymbolicLink(const QString& desiredName, const QString& target, CreationCollisionOption option) const
{
    const QStringList parts = detail::SplitRelativePath(desiredName);
    if (target.isEmpty())
        throw ArgumentException(QStringLiteral("A symbolic link needs a target."));
    // Refused before the walk, so that a call with this option leaves no new folders behind.
    if (option == CreationCollisionOption::OpenIfExists)
        throw ArgumentOutOfRangeException(QStringLiteral("option"));
    const QByteArray nativeTarget = QFile::encodeName(target);
    QString dir = Path();
    Descriptor folder;
    // From here on the system calls name items relative to an open descriptor, so renaming a
    // folder or swapping it for a link during the walk cannot send the new link elsewhere. The
    // starting folder itself may be reached through a link, since O_NOFOLLOW is not set here.
    folder.fd = ::open(detail::Native(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder.fd < 0)
        ThrowErrno(errno, dir);
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        dir = detail::Join(dir, parts[i]);
        // The next folder is opened before the current one is closed: if this throws, the
        // Descriptor still owns the old number and closes it.
        const int next = OpenFolderNoFollow(folder.fd, QFile::encodeName(parts[i]), dir);
        ::close(folder.fd);
        folder.fd = next;
    }
    const QString last = parts.last();
    // This path serves the error messages and the answer; the link is made from folder.fd and the
    // last name.
    const QString path = detail::Join(dir, last);
    switch (option) {
    case CreationCollisionOption::FailIfExists:
        if (!MakeLink(nativeTarget, folder.fd, last, path))
            ThrowErrno(EEXIST, path);
        return path;
    case CreationCollisionOption::GenerateUniqueName:
        for (int n = 1; n <= detail::MaxUniqueAttempts; ++n) {
            const QString candidate = n == 1 ? last : detail::UniqueCandidate(last, n, false);
            if (MakeLink(nativeTarget, folder.fd, candidate, detail::Join(dir, candidate)))
                return detail::Join(dir, candidate);
        }
        ThrowErrno(EEXIST, path);
    case CreationCollisionOption::ReplaceExisting: {
        if (MakeLink(nativeTarget, folder.fd, last, path))
            return path;
        // The look does not follow links, so a link to a folder is not taken for a folder and can
        // be replaced.
        struct stat st {};
        if (::fstatat(folder.fd, QFile::encodeName(last).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
            ThrowErrno(EEXIST, path); // a folder is not replaced by a link
        // The new link is made aside and takes the old item's place in one rename.
        for (int attempt = 0; attempt < 100; ++attempt) {
            // The name is cut to 64 characters to keep the whole at 90 or fewer. With "report" and
            // the random number 255 it is ".report.00000000000000ff.partial". If that name is
            // taken, the next round draws another number.
            const QString aside = QStringLiteral(".%1.%2.partial").arg(last.left(64)).arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
            if (!MakeLink(nativeTarget, folder.fd, aside, detail::Join(dir, aside)))
                continue;
            if (::renameat(folder.fd, QFile::encodeName(aside).constData(), folder.fd, QFile::encodeName(last).constData()) != 0) {
                const int err = errno;
                ::unlinkat(folder.fd, QFile::encodeName(aside).constData(), 0);
                ThrowErrno(err, path);
            }
            return path;
        }
        ThrowErrno(EEXIST, path);
    }
    case CreationCollisionOption::OpenIfExists:
        break;
    }
    throw ArgumentOutOfRangeException(QStringLiteral("option"));
}

// Serves both the strict and the trying lookups: with throwIfMissing false, a missing item, a link
// leading outside and a pipe or device answer null. Other errors are still thrown, so null does
// not hide, say, a denied permission.
IStorageItemPtr StorageFolder::ItemAt(const QString& relative, bool throwIfMissing) const
{
    QString path;
    try {
        path = Resolve(relative, false, nullptr);
    } catch (const OutsideError&) {
        if (!throwIfMissing)
            return nullptr;
        throw;
    } catch (const PlatformError& e) {
        if (!throwIfMissing && (e.Code() == hresult::FileNotFound || e.Code() == hresult::PathNotFound))
            return nullptr;
        throw;
    }
    switch (detail::KindOf(path)) {
    case Kind::File:
        return StorageFile::FromKnownPath(path);
    case Kind::Folder:
        return FromKnownPath(path);
    case Kind::Link:
        if (!detail::IsInside(Path(), path)) {
            if (!throwIfMissing)
                return nullptr;
            ThrowOutside(path);
        }
        // A link is followed to choose the type of object, but the object carries the link's path.
        // A link to neither a file nor a folder, such as a dangling one, ends up treated as
        // missing.
        if (IsRegular(path))
            return StorageFile::FromKnownPath(path);
        if (IsDirectory(path))
            return FromKnownPath(path);
        break;
    case Kind::Missing:
        break;
    case Kind::Other:
        if (!throwIfMissing)
            return nullptr;
        ThrowErrno(EINVAL, path);
    }
    if (!throwIfMissing)
        return nullptr;
    ThrowErrno(ENOENT, path);
}

StorageFilePtr StorageFolder::GetFile(const QString& name) const
{
    // With true, ItemAt throws where it would otherwise answer null, so the item can be used in
    // the error message below without a check.
    auto item = ItemAt(name, true);
    if (auto file = std::dynamic_pointer_cast<StorageFile>(item))
        return file;
    throw PlatformError(hresult::E_InvalidArg, QStringLiteral("The item is a folder, not a file: %1").arg(item->Path()));
}

StorageFolderPtr StorageFolder::GetFolder(const QString& name) const
{
    auto item = ItemAt(name, true);
    if (auto folder = std::dynamic_pointer_cast<StorageFolder>(item))
        return folder;
    throw PlatformError(hresult::E_InvalidArg, QStringLiteral("The item is a file, not a folder: %1").arg(item->Path()));
}

IStorageItemPtr StorageFolder::GetItem(const QString& name) const
{
    return ItemAt(name, true);
}

IStorageItemPtr StorageFolder::TryGetItem(const QString& name) const
{
    return ItemAt(name, false);
}

QCoro::Task<StorageFilePtr> StorageFolder::GetFileAsync(QString name)
{
    auto self = std::static_pointer_cast<StorageFolder>(shared_from_this());
    return ThreadPool::RunAsync([self, name] { return self->GetFile(name); });
}

QCoro::Task<StorageFolderPtr> StorageFolder::GetFolderAsync(QString name)
{
    auto self = std::static_pointer_cast<StorageFolder>(shared_from_this());
    return ThreadPool::RunAsync([self, name] { return self->GetFolder(name); });
}

QCoro::Task<IStorageItemPtr> StorageFolder::GetItemAsync(QString name)
{
    auto self = std::static_pointer_cast<StorageFolder>(shared_from_this());
    return ThreadPool::RunAsync([self, name] { return self->GetItem(name); });
}

QCoro::Task<IStorageItemPtr> StorageFolder::TryGetItemAsync(QString name)
{
    auto self = std::static_pointer_cast<StorageFolder>(shared_from_this());
    return ThreadPool::RunAsync([self, name] { return self->TryGetItem(name); });
}

QList<IStorageItemPtr> StorageFolder::GetItems() const
{
    QStringList leftOut;
    return GetItems(leftOut);
}

// Names are appended to leftOut and earlier content is kept, so one list can gather the entries of
// several folders.
QList<IStorageItemPtr> StorageFolder::GetItems(QStringList& leftOut) const
{
    const QString base = Path();
    const int dfd = ::open(detail::Native(base).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0)
        ThrowErrno(errno, base);
    // On success the stream takes over dfd and closedir closes it, so dfd is closed by hand only
    // when fdopendir fails. It stays usable for fstatat until then.
    DIR* dir = ::fdopendir(dfd);
    if (!dir) {
        const int err = errno;
        ::close(dfd);
        ThrowErrno(err, base);
    }
    QList<IStorageItemPtr> items;
    try {
        errno = 0;
        while (dirent* e = ::readdir(dir)) {
            if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
                continue;
            const QString child = detail::Join(base, QFile::decodeName(e->d_name));
            struct stat st {};
            if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue; // gone meanwhile
            // The entry's own type is tested, without following links. A link therefore gets past
            // the first two tests and is listed only if it names a regular file inside this
            // folder; whatever else remains goes to leftOut.
            if (S_ISDIR(st.st_mode))
                items.append(FromKnownPath(child));
            else if (S_ISREG(st.st_mode))
                items.append(StorageFile::FromKnownPath(child));
            else if (S_ISLNK(st.st_mode) && IsRegular(child) && detail::IsInside(base, child))
                items.append(StorageFile::FromKnownPath(child));
            else
                leftOut.append(detail::NameOf(child));
            errno = 0;
        }
        if (errno != 0)
            ThrowErrno(errno, base);
    } catch (...) {
        ::closedir(dir);
        throw;
    }
    ::closedir(dir);
    // readdir gives entries in no particular order, so they are sorted here, with files and
    // folders mixed.
    std::sort(items.begin(), items.end(), NameLess);
    return items;
}

// Filters the full listing, so the order is by name and links to files inside the folder are
// included.
QList<StorageFilePtr> StorageFolder::GetFiles() const
{
    QList<StorageFilePtr> files;
    for (const auto& item : GetItems())
        if (auto f = std::dynamic_pointer_cast<StorageFile>(item))
            files.append(f);
    return files;
}

// Links to folders are missing here because GetItems has already dropped them, which lets a caller
// descend without running in a circle.
QList<StorageFolderPtr> StorageFolder::GetFolders() const
{
    QList<StorageFolderPtr> folders;
    for (const auto& item : GetItems())
        if (auto f = std::dynamic_pointer_cast<StorageFolder>(item))
            folders.append(f);
    return folders;
}

QCoro::Task<QList<IStorageItemPtr>> StorageFolder::GetItemsAsync()
{
    auto self = std::static_pointer_cast<StorageFolder>(shared_from_this());
    return ThreadPool::RunAsync([self] { return self->GetItems(); });
}

QCoro::Task<QList<StorageFilePtr>> StorageFolder::GetFilesAsync()
{
    auto self = std::static_pointer_cast<StorageFolder>(shared_from_this());
    return ThreadPool::RunAsync([self] { return self->GetFiles(); });
}

QCoro::Task<QList<StorageFolderPtr>> StorageFolder::GetFoldersAsync()
{
    auto self = std::static_pointer_cast<StorageFolder>(shared_from_this());
    return ThreadPool::RunAsync([self] { return self->GetFolders(); });
}

} // namespace platform::storage
