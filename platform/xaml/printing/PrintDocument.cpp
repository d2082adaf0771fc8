/*
 * Carries requests from a print session to the document's event handlers and keeps the pages they
 * supply. Preview pages are stored by number, pages to print in the order they were added. The
 * asynchronous requests hand out a token with the event arguments and finish when its last copy is
 * released.
 */
#include "platform/xaml/printing/PrintDocument.h"

#include "platform/threading/TaskCompletionSource.h"
#include "platform/xaml/Guarded.h"

namespace platform::xaml::printing {

namespace {

// A token whose last copy going away completes `done`.
std::shared_ptr<void> PendingToken(const threading::TaskCompletionSource<void>& done)
{
    // The char merely gives the pointer something to own; the work is in the deleter, which
    // completes the task.
    return std::shared_ptr<void>(new char(0), [done](void* p) {
        delete static_cast<char*>(p);
        done.TrySetResult();
    });
}

} // namespace

void PrintDocument::SetPreviewPageCount(int count, PreviewPageCountType) { _previewCount = std::max(0, count); }

void PrintDocument::SetPreviewPage(int pageNumber, UIElementPtr page) { _previews[pageNumber] = std::move(page); }

UIElementPtr PrintDocument::PreviewPage(int pageNumber) const
{
    const auto it = _previews.find(pageNumber);
    return it == _previews.end() ? nullptr : it->second;
}

void PrintDocument::InvalidatePreview()
{
    Guarded("PreviewInvalidated", [this] { PreviewInvalidated.Raise(); });
}

void PrintDocument::AddPage(UIElementPtr page)
{
    // Null pages are dropped, so Pages() holds real elements only.
    if (page)
        _pages.push_back(std::move(page));
}

void PrintDocument::AddPagesComplete() { _pagesComplete = true; }

void PrintDocument::RequestPaginate(const graphics::printing::PrintTaskOptionsPtr& options)
{
    // Old previews go before the event is raised, so pages a handler sets during Paginate survive.
    _previews.clear();
    PaginateEventArgs args{options, 1};
    Paginate.Raise(InspectablePtr(shared_from_this()), args);
}

QCoro::Task<void> PrintDocument::RequestPreviewPageAsync(int pageNumber)
{
    auto self = shared_from_this();
    threading::TaskCompletionSource<void> done;
    {
        // The block ends before the wait on purpose: arguments left in the coroutine would hold
        // the token and the wait would never finish. Without handlers it finishes at once.
        GetPreviewPageEventArgs args{pageNumber, PendingToken(done)};
        GetPreviewPage.Raise(InspectablePtr(self), args);
    }
    co_await done.Task();
}

QCoro::Task<void> PrintDocument::RequestPagesAsync(const graphics::printing::PrintTaskOptionsPtr& options)
{
    auto self = shared_from_this();
    _pages.clear();
    _pagesComplete = false;
    threading::TaskCompletionSource<void> done;
    {
        AddPagesEventArgs args{options, PendingToken(done)};
        AddPages.Raise(InspectablePtr(self), args);
    }
    // Finishing means the handlers let go of their arguments, not that AddPagesComplete was
    // called; ArePagesComplete() tells that.
    co_await done.Task();
}

} // namespace platform::xaml::printing
