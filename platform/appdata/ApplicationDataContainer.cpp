/*
 * Reads and changes single nodes of a settings tree that a shared store keeps in memory and saves.
 * Container and values objects are light handles holding shared pointers to the store and a node,
 * so two handles for one node see the same data. Values and children are reached under the store's
 * one mutex, and a change to a node still in the tree calls MarkDirtyLocked before releasing it,
 * which is what gets the change to disk. Deleting a container takes its node out of the tree and
 * marks it, so handles that outlive it can still read.
 */
#include "platform/appdata/ApplicationDataContainer.h"

#include "platform/appdata/SettingsStore.h"
#include "platform/foundation/Error.h"

#include <functional>

namespace platform::storage {

namespace {

constexpr qsizetype MaxNameLength = 255;

// The length is counted in UTF-16 units, so a character outside the basic plane uses two of the
// 255.
void CheckKey(const QString& key, const char* what)
{
    if (key.isEmpty() || key.size() > MaxNameLength)
        throw ArgumentException(QStringLiteral("A settings %1 needs 1 to 255 characters: \"%2\"").arg(QLatin1String(what), key));
}

// Long and unsigned long are the 64-bit integers under another name.
QVariant Normalised(const QVariant& value)
{
    const QMetaType t = value.metaType();
    // Where int64_t is long, a QVariant made from int64_t 5 carries the metatype long, which
    // IsSupported does not accept. It becomes qlonglong 5 here, the type TryLookup<long> compares
    // with.
    if (t == QMetaType::fromType<long>())
        return QVariant::fromValue(static_cast<qlonglong>(value.value<long>()));
    if (t == QMetaType::fromType<unsigned long>())
        return QVariant::fromValue(static_cast<qulonglong>(value.value<unsigned long>()));
    return value;
}

} // namespace

bool ApplicationDataContainerSettings::IsSupported(QMetaType t)
{
    // Types are compared exactly, without conversion. A type added here also needs a branch in
    // EncodeValue and DecodeValue, or its values would be dropped at the next load.
    return t == QMetaType::fromType<bool>() || t == QMetaType::fromType<int>() || t == QMetaType::fromType<uint>() ||
           t == QMetaType::fromType<qlonglong>() || t == QMetaType::fromType<qulonglong>() ||
           t == QMetaType::fromType<float>() || t == QMetaType::fromType<double>() ||
           t == QMetaType::fromType<QString>() || t == QMetaType::fromType<QByteArray>() ||
           t == QMetaType::fromType<TimeSpan>() || t == QMetaType::fromType<QDateTime>();
}

ApplicationDataContainerSettings::ApplicationDataContainerSettings(std::shared_ptr<detail::SettingsStore> store,
                                                                   std::shared_ptr<detail::SettingsNode> node)
    : _store(std::move(store)), _node(std::move(node))
{
}

QVariant ApplicationDataContainerSettings::Lookup(const QString& key) const
{
    std::lock_guard lock(_store->Mutex());
    return _node->values.value(key);
}

bool ApplicationDataContainerSettings::HasKey(const QString& key) const
{
    std::lock_guard lock(_store->Mutex());
    return _node->values.contains(key);
}

void ApplicationDataContainerSettings::Insert(const QString& key, const QVariant& value)
{
    CheckKey(key, "key");
    if (!value.isValid()) {
        // Remove takes the mutex itself and the mutex is not recursive, so this must stay ahead of
        // the lock below.
        Remove(key);
        return;
    }
    const QVariant v = Normalised(value);
    if (!IsSupported(v.metaType()))
        throw ArgumentException(QStringLiteral("Settings cannot store a value of type %1 (key \"%2\").")
                                    .arg(QLatin1String(v.metaType().name()), key));
    // DecodeValue refuses a date that is not valid, so one stored here would be gone after a
    // restart.
    if (v.metaType() == QMetaType::fromType<QDateTime>() && !v.toDateTime().isValid())
        throw ArgumentException(QStringLiteral("Settings cannot store an invalid date (key \"%1\").").arg(key));
    std::lock_guard lock(_store->Mutex());
    // Checked under the same lock as the insert, so DeleteContainer cannot mark the node in
    // between.
    if (_node->deleted)
        throw PlatformError(hresult::E_IllegalMethodCall, QStringLiteral("The settings container was deleted."));
    _node->values.insert(key, v);
    _store->MarkDirtyLocked();
}

bool ApplicationDataContainerSettings::Remove(const QString& key)
{
    std::lock_guard lock(_store->Mutex());
    if (_node->values.remove(key) == 0)
        return false;
    // A deleted node is no longer part of the tree, so its removal works in memory but leaves
    // nothing to save.
    if (!_node->deleted)
        _store->MarkDirtyLocked();
    return true;
}

void ApplicationDataContainerSettings::Clear()
{
    std::lock_guard lock(_store->Mutex());
    if (_node->values.isEmpty())
        return;
    _node->values.clear();
    if (!_node->deleted)
        _store->MarkDirtyLocked();
}

uint32_t ApplicationDataContainerSettings::Size() const
{
    std::lock_guard lock(_store->Mutex());
    return static_cast<uint32_t>(_node->values.size());
}

QStringList ApplicationDataContainerSettings::Keys() const
{
    std::lock_guard lock(_store->Mutex());
    return _node->values.keys();
}

ApplicationDataContainer::ApplicationDataContainer(std::shared_ptr<detail::SettingsStore> store,
                                                   std::shared_ptr<detail::SettingsNode> node)
    : _store(store), _node(node), _values(store, node)
{
}

QString ApplicationDataContainer::Name() const
{
    return _node->name;
}

ApplicationDataLocality ApplicationDataContainer::Locality() const
{
    return _store->Locality();
}

QMap<QString, ApplicationDataContainerPtr> ApplicationDataContainer::Containers() const
{
    std::lock_guard lock(_store->Mutex());
    QMap<QString, ApplicationDataContainerPtr> out;
    // The map is a snapshot and its handles are new on each call, but they point at the live
    // nodes.
    for (auto it = _node->children.cbegin(); it != _node->children.cend(); ++it)
        out.insert(it.key(), std::make_shared<ApplicationDataContainer>(_store, it.value()));
    return out;
}

ApplicationDataContainerPtr ApplicationDataContainer::CreateContainer(const QString& name, ApplicationDataCreateDisposition disposition)
{
    CheckKey(name, "container name");
    std::lock_guard lock(_store->Mutex());
    if (_node->deleted)
        throw PlatformError(hresult::E_IllegalMethodCall, QStringLiteral("The settings container was deleted."));
    auto it = _node->children.find(name);
    // With Always, a child that already exists is simply opened, and nothing is marked dirty.
    if (it == _node->children.end()) {
        if (disposition == ApplicationDataCreateDisposition::Existing)
            throw PlatformError(hresult::FileNotFound, QStringLiteral("There is no settings container \"%1\".").arg(name));
        auto child = std::make_shared<detail::SettingsNode>();
        child->name = name;
        it = _node->children.insert(name, child);
        _store->MarkDirtyLocked();
    }
    return std::make_shared<ApplicationDataContainer>(_store, it.value());
}

void ApplicationDataContainer::DeleteContainer(const QString& name)
{
    std::lock_guard lock(_store->Mutex());
    auto it = _node->children.find(name);
    if (it == _node->children.end())
        return;
    // Objects still held for the removed tree see it as deleted and can no longer write.
    std::function<void(detail::SettingsNode&)> mark = [&](detail::SettingsNode& n) {
        // The whole subtree is marked because a handle to a grandchild holds its own node and
        // would not notice a flag on the parent.
        n.deleted = true;
        for (auto& c : n.children)
            mark(*c);
    };
    mark(*it.value());
    // Erasing comes after marking because it invalidates the iterator. A container created later
    // under the same name gets a fresh node, and old handles stay deleted.
    _node->children.erase(it);
    _store->MarkDirtyLocked();
}

} // namespace platform::storage
