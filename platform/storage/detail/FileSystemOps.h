#pragma once
// File-system primitives behind StorageFile and StorageFolder: relative-path checks, unique
// names, no-follow recursive removal, writing aside and committing by rename.
#include "platform/storage/StorageItem.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <sys/types.h>

namespace platform::storage::detail {

QByteArray Native(const QString& path);

// Splits a relative path handed to a folder on "\" and "/". Empty, ".", ".." and absolute parts
// are refused with an ArgumentException, so a path never leaves the folder.
QStringList SplitRelativePath(const QString& relative);
// A single item name (no separators at all), as for a rename or a copy's new name.
void ValidateName(const QString& name);

QString Join(const QString& base, const QStringList& parts);
QString Join(const QString& base, const QString& name);
QString ParentOf(const QString& path);
QString NameOf(const QString& path);
// "name (n).ext" for files (the last extension kept), "name (n)" for folders.
QString UniqueCandidate(const QString& name, int n, bool isFolder);
constexpr int MaxUniqueAttempts = 10000;

enum class Kind { Missing, File, Folder, Link, Other };
// lstat: the item itself, links not followed.
Kind KindOf(const QString& path);
// Whether `path` (links resolved) is `folder` itself or lies inside it.
bool IsInside(const QString& folder, const QString& path);

// Creation time where the file system records it, else the modification time.
QDateTime BirthTime(const QString& path);
struct Basic {
    QDateTime modified;
    uint64_t size = 0;
};
Basic BasicOf(const QString& path);

// Opens a regular file (O_RDONLY or O_RDWR in `flags`) and answers its descriptor. Anything else
// (a folder, a FIFO, a device) is refused without blocking on it.
int OpenRegular(const QString& path, int flags);

// Removes a file, link or whole folder tree; links are removed, never followed.
void RemoveTree(const QString& path);

// Moves the item into the user's desktop trash (the freedesktop.org home trash under
// XDG_DATA_HOME) with its .trashinfo record. Answers false when the trash is on another file
// system than the item, so that it cannot be moved there.
bool MoveToTrash(const QString& path);

// Creates an exclusive hidden temporary file in `dir` named after `forName`; answers the
// descriptor and sets `tempPath`.
int CreateTempBeside(const QString& dir, const QString& forName, QString& tempPath, mode_t mode = 0600);
// Writes all bytes to `fd` or throws (DiskFull on a full disk).
void WriteAll(int fd, const char* data, size_t size, const QString& what);
void FsyncDirectory(const QString& dir);
// Renames `from` into `dir` as `name` by the collision option; answers the final path.
QString CommitByRename(const QString& from, const QString& dir, const QString& name, NameCollisionOption option);
// Copies the file's bytes, mode and times into a temporary file beside the target, flushes it
// and commits it by rename: the target is never seen half written. Answers the final path.
QString CopyAside(const QString& source, const QString& dir, const QString& name, NameCollisionOption option,
                  const std::function<void()>& beforeCommit = {});
// Files compiled into the application (Qt resources, ":/..."): read-only.
bool IsPackaged(const QString& path);
void RefuseIfPackaged(const QString& path);
QByteArray ReadPackaged(const QString& path);
// Places `bytes` as a new file in `dir`: written aside, flushed, committed by rename.
QString PlaceBytes(const QByteArray& bytes, const QString& dir, const QString& name, NameCollisionOption option);

// Writes `bytes` as the file's whole new content: aside, flushed, renamed over the file.
void ReplaceContents(const QString& path, const QByteArray& bytes);

} // namespace platform::storage::detail
