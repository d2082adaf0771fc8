#pragma once
// Cooperative cancellation in the .NET manner.
//
// A CancellationTokenSource hands out tokens and cancels them all at once. A token asks
// whether cancellation was requested, throws OperationCanceledException on request, and calls
// registered callbacks when cancelled. A default-constructed token (CancellationToken::None())
// comes from no source and never cancels.
//
// Callbacks run on the thread that calls Cancel, newest first, outside any lock; a callback
// registered after the cancel runs at once on the registering thread. Disposing a registration
// (or destroying it) removes its callback; when that callback is running on another thread at
// that moment, Dispose waits for it to finish, so the callback never outlives what it uses.
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace platform::threading {

namespace detail {
struct CancellationState;
}

class CancellationTokenRegistration {
public:
    CancellationTokenRegistration() = default;
    CancellationTokenRegistration(std::shared_ptr<detail::CancellationState> state, uint64_t id) noexcept
        : _state(std::move(state)), _id(id)
    {
    }
    CancellationTokenRegistration(CancellationTokenRegistration&& other) noexcept;
    CancellationTokenRegistration& operator=(CancellationTokenRegistration&& other) noexcept;
    CancellationTokenRegistration(const CancellationTokenRegistration&) = delete;
    CancellationTokenRegistration& operator=(const CancellationTokenRegistration&) = delete;
    ~CancellationTokenRegistration() { Dispose(); }

    // Removes the callback; answers whether it was still registered (false when it already ran
    // or was removed).
    bool Dispose() noexcept;

private:
    std::shared_ptr<detail::CancellationState> _state;
    uint64_t _id = 0;
};

class CancellationToken {
public:
    CancellationToken() = default;
    static CancellationToken None() { return {}; }

    bool CanBeCanceled() const noexcept { return static_cast<bool>(_state); }
    bool IsCancellationRequested() const noexcept;
    // Throws OperationCanceledException when cancellation was requested.
    void ThrowIfCancellationRequested() const;

    // Calls `callback` when the token is cancelled (at once when it already is). Keep the
    // registration for as long as the callback should stay registered.
    [[nodiscard]] CancellationTokenRegistration Register(std::function<void()> callback) const;

    friend bool operator==(const CancellationToken& a, const CancellationToken& b) noexcept
    {
        return a._state == b._state;
    }

private:
    friend class CancellationTokenSource;
    explicit CancellationToken(std::shared_ptr<detail::CancellationState> state) : _state(std::move(state)) {}
    std::shared_ptr<detail::CancellationState> _state;
};

class CancellationTokenSource {
public:
    CancellationTokenSource();
    // A source cancelled as soon as any of `tokens` is cancelled (or already cancelled).
    static CancellationTokenSource CreateLinkedTokenSource(const std::vector<CancellationToken>& tokens);

    CancellationToken Token() const { return CancellationToken(_state); }
    bool IsCancellationRequested() const noexcept;

    // Requests cancellation and runs the registered callbacks. Every callback runs even when
    // one throws; the first exception is rethrown afterwards. A second Cancel does nothing.
    void Cancel() const;

private:
    std::shared_ptr<detail::CancellationState> _state;
    std::shared_ptr<std::vector<CancellationTokenRegistration>> _links;
};

} // namespace platform::threading
