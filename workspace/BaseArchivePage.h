#pragma once
// The base of the pages that show archive entries in a grid. It caches the page's view model, opens
// the progress pop-up while the view model's long operation runs, subscribes the window-wide
// events while the page is on screen (all of them, the derived page's too, behind one flag, so a
// second SubscribeEvents adds nothing and UnsubscribeEvents leaves nothing behind), gives the
// grid's keys (Ctrl+A, the arrows), the selection mode, the responsive item width of the grid and
// drags of entries out of the application (extracted when a drop target asks for them).
//
// Keys: the main frame hands each press to DoKeyDown; the shell's back navigation for Back,
// Escape and GoBack runs only for keys the derived page does not take itself, so one press acts
// once.
#include "platform/xaml/controls/Icons.h"
#include "platform/xaml/navigation/SystemNavigationManager.h"
#include "shell/StandInPages.h"
#include "ui_kit/DynamicCommandBar.h"
#include "platform/xaml/media/Brush.h"
#include "ui_kit/Interactions.h"
#include "workspace/BaseArchiveViewModel.h"
#include "workspace/ProgressControls.h"

namespace platform::xaml::data {
class Binding;
class IValueConverter;
}

namespace platform::xaml::controls {
class AppBarButton;
class AppBarToggleButton;
class ListViewBase;
class ItemClickEventArgs;
class DragItemsStartingEventArgs;
}

namespace shell {
class ThemeManager;
class VoiceCommandsManager;
}

namespace workspace {

class BaseArchivePage : public shell::standins::BaseArchivePage, public ui_kit::interactions::IContextMenuSource<DataItem> {
public:
    ~BaseArchivePage() override;

    std::shared_ptr<BaseArchiveViewModel> ViewModel();
    std::shared_ptr<OperationProgressControl> OperationProgress() const { return _operationProgress; }

    void SubscribeEvents() override;
    void UnsubscribeEvents() override;
    bool IsSubscribed() const { return _subscribed; }

    void DoKeyDown(platform::xaml::input::KeyRoutedEventArgs& e) override;

    // The list that shows the entries.
    std::shared_ptr<platform::xaml::controls::ListViewBase> GetCurrentListView() override = 0;
    // The menus of the page and of one entry, made anew for every opening (none by default).
    std::shared_ptr<platform::xaml::controls::MenuFlyout> GetPageContextMenu() override { return nullptr; }
    std::shared_ptr<platform::xaml::controls::MenuFlyout> GetItemContextMenu(const DataItemPtr&) override { return nullptr; }
    // The keyboard's menu (the menu key, Shift+F10): the focused entry's, the first selected
    // entry's, or the page's.
    void ShowContextMenuFocusedElement();

    // The desktop's share of the selection (or of the archive); failures go to the view model.
    void ShareButton_Click();

    void SelectAll();
    void ClearSelection();
    void EnableSelectionMode();
    void DisableSelectionMode();

    // Parts of the pages' trees: a localised text (the fallback where the resource is missing), a
    // one-way binding, a visibility from a bool, a command-bar button named after its resource.
    static QString Text(const QString& key, const QString& fallback);
    static std::shared_ptr<platform::xaml::data::Binding> Bind(const QString& path,
                                                              std::shared_ptr<platform::xaml::data::IValueConverter> converter = {});
    static std::shared_ptr<platform::xaml::data::IValueConverter> Visible(bool whenTrue = true);
    static std::shared_ptr<platform::xaml::controls::AppBarButton> Command(const QString& key, const QString& label,
                                                                           platform::xaml::controls::Symbol symbol);
    // The select toggle: checking it turns selection mode on, unchecking off; it follows the grid
    // when the grid switches itself.
    // The item width of the grid for a panel `width` wide: as many columns of at least 292 as
    // fit, each a multiple of 4, 292 to 432.
    static double ItemWidthFor(double width);

    // The brush the derived page's command bar shows: none while TransparentCommandBar (the
    // default), else the theme manager's "AppBarBackgroundColor", followed through theme changes.
    static const platform::xaml::DependencyProperty* CommandBarBackgroundProperty();
    static const platform::xaml::DependencyProperty* TransparentCommandBarProperty();
    std::shared_ptr<platform::xaml::media::SolidColorBrush> CommandBarBackground() const;
    bool TransparentCommandBar() const;
    void TransparentCommandBar(bool value);
    void UpdateCommandBarColor();

protected:
    BaseArchivePage();
    // After the page's tree is built: follows the view model and makes the progress pop-up.
    void PostInitializeComponent();
    // Wires the grid: clicks, selection, drags out, the entries' menus and the item width.
    void AttachListView(const std::shared_ptr<platform::xaml::controls::ListViewBase>& list);
    // The look both pages give their grids: entries stretched in their cells from the left, drags
    // out allowed.
    static void StyleEntryGrid(const std::shared_ptr<platform::xaml::controls::ListViewBase>& list);

