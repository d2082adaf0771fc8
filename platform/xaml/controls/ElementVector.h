/*
 * Keeps shared pointers to elements in order and calls one handler after each change, so the owner
 * need not watch the list. Inserting and replacing reject null, so stored entries are non-null.
 * Append goes through InsertAt and Remove through RemoveAt, and the handler runs when the vector
 * already has its new state.
 */
#pragma once
// A typed, ordered list of elements owned by a control (a menu's items, a command bar's
// commands) that tells its owner about every change.
#include "platform/foundation/Error.h"

#include <QString>
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace platform::xaml::controls {

template <typename T>
class ElementVector {
public:
    using Ptr = std::shared_ptr<T>;
    using ChangedHandler = std::function<void()>;

    size_t Size() const { return _items.size(); }
    bool Empty() const { return _items.empty(); }
    Ptr GetAt(size_t index) const
    {
        if (index >= _items.size())
            throw ArgumentOutOfRangeException(QStringLiteral("index"));
        return _items[index];
    }
    void Append(Ptr item) { InsertAt(_items.size(), std::move(item)); }
    void InsertAt(size_t index, Ptr item)
    {
        // An index equal to the size is valid and appends: with 3 items, 3 works and 4 throws.
        if (index > _items.size())
            throw ArgumentOutOfRangeException(QStringLiteral("index"));
        if (!item)
            throw ArgumentException(QStringLiteral("item"));
        _items.insert(_items.begin() + ptrdiff_t(index), std::move(item));
        Notify();
    }
    void SetAt(size_t index, Ptr item)
    {
        if (index >= _items.size())
            throw ArgumentOutOfRangeException(QStringLiteral("index"));
        if (!item)
            throw ArgumentException(QStringLiteral("item"));
        _items[index] = std::move(item);
        Notify();
    }
    void RemoveAt(size_t index)
    {
        if (index >= _items.size())
            throw ArgumentOutOfRangeException(QStringLiteral("index"));
        _items.erase(_items.begin() + ptrdiff_t(index));
        Notify();
    }
    bool Remove(const Ptr& item)
    {
        // Compares pointers, so the first entry for this element goes and a second one stays. An
        // element that is not in the list gives false and no notification.
        const int i = IndexOf(item);
        if (i < 0)
            return false;
        RemoveAt(size_t(i));
        return true;
    }
    void Clear()
    {
        // Clearing an empty list changes nothing, so the handler is not called.
        if (_items.empty())
            return;
        _items.clear();
        Notify();
    }
    // Index of `item`, or -1.
    int IndexOf(const Ptr& item) const
    {
        const auto it = std::find(_items.begin(), _items.end(), item);
        return it == _items.end() ? -1 : int(it - _items.begin());
    }
    // This is the live storage, not a copy: inserting or removing invalidates iterators taken from
    // it.
    const std::vector<Ptr>& ToVector() const { return _items; }
    auto begin() const { return _items.begin(); }
    auto end() const { return _items.end(); }

    // Called after every change (the owner relays out).
    void OnChanged(ChangedHandler handler) { _changed = std::move(handler); }

private:
    void Notify()
    {
        if (_changed)
            _changed();
    }
    std::vector<Ptr> _items;
    ChangedHandler _changed;
};

} // namespace platform::xaml::controls
