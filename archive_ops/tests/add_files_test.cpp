// Local files and folders added through the engine into a temporary archive that then replaces the
// archive file: collection order and paths, every writable format read back with bsdtar, 20 000
// files under a low descriptor limit, an unreadable file, cancels in the walk and in the write, and a
// failed replace that leaves the old archive as it was.
#include "archive_ops/CancelationManager.h"
#include "archive_ops/StorageItemAddable.h"
#include "archive_ops/TemporaryArchive.h"
#include "engine/Archive.h"
#include "platform/appdata/ApplicationData.h"
#include "platform/foundation/Error.h"
#include "tests/support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>
#include <sys/resource.h>

using namespace archive_ops;
using namespace platform::storage;
using namespace vestrel;
using testsupport::Await;

namespace {

// What an external program left behind: code stays -1 when it could not be started or crashed, so
// a check against 0 covers those cases too.
struct Run {
    int code = -1;
    QString out;
};

Run Tool(const QString& program, const QStringList& args, const QString& dir = {})
{
    QProcess p;
    // Error text lands in the same output, so the FAILED entry that Listing returns carries the
    // tool's own message.
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (!dir.isEmpty())
        p.setWorkingDirectory(dir);
    p.start(program, args);
    if (!p.waitForStarted(10000))
        return {-1, "cannot start " + program};
    p.waitForFinished(120000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAll())};
}

// Creates the parent folders first, so tests can name nested paths directly. It returns void
// because ASSERT_TRUE needs that; a failed open is recorded as a test failure and leaves this
// helper, while the calling test goes on.
void Write(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(data);
}

