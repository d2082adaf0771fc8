/*
 * Gives the archive pages their shared behaviour: keys, selection mode, context menus, voice
 * commands, sharing and dragging entries out. Input acts on the list from GetCurrentListView, and
 * the resulting selection or command goes to the view model, which does the archive work.
 * Navigating to the page subscribes it to the view-wide and application-wide sources, and
 * navigating away releases them, with one flag keeping the two balanced. Handlers on such sources
 * capture the page as a plain pointer next to a weak reference to its life token, and they test
 * the token before touching the page.
 */
#include "workspace/BaseArchivePage.h"

#include "platform/datatransfer/DataPackage.h"
#include "platform/datatransfer/DataTransferManager.h"
#include "platform/datatransfer/StandardDataFormats.h"
#include "platform/foundation/Error.h"
#include "platform/resources/ResourceLoader.h"
#include "platform/storage/StorageFolder.h"
#include "platform/resources/ResourceLoader.h"
#include "platform/xaml/Style.h"
#include "platform/xaml/Window.h"
#include "platform/xaml/controls/CommandBar.h"
#include "platform/xaml/controls/Icons.h"
#include "platform/xaml/controls/Panel.h"
#include "platform/xaml/media/Brush.h"
#include "platform/xaml/data/Binding.h"
#include "platform/xaml/controls/ListViewBase.h"
#include "platform/xaml/input/FocusManager.h"
#include "platform/xaml/navigation/SystemNavigationManager.h"
#include "shell/App.h"
#include "shell/BrandLoader.h"
#include "shell/ThemeManager.h"
#include "shell/Tools.h"
#include "shell/VoiceCommandsManager.h"
#include "ui_kit/CommandButtons.h"
#include "ui_kit/Converters.h"
#include "workspace/DataItem.h"

#include <QLoggingCategory>
#include <cmath>

