// Updates of an open archive through the model: delete, rename, move and add on every writable
// format, read back with bsdtar; the folder on screen found again; nothing to update; path
// conflicts answered each way; a needed folder that is a file; encryption with the model's
// password; a failed replace answered with Retry and with Cancel; cancels; the old archive intact
// and no temporary file left after every failure.
#include "archive_ops/ArchiveModel.h"
#include "archive_ops/ArchiveUtils.h"
#include "archive_ops/CancelationManager.h"
#include "archive_ops/PathCollisionResolver.h"
#include "archive_ops/UpdateDelegate.h"
#include "platform/appdata/ApplicationData.h"
#include "platform/foundation/Error.h"
#include "platform/threading/CoreDispatcher.h"
#include "platform/xaml/Window.h"
#include "platform/xaml/controls/Button.h"
#include "platform/xaml/controls/ContentDialog.h"
#include "platform/xaml/controls/Panel.h"
#include "platform/xaml/controls/TextBlock.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UiTestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <deque>
#include <gtest/gtest.h>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

using namespace archive_ops;
using namespace platform::storage;
using namespace vestrel;
using platform::xaml::Window;
using platform::xaml::controls::ContentDialog;
using testsupport::Await;

namespace {

// Outcome of a helper program. A code of -1 stands for one that could not be started or did not
// exit normally.
struct Run {
    int code = -1;
    QString out;
};

Run Tool(const QString& program, const QStringList& args, const QString& dir = {})
{
    QProcess p;
    // Error output is merged into the text, so a failed run carries its own explanation.
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (!dir.isEmpty())
        p.setWorkingDirectory(dir);
    p.start(program, args);
    if (!p.waitForStarted(10000))
        return {-1, "cannot start " + program};
    p.waitForFinished(120000);
    // An exit code has no meaning after a crash, so it is used only for a normal exit.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAll())};
}

// Creates missing parent folders and replaces an existing file. The ASSERT needs a function
// returning void and leaves just this function, so the calling test goes on with a recorded
// failure.
void Write(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(data);
}

// Fingerprint for showing that an archive did not change by a single byte. It is empty when the
// file cannot be opened.
QByteArray Digest(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// Entry names as bsdtar, a reader independent of the engine, sees them. They are sorted because
// the order inside an archive differs between formats and updates, and a failure comes back as a
// list that matches no expectation and shows the output.
QStringList Listing(const QString& archive)
{
    Run r = Tool("bsdtar", {"-tf", archive});
    if (r.code != 0)
        return {"FAILED " + r.out};
    QStringList names = r.out.split('\n', Qt::SkipEmptyParts);
    // bsdtar prints directories as "docs/"; without the slash the expectations can name files and
    // folders alike.
    for (QString& n : names)
        if (n.endsWith('/'))
            n.chop(1);
    names.sort();
    return names;
}

// The content of one entry. The "<failed>" marker keeps a read error distinct from an entry that
// is empty.
QByteArray Member(const QString& archive, const QString& name)
{
    // Does not go through Tool, which mixes in error output and decodes the bytes as UTF-8; both
    // would spoil binary content.
    QProcess p;
    p.start("bsdtar", {"-xOf", archive, name});
    p.waitForFinished(60000);
    return p.exitCode() == 0 ? p.readAllStandardOutput() : QByteArray("<failed>");
}

// A zip member read by Python's zipfile, with a password.
QByteArray ZipMember(const QString& archive, const QString& name, const QString& password)
{
    // An empty password turns into None in the script, which means reading without one. Python
    // raises an error for an encrypted entry then, the exit code is not zero, and the result is
    // "<failed>".
    QProcess p;
    p.start("python3", {"-c",
                        "import sys, zipfile\n"
                        "z = zipfile.ZipFile(sys.argv[1])\n"
                        "sys.stdout.buffer.write(z.read(sys.argv[2], pwd=sys.argv[3].encode() or None))\n",
                        archive, name, password});
    p.waitForFinished(60000);
    return p.exitCode() == 0 ? p.readAllStandardOutput() : QByteArray("<failed>");
}

// Everything below the application's temporary folder, hidden files included, so a forgotten
// working file is found wherever it lies there.
QStringList TemporaryFiles()
{
    QStringList out;
    QDirIterator it(ApplicationData::Current()->TemporaryFolder()->Path(), QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next();
    return out;
}

// Depth-first search by full path with backslashes. Gives null when nothing matches, and the item
// belongs to the tree it was searched in, so it has to be looked up again after an update.
IArchiveItemPtr Find(const IArchiveFolderPtr& folder, const QString& path)
{
    for (const IArchiveItemPtr& item : *folder->Items()) {
        if (item->Path() == path)
            return item;
        // Descends only where the folder's path plus a backslash begins the wanted path:
        // "docs\inner" is searched in "docs", but "docs2\x" is not.
        if (auto sub = std::dynamic_pointer_cast<IArchiveFolder>(item))
            if (path.startsWith(item->Path() + '\\'))
                if (auto found = Find(sub, path))
                    return found;
    }
    return nullptr;
}

// Null both for a path that does not exist and for one that names a file.
IArchiveFolderPtr FindFolder(const IArchiveFolderPtr& root, const QString& path)
{
    return std::dynamic_pointer_cast<IArchiveFolder>(Find(root, path));
}

// Records OnIntermediate; can raise the cancellation exception from a progress report.
struct Progress : BaseOperationDelegate::IArchiveOperationProgress {
    // Guards the vector below, as reports may arrive from another thread than the one running the
    // test.
    std::mutex lock;
    // The values in the order of the calls. Delete, rename and move each leave one true; an add
    // leaves false, followed by true once it goes through, so a lone false marks an add that ended
    // without a new archive.
    std::vector<bool> intermediate;
    std::atomic<int> reports{0};
    // The number of the report that throws. The default of -1 is never reached, because the count
    // starts at zero and goes up.
    std::atomic<int> cancelAtReport{-1};
    void OnProgressUpdated(uint64_t, uint64_t) override
    {
        // The count is raised before the comparison, so a value of 3 throws from the third report.
        // Throwing from the callback is how a cancel reaches the engine while it writes.
        if (++reports == cancelAtReport)
            throw platform::OperationCanceledException();
    }
    void OnIntermediate(bool value) override
    {
        std::lock_guard g(lock);
        intermediate.push_back(value);
    }
};

// The model with a scripted password prompt in place of the dialog.
class TestModel : public ArchiveModel {
public:
    // Counts the password questions, so a test can show that a known password is not asked for
    // again.
    std::atomic<int> prompts{0};
    QString password = "secret";
    void ScriptPasswords()
    {
        // The callback keeps a bare pointer to this model, so the provider must not be asked for a
        // password after the model is gone.
        _passwordProvider = std::make_shared<PasswordProvider>(
            [this](QString, bool, QString, bool, bool, bool) -> QCoro::Task<PasswordDelegateResult> {
                ++prompts;
                PasswordDelegateResult r;
                r.Password = password;
                r.Result = DelegateResult::DelegateResultSuccess;
                co_return r;
            });
    }
    // Opens the inherited provider to the tests, which check the password it remembers.
    PasswordProviderPtr Provider() const { return _passwordProvider; }
};

// A folder that is not in the tree, with a path of its own (a destination the engine must refuse).
class LooseFolder final : public IArchiveFolder {
public:
    explicit LooseFolder(QString path) : _path(std::move(path)) {}
    ArchiveEntryPropertiesPtr Properties() const override { return nullptr; }
    // The part after the last backslash; a path without one, such as "base.txt", is its own name.
    QString Name() const override { return _path.section('\\', -1); }
    QString Path() const override { return _path; }
    IArchiveFolderPtr ParentFolder() const override { return nullptr; }
    QString GetRelativePath(const IArchiveFolderPtr&) const override { return _path; }
    std::vector<IArchiveFolderPtr> Folders() const override { return {}; }
    std::vector<IArchiveFilePtr> Files() const override { return {}; }
    // An empty list and not null, because walkers such as Find dereference the result without a
    // check.
    std::shared_ptr<ItemList> Items() const override { return std::make_shared<ItemList>(); }

private:
    QString _path;
};

// Answers the collision questions from a script and counts them.
struct ScriptedCollisions {
    std::mutex lock;
    // Taken from the front, one for each question.
    std::deque<PathCollisionResolver::CollisionAnswer> answers;
    QStringList asked;
    // The dialog in force before, put back by the destructor so that later tests do not call into
    // a destroyed object.
    PathCollisionResolver::CollisionDialog previous;

    ScriptedCollisions()
    {
        // The dialog is set for the whole process and the lambda holds this object, so the script
        // has to stay alive until the add has ended.
        previous = PathCollisionResolver::SetCollisionDialog(
            [this](QString path, bool, bool canOverwrite) -> QCoro::Task<PathCollisionResolver::CollisionAnswer> {
                std::lock_guard g(lock);
                // Checked on every question: the conflicts in these tests are all between files,
                // where overwriting must be on offer.
                EXPECT_TRUE(canOverwrite);
                asked << path;
                // Used when the script has run out. An unexpected question thus cancels the add,
                // which the test notices, and does not leave it waiting.
                PathCollisionResolver::CollisionAnswer a{ProblemSolution::Cancel, false};
                if (!answers.empty()) {
                    a = answers.front();
                    answers.pop_front();
                }
                co_return a;
            });
    }
    ~ScriptedCollisions() { PathCollisionResolver::SetCollisionDialog(previous); }
};

// Gives each test its own folder, a fresh active window and two trees: src, from which archives
// are made, and local, from which items are added. Tests wait on real dialogs, so the window has
// to be there before a model is used.
class ArchiveUpdatesTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString P(const QString& name) const { return dir.filePath(name); }
    StorageFolderPtr Folder(const QString& rel) const { return StorageFolder::GetFolderFromPath(P(rel)); }
    StorageFilePtr File(const QString& rel) const { return StorageFile::GetFileFromPath(P(rel)); }

    void SetUp() override
    {
        // Has to come before any model work: it hands the utilities the dispatcher of the main
        // thread.
        ArchiveUtils::Init(platform::threading::CoreDispatcher::Main());
        Window::ResetCurrent();
        Window::Current()->Resize(800, 600);
        Window::Current()->Content(std::make_shared<platform::xaml::controls::Grid>());
        Window::Current()->Activate();

        // 500 bytes of repeated text; tests compare this content after moves, conflicts and
        // encrypted adds.
        Write(P("src/base.txt"), QByteArray("base\n").repeated(100));
        Write(P("src/docs/readme.txt"), "readme");
        Write(P("src/docs/inner/deep.txt"), "deep");
        Write(P("src/other/o.txt"), "other");
        Write(P("local/a.txt"), QByteArray("alpha ").repeated(5000));
        Write(P("local/pics/x.jpg"), QByteArray(3000, 'x'));
        Write(P("local/pics/sub/y.jpg"), QByteArray(40000, 'y'));
    }
    void TearDown() override
    {
        // Both switches are static and would reach into the next test, so they are cleared here,
        // even after an assertion has ended a test early.
        StorageFile::SetMoveFaultForTesting(nullptr);
        StorageFile::ForceCrossDeviceMoveForTesting(false);
        // A test that stopped halfway may have left its question open.
        if (auto d = ContentDialog::Current())
            d->Hide();
        // Hiding takes effect through the event loop. The wait also covers queued dialogs, so none
        // is left when the window loses its content.
        testsupport::SpinUntil([] { return !ContentDialog::Current() && ContentDialog::WaitingCount() == 0; }, 2000);
        Window::Current()->Content(nullptr);
        Window::ResetCurrent();
    }

    // Packs the src tree with bsdtar, so the archives come from another program than the engine
    // under test. The options choose the format.
    QString MakeArchive(const QString& name, const QStringList& options)
    {
        // Runs inside src so that the entries start at "base.txt", "docs" and "other". EXPECT is
        // used because an ASSERT cannot stand in a function that returns a value.
        const QString path = P(name);
        EXPECT_EQ(Tool("bsdtar", QStringList{"-cf", path} + options + QStringList{"base.txt", "docs", "other"}, P("src")).code,
                  0);
        return path;
    }

    // Opens the archive directly as a TestModel, whose password prompt can be scripted.
    std::shared_ptr<TestModel> OpenModel(const QString& path)
    {
        auto model = std::make_shared<TestModel>();
        // Only the file name is used and looked up in the test's folder, so an archive in a
        // subfolder cannot be opened this way.
        Await(model->Open(File(QFileInfo(path).fileName()), nullptr, nullptr));
        // Comes after the open, so the open itself does not use the scripted prompt. The archives
        // made here need no password to be read.
        model->ScriptPasswords();
        return model;
    }

    // Waits for the dialog on screen and answers it: the primary button, or Hide (Cancel).
    std::shared_ptr<ContentDialog> WaitForDialog()
    {
        // The wait can run out, in which case the result is null; callers therefore assert on it
        // before using the dialog.
        testsupport::SpinUntil([] { return ContentDialog::Current() != nullptr; });
        return ContentDialog::Current();
    }
};

// Runs a model task while the event loop turns, so dialogs can be answered meanwhile.
template <typename T>
struct Started {
    // Filled when the task succeeds; otherwise error is set. Neither should be read before done is
    // true.
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    // Owns the wrapping coroutine, so the Started object has to be kept until done is true.
    std::optional<QCoro::Task<void>> runner;
};

// Awaiting the task directly would block the test, while the task itself waits for a dialog that
// the test must answer. Start returns at the first suspension, and the test then spins the event
// loop until done.
template <typename T>
std::shared_ptr<Started<T>> Start(QCoro::Task<T> task)
{
    auto state = std::make_shared<Started<T>>();
    // Captures nothing on purpose: the lambda object dies when Start returns, while parameters
    // live on in the coroutine. The state is passed as a bare pointer, since a shared one would
    // make the state own itself through runner.
    auto run = [](QCoro::Task<T> t, Started<T>* s) -> QCoro::Task<void> {
        try {
            auto v = co_await std::move(t);
            s->value.emplace(std::move(v));
        } catch (...) {
            s->error = std::current_exception();
        }
        // Set last, after the value or the error, so whoever sees done may read either.
        s->done = true;
    };
    // QCoro tasks begin running at once, so this may already have finished when emplace returns.
    state->runner.emplace(run(std::move(task), state.get()));
    return state;
}

// Archive names paired with the bsdtar options that produce them. The name matters too, as its
// extension has to fit the format.
const std::pair<const char*, QStringList> kFormats[] = {
    {"t.zip", {"--format", "zip"}}, {"t.7z", {"--format", "7zip"}}, {"t.tar.gz", {"-z"}}, {"t.tar", {"--format", "pax"}}};

TEST_F(ArchiveUpdatesTest, EveryWritableFormatDeletesRenamesMovesAndAddsAndFindsTheFolderAgain)
{
    for (const auto& [name, options] : kFormats) {
        SCOPED_TRACE(name);
        const QString path = MakeArchive(name, options);
        auto model = OpenModel(path);
        auto progress = std::make_shared<Progress>();
        // Read before the first update and compared after the last one, because each update reads
        // the archive anew.
        const auto level = model->ArchiveObject()->Options()->Level();

        // Delete in a subfolder: the same subfolder of the new tree comes back.
        IArchiveFolderPtr docs = FindFolder(model->RootFolder(), "docs");
        ASSERT_TRUE(docs);
        IArchiveFolderPtr shown = Await(model->Delete({Find(docs, "docs\\readme.txt")}, docs, progress));
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->Path(), "docs");
        // The tree was rebuilt, so the folder that comes back is a new object with the same path.
        // Items from before an update belong to the old tree, which is why the lookups below start
        // from RootFolder() again.
        EXPECT_NE(shown, docs);
        EXPECT_EQ(progress->intermediate, std::vector<bool>{true});
        EXPECT_EQ(model->ArchiveFile()->Path(), path);

        // Rename a folder at the root; move a file into a subfolder (the target is the folder shown).
        shown = Await(model->RenameItem(Find(model->RootFolder(), "other"), "renamed", model->RootFolder(), progress));
        // RootFolder() is read after the rename, so this compares with the root of the new tree.
        EXPECT_EQ(shown, model->RootFolder());
        IArchiveFolderPtr inner = FindFolder(model->RootFolder(), "docs\\inner");
        shown = Await(model->Move({Find(model->RootFolder(), "base.txt")}, inner, progress));
        EXPECT_EQ(shown->Path(), "docs\\inner");

        // Add a file and a folder tree into the subfolder shown.
        shown = Await(model->AddStorageItemsAsync({File("local/a.txt"), Folder("local/pics")}, shown, progress));
        EXPECT_EQ(shown->Path(), "docs\\inner");
        // One true each for the delete, the rename and the move, then false and true for the add.
        EXPECT_EQ(progress->intermediate, (std::vector<bool>{true, true, true, false, true}));

        // Neither "base.txt" at the root nor "docs/readme.txt" is listed: the moved and the
        // deleted entry are gone from their old places, and every other entry has survived four
        // rewrites.
        EXPECT_EQ(Listing(path), (QStringList{"docs", "docs/inner", "docs/inner/a.txt", "docs/inner/base.txt",
                                              "docs/inner/deep.txt", "docs/inner/pics", "docs/inner/pics/sub",
                                              "docs/inner/pics/sub/y.jpg", "docs/inner/pics/x.jpg", "renamed",
                                              "renamed/o.txt"}));
        EXPECT_EQ(Member(path, "docs/inner/base.txt"), QByteArray("base\n").repeated(100));
        EXPECT_EQ(Member(path, "docs/inner/pics/sub/y.jpg"), QByteArray(40000, 'y'));
        EXPECT_EQ(Member(path, "renamed/o.txt"), "other");

        // The folder shown is deleted with its parent: the root comes back.
        inner = FindFolder(model->RootFolder(), "docs\\inner");
        shown = Await(model->Delete({Find(model->RootFolder(), "docs")}, inner, progress));
        EXPECT_EQ(shown, model->RootFolder());
        EXPECT_EQ(Listing(path), (QStringList{"renamed", "renamed/o.txt"}));
        // The options set before the updates are still in force.
        EXPECT_EQ(model->ArchiveObject()->Options()->Level(), level);
    }
    // Looked at once after all formats, so a file left by any of the updates shows here.
    EXPECT_TRUE(TemporaryFiles().isEmpty()) << TemporaryFiles().join(", ").toStdString();
}

TEST_F(ArchiveUpdatesTest, TheNewArchiveKeepsThePermissionsAndOwnerOfTheOld)
{
    const bool root = ::geteuid() == 0; // only then can the test give the archive another owner
    // A new archive can take the old one's place by a rename or by a copy between file systems.
    // Each way could lose the mode and the owner in its own manner, so both are tried.
    for (const bool crossDevice : {false, true}) {
        SCOPED_TRACE(crossDevice ? "copied across file systems" : "renamed into place");
        StorageFile::ForceCrossDeviceMoveForTesting(crossDevice);
        const QString path = MakeArchive(crossDevice ? "c.zip" : "r.zip", {"--format", "zip"});
        const QByteArray native = QFile::encodeName(path);
        // Tighter than what a newly created file usually gets, so the mode found at the end cannot
        // be there by chance.
        ASSERT_EQ(::chmod(native.constData(), 0600), 0);
        if (root) {
            // An owner and group other than those of the running process, which a newly written
            // file would not get by itself.
            ASSERT_EQ(::chown(native.constData(), 65534, 65534), 0);
        }
        auto model = OpenModel(path);
        Await(model->Delete({Find(model->RootFolder(), "base.txt")}, model->RootFolder(), nullptr));
        EXPECT_EQ(Listing(path), (QStringList{"docs", "docs/inner", "docs/inner/deep.txt", "docs/readme.txt", "other", "other/o.txt"}));
        struct stat st {};
        ASSERT_EQ(::stat(native.constData(), &st), 0);
        // The mask drops the file type and keeps the permission bits along with the set-id and
        // sticky bits.
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        if (root) {
            EXPECT_EQ(st.st_uid, 65534u);
            EXPECT_EQ(st.st_gid, 65534u);
        }
    }
}

TEST_F(ArchiveUpdatesTest, AnArchiveOpenedThroughALinkIsUpdatedAtItsTargetAndTheLinkStays)
{
    // bsdtar does not create the folder of its output file.
    QDir().mkpath(P("real"));
    const QString target = MakeArchive("real/t.tar", {"--format", "pax"});
    // A relative target is resolved from the folder of the link, so this points at real/t.tar in
    // the test's folder.
    ASSERT_EQ(::symlink("real/t.tar", QFile::encodeName(P("link.tar")).constData()), 0);
    auto model = OpenModel(P("link.tar"));
    Await(model->Delete({Find(model->RootFolder(), "base.txt")}, model->RootFolder(), nullptr));
    // A second update through the same model shows that the link still leads to the archive after
    // the first.
    Await(model->Delete({Find(model->RootFolder(), "other")}, model->RootFolder(), nullptr));

    EXPECT_TRUE(QFileInfo(P("link.tar")).isSymLink());
    // Qt answers with the absolute path, which is why it can be compared with the path from
    // MakeArchive.
    EXPECT_EQ(QFile::symLinkTarget(P("link.tar")), target);
    EXPECT_EQ(Listing(target), (QStringList{"docs", "docs/inner", "docs/inner/deep.txt", "docs/readme.txt"}));
    // The model goes on naming the file it was opened with, not the target.
    EXPECT_EQ(model->ArchiveFile()->Path(), P("link.tar"));
    // Folders are not listed, and System would include a dangling link. The link alone means that
    // no working file was left beside it.
    EXPECT_EQ(QDir(P("")).entryList(QDir::Files | QDir::System | QDir::Hidden), QStringList{"link.tar"});
}

TEST_F(ArchiveUpdatesTest, NothingToUpdateAnswersTheFolderHandedInWithoutARead)
{
    const QString path = MakeArchive("t.zip", {"--format", "zip"});
    auto model = OpenModel(path);
    auto progress = std::make_shared<Progress>();
    const QByteArray before = Digest(path);
    IArchiveFolderPtr docs = FindFolder(model->RootFolder(), "docs");
    // Kept to compare object identity later: the same root object means that the tree was not read
    // again.
    IArchiveFolderPtr root = model->RootFolder();

    // No items at all: nothing is asked of the engine.
    EXPECT_EQ(Await(model->AddStorageItemsAsync({}, docs, progress)), docs);
    // With an empty list the add ends before its first OnIntermediate call.
    EXPECT_TRUE(progress->intermediate.empty());

    // Every added path taken and skipped: the engine has nothing to write.
    Write(P("local/readme.txt"), "new readme");
    ScriptedCollisions collisions;
    collisions.answers.push_back({ProblemSolution::Skip, false});
    // "readme.txt" added to docs meets the existing docs/readme.txt, and skipping it leaves the
    // add without anything to write.
    EXPECT_EQ(Await(model->AddStorageItemsAsync({File("local/readme.txt")}, docs, progress)), docs);
    // The add reported its start with false, but the true of a finished update does not follow.
    EXPECT_EQ(progress->intermediate, std::vector<bool>{false});
    EXPECT_EQ(model->RootFolder(), root);
    EXPECT_EQ(Digest(path), before);
    EXPECT_TRUE(TemporaryFiles().isEmpty());
}

TEST_F(ArchiveUpdatesTest, PathConflictsAreAnsweredEachWay)
{
    const QString path = MakeArchive("t.zip", {"--format", "zip"});
    auto model = OpenModel(path);
    // These two files have the paths of entries already in the archive, so each add of them raises
    // a conflict.
    Write(P("local/base.txt"), "replacement");
    Write(P("local/other/o.txt"), "new o");
    const QByteArray before = Digest(path);
    ScriptedCollisions collisions;

    // Cancel: the cancellation exception, the archive as it was, no temporary file.
    collisions.answers.push_back({ProblemSolution::Cancel, false});
    EXPECT_THROW(Await(model->AddStorageItemsAsync({File("local/base.txt")}, model->RootFolder(), nullptr)),
                 platform::OperationCanceledException);
    EXPECT_EQ(Digest(path), before);
    EXPECT_TRUE(TemporaryFiles().isEmpty());

    // Auto rename: a second entry beside the first.
    collisions.answers.push_back({ProblemSolution::AutoRename, false});
    Await(model->AddStorageItemsAsync({File("local/base.txt")}, model->RootFolder(), nullptr));
    // The number goes before the extension, and the existing entry keeps its name.
    EXPECT_EQ(Member(path, "base (2).txt"), "replacement");
    EXPECT_EQ(Member(path, "base.txt"), QByteArray("base\n").repeated(100));

    // Overwrite, applied to all: one question for both conflicts of the same add.
    collisions.asked.clear();
    // The true applies the answer to all conflicts of this add. No second answer is scripted, so
    // another question would be answered with Cancel and the add would throw.
    collisions.answers.push_back({ProblemSolution::Overwrite, true});
    Await(model->AddStorageItemsAsync({File("local/base.txt"), Folder("local/other")}, model->RootFolder(), nullptr));
    // The conflict of other/o.txt was settled by the first answer without being asked.
    EXPECT_EQ(collisions.asked, QStringList{"base.txt"});
    EXPECT_EQ(Member(path, "base.txt"), "replacement");
    EXPECT_EQ(Member(path, "other/o.txt"), "new o");

    // An answer that means nothing here (Retry) skips.
    collisions.answers.push_back({ProblemSolution::Retry, false});
    Write(P("local/base.txt"), "third");
    Await(model->AddStorageItemsAsync({File("local/base.txt")}, model->RootFolder(), nullptr));
    // The local file now says "third", so the older content shows that nothing was written for it.
    EXPECT_EQ(Member(path, "base.txt"), "replacement");

    // A path inside a folder reads with "/", as paths do on this system.
    collisions.asked.clear();
    collisions.answers.push_back({ProblemSolution::Skip, false});
    Write(P("local/readme.txt"), "new readme");
    Await(model->AddStorageItemsAsync({File("local/readme.txt")}, FindFolder(model->RootFolder(), "docs"), nullptr));
    // The tree itself calls this entry "docs\readme.txt"; the separator is changed for the
    // question.
    EXPECT_EQ(collisions.asked, QStringList{"docs/readme.txt"});
    EXPECT_EQ(Member(path, "docs/readme.txt"), "readme");
}

TEST_F(ArchiveUpdatesTest, ANeededFolderThatIsAFileIsReportedAndTheItemLeftOut)
{
    const QString path = MakeArchive("t.zip", {"--format", "zip"});
    auto model = OpenModel(path);
    const QByteArray before = Digest(path);
    // Its path is that of a file in the archive. Adding a.txt below it would need "base.txt" to be
    // a folder as well.
    auto destination = std::make_shared<LooseFolder>("base.txt");
    // Started and not awaited, because the add stays suspended until this test closes the dialog.
    auto run = Start(model->AddStorageItemsAsync({File("local/a.txt")}, destination, nullptr));
    auto dialog = WaitForDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->Title().toString(), "Name conflict");
    auto panel = platform::Unbox<platform::xaml::controls::StackPanel>(dialog->Content());
    ASSERT_TRUE(panel);
    // The message is the first child of the dialog's panel.
    auto message = std::dynamic_pointer_cast<platform::xaml::controls::TextBlock>(panel->Children().GetAt(0));
    ASSERT_TRUE(message);
    EXPECT_TRUE(message->Text().contains("\"base.txt\"")) << message->Text().toStdString();
    // The add does not end while its report is still on screen.
    EXPECT_FALSE(run->done);
    dialog->Hide();
    ASSERT_TRUE(testsupport::SpinUntil([&] { return run->done; }));
    ASSERT_FALSE(run->error);
    // With its single item left out the add has nothing to write, so it ends without an error and
    // hands back the destination it was given.
    EXPECT_EQ(*run->value, destination);
    EXPECT_EQ(Digest(path), before);
}

