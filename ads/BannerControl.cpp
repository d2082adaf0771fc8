/*
 * Runs the banner control from layout to teardown. The constructor builds the element tree and
 * wires its events. Loading subscribes to the view model and starts the manager, and unloading
 * undoes the subscriptions and pauses it. The manager answers through callbacks that put the
 * banner element into the grid or clear it, so the control never creates a banner itself.
 * EnableManager and OnActiveChanged both start or stop the same manager, one driven by IsEnabled
 * and the other by Active. BannerControl plugs in through three virtual hooks, which the base
 * calls only after construction.
 */
#include "ads/BannerControl.h"

#include "ads/BannerKinds.h"
#include "platform/xaml/Window.h"
#include "platform/xaml/controls/Panel.h"
#include "platform/xaml/controls/TextBlock.h"
#include "platform/xaml/media/Brush.h"

namespace ads {

using namespace platform::xaml;
using platform::xaml::controls::Grid;

namespace {

const QString kOwner = QStringLiteral("BannerControlBase");

} // namespace

// The function-local static registers the property once, at the first call, and returns the same
// pointer afterwards. Get, set and change callbacks all identify the property by that pointer.
const DependencyProperty* BannerControlBase::PolicyUrlProperty()
{
    static const auto* p = DependencyProperty::Register<QString>(QStringLiteral("PolicyUrl"), kOwner, QString());
    return p;
}

const DependencyProperty* BannerControlBase::ActiveProperty()
{
    static const auto* p = DependencyProperty::Register<bool>(QStringLiteral("Active"), kOwner, true);
    return p;
}

const DependencyProperty* BannerControlBase::CloseButtonVisibleProperty()
{
    static const auto* p = DependencyProperty::Register<bool>(QStringLiteral("CloseButtonVisible"), kOwner, false);
    return p;
}

QString BannerControlBase::PolicyUrl() const { return GetValue(PolicyUrlProperty()).toString(); }
void BannerControlBase::PolicyUrl(const QString& value) { SetValue(PolicyUrlProperty(), value); }
bool BannerControlBase::Active() const { return GetValue(ActiveProperty()).toBool(); }
void BannerControlBase::Active(bool value) { SetValue(ActiveProperty(), value); }
bool BannerControlBase::CloseButtonVisible() const { return GetValue(CloseButtonVisibleProperty()).toBool(); }
void BannerControlBase::CloseButtonVisible(bool value) { SetValue(CloseButtonVisibleProperty(), value); }

// InitializeComponent must come first, since it creates the grids that the handlers use without a
// null check.
BannerControlBase::BannerControlBase()
{
    InitializeComponent();
    Active(true);
}

// The view model may outlive the control and its handler holds a bare this, so the token is taken
// back here even when Unloaded never came. The weak pointer covers the opposite case, a model that
// is already gone.
BannerControlBase::~BannerControlBase()
{
    if (auto vm = _subscribedViewModel.lock())
        vm->ActiveChanged(_activeChangedToken);
    if (_manager)
        _manager->Pause();
}

// The control's layout: the banner's grid, and over its top right corner the close button's
// grid, shown while a banner is; the button itself only while CloseButtonVisible.
void BannerControlBase::InitializeComponent()
{
    // A second call would build another tree and register every handler twice.
    if (_contentLoaded)
        return;
    _contentLoaded = true;

    _root = std::make_shared<Grid>();
    _root->Name(QStringLiteral("BannerControl"));
    // As large as the banner, centred in the control, so the close button sits on the banner.
    _root->HorizontalAlignment(HorizontalAlignment::Center);
    _root->VerticalAlignment(VerticalAlignment::Center);
    _bannerGrid = std::make_shared<Grid>();
    _bannerGrid->Name(QStringLiteral("BannerGrid"));
    _bannerGrid->HorizontalAlignment(HorizontalAlignment::Center);
    _bannerGrid->VerticalAlignment(VerticalAlignment::Center);
    _closeGrid = std::make_shared<Grid>();
    _closeGrid->Name(QStringLiteral("CloseGrid"));
    _closeGrid->HorizontalAlignment(HorizontalAlignment::Right);
    _closeGrid->VerticalAlignment(VerticalAlignment::Top);
    // Stays hidden until OnBannerLoaded, so no close button floats over an empty control.
    _closeGrid->Visibility(Visibility::Collapsed);

    _closeButton = std::make_shared<Grid>();
    _closeButton->Width(20);
    _closeButton->Height(20);
    // In XAML a panel without a background takes no taps where nothing is drawn. The fill makes
    // the whole 20 by 20 square tappable, not just the glyph.
    _closeButton->Background(std::make_shared<media::SolidColorBrush>(platform::ui::Color{0xB0, 0x20, 0x20, 0x20}));
    auto glyph = std::make_shared<controls::TextBlock>(QString(QChar(0x00D7)));
    glyph->FontSize(16);
    glyph->Foreground(std::make_shared<media::SolidColorBrush>(platform::ui::Color{0xFF, 0xFF, 0xFF, 0xFF}));
    glyph->HorizontalAlignment(HorizontalAlignment::Center);
    glyph->VerticalAlignment(VerticalAlignment::Center);
    _closeButton->Children().Append(glyph);
    // The callback registered below reports later changes only, so the starting state is applied
    // by hand.
    _closeButton->Visibility(CloseButtonVisible() ? Visibility::Visible : Visibility::Collapsed);
    _closeGrid->Children().Append(_closeButton);

    // Later children are drawn on top, so the close grid has to be added after the banner grid.
    _root->Children().Append(_bannerGrid);
    _root->Children().Append(_closeGrid);
    Content(_root);

    // Wiring of the layout's events; the elements belong to the control.
    _loadedToken = _root->Loaded([this](const platform::InspectablePtr&, const RoutedEventArgs&) { OnLoaded(); });
    _unloadedToken = _root->Unloaded([this](const platform::InspectablePtr&, const RoutedEventArgs&) { OnUnloaded(); });
    _closeTapToken = _closeButton->Tapped([this](const platform::InspectablePtr&, input::TappedRoutedEventArgs&) { OnCloseTapped(); });
    _closeVisibleCallback = RegisterPropertyChangedCallback(CloseButtonVisibleProperty(), [this](DependencyObject&, const DependencyProperty*) {
        _closeButton->Visibility(CloseButtonVisible() ? Visibility::Visible : Visibility::Collapsed);
    });
}

// Gives null both for an empty data context and for an object of another type; OnLoaded turns
// either into an error.
std::shared_ptr<IAdsViewModel> BannerControlBase::ViewModel() const
{
    const auto object = platform::Unbox<platform::IInspectable>(DataContext());
    return std::dynamic_pointer_cast<IAdsViewModel>(object);
}

// Without a listener the exception is dropped here.
void BannerControlBase::RaiseError(std::exception_ptr e)
{
    if (ErrorHandler.HasHandlers())
        ErrorHandler.Raise(ErrorEventArgs(std::move(e)));
}

// Runs a step of an event handler and turns whatever it throws into an ErrorHandler event, so
// nothing escapes into the layout's event dispatch. The rest of the step is skipped after a throw.
template <typename F>
void BannerControlBase::Guarded(F&& step)
{
    try {
        step();
    } catch (...) {
        RaiseError(std::current_exception());
    }
}

void BannerControlBase::OnLoaded()
{
    Guarded([this] {
        SubscribeToEventsImpl();
        const auto vm = ViewModel();
        if (!vm)
            throw platform::PlatformError(platform::hresult::E_Pointer,
                                          QStringLiteral("The banner control's data context is no ads view model."));
        // The token belongs to the model that issued it, so it is returned to the old model before
        // being overwritten. This also keeps a repeated Loaded from subscribing twice.
        if (auto old = _subscribedViewModel.lock())
            old->ActiveChanged(_activeChangedToken);
        _activeChangedToken = vm->ActiveChanged([this] { OnActiveChanged(); });
        _subscribedViewModel = vm;
        // Removing the previous handler first leaves one subscription however often Loaded
        // arrives.
        IsEnabledChanged(_isEnabledToken);
        _isEnabledToken = IsEnabledChanged([this](const platform::InspectablePtr&, bool) { OnIsEnabledChanged(); });
        EnableManager(IsEnabled());
    });
}

void BannerControlBase::OnUnloaded()
{
    Guarded([this] {
        UnSubscribeFromEventsImpl();
        IsEnabledChanged(_isEnabledToken);
        _isEnabledToken = {};
        if (auto vm = _subscribedViewModel.lock())
            vm->ActiveChanged(_activeChangedToken);
        _activeChangedToken = {};
        _subscribedViewModel.reset();
        // Pauses without unloading: the manager is kept, and the next OnLoaded starts it again
        // through EnableManager.
        if (_manager && _manager->IsRunning)
            _manager->Pause();
    });
}

void BannerControlBase::OnIsEnabledChanged()
{
    Guarded([this] { EnableManager(IsEnabled()); });
}

// Enabling makes the manager on first use and then loads; disabling stops it but keeps it for the
// next time. While Active is false, enabling does nothing. The control must be owned by a
// shared_ptr, because shared_from_this is used here; that rules out a call from the constructor.
void BannerControlBase::EnableManager(bool enable)
{
    if (enable) {
        if (!Active())
            return;
        if (!_manager) {
            // The control owns the manager and the manager holds these callbacks, so a strong
            // pointer would form a cycle and neither would be freed. A callback that arrives after
            // the control is gone does nothing.
            std::weak_ptr<BannerControlBase> weak = std::static_pointer_cast<BannerControlBase>(shared_from_this());
            _manager = std::make_shared<BannerManager>(
                GetBannerFactory(),
                [weak](const IBannerPtr& banner) {
                    if (auto self = weak.lock())
                        self->OnBannerLoaded(banner);
                },
                [weak](const IBannerPtr& banner) {
                    if (auto self = weak.lock())
                        self->OnBannerUnload(banner);
                },
                [weak](const ErrorEventArgs& e) {
                    if (auto self = weak.lock())
                        self->ErrorHandler.Raise(e);
                },
                [weak](const AnalyticsEventArgs& e) {
                    if (auto self = weak.lock())
                        self->AnalyticsHandler.Raise(e);
                },
                _betweenUpdatesSeconds);
        }
        _manager->Load(PolicyUrl(), false);
        return;
    }
    if (_manager) {
        _manager->IsRunning = false;
        _manager->UnloadBanner();
    }
}

// Acts only when Active and the manager's state disagree. Active false with a running manager
// stops it, and Active true with a stopped one loads, provided the control is enabled. Active true
// while already running changes nothing, so a repeated notification does not reload.
void BannerControlBase::OnActiveChanged()
{
    if (!_manager)
        return;
    if (!Active() && _manager->IsRunning) {
        _manager->IsRunning = false;
        _manager->UnloadBanner();
    } else if (Active() && !_manager->IsRunning && IsEnabled()) {
        _manager->Load(PolicyUrl(), false);
    }
}

Size BannerControlBase::MeasureOverride(Size available)
{
    // The manager learns the offered room before the base class measures, so a change of banner
    // size can count in the same pass.
    if (_manager)
        _manager->UpdateBannerSize(available);
    return UserControl::MeasureOverride(available);
}

void BannerControlBase::OnBannerLoaded(const IBannerPtr& banner)
{
    // Appends without clearing; the grid is emptied by OnBannerUnload. The close grid appears even
    // when the banner brings no element.
    if (banner && banner->Control())
        _bannerGrid->Children().Append(banner->Control());
    _closeGrid->Visibility(Visibility::Visible);
}

void BannerControlBase::OnBannerUnload(const IBannerPtr&)
{
    _bannerGrid->Children().Clear();
    _closeGrid->Visibility(Visibility::Collapsed);
}

void BannerControlBase::OnCloseTapped()
{
    CloseClick.Raise();
}

// --- BannerControl ---

BannerControl::BannerControl() = default;

// The hover handlers must go here: once the base destructor runs, a virtual call no longer reaches
// this class's override, and the tokens are already destroyed.
BannerControl::~BannerControl()
{
    UnSubscribeFromEventsImpl();
}

IBannerFactoryPtr BannerControl::GetBannerFactory()
{
    return std::make_shared<BannerFactory>();
}

void BannerControl::SubscribeToEventsImpl()
{
    // Clears earlier handlers first, so subscribing twice does not double them.
    UnSubscribeFromEventsImpl();
    _enteredSelf = PointerEntered([this](const platform::InspectablePtr&, input::PointerRoutedEventArgs&) { BannerControlBase_PointerEntered(); });
    _exitedSelf = PointerExited([this](const platform::InspectablePtr&, input::PointerRoutedEventArgs&) { BannerControlBase_PointerExited(); });
    _enteredClose = CloseGrid()->PointerEntered([this](const platform::InspectablePtr&, input::PointerRoutedEventArgs&) { BannerControlBase_PointerEntered(); });
    _exitedClose = CloseGrid()->PointerExited([this](const platform::InspectablePtr&, input::PointerRoutedEventArgs&) { BannerControlBase_PointerExited(); });
}

// Also runs with empty tokens, before the first subscription and in the destructor after an
// unload, so removing by an empty token has to stay harmless. Resetting the tokens keeps a later
// call from using stale ones.
void BannerControl::UnSubscribeFromEventsImpl()
{
    PointerEntered(_enteredSelf);
    PointerExited(_exitedSelf);
    CloseGrid()->PointerEntered(_enteredClose);
    CloseGrid()->PointerExited(_exitedClose);
    _enteredSelf = _exitedSelf = _enteredClose = _exitedClose = {};
}

void BannerControl::BannerControlBase_PointerEntered()
{
    // There is no core window on some threads; the cursor is then left alone.
    if (auto* core = platform::ui::core::CoreWindow::GetForCurrentThread())
        core->PointerCursor(std::make_shared<platform::ui::core::CoreCursor>(platform::ui::core::CoreCursorType::Hand, 1));
}

void BannerControl::BannerControlBase_PointerExited()
{
    // Sets the arrow outright; the cursor shown before the pointer entered is not remembered.
    if (auto* core = platform::ui::core::CoreWindow::GetForCurrentThread())
        core->PointerCursor(std::make_shared<platform::ui::core::CoreCursor>(platform::ui::core::CoreCursorType::Arrow, 1));
}

} // namespace ads
