#pragma once
// The base of every page: hands navigation to the page's view model (its data context), records
// a page view, offers back navigation as a method and as a command, and takes the keys the main
// frame hands to the page on screen.
#include "platform/xaml/controls/Frame.h"
#include "ui_kit/RelayCommand.h"

#include <memory>

namespace platform::xaml::input {
class KeyRoutedEventArgs;
}

namespace shell {

class ViewModelBase;

class LayoutAwarePage : public platform::xaml::controls::Page {
public:
    LayoutAwarePage();
    ~LayoutAwarePage() override;

    // Goes back when the page's frame can.
    virtual void GoBack();
    bool CanGoBack() const;
    const std::shared_ptr<ui_kit::RelayCommand>& GoBackCommand();

    // A key handed over by the main frame. A press of Back, Escape or GoBack goes back when the
    // frame can, and then marks the key handled so that nothing else navigates for it.
    virtual void DoKeyDown(platform::xaml::input::KeyRoutedEventArgs& e);

    // The page's view model: its data context taken as a view model, fixed at first use.
    std::shared_ptr<shell::ViewModelBase> ViewModel();

protected:
    void OnNavigatedTo(const platform::xaml::navigation::NavigationEventArgs& e) override;
    void OnNavigatedFrom(const platform::xaml::navigation::NavigationEventArgs& e) override;
    // The page's type name as the page-view record names it.
    virtual QString PageTypeName() const;

private:
    std::shared_ptr<shell::ViewModelBase> _viewModel;
    std::shared_ptr<ui_kit::RelayCommand> _goBackCommand;
};

// The page-view script handed to the telemetry for a page of type `pageName`.
QString PageViewScript(const QString& pageName);

} // namespace shell
