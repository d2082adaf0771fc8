/*
 * Builds the application's main screen: a menu pane, a side panel for recent archives, settings or
 * about, and an inner frame for the opened archive. Menu, start links, shortcuts, voice commands
 * and launch arguments lead either to a file or to a change of the view model's panel state. Files
 * reach the inner frame through NavigateWithFile, while panel changes come back as property
 * changes that update the controls. Handlers on outside objects are added in OnNavigatedTo and
 * taken off in OnNavigatedFrom or the destructor.
 */
#include "shell/MainPage.h"

#include "platform/storage/StorageFile.h"
#include "platform/resources/ResourceLoader.h"
#include "platform/system/Package.h"
#include "platform/xaml/Application.h"
#include "platform/xaml/DataTemplate.h"
#include "platform/xaml/RoutedEvents.h"
#include "platform/xaml/Style.h"
#include "platform/xaml/Window.h"
#include "platform/xaml/controls/Button.h"
#include "platform/xaml/controls/Icons.h"
#include "platform/xaml/controls/ListViewBase.h"
#include "platform/xaml/controls/Panel.h"
#include "platform/xaml/controls/SplitView.h"
#include "platform/xaml/controls/TextBlock.h"
#include "platform/xaml/controls/ToggleButton.h"
#include "platform/xaml/data/Binding.h"
#include "platform/xaml/input/FocusManager.h"
#include "platform/xaml/interop/ObservableCollection.h"
#include "platform/xaml/navigation/SystemNavigationManager.h"
#include "shell/AboutFlyoutControl.h"
#include "shell/AdsViewModel.h"
#include "shell/App.h"
#include "shell/BrandLoader.h"
#include "shell/SettingsFlyoutControl.h"
#include "shell/SettingsFlyoutsViewModel.h"
#include "shell/SettingsManager.h"
#include "shell/StandInPages.h"
#include "shell/Theme.h"
#include "shell/ThemeManager.h"
#include "shell/Tools.h"
#include "shell/ViewModelLocator.h"
#include "shell/VoiceCommandsManager.h"
#include "ui_kit/HamburgerItemsStackPanel.h"
#include "ui_kit/HamburgerMenuItem.h"
#include "ui_kit/HamburgerMenuListView.h"
#include "ui_kit/RatePrompts.h"

#include <QUrl>

