/*
 * Builds the archive page in code: a title, a command bar, the grid of entries, a line of totals
 * and a popup with compression options, bound to the ArchiveViewModel. Buttons, keys, clicks,
 * drops, menus and voice commands become calls on that view model, and its bindings and
 * FolderChanged event bring the results back to the screen. Install has to run before the shell
 * navigates here. Handlers on the window, the clipboard and the view model check a weak reference
 * to _life before they touch the page, and their tokens are kept for unsubscribing.
 */
#include "workspace/ArchivePage.h"

#include "platform/datatransfer/Clipboard.h"
#include "platform/datatransfer/DataPackageView.h"
#include "platform/datatransfer/StandardDataFormats.h"
#include "platform/resources/ResourceLoader.h"
#include "platform/storage/StorageFile.h"
#include "platform/threading/CoreDispatcher.h"
#include "platform/xaml/Style.h"
#include "platform/xaml/Window.h"
#include "platform/xaml/controls/Frame.h"
#include "platform/xaml/controls/Icons.h"
#include "platform/xaml/controls/Image.h"
#include "platform/xaml/controls/ItemsLook.h"
#include "platform/xaml/data/Binding.h"
#include "platform/xaml/navigation/SystemNavigationManager.h"
#include "shell/App.h"
#include "shell/BrandLoader.h"
#include "shell/ColorContrast.h"
#include "shell/ThemeManager.h"
#include "shell/Tools.h"
#include "shell/ViewModelLocator.h"
#include "shell/VoiceCommandsManager.h"
#include "ui_kit/Converters.h"
#include "ui_kit/UITools.h"
#include "workspace/DataItem.h"

#include <QLoggingCategory>

namespace workspace {

using namespace platform::xaml;
using namespace platform::xaml::controls;
using platform::Box;
using platform::InspectablePtr;
using platform::Unbox;
using platform::system::VirtualKey;
namespace datatransfer = platform::applicationmodel::datatransfer;

namespace {

Q_LOGGING_CATEGORY(lcArchivePage, "calvane.shell.pages")

const DP<bool, ArchivePage> kFullScreenOptions{"IsFullScreenCompressionOptions", "ArchivePage", false,
                                               [](ArchivePage& page, const bool&, const bool&) {
                                                   // The property can be set before InitializeComponent
                                                   // has made the popup, and then there is nothing to
                                                   // lay out yet. Otherwise the popup is arranged anew
                                                   // at its present size, so a change shows without
                                                   // reopening it.
                                                   if (page.compressionOptionsPopup)
                                                       page.UpdateCompressionPopupGridSize(page.compressionOptionsPopup->ActualWidth(),
                                                                                           page.compressionOptionsPopup->ActualHeight());
                                               }};

// One entry of the grid: the picture of its type (or the folder glyph), its name and one line of
// details, 64 high; the width comes from the panel's item width.
DataTemplatePtr EntryTemplate()
{
    // The function runs once per visual, so each one gets controls, bindings and a handler of its
    // own.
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
        auto folder = std::make_shared<SymbolIcon>(Symbol::Folder);
        folder->Width(40);
        folder->Height(40);
        folder->HorizontalAlignment(HorizontalAlignment::Center);
        folder->VerticalAlignment(VerticalAlignment::Center);
        // Picture and glyph share the first column. The glyph starts hidden and the data context
        // handler below decides which of the two shows.
        folder->Visibility(Visibility::Collapsed);
        root->Children().Append(image);
        root->Children().Append(folder);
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
        details->SetBinding(TextBlock::TextProperty(), BaseArchivePage::Bind(QStringLiteral("Subtitle")));
        texts->Children().Append(name);
        texts->Children().Append(details);
        root->Children().Append(texts);
        // Weak, so that the handler stored on the root does not itself keep the root's children
        // alive.
        std::weak_ptr<Image> weakImage = image;
        std::weak_ptr<SymbolIcon> weakFolder = folder;
        root->DataContextChanged([weakImage, weakFolder](const InspectablePtr&, const DataContextChangedEventArgs& e) {
            // Both visibilities are set at each change, so a visual that is given a file after a
            // folder does not keep the glyph.
            const bool isFolder = Unbox<FolderItem>(e.NewValue()) != nullptr;
            if (auto i = weakImage.lock())
                i->Visibility(isFolder ? Visibility::Collapsed : Visibility::Visible);
            if (auto f = weakFolder.lock())
                f->Visibility(isFolder ? Visibility::Visible : Visibility::Collapsed);
        });
        return root;
    });
}

} // namespace

// Makes the page reachable and gives file entries their pictures. Both registrations are global
// and not tied to a page object, so they must be in place before the first archive page is shown.
void ArchivePage::Install()
{
    // The shell navigates to its stand-in's type name: from now on that name makes this page.
    const QString name = xaml_typename<shell::standins::ArchivePage>().Name;
    navigation::PageTypes::Register(name, [] { return std::make_shared<ArchivePage>(); });
    // Entry pictures: the desktop's icon for the entry's type, one per extension.
    FileItem::SetThumbnailSource([](QString entryName, int size) -> QCoro::Task<media::ImageSourcePtr> {
        // The name is a by-value parameter and so lives in the coroutine's own frame; it can be
        // moved on without touching the caller's string.
        co_return co_await ui_kit::UITools::GetTempThumbnail(std::move(entryName), size);
    });
}

