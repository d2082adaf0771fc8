#pragma once
// The attachable-behavior kit that markup uses: behaviors attached to an element through its
// behavior collection (Interaction::GetBehaviors), the generic behavior base with its associated
// object and the OnAttached/OnDetaching hooks, actions run together (ActionCollection,
// Interaction::ExecuteActions) and the call-method action. UI thread only.
//
// A behavior holds its associated object weakly (the element owns its behaviors, not the other
// way round); attaching twice, or to an object of the wrong type, raises PlatformError.
#include "platform/xaml/DependencyObject.h"

#include <QString>
#include <QVariant>
#include <memory>
#include <vector>

namespace ui_kit::interactivity {

using platform::InspectablePtr;
using platform::xaml::DependencyObject;
using platform::xaml::DependencyObjectPtr;
using platform::xaml::DependencyProperty;

class IBehavior {
public:
    virtual ~IBehavior() = default;
    virtual DependencyObjectPtr AttachedTo() const = 0;
    virtual void Attach(const DependencyObjectPtr& associatedObject) = 0;
    virtual void Detach() = 0;
};

// The non-generic base: keeps the associated object and calls the hooks.
class BehaviorBase : public DependencyObject, public IBehavior {
public:
    DependencyObjectPtr AttachedTo() const override { return _associatedObject.lock(); }
    DependencyObjectPtr AssociatedObject() const { return _associatedObject.lock(); }
    // Attaching to the object already held does nothing; to another one raises PlatformError.
    void Attach(const DependencyObjectPtr& associatedObject) override;
    void Detach() override;
    bool IsAttached() const { return _attached; }

protected:
    virtual void OnAttached() {}
    virtual void OnDetaching() {}

private:
    std::weak_ptr<DependencyObject> _associatedObject;
    bool _attached = false;
};

[[noreturn]] void ThrowWrongType();

// A behavior for objects of type T. Its OnAttached checks the type; derived behaviors call it
// first, so a behavior attached to the wrong kind of object fails before it subscribes anything.
template <typename T>
class Behavior : public BehaviorBase {
public:
    std::shared_ptr<T> AssociatedObject() const
    {
        return std::dynamic_pointer_cast<T>(BehaviorBase::AssociatedObject());
    }

protected:
    void OnAttached() override
    {
        if (BehaviorBase::AssociatedObject() && !AssociatedObject())
            ThrowWrongType();
    }
};

// The behaviors of one object: those added while the collection is attached are attached at once,
// those removed are detached.
class BehaviorCollection : public virtual platform::IInspectable {
public:
    size_t Size() const { return _items.size(); }
    std::shared_ptr<IBehavior> GetAt(size_t index) const { return _items.at(index); }
    void Append(const std::shared_ptr<IBehavior>& behavior);
    void RemoveAt(size_t index);
    void Remove(const std::shared_ptr<IBehavior>& behavior);
    void Clear();

    DependencyObjectPtr AssociatedObject() const { return _owner.lock(); }
    void Attach(const DependencyObjectPtr& owner);
    void Detach();

private:
    std::vector<std::shared_ptr<IBehavior>> _items;
    std::weak_ptr<DependencyObject> _owner;
};

class IAction {
public:
    virtual ~IAction() = default;
    virtual QVariant Execute(const InspectablePtr& sender, const QVariant& parameter) = 0;
};

class ActionCollection : public virtual platform::IInspectable {
public:
    size_t Size() const { return _items.size(); }
    std::shared_ptr<IAction> GetAt(size_t index) const { return _items.at(index); }
    void Append(std::shared_ptr<IAction> action) { _items.push_back(std::move(action)); }
    void RemoveAt(size_t index) { _items.erase(_items.begin() + static_cast<std::ptrdiff_t>(index)); }
    void Clear() { _items.clear(); }
    const std::vector<std::shared_ptr<IAction>>& Items() const { return _items; }

private:
    std::vector<std::shared_ptr<IAction>> _items;
};

class Interaction {
public:
    // The attached behavior collection of `object`, made (and attached to it) on first read.
    static std::shared_ptr<BehaviorCollection> GetBehaviors(const DependencyObjectPtr& object);
    static const DependencyProperty* BehaviorsProperty();
    // Runs every action in order with `sender` and `parameter`; answers their results.
    static std::vector<QVariant> ExecuteActions(const InspectablePtr& sender, const std::shared_ptr<ActionCollection>& actions,
                                                const QVariant& parameter);
};

// What a call-method action can call: an object answering the methods it has by name.
class IMethodTarget {
public:
    virtual ~IMethodTarget() = default;
    // Runs the method `name` with the action's sender and parameter; false when there is none.
    virtual bool CallMethod(const QString& name, const InspectablePtr& sender, const QVariant& parameter) = 0;
};

// Calls MethodName on TargetObject (the sender when no target is set). A target without that
// method is logged and skipped, as binding failures are.
class CallMethodAction : public DependencyObject, public IAction {
public:
    static const DependencyProperty* MethodNameProperty();
    static const DependencyProperty* TargetObjectProperty();
    QString MethodName() const;
    void MethodName(const QString& value);
    QVariant TargetObject() const;
    void TargetObject(const QVariant& value);

    // True when the method ran.
    QVariant Execute(const InspectablePtr& sender, const QVariant& parameter) override;
};

} // namespace ui_kit::interactivity
