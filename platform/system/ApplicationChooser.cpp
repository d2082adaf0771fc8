/*
 * Builds the dialog from the request, waits until it closes and maps the selected row back to an
 * application id. Rows are appended in the order of the request's applications, so a row's index
 * is also the index into that list; sorting or filtering only one of them would return the wrong
 * id.
 */
#include "platform/system/ApplicationChooser.h"

#include "platform/resources/ResourceLoader.h"
#include "platform/xaml/Inspectable.h"
#include "platform/xaml/controls/ContentDialog.h"
#include "platform/xaml/controls/ListViewBase.h"
#include "platform/xaml/controls/Panel.h"
#include "platform/xaml/controls/TextBlock.h"

#include <QFileInfo>

namespace platform::system {

using namespace platform::xaml;
using namespace platform::xaml::controls;

namespace {

// The loader is fetched once and kept. A key without a text gives the English fallback, so the
// dialog works without the string map.
QString Text(const QString& key, const QString& fallback)
{
    static const auto loader = resources::ResourceLoader::GetForViewIndependentUse(QStringLiteral("Platform/Resources"));
    const QString text = loader->GetString(key);
    return text.isEmpty() ? fallback : text;
}

} // namespace

QCoro::Task<std::optional<QString>> ApplicationChooser::ChooseAsync(ApplicationChoiceRequest request)
{
    const QString fileName = QFileInfo(request.path).fileName();
    // With no applications the dialog has only the message and Cancel, and the answer is nothing.
    const bool any = !request.applications.isEmpty();

    auto dialog = std::make_shared<ContentDialog>();
    dialog->Title(Text(QStringLiteral("OpenWithTitle"), QStringLiteral("Open with")));
    auto panel = std::make_shared<StackPanel>();
    panel->Spacing(12);
    const QString message = any ? Text(QStringLiteral("OpenWithMessage"), QStringLiteral("Choose the application that opens \"{0}\"."))
                                : Text(QStringLiteral("OpenWithNoApplication"),
                                       QStringLiteral("No application on this computer is registered to open \"{0}\"."));
    // The copy is needed because replace edits the string in place and `message` is const.
    auto text = std::make_shared<TextBlock>(QString(message).replace(QStringLiteral("{0}"), fileName));
    text->TextWrapping(TextWrapping::Wrap);
    panel->Children().Append(text);
    std::shared_ptr<ListView> list;
    if (any) {
        list = std::make_shared<ListView>();
        list->Name(ListName());
        list->SelectionMode(ListViewSelectionMode::Single);
        list->MaxHeight(320);
        for (const DesktopApplication& app : request.applications)
            list->Items().Append(app.name);
        // The first row is selected before the handler below is attached, so Open relies on the
        // button's initial state until the selection changes.
        list->SelectedIndex(0);
        panel->Children().Append(list);
    }
    dialog->Content(Box(std::static_pointer_cast<UIElement>(panel)));
    if (any) {
        dialog->PrimaryButtonText(Text(QStringLiteral("OpenWithOpen"), QStringLiteral("Open")));
        // Open needs a chosen application.
        list->SelectionChanged([dialog = std::weak_ptr<ContentDialog>(dialog), list = std::weak_ptr<ListView>(list)](
                                   const InspectablePtr&, const SelectionChangedEventArgs&) {
            // The list holds this handler, so capturing the list strongly would make it keep
            // itself alive; the dialog, which holds the list through its content, is captured
            // weakly for the same reason.
            auto d = dialog.lock();
            auto l = list.lock();
            if (d && l)
                d->IsPrimaryButtonEnabled(l->SelectedIndex() >= 0);
        });
    }
    dialog->SecondaryButtonText(Text(QStringLiteral("OpenWithCancel"), QStringLiteral("Cancel")));

    auto shown = dialog->ShowAsync();
    const ContentDialogResult result = co_await std::move(shown);
    if (result != ContentDialogResult::Primary || !list)
        co_return std::nullopt;
    const int index = list->SelectedIndex();
    // Nothing selected gives -1, and at() requires an index within the list.
    if (index < 0 || index >= request.applications.size())
        co_return std::nullopt;
    co_return request.applications.at(index).id;
}

} // namespace platform::system