ArchivePage::ArchivePage()
{
    // The data context comes first, so that the view model is in place when InitializeComponent
    // hands its commands to the buttons. It is boxed as the shell's base type, and ViewModel()
    // casts it back to the archive type.
    DataContext(Box(std::static_pointer_cast<shell::ViewModelBase>(shell::ViewModelLocator::ArchiveViewModel())));
    InitializeComponent();
    PostInitializeComponent();
}

// Done here while the tokens and the cached view model still exist; by the time a base destructor
// runs, the members of this class are gone.
ArchivePage::~ArchivePage() { UnsubscribeEvents(); }

std::shared_ptr<ArchiveViewModel> ArchivePage::ViewModel()
{
    // The cast is made once and its result kept. A null result is not kept in effect, as the next
    // call tries again, so callers have to be ready for null.
    if (!_viewModel)
        _viewModel = std::dynamic_pointer_cast<ArchiveViewModel>(BaseArchivePage::ViewModel());
    return _viewModel;
}

const DependencyProperty* ArchivePage::IsFullScreenCompressionOptionsProperty() { return kFullScreenOptions; }
bool ArchivePage::IsFullScreenCompressionOptions() const { return kFullScreenOptions.Get(*this); }
void ArchivePage::IsFullScreenCompressionOptions(bool value) { kFullScreenOptions.Set(*this, value); }