TEST_F(ArchiveUpdatesTest, AnAddedFolderTellsWhichOfItsItemsWereLeftOut)
{
    const QString path = MakeArchive("t.zip", {"--format", "zip"});
    auto model = OpenModel(path);
    // Lies outside the added folder; the links below must not carry its content into the archive.
    Write(P("outside/secret.txt"), "secret");
    // QFile::link takes the existing path first and the name of the new link second.
    ASSERT_TRUE(QFile::link(P("outside"), P("local/pics/outdir")));               // a folder outside
    ASSERT_TRUE(QFile::link(P("local/pics/sub"), P("local/pics/sublink")));       // a folder inside
    ASSERT_TRUE(QFile::link(P("outside/secret.txt"), P("local/pics/sub/out.txt"))); // a file outside
    ASSERT_TRUE(QFile::link(P("nowhere"), P("local/pics/dangling")));
    ASSERT_TRUE(QFile::link(P("local/pics/x.jpg"), P("local/pics/same.jpg")));    // a file inside: added
    // A named pipe has no content of its own, and reading it could wait forever for a writer.
    ASSERT_EQ(::mkfifo(QFile::encodeName(P("local/pics/pipe")).constData(), 0600), 0);

    auto run = Start(model->AddStorageItemsAsync({Folder("local/pics")}, model->RootFolder(), nullptr));
    auto dialog = WaitForDialog();
    ASSERT_TRUE(dialog) << "the add left items out without a word";
    EXPECT_EQ(dialog->Title().toString(), "Some items were not added");
    auto panel = platform::Unbox<platform::xaml::controls::StackPanel>(dialog->Content());
    ASSERT_TRUE(panel);
    auto message = std::dynamic_pointer_cast<platform::xaml::controls::TextBlock>(panel->Children().GetAt(0));
    ASSERT_TRUE(message);
    // Items are named by the path they would have had in the archive, starting with the added
    // folder.
    for (const char* left : {"pics/dangling", "pics/outdir", "pics/pipe", "pics/sublink", "pics/sub/out.txt"})
        EXPECT_TRUE(message->Text().contains(left)) << left << " in " << message->Text().toStdString();
    // A link to a file inside the added folder is followed, so it does not belong in the report.
    EXPECT_FALSE(message->Text().contains("same.jpg"));
    EXPECT_FALSE(run->done);
    dialog->Hide();
    ASSERT_TRUE(testsupport::SpinUntil([&] { return run->done; }));
    ASSERT_FALSE(run->error) << platform::MessageOf(run->error).toStdString();
    const QStringList listing = Listing(path);
    for (const char* added : {"pics/x.jpg", "pics/same.jpg", "pics/sub/y.jpg"})
        EXPECT_TRUE(listing.contains(added)) << added;
    for (const char* left : {"pics/outdir", "pics/sublink", "pics/sub/out.txt", "pics/dangling", "pics/pipe"})
        EXPECT_FALSE(listing.contains(left)) << left;
    // Stored as the 3000 bytes of x.jpg, under the link's own name.
    EXPECT_EQ(Member(path, "pics/same.jpg"), QByteArray(3000, 'x'));

}

