#include "archive_ops/BaseOperationDelegate.h"

#include "archive_ops/CancelationManager.h"
#include "platform/foundation/Error.h"

#include <cmath>
#include <limits>

namespace archive_ops {

using vestrel::DelegateResult;

class BaseOperationDelegate::CancelHandle final : public ICancelable {
public:
    explicit CancelHandle(std::shared_ptr<State> state) : _state(std::move(state)) {}
    void Cancel() override
    {
        std::lock_guard lock(_state->_syncObject);
        _state->_result = DelegateResult::DelegateResultCancel;
    }

private:
    std::shared_ptr<State> _state;
};

uint64_t ProgressPercentage(uint64_t done, uint64_t total) noexcept
{
    if (total == 0)
        return 0;
    const double percentage = static_cast<double>(done) * 100.0 / static_cast<double>(total);
    // 2^64 is exactly representable; anything at or above it does not fit.
    constexpr double limit = 18446744073709551616.0;
    if (!(percentage > 0.0))
        return 0;
    if (percentage >= limit)
        return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(percentage);
}

BaseOperationDelegate::BaseOperationDelegate(std::shared_ptr<IArchiveOperationProgress> progressHandler)
    : _state(std::make_shared<State>()), _progressHandler(std::move(progressHandler))
{
    _state->_result = DelegateResult::DelegateResultSuccess;
    _handle = std::make_shared<CancelHandle>(_state);
    RegisterAsCancelable();
    // Asked only after registering: a cancel request either finds this object in the manager or
    // has already raised the receiver's flag, so none falls between the two.
    if (_progressHandler && _progressHandler->IsCancellationRequested())
        Cancel();
}

BaseOperationDelegate::~BaseOperationDelegate()
{
    Dispose();
}

void BaseOperationDelegate::SetItemsCount(uint32_t count)
{
    std::lock_guard lock(_state->_syncObject);
    _state->_multipleFiles = count > 1;
}

DelegateResult BaseOperationDelegate::SetTotal(uint64_t total)
{
    {
        std::lock_guard lock(_state->_syncObject);
        _state->_total = total;
    }
    return GetOperationContinueResult();
}

DelegateResult BaseOperationDelegate::SetDone(uint64_t done)
{
    try {
        bool due = false;
        uint64_t total = 0;
        {
            std::lock_guard lock(_state->_syncObject);
            total = _state->_total;
            // While the total is unknown (0) nothing is computed or reported.
            if (total > 0 && _progressHandler) {
                const uint64_t percentage = ProgressPercentage(done, total);
                if (percentage > _state->_progress) {
                    _state->_progress = percentage;
                    due = true;
                }
            }
        }
        if (due)
            _progressHandler->OnProgressUpdated(total, done);
    } catch (...) {
        // A receiver stops the operation by raising the cancellation exception; anything else it
        // raises is dropped. Nothing reaches the engine.
        if (platform::IsCancellation(std::current_exception()))
            Cancel();
    }
    return GetOperationContinueResult();
}

void BaseOperationDelegate::Cancel()
{
    SetOperationContinueResult(DelegateResult::DelegateResultCancel);
}

void BaseOperationDelegate::Dispose()
{
    UnRegisterAsCancelable();
}

void BaseOperationDelegate::SetOperationContinueResult(DelegateResult result)
{
    std::lock_guard lock(_state->_syncObject);
    // Once cancelled, an operation stays cancelled.
    if (_state->_result != DelegateResult::DelegateResultCancel)
        _state->_result = result;
}

DelegateResult BaseOperationDelegate::GetOperationContinueResult() const
{
    std::lock_guard lock(_state->_syncObject);
    return _state->_result;
}

bool BaseOperationDelegate::MultipleFiles() const
{
    std::lock_guard lock(_state->_syncObject);
    return _state->_multipleFiles;
}

void BaseOperationDelegate::RegisterAsCancelable()
{
    CancelationManager::Instance().RegisterCancelable(_handle);
}

void BaseOperationDelegate::UnRegisterAsCancelable()
{
    if (_handle)
        CancelationManager::Instance().UnRegisterCancelable(_handle.get());
}

} // namespace archive_ops