// Builds the whole tree of controls by hand and wires it up. Handlers that use controls made
// further down are fine, because they read the members when they run and not when they are
// registered.
void ArchivePage::InitializeComponent()
{
    auto vm = ViewModel();
    std::weak_ptr<void> weak = _life;

    ContentRoot = std::make_shared<Grid>();
    ContentRoot->Name(QStringLiteral("ContentRoot"));
    ContentRoot->AllowDrop(true);
    ContentRoot->Background(std::make_shared<media::SolidColorBrush>(platform::ui::Colors::Transparent()));
    // The rows hold the title, the command bar, the entries and the totals. The entries row alone
    // stretches, so the others keep the height they need.
    ContentRoot->AddRow(GridLength::Auto());
    ContentRoot->AddRow(GridLength::Auto());
    ContentRoot->AddRow(GridLength::Star());
    ContentRoot->AddRow(GridLength::Auto());
    ContentRoot->DragOver([this, weak](const InspectablePtr&, DragEventArgs& e) {
        if (weak.lock())
            Grid_DragOver(e);
    });
    ContentRoot->Drop([this, weak](const InspectablePtr&, DragEventArgs& e) {
        if (weak.lock())
            Grid_Drop(e);
    });
    AttachPageContent(ContentRoot);

    TitleBlock = std::make_shared<TextBlock>();
    TitleBlock->Name(QStringLiteral("TitleBlock"));
    TitleBlock->FontSize(20);
    TitleBlock->Margin(Thickness(16, 12, 16, 4));
    TitleBlock->TextTrimming(TextTrimming::CharacterEllipsis);
    TitleBlock->SetBinding(TextBlock::TextProperty(), Bind(QStringLiteral("CurrentFolderTitle")));
    ContentRoot->Children().Append(TitleBlock);

    CommandsBlock = MakeCommandBar(1);
    // The bar's colour is the page's CommandBarBackground (none: transparent).
    RegisterPropertyChangedCallback(CommandBarBackgroundProperty(), [this, weak](DependencyObject&, const DependencyProperty*) {
        if (!weak.lock())
            return;
        auto brush = CommandBarBackground();
        CommandsBlock->Background(brush ? brush : std::make_shared<media::SolidColorBrush>(platform::ui::Colors::Transparent()));
    });
    GoUpAppBarButton = Command(QStringLiteral("GoUpAppBarButton"), QStringLiteral("Up"), Symbol::Up);
    ExtractAppBarButton = Command(QStringLiteral("ExtractAppBarButton"), QStringLiteral("Extract"), Symbol::Download);
    ExtractAllAppBarButton = Command(QStringLiteral("ExtractAllAppBarButton"), QStringLiteral("Extract all"), Symbol::Download);
    AddFilesAppBarButton = Command(QStringLiteral("AddFilesAppBarButton"), QStringLiteral("Add files"), Symbol::Add);
    AddFolderAppBarButton = Command(QStringLiteral("AddFolderAppBarButton"), QStringLiteral("Add folder"), Symbol::NewFolder);
    DeleteAppBarButton = Command(QStringLiteral("DeleteAppBarButton"), QStringLiteral("Delete"), Symbol::Delete);
    SelectAllAppBarButton = Command(QStringLiteral("SelectAllAppBarButton"), QStringLiteral("Select all"), Symbol::SelectAll);
    ClearSelectionAppBarButton =
        Command(QStringLiteral("ClearSelectionAppBarButton"), QStringLiteral("Clear selection"), Symbol::ClearSelection);
    SortAppBarButton = Command(QStringLiteral("SortAppBarButton"), QStringLiteral("Sort"), Symbol::Sort);
    ClipboardAppBarButton = Command(QStringLiteral("ClipboardAppBarButton"), QStringLiteral("Clipboard"), Symbol::Paste);
    CompressionOptionsAppBarButton =
        Command(QStringLiteral("CompressionOptionsAppBarButton"), QStringLiteral("Compression options"), Symbol::Setting);
    SelectAppBarButton = MakeSelectToggle();
    // Without a view model the buttons are still made, just without commands; the handlers below
    // ask for the view model again when they run.
    if (vm) {
        GoUpAppBarButton->Command(vm->GoUpCommand());
        ExtractAppBarButton->Command(vm->ExtractCommand());
        ExtractAllAppBarButton->Command(vm->ExtractAllCommand());
        AddFilesAppBarButton->Command(vm->AddFilesCommand());
        AddFolderAppBarButton->Command(vm->AddFolderCommand());
        DeleteAppBarButton->Command(vm->DeleteCommand());
    }
    // The view model decides which buttons show. Extract and Clear selection follow the same
    // property, so they come and go together.
    ExtractAppBarButton->SetBinding(UIElement::VisibilityProperty(), Bind(QStringLiteral("IsItemsSelected"), Visible()));
    ExtractAllAppBarButton->SetBinding(UIElement::VisibilityProperty(), Bind(QStringLiteral("IsExtractAllVisible"), Visible()));
    AddFilesAppBarButton->SetBinding(UIElement::VisibilityProperty(), Bind(QStringLiteral("IsAddFilesVisible"), Visible()));
    AddFolderAppBarButton->SetBinding(UIElement::VisibilityProperty(), Bind(QStringLiteral("IsAddFolderVisible"), Visible()));
    DeleteAppBarButton->SetBinding(UIElement::VisibilityProperty(), Bind(QStringLiteral("IsDeleteVisible"), Visible()));
    ClipboardAppBarButton->SetBinding(UIElement::VisibilityProperty(), Bind(QStringLiteral("IsClipboardVisible"), Visible()));
    SelectAllAppBarButton->SetBinding(UIElement::VisibilityProperty(), Bind(QStringLiteral("IsSelectionOn"), Visible()));
    ClearSelectionAppBarButton->SetBinding(UIElement::VisibilityProperty(), Bind(QStringLiteral("IsItemsSelected"), Visible()));
    SelectAllAppBarButton->Click(WhileAlive([this] { SelectAll(); }));
    ClearSelectionAppBarButton->Click(WhileAlive([this] { ClearSelection(); }));
    ClipboardAppBarButton->Click(WhileAlive([this] { ClipboardButton_Click(); }));
    SortMenuFlyout = std::make_shared<MenuFlyout>();
    // The flyout stays empty until it opens; HandleSortOpening then fills it from the view model's
    // present order, so nothing here has to follow later changes.
    SortMenuFlyout->Opening([this, weak](const InspectablePtr&, const InspectablePtr&) {
        if (weak.lock())
            HandleSortOpening();
    });
    SortAppBarButton->Flyout(SortMenuFlyout);
    // The popup is made further down in this method. The click reads the member when it happens,
    // and by then it is set.
    CompressionOptionsAppBarButton->Click(WhileAlive([this] {
        if (!compressionOptionsPopup->IsOpen())
            compressionOptionsPopup->IsOpen(true);
    }));
    // The list's element type is spelled out because buttons and separators are pointers to
    // different classes. The order here is the order on the bar.
    for (const UIElementPtr& c : std::initializer_list<UIElementPtr>{
             GoUpAppBarButton, ExtractAppBarButton, ExtractAllAppBarButton, std::make_shared<AppBarSeparator>(), AddFilesAppBarButton,
             AddFolderAppBarButton, ClipboardAppBarButton, DeleteAppBarButton, std::make_shared<AppBarSeparator>(),
             SelectAppBarButton, SelectAllAppBarButton, ClearSelectionAppBarButton, SortAppBarButton})
        CommandsBlock->PrimaryCommands().Append(c);
    CommandsBlock->SecondaryCommands().Append(CompressionOptionsAppBarButton);
    auto share = Command(QStringLiteral("ShareAppBarButton"), QStringLiteral("Share"), Symbol::Share);
    share->Click(WhileAlive([this] { ShareButton_Click(); }));
    CommandsBlock->SecondaryCommands().Append(share);
    ContentRoot->Children().Append(CommandsBlock);

    ItemGridView = std::make_shared<ui_kit::CustomGridView>();
    ItemGridView->Name(QStringLiteral("ItemGridView"));
    ItemGridView->ItemTemplate(EntryTemplate());
    StyleEntryGrid(ItemGridView);
    // Every refresh replaces the collection as a whole (and with it the grid's selection).
    ItemGridView->SetBinding(ItemsControl::ItemsSourceProperty(), Bind(QStringLiteral("Items")));
    Grid::SetRow(ItemGridView, 2);
    // Up and Down inside the grid move through the entries and stop there.
    ItemGridView->AddHandler(
        UIElement::KeyDownEvent(),
        [](const InspectablePtr&, input::KeyRoutedEventArgs& e) {
            // Marking the two keys as handled keeps them from being acted on further up the tree.
            // The final false in this registration leaves out key events that were already
            // handled.
            if (e.Key() == VirtualKey::Up || e.Key() == VirtualKey::Down)
                e.Handled(true);
        },
        false);
    ContentRoot->Children().Append(ItemGridView);
    AttachListView(ItemGridView);

    auto info = std::make_shared<StackPanel>();
    info->Orientation(Orientation::Horizontal);
    info->Spacing(24);
    info->Margin(Thickness(16, 6, 16, 8));
    Grid::SetRow(info, 3);
    TotalSize = std::make_shared<TextBlock>();
    TotalSize->SetBinding(TextBlock::TextProperty(), Bind(QStringLiteral("TotalSize")));
    TotalRate = std::make_shared<TextBlock>();
    TotalRate->SetBinding(TextBlock::TextProperty(), Bind(QStringLiteral("TotalRate")));
    TotalFilesCount = std::make_shared<TextBlock>();
    TotalFilesCount->SetBinding(TextBlock::TextProperty(), Bind(QStringLiteral("TotalFilesCount")));
    EncryptionInfo = std::make_shared<TextBlock>();
    EncryptionInfo->SetBinding(TextBlock::TextProperty(), Bind(QStringLiteral("IsEncryptionEnabled")));
    // The four totals share one look and stand side by side in the order listed.
    for (const auto& t : {TotalSize, TotalRate, TotalFilesCount, EncryptionInfo}) {
        t->FontSize(12);
        t->Opacity(0.8);
        info->Children().Append(t);
    }
    ContentRoot->Children().Append(info);

    // The compression options: a panel at the right edge over the page.
    compressionOptionsPopup = std::make_shared<primitives::Popup>();
    compressionOptionsPopup->Name(QStringLiteral("compressionOptionsPopup"));
    // Light dismiss closes the popup on a click outside it, without a call from this page. Whether
    // it is open is therefore asked of the popup and not tracked in a flag.
    compressionOptionsPopup->IsLightDismissEnabled(true);
    popupRootGrid = std::make_shared<Grid>();
    popupRootGrid->Name(QStringLiteral("popupRootGrid"));
    CompressionOptionsControl = std::make_shared<archive_ops::CompressionOptionsControl>();
    CompressionOptionsControl->Name(QStringLiteral("CompressionOptionsControl"));
    // Bound and not assigned once, so the control follows when the view model puts other options
    // in place.
    CompressionOptionsControl->SetBinding(archive_ops::CompressionOptionsControl::CompressionOptionsProperty(),
                                          Bind(QStringLiteral("CompressionOptions")));
    popupRootGrid->Children().Append(CompressionOptionsControl);
    compressionOptionsPopup->Child(popupRootGrid);
    // Colours and size are set at each opening. The size comes from the window's bounds here,
    // while a change of the full-screen property uses the popup's own size.
    compressionOptionsPopup->Opened([this, weak](const InspectablePtr&, const InspectablePtr&) {
        if (!weak.lock())
            return;
        ApplyCompressionOptionsColors();
        const auto bounds = Window::Current()->Bounds();
        compressionOptionsPopup->VerticalOffset(0);
        UpdateCompressionPopupGridSize(bounds.Width, bounds.Height);
    });
    ContentRoot->Children().Append(compressionOptionsPopup);
    InitializeSearchBox();

    Content(ContentRoot);
}

