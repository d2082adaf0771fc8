/*
 * Derives on/off states for visual state triggers from the size of a window or control, the
 * display, the input mode or other triggers. A trigger evaluates at the window's first activation,
 * in its property setters and when a source reports a change; the results meet in SetActiveImpl,
 * which passes on only real changes. Sources can outlive a trigger, so handlers hold its Life()
 * token and test it before touching the trigger. CompositeTrigger listens to its members' change
 * events and is active when all of them are.
 */
#include "ui_kit/CustomTriggers.h"

#include "platform/foundation/Error.h"
#include "platform/security/ApiInformation.h"
#include "platform/xaml/Guarded.h"
#include "platform/xaml/Services.h"
#include "platform/xaml/Window.h"

#include <algorithm>

namespace ui_kit::customtriggers {

using platform::InspectablePtr;
using platform::xaml::DependencyObject;
using platform::xaml::DependencyProperty;
using platform::xaml::Window;
using platform::xaml::WindowActivatedEventArgs;
using platform::xaml::WindowSizeChangedEventArgs;
namespace vm = platform::ui::viewmanagement;
namespace display = platform::graphics::display;

namespace {

// The size rule of the size triggers: a negative minimum leaves that dimension free; with both
// free the trigger is never active.
bool SizeRule(double minWidth, double minHeight, double width, double height)
{
    if (minWidth < 0 && minHeight < 0)
        return false;
    // Written as a negated comparison so that a size that is not a number fails the rule. A size
    // equal to the minimum passes: 600 by 300 satisfies a minimum width of 600 with the height
    // left free.
    if (minWidth >= 0 && !(width >= minWidth))
        return false;
    if (minHeight >= 0 && !(height >= minHeight))
        return false;
    return true;
}

bool DesignModeOn() { return platform::applicationmodel::DesignMode::DesignModeEnabled(); }

// Binds a shared listener to the current window: every size change of it hands `read()` to the
// listener's subscribers (a replaced window's events are ignored).
template <typename T>
void FollowWindowSizes(EventListenerSingleton<Window, T>& instance, T (*read)())
{
    // The handler is stored in the window itself, so it holds the window weakly; a shared pointer
    // would keep the window alive through its own event. The listener is captured by reference and
    // must outlive the window's events, which the callers ensure by passing function-local
    // statics.
    instance.Bind(Window::Current(), [read](EventListenerSingleton<Window, T>& listener, const std::shared_ptr<Window>& window) {
        std::weak_ptr<Window> weak = window;
        window->SizeChanged([&listener, weak, read](const InspectablePtr&, const WindowSizeChangedEventArgs&) {
            if (listener.Source() == weak.lock())
                listener.NotifyListeners(read());
        });
    });
}

} // namespace

// --- base -----------------------------------------------------------------------------------

void CustomStateTriggerBase::SetActiveImpl(bool value)
{
    if (value == _isActive)
        return;
    // The field is updated before the event is raised, because handlers may read the state back:
    // CompositeTrigger asks its members for IsActive() while handling this event.
    SetActive(value);
    _isActive = value;
    ActiveStateChanged.Raise(InspectablePtr(), ActiveStateChangedEventArgs());
}

void CustomStateTriggerBase::EvaluateAtFirstActivation(std::function<void()> evaluate)
{
    auto window = Window::Current();
    // The handler needs its own token to unregister, but the token is known only once registration
    // returns. The shared cell is captured while empty and filled by the assignment, before an
    // activation can use it.
    auto token = std::make_shared<platform::EventToken>();
    std::weak_ptr<Window> weakWindow = window;
    *token = window->Activated([life = Life(), token, weakWindow, evaluate = std::move(evaluate)](
                                   const InspectablePtr&, const WindowActivatedEventArgs&) {
        // Unregistering comes before the life test, so the handler leaves the window at the first
        // activation even when the trigger is already gone.
        if (auto w = weakWindow.lock())
            w->Activated(*token);
        if (!life.expired())
            evaluate();
    });
}

// --- collection -------------------------------------------------------------------------------

void StateTriggerCollection::InsertAt(size_t index, const Item& item)
{
    // An index equal to the size is valid and appends; the other index checks in this class reject
    // it.
    if (index > _items.size())
        throw platform::ArgumentOutOfRangeException(QStringLiteral("index"));
    _items.insert(_items.begin() + std::ptrdiff_t(index), item);
    CollectionChanged.Raise(this, ChangedEventArgs{Action::Add, {item}, {}});
}

void StateTriggerCollection::RemoveAt(size_t index)
{
    if (index >= _items.size())
        throw platform::ArgumentOutOfRangeException(QStringLiteral("index"));
    // The copy keeps the removed trigger alive until the handlers have seen it, since
    // CompositeTrigger still has to unregister from it.
    Item old = _items[index];
    _items.erase(_items.begin() + std::ptrdiff_t(index));
    CollectionChanged.Raise(this, ChangedEventArgs{Action::Remove, {}, {old}});
}

bool StateTriggerCollection::Remove(const Item& item)
{
    const auto it = std::find(_items.begin(), _items.end(), item);
    if (it == _items.end())
        return false;
    RemoveAt(size_t(it - _items.begin()));
    return true;
}

void StateTriggerCollection::SetAt(size_t index, const Item& item)
{
    if (index >= _items.size())
        throw platform::ArgumentOutOfRangeException(QStringLiteral("index"));
    Item old = std::exchange(_items[index], item);
    CollectionChanged.Raise(this, ChangedEventArgs{Action::Replace, {item}, {old}});
}

void StateTriggerCollection::Move(size_t from, size_t to)
{
    if (from >= _items.size() || to >= _items.size())
        throw platform::ArgumentOutOfRangeException(QStringLiteral("index"));
    // The target index counts positions after the removal: moving 0 to 2 in A, B, C first leaves
    // B, C and then gives B, C, A.
    Item item = _items[from];
    _items.erase(_items.begin() + std::ptrdiff_t(from));
    _items.insert(_items.begin() + std::ptrdiff_t(to), item);
    CollectionChanged.Raise(this, ChangedEventArgs{Action::Move, {item}, {item}});
}

void StateTriggerCollection::Clear()
{
    _items.clear();
    CollectionChanged.Raise(this, ChangedEventArgs{Action::Reset, {}, {}});
}

// --- WindowSizeTrigger ----------------------------------------------------------------------

WindowSizeTrigger::WindowSizeTrigger()
{
    // In design mode nothing is subscribed, so the trigger evaluates only when one of its
    // properties is set.
    if (DesignModeOn())
        return;
    EvaluateAtFirstActivation([this] { HandleCurrentWindowSize(); });
    Window::Current()->SizeChanged([this, life = Life()](const InspectablePtr&, const WindowSizeChangedEventArgs& e) {
        if (!life.expired())
            HandleSize(e.Size().Width, e.Size().Height);
    });
}

void WindowSizeTrigger::MinWidth(double value)
{
    // Evaluates at once instead of waiting for a resize, so two setters in a row can report twice.
    // With both minimums free and a window of 800 by 300, MinWidth 600 activates the trigger and
    // MinHeight 400 then deactivates it.
    _minWidth = value;
    HandleCurrentWindowSize();
}

void WindowSizeTrigger::MinHeight(double value)
{
    _minHeight = value;
    HandleCurrentWindowSize();
}

void WindowSizeTrigger::HandleSize(double width, double height)
{
    _currentWidth = width;
    _currentHeight = height;
    UpdateTrigger();
}

void WindowSizeTrigger::HandleCurrentWindowSize()
{
    const auto bounds = Window::Current()->Bounds();
    HandleSize(bounds.Width, bounds.Height);
}

void WindowSizeTrigger::UpdateTrigger()
{
    SetActiveImpl(SizeRule(_minWidth, _minHeight, _currentWidth, _currentHeight));
}

// --- ControlSizeTrigger ---------------------------------------------------------------------

void ControlSizeTrigger::TargetElement(const platform::xaml::FrameworkElementPtr& element)
{
    if (!element)
        return;
    _targetElement = element;
    // Has to be set before HandleSize, since UpdateTrigger stays inactive without a target. An
    // element not yet laid out measures 0 by 0; its first SizeChanged then brings the real size.
    _hasTarget = true;
    std::weak_ptr<platform::xaml::FrameworkElement> weak = element;
    element->SizeChanged([this, life = Life()](const InspectablePtr&, const platform::xaml::SizeChangedEventArgs& e) {
        if (!life.expired())
            HandleSize(e.NewSize().Width, e.NewSize().Height);
    });
    HandleSize(element->ActualWidth(), element->ActualHeight());
}

void ControlSizeTrigger::HandleSize(double width, double height)
{
    _currentWidth = width;
    _currentHeight = height;
    UpdateTrigger();
}

void ControlSizeTrigger::UpdateTrigger()
{
    SetActiveImpl(_hasTarget && SizeRule(_minWidth, _minHeight, _currentWidth, _currentHeight));
}

// --- DiagonalSizeTrigger --------------------------------------------------------------------

std::optional<bool> DiagonalSizeTrigger::s_isAPIPresent;

DiagonalSizeTrigger::DiagonalSizeTrigger()
{
    if (DesignModeOn())
        return;
    EvaluateAtFirstActivation([this] { UpdateTrigger(); });
    // The shared listener sends one reading to all subscribers, and each trigger compares it with
    // its own minimum at that moment, so a changed minimum needs no new subscription.
    EventListenerInstance().GotEvent([this, life = Life()](auto*, const double& diagonal) {
        if (!life.expired())
            SetActiveImpl(diagonal >= MinDiagonalSizeInInches());
    });
}

const DependencyProperty* DiagonalSizeTrigger::MinDiagonalSizeInInchesProperty()
{
    // The default of 0.0 makes the trigger active for any diagonal that is not negative, including
    // the fallback reading.
    static const auto* p =
        DependencyProperty::Register<double>(QStringLiteral("MinDiagonalSizeInInches"), QStringLiteral("DiagonalSizeTrigger"), 0.0);
    return p;
}

double DiagonalSizeTrigger::MinDiagonalSizeInInches() const
{
    return GetValue(MinDiagonalSizeInInchesProperty()).toDouble();
}

void DiagonalSizeTrigger::MinDiagonalSizeInInches(double value)
{
    SetValue(MinDiagonalSizeInInchesProperty(), value);
    // The property is registered without a change callback, so the setter evaluates itself. A
    // value written through SetValue alone counts from the next evaluation on.
    UpdateTrigger();
}

double DiagonalSizeTrigger::GetCurrentDiagonalSizeInInches()
{
    if (!s_isAPIPresent)
        s_isAPIPresent = platform::security::ApiInformation::IsPropertyPresent(
            QStringLiteral("Windows.Graphics.Display.DisplayInformation"), QStringLiteral("DiagonalSizeInInches"));
    if (*s_isAPIPresent) {
        if (const auto diagonal = display::DisplayInformation::GetForCurrentView()->DiagonalSizeInInches())
            return *diagonal;
    }
    // Used both when the platform lacks the property and when the display reports no diagonal. On
    // such a device a minimum of 7 is met and one of 7.5 is not.
    return 7.0;
}

EventListenerSingleton<Window, double>& DiagonalSizeTrigger::EventListenerInstance()
{
    // The static lives until the program ends, which keeps the reference held by window handlers
    // valid. Each call offers the current window to Bind, so a new subscriber also brings the
    // listener to a new window.
    static EventListenerSingleton<Window, double> instance;
    FollowWindowSizes<double>(instance, &GetCurrentDiagonalSizeInInches);
    return instance;
}

void DiagonalSizeTrigger::UpdateTrigger() { SetActiveImpl(GetCurrentDiagonalSizeInInches() >= MinDiagonalSizeInInches()); }

// --- InteractionModeTrigger -----------------------------------------------------------------

InteractionModeTrigger::InteractionModeTrigger()
{
    if (DesignModeOn())
        return;
    EvaluateAtFirstActivation([this] { UpdateTrigger(); });
    // The mode is read again on window size changes, as FollowWindowSizes supplies them; a mode
    // change without a resize is noticed at the next evaluation.
    EventListenerInstance().GotEvent([this, life = Life()](auto*, const UserInteractionMode& mode) {
        if (!life.expired())
            SetActiveImpl(mode == UIMode());
    });
}

const DependencyProperty* InteractionModeTrigger::UIModeProperty()
{
    static const auto* p = DependencyProperty::Register<UserInteractionMode>(
        QStringLiteral("UIMode"), QStringLiteral("InteractionModeTrigger"), UserInteractionMode::Mouse);
    return p;
}

InteractionModeTrigger::UserInteractionMode InteractionModeTrigger::UIMode() const
{
    return GetValue(UIModeProperty()).value<UserInteractionMode>();
}

void InteractionModeTrigger::UIMode(UserInteractionMode value)
{
    SetValue(UIModeProperty(), QVariant::fromValue(value));
    UpdateTrigger();
}

InteractionModeTrigger::UserInteractionMode InteractionModeTrigger::GetCurrentUIMode()
{
    return vm::UIViewSettings::GetForCurrentView()->UserInteractionMode();
}

EventListenerSingleton<Window, InteractionModeTrigger::UserInteractionMode>& InteractionModeTrigger::EventListenerInstance()
{
    static EventListenerSingleton<Window, UserInteractionMode> instance;
    FollowWindowSizes<UserInteractionMode>(instance, &GetCurrentUIMode);
    return instance;
}

void InteractionModeTrigger::UpdateTrigger() { SetActiveImpl(GetCurrentUIMode() == UIMode()); }

// --- OrientationTrigger ---------------------------------------------------------------------

OrientationTrigger::OrientationTrigger()
{
    if (DesignModeOn())
        return;
    EvaluateAtFirstActivation([this] { UpdateTrigger(); });
    // The display's event serves only as a signal. The value compared is the orientation of the
    // application's view, which can be portrait on a landscape display when the window is narrow.
    display::DisplayInformation::GetForCurrentView()->OrientationChanged(
        [this, life = Life()](display::DisplayInformation*, const InspectablePtr&) {
            if (!life.expired())
                UpdateTrigger();
        });
}

const DependencyProperty* OrientationTrigger::OrientationProperty()
{
    static const auto* p = DependencyProperty::Register<ApplicationViewOrientation>(
        QStringLiteral("Orientation"), QStringLiteral("OrientationTrigger"), ApplicationViewOrientation::Portrait);
    return p;
}

OrientationTrigger::ApplicationViewOrientation OrientationTrigger::Orientation() const
{
    return GetValue(OrientationProperty()).value<ApplicationViewOrientation>();
}

void OrientationTrigger::Orientation(ApplicationViewOrientation value)
{
    SetValue(OrientationProperty(), QVariant::fromValue(value));
    UpdateTrigger();
}

OrientationTrigger::ApplicationViewOrientation OrientationTrigger::GetCurrentUIMode()
{
    return vm::ApplicationView::GetForCurrentView()->Orientation();
}

void OrientationTrigger::UpdateTrigger() { SetActiveImpl(GetCurrentUIMode() == Orientation()); }

// --- FullScreenModeTrigger ------------------------------------------------------------------

FullScreenModeTrigger::FullScreenModeTrigger()
{
    if (DesignModeOn())
        return;
    EvaluateAtFirstActivation([this] { UpdateTrigger(); });
    EventListenerInstance().GotEvent([this, life = Life()](auto*, const bool& fullScreen) {
        // Compares for equality, so FullScreen set to false gives a trigger that is active while
        // the view is not full screen.
        if (!life.expired())
            SetActiveImpl(fullScreen == _fullScreen);
    });
}

void FullScreenModeTrigger::FullScreen(bool value)
{
    _fullScreen = value;
    UpdateTrigger();
}

EventListenerSingleton<vm::ApplicationView, bool>& FullScreenModeTrigger::EventListenerInstance()
{
    static EventListenerSingleton<vm::ApplicationView, bool> instance;
    // The source here is the view rather than the window, so FollowWindowSizes does not fit. A
    // change of the visible bounds is the signal to read the full screen state again.
    instance.Bind(vm::ApplicationView::GetForCurrentView(), [](auto& listener, const std::shared_ptr<vm::ApplicationView>& view) {
        std::weak_ptr<vm::ApplicationView> weak = view;
        view->VisibleBoundsChanged([&listener, weak](vm::ApplicationView* sender, const InspectablePtr&) {
            if (listener.Source() == weak.lock())
                listener.NotifyListeners(sender->IsFullScreenMode());
        });
    });
    return instance;
}

void FullScreenModeTrigger::UpdateTrigger()
{
    SetActiveImpl(vm::ApplicationView::GetForCurrentView()->IsFullScreenMode() == _fullScreen);
}

// --- CompositeTrigger -----------------------------------------------------------------------

CompositeTrigger::CompositeTrigger()
{
    // Triggers() creates the collection on this first call, so there is something to subscribe to.
    // The collection is shared and may outlive the composite, hence the life token.
    Triggers()->CollectionChanged([this, life = Life()](StateTriggerCollection*, const StateTriggerCollection::ChangedEventArgs& e) {
        if (!life.expired())
            OnCollectionChanged(e);
    });
}

const DependencyProperty* CompositeTrigger::TriggersProperty()
{
    static const auto* p = DependencyProperty::Register(
        QStringLiteral("Triggers"), DependencyProperty::AnyType(), QStringLiteral("CompositeTrigger"),
        platform::xaml::PropertyMetadata(QVariant(), [](DependencyObject& d, const platform::xaml::DependencyPropertyChangedEventArgs&) {
            TriggersChangedCallback(d);
        }));
    return p;
}

StateTriggerCollectionPtr CompositeTrigger::Triggers()
{
    auto triggers = platform::Unbox<StateTriggerCollection>(GetValue(TriggersProperty()));
    if (!triggers) {
        triggers = std::make_shared<StateTriggerCollection>();
        SetValue(TriggersProperty(), platform::Box(triggers));
    }
    return triggers;
}

void CompositeTrigger::Triggers(const StateTriggerCollectionPtr& value) { SetValue(TriggersProperty(), platform::Box(value)); }

void CompositeTrigger::TriggersChangedCallback(DependencyObject& d)
{
    if (auto* composite = dynamic_cast<CompositeTrigger*>(&d))
        composite->UpdateTrigger();
}

void CompositeTrigger::UpdateTrigger()
{
    // Reads the property directly, because Triggers() would create and store a collection as a
    // side effect, in the middle of the property's own change callback. An empty collection leaves
    // the last state standing.
    auto triggers = platform::Unbox<StateTriggerCollection>(GetValue(TriggersProperty()));
    if (!triggers || triggers->Size() == 0)
        return;
    bool active = true;
    for (const auto& t : *triggers) {
        auto custom = std::dynamic_pointer_cast<CustomStateTriggerBase>(t);
        // Custom triggers answer from their own state, others through IsTriggerActive(), and a
        // null member counts as inactive. One inactive member is enough to turn the result off.
        active = active && (custom ? custom->IsActive() : t && t->IsTriggerActive());
    }
    SetActiveImpl(active);
}

void CompositeTrigger::OnCollectionChanged(const StateTriggerCollection::ChangedEventArgs& e)
{
    using Action = StateTriggerCollection::Action;
    if (e.Action == Action::Add) {
        for (const auto& item : e.NewItems) {
            auto custom = std::dynamic_pointer_cast<CustomStateTriggerBase>(item);
            // Only custom triggers offer ActiveStateChanged. Other members get no handler and are
            // read whenever something else causes an evaluation.
            if (!custom)
                continue;
            const auto token = custom->ActiveStateChanged(
                [this, life = Life()](const InspectablePtr&, const CustomStateTriggerBase::ActiveStateChangedEventArgs&) {
                    if (!life.expired())
                        Trigger_ActiveStateChanged();
                });
            _memberTokens.emplace_back(custom, token);
        }
        if (Triggers()->Size() > 1)
            UpdateTrigger();
        return;
    }
    if (e.Action == Action::Remove) {
        for (const auto& item : e.OldItems) {
            auto custom = std::dynamic_pointer_cast<CustomStateTriggerBase>(item);
            if (!custom)
                continue;
            // One handler per addition: a trigger added twice and removed once keeps one.
            for (auto it = _memberTokens.begin(); it != _memberTokens.end(); ++it) {
                if (it->first.lock() == custom) {
                    custom->ActiveStateChanged(it->second);
                    _memberTokens.erase(it);
                    break;
                }
            }
        }
        // The removed member may have been the one holding the result down: with A active and B
        // inactive the composite is off, and removing B turns it on.
        UpdateTrigger();
        return;
    }
    // Replace, Move and Reset end here. A Reset from Clear carries no old items, so it would not
    // tell which members' handlers have to be removed.
    throw platform::PlatformError(platform::hresult::E_IllegalMethodCall,
                                  QStringLiteral("A composite trigger's members can only be added or removed."));
}

void CompositeTrigger::Trigger_ActiveStateChanged() { UpdateTrigger(); }

} // namespace ui_kit::customtriggers
