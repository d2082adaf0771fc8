#pragma once
// The view model of the search results page: the files whose names match a query (`*` and `?` as
// wildcards, case folded, anywhere in the name) in the folder the archive page shows and in every
// folder below it, as file items in the workspace's common commands (extract, extract all, copy,
// share, open, view).
//
// The walk over the entry tree runs on worker threads, a folder at a time each, over the names as
// the engine stores them; what it finds streams into Results in batches on the UI thread, so the
// first results show while a 200 000-entry archive is still being searched and the page stays
// responsive. A result becomes its item the first time it is read (the grid reads the rows it
// shows), so a search that finds 100 000 files makes no 100 000 items. A new search (or the end
// of the view model) abandons the walk before: none of its results reach the new list.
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

// The results as the grid reads them: the files found, each made into its item (image, video,
// music, document or plain file) the first time it is read, and the same item from then on.
// Files are added in batches: into an empty list as one Reset, else as an insertion per file
// (which a grid that shows other rows takes without work). UI thread only.
class SearchResults : public platform::xaml::interop::IObservableVector {
public:
    explicit SearchResults(archive_ops::ArchiveModelPtr model = nullptr) : _model(std::move(model)) {}

    uint32_t Size() const override { return uint32_t(_files.size()); }
    QVariant GetAt(uint32_t index) const override;
    // Only items made so far can be held by anyone: the rest are not looked at (nor made).
    bool IndexOf(const QVariant& item, uint32_t& index) const override;
    void SetAt(uint32_t index, const QVariant& item) override;
    void InsertAt(uint32_t index, const QVariant& item) override;
    void RemoveAt(uint32_t index) override;
    void Clear() override;
    void ReplaceAll(const std::vector<QVariant>& items) override;

    // The item of the file at `index` (made now when it was not read before).
    const DataItemPtr& ItemAt(size_t index) const;
    const std::vector<vestrel::IArchiveFilePtr>& Files() const { return _files; }
    // Adds found files at the end, reported as said above.
    void AppendFiles(std::vector<vestrel::IArchiveFilePtr>::iterator first, std::vector<vestrel::IArchiveFilePtr>::iterator last);
    // Empties the list for a search through `model` (reported when it held anything).
    void Restart(archive_ops::ArchiveModelPtr model);

private:
    archive_ops::ArchiveModelPtr _model;
    std::vector<vestrel::IArchiveFilePtr> _files;
    // _items[i] is the item of _files[i], none until first read.
    mutable std::vector<DataItemPtr> _items;
    friend class SearchViewModel;
};

class SearchViewModel : public BaseArchiveViewModel {
public:
    SearchViewModel();
    ~SearchViewModel() override;

    void OnNavigatedTo(const QVariant& parameter, bool back) override;
    void OnNavigatedFrom() override {}

    // The results as bound lists see them, and as items, in the order found (ResultList makes the
    // item of every result).
    const std::shared_ptr<SearchResults>& Results() const { return _results; }
    const std::vector<DataItemPtr>& ResultList() const;
    size_t ResultCount() const;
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

    bool IsExtractAllEnabled() const override { return ResultCount() > 0; }
    std::vector<vestrel::IArchiveItemPtr> GetAllItems() const override;
    bool AreAllItemsSelected() const override { return SelectedItems().size() == ResultCount(); }
    void ViewFile(const DataItemPtr& item) override;

    QVariant GetPropertyValue(const QString& name) const override;

private:
    struct Run;
    // Moves a turn's share of what the walk found into Results; true when more are waiting.
    bool TakeFound(const std::shared_ptr<Run>& run);

    std::shared_ptr<SearchResults> _results;
    QString _queryText;
    std::shared_ptr<Run> _run;
};

} // namespace workspace
