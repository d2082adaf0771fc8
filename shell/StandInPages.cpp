/*
 * Builds the archive, search and viewer pages in code: each constructor sets a view model from
 * ViewModelLocator as the data context, and the archive and search pages also put a text block in
 * place as their content. Navigation fills that text block from the event's parameter before the
 * base class gets the event.
 */
#include "shell/StandInPages.h"

#include "platform/storage/StorageFile.h"
#include <QLoggingCategory>
#include "platform/xaml/RoutedEvents.h"
#include "platform/xaml/controls/Panel.h"
#include "platform/xaml/controls/TextBlock.h"
#include "shell/App.h"
#include "shell/ViewModelLocator.h"

Q_LOGGING_CATEGORY(lcPages, "calvane.shell.pages")

namespace shell::standins {
using shell::ViewModelLocator;

using namespace platform::xaml;
using namespace platform::xaml::controls;

namespace {
// Replaces the page's whole content; the caller keeps the returned pointer to change the text
// later.
std::shared_ptr<TextBlock> Title(Page& page, const QString& name)
{
    auto text = std::make_shared<TextBlock>();
    text->Name(name);
    text->FontSize(24);
    text->Margin(Thickness{24, 24, 24, 24});
    text->TextWrapping(TextWrapping::Wrap);
    page.Content(text);
    return text;
}
} // namespace

ArchivePage::ArchivePage()
{
    _title = Title(*this, QStringLiteral("ArchiveName"));
    DataContext(Box(std::static_pointer_cast<ViewModelBase>(ViewModelLocator::ArchiveViewModel())));
}

QString ArchivePage::ArchiveName() const
{
    return _title->Text();
}

void ArchivePage::OnNavigatedTo(const navigation::NavigationEventArgs& e)
{
    // A parameter that holds no storage file leaves the title as it was.
    if (auto file = UnboxStorageFile(e.Parameter())) {
        _title->Text(file->Name());
        qCDebug(lcPages) << "archive page:" << file->Path();
    }
    BaseArchivePage::OnNavigatedTo(e);
}

SearchResultsPage::SearchResultsPage()
{
    _title = Title(*this, QStringLiteral("SearchQuery"));
    DataContext(Box(std::static_pointer_cast<ViewModelBase>(ViewModelLocator::SearchViewModel())));
}

void SearchResultsPage::OnNavigatedTo(const navigation::NavigationEventArgs& e)
{
    _query = e.Parameter().toString();
    _title->Text(_query);
    BaseArchivePage::OnNavigatedTo(e);
}

void SearchResultsPage::DoKeyDown(input::KeyRoutedEventArgs& e)
{
    BaseArchivePage::DoKeyDown(e);
    // Escape is marked as handled after the base class has had the key, whatever the base did with
    // it.
    if (e.Key() == platform::system::VirtualKey::Escape)
        e.Handled(true);
}

ViewerPage::ViewerPage()
{
    DataContext(Box(std::static_pointer_cast<ViewModelBase>(ViewModelLocator::ViewerViewModel())));
}

} // namespace shell::standins