void ArchivePage::ApplyCompressionOptionsColors()
{
    // The panel floats over the page: the colours of the theme the page shows, taken each time
    // it opens so a theme change in between is followed.
    const auto& colors = look::ThemeColors(*this);
    // QColor gives its components as integers from 0 to 255, so the casts to a byte lose nothing.
    // The alpha value comes first in the platform's colour.
    const auto brush = [](const QColor& c) {
        return std::make_shared<media::SolidColorBrush>(
            platform::ui::Color{uint8_t(c.alpha()), uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue())});
    };
    CompressionOptionsControl->AccentColor(brush(colors.Accent));
    CompressionOptionsControl->TextColor(brush(colors.Text));
    CompressionOptionsControl->ControlBackground(brush(colors.Surface));
    CompressionOptionsControl->BorderColor(brush(colors.ControlBorder));
}

// Lays the panel out over the given area, at full height. In full-screen mode it covers the width;
// otherwise it is 340 wide and pushed to the right edge, so a width of 1000 gives an offset of
// 660. The width and the offset must use the same 340, or the panel leaves the edge.
void ArchivePage::UpdateCompressionPopupGridSize(double width, double height)
{
    popupRootGrid->Height(height);
    if (IsFullScreenCompressionOptions()) {
        popupRootGrid->Width(width);
        compressionOptionsPopup->HorizontalOffset(0);
    } else {
        popupRootGrid->Width(340);
        compressionOptionsPopup->HorizontalOffset(width - 340);
    }
}

