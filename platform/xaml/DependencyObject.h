#pragma once
// Dependency properties: values kept per object in layers (visual state over local over style over
// inherited over default), change callbacks with old and new value, and per-object change
// subscriptions by 64-bit token. UI thread only.
#include "platform/xaml/Inspectable.h"

#include <QMetaType>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <functional>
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

    // The marker value "no value": SetValue with it clears the local value; ReadLocalValue answers it.
    static const QVariant& UnsetValue();
    static bool IsUnset(const QVariant& value);

    // A registered property by owner type and name, or null.
    static const DependencyProperty* Find(const QString& ownerType, const QString& name);
    // Every registered property whose value is inherited down the tree.
    static std::vector<const DependencyProperty*> InheritingProperties();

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

    // Value layers used by styles and visual states; UnsetValue clears the layer.
    void SetStyleValue(const DependencyProperty* property, const QVariant& value);
    void SetVisualStateValue(const DependencyProperty* property, const QVariant& value);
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
    enum Layer { LocalLayer, StyleLayer, StateLayer };
    struct Entry {
        QVariant local;
        QVariant style;
        QVariant state;
        bool hasLocal = false;
        bool hasStyle = false;
        bool hasState = false;
    };
    struct CallbackEntry {
        int64_t token;
        DependencyPropertyChangedCallback callback;
    };

    void SetLayer(const DependencyProperty* property, Layer layer, const QVariant& value);
    QVariant Coerce(const DependencyProperty* property, const QVariant& value) const;
    void RaiseChanged(const DependencyPropertyChangedEventArgs& args);

    std::map<const DependencyProperty*, Entry> _values;
    std::map<const DependencyProperty*, std::vector<CallbackEntry>> _callbacks;
};

using DependencyObjectPtr = std::shared_ptr<DependencyObject>;

} // namespace platform::xaml
