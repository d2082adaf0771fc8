#pragma once
// Dependency properties: values kept per object in layers (animation over visual state over local
// over style over default style over inherited over default), change callbacks with old and new
// value, and per-object change subscriptions by 64-bit token. UI thread only.
//
// New properties register through the typed helpers:
//   static const DP<double> kSpeed{"Speed", "Ticker", 1.0, [](Ticker& t, double old, double now) {...}};
//   kSpeed.Get(obj), kSpeed.Set(obj, 2.0), kSpeed.Property()
// or DependencyProperty::Register<double>("Speed", "Ticker", 1.0) for a bare property.
#include "platform/xaml/Inspectable.h"

#include <QMetaType>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <typeinfo>
#include <map>
#include <memory>
#include <vector>

namespace platform::xaml {

class DependencyObject;
class DependencyProperty;

struct DependencyPropertyChangedEventArgs {
    const DependencyProperty* Property = nullptr;
    QVariant OldValue;
    QVariant NewValue;
};

using PropertyChangedCallback = std::function<void(DependencyObject&, const DependencyPropertyChangedEventArgs&)>;
using DependencyPropertyChangedCallback = std::function<void(DependencyObject& sender, const DependencyProperty* property)>;

// What a change of the property means to the layout; set by the element tree's own properties.
namespace PropertyOptions {
inline constexpr unsigned None = 0;
inline constexpr unsigned AffectsMeasure = 1;
inline constexpr unsigned AffectsArrange = 2;
inline constexpr unsigned AffectsParentMeasure = 4;
inline constexpr unsigned Inherits = 8;
inline constexpr unsigned AffectsRender = 16;
} // namespace PropertyOptions

struct PropertyMetadata {
    QVariant DefaultValue;
    PropertyChangedCallback Changed;
    unsigned Options = PropertyOptions::None;

    PropertyMetadata() = default;
    PropertyMetadata(QVariant defaultValue, PropertyChangedCallback changed = {}, unsigned options = PropertyOptions::None)
        : DefaultValue(std::move(defaultValue)), Changed(std::move(changed)), Options(options)
    {
    }
};

class DependencyProperty {
public:
    // Properties whose type is this accept any value (the "object" properties: Tag, Content...).
    static QMetaType AnyType() { return QMetaType::fromType<QVariant>(); }

    static const DependencyProperty* Register(const QString& name, QMetaType type, const QString& ownerType,
                                              PropertyMetadata metadata = {});
    static const DependencyProperty* RegisterAttached(const QString& name, QMetaType type, const QString& ownerType,
                                                      PropertyMetadata metadata = {});
    // Typed forms: the property's type is T (shared objects and QVariant are "object" properties);
    // `changed` gets the old and the new value as T.
    template <typename T>
    static const DependencyProperty* Register(const QString& name, const QString& ownerType, T defaultValue = T{},
                                              std::function<void(DependencyObject&, const T&, const T&)> changed = {},
                                              unsigned options = 0);
    template <typename T>
    static const DependencyProperty* RegisterAttached(const QString& name, const QString& ownerType,
                                                      T defaultValue = T{},
                                                      std::function<void(DependencyObject&, const T&, const T&)> changed = {},
                                                      unsigned options = 0);

    // The marker value "no value": SetValue with it clears the local value; ReadLocalValue answers it.
    static const QVariant& UnsetValue();
    static bool IsUnset(const QVariant& value);

    // A registered property by owner type and name, or null.
    static const DependencyProperty* Find(const QString& ownerType, const QString& name);
    // Every registered property whose value is inherited down the tree.
    static std::vector<const DependencyProperty*> InheritingProperties();
    // The property `name` as `object` has it: "(Owner.Name)" names the owner; a plain name is
    // looked up along the object's class and its bases (most derived first). Null when none.
    static const DependencyProperty* FindFor(const DependencyObject& object, const QString& name);

    const QString& Name() const { return _name; }
    const QString& OwnerType() const { return _ownerType; }
    QMetaType PropertyType() const { return _type; }
    bool IsAttached() const { return _attached; }
    const PropertyMetadata& GetMetadata() const { return _metadata; }
    bool Inherits() const { return (_metadata.Options & PropertyOptions::Inherits) != 0; }

