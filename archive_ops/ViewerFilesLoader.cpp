#include "archive_ops/ViewerFilesLoader.h"

#include "platform/foundation/Error.h"
#include "platform/threading/BlockingWait.h"

#include <algorithm>
#include <exception>
#include <thread>
#include <utility>

namespace archive_ops {

using platform::storage::StorageFilePtr;
using platform::threading::CancellationToken;
using platform::threading::CancellationTokenSource;
using platform::threading::TaskCompletionSource;

std::shared_ptr<ViewerFilesLoader> ViewerFilesLoader::Instance()
{
    static const std::shared_ptr<ViewerFilesLoader> instance = Create();
    return instance;
}

std::shared_ptr<ViewerFilesLoader> ViewerFilesLoader::Create()
{
    return std::make_shared<ViewerFilesLoader>(Token{});
}

QCoro::Task<StorageFilePtr> ViewerFilesLoader::LoadFileAsync(IArchiveFileItemPtr item)
{
    if (!item)
        throw platform::ArgumentNullException(QStringLiteral("item"));
    TaskCompletionSource<StorageFilePtr> source;
    EnqueueItem(std::move(item), source);
    co_return co_await source.Task();
}

void ViewerFilesLoader::EnqueueItem(IArchiveFileItemPtr item, TaskCompletionSource<StorageFilePtr> source)
{
    auto job = std::make_shared<Job>();
    job->item = std::move(item);
    job->source = std::move(source);
    {
        std::lock_guard lock(_syncObject);
        if (!_cancellationTokenSource)
            _cancellationTokenSource.emplace();
        _queue.push_back(std::move(job));
    }
    ProcessQueue();
}

void ViewerFilesLoader::ProcessQueue()
{
    {
        std::lock_guard lock(_syncObject);
        if (_inProcess)
            return;
        _inProcess = true;
    }
    try {
        // A thread of its own, never one of the pool: the worker blocks while an extraction runs,
        // and that extraction needs the pool (with one pool thread it would wait for itself).
        std::thread([self = shared_from_this()] { self->RunWorker(); }).detach();
    } catch (...) {
        // The worker could not be started: end the queued requests rather than leave them waiting.
        std::deque<JobPtr> dropped;
        {
            std::lock_guard lock(_syncObject);
            _inProcess = false;
            dropped.swap(_queue);
        }
        for (auto& job : dropped) {
            job->source.TrySetException(std::current_exception());
            job->finished.TrySetResult();
        }
    }
}

void ViewerFilesLoader::RunWorker()
{
    for (;;) {
        JobPtr job;
        std::optional<CancellationToken> token;
        {
            std::lock_guard lock(_syncObject);
            if (_queue.empty()) {
                _inProcess = false;
                return;
            }
            job = std::move(_queue.front());
            _queue.pop_front();
            // Taken together with the job: a cancel from now on sees it as the running one.
            _running = job;
            if (_cancellationTokenSource)
                token = _cancellationTokenSource->Token();
        }
        try {
            platform::threading::BlockingWait(RunJob(job, std::move(token)));
        } catch (...) {
            job->source.TrySetException(std::current_exception());
        }
        {
            std::lock_guard lock(_syncObject);
            if (_running == job)
                _running.reset();
        }
        job->finished.TrySetResult();
    }
}

QCoro::Task<void> ViewerFilesLoader::RunJob(JobPtr job, std::optional<CancellationToken> token)
{
    if (!token || token->IsCancellationRequested()) {
        // A cancel came between taking the job and starting it (or the token source was already
        // forgotten): the request has ended, the entry is not extracted.
        job->source.TrySetCanceled();
        co_return;
    }
    try {
        StorageFilePtr file = co_await job->item->ExtractTempItemAsync(*token);
        {
            std::lock_guard lock(_syncObject);
            _tempFiles.push_back(job->item);
        }
        // Does nothing when a cancel has already ended the request; the item stays listed so
        // that Cleanup still removes what it extracted.
        job->source.TrySetResult(std::move(file));
    } catch (...) {
        job->source.TrySetException(std::current_exception());
    }
}

void ViewerFilesLoader::CancelAllOperations()
{
    std::deque<JobPtr> queued;
    std::optional<CancellationTokenSource> source;
    {
        std::lock_guard lock(_syncObject);
        queued.swap(_queue);
        source = std::move(_cancellationTokenSource);
        _cancellationTokenSource.reset();
    }
    // Outside the lock: resumed callers and cancellation callbacks may call back into the loader.
    // The queued requests end as cancelled; the running one is stopped through its token and
    // completes with whatever its item answers (none, for a stopped extraction).
    for (auto& job : queued) {
        job->source.TrySetCanceled();
        job->finished.TrySetResult();
    }
    if (source) {
        try {
            source->Cancel();
        } catch (...) {
            // A failing cancellation callback of an item must not disturb the loader.
        }
    }
}

QCoro::Task<void> ViewerFilesLoader::Cleanup()
{
    auto self = shared_from_this();
    CancelAllOperations();

    JobPtr running;
    {
        std::lock_guard lock(_syncObject);
        running = _running;
    }
    // The stopped extraction may still have written its file; it is listed once it returns.
    if (running)
        co_await running->finished.Task();

    std::vector<IArchiveFileItemPtr> items;
    {
        std::lock_guard lock(_syncObject);
        items = _tempFiles;
    }
    for (const auto& item : items) {
        if (item)
            co_await item->RemoveTempFileAsync();
        std::lock_guard lock(_syncObject);
        auto it = std::find(_tempFiles.begin(), _tempFiles.end(), item);
        if (it != _tempFiles.end())
            _tempFiles.erase(it);
    }
}

} // namespace archive_ops