TEST_F(ArchiveUpdatesTest, AddsAreEncryptedWithTheModelsPasswordWhenTheOptionsSaySo)
{
    const QString path = MakeArchive("t.zip", {"--format", "zip"});
    auto model = OpenModel(path);
    // Without encryption the engine's password request is answered with skip and nothing asked.
    auto plain = model->GetUpdateOperationDelegate(nullptr);
    // Filled beforehand, so the check for empty shows that the delegate cleared it.
    QString password = "x";
    EXPECT_EQ(plain->ProvidePassword(password), DelegateResult::DelegateResultSkip);
    EXPECT_TRUE(password.isEmpty());
    plain->Dispose();

    // Asks through the scripted prompt. The password has to be known before the add, which then
    // takes it without another question.
    ASSERT_TRUE(Await(model->AskEncryptPasswordAsync()));
    EXPECT_EQ(model->prompts.load(), 1);
    model->ArchiveObject()->Options()->Encrypt(true);
    // Chosen because Python's zipfile, which reads the result back below, can decrypt this method
    // but not AES.
    model->ArchiveObject()->Options()->EncryptMethod(EncryptionMethod::ZipCrypto);
    Await(model->AddStorageItemsAsync({File("local/a.txt")}, model->RootFolder(), nullptr));

    EXPECT_EQ(ZipMember(path, "a.txt", "secret"), QByteArray("alpha ").repeated(5000));
    // Reading fails without the password, so the entry really is encrypted and not just readable
    // with one.
    EXPECT_EQ(ZipMember(path, "a.txt", ""), "<failed>");
    // Encryption applies to what is added; the entry that was there before stays readable without
    // a password.
    EXPECT_EQ(ZipMember(path, "base.txt", ""), QByteArray("base\n").repeated(100));
    // Still encrypting after the re-read, and the password is known for reading: no new prompt.
    EXPECT_TRUE(model->ArchiveObject()->Options()->Encrypt());
    // The password given for encrypting is remembered for decrypting as well, which is what lets
    // the extraction below go without a prompt.
    EXPECT_EQ(model->Provider()->DecryptPassword().value_or(QString()), "secret");
    QTemporaryDir out;
    auto items = Await(model->ExtractItems(StorageFolder::GetFolderFromPath(out.path()),
                                           {Find(model->RootFolder(), "a.txt")}, nullptr, true));
    ASSERT_EQ(items.size(), 1u);
    // Still the single question from AskEncryptPasswordAsync, after an add, a re-read and an
    // extraction.
    EXPECT_EQ(model->prompts.load(), 1);
    QFile extracted(out.filePath("a.txt"));
    ASSERT_TRUE(extracted.open(QIODevice::ReadOnly));
    EXPECT_EQ(extracted.readAll(), QByteArray("alpha ").repeated(5000));
}