void ArchivePage::OnNavigatedTo(const navigation::NavigationEventArgs& e)
{
    // The parameter is looked at just for the log, and one that is no storage file is passed over.
    // The navigation itself is the base page's work.
    if (auto file = shell::UnboxStorageFile(e.Parameter()))
        qCDebug(lcArchivePage) << "archive page:" << file->Path();
    BaseArchivePage::OnNavigatedTo(e);
}

// ---- subscriptions (behind the base page's flag) ----

void ArchivePage::SubscribeOwnEvents()
{
    // The handlers capture the page as a plain pointer, so they first lock this reference and do
    // nothing when the page has gone.
    std::weak_ptr<void> weak = _life;
    auto window = Window::Current();
    // Remembered so that UnsubscribeOwnEvents addresses this very window, even if another one is
    // current by then. It is locked before use there, so a window that has gone is no problem.
    _window = window;
    _activatedToken = window->Activated([this, weak](const InspectablePtr&, const WindowActivatedEventArgs& e) {
        if (!weak.lock())
            return;
        // Activated is also raised when the window loses focus. The clipboard state is refreshed
        // in both cases, while the extended execution is restored only when the window becomes
        // active.
        RefreshClipboard();
        if (e.WindowActivationState() != platform::ui::core::CoreWindowActivationState::Deactivated)
            if (auto vm = ViewModel())
                vm->RestoreExtendedExecutionIfNeeded();
    });
    // This event belongs to the whole program and not to the page, so the registration would
    // outlast the page if its token were not given back.
    _clipboardToken = datatransfer::Clipboard::ContentChanged([this, weak](const InspectablePtr&, const InspectablePtr&) {
        if (weak.lock())
            RefreshClipboard();
    });
    // Without a view model the token stays empty, and UnsubscribeOwnEvents then has nothing to
    // remove.
    if (auto vm = ViewModel())
        _folderToken = vm->FolderChanged([this, weak](const ArchiveViewModel::FolderChangedEventArgs& e) {
            if (weak.lock())
                ViewModel_FolderChanged(e);
        });
}

void ArchivePage::UnsubscribeOwnEvents()
{
    // Calling an event method with a token removes the handler that a call with a function added.
    // Each token is cleared afterwards, so running this again, for instance from the destructor,
    // does nothing.
    if (auto window = _window.lock(); window && _activatedToken)
        window->Activated(_activatedToken);
    _activatedToken = {};
    if (_clipboardToken)
        datatransfer::Clipboard::ContentChanged(_clipboardToken);
    _clipboardToken = {};
    // Uses the cached pointer and not ViewModel(), which could start a new lookup while the page
    // is being destroyed.
    if (_viewModel && _folderToken)
        _viewModel->FolderChanged(_folderToken);
    _folderToken = {};
}

void ArchivePage::RefreshClipboard()
{
    if (auto vm = ViewModel()) {
        // The flag is set first, because UpdateButtons has to see the new clipboard state.
        vm->IsClipboardFull(ArchiveViewModel::IsClipboardFullImpl());
        vm->UpdateButtons();
    }
}

// Puts the focus back where the user came from. After going up from folder B into a list A, B, C
// the index is 1 and B gets the focus; with no previous folder, or one that is not in the list, it
// stays 0.
void ArchivePage::ViewModel_FolderChanged(const ArchiveViewModel::FolderChangedEventArgs& e)
{
    // The folder just left among the entries on screen (in the view model's order), else the first.
    int index = 0;
    if (auto vm = ViewModel(); vm && e.PrevFolder) {
        const auto& list = vm->ItemList();
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i]->ArchiveEntry() == e.PrevFolder) {
                index = int(i);
                break;
            }
    }
    // A position in the view model's list is used as an index into the grid, which holds good only
    // while both have the same order.
    ItemGridView->Focus(index, FocusState::Programmatic);
}

// ---- keys ----

bool ArchivePage::TakesKey(const input::KeyRoutedEventArgs& e)
{
    // These are the keys DoKeyDown acts on, so a key added there belongs here too. V counts only
    // while Control is held, which leaves plain typing alone.
    const VirtualKey key = e.Key();
    return key == VirtualKey::Escape || key == VirtualKey::Back || key == VirtualKey::GoBack || key == VirtualKey::Delete ||
           (key == VirtualKey::V && KeyHeld(VirtualKey::Control));
}

void ArchivePage::DoKeyDown(input::KeyRoutedEventArgs& e)
{
    BaseArchivePage::DoKeyDown(e);
    // The method is called for releases as well as presses. Without this return a single stroke
    // would run its command twice. The base page has already seen both.
    if (e.KeyStatus().IsKeyReleased)
        return;
    auto vm = ViewModel();
    if (!vm)
        return;
    // A key press does not go through a button that could be disabled, so the command itself is
    // asked whether it may run. A missing command is passed over.
    const auto run = [](const std::shared_ptr<ui_kit::RelayCommand>& command) {
        if (command && command->CanExecute({}))
            command->Execute({});
    };
    if (KeyHeld(VirtualKey::Control) && e.Key() == VirtualKey::V) {
        run(vm->PasteCommand());
        // The key counts as handled even if pasting was not possible, so it goes no further.
        e.Handled(true);
        return;
    }
    switch (e.Key()) {
    case VirtualKey::Escape:
        // Escape does three things at once: it releases the select toggle, leaves selection mode
        // and cancels a running operation if the command allows it.
        SelectAppBarButton->IsChecked(false);
        DisableSelectionMode();
        run(vm->CancelOperationCommand());
        break;
    case VirtualKey::Back:
    case VirtualKey::GoBack: run(vm->GoUpCommand()); break;
    case VirtualKey::Delete: run(vm->DeleteCommand()); break;
    // Other keys return here without being marked as handled, so they remain free for other
    // handlers.
    default: return;
    }
    e.Handled(true);
}

