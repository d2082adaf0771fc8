#pragma once
// The page of search results: the files of the open archive whose names match a query, in the
// same grid, with the same selection, keys, drag-out and share behaviour as the archive page (all
// from BaseArchivePage). Every arrival searches with the navigation's text (none when it carried
// no text) and shows the progress ring until the search ends; then "ResultsFound" or
// "NoResultsFound". A failing search is reported through the view model's error path, and the
// ring stops all the same. Escape, Back and the back button go back; a click on a result opens
// it (the viewer for the names it shows, else an application).
#include "platform/xaml/VisualStateManager.h"
#include "platform/xaml/controls/CommandBar.h"
#include "platform/xaml/controls/RangeControls.h"
#include "ui_kit/CustomGridView.h"
#include "ui_kit/DynamicCommandBar.h"
#include "workspace/BaseArchivePage.h"
#include "workspace/SearchViewModel.h"

namespace workspace {

class SearchResultsPage : public BaseArchivePage {
public:
    SearchResultsPage();
    ~SearchResultsPage() override;

    std::shared_ptr<SearchViewModel> ViewModel();
    std::shared_ptr<platform::xaml::controls::ListViewBase> GetCurrentListView() override { return resultsGridView; }
    void DoKeyDown(platform::xaml::input::KeyRoutedEventArgs& e) override;
    // The page's menu (selection and extract all) and a result's (select, copy, extract, open);
    // a result's menu has no delete: the results are a view of the archive, not a folder of it.
    std::shared_ptr<platform::xaml::controls::MenuFlyout> GetPageContextMenu() override;
    std::shared_ptr<platform::xaml::controls::MenuFlyout> GetItemContextMenu(const DataItemPtr& item) override;

    // The name of the current state of ResultStates ("ResultsFound", "NoResultsFound"; empty
    // before the first search ended).
    QString ResultState() const;
    // Whether the search of the last arrival is still running.
    bool IsSearching() const { return _searching; }

    // Where the shell navigates for a search: this page from now on.
    static void Install();

    std::shared_ptr<platform::xaml::controls::Grid> ContentRoot;
    std::shared_ptr<platform::xaml::controls::ProgressRing> SearchProgressRing;
    std::shared_ptr<ui_kit::DynamicCommandBar> CommandsBlock;
    std::shared_ptr<ui_kit::CustomGridView> resultsGridView;
    std::shared_ptr<platform::xaml::controls::TextBlock> noResultsTextBlock, resultText, queryText;
    std::shared_ptr<platform::xaml::controls::Button> backButton;
    std::shared_ptr<platform::xaml::controls::AppBarButton> extractAppBarButton, copyAppBarButton, openAppBarButton,
        clearSelectionAppBarButton, selectAllAppBarButton, extractAllAppBarButton, shareAppBarButton;
    std::shared_ptr<platform::xaml::controls::AppBarToggleButton> SelectAppBarButton;
    platform::xaml::VisualStateGroupPtr ResultStates;

protected:
    void OnNavigatedTo(const platform::xaml::navigation::NavigationEventArgs& e) override;
    void OnBackRequested(platform::ui::core::BackRequestedEventArgs& e) override;
    void OnItemClick(const QVariant& item) override;

private:
    void InitializeComponent();
    QCoro::Task<void> SearchOnArrival(std::optional<QString> query);

    std::shared_ptr<SearchViewModel> _viewModel;
    bool _searching = false;
    // Counts arrivals: only the search of the latest one ends the ring and picks the state.
    int _arrival = 0;
};

} // namespace workspace