TEST_F(ArchiveUpdatesTest, AFailedReplaceAsksAgainAndGivingUpKeepsTheOldArchive)
{
    const QString path = MakeArchive("t.tar.gz", {"-z"});
    auto model = OpenModel(path);
    const QByteArray before = Digest(path);
    // Sends the replace down the copying way, where a failure could leave a partial file or a
    // damaged archive.
    StorageFile::ForceCrossDeviceMoveForTesting(true);
    std::atomic<int> faults{0};
    std::atomic<bool> failing{true};
    // Called for each attempt to move the new archive into place. It counts the attempt and throws
    // as long as failing is set, like a file held open elsewhere.
    StorageFile::SetMoveFaultForTesting([&] {
        ++faults;
        if (failing)
            throw platform::PlatformError(platform::hresult::Busy, "held by another application");
    });

    // Retry while it still fails shows the question again; Retry once it works replaces.
    auto run = Start(model->Delete({Find(model->RootFolder(), "base.txt")}, model->RootFolder(), nullptr));
    auto dialog = WaitForDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->Title().toString(), "Compression error");
    // With the question on screen, after one failed attempt, the old archive is still complete.
    EXPECT_EQ(Digest(path), before);
    testsupport::Click(dialog->PrimaryButton());
    // Both conditions are needed: a dialog alone could still be the first one, while two faults
    // prove that Retry made another attempt and the new dialog belongs to it.
    ASSERT_TRUE(testsupport::SpinUntil([&] { return faults == 2 && ContentDialog::Current() != nullptr; }));
    // Switched off before the click, so the third attempt goes through.
    failing = false;
    testsupport::Click(ContentDialog::Current()->PrimaryButton());
    ASSERT_TRUE(testsupport::SpinUntil([&] { return run->done; }));
    ASSERT_FALSE(run->error) << platform::MessageOf(run->error).toStdString();
    EXPECT_EQ(Listing(path), (QStringList{"docs", "docs/inner", "docs/inner/deep.txt", "docs/readme.txt", "other",
                                          "other/o.txt"}));
    EXPECT_TRUE(TemporaryFiles().isEmpty());

    // Cancel: the cancellation exception; the archive and the model's tree stay as they were.
    failing = true;
    const QByteArray current = Digest(path);
    auto cancelled = Start(model->Delete({Find(model->RootFolder(), "other")}, model->RootFolder(), nullptr));
    dialog = WaitForDialog();
    ASSERT_TRUE(dialog);
    // Hiding the dialog without choosing a button counts as Cancel.
    dialog->Hide();
    ASSERT_TRUE(testsupport::SpinUntil([&] { return cancelled->done; }));
    ASSERT_TRUE(cancelled->error);
    // Giving up has to arrive as a cancellation and not as the Busy error that caused the
    // question.
    EXPECT_TRUE(platform::IsCancellation(cancelled->error)) << platform::MessageOf(cancelled->error).toStdString();
    EXPECT_EQ(Digest(path), current);
    EXPECT_TRUE(Find(model->RootFolder(), "other\\o.txt"));
    EXPECT_TRUE(TemporaryFiles().isEmpty()) << TemporaryFiles().join(", ").toStdString();
    // Hidden files are listed too, so a partial copy beside the archive would show.
    EXPECT_EQ(QDir(P("")).entryList(QDir::Files | QDir::Hidden), QStringList{"t.tar.gz"});
}