void ArchivePage::OnBackRequested(platform::ui::core::BackRequestedEventArgs& e)
{
    auto vm = ViewModel();
    // Goes up one folder and claims the request. In the top folder there is no parent, so the
    // request stays unhandled and can lead away from the page.
    if (vm && vm->CurrentFolder() && vm->CurrentFolder()->ParentFolder()) {
        vm->ShowFolder(vm->CurrentFolder()->ParentFolder());
        e.Handled(true);
    }
}

void ArchivePage::OnItemClick(const QVariant& item)
{
    auto vm = ViewModel();
    if (!vm)
        return;
    // The posted calls run after this method has returned, possibly after the page has gone. They
    // hold the view model weakly and the clicked item strongly, so the item is still there when
    // the call runs.
    std::weak_ptr<ArchiveViewModel> weakVm = vm;
    if (auto folder = Unbox<FolderItem>(item)) {
        // After the click has been handled, as the platform's dispatcher would.
        platform::threading::CoreDispatcher::Main()->Post(platform::threading::CoreDispatcherPriority::Normal, [weakVm, folder] {
            if (auto vm = weakVm.lock())
                vm->ShowFolder(folder->Folder());
        });
    } else if (auto file = Unbox<FileItem>(item)) {
        platform::threading::CoreDispatcher::Main()->Post(platform::threading::CoreDispatcherPriority::Normal, [weakVm, file] {
            if (auto vm = weakVm.lock())
                vm->LaunchFile(file);
        });
    }
}

// ---- voice commands ----

void ArchivePage::HandleVoiceCommands()
{
    // The base page goes first. The command is read from the manager only afterwards, so if none
    // is left by then this method returns.
    BaseArchivePage::HandleVoiceCommands();
    auto* app = shell::App::Current();
    if (!app || !app->VoiceCommandsManager())
        return;
    auto manager = app->VoiceCommandsManager();
    const auto& command = manager->CurrentCommand();
    auto vm = ViewModel();
    if (!command || !vm)
        return;
    // The name is copied, because the command above is just a reference into the manager.
    const QString name = command->VoiceCommandName();
    try {
        if (name == QLatin1String("addfile"))
            vm->AddFilesCommand()->Execute({});
        else if (name == QLatin1String("addfolder"))
            vm->AddFolderCommand()->Execute({});
        else if (name == QLatin1String("pastefromclipboard"))
            vm->PasteCommand()->Execute({});
        else if (name == QLatin1String("deleteselected")) {
            // With nothing selected there is nothing to delete, but the command still counts as
            // handled below.
            if (!vm->SelectedItems().empty())
                vm->DeleteCommand()->Execute({});
        } else if (name == QLatin1String("opencompressoptions"))
            compressionOptionsPopup->IsOpen(true);
        else if (name == QLatin1String("closecompressoptions"))
            compressionOptionsPopup->IsOpen(false);
        else if (name == QLatin1String("enableencryption") || name == QLatin1String("disableencryption")) {
            // Encryption is switched only if there are options and their format supports it;
            // otherwise the request passes without effect and is still marked as handled.
            if (auto options = vm->CompressionOptions(); options && options->Description().SupportsEncryption())
                options->SetEncryption(name == QLatin1String("enableencryption"));
        } else if (name == QLatin1String("copytoclipboard"))
            vm->CopyCommand()->Execute({});
        else
            return;
        // Reached by the names listed above. An unknown name has already returned and an exception
        // skips this line, so in both cases the command is not reported as handled.
        manager->CurrentCommandHandled();
    } catch (...) {
        shell::Tools::OnError(std::current_exception());
    }
}

// ---- sorting ----

