#pragma once
// Typed settings properties over the application's local and roaming settings. A settings class
// derives from SettingsOption, may name its own child containers by overriding the two
// container getters, and implements each property as one Get and one Set call with the
// property's name as key. Reads never fail (a missing value, a value of another type or an
// unavailable store give the caller's default) and a failed write is dropped.
#include "platform/appdata/ApplicationData.h"
#include "ui_kit/BindableBase.h"

#include <QVariant>

namespace ui_kit {

class SettingsOption : public INotifyPropertyChanged {
public:
    SettingsOption() = default;

protected:
    // The containers settings are read from and written to, asked anew on every access; the
    // application's root local and roaming containers unless a derived class names its own.
    virtual platform::storage::ApplicationDataContainerPtr LocalSettings();
    virtual platform::storage::ApplicationDataContainerPtr RoamingSettings();

    // The child container `name` of the application's local or roaming settings, created when
    // missing: what a derived class returns from its container getters.
    static platform::storage::ApplicationDataContainerPtr LocalChild(const QString& name);
    static platform::storage::ApplicationDataContainerPtr RoamingChild(const QString& name);

    template <typename T>
    void SetOption(const T& value, const QString& key)
    {
        Set([this] { return LocalSettings(); }, QVariant::fromValue(value), key);
    }
    template <typename T>
    T GetOption(const T& defaultValue, const QString& key)
    {
        return Get<T>([this] { return LocalSettings(); }, defaultValue, key);
    }
    template <typename T>
    void SetRoamingOption(const T& value, const QString& key)
    {
        Set([this] { return RoamingSettings(); }, QVariant::fromValue(value), key);
    }
    template <typename T>
    T GetRoamingOption(const T& defaultValue, const QString& key)
    {
        return Get<T>([this] { return RoamingSettings(); }, defaultValue, key);
    }

    // As BindableBase: store a different value and notify; an equal value changes nothing.
    template <typename T, typename U = T>
    bool SetProperty(T& storage, U&& value, const QString& propertyName = {})
    {
        return detail::SetAndNotify(storage, std::forward<U>(value), propertyName,
                                    [this](const QString& name) { OnPropertyChanged(name); });
    }
    void OnPropertyChanged(const QString& propertyName = {});

private:
    template <typename T, typename Container>
    static T Get(Container container, const T& defaultValue, const QString& key)
    {
        try {
            const auto settings = container();
            if (!settings)
                return defaultValue;
            if (auto value = settings->Values().template TryLookup<T>(key))
                return *value;
        } catch (...) {
        }
        return defaultValue;
    }

    template <typename Container>
    static void Set(Container container, const QVariant& value, const QString& key)
    {
        try {
            if (const auto settings = container())
                settings->Values().Insert(key, value);
        } catch (...) {
        }
    }
};

} // namespace ui_kit
