#include "workspace/SearchViewModel.h"

#include "platform/threading/CoreDispatcher.h"
#include "platform/threading/ThreadPool.h"
#include "shell/App.h"

#include <QThread>
#include <condition_variable>
#include <thread>
#include <atomic>
#include <mutex>
#include <utility>

namespace workspace {

using platform::Box;
using platform::threading::CoreDispatcher;
using platform::threading::CoreDispatcherPriority;

namespace {

// Items made and shown per turn of the UI thread: small enough for a turn to stay short.
constexpr size_t ItemsPerTurn = 2000;
// The names one thread matches at a time; what a block found is handed over as one batch.
constexpr size_t FilesPerBlock = 4096;

} // namespace

// One search: what the worker found and the UI thread has not shown yet.
struct SearchViewModel::Run {
    std::mutex mutex;
    std::vector<vestrel::IArchiveFilePtr> found; // filled by the worker, under `mutex`
    bool takePosted = false;                     // a turn that takes them is queued, under `mutex`
    std::atomic<bool> abandoned{false};
    archive_ops::ArchiveModelPtr model;
    // The UI thread's own: taken over from `found`, shown up to `next`.
    std::vector<vestrel::IArchiveFilePtr> taken;
    size_t next = 0;
};

SearchViewModel::SearchViewModel() : _resultsSource(std::make_shared<platform::xaml::interop::ObservableCollection>()) {}

SearchViewModel::~SearchViewModel()
{
    if (_run)
        _run->abandoned = true;
}

void SearchViewModel::OnNavigatedTo(const QVariant&, bool)
{
    IsSelectionOn(false);
}

std::vector<vestrel::IArchiveFilePtr> SearchViewModel::FilesBelow(const vestrel::IArchiveFolderPtr& folder)
{
    std::vector<vestrel::IArchiveFilePtr> files;
    if (!folder)
        return files;
    std::vector<vestrel::IArchiveFolderPtr> stack{folder};
    while (!stack.empty()) {
        const vestrel::IArchiveFolderPtr current = std::move(stack.back());
        stack.pop_back();
        for (auto& file : current->Files())
            files.push_back(std::move(file));
        // Pushed last to first, so the first subfolder is walked next.
        auto folders = current->Folders();
        for (auto it = folders.rbegin(); it != folders.rend(); ++it)
            stack.push_back(std::move(*it));
    }
    return files;
}

void SearchViewModel::RecursiveSearch(const vestrel::IArchiveFolderPtr& folder, const WildcardPattern& pattern,
                                      const std::function<bool(std::vector<vestrel::IArchiveFilePtr>&&)>& found,
                                      const std::atomic<bool>* stop)
{
    const std::vector<vestrel::IArchiveFilePtr> files = FilesBelow(folder);
    const size_t blocks = (files.size() + FilesPerBlock - 1) / FilesPerBlock;
    if (blocks == 0)
        return;
    // Each block's matches, filled by whichever thread took the block.
    struct Block {
        std::vector<uint32_t> matches;
        bool done = false;
    };
    std::vector<Block> results(blocks);
    std::mutex mutex;
    std::condition_variable ready;
    std::atomic<size_t> nextBlock{0};
    std::atomic<bool> quit{false};
    const auto stopped = [&] { return quit.load() || (stop && stop->load()); };
    // Matches one block and marks it done.
    const auto matchBlock = [&](size_t b, std::vector<char32_t>& buffer) {
        std::vector<uint32_t> matches;
        const size_t end = std::min(files.size(), (b + 1) * FilesPerBlock);
        for (size_t i = b * FilesPerBlock; i < end; ++i)
            if (pattern.Matches(files[i]->Name(), buffer))
                matches.push_back(uint32_t(i));
        std::lock_guard lock(mutex);
        results[b].matches = std::move(matches);
        results[b].done = true;
        ready.notify_all();
    };
    const auto work = [&] {
        std::vector<char32_t> buffer;
        for (size_t b; !stopped() && (b = nextBlock.fetch_add(1)) < blocks;)
            matchBlock(b, buffer);
    };
    const int helpers = int(std::min<size_t>(blocks, size_t(std::max(1, std::min(QThread::idealThreadCount(), 8))))) - 1;
    // Joined when they go, also on the way out of a failure.
    std::vector<std::jthread> threads;
    for (int i = 0; i < helpers; ++i)
        threads.emplace_back(work);
    // This thread hands the blocks over in order, and matches blocks itself while the one due
    // next is not done yet. A block that is not done has been taken, so the wait ends.
    std::vector<char32_t> buffer;
    for (size_t b = 0; b < blocks && !stopped(); ++b) {
        for (;;) {
            {
                std::lock_guard lock(mutex);
                if (results[b].done)
                    break;
            }
            const size_t mine = nextBlock.fetch_add(1);
            if (mine >= blocks)
                break;
            matchBlock(mine, buffer);
        }
        std::unique_lock lock(mutex);
        ready.wait(lock, [&] { return results[b].done; });
        std::vector<uint32_t> matches = std::move(results[b].matches);
        lock.unlock();
        if (matches.empty())
            continue;
        std::vector<vestrel::IArchiveFilePtr> batch;
        batch.reserve(matches.size());
        for (uint32_t i : matches)
            batch.push_back(files[i]);
        if (!found(std::move(batch)))
            quit = true;
    }
    quit = true;
    for (auto& t : threads)
        t.join();
}

QCoro::Task<std::vector<vestrel::IArchiveFilePtr>> SearchViewModel::SearchAsync(vestrel::IArchiveFolderPtr folder, QString query)
{
    auto walking = platform::threading::ThreadPool::RunAsync([folder, query] {
        std::vector<vestrel::IArchiveFilePtr> list;
        RecursiveSearch(folder, WildcardPattern(query), [&list](std::vector<vestrel::IArchiveFilePtr>&& batch) {
            list.insert(list.end(), std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));
            return true;
        });
        return list;
    });
    co_return co_await std::move(walking);
}

