/*
 * Registers the workspace with the shell: a factory giving a new archive view model per call, then
 * both pages' own installers.
 */
#include "workspace/Workspace.h"

#include "shell/ViewModelLocator.h"
#include "workspace/ArchivePage.h"
#include "workspace/ArchiveViewModel.h"
#include "workspace/SearchResultsPage.h"

namespace workspace {

void Install()
{
    shell::ViewModelLocator::SetArchiveViewModelFactory([] { return std::make_shared<ArchiveViewModel>(); });
    ArchivePage::Install();
    SearchResultsPage::Install();
}

} // namespace workspace
