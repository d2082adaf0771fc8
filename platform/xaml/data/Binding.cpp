#include "platform/xaml/data/Binding.h"

#include "platform/foundation/Error.h"
#include "platform/xaml/FrameworkElement.h"
#include "platform/xaml/controls/Button.h"
#include "platform/xaml/controls/Control.h"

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

bool IsNullValue(const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return true;
    return HoldsObject(v) && !v.value<InspectablePtr>();
}

QString TypeOf(const InspectablePtr& object)
{
    if (auto* d = dynamic_cast<const DependencyObject*>(object.get()))
        return TypeNameOf(*d);
    return QualifiedTypeNameOf(typeid(*object));
}

// The control whose own tree holds `element`: the nearest control above it, passing over the
// controls whose content the element is in (an element inside a presenter's content belongs to
// the content, not to the control showing it). Content of a UserControl has none.
DependencyObjectPtr TemplatedParentOf(DependencyObject* target)
{
    auto* element = dynamic_cast<UIElement*>(target);
    const auto parentOf = [](UIElement* e) { return e->LogicalParentOverride() ? e->LogicalParentOverride() : e->VisualParent(); };
    bool inContent = false;
    for (UIElement *previous = element, *e = element ? parentOf(element) : nullptr; e; previous = e, e = parentOf(e)) {
        if (auto* presenter = dynamic_cast<controls::ContentPresenter*>(e); presenter && presenter->ContentElement().get() == previous) {
            inContent = true;
            continue;
        }
        if (auto* user = dynamic_cast<controls::UserControl*>(e); user && user->Content().get() == previous)
            return nullptr;
        auto* control = dynamic_cast<controls::Control*>(e);
        if (!control)
            continue;
        auto* content = dynamic_cast<controls::ContentControl*>(e);
        if (inContent || (content && content->ContentElement().get() == previous)) {
            inContent = false;
            continue;
        }
        return std::static_pointer_cast<DependencyObject>(control->SharedFromThis());
    }
    return nullptr;
}

} // namespace

std::vector<QString> SplitPropertyPath(const QString& path)
{
    std::vector<QString> steps;
    QString current;
    int depth = 0;
    for (const QChar c : path) {
        if (c == QLatin1Char('('))
            ++depth;
        else if (c == QLatin1Char(')'))
            depth = std::max(0, depth - 1);
        if (c == QLatin1Char('.') && depth == 0) {
            if (!current.trimmed().isEmpty())
                steps.push_back(current.trimmed());
            current.clear();
            continue;
        }
        current += c;
    }
    if (!current.trimmed().isEmpty())
        steps.push_back(current.trimmed());
    return steps;
}

BindingExpression::~BindingExpression()
{
    Detach();
}

void BindingExpression::Detach()
{
    Unsubscribe();
    auto target = _target.lock();
    if (!target)
        return;
    if (_targetToken)
        target->UnregisterPropertyChangedCallback(_property, _targetToken);
    if (_dataContextToken)
        target->UnregisterPropertyChangedCallback(FrameworkElement::DataContextProperty(), _dataContextToken);
    if (_lostFocusToken)
        if (auto* control = dynamic_cast<controls::Control*>(target.get()))
            control->LostFocus(_lostFocusToken);
    if (_loadedToken)
        if (auto* element = dynamic_cast<FrameworkElement*>(target.get()))
            element->Loaded(_loadedToken);
    _targetToken = _dataContextToken = 0;
    _lostFocusToken = _loadedToken = {};
}

void BindingExpression::Report(const char* what, const QString& detail)
{
    ++_errors;
    qWarning("binding of %s to \"%s\": %s failed: %s", _property ? qPrintable(_property->Name()) : "?",
             qPrintable(_binding->Path()), what, qPrintable(detail));
}

InspectablePtr BindingExpression::RootObject() const
{
    if (_weakSourceSet)
        return _weakSource.lock();
    return HoldsObject(_currentSource) ? _currentSource.value<InspectablePtr>() : nullptr;
}

data::UpdateSourceTrigger BindingExpression::EffectiveTrigger() const
{
    const auto trigger = _binding->UpdateSourceTrigger();
    if (trigger != data::UpdateSourceTrigger::Default)
        return trigger;
    auto target = _target.lock();
    if (target && _property == controls::TextBox::TextProperty() && dynamic_cast<controls::TextBox*>(target.get()))
        return data::UpdateSourceTrigger::LostFocus;
    return data::UpdateSourceTrigger::PropertyChanged;
}

