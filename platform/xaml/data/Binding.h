#pragma once
// Bindings built in code: a source property (by name, from an object that raises PropertyChanged)
// to a dependency property, one-way or two-way, through an optional converter. A failing
// converter or source is logged and the target keeps its value (or takes the fallback).
#include "platform/foundation/Event.h"
#include "platform/xaml/DependencyObject.h"
#include "platform/xaml/data/INotifyPropertyChanged.h"

#include <QMetaType>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>

namespace platform::xaml::data {

enum class BindingMode { OneWay = 1, OneTime = 2, TwoWay = 3 };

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

    // The source object; when empty, the target's DataContext is the source (and a change of the
    // DataContext rebinds).
    QVariant Source() const { return _source; }
    void Source(const QVariant& source) { _source = source; _hasSource = true; }
    void Source(const InspectablePtr& source) { Source(Box(source)); }
    // The source property's name; empty binds the source itself.
    const QString& Path() const { return _path; }
    void Path(QString path) { _path = std::move(path); }
    BindingMode Mode() const { return _mode; }
    void Mode(BindingMode mode) { _mode = mode; }
    std::shared_ptr<IValueConverter> Converter() const { return _converter; }
    void Converter(std::shared_ptr<IValueConverter> converter) { _converter = std::move(converter); }
    const QVariant& ConverterParameter() const { return _parameter; }
    void ConverterParameter(QVariant parameter) { _parameter = std::move(parameter); }
    const QString& ConverterLanguage() const { return _language; }
    void ConverterLanguage(QString language) { _language = std::move(language); }
    // The value the target takes when the source value cannot be had or converted (none: keep).
    const QVariant& FallbackValue() const { return _fallback; }
    void FallbackValue(QVariant value) { _fallback = std::move(value); }

    // Accessors for sources that do not implement ICustomPropertyProvider.
    void SourceAccessors(Getter getter, Setter setter = {}) { _getter = std::move(getter); _setter = std::move(setter); }
    const Getter& SourceGetter() const { return _getter; }
    const Setter& SourceSetter() const { return _setter; }
    bool HasExplicitSource() const { return _hasSource; }

private:
    QVariant _source;
    bool _hasSource = false;
    QString _path;
    BindingMode _mode = BindingMode::OneWay;
    std::shared_ptr<IValueConverter> _converter;
    QVariant _parameter;
    QString _language;
    QVariant _fallback;
    Getter _getter;
    Setter _setter;
};

class BindingExpression : public std::enable_shared_from_this<BindingExpression> {
public:
    ~BindingExpression();
    // Reads the source and writes the target.
    void UpdateTarget();
    // Writes the target's value back to the source (two-way bindings).
    void UpdateSource();
    const Binding& ParentBinding() const { return *_binding; }
    // Number of source reads or writes that failed (converter, accessor or conversion errors).
    int ErrorCount() const { return _errors; }

private:
    friend class BindingOperations;
    BindingExpression() = default;
    void Attach();
    void SubscribeSource();
    void UnsubscribeSource();
    void OnTargetChanged();
    InspectablePtr SourceObject() const;
    void Report(const char* what, const QString& detail);

    std::shared_ptr<Binding> _binding;
    std::weak_ptr<DependencyObject> _target;
    const DependencyProperty* _property = nullptr;
    QVariant _currentSource;
    std::weak_ptr<INotifyPropertyChanged> _notifier;
    EventToken _notifyToken;
    int64_t _targetToken = 0;
    int64_t _dataContextToken = 0;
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
