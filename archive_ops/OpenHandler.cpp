/*
 * Answers the engine's requests for names, passwords and volumes during one open or create.
 * OpenHandler blocks the calling engine thread while the provider or the folder picker waits for
 * the user, and turns exceptions into a result code. It remembers the chosen volume folder and
 * whether a password was requested, and OnOperationEnded uses the latter to report the outcome to
 * the provider. CreateHandler answers at once without asking anyone.
 */
#include "archive_ops/OpenHandler.h"

#include "archive_ops/ArchiveUtils.h"

#include "platform/threading/BlockingWait.h"

#include <QLoggingCategory>

namespace archive_ops {

using platform::storage::FileAccessMode;
using platform::storage::StorageFile;
using platform::storage::StorageFolderPtr;
using vestrel::DelegateResult;

namespace {
Q_LOGGING_CATEGORY(lcOpen, "calvane.archive_ops.open")

StorageFolderPtr AskForVolumeFolder()
{
    // The picker runs on the main thread while the caller blocks until it is done, so this must
    // not be called on the main thread itself.
    auto asking = ArchiveUtils::RunOnMainThreadAsync<StorageFolderPtr>([] { return ArchiveUtils::OpenFolderWithArchiveParts(); });
    return platform::threading::BlockingWait(std::move(asking));
}
} // namespace

QString FileNameOfPath(const QString& path)
{
    // A missing separator gives -1, so the larger index is the last separator of either kind. In
    // "a/b\c.zip" they are at 1 and 3, which gives "c.zip"; with neither, the whole path is the
    // name.
    const qsizetype slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return slash < 0 ? path : path.mid(slash + 1);
}

QString ExtensionOfName(const QString& fileName)
{
    // Only the part after the last dot counts: "x.tar.gz" gives "gz", while "x" and "x." give an
    // empty string. Pass a bare name, because a dot in a folder name would be found as well.
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : fileName.mid(dot + 1);
}

OpenHandler::OpenHandler(QString filePath, uint64_t fileSize, PasswordProviderPtr passwordProvider,
                         StorageFolderPtr multiVolumeFolder)
    : _multiVolumeFolder(std::move(multiVolumeFolder)), _fileSize(fileSize), _passwordProvider(std::move(passwordProvider))
{
    _filePath = std::move(filePath);
    // Reads the member, as the parameter has been moved from.
    _fileName = FileNameOfPath(_filePath);
    _extension = ExtensionOfName(_fileName);
}

DelegateResult OpenHandler::GetPassword(QString& password)
{
    password.clear();
    try {
        // Set before the provider is checked, so the flag also holds when there is no provider or
        // the prompt fails.
        EncryptedHeaders = true;
        if (!_passwordProvider)
            return DelegateResult::DelegateResultSuccess;
        auto asking = _passwordProvider->GetDecryptPasswordAsync(_fileName);
        const PasswordDelegateResult answer = platform::threading::BlockingWait(std::move(asking));
        password = answer.Password;
        return answer.Result;
    } catch (...) {
        qCWarning(lcOpen) << "Asking for the password of" << _fileName << "failed:" << platform::MessageOf(std::current_exception());
        password.clear();
        return DelegateResult::DelegateResultCancel;
    }
}

DelegateResult OpenHandler::GetSubStream(const QString& fileName, platform::storage::IRandomAccessStreamPtr& inputStream)
{
    inputStream = nullptr;
    try {
        // The folder is kept for later volumes, so a choice made for the second volume also serves
        // the third. After a dismissed or failed picker it stays null, and the next volume asks
        // again.
        if (!_multiVolumeFolder) {
            try {
                _multiVolumeFolder = AskForVolumeFolder();
            } catch (...) {
                qCWarning(lcOpen) << "Asking for the folder of the volumes failed:" << platform::MessageOf(std::current_exception());
                _multiVolumeFolder = nullptr;
            }
        }
        if (!_multiVolumeFolder)
            return DelegateResult::DelegateResultCancel;
        try {
            // Only a plain name in the chosen folder: the folder refuses paths that climb out.
            const auto item = _multiVolumeFolder->TryGetItem(fileName);
            // The type check makes the static cast valid; a folder with the volume's name gives no
            // stream.
            if (item && item->IsOfType(platform::storage::StorageItemTypes::File)) {
                const auto file = std::static_pointer_cast<StorageFile>(item);
                inputStream = file->Open(FileAccessMode::Read);
            }
        } catch (...) {
            qCInfo(lcOpen) << "The volume" << fileName << "could not be opened:" << platform::MessageOf(std::current_exception());
            inputStream = nullptr;
        }
        return DelegateResult::DelegateResultSuccess;
    } catch (...) {
        inputStream = nullptr;
        return DelegateResult::DelegateResultCancel;
    }
}

void OpenHandler::OnOperationEnded(bool success)
{
    try {
        // Without a password request there is nothing to judge, so the provider hears of neither
        // success nor failure.
        if (!EncryptedHeaders || !_passwordProvider)
            return;
        if (success)
            _passwordProvider->OnPasswordDidMatch();
        else
            _passwordProvider->OnPasswordDidNotMatch();
    } catch (...) {
        // Nothing reaches the engine.
    }
}

CreateHandler::CreateHandler(QString filePath) : _filePath(std::move(filePath))
{
    _fileName = FileNameOfPath(_filePath);
    _extension = ExtensionOfName(_fileName);
}

DelegateResult CreateHandler::GetPassword(QString& password)
{
    password.clear();
    return DelegateResult::DelegateResultSuccess;
}

DelegateResult CreateHandler::GetSubStream(const QString&, platform::storage::IRandomAccessStreamPtr& inputStream)
{
    inputStream = nullptr;
    return DelegateResult::DelegateResultCancel;
}

} // namespace archive_ops
