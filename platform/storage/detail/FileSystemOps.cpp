/*
 * Wraps POSIX file calls and Qt resource reads in helpers that take QString paths and report many
 * failures as exceptions built from errno. New content travels one way: CreateTempBeside makes a
 * hidden file in the target's folder, WriteAll fills it, fsync flushes it, a rename gives it its
 * final name and FsyncDirectory tries to make that rename durable. CopyAside and PlaceBytes rename
 * through CommitByRename, which applies the collision option, while ReplaceContents renames
 * straight over its target. Items leave through RemoveTree, which works on open directory
 * descriptors, or through MoveToTrash. No state is kept between calls.
 */
#include "platform/storage/detail/FileSystemOps.h"

#include "platform/foundation/Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QRandomGenerator>
#include <QTimeZone>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform::storage::detail {

// The result is a temporary at most call sites here: a pointer from constData() holds only to the
// end of that full expression, so code that needs the bytes longer stores the QByteArray first.
QByteArray Native(const QString& path)
{
    return QFile::encodeName(path);
}

QStringList SplitRelativePath(const QString& relative)
{
    if (relative.isEmpty())
        throw ArgumentException(QStringLiteral("An empty path names no item."));
    if (relative.contains(QChar(u'\0')))
        throw ArgumentException(QStringLiteral("The path contains a NUL character: %1").arg(relative));
    QString unified = relative;
    unified.replace(u'\\', u'/');
    // Empty parts are kept so that they can be refused below: "/a" splits into "" and "a", and
    // "a//b" into "a", "" and "b". Skipping them would quietly turn an absolute path into a
    // relative one.
    const QStringList parts = unified.split(u'/', Qt::KeepEmptyParts);
    for (const QString& part : parts) {
        if (part.isEmpty())
            throw ArgumentException(QStringLiteral("The path has an empty or absolute part: %1").arg(relative));
        if (part == QLatin1String(".") || part == QLatin1String(".."))
            throw ArgumentException(QStringLiteral("The path leaves or names its folder: %1").arg(relative));
    }
    return parts;
}

void ValidateName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(u'/') ||
        name.contains(u'\\') || name.contains(QChar(u'\0')))
        throw ArgumentException(QStringLiteral("Not a valid item name: \"%1\"").arg(name), hresult::InvalidName);
}

QString Join(const QString& base, const QStringList& parts)
{
    QString out = base;
    for (const QString& p : parts)
        out = Join(out, p);
    return out;
}

QString Join(const QString& base, const QString& name)
{
    // Only the root normally ends in a slash; without this case joining "/" and "a" would give
    // "//a".
    if (base.endsWith(u'/'))
        return base + name;
    return base + u'/' + name;
}

QString ParentOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    // Covers both a slash at index 0 ("/a", or "/" itself) and no slash at all (-1); each answers
    // the root, so the result is never empty.
    if (slash <= 0)
        return QStringLiteral("/");
    return path.left(slash);
}

QString NameOf(const QString& path)
{
    if (path == QLatin1String("/"))
        return path;
    return path.mid(path.lastIndexOf(u'/') + 1);
}

QString UniqueCandidate(const QString& name, int n, bool isFolder)
{
    const QString suffix = QStringLiteral(" (%1)").arg(n);
    // The dot must lie past index 0 to count as the start of an extension. With n = 2, "a.tar.gz"
    // becomes "a.tar (2).gz", while ".profile" has its only dot at 0 and becomes ".profile (2)".
    const qsizetype dot = isFolder ? -1 : name.lastIndexOf(u'.');
    if (dot > 0)
        return name.left(dot) + suffix + name.mid(dot);
    return name + suffix;
}

// The longest start of `name` whose native form fits in `maxBytes` (names are limited in bytes,
// and a character may take several).
static QString FitName(const QString& name, qsizetype maxBytes)
{
    QString out = name;
    // Shortens from the end and encodes again each time, since the byte length does not follow
    // from the character count. A low surrogate goes together with the unit before it, so a pair
    // is not cut in half.
    while (!out.isEmpty() && Native(out).size() > maxBytes)
        out.chop(out.size() > 1 && out.at(out.size() - 1).isLowSurrogate() ? 2 : 1);
    return out;
}