    DependencyProperty(const DependencyProperty&) = delete;
    DependencyProperty& operator=(const DependencyProperty&) = delete;

private:
    DependencyProperty(QString name, QMetaType type, QString ownerType, PropertyMetadata metadata, bool attached);

    QString _name;
    QMetaType _type;
    QString _ownerType;
    PropertyMetadata _metadata;
    bool _attached;
};

// Equality used to decide whether a value changed: NaN equals NaN, empty equals empty.
bool ValuesEqual(const QVariant& a, const QVariant& b);

class DependencyObject : public virtual IInspectable, public std::enable_shared_from_this<DependencyObject> {
public:
    DependencyObject() = default;
    ~DependencyObject() override = default;
    DependencyObject(const DependencyObject&) = delete;
    DependencyObject& operator=(const DependencyObject&) = delete;

    // The effective value.
    QVariant GetValue(const DependencyProperty* property) const;
    // Sets the local value (UnsetValue clears it). A value of another type is converted to the
    // property's type; one that cannot be converted raises ArgumentException.
    void SetValue(const DependencyProperty* property, const QVariant& value);
    void ClearValue(const DependencyProperty* property);
    // The local value, or UnsetValue.
    QVariant ReadLocalValue(const DependencyProperty* property) const;

    int64_t RegisterPropertyChangedCallback(const DependencyProperty* property, DependencyPropertyChangedCallback callback);
    void UnregisterPropertyChangedCallback(const DependencyProperty* property, int64_t token);

    template <typename T>
    T GetValueAs(const DependencyProperty* property) const
    {
        return GetValue(property).template value<T>();
    }

    // Value layers used by styles, default styles, visual states and animations; UnsetValue
    // clears the layer.
    void SetStyleValue(const DependencyProperty* property, const QVariant& value);
    void SetDefaultStyleValue(const DependencyProperty* property, const QVariant& value);
    void SetVisualStateValue(const DependencyProperty* property, const QVariant& value);
    void SetAnimatedValue(const DependencyProperty* property, const QVariant& value);
    void ClearAnimatedValue(const DependencyProperty* property) { SetAnimatedValue(property, DependencyProperty::UnsetValue()); }
    // The effective value without the animation layer (what an animation starts from or returns to).
    QVariant GetAnimationBaseValue(const DependencyProperty* property) const;
    // True when any layer of this object holds a value (so it does not inherit).
    bool HasOwnValue(const DependencyProperty* property) const;

protected:
    // The object inherited values come from (the visual parent for elements).
    virtual DependencyObject* InheritanceParent() const { return nullptr; }
    // Runs after every change of an effective value, before the registered callbacks.
    virtual void OnDependencyPropertyChanged(const DependencyPropertyChangedEventArgs& args);
    // Passes a change of an inherited value on to the objects that inherit from this one.
    virtual void PropagateInheritedChange(const DependencyPropertyChangedEventArgs& args);

    // Raises the change notifications of an inherited value that changed because the inheritance
    // parent changed (not because this object's own layers changed).
    void NotifyInheritedChange(const DependencyPropertyChangedEventArgs& args);

private:
    enum Layer { LocalLayer, StyleLayer, StateLayer, DefaultStyleLayer, AnimationLayer };
    struct Entry {
        QVariant local;
        QVariant style;
        QVariant state;
        QVariant defaultStyle;
        QVariant animated;
        bool hasLocal = false;
        bool hasStyle = false;
        bool hasState = false;
        bool hasDefaultStyle = false;
        bool hasAnimated = false;
        bool Empty() const { return !hasLocal && !hasStyle && !hasState && !hasDefaultStyle && !hasAnimated; }
    };
    struct CallbackEntry {
        int64_t token;
        DependencyPropertyChangedCallback callback;
    };

    void SetLayer(const DependencyProperty* property, Layer layer, const QVariant& value);
    QVariant ValueBelowAnimation(const DependencyProperty* property) const;
    QVariant Coerce(const DependencyProperty* property, const QVariant& value) const;
    void RaiseChanged(const DependencyPropertyChangedEventArgs& args);

