// Handing entries to other applications: the desktop's share (through its mail command) and the
// clipboard as a file list. Entries go through temporary folders of fixed names, "DataRequest" for
// shares and drags and "Clipboard" for copies. A new exchange extracts into a fresh folder beside
// the fixed one and swaps it in only after the extraction succeeded, so a failed or cancelled copy
// never leaves the clipboard offering files that were already deleted.
#include "workspace/BaseArchiveViewModel.h"

#include "archive_ops/ArchiveUtils.h"
#include "platform/appdata/ApplicationData.h"
#include "platform/datatransfer/StandardDataFormats.h"
#include "platform/foundation/Error.h"
#include "platform/resources/ResourceLoader.h"
#include "platform/storage/StorageFolder.h"
#include "platform/threading/CoreDispatcher.h"
#include "shell/App.h"
#include "shell/Tools.h"
#include "shell/UniversalTools.h"
#include "ui_kit/FileTools.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcExchange, "calvane.workspace.exchange")

namespace workspace {

namespace datatransfer = platform::applicationmodel::datatransfer;
namespace storage = platform::storage;
using platform::threading::CoreDispatcher;
using platform::threading::CoreDispatcherPriority;

namespace {

// The fixed name and its ".next" and ".previous" siblings resolve against the same temporary
// folder, so the swap in ExtractItemsForExchangeAsync only renames folders side by side.
QString TemporaryPath(const QString& name)
{
    return QDir(storage::ApplicationData::Current()->TemporaryFolder()->Path()).absoluteFilePath(name);
}
QString NextName(const QString& name) { return name + QStringLiteral(".next"); }
QString PreviousName(const QString& name) { return name + QStringLiteral(".previous"); }

// Removes a folder of ours without following links out of it.
void RemoveFolder(const QString& path)
{
    const QFileInfo info(path);
    // The link test has to come first: isDir and isFile answer for the target of a link, so a link
    // to a folder would otherwise reach removeRecursively. A path that does not exist passes all
    // tests and nothing happens.
    if (info.isSymLink() || info.isFile()) {
        QFile::remove(path);
        return;
    }
    if (info.isDir())
        QDir(path).removeRecursively();
}

// The error HandleDataRequestAsync throws when no files were delivered. The translated text is
// preferred, and the English one stands in when the resource is empty.
platform::PlatformError Busy()
{
    const QString text = platform::resources::ResourceLoader::GetForViewIndependentUse()->GetString(QStringLiteral("OperationIsRunning"));
    return platform::PlatformError(platform::hresult::E_IllegalMethodCall,
                                   text.isEmpty() ? QStringLiteral("Another archive operation is running. Try again when it has ended.") : text);
}

} // namespace

std::shared_ptr<ui_kit::RelayCommand> BaseArchiveViewModel::CopyCommand()
{
    // Built on first use and then shared, so repeated calls return the same command. The lambda
    // holds a bare this, so the command must not run after the view model is gone.
    if (!_copyCommand)
        _copyCommand = std::make_shared<ui_kit::RelayCommand>([this] { CopyToClipboard(DataItemPtr()); });
    return _copyCommand;
}

void BaseArchiveViewModel::CopyToClipboard(DataItemPtr item)
{
    // The item is captured by value because the detached work can outlive this call.
    Detach([this, item]() -> QCoro::Task<void> {
        auto copying = CopyToClipboardAsync(item);
        co_await std::move(copying);
    });
}

QCoro::Task<void> BaseArchiveViewModel::CopyToClipboardAsync(DataItemPtr item)
{
    // The entries are fixed before the operation starts, so a later change of selection does not
    // alter the copy. With nothing to copy the clipboard stays as it is.
    auto entries = EntriesOf(item);
    if (entries.empty())
        co_return;
    // Holds the view model until the operation has ended, since the lambda below uses a bare this
    // across its suspensions.
    auto keep = Self<BaseArchiveViewModel>();
    auto operation = RunLongOperationAsync(LongOperationType::Extracting, true, true, [this, entries]() -> QCoro::Task<void> {
        const QString name = QStringLiteral("Clipboard");
        auto extracting = ExtractItemsForExchangeAsync(entries, name);
        auto items = co_await std::move(extracting);
        // Reached only after the extraction and the swap succeeded. When either throws, neither
        // this line nor the discard below runs, and the clipboard keeps its former content.
        shell::universal::Tools::SetToClipboard(items);
        // The clipboard no longer offers the files of the copy before.
        DiscardPreviousExchange(name);
    });
    co_await std::move(operation);
}

QCoro::Task<std::vector<storage::IStorageItemPtr>> BaseArchiveViewModel::ExtractItemsForExchangeAsync(
    std::vector<vestrel::IArchiveItemPtr> itemsToExtract, QString tempFolderName)
{
    // A local reference keeps the model alive across the suspensions below, even if _model is
    // replaced meanwhile.
    auto model = _model;
    if (!model)
        throw platform::PlatformError(platform::hresult::E_IllegalMethodCall, QStringLiteral("No archive is open."));
    // What an exchange before this one left aside has had its time.
    DiscardPreviousExchange(tempFolderName);
    // ReplaceExisting clears a ".next" folder left by an exchange that was interrupted, so its
    // files cannot mix with the new ones.
    auto creating = archive_ops::ArchiveUtils::CreateTempFolder(NextName(tempFolderName), storage::CreationCollisionOption::ReplaceExisting);
    storage::StorageFolderPtr next = co_await std::move(creating);
    const QString nextPath = next->Path();
    std::exception_ptr failure;
    try {
        auto extracting = model->ExtractItems(next, std::move(itemsToExtract), Progress(), true);
        co_await std::move(extracting);
    } catch (...) {
        failure = std::current_exception();
    }
    // The error is held until the half-filled ".next" folder is gone and then passed on unchanged.
    // The current folder has not been touched at this point.
    if (failure) {
        RemoveFolder(nextPath);
        std::rethrow_exception(failure);
    }
    // The swap: the current folder steps aside, the fresh one takes its name.
    const QString current = TemporaryPath(tempFolderName), previous = TemporaryPath(PreviousName(tempFolderName));
    // For "Clipboard" the steps are Clipboard to Clipboard.previous, then Clipboard.next to
    // Clipboard. QDir::rename does not replace an existing target, which is why the previous
    // folder was discarded at the start. On the first exchange there is no current folder and this
    // step is skipped.
    if (QFileInfo::exists(current) && !QDir().rename(current, previous)) {
        RemoveFolder(nextPath);
        throw platform::PlatformError(platform::hresult::E_AccessDenied, QStringLiteral("The temporary folder %1 could not be replaced.").arg(current));
    }
    if (!QDir().rename(nextPath, current)) {
        // Puts the folder that stepped aside back under its fixed name. If none stepped aside,
        // there is normally nothing to rename, and the result is not looked at.
        QDir().rename(previous, current);
        RemoveFolder(nextPath);
        throw platform::PlatformError(platform::hresult::E_AccessDenied, QStringLiteral("The temporary folder %1 could not be replaced.").arg(current));
    }
    // The folder is opened again by its final path because next was obtained under the ".next"
    // name. The items handed out must carry paths that exist after the swap.
    auto opening = storage::StorageFolder::GetFolderFromPathAsync(current);
    storage::StorageFolderPtr folder = co_await std::move(opening);
    auto listing = folder->GetItemsAsync();
    const QList<storage::IStorageItemPtr> items = co_await std::move(listing);
    co_return std::vector<storage::IStorageItemPtr>(items.begin(), items.end());
}

void BaseArchiveViewModel::DiscardPreviousExchange(const QString& tempFolderName)
{
    // Clearing up is not worth failing an exchange for, so a standard exception is only logged.
    // The next exchange under the same name tries again before it extracts.
    try {
        RemoveFolder(TemporaryPath(PreviousName(tempFolderName)));
    } catch (const std::exception& e) {
        qCWarning(lcExchange) << "a previous exchange folder was not removed:" << e.what();
    }
}

// --- share ---------------------------------------------------------------------------------

void BaseArchiveViewModel::DataRequested(const datatransfer::DataTransferManagerPtr&, datatransfer::DataRequestedEventArgs& e)
{
    // Failures while filling the package go to OnError instead of out to whoever raised the event.
    try {
        auto data = e.Request().Data();
        // One model for the title and the body: the view model's own, else the application's.
        archive_ops::ArchiveModelPtr model = _model;
        if (!model)
            if (auto* app = App())
                model = app->ArchiveModel();
        const auto& selected = SelectedItems();
        // A selection is offered as a promise and extracted only when the target asks for the
        // files. Without a selection the archive file itself is shared, which needs no extraction.
        if (!selected.empty()) {
            if (model && model->ArchiveFile())
                data->Properties().Title(model->ArchiveFile()->Name());
            QString text;
            for (const auto& item : selected) {
                const auto& entry = item->ArchiveEntry();
                if (!entry)
                    continue;
                data->Properties().FileTypes().append(ui_kit::FileTools::Extension(entry->Path()));
                // Entries a.txt and b.png give "a.txt; b.png; ", with the separator after the last
                // one too.
                text += entry->Name() + QStringLiteral("; ");
            }
            data->Properties().Description(text);
            data->SetText(text);
            // The target may ask long after the share began. The weak reference does not keep the
            // view model alive for that, and if it is gone the provider returns without doing
            // anything.
            std::weak_ptr<ViewModelBase> weak = weak_from_this();
            data->SetDataProvider(datatransfer::StandardDataFormats::StorageItems(),
                                  [weak](const std::shared_ptr<datatransfer::DataProviderRequest>& request) {
                                      if (auto self = std::static_pointer_cast<BaseArchiveViewModel>(weak.lock()))
                                          self->OnDeferredFilesRequestedHandler(request);
                                  });
        } else if (model && model->ArchiveFile()) {
            data->Properties().Title(model->ArchiveFile()->Name());
            data->Properties().Description(model->ArchiveFile()->Path());
            data->SetText(model->ArchiveFile()->Path());
            data->SetStorageItems(std::vector<storage::IStorageItemPtr>{model->ArchiveFile()}, true);
        }
    } catch (...) {
        OnError(std::current_exception());
    }
}

void BaseArchiveViewModel::OnDeferredFilesRequestedHandler(const std::shared_ptr<datatransfer::DataProviderRequest>& request)
{
    // Taken before the asynchronous work starts, so the request stays open after this handler has
    // returned.
    auto deferral = request->GetDeferral();
    // The lambda captures nothing and takes its values as parameters, because a coroutine copies
    // parameters into its frame while captures would vanish with the temporary lambda.
    [](std::shared_ptr<BaseArchiveViewModel> self, std::shared_ptr<datatransfer::DataProviderRequest> request,
       std::shared_ptr<datatransfer::DataProviderDeferral> deferral) -> QCoro::Task<void> {
        try {
            // The selection of now, not of the share request: the user may have changed it since.
            auto dispatcher = CoreDispatcher::Main();
            if (!dispatcher->HasThreadAccess()) {
                // The job is empty: awaiting it serves only to carry on from the main thread,
                // where the selection is read.
                auto hop = dispatcher->RunAsync(CoreDispatcherPriority::Normal, [] {});
                co_await std::move(hop);
            }
            std::vector<vestrel::IArchiveItemPtr> entries = self->EntriesOf(nullptr);
            auto handling = self->HandleDataRequestAsync(request, std::move(entries));
            co_await std::move(handling);
        } catch (...) {
            // Nobody awaits this coroutine, so an error, such as the one from Busy, has to be
            // reported here.
            shell::Tools::OnError(std::current_exception());
        }
        // Reached after success and after failure alike, so the target is not left waiting.
        deferral->Complete();
    }(Self<BaseArchiveViewModel>(), request, deferral);
}

QCoro::Task<void> BaseArchiveViewModel::HandleDataRequestAsync(std::shared_ptr<datatransfer::DataProviderRequest> request,
                                                               std::vector<vestrel::IArchiveItemPtr> itemsToExtract)
{
    auto keep = Self<BaseArchiveViewModel>();
    // Long-operation state changes on the UI thread only.
    auto dispatcher = CoreDispatcher::Main();
    if (!dispatcher->HasThreadAccess()) {
        auto hop = dispatcher->RunAsync(CoreDispatcherPriority::Normal, [] {});
        co_await std::move(hop);
    }
    // Tells an operation that delivered from one that returned without running the body to its
    // end; the latter becomes the Busy error.
    bool delivered = false;
    // Capturing by reference works because this coroutine's frame, which owns the variables, waits
    // for the operation below. The folder set aside by the swap is not discarded here as it is
    // after a copy; the next "DataRequest" exchange does that first.
    auto operation = RunLongOperationAsync(LongOperationType::Extracting, true, true,
                                           [this, &request, &itemsToExtract, &delivered]() -> QCoro::Task<void> {
                                               auto extracting = ExtractItemsForExchangeAsync(itemsToExtract, QStringLiteral("DataRequest"));
                                               auto items = co_await std::move(extracting);
                                               // The flag follows SetData, so it stays false if
                                               // handing over the files throws.
                                               request->SetData(items);
                                               delivered = true;
                                           });
    co_await std::move(operation);
    if (!delivered)
        throw Busy();
}

} // namespace workspace
