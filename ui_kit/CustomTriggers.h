#pragma once
// State triggers for adaptive layout: each watches one property of the window, the view, the
// display or an element and switches itself on or off; CompositeTrigger is on while all of its
// members are. A trigger reports its state only through SetActiveImpl, which changes the
// platform trigger (and so the visual state it belongs to), records it in IsActive and raises
// ActiveStateChanged, once per actual change.
//
// Triggers that watch the window, the view or the display evaluate first at the window's first
// activation after they were made (markup builds them before the window is shown), then on every
// change of what they watch and whenever one of their properties is set. Sizes are the window's
// pixels; a negative minimum means "not constrained".
#include "platform/foundation/Event.h"
#include "platform/xaml/ApplicationView.h"
#include "platform/xaml/FrameworkElement.h"
#include "platform/xaml/VisualStateManager.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace platform::xaml {
class Window;
}

namespace ui_kit::customtriggers {

class CustomStateTriggerBase : public platform::xaml::StateTriggerBase {
public:
    class ActiveStateChangedEventArgs {};

    // The trigger's own record of its state (false until it first reports).
    bool IsActive() const { return _isActive; }
    void IsActive(bool value) { _isActive = value; }

    platform::Event<const platform::InspectablePtr&, const ActiveStateChangedEventArgs&> ActiveStateChanged;

protected:
    CustomStateTriggerBase() = default;
    // Switches the trigger when `value` differs from IsActive.
    void SetActiveImpl(bool value);
    // Handlers given to sources that outlive the trigger hold this and do nothing once it expired.
    std::weak_ptr<int> Life() const { return _life; }
    // Calls `evaluate` at the first activation of the current window after now (once).
    void EvaluateAtFirstActivation(std::function<void()> evaluate);

private:
    bool _isActive = false;
    std::shared_ptr<int> _life = std::make_shared<int>(0);
};

// One listener per trigger class over a source shared by all its instances: it watches the
// source's event once and hands each value to every subscriber. It holds the source weakly; when
// the source is gone (a window was replaced) the next EventListenerInstance binds it again to the
// current one, keeping the subscribers.
template <typename TSource, typename TEventArg>
class EventListenerSingleton {
public:
    std::shared_ptr<TSource> Source() const { return _source.lock(); }
    void NotifyListeners(const TEventArg& value) { GotEvent.Raise(this, value); }

    platform::Event<EventListenerSingleton*, const TEventArg&> GotEvent;

    // Binds the listener to `source` when it is not bound to it; `subscribe` attaches the shared
    // handler to the new source.
    void Bind(const std::shared_ptr<TSource>& source,
              const std::function<void(EventListenerSingleton&, const std::shared_ptr<TSource>&)>& subscribe)
    {
        if (!source || _source.lock() == source)
            return;
        _source = source;
        subscribe(*this, source);
    }

private:
    std::weak_ptr<TSource> _source;
};

// A collection of triggers that tells of its changes (CompositeTrigger's members).
class StateTriggerCollection : public platform::IInspectable {
public:
    enum class Action { Add = 0, Remove = 1, Replace = 2, Move = 3, Reset = 4 };
    struct ChangedEventArgs {
        StateTriggerCollection::Action Action;
        std::vector<std::shared_ptr<platform::xaml::StateTriggerBase>> NewItems;
        std::vector<std::shared_ptr<platform::xaml::StateTriggerBase>> OldItems;
    };
    using Item = std::shared_ptr<platform::xaml::StateTriggerBase>;

    size_t Size() const { return _items.size(); }
    const Item& GetAt(size_t index) const { return _items.at(index); }
    void Append(const Item& item) { InsertAt(_items.size(), item); }
    void InsertAt(size_t index, const Item& item);
    void RemoveAt(size_t index);
    bool Remove(const Item& item);
    void SetAt(size_t index, const Item& item);
    void Move(size_t from, size_t to);
    void Clear();
    auto begin() const { return _items.begin(); }
    auto end() const { return _items.end(); }

    // Raised after each change; a handler that fails makes the change's caller fail.
    platform::Event<StateTriggerCollection*, const ChangedEventArgs&> CollectionChanged;

private:
    std::vector<Item> _items;
};

using StateTriggerCollectionPtr = std::shared_ptr<StateTriggerCollection>;

// Active while the window is at least MinWidth wide and MinHeight high (each only when >= 0).
class WindowSizeTrigger : public CustomStateTriggerBase {
public:
    WindowSizeTrigger();
    double MinWidth() const { return _minWidth; }
    void MinWidth(double value);
    double MinHeight() const { return _minHeight; }
    void MinHeight(double value);

private:
    void HandleSize(double width, double height);
    void HandleCurrentWindowSize();
    void UpdateTrigger();

