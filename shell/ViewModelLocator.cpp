#include "shell/ViewModelLocator.h"

#include "shell/MainFrame.h"
#include "shell/MainViewModel.h"
#include "shell/SettingsFlyoutsViewModel.h"
#include "shell/StandInPages.h"

namespace shell {

std::shared_ptr<shell::MainFrameViewModel> ViewModelLocator::MainFrameViewModel()
{
    return std::make_shared<shell::MainFrameViewModel>();
}

std::shared_ptr<shell::MainViewModel> ViewModelLocator::MainViewModel()
{
    return std::make_shared<shell::MainViewModel>();
}

std::shared_ptr<shell::SettingsFlyoutsViewModel> ViewModelLocator::SettingsFlyoutsViewModel()
{
    return std::make_shared<shell::SettingsFlyoutsViewModel>();
}

std::shared_ptr<standins::ArchiveViewModel> ViewModelLocator::ArchiveViewModel()
{
    return std::make_shared<standins::ArchiveViewModel>();
}

std::shared_ptr<standins::SearchViewModel> ViewModelLocator::SearchViewModel()
{
    return std::make_shared<standins::SearchViewModel>();
}

std::shared_ptr<standins::ViewerViewModel> ViewModelLocator::ViewerViewModel()
{
    return std::make_shared<standins::ViewerViewModel>();
}

} // namespace shell
