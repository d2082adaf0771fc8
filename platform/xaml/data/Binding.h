#pragma once
// Bindings built in code: a property path ("A.B.C"; "(Owner.Name)" names an attached or owner
// property) read from a source (the target's DataContext, an explicit Source object, an element
// found by ElementName, or the target itself) into a dependency property, one-time, one-way or
// two-way, through an optional converter. Each step of the path is followed: an intermediate
// object that changes (PropertyChanged of an INotifyPropertyChanged, or a dependency property
// change) makes the binding walk the path again. A failing converter, path or conversion is
// logged and counted, never thrown; the target keeps its value or takes FallbackValue.
#include "platform/foundation/Event.h"
#include "platform/xaml/DependencyObject.h"
#include "platform/xaml/data/INotifyPropertyChanged.h"

#include <QMetaType>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

namespace platform::xaml::data {

enum class BindingMode { OneWay = 1, OneTime = 2, TwoWay = 3 };

// When a two-way binding writes the target's value back: Default is PropertyChanged, except for
// a TextBox's Text, which writes when the box loses focus; Explicit only on UpdateSource().
enum class UpdateSourceTrigger { Default = 0, PropertyChanged = 1, Explicit = 2, LostFocus = 3 };

enum class RelativeSourceMode { None = 0, TemplatedParent = 1, Self = 2 };

struct RelativeSource {
    RelativeSourceMode Mode = RelativeSourceMode::None;
};

class IValueConverter : public virtual IInspectable {
public:
    virtual QVariant Convert(const QVariant& value, QMetaType targetType, const QVariant& parameter,
                             const QString& language) = 0;
    virtual QVariant ConvertBack(const QVariant& value, QMetaType targetType, const QVariant& parameter,
                                 const QString& language) = 0;
};

class Binding : public virtual IInspectable {
public:
    using Getter = std::function<QVariant(const InspectablePtr& source)>;
    using Setter = std::function<void(const InspectablePtr& source, const QVariant& value)>;

    // The source object; when no Source, ElementName or RelativeSource is given, the target's
    // DataContext is the source (and a change of the DataContext rebinds).
    QVariant Source() const { return _source; }
    void Source(const QVariant& source) { _source = source; _hasSource = true; }
    void Source(const InspectablePtr& source) { Source(Box(source)); }
    // The source is the element of this name, looked up from the target outwards (the nearest
    // enclosing element that has a descendant of that name), once the target is in its tree.
    const QString& ElementName() const { return _elementName; }
    void ElementName(QString name) { _elementName = std::move(name); }
    // Self: the target itself is the source; TemplatedParent: the control whose own tree holds the
    // target (none for elements in a control's content or a user control's).
    data::RelativeSource RelativeSource() const { return _relative; }
    void RelativeSource(data::RelativeSource relative) { _relative = relative; }
    // The property path; empty binds the source itself.
    const QString& Path() const { return _path; }
    void Path(QString path) { _path = std::move(path); }
    BindingMode Mode() const { return _mode; }
    void Mode(BindingMode mode) { _mode = mode; }
    data::UpdateSourceTrigger UpdateSourceTrigger() const { return _trigger; }
    void UpdateSourceTrigger(data::UpdateSourceTrigger trigger) { _trigger = trigger; }
    std::shared_ptr<IValueConverter> Converter() const { return _converter; }
    void Converter(std::shared_ptr<IValueConverter> converter) { _converter = std::move(converter); }
    const QVariant& ConverterParameter() const { return _parameter; }
    void ConverterParameter(QVariant parameter) { _parameter = std::move(parameter); }
    const QString& ConverterLanguage() const { return _language; }
    void ConverterLanguage(QString language) { _language = std::move(language); }
    // The value the target takes when the path cannot be followed or the value not converted
    // (none: a failure keeps the target's value, a path through a null object gives the
    // property's default).
    const QVariant& FallbackValue() const { return _fallback; }
    void FallbackValue(QVariant value) { _fallback = std::move(value); }
    // The value the target takes when the source value is null (the converter is not called).
    const QVariant& TargetNullValue() const { return _targetNull; }
    void TargetNullValue(QVariant value) { _targetNull = std::move(value); }

