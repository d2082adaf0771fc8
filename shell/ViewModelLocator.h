#pragma once
// Where pages take their view models from: every read makes a new one, so each page instance
// has a view model of its own.
#include <memory>

namespace shell {

class MainFrameViewModel;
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
    static std::shared_ptr<standins::ArchiveViewModel> ArchiveViewModel();
    static std::shared_ptr<standins::SearchViewModel> SearchViewModel();
    static std::shared_ptr<standins::ViewerViewModel> ViewerViewModel();
};

} // namespace shell
