#pragma once
// A fixed-capacity, thread-safe key-value cache that forgets the least recently used entry when
// a new key arrives at a full cache. A successful lookup makes an entry recent; adding a key that
// is cached already refreshes it and keeps its old value.
#include "platform/foundation/Error.h"

#include <QHashFunctions>
#include <algorithm>
#include <cstdint>
#include <list>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace ui_kit {

// std::hash where the key type has one, Qt's qHash otherwise (QString and friends).
struct LRUKeyHash {
    template <typename K>
    size_t operator()(const K& key) const noexcept
    {
        if constexpr (requires { std::hash<K>{}(key); })
            return std::hash<K>{}(key);
        else
            return static_cast<size_t>(qHash(key));
    }
};

template <typename K, typename V, typename Hash = LRUKeyHash>
class LRUCache {
public:
    // `capacity` must be at least 1.
    // The map starts with room for the whole capacity, up to a bound, so a large capacity does
    // not allocate memory for entries that may never come.
    explicit LRUCache(int32_t capacity)
        : _capacity(CheckedCapacity(capacity)), _values(static_cast<size_t>(std::min<int32_t>(_capacity, 1024)))
    {
    }

    LRUCache(const LRUCache&) = delete;
    LRUCache& operator=(const LRUCache&) = delete;

    void Add(const K& key, const V& value)
    {
        std::lock_guard lock(_mutex);
        if (TouchLocked(key))
            return;
        if (static_cast<int64_t>(_values.size()) >= _capacity) {
            _values.erase(_lruList.back().first);
            _lruList.pop_back();
        }
        _lruList.emplace_front(key, value);
        _values.emplace(key, _lruList.begin());
    }

    // On success `value` receives the cached value and the entry becomes the most recent;
    // otherwise `value` is reset to V{} and nothing changes.
    bool TryToGet(const K& key, V& value)
    {
        std::lock_guard lock(_mutex);
        if (!TouchLocked(key)) {
            value = V{};
            return false;
        }
        value = _lruList.front().second;
        return true;
    }

    void Remove(const K& key)
    {
        std::lock_guard lock(_mutex);
        auto it = _values.find(key);
        if (it == _values.end())
            return;
        _lruList.erase(it->second);
        _values.erase(it);
    }

    void Clear()
    {
        std::lock_guard lock(_mutex);
        _lruList.clear();
        _values.clear();
    }

    int32_t Capacity() const noexcept { return _capacity; }
    int32_t Count() const
    {
        std::lock_guard lock(_mutex);
        return static_cast<int32_t>(_values.size());
    }

private:
    static int32_t CheckedCapacity(int32_t capacity)
    {
        if (capacity < 1)
            throw platform::ArgumentOutOfRangeException(QStringLiteral("capacity"));
        return capacity;
    }

    // Moves the entry of `key` to the front; false when it is not cached.
    bool TouchLocked(const K& key)
    {
        auto it = _values.find(key);
        if (it == _values.end())
            return false;
        _lruList.splice(_lruList.begin(), _lruList, it->second);
        return true;
    }

    using Node = std::pair<K, V>;
    const int32_t _capacity;
    std::unordered_map<K, typename std::list<Node>::iterator, Hash> _values;
    std::list<Node> _lruList;
    mutable std::mutex _mutex;
};

} // namespace ui_kit
