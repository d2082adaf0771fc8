#pragma once
// The page of the open archive: the title with the folder on screen, the command bar, the grid of
// the folder's entries and the archive's totals. A click on a folder opens it, on a file launches
// it; Backspace, GoBack and the system back go up; Delete deletes the selection, Ctrl+V pastes,
// Escape leaves selection mode and cancels a running operation; files and folders dropped from a
// file manager are added, entries dragged out are extracted where they are dropped. After a
// folder change the folder just left (or the first entry) has the focus.
#include "archive_ops/CompressionOptionsControl.h"
#include "platform/xaml/controls/AutoSuggestBox.h"
#include "platform/xaml/controls/CommandBar.h"
#include "platform/xaml/controls/Popup.h"
#include "ui_kit/CustomGridView.h"
#include "ui_kit/DynamicCommandBar.h"
#include "workspace/ArchiveViewModel.h"
#include "workspace/BaseArchivePage.h"

namespace workspace {

class ArchivePage : public BaseArchivePage {
public:
    ArchivePage();
    ~ArchivePage() override;

    std::shared_ptr<ArchiveViewModel> ViewModel();
    std::shared_ptr<platform::xaml::controls::ListViewBase> GetCurrentListView() override { return ItemGridView; }
    void DoKeyDown(platform::xaml::input::KeyRoutedEventArgs& e) override;
    // Paste, clear selection, select all, add files, add folder, extract all.
    std::shared_ptr<platform::xaml::controls::MenuFlyout> GetPageContextMenu() override;
    // Select or unselect, extract, delete; for files also open and open with.
    std::shared_ptr<platform::xaml::controls::MenuFlyout> GetItemContextMenu(const DataItemPtr& item) override;

    // The compression-options panel: 340 wide at the right edge, or the whole popup in
    // full-screen mode; always the popup's height.
    void UpdateCompressionPopupGridSize(double width, double height);
    static const platform::xaml::DependencyProperty* IsFullScreenCompressionOptionsProperty();
    bool IsFullScreenCompressionOptions() const;
    void IsFullScreenCompressionOptions(bool value);

    // Where the shell navigates for an archive: this page from now on.
    static void Install();

    std::shared_ptr<platform::xaml::controls::Grid> ContentRoot;
    std::shared_ptr<platform::xaml::controls::TextBlock> TitleBlock;
    std::shared_ptr<ui_kit::DynamicCommandBar> CommandsBlock;
    std::shared_ptr<ui_kit::CustomGridView> ItemGridView;
    std::shared_ptr<platform::xaml::controls::TextBlock> TotalSize, TotalRate, TotalFilesCount, EncryptionInfo;
    std::shared_ptr<platform::xaml::controls::AppBarButton> ExtractAppBarButton, ExtractAllAppBarButton, AddFilesAppBarButton,
        AddFolderAppBarButton, DeleteAppBarButton, SelectAllAppBarButton, ClearSelectionAppBarButton, SortAppBarButton,
        ClipboardAppBarButton, CompressionOptionsAppBarButton, GoUpAppBarButton;
    std::shared_ptr<platform::xaml::controls::AppBarToggleButton> SelectAppBarButton;
    std::shared_ptr<platform::xaml::controls::MenuFlyout> SortMenuFlyout;
    std::shared_ptr<platform::xaml::controls::primitives::Popup> compressionOptionsPopup;
    std::shared_ptr<platform::xaml::controls::Grid> popupRootGrid;
    std::shared_ptr<archive_ops::CompressionOptionsControl> CompressionOptionsControl;
    // The search: a button that opens the box, which collapses again when it loses the focus.
    std::shared_ptr<platform::xaml::controls::Button> CompactSearchButton;
    std::shared_ptr<platform::xaml::controls::AutoSuggestBox> controlsSearchBox;
    void CompactSearchButton_Click();
    // A query that is not empty leaves selection mode and opens the search results page with it.
    void controlsSearchBox_QuerySubmitted(const QString& queryText);

protected:
    void OnNavigatedTo(const platform::xaml::navigation::NavigationEventArgs& e) override;
    bool TakesKey(const platform::xaml::input::KeyRoutedEventArgs& e) override;
    void SubscribeOwnEvents() override;
    void UnsubscribeOwnEvents() override;
    void OnBackRequested(platform::ui::core::BackRequestedEventArgs& e) override;
    void OnItemClick(const QVariant& item) override;
    void HandleVoiceCommands() override;

private:
    void InitializeComponent();
    void InitializeSearchBox();
    void CollapseSearchBox();
    void RefreshClipboard();
    void ViewModel_FolderChanged(const ArchiveViewModel::FolderChangedEventArgs& e);
    void HandleSortOpening();
    void HandleSortingSelection(int index);
    void Grid_DragOver(platform::xaml::DragEventArgs& e);
    void Grid_Drop(platform::xaml::DragEventArgs& e);
    void ClipboardButton_Click();
    void ApplyCompressionOptionsColors();
    void DeleteMenuFlyoutItem_Click(const DataItemPtr& item);

    std::shared_ptr<ArchiveViewModel> _viewModel;
    platform::EventToken _activatedToken{}, _clipboardToken{}, _folderToken{}, _searchLostFocusToken{};
    std::weak_ptr<platform::xaml::Window> _window;
};

} // namespace workspace
