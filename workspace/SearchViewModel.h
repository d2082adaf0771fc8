#pragma once
// The view model of the search results page: the files whose names match a query (`*` and `?` as
// wildcards, case folded, anywhere in the name) in the folder the archive page shows and in every
// folder below it, as file items in the workspace's common commands (extract, extract all, copy,
// share, open, view).
//
// The walk over the entry tree runs on a worker thread; what it finds streams into Results in
// batches on the UI thread, so the first results show while a 200 000-entry archive is still being
// searched and the page stays responsive. A new search (or the end of the view model) abandons
// the walk before: none of its results reach the new list.
#include "platform/xaml/interop/ObservableCollection.h"
#include "workspace/BaseArchiveViewModel.h"
#include "workspace/WildcardPattern.h"

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace workspace {

class SearchViewModel : public BaseArchiveViewModel {
public:
    SearchViewModel();
    ~SearchViewModel() override;

    void OnNavigatedTo(const QVariant& parameter, bool back) override;
    void OnNavigatedFrom() override {}

    // The results as bound lists see them, and as items, in the order found.
    const platform::xaml::interop::ObservableCollectionPtr& Results() const { return _resultsSource; }
    const std::vector<DataItemPtr>& ResultList() const { return _results; }
    // The query as shown, between typographic quotes.
    const QString& QueryText() const { return _queryText; }
    void QueryText(const QString& value) { SetProperty(_queryText, value, QStringLiteral("QueryText")); }

    // Searches the application's current archive folder and below. Without a query (none at all,
    // as from a navigation that carried no text) nothing is searched and the results stay empty;
    // an empty query matches every file. Failures reach the caller.
    QCoro::Task<void> Search(std::optional<QString> query);

    // The matching files below `folder` on a worker thread, in the order RecursiveSearch finds them.
    static QCoro::Task<std::vector<vestrel::IArchiveFilePtr>> SearchAsync(vestrel::IArchiveFolderPtr folder, QString query);
    // The files of `folder` and of the folders below it in walk order: the files of a folder first,
    // then each subfolder in the engine's order, depth first (folders themselves never). The walk
    // keeps its own stack, so no depth of nested folders exhausts the thread's.
    static std::vector<vestrel::IArchiveFilePtr> FilesBelow(const vestrel::IArchiveFolderPtr& folder);
    // Hands the files below `folder` whose names match `pattern` to `found`, in walk order, a
    // batch at a time. The names are matched on several threads in blocks; the batches still
    // come in order, on the calling thread. It stops when `found` answers false or `stop` is set.
    static void RecursiveSearch(const vestrel::IArchiveFolderPtr& folder, const WildcardPattern& pattern,
                                const std::function<bool(std::vector<vestrel::IArchiveFilePtr>&&)>& found,
                                const std::atomic<bool>* stop = nullptr);

    bool IsExtractAllEnabled() const override { return !_results.empty(); }
    std::vector<vestrel::IArchiveItemPtr> GetAllItems() const override;
    bool AreAllItemsSelected() const override { return SelectedItems().size() == _results.size(); }
    void ViewFile(const DataItemPtr& item) override;

    QVariant GetPropertyValue(const QString& name) const override;

private:
    struct Run;
    // Moves what the walk found into Results, `limit` items at most; true when more are waiting.
    bool TakeFound(const std::shared_ptr<Run>& run, size_t limit);

    std::vector<DataItemPtr> _results;
    platform::xaml::interop::ObservableCollectionPtr _resultsSource;
    QString _queryText;
    std::shared_ptr<Run> _run;
};

} // namespace workspace