void BindingExpression::Attach()
{
    auto target = _target.lock();
    if (!target)
        return;
    std::weak_ptr<BindingExpression> weak = weak_from_this();
    const bool fromDataContext = !_binding->HasExplicitSource() && _binding->ElementName().isEmpty() &&
                                 _binding->RelativeSource().Mode == RelativeSourceMode::None;
    auto* element = dynamic_cast<FrameworkElement*>(target.get());
    if (fromDataContext && element) {
        _dataContextToken = target->RegisterPropertyChangedCallback(
            FrameworkElement::DataContextProperty(), [weak](DependencyObject&, const DependencyProperty*) {
                if (auto self = weak.lock()) {
                    self->FindSource();
                    self->UpdateTarget();
                }
            });
    }
    if ((!_binding->ElementName().isEmpty() || _binding->RelativeSource().Mode == RelativeSourceMode::TemplatedParent) &&
        element) {
        // The named element or the templated parent may join the tree later than the binding is made.
        _loadedToken = element->Loaded([weak](const InspectablePtr&, const RoutedEventArgs&) {
            if (auto self = weak.lock(); self && !self->_weakSource.lock()) {
                self->FindSource();
                self->UpdateTarget();
            }
        });
    }
    if (_binding->Mode() == BindingMode::TwoWay) {
        const auto trigger = EffectiveTrigger();
        if (trigger == data::UpdateSourceTrigger::PropertyChanged)
            _targetToken = target->RegisterPropertyChangedCallback(_property, [weak](DependencyObject&, const DependencyProperty*) {
                if (auto self = weak.lock())
                    self->OnTargetChanged();
            });
        else if (trigger == data::UpdateSourceTrigger::LostFocus)
            if (auto* control = dynamic_cast<controls::Control*>(target.get()))
                _lostFocusToken = control->LostFocus([weak](const InspectablePtr&, const RoutedEventArgs&) {
                    if (auto self = weak.lock())
                        self->UpdateSource();
                });
    }
    FindSource();
    UpdateTarget();
}

void BindingExpression::FindSource()
{
    auto target = _target.lock();
    _currentSource = {};
    _weakSource.reset();
    _weakSourceSet = false;
    if (_binding->HasExplicitSource()) {
        _currentSource = _binding->Source();
        return;
    }
    if (_binding->RelativeSource().Mode == RelativeSourceMode::Self) {
        _weakSource = target;
        _weakSourceSet = true;
        return;
    }
    if (_binding->RelativeSource().Mode == RelativeSourceMode::TemplatedParent) {
        _weakSource = TemplatedParentOf(target.get());
        _weakSourceSet = true;
        return;
    }
    if (!_binding->ElementName().isEmpty()) {
        _weakSourceSet = true;
        // The nearest enclosing element holding one of that name: names inside an item's
        // template win over the same names further out.
        for (UIElement* e = dynamic_cast<UIElement*>(target.get()); e;
             e = e->LogicalParentOverride() ? e->LogicalParentOverride() : e->VisualParent()) {
            if (auto* fe = dynamic_cast<FrameworkElement*>(e))
                if (auto found = fe->FindName(_binding->ElementName())) {
                    _weakSource = std::static_pointer_cast<IInspectable>(std::static_pointer_cast<DependencyObject>(found));
                    return;
                }
        }
        return;
    }
    if (target && dynamic_cast<FrameworkElement*>(target.get()))
        _currentSource = target->GetValue(FrameworkElement::DataContextProperty());
}

void BindingExpression::Unsubscribe()
{
    for (Step& step : _steps) {
        if (auto notifier = step.notifier.lock(); notifier && step.notifyToken)
            notifier->PropertyChanged(step.notifyToken);
        if (auto owner = step.owner.lock(); owner && step.propertyToken)
            owner->UnregisterPropertyChangedCallback(step.property, step.propertyToken);
    }
    _steps.clear();
}

