/*
 * Moves storage items to and from the clipboard and shows message dialogs. Copying wraps the items
 * in a data package; reading asks the current content for its storage items and hands back the
 * pending operation. The simple dialog is built here, while the other two prompts are passed on to
 * the toolkit.
 */
#include "shell/UniversalTools.h"

#include "platform/datatransfer/Clipboard.h"
#include "platform/datatransfer/DataPackageView.h"
#include "platform/datatransfer/StandardDataFormats.h"
#include "platform/xaml/Application.h"
#include "ui_kit/CustomContentDialog.h"
#include "ui_kit/RatePrompts.h"

namespace shell::universal {

using platform::applicationmodel::datatransfer::Clipboard;
using platform::applicationmodel::datatransfer::DataPackage;
using platform::applicationmodel::datatransfer::DataPackageOperation;
using platform::applicationmodel::datatransfer::StandardDataFormats;

void Tools::SetToClipboard(const std::vector<platform::storage::IStorageItemPtr>& storageItems)
{
    auto package = std::make_shared<DataPackage>();
    package->SetStorageItems(storageItems, true);
    package->RequestedOperation(DataPackageOperation::Copy);
    Clipboard::SetContent(package);
}

bool Tools::IsClipboardHaveFiles()
{
    const auto content = Clipboard::GetContent();
    return content && content->Contains(StandardDataFormats::StorageItems());
}

std::optional<QCoro::Task<platform::applicationmodel::datatransfer::StorageItemList>> Tools::GetFilesFromClipboard()
{
    auto content = Clipboard::GetContent();
    // The content can be null as well as lack files, so both are tested. The test and the read use
    // the same `content` object, so they cannot disagree about which content they mean.
    if (!content || !content->Contains(StandardDataFormats::StorageItems()))
        return std::nullopt;
    return content->GetStorageItemsAsync();
}

QCoro::Task<void> Tools::ShowSimpleMessageAsync(QString title, QString message, QString buttonText)
{
    auto dialog = std::make_shared<ui_kit::CustomContentDialog>();
    dialog->Title(title);
    dialog->Content(message);
    dialog->PrimaryButtonText(buttonText);
    // The style is optional: without resources or without that entry the dialog keeps its default
    // look.
    if (auto resources = platform::xaml::Application::Current()->Resources())
        if (auto style = platform::Unbox<platform::xaml::Style>(resources->TryLookup(QStringLiteral("SimpleContentDialogStyle"))))
            dialog->Style(style);
    auto shown = dialog->ShowAsync();
    co_await std::move(shown);
}

QCoro::Task<void> Tools::ShowRateMessageDialogAsync(QString supportEmail)
{
    // Not a coroutine itself: the toolkit's task is returned as it is, for the caller to await.
    return ui_kit::uwp::UITools::ShowRateMessageDialogAsync(std::move(supportEmail));
}

QCoro::Task<void> Tools::ShowMoreAppsMessageDialogAsync(QString query)
{
    return ui_kit::uwp::UITools::ShowMoreAppsMessageDialogAsync(std::move(query));
}

} // namespace shell::universal
