/*
 * Queues complete files by folder and writes them on worker threads. Submit adds a file to its
 * folder's queue and puts an idle folder on the ready list; a worker takes a folder from that
 * list, writes its files until none is left and drops the folder. One mutex guards the queues,
 * counters and failures and is released while a file is being written. Failures are kept with
 * their submission number until TakeFailures or Drain hands them over.
 */
#include "platform/storage/DeferredFileWriter.h"

#include "platform/foundation/Error.h"
#include "platform/storage/detail/FileSystemOps.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::storage {

// Caps are at least 1. hardware_concurrency() may answer 0, which the clamp turns into one thread;
// 16 cores give 8 threads. An explicit positive count is taken as it is, without the limit of 8.
DeferredFileWriter::DeferredFileWriter(int threads, size_t maxBytes, size_t maxFiles)
    : _maxBytes(std::max<size_t>(maxBytes, 1)), _maxFiles(std::max<size_t>(maxFiles, 1)),
      _threadCount(threads > 0 ? threads : std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 8)),
      _write(&DeferredFileWriter::WriteFile)
{
}

DeferredFileWriter::~DeferredFileWriter()
{
    {
        std::unique_lock lock(_mutex);
        // Everything queued is written first: what was handed over counts as done.
        Wait(lock, [&] { return _files == 0; });
        // Set under the mutex, so a worker cannot test the flag, miss the change and then sleep
        // through the notification.
        _stopping = true;
    }
    _ready.notify_all();
    for (auto& t : _threads)
        t.join();
}

void DeferredFileWriter::SetWriteFunction(WriteFunction write)
{
    std::lock_guard lock(_mutex);
    _write = write ? std::move(write) : WriteFunction(&DeferredFileWriter::WriteFile);
}

QString DeferredFileWriter::FolderOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash);
}

// Called with the mutex held, so two submitters cannot both find the list empty and start a set of
// threads.
void DeferredFileWriter::StartThreads()
{
    // Started with the first file, so an owner that never defers one costs no threads.
    if (!_threads.empty())
        return;
    _threads.reserve(static_cast<size_t>(_threadCount));
    for (int i = 0; i < _threadCount; ++i)
        _threads.emplace_back([this] { Work(); });
}

void DeferredFileWriter::Submit(File file)
{
    const size_t size = static_cast<size_t>(file.bytes.size());
    std::unique_lock lock(_mutex);
    StartThreads();
    // A file larger than the whole cap still goes, alone.
    Wait(lock, [&] { return _files == 0 || (_files < _maxFiles && _bytes + size <= _maxBytes); });
    // Counted before the file is queued and given back after it is written. With a cap of 100
    // bytes and 90 in flight, a 20-byte file waits until at most 80 remain.
    _bytes += size;
    ++_files;
    ++_waiting;
    _pending.insert(file.path);
    QString folderPath = FolderOf(file.path);
    Folder& folder = _folders[folderPath];
    // A folder is on the ready list only while it has files and no worker. If it is busy, its
    // worker finds the new file in its own loop; listing it again would let two workers write in
    // one folder.
    const bool wasIdle = folder.files.empty() && !folder.busy;
    folder.files.emplace_back(_submitted++, std::move(file));
    if (wasIdle)
        _readyFolders.push_back(std::move(folderPath));
    // A busy worker goes on to the next folder by itself; another one is woken only when the
    // files waiting are more than the busy ones get through soon.
    const bool wake = _idle > 0 && !_readyFolders.empty() && (_busy == 0 || _waiting >= FilesPerWorker * static_cast<size_t>(_busy));
    lock.unlock();
    // With two workers busy, another is woken once 2 * 16 = 32 files wait. Threads just started
    // are not counted as idle, but they look at the ready list before they sleep and so need no
    // wake-up.
    if (wake)
        _ready.notify_one();
}

template <typename Predicate>
void DeferredFileWriter::Wait(std::unique_lock<std::mutex>& lock, Predicate done)
{
    if (done())
        return;
    // Raised under the mutex, before the wait releases it, so a worker that finishes a file
    // afterwards sees the watcher and notifies. Without watchers, workers skip that notification.
    ++_watchers;
    // Whatever waits, every worker helps until it is done.
    _ready.notify_all();
    _changed.wait(lock, done);
    --_watchers;
}

bool DeferredFileWriter::IsPending(const QString& path) const
{
    std::lock_guard lock(_mutex);
    return _pending.count(path) > 0;
}

void DeferredFileWriter::WaitFor(const QString& path)
{
    std::unique_lock lock(_mutex);
    Wait(lock, [&] { return _pending.count(path) == 0; });
}

bool DeferredFileWriter::HasFailures() const
{
    std::lock_guard lock(_mutex);
    return !_failures.empty();
}

