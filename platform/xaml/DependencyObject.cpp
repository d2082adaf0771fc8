/*
 * Stores property values for objects in layers and tells interested parties when the effective
 * value changes. Properties are registered once in a process-wide list and then identified by
 * address. The setters all go through SetLayer, which converts the value, writes or clears one
 * layer, and compares the effective value before and after; a difference goes to RaiseChanged,
 * which calls the property's own handler, the object's hook, the registered callbacks and, for
 * inheriting properties, the tree below. Type names taken from the C++ runtime let FindFor look a
 * property up by class. The registry is locked, the values of an object are not.
 */
#include "platform/xaml/DependencyObject.h"

#include "platform/foundation/Error.h"

#include <QDebug>
#include <atomic>
#include <cmath>
#include <cxxabi.h>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace platform::xaml {

namespace {

// Marks "no value" by its type alone. The equality makes two variants holding it compare equal.
struct UnsetValueType {
    friend bool operator==(const UnsetValueType&, const UnsetValueType&) { return true; }
};

struct Registry {
    std::mutex mutex;
    // Held by unique_ptr so that a property keeps its address while the vector grows: callers keep
    // the pointers, and objects use them as keys for values and callbacks. Nothing is removed.
    std::vector<std::unique_ptr<DependencyProperty>> properties;
};

// The registry and the caches below are never destroyed: elements still held by static slots
// (the current window, the application object) are released while the program's statics are
// destroyed, and their tear-down reads properties and type names.
Registry& GetRegistry()
{
    static Registry& registry = *new Registry;
    return registry;
}

// Shared by all objects and incremented before use, so the first token is 1 and 0 is never handed
// out.
std::atomic<int64_t> g_nextCallbackToken{0};

} // namespace
} // namespace platform::xaml


