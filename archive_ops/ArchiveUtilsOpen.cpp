// Opening archives and the folders the operations layer asks the user for.
#include "archive_ops/ArchiveUtils.h"

#include "archive_ops/ArchiveModel.h"
#include "archive_ops/ResourceTexts.h"

#include "platform/appdata/ApplicationData.h"
#include "platform/storage/pickers/FolderPicker.h"
#include "platform/xaml/Inspectable.h"
#include "platform/xaml/controls/ContentDialog.h"
#include "platform/xaml/controls/TextBlock.h"
#include "ui_kit/CustomContentDialog.h"

namespace archive_ops {

using namespace platform::storage;
using namespace platform::xaml;
using namespace platform::xaml::controls;

// The model is handed out only after Open has finished. An exception from Open leaves through the
// co_await, so the caller gets either an opened model or the error.
QCoro::Task<std::shared_ptr<ArchiveModel>> ArchiveUtils::OpenArchiveAsync(StorageFilePtr file,
                                                                          std::shared_ptr<IArchiveOperationProgress> progressHandler,
                                                                          StorageFolderPtr parentFolder)
{
    auto model = std::make_shared<ArchiveModel>();
    auto opening = model->Open(std::move(file), std::move(progressHandler), std::move(parentFolder));
    co_await std::move(opening);
    co_return model;
}

// Explains first that the parts of a multi-volume archive are needed, then lets the user pick
// their folder. A null result means the user declined here or OpenFolder gave none; the caller
// cannot tell which.
QCoro::Task<StorageFolderPtr> ArchiveUtils::OpenFolderWithArchiveParts()
{
    const ResourceTexts texts;
    auto dialog = std::make_shared<ui_kit::CustomContentDialog>();
    auto message = std::make_shared<TextBlock>(texts.GetString(QStringLiteral("MultiVolumeFolderMessage")));
    message->TextWrapping(TextWrapping::Wrap);
    dialog->Content(platform::Box(std::static_pointer_cast<UIElement>(message)));
    dialog->Title(texts.GetString(QStringLiteral("MultiVolumeArchiveTitle")));
    dialog->PrimaryButtonText(texts.GetString(QStringLiteral("Ok")));
    dialog->SecondaryButtonText(texts.GetString(QStringLiteral("Cancel")));
    auto shown = dialog->ShowAsync();
    const ContentDialogResult result = co_await std::move(shown);
    // Tested against Primary rather than Secondary, so closing the dialog without a button also
    // counts as declining.
    if (result != ContentDialogResult::Primary)
        co_return StorageFolderPtr();
    auto picking = OpenFolder();
    co_return co_await std::move(picking);
}

QCoro::Task<StorageFolderPtr> ArchiveUtils::OpenFolder()
{
    // The picker is a local of the coroutine, so it stays alive in the coroutine frame while the
    // pick is pending.
    pickers::FolderPicker picker;
    picker.SuggestedStartLocation(pickers::PickerLocationId::DocumentsLibrary);
    // The Windows folder picker expects at least one filter entry, even though only folders are
    // picked.
    picker.FileTypeFilter().append(QStringLiteral("*"));
    auto picking = picker.PickSingleFolderAsync();
    co_return co_await std::move(picking);
}

// The option decides what happens when the name is taken. Use the returned folder rather than a
// path built from the name, because a collision may be resolved with another name.
QCoro::Task<StorageFolderPtr> ArchiveUtils::CreateTempFolder(QString name, CreationCollisionOption option)
{
    const StorageFolderPtr temporary = ApplicationData::Current()->TemporaryFolder();
    auto creating = temporary->CreateFolderAsync(std::move(name), option);
    co_return co_await std::move(creating);
}

} // namespace archive_ops
