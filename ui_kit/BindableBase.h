#pragma once
// Observable objects: the property-change notification interface and BindableBase, the base of
// view models, list items and settings objects that the user interface binds to.
#include "platform/xaml/data/INotifyPropertyChanged.h"

#include <QString>
#include <cmath>
#include <type_traits>
#include <utility>

namespace ui_kit {

// The element tree's notification interface: bindings subscribe to it.
using PropertyChangedEventArgs = platform::xaml::data::PropertyChangedEventArgs;
using INotifyPropertyChanged = platform::xaml::data::INotifyPropertyChanged;

namespace detail {
// Equality as SetProperty sees it: the type's own ==, with NaN equal to NaN.
template <typename T>
bool SameValue(const T& a, const T& b)
{
    if constexpr (std::is_floating_point_v<T>) {
        if (std::isnan(a) && std::isnan(b))
            return true;
    }
    return a == b;
}

// Stores `value` and notifies through `notify` when it differs from `storage`.
template <typename T, typename U, typename Notify>
bool SetAndNotify(T& storage, U&& value, const QString& propertyName, Notify&& notify)
{
    if (SameValue<T>(storage, static_cast<const T&>(value)))
        return false;
    storage = std::forward<U>(value);
    notify(propertyName);
    return true;
}
} // namespace detail

class BindableBase : public INotifyPropertyChanged {
protected:
    BindableBase() = default;

    // Stores a different value into `storage` and raises PropertyChanged with `propertyName`
    // after the store; an equal value changes nothing. Answers whether it stored.
    template <typename T, typename U = T>
    bool SetProperty(T& storage, U&& value, const QString& propertyName = {})
    {
        return detail::SetAndNotify(storage, std::forward<U>(value), propertyName,
                                    [this](const QString& name) { OnPropertyChanged(name); });
    }

    // Raises PropertyChanged for one property, also for a computed one that depends on others.
    void OnPropertyChanged(const QString& propertyName = {})
    {
        if (!PropertyChanged.HasHandlers())
            return;
        const PropertyChangedEventArgs args(propertyName);
        PropertyChanged.Raise(static_cast<INotifyPropertyChanged*>(this), args);
    }
};

} // namespace ui_kit
