// Updates through the Archive object: every writable format deletes, renames, moves and adds
// and reads back complete; encrypted zip entries survive; path conflicts are answered each way;
// passwords are asked for, skipped or refused; a cancel leaves nothing that looks like success.
#include "UpdateTestTools.h"
#include "support/UpdateDelegates.h"
#include "engine/Archive.h"
#include "engine/Delegates.h"
#include "engine/update/FileStream.h"
#include "platform/foundation/Error.h"
#include "tests/support/TestSupport.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <deque>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/resource.h>

using namespace updatetest;
using namespace vestrel;
using platform::storage::IRandomAccessStreamPtr;
using vestrel::update::FileStream;

namespace {

// Answers the archive's questions from the path on disk alone. Requests for a password or a
// further stream get Cancel, so a test that opens an archive this way passes only if opening and
// listing it need neither.
class Handler final : public IOpenArchiveHandler {
public:
    explicit Handler(QString path) : _path(std::move(path)) {}
    // suffix() is the part after the last dot, so "new.tar.bz2" and "new.txt.bz2" both answer
    // "bz2"; only GetFileName tells a packed tar from a single packed file.
    QString GetExtension() override { return QFileInfo(_path).suffix(); }
    QString GetFileName() override { return QFileInfo(_path).fileName(); }
    QString GetFileFullPath() override { return _path; }
    // A new QFileInfo looks at the disk on each call, so the length is the file's size at that
    // moment, and 0 while the file has just been created.
    uint64_t GetFileLength() override { return static_cast<uint64_t>(QFileInfo(_path).size()); }
    DelegateResult GetPassword(QString&) override { return DelegateResult::DelegateResultCancel; }
    DelegateResult GetSubStream(const QString&, IRandomAccessStreamPtr&) override { return DelegateResult::DelegateResultCancel; }
    void OnOperationEnded(bool) override {}

private:
    QString _path;
};

// Records the calls and answers conflicts and passwords from scripts.
class Delegate final : public IUpdateArchiveDelegate, public IProvidePasswordDelegate {
public:
    // Taken by each callback that touches the records. The tests read the fields without it, which
    // holds because they do so only after Update has waited for the operation to end.
    std::mutex lock;
    // The order of the progress calls, with a run of SetDone calls kept as a single "done". Use
    // doneCalls for how often SetDone really came.
    QStringList calls;
    // Used up from the front, one answer for each question. Once it is empty, further conflicts
    // are answered with Skip.
    std::deque<PathConflictResolution> conflictAnswers;
    QStringList conflictPaths;
    QStringList intermediatePaths;
    DelegateResult passwordAnswer = DelegateResult::DelegateResultSkip;
    QString password;
    int passwordAsked = 0;
    // The count starts at 1 with the first SetDone, so the default of -1 never matches and nothing
    // is cancelled.
    int cancelAfterDone = -1; // answer Cancel at this SetDone call
    int doneCalls = 0;

    void SetItemsCount(uint32_t count) override { Note(QStringLiteral("items %1").arg(count)); }
    DelegateResult SetTotal(uint64_t) override
    {
        Note(QStringLiteral("total"));
        return DelegateResult::DelegateResultSuccess;
    }
    DelegateResult SetDone(uint64_t) override
    {
        std::lock_guard g(lock);
        // How many SetDone calls an update makes depends on its data. Folding neighbours into one
        // entry lets a test compare fixed positions, such as "done" at index 2 after "items 1" and
        // "total".
        if (calls.isEmpty() || calls.back() != QLatin1String("done"))
            calls << QStringLiteral("done");
        ++doneCalls;
        return doneCalls == cancelAfterDone ? DelegateResult::DelegateResultCancel : DelegateResult::DelegateResultSuccess;
    }
    PathConflictResolution ResolvePathConflict(const IArchiveAddablePtr& added, const IArchiveItemPtr& existing) override
    {
        std::lock_guard g(lock);
        // Checked on each question, including one asked again after Retry: the added item still
        // carries the path it clashes on, not a new name.
        EXPECT_EQ(added->Path(), existing->Path());
        // Recorded before the answer is chosen, so a Retry followed by Skip leaves the same path
        // here twice.
        conflictPaths << existing->Path();
        if (conflictAnswers.empty())
            return PathConflictResolution::PathConflictResolutionSkip;
        auto r = conflictAnswers.front();
        conflictAnswers.pop_front();
        return r;
    }
    // There is nothing to answer here: the update only reports the entry that stands where a
    // folder is needed, and the path is kept apart from the conflicts that were asked about.
    void OnIntermediateFolderConflict(const IArchiveItemPtr& existing) override
    {
        std::lock_guard g(lock);
        intermediatePaths << existing->Path();
    }
    DelegateResult ProvidePassword(QString& out) override
    {
        std::lock_guard g(lock);
        ++passwordAsked;
        // Filled in whatever the answer is, so a Skip or Cancel also hands back the scripted
        // password, which is empty by default.
        out = password;
        return passwordAnswer;
    }

private:
    // Takes the lock itself, and std::mutex is not recursive: a callback that already holds it
    // must append to calls directly, as SetDone does, or it would deadlock.
    void Note(const QString& s)
    {
        std::lock_guard g(lock);
        calls << s;
    }
};

// A local file or folder to add under an archive path.
using Addable = updatetest::LocalFile;

// Keeps the archive together with the tree read from it, since updates are run on the archive with
// items found in that tree. The root stays null when opening failed.
struct Opened {
    std::shared_ptr<Archive> archive;
    IArchiveFolderPtr root;
};

// Opens first and reads only if that succeeded. A failure is recorded with EXPECT, because ASSERT
// cannot be used in a function that returns a value; callers therefore check the root before they
// rely on it.
Opened OpenAndRead(const QString& path)
{
    Opened o;
    o.archive = std::make_shared<Archive>();
    bool ok = testsupport::Await(o.archive->OpenAsync(FileStream::OpenRead(path), std::make_shared<Handler>(path)));
    EXPECT_TRUE(ok) << path.toStdString();
    if (ok)
        o.root = testsupport::Await(o.archive->ReadAsync());
    return o;
}

// Walks down by comparing full paths. For "dir\sub\c.bin" it enters "dir", then "dir\sub", and
// there meets the equal path. Null means no such entry, which some tests expect after a delete.
IArchiveItemPtr Find(const IArchiveFolderPtr& folder, const QString& path)
{
    for (const IArchiveItemPtr& item : *folder->Items()) {
        if (item->Path() == path)
            return item;
        // The separator is added before the prefix is compared, so "dir" is not entered for a path
        // such as "dirt\x". The first folder that matches decides the result; its later siblings
        // are not searched.
        if (auto sub = std::dynamic_pointer_cast<IArchiveFolder>(item))
            if (path.startsWith(item->Path() + QLatin1Char('\\')))
                return Find(sub, path);
    }
    return nullptr;
}

// Lists folders as well as files, each by its full path, so an expected list has to name "dir"
// beside "dir\b.txt".
QStringList AllPaths(const IArchiveFolderPtr& folder)
{
    QStringList out;
    for (const IArchiveItemPtr& item : *folder->Items()) {
        out << item->Path();
        if (auto sub = std::dynamic_pointer_cast<IArchiveFolder>(item))
            out << AllPaths(sub);
    }
    out.sort();
    return out;
}

class UpdateArchiveTest : public ::testing::Test {
protected:
    // googletest builds a new fixture for each test, so each one starts with its own empty folder,
    // which is removed along with the fixture.
    QTemporaryDir dir;
    QString P(const QString& name) const { return dir.filePath(name); }

