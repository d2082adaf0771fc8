/*
 * Runs the long work behind an archive page, namely extracting, opening and cancelling, and keeps
 * the page's selection state. Most requests start a detached coroutine, Guarded hands its failure
 * to OnError, and RunLongOperationAsync puts the engine work between StartLongOperationAsync and
 * LongOperationDidStop. That bracket shares the active flag, the operation type, the display
 * request and the extended-execution session, so a successful start needs exactly one stop;
 * cancelling is the exception, as it relabels the running operation and leaves the stop to it.
 * Engine and system callbacks change this state through PostToUi unless they already run on the UI
 * thread. The pages read the results by property name.
 */
#include "workspace/BaseArchiveViewModel.h"

#include "archive_ops/ArchiveOperationException.h"
#include "archive_ops/ArchiveUtils.h"
#include "archive_ops/CancelationManager.h"
#include "platform/data/XmlDocument.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Format.h"
#include "platform/notifications/ToastNotification.h"
#include "platform/resources/ResourceLoader.h"
#include "platform/system/Launcher.h"
#include "platform/threading/CoreDispatcher.h"
#include "platform/xaml/controls/Frame.h"
#include "platform/xaml/controls/ListViewBase.h"
#include "shell/App.h"
#include "shell/LiveTilesManager.h"
#include "shell/MainPage.h"
#include "shell/SettingsManager.h"
#include "shell/StandInPages.h"
#include "shell/Tools.h"
#include "ui_kit/FileTools.h"
#include "workspace/NavigationData.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QMutex>
#include <cmath>

Q_LOGGING_CATEGORY(lcOperations, "calvane.workspace.operations")

