#pragma once
// Event<Args...>: a list of handlers with add and remove by token, raised on a snapshot so a
// handler may add or remove handlers (its own included) while the event runs. Safe to use from
// several threads; handlers run on the raising thread, in the order they were added.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

struct EventToken {
    int64_t value = 0;
    explicit operator bool() const noexcept { return value != 0; }
    friend bool operator==(EventToken a, EventToken b) noexcept { return a.value == b.value; }
};

namespace detail {
inline int64_t NextEventToken() noexcept
{
    static std::atomic<int64_t> next{0};
    return ++next;
}
} // namespace detail

template <typename... Args>
class Event {
public:
    using Handler = std::function<void(Args...)>;

    Event() = default;
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    // Adds a handler; the token removes it again.
    EventToken operator()(Handler handler) { return Add(std::move(handler)); }
    // Removes the handler of `token`; an unknown token is ignored.
    void operator()(EventToken token) { Remove(token); }

    EventToken Add(Handler handler)
    {
        if (!handler)
            return {};
        EventToken token{detail::NextEventToken()};
        auto entry = std::make_shared<Entry>(token, std::move(handler));
        std::lock_guard lock(_mutex);
        auto list = std::make_shared<List>(_handlers ? *_handlers : List{});
        list->push_back(std::move(entry));
        _handlers = std::move(list);
        return token;
    }

    void Remove(EventToken token)
    {
        std::lock_guard lock(_mutex);
        if (!_handlers)
            return;
        auto list = std::make_shared<List>();
        list->reserve(_handlers->size());
        for (const auto& e : *_handlers) {
            if (e->token == token)
                e->removed = true;
            else
                list->push_back(e);
        }
        _handlers = std::move(list);
    }

    // Calls every handler present when the raise began, unless it was removed meanwhile.
    template <typename... CallArgs>
    void Raise(CallArgs&&... args) const
    {
        std::shared_ptr<const List> snapshot;
        {
            std::lock_guard lock(_mutex);
            snapshot = _handlers;
        }
        if (!snapshot)
            return;
        for (const auto& e : *snapshot) {
            if (!e->removed)
                e->handler(args...);
        }
    }

    bool HasHandlers() const
    {
        std::lock_guard lock(_mutex);
        return _handlers && !_handlers->empty();
    }

    void Clear()
    {
        std::lock_guard lock(_mutex);
        if (_handlers)
            for (const auto& e : *_handlers)
                e->removed = true;
        _handlers.reset();
    }

private:
    struct Entry {
        EventToken token;
        Handler handler;
        std::atomic<bool> removed{false};
        Entry(EventToken t, Handler h) : token(t), handler(std::move(h)) {}
    };
    using List = std::vector<std::shared_ptr<Entry>>;

    mutable std::mutex _mutex;
    std::shared_ptr<const List> _handlers;
};

} // namespace platform