    std::map<const DependencyProperty*, Entry> _values;
    std::map<const DependencyProperty*, std::vector<CallbackEntry>> _callbacks;
};

using DependencyObjectPtr = std::shared_ptr<DependencyObject>;

namespace dp_detail {

// How a C++ type travels in a property: shared objects are boxed, QVariant is any value, the
// rest is stored as itself.
template <typename T>
struct PropertyValueTraits {
    static QMetaType Type() { return QMetaType::fromType<T>(); }
    static QVariant ToVariant(const T& v) { return QVariant::fromValue(v); }
    static T FromVariant(const QVariant& v) { return v.template value<T>(); }
};
template <>
struct PropertyValueTraits<QVariant> {
    static QMetaType Type() { return DependencyProperty::AnyType(); }
    static QVariant ToVariant(const QVariant& v) { return v; }
    static QVariant FromVariant(const QVariant& v) { return v; }
};
template <typename U>
struct PropertyValueTraits<std::shared_ptr<U>> {
    static QMetaType Type() { return DependencyProperty::AnyType(); }
    static QVariant ToVariant(const std::shared_ptr<U>& v) { return Box(v); }
    static std::shared_ptr<U> FromVariant(const QVariant& v) { return Unbox<U>(v); }
};

template <typename T>
PropertyMetadata TypedMetadata(T defaultValue, std::function<void(DependencyObject&, const T&, const T&)> changed,
                               unsigned options)
{
    PropertyChangedCallback callback;
    if (changed)
        callback = [changed = std::move(changed)](DependencyObject& d, const DependencyPropertyChangedEventArgs& e) {
            changed(d, PropertyValueTraits<T>::FromVariant(e.OldValue), PropertyValueTraits<T>::FromVariant(e.NewValue));
        };
    return PropertyMetadata(PropertyValueTraits<T>::ToVariant(defaultValue), std::move(callback), options);
}

} // namespace dp_detail

template <typename T>
const DependencyProperty* DependencyProperty::Register(const QString& name, const QString& ownerType, T defaultValue,
                                                       std::function<void(DependencyObject&, const T&, const T&)> changed,
                                                       unsigned options)
{
    return Register(name, dp_detail::PropertyValueTraits<T>::Type(), ownerType,
                    dp_detail::TypedMetadata<T>(std::move(defaultValue), std::move(changed), options));
}

template <typename T>
const DependencyProperty* DependencyProperty::RegisterAttached(
    const QString& name, const QString& ownerType, T defaultValue,
    std::function<void(DependencyObject&, const T&, const T&)> changed, unsigned options)
{
    return RegisterAttached(name, dp_detail::PropertyValueTraits<T>::Type(), ownerType,
                            dp_detail::TypedMetadata<T>(std::move(defaultValue), std::move(changed), options));
}

// A registered property with typed access. `Owner` is the class the change callback is given
// (DependencyObject when the callback needs no more).
template <typename T, typename Owner = DependencyObject>
class DP {
public:
    using Changed = std::function<void(Owner&, const T& oldValue, const T& newValue)>;

    DP(const char* name, const char* ownerType, T defaultValue = T{}, Changed changed = {}, unsigned options = 0)
        : _property(DependencyProperty::Register<T>(
              QString::fromLatin1(name), QString::fromLatin1(ownerType), std::move(defaultValue), Wrap(std::move(changed)),
              options))
    {
    }

    const DependencyProperty* Property() const { return _property; }
    operator const DependencyProperty*() const { return _property; }
    T Get(const DependencyObject& object) const
    {
        return dp_detail::PropertyValueTraits<T>::FromVariant(object.GetValue(_property));
    }
    void Set(DependencyObject& object, const T& value) const
    {
        object.SetValue(_property, dp_detail::PropertyValueTraits<T>::ToVariant(value));
    }
    void Clear(DependencyObject& object) const { object.ClearValue(_property); }

private:
    static std::function<void(DependencyObject&, const T&, const T&)> Wrap(Changed changed)
    {
        if (!changed)
            return {};
        return [changed = std::move(changed)](DependencyObject& d, const T& o, const T& n) {
            if (auto* owner = dynamic_cast<Owner*>(&d))
                changed(*owner, o, n);
        };
    }

    const DependencyProperty* _property;
};

// The class names of `object`'s type and its bases, most derived first, without namespaces
// ("Button", "ContentControl", "Control", ...).
const std::vector<QString>& TypeNamesOf(const DependencyObject& object);
// The class name of `object`'s own type, without namespaces.
QString TypeNameOf(const DependencyObject& object);
// The class name with its namespaces ("platform::xaml::controls::Button").
QString QualifiedTypeNameOf(const std::type_info& type);

} // namespace platform::xaml
