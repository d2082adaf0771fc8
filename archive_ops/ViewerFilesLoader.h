#pragma once
// Extracts entries of the open archive to temporary files for the file viewer: one extraction at
// a time, in the order they were asked for, on a worker thread of its own (not a pool thread: it
// blocks while an extraction runs, and the extraction needs the pool). The viewer drops every
// pending and running request when the user moves on, and has the temporary files deleted when
// it closes.
//
// Requests, cancellations and clean-ups may come from any thread (the UI thread in practice).
// One lock guards the queue, the worker flag, the running job, the token source and the list of
// extracted items; no item code and no completion runs under it.
#include "archive_ops/IArchiveFileItem.h"
#include "platform/storage/StorageFile.h"
#include "platform/threading/CancellationToken.h"
#include "platform/threading/TaskCompletionSource.h"

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>
#include <qcoro/qcorotask.h>

namespace archive_ops {

class ViewerFilesLoader : public std::enable_shared_from_this<ViewerFilesLoader> {
    struct Token {};

public:
    explicit ViewerFilesLoader(Token) {}
    ViewerFilesLoader(const ViewerFilesLoader&) = delete;
    ViewerFilesLoader& operator=(const ViewerFilesLoader&) = delete;

    // The loader of the process, made on first use.
    static std::shared_ptr<ViewerFilesLoader> Instance();
    // A loader of its own (the application uses Instance; tests make their own).
    static std::shared_ptr<ViewerFilesLoader> Create();

    // Queues the extraction of `item` and completes when it has run: with the item's file (or
    // none), with its failure, or with OperationCanceledException when CancelAllOperations or
    // Cleanup dropped the request before it started.
    QCoro::Task<platform::storage::StorageFilePtr> LoadFileAsync(IArchiveFileItemPtr item);

    // Drops every queued request (its caller ends with OperationCanceledException) and cancels
    // the running extraction through its token (its caller gets the item's answer, none for a
    // stopped extraction). The next request runs with a fresh token. Items already extracted
    // stay listed for Cleanup.
    void CancelAllOperations();

    // Cancels everything, waits for the extraction that was running (it still may have written a
    // file), then removes the temporary file of every extracted item, in the order they were
    // extracted. A failed removal ends Cleanup with that failure; that item and those not yet
    // visited stay listed for the next Cleanup. The loader stays usable.
    QCoro::Task<void> Cleanup();

private:
    struct Job {
        IArchiveFileItemPtr item;
        platform::threading::TaskCompletionSource<platform::storage::StorageFilePtr> source;
        // Completed once the job has finished with its item (whatever its request's outcome).
        platform::threading::TaskCompletionSource<void> finished;
    };
    using JobPtr = std::shared_ptr<Job>;

    void EnqueueItem(IArchiveFileItemPtr item,
                     platform::threading::TaskCompletionSource<platform::storage::StorageFilePtr> source);
    void ProcessQueue();
    void RunWorker();
    QCoro::Task<void> RunJob(JobPtr job, std::optional<platform::threading::CancellationToken> token);

    std::mutex _syncObject;
    std::deque<JobPtr> _queue;
    bool _inProcess = false;
    JobPtr _running;
    std::vector<IArchiveFileItemPtr> _tempFiles;
    std::optional<platform::threading::CancellationTokenSource> _cancellationTokenSource;
};

} // namespace archive_ops
