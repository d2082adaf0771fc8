/*
 * Builds a page that runs a search on each arrival and shows the matching files in a grid. The
 * constructor sets the view model first, because making the controls takes commands from it. An
 * arrival starts a coroutine that turns the ring on, awaits the view model's search and, if the
 * page is alive and no later arrival has come, stops the ring and picks one of two visual states
 * by the result count. The results reach the grid through a binding, not through the coroutine.
 * Context menus are built anew at each request from the view model's state at that moment.
 */
#include "workspace/SearchResultsPage.h"

#include "platform/threading/CoreDispatcher.h"
#include "platform/xaml/controls/Button.h"
#include "platform/xaml/controls/Flyout.h"
#include "platform/xaml/controls/Frame.h"
#include "platform/xaml/controls/Icons.h"
#include "platform/xaml/controls/Image.h"
#include "platform/xaml/data/Binding.h"
#include "shell/StandInPages.h"
#include "workspace/DataItem.h"

namespace workspace {

using namespace platform::xaml;
using namespace platform::xaml::controls;
using platform::Box;
using platform::InspectablePtr;
using platform::Unbox;
using platform::system::VirtualKey;

namespace {

// Used both to create the states and to select them, so the two cannot differ in spelling;
// ResultState() returns the same names.
const QString ResultsFound = QStringLiteral("ResultsFound");
const QString NoResultsFound = QStringLiteral("NoResultsFound");

// One result: the picture of its type, its name, and the folder it lies in with its size (a
// result list mixes folders, so where a file is matters as much as what it is).
DataTemplatePtr ResultTemplate()
{
    return std::make_shared<DataTemplate>([]() -> UIElementPtr {
        auto root = std::make_shared<Grid>();
        root->Height(64);
        root->Margin(Thickness(4, 0, 8, 0));
        root->AddColumn(GridLength::Pixels(56));
        root->AddColumn(GridLength::Star());
        auto image = std::make_shared<Image>();
        image->Width(46);
        image->Height(46);
        image->SetBinding(Image::SourceProperty(), BaseArchivePage::Bind(QStringLiteral("Image")));
        root->Children().Append(image);
        auto texts = std::make_shared<StackPanel>();
        texts->VerticalAlignment(VerticalAlignment::Center);
        Grid::SetColumn(texts, 1);
        auto name = std::make_shared<TextBlock>();
        name->TextTrimming(TextTrimming::CharacterEllipsis);
        name->SetBinding(TextBlock::TextProperty(), BaseArchivePage::Bind(QStringLiteral("Name")));
        auto details = std::make_shared<TextBlock>();
        details->FontSize(12);
        details->Opacity(0.7);
        details->TextTrimming(TextTrimming::CharacterEllipsis);
        texts->Children().Append(name);
        texts->Children().Append(details);
        root->Children().Append(texts);
        std::weak_ptr<TextBlock> weakDetails = details;
        // The second line is composed here and not bound, so it is refreshed when the row gets
        // another data context, not when the item itself changes. A row left without an item has
        // its old text cleared.
        root->DataContextChanged([weakDetails](const InspectablePtr&, const DataContextChangedEventArgs& e) {
            auto d = weakDetails.lock();
            if (!d)
                return;
            auto item = Unbox<DataItem>(e.NewValue());
            if (!item) {
                d->Text(QString());
                return;
            }
            // An item with no archive entry, no parent or a parent with an empty path is shown as
            // lying in the root. A parent path of "docs" gives "docs\", then the separator and the
            // subtitle; a file in the root starts with "\" alone.
            const auto parent = item->ArchiveEntry() ? item->ArchiveEntry()->ParentFolder() : nullptr;
            const QString folder = parent && !parent->Path().isEmpty() ? parent->Path() + QLatin1Char('\\') : QStringLiteral("\\");
            d->Text(folder + QStringLiteral("  ·  ") + item->Subtitle());
        });
        return root;
    });
}

} // namespace

void SearchResultsPage::Install()
{
    // The shell navigates to its stand-in's type name: from now on that name makes this page.
    const QString name = xaml_typename<shell::standins::SearchResultsPage>().Name;
    // The factory makes a new page at each call, so no two pages share a view model, results or
    // arrival count.
    navigation::PageTypes::Register(name, [] { return std::make_shared<SearchResultsPage>(); });
}

SearchResultsPage::SearchResultsPage()
{
    // Each page has a view model of its own, and with it its own results.
    DataContext(Box(std::static_pointer_cast<shell::ViewModelBase>(std::make_shared<SearchViewModel>())));
    // Has to follow the setting of the data context: it calls ViewModel() for the commands, and
    // with a null view model the buttons would be left without them.
    InitializeComponent();
    PostInitializeComponent();
}

SearchResultsPage::~SearchResultsPage() { UnsubscribeEvents(); }

// Casts the base page's view model once and keeps the result. A failed cast leaves the pointer
// null, so the next call tries again, and callers have to test for null.
std::shared_ptr<SearchViewModel> SearchResultsPage::ViewModel()
{
    if (!_viewModel)
        _viewModel = std::dynamic_pointer_cast<SearchViewModel>(BaseArchivePage::ViewModel());
    return _viewModel;
}

void SearchResultsPage::InitializeComponent()
{
    auto vm = ViewModel();

    ContentRoot = std::make_shared<Grid>();
    ContentRoot->Name(QStringLiteral("ContentRoot"));
    ContentRoot->Background(std::make_shared<media::SolidColorBrush>(platform::ui::Colors::Transparent()));
    ContentRoot->AddRow(GridLength::Auto());
    ContentRoot->AddRow(GridLength::Auto());
    ContentRoot->AddRow(GridLength::Star());

    // The header: back, "Results for" and the query.
    auto header = std::make_shared<StackPanel>();
    header->Orientation(Orientation::Horizontal);
    header->Spacing(12);
    header->Margin(Thickness(12, 12, 16, 4));
    backButton = std::make_shared<Button>();
    backButton->Name(QStringLiteral("backButton"));
    backButton->Content(Box(std::static_pointer_cast<UIElement>(std::make_shared<SymbolIcon>(Symbol::Back))));
    backButton->VerticalAlignment(VerticalAlignment::Center);
    backButton->Click(WhileAlive([this] {
        if (CanGoBack())
            GoBack();
    }));
    resultText = std::make_shared<TextBlock>();
    resultText->Name(QStringLiteral("resultText"));
    resultText->FontSize(20);
    resultText->VerticalAlignment(VerticalAlignment::Center);
    resultText->Text(Text(QStringLiteral("SearchResultsTitle"), QStringLiteral("Results for")));
    queryText = std::make_shared<TextBlock>();
    queryText->Name(QStringLiteral("queryText"));
    queryText->FontSize(20);
    queryText->VerticalAlignment(VerticalAlignment::Center);
    queryText->TextTrimming(TextTrimming::CharacterEllipsis);
    queryText->SetBinding(TextBlock::TextProperty(), Bind(QStringLiteral("QueryText")));
    // The ring turns beside the query, clear of the results that stream in meanwhile.
    SearchProgressRing = std::make_shared<ProgressRing>();
    SearchProgressRing->Name(QStringLiteral("SearchProgressRing"));
    SearchProgressRing->Width(24);
    SearchProgressRing->Height(24);
    SearchProgressRing->VerticalAlignment(VerticalAlignment::Center);
    header->Children().Append(backButton);
    header->Children().Append(resultText);
    header->Children().Append(queryText);
    header->Children().Append(SearchProgressRing);
    ContentRoot->Children().Append(header);

    CommandsBlock = MakeCommandBar(1);
    extractAppBarButton = Command(QStringLiteral("ExtractAppBarButton"), QStringLiteral("Extract"), Symbol::Download);
    copyAppBarButton = Command(QStringLiteral("CopyAppBarButton"), QStringLiteral("Copy"), Symbol::Copy);
    openAppBarButton = Command(QStringLiteral("OpenAppBarButton"), QStringLiteral("Open"), Symbol::OpenFile);
    shareAppBarButton = Command(QStringLiteral("ShareAppBarButton"), QStringLiteral("Share"), Symbol::Share);
    extractAllAppBarButton = Command(QStringLiteral("ExtractAllAppBarButton"), QStringLiteral("Extract all"), Symbol::Download);
    selectAllAppBarButton = Command(QStringLiteral("SelectAllAppBarButton"), QStringLiteral("Select all"), Symbol::SelectAll);
    clearSelectionAppBarButton =
        Command(QStringLiteral("ClearSelectionAppBarButton"), QStringLiteral("Clear selection"), Symbol::ClearSelection);
    SelectAppBarButton = MakeSelectToggle();
    if (vm) {
        extractAppBarButton->Command(vm->ExtractCommand());
        copyAppBarButton->Command(vm->CopyCommand());
        openAppBarButton->Command(vm->OpenCommand());
        extractAllAppBarButton->Command(vm->ExtractAllCommand());
    }
    // IsSelectionOn splits the bar into two sets: when true, extract, copy, select all and clear
    // selection are shown; when false, extract all takes their place. Open follows its own
    // IsOpenVisible, and share and the select toggle get no visibility binding here.
    extractAppBarButton->SetBinding(UIElement::VisibilityProperty(), Bind(QStringLiteral("IsSelectionOn"), Visible(true)));
    copyAppBarButton->SetBinding(UIElement::VisibilityProperty(), Bind(QStringLiteral("IsSelectionOn"), Visible(true)));
    openAppBarButton->SetBinding(UIElement::VisibilityProperty(), Bind(QStringLiteral("IsOpenVisible"), Visible(true)));
    extractAllAppBarButton->SetBinding(UIElement::VisibilityProperty(), Bind(QStringLiteral("IsSelectionOn"), Visible(false)));
    selectAllAppBarButton->SetBinding(UIElement::VisibilityProperty(), Bind(QStringLiteral("IsSelectionOn"), Visible(true)));
    clearSelectionAppBarButton->SetBinding(UIElement::VisibilityProperty(), Bind(QStringLiteral("IsSelectionOn"), Visible(true)));
    selectAllAppBarButton->Click(WhileAlive([this] { SelectAll(); }));
    shareAppBarButton->Click(WhileAlive([this] { ShareButton_Click(); }));
    clearSelectionAppBarButton->Click(WhileAlive([this] { ClearSelection(); }));
    for (const UIElementPtr& c : std::initializer_list<UIElementPtr>{
             extractAppBarButton, copyAppBarButton, openAppBarButton, extractAllAppBarButton, shareAppBarButton,
             std::make_shared<AppBarSeparator>(), SelectAppBarButton, selectAllAppBarButton, clearSelectionAppBarButton})
        CommandsBlock->PrimaryCommands().Append(c);
    ContentRoot->Children().Append(CommandsBlock);

    auto body = std::make_shared<Grid>();
    Grid::SetRow(body, 2);
    resultsGridView = std::make_shared<ui_kit::CustomGridView>();
    resultsGridView->Name(QStringLiteral("resultsGridView"));
    resultsGridView->ItemTemplate(ResultTemplate());
    StyleEntryGrid(resultsGridView);
    // The results collection stays the same for the page's life; searches refill it.
    resultsGridView->SetBinding(ItemsControl::ItemsSourceProperty(), Bind(QStringLiteral("Results")));
    body->Children().Append(resultsGridView);
    AttachListView(resultsGridView);

    noResultsTextBlock = std::make_shared<TextBlock>();
    noResultsTextBlock->Name(QStringLiteral("noResultsTextBlock"));
    noResultsTextBlock->FontSize(16);
    noResultsTextBlock->Margin(Thickness(16, 16, 16, 16));
    noResultsTextBlock->TextWrapping(TextWrapping::Wrap);
    noResultsTextBlock->Text(Text(QStringLiteral("NoResultsText"), QStringLiteral("No files match the search.")));
    // No state is active before the first search ends, so this keeps the text hidden until a
    // search has ended without results.
    noResultsTextBlock->Visibility(Visibility::Collapsed);
    body->Children().Append(noResultsTextBlock);

    ContentRoot->Children().Append(body);

    // Each state sets the visibility of both the grid and the text, so a switch either way leaves
    // exactly one of them shown. A setter added to one state needs its counterpart in the other.
    ResultStates = std::make_shared<VisualStateGroup>(QStringLiteral("ResultStates"));
    auto found = ResultStates->AddState(ResultsFound);
    found->AddSetter(resultsGridView, UIElement::VisibilityProperty(), QVariant::fromValue(Visibility::Visible));
    found->AddSetter(noResultsTextBlock, UIElement::VisibilityProperty(), QVariant::fromValue(Visibility::Collapsed));
    auto none = ResultStates->AddState(NoResultsFound);
    none->AddSetter(resultsGridView, UIElement::VisibilityProperty(), QVariant::fromValue(Visibility::Collapsed));
    none->AddSetter(noResultsTextBlock, UIElement::VisibilityProperty(), QVariant::fromValue(Visibility::Visible));
    // The group is attached to ContentRoot because SearchOnArrival passes ContentRoot to
    // GoToState; both have to name the same element.
    VisualStateManager::GetVisualStateGroups(ContentRoot).Append(ResultStates);

    AttachPageContent(ContentRoot);
    Content(ContentRoot);
}

QString SearchResultsPage::ResultState() const
{
    const auto state = ResultStates ? ResultStates->CurrentState() : nullptr;
    return state ? state->Name() : QString();
}

void SearchResultsPage::OnNavigatedTo(const navigation::NavigationEventArgs& e)
{
    BaseArchivePage::OnNavigatedTo(e);
    std::optional<QString> query;
    // Only a QString counts as a query. An empty string is still passed on as one, while a missing
    // or differently typed parameter gives nullopt, so the view model can tell the two cases
    // apart.
    if (e.Parameter().typeId() == QMetaType::QString)
        query = e.Parameter().toString();
    // The task is not awaited: a QCoro task runs at once up to its first suspension and carries on
    // after the returned object is dropped.
    SearchOnArrival(std::move(query));
}

// The query is taken by value because the coroutine goes on after OnNavigatedTo has returned.
// Search errors are caught inside, since no caller awaits the task. The local vm keeps the view
// model alive across the await even if the page is destroyed, so OnError can still be called on
// it; members of the page may be touched only after the check that follows.
QCoro::Task<void> SearchResultsPage::SearchOnArrival(std::optional<QString> query)
{
    // The number of this arrival. If arrival 2 comes while arrival 1 is still searching, _arrival
    // becomes 2; the first search resumes with 1, sees the difference and leaves the ring and the
    // state to the second.
    const int arrival = ++_arrival;
    // Tested first after the await: once it has expired, the short circuit keeps _arrival, a
    // member of the destroyed page, from being read.
    std::weak_ptr<void> weak = _life;
    auto vm = ViewModel();
    _searching = true;
    SearchProgressRing->IsActive(true);
    if (vm) {
        try {
            auto searching = vm->Search(std::move(query));
            co_await std::move(searching);
        } catch (...) {
            vm->OnError(std::current_exception());
        }
    }
    // The page may have gone meanwhile, or a later arrival may have started its own search.
    if (!weak.lock() || arrival != _arrival)
        co_return;
    _searching = false;
    SearchProgressRing->IsActive(false);
    // The count decides even after an error: results already in the view model stay on show, and
    // an empty list or a missing view model selects NoResultsFound.
    const bool any = vm && vm->ResultCount() > 0;
    VisualStateManager::GoToState(ContentRoot, any ? ResultsFound : NoResultsFound, true);
}

void SearchResultsPage::DoKeyDown(input::KeyRoutedEventArgs& e)
{
    // Escape goes back through the base page; it is marked handled so the main frame does not
    // go back a second time.
    BaseArchivePage::DoKeyDown(e);
    if (e.Key() == VirtualKey::Escape)
        e.Handled(true);
}

// The request is marked handled only when the page went back; with nothing to go back to, it stays
// open for other handlers.
void SearchResultsPage::OnBackRequested(platform::ui::core::BackRequestedEventArgs& e)
{
    if (CanGoBack()) {
        GoBack();
        e.Handled(true);
    }
}

std::shared_ptr<MenuFlyout> SearchResultsPage::GetPageContextMenu()
{
    auto vm = ViewModel();
    if (!vm)
        return nullptr;
    auto menu = std::make_shared<MenuFlyout>();
    auto clear = MenuItem(QStringLiteral("ClearSelectionAppBarButton/Label"), QStringLiteral("Clear selection"), [this] { ClearSelection(); });
    clear->IsEnabled(!vm->SelectedItems().empty());
    auto all = MenuItem(QStringLiteral("SelectAllAppBarButton/Label"), QStringLiteral("Select all"), [this] { SelectAll(); });
    all->IsEnabled(!vm->AreAllItemsSelected());
    // Gets an empty click handler because the command set next does the work.
    auto extractAll = MenuItem(QStringLiteral("ExtractAllAppBarButton/Label"), QStringLiteral("Extract all"), {});
    extractAll->Command(vm->ExtractAllCommand());
    extractAll->IsEnabled(vm->IsExtractAllEnabled());
    for (const MenuFlyoutItemBasePtr& entry :
         std::initializer_list<MenuFlyoutItemBasePtr>{clear, all, std::make_shared<MenuFlyoutSeparator>(), extractAll})
        menu->Items().Append(entry);
    return menu;
}

// The handlers capture the item's shared pointer, so the item stays alive for the menu even if a
// new search refills the results meanwhile.
std::shared_ptr<MenuFlyout> SearchResultsPage::GetItemContextMenu(const DataItemPtr& item)
{
    if (!item || !ViewModel())
        return nullptr;
    auto menu = std::make_shared<MenuFlyout>();
    menu->Items().Append(SelectionMenuItem(item));
    menu->Items().Append(std::make_shared<MenuFlyoutSeparator>());
    menu->Items().Append(
        MenuItem(QStringLiteral("CopyToClipboard"), QStringLiteral("Copy to clipboard"), [this, item] { CopyMenuFlyoutItem_Click(item); }));
    menu->Items().Append(
        MenuItem(QStringLiteral("ExtractMenuItem/Text"), QStringLiteral("Extract"), [this, item] { ExtractMenuFlyoutItem_Click(item); }));
    AppendOpenMenuItems(*menu, item);
    return menu;
}

void SearchResultsPage::OnItemClick(const QVariant& item)
{
    auto file = Unbox<FileItem>(item);
    auto vm = ViewModel();
    if (!file || !vm)
        return;
    std::weak_ptr<SearchViewModel> weakVm = vm;
    // Posting lets the click finish before the file is launched. The queued call holds the file
    // strongly but the view model weakly: if the view model has gone by then, it finds null and
    // does nothing.
    platform::threading::CoreDispatcher::Main()->Post(platform::threading::CoreDispatcherPriority::Normal, [weakVm, file] {
        if (auto vm = weakVm.lock())
            vm->LaunchFile(file);
    });
}

} // namespace workspace
