#include "shell/MainPage.h"

#include "platform/storage/StorageFile.h"
#include "platform/xaml/Application.h"
#include "platform/xaml/RoutedEvents.h"
#include "platform/xaml/Style.h"
#include "platform/xaml/controls/Panel.h"
#include "platform/xaml/controls/TextBlock.h"
#include "shell/App.h"
#include "shell/StandInPages.h"

namespace shell {

using namespace platform::xaml;
using namespace platform::xaml::controls;

MainPage::MainPage()
{
    _root = std::make_shared<Grid>();
    _root->AddRow(GridLength::Auto());
    _root->AddRow(GridLength::Star(1));
    _header = std::make_shared<TextBlock>();
    _header->Name(QStringLiteral("AppNameText"));
    _header->FontSize(28);
    _header->Margin(Thickness{24, 16, 24, 8});
    const QVariant name = Application::Current()->Resources()->TryLookup(QStringLiteral("AppName"));
    _header->Text(name.isValid() ? name.toString() : QStringLiteral("Calvane"));
    _innerFrame = std::make_shared<controls::Frame>();
    _innerFrame->Name(QStringLiteral("InnerFrame"));
    Grid::SetRow(_innerFrame, 1);
    _root->Children().Append(_header);
    _root->Children().Append(_innerFrame);
    Content(_root);
}

MainPage::~MainPage() = default;

void MainPage::OnNavigatedTo(const navigation::NavigationEventArgs& e)
{
    LayoutAwarePage::OnNavigatedTo(e);
    if (auto file = UnboxStorageFile(e.Parameter()))
        _innerFrame->Navigate(xaml_typename<standins::ArchivePage>(), e.Parameter());
    if (auto page = std::dynamic_pointer_cast<standins::BaseArchivePage>(_innerFrame->CurrentPage()))
        page->SubscribeEvents();
}

void MainPage::OnNavigatedFrom(const navigation::NavigationEventArgs& e)
{
    if (auto page = std::dynamic_pointer_cast<standins::BaseArchivePage>(_innerFrame->CurrentPage()))
        page->UnsubscribeEvents();
    LayoutAwarePage::OnNavigatedFrom(e);
}

void MainPage::DoKeyDown(input::KeyRoutedEventArgs& e)
{
    if (auto page = std::dynamic_pointer_cast<standins::BaseArchivePage>(_innerFrame->CurrentPage())) {
        page->DoKeyDown(e);
        return;
    }
    LayoutAwarePage::DoKeyDown(e);
}

} // namespace shell
