#pragma once
// The base of every callback object that accompanies an engine operation: it answers the engine's
// progress callbacks, turns them into whole percentages for the progress receiver, and carries the
// answer every later callback gives, so that one cancel request stops the operation.
#include "archive_ops/ICancelable.h"
#include "engine/Delegates.h"

#include <cstdint>
#include <memory>
#include <mutex>

namespace archive_ops {

class BaseOperationDelegate : public virtual vestrel::IProgressDelegate, public ICancelable {
public:
    // The progress receiver of archive operations. Called on engine threads; it posts to the UI
    // thread itself. Raising the cancellation exception from OnProgressUpdated stops the operation.
    class IArchiveOperationProgress {
    public:
        virtual ~IArchiveOperationProgress() = default;
        // The engine's total and done counts, unchanged.
        virtual void OnProgressUpdated(uint64_t total, uint64_t done) = 0;
        // True when the engine's part of an update succeeded and the archive is about to be
        // replaced and read again; false when an add starts.
        virtual void OnIntermediate(bool intermediate) = 0;
        // True when the receiver's caller asked to cancel before this operation could be reached
        // (it had not registered yet): the operation is then cancelled from its start. Any thread.
        virtual bool IsCancellationRequested() const { return false; }
    };

    // Registers the object with CancelationManager::Instance(); starts cancelled when the
    // receiver already asks for it.
    explicit BaseOperationDelegate(std::shared_ptr<IArchiveOperationProgress> progressHandler);
    ~BaseOperationDelegate() override;
    BaseOperationDelegate(const BaseOperationDelegate&) = delete;
    BaseOperationDelegate& operator=(const BaseOperationDelegate&) = delete;

    void SetItemsCount(uint32_t count) override;
    vestrel::DelegateResult SetTotal(uint64_t total) override;
    vestrel::DelegateResult SetDone(uint64_t done) override;

    void Cancel() override;
    // Unregisters from the manager; called at the end of the operation (also by the destructor).
    void Dispose();

    void SetOperationContinueResult(vestrel::DelegateResult result);
    vestrel::DelegateResult GetOperationContinueResult() const;

protected:
    bool MultipleFiles() const;
    const std::shared_ptr<IArchiveOperationProgress>& ProgressHandler() const noexcept { return _progressHandler; }

private:
    // The counters and the answer live in a small shared object: the manager holds a handle to it,
    // so a cancel request that races with the end of the operation lands on a live object.
    struct State {
        mutable std::mutex _syncObject;
        uint64_t _total = 0;
        uint64_t _progress = 0;
        vestrel::DelegateResult _result = vestrel::DelegateResult::DelegateResultSuccess;
        bool _multipleFiles = false;
    };
    class CancelHandle;

    void RegisterAsCancelable();
    void UnRegisterAsCancelable();

    std::shared_ptr<State> _state;
    std::shared_ptr<IArchiveOperationProgress> _progressHandler;
    std::shared_ptr<CancelHandle> _handle;
};

using IArchiveOperationProgress = BaseOperationDelegate::IArchiveOperationProgress;

// The whole-number percentage of done in total, truncated; 0 while the total is 0; a value that
// does not fit is clamped, never converted out of range.
uint64_t ProgressPercentage(uint64_t done, uint64_t total) noexcept;

} // namespace archive_ops