void ArchivePage::HandleSortOpening()
{
    auto vm = ViewModel();
    if (!vm)
        return;
    // The menu is built anew at each opening; without the clearing the entries of the last opening
    // would still be there.
    SortMenuFlyout->Items().Clear();
    const int current = vm->SelectedSortingType();
    const bool ascending = vm->Ascending();
    const auto& types = vm->SortingTypes();
    // The chosen order stands on the theme's accent, its text in black or white, whichever reads.
    media::SolidColorBrushPtr accent;
    if (auto* app = shell::App::Current(); app && app->ThemeManager() && app->ThemeManager()->Theme())
        accent = app->ThemeManager()->Theme()->AccentColor();
    std::weak_ptr<void> weak = _life;
    for (size_t i = 0; i < types.size(); ++i) {
        auto item = std::make_shared<MenuFlyoutItem>();
        const bool chosen = int(i) == current;
        item->Text(types[i].Text);
        // The chosen order carries an arrow for its direction. The download symbol serves as the
        // arrow down for a descending order.
        if (chosen)
            item->Icon(std::make_shared<SymbolIcon>(ascending ? Symbol::Up : Symbol::Download));
        // Without a theme the accent is null, and the chosen order is then marked by its icon
        // alone.
        if (chosen && accent) {
            item->Background(accent);
            const QColor text = shell::contrast::ReadableOn(accent->Color().ToQColor());
            item->Foreground(std::make_shared<media::SolidColorBrush>(platform::ui::Color::FromQColor(text)));
        } else {
            item->Background(std::make_shared<media::SolidColorBrush>(platform::ui::Colors::Transparent()));
        }
        // Captured by value, since the click comes after the loop has ended. It is the position in
        // SortingTypes, which HandleSortingSelection compares with the selected one.
        const int index = int(i);
        item->Click([this, weak, index](const InspectablePtr&, const RoutedEventArgs&) {
            if (weak.lock())
                HandleSortingSelection(index);
        });
        SortMenuFlyout->Items().Append(item);
    }
}

// Choosing the current order again turns its direction round, while another index changes the
// order. With order 2 ascending, a click on 2 makes it descending and a click on 0 selects order
// 0.
void ArchivePage::HandleSortingSelection(int index)
{
    auto vm = ViewModel();
    if (!vm)
        return;
    // Either setter reorders the entries on screen itself (once).
    if (index == vm->SelectedSortingType())
        vm->Ascending(!vm->Ascending());
    else
        vm->SelectedSortingType(index);
}

// ---- context menus ----

std::shared_ptr<MenuFlyout> ArchivePage::GetPageContextMenu()
{
    auto vm = ViewModel();
    if (!vm)
        return nullptr;
    std::weak_ptr<ArchiveViewModel> weakVm = vm;
    // Makes a click handler from a getter of the view model. The command is fetched and asked
    // whether it may run at the click, not when the menu is built, so a change in between is
    // respected.
    const auto command = [weakVm](std::shared_ptr<ui_kit::RelayCommand> (ArchiveViewModel::*get)()) {
        return [weakVm, get] {
            if (auto vm = weakVm.lock())
                if (auto c = ((*vm).*get)(); c && c->CanExecute({}))
                    c->Execute({});
        };
    };
    auto menu = std::make_shared<MenuFlyout>();
    auto paste = MenuItem(QStringLiteral("PasteFromClipboard"), QStringLiteral("Paste"), command(&ArchiveViewModel::PasteCommand));
    // The enabled states are read once while the menu is built, so they show the moment of opening
    // and do not follow later changes.
    paste->IsEnabled(vm->IsClipboardFull() && vm->IsAddFilesEnabled());
    auto clear = MenuItem(QStringLiteral("ClearSelectionAppBarButton/Label"), QStringLiteral("Clear selection"), [this] { ClearSelection(); });
    clear->IsEnabled(!vm->SelectedItems().empty());
    auto all = MenuItem(QStringLiteral("SelectAllAppBarButton/Label"), QStringLiteral("Select all"), [this] { SelectAll(); });
    all->IsEnabled(!vm->AreAllItemsSelected());
    auto addFiles = MenuItem(QStringLiteral("AddFilesAppBarButton/Label"), QStringLiteral("Add files"), command(&ArchiveViewModel::AddFilesCommand));
    addFiles->IsEnabled(vm->IsAddFilesEnabled());
    auto addFolder =
        MenuItem(QStringLiteral("AddFolderAppBarButton/Label"), QStringLiteral("Add folder"), command(&ArchiveViewModel::AddFolderCommand));
    addFolder->IsEnabled(vm->IsAddFolderEnabled());
    auto extractAll =
        MenuItem(QStringLiteral("ExtractAllAppBarButton/Label"), QStringLiteral("Extract all"), command(&ArchiveViewModel::ExtractAllCommand));
    extractAll->IsEnabled(vm->IsExtractAllEnabled());
    // The separators set off Paste at the top and Extract all at the bottom. The element type is
    // written out because items and separators meet only in their base class.
    for (const MenuFlyoutItemBasePtr& entry : std::initializer_list<MenuFlyoutItemBasePtr>{
             paste, std::make_shared<MenuFlyoutSeparator>(), clear, all, addFiles, addFolder, std::make_shared<MenuFlyoutSeparator>(), extractAll})
        menu->Items().Append(entry);
    return menu;
}

