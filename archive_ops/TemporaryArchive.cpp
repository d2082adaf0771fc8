#include "archive_ops/TemporaryArchive.h"

#include "platform/appdata/ApplicationData.h"
#include "platform/foundation/Error.h"
#include "platform/threading/ThreadPool.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>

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

QCoro::Task<bool> TryReplaceFileAsync(StorageFilePtr file, StorageFilePtr target)
{
    try {
        auto move = file->MoveAndReplaceAsync(target);
        co_await std::move(move);
        co_return true;
    } catch (...) {
        qCWarning(lcUpdate).noquote() << "cannot replace" << target->Path() << ":"
                                      << platform::MessageOf(std::current_exception());
    }
    co_return false;
}

} // namespace archive_ops