std::vector<DeferredFileWriter::Failure> DeferredFileWriter::TakeFailures()
{
    std::vector<std::pair<uint64_t, Failure>> taken;
    {
        std::lock_guard lock(_mutex);
        // The swap keeps the lock short; sorting happens outside it. Workers add failures in the
        // order they finish, and the submission number restores the order in which the files came.
        taken.swap(_failures);
    }
    std::sort(taken.begin(), taken.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Failure> result;
    result.reserve(taken.size());
    for (auto& [number, failure] : taken)
        result.push_back(std::move(failure));
    return result;
}

std::vector<DeferredFileWriter::Failure> DeferredFileWriter::Drain()
{
    {
        std::unique_lock lock(_mutex);
        Wait(lock, [&] { return _files == 0; });
    }
    return TakeFailures();
}

void DeferredFileWriter::Work()
{
    std::unique_lock lock(_mutex);
    for (;;) {
        // Ready folders are looked at before _stopping, so a worker does not leave while a folder
        // is still listed.
        if (_readyFolders.empty()) {
            if (_stopping)
                return;
            ++_idle;
            _ready.wait(lock, [&] { return _stopping || !_readyFolders.empty(); });
            --_idle;
            continue;
        }
        const QString folderPath = std::move(_readyFolders.front());
        _readyFolders.pop_front();
        // Stays valid while the mutex is released: unordered_map keeps references to its elements
        // when other folders are added, and this entry is erased only below, by this worker.
        Folder& folder = _folders[folderPath];
        folder.busy = true;
        ++_busy;
        // This folder's files, in order, until it has none; other workers take other folders.
        while (!folder.files.empty()) {
            auto [number, file] = std::move(folder.files.front());
            folder.files.pop_front();
            --_waiting;
            // Copied under the mutex, so SetWriteFunction can replace the member while this call
            // is running.
            const WriteFunction write = _write;
            lock.unlock();
            std::exception_ptr error;
            try {
                write(file);
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            _bytes -= static_cast<size_t>(file.bytes.size());
            --_files;
            // Erases a single entry through the iterator. Erasing by key would drop every entry of
            // that path, and WaitFor would return while another file of the same path was still
            // queued.
            _pending.erase(_pending.find(file.path));
            if (error)
                _failures.emplace_back(number, Failure{std::move(file), error}); // with its bytes, to try again
            if (_watchers > 0)
                _changed.notify_all();
        }
        --_busy;
        // The lock is held from the last empty check to here, so no file can slip into the folder
        // before it is erased.
        _folders.erase(folderPath);
    }
}

uint32_t DeferredFileWriter::ProcessUmask()
{
    // Read from /proc: umask() itself would change the mask for every thread while it looks.
    static const uint32_t mask = [] {
        QFile status(QStringLiteral("/proc/self/status"));
        if (status.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : status.readAll().split('\n')) {
                if (line.startsWith("Umask:")) {
                    bool ok = false;
                    // The field is octal: "0022" becomes 18, which is 022. If the file cannot be
                    // read or parsed, 022 is assumed.
                    const uint32_t value = line.mid(6).trimmed().toUInt(&ok, 8);
                    if (ok)
                        return value & 0777u;
                }
            }
        }
        return 022u;
    }();
    return mask;
}

namespace {

// Makes the missing folders above `path` (an existing one, or a link to one, is fine).
void MakeParents(const QString& path)
{
    const QString parent = detail::ParentOf(path);
    if (parent.isEmpty() || QDir().mkpath(parent))
        return;
    ThrowErrno(errno ? errno : EACCES, parent);
}

} // namespace

void DeferredFileWriter::WriteFile(const File& file)
{
    const QByteArray native = detail::Native(file.path);
    constexpr int flags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW;
    // The mode is given at creation; fchmod is needed only for bits the process's mask takes away.
    const mode_t createMode = file.mode ? static_cast<mode_t>(*file.mode & 0777u) : 0666;
    // With mask 022, creation can grant 0755: mode 0755 needs no fchmod, 0775 does for bit 020,
    // and 04755 does because 04000 is outside 0777.
    const bool chmodNeeded = file.mode && (*file.mode & ~(0777u & ~ProcessUmask())) != 0;
    int fd = ::open(native.constData(), flags, createMode);
    // Folders are made only after the open reports one missing, so a file in an existing folder
    // costs no extra check.
    if (fd < 0 && errno == ENOENT) {
        MakeParents(file.path);
        fd = ::open(native.constData(), flags, createMode);
    }
    // Thrown outside the try block: after EEXIST the file at this path belongs to someone else,
    // and the cleanup below would delete it.
    if (fd < 0)
        ThrowErrno(errno, file.path);
    try {
        detail::WriteAll(fd, file.bytes.constData(), static_cast<size_t>(file.bytes.size()), file.path);
        if (chmodNeeded && ::fchmod(fd, static_cast<mode_t>(*file.mode)) != 0)
            ThrowErrno(errno, file.path);
        if (file.mtimeMs) {
            struct timespec times[2];
            times[0].tv_sec = 0;
            times[0].tv_nsec = UTIME_OMIT;
            times[1].tv_sec = static_cast<time_t>(*file.mtimeMs / 1000);
            times[1].tv_nsec = static_cast<long>(*file.mtimeMs % 1000) * 1000000;
            // Division truncates toward zero, but tv_nsec must not be negative. For -1500 ms the
            // parts are -1 s and -500000000 ns, corrected to -2 s and 500000000 ns.
            if (*file.mtimeMs % 1000 < 0) {
                times[1].tv_sec -= 1;
                times[1].tv_nsec += 1000000000;
            }
            if (::futimens(fd, times) != 0)
                ThrowErrno(errno, file.path);
        }
        if (::close(fd) != 0) {
            // Linux gives the descriptor up even when close fails, so the handler must not close a
            // number another thread may already have reused.
            fd = -1;
            ThrowErrno(errno, file.path);
        }
    } catch (...) {
        if (fd >= 0)
            ::close(fd);
        ::unlink(native.constData());
        throw;
    }
}

} // namespace platform::storage
