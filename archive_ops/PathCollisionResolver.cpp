/*
 * Settles name collisions by asking a dialog, and caches the answer once it applies to all.
 * GetSolution looks in the cache, takes a copy of the installed dialog, runs it on the main thread
 * and stores the answer if the user asked for that. One process-wide mutex guards the replaceable
 * dialog, while a mutex in each resolver guards its own cached answer.
 */
#include "archive_ops/PathCollisionResolver.h"

#include "archive_ops/ArchiveUtils.h"
#include "archive_ops/FileCollisionControl.h"

#include "platform/foundation/Error.h"

namespace archive_ops {

namespace {

std::mutex g_dialogMutex;
PathCollisionResolver::CollisionDialog& InstalledDialog()
{
    // Built on first use; callers hold g_dialogMutex while they use the returned reference.
    static PathCollisionResolver::CollisionDialog dialog;
    return dialog;
}

// The file collision dialog, on the UI thread.
QCoro::Task<PathCollisionResolver::CollisionAnswer> DefaultDialog(QString path, bool multipleFiles, bool canOverwrite)
{
    auto control = std::make_shared<FileCollisionControl>();
    auto showing = control->ShowAsync(std::move(path), multipleFiles, canOverwrite);
    const FileCollisionControl::FileCollisionSolution answer = co_await std::move(showing);
    co_return PathCollisionResolver::CollisionAnswer{answer.Solution, answer.ApplyToAll};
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
        // The block ends the lock before the first co_await, so the mutex is not held while the
        // coroutine is suspended.
        std::lock_guard lock(_syncObject);
        if (_collisionSolution)
            co_return *_collisionSolution;
    }
    CollisionDialog dialog;
    {
        std::lock_guard lock(g_dialogMutex);
        // Taken as a copy, so the dialog runs without the lock and a later SetCollisionDialog does
        // not affect this question.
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
