#pragma once
// The viewer's document and data modes: a document entry loaded into the rich text editor
// (read-only unless the view model allows editing; saved back through the entry), and a plain
// entry's text in a scrolling text block. The viewer control hosts this view in its content
// area and hands its LoadDoc and LoadData here. UI thread only.
//
// Compared with the editor's first design: the item's busy flag is reset after a failed load as
// after a good one, the modified flag is cleared only once a save has succeeded (and only when
// nothing changed while it ran), and leaving the view cancels a running load before it waits
// for it to end.
#include "platform/threading/CancellationToken.h"
#include "platform/threading/TaskCompletionSource.h"
#include "platform/xaml/controls/Button.h"
#include "platform/xaml/controls/Control.h"
#include "platform/xaml/controls/Panel.h"
#include "platform/xaml/controls/RangeControls.h"
#include "platform/xaml/controls/ScrollViewer.h"
#include "platform/xaml/controls/TextBlock.h"
#include "viewer/DocumentPrinting.h"
#include "viewer/SfRichTextBoxAdv.h"
#include "viewer/ViewerControlViewModelBase.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace viewer {

class DocumentView : public platform::xaml::controls::UserControl {
public:
    // The string map of the viewer's texts.
    static constexpr const char* ResourceMap = "Zuvek.UI.Viewer.Helper/Resources";

    DocumentView();
    ~DocumentView() override;

    void ViewModel(std::shared_ptr<ViewerControlViewModelBase> viewModel) { _viewModel = std::move(viewModel); }
    const std::shared_ptr<ViewerControlViewModelBase>& ViewModel() const { return _viewModel; }
    // The support address named in the error message.
    QString ContactEmail;

    // Shows the document entry in the editor. A document that cannot be read leaves the editor
    // read-only, switches editing off and shows the "DocumentError" message (not for a
    // cancelled load); nothing of the load itself leaves this task. Failures of fetching the
    // entry's local copy do.
    QCoro::Task<void> LoadDoc(ViewerItemPtr item);
    // Shows the entry's text; an entry without text leaves the block empty.
    QCoro::Task<void> LoadData(ViewerItemPtr item);
    // Writes the editor's content into the entry's local copy and hands it back to the entry;
    // a second call while one runs does nothing. A failure shows the error message.
    QCoro::Task<void> Save();
    void SaveButton_OnClick();
    // True when the caller may go on: nothing to save, saved, or the user chose not to save;
    // false when the user cancelled.
    QCoro::Task<bool> SaveIfNeeded();
    bool HaveUnsavedChanges() const;
    bool IsContentModified = false;
    void RichTextEditor_OnContentChanged();

    // Leaving the view: a running load is cancelled first, then waited for; the editor lets go
    // of its document.
    QCoro::Task<void> UnloadAsync();
    // True while a document load runs.
    bool IsLoading() const { return _loadDone && !_loadDone->IsCompleted(); }

    // Shows "DocumentError" with the contact address; returns at once.
    void ShowErrorMessage();

    const SfRichTextBoxAdvPtr& RichTextEditor() const { return _editor; }
    const std::shared_ptr<platform::xaml::controls::ProgressRing>& ProgressRingCtrl() const { return _ring; }
    const std::shared_ptr<platform::xaml::controls::ScrollViewer>& DataScrollViewer() const { return _dataScroll; }
    const std::shared_ptr<platform::xaml::controls::TextBlock>& DataTextBlock() const { return _dataText; }

    // Printing of the shown document: registered once a document has loaded, answering the view
    // model's print requests.
    const std::shared_ptr<DocumentPrinting>& Printing() const { return _printing; }
    void ViewModel_PrintHandler();

private:
    QCoro::Task<void> RunLoad(ViewerItemPtr item);

    std::shared_ptr<ViewerControlViewModelBase> _viewModel;
    SfRichTextBoxAdvPtr _editor;
    std::shared_ptr<platform::xaml::controls::ProgressRing> _ring;
    std::shared_ptr<platform::xaml::controls::ScrollViewer> _dataScroll;
    std::shared_ptr<platform::xaml::controls::TextBlock> _dataText;
    std::shared_ptr<platform::xaml::controls::Grid> _root;
    std::optional<platform::threading::CancellationTokenSource> _cancellationTokenSource;
    // The running load's token, kept here rather than in the coroutine's frame.
    platform::threading::CancellationToken _loadToken;
    std::optional<platform::threading::TaskCompletionSource<void>> _loadDone;
    std::shared_ptr<DocumentPrinting> _printing;
    std::weak_ptr<ViewerControlViewModelBase> _printModel;
    platform::EventToken _printToken;
    bool _saving = false;
    uint64_t _changes = 0;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

} // namespace viewer
