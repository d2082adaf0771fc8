/*
 * Prints the editor's document as a series of page pictures. RegisterForPrintingDocument has to
 * come first, as it creates the print document and connects its events. ViewModel_PrintHandler
 * then renders each page into _pageImages and opens the print dialog, whose requests for previews
 * and final pages are served from that list. When the task completes, the pictures are released.
 * Handlers and coroutines may run on after the object is gone, so they share the _alive flag and
 * check it before touching members.
 */
#include "viewer/DocumentPrinting.h"

#include "platform/xaml/controls/Image.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace viewer {

using namespace platform;
using namespace platform::graphics::printing;
using namespace platform::xaml;

DocumentPrinting::DocumentPrinting(SfRichTextBoxAdvPtr editor, std::shared_ptr<ViewerControlViewModelBase> viewModel)
    : _editor(std::move(editor)), _viewModel(std::move(viewModel))
{
}

// The flag is cleared first: suspended coroutines hold their own reference to it and learn from it
// that the members are gone. Unregistering then removes the handlers that captured this.
DocumentPrinting::~DocumentPrinting()
{
    *_alive = false;
    UnregisterPrintingDocument();
}

void DocumentPrinting::RegisterForPrintingDocument()
{
    // Registering twice would connect the handlers twice, so an earlier registration is removed
    // first.
    if (_registration.active)
        UnregisterPrintingDocument();
    _printDocument = std::make_shared<printing::PrintDocument>();
    _printDocumentSource = _printDocument->DocumentSource();
    // The job title is read once, at registration; without a view model it is empty.
    _brandName = _viewModel ? _viewModel->BrandName : QString();
    _registration.document = _printDocument;
    _registration.paginate = _printDocument->Paginate([this](const InspectablePtr& sender, const printing::PaginateEventArgs&) {
        printDocument_Paginate(sender);
    });
    _registration.preview = _printDocument->GetPreviewPage(
        [this](const InspectablePtr& sender, const printing::GetPreviewPageEventArgs& e) { printDocument_GetPreviewPage(sender, e); });
    _registration.addPages = _printDocument->AddPages([this](const InspectablePtr&, const printing::AddPagesEventArgs&) { printDocument_AddPages(); });
    _registration.manager = PrintManager::GetForCurrentView();
    _registration.requested = _registration.manager->PrintTaskRequested([this](PrintManager*, PrintTaskRequestedEventArgs& e) { DocPrintTaskRequested(e); });
    _registration.active = true;
}

void DocumentPrinting::UnregisterPrintingDocument()
{
    // Calling this before any registration does nothing.
    if (!_printDocument || !_registration.active)
        return;
    _registration.Remove();
}

QCoro::Task<void> DocumentPrinting::ViewModel_PrintHandler()
{
    // A copy in the coroutine frame outlives the object, so the flag can still be read after each
    // wait.
    auto alive = _alive;
    try {
        // The pages must be complete before the dialog opens, because the preview and AddPages
        // handlers read the list without waiting for it.
        co_await GetPagesAsImagesAsync();
        if (!*alive)
            co_return;
        co_await PrintManager::ShowPrintUIAsync();
    } catch (...) {
        if (*alive && _viewModel)
            _viewModel->OnError(std::current_exception());
    }
}

QCoro::Task<void> DocumentPrinting::GetPagesAsImagesAsync()
{
    auto alive = _alive;
    // Starting from an empty list keeps the pages of an earlier print out of this one.
    _pageImages.clear();
    const int count = _editor->PageCount();
    for (int i = 0; i < count; ++i) {
        // Pages are awaited one after another, so index i always holds page i + 1.
        auto image = co_await _editor->GetPageAsImageAsync(i);
        if (!*alive)
            co_return;
        _pageImages.push_back(std::move(image));
    }
}

void DocumentPrinting::DocPrintTaskRequested(PrintTaskRequestedEventArgs& e)
{
    auto task = e.Request().CreatePrintTask(_brandName, [this](PrintTaskSourceRequestedArgs& args) {
        args.SetSource(_printDocumentSource);
    });
    std::weak_ptr<bool> alive = _alive;
    // The task may outlive this object. The check is made inside the callback because the object
    // can go away while the call waits in the queue. A successful lock is not enough, as a
    // suspended coroutine may still hold the flag after the destructor has set it to false.
    task->Completed([this, alive](PrintTask*, const PrintTaskCompletedEventArgs&) {
        // The page list belongs to the UI thread; a completion reported elsewhere is posted there.
        auto clear = [this, alive] {
            if (auto a = alive.lock(); a && *a)
                printTask_Completed();
        };
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            clear();
        else
            QMetaObject::invokeMethod(QCoreApplication::instance(), clear, Qt::QueuedConnection);
    });
}

void DocumentPrinting::printTask_Completed() { _pageImages.clear(); }

void DocumentPrinting::printDocument_Paginate(const InspectablePtr& sender)
{
    // The count comes from the editor and not from the rendered list, so it does not depend on how
    // many pictures exist.
    if (auto document = std::dynamic_pointer_cast<printing::PrintDocument>(sender))
        document->SetPreviewPageCount(_editor->PageCount(), printing::PreviewPageCountType::Intermediate);
}

UIElementPtr DocumentPrinting::PageElement(const media::ImageSourcePtr& image) const
{
    auto page = std::make_shared<controls::Image>();
    page->Source(image);
    // The picture holds more pixels than units, for a sharp print: the page keeps its own size.
    page->Width(SfRichTextBoxAdv::kPageSize.width());
    page->Height(SfRichTextBoxAdv::kPageSize.height());
    // Fill stretches the picture to exactly the size set above, whatever its number of pixels.
    page->Stretch(media::Stretch::Fill);
    return page;
}

void DocumentPrinting::printDocument_GetPreviewPage(const InspectablePtr& sender, const printing::GetPreviewPageEventArgs& e)
{
    auto document = std::dynamic_pointer_cast<printing::PrintDocument>(sender);
    // Page numbers start at 1, so page 1 is index 0. A number beyond the list, as after the
    // pictures were released, is ignored.
    if (!document || e.PageNumber < 1 || static_cast<size_t>(e.PageNumber) > _pageImages.size())
        return;
    document->SetPreviewPage(e.PageNumber, PageElement(_pageImages[static_cast<size_t>(e.PageNumber - 1)]));
}

void DocumentPrinting::printDocument_AddPages()
{
    for (const auto& image : _pageImages)
        _printDocument->AddPage(PageElement(image));
    // Signals the end of the pages, so it must follow the last AddPage; with an empty list it is
    // the only call made.
    _printDocument->AddPagesComplete();
}

} // namespace viewer