Kind KindOf(const QString& path)
{
    struct stat st {};
    if (::lstat(Native(path).constData(), &st) != 0) {
        // ENOTDIR means that a part of the path before the last one is not a folder, so nothing
        // can exist there. Other errors, such as a denied search, are raised because they do not
        // prove the item missing.
        if (errno == ENOENT || errno == ENOTDIR)
            return Kind::Missing;
        ThrowErrno(errno, path);
    }
    if (S_ISREG(st.st_mode))
        return Kind::File;
    if (S_ISDIR(st.st_mode))
        return Kind::Folder;
    if (S_ISLNK(st.st_mode))
        return Kind::Link;
    return Kind::Other;
}

// Resolves links and relative parts through the file system, so the path must exist; an empty
// array stands for any failure. realpath allocates the buffer when given null, hence the free.
static QByteArray RealPath(const QString& path)
{
    char* resolved = ::realpath(Native(path).constData(), nullptr);
    if (!resolved)
        return {};
    QByteArray out(resolved);
    std::free(resolved);
    return out;
}

bool IsInside(const QString& folder, const QString& path)
{
    const QByteArray f = RealPath(folder);
    const QByteArray p = RealPath(path);
    // Containment cannot be decided when either path does not resolve, so a missing item answers
    // false.
    if (f.isEmpty() || p.isEmpty())
        return false;
    if (p == f)
        return true;
    if (f == "/")
        return true;
    // The added slash makes the match end at a whole name: "/data/ab" is not inside "/data/a". The
    // root was handled above because "/" plus a slash would match nothing.
    return p.startsWith(f + '/');
}

static QDateTime FromTimespec(int64_t sec, int64_t nsec)
{
    return QDateTime::fromMSecsSinceEpoch(sec * 1000 + nsec / 1000000, QTimeZone::utc());
}

QDateTime BirthTime(const QString& path)
{
    struct statx stx {};
    // With flags 0 a symbolic link is followed, so the time is that of its target. A failure gives
    // an invalid QDateTime and raises nothing.
    if (::statx(AT_FDCWD, Native(path).constData(), 0, STATX_BTIME | STATX_MTIME, &stx) == 0) {
        // The call can succeed without a creation time; the returned mask tells whether the file
        // system supplied one.
        if (stx.stx_mask & STATX_BTIME)
            return FromTimespec(stx.stx_btime.tv_sec, stx.stx_btime.tv_nsec);
        return FromTimespec(stx.stx_mtime.tv_sec, stx.stx_mtime.tv_nsec);
    }
    return {};
}

