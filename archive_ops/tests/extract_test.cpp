// Extraction through the archive model with the real engine, real archives made by the peer tools
// and real files: every readable format byte for byte, existing targets answered each way, the
// overwrite that never costs the original, passwords, cancels, over-long names, the temporary
// extractions for opening and the known engine failures.
#include "archive_ops/ArchiveModel.h"
#include "archive_ops/ArchiveUtils.h"
#include "archive_ops/CancelationManager.h"
#include "archive_ops/ExtractDelegate.h"
#include "archive_ops/FileCollisionControl.h"
#include "archive_ops/PathCollisionResolver.h"
#include "archive_ops/ResourceTexts.h"

#include "engine/Errors.h"
#include "platform/foundation/Format.h"
#include "platform/appdata/ApplicationData.h"
#include "platform/storage/FileRandomAccessStream.h"
#include "platform/system/Launcher.h"
#include "support/ExtractTestTools.h"

#include <QImage>
#include <QThread>
#include <atomic>
#include <deque>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace archive_ops;
using namespace extracttest;
using platform::OperationCanceledException;
using platform::storage::IStorageItemPtr;
using platform::storage::StorageFile;
using platform::storage::StorageFolder;
using platform::storage::StorageFolderPtr;
using testsupport::Await;

namespace {

// Expected dialog titles are looked up by key in the same resource table the program uses, so a
// changed wording does not break the comparisons. The key must be Latin-1 text.
QString Text(const char* key)
{
    return ResourceTexts().GetString(QString::fromLatin1(key));
}

// Blocks until the open has finished and hands back the loaded model. A failed open comes out of
// Await as its exception and ends the test, so callers use the result without testing it for null.
ArchiveModelPtr OpenModel(const QString& path)
{
    return Await(ArchiveUtils::OpenArchiveAsync(StorageFile::GetFileFromPath(path), nullptr, nullptr));
}

// A copy of the root's direct entries, without descending. Passing a folder entry to ExtractItems
// is enough to bring out what lies below it, so this short list stands for the whole archive in
// the tests.
std::vector<vestrel::IArchiveItemPtr> All(const ArchiveModelPtr& model)
{
    return *model->RootFolder()->Items();
}

// Turns absolute result paths into paths relative to the target folder, keeping the order and any
// duplicates, so that the list an extraction returned can be compared with plain literals.
QStringList Names(const std::vector<IStorageItemPtr>& items, const QString& root)
{
    QStringList names;
    for (const auto& item : items)
        names << QDir(root).relativeFilePath(item->Path());
    return names;
}

// A Python string literal of `text` (escaped code points, so any script survives the command line).
QString PythonString(const QString& text)
{
    // toUcs4 joins surrogate pairs first, so a character outside the basic plane becomes one
    // escape: "A" gives \U00000041 and U+1F600 gives \U0001f600. Python wants exactly eight hex
    // digits after \U, hence the zero padding. Quotes and backslashes are escaped the same way and
    // cannot end the literal early.
    QString out = QStringLiteral("'");
    for (const char32_t c : text.toUcs4())
        out += QStringLiteral("\\U%1").arg(uint(c), 8, 16, QLatin1Char('0'));
    return out + QLatin1Char('\'');
}

// Runs the action and returns a copy of the E it threw, which stays usable after the handler has
// ended. Another standard exception, or none at all, is recorded as a non-fatal test failure and
// gives nullopt, so the caller has to assert on the optional before reading it. Something not
// derived from std::exception passes through.
template <typename E>
std::optional<E> FailureOf(const std::function<void()>& run)
{
    try {
        run();
    } catch (const E& e) {
        // The handler for E stands before the general one because handlers are tried in order: an
        // E derived from std::exception would otherwise be reported as another failure.
        return e;
    } catch (const std::exception& e) {
        ADD_FAILURE() << "another failure: " << e.what();
        return std::nullopt;
    }
    ADD_FAILURE() << "no failure";
    return std::nullopt;
}

// A progress receiver that runs `onProgress` with each report.
class Progress final : public IArchiveOperationProgress {
public:
    // Set this before the extraction starts, as it is read without a lock. An exception it throws
    // leaves OnProgressUpdated and so reaches whoever reported the progress; the cancel tests stop
    // an extraction in this way.
    std::function<void(uint64_t, uint64_t)> onProgress;
    std::atomic<int> reports{0};
    void OnProgressUpdated(uint64_t total, uint64_t done) override
    {
        ++reports;
        if (onProgress)
            onProgress(total, done);
    }
    void OnIntermediate(bool) override {}
};

// The collision question answered from a script; every question is recorded with the thread it
// was asked on.
class ScriptedCollisions {
public:
    struct Question {
        QString path;
        // Recorded as passed in: false when a single entry is extracted, true when the extraction
        // covers several files.
        bool multipleFiles;
        bool canOverwrite;
        // Worked out at the moment of asking by comparing the current thread with the
        // application's. It cannot be found out later, when the test reads the record.
        bool onUIThread;
    };
    // Installs itself as the process-wide collision dialog and keeps the one it replaced. The
    // callback captures this object, so it has to outlive the extractions it answers for. The
    // second member of an answer is the "apply to all" flag.
    explicit ScriptedCollisions(std::deque<PathCollisionResolver::CollisionAnswer> answers) : _answers(std::move(answers))
    {
        _previous = PathCollisionResolver::SetCollisionDialog([this](QString path, bool multiple, bool canOverwrite) {
            // Guards the script and the record while a question is handled. The tests read the
            // questions without this lock, which works because they do so after Await has
            // returned.
            std::lock_guard lock(_mutex);
            questions.push_back({path, multiple, canOverwrite, QThread::currentThread() == qApp->thread()});
            // Used once the script has run out. A question the test did not expect is still
            // recorded and then cancels the extraction, so the test ends with a wrong count or a
            // cancellation instead of waiting for an answer.
            PathCollisionResolver::CollisionAnswer answer{ProblemSolution::Cancel, false};
            if (!_answers.empty()) {
                answer = _answers.front();
                _answers.pop_front();
            }
            // The callback is an ordinary function that calls a coroutine. The lock is therefore
            // released on return and is not part of a coroutine frame.
            return Answer(answer);
        });
    }
    // Puts the earlier dialog back, so one test's script does not answer for the next. Nested
    // instances unwind correctly because locals are destroyed in reverse order.
    ~ScriptedCollisions() { PathCollisionResolver::SetCollisionDialog(std::move(_previous)); }
    std::vector<Question> questions;

private:
    // Takes the answer by value: the coroutine frame then owns its copy, and the caller's local
    // may go away before the task is awaited.
    static QCoro::Task<PathCollisionResolver::CollisionAnswer> Answer(PathCollisionResolver::CollisionAnswer a) { co_return a; }
    std::mutex _mutex;
    std::deque<PathCollisionResolver::CollisionAnswer> _answers;
    PathCollisionResolver::CollisionDialog _previous;
};

// Adds the common source tree and its expected contents to the dialog test fixture. Tests that
// need the tree call MakeSource themselves; the others write their own files.
class ExtractTest : public DialogWindowTest {
protected:
    // "src" holds a.txt, dir/b.bin, dir/sub/c.txt and the empty folder "empty".
    void MakeSource()
    {
        a = "alpha\n";
        // The two larger contents are both 100000 bytes long but differ in kind: this one is
        // generated noise, the next is one 20-byte line repeated 5000 times, so poorly and highly
        // compressible data both pass through the formats.
        b = Noise(100000, 7);
        c = QByteArray("the same line again\n").repeated(5000);
        WriteFile(Path("src/a.txt"), a);
        WriteFile(Path("src/dir/b.bin"), b);
        WriteFile(Path("src/dir/sub/c.txt"), c);
        // WriteFile would create folders only on the way to a file, so the empty folder has to be
        // made by itself.
        QDir().mkpath(Path("src/empty"));
    }
    StorageFolderPtr Folder(const QString& name)
    {
        // mkpath also succeeds when the folder is there already. Tests can therefore put files
        // into a target first and then ask for it here without losing them.
        QDir().mkpath(Path(name));
        return StorageFolder::GetFolderFromPath(Path(name));
    }
    // What MakeSource wrote to a.txt, dir/b.bin and dir/sub/c.txt, in that order. They are empty
    // until it has run.
    QByteArray a, b, c;
};

// ---- every readable format -------------------------------------------------------------------

struct FormatCase {
    // Becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores, and must differ from the other cases.
    const char* name;
    // Name of the archive inside the scratch folder. Its extension belongs to the case too, as
    // with .txz and .tgz, the short forms of the compressed tar names.
    const char* file;
    QStringList tool; // program and arguments, run in "src"; %1 is the archive's path
};

// One instance of the test runs for each FormatCase, and every instance has to yield the same tree
// whichever tool packed it.
class FormatTest : public ExtractTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(FormatTest, AllAndSelectedEntriesComeOutByteForByte)
{
    MakeSource();
    const QString archive = Path(QString::fromLatin1(GetParam().file));
    QStringList args = GetParam().tool;
    const QString program = args.takeFirst();
    // The placeholder is replaced inside each argument, so it may stand anywhere in the tool's
    // command line. The tool runs in "src" while the archive path leads outside it, so the archive
    // does not pack itself and the entries get relative names.
    for (QString& arg : args)
        arg.replace(QStringLiteral("%1"), archive);
    MustRun(program, args, Path("src"));
    // A fatal assertion inside a helper returns from that helper only. Without this check the test
    // would go on to open an archive that was not made.
    if (HasFatalFailure())
        return;
    auto model = OpenModel(archive);

    // The final false asks for an ordinary extraction into a folder of the user's; true marks the
    // target as temporary, where existing files are replaced without a question.
    auto all = Await(model->ExtractItems(Folder("all"), All(model), nullptr, false));
    EXPECT_EQ(ReadFile(Path("all/a.txt")), a);
    EXPECT_EQ(ReadFile(Path("all/dir/b.bin")), b);
    EXPECT_EQ(ReadFile(Path("all/dir/sub/c.txt")), c);
    EXPECT_TRUE(QFileInfo(Path("all/empty")).isDir());
    // FilesBelow lists files and leaves out folders, which is why the empty folder is checked
    // separately. Comparing the whole list also catches stray files that the content checks would
    // miss.
    EXPECT_EQ(FilesBelow(Path("all")), (QStringList{"a.txt", "dir/b.bin", "dir/sub/c.txt"}));
    // The returned list names folders as well as files, including the folders met on the way down.
    const QStringList names = Names(all, Path("all"));
    for (const char* n : {"a.txt", "dir", "dir/b.bin", "dir/sub", "dir/sub/c.txt", "empty"})
        EXPECT_TRUE(names.contains(QString::fromLatin1(n))) << n << " in " << names.join(' ').toStdString();

