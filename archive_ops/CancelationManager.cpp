/*
 * Keeps a mutex-guarded list of cancelable operations, so that one request reaches those
 * registered at that moment. CancelOperations empties the list before it calls any object, so a
 * Cancel that registers or unregisters something does not deadlock on the mutex.
 */
#include "archive_ops/CancelationManager.h"

#include <algorithm>

namespace archive_ops {

CancelationManager& CancelationManager::Instance()
{
    static CancelationManager instance;
    return instance;
}

void CancelationManager::RegisterCancelable(std::shared_ptr<ICancelable> cancelable)
{
    if (!cancelable)
        return;
    std::lock_guard lock(_syncObject);
    _cancelableOperations.push_back(std::move(cancelable));
}

void CancelationManager::UnRegisterCancelable(const ICancelable* cancelable)
{
    std::shared_ptr<ICancelable> removed; // released after the lock
    std::lock_guard lock(_syncObject);
    auto it = std::find_if(_cancelableOperations.begin(), _cancelableOperations.end(),
                           [&](const auto& c) { return c.get() == cancelable; });
    if (it != _cancelableOperations.end()) {
        // Moved out before the erase, which then destroys only an empty pointer while the lock is
        // held.
        removed = std::move(*it);
        _cancelableOperations.erase(it);
    }
}

void CancelationManager::CancelOperations()
{
    std::vector<std::shared_ptr<ICancelable>> taken;
    {
        std::lock_guard lock(_syncObject);
        taken.swap(_cancelableOperations);
    }
    for (const auto& c : taken) {
        try {
            c->Cancel();
        } catch (...) {
            // One object's failure does not keep the others running.
        }
    }
}

} // namespace archive_ops
