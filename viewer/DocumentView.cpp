/*
 * Hosts a rich text editor, a scrolling text block and a progress ring in one grid, and moves
 * documents and texts through them with coroutines. LoadDoc runs RunLoad, which fetches the
 * entry's local file, loads it into the editor and then sets up printing; Save goes the other way,
 * from editor to file to entry. SaveIfNeeded asks the user before its caller goes on, and
 * UnloadAsync ends the view's work. A coroutine can outlive the view, so those that need members
 * after a wait copy the shared _alive flag first and test it before touching them.
 */
#include "viewer/DocumentView.h"

#include "platform/foundation/Format.h"
#include "platform/resources/ResourceLoader.h"
#include "platform/xaml/popups/MessageDialog.h"
#include "viewer/Items.h"

#include <QLoggingCategory>

namespace viewer {

using namespace platform;
using namespace platform::xaml;
using namespace platform::xaml::controls;

namespace {
Q_LOGGING_CATEGORY(lcDocument, "calvane.viewer.document")

QString Text(const char* key)
{
    return resources::ResourceLoader::GetForViewIndependentUse(QString::fromLatin1(DocumentView::ResourceMap))
        ->GetString(QString::fromLatin1(key));
}

// Gives null for a null item as well as for an entry of another kind, so callers need a single
// test.
std::shared_ptr<IDocItem> DocOf(const ViewerItemPtr& item)
{
    return item ? std::dynamic_pointer_cast<IDocItem>(item->Item()) : nullptr;
}
} // namespace

DocumentView::DocumentView()
{
    _root = std::make_shared<Grid>();
    _editor = std::make_shared<SfRichTextBoxAdv>();
    _editor->Name(QStringLiteral("RichTextEditor"));
    _editor->Visibility(xaml::Visibility::Collapsed);
    _editor->ContentChanged([this] { RichTextEditor_OnContentChanged(); });
    _dataText = std::make_shared<TextBlock>();
    _dataText->Name(QStringLiteral("DataTextBlock"));
    _dataText->TextWrapping(xaml::TextWrapping::Wrap);
    _dataText->Margin(Thickness{12, 8, 12, 8});
    _dataScroll = std::make_shared<ScrollViewer>();
    _dataScroll->Name(QStringLiteral("DataScrollViewer"));
    _dataScroll->Content(_dataText);
    _dataScroll->Visibility(xaml::Visibility::Collapsed);
    _ring = std::make_shared<ProgressRing>();
    _ring->Name(QStringLiteral("ProgressRingCtrl"));
    _ring->Width(48);
    _ring->Height(48);
    _ring->HorizontalAlignment(xaml::HorizontalAlignment::Center);
    _ring->VerticalAlignment(xaml::VerticalAlignment::Center);
    // Children of one grid cell are drawn in order, so the ring goes last to stay visible over the
    // editor or the text.
    _root->Children().Append(_editor);
    _root->Children().Append(_dataScroll);
    _root->Children().Append(_ring);
    Content(_root);
}

// The flag goes down first, so a coroutine that resumes from here on finds the view gone. The
// print handler holds a bare this pointer and the model can outlive the view, so it is taken off.
// A running load is told to stop but not waited for.
DocumentView::~DocumentView()
{
    *_alive = false;
    if (auto model = _printModel.lock())
        model->PrintHandler(_printToken);
    if (_cancellationTokenSource)
        _cancellationTokenSource->Cancel();
}

void DocumentView::RichTextEditor_OnContentChanged()
{
    IsContentModified = true;
    // The flag alone cannot tell Save whether a change came while it ran; the counter can.
    ++_changes;
}

// A read-only editor counts as having nothing to save. That also covers the time of a load, as
// RunLoad locks the editor before it reads the file.
bool DocumentView::HaveUnsavedChanges() const
{
    return _viewModel && _viewModel->IsDoc() && _viewModel->IsDocEditable() && IsContentModified && !_editor->IsReadOnly();
}

QCoro::Task<void> DocumentView::LoadDoc(ViewerItemPtr item)
{
    // The load's end is announced whatever way it ends, so leaving can wait for it.
    threading::TaskCompletionSource<void> done;
    // The member and this local share one completion state. The local is the one completed below,
    // since the member is gone if the view was destroyed during the load.
    _loadDone = done;
    try {
        auto loading = RunLoad(std::move(item));
        co_await std::move(loading);
    } catch (...) {
        done.TrySetResult();
        throw;
    }
    done.TrySetResult();
}

QCoro::Task<void> DocumentView::RunLoad(ViewerItemPtr item)
{
    auto alive = _alive;
    _ring->IsActive(true);
    Visibility(xaml::Visibility::Visible);
    _dataScroll->Visibility(xaml::Visibility::Collapsed);
    auto doc = DocOf(item);
    if (!doc) {
        _ring->IsActive(false);
        throw ArgumentException(QStringLiteral("The item is not a document."));
    }
    storage::StorageFilePtr file;
    try {
        file = co_await doc->GetContentAsync();
    } catch (...) {
        if (*alive)
            _ring->IsActive(false);
        throw;
    }
    if (!*alive)
        co_return;
    if (file) {
        bool showErrorMsg = false;
        bool cancelled = false;
        try {
            _editor->Visibility(xaml::Visibility::Visible);
            // Locked until the load has succeeded, so typing cannot mix with the incoming content;
            // after a failure it stays locked.
            _editor->IsReadOnly(true);
            if (_viewModel) {
                _viewModel->CanDelete(false);
                _viewModel->LoadDoc(item);
                // A second document under the same view model keeps the handler already attached.
                // When the model has changed, the old one loses the handler and the new one gets
                // it.
                if (_printModel.lock() != _viewModel) {
                    if (auto old = _printModel.lock())
                        old->PrintHandler(_printToken);
                    _printToken = _viewModel->PrintHandler([this] { ViewModel_PrintHandler(); });
                    _printModel = _viewModel;
                }
            }
            if (auto selected = _viewModel ? _viewModel->SelectedItem() : item; selected && selected->Item())
                selected->Item()->RetrievingContent(true);
            // A source stays cancelled once it has been cancelled, so each load gets a fresh one.
            _cancellationTokenSource.emplace();
            _loadToken = _cancellationTokenSource->Token();
            co_await _editor->LoadAsync(file, _loadToken);
            if (!*alive)
                co_return;
            // A later load keeps the object already registered, which prints from the same editor.
            if (!_printing || !_printing->IsRegistered()) {
                _printing = std::make_shared<DocumentPrinting>(_editor, _viewModel);
                _printing->RegisterForPrintingDocument();
            }
            _editor->IsReadOnly(!(_viewModel && _viewModel->IsDocEditable()));
        } catch (...) {
            if (!*alive)
                co_return;
            // The source decides, not the type of the exception: whatever is thrown after a cancel
            // request is neither logged nor shown.
            cancelled = _cancellationTokenSource && _cancellationTokenSource->IsCancellationRequested();
            if (!cancelled)
                qCWarning(lcDocument) << "The document cannot be shown:" << MessageOf(std::current_exception());
            if (_viewModel)
                _viewModel->IsDocEditable(false);
            showErrorMsg = true;
        }
        // The entry is no longer busy, also after a failure.
        if (auto selected = _viewModel ? _viewModel->SelectedItem() : item; selected && selected->Item())
            selected->Item()->RetrievingContent(false);
        if (showErrorMsg && !cancelled)
            ShowErrorMessage();
    }
    // With the source gone, UnloadAsync and the destructor have nothing left to cancel.
    _loadToken = {};
    _cancellationTokenSource.reset();
    _ring->IsActive(false);
}

QCoro::Task<void> DocumentView::LoadData(ViewerItemPtr item)
{
    if (!item)
        co_return;
    auto alive = _alive;
    Visibility(xaml::Visibility::Visible);
    _editor->Visibility(xaml::Visibility::Collapsed);
    _dataScroll->Visibility(xaml::Visibility::Visible);
    if (_viewModel)
        _viewModel->LoadData(item);
    if (!item->Item())
        co_return;
    const QString text = co_await item->Item()->GetTextContentAsync();
    if (*alive && !text.isNull())
        _dataText->Text(text);
}

QCoro::Task<void> DocumentView::Save()
{
    if (_saving)
        co_return;
    _saving = true;
    auto alive = _alive;
    // Compared again at the end: with 7 changes at the start and 8 after the write, the document
    // stays marked as modified.
    const uint64_t changesAtStart = _changes;
    try {
        auto doc = DocOf(_viewModel ? _viewModel->SelectedItem() : nullptr);
        // Lands in the catch below, so a missing document is reported like a failed write.
        if (!doc)
            throw ArgumentException(QStringLiteral("No document is shown."));
        auto file = co_await doc->GetContentAsync();
        if (file && *alive) {
            _ring->IsActive(true);
            auto writing = _editor->SaveAsync(file);
            co_await std::move(writing);
            // Runs even if the view went away during the write; doc and file are locals, so no
            // member is needed here.
            auto handing = doc->SaveAsync(file);
            co_await std::move(handing);
            if (*alive) {
                _ring->IsActive(false);
                // A change made while the save ran is still unsaved.
                if (_changes == changesAtStart)
                    IsContentModified = false;
            }
        }
    } catch (...) {
        if (*alive) {
            qCWarning(lcDocument) << "The document cannot be saved:" << MessageOf(std::current_exception());
            _ring->IsActive(false);
            ShowErrorMessage();
        }
    }
    if (*alive)
        _saving = false;
}

void DocumentView::SaveButton_OnClick()
{
    // The view is passed as a parameter because a coroutine keeps its parameters but not the
    // captures of its lambda, which is gone when this function returns. A QCoro task starts at
    // once and runs on after its Task object is dropped.
    auto run = [](DocumentView* self) -> QCoro::Task<void> {
        try {
            co_await self->Save();
        } catch (...) {
        }
    };
    [[maybe_unused]] auto started = run(this);
}

QCoro::Task<bool> DocumentView::SaveIfNeeded()
{
    if (!HaveUnsavedChanges())
        co_return true;
    // HaveUnsavedChanges is true only with a view model, so the pointer is set here.
    const auto selected = _viewModel->SelectedItem();
    const QString name = selected && selected->Item() ? selected->Item()->Name() : QString();
    auto dialog = std::make_shared<ui::popups::MessageDialog>(Format(Text("SaveMessage"), name));
    using ui::popups::UICommand;
    // The ids carry the answer: 0 saves and goes on, 1 goes on without saving, 2 makes the result
    // false.
    dialog->Commands().push_back(std::make_shared<UICommand>(Text("SaveButton"), nullptr, 0));
    dialog->Commands().push_back(std::make_shared<UICommand>(Text("DontSaveButton"), nullptr, 1));
    dialog->Commands().push_back(std::make_shared<UICommand>(Text("CancelButton"), nullptr, 2));
    dialog->DefaultCommandIndex(0);
    dialog->CancelCommandIndex(1);
    auto alive = _alive;
    const auto chosen = co_await dialog->ShowAsync();
    const int id = chosen ? chosen->Id().toInt() : 1;
    if (id == 0) {
        if (*alive)
            co_await Save();
        co_return true;
    }
    co_return id == 1;
}

void DocumentView::ShowErrorMessage()
{
    // Takes the finished text and no pointer to the view, so the dialog may outlast the view.
    auto show = [](QString content) -> QCoro::Task<void> {
        try {
            auto dialog = std::make_shared<ui::popups::MessageDialog>(std::move(content));
            co_await dialog->ShowAsync();
        } catch (...) {
            // The message is a courtesy; failing to show it changes nothing.
        }
    };
    [[maybe_unused]] auto started = show(Format(Text("DocumentError"), ContactEmail));
}

QCoro::Task<void> DocumentView::UnloadAsync()
{
    auto alive = _alive;
    // Cancel first: waiting for a load that nobody stops could take as long as the file.
    if (_cancellationTokenSource)
        _cancellationTokenSource->Cancel();
    if (_loadDone) {
        // A copy, since the view and its member can be gone when the load ends. If the load has
        // already finished, the wait is over at once.
        const auto done = *_loadDone;
        co_await done.Task();
    }
    if (!*alive)
        co_return;
    // Comes after the wait because a load still running could register printing again.
    if (_printing)
        _printing->UnregisterPrintingDocument();
    if (auto model = _printModel.lock())
        model->PrintHandler(_printToken);
    // Forgotten, so that a later RunLoad attaches the handler again instead of taking this model
    // for one already served.
    _printModel.reset();
    _editor->Dispose();
}

void DocumentView::ViewModel_PrintHandler()
{
    if (!_printing)
        return;
    auto printing = _printing;
    // The task holds its own reference, so the printing object lives until the request is done
    // even if the view drops it.
    auto run = [](std::shared_ptr<DocumentPrinting> printing) -> QCoro::Task<void> { co_await printing->ViewModel_PrintHandler(); };
    [[maybe_unused]] auto started = run(printing);
}

} // namespace viewer
