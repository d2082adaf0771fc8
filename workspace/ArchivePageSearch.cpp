// The archive page's search box: collapsed behind a button until asked for, and the way to the
// search results page.
#include "platform/resources/ResourceLoader.h"
#include "platform/threading/CoreDispatcher.h"
#include "platform/xaml/controls/Button.h"
#include "platform/xaml/controls/Frame.h"
#include "platform/xaml/input/FocusManager.h"
#include "shell/App.h"
#include "shell/MainFrame.h"
#include "workspace/ArchivePage.h"

namespace workspace {

using namespace platform::xaml;
using namespace platform::xaml::controls;
using platform::Box;
using platform::InspectablePtr;

// Builds the search controls in code and hangs them in ContentRoot, which must exist by then. The
// box goes into the horizontal panel before the button, so it stands to the button's left, and it
// starts collapsed. Both handlers capture a bare this, so each first locks the weak copy of _life
// and does nothing once that has expired.
void ArchivePage::InitializeSearchBox()
{
    std::weak_ptr<void> weak = _life;
    const auto loader = platform::resources::ResourceLoader::GetForCurrentView();
    auto panel = std::make_shared<StackPanel>();
    panel->Orientation(Orientation::Horizontal);
    panel->HorizontalAlignment(HorizontalAlignment::Right);
    panel->VerticalAlignment(VerticalAlignment::Center);
    panel->Margin(Thickness(0, 8, 12, 0));
    CompactSearchButton = std::make_shared<Button>();
    CompactSearchButton->Name(QStringLiteral("CompactSearchButton"));
    CompactSearchButton->Content(Box(std::static_pointer_cast<UIElement>(std::make_shared<SymbolIcon>(Symbol::Find))));
    CompactSearchButton->Click([this, weak](const InspectablePtr&, const RoutedEventArgs&) {
        if (weak.lock())
            CompactSearchButton_Click();
    });
    controlsSearchBox = std::make_shared<AutoSuggestBox>();
    controlsSearchBox->Name(QStringLiteral("controlsSearchBox"));
    controlsSearchBox->Width(260);
    // A missing resource string comes back empty here and is replaced by the English text, so the
    // box still has a hint.
    const QString placeholder = loader->GetString(QStringLiteral("SearchBoxPlaceholder"));
    controlsSearchBox->PlaceholderText(placeholder.isEmpty() ? QStringLiteral("Search by name (* and ?)") : placeholder);
    controlsSearchBox->Visibility(Visibility::Collapsed);
    controlsSearchBox->QuerySubmitted([this, weak](const InspectablePtr&, const AutoSuggestBoxQuerySubmittedEventArgs& e) {
        if (weak.lock())
            controlsSearchBox_QuerySubmitted(e.QueryText());
    });
    panel->Children().Append(controlsSearchBox);
    panel->Children().Append(CompactSearchButton);
    ContentRoot->Children().Append(panel);
}

// Hides the box and brings the button back. It is the reverse of the opening half of
// CompactSearchButton_Click and may also run when no focus handler is registered.
void ArchivePage::CollapseSearchBox()
{
    // The handler is removed by its token before the token is cleared. Otherwise each opening of
    // the box would leave one more handler on the same text field.
    if (_searchLostFocusToken)
        controlsSearchBox->TextBoxPart()->LostFocus(_searchLostFocusToken);
    _searchLostFocusToken = {};
    controlsSearchBox->Visibility(Visibility::Collapsed);
    CompactSearchButton->Visibility(Visibility::Visible);
}

void ArchivePage::CompactSearchButton_Click()
{
    if (controlsSearchBox->Visibility() != Visibility::Collapsed) {
        CollapseSearchBox();
        return;
    }
    controlsSearchBox->Visibility(Visibility::Visible);
    CompactSearchButton->Visibility(Visibility::Collapsed);
    std::weak_ptr<void> weak = _life;
    auto field = controlsSearchBox->TextBoxPart();
    // Once the focus has left the box for something outside it (its own query button is inside).
    _searchLostFocusToken = field->LostFocus([this, weak](const InspectablePtr&, const RoutedEventArgs&) {
        // While LostFocus is being raised the new focus may not be settled, so the check is posted
        // and asks for the focused element afterwards.
        platform::threading::CoreDispatcher::Main()->Post(platform::threading::CoreDispatcherPriority::Normal, [this, weak] {
            // Between the event and this posted call the page may have gone or the box may have
            // been collapsed already.
            if (!weak.lock() || controlsSearchBox->Visibility() == Visibility::Collapsed)
                return;
            const auto focused = input::FocusManager::GetFocusedElement();
            if (focused && (focused == controlsSearchBox->TextBoxPart() || focused == controlsSearchBox->QueryButtonPart()))
                return;
            CollapseSearchBox();
        });
    });
    // Focus is requested last because a collapsed control cannot take it.
    field->Focus(FocusState::Programmatic);
}

// Passes the query text to the search results page as its navigation parameter. An empty query
// does nothing, not even end selection mode.
void ArchivePage::controlsSearchBox_QuerySubmitted(const QString& queryText)
{
    if (queryText.isEmpty())
        return;
    if (auto vm = ViewModel())
        vm->IsSelectionOn(false);
    auto* app = shell::App::Current();
    if (app && app->MainFrame() && app->MainFrame()->FrameWindow())
        app->MainFrame()->FrameWindow()->Navigate(xaml_typename<shell::standins::SearchResultsPage>(), queryText);
    // The text is cleared even when there was no frame to navigate.
    controlsSearchBox->Text(QString());
}

} // namespace workspace