std::shared_ptr<MenuFlyout> ArchivePage::GetItemContextMenu(const DataItemPtr& item)
{
    auto vm = ViewModel();
    if (!vm || !item)
        return nullptr;
    auto menu = std::make_shared<MenuFlyout>();
    menu->Items().Append(SelectionMenuItem(item));
    menu->Items().Append(std::make_shared<MenuFlyoutSeparator>());
    // The handlers hold the item itself, so it stays valid for as long as the menu exists, even if
    // a refresh replaces the entries meanwhile.
    menu->Items().Append(
        MenuItem(QStringLiteral("CopyToClipboard"), QStringLiteral("Copy to clipboard"), [this, item] { CopyMenuFlyoutItem_Click(item); }));
    menu->Items().Append(
        MenuItem(QStringLiteral("ExtractMenuItem/Text"), QStringLiteral("Extract"), [this, item] { ExtractMenuFlyoutItem_Click(item); }));
    auto remove = MenuItem(QStringLiteral("DeleteMenuItem/Text"), QStringLiteral("Delete"), [this, item] { DeleteMenuFlyoutItem_Click(item); });
    remove->IsEnabled(vm->IsDeleteEnabled());
    menu->Items().Append(remove);
    // The entries for opening are added for files only, so a folder's menu ends with Delete.
    if (!std::dynamic_pointer_cast<FolderItem>(item))
        AppendOpenMenuItems(*menu, item);
    return menu;
}

void ArchivePage::DeleteMenuFlyoutItem_Click(const DataItemPtr& item)
{
    if (auto vm = ViewModel())
        vm->Delete(GetItemForContextIfNeeded(item));
}

// ---- clipboard, drag and drop ----

void ArchivePage::ClipboardButton_Click()
{
    auto vm = ViewModel();
    if (!vm)
        return;
    // Choices that do not apply are left out of this menu, whereas the page's context menu shows
    // Paste greyed out. The commands are attached directly, so the menu items follow their state.
    auto menu = std::make_shared<MenuFlyout>();
    if (!vm->SelectedItems().empty()) {
        auto copy = std::make_shared<MenuFlyoutItem>();
        copy->Text(Text(QStringLiteral("CopyToClipboard"), QStringLiteral("Copy to clipboard")));
        copy->Command(vm->CopyCommand());
        menu->Items().Append(copy);
    }
    if (vm->IsClipboardFull() && vm->IsAddFilesEnabled()) {
        auto paste = std::make_shared<MenuFlyoutItem>();
        paste->Text(Text(QStringLiteral("PasteFromClipboard"), QStringLiteral("Paste")));
        paste->Command(vm->PasteCommand());
        menu->Items().Append(paste);
    }
    menu->ShowAt(ClipboardAppBarButton);
}

void ArchivePage::Grid_DragOver(DragEventArgs& e)
{
    try {
        const auto& view = e.DataView();
        // A drag is recognised as the application's own by the name in its data package, compared
        // with the brand's name.
        const bool ours = view && view->Properties().ApplicationName() == shell::BrandLoader().GetName();
        // Entries dragged out of this application cannot be dropped back into it.
        if (view && !ours && view->Contains(datatransfer::StandardDataFormats::StorageItems())) {
            e.AcceptedOperation(datatransfer::DataPackageOperation::Copy);
            e.DragUIOverride().Caption(Text(QStringLiteral("AddFilesAppBarButton/Label"), QStringLiteral("Add files")));
        }
    } catch (...) {
        // Called inside the catch block, as the current exception can be had only there.
        if (auto vm = ViewModel())
            vm->OnError(std::current_exception());
    }
    // Marked as handled whether or not the data was accepted, so a handler further up does not
    // decide again.
    e.Handled(true);
}

void ArchivePage::Grid_Drop(DragEventArgs& e)
{
    // A copy of the pointer and not a reference, because the view is still needed after this event
    // handler has returned.
    const auto view = e.DataView();
    // The conditions of Grid_DragOver are tested again, so the drop does not rely on what was
    // decided during the drag. A refused drop returns before it is marked as handled.
    if (!view || !view->Contains(datatransfer::StandardDataFormats::StorageItems()))
        return;
    if (view->Properties().ApplicationName() == shell::BrandLoader().GetName())
        return;
    e.Handled(true);
    // Reading the dropped items is asynchronous, so the deferral keeps the operation open until
    // Complete is called at the end of the coroutine.
    auto deferral = e.GetDeferral();
    std::weak_ptr<ArchiveViewModel> weakVm = ViewModel();
    // Everything is passed as a parameter and nothing captured. Parameters are copied into the
    // coroutine's frame, while the lambda object itself is destroyed at the end of this statement,
    // and captures would dangle after the first suspension.
    [](std::shared_ptr<datatransfer::DataPackageView> view, std::weak_ptr<ArchiveViewModel> weakVm,
       std::shared_ptr<DragOperationDeferral> deferral) -> QCoro::Task<void> {
        try {
            auto items = co_await view->GetStorageItemsAsync();
            // The view model may have gone while the items were fetched, and they are then
            // dropped. Once locked, it is kept alive until the adding has finished.
            if (auto vm = weakVm.lock()) {
                QList<platform::storage::IStorageItemPtr> list;
                for (const auto& item : items)
                    list.push_back(item);
                co_await vm->AddStorageItemsAsync(list);
            }
        } catch (...) {
            if (auto vm = weakVm.lock())
                vm->OnError(std::current_exception());
        }
        // Stands after the catch block, so the drag source is released both when the items were
        // added and when reading or adding them failed.
        deferral->Complete();
    }(view, weakVm, deferral);
}

} // namespace workspace
