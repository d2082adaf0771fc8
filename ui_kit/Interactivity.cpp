/*
 * Keeps behaviors attached to the object that owns their collection, and runs actions on request.
 * Reading an object's collection through GetBehaviors stores a new one in the attached property if
 * there is none; the property's change callback then attaches it to the object. From then on,
 * adding or removing a behavior also attaches or detaches it. Owners are held weakly, so a lock
 * gives null once the object is gone. Actions take no part in attachment: ExecuteActions calls
 * them in order, and CallMethodAction passes a method name to an IMethodTarget.
 */
#include "ui_kit/Interactivity.h"

#include "platform/foundation/Error.h"

#include <QLoggingCategory>
#include <algorithm>

Q_LOGGING_CATEGORY(lcInteractivity, "calvane.interactivity")

namespace ui_kit::interactivity {

using platform::PlatformError;

void ThrowWrongType()
{
    throw PlatformError(platform::hresult::E_IllegalMethodCall,
                        QStringLiteral("The behavior cannot be attached to an object of this type."));
}

// ---- BehaviorBase ----

void BehaviorBase::Attach(const DependencyObjectPtr& associatedObject)
{
    auto current = _associatedObject.lock();
    if (_attached && current == associatedObject)
        return;
    if (_attached)
        throw PlatformError(platform::hresult::E_IllegalMethodCall,
                            QStringLiteral("The behavior is already attached to another object."));
    if (!associatedObject)
        return;
    // Both fields are set before the hook runs because OnAttached overrides read the associated
    // object; Behavior<T> checks its type that way. If the hook throws, both are undone, so the
    // behavior can still be attached to another object.
    _associatedObject = associatedObject;
    _attached = true;
    try {
        OnAttached();
    } catch (...) {
        _associatedObject.reset();
        _attached = false;
        throw;
    }
}

void BehaviorBase::Detach()
{
    if (!_attached)
        return;
    // The hook runs while the object is still recorded, so an override can reach it to undo its
    // work. It must allow for null, since the object may already be destroyed while the behavior
    // still counts as attached.
    OnDetaching();
    _attached = false;
    _associatedObject.reset();
}

// ---- BehaviorCollection ----

void BehaviorCollection::Append(const std::shared_ptr<IBehavior>& behavior)
{
    if (!behavior)
        return;
    // Attaching comes before storing: if it throws, for a wrong type or a behavior held by another
    // object, the collection stays unchanged. Without a live owner the behavior is only stored,
    // and Attach picks it up later.
    if (auto owner = _owner.lock())
        behavior->Attach(owner);
    _items.push_back(behavior);
}

void BehaviorCollection::RemoveAt(size_t index)
{
    // The local pointer keeps the behavior alive after the erase, so it can still be detached. An
    // index out of range throws here, before anything changes.
    auto behavior = _items.at(index);
    _items.erase(_items.begin() + static_cast<std::ptrdiff_t>(index));
    behavior->Detach();
}

void BehaviorCollection::Remove(const std::shared_ptr<IBehavior>& behavior)
{
    const auto it = std::find(_items.begin(), _items.end(), behavior);
    if (it != _items.end())
        RemoveAt(static_cast<size_t>(it - _items.begin()));
}

void BehaviorCollection::Clear()
{
    // The items are moved out first, so a detaching hook that looks at or edits this collection
    // finds it empty and cannot disturb the loop.
    auto items = std::move(_items);
    _items.clear();
    for (const auto& b : items)
        b->Detach();
}

void BehaviorCollection::Attach(const DependencyObjectPtr& owner)
{
    if (_owner.lock() == owner)
        return;
    // The old owner must be left first, because a behavior that is still attached refuses a second
    // object.
    Detach();
    _owner = owner;
    if (owner)
        for (const auto& b : _items)
            b->Attach(owner);
}

void BehaviorCollection::Detach()
{
    // An expired owner alone is no reason to return: behaviors stay marked as attached after their
    // object dies, and need Detach before they can be used again.
    if (_owner.expired() && _items.empty())
        return;
    for (const auto& b : _items)
        b->Detach();
    _owner.reset();
}

// ---- Interaction ----

const DependencyProperty* Interaction::BehaviorsProperty()
{
    static const auto* p = DependencyProperty::RegisterAttached<std::shared_ptr<BehaviorCollection>>(
        QStringLiteral("Behaviors"), QStringLiteral("Interaction"), nullptr,
        [](DependencyObject& d, const std::shared_ptr<BehaviorCollection>& old, const std::shared_ptr<BehaviorCollection>& now) {
            // The old collection is detached before the new one is attached, so a behavior present
            // in both can pass from one to the other without an error.
            if (old)
                old->Detach();
            if (now)
                now->Attach(d.shared_from_this());
        });
    return p;
}

std::shared_ptr<BehaviorCollection> Interaction::GetBehaviors(const DependencyObjectPtr& object)
{
    if (!object)
        return nullptr;
    auto collection = platform::Unbox<BehaviorCollection>(object->GetValue(BehaviorsProperty()));
    if (!collection) {
        collection = std::make_shared<BehaviorCollection>();
        object->SetValue(BehaviorsProperty(), platform::Box(collection));
    }
    return collection;
}

std::vector<QVariant> Interaction::ExecuteActions(const InspectablePtr& sender, const std::shared_ptr<ActionCollection>& actions,
                                                  const QVariant& parameter)
{
    std::vector<QVariant> results;
    if (!actions)
        return results;
    // This is a copy, so an action that edits the collection while running does not invalidate the
    // loop. Null entries add no result, so positions can shift: with a null second entry out of
    // three, results[1] comes from the third action.
    const auto snapshot = actions->Items();
    for (const auto& action : snapshot)
        if (action)
            results.push_back(action->Execute(sender, parameter));
    return results;
}

// ---- CallMethodAction ----

const DependencyProperty* CallMethodAction::MethodNameProperty()
{
    static const auto* p =
        DependencyProperty::Register<QString>(QStringLiteral("MethodName"), QStringLiteral("CallMethodAction"), QString());
    return p;
}

const DependencyProperty* CallMethodAction::TargetObjectProperty()
{
    static const auto* p =
        DependencyProperty::Register<QVariant>(QStringLiteral("TargetObject"), QStringLiteral("CallMethodAction"), QVariant());
    return p;
}

QString CallMethodAction::MethodName() const { return GetValue(MethodNameProperty()).toString(); }
void CallMethodAction::MethodName(const QString& value) { SetValue(MethodNameProperty(), value); }
QVariant CallMethodAction::TargetObject() const { return GetValue(TargetObjectProperty()); }
void CallMethodAction::TargetObject(const QVariant& value) { SetValue(TargetObjectProperty(), value); }

QVariant CallMethodAction::Execute(const InspectablePtr& sender, const QVariant& parameter)
{
    const QString name = MethodName();
    if (name.isEmpty())
        return false;
    const QVariant target = TargetObject();
    // The sender is used only when the target is an invalid QVariant, the property's default. A
    // target that is set but cannot be called ends in the warning below rather than falling back
    // to the sender.
    std::shared_ptr<IMethodTarget> callee = target.isValid() ? platform::Unbox<IMethodTarget>(target)
                                                             : std::dynamic_pointer_cast<IMethodTarget>(sender);
    if (!callee) {
        qCWarning(lcInteractivity) << "call-method action: the target has no method" << name;
        return false;
    }
    if (!callee->CallMethod(name, sender, parameter)) {
        qCWarning(lcInteractivity) << "call-method action: no method named" << name;
        return false;
    }
    return true;
}

} // namespace ui_kit::interactivity
