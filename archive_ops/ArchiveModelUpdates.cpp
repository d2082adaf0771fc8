// The updates of an open archive (delete, move, rename, add): the engine writes the complete new
// archive into a temporary file, which then replaces the archive file; the same engine object is
// reopened on it and the tree read again.
#include "archive_ops/ArchiveModel.h"

#include "archive_ops/ArchiveOperationException.h"
#include "archive_ops/ArchiveUtils.h"
#include "archive_ops/OpenHandler.h"
#include "archive_ops/ResourceTexts.h"
#include "archive_ops/StorageItemAddable.h"
#include "archive_ops/TemporaryArchive.h"
#include "archive_ops/UpdateDelegate.h"
#include "engine/Errors.h"
#include "platform/foundation/Format.h"
#include "platform/threading/ThreadPool.h"

#include <QLoggingCategory>

namespace archive_ops {

using namespace platform::storage;
using vestrel::IArchiveFolderPtr;
using vestrel::IArchiveItemPtr;
using vestrel::UpdateResult;

namespace {

// Every update here takes the same route: the engine call is wrapped in an UpdateCall,
// WriteUpdateAsync runs it into a temporary file, and ReReadArchiveFromFile puts that file in
// place and loads the new tree. Delete, Move and RenameItem go through RunUpdateAsync, while
// AddStorageItemsAsync takes the same steps itself, with extra work before and between them. A
// re-read replaces _rootFolder, so the folder on show is remembered by its path and looked up
// again in the new tree. The compression options are likewise taken before the write and set again
// after the reopen. Callers must go on with the folder they get back, not the one they passed in.
Q_LOGGING_CATEGORY(lcModelUpdates, "calvane.archive_ops.update")

using UpdateCall = ArchiveModel::UpdateCall;

// Runs the engine call; its failure is turned into the layer's known errors where it is one of
// them, else rethrown unchanged.
QCoro::Task<UpdateResult> GuardedEngineCall(UpdateCall call, std::shared_ptr<UpdateDelegate> delegate,
                                            IRandomAccessStreamPtr output)
{
    // The failure is kept and handled after the catch block. HandleKnownExceptions either throws
    // the layer's own error or returns, and only then does the original exception go on.
    std::exception_ptr failure;
    UpdateResult result = UpdateResult::Failed;
    try {
        // The task may use what the call has captured, such as the item list. The call is a
        // by-value parameter, so it lives in this coroutine's frame until the await is over.
        auto task = call(delegate, std::move(output));
        result = co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        ArchiveModel::HandleKnownExceptions(failure);
        std::rethrow_exception(failure);
    }
    co_return result;
}

// The engine's own failures that mean "this file cannot be read as an archive".
bool IsUnreadableArchive(const std::exception_ptr& e)
{
    // Compares platform codes instead of exception types, so a failure counts whatever class
    // carried it. Any other code, such as one from reading the file, is not taken as a verdict on
    // the archive.
    const platform::HResult code = platform::HResultOf(e);
    return code == vestrel::errors::DamagedArchive || code == vestrel::errors::UnsupportedContent
        || code == vestrel::errors::MissingVolume;
}

// Keeps "no folder" apart from a folder whose path is empty: null gives no value, which
// RecursiveSearchFolder matches only with another absent path.
std::optional<QString> PathOf(const IArchiveFolderPtr& folder)
{
    if (!folder)
        return std::nullopt;
    return folder->Path();
}

} // namespace

std::shared_ptr<UpdateDelegate> ArchiveModel::GetUpdateOperationDelegate(std::shared_ptr<IArchiveOperationProgress> progressHandler)
{
    // The engine object may have no options, hence the null test. Without encryption the delegate
    // gets a null password provider.
    const auto options = ArchiveObject()->Options();
    return std::make_shared<UpdateDelegate>(std::move(progressHandler),
                                            options && options->Encrypt() ? _passwordProvider : nullptr);
}

// Writes the update into a temporary archive: the file for Succeeded, none for NothingToUpdate;
// Failed raises ArchiveOperationException(Undefined). The temporary file is gone in every case but
// Succeeded.
QCoro::Task<StorageFilePtr> ArchiveModel::WriteUpdateAsync(UpdateCall call, QString archiveName,
                                                            std::shared_ptr<IArchiveOperationProgress> progressHandler)
{
    auto delegate = GetUpdateOperationDelegate(std::move(progressHandler));
    TemporaryArchiveResult written;
    std::exception_ptr failure;
    try {
        // This lambda is not a coroutine. It hands copies of the call and the delegate to
        // GuardedEngineCall, whose frame keeps them alive while the engine writes.
        auto write = WriteTemporaryArchiveAsync(archiveName, [call, delegate](IRandomAccessStreamPtr output) {
            return GuardedEngineCall(call, delegate, std::move(output));
        });
        written = co_await std::move(write);
    } catch (...) {
        failure = std::current_exception();
    }
    // Reached after success and failure alike, which is why the exception is stored above and
    // rethrown only below. The delegate must not be disposed before the write has ended.
    delegate->Dispose();
    if (failure)
        std::rethrow_exception(failure);
    // Failed arrives as a result, not as an exception, so it is turned into one here.
    // NothingToUpdate passes this test and returns a null file, which callers must check for.
    if (written.result == UpdateResult::Failed)
        throw ArchiveOperationException(ArchiveOperationError::Undefined);
    co_return written.file;
}

// The common course of delete, move and rename. The given folder serves only to find its successor
// in the new tree, or is returned itself when the engine had nothing to change.
QCoro::Task<IArchiveFolderPtr> ArchiveModel::RunUpdateAsync(UpdateCall call, IArchiveFolderPtr folder,
                                                            std::shared_ptr<IArchiveOperationProgress> progressHandler)
{
    // Path and options have to be read before the re-read, which closes and reopens the engine
    // object and replaces the tree this folder belongs to.
    const std::optional<QString> oldFolder = PathOf(folder);
    const vestrel::CompressionOptionsPtr oldOptions = ArchiveObject()->Options();
    auto write = WriteUpdateAsync(std::move(call), ArchiveFile()->Name(), progressHandler);
    StorageFilePtr tempFile = co_await std::move(write);
    if (!tempFile)
        co_return folder; // nothing changed: the very folder handed in, no re-read
    // ReReadArchiveFromFile is given no progress handler, so this is the last call the handler
    // gets from here.
    if (progressHandler)
        progressHandler->OnIntermediate(true);
    auto reread = ReReadArchiveFromFile(tempFile, oldFolder, oldOptions);
    co_return co_await std::move(reread);
}

// Returns the parent folder as found in the new tree. If the new archive no longer has a folder
// with that path, the caller gets the root instead.
QCoro::Task<IArchiveFolderPtr> ArchiveModel::Delete(std::vector<IArchiveItemPtr> items, IArchiveFolderPtr parentFolder,
                                                    std::shared_ptr<IArchiveOperationProgress> progressHandler)
{
    auto archive = ArchiveObject();
    // The lambda holds its own copies of the archive pointer and the items, because the engine
    // call is made later, inside the temporary file's write.
    UpdateCall call = [archive, items](vestrel::IUpdateArchiveDelegatePtr d, IRandomAccessStreamPtr out) {
        return archive->DeleteAsync(items, std::move(d), std::move(out));
    };
    auto run = RunUpdateAsync(std::move(call), std::move(parentFolder), std::move(progressHandler));
    co_return co_await std::move(run);
}

// The target folder has two uses: the engine moves the items into it, and its path decides which
// folder of the new tree is returned. The caller therefore ends up where the items went, not where
// they came from.
QCoro::Task<IArchiveFolderPtr> ArchiveModel::Move(std::vector<IArchiveItemPtr> items, IArchiveFolderPtr targetFolder,
                                                  std::shared_ptr<IArchiveOperationProgress> progressHandler)
{
    auto archive = ArchiveObject();
    UpdateCall call = [archive, items, targetFolder](vestrel::IUpdateArchiveDelegatePtr d, IRandomAccessStreamPtr out) {
        return archive->MoveAsync(items, targetFolder, std::move(d), std::move(out));
    };
    auto run = RunUpdateAsync(std::move(call), targetFolder, std::move(progressHandler));
    co_return co_await std::move(run);
}

// The parent folder is looked up afterwards, not the item, since a rename changes the item's own
// path.
QCoro::Task<IArchiveFolderPtr> ArchiveModel::RenameItem(IArchiveItemPtr item, QString name, IArchiveFolderPtr parentFolder,
                                                        std::shared_ptr<IArchiveOperationProgress> progressHandler)
{
    auto archive = ArchiveObject();
    UpdateCall call = [archive, item, name](vestrel::IUpdateArchiveDelegatePtr d, IRandomAccessStreamPtr out) {
        return archive->RenameItem(item, name, std::move(d), std::move(out));
    };
    auto run = RunUpdateAsync(std::move(call), std::move(parentFolder), std::move(progressHandler));
    co_return co_await std::move(run);
}

// Puts the new file in the archive's place. On false _archiveFile is untouched, so the caller may
// simply try again with the same file.
QCoro::Task<bool> ArchiveModel::ReplaceCurrentFileWith(StorageFilePtr file)
{
    // Opened through a symbolic link: the link's file was replaced and the model keeps the link.
    const bool throughLink = IsSymbolicLink(ArchiveFile()->Path());
    // The link test above has to come first: it must look at the path as it was before the
    // replacement.
    auto replace = TryReplaceFileAsync(file, ArchiveFile());
    if (!co_await std::move(replace))
        co_return false;
    if (!throughLink)
        _archiveFile = std::move(file);
    co_return true;
}

// Closes the engine's input, swaps the files, reopens and reads, in that order. Giving up on the
// swap does not end the method: the old archive is opened again first, so the model stays usable,
// and only then is the cancellation thrown. The temporary file is used up here, either as the new
// archive or by being discarded.
QCoro::Task<IArchiveFolderPtr> ArchiveModel::ReReadArchiveFromFile(StorageFilePtr file, std::optional<QString> oldFolder,
                                                                   vestrel::CompressionOptionsPtr oldOptions)
{
    try {
        auto close = ArchiveObject()->CloseAsync();
        co_await std::move(close);
    } catch (...) {
        // Closing only releases the old input; what follows does not depend on it.
    }

    // Outlives the loop, because the end of the method must know whether the archive opened there
    // is the new one or the old one.
    bool replaced = false;
    for (;;) {
        auto replace = ReplaceCurrentFileWith(file);
        replaced = co_await std::move(replace);
        if (replaced)
            break;
        ProblemSolution answer = ProblemSolution::Cancel;
        try {
            // The texts are loaded inside the try as well, so a failure to load them counts as a
            // failure to ask and ends in Cancel.
            const ResourceTexts texts;
            auto ask = ArchiveUtils::ShowErrorMessage(
                texts.GetString(QStringLiteral("CompressionErrorTitle")),
                platform::Format(texts.GetString(QStringLiteral("ArchiveUpdateErrorText")), ArchiveFile()->Name()),
                std::vector<ProblemSolution>{ProblemSolution::Retry, ProblemSolution::Cancel});
            answer = co_await std::move(ask);
        } catch (...) {
            answer = ProblemSolution::Cancel; // no way to ask: give up, keep the archive as it is
        }
        // Anything but Retry gives up, including a dialog closed without a choice, which answers
        // Cancel. The temporary file is removed only here: after a successful swap it has become
        // the archive.
        if (answer != ProblemSolution::Retry) {
            auto discard = DiscardTemporaryArchiveAsync(file);
            co_await std::move(discard);
            break;
        }
    }

    // The archive file: the new one, or the unchanged one when the user gave up.
    auto archiveFile = ArchiveFile();
    // Opens ArchiveFile() and not the parameter, which has been discarded if the user gave up and
    // is not what the model keeps when the archive was opened through a link.
    auto open = archiveFile->OpenReadAsync();
    IRandomAccessStreamPtr stream = co_await std::move(open);
    // A file without a path is known to the handler by its name alone.
    const QString path = archiveFile->Path().isEmpty() ? archiveFile->Name() : archiveFile->Path();
    auto handler = std::make_shared<OpenHandler>(path, stream->Size(), _passwordProvider, _parentFolder);
    try {
        auto reopen = ArchiveObject()->OpenAsync(stream, handler);
        stream.reset(); // the engine holds it from now on
        if (!co_await std::move(reopen))
            throw ReopenFailedException(file->Name());
        // Options are put back after the open has succeeded. With none remembered, the engine
        // keeps what it has after the reopen.
        if (oldOptions)
            ArchiveObject()->Options(oldOptions);
        auto read = ArchiveObject()->ReadAsync();
        // Assigned only once the read has succeeded, so a failure before that leaves the former
        // tree in _rootFolder.
        _rootFolder = co_await std::move(read);
    } catch (const ArchiveOperationException&) {
        // An error of this layer already carries its kind and must not be wrapped again by the
        // general handler below.
        throw;
    } catch (...) {
        const std::exception_ptr e = std::current_exception();
        if (IsUnreadableArchive(e))
            throw ReopenFailedException(file->Name(), e);
        throw;
    }
    // With "docs" remembered, the new tree's "docs" is returned; if the update removed it, the
    // search finds nothing and the root takes its place.
    IArchiveFolderPtr result = ArchiveUtils::RecursiveSearchFolder(_rootFolder, oldFolder);
    if (!result)
        result = _rootFolder;
    // Comes last on purpose: by now the unchanged archive is open and its tree read, and the
    // caller still learns that the update did not take place.
    if (!replaced)
        throw platform::OperationCanceledException();
    co_return result;
}

// --- adding files and folders ---

QCoro::Task<std::vector<vestrel::IArchiveAddablePtr>> ArchiveModel::BuildCollectionToAdd(QList<IStorageItemPtr> items,
                                                                                          IArchiveFolderPtr destinationFolder,
                                                                                          std::shared_ptr<QStringList> leftOut)
{
    // No destination folder is passed on as an empty path. Paths that cannot be taken are gathered
    // in the shared list, which the caller reads after the await.
    auto build = BuildCollectionToAddAsync(std::move(items), destinationFolder ? destinationFolder->Path() : QString(),
                                           std::move(leftOut));
    co_return co_await std::move(build);
}

// Walks the folder on a pool thread and completes when the walk is done. The functor is called on
// that thread too, so it must not touch anything bound to the UI thread.
QCoro::Task<void> ArchiveModel::EnumFolder(StorageFolderPtr folder, EnumFunctor functor, QString relativePath)
{
    auto walk = platform::threading::ThreadPool::RunAsync(
        [folder = std::move(folder), functor = std::move(functor), relativePath = std::move(relativePath)] {
            EnumFolderSync(folder, functor, relativePath);
        });
    co_await std::move(walk);
}

// Only writes the temporary archive; the open archive stays as it is. The caller owns the file
// returned and has to swap it in or discard it; null means nothing was added.
QCoro::Task<StorageFilePtr> ArchiveModel::AddFilesToTempArchiveAsync(std::vector<vestrel::IArchiveAddablePtr> add,
                                                                     QString archiveName,
                                                                     std::shared_ptr<IArchiveOperationProgress> progressHandler)
{
    auto archive = ArchiveObject();
    UpdateCall call = [archive, add](vestrel::IUpdateArchiveDelegatePtr d, IRandomAccessStreamPtr out) {
        return archive->AddAsync(add, std::move(d), std::move(out));
    };
    auto write = WriteUpdateAsync(std::move(call), std::move(archiveName), std::move(progressHandler));
    co_return co_await std::move(write);
}

// Adds files and folders and returns the destination as it is in the new tree. With nothing to
// add, or nothing changed by the engine, the destination passed in comes back without a re-read.
QCoro::Task<IArchiveFolderPtr> ArchiveModel::AddStorageItemsAsync(QList<IStorageItemPtr> items, IArchiveFolderPtr destinationFolder,
                                                                  std::shared_ptr<IArchiveOperationProgress> progressHandler)
{
    auto leftOut = std::make_shared<QStringList>();
    auto build = BuildCollectionToAdd(std::move(items), destinationFolder, leftOut);
    std::vector<vestrel::IArchiveAddablePtr> add = co_await std::move(build);
    IArchiveFolderPtr result = destinationFolder;
    if (!add.empty()) {
        const std::optional<QString> oldFolder = PathOf(destinationFolder);
        const vestrel::CompressionOptionsPtr oldOptions = ArchiveObject()->Options();
        // False is reported before the engine writes, true once the write is over and the swap
        // begins.
        if (progressHandler)
            progressHandler->OnIntermediate(false);
        auto write = AddFilesToTempArchiveAsync(std::move(add), ArchiveFile()->Name(), progressHandler);
        StorageFilePtr tempFile = co_await std::move(write);
        if (tempFile) {
            // Reported only after the encrypted archive has been written in full, and before the
            // re-read, which uses the same password provider.
            if (oldOptions && oldOptions->Encrypt())
                _passwordProvider->EncryptionSucceded();
            if (progressHandler)
                progressHandler->OnIntermediate(true);
            auto reread = ReReadArchiveFromFile(tempFile, oldFolder, oldOptions);
            result = co_await std::move(reread);
        }
    }
    // The add went through: the user learns what the folders held that it could not take.
    auto telling = TellItemsLeftOutAsync(*leftOut);
    // Also reached when nothing was added, so a selection that was left out entirely is still
    // explained. An exception from the write or the re-read, cancellation included, skips it.
    co_await std::move(telling);
    co_return result;
}

// Purely informative: a failure to show the dialog is logged and swallowed, because it must not
// make a finished add look failed.
QCoro::Task<void> ArchiveModel::TellItemsLeftOutAsync(QStringList paths)
{
    if (paths.isEmpty())
        co_return;
    try {
        // A long list is cut: the dialog names the first ones and counts the rest.
        constexpr qsizetype Named = 20;
        const ResourceTexts texts;
        QStringList lines = paths.mid(0, Named);
        // With 25 paths, the first 20 are listed and a last line counts the other 5; with exactly
        // 20 there is no such line.
        if (paths.size() > Named)
            lines << platform::Format(texts.GetString(QStringLiteral("AddItemsLeftOutMoreText")),
                                      static_cast<int>(paths.size() - Named));
        // No buttons are passed, so the dialog offers Ok alone, and its answer is ignored.
        auto telling = ArchiveUtils::ShowErrorMessage(
            texts.GetString(QStringLiteral("AddItemsLeftOutTitle")),
            platform::Format(texts.GetString(QStringLiteral("AddItemsLeftOutText")), lines.join(QLatin1Char('\n'))));
        co_await std::move(telling);
    } catch (...) {
        qCWarning(lcModelUpdates).noquote() << "cannot tell which items were left out of the add:"
                                            << platform::MessageOf(std::current_exception());
    }
}

} // namespace archive_ops
