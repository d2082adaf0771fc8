#pragma once
// Helpers of the operations layer shared by its prompts and operations.
#include "archive_ops/BaseOperationDelegate.h"
#include "archive_ops/PasswordDelegateResult.h"
#include "archive_ops/ProblemSolution.h"

#include "engine/ArchiveItems.h"
#include "platform/foundation/Error.h"
#include "platform/storage/StorageFolder.h"
#include "platform/resources/ResourceLoader.h"
#include "platform/storage/StorageFolder.h"
#include "platform/threading/CoreDispatcher.h"
#include "platform/threading/TaskCompletionSource.h"

#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <type_traits>
#include <utility>
#include <vector>

namespace archive_ops {

class ArchiveUtils {
public:
    // --- UI-thread marshalling and the layer's error dialog ---

    // The loader of the layer's string map "Vestrel.Tools.UWP/Resources" (made on first use, on
    // any thread).
    static std::shared_ptr<platform::resources::ResourceLoader> Loader();
    // The button text of each answer that can be offered (all but NoSolution), read once from
    // the string map: later language changes do not change them.
    static const std::map<ProblemSolution, QString>& ProblemSolutionInfoDict();
    // The text of one answer's button; empty for NoSolution.
    static QString ProblemSolutionText(ProblemSolution solution);

    // Publishes the UI thread's dispatcher; the main page calls it once, on the UI thread,
    // before any archive is opened. Every marshalled call needs it.
    static void Init(std::shared_ptr<platform::threading::CoreDispatcher> mainThreadDispatcher);
    // The dispatcher given to Init, or null before.
    static std::shared_ptr<platform::threading::CoreDispatcher> MainThreadDispatcher();

    // Runs `operation` on the UI thread and completes with its result or its failure: at once
    // when the caller is already on the UI thread, otherwise posted to the dispatcher at Normal
    // priority. Before Init it fails with PlatformError(E_IllegalMethodCall). Workers block on
    // it with platform::threading::BlockingWait.
    template <typename T>
    static QCoro::Task<T> RunOnMainThreadAsync(std::function<QCoro::Task<T>()> operation);

    // The layer's error dialog, from any thread: `title` and `text` are finished texts;
    // `buttons` lists the answers in the order shown (none given: Ok alone; an empty list: no
    // button). Answers the button clicked, or Cancel when the dialog closed any other way.
    static QCoro::Task<ProblemSolution> ShowErrorMessage(QString title, QString text,
                                                         std::optional<std::vector<ProblemSolution>> buttons = std::nullopt);
    // The dialog itself; UI thread only (ShowErrorMessage calls it).
    static QCoro::Task<ProblemSolution> DoShowErrorMessage(QString title, QString text,
                                                           std::optional<std::vector<ProblemSolution>> buttons);

    // --- Updates ---

    // A new, uniquely named folder "UpdateOperation" in the temporary folder, for one update's
    // temporary archive.
    static QCoro::Task<std::shared_ptr<platform::storage::StorageFolder>> GetUpdateTempFolder();
    // The folder whose Path equals `requiredFolderPath` (ordinal; two absent paths are equal):
    // `folder` itself, else the first found depth first through Folders(); none when none has it.
    static std::shared_ptr<vestrel::IArchiveFolder> RecursiveSearchFolder(const std::shared_ptr<vestrel::IArchiveFolder>& folder,
                                                                          const std::optional<QString>& requiredFolderPath);

    // User verification for saved passwords (KeyCredentialManager and its verifier).
    static QCoro::Task<bool> IsAuthenticatePassportSupportedAsync();
    // False at once, without asking the user, when verification is not supported; otherwise
    // true exactly when the user was verified.
    static QCoro::Task<bool> AuthenticatePassportAsync();
    // Base64 of the SHA-256 of a freshly made, user-verified public key; empty when verification
    // is unsupported or refused.
    static QCoro::Task<QString> CreatePassportPassword();
    // Tells the user that saving passwords needs a way to verify them on this computer; UI
    // thread only.
    static QCoro::Task<void> PleaseEnableWindowsHelloMessage();

    // --- Opening archives, the folders asked for, temporary folders, the password prompt ---

    // A new model of `file`, opened and with its entry tree read; the failures of
    // ArchiveModel::Open reach the caller unchanged.
    static QCoro::Task<std::shared_ptr<class ArchiveModel>> OpenArchiveAsync(
        platform::storage::StorageFilePtr file, std::shared_ptr<BaseOperationDelegate::IArchiveOperationProgress> progressHandler,
        platform::storage::StorageFolderPtr parentFolder = nullptr);
    // UI thread: asks whether to choose the folder that holds the other volumes and, on OK,
    // shows the folder picker; none when the user declines or cancels.
    static QCoro::Task<platform::storage::StorageFolderPtr> OpenFolderWithArchiveParts();
    // UI thread: the folder picker from the documents folder, filter "*"; none on cancel.
    static QCoro::Task<platform::storage::StorageFolderPtr> OpenFolder();
    // A folder in the application's temporary folder.
    static QCoro::Task<platform::storage::StorageFolderPtr> CreateTempFolder(QString name,
                                                                            platform::storage::CreationCollisionOption option);

    // From any thread, always through the UI dispatcher's queue: a decrypt prompt (`confirm`
    // false) first tries a saved password of `fileName` behind user verification, else shows the
    // password dialog and afterwards saves or forgets the typed password as the user chose; an
    // encrypt prompt (`confirm` true, pre-filled with `currentPassword`) only shows the dialog.
    static QCoro::Task<PasswordDelegateResult> ShowPasswordPopup(QString fileName, bool confirm, QString currentPassword,
                                                                 bool showWrongPasswordTitle, bool showSkip, bool allowUnicode);
    // True when `text` is empty or every character lies in 0x20..0x7F.
    static bool IsAsciiString(const QString& text);

    // An archive path as the user reads it on this system: "/"-separated ("docs\a.txt" reads
    // "docs/a.txt").
    static QString DisplayPath(QString archivePath);
};

template <typename T>
QCoro::Task<T> ArchiveUtils::RunOnMainThreadAsync(std::function<QCoro::Task<T>()> operation)
{
    using platform::threading::CoreDispatcherPriority;
    using platform::threading::TaskCompletionSource;
    auto dispatcher = MainThreadDispatcher();
    if (!dispatcher)
        throw platform::PlatformError(platform::hresult::E_IllegalMethodCall,
                                      QStringLiteral("The operations layer has no UI dispatcher yet (ArchiveUtils::Init)."));
    if (!operation)
        throw platform::ArgumentNullException(QStringLiteral("operation"));
    if (dispatcher->HasThreadAccess()) {
        // Already on the UI thread: run it here; its failure reaches the caller directly.
        auto task = operation();
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            co_return;
        } else {
            co_return co_await std::move(task);
        }
    }
    TaskCompletionSource<T> answer;
    auto handler = [operation = std::move(operation), answer]() -> QCoro::Task<void> {
        try {
            auto task = operation();
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
                answer.TrySetResult();
            } else {
                answer.TrySetResult(co_await std::move(task));
            }
        } catch (...) {
            answer.TrySetException(std::current_exception());
        }
    };
    // Completes once the handler has started (or failed to be run at all).
    auto posted = dispatcher->RunAsync(CoreDispatcherPriority::Normal, std::move(handler));
    co_await std::move(posted);
    auto result = answer.Task();
    if constexpr (std::is_void_v<T>) {
        co_await std::move(result);
    } else {
        co_return co_await std::move(result);
    }
}

} // namespace archive_ops