namespace workspace {

using namespace platform::xaml;
using namespace platform::xaml::controls;
using platform::InspectablePtr;
using platform::system::VirtualKey;
namespace datatransfer = platform::applicationmodel::datatransfer;

namespace {

Q_LOGGING_CATEGORY(lcPages, "calvane.workspace.pages")

const DP<bool, BaseArchivePage> kTransparentCommandBar{"TransparentCommandBar", "BaseArchivePage", true,
                                                       [](BaseArchivePage& page, const bool&, const bool&) { page.UpdateCommandBarColor(); }};

} // namespace

BaseArchivePage::BaseArchivePage() = default;

// The function-local static registers the property once, on the first call. It accepts any type
// because UpdateCommandBarColor stores either a boxed brush or an empty value.
const DependencyProperty* BaseArchivePage::CommandBarBackgroundProperty()
{
    static const auto* p = DependencyProperty::Register(QStringLiteral("CommandBarBackground"), DependencyProperty::AnyType(),
                                                        QStringLiteral("BaseArchivePage"), PropertyMetadata());
    return p;
}

const DependencyProperty* BaseArchivePage::TransparentCommandBarProperty() { return kTransparentCommandBar; }

std::shared_ptr<media::SolidColorBrush> BaseArchivePage::CommandBarBackground() const
{
    return platform::Unbox<media::SolidColorBrush>(GetValue(CommandBarBackgroundProperty()));
}

bool BaseArchivePage::TransparentCommandBar() const { return kTransparentCommandBar.Get(*this); }
void BaseArchivePage::TransparentCommandBar(bool value) { kTransparentCommandBar.Set(*this, value); }

// Runs when TransparentCommandBar changes and, while the page is subscribed, when the theme or its
// bar colour changes. The brush stays null for a transparent bar or when no theme is loaded, and
// the property then gets an empty value instead of a boxed null pointer.
void BaseArchivePage::UpdateCommandBarColor()
{
    std::shared_ptr<media::SolidColorBrush> brush;
    if (!TransparentCommandBar())
        if (auto* app = shell::App::Current(); app && app->ThemeManager() && app->ThemeManager()->Theme())
            brush = app->ThemeManager()->AppBarBackgroundColor();
    SetValue(CommandBarBackgroundProperty(), brush ? platform::Box(brush) : QVariant());
}

BaseArchivePage::~BaseArchivePage()
{
    // A page dropped without a navigation away leaves no handler behind.
    UnsubscribeEvents();
    // This token comes from PostInitializeComponent, not from SubscribeEvents, so
    // UnsubscribeEvents does not release it and it has to be dropped here.
    if (_viewModel && _viewModelToken)
        _viewModel->PropertyChanged(_viewModelToken);
    if (_operationProgress)
        _operationProgress->IsOpen(false);
}

// Caches the downcast view model. A null result is not remembered, so a call made before the page
// has its view model does no harm: the next call tries again.
std::shared_ptr<BaseArchiveViewModel> BaseArchivePage::ViewModel()
{
    if (!_viewModel)
        _viewModel = std::dynamic_pointer_cast<BaseArchiveViewModel>(LayoutAwarePage::ViewModel());
    return _viewModel;
}

bool BaseArchivePage::KeyHeld(VirtualKey key)
{
    // The state is a set of flags in which Down can appear together with Locked, so the Down bit
    // is masked out instead of comparing the whole value. Without a core window every key counts
    // as released.
    auto core = Window::Current()->CoreWindow();
    return core && (core->GetKeyState(key) & platform::ui::core::CoreVirtualKeyStates::Down) ==
                       platform::ui::core::CoreVirtualKeyStates::Down;
}

// Creates the progress control even when there is no view model, then binds it to the view model
// and starts listening. This subscription follows the life of the page, not navigation, so the
// progress display also reacts while the page is not subscribed to the other sources.
void BaseArchivePage::PostInitializeComponent()
{
    auto vm = ViewModel();
    _operationProgress = std::make_shared<OperationProgressControl>();
    if (!vm)
        return;
    _operationProgress->DataContext(platform::Box(std::static_pointer_cast<data::ICustomPropertyProvider>(vm)));
    std::weak_ptr<void> weak = _life;
    _viewModelToken = vm->PropertyChanged([this, weak](auto*, const data::PropertyChangedEventArgs& e) {
        if (weak.lock())
            ViewModel_PropertyChanged(e.PropertyName());
    });
}

void BaseArchivePage::ViewModel_PropertyChanged(const QString& name)
{
    if (name == QLatin1String("IsLongOperationActive") && _operationProgress && _viewModel)
        _operationProgress->IsOpen(_viewModel->IsLongOperationActive());
}

void BaseArchivePage::OnNavigatedTo(const navigation::NavigationEventArgs& e)
{
    shell::standins::BaseArchivePage::OnNavigatedTo(e);
    SubscribeEvents();
}

void BaseArchivePage::OnNavigatedFrom(const navigation::NavigationEventArgs& e)
{
    shell::standins::BaseArchivePage::OnNavigatedFrom(e);
    UnsubscribeEvents();
}

// Every source is remembered weakly together with its token, so UnsubscribeEvents can detach from
// exactly the object that was subscribed to, even if the application has replaced it since. A
// source that is absent now is skipped and is not picked up later unless the page is subscribed
// again.
void BaseArchivePage::SubscribeEvents()
{
    // A second subscription would overwrite the stored tokens, leaving the first set of handlers
    // impossible to remove.
    if (_subscribed)
        return;
    _subscribed = true;
    shell::standins::BaseArchivePage::SubscribeEvents();
    std::weak_ptr<void> weak = _life;
    // The final true asks for presses that a child element has already handled. Without it, a
    // press on a list entry might never set the flag, and the context menu handlers, which require
    // it, would open nothing.
    _pointerToken = AddHandler(
        UIElement::PointerPressedEvent(), [this](const InspectablePtr&, input::PointerRoutedEventArgs&) { _isPointerPressed = true; },
        true);
    if (auto share = datatransfer::DataTransferManager::GetForCurrentView()) {
        _share = share;
        _shareToken = share->DataRequested([this, weak](const datatransfer::DataTransferManagerPtr& sender, datatransfer::DataRequestedEventArgs& e) {
            if (!weak.lock())
                return;
            if (auto vm = ViewModel())
                vm->DataRequested(sender, e);
        });
    }
    if (auto navigation = platform::ui::core::SystemNavigationManager::GetForCurrentView()) {
        _navigation = navigation;
        // A request that another handler has already taken is left alone, so one press of Back
        // does not go back twice.
        _backToken = navigation->BackRequested([this, weak](const InspectablePtr&, platform::ui::core::BackRequestedEventArgs& e) {
            if (weak.lock() && !e.Handled())
                OnBackRequested(e);
        });
    }
    if (auto* app = shell::App::Current(); app && app->ThemeManager()) {
        auto themes = app->ThemeManager();
        _themeManager = themes;
        _themeToken = themes->ThemeChanged([this, weak](const QString&) {
            if (weak.lock())
                UpdateCommandBarColor();
        });
        // A theme can change its bar colour without a change of theme, so the property is watched
        // as well as ThemeChanged.
        _themePropertyToken = themes->PropertyChanged([this, weak](auto*, const data::PropertyChangedEventArgs& e) {
            if (weak.lock() && e.PropertyName() == shell::ThemeManager::AppBarBackgroundColorProperty)
                UpdateCommandBarColor();
        });
    }
    if (auto* app = shell::App::Current(); app && app->VoiceCommandsManager()) {
        // Held weakly: at the end of the application the manager may go before the page.
        _voice = app->VoiceCommandsManager();
        _voiceToken = app->VoiceCommandsManager()->LaunchCurrentCommandEvent([this, weak] {
            if (weak.lock())
                HandleVoiceCommands();
        });
    }
    SubscribeOwnEvents();
}

// Called on navigation away and again from the destructor, so it must tolerate repetition: the
// flag makes the second call return at once. Tokens are cleared even when their source is already
// gone, which leaves the state ready for the next SubscribeEvents.
void BaseArchivePage::UnsubscribeEvents()
{
    if (!_subscribed)
        return;
    _subscribed = false;
    shell::standins::BaseArchivePage::UnsubscribeEvents();
    if (_pointerToken)
        RemoveHandler(UIElement::PointerPressedEvent(), _pointerToken);
    _pointerToken = {};
    if (auto share = _share.lock(); share && _shareToken)
        share->DataRequested(_shareToken);
    _shareToken = {};
    if (auto navigation = _navigation.lock(); navigation && _backToken)
        navigation->BackRequested(_backToken);
    _backToken = {};
    if (auto themes = _themeManager.lock()) {
        if (_themeToken)
            themes->ThemeChanged(_themeToken);
        if (_themePropertyToken)
            themes->PropertyChanged(_themePropertyToken);
    }
    _themeManager.reset();
    _themeToken = _themePropertyToken = {};
    if (auto voice = _voice.lock(); voice && _voiceToken)
        voice->LaunchCurrentCommandEvent(_voiceToken);
    _voice.reset();
    _voiceToken = {};
    UnsubscribeOwnEvents();
}

// ---- keys ----

bool BaseArchivePage::MoveFocus(VirtualKey key)
{
    // Accepts only the four plain arrows, to which DoKeyDown has already reduced the gamepad and
    // navigation keys. It returns true only if a control was found and really took the focus, so
    // at the edge of the page the key stays unhandled for others.
    input::FocusNavigationDirection direction;
    switch (key) {
    case VirtualKey::Left: direction = input::FocusNavigationDirection::Left; break;
    case VirtualKey::Right: direction = input::FocusNavigationDirection::Right; break;
    case VirtualKey::Up: direction = input::FocusNavigationDirection::Up; break;
    case VirtualKey::Down: direction = input::FocusNavigationDirection::Down; break;
    default: return false;
    }
    auto next = std::dynamic_pointer_cast<Control>(input::FocusManager::FindNextFocusableElement(direction));
    return next && next->Focus(FocusState::Programmatic);
}

// The base class sees the key first, unless TakesKey claims it, and the shortcuts below run in
// either case. Only the final focus move checks whether the event was already handled.
void BaseArchivePage::DoKeyDown(input::KeyRoutedEventArgs& e)
{
    if (!TakesKey(e))
        shell::standins::BaseArchivePage::DoKeyDown(e);
    // Key releases stop here, so a shortcut runs on the press and not a second time when the key
    // comes up.
    if (e.KeyStatus().IsKeyReleased)
        return;
    const bool alt = KeyHeld(VirtualKey::Menu), shift = KeyHeld(VirtualKey::Shift), ctrl = KeyHeld(VirtualKey::Control);
    auto vm = ViewModel();
    const VirtualKey key = e.Key();
    // The menu key must come without modifiers and F10 with Shift alone. Ctrl+Shift+F10, for
    // example, matches neither and opens no menu.
    if ((key == VirtualKey::Application && !ctrl && !alt && !shift) || (key == VirtualKey::F10 && shift && !ctrl && !alt)) {
        ShowContextMenuFocusedElement();
        e.Handled(true);
        return;
    }
    if (ctrl && !alt && !shift) {
        if (key == VirtualKey::A) {
            // Ctrl+A works as a toggle: with everything already selected it clears the selection,
            // otherwise it selects all.
            if (vm && vm->AreAllItemsSelected())
                ClearSelection();
            else
                SelectAll();
            e.Handled(true);
        } else if (key == VirtualKey::E) {
            if (vm && vm->ExtractAllCommand()->CanExecute({}))
                vm->ExtractAllCommand()->Execute({});
            // Ctrl+E counts as handled even when extraction is not possible at the moment, so the
            // key does not trigger something else instead.
            e.Handled(true);
        } else if (key == VirtualKey::C) {
            if (vm)
                vm->CopyCommand()->Execute({});
            e.Handled(true);
        }
        // Returns for every Ctrl combination, known or not, so Ctrl with an arrow key does not
        // reach the focus movement below.
        return;
    }
    if (ctrl || alt || shift)
        return;
    // Keyboard arrows, navigation keys, the D-pad and the left thumbstick are folded into one
    // arrow key each. GamepadDPadLeft, for example, becomes Left, which MoveFocus turns into
    // FocusNavigationDirection::Left.
    VirtualKey direction = VirtualKey::None;
    switch (key) {
    case VirtualKey::Left: case VirtualKey::NavigationLeft: case VirtualKey::GamepadDPadLeft:
    case VirtualKey::GamepadLeftThumbstickLeft: direction = VirtualKey::Left; break;
    case VirtualKey::Right: case VirtualKey::NavigationRight: case VirtualKey::GamepadDPadRight:
    case VirtualKey::GamepadLeftThumbstickRight: direction = VirtualKey::Right; break;
    case VirtualKey::Up: case VirtualKey::NavigationUp: case VirtualKey::GamepadDPadUp:
    case VirtualKey::GamepadLeftThumbstickUp: direction = VirtualKey::Up; break;
    case VirtualKey::Down: case VirtualKey::NavigationDown: case VirtualKey::GamepadDPadDown:
    case VirtualKey::GamepadLeftThumbstickDown: direction = VirtualKey::Down; break;
    default: return;
    }
    // The base class or the list may have moved the focus for this key already; moving it again
    // would skip an element.
    if (!e.Handled() && MoveFocus(direction))
        e.Handled(true);
}

// ---- selection ----

void BaseArchivePage::SelectAll()
{
    if (auto vm = ViewModel())
        vm->IsSelectionOn(true);
    // A list in mode None holds no selection, so selection mode is switched on before everything
    // is selected. A list already in another mode keeps it.
    if (auto list = GetCurrentListView()) {
        if (list->SelectionMode() == ListViewSelectionMode::None)
            EnableSelectionMode();
        list->SelectAll();
    }
}

// Index -1 empties the selection but leaves the list in its selection mode; DisableSelectionMode
// is the way out of the mode.
void BaseArchivePage::ClearSelection()
{
    if (auto list = GetCurrentListView())
        list->SelectedIndex(-1);
}

// Turns item clicks off so that a tap selects an entry instead of opening it. The list is set up
// completely before the view model is told, because the view model is handed the list itself. On a
// list passed to AttachListView, changing the mode also fires the callback registered there, so
// the notifications can arrive twice and must stand repetition.
void BaseArchivePage::EnableSelectionMode()
{
    auto list = GetCurrentListView();
    if (!list)
        return;
    list->SelectionMode(ListViewSelectionMode::Multiple);
    list->IsMultiSelectCheckBoxEnabled(true);
    list->IsItemClickEnabled(false);
    if (auto vm = ViewModel())
        vm->HandleSelectionModeChanged(*list);
    SelectionModeChanged();
}

void BaseArchivePage::DisableSelectionMode()
{
    auto list = GetCurrentListView();
    if (!list)
        return;
    // The selection has to be cleared before the mode becomes None. ListView_SelectionChanged
    // ignores a list in mode None, so a selection cleared afterwards would not reach the view
    // model as empty.
    list->SelectedIndex(-1);
    list->SelectionMode(ListViewSelectionMode::None);
    list->IsMultiSelectCheckBoxEnabled(false);
    list->IsItemClickEnabled(true);
    if (auto vm = ViewModel())
        vm->HandleSelectionModeChanged(*list);
    SelectionModeChanged();
}

// Brings the toggle button in line with the list whichever way the mode changed: by the button, a
// menu, a key or the grid itself. Without a toggle or a list that step is skipped, but
// OnSelectionModeChanged is still called.
void BaseArchivePage::SelectionModeChanged()
{
    auto list = GetCurrentListView();
    if (auto toggle = _selectToggle.lock(); toggle && list) {
        // While the flag is set, the toggle's Click handler returns at once, so a check mark set
        // from code cannot switch the mode again.
        _syncingSelectToggle = true;
        toggle->IsChecked(list->SelectionMode() != ListViewSelectionMode::None);
        _syncingSelectToggle = false;
    }
    OnSelectionModeChanged();
}

// ---- parts of the pages' trees ----

QString BaseArchivePage::Text(const QString& key, const QString& fallback)
{
    // A key without a translation yields an empty string, and the fallback then keeps the control
    // from showing no text.
    const QString text = platform::resources::ResourceLoader::GetForCurrentView()->GetString(key);
    return text.isEmpty() ? fallback : text;
}

std::shared_ptr<data::Binding> BaseArchivePage::Bind(const QString& path, std::shared_ptr<data::IValueConverter> converter)
{
    auto b = std::make_shared<data::Binding>();
    b->Path(path);
    b->Mode(data::BindingMode::OneWay);
    if (converter)
        b->Converter(std::move(converter));
    return b;
}

// Makes a converter for either sense of a flag. Visible(true) shows the element while the value is
// true; Visible(false) maps true to Collapsed and false to Visible, for elements that appear only
// while the flag is off.
std::shared_ptr<data::IValueConverter> BaseArchivePage::Visible(bool whenTrue)
{
    auto c = std::make_shared<ui_kit::BoolToVisibilityConverter>();
    c->TrueValue(whenTrue ? Visibility::Visible : Visibility::Collapsed);
    c->FalseValue(whenTrue ? Visibility::Collapsed : Visibility::Visible);
    return c;
}

std::shared_ptr<AppBarButton> BaseArchivePage::Command(const QString& key, const QString& label, Symbol symbol)
{
    return ui_kit::LabelledCommand(key, label, symbol);
}

std::shared_ptr<AppBarToggleButton> BaseArchivePage::MakeSelectToggle()
{
    auto toggle = std::make_shared<AppBarToggleButton>();
    toggle->Name(QStringLiteral("SelectAppBarButton"));
    toggle->Label(Text(QStringLiteral("SelectAppBarButton/Label"), QStringLiteral("Select")));
    toggle->Icon(std::make_shared<SymbolIcon>(Symbol::List));
    std::weak_ptr<void> weak = _life;
    // The handler is stored inside the toggle, so capturing a shared pointer to it would form a
    // cycle and the toggle would never be freed. The page also keeps only a weak reference, which
    // leaves ownership to the tree the toggle is placed in.
    std::weak_ptr<AppBarToggleButton> weakToggle = toggle;
    toggle->Click([this, weak, weakToggle](const InspectablePtr&, const RoutedEventArgs&) {
        auto t = weakToggle.lock();
        if (!weak.lock() || !t || _syncingSelectToggle)
            return;
        // The check state can be empty as well as true or false. An empty value is treated as
        // unchecked and leaves selection mode.
        const QVariant checked = t->IsChecked();
        if (checked.isValid() && checked.toBool())
            EnableSelectionMode();
        else
            DisableSelectionMode();
    });
    _selectToggle = toggle;
    return toggle;
}

std::shared_ptr<ui_kit::DynamicCommandBar> BaseArchivePage::MakeCommandBar(int row)
{
    auto bar = std::make_shared<ui_kit::DynamicCommandBar>();
    bar->Name(QStringLiteral("CommandsBlock"));
    bar->Background(std::make_shared<media::SolidColorBrush>(platform::ui::Colors::Transparent()));
    Grid::SetRow(bar, row);
    return bar;
}

// Wraps an action for a click event so that it does nothing once the page is gone, which lets the
// action capture the page as a plain pointer. The action must not be empty, since it is called
// without a test.
std::function<void(const InspectablePtr&, const RoutedEventArgs&)> BaseArchivePage::WhileAlive(std::function<void()> f)
{
    std::weak_ptr<void> weak = _life;
    return [weak, f = std::move(f)](const InspectablePtr&, const RoutedEventArgs&) {
        if (weak.lock())
            f();
    };
}

void BaseArchivePage::StyleEntryGrid(const std::shared_ptr<ListViewBase>& list)
{
    list->Margin(Thickness(12, 4, 0, 0));
    list->CanDragItems(true);
    auto containerStyle = std::make_shared<platform::xaml::Style>();
    // Stretching lets an entry's content fill the whole container, whose width changes with
    // ItemWidthFor.
    containerStyle->Setters().emplace_back(Control::HorizontalContentAlignmentProperty(), QVariant::fromValue(HorizontalAlignment::Stretch));
    list->ItemContainerStyle(containerStyle);
}

// Fits as many columns of at least 292 as the width allows and shares the width among them. A
// width of 1000 gives 3 columns, 333 each, rounded down to 332. A width of 500 gives one column,
// capped at 432, and a width of 200 gives no column and falls back to 292.
double BaseArchivePage::ItemWidthFor(double width)
{
    const int columns = int(width / 292);
    double w = columns > 0 ? std::floor(width / columns) : 0;
    // Rounds down to a multiple of 4, so the columns together never exceed the width. As 292 is
    // itself such a multiple, rounding cannot push a fitting column below the minimum.
    w = std::floor(w / 4) * 4;
    return std::clamp(w, 292.0, 432.0);
}

// Connects a page's entry list to the handlers of this class. The tokens are not kept, so the
// handlers stay for the life of the list and depend on the life token once the page is gone. Call
// it once per list, or each event is handled twice.
void BaseArchivePage::AttachListView(const std::shared_ptr<ListViewBase>& list)
{
    std::weak_ptr<void> weak = _life;
    list->ItemClick([this, weak](const InspectablePtr&, const ItemClickEventArgs& e) {
        if (weak.lock())
            ListView_ItemClick(e);
    });
    list->SelectionChanged([this, weak](const InspectablePtr&, const SelectionChangedEventArgs&) {
        if (weak.lock())
            ListView_SelectionChanged();
    });
    list->DragItemsStarting([this, weak](const InspectablePtr&, DragItemsStartingEventArgs& e) {
        if (weak.lock())
            ItemGridView_DragItemsStarting(e);
    });
    // The grid switches itself to Multiple (Ctrl+click, Space, a band): the page follows.
    list->RegisterPropertyChangedCallback(ListViewBase::SelectionModeProperty(), [this, weak](DependencyObject&, const DependencyProperty*) {
        if (!weak.lock())
            return;
        auto l = GetCurrentListView();
        if (!l)
            return;
        // Multiple mode with item clicks still enabled means the rest of EnableSelectionMode has
        // not been applied yet, so it is completed here.
        if (l->SelectionMode() == ListViewSelectionMode::Multiple && l->IsItemClickEnabled()) {
            l->IsMultiSelectCheckBoxEnabled(true);
            l->IsItemClickEnabled(false);
        }
        if (auto vm = ViewModel())
            vm->HandleSelectionModeChanged(*l);
        SelectionModeChanged();
    });
    // Right-tap and hold on an entry: its menu (and the content's handler sees nothing more).
    list->RightTapped([this, weak](const InspectablePtr&, input::RightTappedRoutedEventArgs& e) {
        if (weak.lock())
            Item_ContextRequested(e);
    });
    list->Holding([this, weak](const InspectablePtr&, input::HoldingRoutedEventArgs& e) {
        // A hold is reported again when it ends or is cancelled; only its start may open the menu.
        if (weak.lock() && e.HoldingState() == input::HoldingState::Started)
            Item_ContextRequested(e);
    });
    // Item widths are managed only if the list already has its panel at this point and the panel
    // is an ItemsWrapGrid. With another panel, or none yet, the widths are left as they are.
    if (auto panel = std::dynamic_pointer_cast<ItemsWrapGrid>(list->ItemsPanelRoot())) {
        std::weak_ptr<ItemsWrapGrid> weakPanel = panel;
        panel->SizeChanged([weakPanel](const InspectablePtr&, const SizeChangedEventArgs&) {
            if (auto p = weakPanel.lock())
                p->ItemWidth(ItemWidthFor(p->ActualWidth()));
        });
    }
}

// Connects the area around the entries. When the list lies inside this content, a press on an
// entry reaches the list's handler first and arrives here marked as handled, so the page menu
// opens only where no entry was hit.
void BaseArchivePage::AttachPageContent(const std::shared_ptr<UIElement>& content)
{
    std::weak_ptr<void> weak = _life;
    content->RightTapped([this, weak](const InspectablePtr& sender, input::RightTappedRoutedEventArgs& e) {
        if (weak.lock())
            PageContent_ContextRequested(sender, e);
    });
    content->Holding([this, weak](const InspectablePtr& sender, input::HoldingRoutedEventArgs& e) {
        if (weak.lock() && e.HoldingState() == input::HoldingState::Started)
            PageContent_ContextRequested(sender, e);
    });
}

// ---- context menus ----

ui_kit::interactions::ContextMenuHelper<DataItem>& BaseArchivePage::ContextMenus()
{
    // Created on first use. The source pointer shares the life token's reference count but points
    // at the page, so releasing it never deletes the page.
    if (!_contextMenus) {
        // The helper lives inside the page: it refers to the page through the page's life token.
        std::shared_ptr<ui_kit::interactions::IContextMenuSource<DataItem>> source(_life, this);
        _contextMenus = std::make_unique<ui_kit::interactions::ContextMenuHelper<DataItem>>(std::move(source));
    }
    return *_contextMenus;
}

void BaseArchivePage::ShowContextMenuFocusedElement()
{
    ContextMenus().ShowContextMenuFocusedElement();
}

void BaseArchivePage::Item_ContextRequested(input::TappedRoutedEventArgs& e)
{
    // One menu per press: a hold that opened one, then ends in a right tap, opens no second.
    if (!_isPointerPressed)
        return;
    auto target = std::dynamic_pointer_cast<FrameworkElement>(e.OriginalSource());
    // The early returns leave both the pressed flag and the event untouched, so a press that hits
    // no entry can still open the page's own menu in PageContent_ContextRequested.
    if (!target)
        return;
    // The entry of the element under the pointer: its data, or the content of its container
    // (a press on the container's own frame lands on the container).
    auto item = platform::Unbox<DataItem>(target->DataContext());
    if (!item) {
        auto container = std::dynamic_pointer_cast<ContentControl>(target);
        if (!container)
            container = ui_kit::VisualTreeHelperExtensions::GetFirstAncestorOfType<ContentControl>(target);
        if (container)
            item = platform::Unbox<DataItem>(container->Content());
    }
    if (!item)
        return;
    // The position is measured relative to the same element that is passed as the target, so the
    // menu opens under the pointer.
    ContextMenus().ShowItemContextMenu(target, item, e.GetPosition(target));
    e.Handled(true);
    _isPointerPressed = false;
}

// The menu is placed relative to the content that the handler was attached to, not the element
// actually pressed. It shares the pressed flag with Item_ContextRequested, so one press opens one
// menu at most.
void BaseArchivePage::PageContent_ContextRequested(const InspectablePtr& sender, input::TappedRoutedEventArgs& e)
{
    if (!_isPointerPressed || e.Handled())
        return;
    auto target = std::dynamic_pointer_cast<FrameworkElement>(sender);
    if (!target)
        return;
    ContextMenus().ShowPageContextMenu(target, e.GetPosition(target));
    e.Handled(true);
    _isPointerPressed = false;
}

DataItemPtr BaseArchivePage::GetItemForContextIfNeeded(const DataItemPtr& item)
{
    return ContextMenus().GetEntryForContextIfNeeded(item);
}

bool BaseArchivePage::IsItemSelected(const DataItemPtr& item)
{
    return ContextMenus().IsItemSelected(item);
}

// Builds a menu entry whose action is skipped once the page is gone. The actions passed in capture
// the page as a plain pointer and rely on this test. An empty action is allowed and makes the
// entry do nothing.
std::shared_ptr<MenuFlyoutItem> BaseArchivePage::MenuItem(const QString& key, const QString& fallback, std::function<void()> click)
{
    auto item = std::make_shared<MenuFlyoutItem>();
    const QString text = platform::resources::ResourceLoader::GetForCurrentView()->GetString(key);
    item->Text(text.isEmpty() ? fallback : text);
    std::weak_ptr<void> weak = _life;
    item->Click([weak, click = std::move(click)](const InspectablePtr&, const RoutedEventArgs&) {
        if (weak.lock() && click)
            click();
    });
    return item;
}

// Offers the opposite of the entry's present state. The choice is made when the menu is built, so
// the menu has to be built anew each time it is shown.
std::shared_ptr<MenuFlyoutItem> BaseArchivePage::SelectionMenuItem(const DataItemPtr& item)
{
    if (IsItemSelected(item))
        return MenuItem(QStringLiteral("ClearSelectionMenuItem/Text"), QStringLiteral("Unselect"), [this, item] { UnSelectMenuFlyoutItem_Click(item); });
    return MenuItem(QStringLiteral("SelectMenuItem/Text"), QStringLiteral("Select"), [this, item] { SelectMenuFlyoutItem_Click(item); });
}

void BaseArchivePage::AppendOpenMenuItems(MenuFlyout& menu, const DataItemPtr& item)
{
    menu.Items().Append(std::make_shared<MenuFlyoutSeparator>());
    menu.Items().Append(MenuItem(QStringLiteral("OpenMenuItem/Text"), QStringLiteral("Open"), [this, item] { OpenMenuFlyoutItem_Click(item, false); }));
    menu.Items().Append(
        MenuItem(QStringLiteral("OpenWithMenuItem/Text"), QStringLiteral("Open with"), [this, item] { OpenMenuFlyoutItem_Click(item, true); }));
}

void BaseArchivePage::ExtractMenuFlyoutItem_Click(const DataItemPtr& item)
{
    if (auto vm = ViewModel())
        vm->Extract(GetItemForContextIfNeeded(item));
}

void BaseArchivePage::CopyMenuFlyoutItem_Click(const DataItemPtr& item)
{
    if (auto vm = ViewModel())
        vm->CopyToClipboard(GetItemForContextIfNeeded(item));
}

// Opens exactly the entry the menu was built for; unlike extract and copy, it does not go through
// GetItemForContextIfNeeded. A folder or a missing item fails the cast to a file, and nothing
// happens.
void BaseArchivePage::OpenMenuFlyoutItem_Click(const DataItemPtr& item, bool openWith)
{
    auto vm = ViewModel();
    auto file = item ? std::dynamic_pointer_cast<vestrel::IArchiveFile>(item->ArchiveEntry()) : nullptr;
    if (vm && file)
        vm->OpenWith(file, openWith);
}

void BaseArchivePage::SelectMenuFlyoutItem_Click(const DataItemPtr& item)
{
    // The mode must be on before the entry is added, because a list in mode None takes no
    // selection. Entries already selected stay selected, as the new one is appended.
    EnableSelectionMode();
    if (auto vm = ViewModel())
        vm->IsSelectionOn(true);
    if (auto list = GetCurrentListView(); list && item)
        list->SelectedItems().Append(platform::Box(item));
}

// Takes one entry out of the selection and leaves selection mode on, even if that was the last
// one. An entry that is not selected changes nothing.
void BaseArchivePage::UnSelectMenuFlyoutItem_Click(const DataItemPtr& item)
{
    auto list = GetCurrentListView();
    uint32_t index = 0;
    if (list && item && list->SelectedItems().IndexOf(platform::Box(item), index))
        list->SelectedItems().RemoveAt(index);
}

// A click opens an entry only outside selection mode; inside it, the click belongs to the
// selection.
void BaseArchivePage::ListView_ItemClick(const ItemClickEventArgs& e)
{
    auto list = GetCurrentListView();
    if (list && list->SelectionMode() == ListViewSelectionMode::None)
        OnItemClick(e.ClickedItem());
}

// Sends the whole selection each time instead of the added and removed entries, so the view
// model's copy cannot drift from the list. Changes in mode None are ignored.
void BaseArchivePage::ListView_SelectionChanged()
{
    auto list = GetCurrentListView();
    auto vm = ViewModel();
    if (!list || !vm || list->SelectionMode() == ListViewSelectionMode::None)
        return;
    std::vector<DataItemPtr> selected;
    for (const auto& v : list->SelectedItems().GetMany())
        if (auto item = platform::Unbox<DataItem>(v))
            selected.push_back(std::move(item));
    vm->UpdateSelectedItems(std::move(selected));
}

// ---- voice commands ----

void BaseArchivePage::HandleVoiceCommands()
{
    auto* app = shell::App::Current();
    if (!app || !app->VoiceCommandsManager())
        return;
    auto manager = app->VoiceCommandsManager();
    const auto& command = manager->CurrentCommand();
    if (!command)
        return;
    const QString name = command->VoiceCommandName();
    auto vm = ViewModel();
    // Taken once before the dispatch, so the command is judged by the selection as it was when it
    // arrived.
    const bool selected = vm && !vm->SelectedItems().empty();
    try {
        if (name == QLatin1String("extractall")) {
            if (vm)
                vm->ExtractAllCommand()->Execute({});
        } else if (name == QLatin1String("extractselected")) {
            if (selected)
                vm->ExtractCommand()->Execute({});
        } else if (name == QLatin1String("selectall")) {
            SelectAll();
        } else if (name == QLatin1String("clearselection")) {
            ClearSelection();
        } else if (name == QLatin1String("sharearchive")) {
            // Both share commands open the same share window without saying what to share. This
            // test therefore keeps the command for the whole archive from running while entries
            // are selected, and the one below from running when none are.
            if (!selected)
                ShareButton_Click();
        } else if (name == QLatin1String("shareselected")) {
            if (selected)
                ShareButton_Click();
        } else {
            // An unknown command is left unmarked, so another receiver can still take it.
            return;
        }
        // A known command is marked as handled even if its condition was not met, such as
        // extractselected with nothing selected. If running it throws, this line is skipped and
        // the command stays current.
        manager->CurrentCommandHandled();
    } catch (...) {
        shell::Tools::OnError(std::current_exception());
    }
}

// ---- share ----

void BaseArchivePage::ShareButton_Click()
{
    // This only opens the share window. The system then raises DataRequested, and the handler from
    // SubscribeEvents passes it to the view model for the content, so the page has to be
    // subscribed at that moment.
    try {
        datatransfer::DataTransferManager::ShowShareUI();
    } catch (...) {
        if (auto vm = ViewModel())
            vm->OnError(std::current_exception());
    }
}

// ---- dragging entries out ----

void BaseArchivePage::ItemGridView_DragItemsStarting(DragItemsStartingEventArgs& e)
{
    auto vm = ViewModel();
    if (!vm)
        return;
    // The entries are collected when the drag starts and copied into the provider, so a later
    // change of selection or folder does not alter what is dropped.
    std::vector<vestrel::IArchiveItemPtr> entries;
    for (const auto& v : e.Items())
        if (auto item = platform::Unbox<DataItem>(v); item && item->ArchiveEntry())
            entries.push_back(item->ArchiveEntry());
    const auto& data = e.Data();
    data->RequestedOperation(datatransfer::DataPackageOperation::Copy);
    data->Properties().ApplicationName(shell::BrandLoader().GetName());
    // The data package can outlive the page, so it must not keep the view model alive. If the view
    // model is gone when the files are asked for, the request is left without data.
    std::weak_ptr<BaseArchiveViewModel> weakVm = vm;
    // Nothing is extracted now: only a drop target that asks for the files gets them extracted.
    data->SetDataProvider(datatransfer::StandardDataFormats::StorageItems(),
                          [weakVm, entries](const std::shared_ptr<datatransfer::DataProviderRequest>& request) {
                              auto vm = weakVm.lock();
                              if (!vm)
                                  return;
                              // Extraction continues after this callback returns; the deferral
                              // keeps the request open until the files are ready.
                              auto deferral = request->GetDeferral();
                              // Everything the coroutine needs is passed as a parameter, because
                              // parameters are copied into its frame. Captures would live in the
                              // temporary lambda object, which is destroyed while the coroutine
                              // may still be suspended. The copied pointer also keeps the view
                              // model alive until the extraction ends.
                              [](std::shared_ptr<BaseArchiveViewModel> vm, std::vector<vestrel::IArchiveItemPtr> entries,
                                 std::shared_ptr<datatransfer::DataProviderRequest> request,
                                 std::shared_ptr<datatransfer::DataProviderDeferral> deferral) -> QCoro::Task<void> {
                                  try {
                                      auto handling = vm->HandleDataRequestAsync(request, std::move(entries));
                                      co_await std::move(handling);
                                  } catch (...) {
                                      // The error is reported here and not passed on, so control
                                      // always reaches Complete. Without that call the drop target
                                      // would go on waiting after a failed extraction.
                                      shell::Tools::OnError(std::current_exception());
                                  }
                                  deferral->Complete();
                              }(vm, entries, request, deferral);
                          });
}

} // namespace workspace
