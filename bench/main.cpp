// Benchmark harness: the engine against the peer tools on the archives of bench/generate.py.
// Prints one line per pair, "NAME ratio=X" with X = our median time over the peer's, followed by
// the medians and ranges of the runs.
//
//   calvane_bench [DATA_DIR] [--only NAME] [--runs N]
//
// Both sides run as whole processes, each run a fresh one (our side is this program started again
// with --child, doing one operation), the two alternating which goes first, so neither warms the
// cache for the other more than the runs before did.
#include "bench/RunSync.h"
#include "engine/Archive.h"
#include "engine/Delegates.h"
#include "engine/update/FileStream.h"
#include "platform/foundation/Error.h"
#include "platform/storage/DeferredFileWriter.h"
#include "platform/storage/InMemoryRandomAccessStream.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <tuple>
#include <fcntl.h>
#include <malloc.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using namespace vestrel;
using platform::storage::IRandomAccessStreamPtr;
using vestrel::update::FileStream;

using bench::RunSync;

namespace {


// Times archive operations by starting processes and comparing medians. main plays two roles:
// started with --child it performs one operation through RunChild, prints a small result and
// exits; otherwise it picks the pairs to run and starts itself and the peer tools as processes.
// Pair collects the times in two Series and Report prints their ratio, while BenchMemory reads
// figures from the child's output instead. In a child, OpenAndRead has to come before extracting,
// deleting or adding, because these work on the archive and root it returns; the handlers and
// delegates here answer the engine's callbacks without asking a user.
class OpenHandler final : public IOpenArchiveHandler {
public:
    explicit OpenHandler(QString path) : _path(std::move(path)) {}
    QString GetExtension() override { return QFileInfo(_path).suffix(); }
    QString GetFileName() override { return QFileInfo(_path).fileName(); }
    QString GetFileFullPath() override { return _path; }
    uint64_t GetFileLength() override { return static_cast<uint64_t>(QFileInfo(_path).size()); }
    DelegateResult GetPassword(QString&) override { return DelegateResult::DelegateResultCancel; }
    DelegateResult GetSubStream(const QString&, IRandomAccessStreamPtr&) override { return DelegateResult::DelegateResultCancel; }
    void OnOperationEnded(bool) override {}

private:
    QString _path;
};

// Does what the application's extraction does and what `bsdtar -xf` does: every file written,
// then given its stored permission bits and modification time; any entry error fails the run.
// As in the application, a small file is collected in memory and written by the deferred writer's
// threads once its entry succeeded; a large one is written straight to its file.
class ExtractDelegate final : public IExtractArchiveDelegate {
public:
    // The limit is 1048576 bytes and is itself included: an entry of exactly that length is
    // collected in memory, one of 1048577 goes straight to its file.
    static constexpr uint64_t DeferredFileLimit = 1u << 20;

