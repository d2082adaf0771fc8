/*
 * Answers the engine's questions during one archive update by turning them into dialogs and
 * password lookups. The engine's calls are synchronous, so a dialog's task is waited for on the
 * calling thread before the engine gets its answer. One collision resolver, made from the item
 * count or else on the first conflict, is shared by the conflicts of the update and guarded by a
 * lock. Exceptions from the dialogs and the password provider end here: they are not passed to the
 * engine, which gets Skip where it expects an answer.
 */
#include "archive_ops/UpdateDelegate.h"

#include "archive_ops/ArchiveUtils.h"
#include "archive_ops/PathCollisionResolver.h"
#include "platform/foundation/Format.h"
#include "platform/threading/BlockingWait.h"

#include <QLoggingCategory>

namespace archive_ops {

using vestrel::DelegateResult;
using vestrel::PathConflictResolution;

namespace {
Q_LOGGING_CATEGORY(lcUpdateDelegate, "calvane.archive_ops.update")
}

UpdateDelegate::UpdateDelegate(std::shared_ptr<IArchiveOperationProgress> progressHandler, PasswordProviderPtr provider)
    : BaseOperationDelegate(std::move(progressHandler)), _passwordProvider(std::move(provider))
{
}

UpdateDelegate::~UpdateDelegate() = default;

void UpdateDelegate::SetItemsCount(uint32_t count)
{
    BaseOperationDelegate::SetItemsCount(count);
    try {
        std::lock_guard g(_resolverLock);
        // A resolver that a conflict has already made is kept, because replacing it would lose an
        // answer applied to all.
        if (!_collisionResolver)
            _collisionResolver = std::make_shared<PathCollisionResolver>(count > 1);
    } catch (...) {
        // Made on the first conflict instead.
    }
}

PathConflictResolution UpdateDelegate::ResolvePathConflict(const vestrel::IArchiveAddablePtr&,
                                                           const vestrel::IArchiveItemPtr& existingItem)
{
    try {
        std::shared_ptr<PathCollisionResolver> resolver;
        {
            std::lock_guard g(_resolverLock);
            if (!_collisionResolver)
                _collisionResolver = std::make_shared<PathCollisionResolver>(MultipleFiles());
            // The local copy lets the lock go before the wait below, so the mutex is not held
            // while the dialog is open.
            resolver = _collisionResolver;
        }
        // Without an existing item the question is still asked, with an empty path.
        const QString path = existingItem ? ArchiveUtils::DisplayPath(existingItem->Path()) : QString();
        switch (platform::threading::BlockingWait(resolver->GetSolution(path, true))) {
        case ProblemSolution::Cancel:
            return PathConflictResolution::PathConflictResolutionCancel;
        case ProblemSolution::AutoRename:
            return PathConflictResolution::PathConflictResolutionAutorename;
        case ProblemSolution::Overwrite:
            return PathConflictResolution::PathConflictResolutionOverwrite;
        case ProblemSolution::Skip:
        default:
            return PathConflictResolution::PathConflictResolutionSkip;
        }
    } catch (...) {
        qCWarning(lcUpdateDelegate).noquote() << "path conflict question failed:"
                                              << platform::MessageOf(std::current_exception());
        return PathConflictResolution::PathConflictResolutionSkip;
    }
}

void UpdateDelegate::OnIntermediateFolderConflict(const vestrel::IArchiveItemPtr& existingItem)
{
    try {
        const auto loader = ArchiveUtils::Loader();
        const QString title = loader->GetString(QStringLiteral("NameConflictTitle/Text"));
        const QString text = platform::Format(loader->GetString(QStringLiteral("IntermediateFolderConflictErrorText")),
                                              existingItem ? ArchiveUtils::DisplayPath(existingItem->Path()) : QString());
        // The wait keeps the engine from going on until the message task has ended.
        platform::threading::BlockingWait(ArchiveUtils::ShowErrorMessage(title, text));
    } catch (...) {
        qCWarning(lcUpdateDelegate).noquote() << "intermediate folder message failed:"
                                              << platform::MessageOf(std::current_exception());
    }
}

DelegateResult UpdateDelegate::ProvidePassword(QString& password)
{
    // Cleared first, so text the caller left in the string cannot go out together with Skip.
    password.clear();
    if (!_passwordProvider)
        return DelegateResult::DelegateResultSkip;
    try {
        PasswordDelegateResult r = _passwordProvider->GetEncryptPassword();
        password = r.Password;
        return r.Result;
    } catch (...) {
        password.clear();
        return DelegateResult::DelegateResultSkip;
    }
}

} // namespace archive_ops
