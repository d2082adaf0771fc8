#pragma once
// The process-wide list of running operations, with one cancel request for all of them.
#include "archive_ops/ICancelable.h"

#include <memory>
#include <mutex>
#include <vector>

namespace archive_ops {

class CancelationManager {
public:
    // The single instance, made on first use (thread-safe).
    static CancelationManager& Instance();

    // The manager keeps the object alive while it is listed, so a cancel request never reaches
    // a destroyed object.
    void RegisterCancelable(std::shared_ptr<ICancelable> cancelable);
    // Removes the object; an object that is not listed is ignored.
    void UnRegisterCancelable(const ICancelable* cancelable);
    // Takes the list (leaving an empty one) and then, outside the lock, cancels every object of it
    // in the order of registration. Objects registered afterwards are not affected.
    void CancelOperations();

private:
    CancelationManager() = default;

    std::vector<std::shared_ptr<ICancelable>> _cancelableOperations;
    std::mutex _syncObject;
};

} // namespace archive_ops