    // Selected entries come out relative to their parent folder.
    const auto bEntry = Find(model->RootFolder(), "dir\\b.bin");
    // Entry paths inside the model are written with backslashes, whereas the files on disk are
    // compared with forward slashes.
    const auto subEntry = Find(model->RootFolder(), "dir\\sub");
    ASSERT_TRUE(bEntry && subEntry);
    auto some = Await(model->ExtractItems(Folder("some"), {bEntry, subEntry}, nullptr, false));
    EXPECT_EQ(FilesBelow(Path("some")), (QStringList{"b.bin", "sub/c.txt"}));
    EXPECT_EQ(ReadFile(Path("some/b.bin")), b);
    EXPECT_EQ(ReadFile(Path("some/sub/c.txt")), c);
    // Three results for two selected entries: b.bin, the folder sub, and sub/c.txt inside it. The
    // parent "dir" is neither created nor listed, since the output starts at the selected entry.
    EXPECT_EQ(some.size(), 3u) << Names(some, Path("some")).join(' ').toStdString();
}

// Found by GoogleTest through the argument's type. A failing case then shows its archive name
// instead of a dump of the struct's bytes.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.file; }

// The cases differ in more than compression. The Python zip stores no entries for "dir" and
// "dir/sub", so these folders have to be derived from the file paths and still appear in the
// results, while "empty/" exists there solely through its own entry. With "python3 -c" the archive
// path arrives as sys.argv[1].
INSTANTIATE_TEST_SUITE_P(
    Peers, FormatTest,
    ::testing::Values(FormatCase{"zip", "t.zip", {"zip", "-r", "-q", "%1", "a.txt", "dir", "empty"}},
                      FormatCase{"python_zipfile", "p.zip",
                                 {"python3", "-c",
                                  "import zipfile,sys\n"
                                  "z=zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED)\n"
                                  "for n in ['a.txt','dir/b.bin','dir/sub/c.txt']: z.write(n)\n"
                                  "z.writestr(zipfile.ZipInfo('empty/'),'')\n",
                                  "%1"}},
                      FormatCase{"7z", "t.7z", {"7z", "a", "-bd", "%1", "a.txt", "dir", "empty"}},
                      FormatCase{"tar", "t.tar", {"bsdtar", "-cf", "%1", "a.txt", "dir", "empty"}},
                      FormatCase{"tar_gz", "t.tar.gz", {"bsdtar", "-czf", "%1", "a.txt", "dir", "empty"}},
                      FormatCase{"tar_bz2", "t.tar.bz2", {"bsdtar", "-cjf", "%1", "a.txt", "dir", "empty"}},
                      FormatCase{"tar_xz", "t.txz", {"bsdtar", "-cJf", "%1", "a.txt", "dir", "empty"}},
                      FormatCase{"python_tarfile", "p.tgz",
                                 {"python3", "-c",
                                  "import tarfile,sys\n"
                                  "t=tarfile.open(sys.argv[1],'w:gz')\n"
                                  "for n in ['a.txt','dir','empty']: t.add(n)\n",
                                  "%1"}},
                      FormatCase{"cpio", "t.cpio", {"bsdtar", "--format", "cpio", "-cf", "%1", "a.txt", "dir", "empty"}},
                      FormatCase{"iso", "t.iso", {"bsdtar", "--format", "iso9660", "-cf", "%1", "a.txt", "dir", "empty"}}),
    [](const auto& info) { return std::string(info.param.name); });

// These formats wrap a single stream instead of a file tree. The model still has to present one
// entry, and its name is the archive's name without the last extension: data.bin.gz gives
// data.bin. The bzip2 and xz formats store no file name that could be used instead.
TEST_F(ExtractTest, OneCompressedFileComesOutWhole)
{
    // The fixed tail after the noise makes the last bytes recognisable; the whole is 70003 bytes
    // long.
    const QByteArray data = Noise(70000, 2) + QByteArray("end");
    for (const char* tool : {"gzip", "bzip2", "xz"}) {
        const QString ext = QString::fromLatin1(tool) == "gzip" ? "gz" : QString::fromLatin1(tool) == "bzip2" ? "bz2" : "xz";
        // Written again in each round because the tools replace their input: after gzip has run,
        // data.bin is gone and only data.bin.gz is there.
        WriteFile(Path("one/data.bin"), data);
        MustRun(QString::fromLatin1(tool), {"-f", "data.bin"}, Path("one"));
        const QString archive = Path("one/data.bin." + ext);
        auto model = OpenModel(archive);
        auto results = Await(model->ExtractItems(Folder("out-" + ext), All(model), nullptr, false));
        ASSERT_EQ(results.size(), 1u) << tool;
        EXPECT_EQ(ReadFile(Path("out-" + ext + "/data.bin")), data) << tool;
    }
}

// ---- an existing target ----------------------------------------------------------------------

TEST_F(ExtractTest, AnExistingFileIsAnsweredOnceWithEachSolution)
{
    MakeSource();
    MustRun("zip", {"-r", "-q", Path("t.zip"), "a.txt", "dir"}, Path("src"));
    auto model = OpenModel(Path("t.zip"));
    const auto aEntry = Find(model->RootFolder(), "a.txt");
    ASSERT_TRUE(aEntry);
    const QByteArray original = "the user's own a.txt\n";

    // The lists of files are in sorted order. "a (2).txt" stands before "a.txt" because a space
    // sorts before a full stop. The original survives in three of the four cases; overwriting
    // alone changes a.txt.
    const struct {
        const char* name;
        ProblemSolution answer;
        QStringList files;
        QByteArray content; // of a.txt afterwards
        bool cancelled;
    } cases[] = {
        {"skip", ProblemSolution::Skip, {"a.txt"}, original, false},
        {"overwrite", ProblemSolution::Overwrite, {"a.txt"}, "alpha\n", false},
        {"rename", ProblemSolution::AutoRename, {"a (2).txt", "a.txt"}, original, false},
        {"cancel", ProblemSolution::Cancel, {"a.txt"}, original, true},
    };
    for (const auto& c : cases) {
        const QString out = QStringLiteral("target-%1").arg(QString::fromLatin1(c.name));
        WriteFile(Path(out + "/a.txt"), original);
        // The answer is given without "apply to all", and just one is scripted. Each case uses its
        // own output folder and its own script, so nothing carries over from the case before.
        ScriptedCollisions dialog({{c.answer, false}});
        std::vector<IStorageItemPtr> results;
        try {
            results = Await(model->ExtractItems(Folder(out), {aEntry}, nullptr, false));
            // Reached when the extraction returns normally, which is wrong for the cancel case.
            // The handler below checks the opposite, so either ending is tested against the table.
            EXPECT_FALSE(c.cancelled) << c.name;
        } catch (const OperationCanceledException&) {
            EXPECT_TRUE(c.cancelled) << c.name;
        }
        // Has to be fatal, because the following lines read element 0.
        ASSERT_EQ(dialog.questions.size(), 1u) << c.name;
        EXPECT_EQ(dialog.questions[0].path, Path(out + "/a.txt")) << c.name;
        EXPECT_FALSE(dialog.questions[0].multipleFiles) << c.name;
        EXPECT_TRUE(dialog.questions[0].canOverwrite) << c.name;
        EXPECT_TRUE(dialog.questions[0].onUIThread) << c.name;
        EXPECT_EQ(FilesBelow(Path(out)), c.files) << c.name;
        EXPECT_EQ(ReadFile(Path(out + "/a.txt")), c.content) << c.name;
        if (c.answer == ProblemSolution::AutoRename) {
            EXPECT_EQ(ReadFile(Path(out + "/a (2).txt")), a);
            // The result carries the new name, not the name in the archive, so a caller can open
            // what was really written.
            EXPECT_EQ(Names(results, Path(out)), QStringList{"a (2).txt"});
        } else if (c.answer == ProblemSolution::Skip) {
            EXPECT_TRUE(results.empty());
        }
    }
}

// All three files of the archive collide, but the script holds one answer. Were the flag ignored,
// the second question would get the default Cancel, and the extraction would throw.
TEST_F(ExtractTest, AnAnswerForAllIsAppliedToEveryLaterCollisionOfTheSameExtraction)
{
    MakeSource();
    MustRun("zip", {"-r", "-q", Path("t.zip"), "a.txt", "dir"}, Path("src"));
    auto model = OpenModel(Path("t.zip"));
    for (const ProblemSolution answer : {ProblemSolution::Overwrite, ProblemSolution::Skip, ProblemSolution::AutoRename}) {
        const QString out = QStringLiteral("all-%1").arg(int(answer));
        for (const char* n : {"a.txt", "dir/b.bin", "dir/sub/c.txt"})
            WriteFile(Path(out + "/" + n), "old");
        ScriptedCollisions dialog({{answer, true}});
        Await(model->ExtractItems(Folder(out), All(model), nullptr, false));
        ASSERT_EQ(dialog.questions.size(), 1u) << "asked once for three collisions";
        EXPECT_TRUE(dialog.questions[0].multipleFiles);
        // Both Skip and AutoRename leave the old content under the original name; they differ in
        // whether a numbered file appears beside it, which the listing below tells.
        const QByteArray expectedA = answer == ProblemSolution::Overwrite ? a : QByteArray("old");
        EXPECT_EQ(ReadFile(Path(out + "/a.txt")), expectedA);
        EXPECT_EQ(ReadFile(Path(out + "/dir/sub/c.txt")), answer == ProblemSolution::Overwrite ? c : QByteArray("old"));
        if (answer == ProblemSolution::AutoRename)
            EXPECT_EQ(FilesBelow(Path(out)),
                      (QStringList{"a (2).txt", "a.txt", "dir/b (2).bin", "dir/b.bin", "dir/sub/c (2).txt", "dir/sub/c.txt"}));
        else
            EXPECT_EQ(FilesBelow(Path(out)), (QStringList{"a.txt", "dir/b.bin", "dir/sub/c.txt"})) << "nothing left beside";
    }

    // Without "apply to all" every collision is asked; a new extraction forgets an earlier answer.
    const QString out = QStringLiteral("each");
    // Two of the three files are put in the way, and dir/sub/c.txt is free, so exactly two
    // questions are expected.
    for (const char* n : {"a.txt", "dir/b.bin"})
        WriteFile(Path(out + "/" + n), "old");
    // Answers are used up in the order of the questions: Skip goes to a.txt, which keeps "old",
    // and Overwrite goes to dir/b.bin, which gets the archive's content. Swapped answers would
    // fail both content checks.
    ScriptedCollisions dialog({{ProblemSolution::Skip, false}, {ProblemSolution::Overwrite, false}});
    Await(model->ExtractItems(Folder(out), All(model), nullptr, false));
    EXPECT_EQ(dialog.questions.size(), 2u);
    EXPECT_EQ(ReadFile(Path(out + "/a.txt")), QByteArray("old"));
    EXPECT_EQ(ReadFile(Path(out + "/dir/b.bin")), b);
}

// Here the real dialog is shown instead of a script, so the way from the extraction to the control
// and back is covered too: its text, its buttons, its check box and the thread it runs on.
TEST_F(ExtractTest, TheFileCollisionDialogAnswersOnTheUIThreadAndItsAnswerForAllHolds)
{
    MakeSource();
    MustRun("zip", {"-r", "-q", Path("t.zip"), "a.txt", "dir"}, Path("src"));
    auto model = OpenModel(Path("t.zip"));
    for (const char* n : {"a.txt", "dir/b.bin"})
        WriteFile(Path(QStringLiteral("out/") + n), "old");
    QString question;
    DialogWatcher watcher([&](const std::shared_ptr<ContentDialog>& d, int) {
        EXPECT_EQ(QThread::currentThread(), qApp->thread());
        auto control = platform::Unbox<FileCollisionControl>(d->Content());
        // A fatal assertion inside the lambda leaves only the lambda, but it keeps the lines after
        // it from using a null control.
        ASSERT_TRUE(control);
        question = control->Description()->Text();
        EXPECT_TRUE(control->OverwriteButton()->IsShown()) << "overwriting is offered";
        EXPECT_TRUE(control->SkipButton()->IsShown()) << "several files";
        // The box has to be ticked before the button is clicked, since the click is what gives the
        // answer.
        control->ApplyToAllFilesCheckBox()->IsChecked(true);
        Click(control->OverwriteButton());
    });
    Await(model->ExtractItems(Folder("out"), All(model), nullptr, false));
    // One dialog for two colliding files shows that the ticked box was taken over.
    EXPECT_EQ(watcher.Count(), 1);
    EXPECT_TRUE(question.contains(Path("out/a.txt"))) << question.toStdString();
    EXPECT_EQ(ReadFile(Path("out/a.txt")), a);
    EXPECT_EQ(ReadFile(Path("out/dir/b.bin")), b);
    EXPECT_EQ(FilesBelow(Path("out")), (QStringList{"a.txt", "dir/b.bin", "dir/sub/c.txt"}));
}

// Two stages are expected. First the name collision is asked about and answered with Overwrite;
// then the file still cannot be created because a folder holds its name, and a second dialog
// reports that. Cancelling there ends the extraction.
TEST_F(ExtractTest, AFolderInTheWayIsNeverReplacedAndTheFileCannotBeCreated)
{
    MakeSource();
    MustRun("zip", {"-q", Path("t.zip"), "a.txt"}, Path("src"));
    auto model = OpenModel(Path("t.zip"));
    // Writing a file below it creates "a.txt" as a folder. The file inside also shows at the end
    // whether the folder was left alone.
    WriteFile(Path("out/a.txt/inside.txt"), "kept");
    ScriptedCollisions collision({{ProblemSolution::Overwrite, false}});
    QString title;
    QStringList buttons;
    DialogWatcher watcher([&](const std::shared_ptr<ContentDialog>& d, int) {
        title = d->Title().toString();
        buttons = VisibleButtons(d);
        Click(ButtonWithText(d, ArchiveUtils::ProblemSolutionText(ProblemSolution::Cancel)));
    });
    EXPECT_THROW(Await(model->ExtractItems(Folder("out"), All(model), nullptr, false)), OperationCanceledException);
    EXPECT_EQ(collision.questions.size(), 1u);
    EXPECT_EQ(title, Text("CannotCreateFileErrorTitle"));
    // Retry makes sense because the obstacle may be removed meanwhile. Skip is missing, as this
    // archive has a single entry.
    EXPECT_EQ(buttons, (QStringList{ArchiveUtils::ProblemSolutionText(ProblemSolution::Retry),
                                    ArchiveUtils::ProblemSolutionText(ProblemSolution::Cancel)}));
    EXPECT_EQ(FilesBelow(Path("out")), QStringList{"a.txt/inside.txt"});
}

// Folders that exist already are no collision: files are extracted into them, and they are listed
// in the results like newly made ones.
TEST_F(ExtractTest, AnExistingFolderOnDiskIsOpenedAndListed)
{
    MakeSource();
    MustRun("zip", {"-r", "-q", Path("t.zip"), "dir"}, Path("src"));
    auto model = OpenModel(Path("t.zip"));
    QDir().mkpath(Path("out/dir/sub"));
    auto results = Await(model->ExtractItems(Folder("out"), All(model), nullptr, false));
    const QStringList names = Names(results, Path("out"));
    EXPECT_TRUE(names.contains("dir"));
    EXPECT_TRUE(names.contains("dir/sub"));
    EXPECT_EQ(ReadFile(Path("out/dir/sub/c.txt")), c);
}

// A zip whose "a.txt" is intact and whose "bad.txt" (stored) fails its CRC check.
void MakeZipWithABadEntry(const QString& dir, const QByteArray& good, const QByteArray& bad)
{
    WriteFile(dir + "/src/a.txt", good);
    WriteFile(dir + "/src/bad.txt", bad);
    // Stored without compression (-0), so the entry's bytes stand in the archive as they are and
    // can be found by a plain search.
    MustRun("zip", {"-q", "-0", dir + "/bad.zip", "a.txt", "bad.txt"}, dir + "/src");
    QByteArray zip = ReadFile(dir + "/bad.zip");
    const qsizetype at = zip.indexOf(bad);
    // The data cannot start at offset 0, since a zip entry's header comes before it. The failed
    // search gives -1 and is caught here as well, before the index is used.
    ASSERT_GT(at, 0);
    // XOR with a non-zero value surely changes the byte while the length stays the same, so all
    // offsets in the archive remain right and the checksum alone disagrees. With 3000 times "x",
    // byte 1500 turns from 0x78 into 0x22.
    zip[at + bad.size() / 2] = char(zip[at + bad.size() / 2] ^ 0x5A);
    WriteFile(dir + "/bad.zip", zip);
}

// The error shows up only after the data have been read, when the user has already agreed to
// overwrite. The old file must therefore stay in place until the new content has passed its check.
TEST_F(ExtractTest, AnOverwriteWhoseEntryFailsLeavesTheOriginalIntact)
{
    const QByteArray bad = QByteArray("new content that will not survive its check\n").repeated(40);
    MakeZipWithABadEntry(scratch.path(), "good\n", bad);
    auto model = OpenModel(Path("bad.zip"));
    const auto badEntry = Find(model->RootFolder(), "bad.txt");
    ASSERT_TRUE(badEntry);
    const QByteArray original = "the user's file, which must survive\n";

    // One entry: the error offers Cancel only; several: Skip and Cancel.
    for (const bool several : {false, true}) {
        const QString out = several ? "several" : "one";
        WriteFile(Path(out + "/bad.txt"), original);
        // The user agrees to overwrite, so what keeps the original here is the failed check and
        // not a refused question.
        ScriptedCollisions dialog({{ProblemSolution::Overwrite, true}});
        QStringList buttons;
        QString title;
        DialogWatcher watcher([&](const std::shared_ptr<ContentDialog>& d, int) {
            title = d->Title().toString();
            buttons = VisibleButtons(d);
            Click(ButtonWithText(d, ArchiveUtils::ProblemSolutionText(several ? ProblemSolution::Skip : ProblemSolution::Cancel)));
        });
        // With several entries the intact a.txt comes along. It shows that Skip lets the rest of
        // the extraction go on, and it is the reason that Skip is offered.
        auto items = several ? All(model) : std::vector<vestrel::IArchiveItemPtr>{badEntry};
        if (several) {
            // Skip means go on: the extraction ends without an error, the skipped entry not listed.
            const auto results = Await(model->ExtractItems(Folder(out), items, nullptr, false));
            EXPECT_EQ(Names(results, Path(out)), QStringList{"a.txt"});
            EXPECT_EQ(ReadFile(Path(out + "/a.txt")), QByteArray("good\n"));
        } else {
            EXPECT_THROW(Await(model->ExtractItems(Folder(out), items, nullptr, false)), OperationCanceledException);
        }
        EXPECT_EQ(watcher.Count(), 1);
        EXPECT_EQ(title, Text("ExtractionErrorTitle"));
        const QStringList expected = several ? QStringList{ArchiveUtils::ProblemSolutionText(ProblemSolution::Skip),
                                                           ArchiveUtils::ProblemSolutionText(ProblemSolution::Cancel)}
                                             : QStringList{ArchiveUtils::ProblemSolutionText(ProblemSolution::Cancel)};
        EXPECT_EQ(buttons, expected);
        EXPECT_EQ(ReadFile(Path(out + "/bad.txt")), original) << "the original is as it was";
        const QStringList left = FilesBelow(Path(out));
        // The exact listing would show a temporary file beside the target, which the content check
        // of bad.txt could not notice.
        EXPECT_EQ(left, several ? (QStringList{"a.txt", "bad.txt"}) : QStringList{"bad.txt"}) << "no partial file is left beside it";
    }
}

// The counterpart without an earlier file: there is nothing to preserve, so after the failure
// bad.txt must not exist at all, not even empty or in part.
TEST_F(ExtractTest, ANewFileOfAFailedEntryIsDeleted)
{
    MakeZipWithABadEntry(scratch.path(), "good\n", QByteArray("x").repeated(3000));
    auto model = OpenModel(Path("bad.zip"));
    DialogWatcher watcher([&](const std::shared_ptr<ContentDialog>& d, int) {
        Click(ButtonWithText(d, ArchiveUtils::ProblemSolutionText(ProblemSolution::Skip)));
    });
    EXPECT_EQ(Names(Await(model->ExtractItems(Folder("out"), All(model), nullptr, false)), Path("out")), QStringList{"a.txt"});
    EXPECT_EQ(FilesBelow(Path("out")), QStringList{"a.txt"});
}

// ---- links and special files -----------------------------------------------------------------

TEST_F(ExtractTest, LinksInsideAreCreatedAndWhatCannotBeIsCountedOnceAtTheEnd)
{
    // The entries cover links that stay inside, directly or through another link, links that lead
    // out by an absolute path or by "..", a path running through a link, hard links with and
    // without a target, and two special files.
    Python(testsupport::TarScript("links.tar",
                                  "add('dir/file.txt', data=b'content')\n"
                                  "add('dir/inside.lnk', tarfile.SYMTYPE, 'file.txt')\n"
                                  "add('up.lnk', tarfile.SYMTYPE, 'dir/file.txt')\n"
                                  "add('dir/parent.lnk', tarfile.SYMTYPE, '../up.lnk')\n"
                                  "add('abs.lnk', tarfile.SYMTYPE, '/etc/passwd')\n"
                                  "add('climb.lnk', tarfile.SYMTYPE, '../outside.txt')\n"
                                  "add('dir/sneaky.lnk', tarfile.SYMTYPE, 'sub/../../../x')\n"
                                  "add('through.lnk', tarfile.SYMTYPE, 'dir')\n"
                                  "add('through.lnk/x.txt', data=b'x')\n"
                                  "add('dir/hard.txt', tarfile.LNKTYPE, 'dir/file.txt')\n"
                                  "add('dangling', tarfile.LNKTYPE, 'missing.txt')\n"
                                  "add('dev', tarfile.CHRTYPE)\n"
                                  "add('fifo', tarfile.FIFOTYPE)\n"),
           scratch.path());
    auto model = OpenModel(Path("links.tar"));
    QStringList titles, texts;
    DialogWatcher watcher([&](const std::shared_ptr<ContentDialog>& d, int) {
        titles << d->Title().toString();
        Walk(d, [&](const platform::xaml::DependencyObjectPtr& o) {
            if (auto t = std::dynamic_pointer_cast<TextBlock>(o))
                texts << t->Text();
        });
        Click(ButtonWithText(d, ArchiveUtils::ProblemSolutionText(ProblemSolution::Ok)));
    });

    // No error, not even a final one: the files are there.
    const auto results = Await(model->ExtractItems(Folder("out"), All(model), nullptr, false));
    EXPECT_EQ(titles, QStringList{Text("ExtractionLeftOutTitle")}) << "one message, at the end";
    // The seven are abs.lnk, climb.lnk, dir/sneaky.lnk, dangling, dev, fifo and the link
    // through.lnk, whose name is needed as a folder for through.lnk/x.txt. An entry added to the
    // script that cannot be created changes this number.
    const QString leftOut = platform::Format(Text("ExtractionLeftOutText"), 7);
    EXPECT_TRUE(texts.contains(leftOut)) << texts.join('|').toStdString();

    const QString out = Path("out");
    // symLinkTarget gives an absolute path, so the stored relative target is compared after being
    // resolved against the link's own folder.
    EXPECT_EQ(QFile::symLinkTarget(out + "/dir/inside.lnk"), out + "/dir/file.txt");
    EXPECT_EQ(ReadFile(out + "/dir/inside.lnk"), QByteArray("content"));
    EXPECT_EQ(ReadFile(out + "/up.lnk"), QByteArray("content"));
    // Follows two links: dir/parent.lnk leads to ../up.lnk, which leads to dir/file.txt.
    EXPECT_EQ(ReadFile(out + "/dir/parent.lnk"), QByteArray("content"));
    // A hard link becomes a copy of its file.
    EXPECT_FALSE(QFileInfo(out + "/dir/hard.txt").isSymLink());
    EXPECT_EQ(ReadFile(out + "/dir/hard.txt"), QByteArray("content"));
    // Nothing leads out, nothing special is made, and nothing was written through a link.
    for (const char* absent : {"abs.lnk", "climb.lnk", "dir/sneaky.lnk", "dangling", "dev", "fifo"})
        EXPECT_FALSE(QFileInfo::exists(out + "/" + absent) || QFileInfo(out + "/" + absent).isSymLink()) << absent;
    // The name became a real folder holding x.txt. Had the link been made first and followed, the
    // file would have landed in "dir", which the check of dir/x.txt rules out.
    EXPECT_TRUE(QFileInfo(out + "/through.lnk").isDir());
    EXPECT_FALSE(QFileInfo(out + "/through.lnk").isSymLink());
    EXPECT_EQ(ReadFile(out + "/through.lnk/x.txt"), QByteArray("x"));
    EXPECT_FALSE(QFileInfo::exists(out + "/dir/x.txt"));
    const QStringList names = Names(results, out);
    EXPECT_TRUE(names.contains("dir/file.txt") && names.contains("dir/hard.txt")) << names.join(' ').toStdString();

    // Into a folder that already holds the links' names: asked like files, and overwritten.
    titles.clear();
    // The watcher from above is still alive and answers a message that this second extraction may
    // show. The scripted answer applies to all, yet a single question is expected, because up.lnk
    // is the one name in the way.
    ScriptedCollisions collisions({{ProblemSolution::Overwrite, true}});
    WriteFile(Path("again/up.lnk"), "a file in the way");
    // The folder "dir" is selected along with the link, so the target dir/file.txt exists below
    // the new root as well.
    Await(model->ExtractItems(Folder("again"), {Find(model->RootFolder(), "up.lnk"), Find(model->RootFolder(), "dir")}, nullptr, false));
    EXPECT_EQ(collisions.questions.size(), 1u);
    EXPECT_EQ(QFile::symLinkTarget(Path("again/up.lnk")), Path("again/dir/file.txt"));
    EXPECT_EQ(ReadFile(Path("again/dir/inside.lnk")), QByteArray("content"));
}

TEST_F(ExtractTest, ScreenshotsOfWhatWasLeftOutInBothThemes)
{
    Python("import tarfile\n"
           "t=tarfile.open('out.tar','w')\n"
           "i=tarfile.TarInfo('abs.lnk'); i.type=tarfile.SYMTYPE; i.linkname='/etc/passwd'; t.addfile(i)\n"
           "i=tarfile.TarInfo('fifo'); i.type=tarfile.FIFOTYPE; t.addfile(i)\n"
           "t.close()\n",
           scratch.path());
    auto model = OpenModel(Path("out.tar"));
    // Each round has its own output folder, since files from the first theme would otherwise be in
    // the way of the second.
    for (const auto& [theme, suffix] : {std::pair{ApplicationTheme::Light, "light"}, std::pair{ApplicationTheme::Dark, "dark"}}) {
        Application::Current()->RequestedTheme(theme);
        const QString extraction = QStringLiteral("archive_ops_extraction_left_out_%1.png").arg(QLatin1String(suffix));
        const QString add = QStringLiteral("archive_ops_add_left_out_%1.png").arg(QLatin1String(suffix));
        {
            // The extra block ends this watcher before the next one begins, so each counts its own
            // dialog from zero.
            DialogWatcher watcher([&](const std::shared_ptr<ContentDialog>& d, int) {
                Screenshot(extraction);
                d->Hide();
            });
            Await(model->ExtractItems(Folder(QStringLiteral("out_") + QLatin1String(suffix)), All(model), nullptr, false));
            EXPECT_EQ(watcher.Count(), 1);
        }
        {
            DialogWatcher watcher([&](const std::shared_ptr<ContentDialog>& d, int) {
                Screenshot(add);
                d->Hide();
            });
            // Called directly with made-up paths: this is the message for adding files, and it can
            // be shown without building an archive.
            Await(ArchiveModel::TellItemsLeftOutAsync({"photos/link-to-home", "photos/old/pipe", "photos/trip/dangling.jpg"}));
            EXPECT_EQ(watcher.Count(), 1);
        }
    }
    // The application object is shared by the tests of this process, so the theme is put back for
    // those that follow.
    Application::Current()->RequestedTheme(ApplicationTheme::Light);
    // A null image means that the file is missing or cannot be decoded, so this proves that the
    // screenshots were really written.
    for (const QString& path : screenshots)
        EXPECT_FALSE(QImage(path).isNull()) << path.toStdString();
}

TEST_F(ExtractTest, OnlyRelativeLinksThatStayBelowTheFolderCountAsInside)
{
    struct Case {
        const char* path;
        const char* target;
        bool inside;
    };
    // What counts is the depth of the link's own folder. "d/e/l" lies two folders deep, so
    // "../../x" reaches the root and stays inside, whereas "d/l" lies one deep and the same target
    // leaves it. Pointing at the root itself, as "d/l" with ".." does, is still inside. An empty
    // target is refused.
    const Case cases[] = {
        {"l", "a.txt", true},
        {"l", "./a/./b", true},
        {"l", ".", true},
        {"d/l", "..", true},
        {"d/e/l", "../../x", true},
        {"l", "..", false},
        {"d/l", "../../x", false},
        {"l", "/etc/passwd", false},
        {"l", "", false},
        {"d/l", "x/../y", false}, // ".." after a step down may climb from wherever "x" leads
        {"d/l", "../x/..", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExtractDelegate::LinkStaysInside(QString::fromLatin1(c.path), QString::fromLatin1(c.target)), c.inside)
            << c.path << " -> " << c.target;
}

// ---- temporary folders -----------------------------------------------------------------------

TEST_F(ExtractTest, TemporaryExtractionsReplaceSilentlyAndNeverMarkFilesExecutable)
{
    WriteFile(Path("src/run.sh"), "#!/bin/sh\necho hi\n");
    ::chmod(QFile::encodeName(Path("src/run.sh")).constData(), 04755);
    WriteFile(Path("src/doc.txt"), "document\n");
    // tar keeps the mode bits, so the setuid and execute bits of run.sh are in the archive and
    // their absence later is the work of the extraction.
    MustRun("bsdtar", {"-cf", Path("t.tar"), "run.sh", "doc.txt"}, Path("src"));
    auto model = OpenModel(Path("t.tar"));
    const auto run = Find(model->RootFolder(), "run.sh");
    const auto doc = Find(model->RootFolder(), "doc.txt");
    // An empty script: a question would be recorded and then cancel the extraction, so the final
    // check that none was asked covers every step of this test.
    ScriptedCollisions dialog({});

    auto first = Await(model->ExtractTempItems({run, doc}, nullptr, QStringLiteral("Clipboard")));
    ASSERT_EQ(first.size(), 2u);
    const QString folder = QFileInfo(first[0]->Path()).absolutePath();
    EXPECT_EQ(QFileInfo(folder).fileName(), QStringLiteral("Clipboard"));
    EXPECT_TRUE(folder.startsWith(platform::storage::ApplicationData::Current()->TemporaryFolder()->Path()));
    // A file that came from no extraction. It and run.sh have to be gone after the second call,
    // because a named temporary folder is emptied rather than added to.
    WriteFile(folder + "/leftover.txt", "from before");
    auto second = Await(model->ExtractTempItems({doc}, nullptr, QStringLiteral("Clipboard")));
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(FilesBelow(folder), QStringList{"doc.txt"}) << "the folder was replaced";

    // Into an existing temporary file: overwritten without a question.
    WriteFile(folder + "/doc.txt", "stale");
    // Uses the general method with the temporary flag set, into a folder that is not replaced
    // first, so the silent overwriting of a single file is tested by itself.
    Await(model->ExtractItems(StorageFolder::GetFolderFromPath(folder), {doc}, nullptr, true));
    EXPECT_EQ(ReadFile(folder + "/doc.txt"), QByteArray("document\n"));
    EXPECT_TRUE(dialog.questions.empty());

    auto opened = Await(model->ExtractTempItem(run, nullptr));
    ASSERT_TRUE(opened);
    EXPECT_EQ(ReadFile(opened->Path()), QByteArray("#!/bin/sh\necho hi\n"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(opened->Path()).constData(), &st), 0);
    // The mask 07111 joins setuid, setgid and sticky (07000) with the three execute bits (0111). A
    // stored mode of 04755 may thus come out as 0644 at the most.
    EXPECT_EQ(st.st_mode & 07111, 0u) << std::oct << st.st_mode;
    auto again = Await(model->ExtractTempItem(run, nullptr));
    ASSERT_TRUE(again);
    // Opening differs from the named folder above: the earlier file stays where it is, as a
    // program may still be using it, and the second copy goes to another folder.
    EXPECT_NE(QFileInfo(again->Path()).absolutePath(), QFileInfo(opened->Path()).absolutePath()) << "a new folder every time";
    EXPECT_TRUE(QFileInfo(QFileInfo(opened->Path()).absolutePath()).fileName().startsWith(QStringLiteral("OpenOperation")));
}

TEST_F(ExtractTest, IntoAFolderFilesKeepTheirStoredPermissionsButNeverSetuidSetgidOrSticky)
{
    // The umask can be read only by setting it, so it is set to 0 and put back at once. It belongs
    // to the whole process, so no other thread should create files between the two calls.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    const struct {
        const char* name;
        mode_t stored;
    } files[] = {{"tool", 0755}, {"private", 0600}, {"readonly", 0444}, {"setuid", 04755}, {"setgid", 02750}, {"sticky", 01777}};
    // chmod gives the exact mode regardless of the umask, so the source files carry precisely the
    // modes of the table.
    for (const auto& f : files) {
        WriteFile(Path(QStringLiteral("src/") + f.name), f.name);
        ::chmod(QFile::encodeName(Path(QStringLiteral("src/") + f.name)).constData(), f.stored);
    }
    QStringList names;
    for (const auto& f : files)
        names << QString::fromLatin1(f.name);
    // The same files go into a tar and a zip, because the two formats store Unix modes in
    // different places and both must lead to the same result.
    MustRun("bsdtar", QStringList{"-cf", Path("t.tar")} + names, Path("src"));
    MustRun("zip", QStringList{"-q", Path("t.zip")} + names, Path("src"));
    for (const char* archive : {"t.tar", "t.zip"}) {
        auto model = OpenModel(Path(archive));
        const QString out = QStringLiteral("out-") + archive;
        Await(model->ExtractItems(Folder(out), All(model), nullptr, false));
        for (const auto& f : files) {
            struct stat st {};
            ASSERT_EQ(::stat(QFile::encodeName(Path(out + "/" + f.name)).constData(), &st), 0) << f.name;
            // With a umask of 022, setuid 04755 becomes 0755, setgid 02750 becomes 0750, and
            // sticky 01777 becomes 0755. The comparison covers 07777, so a special bit left over
            // fails it. The read-only case 0444 also shows that the content is written although
            // the final mode forbids writing.
            EXPECT_EQ(st.st_mode & 07777, (f.stored & 0777 & ~mask)) << archive << " " << f.name << " " << std::oct << st.st_mode;
        }
    }
}

TEST_F(ExtractTest, LaunchOpensTheExtractedFileWithTheChooserWhenAsked)
{
    WriteFile(Path("src/doc.txt"), "document\n");
    MustRun("zip", {"-q", Path("t.zip"), "doc.txt"}, Path("src"));
    MustRun("zip", {"-q", "-P", "secret", Path("e.zip"), "doc.txt"}, Path("src"));
    auto model = OpenModel(Path("t.zip"));
    // Takes the place of the desktop and records the launches, so no program is started by the
    // test.
    platform::system::ScriptedFileOpener desktop;
    Await(model->Launch(Find(model->RootFolder(), "doc.txt"), nullptr, false));
    Await(model->Launch(Find(model->RootFolder(), "doc.txt"), nullptr, true));
    // Fatal, because the lines below read both elements.
    ASSERT_EQ(desktop.Launched().size(), 2);
    EXPECT_FALSE(desktop.Launched()[0].displayApplicationPicker);
    EXPECT_TRUE(desktop.Launched()[1].displayApplicationPicker);
    EXPECT_EQ(ReadFile(desktop.Launched()[1].path), QByteArray("document\n"));

    // An entry that produces no file (its password prompt cancelled) launches nothing.
    auto encrypted = OpenModel(Path("e.zip"));
    DialogWatcher watcher([&](const std::shared_ptr<ContentDialog>& d, int) { Click(d->SecondaryButton()); });
    // A cancelled password prompt gives a null item here instead of an exception, and Launch has
    // to cope with that null.
    EXPECT_FALSE(Await(encrypted->ExtractTempItem(Find(encrypted->RootFolder(), "doc.txt"), nullptr)));
    Await(encrypted->Launch(Find(encrypted->RootFolder(), "doc.txt"), nullptr, false));
    // One prompt for each of the two attempts: a cancelled prompt is not remembered as an answer.
    EXPECT_EQ(watcher.Count(), 2);
    EXPECT_EQ(desktop.Launched().size(), 2);
}

// ---- passwords -------------------------------------------------------------------------------

TEST_F(ExtractTest, AWrongPasswordIsAskedAgainUnderTheWrongPasswordTitleThenReused)
{
    const QByteArray secret = Noise(50000, 4);
    WriteFile(Path("src/secret.bin"), secret);
    WriteFile(Path("src/other.bin"), "other\n");
    MustRun("zip", {"-q", "-P", "right", Path("e.zip"), "secret.bin", "other.bin"}, Path("src"));
    auto model = OpenModel(Path("e.zip"));
    QStringList titles;
    // One that the ZipCrypto check byte catches (a wrong one passes it once in 256 tries).
    QStringList typed{testsupport::WrongZipCryptoPassword(Path("e.zip"), "secret.bin"), QStringLiteral("right")};
    DialogWatcher watcher([&](const std::shared_ptr<ContentDialog>& d, int) {
        titles << d->Title().toString();
        auto box = Part<PasswordBox>(d, QStringLiteral("PasswordBox"));
        ASSERT_TRUE(box);
        // The number of titles so far picks the text: the first dialog gets the wrong password,
        // the second "right". A third would get an empty string, because value() returns a default
        // beyond the end, and the comparison of the titles would then fail.
        box->Password(typed.value(titles.size() - 1));
        Click(d->PrimaryButton());
    });
    auto results = Await(model->ExtractItems(Folder("out"), {Find(model->RootFolder(), "secret.bin")}, nullptr, false));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(ReadFile(Path("out/secret.bin")), secret);
    // The order matters: a plain request first, and the wrong-password title only after a failed
    // try.
    EXPECT_EQ(titles, (QStringList{Text("DecryptTitle"), Text("WrongPassword")}));

    // The password proved right: both entries of the next extraction use it without a prompt.
    Await(model->ExtractItems(Folder("again"), All(model), nullptr, false));
    // The same watcher is still counting, so 2 means that the second extraction opened no dialog,
    // although other.bin had not been decrypted before.
    EXPECT_EQ(watcher.Count(), 2);
    EXPECT_EQ(ReadFile(Path("again/other.bin")), QByteArray("other\n"));
}

TEST_F(ExtractTest, SeveralEncryptedEntriesAskOnceAndOfferSkip)
{
    WriteFile(Path("src/one.txt"), "one\n");
    WriteFile(Path("src/two.txt"), "two\n");
    MustRun("zip", {"-q", "-P", "pw", Path("e.zip"), "one.txt", "two.txt"}, Path("src"));
    // Skipped: nothing is written and the next entry asks again (nothing was approved).
    {
        auto model = OpenModel(Path("e.zip"));
        QStringList buttons;
        DialogWatcher watcher([&](const std::shared_ptr<ContentDialog>& d, int) {
            buttons = VisibleButtons(d);
            Click(Part<Button>(d, QStringLiteral("SkipButton")));
        });
        auto results = Await(model->ExtractItems(Folder("skipped"), All(model), nullptr, false));
        EXPECT_TRUE(results.empty());
        // Skipping answers for one entry only, so the second entry prompts again.
        EXPECT_EQ(watcher.Count(), 2);
        EXPECT_EQ(buttons.size(), 3) << buttons.join(',').toStdString();
        EXPECT_TRUE(FilesBelow(Path("skipped")).isEmpty());
    }
    // A fresh model, so that no password state from the skipped run can influence the number of
    // prompts.
    auto model = OpenModel(Path("e.zip"));
    DialogWatcher watcher([&](const std::shared_ptr<ContentDialog>& d, int) {
        Part<PasswordBox>(d, QStringLiteral("PasswordBox"))->Password(QStringLiteral("pw"));
        Click(Part<Button>(d, QStringLiteral("OkButton")));
    });
    Await(model->ExtractItems(Folder("out"), All(model), nullptr, false));
    EXPECT_EQ(watcher.Count(), 1) << "one prompt for two entries";
    EXPECT_EQ(FilesBelow(Path("out")), (QStringList{"one.txt", "two.txt"}));
}

TEST_F(ExtractTest, ADamagedEncryptedEntryIsAnErrorAndThePasswordIsNotAskedAgain)
{
    WriteFile(Path("src/secret.bin"), Noise(200000, 6));
    WriteFile(Path("src/plain.txt"), "plain\n");
    MustRun("zip", {"-q", "-0", "-P", "right", Path("e.zip"), "secret.bin"}, Path("src"));
    // A second run adds plain.txt to the same archive without a password, which leaves one
    // encrypted and one plain entry.
    MustRun("zip", {"-q", Path("e.zip"), "plain.txt"}, Path("src"));
    // Bytes in the middle of the stored data are spoilt; the encryption header at its start is
    // intact, so the right password passes its check and the data then fail their CRC.
    QByteArray bytes = ReadFile(Path("e.zip"));
    // Stored data keep their length, so the 200000 bytes of secret.bin, packed first, surely cover
    // these ten offsets. Inverting a byte always changes it.
    for (qsizetype i = 100000; i < 100010; ++i)
        bytes[i] = static_cast<char>(~bytes[i]);
    WriteFile(Path("e.zip"), bytes);
    auto model = OpenModel(Path("e.zip"));
    QStringList titles;
    // The index counts from zero. Dialog 0 should be the password prompt and dialog 1 the
    // extraction error; the two are told apart by whether they contain a password box.
    DialogWatcher watcher([&](const std::shared_ptr<ContentDialog>& d, int index) {
        titles << d->Title().toString();
        if (index >= 2) // a third dialog: the password was asked again; stop
            Click(ButtonWithText(d, ArchiveUtils::ProblemSolutionText(ProblemSolution::Cancel)));
        else if (auto box = Part<PasswordBox>(d, QStringLiteral("PasswordBox"))) {
            box->Password(QStringLiteral("right"));
            Click(Part<Button>(d, QStringLiteral("OkButton")));
        } else {
            Click(ButtonWithText(d, ArchiveUtils::ProblemSolutionText(ProblemSolution::Skip)));
        }
    });
    try {
        Await(model->ExtractItems(Folder("out"), All(model), nullptr, false));
    } catch (...) {
        // How the operation ends is not the point here; what was asked and what is left is.
    }
    // A second password title in this list would mean that damaged data were taken for a wrong
    // password, and the user would be asked again for one that was right.
    EXPECT_EQ(titles, (QStringList{Text("DecryptTitle"), Text("ExtractionErrorTitle")}));
    EXPECT_EQ(FilesBelow(Path("out")), QStringList{"plain.txt"}) << "nothing is left of the damaged entry";
}

// A model whose password state the test can look at.
class ModelWithPasswords : public ArchiveModel {
public:
    // Makes the protected provider readable. The reference belongs to the model and is valid as
    // long as the model lives.
    const PasswordProviderPtr& Passwords() const { return _passwordProvider; }
};

TEST_F(ExtractTest, APlainEntryAfterASkippedEncryptedOneApprovesNoPassword)
{
    WriteFile(Path("src/locked.txt"), "locked\n");
    WriteFile(Path("src/plain.txt"), "plain\n");
    MustRun("zip", {"-q", "-P", "pw", Path("m.zip"), "locked.txt"}, Path("src"));
    MustRun("zip", {"-q", Path("m.zip"), "plain.txt"}, Path("src"));
    // Created and opened by hand, because the usual opening helper returns the base type and would
    // hide the accessor.
    auto model = std::make_shared<ModelWithPasswords>();
    Await(model->Open(StorageFile::GetFileFromPath(Path("m.zip")), nullptr, nullptr));
    QStringList titles;
    // Dialog 0 gets a wrong password and OK, dialog 1 is skipped, and dialog 2 belongs to the
    // separate extraction at the end and is cancelled. The password is filled in each time, also
    // where the button pressed makes no use of it.
    DialogWatcher watcher([&](const std::shared_ptr<ContentDialog>& d, int index) {
        titles << d->Title().toString();
        Part<PasswordBox>(d, QStringLiteral("PasswordBox"))->Password(testsupport::WrongZipCryptoPassword(Path("m.zip"), "locked.txt"));
        // A wrong password, then Skip under the wrong-password title; the last prompt is cancelled.
        if (index == 2)
            Click(d->SecondaryButton());
        else
            Click(Part<Button>(d, index == 0 ? QStringLiteral("OkButton") : QStringLiteral("SkipButton")));
    });
    auto results = Await(model->ExtractItems(Folder("out"), All(model), nullptr, false));
    EXPECT_EQ(Names(results, Path("out")), QStringList{"plain.txt"});
    EXPECT_EQ(titles, (QStringList{Text("DecryptTitle"), Text("WrongPassword")}));
    // A password is approved by decrypting something with it. Had the success of plain.txt
    // counted, the wrong password still held from the first prompt would be used for later entries
    // without asking.
    EXPECT_FALSE(model->Passwords()->DecryptPasswordAproved()) << "the plain entry's success approved nothing";
    // The locked entry asks again.
    EXPECT_FALSE(Await(model->ExtractTempItem(Find(model->RootFolder(), "locked.txt"), nullptr)));
    EXPECT_EQ(watcher.Count(), 3);
}

// ---- cancel ----------------------------------------------------------------------------------

class CancelTest : public ExtractTest, public ::testing::WithParamInterface<const char*> {};

// Runs once with the cancel thrown by the progress receiver and once with it sent by the
// cancellation manager from another thread. Both must end in the same exception and the same
// files.
TEST_P(CancelTest, ACancelMidExtractionEndsWithTheCancellationAndLeavesNoPartialFile)
{
    // Large zero-filled entries: little to read, much to write.
    Python("import zipfile\n"
           "z=zipfile.ZipFile('big.zip','w',zipfile.ZIP_DEFLATED)\n"
           "for name in ['first.bin','second.bin']:\n"
           "    with z.open(name,'w') as w:\n"
           "        block=bytes(1<<20)\n"
           "        for i in range(48): w.write(block)\n"
           "z.close()\n",
           scratch.path());
    auto model = OpenModel(Path("big.zip"));
    const QString how = QString::fromLatin1(GetParam());
    QByteArray original = "an earlier second.bin\n";
    // The second entry therefore overwrites a file, and the cancel falls into the time when old
    // and new content both exist.
    WriteFile(Path("out/second.bin"), original);
    ScriptedCollisions dialog({{ProblemSolution::Overwrite, true}});
    auto progress = std::make_shared<Progress>();
    // Makes the cancel happen once, even if reports go on arriving while the first one takes
    // effect.
    std::atomic<bool> asked{false};
    std::thread canceller;
    progress->onProgress = [&](uint64_t total, uint64_t done) {
        // The two entries are equal in size, so three quarters of the total is the middle of the
        // second: the first is finished and the second is half written. The comparison comes
        // first, so an early report does not use up the flag.
        if (done < total * 3 / 4 || asked.exchange(true))
            return;
        if (how == "receiver")
            throw OperationCanceledException();
        // The cancel command comes from another thread while the engine goes on.
        canceller = std::thread([] { CancelationManager::Instance().CancelOperations(); });
    };
    EXPECT_THROW(Await(model->ExtractItems(Folder("out"), All(model), progress, false)), OperationCanceledException);
    // Destroying a thread that is still joinable would end the process. In the receiver case it
    // was not started, hence the check.
    if (canceller.joinable())
        canceller.join();
    EXPECT_TRUE(asked);
    // The first entry was complete; the one being written when the cancel came is gone, and the
    // file it was replacing is untouched.
    EXPECT_EQ(FilesBelow(Path("out")), (QStringList{"first.bin", "second.bin"}));
    // 48 blocks of 1 MiB, which is 50331648 bytes: the first file is complete.
    EXPECT_EQ(QFileInfo(Path("out/first.bin")).size(), 48 << 20);
    EXPECT_EQ(ReadFile(Path("out/second.bin")), original);
}

// The parameter is both the way of cancelling and the end of the test's name, so it must be usable
// as an identifier.
INSTANTIATE_TEST_SUITE_P(From, CancelTest, ::testing::Values("receiver", "manager"),
                         [](const auto& info) { return std::string(info.param); });

// ---- many small files (written behind the engine) --------------------------------------------

// 1200 small files over 12 folders: the content of file i, its mode and its place.
QByteArray SmallContent(int i)
{
    // Number and length differ from file to file, so swapped or truncated files are noticed. File
    // 301 is "small file 301" followed by one "p" (301 % 300 = 1, 301 % 26 = 15). The longest is
    // 314 bytes.
    return QByteArray("small file ") + QByteArray::number(i) + QByteArray(i % 300, char('a' + i % 26));
}
QString SmallName(int i)
{
    // File 25 is "d01/f0025.txt". Neighbouring numbers lie in different folders, so an extraction
    // in path order does not follow the numbers. The cancel test reads the number back out of the
    // name, so both have to change together.
    return QStringLiteral("d%1/f%2.txt").arg(i % 12, 2, 10, QLatin1Char('0')).arg(i, 4, 10, QLatin1Char('0'));
}
constexpr int SmallCount = 1200;

void MakeSmallTree(const QString& root)
{
    for (int i = 0; i < SmallCount; ++i) {
        // Every third file, beginning with 0, is then given mode 0600 and the others 0644. The
        // mode is set by chmod and does not depend on the umask.
        WriteFile(root + QLatin1Char('/') + SmallName(i), SmallContent(i));
        ::chmod(QFile::encodeName(root + QLatin1Char('/') + SmallName(i)).constData(), i % 3 ? 0644 : 0600);
    }
}

struct SmallArchive {
    const char* name;
    const char* file;
    QStringList tool; // run in the tree; %1 is the archive's path
};

class SmallFilesTest : public ExtractTest, public ::testing::WithParamInterface<SmallArchive> {
protected:
    // Builds the tree and packs it anew for each test, then opens the result. The tool runs inside
    // the tree, so entry names begin at d00 and match SmallName.
    ArchiveModelPtr MakeArchive()
    {
        MakeSmallTree(Path("tree"));
        QStringList args = GetParam().tool;
        const QString program = args.takeFirst();
        for (QString& a : args)
            a.replace(QStringLiteral("%1"), Path(QString::fromLatin1(GetParam().file)));
        MustRun(program, args, Path("tree"));
        return OpenModel(Path(QString::fromLatin1(GetParam().file)));
    }
};

// Every file comes out whole with its mode, listed once, in the engine's order; nothing is left
// beside them.
TEST_P(SmallFilesTest, EveryFileComesOutWholeWithItsModeAndIsListed)
{
    auto model = MakeArchive();
    const auto results = Await(model->ExtractItems(Folder("out"), All(model), nullptr, false));
    QStringList expected;
    for (int i = 0; i < SmallCount; ++i)
        expected << SmallName(i);
    // Sorted because FilesBelow gives a sorted list, whereas the loop goes through the folders in
    // turn: d00/f0000.txt, d01/f0001.txt and so on.
    expected.sort();
    ASSERT_EQ(FilesBelow(Path("out")), expected);
    for (int i = 0; i < SmallCount; ++i) {
        const QString path = Path("out/" + SmallName(i));
        ASSERT_EQ(ReadFile(path), SmallContent(i)) << SmallName(i).toStdString();
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        // Compared without taking off the umask, so this relies on one that leaves 0644 whole,
        // such as 022.
        EXPECT_EQ(st.st_mode & 0777, i % 3 ? 0644u : 0600u) << SmallName(i).toStdString();
    }
    QStringList listedFiles;
    // The results also hold the twelve folders, which are left out here.
    for (const auto& item : results)
        if (item->IsOfType(platform::storage::StorageItemTypes::File))
            listedFiles << QDir(Path("out")).relativeFilePath(item->Path());
    QStringList sorted = listedFiles;
    sorted.sort();
    // Comparing whole lists and not sets means that a file listed twice makes the list longer and
    // fails.
    EXPECT_EQ(sorted, expected);
}

// A cancel part way ends with the cancellation; every file on disk then is complete and no
// temporary file is left.
TEST_P(SmallFilesTest, ACancelPartWayLeavesOnlyCompleteFiles)
{
    auto model = MakeArchive();
    auto progress = std::make_shared<Progress>();
    progress->onProgress = [&](uint64_t total, uint64_t done) {
        // Throws on every report from the halfway point on, so the cancel also holds if a report
        // follows the first throw.
        if (done >= total / 2)
            throw OperationCanceledException();
    };
    EXPECT_THROW(Await(model->ExtractItems(Folder("out"), All(model), progress, false)), OperationCanceledException);
    const QStringList files = FilesBelow(Path("out"));
    // Both bounds are needed: with no files or with all 1200 the loop below would pass without
    // having tested a cancel part way.
    EXPECT_GT(files.size(), 0);
    EXPECT_LT(files.size(), SmallCount);
    for (const QString& f : files) {
        // Takes what follows the last "f" and cuts it at the full stop: "d01/f0025.txt" gives
        // "0025.txt", then 25. A name of another form gives some other number, usually 0, and
        // fails the comparison with SmallName.
        const int i = f.section(QLatin1Char('f'), -1).section(QLatin1Char('.'), 0, 0).toInt();
        ASSERT_EQ(f, SmallName(i)) << "a stray file";
        EXPECT_EQ(ReadFile(Path("out/" + f)), SmallContent(i)) << f.toStdString();
    }
}

// The 7z cases differ in whether the files share one compressed block (-ms=on) or are packed
// separately (-ms=off), so the engine hands them over in different ways.
INSTANTIATE_TEST_SUITE_P(Peers, SmallFilesTest,
                         ::testing::Values(SmallArchive{"zip", "small.zip", {"zip", "-r", "-q", "%1", "."}},
                                           SmallArchive{"solid_7z", "small.7z", {"7z", "a", "-bd", "-ms=on", "%1", "."}},
                                           SmallArchive{"nonsolid_7z", "small-nonsolid.7z", {"7z", "a", "-bd", "-ms=off", "%1", "."}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Two entries of one name: the second meets the collision question even while the first is
// still being written, and each answer does what it does for a file that was there before.
TEST_F(ExtractTest, ASecondEntryOfTheSameNameIsAskedAbout)
{
    // Python warns about a repeated name but writes both entries. The 200 small files in front
    // keep the extraction busy, so the first same.txt may still be waiting to be written when the
    // second arrives.
    Python("import zipfile, warnings\n"
           "warnings.simplefilter('ignore')\n"
           "z=zipfile.ZipFile('twice.zip','w')\n"
           "for i in range(200): z.writestr('many/%03d.txt' % i, 'x' * i)\n"
           "z.writestr('d/same.txt', 'first')\n"
           "z.writestr('d/same.txt', 'second')\n"
           "z.close()\n",
           scratch.path());
    auto model = OpenModel(Path("twice.zip"));
    std::vector<vestrel::IArchiveItemPtr> entries;
    for (const auto& folder : All(model))
        entries.push_back(folder);
    // The output folder is empty at the start, so the one question in each case comes from the
    // archive's own second entry. With AutoRename the first keeps the name and the second gets the
    // number.
    const struct {
        const char* name;
        ProblemSolution answer;
        QStringList sameFiles;
        QByteArray content;
    } cases[] = {
        {"overwrite", ProblemSolution::Overwrite, {"d/same.txt"}, "second"},
        {"skip", ProblemSolution::Skip, {"d/same.txt"}, "first"},
        {"rename", ProblemSolution::AutoRename, {"d/same (2).txt", "d/same.txt"}, "first"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString out = QStringLiteral("twice-%1").arg(QString::fromLatin1(c.name));
        ScriptedCollisions dialog({{c.answer, false}});
        Await(model->ExtractItems(Folder(out), entries, nullptr, false));
        ASSERT_EQ(dialog.questions.size(), 1u);
        EXPECT_EQ(dialog.questions[0].path, Path(out + "/d/same.txt"));
        // Picks the paths in "d"; the other files lie in "many/", which does not contain "d/".
        QStringList same = FilesBelow(Path(out)).filter(QStringLiteral("d/"));
        EXPECT_EQ(same, c.sameFiles);
        EXPECT_EQ(ReadFile(Path(out + "/d/same.txt")), c.content);
        if (c.answer == ProblemSolution::AutoRename) {
            EXPECT_EQ(ReadFile(Path(out + "/d/same (2).txt")), "second");
        }
        // 200 small files plus one same.txt, or two after renaming. A temporary file left behind
        // would raise the count.
        EXPECT_EQ(FilesBelow(Path(out)).size(), 200 + c.sameFiles.size());
    }
}

// A file that cannot be written fails the extraction with the error of the write, whether it
// was small enough to be written behind the engine or written directly, and leaves nothing half
// written. (The full disk is the process's file-size limit here.)
TEST_F(ExtractTest, AFailingWriteFailsTheExtractionTheSameWayForSmallAndLargeFiles)
{
    Python("import zipfile\n"
           "z=zipfile.ZipFile('limit.zip','w',zipfile.ZIP_DEFLATED)\n"
           "for i in range(50): z.writestr('a/%02d.txt' % i, 'fine %d' % i)\n"
           "z.writestr('b/small-but-over.bin', bytes(300 * 1024))\n"
           "for i in range(50): z.writestr('c/%02d.txt' % i, 'fine %d' % i)\n"
           "z.close()\n"
           "z=zipfile.ZipFile('limit-large.zip','w',zipfile.ZIP_DEFLATED)\n"
           "for i in range(50): z.writestr('a/%02d.txt' % i, 'fine %d' % i)\n"
           "z.writestr('b/large-and-over.bin', bytes(3 * 1024 * 1024))\n"
           "for i in range(50): z.writestr('c/%02d.txt' % i, 'fine %d' % i)\n"
           "z.close()\n",
           scratch.path());
    std::optional<platform::HResult> codes[2];
    const char* archives[] = {"limit.zip", "limit-large.zip"};
    // Round 0 fails on a 300 KiB file, round 1 on one of 3 MiB, both over the 128 KiB limit set
    // below. The small files before and after fit under it.
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(archives[k]);
        auto model = OpenModel(Path(archives[k]));
        const QString out = QStringLiteral("limit-%1").arg(k);
        auto folder = Folder(out);
        struct rlimit old {};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
        // The default action of this signal ends the process. Once it is ignored, the write fails
        // with an error instead, which the extraction can report.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = old;
        // Only the soft limit is lowered. The hard limit stays, so the old value can be restored
        // without special rights. Model and folder were prepared before, while writing was not yet
        // limited.
        small.rlim_cur = 128 * 1024;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        try {
            Await(model->ExtractItems(folder, All(model), nullptr, false));
            ADD_FAILURE() << "the extraction succeeded";
        } catch (const platform::PlatformError& e) {
            codes[k] = e.Code();
        }
        ::setrlimit(RLIMIT_FSIZE, &old);
        // The limit and the handler hold for the whole process, so they are put back before any
        // check is made and before the next round.
        std::signal(SIGXFSZ, oldHandler);
        const QStringList files = FilesBelow(Path(out));
        EXPECT_TRUE(files.filter(QStringLiteral("b/")).isEmpty()) << files.join(' ').toStdString();
        EXPECT_TRUE(files.filter(QStringLiteral(".calvane")).isEmpty());
        // Files that came before the failing entry must be whole. Those in "c" come after it and
        // are not checked, as the extraction has ended with the error.
        for (int i = 0; i < 50; ++i)
            EXPECT_EQ(ReadFile(Path(out + QStringLiteral("/a/%1.txt").arg(i, 2, 10, QLatin1Char('0')))), QByteArray("fine ") + QByteArray::number(i));
    }
    ASSERT_TRUE(codes[0] && codes[1]);
    // The user should see the same error whether the file was written directly or behind the
    // engine, so the two codes are compared with each other and not with a fixed value.
    EXPECT_EQ(*codes[0], *codes[1]);
}

// ---- over-long names -------------------------------------------------------------------------

TEST_F(ExtractTest, AnOverLongNameIsShortenedToTheLimit)
{
    // 296 letters and ".txt" make 300 bytes. The limit of 255 less 4 for the extension leaves 251
    // letters, which is the name expected below.
    const QString longName = QString(296, QLatin1Char('n')) + QStringLiteral(".txt");
    Python(QStringLiteral("import zipfile\n"
                          "z=zipfile.ZipFile('long.zip','w')\n"
                          "z.writestr('%1','long name\\n')\n"
                          "z.close()\n")
               .arg(longName),
           scratch.path());
    auto model = OpenModel(Path("long.zip"));
    const auto entry = All(model).at(0);

    // Into a temporary folder: silently.
    auto temp = Await(model->ExtractTempItem(entry, nullptr));
    ASSERT_TRUE(temp);
    EXPECT_EQ(temp->Name(), QString(251, QLatin1Char('n')) + QStringLiteral(".txt"));
    EXPECT_EQ(ReadFile(temp->Path()), QByteArray("long name\n"));

    // Into a picked folder: after the question, which offers AutoRename (and no Skip for one
    // entry).
    QStringList buttons;
    QString title;
    DialogWatcher watcher([&](const std::shared_ptr<ContentDialog>& d, int) {
        title = d->Title().toString();
        buttons = VisibleButtons(d);
        Click(ButtonWithText(d, ArchiveUtils::ProblemSolutionText(ProblemSolution::AutoRename)));
    });
    auto results = Await(model->ExtractItems(Folder("out"), {entry}, nullptr, false));
    ASSERT_EQ(results.size(), 1u);
    // The result must carry the shortened name, since that is the one to be found on disk.
    EXPECT_EQ(results[0]->Name(), QString(251, QLatin1Char('n')) + QStringLiteral(".txt"));
    EXPECT_EQ(title, Text("PathLimitExceededErrorTitle"));
    EXPECT_EQ(buttons, (QStringList{ArchiveUtils::ProblemSolutionText(ProblemSolution::AutoRename),
                                    ArchiveUtils::ProblemSolutionText(ProblemSolution::Cancel)}));
}

TEST_F(ExtractTest, LongNamesInManyScriptsArePreviewedWithoutAQuestion)
{
    // Over 255 bytes, though well under 255 characters: the previews and launches of these work.
    const QString cjk = QString(100, QChar(0x6587)) + QStringLiteral(".png");
    // 70 emoji of 4 bytes and ".gif" are 284 bytes. 62 of them fit: 62 * 4 + 4 = 252, and one more
    // would give 256. The CJK name of 304 bytes keeps 83 characters: 83 * 3 + 4 = 253.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80").repeated(70) + QStringLiteral(".gif");
    Python(QStringLiteral("import zipfile\n"
                          "z=zipfile.ZipFile('long.zip','w')\n"
                          "z.writestr(%1,'cjk')\n"
                          "z.writestr(%2,'emoji')\n"
                          "z.close()\n")
               .arg(PythonString(cjk), PythonString(emoji)),
           scratch.path());
    auto model = OpenModel(Path("long.zip"));
    int questions = 0;
    DialogWatcher watcher([&](const std::shared_ptr<ContentDialog>& d, int) {
        ++questions;
        // Closes a dialog that should not have come, so the test goes on to the count instead of
        // waiting.
        d->Hide();
    });
    for (const auto& [name, shortened, content] :
         {std::tuple{cjk, QString(83, QChar(0x6587)) + QStringLiteral(".png"), QByteArray("cjk")},
          std::tuple{emoji, QString::fromUtf8("\xF0\x9F\x98\x80").repeated(62) + QStringLiteral(".gif"), QByteArray("emoji")}}) {
        // Looked up by the full name: shortening concerns the file on disk, and the entry in the
        // model keeps its own name.
        const auto entry = Find(model->RootFolder(), name);
        ASSERT_TRUE(entry) << name.toStdString();
        auto temp = Await(model->ExtractTempItem(entry, nullptr));
        ASSERT_TRUE(temp) << name.toStdString();
        EXPECT_EQ(temp->Name(), shortened);
        EXPECT_LE(temp->Name().toUtf8().size(), 255);
        EXPECT_EQ(ReadFile(temp->Path()), content);
    }
    EXPECT_EQ(questions, 0);
}

TEST_F(ExtractTest, AnOverLongFolderCannotBeShortenedAndOffersOnlySkipAndCancel)
{
    // The file's own name fits; the folder it is in does not, and folders are not renamed.
    const QString longFolder = QString(300, QLatin1Char('d'));
    Python(QStringLiteral("import zipfile\n"
                          "z=zipfile.ZipFile('long.zip','w')\n"
                          "z.writestr('%1/x.txt','x')\n"
                          "z.writestr('ok.txt','ok')\n"
                          "z.close()\n")
               .arg(longFolder),
           scratch.path());
    auto model = OpenModel(Path("long.zip"));
    QStringList buttons;
    DialogWatcher watcher([&](const std::shared_ptr<ContentDialog>& d, int) {
        buttons = VisibleButtons(d);
        Click(ButtonWithText(d, ArchiveUtils::ProblemSolutionText(ProblemSolution::Skip)));
    });
    auto results = Await(model->ExtractItems(Folder("out"), All(model), nullptr, false));
    // AutoRename is missing, unlike for an over-long file name, because shortening the last part
    // of the path would not help here. Skip is offered as there is a second entry.
    EXPECT_EQ(buttons, (QStringList{ArchiveUtils::ProblemSolutionText(ProblemSolution::Skip),
                                    ArchiveUtils::ProblemSolutionText(ProblemSolution::Cancel)}));
    EXPECT_EQ(Names(results, Path("out")), QStringList{"ok.txt"});
}

// The shortening rule by itself: byte limits of this system, whole characters, the extension kept.
TEST_F(ExtractTest, ShorteningFollowsTheByteLimitsOfNamesAndPaths)
{
    // One call of the shortening rule: the target folder, the entry's path below it and the
    // expected path.
    struct Case {
        const char* what;
        QString folder;
        QString path;
        std::optional<QString> shortened; // none: left as it is
    };
    // The sum is 1 slash, 100 names of 39 bytes and 99 slashes between them. A further slash
    // leaves 94 bytes up to 4095, so a name there keeps 90 letters and ".txt". Under nearLimit
    // just 3 bytes are left, too few even for the extension, so nothing is changed.
    const QString deep = QStringLiteral("/") + QStringList(100, QString(39, QLatin1Char('f'))).join(QLatin1Char('/')); // 4000 bytes
    const QString nearLimit = deep + QStringLiteral("/") + QString(90, QLatin1Char('g')); // 4091 bytes
    const Case cases[] = {
        {"ascii over 255 bytes", "/t", QString(300, 'n') + ".txt", QString(251, 'n') + ".txt"},
        {"fits: 200 characters under a long folder", "/" + QString(200, 'p'), QString(200, 'a') + ".txt", std::nullopt},
        {"fits exactly", "/t", QString(251, 'a') + ".txt", std::nullopt},
        {"cjk, three bytes each", "/t", QString(100, QChar(0x4E2D)) + ".png", QString(83, QChar(0x4E2D)) + ".png"},
        {"four-byte characters are never split", "/t", QString::fromUtf8("\xF0\x9F\x8E\xB5").repeated(70) + ".mp3",
         QString::fromUtf8("\xF0\x9F\x8E\xB5").repeated(62) + ".mp3"},
        {"in a subfolder", "/t", "sub/dir/" + QString(300, 'n') + ".txt", "sub/dir/" + QString(251, 'n') + ".txt"},
        {"no extension", "/t", QString(300, 'z'), QString(255, 'z')},
        {"an extension longer than the room", "/t", "a." + QString(300, 'e'), "a." + QString(253, 'e')},
        {"the whole path over 4095 bytes", deep, QString(200, 'w') + ".txt", QString(90, 'w') + ".txt"},
        {"a folder part over 255 bytes", "/t", QString(300, 'd') + "/x.txt", std::nullopt},
        {"no room left under the folder", nearLimit, QString(300, 'q') + ".txt", std::nullopt},
    };
    for (const Case& c : cases) {
        // The rule works on the text of the paths alone: the folders named here are not created,
        // and the handlers are null.
        ExtractDelegate delegate(StorageFolder::FromKnownPath(c.folder), nullptr, nullptr, true);
        ExtractDelegate::OutStreamProvider provider(&delegate, c.path);
        // The return value says whether the path was changed. False covers both a path that fits
        // already and one that cannot be made to fit, so a caller cannot take it to mean that the
        // path is short enough.
        EXPECT_EQ(provider.AutorenameToFitPathLimit(), c.shortened.has_value()) << c.what;
        EXPECT_EQ(provider.Path(), c.shortened.value_or(c.path)) << c.what;
        if (c.shortened) {
            const QString full = delegate.GetFullItemPath(provider.Path());
            // Checks the limits on the full path by themselves, so a mistake in a written
            // expectation would show. Lengths are those of the UTF-8 bytes and not of the
            // characters.
            EXPECT_LE(full.section('/', -1).toUtf8().size(), 255) << c.what;
            EXPECT_LE(full.toUtf8().size(), 4095) << c.what;
        }
    }
}

// ---- the known engine failures ---------------------------------------------------------------

// The archive's file answers "busy" (0x800700AA) once armed, as a file locked by another process.
class BusyStream final : public platform::storage::IRandomAccessStream {
public:
    // The flag is shared with the test and with every clone, so setting it once reaches all
    // streams the engine has made from this one.
    BusyStream(platform::storage::IRandomAccessStreamPtr inner, std::shared_ptr<std::atomic<bool>> armed)
        : _inner(std::move(inner)), _armed(std::move(armed)) {}
    uint64_t Size() const override { return _inner->Size(); }
    void Size(uint64_t value) override { _inner->Size(value); }
    uint64_t Position() const override { return _inner->Position(); }
    void Seek(uint64_t position) override { _inner->Seek(position); }
    bool CanRead() const override { return true; }
    bool CanWrite() const override { return false; }
    size_t Read(void* buffer, size_t count) override
    {
        // Looked at on each read, so the archive can be opened and listed normally and starts to
        // fail only when the test says so.
        if (*_armed)
            throw platform::PlatformError(platform::hresult::Busy, QStringLiteral("The file is in use."));
        return _inner->Read(buffer, count);
    }
    void Write(const void*, size_t) override { throw platform::PlatformError(platform::hresult::E_AccessDenied, "read-only"); }
    void Flush() override {}
    platform::storage::IRandomAccessStreamPtr CloneStream() override
    {
        // Hands on the same flag. A clone that returned the inner stream directly would go on
        // reading after the test has armed the failure.
        return std::make_shared<BusyStream>(_inner->CloneStream(), _armed);
    }
    void Close() override { _inner->Close(); }

private:
    platform::storage::IRandomAccessStreamPtr _inner;
    std::shared_ptr<std::atomic<bool>> _armed;
};

// A model over an engine archive opened on a stream of the test's choice.
class ModelOverStream : public ArchiveModel {
public:
    // Takes the place of Open: it sets the archive, its root folder and a new password provider,
    // which an extraction works with. Call it before any extraction.
    void Adopt(vestrel::ArchivePtr archive, vestrel::IArchiveFolderPtr root)
    {
        _archiveObject = std::move(archive);
        _rootFolder = std::move(root);
        _passwordProvider = std::make_shared<archive_ops::PasswordProvider>();
    }
};

class NullOpenHandler final : public vestrel::IOpenArchiveHandler {
public:
    QString GetExtension() override { return QStringLiteral("zip"); }
    QString GetFileName() override { return QStringLiteral("t.zip"); }
    QString GetFileFullPath() override { return QStringLiteral("t.zip"); }
    uint64_t GetFileLength() override { return 0; }
    // Requests for a password or a further volume are answered with Cancel, which is enough for
    // the plain one-part zip opened here.
    vestrel::DelegateResult GetPassword(QString&) override { return vestrel::DelegateResult::DelegateResultCancel; }
    vestrel::DelegateResult GetSubStream(const QString&, platform::storage::IRandomAccessStreamPtr& s) override
    {
        s = nullptr;
        return vestrel::DelegateResult::DelegateResultCancel;
    }
    void OnOperationEnded(bool) override {}
};

TEST_F(ExtractTest, AnArchiveFileInUseFailsTheExtractionWithInUse)
{
    MakeSource();
    MustRun("zip", {"-r", "-q", Path("t.zip"), "a.txt", "dir"}, Path("src"));
    // Starts unarmed because opening and listing read from the same stream. It is set after
    // ReadAsync, so the failure falls into the extraction.
    auto armed = std::make_shared<std::atomic<bool>>(false);
    auto stream = std::make_shared<BusyStream>(platform::storage::FileRandomAccessStream::Open(Path("t.zip"), platform::storage::FileAccessMode::Read), armed);
    auto archive = std::make_shared<vestrel::Archive>();
    ASSERT_TRUE(Await(archive->OpenAsync(stream, std::make_shared<NullOpenHandler>())));
    auto root = Await(archive->ReadAsync());
    auto model = std::make_shared<ModelOverStream>();
    model->Adopt(archive, root);
    *armed = true;
    // The entries come straight from the root that was read above. FailureOf returns the exception
    // itself, so its error code can be checked and not just its type.
    const auto failure = FailureOf<ArchiveOperationException>([&] { Await(model->ExtractItems(Folder("out"), *root->Items(), nullptr, false)); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->ErrorCode(), ArchiveOperationError::InUse);
    EXPECT_TRUE(FilesBelow(Path("out")).isEmpty());
    // The temporary extraction passes InUse on rather than answering none.
    EXPECT_THROW(Await(model->ExtractTempItem(Find(root, "a.txt"), nullptr)), ArchiveOperationException);
}

TEST_F(ExtractTest, EncryptedDataTheEngineCannotDecryptFailsWithItsOwnMessage)
{
    WriteFile(Path("src/s.txt"), "secret\n");
    // The file names of this archive are not encrypted, so it opens and lists without a password,
    // and the failure comes with the extraction. No dialog watcher is set up, as no prompt is
    // expected.
    MustRun("7z", {"a", "-bd", "-pright", "-m0=ppmd", Path("e.7z"), "s.txt"}, Path("src"));
    auto model = OpenModel(Path("e.7z"));
    try {
        Await(model->ExtractItems(Folder("out"), All(model), nullptr, false));
        ADD_FAILURE() << "extracted";
    } catch (const platform::PlatformError& e) {
        EXPECT_EQ(e.Code(), vestrel::errors::UnsupportedContent);
        // The message has to name the entry, so the user can tell which file could not be
        // extracted.
        EXPECT_TRUE(e.Message().contains(QStringLiteral("s.txt")));
    }
    EXPECT_TRUE(FilesBelow(Path("out")).isEmpty());
}

TEST_F(ExtractTest, AnEncryptedSevenZipAsksOnceForItsSolidBlock)
{
    WriteFile(Path("src/one.txt"), "one\n");
    WriteFile(Path("src/two.txt"), Noise(70000, 9));
    MustRun("7z", {"a", "-bd", "-ppw", Path("e.7z"), "one.txt", "two.txt"}, Path("src"));
    auto model = OpenModel(Path("e.7z"));
    DialogWatcher watcher([&](const std::shared_ptr<ContentDialog>& d, int) {
        Part<PasswordBox>(d, QStringLiteral("PasswordBox"))->Password(QStringLiteral("pw"));
        Click(Part<Button>(d, QStringLiteral("OkButton")));
    });
    Await(model->ExtractItems(Folder("out"), All(model), nullptr, false));
    // Both entries are decrypted with the one password typed for the first.
    EXPECT_EQ(watcher.Count(), 1);
    EXPECT_EQ(ReadFile(Path("out/one.txt")), QByteArray("one\n"));
    // Noise gives the same bytes for the same arguments, so the expected content can be made again
    // instead of being kept.
    EXPECT_EQ(ReadFile(Path("out/two.txt")), Noise(70000, 9));
}

} // namespace