bool SearchViewModel::TakeFound(const std::shared_ptr<Run>& run, size_t limit)
{
    {
        std::lock_guard lock(run->mutex);
        run->taken.insert(run->taken.end(), std::make_move_iterator(run->found.begin()), std::make_move_iterator(run->found.end()));
        run->found.clear();
    }
    if (run == _run) {
        const size_t end = std::min(run->taken.size(), run->next + limit);
        for (; run->next < end; ++run->next) {
            auto item = MakeFileItem(run->taken[run->next], run->model);
            run->taken[run->next].reset();
            if (!item)
                continue;
            _results.push_back(item);
            _resultsSource->Append(Box(std::static_pointer_cast<DataItem>(item)));
        }
    } else {
        run->next = run->taken.size();
    }
    if (run->next < run->taken.size())
        return true;
    run->taken.clear();
    run->next = 0;
    std::lock_guard lock(run->mutex);
    if (!run->found.empty())
        return true;
    run->takePosted = false;
    return false;
}

QCoro::Task<void> SearchViewModel::Search(std::optional<QString> query)
{
    if (_run)
        _run->abandoned = true;
    _run.reset();
    _results.clear();
    _resultsSource->Clear();
    SelectedItems({});
    // The query shows while the results come in.
    QueryText(QChar(0x201C) + query.value_or(QString()) + QChar(0x201D));
    auto* app = App();
    Model(app ? app->ArchiveModel() : nullptr);
    const vestrel::IArchiveFolderPtr folder = app ? app->CurrentArchiveFolder() : nullptr;
    if (query && _model && folder) {
        auto run = std::make_shared<Run>();
        run->model = _model;
        _run = run;
        auto dispatcher = CoreDispatcher::Main();
        std::weak_ptr<SearchViewModel> weak = Self<SearchViewModel>();
        // A queued turn of the UI thread takes a share of the results, and queues the next while
        // more are waiting.
        auto post = std::make_shared<std::function<void()>>();
        *post = [dispatcher, weak, run, weakPost = std::weak_ptr(post)] {
            dispatcher->Post(CoreDispatcherPriority::Normal, [weak, run, weakPost] {
                auto self = weak.lock();
                if (self && self->TakeFound(run, ItemsPerTurn))
                    if (auto again = weakPost.lock())
                        (*again)();
            });
        };
        auto walking = platform::threading::ThreadPool::RunAsync([run, folder, pattern = WildcardPattern(*query), post] {
            RecursiveSearch(
                folder, pattern,
                [&](std::vector<vestrel::IArchiveFilePtr>&& batch) {
                    bool queue = false;
                    {
                        std::lock_guard lock(run->mutex);
                        run->found.insert(run->found.end(), std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));
                        queue = !std::exchange(run->takePosted, true);
                    }
                    if (queue)
                        (*post)();
                    return !run->abandoned;
                },
                &run->abandoned);
        });
        try {
            co_await std::move(walking);
        } catch (...) {
            run->abandoned = true;
            throw;
        }
        // The rest, a share per turn; the queued turns may take some of it first.
        while (run == _run && TakeFound(run, ItemsPerTurn)) {
            auto turn = dispatcher->RunAsync(CoreDispatcherPriority::Normal, [] {});
            co_await std::move(turn);
        }
        if (run != _run)
            co_return; // a newer search replaced this one meanwhile
        _run.reset();
    }
    OnPropertyChanged(QStringLiteral("IsExtractAllEnabled"));
}

std::vector<vestrel::IArchiveItemPtr> SearchViewModel::GetAllItems() const
{
    std::vector<vestrel::IArchiveItemPtr> entries;
    entries.reserve(_results.size());
    for (const auto& item : _results)
        entries.push_back(item->ArchiveEntry());
    return entries;
}

void SearchViewModel::ViewFile(const DataItemPtr& item)
{
    ShowInViewer(item, _results);
}

QVariant SearchViewModel::GetPropertyValue(const QString& name) const
{
    if (name == QLatin1String("Results"))
        return Box(_resultsSource);
    if (name == QLatin1String("QueryText"))
        return _queryText;
    return BaseArchiveViewModel::GetPropertyValue(name);
}

} // namespace workspace
