#pragma once
// The base of the archive and search view models: the one long operation a workspace page runs
// at a time (opening, adding, deleting, extracting, cancelling) with its progress, the kept-on
// display and the extended execution; extraction with its completion notice, the last-action
// tile and the counter of completed operations; opening entries and the selection.
//
// One operation at a time: while a long operation runs, another one (from a key, a voice command,
// a late request) is refused, not started beside it; only Cancel is taken. Every operation ends
// in a clean-up that runs after success, failure and cancel alike, and the completion notice
// appears only after success. Everything that bindings see changes on the UI thread: progress
// reports from engine threads are posted to it.
#include "archive_ops/ArchiveModel.h"
#include "archive_ops/BaseOperationDelegate.h"
#include "platform/datatransfer/DataTransferManager.h"
#include "platform/appmodel/ExtendedExecutionSession.h"
#include "platform/system/DisplayRequest.h"
#include "platform/xaml/data/INotifyPropertyChanged.h"
#include "shell/ViewModelBase.h"
#include "ui_kit/RelayCommand.h"
#include "workspace/DataItem.h"

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace platform::xaml::controls {
class ListViewBase;
}

namespace workspace {

class BaseArchiveViewModel : public shell::ViewModelBase,
                             public archive_ops::IArchiveOperationProgress,
                             public platform::xaml::data::ICustomPropertyProvider {
public:
    enum class LongOperationType { Compressing = 0, Extracting = 1, Deleting = 2, Canceling = 3, Opening = 4 };

    ~BaseArchiveViewModel() override;

    const archive_ops::ArchiveModelPtr& Model() const { return _model; }
    void Model(archive_ops::ArchiveModelPtr model) { SetProperty(_model, std::move(model), QStringLiteral("Model")); }

    // Commands, each made on first read.
    std::shared_ptr<ui_kit::RelayCommand> ExtractAllCommand();
    std::shared_ptr<ui_kit::RelayCommand> OpenCommand();
    std::shared_ptr<ui_kit::RelayCommand> CancelOperationCommand();
    std::shared_ptr<ui_kit::RelayCommand> ExtractCommand();

    bool IsOpenVisible() const { return _isOpenVisible; }
    void IsOpenVisible(bool value) { SetProperty(_isOpenVisible, value, QStringLiteral("IsOpenVisible")); }
    bool IsSelectionOn() const { return _selectionIsOn; }
    // Notifies and, when the value changed, calls OnSelectionModeChanged.
    void IsSelectionOn(bool value);
    virtual const std::vector<DataItemPtr>& SelectedItems() const { return _selectedItems; }
    // Stores the selection; IsOpenVisible is true exactly for one selected file.
    virtual void SelectedItems(std::vector<DataItemPtr> items);
    virtual bool AreAllItemsSelected() const { return false; }

    // --- long operations ---
    LongOperationType CurrentLongOperationType() const { return _longOperationType; }
    bool IsLongOperationActive() const { return _isLongOperationActive; }
    bool IsLongOperationDeterminate() const { return _isLongOperationDeterminate; }
    double LongOperationProgress() const { return _longOperationProgress; }
    const QString& LongOperationTextProgress() const { return _longOperationTextProgress; }
    const QString& LongOperationProgressText() const { return _longOperationProgressText; }

    // Starts a long operation: type, progress 0, the popup (IsLongOperationActive), the display
    // held, extended execution asked for. Answers false, and changes nothing, while another
    // operation runs (a Canceling one is always taken).
    QCoro::Task<bool> StartLongOperationAsync(LongOperationType type, bool isDeterminate);
    // Ends a long operation: the notice (when asked), the last-action tile, the counter, the end.
    void LongOperationDidStop(bool showNotification);
    // Drops the extended execution and the display request and closes the popup.
    void StopLongOperation();
    void ChangeLongOperationProgress(double progress);
    // Nothing when `all` is 0 or `current` exceeds it.
    void ChangeLongOperationProgress(uint64_t all, uint64_t current);

    // From the operations layer, on any thread: posted to the UI thread.
    void OnProgressUpdated(uint64_t total, uint64_t done) override;
    void OnIntermediate(bool intermediate) override;
    // Whether Cancel was pressed during the running long operation: every engine operation it
    // starts from then on (also one that had not registered for cancelling yet) is cancelled.
    bool IsCancellationRequested() const override { return _cancelRequested.load(); }

    void GrabDisplay();
    QCoro::Task<void> BeginExtendedExecutionAsync();
    void ClearExtendedExecution();
    // Asks for extended execution again when an operation runs without it (window activated).
    void RestoreExtendedExecutionIfNeeded();
    bool HoldsExtendedExecution() const { return static_cast<bool>(_longOperationSession); }
    const std::shared_ptr<platform::appmodel::ExtendedExecutionSession>& ExtendedExecution() const
    {
        return _longOperationSession;
    }

    // Cancels every running archive operation (nothing when none runs).
    void CancelOperation();
    QCoro::Task<void> CancelOperationAsync();

    // --- extraction and notices ---
    // The item, or the selection when none is given, into a folder the user picks.
    void Extract(DataItemPtr item = nullptr);
    void Extract(std::vector<vestrel::IArchiveItemPtr> extract);
    QCoro::Task<void> ExtractAsync(std::vector<vestrel::IArchiveItemPtr> extract);
    // Every entry the view offers, into a folder the user picks (or one derived from it).
    void ExtractAll();
    QCoro::Task<void> ExtractAllAsync();
    QCoro::Task<void> ExtractAllItems(platform::storage::StorageFolderPtr folder);
    virtual QCoro::Task<platform::storage::StorageFolderPtr> GetExtractAllFolderAsync(platform::storage::StorageFolderPtr folder);
    // The extraction as a long operation; failures reach the caller.
    QCoro::Task<void> ExtractItems(platform::storage::StorageFolderPtr folder, std::vector<vestrel::IArchiveItemPtr> extract);
    void ShowExtractionCompletedNotification(platform::storage::StorageFolderPtr folder);
    void ShowOperationCompletedNotification();
    void ShowLastActionTile();
    void CompleteOperationIncrement();

    // --- opening entries and the selection ---
    // The first selected entry with its default application.
    void Open();
    // Into the viewer when it shows the name, otherwise offered to an application the user picks.
    void LaunchFile(const DataItemPtr& item);
    // Extracts the entry to a temporary file and opens it (`openWith`: the user picks the
    // application). Files that run code are refused with the "CannotRunApp" message.
    void OpenWith(vestrel::IArchiveFilePtr entry, bool openWith);
    QCoro::Task<void> OpenWithAsync(vestrel::IArchiveFilePtr entry, bool openWith);
    // The grid's new selection; an emptied selection ends selection mode.
    void UpdateSelectedItems(std::vector<DataItemPtr> selectedItems);
    QCoro::Task<void> UpdateSelectedItemsAsync(std::vector<DataItemPtr> selectedItems);
    // Mirrors the grid's selection mode into IsSelectionOn.
    void HandleSelectionModeChanged(const platform::xaml::controls::ListViewBase& sender);

    // --- share and the clipboard ---
    // The selection (or, with nothing selected, the archive file itself) for the desktop's share:
    // title, description and text now; the selected entries are extracted only when the target
    // asks for them. Failures go to OnError.
    void DataRequested(const platform::applicationmodel::datatransfer::DataTransferManagerPtr& sender,
                       platform::applicationmodel::datatransfer::DataRequestedEventArgs& e);
    // The provider of a share's files: the entries selected when the target asks. The request is
    // always completed; a failure goes to the common error report.
    void OnDeferredFilesRequestedHandler(const std::shared_ptr<platform::applicationmodel::datatransfer::DataProviderRequest>& request);
    // Extracts the entries into "DataRequest" as a long operation and gives them to the request.
    // While another operation runs it fails (nothing runs beside it). Failures reach the caller.
    QCoro::Task<void> HandleDataRequestAsync(std::shared_ptr<platform::applicationmodel::datatransfer::DataProviderRequest> request,
                                             std::vector<vestrel::IArchiveItemPtr> itemsToExtract);
    // Extracts the entries into a fresh folder that takes the place of the temporary folder
    // `tempFolderName` only once the extraction succeeded; the folder it replaced is kept aside
    // (its files may still be offered somewhere) until DiscardPreviousExchange. Yields the
    // top-level files and folders. A failure leaves the folder and its files as they were.
    QCoro::Task<std::vector<platform::storage::IStorageItemPtr>> ExtractItemsForExchangeAsync(std::vector<vestrel::IArchiveItemPtr> itemsToExtract,
                                                                                              QString tempFolderName);
    static void DiscardPreviousExchange(const QString& tempFolderName);
    // Copies the item (or the selection) to the clipboard as files, made on first read.
    std::shared_ptr<ui_kit::RelayCommand> CopyCommand();
    void CopyToClipboard(DataItemPtr item = nullptr);
    // The same; refused while another operation runs; failures reach the caller. The clipboard
    // changes only after a successful extraction.
    QCoro::Task<void> CopyToClipboardAsync(DataItemPtr item);

    virtual bool IsExtractAllEnabled() const = 0;
    virtual std::vector<vestrel::IArchiveItemPtr> GetAllItems() const = 0;
    virtual void ViewFile(const DataItemPtr&) {}

    QVariant GetPropertyValue(const QString& name) const override;
    bool SetPropertyValue(const QString& name, const QVariant& value) override;

protected:
    BaseArchiveViewModel();

    virtual void OnSelectionModeChanged() {}
    void OnErrorImpl(const std::exception_ptr& e) override;

    // The view model as progress receiver (a shared handle of this object).
    std::shared_ptr<archive_ops::IArchiveOperationProgress> Progress();
    template <typename T>
    std::shared_ptr<T> Self()
    {
        return std::static_pointer_cast<T>(shared_from_this());
    }
    // Runs `body` as a long operation of `type`: refused while another runs; the clean-up
    // (LongOperationDidStop, the notice only after success) always runs; failures reach the caller.
    QCoro::Task<void> RunLongOperationAsync(LongOperationType type, bool isDeterminate, bool notifyOnSuccess,
                                            std::function<QCoro::Task<void>()> body);
    // Runs `task` without waiting; a failure goes to OnError.
    void Detach(std::function<QCoro::Task<void>()> task);
    QCoro::Task<void> Guarded(std::function<QCoro::Task<void>()> task);

    // The viewer with `item` first and, to page through, the items of `among` of exactly its
    // class whose names the viewer shows, in their order.
    void ShowInViewer(const DataItemPtr& item, const std::vector<DataItemPtr>& among);

    // The application's default string map.
    QString Text(const QString& key) const;
    // The entry of `item`, or the entries of the selection when there is no item, in order.
    std::vector<vestrel::IArchiveItemPtr> EntriesOf(const DataItemPtr& item) const;

    archive_ops::ArchiveModelPtr _model;

private:
    void SessionRevoked(platform::appmodel::ExtendedExecutionRevokedReason reason);
    void PostToUi(std::function<void()> work);

    std::shared_ptr<ui_kit::RelayCommand> _extractAllCommand;
    std::shared_ptr<ui_kit::RelayCommand> _openCommand;
    std::shared_ptr<ui_kit::RelayCommand> _cancelOperationCommand;
    std::shared_ptr<ui_kit::RelayCommand> _extractCommand;
    std::shared_ptr<ui_kit::RelayCommand> _copyCommand;
    bool _isOpenVisible = false;
    bool _selectionIsOn = false;
    std::vector<DataItemPtr> _selectedItems;
    LongOperationType _longOperationType = LongOperationType::Compressing;
    bool _isLongOperationActive = false;
    bool _isLongOperationDeterminate = false;
    double _longOperationProgress = 0;
    QString _longOperationTextProgress;
    QString _longOperationProgressText;
    std::unique_ptr<platform::system::display::DisplayRequest> _dispRequest;
    std::shared_ptr<platform::appmodel::ExtendedExecutionSession> _longOperationSession;
    platform::EventToken _revokedToken;
    bool _requestingExtendedExecution = false;
    std::atomic<bool> _cancelRequested{false};
};

} // namespace workspace
