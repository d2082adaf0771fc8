/*
 * Keeps a source's cancelled flag and callbacks in one mutex-guarded state, shared by the source,
 * its tokens and their registrations. Register files a callback under a rising id and Dispose
 * takes it out by that id. Cancel sets the flag, then drains the map, holding the lock to take
 * each callback but not to call it, so a callback may itself register or dispose. A linked source
 * has a state of its own, cancelled through a callback registered with each given token.
 */
#include "platform/threading/CancellationToken.h"

#include "platform/foundation/Error.h"

#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::threading {

namespace detail {
// Ids start at 1, so 0 can mean "no registration" and, in executingId, "nothing running";
// executingThread counts only while executingId is not 0.
struct CancellationState {
    std::mutex mutex;
    std::condition_variable callbackDone;
    bool canceled = false;
    uint64_t nextId = 0;
    std::map<uint64_t, std::function<void()>> callbacks;
    uint64_t executingId = 0;
    std::thread::id executingThread;
};
} // namespace detail

CancellationTokenRegistration::CancellationTokenRegistration(CancellationTokenRegistration&& other) noexcept
    : _state(std::move(other._state)), _id(other._id)
{
    other._id = 0;
}

CancellationTokenRegistration& CancellationTokenRegistration::operator=(CancellationTokenRegistration&& other) noexcept
{
    if (this != &other) {
        // The registration held so far must go first, or its callback would stay in the map with
        // no handle left to remove it.
        Dispose();
        _state = std::move(other._state);
        _id = other._id;
        other._id = 0;
    }
    return *this;
}

bool CancellationTokenRegistration::Dispose() noexcept
{
    auto state = std::move(_state);
    uint64_t id = _id;
    _id = 0;
    if (!state || id == 0)
        return false;
    std::unique_lock lock(state->mutex);
    // Cancel erases an entry under this same lock before calling it, so a successful erase means
    // the callback will not run. A callback disposing its own registration skips the wait below,
    // which could never end on its own thread.
    if (state->callbacks.erase(id) > 0)
        return true;
    // Running right now on another thread: wait until it has returned.
    if (state->executingId == id && state->executingThread != std::this_thread::get_id())
        state->callbackDone.wait(lock, [&] { return state->executingId != id; });
    return false;
}

bool CancellationToken::IsCancellationRequested() const noexcept
{
    if (!_state)
        return false;
    std::lock_guard lock(_state->mutex);
    return _state->canceled;
}

void CancellationToken::ThrowIfCancellationRequested() const
{
    if (IsCancellationRequested())
        throw OperationCanceledException();
}

CancellationTokenRegistration CancellationToken::Register(std::function<void()> callback) const
{
    if (!_state || !callback)
        return {};
    {
        // Checking the flag and inserting under one lock leaves no gap: the callback is either in
        // the map before Cancel drains it or sees the flag and runs below.
        std::lock_guard lock(_state->mutex);
        if (!_state->canceled) {
            uint64_t id = ++_state->nextId;
            _state->callbacks.emplace(id, std::move(callback));
            return CancellationTokenRegistration(_state, id);
        }
    }
    callback();
    return {};
}

CancellationTokenSource::CancellationTokenSource() : _state(std::make_shared<detail::CancellationState>()) {}

CancellationTokenSource CancellationTokenSource::CreateLinkedTokenSource(const std::vector<CancellationToken>& tokens)
{
    CancellationTokenSource linked;
    // Registrations cannot be copied, so copies of the linked source share this list; the links
    // are removed when the last copy goes.
    linked._links = std::make_shared<std::vector<CancellationTokenRegistration>>();
    // The callbacks hold the linked state weakly: a dropped linked source is not kept alive.
    std::weak_ptr<detail::CancellationState> weak = linked._state;
    auto cancel = [weak] {
        if (auto state = weak.lock()) {
            CancellationTokenSource source;
            source._state = std::move(state);
            source.Cancel();
        }
    };
    // A token that is already cancelled runs the callback inside Register, so the linked source
    // comes back cancelled.
    for (const auto& token : tokens)
        linked._links->push_back(token.Register(cancel));
    return linked;
}

bool CancellationTokenSource::IsCancellationRequested() const noexcept
{
    std::lock_guard lock(_state->mutex);
    return _state->canceled;
}

void CancellationTokenSource::Cancel() const
{
    auto& state = *_state;
    {
        std::lock_guard lock(state.mutex);
        if (state.canceled)
            return;
        state.canceled = true;
    }
    std::exception_ptr first;
    for (;;) {
        // Declared inside the loop so that the callback and its captures are destroyed before the
        // next round reports it finished.
        std::function<void()> callback;
        {
            std::lock_guard lock(state.mutex);
            // Each round first marks the previous callback as finished and wakes any waiting
            // Dispose. With ids 1, 2 and 3 the calls go 3, 2, 1, and a fourth round only does this
            // marking before it leaves.
            state.executingId = 0;
            state.callbackDone.notify_all();
            if (state.callbacks.empty())
                break;
            auto last = std::prev(state.callbacks.end());
            state.executingId = last->first;
            state.executingThread = std::this_thread::get_id();
            callback = std::move(last->second);
            state.callbacks.erase(last);
        }
        try {
            callback();
        } catch (...) {
            if (!first)
                first = std::current_exception();
        }
    }
    if (first)
        std::rethrow_exception(first);
}

} // namespace platform::threading