    explicit ExtractDelegate(QString root) : _root(std::move(root)) {}
    void SetItemsCount(uint32_t) override {}
    DelegateResult SetTotal(uint64_t) override { return DelegateResult::DelegateResultSuccess; }
    DelegateResult SetDone(uint64_t) override { return DelegateResult::DelegateResultSuccess; }
    DelegateResult GetOutputStreamForEntry(const IArchiveItemPtr& item, const QString& relativePath,
                                           IRandomAccessStreamPtr& out) override
    {
        // _current, _deferred and _memory describe one entry from here until its
        // OperationFinished, so the delegate depends on entries being handled one after another.
        _current = _root + QLatin1Char('/') + relativePath;
        const auto properties = item->Properties();
        // An entry without properties has no known length and takes the direct path, so it cannot
        // fill memory unexpectedly.
        _deferred = properties && properties->Length() <= DeferredFileLimit;
        if (_deferred)
            out = _memory = platform::storage::InMemoryRandomAccessStream::Create();
        else
            out = FileStream::Create(_current);
        return DelegateResult::DelegateResultSuccess;
    }
    DelegateResult CreateFolder(const IArchiveItemPtr&, const QString& relativePath) override
    {
        // mkpath also makes missing parent folders and accepts a folder that already exists, so
        // the order in which folders arrive does not matter.
        QDir().mkpath(_root + QLatin1Char('/') + relativePath);
        return DelegateResult::DelegateResultSuccess;
    }
    void OperationFinished(const IArchiveItemPtr& item, bool succeeded) override
    {
        // Taking the buffer out of the member releases it on each way out of this method, also for
        // a failed entry, and leaves nothing behind for the next one.
        auto memory = std::move(_memory);
        if (!succeeded) {
            ++failures;
            return;
        }
        ++files;
        std::optional<uint32_t> mode;
        std::optional<int64_t> mtime;
        if (auto p = item->Properties()) {
            // Only the permission bits are kept, less write access for group and others: a stored
            // 0100664 becomes 0644 and 0777 becomes 0755. Zero counts as no stored mode, and the
            // file then keeps the one it was created with.
            if (p->Permissions())
                mode = p->Permissions() & 0777u & ~022u;
            if (p->DateModified().isValid())
                mtime = p->DateModified().toMSecsSinceEpoch();
        }
        if (_deferred) {
            // The mode and time travel with the data, because the file need not exist yet when
            // this method returns; the chmod and utimensat below are for files written directly.
            _writer.Submit({_current, memory->ToByteArray(), mode, mtime, 0});
            return;
        }
        const QByteArray path = QFile::encodeName(_current);
        if (mode)
            ::chmod(path.constData(), static_cast<mode_t>(*mode));
        if (mtime) {
            struct timespec times[2];
            // UTIME_OMIT leaves the access time as it is, so only the second element, the
            // modification time, takes effect.
            times[0].tv_sec = 0;
            times[0].tv_nsec = UTIME_OMIT;
            // Milliseconds are split into whole seconds and nanoseconds: 1500 gives 1 s and
            // 500000000 ns.
            times[1].tv_sec = static_cast<time_t>(*mtime / 1000);
            times[1].tv_nsec = static_cast<long>(*mtime % 1000) * 1000000;
            ::utimensat(AT_FDCWD, path.constData(), times, 0);
        }
    }
    DelegateResult HandleError(const IArchiveItemPtr&, ExtractionError) override
    {
        // Skipping lets the run go on to the remaining entries; the count still makes ChildExtract
        // return 1 at the end.
        ++failures;
        return DelegateResult::DelegateResultSkip;
    }
    // Waits for the deferred files; each that could not be written is a failure.
    void Finish()
    {
        // A deferred file was counted in files when it was submitted, before its write was known
        // to work, so a failed write is taken back from that count as well as added to failures.
        for (const auto& failure : _writer.Drain()) {
            std::fprintf(stderr, "%s\n", qPrintable(platform::MessageOf(failure.error)));
            ++failures;
            --files;
        }
    }

