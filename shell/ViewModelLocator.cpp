/*
 * Hands out the view models the pages ask for. A call builds a new object and keeps no reference
 * to it, so its lifetime rests with the caller. Only the archive factory outlives a call:
 * SetArchiveViewModelFactory swaps it, and ArchiveViewModel asks it first when it is not empty.
 */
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

namespace {
// The function-local static is built on first use, so an early install finds it already
// constructed.
ViewModelLocator::Factory& ArchiveFactory()
{
    static ViewModelLocator::Factory factory;
    return factory;
}
} // namespace

std::shared_ptr<ViewModelBase> ViewModelLocator::ArchiveViewModel()
{
    if (ArchiveFactory())
        return ArchiveFactory()();
    return std::make_shared<standins::ArchiveViewModel>();
}

ViewModelLocator::Factory ViewModelLocator::SetArchiveViewModelFactory(Factory factory)
{
    // Taken out before the assignment overwrites it, so a caller can pass it back later to restore
    // it.
    auto previous = std::move(ArchiveFactory());
    ArchiveFactory() = std::move(factory);
    return previous;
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
