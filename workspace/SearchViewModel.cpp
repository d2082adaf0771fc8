#include "workspace/SearchViewModel.h"

#include "engine/EntryNames.h"
#include "platform/foundation/Error.h"
#include "platform/threading/CoreDispatcher.h"
#include "platform/threading/ThreadPool.h"
#include "shell/App.h"

#include <QElapsedTimer>
#include <QThread>
#include <QThreadPool>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <utility>

namespace workspace {

using platform::Box;
using platform::threading::CoreDispatcher;
using platform::threading::CoreDispatcherPriority;
using platform::xaml::interop::CollectionChange;
using platform::xaml::interop::VectorChangedEventArgs;

namespace {

// Results added per turn of the UI thread: the first share into the empty list, then shares of
// `ShareSize` while the turn is shorter than `TurnMs`, so a turn stays short while a grid follows
// every insertion (and takes all that is waiting when nothing follows).
constexpr size_t FirstShare = 2000;
constexpr size_t ShareSize = 500;
constexpr qint64 TurnMs = 4;
// The names matched per batch where a folder is not the engine's own.
constexpr size_t FilesPerBlock = 4096;

void CheckIndex(size_t index, size_t size)
{
    if (index >= size)
        throw platform::ArgumentOutOfRangeException(QStringLiteral("index"));
}

} // namespace

// ---- the results list ----

QVariant SearchResults::GetAt(uint32_t index) const
{
    return Box(ItemAt(index));
}

const DataItemPtr& SearchResults::ItemAt(size_t index) const
{
    CheckIndex(index, _files.size());
    DataItemPtr& item = _items[index];
    if (!item)
        item = MakeFileItem(_files[index], _model);
    return item;
}

bool SearchResults::IndexOf(const QVariant& value, uint32_t& index) const
{
    const auto wanted = platform::Unbox<DataItem>(value);
    if (!wanted)
        return false;
    for (size_t i = 0; i < _items.size(); ++i)
        if (_items[i] == wanted) {
            index = uint32_t(i);
            return true;
        }
    return false;
}

void SearchResults::SetAt(uint32_t index, const QVariant& value)
{
    CheckIndex(index, _files.size());
    auto item = platform::Unbox<DataItem>(value);
    _files[index] = item ? std::dynamic_pointer_cast<vestrel::IArchiveFile>(item->ArchiveEntry()) : nullptr;
    _items[index] = std::move(item);
    VectorChanged.Raise(this, VectorChangedEventArgs(CollectionChange::ItemChanged, index));
}

void SearchResults::InsertAt(uint32_t index, const QVariant& value)
{
    if (index > _files.size())
        throw platform::ArgumentOutOfRangeException(QStringLiteral("index"));
    auto item = platform::Unbox<DataItem>(value);
    _files.insert(_files.begin() + index, item ? std::dynamic_pointer_cast<vestrel::IArchiveFile>(item->ArchiveEntry()) : nullptr);
    _items.insert(_items.begin() + index, std::move(item));
    VectorChanged.Raise(this, VectorChangedEventArgs(CollectionChange::ItemInserted, index));
}

void SearchResults::RemoveAt(uint32_t index)
{
    CheckIndex(index, _files.size());
    _files.erase(_files.begin() + index);
    _items.erase(_items.begin() + index);
    VectorChanged.Raise(this, VectorChangedEventArgs(CollectionChange::ItemRemoved, index));
}

void SearchResults::Clear()
{
    _files.clear();
    _items.clear();
    VectorChanged.Raise(this, VectorChangedEventArgs(CollectionChange::Reset, 0));
}

void SearchResults::ReplaceAll(const std::vector<QVariant>& values)
{
    _files.clear();
    _items.clear();
    for (const QVariant& value : values) {
        auto item = platform::Unbox<DataItem>(value);
        _files.push_back(item ? std::dynamic_pointer_cast<vestrel::IArchiveFile>(item->ArchiveEntry()) : nullptr);
        _items.push_back(std::move(item));
    }
    VectorChanged.Raise(this, VectorChangedEventArgs(CollectionChange::Reset, 0));
}

void SearchResults::AppendFiles(std::vector<vestrel::IArchiveFilePtr>::iterator first, std::vector<vestrel::IArchiveFilePtr>::iterator last)
{
    if (first == last)
        return;
    const size_t from = _files.size();
    _files.insert(_files.end(), std::make_move_iterator(first), std::make_move_iterator(last));
    _items.resize(_files.size());
    if (!VectorChanged.HasHandlers())
        return;
    if (from == 0) {
        VectorChanged.Raise(this, VectorChangedEventArgs(CollectionChange::Reset, 0));
        return;
    }
    for (size_t i = from; i < _files.size(); ++i)
        VectorChanged.Raise(this, VectorChangedEventArgs(CollectionChange::ItemInserted, uint32_t(i)));
}

void SearchResults::Restart(archive_ops::ArchiveModelPtr model)
{
    _model = std::move(model);
    if (_files.empty())
        return;
    Clear();
}

// ---- the search ----

// One search: what the worker found and the UI thread has not shown yet.
struct SearchViewModel::Run {
    std::mutex mutex;
    std::vector<vestrel::IArchiveFilePtr> found; // filled by the worker, under `mutex`
    bool takePosted = false;                     // a turn that takes them is queued, under `mutex`
    std::atomic<bool> abandoned{false};
    // The UI thread's own: taken over from `found`, shown up to `next`.
    std::vector<vestrel::IArchiveFilePtr> taken;
    size_t next = 0;
};

SearchViewModel::SearchViewModel() : _results(std::make_shared<SearchResults>()) {}

SearchViewModel::~SearchViewModel()
{
    if (_run)
        _run->abandoned = true;
}

void SearchViewModel::OnNavigatedTo(const QVariant&, bool)
{
    IsSelectionOn(false);
}

const std::vector<DataItemPtr>& SearchViewModel::ResultList() const
{
    for (size_t i = 0; i < _results->_files.size(); ++i)
        _results->ItemAt(i);
    return _results->_items;
}

size_t SearchViewModel::ResultCount() const
{
    return _results->_files.size();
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

namespace {

// The walk over the engine's own tree: each folder is a task that lists the folder's files and
// subfolders, matches the names and makes a task of every subfolder. Up to 7 helpers from the
// global thread pool take the tasks (only free ones: a search never waits for a pool thread);
// the calling thread hands the matches over in walk order (a folder's files, then its
// subfolders' the same way, depth first), taking the task due next itself while nobody has, so
// the first results go out while the rest of the tree is still being read. Helpers leave when no
// task is left; the walk is shared with them and holds the tree, so a helper still on its way
// out when the walk returns (or one left behind by a stop) touches nothing that is gone.
class ParallelWalk : public std::enable_shared_from_this<ParallelWalk> {
public:
    ParallelWalk(vestrel::IArchiveFolderPtr root, const WildcardPattern& pattern) : _root(std::move(root)), _pattern(pattern) {}

    // False, with nothing found, when the root is not the engine's own folder. Stops early when
    // `stop` is set or `found` answers false.
    bool Run(const std::function<bool(std::vector<vestrel::IArchiveFilePtr>&&)>& found, const std::atomic<bool>* stop)
    {
        _stop = stop;
        Task* first = NewTask(_root.get());
        Take(first, _mine);
        if (_failure)
            std::rethrow_exception(_failure);
        if (!first->engine)
            return false;
        // Helpers only when the root shows there are folders to share.
        const int helpers = std::min(int(first->children.size()), std::max(1, std::min(QThread::idealThreadCount(), 8)) - 1);
        for (int i = 0; i < helpers; ++i)
            if (!QThreadPool::globalInstance()->tryStart([self = shared_from_this()] { self->Work(); }))
                break;
        std::vector<Task*> order{first};
        std::vector<vestrel::IArchiveFilePtr> batch;
        while (!order.empty() && !Stopped()) {
            Task* task = order.back();
            order.pop_back();
            Take(task, _mine);
            Wait(task);
            if (Stopped())
                break;
            order.insert(order.end(), task->children.rbegin(), task->children.rend());
            if (task->matches.empty())
                continue;
            batch.clear();
            batch.reserve(task->matches.size());
            for (const vestrel::IArchiveFile* file : task->matches)
                batch.push_back(vestrel::ShareFile(file));
            if (!found(std::move(batch)))
                break;
        }
        std::lock_guard lock(_mutex);
        _quit = true;
        _changed.notify_all();
        if (_failure)
            std::rethrow_exception(_failure);
        return true;
    }

private:
    // What one thread reuses from folder to folder.
    struct Buffers {
        std::vector<vestrel::FileNameView> files;
        std::vector<const vestrel::IArchiveFolder*> folders;
        std::vector<char32_t> folded;
    };
    struct Task {
        const vestrel::IArchiveFolder* folder = nullptr;
        std::atomic<bool> taken{false};
        bool done = false;   // under the walk's mutex
        bool engine = false; // the folder is the engine's own
        std::vector<const vestrel::IArchiveFile*> matches;
        std::vector<Task*> children;
    };

    bool Stopped() const
    {
        return _quitFlag.load(std::memory_order_relaxed) || (_stop && _stop->load(std::memory_order_relaxed));
    }

    // Under the mutex (or before any helper runs).
    Task* NewTask(const vestrel::IArchiveFolder* folder)
    {
        Task& task = _tasks.emplace_back();
        task.folder = folder;
        ++_pending;
        return &task;
    }

    // Runs `task` here unless another thread has taken it.
    void Take(Task* task, Buffers& buffers)
    {
        if (task->taken.exchange(true))
            return;
        try {
            Process(*task, buffers);
        } catch (...) {
            std::lock_guard lock(_mutex);
            if (!_failure)
                _failure = std::current_exception();
            _quit = true;
            _quitFlag = true;
            task->done = true;
            --_pending;
            _changed.notify_all();
        }
    }

    void Process(Task& task, Buffers& buffers)
    {
        auto& files = buffers.files;
        auto& folders = buffers.folders;
        files.clear();
        folders.clear();
        task.engine = vestrel::ListChildren(*task.folder, files, folders);
        for (size_t i = 0; i < files.size(); ++i) {
            // The names lie elsewhere in memory than the files: asked for a few names ahead.
            if (i + 8 < files.size())
                __builtin_prefetch(files[i + 8].name.Latin1().data());
            if (_pattern.Matches(files[i].name, buffers.folded))
                task.matches.push_back(files[i].file);
        }
        std::lock_guard lock(_mutex);
        for (const vestrel::IArchiveFolder* folder : folders)
            task.children.push_back(NewTask(folder));
        // Last to first on a stack: the first subfolder is taken next, as the walk wants it.
        _queue.insert(_queue.end(), task.children.rbegin(), task.children.rend());
        task.done = true;
        --_pending;
        _changed.notify_all();
    }

    // Until `task` is done; meanwhile this thread takes queued tasks itself.
    void Wait(Task* task)
    {
        std::unique_lock lock(_mutex);
        while (!task->done && !_quit) {
            if (Task* other = PopLocked()) {
                lock.unlock();
                Take(other, _mine);
                lock.lock();
                continue;
            }
            _changed.wait(lock);
        }
    }

    void Work()
    {
        Buffers buffers;
        std::unique_lock lock(_mutex);
        while (!_quit) {
            Task* task = PopLocked();
            if (!task) {
                if (_pending == 0)
                    break; // every folder is read
                _changed.wait(lock);
                continue;
            }
            lock.unlock();
            Take(task, buffers);
            lock.lock();
        }
    }

    // The next queued task nobody has taken, under the mutex.
    Task* PopLocked()
    {
        while (!_queue.empty()) {
            Task* task = _queue.back();
            _queue.pop_back();
            if (!task->taken.load())
                return task;
        }
        return nullptr;
    }

    const vestrel::IArchiveFolderPtr _root;
    const WildcardPattern _pattern;
    const std::atomic<bool>* _stop = nullptr; // the calling thread's only
    std::mutex _mutex;
    std::condition_variable _changed;
    std::deque<Task> _tasks; // under the mutex; tasks never move
    std::vector<Task*> _queue;
    size_t _pending = 0; // tasks made and not done
    bool _quit = false;
    std::atomic<bool> _quitFlag{false};
    std::exception_ptr _failure;
    Buffers _mine; // the calling thread's
};

} // namespace

void SearchViewModel::RecursiveSearch(const vestrel::IArchiveFolderPtr& folder, const WildcardPattern& pattern,
                                      const std::function<bool(std::vector<vestrel::IArchiveFilePtr>&&)>& found,
                                      const std::atomic<bool>* stop)
{
    if (!folder)
        return;
    // The engine's own folders lend their stored names.
    if (std::make_shared<ParallelWalk>(folder, pattern)->Run(found, stop))
        return;
    // Any other folder is walked through its interface, with its names made once.
    const std::vector<vestrel::IArchiveFilePtr> files = FilesBelow(folder);
    std::vector<char32_t> buffer;
    std::vector<vestrel::IArchiveFilePtr> batch;
    for (size_t i = 0; i < files.size() && !(stop && stop->load()); ++i) {
        if (pattern.Matches(files[i]->Name(), buffer))
            batch.push_back(files[i]);
        if ((batch.size() >= FilesPerBlock || i + 1 == files.size()) && !batch.empty() && !found(std::exchange(batch, {})))
            return;
    }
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

bool SearchViewModel::TakeFound(const std::shared_ptr<Run>& run)
{
    {
        std::lock_guard lock(run->mutex);
        run->taken.insert(run->taken.end(), std::make_move_iterator(run->found.begin()), std::make_move_iterator(run->found.end()));
        run->found.clear();
    }
    if (run == _run) {
        QElapsedTimer turn;
        turn.start();
        const bool first = _results->Size() == 0;
        do {
            const size_t end = std::min(run->taken.size(), run->next + (first ? FirstShare : ShareSize));
            _results->AppendFiles(run->taken.begin() + qsizetype(run->next), run->taken.begin() + qsizetype(end));
            run->next = end;
        } while (!first && run->next < run->taken.size() && turn.elapsed() < TurnMs);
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
    auto* app = App();
    Model(app ? app->ArchiveModel() : nullptr);
    _results->Restart(_model);
    SelectedItems({});
    // The query shows while the results come in.
    QueryText(QChar(0x201C) + query.value_or(QString()) + QChar(0x201D));
    const vestrel::IArchiveFolderPtr folder = app ? app->CurrentArchiveFolder() : nullptr;
    if (query && _model && folder) {
        auto run = std::make_shared<Run>();
        _run = run;
        auto dispatcher = CoreDispatcher::Main();
        std::weak_ptr<SearchViewModel> weak = Self<SearchViewModel>();
        // A queued turn of the UI thread takes a share of the results, and queues the next while
        // more are waiting.
        auto post = std::make_shared<std::function<void()>>();
        *post = [dispatcher, weak, run, weakPost = std::weak_ptr(post)] {
            dispatcher->Post(CoreDispatcherPriority::Normal, [weak, run, weakPost] {
                auto self = weak.lock();
                if (self && self->TakeFound(run))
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
        while (run == _run && TakeFound(run)) {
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
    const auto& files = _results->Files();
    return std::vector<vestrel::IArchiveItemPtr>(files.begin(), files.end());
}

void SearchViewModel::ViewFile(const DataItemPtr& item)
{
    ShowInViewer(item, ResultList());
}

QVariant SearchViewModel::GetPropertyValue(const QString& name) const
{
    if (name == QLatin1String("Results"))
        return Box(_results);
    if (name == QLatin1String("QueryText"))
        return _queryText;
    return BaseArchiveViewModel::GetPropertyValue(name);
}

} // namespace workspace