namespace workspace {

using platform::threading::CoreDispatcher;
using platform::threading::CoreDispatcherPriority;
using ui_kit::RelayCommand;

namespace {

// The texts of the running-operation status line by type, determinate first.
const char* StatusKey(BaseArchiveViewModel::LongOperationType type, bool determinate)
{
    using T = BaseArchiveViewModel::LongOperationType;
    switch (type) {
    case T::Compressing:
        return determinate ? "DeterminateCompressing" : "IndeterminateCompressing";
    case T::Extracting:
        return determinate ? "DeterminateExtracting" : "IndeterminateExtracting";
    case T::Deleting:
        return determinate ? "DeterminateDeleting" : "IndeterminateDeleting";
    case T::Canceling:
        return determinate ? "DeterminateCanceling" : "IndeterminateCanceling";
    // Opening has one text, used whatever `determinate` says.
    case T::Opening:
        return "DeterminateOpening";
    }
    // The switch has no default, so a type added without a case ends up here with an empty key.
    return "";
}

} // namespace

BaseArchiveViewModel::BaseArchiveViewModel() = default;

BaseArchiveViewModel::~BaseArchiveViewModel()
{
    // An operation may still hold the session and the display request when the view model goes, so
    // both are given up here.
    ClearExtendedExecution();
    if (_dispRequest) {
        // An exception leaving a destructor would terminate the program, so a failed release is
        // dropped.
        try {
            _dispRequest->RequestRelease();
        } catch (...) {
        }
    }
}

QString BaseArchiveViewModel::Text(const QString& key) const
{
    if (Loader())
        return Loader()->GetString(key);
    // Created on the first call that finds no loader of its own and then shared by all view
    // models. It is independent of a view, so it also serves when there is no page.
    static const auto loader = platform::resources::ResourceLoader::GetForViewIndependentUse();
    return loader ? loader->GetString(key) : QString();
}

// --- commands --------------------------------------------------------------------------------

std::shared_ptr<RelayCommand> BaseArchiveViewModel::ExtractAllCommand()
{
    // Made on first use and then kept, so a binding that asks again gets the same object. The
    // lambda holds `this` raw because a shared pointer would tie the view model and its own
    // command into a cycle; the same goes for the other commands here.
    if (!_extractAllCommand)
        _extractAllCommand = std::make_shared<RelayCommand>([this] { ExtractAll(); });
    return _extractAllCommand;
}

std::shared_ptr<RelayCommand> BaseArchiveViewModel::OpenCommand()
{
    if (!_openCommand)
        _openCommand = std::make_shared<RelayCommand>([this] { Open(); });
    return _openCommand;
}

std::shared_ptr<RelayCommand> BaseArchiveViewModel::CancelOperationCommand()
{
    if (!_cancelOperationCommand)
        _cancelOperationCommand = std::make_shared<RelayCommand>([this] { CancelOperation(); });
    return _cancelOperationCommand;
}

std::shared_ptr<RelayCommand> BaseArchiveViewModel::ExtractCommand()
{
    // The null item stands for the whole selection; EntriesOf resolves it when the command runs,
    // not when it is made.
    if (!_extractCommand)
        _extractCommand = std::make_shared<RelayCommand>([this] { Extract(DataItemPtr()); });
    return _extractCommand;
}

// --- running work ----------------------------------------------------------------------------

QCoro::Task<void> BaseArchiveViewModel::Guarded(std::function<QCoro::Task<void>()> task)
{
    // The call itself is inside the try, so a throw before the first await is reported as well.
    // `task` is a by-value parameter and lives in this coroutine's frame, which keeps the captures
    // of a coroutine lambda alive until it has finished.
    try {
        auto running = task();
        co_await std::move(running);
    } catch (...) {
        OnError(std::current_exception());
    }
}

void BaseArchiveViewModel::Detach(std::function<QCoro::Task<void>()> task)
{
    // `run` captures nothing and takes everything as parameters, because the closure dies when
    // Detach returns while the coroutine goes on. Its `self` keeps the view model alive until the
    // work ends, which is why tasks given to Detach may capture a raw `this`.
    auto run = [](std::shared_ptr<BaseArchiveViewModel> self, std::function<QCoro::Task<void>()> task) -> QCoro::Task<void> {
        auto guarded = self->Guarded(std::move(task));
        co_await std::move(guarded);
    };
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle. Nothing may be thrown to the caller from here, so failures go through Guarded.
    run(Self<BaseArchiveViewModel>(), std::move(task));
}

std::shared_ptr<archive_ops::IArchiveOperationProgress> BaseArchiveViewModel::Progress()
{
    // The view model is its own progress sink: the engine's reports arrive in OnProgressUpdated
    // and OnIntermediate.
    return Self<BaseArchiveViewModel>();
}

void BaseArchiveViewModel::PostToUi(std::function<void()> work)
{
    // The main thread's dispatcher comes first, then the view model's own, then the core one, so
    // work posted before the page is set up still has a queue.
    auto dispatcher = shell::Tools::MainThreadDispatcher ? shell::Tools::MainThreadDispatcher : Dispatcher();
    if (!dispatcher)
        dispatcher = CoreDispatcher::Main();
    // Queued work is dropped once the view model is gone. While it runs, the locked pointer keeps
    // the view model alive, so `work` may use a raw `this`.
    std::weak_ptr<ViewModelBase> weak = weak_from_this();
    dispatcher->Post(CoreDispatcherPriority::Normal, [weak, work = std::move(work)] {
        if (auto alive = weak.lock())
            work();
    });
}

// Runs `body` as one long operation and passes its failure on after the stop. A refused start
// returns normally without calling `body`, so a caller learns of the refusal only through what
// `body` did not do.
QCoro::Task<void> BaseArchiveViewModel::RunLongOperationAsync(LongOperationType type, bool isDeterminate, bool notifyOnSuccess,
                                                              std::function<QCoro::Task<void>()> body)
{
    auto keep = Self<BaseArchiveViewModel>();
    bool started = false;
    try {
        auto starting = StartLongOperationAsync(type, isDeterminate);
        started = co_await std::move(starting);
    } catch (...) {
        // The start itself failed: the operation ends here, once.
        LongOperationDidStop(false);
        throw;
    }
    // No stop on this path: LongOperationDidStop would end the operation that is already running.
    if (!started) {
        qCInfo(lcOperations) << "refused: another archive operation is running";
        co_return;
    }
    // Kept instead of rethrown at once, so that the single stop below serves success and failure
    // alike and the operation is over before OnError hears of it.
    std::exception_ptr error;
    try {
        auto running = body();
        co_await std::move(running);
    } catch (...) {
        error = std::current_exception();
    }
    // Success only: a failed or cancelled operation never shows the completion notice.
    LongOperationDidStop(notifyOnSuccess && !error);
    if (error)
        std::rethrow_exception(error);
}

// --- long operations -------------------------------------------------------------------------

QCoro::Task<bool> BaseArchiveViewModel::StartLongOperationAsync(LongOperationType type, bool isDeterminate)
{
    // Canceling is let in while another operation is active: it takes over the type, the status
    // text and the progress, and the running operation still does the stop. Any other type is
    // refused.
    if (_isLongOperationActive && type != LongOperationType::Canceling)
        co_return false;
    // CancelOperationAsync has set the flag just before it starts Canceling, so only a fresh
    // operation may clear it.
    if (type != LongOperationType::Canceling)
        _cancelRequested = false;
    // The type and the determinate flag are set before the progress, because
    // ChangeLongOperationProgress builds the status text from both.
    _longOperationType = type;
    SetProperty(_isLongOperationDeterminate, isDeterminate, QStringLiteral("IsLongOperationDeterminate"));
    ChangeLongOperationProgress(0.0);
    // Raised before the first await, so a second start that arrives while the extension is being
    // requested is already refused.
    SetProperty(_isLongOperationActive, true, QStringLiteral("IsLongOperationActive"));
    GrabDisplay();
    auto requesting = BeginExtendedExecutionAsync();
    // A denied extension does not stop the operation; only an exception does, and
    // RunLongOperationAsync then cleans up.
    co_await std::move(requesting);
    co_return true;
}

void BaseArchiveViewModel::LongOperationDidStop(bool showNotification)
{
    if (showNotification)
        ShowOperationCompletedNotification();
    // Reads the type of the operation that is ending. After a cancel that type is Canceling, so
    // the tile keeps its former content.
    ShowLastActionTile();
    CompleteOperationIncrement();
    // Comes last because it lowers the active flag, after which another operation may start and
    // replace the type that the tile needs.
    StopLongOperation();
}

void BaseArchiveViewModel::StopLongOperation()
{
    _cancelRequested = false;
    ClearExtendedExecution();
    SetProperty(_isLongOperationActive, false, QStringLiteral("IsLongOperationActive"));
    // Empty when the operation failed before GrabDisplay, or when the operation has already been
    // stopped.
    if (_dispRequest) {
        try {
            _dispRequest->RequestRelease();
        } catch (const std::exception& e) {
            qCWarning(lcOperations) << "display request:" << e.what();
        }
        // Dropped even when the release failed; GrabDisplay does nothing while a request is held,
        // so the next operation would otherwise get none.
        _dispRequest.reset();
    }
}

void BaseArchiveViewModel::ChangeLongOperationProgress(double progress)
{
    SetProperty(_longOperationProgress, progress, QStringLiteral("LongOperationProgress"));
    // Truncated, not rounded: 99.7 shows as "99%", and "100%" appears only when the value has
    // reached 100.
    SetProperty(_longOperationTextProgress, platform::Format(QStringLiteral("{0}%"), int(std::trunc(progress))),
                QStringLiteral("LongOperationTextProgress"));
    // Looked up again on each change, since a cancel or OnIntermediate may have altered the type
    // or the determinate flag in between.
    SetProperty(_longOperationProgressText, Text(QString::fromLatin1(StatusKey(_longOperationType, _isLongOperationDeterminate))),
                QStringLiteral("LongOperationProgressText"));
}

void BaseArchiveViewModel::ChangeLongOperationProgress(uint64_t all, uint64_t current)
{
    // A zero total would divide by zero, and a count beyond the total would pass 100; such reports
    // leave the display as it is.
    if (all == 0 || current > all)
        return;
    // 50 of 200 gives 25.0. The conversion to double comes before the multiplication, so large
    // byte counts cannot overflow 64 bits.
    ChangeLongOperationProgress(double(current) * 100.0 / double(all));
}

void BaseArchiveViewModel::OnProgressUpdated(uint64_t total, uint64_t done)
{
    // Engine thread: posted, never waited for.
    PostToUi([this, total, done] {
        // A report can still be in the queue when its operation ends; the test keeps it from
        // changing the progress afterwards.
        if (_isLongOperationActive)
            ChangeLongOperationProgress(total, done);
    });
}

void BaseArchiveViewModel::OnIntermediate(bool intermediate)
{
    // `intermediate` is the opposite of the property: true means that no percentage is known. The
    // status text follows at the next progress change.
    auto set = [this, intermediate] {
        SetProperty(_isLongOperationDeterminate, !intermediate, QStringLiteral("IsLongOperationDeterminate"));
    };
    // Already on the UI thread the change takes effect before the call returns; from any other
    // thread it is queued behind earlier posts.
    if (Dispatcher() && Dispatcher()->HasThreadAccess())
        set();
    else
        PostToUi(set);
}

void BaseArchiveViewModel::GrabDisplay()
{
    // A Canceling start finds the request of the operation it cancels and adds no second one, so
    // the single release in StopLongOperation is enough.
    if (_dispRequest)
        return;
    _dispRequest = std::make_unique<platform::system::display::DisplayRequest>();
    _dispRequest->RequestActive();
}

QCoro::Task<void> BaseArchiveViewModel::BeginExtendedExecutionAsync()
{
    using namespace platform::appmodel;
    // A cancel can arrive while the operation's own request is still being awaited. The flag turns
    // the second request away, so two sessions are never asked for at once.
    if (_requestingExtendedExecution)
        co_return;
    auto keep = Self<BaseArchiveViewModel>();
    _requestingExtendedExecution = true;
    try {
        // The former session is closed first, since the members can hold only one session and one
        // token.
        ClearExtendedExecution();
        auto session = std::make_shared<ExtendedExecutionSession>();
        session->Reason(ExtendedExecutionReason::Unspecified);
        session->Description(QStringLiteral("Long operation is in progress"));
        std::weak_ptr<ViewModelBase> weak = weak_from_this();
        // The handler holds the view model weakly, as the view model owns the session and a strong
        // pointer would close a cycle. It is attached before the request, so a revocation right
        // after the grant is heard.
        auto token = session->Revoked([weak](ExtendedExecutionSession*, const ExtendedExecutionRevokedEventArgs& args) {
            if (auto self = std::static_pointer_cast<BaseArchiveViewModel>(weak.lock()))
                self->SessionRevoked(args.Reason());
        });
        auto requesting = session->RequestExtensionAsync();
        const auto result = co_await std::move(requesting);
        // The members are set only for a granted session, so a non-null `_longOperationSession`
        // means that an extension was allowed. A refused one loses its handler and is closed here.
        if (result == ExtendedExecutionResult::Allowed) {
            _longOperationSession = session;
            _revokedToken = token;
        } else {
            session->Revoked(token);
            session->Close();
        }
    } catch (...) {
        // Left set, the flag would make each later request return at once without asking.
        _requestingExtendedExecution = false;
        throw;
    }
    _requestingExtendedExecution = false;
}

void BaseArchiveViewModel::ClearExtendedExecution()
{
    if (!_longOperationSession)
        return;
    // The handler goes before the close, so closing the session ourselves cannot come back as a
    // revocation. Repeated calls end at the null test above.
    _longOperationSession->Revoked(_revokedToken);
    _longOperationSession->Close();
    _longOperationSession.reset();
    _revokedToken = {};
}

void BaseArchiveViewModel::SessionRevoked(platform::appmodel::ExtendedExecutionRevokedReason reason)
{
    // A system thread: the view model's state changes on the UI thread.
    PostToUi([this, reason] {
        using platform::appmodel::ExtendedExecutionRevokedReason;
        // Resumed means the application is in the foreground again, so a running operation asks
        // for a new session, and BeginExtendedExecutionAsync closes the old one. For other reasons
        // the session is just given up and the operation carries on without it.
        if (reason == ExtendedExecutionRevokedReason::Resumed) {
            if (_isLongOperationActive)
                Detach([this]() -> QCoro::Task<void> {
                    auto updating = BeginExtendedExecutionAsync();
                    co_await std::move(updating);
                });
        } else {
            ClearExtendedExecution();
        }
    });
}

void BaseArchiveViewModel::RestoreExtendedExecutionIfNeeded()
{
    Detach([this]() -> QCoro::Task<void> {
        // Covers an operation whose extension was denied at its start or revoked later. With a
        // session in hand, or with nothing running, no request is made.
        if (_isLongOperationActive && !_longOperationSession) {
            auto requesting = BeginExtendedExecutionAsync();
            co_await std::move(requesting);
        }
    });
}

void BaseArchiveViewModel::CancelOperation()
{
    Detach([this]() -> QCoro::Task<void> {
        auto updating = CancelOperationAsync();
        co_await std::move(updating);
    });
}

QCoro::Task<void> BaseArchiveViewModel::CancelOperationAsync()
{
    if (!_isLongOperationActive)
        co_return;
    auto keep = Self<BaseArchiveViewModel>();
    // The flag first: an engine operation of this long operation that has not registered with
    // the manager yet (its start is still being awaited) finds it when it does; the registered
    // ones are cancelled now, before anything is awaited, so an operation that ends meanwhile
    // takes the request with it and the next one is left alone.
    _cancelRequested = true;
    archive_ops::CancelationManager::Instance().CancelOperations();
    // Shows the indeterminate cancelling state only. No stop follows here: the cancelled operation
    // does that in its own RunLongOperationAsync once its body has returned or thrown.
    auto starting = StartLongOperationAsync(LongOperationType::Canceling, false);
    co_await std::move(starting);
}

void BaseArchiveViewModel::OnErrorImpl(const std::exception_ptr& e)
{
    // Every long operation ended in its own clean-up before its failure got here, so nothing is
    // stopped or counted again, and an operation running now is left alone.
    try {
        // Rethrown to find its type. Only a failed reopening has an effect here, a return to the
        // main page; other failures need no action at this level.
        std::rethrow_exception(e);
    } catch (const archive_ops::ArchiveOperationException& error) {
        if (error.ErrorCode() == archive_ops::ArchiveOperationError::ReopenFailed) {
            if (auto frame = Frame())
                frame->Navigate(platform::xaml::xaml_typename<shell::MainPage>());
        }
    } catch (...) {
    }
}

// --- extraction and notices ------------------------------------------------------------------

std::vector<vestrel::IArchiveItemPtr> BaseArchiveViewModel::EntriesOf(const DataItemPtr& item) const
{
    // A given item acts alone, even when others are selected; null means the selection. The
    // entries keep the order of the items, and an empty selection gives an empty list.
    const std::vector<DataItemPtr> items = item ? std::vector<DataItemPtr>{item} : SelectedItems();
    std::vector<vestrel::IArchiveItemPtr> entries;
    entries.reserve(items.size());
    for (const auto& i : items)
        entries.push_back(i->ArchiveEntry());
    return entries;
}

void BaseArchiveViewModel::Extract(DataItemPtr item)
{
    Extract(EntriesOf(item));
}

void BaseArchiveViewModel::Extract(std::vector<vestrel::IArchiveItemPtr> extract)
{
    // The list travels by value from here on, so a selection that changes while the folder picker
    // is open does not change what is extracted.
    Detach([this, extract = std::move(extract)]() -> QCoro::Task<void> {
        auto updating = ExtractAsync(extract);
        co_await std::move(updating);
    });
}

QCoro::Task<void> BaseArchiveViewModel::ExtractAsync(std::vector<vestrel::IArchiveItemPtr> extract)
{
    auto keep = Self<BaseArchiveViewModel>();
    auto guarded = Guarded([this, extract = std::move(extract)]() -> QCoro::Task<void> {
        // Tested before the picker, so the user is not asked for a folder in vain. Another
        // operation can still start while the picker is open; StartLongOperationAsync then refuses
        // this one.
        if (_isLongOperationActive)
            co_return;
        auto picking = archive_ops::ArchiveUtils::OpenFolder();
        auto folder = co_await std::move(picking);
        // No folder means the picker was dismissed, which is not an error.
        if (!folder)
            co_return;
        auto extracting = ExtractItems(folder, extract);
        co_await std::move(extracting);
    });
    co_await std::move(guarded);
}

void BaseArchiveViewModel::ExtractAll()
{
    Detach([this]() -> QCoro::Task<void> {
        auto updating = ExtractAllAsync();
        co_await std::move(updating);
    });
}

QCoro::Task<void> BaseArchiveViewModel::ExtractAllAsync()
{
    auto keep = Self<BaseArchiveViewModel>();
    auto guarded = Guarded([this]() -> QCoro::Task<void> {
        // As in ExtractAsync, both conditions are checked before the picker opens.
        if (!IsExtractAllEnabled() || _isLongOperationActive)
            co_return;
        auto picking = archive_ops::ArchiveUtils::OpenFolder();
        auto folder = co_await std::move(picking);
        if (!folder)
            co_return;
        auto extracting = ExtractAllItems(folder);
        co_await std::move(extracting);
    });
    co_await std::move(guarded);
}

QCoro::Task<void> BaseArchiveViewModel::ExtractAllItems(platform::storage::StorageFolderPtr folder)
{
    if (!folder)
        co_return;
    auto keep = Self<BaseArchiveViewModel>();
    auto targeting = GetExtractAllFolderAsync(folder);
    // The target may differ from the picked folder. If it comes back null, ExtractItems returns
    // without starting an operation.
    auto target = co_await std::move(targeting);
    auto extracting = ExtractItems(target, GetAllItems());
    co_await std::move(extracting);
}

QCoro::Task<platform::storage::StorageFolderPtr> BaseArchiveViewModel::GetExtractAllFolderAsync(platform::storage::StorageFolderPtr folder)
{
    // The picked folder is the target itself, so the entries go straight into it.
    co_return folder;
}

QCoro::Task<void> BaseArchiveViewModel::ExtractItems(platform::storage::StorageFolderPtr folder,
                                                     std::vector<vestrel::IArchiveItemPtr> extract)
{
    if (!folder)
        co_return;
    auto keep = Self<BaseArchiveViewModel>();
    // Determinate, and without the general completion notice: the body shows its own, which can
    // open the folder.
    auto operation = RunLongOperationAsync(LongOperationType::Extracting, true, false, [this, folder, extract]() -> QCoro::Task<void> {
        // One local copy serves the whole body, so a change of `_model` during the await does not
        // switch archives halfway.
        auto model = _model;
        if (!model)
            throw platform::PlatformError(platform::hresult::E_IllegalMethodCall, QStringLiteral("No archive is open."));
        auto extracting = model->ExtractItems(folder, extract, Progress(), false);
        co_await std::move(extracting);
        // Reached only when the extraction has not thrown, so a failed one shows no notice.
        ShowExtractionCompletedNotification(folder);
    });
    co_await std::move(operation);
}

void BaseArchiveViewModel::ShowExtractionCompletedNotification(platform::storage::StorageFolderPtr folder)
{
    using namespace platform::notifications;
    // The files are already extracted at this point, so trouble with the notice is logged or
    // dropped and must not turn the operation into a failure.
    try {
        // The texts go in as text nodes, so whatever they hold stays text.
        auto content = ToastNotificationManager::GetTemplateContent(ToastTemplateType::ToastText02);
        const auto texts = content.GetElementsByTagName(QStringLiteral("text"));
        if (texts.Length() >= 2) {
            texts.Item(0).InnerText(Text(QStringLiteral("ExtractOperationCompleted")));
            texts.Item(1).InnerText(Text(QStringLiteral("OpenContainingFolderMessage")));
        }
        auto actions = content.CreateElement(QStringLiteral("actions"));
        auto action = content.CreateElement(QStringLiteral("action"));
        action.SetAttribute(QStringLiteral("content"), Text(QStringLiteral("OpenFolderAction")));
        action.SetAttribute(QStringLiteral("arguments"), QStringLiteral("openfolder"));
        actions.AppendChild(action);
        content.DocumentElement().AppendChild(actions);
        auto toast = std::make_shared<ToastNotification>(content);
        std::weak_ptr<ViewModelBase> weak = weak_from_this();
        // The event arguments are not looked at: any activation opens the folder. The toast can
        // outlive the page, hence the weak pointer; without the view model nothing is opened.
        toast->Activated([weak, folder](ToastNotification*, const ToastActivatedEventArgs&) {
            auto self = std::static_pointer_cast<BaseArchiveViewModel>(weak.lock());
            if (!self)
                return;
            // The raw pointer suffices because PostToUi locks the view model around the work, and
            // Detach then holds it until the launch has ended.
            self->PostToUi([self = self.get(), folder] {
                self->Detach([folder]() -> QCoro::Task<void> {
                    auto updating = platform::system::Launcher::LaunchFolderAsync(folder);
                    co_await std::move(updating);
                });
            });
        });
        ToastNotificationManager::CreateToastNotifier().Show(toast);
    } catch (const std::exception& e) {
        qCWarning(lcOperations) << "extraction notice not shown:" << e.what();
    } catch (...) {
    }
}

void BaseArchiveViewModel::ShowOperationCompletedNotification()
{
    using namespace platform::notifications;
    try {
        auto content = ToastNotificationManager::GetTemplateContent(ToastTemplateType::ToastText01);
        const auto texts = content.GetElementsByTagName(QStringLiteral("text"));
        if (texts.Length() >= 1)
            texts.Item(0).InnerText(Text(QStringLiteral("OperationCompleted")));
        ToastNotificationManager::CreateToastNotifier().Show(std::make_shared<ToastNotification>(content));
    } catch (const std::exception& e) {
        qCWarning(lcOperations) << "completion notice not shown:" << e.what();
    } catch (...) {
    }
}

void BaseArchiveViewModel::ShowLastActionTile()
{
    // The tile names the archive, so without an open archive file there is nothing to show.
    if (!_model || !_model->ArchiveFile())
        return;
    auto* app = App();
    if (!app || !app->LiveTilesManager())
        return;
    QString textKey, wideKey;
    switch (_longOperationType) {
    case LongOperationType::Compressing:
        textKey = QStringLiteral("AddFilesTileText");
        wideKey = QStringLiteral("AddFilesWideTileText");
        break;
    case LongOperationType::Extracting:
        textKey = QStringLiteral("ExtractFilesTileText");
        wideKey = QStringLiteral("ExtractFilesWideTileText");
        break;
    case LongOperationType::Deleting:
        textKey = QStringLiteral("DeleteFilesTileText");
        wideKey = QStringLiteral("DeleteFilesWideTileText");
        break;
    case LongOperationType::Canceling:
    case LongOperationType::Opening:
        // Cancelling and opening leave the tile showing the action before them.
        return;
    }
    try {
        const QString name = platform::Format(QStringLiteral("\"{0}\""), _model->ArchiveFile()->Name());
        const QDateTime now = QDateTime::currentDateTime();
        // The normal text takes the quoted name as {0} and the time as {1}; the wide text gets
        // only the time, as its {0}, since the name is passed separately.
        const QString text = platform::Format(Text(textKey), name, now);
        const QString wide = platform::Format(Text(wideKey), now);
        app->LiveTilesManager()->SetLastActionTile(text, name, wide);
    } catch (const std::exception& e) {
        // A translation with a broken format costs the tile, nothing else.
        qCWarning(lcOperations) << "last-action tile not set:" << e.what();
    }
}

void BaseArchiveViewModel::CompleteOperationIncrement()
{
    auto* app = App();
    // The fallback manager means `settings` is never null below, even without a running
    // application object.
    auto settings = app && app->SettingsManager() ? app->SettingsManager() : std::make_shared<shell::SettingsManager>();
    // Storing exactly 5 sets "IsShowRateNeed" (the settings manager does it).
    settings->CompleteOperationNumber(settings->CompleteOperationNumber() + 1);
}

// --- opening entries and the selection -------------------------------------------------------

void BaseArchiveViewModel::IsSelectionOn(bool value)
{
    if (SetProperty(_selectionIsOn, value, QStringLiteral("IsSelectionOn")))
        OnSelectionModeChanged();
}

void BaseArchiveViewModel::SelectedItems(std::vector<DataItemPtr> items)
{
    // Compares the pointers in order, so the same entries in another order count as a change.
    if (items != _selectedItems) {
        _selectedItems = std::move(items);
        OnPropertyChanged(QStringLiteral("SelectedItems"));
    }
    // Open needs exactly one selected entry, and that a file: two files, or one folder, hide it.
    // The size is tested first because front() on an empty list is undefined.
    IsOpenVisible(_selectedItems.size() == 1 && std::dynamic_pointer_cast<FileItem>(_selectedItems.front()));
}

void BaseArchiveViewModel::Open()
{
    const auto& selected = SelectedItems();
    if (selected.empty())
        return;
    // The first selected entry decides; one that is not a file ends the call silently.
    auto file = std::dynamic_pointer_cast<vestrel::IArchiveFile>(selected.front()->ArchiveEntry());
    if (!file)
        return;
    OpenWith(file, false);
}

void BaseArchiveViewModel::LaunchFile(const DataItemPtr& item)
{
    if (!item)
        return;
    // What the viewer can show stays in the application; the rest is extracted and offered with
    // the application picker. For an entry that is not a file the cast gives null, and
    // OpenWithAsync returns on it.
    if (ui_kit::FileTools::IsViewerSupported(item->Name()))
        ViewFile(item);
    else
        OpenWith(std::dynamic_pointer_cast<vestrel::IArchiveFile>(item->ArchiveEntry()), true);
}

void BaseArchiveViewModel::OpenWith(vestrel::IArchiveFilePtr entry, bool openWith)
{
    Detach([this, entry, openWith]() -> QCoro::Task<void> {
        auto updating = OpenWithAsync(entry, openWith);
        co_await std::move(updating);
    });
}

QCoro::Task<void> BaseArchiveViewModel::OpenWithAsync(vestrel::IArchiveFilePtr entry, bool openWith)
{
    auto keep = Self<BaseArchiveViewModel>();
    auto guarded = Guarded([this, entry, openWith]() -> QCoro::Task<void> {
        if (!entry)
            co_return;
        // A named local, so that the closure with its captured `this` lives in this frame through
        // whichever await uses it.
        auto cannotRun = [this]() -> QCoro::Task<void> {
            auto shown = shell::ShowSimpleMessage(QStringLiteral(" "), Text(QStringLiteral("CannotRunApp")), Text(QStringLiteral("MsgBtnOk")));
            co_await std::move(shown);
        };
        // Programs, scripts and desktop entries are refused by their name before anything is
        // extracted, and by their content once extracted.
        QString path = entry->Path();
        if (path.isEmpty())
            path = entry->Name();
        if (platform::system::Launcher::IsRefusedName(path)) {
            auto telling = cannotRun();
            co_await std::move(telling);
            co_return;
        }
        // Comes after the name test, so a refused name is reported even while another operation
        // runs.
        if (_isLongOperationActive)
            co_return;
        // Captured by reference below, which holds because this frame awaits the operation to its
        // end. The message is shown only then, so the operation is no longer active while the user
        // reads it.
        bool refused = false;
        auto operation = RunLongOperationAsync(LongOperationType::Extracting, true, false, [this, entry, openWith, &refused]() -> QCoro::Task<void> {
            auto model = _model;
            if (!model)
                co_return;
            auto extracting = model->ExtractTempItem(entry, Progress());
            auto file = co_await std::move(extracting);
            if (!file)
                co_return;
            // An empty reason means the file may be launched. The check needs the extracted file
            // on disk, so it cannot move ahead of the extraction.
            const QString reason = platform::system::Launcher::RefusalReason(file->Path());
            if (!reason.isEmpty()) {
                qCInfo(lcOperations) << "not launching" << file->Path() << "-" << reason;
                refused = true;
                co_return;
            }
            platform::system::LauncherOptions options;
            // True lets the user choose the application, false uses the default one.
            options.DisplayApplicationPicker(openWith);
            auto launching = platform::system::Launcher::LaunchFileAsync(file, options);
            co_await std::move(launching);
        });
        co_await std::move(operation);
        if (refused) {
            auto telling = cannotRun();
            co_await std::move(telling);
        }
    });
    co_await std::move(guarded);
}

void BaseArchiveViewModel::UpdateSelectedItems(std::vector<DataItemPtr> selectedItems)
{
    Detach([this, selectedItems = std::move(selectedItems)]() -> QCoro::Task<void> {
        auto updating = UpdateSelectedItemsAsync(selectedItems);
        co_await std::move(updating);
    });
}

QCoro::Task<void> BaseArchiveViewModel::UpdateSelectedItemsAsync(std::vector<DataItemPtr> selectedItems)
{
    auto keep = Self<BaseArchiveViewModel>();
    auto guarded = Guarded([this, selectedItems = std::move(selectedItems)]() -> QCoro::Task<void> {
        // Read before the setter below replaces the selection.
        const bool wasEmpty = SelectedItems().empty();
        SelectedItems(selectedItems);
        // Only the step from some entries to none leaves selection mode. An empty update on an
        // empty selection, as when the mode has just been turned on, keeps it on.
        if (SelectedItems().empty() && !wasEmpty) {
            // After the selection-change event has been handled.
            auto dispatcher = Dispatcher() ? Dispatcher() : CoreDispatcher::Main();
            std::weak_ptr<ViewModelBase> weak = weak_from_this();
            auto posted = dispatcher->RunAsync(CoreDispatcherPriority::Normal, [weak] {
                if (auto self = std::static_pointer_cast<BaseArchiveViewModel>(weak.lock()))
                    self->IsSelectionOn(false);
            });
            co_await std::move(posted);
        }
    });
    co_await std::move(guarded);
}

void BaseArchiveViewModel::HandleSelectionModeChanged(const platform::xaml::controls::ListViewBase& sender)
{
    using platform::xaml::controls::ListViewSelectionMode;
    // The comparisons with `_selectionIsOn` stop the echo when the grid changed its mode because
    // the view model did. Modes other than Multiple and None are ignored.
    const auto mode = sender.SelectionMode();
    if (mode == ListViewSelectionMode::Multiple && !_selectionIsOn)
        IsSelectionOn(true);
    else if (mode == ListViewSelectionMode::None && _selectionIsOn)
        IsSelectionOn(false);
}

// --- bindings --------------------------------------------------------------------------------

QVariant BaseArchiveViewModel::GetPropertyValue(const QString& name) const
{
    using platform::Box;
    // The command getters create their command on first use and are not const, so reading a
    // property here may fill those members.
    auto* self = const_cast<BaseArchiveViewModel*>(this);
    if (name == QLatin1String("IsLongOperationActive"))
        return _isLongOperationActive;
    if (name == QLatin1String("IsLongOperationDeterminate"))
        return _isLongOperationDeterminate;
    if (name == QLatin1String("LongOperationProgress"))
        return _longOperationProgress;
    if (name == QLatin1String("LongOperationTextProgress"))
        return _longOperationTextProgress;
    if (name == QLatin1String("LongOperationProgressText"))
        return _longOperationProgressText;
    if (name == QLatin1String("IsOpenVisible"))
        return _isOpenVisible;
    if (name == QLatin1String("IsSelectionOn"))
        return _selectionIsOn;
    if (name == QLatin1String("IsExtractAllEnabled"))
        return IsExtractAllEnabled();
    if (name == QLatin1String("CancelOperationCommand"))
        return Box(self->CancelOperationCommand());
    if (name == QLatin1String("ExtractAllCommand"))
        return Box(self->ExtractAllCommand());
    if (name == QLatin1String("ExtractCommand"))
        return Box(self->ExtractCommand());
    if (name == QLatin1String("CopyCommand"))
        return Box(self->CopyCommand());
    if (name == QLatin1String("OpenCommand"))
        return Box(self->OpenCommand());
    // An unknown name gives an invalid QVariant, not an error.
    return {};
}

bool BaseArchiveViewModel::SetPropertyValue(const QString& name, const QVariant& value)
{
    // The only property a binding can write through this method; false tells the caller that the
    // name was not taken.
    if (name == QLatin1String("IsSelectionOn")) {
        IsSelectionOn(value.toBool());
        return true;
    }
    return false;
}

void BaseArchiveViewModel::ShowInViewer(const DataItemPtr& item, const std::vector<DataItemPtr>& among)
{
    if (!item)
        return;
    auto data = std::make_shared<NavigationData>();
    // The viewer takes only items with its own interface; for others there is no navigation.
    data->SelectedItem = std::dynamic_pointer_cast<viewer::IItem>(item);
    if (!data->SelectedItem)
        return;
    // Compared by exact class, so a candidate of a derived class does not match. The viewer's list
    // keeps the order of `among`, which must not contain null because each candidate is
    // dereferenced.
    const std::type_info& kind = typeid(*item);
    for (const auto& candidate : among) {
        if (typeid(*candidate) == kind && ui_kit::FileTools::IsViewerSupported(candidate->Name()))
            if (auto entry = std::dynamic_pointer_cast<viewer::IItem>(candidate))
                data->Items.push_back(std::move(entry));
    }
    if (auto frame = Frame())
        frame->Navigate(platform::xaml::xaml_typename<shell::standins::ViewerPage>(), platform::Box(data));
}

} // namespace workspace
