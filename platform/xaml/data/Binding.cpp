#include "platform/xaml/data/Binding.h"

#include "platform/foundation/Error.h"
#include "platform/xaml/FrameworkElement.h"

#include <QDebug>
#include <map>

namespace platform::xaml::data {

namespace {

class BindingSet : public IInspectable {
public:
    std::map<const DependencyProperty*, std::shared_ptr<BindingExpression>> expressions;
};

const DependencyProperty* BindingsProperty()
{
    static const auto* p = DependencyProperty::RegisterAttached(QStringLiteral("Bindings"), DependencyProperty::AnyType(),
                                                                QStringLiteral("BindingOperations"));
    return p;
}

std::shared_ptr<BindingSet> SetOf(const DependencyObjectPtr& target, bool create)
{
    auto set = Unbox<BindingSet>(target->GetValue(BindingsProperty()));
    if (!set && create) {
        set = std::make_shared<BindingSet>();
        target->SetValue(BindingsProperty(), Box(set));
    }
    return set;
}

} // namespace

BindingExpression::~BindingExpression()
{
    UnsubscribeSource();
    if (auto target = _target.lock()) {
        if (_targetToken)
            target->UnregisterPropertyChangedCallback(_property, _targetToken);
        if (_dataContextToken)
            target->UnregisterPropertyChangedCallback(FrameworkElement::DataContextProperty(), _dataContextToken);
    }
}

void BindingExpression::Report(const char* what, const QString& detail)
{
    ++_errors;
    qWarning("binding of %s to \"%s\": %s failed: %s", _property ? qPrintable(_property->Name()) : "?",
             qPrintable(_binding->Path()), what, qPrintable(detail));
}

InspectablePtr BindingExpression::SourceObject() const
{
    return HoldsObject(_currentSource) ? _currentSource.value<InspectablePtr>() : nullptr;
}

void BindingExpression::Attach()
{
    auto target = _target.lock();
    if (!target)
        return;
    std::weak_ptr<BindingExpression> weak = weak_from_this();
    if (!_binding->HasExplicitSource() && dynamic_cast<FrameworkElement*>(target.get())) {
        _dataContextToken = target->RegisterPropertyChangedCallback(
            FrameworkElement::DataContextProperty(), [weak](DependencyObject&, const DependencyProperty*) {
                if (auto self = weak.lock()) {
                    self->SubscribeSource();
                    self->UpdateTarget();
                }
            });
    }
    if (_binding->Mode() == BindingMode::TwoWay)
        _targetToken = target->RegisterPropertyChangedCallback(_property, [weak](DependencyObject&, const DependencyProperty*) {
            if (auto self = weak.lock())
                self->OnTargetChanged();
        });
    SubscribeSource();
    UpdateTarget();
}

void BindingExpression::UnsubscribeSource()
{
    if (auto notifier = _notifier.lock())
        notifier->PropertyChanged(_notifyToken);
    _notifier.reset();
    _notifyToken = {};
}

void BindingExpression::SubscribeSource()
{
    UnsubscribeSource();
    auto target = _target.lock();
    if (_binding->HasExplicitSource())
        _currentSource = _binding->Source();
    else if (target)
        _currentSource = target->GetValue(FrameworkElement::DataContextProperty());
    else
        _currentSource = {};
    if (_binding->Mode() == BindingMode::OneTime)
        return;
    auto notifier = std::dynamic_pointer_cast<INotifyPropertyChanged>(SourceObject());
    if (!notifier)
        return;
    std::weak_ptr<BindingExpression> weak = weak_from_this();
    _notifier = notifier;
    _notifyToken = notifier->PropertyChanged([weak](INotifyPropertyChanged*, const PropertyChangedEventArgs& e) {
        auto self = weak.lock();
        if (!self)
            return;
        if (e.PropertyName().isEmpty() || e.PropertyName() == self->_binding->Path())
            self->UpdateTarget();
    });
}

void BindingExpression::UpdateTarget()
{
    auto target = _target.lock();
    if (!target || _updating)
        return;
    _updating = true;
    QVariant value;
    bool ok = true;
    try {
        const QString& path = _binding->Path();
        if (_binding->SourceGetter()) {
            value = _binding->SourceGetter()(SourceObject());
        } else if (path.isEmpty()) {
            value = _currentSource;
        } else if (auto provider = std::dynamic_pointer_cast<ICustomPropertyProvider>(SourceObject())) {
            value = provider->GetPropertyValue(path);
        } else {
            ok = false;
        }
        if (ok && _binding->Converter())
            value = _binding->Converter()->Convert(value, _property->PropertyType(), _binding->ConverterParameter(),
                                                   _binding->ConverterLanguage());
    } catch (const std::exception& e) {
        Report("reading the source", QString::fromUtf8(e.what()));
        ok = false;
    } catch (...) {
        Report("reading the source", QStringLiteral("unknown error"));
        ok = false;
    }
    if (!ok && _binding->FallbackValue().isValid()) {
        value = _binding->FallbackValue();
        ok = true;
    }
    if (ok) {
        try {
            // A converter answering UnsetValue gives the target its own value back.
            if (DependencyProperty::IsUnset(value))
                target->ClearValue(_property);
            else
                target->SetValue(_property, value);
        } catch (const std::exception& e) {
            Report("setting the target", QString::fromUtf8(e.what()));
        }
    }
    _updating = false;
}

void BindingExpression::OnTargetChanged()
{
    if (_updating)
        return;
    UpdateSource();
}

void BindingExpression::UpdateSource()
{
    auto target = _target.lock();
    if (!target || _updating)
        return;
    _updating = true;
    try {
        QVariant value = target->GetValue(_property);
        if (_binding->Converter())
            value = _binding->Converter()->ConvertBack(value, QMetaType::fromType<QVariant>(),
                                                       _binding->ConverterParameter(), _binding->ConverterLanguage());
        if (_binding->SourceSetter()) {
            _binding->SourceSetter()(SourceObject(), value);
        } else if (auto provider = std::dynamic_pointer_cast<ICustomPropertyProvider>(SourceObject())) {
            if (!provider->SetPropertyValue(_binding->Path(), value))
                Report("writing the source", QStringLiteral("the property cannot be written"));
        }
    } catch (const std::exception& e) {
        Report("writing the source", QString::fromUtf8(e.what()));
    } catch (...) {
        Report("writing the source", QStringLiteral("unknown error"));
    }
    _updating = false;
}

std::shared_ptr<BindingExpression> BindingOperations::SetBinding(const DependencyObjectPtr& target,
                                                                 const DependencyProperty* property,
                                                                 const std::shared_ptr<Binding>& binding)
{
    if (!target || !property || !binding)
        throw ArgumentNullException(!target ? QStringLiteral("target") : !property ? QStringLiteral("property")
                                                                                    : QStringLiteral("binding"));
    auto set = SetOf(target, true);
    set->expressions.erase(property);
    auto expression = std::shared_ptr<BindingExpression>(new BindingExpression());
    expression->_binding = binding;
    expression->_target = target;
    expression->_property = property;
    set->expressions[property] = expression;
    expression->Attach();
    return expression;
}

std::shared_ptr<BindingExpression> BindingOperations::GetBindingExpression(const DependencyObjectPtr& target,
                                                                           const DependencyProperty* property)
{
    if (!target)
        return nullptr;
    auto set = SetOf(target, false);
    if (!set)
        return nullptr;
    auto it = set->expressions.find(property);
    return it == set->expressions.end() ? nullptr : it->second;
}

void BindingOperations::ClearBinding(const DependencyObjectPtr& target, const DependencyProperty* property)
{
    if (!target)
        return;
    if (auto set = SetOf(target, false))
        set->expressions.erase(property);
}

} // namespace platform::xaml::data