TEST_F(ArchiveUpdatesTest, ACancelWhileTheEngineWritesLeavesTheArchive)
{
    // 200 files of 200000 bytes, 40 million bytes in all, so that the engine is still writing when
    // the third report comes. The names are padded with zeros: 7 gives f007.bin.
    for (int i = 0; i < 200; ++i)
        Write(P(QString("big/f%1.bin").arg(i, 3, 10, QChar('0'))), QByteArray(200000, char('a' + i % 26)));
    for (const auto& [name, options] : kFormats) {
        SCOPED_TRACE(name);
        const QString path = MakeArchive(name, options);
        auto model = OpenModel(path);
        const QByteArray before = Digest(path);
        auto progress = std::make_shared<Progress>();
        // Throws from the third progress report, when the engine is already at work on the new
        // archive.
        progress->cancelAtReport = 3;
        EXPECT_THROW(Await(model->AddStorageItemsAsync({Folder("big")}, model->RootFolder(), progress)),
                     platform::OperationCanceledException);
        EXPECT_EQ(Digest(path), before);
        // The false from the start of the add stands alone, since the new archive was never put in
        // place.
        EXPECT_EQ(progress->intermediate, std::vector<bool>{false});
        EXPECT_TRUE(TemporaryFiles().isEmpty()) << TemporaryFiles().join(", ").toStdString();
        // The model still reads the archive it had.
        EXPECT_TRUE(Find(model->RootFolder(), "docs\\readme.txt"));
    }
}