    // "src" is what the tests pack and "local" is what they add. Later checks rely on the sizes:
    // new.txt is 9 × 3000 = 27000 bytes, and c.bin, at 70000 bytes, is longer than 64 KiB.
    void SetUp() override
    {
        WriteFile(P("src/a.txt"), QByteArray("alpha\n").repeated(1000));
        WriteFile(P("src/dir/b.txt"), "beta\n");
        WriteFile(P("src/dir/sub/c.bin"), QByteArray(70000, '\x5a'));
        WriteFile(P("local/new.txt"), QByteArray("new file ").repeated(3000));
        WriteFile(P("local/other.txt"), "other");
    }

    // Runs one update into a new file and answers its result; the output's path is `out`.
    template <typename Op>
    UpdateResult Update(Opened& o, const QString& out, Op&& op)
    {
        // The output file is created before the operation starts. Tests of refused or cancelled
        // updates therefore look at its size and not at whether it exists.
        auto stream = FileStream::Create(out);
        UpdateResult r = testsupport::Await(op(*o.archive, stream));
        // Closed before returning, because the callers at once open the same path again, through
        // OpenAndRead or with a command-line tool.
        stream->Close();
        return r;
    }
};

struct FormatCase {
    const char* file;
    QStringList create; // bsdtar options
};

// The order matters: AddedFileAndFolderOfOneName picks entries 0 and 3, the zip and the
// gzip-packed tar, by index.
const FormatCase kFormats[] = {
    {"t.zip", {"--format", "zip"}}, {"t.7z", {"--format", "7zip"}}, {"t.tar", {"--format", "pax"}},
    {"t.tar.gz", {"-z"}},           {"t.tar.bz2", {"-j"}},          {"t.tar.xz", {"-J"}},
};

// The four updates all start from the same opened archive and write to separate files. Each
// expected list is therefore a change to the original five entries, not to the result of the step
// before.
TEST_F(UpdateArchiveTest, EveryWritableFormatDeletesRenamesMovesAndAdds)
{
    for (const FormatCase& c : kFormats) {
        SCOPED_TRACE(c.file);
        const QString src = P(QString("src-") + c.file);
        ASSERT_EQ(RunTool("bsdtar", QStringList{"-cf", src} + c.create + QStringList{"a.txt", "dir"}, P("src")).code, 0);
        Opened o = OpenAndRead(src);
        ASSERT_TRUE(o.root);
        EXPECT_TRUE(o.archive->UpdateEnabled());

        // Delete a.txt.
        auto d = std::make_shared<Delegate>();
        const QString deleted = P(QString("del-") + c.file);
        EXPECT_EQ(Update(o, deleted, [&](Archive& a, IRandomAccessStreamPtr s) {
                      return a.DeleteAsync({Find(o.root, "a.txt")}, d, s);
                  }),
                  UpdateResult::Succeeded);
        // The count is 1 for the single item handed in, although four entries stay in the archive.
        // value() gives an empty string past the end, so a call that did not come fails the
        // comparison instead of crashing.
        EXPECT_EQ(d->calls.value(0), "items 1");
        EXPECT_EQ(d->calls.value(1), "total");
        EXPECT_EQ(d->calls.value(2), "done");
        EXPECT_EQ(AllPaths(OpenAndRead(deleted).root), (QStringList{"dir", "dir\\b.txt", "dir\\sub", "dir\\sub\\c.bin"}));

        // Rename the folder: its whole subtree goes along.
        const QString renamed = P(QString("ren-") + c.file);
        EXPECT_EQ(Update(o, renamed, [&](Archive& a, IRandomAccessStreamPtr s) {
                      // The new name is a single name, not a path. The entries below the folder
                      // are not passed in, yet their paths have to change with it.
                      return a.RenameItem(Find(o.root, "dir"), "moved here", std::make_shared<Delegate>(), s);
                  }),
                  UpdateResult::Succeeded);
        EXPECT_EQ(AllPaths(OpenAndRead(renamed).root),
                  (QStringList{"a.txt", "moved here", "moved here\\b.txt", "moved here\\sub", "moved here\\sub\\c.bin"}));

        // Move dir\sub to the top.
        const QString moved = P(QString("mov-") + c.file);
        EXPECT_EQ(Update(o, moved, [&](Archive& a, IRandomAccessStreamPtr s) {
                      // Only the folder is passed in; c.bin has to follow it from "dir\sub" to
                      // "sub", while "dir" stays behind with b.txt.
                      return a.MoveAsync({Find(o.root, "dir\\sub")}, o.root, std::make_shared<Delegate>(), s);
                  }),
                  UpdateResult::Succeeded);
        EXPECT_EQ(AllPaths(OpenAndRead(moved).root), (QStringList{"a.txt", "dir", "dir\\b.txt", "sub", "sub\\c.bin"}));

        // Add a file into a folder and a new empty folder.
        const QString added = P(QString("add-") + c.file);
        EXPECT_EQ(Update(o, added, [&](Archive& a, IRandomAccessStreamPtr s) {
                      return a.AddAsync({std::make_shared<Addable>("dir\\new.txt", P("local/new.txt")),
                                         std::make_shared<Addable>("empty", P("local"), true)},
                                        std::make_shared<Delegate>(), s);
                  }),
                  UpdateResult::Succeeded);
        // "empty" was added from the folder "local", which holds two files on disk, yet it arrives
        // with nothing in it. Adding a folder does not walk it: its contents have to be passed as
        // items of their own.
        EXPECT_EQ(AllPaths(OpenAndRead(added).root),
                  (QStringList{"a.txt", "dir", "dir\\b.txt", "dir\\new.txt", "dir\\sub", "dir\\sub\\c.bin", "empty"}));

        // Everything reads back byte for byte with bsdtar.
        const QString x = P(QString("x-") + c.file);
        // A second reader, independent of the engine, so that a mistake shared by the engine's
        // writing and reading would still show.
        ASSERT_TRUE(BsdtarExtract(added, x));
        EXPECT_EQ(ReadFile(x + "/a.txt"), QByteArray("alpha\n").repeated(1000));
        EXPECT_EQ(ReadFile(x + "/dir/sub/c.bin"), QByteArray(70000, '\x5a'));
        EXPECT_EQ(ReadFile(x + "/dir/new.txt"), QByteArray("new file ").repeated(3000));
        // The open archive itself was never touched.
        EXPECT_EQ(BsdtarNames(src).size(), 5);
    }
}

// Requests that change nothing end with a result of their own, while impossible ones throw. A
// caller can thus tell "no work" from an error.
TEST_F(UpdateArchiveTest, NothingToUpdate)
{
    ASSERT_EQ(RunTool("zip", {"-qr", P("src.zip"), "a.txt", "dir"}, P("src")).code, 0);
    Opened o = OpenAndRead(P("src.zip"));
    // The outputs may share one path because only the result or the exception is checked here, not
    // what was written.
    auto run = [&](auto op) { return Update(o, P("out.zip"), op); };
    EXPECT_EQ(run([&](Archive& a, IRandomAccessStreamPtr s) { return a.DeleteAsync({}, std::make_shared<Delegate>(), s); }),
              UpdateResult::NothingToUpdate);
    EXPECT_EQ(run([&](Archive& a, IRandomAccessStreamPtr s) {
                  return a.RenameItem(Find(o.root, "a.txt"), "a.txt", std::make_shared<Delegate>(), s);
              }),
              UpdateResult::NothingToUpdate);
    EXPECT_EQ(run([&](Archive& a, IRandomAccessStreamPtr s) {
                  // b.txt already lies in "dir", so the move would leave its path as it was.
                  return a.MoveAsync({Find(o.root, "dir\\b.txt")}, std::dynamic_pointer_cast<IArchiveFolder>(Find(o.root, "dir")),
                                     std::make_shared<Delegate>(), s);
              }),
              UpdateResult::NothingToUpdate);
    // Renaming onto a sibling's name and moving a folder into itself are refused.
    EXPECT_THROW(run([&](Archive& a, IRandomAccessStreamPtr s) {
                     return a.RenameItem(Find(o.root, "a.txt"), "dir", std::make_shared<Delegate>(), s);
                 }),
                 platform::PlatformError);
    EXPECT_THROW(run([&](Archive& a, IRandomAccessStreamPtr s) {
                     // "dir\sub" lies inside the folder being moved, so the move would put "dir"
                     // below itself.
                     return a.MoveAsync({Find(o.root, "dir")}, std::dynamic_pointer_cast<IArchiveFolder>(Find(o.root, "dir\\sub")),
                                        std::make_shared<Delegate>(), s);
                 }),
                 platform::PlatformError);
}

// No password is given to the engine at any point: the handler cancels such a request and the
// delegate skips it. The entry that stays must therefore be carried over still encrypted, not
// unpacked and packed again.
TEST_F(UpdateArchiveTest, EncryptedZipEntrySurvivesDeleteOfAnother)
{
    ASSERT_EQ(RunTool("zip", {"-q", "-P", "pw123", P("enc.zip"), "a.txt", "dir/b.txt"}, P("src")).code, 0);
    Opened o = OpenAndRead(P("enc.zip"));
    EXPECT_EQ(Update(o, P("out.zip"), [&](Archive& a, IRandomAccessStreamPtr s) {
                  return a.DeleteAsync({Find(o.root, "dir\\b.txt")}, std::make_shared<Delegate>(), s);
              }),
              UpdateResult::Succeeded);
    EXPECT_EQ(ZipMember(P("out.zip"), "a.txt", "pw123"), QByteArray("alpha\n").repeated(1000));
    // A wrong password has to fail. Reading with the right one proves little alone, since a tool
    // given a password reads a plain entry too.
    EXPECT_NE(RunTool("unzip", {"-tq", "-P", "nope", P("out.zip")}).code, 0);
    EXPECT_EQ(RunTool("unzip", {"-tq", "-P", "pw123", P("out.zip")}).code, 0);
    Opened back = OpenAndRead(P("out.zip"));
    ASSERT_TRUE(Find(back.root, "a.txt"));
    EXPECT_TRUE(Find(back.root, "a.txt")->Properties()->IsEncrypted());
}

TEST_F(UpdateArchiveTest, ArchivesHoldingSymbolicLinksAreUpdatedAndKeepTheirLinks)
{
    // A link's stored data is its target, while the tree gives links no length: that is no sign
    // of an archive changed since it was read.
    ASSERT_TRUE(QFile::link("a.txt", P("src/link")));
    // The switches -y and -snl make zip and 7z store the link itself rather than the file it leads
    // to; bsdtar does so unasked. Without a real link entry the Kind check after reading would
    // fail.
    const std::vector<std::pair<QString, QStringList>> makers{
        {"links.zip", {"zip", "-q", "-y", "-r"}},
        {"links.7z", {"7z", "a", "-bd", "-snl"}},
        {"links.tar", {"bsdtar", "-cf"}},
    };
    for (const auto& [name, command] : makers) {
        SCOPED_TRACE(name.toStdString());
        // The archive name goes straight after the options, because bsdtar takes the word
        // following -cf as its output file.
        ASSERT_EQ(RunTool(command.front(), command.mid(1) + QStringList{P(name), "a.txt", "dir", "link"}, P("src")).code, 0);
        Opened o = OpenAndRead(P(name));
        ASSERT_TRUE(o.root);
        const auto before = Find(o.root, "link")->Properties();
        ASSERT_EQ(before->Kind(), EntryKind::SymbolicLink);
        const QString out = P("out-" + name);
        // Deleting another entry is what puts the link through an update: it has to be carried
        // into the new archive unchanged.
        ASSERT_EQ(Update(o, out, [&](Archive& a, IRandomAccessStreamPtr s) {
                      return a.DeleteAsync({Find(o.root, "dir\\b.txt")}, std::make_shared<Delegate>(), s);
                  }),
                  UpdateResult::Succeeded);
        Opened back = OpenAndRead(out);
        ASSERT_TRUE(back.root);
        EXPECT_FALSE(Find(back.root, "dir\\b.txt"));
        ASSERT_TRUE(Find(back.root, "link"));
        const auto link = Find(back.root, "link")->Properties();
        EXPECT_EQ(link->Kind(), EntryKind::SymbolicLink);
        EXPECT_EQ(link->LinkTarget(), before->LinkTarget()); // 7z listings leave targets to extraction
        // Comparing the target before and after would also pass if both were empty, so the stored
        // target is read here with another tool.
        EXPECT_TRUE(RunTool("bsdtar", {"-tvf", out}).out.contains(QStringLiteral("link -> a.txt")));
    }
}

TEST_F(UpdateArchiveTest, ZipWhoseDirectoryIsNotInFileOrder)
{
    // The central directory lists the entries in reverse order of their data: the entry the
    // user picked is still the one deleted or renamed.
    const char* make = R"(
import struct, sys, zipfile
p = sys.argv[1]
with zipfile.ZipFile(p, 'w') as z:
    for n in ('one.txt', 'two.txt', 'three.txt'):
        z.writestr(n, n.encode() * 100)
data = open(p, 'rb').read()
end = data.rfind(b'PK\x05\x06')
size, offset = struct.unpack('<II', data[end + 12:end + 20])
cd, records, i = data[offset:offset + size], [], 0
while i < len(cd):
    n, m, k = struct.unpack('<HHH', cd[i + 28:i + 34])
    records.append(cd[i:i + 46 + n + m + k])
    i += 46 + n + m + k
open(p, 'wb').write(data[:offset] + b''.join(reversed(records)) + data[offset + size:])
)";
    // The script writes one, two, three and then reverses only the directory records, each 46
    // bytes plus its name, extra and comment lengths. The directory keeps its size and place, so
    // the end record still fits: the data runs one, two, three and the directory three, two, one.
    ASSERT_EQ(Python(QString::fromUtf8(make), {P("rev.zip")}).code, 0);
    Opened o = OpenAndRead(P("rev.zip"));
    ASSERT_TRUE(o.root);
    // Were entries matched by position, the first by data would be taken for the first in the
    // directory, and deleting one.txt would remove three.txt.
    EXPECT_EQ(Update(o, P("del.zip"), [&](Archive& a, IRandomAccessStreamPtr s) {
                  return a.DeleteAsync({Find(o.root, "one.txt")}, std::make_shared<Delegate>(), s);
              }),
              UpdateResult::Succeeded);
    EXPECT_EQ(AllPaths(OpenAndRead(P("del.zip")).root), (QStringList{"three.txt", "two.txt"}));
    // The names alone could be right while the data belongs to a neighbour. Each entry's data
    // repeats its own name, so a mix-up shows.
    EXPECT_EQ(ZipMember(P("del.zip"), "two.txt"), QByteArray("two.txt").repeated(100));
    EXPECT_EQ(Update(o, P("ren.zip"), [&](Archive& a, IRandomAccessStreamPtr s) {
                  return a.RenameItem(Find(o.root, "three.txt"), "3.txt", std::make_shared<Delegate>(), s);
              }),
              UpdateResult::Succeeded);
    EXPECT_EQ(AllPaths(OpenAndRead(P("ren.zip")).root), (QStringList{"3.txt", "one.txt", "two.txt"}));
    // The data still says "three.txt" under the new name: the rename changed the entry's name and
    // left its contents alone.
    EXPECT_EQ(ZipMember(P("ren.zip"), "3.txt"), QByteArray("three.txt").repeated(100));
}