    double _minHeight = -1;
    double _minWidth = -1;
    double _currentHeight = 0;
    double _currentWidth = 0;
};

// Active while TargetElement is at least MinWidth wide and MinHeight high (each only when >= 0).
// Setting a minimum only stores it: the state follows at the element's next size change.
class ControlSizeTrigger : public CustomStateTriggerBase {
public:
    double MinWidth() const { return _minWidth; }
    void MinWidth(double value) { _minWidth = value; }
    double MinHeight() const { return _minHeight; }
    void MinHeight(double value) { _minHeight = value; }
    platform::xaml::FrameworkElementPtr TargetElement() const { return _targetElement.lock(); }
    // Subscribes the element's size changes (an earlier element stays subscribed) and evaluates.
    void TargetElement(const platform::xaml::FrameworkElementPtr& element);

private:
    void HandleSize(double width, double height);
    void UpdateTrigger();

    double _minHeight = -1;
    double _minWidth = -1;
    std::weak_ptr<platform::xaml::FrameworkElement> _targetElement;
    bool _hasTarget = false;
    double _currentHeight = 0;
    double _currentWidth = 0;
};

// Active while the screen's diagonal is at least MinDiagonalSizeInInches; a screen that does not
// tell its size counts as 7 inches.
class DiagonalSizeTrigger : public CustomStateTriggerBase {
public:
    DiagonalSizeTrigger();
    static const platform::xaml::DependencyProperty* MinDiagonalSizeInInchesProperty();
    double MinDiagonalSizeInInches() const;
    void MinDiagonalSizeInInches(double value);

    static double GetCurrentDiagonalSizeInInches();
    static EventListenerSingleton<platform::xaml::Window, double>& EventListenerInstance();

private:
    void UpdateTrigger();
    static std::optional<bool> s_isAPIPresent;
};

// Active while the user's interaction mode is UIMode (default Mouse).
class InteractionModeTrigger : public CustomStateTriggerBase {
public:
    using UserInteractionMode = platform::ui::viewmanagement::UserInteractionMode;
    InteractionModeTrigger();
    static const platform::xaml::DependencyProperty* UIModeProperty();
    UserInteractionMode UIMode() const;
    void UIMode(UserInteractionMode value);

    static UserInteractionMode GetCurrentUIMode();
    static EventListenerSingleton<platform::xaml::Window, UserInteractionMode>& EventListenerInstance();

private:
    void UpdateTrigger();
};

// Active while the view's orientation is Orientation (default Portrait).
class OrientationTrigger : public CustomStateTriggerBase {
public:
    using ApplicationViewOrientation = platform::ui::viewmanagement::ApplicationViewOrientation;
    OrientationTrigger();
    static const platform::xaml::DependencyProperty* OrientationProperty();
    ApplicationViewOrientation Orientation() const;
    void Orientation(ApplicationViewOrientation value);

    static ApplicationViewOrientation GetCurrentUIMode();

private:
    void UpdateTrigger();
};

// Active while the view's full-screen state equals FullScreen (default false).
class FullScreenModeTrigger : public CustomStateTriggerBase {
public:
    FullScreenModeTrigger();
    bool FullScreen() const { return _fullScreen; }
    void FullScreen(bool value);

    static EventListenerSingleton<platform::ui::viewmanagement::ApplicationView, bool>& EventListenerInstance();

private:
    void UpdateTrigger();
    bool _fullScreen = false;
};

// Active while it has members and every member is active. A lone first member is followed from
// its first report on; replacing, moving or resetting members is refused (PlatformError).
class CompositeTrigger : public CustomStateTriggerBase {
public:
    CompositeTrigger();
    static const platform::xaml::DependencyProperty* TriggersProperty();
    // The members (an empty collection is made and stored on first read).
    StateTriggerCollectionPtr Triggers();
    void Triggers(const StateTriggerCollectionPtr& value);

private:
    void UpdateTrigger();
    void OnCollectionChanged(const StateTriggerCollection::ChangedEventArgs& e);
    void Trigger_ActiveStateChanged();
    static void TriggersChangedCallback(platform::xaml::DependencyObject& d);

    std::vector<std::pair<std::weak_ptr<CustomStateTriggerBase>, platform::EventToken>> _memberTokens;
};

} // namespace ui_kit::customtriggers