    uint64_t files = 0;
    uint64_t failures = 0;

private:
    QString _root;
    QString _current;
    bool _deferred = false;
    std::shared_ptr<platform::storage::InMemoryRandomAccessStream> _memory;
    platform::storage::DeferredFileWriter _writer;
};

// Lets an update run unattended: progress is ignored and a path conflict is answered with skip.
class UpdateDelegate final : public IUpdateArchiveDelegate {
public:
    void SetItemsCount(uint32_t) override {}
    DelegateResult SetTotal(uint64_t) override { return DelegateResult::DelegateResultSuccess; }
    DelegateResult SetDone(uint64_t) override { return DelegateResult::DelegateResultSuccess; }
    PathConflictResolution ResolvePathConflict(const IArchiveAddablePtr&, const IArchiveItemPtr&) override
    {
        return PathConflictResolution::PathConflictResolutionSkip;
    }
    void OnIntermediateFolderConflict(const IArchiveItemPtr&) override {}
};

// Answers like OpenHandler except that a password request gets the stored password instead of a
// cancel. OpenAndRead chooses it when the password is not empty.
class PasswordOpenHandler final : public IOpenArchiveHandler {
public:
    PasswordOpenHandler(QString path, QString password) : _path(std::move(path)), _password(std::move(password)) {}
    QString GetExtension() override { return QFileInfo(_path).suffix(); }
    QString GetFileName() override { return QFileInfo(_path).fileName(); }
    QString GetFileFullPath() override { return _path; }
    uint64_t GetFileLength() override { return static_cast<uint64_t>(QFileInfo(_path).size()); }
    DelegateResult GetPassword(QString& password) override
    {
        password = _password;
        return DelegateResult::DelegateResultSuccess;
    }
    DelegateResult GetSubStream(const QString&, IRandomAccessStreamPtr&) override { return DelegateResult::DelegateResultCancel; }
    void OnOperationEnded(bool) override {}

private:
    QString _path;
    QString _password;
};

// A file on disk offered to AddAsync under an archive path. It reports no dates and takes its size
// from the constructor, so the file must not change between the listing and the add.
class TreeFile final : public IArchiveAddable {
public:
    TreeFile(QString archivePath, QString local, uint64_t size) : _path(std::move(archivePath)), _local(std::move(local)), _size(size) {}
    // Archive paths are separated by backslashes here, so the name is what follows the last one:
    // d000\file000000.txt gives file000000.txt.
    QString Name() const override { return _path.section(QLatin1Char('\\'), -1); }
    uint64_t Length() const override { return _size; }
    uint64_t CompressedLength() const override { return 0; }
    QDateTime DateModified() const override { return {}; }
    QDateTime DateCreated() const override { return {}; }
    QDateTime DateAccessed() const override { return {}; }
    QString Path() const override { return _path; }
    bool IsFolder() const override { return false; }
    // The file is opened when its data is asked for, not when the list is built, so a list of many
    // thousand files does not hold as many open descriptors.
    IRandomAccessStreamPtr GetInputStream() override { return FileStream::OpenRead(_local); }

private:
    QString _path;
    QString _local;
    uint64_t _size;
};

double Seconds(const QElapsedTimer& t) { return static_cast<double>(t.nsecsElapsed()) / 1e9; }

// Folders count as entries too, each once and then its contents: a root with one folder of two
// files gives 3. The recursion is as deep as the folders are nested.
uint64_t CountEntries(const IArchiveFolderPtr& folder)
{
    uint64_t n = 0;
    for (const IArchiveItemPtr& item : *folder->Items()) {
        ++n;
        if (auto sub = std::dynamic_pointer_cast<IArchiveFolder>(item))
            n += CountEntries(sub);
    }
    return n;
}

// Keeps the archive together with the tree read from it, since callers pass items of root back to
// operations of archive.
struct Opened {
    std::shared_ptr<Archive> archive;
    IArchiveFolderPtr root;
};

// Opens and then reads, waiting for each step, and throws when the open reports that the file is
// no archive. An empty password selects OpenHandler, which cancels a password request rather than
// waiting for input.
Opened OpenAndRead(const QString& path, const QString& password = {})
{
    Opened o;
    o.archive = std::make_shared<Archive>();
    IOpenArchiveHandlerPtr handler;
    if (password.isEmpty())
        handler = std::make_shared<OpenHandler>(path);
    else
        handler = std::make_shared<PasswordOpenHandler>(path, password);
    if (!RunSync(o.archive->OpenAsync(FileStream::OpenRead(path), handler)))
        throw platform::PlatformError(platform::hresult::E_Fail, QStringLiteral("not an archive: ") + path);
    o.root = RunSync(o.archive->ReadAsync());
    return o;
}

// ---- one operation of ours, in this process (the child side of a pair) -------------------------

// Heap in use: malloc's arenas and its memory-mapped chunks.
size_t HeapInUse()
{
    // The fields of mallinfo2 are size_t; those of the older mallinfo are int and wrap on a large
    // heap.
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

// A line of /proc/self/status in bytes ("VmRSS", "VmHWM").
size_t StatusBytes(const char* key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    // The value stands in kB after the key: "VmRSS:", a tab and "1234 kB" give 1234 * 1024 =
    // 1263616. A missing line gives 0, as does a file that cannot be opened.
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(static_cast<qsizetype>(std::strlen(key)) + 1).trimmed().split(' ').value(0).toULongLong() * 1024;
    return 0;
}

// The count makes the child walk the whole tree, so the measured time covers the open, the read
// and a visit to every entry, as a listing by the peer does.
int ChildTree(const QString& path, const QString& password)
{
    static Opened o; // kept: the process ends with _exit, its objects are not taken apart
    o = OpenAndRead(path, password);
    std::printf("%llu\n", static_cast<unsigned long long>(CountEntries(o.root)));
    return 0;
}

// The steady size (heap after the read, less before) and the peak while reading (the resident
// set's high-water mark, reset before the open, less the resident set then), per entry.
int ChildMemory(const QString& path)
{
    // Free heap pages go back to the system first. Left resident, they would be part of the
    // baseline, and the read could reuse them without their showing in the peak.
    malloc_trim(0);
    const size_t before = HeapInUse();
    {
        QFile refs(QStringLiteral("/proc/self/clear_refs"));
        if (refs.open(QIODevice::WriteOnly))
            refs.write("5"); // resets VmHWM to the current resident set
    }
    // Read right after the reset, so that the high-water mark and this baseline start from the
    // same resident set.
    const size_t residentBefore = StatusBytes("VmRSS:");
    static Opened o; // kept: the process ends with _exit, its objects are not taken apart
    o = OpenAndRead(path);
    // The walk comes before both closing figures, so memory that listing the folders takes is
    // counted in the peak, and in the steady size if it stays allocated.
    const uint64_t entries = CountEntries(o.root);
    const size_t peak = StatusBytes("VmHWM:");
    malloc_trim(0);
    // The static object still holds the archive and its tree here; that is what makes the
    // difference the cost of a tree in use.
    const size_t after = HeapInUse();
    // An archive without entries gives 0 instead of a division by zero. For scale, 30000000 bytes
    // over 200000 entries are 150.0 per entry.
    const double steady = entries ? static_cast<double>(after - before) / static_cast<double>(entries) : 0;
    // Both values are unsigned, so the comparison keeps a peak below the baseline, such as the 0
    // of an unreadable status file, from wrapping to a huge number.
    const double peakPerEntry = entries && peak > residentBefore ? static_cast<double>(peak - residentBefore) / static_cast<double>(entries) : 0;
    std::printf("%.1f %.1f %llu\n", steady, peakPerEntry, static_cast<unsigned long long>(entries));
    return 0;
}

int ChildExtract(const QString& path, const QString& out, const QString& password)
{
    static Opened o; // kept: the process ends with _exit, its objects are not taken apart
    o = OpenAndRead(path, password);
    // The selection passed to the engine is the root's direct children, not a flat list of the
    // whole tree.
    std::vector<IArchiveItemPtr> all(o.root->Items()->begin(), o.root->Items()->end());
    auto delegate = std::make_shared<ExtractDelegate>(out);
    const bool ok = RunSync(o.archive->ExtractAsync(all, delegate));
    // Must come before files and failures are read, since it waits for the writer's threads and
    // corrects both counts. The process later ends with _exit, which would not wait for files
    // still being written.
    delegate->Finish();
    std::printf("%llu\n", static_cast<unsigned long long>(delegate->files));
    if (!ok || delegate->failures) {
        std::fprintf(stderr, "extraction of %s failed (%llu entries)\n", qPrintable(path), static_cast<unsigned long long>(delegate->failures));
        return 1;
    }
    return 0;
}

int ChildDelete(const QString& path, const QString& victim, const QString& result)
{
    static Opened o; // kept: the process ends with _exit, its objects are not taken apart
    o = OpenAndRead(path);
    // Walks down from the root one name at a time: for d000/file000000.txt it finds the folder
    // d000, then the file inside it. Of several items with the same name the last one is taken.
    IArchiveItemPtr entry = o.root;
    for (const QString& part : victim.split(QLatin1Char('/'))) {
        IArchiveItemPtr next;
        if (auto folder = std::dynamic_pointer_cast<IArchiveFolder>(entry))
            for (const IArchiveItemPtr& item : *folder->Items())
                if (item->Name() == part)
                    next = item;
        // Stays null when no item has the name, or when a part of the path before the last is a
        // file and has no items to search; both end in the error below.
        entry = next;
        if (!entry)
            throw platform::PlatformError(platform::hresult::E_Fail, QStringLiteral("entry not found: ") + victim);
    }
    // The archive without the entry is written to a file of its own and the source is opened for
    // reading, so repeated runs can start from the same source.
    const UpdateResult r = RunSync(o.archive->DeleteAsync({entry}, std::make_shared<UpdateDelegate>(), FileStream::Create(result)));
    return r == UpdateResult::Succeeded ? 0 : 1;
}

// A solid LZMA2 7z (level Normal) of a folder's files through AddAsync.
int ChildCreate7z(const QString& tree, const QString& result, const QString& scratch)
{
    std::vector<IArchiveAddablePtr> files;
    // Only files are listed, from all levels; folders appear just as parts of their paths.
    QDirIterator it(tree, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        QString rel = QDir(tree).relativeFilePath(it.filePath());
        // TreeFile splits names at backslashes, so the separators are changed before it gets the
        // path.
        rel.replace(QLatin1Char('/'), QLatin1Char('\\'));
        files.push_back(std::make_shared<TreeFile>(rel, it.filePath(), static_cast<uint64_t>(it.fileInfo().size())));
    }
    {
        // AddAsync needs an opened archive to add to, so an empty one is created first. The inner
        // scope ends this Archive before the scratch file is opened again below.
        Archive a;
        RunSync(a.CreateAsync(FileStream::Create(scratch), std::make_shared<OpenHandler>(scratch)));
    }
    static Opened o; // kept: the process ends with _exit, its objects are not taken apart
    o = OpenAndRead(scratch);
    // Set before AddAsync, to match the -ms=on that the peer is given.
    o.archive->Options()->Solid(true);
    const UpdateResult r = RunSync(o.archive->AddAsync(files, std::make_shared<UpdateDelegate>(), FileStream::Create(result)));
    return r == UpdateResult::Succeeded ? 0 : 1;
}

// QStringList::value gives an empty string for a missing argument, which is how tree and extract
// run without a password. The result becomes the exit code of the process, 2 for an unknown
// operation.
int RunChild(const QStringList& a)
{
    const QString kind = a.value(0);
    if (kind == QLatin1String("tree"))
        return ChildTree(a.value(1), a.value(2));
    if (kind == QLatin1String("memory"))
        return ChildMemory(a.value(1));
    if (kind == QLatin1String("extract"))
        return ChildExtract(a.value(1), a.value(2), a.value(3));
    if (kind == QLatin1String("delete"))
        return ChildDelete(a.value(1), a.value(2), a.value(3));
    if (kind == QLatin1String("create7z"))
        return ChildCreate7z(a.value(1), a.value(2), a.value(3));
    std::fprintf(stderr, "unknown child operation %s\n", qPrintable(kind));
    return 2;
}

// ---- pairs -------------------------------------------------------------------------------------

struct Timed {
    double seconds = 0;
    bool ok = false;
    // Filled only when RunProcess is asked to keep the output.
    QByteArray out;
};

// Runs a program to its end with stdout kept and stderr passed on; the whole process is timed.
// A peer's output (a whole listing) goes to /dev/null, as a terminal user would not wait for it.
Timed RunProcess(const QString& program, const QStringList& args, const QString& dir = {}, bool keepOutput = false)
{
    QProcess p;
    if (keepOutput)
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    else {
        // Error output is dropped too, so a failing peer shows only through the warning printed
        // below.
        p.setStandardOutputFile(QProcess::nullDevice());
        p.setStandardErrorFile(QProcess::nullDevice());
    }
    if (!dir.isEmpty())
        p.setWorkingDirectory(dir);
    QElapsedTimer t;
    // The clock starts before the process does, so program start and library loading count for
    // both sides. Collecting the output comes after the clock has been read.
    t.start();
    p.start(program, args);
    // -1 waits without a limit; the default of 30 seconds would cut off a long operation.
    p.waitForFinished(-1);
    Timed r;
    r.seconds = Seconds(t);
    if (keepOutput)
        r.out = p.readAllStandardOutput();
    r.ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (!r.ok)
        std::fprintf(stderr, "warning: %s %s failed (%d)\n", qPrintable(program), qPrintable(args.join(' ')), p.exitCode());
    return r;
}

// Starts this same executable again. Its output is kept because BenchMemory parses it, and its
// error messages pass through to the terminal.
Timed RunOurs(const QStringList& childArgs)
{
    return RunProcess(QCoreApplication::applicationFilePath(), QStringList{QStringLiteral("--child")} + childArgs, {}, true);
}

struct Series {
    std::vector<double> values;
    // Sorts a copy, so values stays in run order. An even count takes the mean of the middle two:
    // 1, 2, 4 and 9 give 3. An empty series gives 0.
    double Median() const
    {
        std::vector<double> v = values;
        std::sort(v.begin(), v.end());
        if (v.empty())
            return 0;
        return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    }
    double Min() const { return values.empty() ? 0 : *std::min_element(values.begin(), values.end()); }
    double Max() const { return values.empty() ? 0 : *std::max_element(values.begin(), values.end()); }
};

// Runs per side of a pair; --runs replaces it, with a minimum of 1.
int g_runs = 5;

void Report(const char* name, const Series& ours, const Series& peer, const char* oursLabel = "ours", const char* peerLabel = "peer")
{
    // Below 1 the first series is the faster one: medians of 1.2 s and 2.0 s give 0.600. A peer
    // median of 0 prints a ratio of 0 instead of dividing by it.
    const double o = ours.Median();
    const double p = peer.Median();
    std::printf("%s ratio=%.3f %s=%.3fs[%.3f..%.3f] %s=%.3fs[%.3f..%.3f] runs=%d\n", name, p > 0 ? o / p : 0.0, oursLabel, o, ours.Min(),
                ours.Max(), peerLabel, p, peer.Min(), peer.Max(), static_cast<int>(ours.values.size()));
    std::fflush(stdout);
}

// One pair, run g_runs times: `prepare` before each side, the two sides alternating who goes first.
void Pair(const char* name, const QStringList& ourArgs, const QString& peer, const QStringList& peerArgs,
          const std::function<void()>& prepare = {}, const QString& peerDir = {})
{
    Series ours, theirs;
    for (int run = 0; run < g_runs; ++run) {
        // The preparation stays outside the measured time, since RunProcess starts its own clock,
        // and it runs again for the second side, which would otherwise find what the first one
        // left.
        auto one = [&](bool mine) {
            if (prepare)
                prepare();
            const Timed t = mine ? RunOurs(ourArgs) : RunProcess(peer, peerArgs, peerDir);
            (mine ? ours : theirs).values.push_back(t.seconds);
        };
        // Run 0 has the peer first, run 1 ours, and so on; with the default five runs the peer
        // goes first in three.
        one(run % 2 == 1);
        one(run % 2 == 0);
    }
    Report(name, ours, theirs);
}

void BenchMemory(const QString& data, const char* name)
{
    Series steady, peak;
    unsigned long long entries = 0;
    for (int run = 0; run < g_runs; ++run) {
        const Timed t = RunOurs({QStringLiteral("memory"), data + QStringLiteral("/small.zip")});
        const QList<QByteArray> v = t.out.trimmed().split(' ');
        // A child that failed before printing gives fewer than three fields, and its run is left
        // out of both series.
        if (v.size() < 3)
            continue;
        // The printed ratio takes the worse of the two medians: 120 steady and 180 peak against
        // 150 give 1.200.
        steady.values.push_back(v[0].toDouble());
        peak.values.push_back(v[1].toDouble());
        entries = v[2].toULongLong();
    }
    // Against the budget of 150 bytes per entry, for both.
    std::printf("%s ratio=%.3f bytes_per_entry=%.1f peak_bytes_per_entry=%.1f[%.1f..%.1f] budget=150 entries=%llu\n", name,
                std::max(steady.Median(), peak.Median()) / 150.0, steady.Median(), peak.Median(), peak.Min(), peak.Max(), entries);
    std::fflush(stdout);
}

// A million-entry zip's read time over the 200 000-entry zip's (linear growth is 5).
void BenchTreeGrowth(const QString& data, const char* name)
{
    const QString million = data + QStringLiteral("/million.zip");
    // A missing file skips just this benchmark; the others still run.
    if (!QFileInfo::exists(million)) {
        std::fprintf(stderr, "skipped %s: no %s (bench/generate.py writes it)\n", name, qPrintable(million));
        return;
    }
    // Both series are our own runs. The large archive takes the place of ours in Report and the
    // small one that of the peer, so the ratio is the growth factor.
    Series big, small;
    for (int run = 0; run < g_runs; ++run) {
        big.values.push_back(RunOurs({QStringLiteral("tree"), million}).seconds);
        small.values.push_back(RunOurs({QStringLiteral("tree"), data + QStringLiteral("/small.zip")}).seconds);
    }
    Report(name, big, small, "ours_1m", "ours_200k");
}

} // namespace

int main(int argc, char** argv)
{
    // With TZ unset, glibc re-reads /etc/localtime on every local-time conversion; archive
    // listings convert one timestamp per entry. Naming the same zone file keeps it cached.
    if (qEnvironmentVariableIsEmpty("TZ"))
        qputenv("TZ", ":/etc/localtime");
    // TZ is set before any process is started, so our children and the peers both inherit it.
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    // Checked before the options are parsed, so a child's own arguments are not searched for
    // --only or --runs. An exception leaves rc at 1.
    if (args.value(0) == QLatin1String("--child")) {
        int rc = 1;
        try {
            rc = RunChild(args.mid(1));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "child failed: %s\n", e.what());
        }
        // The operation is over: the process ends without taking its objects apart one by one.
        std::fflush(stdout);
        std::fflush(stderr);
        // _exit does not flush stdio buffers; without the two flushes, output waiting for the
        // parent's pipe would be lost.
        _exit(rc);
    }
    QString only;
    if (int i = static_cast<int>(args.indexOf(QStringLiteral("--only"))); i >= 0 && i + 1 < args.size()) {
        only = args[i + 1];
        // Option and value are both removed, so that the data folder is the first remaining
        // argument wherever the options stood.
        args.remove(i, 2);
    }
    if (int i = static_cast<int>(args.indexOf(QStringLiteral("--runs"))); i >= 0 && i + 1 < args.size()) {
        // Text that is not a number converts to 0 and so gives one run.
        g_runs = std::max(1, args[i + 1].toInt());
        args.remove(i, 2);
    }
    // Made absolute because a peer may run in another working directory, as in create_7z_solid,
    // where a relative path would point elsewhere.
    const QString data = QDir(args.value(0, QStringLiteral("bench/data"))).absolutePath();
    // A sibling of the data folder: bench/data gives bench/out.
    const QString out = QDir(data + QStringLiteral("/../out")).absolutePath();
    QDir().mkpath(out);
    // Matches by prefix: --only tree_7z selects tree_7z and tree_7z_vs_7z.
    auto want = [&](const char* name) { return only.isEmpty() || QString::fromLatin1(name).startsWith(only); };
    const QString bsdtar = QStringLiteral("bsdtar");
    const QString sevenZip = QStringLiteral("7z");
    auto file = [&](const char* name) { return data + QLatin1Char('/') + QLatin1String(name); };
    const QString peerDir = out + QStringLiteral("/extract-peer");
    const QString ourDir = out + QStringLiteral("/extract-ours");
    // Clears both targets before each side, so every extraction creates its files anew instead of
    // meeting those of an earlier run.
    auto fresh = [&] {
        QDir(peerDir).removeRecursively();
        QDir(ourDir).removeRecursively();
        QDir().mkpath(peerDir);
        QDir().mkpath(ourDir);
    };
    try {
        if (want("tree_zip"))
            Pair("tree_zip", {QStringLiteral("tree"), file("small.zip")}, bsdtar, {QStringLiteral("-tf"), file("small.zip")});
        if (want("tree_7z"))
            Pair("tree_7z", {QStringLiteral("tree"), file("small.7z")}, bsdtar, {QStringLiteral("-tf"), file("small.7z")});
        if (want("tree_7z_vs_7z"))
            Pair("tree_7z_vs_7z", {QStringLiteral("tree"), file("small.7z")}, sevenZip, {QStringLiteral("l"), file("small.7z")});
        if (want("tree_tar_gz"))
            Pair("tree_tar_gz", {QStringLiteral("tree"), file("small.tar.gz")}, bsdtar, {QStringLiteral("-tf"), file("small.tar.gz")});
        if (want("tree_zip_1m"))
            BenchTreeGrowth(data, "tree_zip_1m");
        for (const auto& [name, archive] : {std::pair{"extract_zip", "small.zip"}, std::pair{"extract_7z", "small.7z"},
                                            std::pair{"extract_tar_gz", "small.tar.gz"}}) {
            if (want(name))
                Pair(name, {QStringLiteral("extract"), file(archive), ourDir}, bsdtar,
                     {QStringLiteral("-xf"), file(archive), QStringLiteral("-C"), peerDir}, fresh);
        }
        // The peer deletes inside the archive it is given, so it works on a copy, while our side
        // reads the original and writes delete-result.zip.
        const QString copy = out + QStringLiteral("/delete-copy.zip");
        const QString result = out + QStringLiteral("/delete-result.zip");
        for (const auto& [name, archive, victim] :
             {std::tuple{"delete_large_zip", "large.zip", "random/blob030.bin"}, std::tuple{"delete_small_zip", "small.zip", "d000/file000000.txt"}}) {
            if (!want(name))
                continue;
            Pair(name, {QStringLiteral("delete"), file(archive), QString::fromLatin1(victim), result}, QStringLiteral("zip"),
                 {QStringLiteral("-q"), QStringLiteral("-d"), copy, QString::fromLatin1(victim)}, [&] {
                     // QFile::copy does not overwrite, so the old copy must go first; a fresh one
                     // is needed because the previous run already took the entry out of it.
                     QFile::remove(copy);
                     QFile::remove(result);
                     QFile::copy(file(archive), copy);
                 });
        }
        if (want("create_7z_solid")) {
            const QString peerOut = out + QStringLiteral("/create-peer.7z");
            const QString ourOut = out + QStringLiteral("/create-ours.7z");
            const QString empty = out + QStringLiteral("/create-empty.7z");
            Pair("create_7z_solid", {QStringLiteral("create7z"), file("small-tree"), ourOut, empty}, sevenZip,
                 {QStringLiteral("a"), QStringLiteral("-bd"), QStringLiteral("-ms=on"), peerOut, QStringLiteral(".")}, [&] {
                     // 7z's a command adds to an archive that exists, so a leftover from the last
                     // run would change the work being timed.
                     QFile::remove(peerOut);
                     QFile::remove(ourOut);
                     QFile::remove(empty);
                 }, file("small-tree"));
            // The sizes are those of the last run, shown so that a time can be weighed against the
            // compression reached. They go to stderr to keep stdout to the result lines.
            std::fprintf(stderr, "  sizes: ours %lld, 7z's %lld\n", QFileInfo(ourOut).size(), QFileInfo(peerOut).size());
        }
        // The last argument of our side reaches OpenAndRead as the password; the peer gets the
        // same one through -p and so does not stop to ask.
        if (want("list_7z_encrypted_names"))
            Pair("list_7z_encrypted_names", {QStringLiteral("tree"), file("small-names.7z"), QStringLiteral("password")}, sevenZip,
                 {QStringLiteral("l"), QStringLiteral("-ppassword"), file("small-names.7z")});
        if (want("extract_7z_encrypted"))
            Pair("extract_7z_encrypted", {QStringLiteral("extract"), file("small-names.7z"), ourDir, QStringLiteral("password")}, sevenZip,
                 {QStringLiteral("x"), QStringLiteral("-y"), QStringLiteral("-ppassword"), QStringLiteral("-o") + peerDir, file("small-names.7z")},
                 fresh);
        if (want("delete_7z")) {
            const QString copy7 = out + QStringLiteral("/delete-copy.7z");
            const QString result7 = out + QStringLiteral("/delete-result.7z");
            Pair("delete_7z", {QStringLiteral("delete"), file("small-nonsolid.7z"), QStringLiteral("d000/file000000.txt"), result7}, sevenZip,
                 {QStringLiteral("d"), QStringLiteral("-bd"), copy7, QStringLiteral("d000/file000000.txt")}, [&] {
                     // As for the zip pairs, the peer edits its copy in place and needs a new one
                     // for each run.
                     QFile::remove(copy7);
                     QFile::remove(result7);
                     QFile::copy(file("small-nonsolid.7z"), copy7);
                 });
        }
        if (want("memory_per_entry"))
            BenchMemory(data, "memory_per_entry");
        // Only the extracted trees are removed; the archives written by the delete and create
        // pairs stay in the out folder.
        QDir(peerDir).removeRecursively();
        QDir(ourDir).removeRecursively();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench failed: %s\n", e.what());
        return 1;
    }
    return 0;
}