TEST_F(UpdateArchiveTest, PathConflictsAnsweredEachWay)
{
    ASSERT_EQ(RunTool("zip", {"-qr", P("src.zip"), "a.txt", "dir"}, P("src")).code, 0);
    // One scripted add of a file that clashes with a.txt. The paths and content are compared only
    // when the update succeeds, so the other cases leave them empty.
    struct Case {
        const char* name;
        std::vector<PathConflictResolution> answers;
        std::optional<UpdateResult> result; // none: cancelled
        QStringList paths;
        QByteArray content; // of a.txt afterwards
    };
    using R = PathConflictResolution;
    const QByteArray oldA = QByteArray("alpha\n").repeated(1000), newA = "other";
    const QStringList plain{"a.txt", "dir", "dir\\b.txt", "dir\\sub", "dir\\sub\\c.bin"};
    const Case cases[] = {
        {"overwrite", {R::PathConflictResolutionOverwrite}, UpdateResult::Succeeded, plain, newA},
        {"skip", {R::PathConflictResolutionSkip}, UpdateResult::NothingToUpdate, {}, {}},
        {"retry then skip", {R::PathConflictResolutionRetry, R::PathConflictResolutionSkip}, UpdateResult::NothingToUpdate, {}, {}},
        {"autorename", {R::PathConflictResolutionAutorename}, UpdateResult::Succeeded,
         QStringList{"a (2).txt"} + plain, oldA},
        {"cancel", {R::PathConflictResolutionCancel}, std::nullopt, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The archive is opened afresh for each case, so no answer can carry over through the tree
        // or the archive object.
        Opened o = OpenAndRead(P("src.zip"));
        auto d = std::make_shared<Delegate>();
        d->conflictAnswers.assign(c.answers.begin(), c.answers.end());
        auto op = [&](Archive& a, IRandomAccessStreamPtr s) {
            return a.AddAsync({std::make_shared<Addable>("a.txt", P("local/other.txt"))}, d, s);
        };
        const QString out = P(QString("out-%1.zip").arg(c.name));
        // A cancel comes as an exception, not as a result. The size check holds for an empty file
        // and for none at all, as QFileInfo gives 0 for both.
        if (!c.result) {
            EXPECT_THROW(Update(o, out, op), platform::OperationCanceledException);
            EXPECT_EQ(QFileInfo(out).size(), 0);
            continue;
        }
        EXPECT_EQ(Update(o, out, op), *c.result);
        // One question for each scripted answer: Retry makes the update ask again, giving two for
        // "retry then skip", while autorename finds "a (2).txt" free and asks nothing more.
        EXPECT_EQ(d->conflictPaths.size(), static_cast<qsizetype>(c.answers.size()));
        if (*c.result == UpdateResult::Succeeded) {
            EXPECT_EQ(AllPaths(OpenAndRead(out).root), c.paths);
            EXPECT_EQ(ZipMember(out, "a.txt"), c.content);
        }
    }
}

// a.txt is a file, so nothing can be put below it. The item is left out and the file in its way
// reported; as it was the only item, nothing remains to update.
TEST_F(UpdateArchiveTest, IntermediateFolderThatIsAFile)
{
    ASSERT_EQ(RunTool("zip", {"-qr", P("src.zip"), "a.txt", "dir"}, P("src")).code, 0);
    Opened o = OpenAndRead(P("src.zip"));
    auto d = std::make_shared<Delegate>();
    EXPECT_EQ(Update(o, P("out.zip"), [&](Archive& a, IRandomAccessStreamPtr s) {
                  return a.AddAsync({std::make_shared<Addable>("a.txt\\inside.txt", P("local/other.txt"))}, d, s);
              }),
              UpdateResult::NothingToUpdate);
    EXPECT_EQ(d->intermediatePaths, QStringList{"a.txt"});
}

TEST_F(UpdateArchiveTest, AddedFileAndFolderOfOneName)
{
    // A file "docs" and a folder "docs" with contents in one add, either one first: the second
    // is asked about like an entry of the archive, and whatever the answer, nothing the answer
    // did not leave out is missing.
    WriteFile(P("local/docs"), "the docs file");
    WriteFile(P("tree/docs/a.txt"), "aaa");
    WriteFile(P("tree/docs/sub/b.txt"), QByteArray("bbb").repeated(5000));
    auto file = [&] { return std::make_shared<Addable>("docs", P("local/docs")); };
    // A folder and its contents as separate items, parents before children. Only the top one
    // clashes with the file "docs", and its answer has to decide about the three below it too.
    auto folder = [&] {
        return std::vector<IArchiveAddablePtr>{std::make_shared<Addable>("docs", P("tree/docs"), true),
                                               std::make_shared<Addable>("docs\\a.txt", P("tree/docs/a.txt")),
                                               std::make_shared<Addable>("docs\\sub", P("tree/docs/sub"), true),
                                               std::make_shared<Addable>("docs\\sub\\b.txt", P("tree/docs/sub/b.txt"))};
    };
    using R = PathConflictResolution;
    const QStringList old{"a.txt", "dir", "dir\\b.txt", "dir\\sub", "dir\\sub\\c.bin"};
    const QStringList tree{"docs", "docs\\a.txt", "docs\\sub", "docs\\sub\\b.txt"};
    // With autorename the contents follow their folder: "docs\a.txt" is added as "docs (2)\a.txt",
    // although its own item still says "docs".
    const QStringList renamedTree{"docs (2)", "docs (2)\\a.txt", "docs (2)\\sub", "docs (2)\\sub\\b.txt"};
    struct Case {
        const char* name;
        bool fileFirst;
        std::vector<R> answers;
        QStringList added;   // none with a result of nothing: cancelled
        QString fileAt;      // where the file's data ends up ("" when left out)
        QString folderAt;    // where the folder's contents end up
    };
    // Whichever comes second is the one asked about. Overwrite removes the first, a whole tree if
    // it was the folder; Skip drops the second, again with its contents. "file first, skip" thus
    // leaves one entry and "folder first, skip" leaves four.
    const Case cases[] = {
        {"file first, autorename", true, {R::PathConflictResolutionAutorename}, QStringList{"docs"} + renamedTree, "docs", "docs (2)"},
        {"file first, overwrite", true, {R::PathConflictResolutionOverwrite}, tree, "", "docs"},
        {"file first, skip", true, {R::PathConflictResolutionSkip}, {"docs"}, "docs", ""},
        {"file first, retry then autorename", true, {R::PathConflictResolutionRetry, R::PathConflictResolutionAutorename},
         QStringList{"docs"} + renamedTree, "docs", "docs (2)"},
        {"folder first, autorename", false, {R::PathConflictResolutionAutorename}, tree + QStringList{"docs (2)"}, "docs (2)", "docs"},
        {"folder first, overwrite", false, {R::PathConflictResolutionOverwrite}, {"docs"}, "docs", ""},
        {"folder first, skip", false, {R::PathConflictResolutionSkip}, tree, "", "docs"},
        {"folder first, cancel", false, {R::PathConflictResolutionCancel}, {}, "", ""},
    };
    for (const FormatCase& f : {kFormats[0], kFormats[3]}) {
        const QString src = P(QString("src-") + f.file);
        ASSERT_EQ(RunTool("bsdtar", QStringList{"-cf", src} + f.create + QStringList{"a.txt", "dir"}, P("src")).code, 0);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(f.file) + ": " + c.name);
            std::vector<IArchiveAddablePtr> items = folder();
            // The file goes before the four folder items or after them. Nothing else differs
            // between the two orders.
            items.insert(c.fileFirst ? items.begin() : items.end(), file());
            Opened o = OpenAndRead(src);
            auto d = std::make_shared<Delegate>();
            d->conflictAnswers.assign(c.answers.begin(), c.answers.end());
            const QString out = P(QString("out-%1-%2").arg(c.name).arg(f.file));
            auto op = [&](Archive& a, IRandomAccessStreamPtr s) { return a.AddAsync(items, d, s); };
            if (c.added.isEmpty()) {
                EXPECT_THROW(Update(o, out, op), platform::OperationCanceledException);
                EXPECT_EQ(QFileInfo(out).size(), 0);
                continue;
            }
            ASSERT_EQ(Update(o, out, op), UpdateResult::Succeeded);
            // One question per answer, all about "docs": the children are not asked about one by
            // one, whatever became of their folder.
            EXPECT_EQ(d->conflictPaths, QStringList(c.answers.size(), "docs"));
            // When the folder is skipped, its children would find the file "docs" in their way.
            // They go with the folder's answer and are not reported as separate conflicts.
            EXPECT_TRUE(d->intermediatePaths.isEmpty());
            QStringList expected = old + c.added;
            expected.sort();
            Opened back = OpenAndRead(out);
            ASSERT_TRUE(back.root);
            EXPECT_EQ(AllPaths(back.root), expected);
            const QString x = out + "-x";
            ASSERT_TRUE(BsdtarExtract(out, x));
            // An empty place means the file was left out; the path list above has already shown
            // that nothing extra is there.
            if (!c.fileAt.isEmpty()) {
                ASSERT_TRUE(Find(back.root, c.fileAt));
                EXPECT_FALSE(Find(back.root, c.fileAt)->Properties()->IsFolder());
                EXPECT_EQ(ReadFile(x + "/" + c.fileAt), QByteArray("the docs file"));
            }
            if (!c.folderAt.isEmpty()) {
                EXPECT_TRUE(std::dynamic_pointer_cast<IArchiveFolder>(Find(back.root, c.folderAt)));
                EXPECT_EQ(ReadFile(x + "/" + c.folderAt + "/a.txt"), QByteArray("aaa"));
                EXPECT_EQ(ReadFile(x + "/" + c.folderAt + "/sub/b.txt"), QByteArray("bbb").repeated(5000));
            }
            // The archive's old entries must come through each of these answers with their data
            // whole.
            EXPECT_EQ(ReadFile(x + "/dir/sub/c.bin"), QByteArray(70000, '\x5a'));
        }
    }
}

