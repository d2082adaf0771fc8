#pragma once
// A set of named objects that several parties share: one fills it, another reads what it found.
// UI thread only.
#include "platform/xaml/Inspectable.h"

#include <QString>
#include <map>
#include <memory>

namespace platform::foundation::collections {

class PropertySet final : public IInspectable {
public:
    // Adds or replaces; answers whether the key was there before.
    bool Insert(const QString& key, InspectablePtr value)
    {
        const bool had = _values.contains(key);
        _values[key] = std::move(value);
        return had;
    }
    bool HasKey(const QString& key) const { return _values.contains(key); }
    // The value under `key`, none when there is no such key.
    InspectablePtr Lookup(const QString& key) const
    {
        const auto it = _values.find(key);
        return it == _values.end() ? nullptr : it->second;
    }
    void Remove(const QString& key) { _values.erase(key); }
    void Clear() { _values.clear(); }
    size_t Size() const { return _values.size(); }

private:
    std::map<QString, InspectablePtr> _values;
};

using PropertySetPtr = std::shared_ptr<PropertySet>;

} // namespace platform::foundation::collections