// An unreadable file gives an empty array, which cannot equal the 32-byte hash of an archive that
// was read before.
QByteArray Digest(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// Sorted names as bsdtar lists them (folders with their trailing "/").
QStringList Listing(const QString& archive)
{
    // A failure comes back as a single entry rather than an empty list, so a comparison with
    // expected names fails and prints the reason.
    Run r = Tool("bsdtar", {"-tf", archive});
    if (r.code != 0)
        return {"FAILED " + r.out};
    QStringList names = r.out.split('\n', Qt::SkipEmptyParts);
    // A folder entry such as "pics/empty/" becomes "pics/empty", so the expected lists write files
    // and folders alike.
    for (QString& n : names)
        if (n.endsWith('/'))
            n.chop(1);
    // Sorting takes the archive's own entry order out of the comparison. Duplicates stay, so an
    // entry written twice shows up as an extra name.
    names.sort();
    return names;
}

// Reads one entry's content through bsdtar's standard output. The error channel is not merged
// here, unlike in Tool, so the bytes can be compared exactly; a failing exit code gives a marker
// that matches no content the tests expect.
QByteArray Member(const QString& archive, const QString& name)
{
    QProcess p;
    p.start("bsdtar", {"-xOf", archive, name});
    p.waitForFinished(60000);
    return p.exitCode() == 0 ? p.readAllStandardOutput() : QByteArray("<failed>");
}

// Describes an archive to the engine purely from its path. Requests for a password or a further
// stream are answered with Cancel, as the archives these tests make are unencrypted single files.
class Handler final : public IOpenArchiveHandler {
public:
    explicit Handler(QString path) : _path(std::move(path)) {}
    QString GetExtension() override { return QFileInfo(_path).suffix(); }
    QString GetFileName() override { return QFileInfo(_path).fileName(); }
    QString GetFileFullPath() override { return _path; }
    uint64_t GetFileLength() override { return static_cast<uint64_t>(QFileInfo(_path).size()); }
    DelegateResult GetPassword(QString&) override { return DelegateResult::DelegateResultCancel; }
    DelegateResult GetSubStream(const QString&, platform::storage::IRandomAccessStreamPtr&) override
    {
        return DelegateResult::DelegateResultCancel;
    }
    void OnOperationEnded(bool) override {}

private:
    QString _path;
};

// Answers every question conservatively; optionally cancels at a given SetDone.
class Answers final : public IUpdateArchiveDelegate {
public:
    // Must be set before the update starts. With the default of -1 no call matches, since dones
    // counts upwards from 1.
    std::atomic<int> cancelAtDone{-1};
    std::atomic<int> dones{0};
    void SetItemsCount(uint32_t) override {}
    DelegateResult SetTotal(uint64_t) override { return DelegateResult::DelegateResultSuccess; }
    DelegateResult SetDone(uint64_t) override
    {
        // The increment comes before the comparison, so calls are numbered from 1: with
        // cancelAtDone at 50, calls 1 to 49 answer Success and the 50th answers Cancel. The
        // atomics let the engine call from a thread other than the test's.
        return ++dones == cancelAtDone ? DelegateResult::DelegateResultCancel : DelegateResult::DelegateResultSuccess;
    }
    PathConflictResolution ResolvePathConflict(const IArchiveAddablePtr&, const IArchiveItemPtr&) override
    {
        // The entry in the archive wins, which the nothing-to-update case below depends on.
        return PathConflictResolution::PathConflictResolutionSkip;
    }
    void OnIntermediateFolderConflict(const IArchiveItemPtr&) override {}
};

// An archive with its folder tree. Both members are null when the engine declines to open the
// file, so tests check root before going on.
struct Opened {
    std::shared_ptr<Archive> archive;
    IArchiveFolderPtr root;
};

Opened Open(const QString& path)
{
    Opened o;
    o.archive = std::make_shared<Archive>();
    auto stream = StorageFile::GetFileFromPath(path)->Open(FileAccessMode::Read);
    if (!Await(o.archive->OpenAsync(stream, std::make_shared<Handler>(path))))
        return {};
    o.root = Await(o.archive->ReadAsync());
    return o;
}

// Depth-first search by full archive path, with backslashes as separators ("docs\\sub" in source).
// Gives null when no folder matches; the starting folder must not be null.
IArchiveFolderPtr FindFolder(const IArchiveFolderPtr& folder, const QString& path)
{
    if (folder->Path() == path)
        return folder;
    for (const IArchiveFolderPtr& sub : folder->Folders())
        if (auto found = FindFolder(sub, path))
            return found;
    return nullptr;
}

// Every file left in the application's temporary folder.
QStringList TemporaryFiles()
{
    QStringList out;
    // Hidden files are included so that a leftover with a dot name is found as well. Folders
    // themselves are not listed.
    QDirIterator it(ApplicationData::Current()->TemporaryFolder()->Path(), QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next();
    return out;
}

// The whole add, as the model does it: collection, temporary archive, replace.
UpdateResult AddAndReplace(Opened& o, const QString& archivePath, QList<IStorageItemPtr> items, const QString& destination,
                           std::shared_ptr<Answers> answers = std::make_shared<Answers>())
{
    auto add = Await(BuildCollectionToAddAsync(std::move(items), destination));
    // The lambda takes its own shared pointers to the archive, the list and the answers, so they
    // stay alive for as long as the engine call holds them.
    auto archive = o.archive;
    TemporaryArchiveResult r = Await(WriteTemporaryArchiveAsync(
        QFileInfo(archivePath).fileName(), [archive, add, answers](platform::storage::IRandomAccessStreamPtr out) {
            return archive->AddAsync(add, answers, out);
        }));
    if (r.result == UpdateResult::Succeeded) {
        // Closed only once the temporary archive is finished, because the entries carried over
        // come from the open one. Afterwards `o` describes a file that has been replaced, so
        // callers open the path again for a further update. For other results the archive stays
        // open and its file is not touched.
        Await(o.archive->CloseAsync());
        EXPECT_TRUE(Await(TryReplaceFileAsync(r.file, StorageFile::GetFileFromPath(archivePath))));
        // After the move the file object must report the archive's path and no longer the
        // temporary one.
        EXPECT_EQ(r.file->Path(), archivePath);
    }
    return r.result;
}

// Gives each test its own folder, removed with the fixture: "src" holds what bsdtar packs into the
// starting archive, "local" what is then added to it.
class AddFilesTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString P(const QString& name) const { return dir.filePath(name); }

    void SetUp() override
    {
        Write(P("src/base.txt"), QByteArray("base\n").repeated(100));
        Write(P("src/docs/readme.txt"), "readme");
        Write(P("local/a.txt"), QByteArray("alpha ").repeated(5000));
        Write(P("local/pics/x.jpg"), QByteArray(3000, 'x'));
        Write(P("local/pics/sub/y.jpg"), QByteArray(40000, 'y'));
        // An empty folder reaches the archive only if the walk adds folders as entries of their
        // own, not just as parts of file paths.
        QDir().mkpath(P("local/pics/empty"));
    }

    StorageFolderPtr Folder(const QString& rel) const { return StorageFolder::GetFolderFromPath(P(rel)); }
    StorageFilePtr File(const QString& rel) const { return StorageFile::GetFileFromPath(P(rel)); }
};

TEST_F(AddFilesTest, CollectionKeepsTheWalkOrderAndBuildsArchivePaths)
{
    // Links leading out of the added folder are never walked: one to a folder, one to a file.
    Write(P("outside/secret.txt"), "secret");
    // QFile::link takes the target first and the link's name second. The expected paths below
    // contain neither outdir nor outfile.txt, so a link that was followed or added would fail the
    // comparison.
    ASSERT_TRUE(QFile::link(P("outside"), P("local/pics/outdir")));
    ASSERT_TRUE(QFile::link(P("outside/secret.txt"), P("local/pics/outfile.txt")));

    struct Case {
        QString destination;
        QStringList paths;
    };
    // An empty destination must give paths without a leading separator. A nested one is put before
    // each path, but "docs" and "docs\\deep" themselves do not become entries of the collection.
    const Case cases[] = {
        {"", {"a.txt", "pics", "pics\\empty", "pics\\sub", "pics\\sub\\y.jpg", "pics\\x.jpg"}},
        {"docs\\deep", {"docs\\deep\\a.txt", "docs\\deep\\pics", "docs\\deep\\pics\\empty", "docs\\deep\\pics\\sub",
                        "docs\\deep\\pics\\sub\\y.jpg", "docs\\deep\\pics\\x.jpg"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.destination.toStdString());
        auto add = Await(BuildCollectionToAddAsync({File("local/a.txt"), Folder("local/pics")}, c.destination));
        QStringList paths;
        for (const auto& a : add) {
            paths << a->Path();
            // Nothing has been compressed at this point, so the collection reports 0.
            EXPECT_EQ(a->CompressedLength(), 0u);
            // The files expected here end in .txt or .jpg, so a path with neither ending has to be
            // a folder.
            EXPECT_EQ(a->IsFolder(), !a->Path().endsWith(".txt") && !a->Path().endsWith(".jpg"));
        }
        // Depth first: a folder's contents follow it directly, in name order.
        EXPECT_EQ(paths, c.paths);
        // "alpha " is 6 bytes, repeated 5000 times.
        EXPECT_EQ(add[0]->Length(), 30000u);
        EXPECT_TRUE(add[0]->DateModified().isValid());
    }
}

TEST_F(AddFilesTest, InputIsOpenedWhenAskedAndOpenedAgainOnASecondRequest)
{
    auto add = Await(BuildCollectionToAddAsync({Folder("local/pics")}, ""));
    IArchiveAddablePtr y;
    for (const auto& a : add)
        if (a->Path() == "pics\\sub\\y.jpg")
            y = a;
    ASSERT_TRUE(y);
    // The second round shows that a request after the first stream was closed gets a usable stream
    // of full size, not the closed one.
    for (int i = 0; i < 2; ++i) {
        auto s = y->GetInputStream();
        ASSERT_TRUE(s);
        EXPECT_EQ(s->Size(), 40000u);
        s->Close();
    }
    // Gone since the walk: no stream, no exception.
    QFile::remove(P("local/pics/sub/y.jpg"));
    EXPECT_EQ(y->GetInputStream(), nullptr);
}

TEST_F(AddFilesTest, EveryWritableFormatTakesFilesAndFolderTreesAtTheRootAndInASubfolder)
{
    // Each archive name is paired with the bsdtar options that create it. The name matters too:
    // Handler reports its last suffix to the engine, which is "gz" for t.tar.gz.
    const std::pair<const char*, QStringList> formats[] = {
        {"t.zip", {"--format", "zip"}}, {"t.7z", {"--format", "7zip"}}, {"t.tar.gz", {"-z"}}, {"t.tar", {"--format", "pax"}}};
    for (const auto& [name, options] : formats) {
        SCOPED_TRACE(name);
        const QString path = P(name);
        // Running inside "src" stores the names as base.txt and docs/readme.txt, without the test
        // folder in front.
        ASSERT_EQ(Tool("bsdtar", QStringList{"-cf", path} + options + QStringList{"base.txt", "docs"}, P("src")).code, 0);

        Opened o = Open(path);
        ASSERT_TRUE(o.root);
        ASSERT_EQ(AddAndReplace(o, path, {File("local/a.txt"), Folder("local/pics")}, ""), UpdateResult::Succeeded);
        // The first update closed the archive and replaced its file, so the second starts from a
        // new open. It adds into "docs", a folder that already exists in the archive.
        o = Open(path);
        ASSERT_TRUE(o.root);
        ASSERT_EQ(AddAndReplace(o, path, {File("local/pics/x.jpg"), Folder("local/pics/sub")}, "docs"),
                  UpdateResult::Succeeded);

        // Twelve names: three from the starting archive, six from the add at the root and three
        // from the add into "docs". "docs" must appear once although the second add writes below
        // it.
        EXPECT_EQ(Listing(path), (QStringList{"a.txt", "base.txt", "docs", "docs/readme.txt", "docs/sub",
                                              "docs/sub/y.jpg", "docs/x.jpg", "pics", "pics/empty", "pics/sub",
                                              "pics/sub/y.jpg", "pics/x.jpg"}));
        EXPECT_EQ(Member(path, "a.txt"), QByteArray("alpha ").repeated(5000));
        EXPECT_EQ(Member(path, "docs/sub/y.jpg"), QByteArray(40000, 'y'));
        // This entry was in the archive before both updates, so it shows that old content is
        // carried over intact.
        EXPECT_EQ(Member(path, "base.txt"), QByteArray("base\n").repeated(100));
        // The engine reads the replaced file back whole, too.
        Opened again = Open(path);
        ASSERT_TRUE(again.root);
        EXPECT_TRUE(FindFolder(again.root, "docs\\sub"));
    }
    // Checked after the loop, so it covers both updates of all four formats.
    EXPECT_TRUE(TemporaryFiles().isEmpty()) << TemporaryFiles().join(", ").toStdString();
}

TEST_F(AddFilesTest, TwentyThousandFilesUnderAThousandOpenFiles)
{
    constexpr int Count = 20000;
    // Integer division spreads the files over twenty folders of 1000: number 7123 goes to
    // many/d7/f7123.txt and contains the text "7123".
    for (int i = 0; i < Count; ++i)
        Write(P(QString("many/d%1/f%2.txt").arg(i / 1000).arg(i)), QByteArray::number(i));
    const QString path = P("many.zip");
    ASSERT_EQ(Tool("bsdtar", {"-cf", path, "--format", "zip", "base.txt"}, P("src")).code, 0);

    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    rlimit low = old;
    // The soft limit may not exceed the hard one, hence the minimum. Only the soft limit is
    // lowered, because an unprivileged process can raise that again but not the hard one.
    low.rlim_cur = std::min<rlim_t>(1024, old.rlim_max);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    Opened o = Open(path);
    UpdateResult r = UpdateResult::Failed;
    // An expectation rather than an assertion, so the limit is restored below even when the add
    // throws. In that case r keeps Failed and the assertion after the restore ends the test.
    EXPECT_NO_THROW(r = AddAndReplace(o, path, {Folder("many")}, ""));
    // The limit belongs to the whole process, so it is put back before anything can leave the
    // test, or later tests would inherit it.
    setrlimit(RLIMIT_NOFILE, &old);
    ASSERT_EQ(r, UpdateResult::Succeeded);

    QStringList names = Listing(path);
    // base.txt, the folder "many", its 20 subfolders and the 20000 files make 20022 entries.
    EXPECT_EQ(names.size(), 1 + 1 + 20 + Count);
    EXPECT_TRUE(names.contains("many/d19/f19999.txt"));
    EXPECT_EQ(Member(path, "many/d7/f7123.txt"), "7123");
}

TEST_F(AddFilesTest, FailuresAndCancelsLeaveTheArchiveAndNoTemporaryFile)
{
    const QString path = P("t.zip");
    ASSERT_EQ(Tool("bsdtar", {"-cf", path, "--format", "zip", "base.txt", "docs"}, P("src")).code, 0);
    // The reference for the whole test: after each failure, cancel or empty update the archive
    // must still have this hash.
    const QByteArray before = Digest(path);
    // 300 files, f000.bin to f299.bin, leave plenty of work after the 100th walked item and the
    // 50th progress call, where the cancels below come.
    for (int i = 0; i < 300; ++i)
        Write(P(QString("big/f%1.bin").arg(i, 3, 10, QChar('0'))), QByteArray(200000, char('a' + i % 26)));

    // An unreadable file in the set: the add ends with an error that names it. (Where permissions
    // do not stop this process, the file is removed after the walk instead.)
    Write(P("local/pics/locked.jpg"), "locked");
    {
        Opened o = Open(path);
        auto add = Await(BuildCollectionToAddAsync({Folder("local/pics")}, ""));
        // Done after the walk, so the collection is complete and the failure comes while the
        // engine reads its input.
        QFile::setPermissions(P("local/pics/locked.jpg"), QFileDevice::Permissions());
        // A process with root rights can open the file in spite of its permissions; removing it
        // then makes the input fail in another way, with the same error expected.
        if (QFile(P("local/pics/locked.jpg")).open(QIODevice::ReadOnly))
            QFile::remove(P("local/pics/locked.jpg"));
        auto archive = o.archive;
        auto answers = std::make_shared<Answers>();
        try {
            Await(WriteTemporaryArchiveAsync("t.zip", [archive, add, answers](platform::storage::IRandomAccessStreamPtr out) {
                return archive->AddAsync(add, answers, out);
            }));
            ADD_FAILURE() << "the add went through";
        } catch (const platform::PlatformError& e) {
            EXPECT_TRUE(e.Message().contains("locked.jpg")) << e.Message().toStdString();
        }
    }
    // Taken away so that it cannot affect the later parts. Deleting needs rights on the folder,
    // not on the file, so the missing permissions do not matter.
    QFile::remove(P("local/pics/locked.jpg"));
    EXPECT_EQ(Digest(path), before);
    EXPECT_TRUE(TemporaryFiles().isEmpty());

    // A cancel request while the folder is walked: the cancellation exception, nothing written.
    std::atomic<int> seen{0};
    // The observer runs for the items the walk meets and requests the cancel from inside it, which
    // makes the moment repeatable without timing.
    SetAddWalkObserverForTesting([&](const IStorageItemPtr&) {
        if (++seen == 100)
            CancelationManager::Instance().CancelOperations();
    });
    EXPECT_THROW(Await(BuildCollectionToAddAsync({Folder("big")}, "")), platform::OperationCanceledException);
    // The observer refers to the local `seen`, so it must be unset before that variable goes out
    // of scope.
    SetAddWalkObserverForTesting(nullptr);
    // Exactly 100: the walk must notice the request before it reports another item.
    EXPECT_EQ(seen.load(), 100);

    // A cancel answer while the engine writes: the cancellation exception, the temporary file gone.
    {
        Opened o = Open(path);
        auto answers = std::make_shared<Answers>();
        answers->cancelAtDone = 50;
        EXPECT_THROW(AddAndReplace(o, path, {Folder("big")}, "", answers), platform::OperationCanceledException);
        // At least 50, since the engine may report progress again before it stops.
        EXPECT_GE(answers->dones.load(), 50);
    }
    EXPECT_EQ(Digest(path), before);
    EXPECT_TRUE(TemporaryFiles().isEmpty()) << TemporaryFiles().join(", ").toStdString();

    // Nothing to update (every path taken, the conflicts skipped): no temporary file stays.
    {
        Opened o = Open(path);
        // The archive already has base.txt at its root and Answers skips the conflict, so no item
        // is left to write.
        EXPECT_EQ(AddAndReplace(o, path, {File("src/base.txt")}, ""), UpdateResult::NothingToUpdate);
    }
    EXPECT_EQ(Digest(path), before);
    EXPECT_TRUE(TemporaryFiles().isEmpty());
}

TEST_F(AddFilesTest, AKillBetweenWritingAndReplacingLeavesTheOldArchive)
{
    const QString path = P("t.tar.gz");
    ASSERT_EQ(Tool("bsdtar", {"-czf", path, "base.txt", "docs"}, P("src")).code, 0);
    const QByteArray before = Digest(path);
    Opened o = Open(path);
    auto add = Await(BuildCollectionToAddAsync({Folder("local/pics")}, ""));
    auto archive = o.archive;
    auto answers = std::make_shared<Answers>();
    // Runs the writing step alone, where AddAndReplace would go straight on to the replace, so the
    // test can act between the two.
    TemporaryArchiveResult r = Await(WriteTemporaryArchiveAsync(
        "t.tar.gz", [archive, add, answers](platform::storage::IRandomAccessStreamPtr out) {
            return archive->AddAsync(add, answers, out);
        }));
    ASSERT_EQ(r.result, UpdateResult::Succeeded);
    // Remembered separately because the file object reports a new path after a successful move.
    const QString tempPath = r.file->Path();
    // The written temporary archive is complete on its own.
    EXPECT_TRUE(Listing(tempPath).contains("pics/sub/y.jpg"));

    // The move dies after copying aside and before its rename: the archive is the old one.
    StorageFile::ForceCrossDeviceMoveForTesting(true);
    // The exception stands in for the kill: it interrupts the move at that point while the test
    // process lives on to look at the result. TryReplaceFileAsync has to turn it into false.
    StorageFile::SetMoveFaultForTesting([] { throw platform::PlatformError(platform::hresult::E_Fail, "killed"); });
    EXPECT_FALSE(Await(TryReplaceFileAsync(r.file, StorageFile::GetFileFromPath(path))));
    // Both switches are static and would affect the moves of later tests, so they are reset before
    // the results are checked.
    StorageFile::SetMoveFaultForTesting(nullptr);
    StorageFile::ForceCrossDeviceMoveForTesting(false);
    EXPECT_EQ(Digest(path), before);
    // The file object must still point at the temporary archive, as the discard below finds the
    // file through it.
    EXPECT_EQ(r.file->Path(), tempPath);
    // No partial copy beside the archive.
    EXPECT_EQ(QDir(P("")).entryList(QDir::Files | QDir::Hidden), QStringList{"t.tar.gz"});

    // Giving up removes the temporary archive.
    Await(DiscardTemporaryArchiveAsync(r.file));
    EXPECT_FALSE(QFileInfo::exists(tempPath));
    EXPECT_TRUE(TemporaryFiles().isEmpty());
}

} // namespace
