#pragma once
// Visual states: groups of named states whose setters put values on elements (above their local
// values while the state is current), switched by GoToState or by state triggers.
#include "platform/foundation/Event.h"
#include "platform/xaml/FrameworkElement.h"

#include <QString>
#include <memory>
#include <vector>

namespace platform::xaml {

class VisualStateGroup;

// Base of the triggers that switch a state on while their condition holds.
class StateTriggerBase : public DependencyObject {
public:
    bool IsTriggerActive() const { return _active; }

protected:
    // Switches the trigger; the state it belongs to becomes current while any of its triggers is active.
    void SetActive(bool active);

private:
    friend class VisualStateGroup;
    bool _active = false;
    std::weak_ptr<VisualStateGroup> _group;
};

// A trigger switched by its IsActive property.
class StateTrigger : public StateTriggerBase {
public:
    bool IsActive() const { return IsTriggerActive(); }
    void IsActive(bool value) { SetActive(value); }
};

// A setter of a visual state: a target (an element, or the name of one under the group's owner)
// and a property value.
struct VisualStateSetter {
    std::weak_ptr<DependencyObject> Target;
    QString TargetName;
    const DependencyProperty* Property = nullptr;
    QVariant Value;
};

class VisualState {
public:
    explicit VisualState(QString name = {}) : _name(std::move(name)) {}
    const QString& Name() const { return _name; }
    void Name(QString name) { _name = std::move(name); }
    std::vector<VisualStateSetter>& Setters() { return _setters; }
    const std::vector<VisualStateSetter>& Setters() const { return _setters; }
    // Adds a setter on `target`.
    void AddSetter(const DependencyObjectPtr& target, const DependencyProperty* property, QVariant value);
    // Adds a setter on the element named `targetName` under the group's owner.
    void AddSetter(const QString& targetName, const DependencyProperty* property, QVariant value);
    const std::vector<std::shared_ptr<StateTriggerBase>>& StateTriggers() const { return _triggers; }

private:
    friend class VisualStateGroup;
    QString _name;
    std::vector<VisualStateSetter> _setters;
    std::vector<std::shared_ptr<StateTriggerBase>> _triggers;
};

using VisualStatePtr = std::shared_ptr<VisualState>;

class VisualStateChangedEventArgs {
public:
    VisualStatePtr OldState;
    VisualStatePtr NewState;
    std::shared_ptr<FrameworkElement> Control;
};

class VisualStateGroup : public std::enable_shared_from_this<VisualStateGroup> {
public:
    explicit VisualStateGroup(QString name = {}) : _name(std::move(name)) {}
    const QString& Name() const { return _name; }
    const std::vector<VisualStatePtr>& States() const { return _states; }
    VisualStatePtr AddState(const QString& name);
    // Adds a trigger to `state` (a state of this group).
    void AddTrigger(const VisualStatePtr& state, const std::shared_ptr<StateTriggerBase>& trigger);
    VisualStatePtr CurrentState() const { return _current; }
    VisualStatePtr FindState(const QString& name) const;

    Event<const InspectablePtr&, const VisualStateChangedEventArgs&> CurrentStateChanging;
    Event<const InspectablePtr&, const VisualStateChangedEventArgs&> CurrentStateChanged;

private:
    friend class VisualStateManager;
    friend class StateTriggerBase;
    friend class VisualStateGroupCollection;
    // Makes the state the triggers or the last GoToState ask for current.
    void Update();
    void Apply(const VisualStatePtr& state);
    DependencyObjectPtr Resolve(const VisualStateSetter& setter) const;

    QString _name;
    std::vector<VisualStatePtr> _states;
    VisualStatePtr _current;
    VisualStatePtr _requested;
    std::weak_ptr<FrameworkElement> _owner;
};

using VisualStateGroupPtr = std::shared_ptr<VisualStateGroup>;

class VisualStateGroupCollection : public IInspectable {
public:
    void Append(const VisualStateGroupPtr& group);
    size_t Size() const { return _groups.size(); }
    VisualStateGroupPtr GetAt(size_t i) const { return _groups.at(i); }
    auto begin() const { return _groups.begin(); }
    auto end() const { return _groups.end(); }

private:
    friend class VisualStateManager;
    std::weak_ptr<FrameworkElement> _owner;
    std::vector<VisualStateGroupPtr> _groups;
};

class VisualStateManager {
public:
    // The groups declared on `element` (made on first use).
    static VisualStateGroupCollection& GetVisualStateGroups(const FrameworkElementPtr& element);
    // Moves `control` into the state of that name: the groups on the control itself and on its
    // first visual child (the root of its own tree) are searched. False when no group has the state;
    // then nothing changes. Transitions are not animated here.
    static bool GoToState(const FrameworkElementPtr& control, const QString& stateName, bool useTransitions);
};

} // namespace platform::xaml
