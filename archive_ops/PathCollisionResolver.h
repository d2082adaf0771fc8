#pragma once
// Answers name collisions of one operation: asks the user through the file collision dialog on
// the UI thread, and remembers the answer for the rest of the operation when the user ticked
// "apply to all". Called on engine threads (they block on the task).
#include "archive_ops/ProblemSolution.h"

#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <qcoro/qcorotask.h>

namespace archive_ops {

class PathCollisionResolver {
public:
    // The dialog's answer: the solution and whether it applies to all further collisions.
    struct CollisionAnswer {
        ProblemSolution Solution = ProblemSolution::Cancel;
        bool ApplyToAll = false;
    };
    // Shows the question on the UI thread: (path of the existing file, several files in the
    // operation, overwriting possible). The file collision dialog unless replaced.
    using CollisionDialog = std::function<QCoro::Task<CollisionAnswer>(QString path, bool multipleFiles, bool canOverwrite)>;
    // Replaces the dialog for every resolver (empty: back to the file collision dialog); answers
    // the previous one.
    static CollisionDialog SetCollisionDialog(CollisionDialog dialog);

    explicit PathCollisionResolver(bool multpleFiles);

    // The remembered answer without asking, else the user's answer (remembered when it applies
    // to all). Failures of the dialog reach the caller.
    QCoro::Task<ProblemSolution> GetSolution(QString path, bool canOverwrite);

private:
    mutable std::mutex _syncObject;
    std::optional<ProblemSolution> _collisionSolution;
    bool _multipleFiles;
};

using PathCollisionResolverPtr = std::shared_ptr<PathCollisionResolver>;

} // namespace archive_ops
