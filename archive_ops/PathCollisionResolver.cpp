#include "archive_ops/PathCollisionResolver.h"

#include "archive_ops/ArchiveUtils.h"

#include "platform/foundation/Error.h"

namespace archive_ops {

namespace {

std::mutex g_dialogMutex;
PathCollisionResolver::CollisionDialog& InstalledDialog()
{
    static PathCollisionResolver::CollisionDialog dialog;
    return dialog;
}

QCoro::Task<PathCollisionResolver::CollisionAnswer> DefaultDialog(QString path, bool multipleFiles, bool canOverwrite)
{
    (void)path;
    (void)multipleFiles;
    (void)canOverwrite;
    throw platform::NotImplementedException(QStringLiteral("The file collision dialog is not available."));
    co_return PathCollisionResolver::CollisionAnswer{};
}

} // namespace

PathCollisionResolver::CollisionDialog PathCollisionResolver::SetCollisionDialog(CollisionDialog dialog)
{
    std::lock_guard lock(g_dialogMutex);
    CollisionDialog previous = std::move(InstalledDialog());
    InstalledDialog() = std::move(dialog);
    return previous;
}

PathCollisionResolver::PathCollisionResolver(bool multpleFiles) : _multipleFiles(multpleFiles)
{
}

QCoro::Task<ProblemSolution> PathCollisionResolver::GetSolution(QString path, bool canOverwrite)
{
    {
        std::lock_guard lock(_syncObject);
        if (_collisionSolution)
            co_return *_collisionSolution;
    }
    CollisionDialog dialog;
    {
        std::lock_guard lock(g_dialogMutex);
        dialog = InstalledDialog();
    }
    if (!dialog)
        dialog = &DefaultDialog;
    const bool multipleFiles = _multipleFiles;
    std::function<QCoro::Task<CollisionAnswer>()> ask = [dialog, path, multipleFiles, canOverwrite]() {
        return dialog(path, multipleFiles, canOverwrite);
    };
    auto asking = ArchiveUtils::RunOnMainThreadAsync<CollisionAnswer>(std::move(ask));
    const CollisionAnswer answer = co_await std::move(asking);
    if (answer.ApplyToAll) {
        std::lock_guard lock(_syncObject);
        _collisionSolution = answer.Solution;
    }
    co_return answer.Solution;
}

} // namespace archive_ops