    // Accessors for sources that have neither dependency properties nor ICustomPropertyProvider:
    // they read and write the whole path from the source object, and a PropertyChanged named as
    // the path (or unnamed) updates.
    void SourceAccessors(Getter getter, Setter setter = {}) { _getter = std::move(getter); _setter = std::move(setter); }
    const Getter& SourceGetter() const { return _getter; }
    const Setter& SourceSetter() const { return _setter; }
    bool HasExplicitSource() const { return _hasSource; }

private:
    QVariant _source;
    bool _hasSource = false;
    QString _elementName;
    data::RelativeSource _relative;
    QString _path;
    BindingMode _mode = BindingMode::OneWay;
    data::UpdateSourceTrigger _trigger = data::UpdateSourceTrigger::Default;
    std::shared_ptr<IValueConverter> _converter;
    QVariant _parameter;
    QString _language;
    QVariant _fallback;
    QVariant _targetNull;
    Getter _getter;
    Setter _setter;
};

// The steps of a property path: "A.B" gives A and B; "(Owner.Name).X" gives "(Owner.Name)" and X.
std::vector<QString> SplitPropertyPath(const QString& path);

class BindingExpression : public std::enable_shared_from_this<BindingExpression> {
public:
    ~BindingExpression();
    // Reads the source and writes the target.
    void UpdateTarget();
    // Writes the target's value back to the source (two-way bindings).
    void UpdateSource();
    const Binding& ParentBinding() const { return *_binding; }
    // Number of source reads or writes that failed (converter, path, accessor or conversion errors).
    int ErrorCount() const { return _errors; }

private:
    friend class BindingOperations;
    BindingExpression() = default;

    // One followed step of the path: the object read from and its change subscription.
    struct Step {
        std::weak_ptr<IInspectable> object;
        std::weak_ptr<INotifyPropertyChanged> notifier;
        EventToken notifyToken;
        std::weak_ptr<DependencyObject> owner;
        const DependencyProperty* property = nullptr;
        int64_t propertyToken = 0;
        QString name;
    };
    enum class Outcome { Value, NullOnTheWay, Failed };

    void Attach();
    void Detach();
    void FindSource();
    void Unsubscribe();
    // Walks the path from the source, subscribing each step; fills _value.
    Outcome Walk(QString& failure);
    void OnSourceChanged();
    void OnTargetChanged();
    data::UpdateSourceTrigger EffectiveTrigger() const;
    InspectablePtr RootObject() const;
    void Report(const char* what, const QString& detail);

    std::shared_ptr<Binding> _binding;
    std::weak_ptr<DependencyObject> _target;
    const DependencyProperty* _property = nullptr;
    // The source: a value (DataContext, Source) or, for ElementName and Self, an object held weakly.
    QVariant _currentSource;
    std::weak_ptr<IInspectable> _weakSource;
    bool _weakSourceSet = false;
    std::vector<Step> _steps;
    QVariant _value;
    int64_t _targetToken = 0;
    int64_t _dataContextToken = 0;
    EventToken _lostFocusToken;
    EventToken _loadedToken;
    bool _updating = false;
    int _errors = 0;
};

class BindingOperations {
public:
    // Binds `property` of `target` and updates it at once; replaces an earlier binding of it.
    static std::shared_ptr<BindingExpression> SetBinding(const DependencyObjectPtr& target,
                                                         const DependencyProperty* property,
                                                         const std::shared_ptr<Binding>& binding);
    static std::shared_ptr<BindingExpression> GetBindingExpression(const DependencyObjectPtr& target,
                                                                   const DependencyProperty* property);
    static void ClearBinding(const DependencyObjectPtr& target, const DependencyProperty* property);
};

} // namespace platform::xaml::data
