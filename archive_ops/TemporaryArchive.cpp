#include "archive_ops/TemporaryArchive.h"

#include "platform/appdata/ApplicationData.h"
#include "platform/foundation/Error.h"
#include "platform/threading/ThreadPool.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>

#include <sys/stat.h>
#include <unistd.h>

namespace archive_ops {

using namespace platform::storage;
using platform::threading::ThreadPool;
using vestrel::UpdateResult;

namespace {
Q_LOGGING_CATEGORY(lcUpdate, "calvane.archive_ops.update")

const QString UpdateFolderName = QStringLiteral("UpdateOperation");

void CloseQuietly(const IRandomAccessStreamPtr& stream) noexcept
{
    try {
        if (stream)
            stream->Close();
    } catch (...) {
    }
}

void DiscardSync(const StorageFilePtr& file) noexcept
{
    try {
        const QString folder = QFileInfo(file->Path()).absolutePath();
        file->Delete(StorageDeleteOption::PermanentDelete);
        // The folder was made for this update alone; it goes when nothing else is in it.
        if (QFileInfo(folder).fileName().startsWith(UpdateFolderName))
            QDir().rmdir(folder);
    } catch (...) {
        qCWarning(lcUpdate).noquote() << "cannot remove the temporary archive" << file->Path() << ":"
                                      << platform::MessageOf(std::current_exception());
    }
}
} // namespace

QCoro::Task<StorageFolderPtr> CreateUpdateTempFolderAsync()
{
    StorageFolderPtr temp = platform::storage::ApplicationData::Current()->TemporaryFolder();
    auto create = temp->CreateFolderAsync(UpdateFolderName, CreationCollisionOption::GenerateUniqueName);
    co_return co_await std::move(create);
}

QCoro::Task<void> DiscardTemporaryArchiveAsync(StorageFilePtr file)
{
    if (!file)
        co_return;
    auto discard = ThreadPool::RunAsync([file] { DiscardSync(file); });
    co_await std::move(discard);
}

QCoro::Task<TemporaryArchiveResult> WriteTemporaryArchiveAsync(QString archiveName, EngineUpdateCall engineCall)
{
    auto makeFolder = CreateUpdateTempFolderAsync();
    StorageFolderPtr folder = co_await std::move(makeFolder);
    StorageFilePtr tempFile;
    IRandomAccessStreamPtr stream;
    TemporaryArchiveResult out;
    std::exception_ptr failure;
    try {
        auto create = folder->CreateFileAsync(archiveName, CreationCollisionOption::ReplaceExisting);
        tempFile = co_await std::move(create);
        auto open = tempFile->OpenAsync(FileAccessMode::ReadWrite);
        stream = co_await std::move(open);
        auto call = engineCall(stream);
        out.result = co_await std::move(call);
        if (out.result == UpdateResult::Succeeded) {
            // Durable before it may replace the archive: a crash after the rename must not leave a
            // file whose data never reached the disk.
            auto flush = stream->FlushAsync();
            co_await std::move(flush);
            stream->Close();
            out.file = tempFile;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    CloseQuietly(stream);
    stream.reset();
    if (failure || out.result != UpdateResult::Succeeded) {
        if (tempFile) {
            auto discard = DiscardTemporaryArchiveAsync(tempFile);
            co_await std::move(discard);
        } else {
            auto remove = ThreadPool::RunAsync([folder] { QDir().rmdir(folder->Path()); });
            co_await std::move(remove);
        }
        out.file.reset();
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return out;
}

bool IsSymbolicLink(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

namespace {

// Owner and group as the old file had them, where this process may set them (a user can give a
// file only a group of their own); a failure leaves the file as the process made it.
void CopyOwner(const QString& path, const struct stat& old)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat now {};
    if (::lstat(native.constData(), &now) != 0 || (now.st_uid == old.st_uid && now.st_gid == old.st_gid))
        return;
    if (::lchown(native.constData(), old.st_uid, old.st_gid) != 0 && now.st_gid != old.st_gid)
        (void)::lchown(native.constData(), static_cast<uid_t>(-1), old.st_gid);
}

void ReplaceKeepingAttributes(const StorageFilePtr& file, const StorageFilePtr& target)
{
    QString targetPath = target->Path();
    if (IsSymbolicLink(targetPath)) {
        // The archive was opened through a link: its file is updated, the link stays as it is.
        const QString resolved = QFileInfo(targetPath).canonicalFilePath();
        if (resolved.isEmpty())
            throw platform::PlatformError(platform::hresult::FileNotFound,
                                          QStringLiteral("The link \"%1\" leads to no file.").arg(targetPath));
        targetPath = resolved;
    }
    struct stat old {};
    const bool known = ::stat(QFile::encodeName(targetPath).constData(), &old) == 0 && S_ISREG(old.st_mode);
    if (known) {
        // Before the move, so the new file never shows wider permissions than the old one had.
        CopyOwner(file->Path(), old);
        if (::chmod(QFile::encodeName(file->Path()).constData(), old.st_mode & 0777) != 0)
            platform::ThrowErrno(errno, file->Path());
    }
    file->MoveAndReplace(*StorageFile::FromKnownPath(targetPath));
    if (known)
        CopyOwner(file->Path(), old); // a copy onto another file system is owned by this process
}

} // namespace

QCoro::Task<bool> TryReplaceFileAsync(StorageFilePtr file, StorageFilePtr target)
{
    try {
        auto move = ThreadPool::RunAsync([file, target] { ReplaceKeepingAttributes(file, target); });
        co_await std::move(move);
        co_return true;
    } catch (...) {
        qCWarning(lcUpdate).noquote() << "cannot replace" << target->Path() << ":"
                                      << platform::MessageOf(std::current_exception());
    }
    co_return false;
}

} // namespace archive_ops