namespace platform::xaml {

DependencyProperty::DependencyProperty(QString name, QMetaType type, QString ownerType, PropertyMetadata metadata,
                                       bool attached)
    : _name(std::move(name)), _type(type), _ownerType(std::move(ownerType)), _metadata(std::move(metadata)),
      _attached(attached)
{
}

// Does not look for an earlier registration: the same owner and name registered twice give two
// separate properties, of which Find answers the first. The pointer stays valid for the rest of
// the process.
const DependencyProperty* DependencyProperty::Register(const QString& name, QMetaType type, const QString& ownerType,
                                                       PropertyMetadata metadata)
{
    auto& registry = GetRegistry();
    std::lock_guard lock(registry.mutex);
    registry.properties.push_back(std::unique_ptr<DependencyProperty>(
        new DependencyProperty(name, type, ownerType, std::move(metadata), false)));
    return registry.properties.back().get();
}

// Differs from Register only in the attached flag.
const DependencyProperty* DependencyProperty::RegisterAttached(const QString& name, QMetaType type,
                                                               const QString& ownerType, PropertyMetadata metadata)
{
    auto& registry = GetRegistry();
    std::lock_guard lock(registry.mutex);
    registry.properties.push_back(std::unique_ptr<DependencyProperty>(
        new DependencyProperty(name, type, ownerType, std::move(metadata), true)));
    return registry.properties.back().get();
}

// In ElementTreeProperties.cpp.
void RegisterElementTreeProperties();

const DependencyProperty* DependencyProperty::Find(const QString& ownerType, const QString& name)
{
    // Has to run before the lock is taken: registering locks the same mutex, which is not
    // recursive.
    RegisterElementTreeProperties();
    auto& registry = GetRegistry();
    std::lock_guard lock(registry.mutex);
    // Matches the exact owner name, case included, and does not look at base classes; FindFor does
    // that by asking once for each class.
    for (const auto& p : registry.properties)
        if (p->OwnerType() == ownerType && p->Name() == name)
            return p.get();
    return nullptr;
}

std::vector<const DependencyProperty*> DependencyProperty::InheritingProperties()
{
    auto& registry = GetRegistry();
    std::lock_guard lock(registry.mutex);
    // Asked for on every change of the tree: kept, and rebuilt only when properties were added.
    static std::vector<const DependencyProperty*>& cached = *new std::vector<const DependencyProperty*>;
    static size_t seen = 0;
    // The count is enough to notice a change because properties are only added. With 40 seen and
    // 42 registered the whole list is built again.
    if (seen != registry.properties.size()) {
        cached.clear();
        for (const auto& p : registry.properties)
            if (p->Inherits())
                cached.push_back(p.get());
        seen = registry.properties.size();
    }
    // Returned as a copy, made under the lock, so the caller can walk it while other properties
    // are being registered.
    return cached;
}

// Takes "Width" or the attached form "(Grid.Row)", which is split at the last dot into owner
// "Grid" and name "Row" and looked up directly, with no walk through the object's classes.
// "(Width)" has no dot and is treated like "Width". A blank name or "()" gives null.
const DependencyProperty* DependencyProperty::FindFor(const DependencyObject& object, const QString& name)
{
    QString n = name.trimmed();
    if (n.startsWith(QLatin1Char('(')) && n.endsWith(QLatin1Char(')'))) {
        n = n.mid(1, n.size() - 2).trimmed();
        const qsizetype dot = n.lastIndexOf(QLatin1Char('.'));
        if (dot > 0)
            return Find(n.left(dot).trimmed(), n.mid(dot + 1).trimmed());
    }
    if (n.isEmpty())
        return nullptr;
    // The names run from the object's own class towards its bases, so a property of the nearer
    // class wins over one of the same name further up.
    for (const QString& type : TypeNamesOf(object))
        if (const auto* p = Find(type, n))
            return p;
    return nullptr;
}

const QVariant& DependencyProperty::UnsetValue()
{
    static const QVariant unset = QVariant::fromValue(UnsetValueType{});
    return unset;
}

bool DependencyProperty::IsUnset(const QVariant& value)
{
    // An invalid QVariant is not unset: it is a null value that can be stored in a layer, whereas
    // the unset marker clears the layer.
    return value.metaType() == QMetaType::fromType<UnsetValueType>();
}

// Decides whether a change is worth raising. Two invalid values are equal, and an invalid one
// differs from any valid one.
bool ValuesEqual(const QVariant& a, const QVariant& b)
{
    if (!a.isValid() || !b.isValid())
        return a.isValid() == b.isValid();
    const auto isFloat = [](const QVariant& v) {
        const int id = v.metaType().id();
        return id == QMetaType::Double || id == QMetaType::Float;
    };
    // NaN counts as equal to NaN, unlike in plain C++, or setting NaN again would raise a change
    // each time. A float and a double are compared as doubles, so 0.5f equals 0.5.
    if (isFloat(a) && isFloat(b)) {
        const double x = a.toDouble();
        const double y = b.toDouble();
        return (std::isnan(x) && std::isnan(y)) || x == y;
    }
    if (a.metaType() != b.metaType()) {
        // Enumerations and integers of the same value count as equal; anything else differs.
        if ((a.metaType().flags() & QMetaType::IsEnumeration) || (b.metaType().flags() & QMetaType::IsEnumeration)) {
            bool okA = false, okB = false;
            const qlonglong x = a.toLongLong(&okA);
            const qlonglong y = b.toLongLong(&okB);
            // A value that cannot be read as a number makes the two different.
            return okA && okB && x == y;
        }
        return false;
    }
    return a == b;
}

QVariant DependencyObject::GetValue(const DependencyProperty* property) const
{
    if (!property)
        throw ArgumentNullException(QStringLiteral("property"));
    auto it = _values.find(property);
    // An animated value covers all other layers; without one the answer is the same as
    // GetAnimationBaseValue.
    if (it != _values.end() && it->second.hasAnimated)
        return it->second.animated;
    return ValueBelowAnimation(property);
}

QVariant DependencyObject::GetAnimationBaseValue(const DependencyProperty* property) const
{
    if (!property)
        throw ArgumentNullException(QStringLiteral("property"));
    return ValueBelowAnimation(property);
}

// The first layer set wins: visual state, local, style, default style, then the parent's value,
// then the default. With style 12 and local 14 the answer is 14; a state value of 20 covers it,
// and clearing the state brings 14 back.
QVariant DependencyObject::ValueBelowAnimation(const DependencyProperty* property) const
{
    auto it = _values.find(property);
    if (it != _values.end()) {
        const Entry& e = it->second;
        if (e.hasState)
            return e.state;
        if (e.hasLocal)
            return e.local;
        if (e.hasStyle)
            return e.style;
        if (e.hasDefaultStyle)
            return e.defaultStyle;
    }
    if (property->Inherits()) {
        // Asks the parent for its full effective value, animation included, and the parent may in
        // turn ask its own. Any layer set on this object ends the search before it gets here.
        if (const DependencyObject* parent = InheritanceParent())
            return parent->GetValue(property);
    }
    return property->GetMetadata().DefaultValue;
}

QVariant DependencyObject::ReadLocalValue(const DependencyProperty* property) const
{
    auto it = _values.find(property);
    if (it != _values.end() && it->second.hasLocal)
        return it->second.local;
    // The marker, not the default, tells the caller that no local value exists; a local value that
    // is null comes back as an invalid QVariant.
    return DependencyProperty::UnsetValue();
}

// Counts the animated layer too, and says nothing about inherited or default values.
bool DependencyObject::HasOwnValue(const DependencyProperty* property) const
{
    auto it = _values.find(property);
    return it != _values.end() && !it->second.Empty();
}

// Giving the unset marker here, or to any of the layer setters below, clears that layer, just as
// ClearValue does for the local one.
void DependencyObject::SetValue(const DependencyProperty* property, const QVariant& value)
{
    SetLayer(property, LocalLayer, value);
}

void DependencyObject::ClearValue(const DependencyProperty* property)
{
    SetLayer(property, LocalLayer, DependencyProperty::UnsetValue());
}

void DependencyObject::SetStyleValue(const DependencyProperty* property, const QVariant& value)
{
    SetLayer(property, StyleLayer, value);
}

void DependencyObject::SetVisualStateValue(const DependencyProperty* property, const QVariant& value)
{
    SetLayer(property, StateLayer, value);
}

void DependencyObject::SetDefaultStyleValue(const DependencyProperty* property, const QVariant& value)
{
    SetLayer(property, DefaultStyleLayer, value);
}

void DependencyObject::SetAnimatedValue(const DependencyProperty* property, const QVariant& value)
{
    SetLayer(property, AnimationLayer, value);
}

QVariant DependencyObject::Coerce(const DependencyProperty* property, const QVariant& value) const
{
    const QMetaType type = property->PropertyType();
    // Null values, values already of the right type and properties that accept any type pass
    // unchanged.
    if (!value.isValid() || !type.isValid() || type == DependencyProperty::AnyType() || value.metaType() == type)
        return value;
    // convert() works in place, hence the copy. An int 5 for a double property becomes 5.0; the
    // text "abc" for it fails and throws.
    QVariant converted = value;
    if (!converted.convert(type))
        throw ArgumentException(QStringLiteral("A value of type %1 cannot be given to the property %2.%3 of type %4.")
                                    .arg(QString::fromLatin1(value.metaType().name()), property->OwnerType(),
                                         property->Name(), QString::fromLatin1(type.name())));
    return converted;
}

void DependencyObject::SetLayer(const DependencyProperty* property, Layer layer, const QVariant& value)
{
    if (!property)
        throw ArgumentNullException(QStringLiteral("property"));
    const bool clear = DependencyProperty::IsUnset(value);
    // Conversion comes before anything is written, so a value that is refused leaves the object as
    // it was.
    const QVariant stored = clear ? QVariant() : Coerce(property, value);

    // Must be read before the layer is written, as the old effective value cannot be recovered
    // afterwards.
    const QVariant oldValue = GetValue(property);
    Entry& e = _values[property];
    switch (layer) {
    case LocalLayer:
        e.local = stored;
        e.hasLocal = !clear;
        break;
    case StyleLayer:
        e.style = stored;
        e.hasStyle = !clear;
        break;
    case StateLayer:
        e.state = stored;
        e.hasState = !clear;
        break;
    case DefaultStyleLayer:
        e.defaultStyle = stored;
        e.hasDefaultStyle = !clear;
        break;
    case AnimationLayer:
        e.animated = stored;
        e.hasAnimated = !clear;
        break;
    }
    // Keeps no entry without a layer. `e` refers into the map and must not be used after this.
    if (e.Empty())
        _values.erase(property);
    // Reads through all the layers again, so a covered write stays silent: with an animated 0.5,
    // setting local 0.8 raises nothing, and clearing the animation later raises 0.5 to 0.8. A
    // cleared value may also fall back to the parent's.
    const QVariant newValue = GetValue(property);
    if (!ValuesEqual(oldValue, newValue))
        RaiseChanged({property, oldValue, newValue});
}

// The order is fixed: the property's handler, the object's hook, the callbacks, then the tree
// below. A handler that sets the property again runs a complete nested round first, so the
// remaining steps of the outer round still carry the older args.
void DependencyObject::RaiseChanged(const DependencyPropertyChangedEventArgs& args)
{
    // Keep the object alive while its handlers run: one of them may drop the last reference.
    std::shared_ptr<DependencyObject> keepAlive = weak_from_this().lock();
    if (const auto& changed = args.Property->GetMetadata().Changed)
        changed(*this, args);
    OnDependencyPropertyChanged(args);
    auto it = _callbacks.find(args.Property);
    if (it != _callbacks.end()) {
        // Callbacks may register or unregister others while this runs, which changes the stored
        // list; the loop therefore walks a copy. One added during the round is first called at the
        // next change.
        const std::vector<CallbackEntry> snapshot = it->second;
        for (const auto& entry : snapshot) {
            // A callback removed by an earlier one in this round is skipped.
            auto current = _callbacks.find(args.Property);
            // The entry disappears from the map when its last callback is unregistered, so nothing
            // is left to call.
            if (current == _callbacks.end())
                break;
            bool present = false;
            for (const auto& c : current->second)
                present = present || c.token == entry.token;
            if (present)
                entry.callback(*this, args.Property);
        }
    }
    if (args.Property->Inherits())
        PropagateInheritedChange(args);
}

// For an object whose parent's value changed. A value of its own in any layer hides the parent's,
// so the change stops here and does not reach what lies below; otherwise RaiseChanged passes it
// on.
void DependencyObject::NotifyInheritedChange(const DependencyPropertyChangedEventArgs& args)
{
    if (HasOwnValue(args.Property) || ValuesEqual(args.OldValue, args.NewValue))
        return;
    RaiseChanged(args);
}

void DependencyObject::OnDependencyPropertyChanged(const DependencyPropertyChangedEventArgs&) {}

void DependencyObject::PropagateInheritedChange(const DependencyPropertyChangedEventArgs&) {}

int64_t DependencyObject::RegisterPropertyChangedCallback(const DependencyProperty* property,
                                                          DependencyPropertyChangedCallback callback)
{
    if (!property)
        throw ArgumentNullException(QStringLiteral("property"));
    // Refuses an empty callback at once instead of at the first change.
    if (!callback)
        throw ArgumentNullException(QStringLiteral("callback"));
    const int64_t token = ++g_nextCallbackToken;
    _callbacks[property].push_back({token, std::move(callback)});
    return token;
}

// Needs the property the token was given for. An unknown token, or one already removed, is
// ignored.
void DependencyObject::UnregisterPropertyChangedCallback(const DependencyProperty* property, int64_t token)
{
    auto it = _callbacks.find(property);
    if (it == _callbacks.end())
        return;
    auto& list = it->second;
    std::erase_if(list, [token](const CallbackEntry& e) { return e.token == token; });
    // An empty list is removed whole, which RaiseChanged relies on to end its round early.
    if (list.empty())
        _callbacks.erase(it);
}

// ---- type names ----

namespace {

QString Demangle(const char* mangled)
{
    int status = 0;
    char* readable = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    // A name that cannot be demangled is used as it is.
    QString result = status == 0 && readable ? QString::fromLatin1(readable) : QString::fromLatin1(mangled);
    // The demangler allocates its result with malloc, so it is released with free, which accepts
    // null.
    std::free(readable);
    return result;
}

// Drops the namespaces but keeps template arguments. The last "::" is searched only before the
// first "<", so "a::Box<b::Item>" becomes "Box<b::Item>" and not "Item>".
QString ShortName(const QString& qualified)
{
    const qsizetype template_ = qualified.indexOf(QLatin1Char('<'));
    const QString head = template_ >= 0 ? qualified.left(template_) : qualified;
    const qsizetype colons = head.lastIndexOf(QStringLiteral("::"));
    return colons >= 0 ? qualified.mid(colons + 2) : qualified;
}

// Walks the class and its bases through the C++ ABI's type information (breadth first, so the
// nearest bases come before their own bases).
void CollectBases(const std::type_info& type, std::vector<QString>& names)
{
    std::vector<const std::type_info*> queue{&type};
    // Goes by index because the queue grows inside the loop, which would invalidate iterators. For
    // D with bases B and C, where B derives from R, the order is D, B, C, R.
    for (size_t i = 0; i < queue.size(); ++i) {
        const std::type_info* t = queue[i];
        const QString name = ShortName(Demangle(t->name()));
        // A base reached by several paths is listed once, at its first place.
        if (std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
        // The ABI has one descriptor for a class with a single, public, non-virtual base and
        // another for the other cases with bases; a class matching neither has no bases and ends
        // its branch.
        if (auto* single = dynamic_cast<const abi::__si_class_type_info*>(t)) {
            queue.push_back(single->__base_type);
        } else if (auto* multiple = dynamic_cast<const abi::__vmi_class_type_info*>(t)) {
            for (unsigned b = 0; b < multiple->__base_count; ++b)
                queue.push_back(multiple->__base_info[b].__base_type);
        }
    }
}

} // namespace

QString QualifiedTypeNameOf(const std::type_info& type)
{
    // Demangling costs far more than the lookup; asked for from any thread (page factories).
    static std::mutex& mutex = *new std::mutex;
    static std::unordered_map<std::type_index, QString>& cache = *new std::unordered_map<std::type_index, QString>;
    std::lock_guard lock(mutex);
    auto it = cache.find(std::type_index(type));
    if (it == cache.end())
        it = cache.emplace(std::type_index(type), Demangle(type.name())).first;
    // Returned by value while the lock is held, so the caller keeps nothing that points into the
    // shared cache.
    return it->second;
}

const std::vector<QString>& TypeNamesOf(const DependencyObject& object)
{
    // UI thread only, like every dependency object.
    static std::unordered_map<std::type_index, std::vector<QString>>& cache =
        *new std::unordered_map<std::type_index, std::vector<QString>>;
    // Gives the dynamic type of the object. While a constructor or destructor runs, that is the
    // class being built or torn down, not the final one.
    const std::type_info& type = typeid(object);
    auto it = cache.find(std::type_index(type));
    if (it == cache.end()) {
        std::vector<QString> names;
        CollectBases(type, names);
        it = cache.emplace(std::type_index(type), std::move(names)).first;
    }
    // The reference stays valid, as an unordered_map does not move its elements when it grows and
    // nothing is erased here.
    return it->second;
}

QString TypeNameOf(const DependencyObject& object)
{
    // The list is never empty: CollectBases puts the object's own class in first.
    return TypeNamesOf(object).front();
}

} // namespace platform::xaml
