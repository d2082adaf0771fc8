/*
 * Opens an archive through the engine, extracts entries from it and hands a single extracted file
 * to the desktop. Open has to succeed first: it sets the engine object, the entry tree and the
 * password provider that the other operations use. All extraction ends in ExtractItems; the
 * temporary variants only choose the folder, and Launch builds on ExtractTempItem. The same
 * password provider serves opening, extraction and the encrypt prompt. Engine failures become
 * ArchiveOperationException on the way out: unreadable archives in Open, busy and unsupported
 * operations in HandleKnownExceptions.
 */
#include "archive_ops/ArchiveModel.h"

#include "archive_ops/ArchiveUtils.h"
#include "archive_ops/ExtractDelegate.h"
#include "archive_ops/OpenHandler.h"
#include "archive_ops/ReadDelegate.h"
#include "archive_ops/ResourceTexts.h"

#include "engine/Errors.h"
#include "platform/foundation/Format.h"
#include "platform/system/Launcher.h"
#include "platform/threading/ThreadPool.h"

#include <QLoggingCategory>

namespace archive_ops {

using platform::storage::CreationCollisionOption;
using platform::storage::FileAccessMode;
using platform::storage::IRandomAccessStreamPtr;
using platform::storage::IStorageItemPtr;
using platform::storage::StorageFile;
using platform::storage::StorageFilePtr;
using platform::storage::StorageFolderPtr;

namespace {

Q_LOGGING_CATEGORY(lcModel, "calvane.archive_ops.model")

QString Text(const QString& key)
{
    return ResourceTexts().GetString(key);
}

// Releases a delegate at the end of its operation, however that ends.
struct DisposeAtEnd {
    // Not owned. The shared pointer to the delegate must be declared before this guard, so that it
    // is destroyed after it and Dispose still finds the object.
    BaseOperationDelegate* delegate;
    ~DisposeAtEnd() { delegate->Dispose(); }
};

// The engine's own failures that mean "this file cannot be read as an archive".
bool IsUnreadableArchive(const std::exception_ptr& e)
{
    const platform::HResult code = platform::HResultOf(e);
    return code == vestrel::errors::DamagedArchive || code == vestrel::errors::UnsupportedContent
        || code == vestrel::errors::MissingVolume;
}

} // namespace

// Builds the exception without throwing it; the callers throw. `inner` may be null, and then the
// message is the general text alone.
ArchiveOperationException ReopenFailedException(const QString& fileName, std::exception_ptr inner)
{
    // The unformatted text remains as the message when Format fails, so a bad translation does not
    // hide the real error behind a formatting one.
    QString message = Text(QStringLiteral("ArchiveCorruptedErrorText"));
    try {
        message = platform::Format(message, fileName);
    } catch (...) {
        qCWarning(lcModel) << "The text ArchiveCorruptedErrorText is not a valid format";
    }
    // An archive the engine recognises but cannot read (encrypted names, say): its own message
    // tells the user why, and names the file too.
    if (inner && platform::HResultOf(inner) == vestrel::errors::UnsupportedContent) {
        const QString why = platform::MessageOf(inner);
        // Both strings go into one arg call, which fills the two places in a single pass; a "%1"
        // or "%2" inside a file name is therefore not taken for a placeholder.
        if (!why.isEmpty())
            message = QStringLiteral("%1 %2").arg(message, why);
    }
    return ArchiveOperationException(Text(QStringLiteral("FormatErrorTitle")), message, ArchiveOperationError::ReopenFailed,
                                     std::move(inner));
}

QCoro::Task<void> ArchiveModel::Open(StorageFilePtr file, std::shared_ptr<IArchiveOperationProgress> progressHandler,
                                     StorageFolderPtr parentFolder)
{
    if (!file)
        throw platform::ArgumentNullException(QStringLiteral("file"));
    // A new provider for each opening. OpenHandler gets it below and ExtractItems passes on the
    // same one, so the two share what it holds.
    _passwordProvider = std::make_shared<archive_ops::PasswordProvider>();
    _parentFolder = std::move(parentFolder);
    auto archive = std::make_shared<vestrel::Archive>();

    auto opening = file->OpenReadAsync();
    IRandomAccessStreamPtr stream = co_await std::move(opening);
    // A file without a path is known to the handlers by its name alone.
    const QString path = file->Path().isEmpty() ? file->Name() : file->Path();
    // Taken while the stream is still held, since both branches below give it up. The size decides
    // between creating and opening.
    const uint64_t size = stream->Size();

    bool opened = false;
    try {
        if (size == 0) {
            // An empty file is a new archive: it is written through a second, writable stream,
            // which the engine then reads; the read stream is no longer needed.
            stream.reset();
            auto openingForWrite = file->OpenAsync(FileAccessMode::ReadWrite);
            IRandomAccessStreamPtr writable = co_await std::move(openingForWrite);
            auto creating = archive->CreateAsync(writable, std::make_shared<CreateHandler>(path));
            writable.reset();
            opened = co_await std::move(creating);
        } else {
            auto handler = std::make_shared<OpenHandler>(path, size, _passwordProvider, _parentFolder);
            auto openingArchive = archive->OpenAsync(stream, handler);
            stream.reset(); // the engine holds it from now on
            opened = co_await std::move(openingArchive);
        }
    } catch (...) {
        const std::exception_ptr e = std::current_exception();
        // Only the three codes of an unreadable archive are turned into ReopenFailed; any other
        // failure reaches the caller unchanged.
        if (IsUnreadableArchive(e))
            throw ReopenFailedException(file->Name(), e);
        throw;
    }
    // The engine can also refuse by returning false. There is no exception to pass on then, so the
    // message cannot say why.
    if (!opened)
        throw ReopenFailedException(file->Name());

    _archiveObject = archive;
    auto reader = std::make_shared<ReadDelegate>(std::move(progressHandler));
    {
        // The block ends the delegate's use as soon as reading is over, also when one of the
        // throws below leaves it.
        DisposeAtEnd release{reader.get()};
        try {
            auto reading = archive->ReadAsync(reader);
            _rootFolder = co_await std::move(reading);
        } catch (...) {
            // Damage may show only when the entries are read, after the opening itself succeeded,
            // so the same translation is needed a second time.
            const std::exception_ptr e = std::current_exception();
            if (IsUnreadableArchive(e))
                throw ReopenFailedException(file->Name(), e);
            throw;
        }
    }
    // Set last, so Open stores the file only after both opening and reading have succeeded.
    _archiveFile = file;
}

void ArchiveModel::HandleKnownExceptions(const std::exception_ptr& e)
{
    if (!e)
        return;
    const platform::HResult code = platform::HResultOf(e);
    // InUse is kept apart from the other errors because ExtractTempItem lets only this one through
    // to its caller.
    if (code == platform::hresult::Busy)
        throw ArchiveOperationException(ArchiveOperationError::InUse);
    if (code == platform::hresult::E_NotImpl)
        throw ArchiveOperationException(Text(QStringLiteral("ErrorTitle")), Text(QStringLiteral("OperationNotSupportedMessage")),
                                        ArchiveOperationError::NotSupported, e);
}

QCoro::Task<std::vector<IStorageItemPtr>> ArchiveModel::ExtractItems(StorageFolderPtr folder,
                                                                     std::vector<vestrel::IArchiveItemPtr> extract,
                                                                     std::shared_ptr<IArchiveOperationProgress> progressHandler,
                                                                     bool toTempFolder)
{
    if (!_archiveObject)
        throw platform::PlatformError(platform::hresult::E_IllegalMethodCall, QStringLiteral("No archive is open."));
    if (!folder)
        throw platform::ArgumentNullException(QStringLiteral("folder"));
    auto extractDelegate = std::make_shared<ExtractDelegate>(folder, std::move(progressHandler), _passwordProvider, toTempFolder);
    // Lives to the end of the coroutine, so the delegate is disposed only after the deferred files
    // are finished and Results has been read.
    DisposeAtEnd release{extractDelegate.get()};
    bool succeeded = false;
    // Kept here and not thrown at once: the deferred files must be finished after a failure too,
    // and co_await is not allowed inside a catch block.
    std::exception_ptr failure;
    try {
        auto extracting = _archiveObject->ExtractAsync(std::move(extract), extractDelegate);
        succeeded = co_await std::move(extracting);
    } catch (...) {
        failure = std::current_exception();
    }
    // The small files still being written are on disk before the extraction counts as done (or
    // as cancelled); off the UI thread, since a file written again may ask the user.
    auto finishing = platform::threading::ThreadPool::RunAsync([extractDelegate, answer = !failure] {
        // `answer` is true when the engine call ended without an exception, even if it returned
        // false. The lambda holds its own reference, which keeps the delegate alive while the pool
        // works.
        extractDelegate->FinishDeferredFiles(answer);
    });
    try {
        co_await std::move(finishing);
    } catch (...) {
        // The first failure wins; one from finishing the files counts only when the extraction
        // itself had none.
        if (!failure)
            failure = std::current_exception();
    }
    if (failure) {
        // Throws for the codes it knows. For all others it returns, and the next line passes on
        // the original exception.
        HandleKnownExceptions(failure);
        std::rethrow_exception(failure);
    }
    // Entries the user chose to skip do not make the extraction a failure.
    if (!succeeded && !extractDelegate->EveryFailureWasAnswered())
        throw ArchiveOperationException(ArchiveOperationError::Undefined);
    if (const int leftOut = extractDelegate->LeftOutCount(); leftOut > 0) {
        // Once, at the end, however many there were.
        try {
            const ResourceTexts texts;
            auto telling = ArchiveUtils::ShowErrorMessage(
                texts.GetString(QStringLiteral("ExtractionLeftOutTitle")),
                platform::Format(texts.GetString(QStringLiteral("ExtractionLeftOutText")), leftOut));
            co_await std::move(telling);
        } catch (...) {
            // The entries are already extracted at this point, so failing to show the message is
            // only logged and the results are still returned.
            qCWarning(lcModel) << "Cannot tell how many entries were left out:" << platform::MessageOf(std::current_exception());
        }
    }
    co_return extractDelegate->Results();
}

QCoro::Task<IStorageItemPtr> ArchiveModel::ExtractItem(StorageFolderPtr folder, vestrel::IArchiveItemPtr item,
                                                       std::shared_ptr<IArchiveOperationProgress> progressHandler,
                                                       bool toTempFolder)
{
    auto extracting = ExtractItems(std::move(folder), {std::move(item)}, std::move(progressHandler), toTempFolder);
    const std::vector<IStorageItemPtr> results = co_await std::move(extracting);
    // ExtractItems can succeed without results, for instance when the user skipped the entry;
    // front on an empty vector would be undefined.
    co_return results.empty() ? IStorageItemPtr() : results.front();
}

QCoro::Task<std::vector<IStorageItemPtr>> ArchiveModel::ExtractTempItems(std::vector<vestrel::IArchiveItemPtr> items,
                                                                         std::shared_ptr<IArchiveOperationProgress> progressHandler,
                                                                         QString subFolder)
{
    // Each call with the same `subFolder` removes what the previous one extracted there, so
    // earlier results must no longer be in use.
    auto creating = ArchiveUtils::CreateTempFolder(std::move(subFolder), CreationCollisionOption::ReplaceExisting);
    StorageFolderPtr folder = co_await std::move(creating);
    auto extracting = ExtractItems(std::move(folder), std::move(items), std::move(progressHandler), true);
    co_return co_await std::move(extracting);
}

QCoro::Task<StorageFilePtr> ArchiveModel::ExtractTempItem(vestrel::IArchiveItemPtr item,
                                                          std::shared_ptr<IArchiveOperationProgress> progressHandler)
{
    try {
        // A folder of its own for each opening, so a file that another program still has open from
        // an earlier one is not overwritten.
        auto creating = ArchiveUtils::CreateTempFolder(QStringLiteral("OpenOperation"), CreationCollisionOption::GenerateUniqueName);
        StorageFolderPtr folder = co_await std::move(creating);
        auto extracting = ExtractItem(std::move(folder), std::move(item), std::move(progressHandler), true);
        const IStorageItemPtr result = co_await std::move(extracting);
        // A folder entry yields a folder, which falls through to the empty result below. The type
        // check is also what makes the static cast valid.
        if (result && result->IsOfType(platform::storage::StorageItemTypes::File))
            co_return std::static_pointer_cast<StorageFile>(result);
    } catch (const ArchiveOperationException& e) {
        if (e.ErrorCode() == ArchiveOperationError::InUse)
            throw;
        qCInfo(lcModel) << "Temporary extraction failed:" << e.Message();
    } catch (...) {
        // A cancel by the user ends here as well, so the caller cannot tell it from a failure.
        qCInfo(lcModel) << "Temporary extraction ended:" << platform::MessageOf(std::current_exception());
    }
    co_return StorageFilePtr();
}

QCoro::Task<void> ArchiveModel::Launch(vestrel::IArchiveItemPtr item, std::shared_ptr<IArchiveOperationProgress> progressHandler,
                                       bool openWith)
{
    auto extracting = ExtractTempItem(std::move(item), std::move(progressHandler));
    StorageFilePtr file = co_await std::move(extracting);
    // An empty result covers a cancel, a failure and an entry that is not a file; nothing is
    // launched and no error is raised. InUse does not get here, as it leaves through the co_await
    // above.
    if (!file)
        co_return;
    platform::system::LauncherOptions options;
    options.DisplayApplicationPicker(openWith);
    auto launching = platform::system::Launcher::LaunchFileAsync(file, options);
    co_await std::move(launching);
}

QCoro::Task<bool> ArchiveModel::AskEncryptPasswordAsync()
{
    // Before Open has set both members the answer is false, and the user is not asked.
    if (!_passwordProvider || !_archiveObject)
        co_return false;
    // Whether a password may contain Unicode characters depends on the open archive's format, so
    // the prompt is told before it asks.
    const bool allowUnicode = _archiveObject->CompressionDescription().SupportsUnicodePassword();
    auto asking = _passwordProvider->AskEncryptPasswordAsync(allowUnicode);
    co_return co_await std::move(asking);
}

void ArchiveModel::SetPasswordWhenEncrypted()
{
    // Without a provider, that is before Open, this does nothing.
    if (_passwordProvider)
        _passwordProvider->SetEncryptPasswordToDecrypt();
}

} // namespace archive_ops
