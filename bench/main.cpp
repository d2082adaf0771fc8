// Benchmark harness: the engine against the peer tools on the archives of bench/generate.py.
// Prints one line per pair, "NAME ratio=X" with X = our time (or size) over the peer's, followed
// by the measured values.
//
//   calvane_bench [DATA_DIR] [--only NAME]
#include "engine/Archive.h"
#include "engine/Delegates.h"
#include "engine/update/FileStream.h"
#include "platform/foundation/Error.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <cstdio>
#include <malloc.h>
#include <optional>

using namespace vestrel;
using platform::storage::IRandomAccessStreamPtr;
using vestrel::update::FileStream;

namespace {

// Runs a task to its end on this thread's event loop.
template <typename T>
T RunSync(QCoro::Task<T>&& task)
{
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    QEventLoop loop;
    auto runner = [&](QCoro::Task<T> t) -> QCoro::Task<void> {
        try {
            value.emplace(co_await std::move(t));
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto wrapper = runner(std::move(task));
    if (!done)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
    return std::move(*value);
}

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

class ExtractDelegate final : public IExtractArchiveDelegate {
public:
    explicit ExtractDelegate(QString root) : _root(std::move(root)) {}
    void SetItemsCount(uint32_t) override {}
    DelegateResult SetTotal(uint64_t) override { return DelegateResult::DelegateResultSuccess; }
    DelegateResult SetDone(uint64_t) override { return DelegateResult::DelegateResultSuccess; }
    DelegateResult GetOutputStreamForEntry(const IArchiveItemPtr&, const QString& relativePath,
                                           IRandomAccessStreamPtr& out) override
    {
        const QString path = _root + QLatin1Char('/') + relativePath;
        out = FileStream::Create(path);
        return DelegateResult::DelegateResultSuccess;
    }
    DelegateResult CreateFolder(const IArchiveItemPtr&, const QString& relativePath) override
    {
        QDir().mkpath(_root + QLatin1Char('/') + relativePath);
        return DelegateResult::DelegateResultSuccess;
    }
    void OperationFinished(const IArchiveItemPtr&, bool) override {}
    DelegateResult HandleError(const IArchiveItemPtr&, ExtractionError) override { return DelegateResult::DelegateResultSkip; }

private:
    QString _root;
};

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

double Seconds(const QElapsedTimer& t) { return static_cast<double>(t.nsecsElapsed()) / 1e9; }

// Runs a peer tool with its output discarded; answers the seconds it took.
double TimePeer(const QString& program, const QStringList& args, const QString& dir = {})
{
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    if (!dir.isEmpty())
        p.setWorkingDirectory(dir);
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    p.waitForFinished(-1);
    const double s = Seconds(t);
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        std::fprintf(stderr, "warning: %s %s failed (%d)\n", qPrintable(program), qPrintable(args.join(' ')), p.exitCode());
    return s;
}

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

size_t HeapInUse()
{
    malloc_trim(0);
    return mallinfo2().uordblks;
}

void Report(const char* name, double ours, double peer, const char* unit = "s")
{
    std::printf("%s ratio=%.3f ours=%.3f%s peer=%.3f%s\n", name, peer > 0 ? ours / peer : 0.0, ours, unit, peer, unit);
    std::fflush(stdout);
}

struct Opened {
    std::shared_ptr<Archive> archive;
    IArchiveFolderPtr root;
};

Opened OpenAndRead(const QString& path)
{
    Opened o;
    o.archive = std::make_shared<Archive>();
    if (!RunSync(o.archive->OpenAsync(FileStream::OpenRead(path), std::make_shared<OpenHandler>(path))))
        throw platform::PlatformError(platform::hresult::E_Fail, QStringLiteral("not an archive: ") + path);
    o.root = RunSync(o.archive->ReadAsync());
    return o;
}

void BenchTree(const QString& data, const QString& file, const char* name)
{
    const QString path = data + QLatin1Char('/') + file;
    const double peer = TimePeer(QStringLiteral("bsdtar"), {QStringLiteral("-tf"), path});
    QElapsedTimer t;
    t.start();
    Opened o = OpenAndRead(path);
    const uint64_t entries = CountEntries(o.root);
    const double ours = Seconds(t);
    Report(name, ours, peer);
    std::fprintf(stderr, "  %s: %llu entries\n", qPrintable(file), static_cast<unsigned long long>(entries));
}

void BenchMemory(const QString& data, const QString& file, const char* name)
{
    const QString path = data + QLatin1Char('/') + file;
    const size_t before = HeapInUse();
    Opened o = OpenAndRead(path);
    const uint64_t entries = CountEntries(o.root);
    const size_t after = HeapInUse();
    const double perEntry = entries ? static_cast<double>(after - before) / static_cast<double>(entries) : 0;
    // Against the budget of 300 bytes per entry.
    std::printf("%s ratio=%.3f bytes_per_entry=%.1f budget=300 entries=%llu\n", name, perEntry / 300.0, perEntry,
                static_cast<unsigned long long>(entries));
    std::fflush(stdout);
}

void BenchExtract(const QString& data, const QString& out, const QString& file, const char* name)
{
    const QString path = data + QLatin1Char('/') + file;
    const QString peerDir = out + QStringLiteral("/extract-peer");
    const QString ourDir = out + QStringLiteral("/extract-ours");
    QDir(peerDir).removeRecursively();
    QDir(ourDir).removeRecursively();
    QDir().mkpath(peerDir);
    QDir().mkpath(ourDir);
    const double peer = TimePeer(QStringLiteral("bsdtar"), {QStringLiteral("-xf"), path, QStringLiteral("-C"), peerDir});
    QElapsedTimer t;
    t.start();
    Opened o = OpenAndRead(path);
    std::vector<IArchiveItemPtr> all(o.root->Items()->begin(), o.root->Items()->end());
    const bool ok = RunSync(o.archive->ExtractAsync(all, std::make_shared<ExtractDelegate>(ourDir)));
    const double ours = Seconds(t);
    if (!ok)
        std::fprintf(stderr, "warning: extraction of %s reported a failure\n", qPrintable(file));
    Report(name, ours, peer);
    QDir(peerDir).removeRecursively();
    QDir(ourDir).removeRecursively();
}

void BenchDelete(const QString& data, const QString& out, const QString& file, const QString& victim, const char* name)
{
    const QString path = data + QLatin1Char('/') + file;
    const QString copy = out + QStringLiteral("/delete-copy.zip");
    QFile::remove(copy);
    QFile::copy(path, copy);
    const double peer = TimePeer(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("-d"), copy, victim});

    const QString result = out + QStringLiteral("/delete-result.zip");
    QElapsedTimer t;
    t.start();
    Opened o = OpenAndRead(path);
    IArchiveItemPtr entry;
    for (const IArchiveItemPtr& item : *o.root->Items())
        if (item->Name() == victim.section(QLatin1Char('/'), 0, 0))
            for (const IArchiveItemPtr& f : *std::dynamic_pointer_cast<IArchiveFolder>(item)->Items())
                if (f->Name() == victim.section(QLatin1Char('/'), 1))
                    entry = f;
    if (!entry)
        throw platform::PlatformError(platform::hresult::E_Fail, QStringLiteral("entry not found: ") + victim);
    const UpdateResult r = RunSync(o.archive->DeleteAsync({entry}, std::make_shared<UpdateDelegate>(), FileStream::Create(result)));
    const double ours = Seconds(t);
    if (r != UpdateResult::Succeeded)
        std::fprintf(stderr, "warning: delete answered %d\n", static_cast<int>(r));
    if (QFileInfo(result).size() != QFileInfo(copy).size())
        std::fprintf(stderr, "note: sizes differ: ours %lld, zip's %lld\n", QFileInfo(result).size(), QFileInfo(copy).size());
    Report(name, ours, peer);
    QFile::remove(copy);
    QFile::remove(result);
}

// ---- 7z: our own container against the 7z command ----------------------------------------------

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

Opened OpenWithPassword(const QString& path, const QString& password)
{
    Opened o;
    o.archive = std::make_shared<Archive>();
    if (!RunSync(o.archive->OpenAsync(FileStream::OpenRead(path), std::make_shared<PasswordOpenHandler>(path, password))))
        throw platform::PlatformError(platform::hresult::E_Fail, QStringLiteral("not an archive: ") + path);
    o.root = RunSync(o.archive->ReadAsync());
    return o;
}

class TreeFile final : public IArchiveAddable {
public:
    TreeFile(QString archivePath, QString local, uint64_t size) : _path(std::move(archivePath)), _local(std::move(local)), _size(size) {}
    QString Name() const override { return _path.section(QLatin1Char('\\'), -1); }
    uint64_t Length() const override { return _size; }
    uint64_t CompressedLength() const override { return 0; }
    QDateTime DateModified() const override { return {}; }
    QDateTime DateCreated() const override { return {}; }
    QDateTime DateAccessed() const override { return {}; }
    QString Path() const override { return _path; }
    bool IsFolder() const override { return false; }
    IRandomAccessStreamPtr GetInputStream() override { return FileStream::OpenRead(_local); }

private:
    QString _path;
    QString _local;
    uint64_t _size;
};

// A solid LZMA2 7z (level Normal) of the small tree, against `7z a -ms=on`.
void BenchCreate7z(const QString& data, const QString& out, const char* name)
{
    const QString tree = data + QStringLiteral("/small-tree");
    const QString peerOut = out + QStringLiteral("/create-peer.7z");
    const QString ourOut = out + QStringLiteral("/create-ours.7z");
    const QString empty = out + QStringLiteral("/create-empty.7z");
    QFile::remove(peerOut);
    QFile::remove(ourOut);
    QFile::remove(empty);
    const double peer = TimePeer(QStringLiteral("7z"), {QStringLiteral("a"), QStringLiteral("-bd"), QStringLiteral("-ms=on"), peerOut,
                                                        QStringLiteral(".")},
                                 tree);
    QElapsedTimer t;
    t.start();
    std::vector<IArchiveAddablePtr> files;
    QDirIterator it(tree, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        QString rel = QDir(tree).relativeFilePath(it.filePath());
        rel.replace(QLatin1Char('/'), QLatin1Char('\\'));
        files.push_back(std::make_shared<TreeFile>(rel, it.filePath(), static_cast<uint64_t>(it.fileInfo().size())));
    }
    {
        Archive a;
        RunSync(a.CreateAsync(FileStream::Create(empty), std::make_shared<OpenHandler>(empty)));
    }
    Opened o = OpenAndRead(empty);
    o.archive->Options()->Solid(true);
    const UpdateResult r = RunSync(o.archive->AddAsync(files, std::make_shared<UpdateDelegate>(), FileStream::Create(ourOut)));
    const double ours = Seconds(t);
    if (r != UpdateResult::Succeeded)
        std::fprintf(stderr, "warning: add answered %d\n", static_cast<int>(r));
    Report(name, ours, peer);
    std::fprintf(stderr, "  sizes: ours %lld, 7z's %lld\n", QFileInfo(ourOut).size(), QFileInfo(peerOut).size());
    QFile::remove(peerOut);
    QFile::remove(ourOut);
    QFile::remove(empty);
}

// Opening and listing a 7z with encrypted names, against `7z l -p`.
void BenchList7zEncrypted(const QString& data, const char* name)
{
    const QString path = data + QStringLiteral("/small-names.7z");
    const double peer = TimePeer(QStringLiteral("7z"), {QStringLiteral("l"), QStringLiteral("-ppassword"), path});
    QElapsedTimer t;
    t.start();
    Opened o = OpenWithPassword(path, QStringLiteral("password"));
    const uint64_t entries = CountEntries(o.root);
    Report(name, Seconds(t), peer);
    std::fprintf(stderr, "  %llu entries\n", static_cast<unsigned long long>(entries));
}

// Extracting everything of an encrypted 7z, against `7z x -p`.
void BenchExtract7zEncrypted(const QString& data, const QString& out, const char* name)
{
    const QString path = data + QStringLiteral("/small-names.7z");
    const QString peerDir = out + QStringLiteral("/x7-peer");
    const QString ourDir = out + QStringLiteral("/x7-ours");
    QDir(peerDir).removeRecursively();
    QDir(ourDir).removeRecursively();
    QDir().mkpath(ourDir);
    const double peer = TimePeer(QStringLiteral("7z"), {QStringLiteral("x"), QStringLiteral("-y"), QStringLiteral("-ppassword"),
                                                        QStringLiteral("-o") + peerDir, path});
    QElapsedTimer t;
    t.start();
    Opened o = OpenWithPassword(path, QStringLiteral("password"));
    std::vector<IArchiveItemPtr> all(o.root->Items()->begin(), o.root->Items()->end());
    const bool ok = RunSync(o.archive->ExtractAsync(all, std::make_shared<ExtractDelegate>(ourDir)));
    const double ours = Seconds(t);
    if (!ok)
        std::fprintf(stderr, "warning: extraction of %s reported a failure\n", qPrintable(path));
    Report(name, ours, peer);
    QDir(peerDir).removeRecursively();
    QDir(ourDir).removeRecursively();
}

// Deleting one entry of a non-solid 7z, against `7z d` on a copy.
void BenchDelete7z(const QString& data, const QString& out, const char* name)
{
    const QString path = data + QStringLiteral("/small-nonsolid.7z");
    const QString copy = out + QStringLiteral("/delete-copy.7z");
    QFile::remove(copy);
    QFile::copy(path, copy);
    const double peer = TimePeer(QStringLiteral("7z"), {QStringLiteral("d"), QStringLiteral("-bd"), copy, QStringLiteral("d000/file000000.txt")});
    const QString result = out + QStringLiteral("/delete-result.7z");
    QElapsedTimer t;
    t.start();
    Opened o = OpenAndRead(path);
    IArchiveItemPtr entry;
    for (const IArchiveItemPtr& item : *o.root->Items())
        if (item->Name() == QLatin1String("d000"))
            for (const IArchiveItemPtr& f : *std::dynamic_pointer_cast<IArchiveFolder>(item)->Items())
                if (f->Name() == QLatin1String("file000000.txt"))
                    entry = f;
    if (!entry)
        throw platform::PlatformError(platform::hresult::E_Fail, QStringLiteral("entry not found in ") + path);
    const UpdateResult r = RunSync(o.archive->DeleteAsync({entry}, std::make_shared<UpdateDelegate>(), FileStream::Create(result)));
    const double ours = Seconds(t);
    if (r != UpdateResult::Succeeded)
        std::fprintf(stderr, "warning: delete answered %d\n", static_cast<int>(r));
    Report(name, ours, peer);
    QFile::remove(copy);
    QFile::remove(result);
}

} // namespace

int main(int argc, char** argv)
{
    // With TZ unset, glibc re-reads /etc/localtime on every local-time conversion; archive
    // listings convert one timestamp per entry. Naming the same zone file keeps it cached.
    if (qEnvironmentVariableIsEmpty("TZ"))
        qputenv("TZ", ":/etc/localtime");
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString only;
    if (int i = static_cast<int>(args.indexOf(QStringLiteral("--only"))); i >= 0 && i + 1 < args.size()) {
        only = args[i + 1];
        args.remove(i, 2);
    }
    const QString data = QDir(args.value(0, QStringLiteral("bench/data"))).absolutePath();
    const QString out = QDir(data + QStringLiteral("/../out")).absolutePath();
    QDir().mkpath(out);
    auto want = [&](const char* name) { return only.isEmpty() || QString::fromLatin1(name).startsWith(only); };
    try {
        if (want("tree_zip"))
            BenchTree(data, QStringLiteral("small.zip"), "tree_zip");
        if (want("tree_7z"))
            BenchTree(data, QStringLiteral("small.7z"), "tree_7z");
        if (want("tree_tar_gz"))
            BenchTree(data, QStringLiteral("small.tar.gz"), "tree_tar_gz");
        if (want("extract_zip"))
            BenchExtract(data, out, QStringLiteral("small.zip"), "extract_zip");
        if (want("extract_7z"))
            BenchExtract(data, out, QStringLiteral("small.7z"), "extract_7z");
        if (want("extract_tar_gz"))
            BenchExtract(data, out, QStringLiteral("small.tar.gz"), "extract_tar_gz");
        if (want("delete_large_zip"))
            BenchDelete(data, out, QStringLiteral("large.zip"), QStringLiteral("random/blob030.bin"), "delete_large_zip");
        // Not one of the targets: the cost per entry of rewriting a directory of 200 000 entries.
        if (want("delete_small_zip"))
            BenchDelete(data, out, QStringLiteral("small.zip"), QStringLiteral("d000/file000000.txt"), "delete_small_zip");
        if (want("create_7z_solid"))
            BenchCreate7z(data, out, "create_7z_solid");
        if (want("list_7z_encrypted_names"))
            BenchList7zEncrypted(data, "list_7z_encrypted_names");
        if (want("extract_7z_encrypted"))
            BenchExtract7zEncrypted(data, out, "extract_7z_encrypted");
        if (want("delete_7z"))
            BenchDelete7z(data, out, "delete_7z");
        if (want("memory_per_entry"))
            BenchMemory(data, QStringLiteral("small.zip"), "memory_per_entry");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench failed: %s\n", e.what());
        return 1;
    }
    return 0;
}
