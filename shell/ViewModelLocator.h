#pragma once
// Where pages take their view models from: every read makes a new one, so each page instance
// has a view model of its own.
#include <functional>
#include <memory>

namespace shell {

class MainFrameViewModel;
class ViewModelBase;
class MainViewModel;
class SettingsFlyoutsViewModel;
namespace standins {
class ArchiveViewModel;
class SearchViewModel;
class ViewerViewModel;
}

class ViewModelLocator {
public:
    static std::shared_ptr<shell::MainFrameViewModel> MainFrameViewModel();
    static std::shared_ptr<shell::MainViewModel> MainViewModel();
    static std::shared_ptr<shell::SettingsFlyoutsViewModel> SettingsFlyoutsViewModel();
    // The archive workspace's view model: the one the workspace installed, else the stand-in.
    static std::shared_ptr<ViewModelBase> ArchiveViewModel();
    using Factory = std::function<std::shared_ptr<ViewModelBase>()>;
    // Installs what ArchiveViewModel makes (empty: the stand-in again); answers the previous one.
    static Factory SetArchiveViewModelFactory(Factory factory);
    static std::shared_ptr<standins::SearchViewModel> SearchViewModel();
    static std::shared_ptr<standins::ViewerViewModel> ViewerViewModel();
};

} // namespace shell