BindingExpression::Outcome BindingExpression::Walk(QString& failure)
{
    Unsubscribe();
    _value = {};
    const bool follow = _binding->Mode() != BindingMode::OneTime;
    std::weak_ptr<BindingExpression> weak = weak_from_this();
    const auto subscribeNotifier = [&](Step& step, const InspectablePtr& object, const QString& name) {
        auto notifier = std::dynamic_pointer_cast<INotifyPropertyChanged>(object);
        if (!follow || !notifier)
            return;
        step.notifier = notifier;
        step.notifyToken = notifier->PropertyChanged([weak, name](INotifyPropertyChanged*, const PropertyChangedEventArgs& e) {
            if (e.PropertyName().isEmpty() || e.PropertyName() == name)
                if (auto self = weak.lock())
                    self->OnSourceChanged();
        });
    };

    if (_binding->SourceGetter()) {
        const InspectablePtr root = RootObject();
        Step step;
        step.object = root;
        subscribeNotifier(step, root, _binding->Path());
        _steps.push_back(std::move(step));
        _value = _binding->SourceGetter()(root);
        return Outcome::Value;
    }

    QVariant current = _weakSourceSet ? Box(_weakSource.lock()) : _currentSource;
    for (const QString& name : SplitPropertyPath(_binding->Path())) {
        if (IsNullValue(current))
            return Outcome::NullOnTheWay;
        if (!HoldsObject(current)) {
            failure = QStringLiteral("a %1 value has no property \"%2\"")
                          .arg(QString::fromLatin1(current.metaType().name()), name);
            return Outcome::Failed;
        }
        const InspectablePtr object = current.value<InspectablePtr>();
        Step step;
        step.object = object;
        step.name = name;
        auto dependency = std::dynamic_pointer_cast<DependencyObject>(object);
        const DependencyProperty* property = dependency ? DependencyProperty::FindFor(*dependency, name) : nullptr;
        if (property) {
            step.owner = dependency;
            step.property = property;
            if (follow)
                step.propertyToken = dependency->RegisterPropertyChangedCallback(
                    property, [weak](DependencyObject&, const DependencyProperty*) {
                        if (auto self = weak.lock())
                            self->OnSourceChanged();
                    });
            current = dependency->GetValue(property);
        } else if (auto provider = std::dynamic_pointer_cast<ICustomPropertyProvider>(object)) {
            subscribeNotifier(step, object, name);
            current = provider->GetPropertyValue(name);
        } else {
            failure = QStringLiteral("%1 has no property \"%2\"").arg(TypeOf(object), name);
            _steps.push_back(std::move(step));
            return Outcome::Failed;
        }
        _steps.push_back(std::move(step));
    }
    _value = current;
    return Outcome::Value;
}

void BindingExpression::OnSourceChanged()
{
    if (_updating)
        return;
    UpdateTarget();
}

void BindingExpression::UpdateTarget()
{
    auto target = _target.lock();
    if (!target || _updating)
        return;
    _updating = true;
    if (_weakSourceSet && _binding->RelativeSource().Mode != RelativeSourceMode::Self && !_weakSource.lock())
        FindSource();
    QVariant value;
    bool set = false;
    QString failure;
    Outcome outcome = Outcome::Failed;
    try {
        outcome = Walk(failure);
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    switch (outcome) {
    case Outcome::Value:
        if (IsNullValue(_value) && _binding->TargetNullValue().isValid()) {
            value = _binding->TargetNullValue();
            set = true;
        } else if (_binding->Converter()) {
            try {
                value = _binding->Converter()->Convert(_value, _property->PropertyType(), _binding->ConverterParameter(),
                                                       _binding->ConverterLanguage());
                set = true;
            } catch (const std::exception& e) {
                Report("converting the source value", QString::fromUtf8(e.what()));
            } catch (...) {
                Report("converting the source value", QStringLiteral("unknown error"));
            }
        } else {
            value = _value;
            set = true;
        }
        break;
    case Outcome::NullOnTheWay:
        // Not an error: a path through an object that is not there yet.
        value = _binding->FallbackValue().isValid() ? _binding->FallbackValue() : _property->GetMetadata().DefaultValue;
        set = true;
        break;
    case Outcome::Failed:
        Report("reading the source", failure);
        break;
    }
    if (!set && _binding->FallbackValue().isValid()) {
        value = _binding->FallbackValue();
        set = true;
    }
    if (set) {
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
        if (_binding->SourceGetter() || _binding->SourceSetter()) {
            if (_binding->Converter())
                value = _binding->Converter()->ConvertBack(value, DependencyProperty::AnyType(),
                                                           _binding->ConverterParameter(), _binding->ConverterLanguage());
            if (_binding->SourceSetter())
                _binding->SourceSetter()(RootObject(), value);
            else
                Report("writing the source", QStringLiteral("the binding has no setter"));
        } else if (_steps.empty() || _steps.size() != SplitPropertyPath(_binding->Path()).size()) {
            Report("writing the source", QStringLiteral("the path does not lead to a property"));
        } else {
            const Step& leaf = _steps.back();
            const QMetaType type = leaf.property ? leaf.property->PropertyType() : DependencyProperty::AnyType();
            if (_binding->Converter())
                value = _binding->Converter()->ConvertBack(value, type, _binding->ConverterParameter(),
                                                           _binding->ConverterLanguage());
            if (leaf.property) {
                if (auto owner = leaf.owner.lock())
                    owner->SetValue(leaf.property, value);
                else
                    Report("writing the source", QStringLiteral("the source object is gone"));
            } else if (auto provider = std::dynamic_pointer_cast<ICustomPropertyProvider>(leaf.object.lock())) {
                if (!provider->SetPropertyValue(leaf.name, value))
                    Report("writing the source", QStringLiteral("the property cannot be written"));
            } else {
                Report("writing the source", QStringLiteral("the source object is gone"));
            }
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
