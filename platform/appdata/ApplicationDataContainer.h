#pragma once
// Settings containers: typed values by key and nested named containers, kept in memory and
// persisted by their store (see ApplicationData). Values are QVariants whose exact type is kept
// through a restart, so a reader can tell a value of another type from the one it expects.
#include "platform/foundation/TimeSpan.h"

#include <QMap>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <optional>
#include <type_traits>

namespace platform::storage {

enum class ApplicationDataLocality { Local = 0, Roaming = 1, Temporary = 2, LocalCache = 3 };
enum class ApplicationDataCreateDisposition { Always = 0, Existing = 1 };

namespace detail {
class SettingsStore;
struct SettingsNode;
} // namespace detail

class ApplicationDataContainer;
using ApplicationDataContainerPtr = std::shared_ptr<ApplicationDataContainer>;

// The `Values` of a container. Accepted types: bool, int32, uint32, int64, uint64, float,
// double, QString, QByteArray, TimeSpan and DateTime (QDateTime). Storing an invalid QVariant
// removes the key, as does Remove.
class ApplicationDataContainerSettings {
public:
    ApplicationDataContainerSettings(std::shared_ptr<detail::SettingsStore> store, std::shared_ptr<detail::SettingsNode> node);

    // The stored value, an invalid QVariant when there is none.
    QVariant Lookup(const QString& key) const;
    // The stored value when it is exactly of type T; none when missing or of another type.
    // int64_t and uint64_t (long on this platform) read the stored 64-bit integers.
    template <typename T>
    std::optional<T> TryLookup(const QString& key) const
    {
        using Stored = std::conditional_t<std::is_same_v<T, long>, qlonglong,
                                          std::conditional_t<std::is_same_v<T, unsigned long>, qulonglong, T>>;
        const QVariant v = Lookup(key);
        if (v.metaType() != QMetaType::fromType<Stored>())
            return std::nullopt;
        return static_cast<T>(v.value<Stored>());
    }
    bool HasKey(const QString& key) const;
    // Replaces any earlier value. An unsupported type raises an ArgumentException.
    void Insert(const QString& key, const QVariant& value);
    bool Remove(const QString& key);
    void Clear();
    uint32_t Size() const;
    QStringList Keys() const;

    // Whether the type can be stored.
    static bool IsSupported(QMetaType type);

private:
    std::shared_ptr<detail::SettingsStore> _store;
    std::shared_ptr<detail::SettingsNode> _node;
};

class ApplicationDataContainer {
public:
    ApplicationDataContainer(std::shared_ptr<detail::SettingsStore> store, std::shared_ptr<detail::SettingsNode> node);

    QString Name() const;
    ApplicationDataLocality Locality() const;
    ApplicationDataContainerSettings& Values() { return _values; }
    const ApplicationDataContainerSettings& Values() const { return _values; }
    // The child containers by name.
    QMap<QString, ApplicationDataContainerPtr> Containers() const;
    // The child container `name`; Always creates it when missing, Existing raises FileNotFound.
    ApplicationDataContainerPtr CreateContainer(const QString& name,
                                                ApplicationDataCreateDisposition disposition = ApplicationDataCreateDisposition::Always);
    // Removes the child container with everything in it; a missing one is no error.
    void DeleteContainer(const QString& name);

private:
    std::shared_ptr<detail::SettingsStore> _store;
    std::shared_ptr<detail::SettingsNode> _node;
    ApplicationDataContainerSettings _values;
};

} // namespace platform::storage