    std::shared_ptr<platform::xaml::controls::AppBarToggleButton> MakeSelectToggle();
    // The pages' command bar, named "CommandsBlock", transparent, in row `row` of its grid.
    static std::shared_ptr<ui_kit::DynamicCommandBar> MakeCommandBar(int row);
    // A click handler that runs `f` while the page lives.
    std::function<void(const platform::InspectablePtr&, const platform::xaml::RoutedEventArgs&)> WhileAlive(std::function<void()> f);
    // Right-tap and hold on the page's content (outside the entries) open the page menu.
    void AttachPageContent(const std::shared_ptr<platform::xaml::UIElement>& content);

    // The entries of the item menu shared by the pages: the entry the menu was opened for acts
    // alone when it is not selected (the selection is cleared), else the whole selection does.
    DataItemPtr GetItemForContextIfNeeded(const DataItemPtr& item);
    bool IsItemSelected(const DataItemPtr& item);
    std::shared_ptr<platform::xaml::controls::MenuFlyoutItem> MenuItem(const QString& key, const QString& fallback,
                                                                       std::function<void()> click);
    // An item menu's first entry, Unselect for a selected entry, else Select; and its last ones,
    // Open and Open with behind a separator.
    std::shared_ptr<platform::xaml::controls::MenuFlyoutItem> SelectionMenuItem(const DataItemPtr& item);
    void AppendOpenMenuItems(platform::xaml::controls::MenuFlyout& menu, const DataItemPtr& item);
    void ExtractMenuFlyoutItem_Click(const DataItemPtr& item);
    void CopyMenuFlyoutItem_Click(const DataItemPtr& item);
    void OpenMenuFlyoutItem_Click(const DataItemPtr& item, bool openWith);
    void SelectMenuFlyoutItem_Click(const DataItemPtr& item);
    void UnSelectMenuFlyoutItem_Click(const DataItemPtr& item);

    void OnNavigatedTo(const platform::xaml::navigation::NavigationEventArgs& e) override;
    void OnNavigatedFrom(const platform::xaml::navigation::NavigationEventArgs& e) override;

    // The derived page's own subscriptions, made and removed behind the same flag.
    virtual void SubscribeOwnEvents() {}
    virtual void UnsubscribeOwnEvents() {}
    // Whether the derived page acts on this key itself (then no back navigation runs for it).
    virtual bool TakesKey(const platform::xaml::input::KeyRoutedEventArgs&) { return false; }
    virtual void OnBackRequested(platform::ui::core::BackRequestedEventArgs& e) = 0;
    virtual void OnItemClick(const QVariant& item) = 0;
    virtual void HandleVoiceCommands();
    virtual void OnSelectionModeChanged() {}

    static bool KeyHeld(platform::system::VirtualKey key);

    // Handlers given to the page's own elements and to longer-lived sources hold this weakly: it
    // exists from construction (when the page has no shared owner yet) until the page goes.
    const std::shared_ptr<int> _life = std::make_shared<int>(0);

private:
    void ViewModel_PropertyChanged(const QString& name);
    void ListView_ItemClick(const platform::xaml::controls::ItemClickEventArgs& e);
    void ListView_SelectionChanged();
    void ItemGridView_DragItemsStarting(platform::xaml::controls::DragItemsStartingEventArgs& e);
    bool MoveFocus(platform::system::VirtualKey key);
    // The select toggle follows the grid's selection mode, then the derived page hears of it.
    void SelectionModeChanged();
    ui_kit::interactions::ContextMenuHelper<DataItem>& ContextMenus();
    void Item_ContextRequested(platform::xaml::input::TappedRoutedEventArgs& e);
    void PageContent_ContextRequested(const platform::InspectablePtr& sender, platform::xaml::input::TappedRoutedEventArgs& e);

    std::shared_ptr<BaseArchiveViewModel> _viewModel;
    std::shared_ptr<OperationProgressControl> _operationProgress;
    bool _subscribed = false;
    bool _isPointerPressed = false;
    platform::EventToken _viewModelToken{};
    platform::EventToken _backToken{};
    platform::EventToken _voiceToken{};
    platform::EventToken _pointerToken{};
    platform::EventToken _shareToken{};
    std::weak_ptr<platform::applicationmodel::datatransfer::DataTransferManager> _share;
    std::weak_ptr<platform::ui::core::SystemNavigationManager> _navigation;
    std::weak_ptr<shell::VoiceCommandsManager> _voice;
    std::weak_ptr<platform::xaml::controls::AppBarToggleButton> _selectToggle;
    bool _syncingSelectToggle = false;
    platform::EventToken _themeToken{};
    platform::EventToken _themePropertyToken{};
    std::weak_ptr<shell::ThemeManager> _themeManager;
    std::unique_ptr<ui_kit::interactions::ContextMenuHelper<DataItem>> _contextMenus;
};

} // namespace workspace
