// Adding 10 000 small files to the 200 000-entry zip of bench/generate.py: the operations layer's
// add to the archive the user has open (walk the folder, write the temporary archive, flush,
// replace the copy) against `zip -r -q` adding the same folder to another copy. Prints
// "add_10k_to_zip ratio=X ours=...s peer=...s", ours with the open and read of the archive before
// and the read of the new one after (which the model does after every update); the parts go to
// stderr.
//
//   calvane_add_bench [DATA_DIR]
#include "bench/RunSync.h"
#include "archive_ops/StorageItemAddable.h"
#include "archive_ops/TemporaryArchive.h"
#include "engine/Archive.h"
#include "platform/appdata/ApplicationData.h"
#include "platform/foundation/Error.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <optional>

using namespace vestrel;
using namespace platform::storage;

using bench::RunSync;

namespace {


// Answers the archive's questions during an open. Name, extension and length are derived from
// _path at each call, so the length reported is that of the file on disk at that moment. That
// matters here because the second open uses the same path after the file has been replaced.
// Password and sub-stream requests are answered with cancel, since nobody is there to supply
// either.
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

// Stands in for the user while AddAsync runs: progress calls are answered with success so the add
// carries on, and a path conflict is settled by skipping.
class Answers final : public IUpdateArchiveDelegate {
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

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The path is made absolute because zip runs below in another working directory, where a
    // relative archive path would point elsewhere.
    const QString data = QDir(app.arguments().value(1, QStringLiteral("bench/data"))).absolutePath();
    const QString source = data + QStringLiteral("/small.zip");
    if (!QFileInfo::exists(source)) {
        std::fprintf(stderr, "missing %s (run bench/generate.py)\n", qPrintable(source));
        return 1;
    }
    // The X's are replaced with a unique suffix, and the directory with all its contents is
    // removed when main returns, early returns included.
    QTemporaryDir work(data + QStringLiteral("/../out/add-XXXXXX"));
    // Set before the first archive call, so application data for this run lands in the temporary
    // directory.
    ApplicationData::SetRootForTesting(work.filePath(QStringLiteral("appdata")));
    const QString addRoot = work.filePath(QStringLiteral("new"));
    for (int i = 0; i < 10000; ++i) {
        // Integer division puts 500 files in each of 20 folders, n00 to n19. File 1234 becomes
        // added/n02/add01234.txt.
        const QString path = QStringLiteral("%1/added/n%2/add%3.txt").arg(addRoot).arg(i / 500, 2, 10, QLatin1Char('0')).arg(i, 5, 10, QLatin1Char('0'));
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        // Sizes run from 152 to 176 bytes: for i = 42 the text is 20 characters long, repeated 8
        // times to make 160 bytes.
        f.write(QByteArray("added file number ").append(QByteArray::number(i)).repeated(8));
    }
    const QString peerCopy = work.filePath(QStringLiteral("peer.zip"));
    const QString ourCopy = work.filePath(QStringLiteral("ours.zip"));
    // Each side changes its archive, so each gets its own copy of the source, made before either
    // timer starts.
    QFile::copy(source, peerCopy);
    QFile::copy(source, ourCopy);

    try {
        QProcess p;
        // With addRoot as the working directory, the relative argument "added" makes zip store
        // names that begin with added/ and not with the temporary path.
        p.setWorkingDirectory(addRoot);
        p.setStandardOutputFile(QProcess::nullDevice());
        QElapsedTimer t;
        t.start();
        p.start(QStringLiteral("zip"), {QStringLiteral("-r"), QStringLiteral("-q"), peerCopy, QStringLiteral("added")});
        // -1 switches off the default 30 second limit, which a large archive could exceed.
        p.waitForFinished(-1);
        const double peer = Seconds(t);
        if (p.exitCode() != 0)
            std::fprintf(stderr, "warning: zip failed (%d)\n", p.exitCode());

        QElapsedTimer o;
        o.start();
        auto archive = std::make_shared<Archive>();
        auto file = StorageFile::GetFileFromPath(ourCopy);
        // RunSync spins an event loop until the task ends. A false result is turned into an
        // exception here, and an exception from the task itself is rethrown, so both leave through
        // the catch below.
        if (!RunSync(archive->OpenAsync(file->Open(FileAccessMode::Read), std::make_shared<OpenHandler>(ourCopy))))
            throw platform::PlatformError(platform::hresult::E_Fail, QStringLiteral("not an archive"));
        RunSync(archive->ReadAsync());
        const double opened = Seconds(o);

        // walked, wrote and ours are all read from this one start, so they are cumulative.
        // Readings of 0.2, 1.5 and 1.6 s are printed as walk 0.2, write 1.3 and replace 0.1.
        t.restart();
        auto add = RunSync(archive_ops::BuildCollectionToAddAsync(
            {StorageFolder::GetFolderFromPath(addRoot + QStringLiteral("/added"))}, QString()));
        const double walked = Seconds(t);
        auto answers = std::make_shared<Answers>();
        // The lambda is handed the output stream and returns the add task for it. It is a
        // temporary that lives to the end of this statement, which is long enough because RunSync
        // finishes the task within it.
        auto written = RunSync(archive_ops::WriteTemporaryArchiveAsync(
            QStringLiteral("ours.zip"),
            [archive, add, answers](IRandomAccessStreamPtr out) { return archive->AddAsync(add, answers, out); }));
        const double wrote = Seconds(t);
        // The archive was opened on ours.zip, the file about to be replaced, so it is closed
        // first. This falls between the wrote and ours readings and is counted in the replace
        // part.
        RunSync(archive->CloseAsync());
        // Without a temporary file the replace is not attempted. Either failure gives only a
        // warning, and the run still goes on to reopen the archive.
        const bool replaced = written.file && RunSync(archive_ops::TryReplaceFileAsync(written.file, file));
        const double ours = Seconds(t);
        if (!replaced)
            std::fprintf(stderr, "warning: the add did not replace the archive\n");
        o.restart();
        // The same Archive object is opened again through the same file object, with a new handler
        // that reports the new length.
        if (!RunSync(archive->OpenAsync(file->Open(FileAccessMode::Read), std::make_shared<OpenHandler>(ourCopy))))
            throw platform::PlatformError(platform::hresult::E_Fail, QStringLiteral("the new archive is not readable"));
        RunSync(archive->ReadAsync());
        const double reread = Seconds(o);
        // As zip's time includes reading the archive it changes, ours includes the open and read
        // before and the read of the new archive after (which the model does after every update).
        const double whole = opened + ours + reread;
        std::printf("add_10k_to_zip ratio=%.3f ours=%.3fs peer=%.3fs\n", peer > 0 ? whole / peer : 0.0, whole, peer);
        std::fprintf(stderr, "  ours: walk %.3fs, write and flush %.3fs, replace %.3fs; open and read before %.3fs, after %.3fs\n",
                     walked, wrote - walked, ours - wrote, opened, reread);
        std::fprintf(stderr, "  sizes: ours %lld, zip's %lld\n", QFileInfo(ourCopy).size(), QFileInfo(peerCopy).size());
    } catch (const std::exception& e) {
        // The ratio line is printed after the last task, so a failed task ends here with exit code
        // 1 and no ratio on stdout.
        std::fprintf(stderr, "bench failed: %s\n", e.what());
        return 1;
    }
    return 0;
}