TEST_F(UpdateArchiveTest, AddedPathsInTheWayOfEachOther)
{
    ASSERT_EQ(RunTool("zip", {"-qr", P("src.zip"), "a.txt", "dir"}, P("src")).code, 0);
    using R = PathConflictResolution;

    // A file added into the archive's folder "dir", then a file "dir" that overwrites the folder:
    // the folder goes with what was just added into it, and the archive has a plain file "dir".
    {
        Opened o = OpenAndRead(P("src.zip"));
        auto d = std::make_shared<Delegate>();
        d->conflictAnswers = {R::PathConflictResolutionOverwrite};
        ASSERT_EQ(Update(o, P("over.zip"), [&](Archive& a, IRandomAccessStreamPtr s) {
                      return a.AddAsync({std::make_shared<Addable>("dir\\new.txt", P("local/new.txt")),
                                         std::make_shared<Addable>("dir", P("local/other.txt"))},
                                        d, s);
                  }),
                  UpdateResult::Succeeded);
        // Only the clash over "dir" is asked about. The new file below it goes with the folder
        // without a question of its own.
        EXPECT_EQ(d->conflictPaths, QStringList{"dir"});
        // Counted in the zip's own listing as well as in the tree read back, so an entry left over
        // from the folder or a second "dir" would raise the number.
        EXPECT_EQ(ZipListing(P("over.zip")).split('\n').filter(QRegularExpression("^[^|]*\\|")).size(), 4)
            << ZipListing(P("over.zip")).toStdString(); // a.txt, dir, and the comment and test lines
        EXPECT_EQ(AllPaths(OpenAndRead(P("over.zip")).root), (QStringList{"a.txt", "dir"}));
        EXPECT_EQ(ZipMember(P("over.zip"), "dir"), QByteArray("other"));
    }

    // The same path twice is asked about; a path below an added file is reported, never dropped
    // unseen; a folder made up for an earlier added path asks a file that wants its name.
    {
        Opened o = OpenAndRead(P("src.zip"));
        auto d = std::make_shared<Delegate>();
        d->conflictAnswers = {R::PathConflictResolutionAutorename, R::PathConflictResolutionAutorename};
        ASSERT_EQ(Update(o, P("twice.zip"), [&](Archive& a, IRandomAccessStreamPtr s) {
                      return a.AddAsync({std::make_shared<Addable>("n.txt", P("local/new.txt")),
                                         std::make_shared<Addable>("n.txt", P("local/other.txt")),
                                         std::make_shared<Addable>("n.txt\\in.txt", P("local/other.txt")),
                                         std::make_shared<Addable>("made\\up.txt", P("local/other.txt")),
                                         std::make_shared<Addable>("made", P("local/new.txt"))},
                                        d, s);
                  }),
                  UpdateResult::Succeeded);
        EXPECT_EQ(d->conflictPaths, (QStringList{"n.txt", "made"}));
        EXPECT_EQ(d->intermediatePaths, QStringList{"n.txt"});
        // The three original files and folders of "dir" and a.txt stay, and the four accepted
        // items bring five paths, since "made" appears as the folder above up.txt.
        EXPECT_EQ(AllPaths(OpenAndRead(P("twice.zip")).root),
                  (QStringList{"a.txt", "dir", "dir\\b.txt", "dir\\sub", "dir\\sub\\c.bin", "made", "made (2)",
                               "made\\up.txt", "n (2).txt", "n.txt"}));
        // The item that came first keeps the name and the later one gets the number. The data
        // tells them apart: 27000 bytes against "other".
        EXPECT_EQ(ZipMember(P("twice.zip"), "n.txt"), QByteArray("new file ").repeated(3000));
        EXPECT_EQ(ZipMember(P("twice.zip"), "n (2).txt"), QByteArray("other"));
        EXPECT_EQ(ZipMember(P("twice.zip"), "made (2)"), QByteArray("new file ").repeated(3000));
    }
}