Basic BasicOf(const QString& path)
{
    // Resource paths exist only inside Qt, so stat cannot see them and QFileInfo has to answer.
    if (IsPackaged(path)) {
        const QFileInfo info(path);
        if (!info.exists())
            ThrowErrno(ENOENT, path);
        return Basic{info.lastModified().toUTC(), static_cast<uint64_t>(info.size())};
    }
    struct stat st {};
    // Unlike KindOf this follows links: a link to a file reports the size and time of that file,
    // and a dangling link raises an error.
    if (::stat(Native(path).constData(), &st) != 0)
        ThrowErrno(errno, path);
    Basic b;
    b.modified = FromTimespec(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    b.size = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
    return b;
}

int OpenRegular(const QString& path, int flags)
{
    int fd;
    do {
        // O_NONBLOCK keeps the open from waiting on a FIFO without a writer, and O_NOCTTY keeps a
        // terminal device from becoming the controlling terminal. The flag is cleared again once
        // the file proves regular.
        fd = ::open(Native(path).constData(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        ThrowErrno(errno, path);
    struct stat st {};
    // Checks the descriptor and not the path, so the answer concerns the very file that was opened
    // even if the name is reused meanwhile.
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        ThrowErrno(err, path);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        ThrowErrno(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, path);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// Removes everything inside the open directory `dfd` (which it closes), never following links.
static void RemoveContents(int dfd, const QString& where)
{
    // On success the stream owns the descriptor and closedir closes both; only when this call
    // fails must the descriptor be closed here.
    DIR* dir = ::fdopendir(dfd);
    if (!dir) {
        const int err = errno;
        ::close(dfd);
        ThrowErrno(err, where);
    }
    // The names are gathered before anything is removed, because POSIX leaves open how readdir
    // treats entries that change during the scan. They stay raw bytes, so a name that does not
    // decode cleanly can still be removed.
    std::vector<QByteArray> names;
    // readdir returns null both at the end and on an error; only errno, cleared beforehand, tells
    // them apart.
    errno = 0;
    while (dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        names.emplace_back(e->d_name);
    }
    const int readErr = errno;
    if (readErr != 0) {
        ::closedir(dir);
        ThrowErrno(readErr, where);
    }
    const int fd = ::dirfd(dir);
    try {
        for (const QByteArray& n : names) {
            const QString child = Join(where, QFile::decodeName(n));
            struct stat st {};
            // Entries are addressed relative to the open directory, so renaming a folder above it
            // does not redirect the removal. ENOENT here and below means that something else
            // already removed the entry, which is the wanted result.
            if (::fstatat(fd, n.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno == ENOENT)
                    continue;
                ThrowErrno(errno, child);
            }
            if (S_ISDIR(st.st_mode)) {
                // O_NOFOLLOW makes this fail if the folder was swapped for a link after the check
                // above. Each level of nesting keeps one more descriptor open until its contents
                // are gone.
                const int sub = ::openat(fd, n.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (sub < 0)
                    ThrowErrno(errno, child);
                RemoveContents(sub, child);
                if (::unlinkat(fd, n.constData(), AT_REMOVEDIR) != 0 && errno != ENOENT)
                    ThrowErrno(errno, child);
            } else if (::unlinkat(fd, n.constData(), 0) != 0 && errno != ENOENT) {
                ThrowErrno(errno, child);
            }
        }
    } catch (...) {
        ::closedir(dir);
        throw;
    }
    ::closedir(dir);
}

void RemoveTree(const QString& path)
{
    const QByteArray native = Native(path);
    const int dfd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dfd < 0) {
        // O_DIRECTORY with O_NOFOLLOW refuses files and links alike, so the open itself tells a
        // folder from an item that a plain unlink removes.
        if (errno == ENOTDIR || errno == ELOOP) { // a file or a link: remove the item itself
            if (::unlink(native.constData()) != 0)
                ThrowErrno(errno, path);
            return;
        }
        ThrowErrno(errno, path);
    }
    RemoveContents(dfd, path);
    if (::rmdir(native.constData()) != 0)
        ThrowErrno(errno, path);
}

bool MoveToTrash(const QString& path)
{
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored just as an empty one is, since it would make the trash
    // depend on the current directory.
    if (dataHome.isEmpty() || !QDir::isAbsolutePath(dataHome))
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    const QString trash = dataHome + QStringLiteral("/Trash");
    for (const QString& dir : {trash + QStringLiteral("/files"), trash + QStringLiteral("/info")}) {
        if (!QDir().mkpath(dir))
            ThrowErrno(errno ? errno : EACCES, dir);
    }
    ::chmod(Native(trash).constData(), 0700);
    // The trash keeps the original path in the record; its own file name only has to be unique
    // and leave room for ".trashinfo".
    const QString name = FitName(NameOf(path), 200);
    // Must be asked before the move, while the item is still at its path; it decides where
    // UniqueCandidate puts the number.
    const bool isFolder = KindOf(path) == Kind::Folder;
    const QByteArray record = "[Trash Info]\nPath=" + QUrl::toPercentEncoding(path, "/") + "\nDeletionDate=" +
                              QDateTime::currentDateTime().toString(Qt::ISODate).toUtf8() + "\n";
    for (int n = 1; n <= MaxUniqueAttempts; ++n) {
        const QString candidate = n == 1 ? name : UniqueCandidate(name, n, isFolder);
        const QString info = trash + QStringLiteral("/info/") + candidate + QStringLiteral(".trashinfo");
        // Creating the record with O_EXCL reserves the name, so two processes trashing items of
        // the same name get different candidates. A name cut to 200 bytes plus " (10000)" and
        // ".trashinfo" comes to 218 bytes.
        const int fd = ::open(Native(info).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            ThrowErrno(errno, info);
        }
        try {
            WriteAll(fd, record.constData(), static_cast<size_t>(record.size()), info);
        } catch (...) {
            ::close(fd);
            ::unlink(Native(info).constData());
            throw;
        }
        ::close(fd);
        const QString target = trash + QStringLiteral("/files/") + candidate;
        // The record exists before the item moves, so an item does not land in the trash without
        // its original path. RENAME_NOREPLACE protects a file left there without a record.
        if (::renameat2(AT_FDCWD, Native(path).constData(), AT_FDCWD, Native(target).constData(), RENAME_NOREPLACE) == 0)
            return true;
        // Saved before unlink can change errno. The record is withdrawn in each failing case, so
        // another candidate, a false answer or an exception leaves no record for an item that
        // never arrived.
        const int err = errno;
        ::unlink(Native(info).constData());
        if (err == EEXIST)
            continue;
        if (err == EXDEV)
            return false;
        ThrowErrno(err, path);
    }
    ThrowErrno(EEXIST, trash);
}

int CreateTempBeside(const QString& dir, const QString& forName, QString& tempPath, mode_t mode)
{
    // The file must share the target's folder because rename works only within one file system.
    // The 64 random bits make a clash unlikely, and O_EXCL turns one into another attempt instead
    // of opening a foreign file.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString candidate = Join(dir, QStringLiteral(".%1.%2.partial")
                                                .arg(FitName(forName, 100))
                                                .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0')));
        const int fd = ::open(Native(candidate).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd >= 0) {
            tempPath = candidate;
            return fd;
        }
        if (errno != EEXIST)
            ThrowErrno(errno, candidate);
    }
    ThrowErrno(EEXIST, dir);
}

void WriteAll(int fd, const char* data, size_t size, const QString& what)
{
    while (size > 0) {
        // write may take fewer bytes than asked, so the loop moves on by what was accepted: of 10
        // bytes with 4 taken, the next call gets the remaining 6.
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ThrowErrno(errno, what);
        }
        // No progress on a nonempty request is raised as a full disk; otherwise the loop could
        // spin forever.
        if (n == 0)
            ThrowErrno(ENOSPC, what);
        data += n;
        size -= static_cast<size_t>(n);
    }
}

void FsyncDirectory(const QString& dir)
{
    const int fd = ::open(Native(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd); // best effort: some file systems refuse fsync on directories
    ::close(fd);
}

// rename without replacing: answers false when the target exists.
static bool RenameNoReplace(const QByteArray& from, const QByteArray& to, const QString& what)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EEXIST)
        return false;
    // These three codes say that the flag is unsupported here, and lead to the fallback; any other
    // code is a real failure of the rename.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        ThrowErrno(errno, what);
    // The file system has no RENAME_NOREPLACE: a hard link claims the name atomically.
    if (::link(from.constData(), to.constData()) == 0) {
        ::unlink(from.constData());
        return true;
    }
    if (errno == EEXIST)
        return false;
    if (errno != EPERM && errno != ENOTSUP && errno != EMLINK)
        ThrowErrno(errno, what);
    struct stat st {};
    if (::lstat(to.constData(), &st) == 0)
        return false;
    if (::rename(from.constData(), to.constData()) != 0)
        ThrowErrno(errno, what);
    return true;
}

QString CommitByRename(const QString& from, const QString& dir, const QString& name, NameCollisionOption option)
{
    const QByteArray src = Native(from);
    switch (option) {
    case NameCollisionOption::ReplaceExisting: {
        const QString target = Join(dir, name);
        // A rename over an existing file is atomic: readers find either the old file or the
        // complete new one.
        if (::rename(src.constData(), Native(target).constData()) != 0)
            ThrowErrno(errno, target);
        return target;
    }
    case NameCollisionOption::FailIfExists: {
        const QString target = Join(dir, name);
        if (!RenameNoReplace(src, Native(target), target))
            ThrowErrno(EEXIST, target);
        return target;
    }
    case NameCollisionOption::GenerateUniqueName: {
        struct stat st {};
        const bool isFolder = ::lstat(src.constData(), &st) == 0 && S_ISDIR(st.st_mode);
        // The first try uses the plain name, then "name (2)" and so on. Trying the rename itself,
        // without asking first whether the name is free, leaves no gap in which another process
        // could take it.
        for (int n = 1; n <= MaxUniqueAttempts; ++n) {
            const QString target = Join(dir, n == 1 ? name : UniqueCandidate(name, n, isFolder));
            if (RenameNoReplace(src, Native(target), target))
                return target;
        }
        ThrowErrno(EEXIST, Join(dir, name));
    }
    }
    throw ArgumentOutOfRangeException(QStringLiteral("option"));
}

QString CopyAside(const QString& source, const QString& dir, const QString& name, NameCollisionOption option,
                  const std::function<void()>& beforeCommit)
{
    // The catch below closes whichever descriptor is not -1, so each variable is set to -1 as soon
    // as its descriptor is closed.
    int in = OpenRegular(source, O_RDONLY);
    struct stat st {};
    if (::fstat(in, &st) != 0) {
        const int err = errno;
        ::close(in);
        ThrowErrno(err, source);
    }
    QString temp;
    int out = -1;
    try {
        out = CreateTempBeside(dir, name, temp);
        std::vector<char> block(256 * 1024);
        for (;;) {
            const ssize_t n = ::read(in, block.data(), block.size());
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                ThrowErrno(errno, source);
            }
            if (n == 0)
                break;
            WriteAll(out, block.data(), static_cast<size_t>(n), temp);
        }
        ::fchmod(out, st.st_mode & 0777);
        // Set after the last write, because each write would move the modification time to the
        // present again.
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::futimens(out, times);
        // Data must reach the disk before the rename, or a crash could leave the final name on an
        // incomplete file. EINVAL is tolerated, as it means that the descriptor does not support
        // syncing.
        if (::fsync(out) != 0 && errno != EINVAL)
            ThrowErrno(errno, temp);
        if (::close(out) != 0) {
            out = -1;
            ThrowErrno(errno, temp);
        }
        out = -1;
        ::close(in);
        in = -1;
        // Runs when the copy is complete but not yet visible under its final name. If the callback
        // throws, the temporary file is removed and the target stays untouched.
        if (beforeCommit)
            beforeCommit();
        const QString final = CommitByRename(temp, dir, name, option);
        FsyncDirectory(dir);
        return final;
    } catch (...) {
        if (out >= 0)
            ::close(out);
        if (in >= 0)
            ::close(in);
        if (!temp.isEmpty())
            ::unlink(Native(temp).constData());
        throw;
    }
}

bool IsPackaged(const QString& path)
{
    return path.startsWith(QLatin1String(":/"));
}

void RefuseIfPackaged(const QString& path)
{
    if (IsPackaged(path))
        throw PlatformError(hresult::E_AccessDenied, QStringLiteral("Application files are read-only: %1").arg(path));
}

QByteArray ReadPackaged(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        ThrowErrno(ENOENT, path);
    return f.readAll();
}

QString PlaceBytes(const QByteArray& bytes, const QString& dir, const QString& name, NameCollisionOption option)
{
    QString temp;
    // Mode 0666 is narrowed by the umask, giving the permissions of an ordinary new file, whereas
    // CopyAside starts at 0600 and takes the source's mode later.
    int fd = CreateTempBeside(dir, name, temp, 0666);
    try {
        WriteAll(fd, bytes.constData(), static_cast<size_t>(bytes.size()), temp);
        if (::fsync(fd) != 0 && errno != EINVAL)
            ThrowErrno(errno, temp);
        const int rc = ::close(fd);
        // Cleared before the result is checked: the descriptor must not be closed a second time in
        // the catch, where its number could already belong to another file.
        fd = -1;
        if (rc != 0)
            ThrowErrno(errno, temp);
        const QString final = CommitByRename(temp, dir, name, option);
        FsyncDirectory(dir);
        return final;
    } catch (...) {
        if (fd >= 0)
            ::close(fd);
        ::unlink(Native(temp).constData());
        throw;
    }
}

void ReplaceContents(const QString& path, const QByteArray& bytes)
{
    RefuseIfPackaged(path);
    // Keep a symbolic link: the content goes to the file it names.
    QString target = path;
    if (KindOf(path) == Kind::Link) {
        const QByteArray real = RealPath(path);
        if (!real.isEmpty())
            target = QFile::decodeName(real);
    }
    struct stat st {};
    // Read before the temporary file is made, since the old mode has to be carried over by hand:
    // the rename puts a different file under the name. For the same reason other hard links to the
    // old file keep the old content.
    const bool existed = ::stat(Native(target).constData(), &st) == 0;
    const QString dir = ParentOf(target);
    QString temp;
    // A new file gets the usual mode under the umask; an existing one keeps its own.
    int fd = CreateTempBeside(dir, NameOf(target), temp, existed ? 0600 : 0666);
    try {
        WriteAll(fd, bytes.constData(), static_cast<size_t>(bytes.size()), temp);
        if (existed)
            ::fchmod(fd, st.st_mode & 0777);
        if (::fsync(fd) != 0 && errno != EINVAL)
            ThrowErrno(errno, temp);
        const int rc = ::close(fd);
        fd = -1;
        if (rc != 0)
            ThrowErrno(errno, temp);
        if (::rename(Native(temp).constData(), Native(target).constData()) != 0)
            ThrowErrno(errno, target);
        FsyncDirectory(dir);
    } catch (...) {
        if (fd >= 0)
            ::close(fd);
        ::unlink(Native(temp).constData());
        throw;
    }
}

} // namespace platform::storage::detail