namespace shell {

using namespace platform::xaml;
using namespace platform::xaml::controls;
using platform::system::VirtualKey;
using platform::ui::core::CoreVirtualKeyStates;
using SubPaneType = MainViewModel::SubPaneType;

namespace {

// Width of the closed menu. The entry template uses the same value for its glyph column, so the
// glyphs stay in view when the pane closes and only the labels are cut off.
constexpr double CompactPaneLength = 48;
constexpr double OpenPaneLength = 260;

// Only the path is set, so the binding resolves against the data context of its element, which in
// a list template is the entry being shown.
std::shared_ptr<data::Binding> Bind(const QString& path)
{
    auto b = std::make_shared<data::Binding>();
    b->Path(path);
    return b;
}

// An empty resource text counts as missing and gives the fallback, so a control is not left
// without a label.
QString Text(const QString& key, const QString& fallback)
{
    const QString text = platform::resources::ResourceLoader::GetForCurrentView()->GetString(key);
    return text.isEmpty() ? fallback : text;
}

// The menu entry template: the glyph in the compact column, the label beside it.
DataTemplatePtr MenuEntryTemplate()
{
    // The lambda builds new elements each time it runs, because an element can have only one
    // parent and so cannot be shared between entries.
    return std::make_shared<DataTemplate>([]() -> UIElementPtr {
        auto row = std::make_shared<Grid>();
        row->AddColumn(GridLength::Pixels(CompactPaneLength));
        row->AddColumn(GridLength::Star());
        row->Height(48);
        row->SetBinding(FrameworkElement::MarginProperty(), Bind(QStringLiteral("Margin")));
        auto icon = std::make_shared<FontIcon>();
        icon->FontSize(18);
        icon->HorizontalAlignment(HorizontalAlignment::Center);
        icon->VerticalAlignment(VerticalAlignment::Center);
        icon->SetBinding(FontIcon::GlyphProperty(), Bind(QStringLiteral("SymbolAsChar")));
        auto label = std::make_shared<TextBlock>();
        label->VerticalAlignment(VerticalAlignment::Center);
        label->Margin(Thickness{8, 0, 8, 0}); // clear of the compact strip, also for the entries moved left
        label->SetBinding(TextBlock::TextProperty(), Bind(QStringLiteral("Label")));
        Grid::SetColumn(label, 1);
        row->Children().Append(icon);
        row->Children().Append(label);
        return row;
    });
}

// Key states are flags, and a toggled key can carry the locked flag too, so the down flag is
// masked out before the comparison. Without a core window each key counts as up.
bool IsDown(VirtualKey key)
{
    auto* core = platform::ui::core::CoreWindow::GetForCurrentThread();
    return core && (core->GetKeyState(key) & CoreVirtualKeyStates::Down) == CoreVirtualKeyStates::Down;
}

} // namespace

MainPage::MainPage()
{
    // The view model has to be in place before BuildLayout, which asks ViewModel() for the ads
    // model and leaves the banner out when it gets none.
    DataContext(Box(std::static_pointer_cast<ViewModelBase>(ViewModelLocator::MainViewModel())));
    BuildLayout();
    auto* app = App::Current();
    _rootSplitView->IsPaneOpen(app ? app->SettingsManager()->ShowSplitViewPane() : true);
    // This is the dispatcher of the thread that constructs the page, so the page must be created
    // on the UI thread. A main page made later replaces the value.
    Tools::MainThreadDispatcher = platform::threading::CoreDispatcher::ForCurrentThread();
}

MainPage::~MainPage()
{
    // A page dropped without being navigated from (its window closed) leaves no handler behind.
    DropSubscriptions();
}

// Undoes the subscriptions of OnNavigatedTo. It may run twice, on leaving the page and again in
// the destructor; the tokens are reset each time, so the second run removes nothing and a later
// visit can subscribe afresh.
void MainPage::DropSubscriptions()
{
    if (auto vm = ViewModel(); vm && _viewModelToken)
        vm->PropertyChanged.Remove(*_viewModelToken);
    _viewModelToken.reset();
    // Each handler leaves the object it was added to, if that still lives; nothing is looked up
    // anew, so this is safe also while the application ends.
    if (auto nav = _backSource.lock(); nav && _backToken)
        nav->BackRequested.Remove(*_backToken);
    _backToken.reset();
    if (auto voice = _voiceSource.lock(); voice && _voiceToken)
        voice->LaunchCurrentCommandEvent.Remove(*_voiceToken);
    _voiceToken.reset();
    if (auto themes = _themeSource.lock(); themes && _themeToken)
        themes->PropertyChanged.Remove(*_themeToken);
    _themeToken.reset();
}

// The result is kept after the first successful cast, so later calls return the same object, also
// while the page is torn down. A failed cast gives null and is tried again on the next call.
std::shared_ptr<MainViewModel> MainPage::ViewModel()
{
    if (!_viewModel)
        _viewModel = std::dynamic_pointer_cast<MainViewModel>(LayoutAwarePage::ViewModel());
    return _viewModel;
}

// Builds the whole tree and attaches it to the page as the last step. The update methods use the
// controls made here without null checks, except for the banner, which exists only when there is
// an ads model.
void MainPage::BuildLayout()
{
    _pageRoot = std::make_shared<Grid>();
    _pageRoot->Name(QStringLiteral("PageRoot"));

    _rootSplitView = std::make_shared<SplitView>();
    _rootSplitView->Name(QStringLiteral("RootSplitView"));
    _rootSplitView->DisplayMode(SplitViewDisplayMode::CompactInline);
    _rootSplitView->CompactPaneLength(CompactPaneLength);
    _rootSplitView->OpenPaneLength(OpenPaneLength);

    // The menu pane: the hamburger button over the menu, settings and about at the bottom.
    auto pane = std::make_shared<Grid>();
    pane->AddRow(GridLength::Pixels(48));
    pane->AddRow(GridLength::Star());
    _hamburgerButton = std::make_shared<ToggleButton>();
    _hamburgerButton->Name(QStringLiteral("HamburgerListButton"));
    _hamburgerButton->Content(Box(std::make_shared<SymbolIcon>(Symbol::GlobalNavigationButton)));
    _hamburgerButton->Width(CompactPaneLength);
    _hamburgerButton->Height(48);
    _hamburgerButton->HorizontalAlignment(HorizontalAlignment::Left);
    // The view model is told after the split view has changed, so it receives the state now on
    // screen.
    _hamburgerButton->Click.Add([this](const platform::InspectablePtr&, const RoutedEventArgs&) {
        _rootSplitView->IsPaneOpen(!_rootSplitView->IsPaneOpen());
        if (auto vm = ViewModel())
            vm->IsPaneVisible(_rootSplitView->IsPaneOpen());
    });
    pane->Children().Append(_hamburgerButton);

    _navMenuList = std::make_shared<ui_kit::HamburgerMenuListView>();
    _navMenuList->Name(QStringLiteral("NavMenuList"));
    auto items = std::make_shared<interop::ObservableCollection>();
    // The list and _hamburgerItems share the same item objects, so a selection mark changed
    // through the page's own list reaches the entry on screen.
    for (const auto& item : HamburgerItems())
        items->Append(Box(item));
    _navMenuList->ItemsSource(items);
    _navMenuList->ItemTemplate(MenuEntryTemplate());
    _navMenuList->ItemsPanel(std::make_shared<ItemsPanelTemplate>([] {
        auto panel = std::make_shared<ui_kit::HamburgerItemsStackPanel>();
        // The last two items are stacked at the bottom of the pane, so the order in HamburgerItems
        // matters: About and Personalization have to stay last.
        panel->BottomStackSize(2);
        return panel;
    }));
    // The old selection is cleared first, so an invocation without a container leaves nothing
    // selected. An entry is marked only after its command has run, and only when it has one.
    _navMenuList->ItemInvoked.Add([this](const platform::InspectablePtr&, const ui_kit::HamburgerMenuListView::ListViewItemPtr& container) {
        ClearNavigationSelection();
        if (!container)
            return;
        auto item = platform::Unbox<ui_kit::HamburgerMenuItem>(_navMenuList->ItemFromContainer(container));
        if (item && item->Command()) {
            item->Command()->Execute(QVariant());
            item->IsSelected(true);
        }
    });
    Grid::SetRow(_navMenuList, 1);
    pane->Children().Append(_navMenuList);
    _rootSplitView->Pane(pane);

    // The content: the title, then the side panel over the inner frame.
    auto content = std::make_shared<Grid>();
    content->AddRow(GridLength::Auto());
    content->AddRow(GridLength::Star());
    _pageTitle = std::make_shared<TextBlock>();
    _pageTitle->Name(QStringLiteral("PageTitle"));
    _pageTitle->FontSize(20);
    _pageTitle->Margin(Thickness{16, 10, 16, 10});
    _pageTitle->VerticalAlignment(VerticalAlignment::Center);
    content->Children().Append(_pageTitle);

    _subPane = std::make_shared<SplitView>();
    _subPane->Name(QStringLiteral("SubPane"));
    _subPane->DisplayMode(SplitViewDisplayMode::Inline);
    _subPane->OpenPaneLength(SubPaneWidth);
    auto panels = std::make_shared<Grid>();
    // The cast relies on BuildRecentPane creating a Grid; a different root element there needs a
    // change here as well.
    _recentPane = std::static_pointer_cast<Grid>(BuildRecentPane());
    _settingsPane = BuildSettingsPane();
    _aboutPane = BuildAboutPane();
    // The three panes lie in the same grid cell, and UpdateSubPaneFromViewModel decides through
    // their visibility which one is seen.
    panels->Children().Append(_recentPane);
    panels->Children().Append(_settingsPane);
    panels->Children().Append(_aboutPane);
    _subPane->Pane(panels);

    auto pageContent = std::make_shared<Grid>();
    pageContent->Name(QStringLiteral("PageContent"));
    // Shown while no archive is open: the two ways to start.
    _startContent = std::make_shared<StackPanel>();
    _startContent->Spacing(12);
    _startContent->Margin(Thickness{24, 24, 24, 24});
    auto openLink = std::make_shared<HyperlinkButton>();
    openLink->Name(QStringLiteral("OpenArchiveLink"));
    openLink->Content(Text(QStringLiteral("OpenArchiveAppBarButton/Label"), QStringLiteral("Open archive")));
    openLink->Click.Add([this](const platform::InspectablePtr&, const RoutedEventArgs&) { OpenArchive(); });
    auto createLink = std::make_shared<HyperlinkButton>();
    createLink->Name(QStringLiteral("CreateArchiveLink"));
    createLink->Content(Text(QStringLiteral("NewArchiveAppBarButton/Label"), QStringLiteral("Create archive")));
    createLink->Click.Add([this](const platform::InspectablePtr&, const RoutedEventArgs&) { CreateArchive(); });
    _startContent->Children().Append(openLink);
    _startContent->Children().Append(createLink);
    _frame = std::make_shared<controls::Frame>();
    _frame->Name(QStringLiteral("frame"));
    // The start links give way once the inner frame has a page and return if a navigation leaves
    // it without one. Before the first navigation nothing hides them.
    _frame->Navigated.Add([this](const platform::InspectablePtr&, const navigation::NavigationEventArgs&) {
        _startContent->Visibility(_frame->CurrentPage() ? Visibility::Collapsed : Visibility::Visible);
    });
    pageContent->Children().Append(_startContent);
    pageContent->Children().Append(_frame);
    _subPane->Content(pageContent);
    Grid::SetRow(_subPane, 1);
    content->Children().Append(_subPane);

    // The banner under the page content, bound to the main view model's ads model.
    content->AddRow(GridLength::Auto());
    // The row above is added in either case; being automatic, it takes no height when no banner is
    // placed in it.
    if (auto vm = ViewModel(); vm && vm->AdsModel()) {
        _banner = AdsViewModel::CreateBannerControl(vm->AdsModel());
        _banner->Name(QStringLiteral("Banner"));
        _banner->HorizontalAlignment(HorizontalAlignment::Center);
        // The rotation picks a banner that fits the height it is given, so the row is sized
        // by the layout (see OnRenderSizeChanged), not by a banner it has yet to choose.
        _banner->Height(WideBannerHeight);
        Grid::SetRow(_banner, 2);
        content->Children().Append(_banner);
    }
    _rootSplitView->Content(content);

    _pageRoot->Children().Append(_rootSplitView);
    Content(_pageRoot);
}

// The rows are, from the top, the title, the notice for an empty list, the list with all spare
// height, and the clear button. UpdateRecentList later fills the list and switches the notice.
std::shared_ptr<UIElement> MainPage::BuildRecentPane()
{
    auto pane = std::make_shared<Grid>();
    pane->Name(QStringLiteral("RecentPane"));
    pane->AddRow(GridLength::Auto());
    pane->AddRow(GridLength::Auto());
    pane->AddRow(GridLength::Star());
    pane->AddRow(GridLength::Auto());
    auto title = std::make_shared<TextBlock>();
    title->Name(QStringLiteral("RecentArchivesTitle"));
    title->Text(Text(QStringLiteral("RecentArchives/Text"), QStringLiteral("Recent archives")));
    title->FontSize(20);
    title->Margin(Thickness{16, 12, 16, 8});
    pane->Children().Append(title);
    _noArchiveTextBlock = std::make_shared<TextBlock>();
    _noArchiveTextBlock->Name(QStringLiteral("NoArchiveTextBlock"));
    _noArchiveTextBlock->Text(Text(QStringLiteral("NoArchiveTextBlock/Text"), QStringLiteral("No recent archives")));
    _noArchiveTextBlock->TextWrapping(TextWrapping::Wrap);
    _noArchiveTextBlock->Margin(Thickness{16, 4, 16, 4});
    Grid::SetRow(_noArchiveTextBlock, 1);
    pane->Children().Append(_noArchiveTextBlock);

    // One collection serves for the life of the page: UpdateRecentList refills it, and the list
    // view follows its change notices without a new ItemsSource.
    _recentItems = std::make_shared<interop::ObservableCollection>();
    _recentListView = std::make_shared<ListView>();
    _recentListView->Name(QStringLiteral("RecentListView"));
    // A click opens the archive at once, so the entries report clicks and keep no selection.
    _recentListView->SelectionMode(ListViewSelectionMode::None);
    _recentListView->IsItemClickEnabled(true);
    _recentListView->ItemsSource(_recentItems);
    _recentListView->ItemTemplate(std::make_shared<DataTemplate>([]() -> UIElementPtr {
        auto rows = std::make_shared<StackPanel>();
        rows->Margin(Thickness{4, 6, 4, 6});
        auto name = std::make_shared<TextBlock>();
        name->SetBinding(TextBlock::TextProperty(), Bind(QStringLiteral("Name")));
        auto path = std::make_shared<TextBlock>();
        path->FontSize(12);
        path->Opacity(0.7);
        path->TextTrimming(TextTrimming::CharacterEllipsis);
        path->SetBinding(TextBlock::TextProperty(), Bind(QStringLiteral("Folder")));
        rows->Children().Append(name);
        rows->Children().Append(path);
        return rows;
    }));
    _recentListView->ItemClick.Add([this](const platform::InspectablePtr&, const ItemClickEventArgs& e) {
        // An entry without a file is ignored here. Passed on, its null file would make
        // NavigateWithFile reset the menu pane.
        auto item = platform::Unbox<MainViewModel::RecentArchiveItem>(e.ClickedItem());
        if (item && item->File())
            NavigateWithFile(item->File());
    });
    Grid::SetRow(_recentListView, 2);
    pane->Children().Append(_recentListView);

    auto clear = std::make_shared<Button>();
    clear->Name(QStringLiteral("ClearRecentButton"));
    clear->Content(Text(QStringLiteral("ClearRecentButton/Content"), QStringLiteral("Clear list")));
    clear->Margin(Thickness{16, 8, 16, 16});
    clear->Click.Add([this](const platform::InspectablePtr&, const RoutedEventArgs&) {
        // A Click handler does not consult the command the way a bound button does, so CanExecute
        // is asked here before the list is cleared.
        if (auto vm = ViewModel(); vm && vm->ClearRecentCommand()->CanExecute({}))
            vm->ClearRecentCommand()->Execute({});
    });
    Grid::SetRow(clear, 3);
    pane->Children().Append(clear);
    return pane;
}

std::shared_ptr<UIElement> MainPage::BuildSettingsPane()
{
    // Each pane has a view model of its own.
    auto pane = std::make_shared<Grid>();
    pane->Name(QStringLiteral("SettingsPane"));
    // Kept as a member because UpdateSubPaneFromViewModel tells this control when it comes into
    // view and when it leaves it.
    _personalizationCharm = std::make_shared<SettingsFlyoutControl>(ViewModelLocator::SettingsFlyoutsViewModel());
    _personalizationCharm->Name(QStringLiteral("PersonalizationCharm"));
    pane->Children().Append(_personalizationCharm);
    return pane;
}

std::shared_ptr<UIElement> MainPage::BuildAboutPane()
{
    auto pane = std::make_shared<Grid>();
    pane->Name(QStringLiteral("AboutPane"));
    _aboutCharm = std::make_shared<AboutFlyoutControl>(ViewModelLocator::SettingsFlyoutsViewModel());
    _aboutCharm->Name(QStringLiteral("AboutCharm"));
    pane->Children().Append(_aboutCharm);
    return pane;
}

// Makes the entries on first use and returns the same list afterwards, so commands and selection
// marks belong to one set of objects. The order of the calls to make is the order in the menu.
const std::vector<std::shared_ptr<ui_kit::HamburgerMenuItem>>& MainPage::HamburgerItems()
{
    if (!_hamburgerItems.empty())
        return _hamburgerItems;
    auto make = [this](uint32_t glyph, const QString& label, std::function<void()> action, Thickness margin = {}) {
        auto item = std::make_shared<ui_kit::HamburgerMenuItem>();
        item->Symbol(static_cast<Symbol>(glyph));
        item->Label(label);
        item->Margin(margin);
        item->Command(std::make_shared<ui_kit::RelayCommand>(std::move(action)));
        _hamburgerItems.push_back(item);
    };
    // Flips one panel: choosing About while it is open closes it. Only the view model is changed
    // here; the controls follow when its property change arrives. The lambda is copied into each
    // action, so it outlives this method.
    auto toggle = [this](SubPaneType type) {
        if (auto vm = ViewModel())
            vm->SetOpenedSubpane(type, !vm->IsSubpaneOpened(type));
    };
    const QString helperMap = QStringLiteral("Zuvek.UI.Helper/Resources");
    // The left margin of -4 reaches the row through the template's Margin binding and shifts this
    // entry slightly outwards, as it does for Personalization.
    make(0xE2AD, Text(QStringLiteral("RecentArchives/Text"), QStringLiteral("Recent archives")),
         [toggle] { toggle(SubPaneType::Recent); }, Thickness{-4, 0, 0, 0});
    make(0xE82E, Text(QStringLiteral("NewArchiveAppBarButton/Label"), QStringLiteral("Create archive")), [this] { CreateArchive(); });
    make(0xE82D, Text(QStringLiteral("OpenArchiveAppBarButton/Label"), QStringLiteral("Open archive")), [this] { OpenArchive(); });
    make(0xE19F, platform::resources::ResourceLoader::GetForCurrentView(helperMap)->GetString(QStringLiteral("RateButton")), [this] {
        // The lambda captures nothing and takes the view model as a parameter. Parameters are
        // copied into the coroutine's frame, while captures would die with the lambda object when
        // the action returns at a suspended co_await. The shared pointer also keeps the view model
        // alive to receive an error.
        auto run = [](std::shared_ptr<MainViewModel> vm) -> QCoro::Task<void> {
            // The action does not await the task, so an exception has to be caught inside the
            // coroutine to reach the view model.
            try {
                const QString family = platform::system::Package::Current().Id().FamilyName();
                co_await ui_kit::RatePrompts::LaunchLogged(QUrl(QStringLiteral("ms-windows-store:REVIEW?PFN=") + family));
            } catch (...) {
                if (vm)
                    vm->OnError(std::current_exception());
            }
        };
        run(ViewModel());
    });
    make(0xE70C, Text(QStringLiteral("AppsCharmCommand"), QStringLiteral("More apps")), [this] {
        // Built like the rating entry: the view model travels as a parameter, so it is still there
        // when the search ends after this action has returned.
        auto run = [](std::shared_ptr<MainViewModel> vm) -> QCoro::Task<void> {
            try {
                co_await ui_kit::RatePrompts::SearchApps(Tools::GetOurAppsQuery());
            } catch (...) {
                if (vm)
                    vm->OnError(std::current_exception());
            }
        };
        run(ViewModel());
    });
    make(0xE120, Text(QStringLiteral("SupportCommand"), QStringLiteral("Support")), [] {
        // A mail to the edition's support address, through a view model of its own.
        ViewModelLocator::SettingsFlyoutsViewModel()->MailSupport();
    });
    make(0xE946, Text(QStringLiteral("AboutCharm/Title"), QStringLiteral("About")), [toggle] { toggle(SubPaneType::About); });
    make(0xE2B1, Text(QStringLiteral("PersonalizationCharm/Title"), QStringLiteral("Personalization")),
         [toggle] { toggle(SubPaneType::Settings); }, Thickness{-4, 0, 0, 0});
    return _hamburgerItems;
}

// Resets the whole list and not just the last choice, so at most one entry is marked after the
// next invocation.
void MainPage::ClearNavigationSelection()
{
    for (const auto& item : _hamburgerItems)
        item->IsSelected(false);
}

// The page's ways to open a file meet here. With a file, the recent panel is closed and the
// archive page is shown in the inner frame with the boxed file as its parameter. With null, the
// inner frame stays as it is and the menu pane returns to its saved state, or opens when there is
// no application object.
void MainPage::NavigateWithFile(const std::shared_ptr<platform::storage::StorageFile>& file)
{
    if (file) {
        if (auto vm = ViewModel())
            vm->SetOpenedSubpane(SubPaneType::Recent, false);
        _frame->Navigate(xaml_typename<standins::ArchivePage>(), BoxStorageItem(file));
        return;
    }
    auto* app = App::Current();
    _rootSplitView->IsPaneOpen(app ? app->SettingsManager()->ShowSplitViewPane() : true);
}

// The view model obtains the file and answers through the callback. NavigateWithFile accepts a
// null answer, so the callback passes on what it gets.
void MainPage::OpenArchive()
{
    if (auto vm = ViewModel())
        vm->OpenArchive([this](std::shared_ptr<platform::storage::StorageFile> file) { NavigateWithFile(file); });
}

// Takes the same route as OpenArchive: the file of the new archive is shown as soon as the view
// model reports it.
void MainPage::CreateArchive()
{
    if (auto vm = ViewModel())
        vm->CreateArchive([this](std::shared_ptr<platform::storage::StorageFile> file) { NavigateWithFile(file); });
}

// Acts on the launch arguments: two fixed words start a command, and any other text is looked up
// among the recent archives. OnNavigatedTo starts this without awaiting it, so the method reports
// its own errors.
QCoro::Task<void> MainPage::HandleJumpListCommands()
{
    auto* app = App::Current();
    if (!app || app->Arguments().isEmpty())
        co_return;
    // Consumed once: a later navigation to a main page does not act on them again.
    const QString arguments = app->Arguments();
    // Cleared before the lookup can suspend, so a navigation that happens in the meantime finds no
    // arguments either.
    app->Arguments(QString());
    // Holds the page across the co_await. Without it the page could be destroyed during the
    // lookup, and NavigateWithFile would then run on a dead object.
    auto keep = std::static_pointer_cast<MainPage>(shared_from_this());
    try {
        if (arguments == QLatin1String("OpenArchive")) {
            OpenArchive();
        } else if (arguments == QLatin1String("CreateArchive")) {
            CreateArchive();
        } else {
            auto file = co_await app->RecentFiles()->GetRecentArchiveAsync(arguments);
            NavigateWithFile(file);
        }
    } catch (...) {
        Tools::OnError(std::current_exception());
    }
}

// Runs when the voice manager raises its launch event. Panel commands set a fixed state, unlike
// the toggling menu entries: "openabout" given twice leaves the panel open. A mode not known here
// stays pending, so that another page can still take it.
void MainPage::HandleVoiceCommands()
{
    auto* app = App::Current();
    if (!app)
        return;
    try {
        const auto& command = app->VoiceCommandsManager()->CurrentCommand();
        if (!command)
            return;
        const QString mode = command->CommandMode();
        auto vm = ViewModel();
        bool handled = true;
        if (mode == QLatin1String("openarchive"))
            OpenArchive();
        else if (mode == QLatin1String("createarchive"))
            CreateArchive();
        else if (mode == QLatin1String("openrecent"))
            vm->SetOpenedSubpane(SubPaneType::Recent, true);
        else if (mode == QLatin1String("closerecent"))
            vm->SetOpenedSubpane(SubPaneType::Recent, false);
        else if (mode == QLatin1String("openpersonalization"))
            vm->SetOpenedSubpane(SubPaneType::Settings, true);
        else if (mode == QLatin1String("closepersonalization"))
            vm->SetOpenedSubpane(SubPaneType::Settings, false);
        else if (mode == QLatin1String("openabout"))
            vm->SetOpenedSubpane(SubPaneType::About, true);
        else if (mode == QLatin1String("closeabout"))
            vm->SetOpenedSubpane(SubPaneType::About, false);
        else
            handled = false; // left for the archive pages
        // Reported after the action, so a command that throws on the way is not marked as handled.
        if (handled)
            app->VoiceCommandsManager()->CurrentCommandHandled();
    } catch (...) {
        Tools::OnError(std::current_exception());
    }
}

// A file in the parameter is opened first, then the launch arguments are acted on. The
// subscriptions come before the update calls, so a later change is not missed. Each token guards
// its subscription: a second call without leaving the page in between adds no second handler.
void MainPage::OnNavigatedTo(const navigation::NavigationEventArgs& e)
{
    // Coming back to the page must not open the file of the original navigation again.
    if (e.NavigationMode() != navigation::NavigationMode::Back) {
        if (auto file = UnboxStorageFile(e.Parameter()))
            NavigateWithFile(file);
    }
    HandleJumpListCommands();
    LayoutAwarePage::OnNavigatedTo(e);

    auto vm = ViewModel();
    if (vm && !_viewModelToken) {
        _viewModelToken = vm->PropertyChanged.Add([this](platform::xaml::data::INotifyPropertyChanged*, const ui_kit::PropertyChangedEventArgs& args) {
            const QString name = args.PropertyName();
            if (name == QLatin1String("IsSubPaneOpened"))
                UpdateSubPaneFromViewModel();
            else if (name == QLatin1String("RecentArchives") || name.isEmpty())
                UpdateRecentList();
        });
    }
    if (!_backToken) {
        auto nav = platform::ui::core::SystemNavigationManager::GetForCurrentView();
        // Only a weak reference is kept, so the page does not prolong the life of the manager, and
        // DropSubscriptions can tell whether it still exists.
        _backSource = nav;
        _backToken = nav->BackRequested.Add(
            [this](const platform::InspectablePtr&, platform::ui::core::BackRequestedEventArgs& args) {
                // A back request closes the side panel first and is marked as handled. With the
                // panel closed it passes on untouched, for another handler to act on.
                auto model = ViewModel();
                if (!model || !model->IsSubPaneOpened())
                    return;
                model->SetOpenedSubpane(model->OpenedSubpane(), false);
                _rootSplitView->IsPaneOpen(_rootSplitView->DisplayMode() == SplitViewDisplayMode::Overlay);
                args.Handled(true);
            });
    }
    if (auto* app = App::Current(); app && !_voiceToken) {
        _voiceSource = app->VoiceCommandsManager();
        _voiceToken = app->VoiceCommandsManager()->LaunchCurrentCommandEvent.Add([this] { HandleVoiceCommands(); });
    }
    if (auto* app = App::Current(); app && app->ThemeManager() && !_themeToken) {
        _themeSource = app->ThemeManager();
        _themeToken = app->ThemeManager()->PropertyChanged.Add(
            [this](platform::xaml::data::INotifyPropertyChanged*, const ui_kit::PropertyChangedEventArgs& args) {
                const QString name = args.PropertyName();
                if (name == QLatin1String("AppBarBackgroundColor") || name == QLatin1String("Theme") || name.isEmpty())
                    UpdateSubPaneColor();
            });
    }
    // The handlers report later changes only, so title, colours, panel and list are brought up to
    // date once here.
    UpdatePageTitle();
    UpdateSubPaneColor();
    UpdateSubPaneFromViewModel();
    if (vm)
        vm->RecentArchives(); // starts the first load
    // Shows the entries that are there already; the handler above fills the list again when the
    // view model reports RecentArchives.
    UpdateRecentList();
    // Comes last, so that an archive page put into the inner frame by the parameter above gets its
    // events as well.
    SubscribeBaseArchivePageEvents();
}

// The inner page's events go first, while this page's own handlers are still in place.
void MainPage::OnNavigatedFrom(const navigation::NavigationEventArgs& e)
{
    UnsubscribeBaseArchivePageEvents();
    LayoutAwarePage::OnNavigatedFrom(e);
    DropSubscriptions();
}

// Showing or leaving this page does not navigate the inner frame, so the archive page in it has
// its events switched from here. An empty frame or a page of another type is passed over.
void MainPage::SubscribeBaseArchivePageEvents()
{
    if (auto page = std::dynamic_pointer_cast<standins::BaseArchivePage>(_frame->CurrentPage()))
        page->SubscribeEvents();
}

// Without this, an archive page staying in the inner frame would go on reacting to its events
// while another page is on screen.
void MainPage::UnsubscribeBaseArchivePageEvents()
{
    if (auto page = std::dynamic_pointer_cast<standins::BaseArchivePage>(_frame->CurrentPage()))
        page->UnsubscribeEvents();
}

// Copies the panel state from the view model to the controls. The data goes one way: menu, voice
// and back handlers change the view model, and this method makes the change visible.
void MainPage::UpdateSubPaneFromViewModel()
{
    auto vm = ViewModel();
    if (!vm)
        return;
    _subPane->IsPaneOpen(vm->IsSubPaneOpened());
    _recentPane->Visibility(vm->IsRecentPaneOpened() ? Visibility::Visible : Visibility::Collapsed);
    _settingsPane->Visibility(vm->IsSettingsPaneOpened() ? Visibility::Visible : Visibility::Collapsed);
    // The settings control counts as shown only while the panel is open and its own pane is the
    // chosen one.
    _personalizationCharm->PaneShown(vm->IsSubPaneOpened() && vm->IsSettingsPaneOpened());
    _aboutPane->Visibility(vm->IsAboutPaneOpened() ? Visibility::Visible : Visibility::Collapsed);
}

// Rebuilds the list from the view model. It is cleared before filling, so repeated change notices
// do not double the entries. Without a view model or entries it stays empty and the notice
// appears.
void MainPage::UpdateRecentList()
{
    auto vm = ViewModel();
    const bool any = vm && vm->IsRecentExist();
    _recentItems->Clear();
    if (any) {
        for (const auto& item : *vm->RecentArchives())
            _recentItems->Append(Box(item));
    }
    _noArchiveTextBlock->Visibility(any ? Visibility::Collapsed : Visibility::Visible);
}

// Switches the side panel between the page's width and the fixed SubPaneWidth. The display modes
// must be set beforehand, because UpdateSubPaneWidth reads the menu pane's mode.
void MainPage::MobileMode(bool value)
{
    _mobileMode = value;
    if (value)
        UpdateSubPaneWidth();
    else
        _subPane->OpenPaneLength(SubPaneWidth);
}

// When the menu overlays the content, its closed strip still takes 48, so a page 600 wide leaves
// the panel 552. Before the first layout the width can be 0, which gives -48; the panel then keeps
// its previous length.
void MainPage::UpdateSubPaneWidth()
{
    const double width = _pageRoot->ActualWidth() -
                         (_rootSplitView->DisplayMode() == SplitViewDisplayMode::CompactOverlay ? _rootSplitView->CompactPaneLength() : 0.0);
    if (width > 0)
        _subPane->OpenPaneLength(width);
}

// Widths below 720 are narrow: 719 lets the panes overlay the content, 720 puts them beside it.
// The display modes are set at each size change, but the menu pane is opened or closed only when
// the layout switches, so resizing within one layout keeps what the user chose.
void MainPage::OnRenderSizeChanged(Size previous, Size now)
{
    LayoutAwarePage::OnRenderSizeChanged(previous, now);
    // The narrow layout: the menu pane overlays the content and the side panel spans the page.
    const bool narrow = now.Width < 720;
    if (_banner)
        _banner->Height(narrow ? NarrowBannerHeight : WideBannerHeight);
    // The modes come before the colours and the widths below, since both read them to decide.
    _rootSplitView->DisplayMode(narrow ? SplitViewDisplayMode::CompactOverlay : SplitViewDisplayMode::CompactInline);
    _subPane->DisplayMode(narrow ? SplitViewDisplayMode::Overlay : SplitViewDisplayMode::Inline);
    UpdateSubPaneColor();
    if (narrow != _mobileMode) {
        // Over the content the menu pane starts closed; beside it, as the user left it.
        auto* app = App::Current();
        // At a width of 600 the pane closes whatever the setting says; at 900 it follows the
        // setting, or opens when there is no application object.
        _rootSplitView->IsPaneOpen(!narrow && (app ? app->SettingsManager()->ShowSplitViewPane() : true));
        MobileMode(narrow);
    }
    else if (_mobileMode)
        UpdateSubPaneWidth();
}

// Called on navigation, theme changes and size changes, because the colour depends on both the
// theme and the display mode. Without a theme the colours already set stay.
void MainPage::UpdateSubPaneColor()
{
    auto* app = App::Current();
    auto themes = app ? app->ThemeManager() : nullptr;
    const ThemePtr theme = themes ? themes->Theme() : nullptr;
    if (!theme)
        return;
    // Over the content the panel takes the theme's own colour; beside it, the manager's, which
    // accounts for a picture behind the pages.
    const SplitViewDisplayMode mode = _subPane->DisplayMode();
    const bool overlay = mode == SplitViewDisplayMode::Overlay || mode == SplitViewDisplayMode::CompactOverlay;
    _subPane->PaneBackground(overlay ? theme->AppBarBackgroundColor() : themes->AppBarBackgroundColor());
    _rootSplitView->PaneBackground(theme->HamburgerBackgroundColor());
    // The main frame behind the page paints the theme's page colour and the background picture.
    _pageRoot->Background(nullptr);
    // The links take the theme's colour one by one; a child that is not a Control has no
    // Foreground to set through this cast and is skipped.
    auto& links = _startContent->Children();
    for (size_t i = 0; i < links.Size(); ++i) {
        if (auto control = std::dynamic_pointer_cast<Control>(links.GetAt(i)))
            control->Foreground(theme->HyperlinkColor());
    }
}

// The main frame's constructor puts the name into the resources through AppNameLoad. If it is not
// there, the title stays empty.
void MainPage::UpdatePageTitle()
{
    const QVariant name = Application::Current()->Resources()->TryLookup(QStringLiteral("AppName"));
    _pageTitle->Text(name.isValid() ? name.toString() : QString());
}

// Only a speed above 0.1 toggles the menu pane: 0.5 does, while 0.1 itself, a slower movement or a
// negative speed changes nothing.
void MainPage::LeftEdgePanCompleted(double velocityX)
{
    if (velocityX > 0.1)
        _rootSplitView->IsPaneOpen(!_rootSplitView->IsPaneOpen());
}

// A key passes three stages: Ctrl with N or O, plain arrows that move the focus, then the inner
// frame's page for whatever is still unhandled. The main frame also sends the release of Escape
// here; it skips the first two stages, which want a press, and goes to the inner page.
void MainPage::DoKeyDown(input::KeyRoutedEventArgs& e)
{
    const bool alt = IsDown(VirtualKey::Menu);
    const bool shift = IsDown(VirtualKey::Shift);
    const bool control = IsDown(VirtualKey::Control);
    const VirtualKey key = e.Key();
    // Control must be the only modifier, so Ctrl+Shift+N does not create an archive and is offered
    // to the inner page instead.
    if (control && !alt && !shift && !e.KeyStatus().IsKeyReleased) {
        if (key == VirtualKey::N) {
            CreateArchive();
            e.Handled(true);
        } else if (key == VirtualKey::O) {
            OpenArchive();
            e.Handled(true);
        }
    } else if (!control && !alt && !shift && !e.KeyStatus().IsKeyReleased) {
        // Stays empty for keys that are not arrows. Keyboard, gamepad pad and left stick map to
        // the same four directions, so they all move the focus alike.
        std::optional<input::FocusNavigationDirection> direction;
        switch (key) {
        case VirtualKey::Left: case VirtualKey::NavigationLeft: case VirtualKey::GamepadDPadLeft: case VirtualKey::GamepadLeftThumbstickLeft:
            direction = input::FocusNavigationDirection::Left; break;
        case VirtualKey::Up: case VirtualKey::NavigationUp: case VirtualKey::GamepadDPadUp: case VirtualKey::GamepadLeftThumbstickUp:
            direction = input::FocusNavigationDirection::Up; break;
        case VirtualKey::Right: case VirtualKey::NavigationRight: case VirtualKey::GamepadDPadRight: case VirtualKey::GamepadLeftThumbstickRight:
            direction = input::FocusNavigationDirection::Right; break;
        case VirtualKey::Down: case VirtualKey::NavigationDown: case VirtualKey::GamepadDPadDown: case VirtualKey::GamepadLeftThumbstickDown:
            direction = input::FocusNavigationDirection::Down; break;
        default: break;
        }
        if (direction) {
            // The key is marked as handled only when there is a control to move to. At the edge of
            // the layout the arrow goes on to the inner page.
            if (auto next = std::dynamic_pointer_cast<Control>(input::FocusManager::FindNextFocusableElement(*direction))) {
                next->Focus(FocusState::Programmatic);
                e.Handled(true);
            }
        }
    }
    if (!e.Handled()) {
        // With no inner page, or one of another type, the key stays unhandled, and the main frame
        // may then use Escape or backspace to go back.
        if (auto page = std::dynamic_pointer_cast<LayoutAwarePage>(_frame->CurrentPage()))
            page->DoKeyDown(e);
    }
}

} // namespace shell