TEST_F(UpdateArchiveTest, PasswordProvidedSkippedOrRefused)
{
    ASSERT_EQ(RunTool("zip", {"-qr", P("src.zip"), "a.txt"}, P("src")).code, 0);
    // Outcomes from 2 up mean that no archive is written, and the loop uses that order to skip the
    // content checks for them.
    struct Case {
        const char* name;
        EncryptionMethod method;
        DelegateResult answer;
        QString password;
        int outcome; // 0 encrypted, 1 plain, 2 failed, 3 cancelled
    } cases[] = {
        {"aes", EncryptionMethod::Aes256, DelegateResult::DelegateResultSuccess, "s3cret", 0},
        {"zipcrypto", EncryptionMethod::ZipCrypto, DelegateResult::DelegateResultSuccess, "s3cret", 0},
        {"skip", EncryptionMethod::Aes256, DelegateResult::DelegateResultSkip, "", 1},
        {"empty", EncryptionMethod::Aes256, DelegateResult::DelegateResultSuccess, "", 2},
        {"cancel", EncryptionMethod::Aes256, DelegateResult::DelegateResultCancel, "", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Opened o = OpenAndRead(P("src.zip"));
        // Encryption is set on the opened archive before the add; the password itself is asked for
        // through the delegate once the update runs.
        o.archive->Options()->Encrypt(true);
        o.archive->Options()->EncryptMethod(c.method);
        auto d = std::make_shared<Delegate>();
        d->passwordAnswer = c.answer;
        d->password = c.password;
        const QString out = P(QString("out-%1.zip").arg(c.name));
        auto op = [&](Archive& a, IRandomAccessStreamPtr s) {
            return a.AddAsync({std::make_shared<Addable>("new.txt", P("local/new.txt"))}, d, s);
        };
        if (c.outcome == 2) {
            EXPECT_THROW(Update(o, out, op), platform::PlatformError);
        } else if (c.outcome == 3) {
            EXPECT_THROW(Update(o, out, op), platform::OperationCanceledException);
        } else {
            EXPECT_EQ(Update(o, out, op), UpdateResult::Succeeded);
        }
        // Asked once in each case. An empty password is refused with an error, not by asking
        // again.
        EXPECT_EQ(d->passwordAsked, 1);
        if (c.outcome >= 2) {
            EXPECT_EQ(QFileInfo(out).size(), 0);
            continue;
        }
        const QString line = ZipListing(out).split('\n').filter("new.txt").value(0);
        // The lowest bit of the fifth field marks an encrypted entry: 1 is expected for both
        // encryption methods and 0 when the password was skipped.
        EXPECT_EQ(line.section('|', 4, 4).toInt() & 1, c.outcome == 0 ? 1 : 0) << line.toStdString();
        // (Python's zipfile has no AES; 7z reads every kind.)
        RunResult x = RunTool("7z", {"e", "-so", "-p" + c.password, out, "new.txt"});
        // 27000 is 9 × 3000, the full length of new.txt, so the entry was unpacked with the
        // password and not merely listed.
        EXPECT_EQ(x.out.size(), 27000) << x.out.left(300).toStdString();
        // Read without a password: the option applies to what is added, and the entry that was
        // already there stays plain.
        EXPECT_EQ(ZipMember(out, "a.txt"), QByteArray("alpha\n").repeated(1000));
    }
}

TEST_F(UpdateArchiveTest, CancelDuringWriteIsNotSuccess)
{
    // Big enough for at least five progress calls in each format, which the cancel at the fifth
    // call depends on.
    WriteFile(P("local/big.bin"), QByteArray(4 * 1024 * 1024, 'q'));
    for (const FormatCase& c : kFormats) {
        SCOPED_TRACE(c.file);
        const QString src = P(QString("src-") + c.file);
        ASSERT_EQ(RunTool("bsdtar", QStringList{"-cf", src} + c.create + QStringList{"a.txt", "dir"}, P("src")).code, 0);
        Opened o = OpenAndRead(src);
        auto d = std::make_shared<Delegate>();
        d->cancelAfterDone = 5;
        const QString out = P(QString("cancel-") + c.file);
        EXPECT_THROW(Update(o, out, [&](Archive& a, IRandomAccessStreamPtr s) {
                         return a.AddAsync({std::make_shared<Addable>("big.bin", P("local/big.bin"))}, d, s);
                     }),
                     platform::OperationCanceledException);
        // Exactly five: after the Cancel answer no further progress call is made, although most of
        // the update could still lie ahead.
        EXPECT_EQ(d->doneCalls, 5); // stopped at the answer, inside the large entry
        EXPECT_EQ(QFileInfo(out).size(), 0);
    }
}

// The file name alone chooses the format here. Each archive is first created empty, then opened
// again from disk, so an archive without entries has to be readable in each format.
TEST_F(UpdateArchiveTest, CreateThenAddForEveryFormatName)
{
    for (const char* name : {"new.zip", "new.7z", "new.tar", "new.tgz", "new.tar.bz2", "new.txz", "new.txt.gz", "new.txt.bz2", "new.txt.xz"}) {
        SCOPED_TRACE(name);
        const QString path = P(name);
        {
            // The inner scope ends the archive and its stream before the same path is opened for
            // reading.
            Archive a;
            auto stream = FileStream::Create(path);
            EXPECT_TRUE(testsupport::Await(a.CreateAsync(stream, std::make_shared<Handler>(path))));
            ASSERT_TRUE(testsupport::Await(a.ReadAsync()));
        }
        Opened o = OpenAndRead(path);
        ASSERT_TRUE(o.root);
        const QString out = P(QString("full-") + name);
        EXPECT_EQ(Update(o, out, [&](Archive& a, IRandomAccessStreamPtr s) {
                      return a.AddAsync({std::make_shared<Addable>("notes.txt", P("local/new.txt"))}, std::make_shared<Delegate>(), s);
                  }),
                  UpdateResult::Succeeded);
        Opened back = OpenAndRead(out);
        ASSERT_TRUE(back.root);
        // The size fits tar-like and single-file formats alike. It equals new.txt exactly, so the
        // empty archive made first added nothing of its own.
        EXPECT_EQ(back.archive->TotalUnpackedSize(), 27000u);
    }
}

TEST_F(UpdateArchiveTest, SingleCompressedFileDeletesItsFile)
{
    // Run through a shell for the redirection. It starts in "local", so "../notes.txt.gz" lands in
    // the test's top folder, where P() looks for it.
    ASSERT_EQ(RunTool("sh", {"-c", "gzip -c new.txt > ../notes.txt.gz"}, P("local")).code, 0);
    Opened o = OpenAndRead(P("notes.txt.gz"));
    ASSERT_TRUE(o.root);
    EXPECT_TRUE(o.archive->SingleFileFormat());
    ASSERT_EQ(o.root->Items()->size(), 1u);
    // A second file does not fit into it.
    EXPECT_THROW(Update(o, P("two.gz"), [&](Archive& a, IRandomAccessStreamPtr s) {
                     return a.AddAsync({std::make_shared<Addable>("other.txt", P("local/other.txt"))}, std::make_shared<Delegate>(), s);
                 }),
                 platform::PlatformError);
    EXPECT_EQ(Update(o, P("none.gz"), [&](Archive& a, IRandomAccessStreamPtr s) {
                  // The item is taken by position, as the archive holds exactly one, so the test
                  // does not depend on the name the format gives it.
                  return a.DeleteAsync({o.root->Items()->front()}, std::make_shared<Delegate>(), s);
              }),
              UpdateResult::Succeeded);
    // The result must still be a valid gzip stream: gzip has to accept it with code 0 and unpack
    // it to no bytes.
    RunResult t = RunTool("gzip", {"-dc", P("none.gz")});
    EXPECT_EQ(t.code, 0);
    EXPECT_EQ(t.out, "");
}

TEST_F(UpdateArchiveTest, ManyFilesWithFewFileDescriptors)
{
    // Each file is opened only while it is read: 3000 files fit under a limit of 256.
    const int count = 3000;
    std::vector<IArchiveAddablePtr> items;
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("f%1.txt").arg(i);
        // Each file holds its own number, so reading one entry back also shows that names and data
        // were not mixed up.
        WriteFile(P("many/" + name), QByteArray::number(i));
        items.push_back(std::make_shared<Addable>("many\\" + name, P("many/" + name)));
    }
    ASSERT_EQ(RunTool("zip", {"-q", P("src.zip"), "a.txt"}, P("src")).code, 0);
    Opened o = OpenAndRead(P("src.zip"));
    rlimit old{};
    getrlimit(RLIMIT_NOFILE, &old);
    rlimit low = old;
    // Only the soft limit is lowered. The hard limit stays, so the old value can be set again
    // without special rights.
    low.rlim_cur = 256;
    setrlimit(RLIMIT_NOFILE, &low);
    // Starts as a failure, so the check at the end cannot pass by accident when the update throws.
    UpdateResult r = UpdateResult::Failed;
    // The exception is caught here so that the old limit is set again; the limit belongs to the
    // whole process and would otherwise stay for the tests that follow.
    try {
        r = Update(o, P("out.zip"), [&](Archive& a, IRandomAccessStreamPtr s) {
            return a.AddAsync(items, std::make_shared<Delegate>(), s);
        });
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
    }
    setrlimit(RLIMIT_NOFILE, &old);
    EXPECT_EQ(r, UpdateResult::Succeeded);
    // 3001 entries are the 3000 added files and a.txt; "many" gets no entry of its own. None means
    // that testzip read each entry and found no bad checksum, and 2999 is the text of the last
    // file.
    RunResult count2 = Python("import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); print(len(z.infolist()), z.testzip(), z.read('many/f2999.txt').decode())",
                              {P("out.zip")});
    EXPECT_EQ(count2.out.trimmed(), "3001 None 2999");
}

} // namespace
