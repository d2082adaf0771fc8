#pragma once
// The application's page for previewing archive entries. The workspace navigates to it with a
// NavigationData naming the entry the user opened and the entries of the same kind around it.
// The page hosts one viewer control, sets its view model up for entries of an archive (one
// file loaded at a time, no delete, no rotation, documents read-only), wraps the entries in the
// viewer's items, chooses what the control loads, hands it the keys, shows its errors, goes
// back when it asks, and on departure has the temporary files of the previewed entries deleted.
// UI thread only.
#include "shell/StandInPages.h"
#include "shell/ViewModelBase.h"
#include "viewer/Items.h"
#include "viewer/ViewerControl.h"

#include <exception>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

namespace viewer {

class ViewerViewModel : public shell::ViewModelBase {
public:
    // The navigation parameter: the entry opened and the entries shown beside it (the same
    // kind, in the workspace's order, the opened one among them).
    class NavigationData : public platform::IInspectable {
    public:
        IItemPtr SelectedItem;
        std::vector<IItemPtr> Items;
    };

    ViewerViewModel() = default;
    ~ViewerViewModel() override;

    const std::shared_ptr<ViewerControlViewModel>& ControlViewModel() const { return _controlViewModel; }
    void ControlViewModel(std::shared_ptr<ViewerControlViewModel> value) { _controlViewModel = std::move(value); }
    bool IsAppBarOpen() const { return _isAppBarOpen; }
    void IsAppBarOpen(bool value);
    // The local setting, default on; setting it also sets the viewer's own and tells everyone.
    bool IsRepeatAllChecked();
    void IsRepeatAllChecked(bool value);
    // The selected entry's path, "" with nothing selected.
    QString ItemPath() const;

    void OnNavigatedTo(const QVariant& data, bool back) override;
    void OnNavigatedFrom() override;
    // Cancels the pending extractions and deletes every temporary file the viewer made; a
    // failure goes to OnError.
    QCoro::Task<void> Cleanup();

private:
    void ControlViewModel_SelectionChangedHandler() { OnPropertyChanged(QStringLiteral("ItemPath")); }

    std::shared_ptr<ViewerControlViewModel> _controlViewModel;
    bool _isAppBarOpen = false;
    platform::EventToken _selectionToken;
};

// Bases the shell's viewer page type, so the main frame hands its keys to this page.
class ViewerPageBase : public shell::standins::ViewerPage {
public:
    ViewerPageBase();
    ~ViewerPageBase() override;

    std::shared_ptr<ViewerViewModel> ViewModel();
    virtual std::shared_ptr<ViewerControlBase> ViewerElement() { return nullptr; }

    // Where the control's and its view model's errors arrive: shown on the page's dispatcher,
    // one message per error; callable from any thread.
    void ErrorHandler(std::exception_ptr error);
    // Wraps the entries and has the control load the kind of the selected one.
    QCoro::Task<void> OnLoaded();

protected:
    void OnNavigatedTo(const platform::xaml::navigation::NavigationEventArgs& e) override;
    void OnNavigatedFrom(const platform::xaml::navigation::NavigationEventArgs& e) override;
    virtual void LoadAudios(ViewerItemListPtr items, int index);
    virtual void ControlViewModel_NavigateBackHandler() {}

    std::vector<IItemPtr> _items;
    IItemPtr _selectedItem;
    std::shared_ptr<bool> _life = std::make_shared<bool>(true);

private:
    std::shared_ptr<ViewerViewModel> _viewModel;
    std::shared_ptr<ViewerControlViewModel> _subscribedModel;
    platform::EventToken _errorToken, _backToken, _loadedToken;
};

class ViewerPage : public ViewerPageBase {
public:
    ViewerPage();

    std::shared_ptr<ViewerControlBase> ViewerElement() override { return Viewer; }
    // Every key goes to the control; what it leaves unhandled the main frame may go back for.
    void DoKeyDown(platform::xaml::input::KeyRoutedEventArgs& e) override;
    void DoKeyUp(platform::xaml::input::KeyRoutedEventArgs& e);

    // Makes this page where the shell navigates to its viewer page type.
    static void Install();

    std::shared_ptr<ViewerControl> Viewer;

protected:
    // Songs from an archive keep playing in the background.
    void LoadAudios(ViewerItemListPtr items, int index) override;
    void ControlViewModel_NavigateBackHandler() override { GoBack(); }
};

} // namespace viewer
