/*
 * Keeps one current state per group and moves setter values on and off elements as that state
 * changes. A trigger flipping, GoToState or a new trigger all lead to Update, which picks the
 * wanted state, and Apply then takes the old setters off and puts the new ones on. The group
 * reaches its owner through a weak pointer that Append fills in, so setters that name their target
 * resolve only after that. The collection itself lives in an attached property of the element.
 */
#include "platform/xaml/VisualStateManager.h"

#include "platform/foundation/Error.h"

#include <QDebug>

namespace platform::xaml {

namespace {

const DependencyProperty* GroupsProperty()
{
    // The static local registers the property on the first call and hands the same pointer to
    // later ones, so reads and writes use one key.
    static const auto* p = DependencyProperty::RegisterAttached(QStringLiteral("VisualStateGroups"),
                                                                DependencyProperty::AnyType(),
                                                                QStringLiteral("VisualStateManager"));
    return p;
}

} // namespace

void StateTriggerBase::SetActive(bool active)
{
    // Before AddTrigger has linked a group, just the flag is stored; AddTrigger runs Update
    // itself, so an already active trigger still counts.
    if (_active == active)
        return;
    _active = active;
    if (auto group = _group.lock())
        group->Update();
}

void VisualState::AddSetter(const DependencyObjectPtr& target, const DependencyProperty* property, QVariant value)
{
    // When both are null the error names the target. The setter is only stored here: added to a
    // state that is already current, it takes effect the next time the state is applied.
    if (!target || !property)
        throw ArgumentNullException(target ? QStringLiteral("property") : QStringLiteral("target"));
    _setters.push_back({target, {}, property, std::move(value)});
}

void VisualState::AddSetter(const QString& targetName, const DependencyProperty* property, QVariant value)
{
    if (!property)
        throw ArgumentNullException(QStringLiteral("property"));
    _setters.push_back({{}, targetName, property, std::move(value)});
}

VisualStatePtr VisualStateGroup::AddState(const QString& name)
{
    auto state = std::make_shared<VisualState>(name);
    _states.push_back(state);
    return state;
}

void VisualStateGroup::AddTrigger(const VisualStatePtr& state, const std::shared_ptr<StateTriggerBase>& trigger)
{
    if (!state || !trigger)
        throw ArgumentNullException(state ? QStringLiteral("trigger") : QStringLiteral("state"));
    state->_triggers.push_back(trigger);
    // weak_from_this needs the group to be held by a shared_ptr; otherwise the link stays empty
    // and later flips of the trigger never reach Update.
    trigger->_group = weak_from_this();
    Update();
}

VisualStatePtr VisualStateGroup::FindState(const QString& name) const
{
    for (const auto& s : _states)
        if (s->Name() == name)
            return s;
    return nullptr;
}

// A live direct target wins, then the name is looked up from the owner. Null means the target is
// gone, the name is unknown or there is no owner yet.
DependencyObjectPtr VisualStateGroup::Resolve(const VisualStateSetter& setter) const
{
    if (auto target = setter.Target.lock())
        return target;
    if (setter.TargetName.isEmpty())
        return nullptr;
    if (auto owner = _owner.lock())
        return owner->FindName(setter.TargetName);
    return nullptr;
}

void VisualStateGroup::Update()
{
    // The first state in the order of adding with an active trigger wins: if both the second and
    // third states have one, the second is chosen.
    VisualStatePtr wanted;
    for (const auto& state : _states) {
        for (const auto& trigger : state->_triggers)
            if (trigger->IsTriggerActive()) {
                wanted = state;
                break;
            }
        if (wanted)
            break;
    }
    // Triggers outrank GoToState, but its request is kept, so the group falls back to it once the
    // last trigger goes off. With neither, wanted is null and the current state is simply removed.
    if (!wanted)
        wanted = _requested;
    if (wanted != _current)
        Apply(wanted);
}

void VisualStateGroup::Apply(const VisualStatePtr& state)
{
    VisualStateChangedEventArgs args;
    // The arguments are filled before _current changes, so both events report the same old and new
    // state.
    args.OldState = _current;
    args.NewState = state;
    args.Control = _owner.lock();
    try {
        CurrentStateChanging.Raise(InspectablePtr(), args);
    } catch (const std::exception& e) {
        qWarning("element tree: a visual state handler failed: %s", e.what());
    }
    // Old values are cleared before new ones are set; the other way round, a property that both
    // states set would end up unset.
    if (_current)
        for (const auto& setter : _current->Setters())
            if (auto target = Resolve(setter))
                target->SetVisualStateValue(setter.Property, DependencyProperty::UnsetValue());
    _current = state;
    if (_current)
        for (const auto& setter : _current->Setters()) {
            auto target = Resolve(setter);
            if (!target) {
                qWarning("element tree: the visual state %s names a missing target", qPrintable(_current->Name()));
                // One missing target or failing setter is logged and skipped, so the rest of the
                // state still applies.
                continue;
            }
            try {
                target->SetVisualStateValue(setter.Property, setter.Value);
            } catch (const std::exception& e) {
                qWarning("element tree: a visual state setter failed: %s", e.what());
            }
        }
    try {
        CurrentStateChanged.Raise(InspectablePtr(), args);
    } catch (const std::exception& e) {
        qWarning("element tree: a visual state handler failed: %s", e.what());
    }
}

void VisualStateGroupCollection::Append(const VisualStateGroupPtr& group)
{
    if (!group)
        throw ArgumentNullException(QStringLiteral("group"));
    group->_owner = _owner;
    _groups.push_back(group);
    // A state made current before the group had an owner (a trigger that was already active)
    // could not find its named targets then: it is applied again now that they can be found.
    const auto before = group->_current;
    group->Update();
    // If Update has just switched to another state, that one was applied with the owner known, so
    // a second Apply is needed only when the state stayed the same.
    if (before && group->_current == before)
        group->Apply(before);
}

VisualStateGroupCollection& VisualStateManager::GetVisualStateGroups(const FrameworkElementPtr& element)
{
    if (!element)
        throw ArgumentNullException(QStringLiteral("element"));
    auto groups = Unbox<VisualStateGroupCollection>(element->GetValue(GroupsProperty()));
    if (!groups) {
        groups = std::make_shared<VisualStateGroupCollection>();
        // The owner is set before the collection is stored, because Append copies it into each
        // group it takes.
        groups->_owner = element;
        element->SetValue(GroupsProperty(), Box(groups));
    }
    return *groups;
}

bool VisualStateManager::GoToState(const FrameworkElementPtr& control, const QString& stateName, bool)
{
    if (!control)
        throw ArgumentNullException(QStringLiteral("control"));
    // The control's own groups are searched before those of its first visual child, and the first
    // group that knows the name takes the request.
    std::vector<FrameworkElementPtr> owners{control};
    if (control->VisualChildrenCount() > 0)
        if (auto root = std::dynamic_pointer_cast<FrameworkElement>(control->VisualChild(0)))
            owners.push_back(root);
    for (const auto& owner : owners) {
        auto groups = Unbox<VisualStateGroupCollection>(owner->GetValue(GroupsProperty()));
        if (!groups)
            continue;
        for (const auto& group : groups->_groups) {
            if (auto state = group->FindState(stateName)) {
                group->_requested = state;
                group->Update();
                // True means the state was found, not that it is current: an active trigger in the
                // group may still hold another one.
                return true;
            }
        }
    }
    return false;
}

} // namespace platform::xaml
