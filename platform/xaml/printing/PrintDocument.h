#pragma once
// The document a print task prints: its pages are element trees. The print session asks it to
// paginate (Paginate: the handler tells the preview page count), for preview pages one at a time
// (GetPreviewPage: the handler answers with SetPreviewPage, at once or after awaiting work; it
// may answer nothing) and for the pages to print (AddPages: AddPage for each, then
// AddPagesComplete). InvalidatePreview makes the session paginate again. UI thread only.
#include "platform/graphics/printing/PrintManager.h"
#include "platform/foundation/Event.h"
#include "platform/xaml/UIElement.h"

#include <map>
#include <qcoro/qcorotask.h>
#include <memory>
#include <vector>

namespace platform::xaml::printing {

enum class PreviewPageCountType { Final = 0, Intermediate = 1 };

struct PaginateEventArgs {
    graphics::printing::PrintTaskOptionsPtr PrintTaskOptions;
    int CurrentPreviewPageNumber = 1;
};
// A handler that answers after awaiting work keeps a copy of its arguments until it has
// answered (a coroutine taking them by value does): the session waits for the last copy.
struct GetPreviewPageEventArgs {
    int PageNumber = 1; // from 1
    std::shared_ptr<void> Pending;
};
struct AddPagesEventArgs {
    graphics::printing::PrintTaskOptionsPtr PrintTaskOptions;
    std::shared_ptr<void> Pending;
};

class PrintDocument : public graphics::printing::IPrintDocumentSource, public std::enable_shared_from_this<PrintDocument> {
public:
    PrintDocument() = default;

    graphics::printing::IPrintDocumentSourcePtr DocumentSource() { return shared_from_this(); }

    Event<const InspectablePtr&, const PaginateEventArgs&> Paginate;
    Event<const InspectablePtr&, const GetPreviewPageEventArgs&> GetPreviewPage;
    Event<const InspectablePtr&, const AddPagesEventArgs&> AddPages;

    void SetPreviewPageCount(int count, PreviewPageCountType type);
    void SetPreviewPage(int pageNumber, UIElementPtr page);
    void InvalidatePreview();
    void AddPage(UIElementPtr page);
    void AddPagesComplete();

    // What the session reads and asks.
    int PreviewPageCount() const { return _previewCount; }
    UIElementPtr PreviewPage(int pageNumber) const;
    const std::vector<UIElementPtr>& Pages() const { return _pages; }
    bool ArePagesComplete() const { return _pagesComplete; }
    void RequestPaginate(const graphics::printing::PrintTaskOptionsPtr& options);
    // Each completes once the handlers have answered (or let go of their arguments).
    QCoro::Task<void> RequestPreviewPageAsync(int pageNumber);
    QCoro::Task<void> RequestPagesAsync(const graphics::printing::PrintTaskOptionsPtr& options);
    // Raised by InvalidatePreview for the session.
    Event<> PreviewInvalidated;

private:
    int _previewCount = 0;
    std::map<int, UIElementPtr> _previews;
    std::vector<UIElementPtr> _pages;
    bool _pagesComplete = false;
};

using PrintDocumentPtr = std::shared_ptr<PrintDocument>;

} // namespace platform::xaml::printing