TEST_F(ArchiveUpdatesTest, AnUnreadableFileOrACancelledWalkEndsTheAddWithTheArchiveAsItWas)
{
    const QString path = MakeArchive("t.zip", {"--format", "zip"});
    auto model = OpenModel(path);
    const QByteArray before = Digest(path);
    for (const char* name : {"a.jpg", "locked.jpg", "zzz.jpg"})
        Write(P(QString("set/") + name), QByteArray(5000, name[0]));
    // The observer is set for the whole process and refers to locals of this test. A destructor
    // clears it on every way out, including a failed assertion.
    struct ResetObserver {
        ~ResetObserver() { SetAddWalkObserverForTesting(nullptr); }
    } reset;

    // The file becomes unreadable after the walk met it (removed where permissions do not stop
    // this process): the add fails naming it.
    SetAddWalkObserverForTesting([&](const IStorageItemPtr& item) {
        // Waits for the file whose name sorts last, so locked.jpg has been met by the walk before
        // it is made unreadable.
        if (item->Name() != "zzz.jpg")
            return;
        QFile::setPermissions(P("set/locked.jpg"), QFileDevice::Permissions());
        // A process running as root can open the file in spite of its permissions; removing it
        // then makes the later read fail all the same.
        if (QFile(P("set/locked.jpg")).open(QIODevice::ReadOnly))
            QFile::remove(P("set/locked.jpg"));
    });
    auto progress = std::make_shared<Progress>();
    try {
        Await(model->AddStorageItemsAsync({Folder("set")}, model->RootFolder(), progress));
        ADD_FAILURE() << "the add went through";
    } catch (const platform::OperationCanceledException&) {
        // Caught ahead of the general error, so a cancellation is not mistaken for the read
        // failure expected here.
        ADD_FAILURE() << "ended as a cancel";
    } catch (const platform::PlatformError& e) {
        EXPECT_TRUE(e.Message().contains("locked.jpg")) << e.Message().toStdString();
    }
    // The walk had ended and the engine had been asked when the read failed; an add that fails
    // this way never reports true.
    EXPECT_EQ(progress->intermediate, std::vector<bool>{false});
    EXPECT_EQ(Digest(path), before);
    EXPECT_TRUE(TemporaryFiles().isEmpty()) << TemporaryFiles().join(", ").toStdString();
    EXPECT_TRUE(Find(model->RootFolder(), "docs\\readme.txt"));

    // A cancel request during the walk: the cancellation exception before the engine is asked.
    int seen = 0;
    // Requests the cancel once, at the second item met, so the walk is under way but not finished.
    SetAddWalkObserverForTesting([&](const IStorageItemPtr&) {
        if (++seen == 2)
            CancelationManager::Instance().CancelOperations();
    });
    progress = std::make_shared<Progress>();
    EXPECT_THROW(Await(model->AddStorageItemsAsync({File("local/a.txt"), Folder("set")}, model->RootFolder(), progress)),
                 platform::OperationCanceledException);
    // Not even the false that opens the engine's work, unlike the failed read above.
    EXPECT_TRUE(progress->intermediate.empty());
    EXPECT_EQ(Digest(path), before);
    EXPECT_TRUE(TemporaryFiles().isEmpty());
}

} // namespace
