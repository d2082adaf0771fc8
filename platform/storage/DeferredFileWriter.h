#pragma once
// Writes whole small files on a few worker threads while the caller goes on with the next ones.
//
// An extraction of many small files spends most of its time in the kernel (creating the file,
// writing, setting its mode and time, closing), one file after the other. Here each file arrives
// complete in memory and is written by a worker: every file is created new (never replacing
// anything, links not followed), written, given its mode and time, and closed; a file that fails
// part way is removed again. Files of one folder are written by one worker at a time in the
// order they came (creating files side by side in one folder only contends for its lock), the
// folders in parallel.
//
// Submit blocks while the bytes or files queued are over their caps, so the memory in flight
// stays bounded. Drain waits until everything submitted is on disk (or failed) and answers the
// failures; the destructor finishes whatever is queued, so no file is ever left half-written.
#include <QByteArray>
#include <QHashFunctions>
#include <QString>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace platform::storage {

class DeferredFileWriter {
public:
    struct File {
        QString path;    // native, absolute; must not exist yet
        QByteArray bytes;
        std::optional<uint32_t> mode;   // permission bits given with fchmod; none: as created
        std::optional<int64_t> mtimeMs; // modification time, ms since the epoch
        uint64_t tag = 0;               // the submitter's own reference, handed back with a failure
    };
    struct Failure {
        File file;
        std::exception_ptr error; // a PlatformError as the synchronous write would throw
    };
    // Writes one file; throws on failure. The default is WriteFile.
    using WriteFunction = std::function<void(const File&)>;

    static constexpr size_t DefaultMaxBytes = 128u << 20;
    static constexpr size_t DefaultMaxFiles = 1u << 16;
    // Files queued per busy worker before another one is woken: waking a thread for every small
    // file costs more than writing it.
    static constexpr size_t FilesPerWorker = 16;

    // `threads` 0: one per core, at most 8.
    explicit DeferredFileWriter(int threads = 0, size_t maxBytes = DefaultMaxBytes, size_t maxFiles = DefaultMaxFiles);
    ~DeferredFileWriter();
    DeferredFileWriter(const DeferredFileWriter&) = delete;
    DeferredFileWriter& operator=(const DeferredFileWriter&) = delete;

    // Replaces how one file is written (tests inject failures through it). Set before Submit.
    void SetWriteFunction(WriteFunction write);

    // Queues a file; blocks while the queue is full.
    void Submit(File file);
    // True while a file of this path is queued or being written.
    bool IsPending(const QString& path) const;
    // Waits until the file of this path (if pending) is written or failed.
    void WaitFor(const QString& path);
    // True when a file failed since the last Drain or TakeFailures.
    bool HasFailures() const;
    // The failures so far, without waiting for the rest.
    std::vector<Failure> TakeFailures();
    // Waits until every submitted file is written or failed; answers the failures since the last
    // call, in the order the files were submitted.
    std::vector<Failure> Drain();

    // Creates `file.path` new (O_EXCL, no link followed; missing parent folders are made), writes
    // its bytes, applies mode and time, closes. On failure the file is removed and the error
    // thrown as a PlatformError.
    static void WriteFile(const File& file);
    // The process's file-creation mask, read once without changing it.
    static uint32_t ProcessUmask();

private:
    struct Folder {
        std::deque<std::pair<uint64_t, File>> files; // with the submission number
        bool busy = false;
    };
    void Work();
    void StartThreads();
    // Waits on _changed until `done`, with every worker awake meanwhile.
    template <typename Predicate>
    void Wait(std::unique_lock<std::mutex>& lock, Predicate done);
    static QString FolderOf(const QString& path);

    mutable std::mutex _mutex;
    std::condition_variable _ready;   // a folder has files and no worker
    std::condition_variable _changed; // a file was done, or room was made
    std::unordered_map<QString, Folder> _folders;
    std::deque<QString> _readyFolders;
    std::unordered_multiset<QString> _pending;
    std::vector<std::pair<uint64_t, Failure>> _failures; // with the submission number
    uint64_t _submitted = 0;
    size_t _bytes = 0;
    size_t _files = 0;    // queued or being written
    size_t _waiting = 0;  // files queued that no worker took yet
    int _busy = 0;        // workers writing
    int _idle = 0;        // workers waiting for a folder
    int _watchers = 0;    // threads waiting on _changed
    size_t _maxBytes;
    size_t _maxFiles;
    int _threadCount;
    bool _stopping = false;
    WriteFunction _write;
    std::vector<std::thread> _threads;
};

} // namespace platform::storage
