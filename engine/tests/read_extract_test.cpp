// Reading and extracting archives written by the peer tools: tree shape, properties, bytes.
#include "engine/Archive.h"
#include "engine/Errors.h"
#include "support/ReadTestTools.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace readtest;
using testsupport::Await;

namespace {

// A source tree in a temporary folder that goes away with the Sample: a short text, noise, a very
// repetitive text and an empty folder. The three byte arrays keep what was written, so a test can
// compare extracted bytes without reading the disk again.
struct Sample {
    QTemporaryDir dir;
    QString src;
    QByteArray a, b, c;

    Sample()
    {
        src = dir.path() + QStringLiteral("/src");
        a = "alpha\n";
        b = Noise(100000, 7);
        // 20 bytes repeated 15000 times give 300000, regular enough that the zip cases can demand
        // less than a tenth of it as the stored size.
        c = QByteArray("the same line again\n").repeated(15000);
        WriteFile(src + QStringLiteral("/a.txt"), a);
        WriteFile(src + QStringLiteral("/dir/b.bin"), b);
        WriteFile(src + QStringLiteral("/dir/sub/c.txt"), c);
        QDir().mkpath(src + QStringLiteral("/empty"));
    }
    // Archives go beside src, not into it, so that a tool packing from src cannot pick up the
    // archive it is writing.
    QString Out(const QString& name) const { return dir.path() + QLatin1Char('/') + name; }
};

// One way of writing the sample. `name` becomes the end of the test's name, `file` the archive's
// name under Out(), and `make` gets the full output path.
struct MakeCase {
    const char* name;
    const char* file;
    const char* format; // the description's name
    std::function<void(const Sample&, const QString&)> make;
};

// Runs in src, so the relative arguments become the entry names; absolute ones would change the
// tree the test expects.
void Tool(const Sample& s, const char* program, QStringList args) { MustRun(QString::fromLatin1(program), args, s.src); }

// Each recipe packs the same a.txt, dir and empty, which lets one test body hold a single expected
// tree for them. A new recipe has to pack the same things and name the format as the engine
// describes it.
std::vector<MakeCase> Makers()
{
    return {
        {"zip", "t.zip", "Zip", [](const Sample& s, const QString& out) { Tool(s, "zip", {"-r", "-q", out, "a.txt", "dir", "empty"}); }},
        {"python_zipfile", "p.zip", "Zip",
         [](const Sample& s, const QString& out) {
             // Here the archive has no entries for dir and dir/sub, only for the files in them and
             // for empty/. The expected tree still lists both, so the engine has to derive them
             // from the file paths.
             Python(QStringLiteral("import zipfile\n"
                                   "z=zipfile.ZipFile('%1','w',zipfile.ZIP_DEFLATED)\n"
                                   "for n in ['a.txt','dir/b.bin','dir/sub/c.txt']: z.write(n)\n"
                                   "z.writestr(zipfile.ZipInfo('empty/'),'')\n"
                                   "z.close()\n")
                        .arg(out),
                    s.src);
         }},
        {"7z_zip", "s.zip", "Zip", [](const Sample& s, const QString& out) { Tool(s, "7z", {"a", "-bd", "-tzip", out, "a.txt", "dir", "empty"}); }},
        {"7z", "t.7z", "7z", [](const Sample& s, const QString& out) { Tool(s, "7z", {"a", "-bd", out, "a.txt", "dir", "empty"}); }},
        {"tar", "t.tar", "tar", [](const Sample& s, const QString& out) { Tool(s, "bsdtar", {"-cf", out, "a.txt", "dir", "empty"}); }},
        {"tar_gz", "t.tar.gz", "tar.gz", [](const Sample& s, const QString& out) { Tool(s, "bsdtar", {"-czf", out, "a.txt", "dir", "empty"}); }},
        {"tar_bz2", "t.tar.bz2", "tar.bz2", [](const Sample& s, const QString& out) { Tool(s, "bsdtar", {"-cjf", out, "a.txt", "dir", "empty"}); }},
        {"tar_xz", "t.txz", "tar.xz", [](const Sample& s, const QString& out) { Tool(s, "bsdtar", {"-cJf", out, "a.txt", "dir", "empty"}); }},
        {"python_tarfile", "p.tgz", "tar.gz",
         [](const Sample& s, const QString& out) {
             // Unlike the zipfile recipe, add() walks into dir by itself and writes an entry for
             // each folder too.
             Python(QStringLiteral("import tarfile\n"
                                   "t=tarfile.open('%1','w:gz')\n"
                                   "for n in ['a.txt','dir','empty']: t.add(n)\n"
                                   "t.close()\n")
                        .arg(out),
                    s.src);
         }},
        {"cpio", "t.cpio", "cpio", [](const Sample& s, const QString& out) { Tool(s, "bsdtar", {"--format", "cpio", "-cf", out, "a.txt", "dir", "empty"}); }},
        {"iso", "t.iso", "iso", [](const Sample& s, const QString& out) { Tool(s, "bsdtar", {"--format", "iso9660", "-cf", out, "a.txt", "dir", "empty"}); }},
    };
}

class FormatTest : public ::testing::TestWithParam<MakeCase> {};

// Packs the sample with one tool, then checks in turn the open callbacks, the tree, the properties
// of one nested file and a full extraction. The checks hold for each format, apart from the stored
// sizes, which are only compared for zip.
TEST_P(FormatTest, TreeAndBytesMatchWhatWasPacked)
{
    Sample s;
    const QString path = s.Out(QString::fromLatin1(GetParam().file));
    GetParam().make(s, path);
    // A fatal failure inside a helper only leaves that helper, so the test has to stop itself
    // before it opens an archive that was not written.
    if (HasFatalFailure())
        return;

    Opened o = OpenAndRead(path);
    ASSERT_TRUE(o.root) << "not opened";
    EXPECT_EQ(o.archive->CompressionDescription().Name(), QString::fromLatin1(GetParam().format));
    EXPECT_FALSE(o.handler->onCallerThread);
    // The list must hold exactly one value: the end of the opening is reported once, as a success.
    EXPECT_EQ(o.handler->ended, QList<bool>{true});
    EXPECT_EQ(o.handler->passwordRequests, 0);

    QStringList paths = AllPaths(o.root);
    // Tools write entries in different orders, so the order is taken out of the comparison. Paths
    // come with backslashes whatever the archive uses, and a folder's path ends with one.
    paths.sort();
    EXPECT_EQ(paths, (QStringList{"a.txt", "dir\\", "dir\\b.bin", "dir\\sub\\", "dir\\sub\\c.txt", "empty\\"}));
    EXPECT_EQ(o.archive->TotalFilesCount(), 3u);
    // 6 + 100000 + 300000 = 400006 bytes; folders add nothing here, nor to the file count above.
    EXPECT_EQ(o.archive->TotalUnpackedSize(), static_cast<uint64_t>(s.a.size() + s.b.size() + s.c.size()));
    EXPECT_GT(o.archive->CompressionRatio(), 0.0);
    EXPECT_TRUE(o.archive->HasItemPath());
    EXPECT_FALSE(o.archive->SingleFileFormat());
    EXPECT_FALSE(o.archive->HeadersEncrypted());

    auto b = Find(o.root, "dir\\b.bin");
    ASSERT_TRUE(b);
    ASSERT_TRUE(b->Properties());
    EXPECT_EQ(b->Properties()->Length(), 100000u);
    EXPECT_FALSE(b->Properties()->IsFolder());
    EXPECT_EQ(b->Properties()->Path(), "dir\\b.bin");
    EXPECT_TRUE(b->Properties()->DateModified().isValid());
    // Only the zip cases are held to sizes per entry. The noise has to stay near its 100000 bytes,
    // and the 300000 bytes of repeated text must take less than 30000.
    if (o.archive->CompressionDescription().Name() == "Zip") {
        const uint64_t stored = b->Properties()->CompressedLength();
        EXPECT_GT(stored, 90000u) << "noise hardly compresses";
        EXPECT_LT(stored, 110000u);
        EXPECT_LT(Find(o.root, "dir\\sub\\c.txt")->Properties()->CompressedLength(), static_cast<uint64_t>(s.c.size()) / 10);
    }
    EXPECT_EQ(b->Name(), "b.bin");
    EXPECT_EQ(b->ParentFolder()->Path(), "dir");
    EXPECT_EQ(b->ParentFolder()->ParentFolder(), o.root);
    // The base folder's own name is dropped from the result, and relative to the root the whole
    // path remains.
    EXPECT_EQ(b->GetRelativePath(std::dynamic_pointer_cast<vestrel::IArchiveFolder>(Find(o.root, "dir"))), "b.bin");
    EXPECT_EQ(b->GetRelativePath(o.root), "dir\\b.bin");
    // The root has an empty path and no parent, which is where a walk up through ParentFolder()
    // ends.
    EXPECT_EQ(o.root->Path(), "");
    EXPECT_FALSE(o.root->ParentFolder());

    auto x = std::make_shared<RecordingExtract>();
    const bool ok = Await(o.archive->ExtractAsync({o.root}, x));
    EXPECT_TRUE(ok);
    EXPECT_FALSE(x->onCallerThread);
    // The extraction handler gets relative paths with '/', while Find() and Path() work with
    // backslashes; mixing the two up finds nothing.
    EXPECT_EQ(x->Content("a.txt"), s.a);
    EXPECT_EQ(x->Content("dir/b.bin"), s.b);
    EXPECT_EQ(x->Content("dir/sub/c.txt"), s.c);
    // Folders are announced too, even an empty one and those that have no entry of their own in
    // the archive.
    EXPECT_TRUE(x->folders.contains("empty"));
    EXPECT_TRUE(x->folders.contains("dir/sub"));
    EXPECT_EQ(x->itemsCountCalls, 1);
    EXPECT_EQ(x->total, static_cast<uint64_t>(s.a.size() + s.b.size() + s.c.size()));
    // Progress has to arrive exactly at the announced total; the next check makes sure that it did
    // not overshoot on the way.
    EXPECT_EQ(x->done, x->total);
    EXPECT_FALSE(x->doneBeyondTotal);
    // One value per entry, and it is true: a file reported as finished twice would fail here as
    // well.
    for (const auto& [rel, results] : x->finished)
        EXPECT_EQ(results, QList<bool>{true}) << rel.toStdString();
    EXPECT_FALSE(x->unfinished);
}

// GoogleTest finds this by argument-dependent lookup and prints the file name in place of the
// struct's raw bytes, so it has to stay in the namespace of MakeCase.
void PrintTo(const MakeCase& c, std::ostream* os) { *os << c.file; }

// The names have to be unique and made of letters, digits and underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Peers, FormatTest, ::testing::ValuesIn(Makers()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ExtractOrder, CallbacksComeInTheOrderTheLayerRelieson)
{
    Sample s;
    const QString path = s.Out("o.zip");
    // Files before their folders' own entries, and a folder entry listed after its content.
    Python(QStringLiteral("import zipfile\n"
                          "z=zipfile.ZipFile('%1','w')\n"
                          "z.writestr('dir/sub/c.txt','c')\n"
                          "z.writestr('dir/b.txt','bb')\n"
                          "z.writestr(zipfile.ZipInfo('dir/'),'')\n"
                          "z.writestr('top.txt','t')\n"
                          "z.close()\n")
               .arg(path),
           s.src);
    Opened o = OpenAndRead(path);
    ASSERT_TRUE(o.root);
    // The file dir/sub/c.txt comes first in the archive, so the folder is known before its own
    // entry is met; the entry must be joined to it and not become a second folder.
    auto dir = Find(o.root, "dir");
    ASSERT_TRUE(dir && dir->Properties()) << "the folder entry gives the made-up folder its properties";

    auto x = std::make_shared<RecordingExtract>();
    ASSERT_TRUE(Await(o.archive->ExtractAsync({dir}, x)));
    // SetItemsCount first and once, then the total, then folders parents first, then each file
    // with its stream finished before the next one starts.
    ASSERT_GE(x->log.size(), 4);
    EXPECT_EQ(x->log.at(0), "count 4");
    EXPECT_EQ(x->log.at(1), "total");
    const qsizetype dirAt = x->log.indexOf("folder dir");
    const qsizetype subAt = x->log.indexOf("folder dir/sub");
    // indexOf() gives -1 for a missing line. With dirAt at least 0, the two comparisons after it
    // prove both that the other lines exist and that they come in order.
    EXPECT_GE(dirAt, 0);
    EXPECT_GT(subAt, dirAt);
    const qsizetype cAt = x->log.indexOf("stream dir/sub/c.txt");
    EXPECT_GT(cAt, subAt);
    EXPECT_EQ(x->log.at(cAt + 1), "finished dir/sub/c.txt ok");
    EXPECT_EQ(x->Content("dir/b.txt"), "bb");
    EXPECT_FALSE(x->log.contains("stream top.txt")) << "only the selected subtree";

    // A file deep down, selected alone, is relative to its own parent.
    auto x2 = std::make_shared<RecordingExtract>();
    ASSERT_TRUE(Await(o.archive->ExtractAsync({Find(o.root, "dir\\sub\\c.txt")}, x2)));
    EXPECT_EQ(x2->Content("c.txt"), "c");
    // The folders above a selected file are neither counted nor put into its relative path.
    EXPECT_EQ(x2->itemsCount, 1u);
}

TEST(ExtractOrder, SkippedStreamIsNotFinishedAndOthersContinue)
{
    Sample s;
    const QString path = s.Out("k.zip");
    MustRun("zip", {"-r", "-q", path, "a.txt", "dir"}, s.src);
    Opened o = OpenAndRead(path);
    auto x = std::make_shared<RecordingExtract>();
    // The key is the path relative to the selection, in the form the handler is given it.
    x->skipFiles.insert("dir/b.bin");
    ASSERT_TRUE(Await(o.archive->ExtractAsync({o.root}, x)));
    // No key at all, as opposed to an entry finished with false: a file for which no stream was
    // taken has nothing to finish.
    EXPECT_EQ(x->finished.count("dir/b.bin"), 0u);
    EXPECT_FALSE(x->finishedWithoutStream);
    EXPECT_EQ(x->Content("dir/sub/c.txt"), s.c);
    EXPECT_EQ(x->done, x->total) << "a skipped entry still counts as done";
}

TEST(Open, WhatIsNotAnArchiveAnswersFalse)
{
    QTemporaryDir dir;
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // Plain text, an empty file, noise under a zip name and a bare two-byte gzip signature.
    // Neither the extension nor the first bytes alone may be enough.
    const std::vector<Case> cases{
        {"notes.txt", "just some text\nand more text\n"},
        {"empty.zip", ""},
        {"noise.zip", Noise(5000, 3)},
        {"fake.gz", QByteArray("\x1f\x8b", 2)},
    };
    for (const auto& c : cases) {
        const QString path = dir.path() + QLatin1Char('/') + QString::fromLatin1(c.name);
        WriteFile(path, c.bytes);
        auto archive = std::make_shared<vestrel::Archive>();
        auto handler = std::make_shared<TestOpenHandler>(path);
        // Unknown content is an ordinary answer, not an exception; only the attempt to read
        // afterwards throws.
        EXPECT_FALSE(Await(archive->OpenAsync(OpenRead(path), handler))) << c.name;
        EXPECT_EQ(handler->ended, QList<bool>{false}) << c.name;
        EXPECT_THROW(Await(archive->ReadAsync()), platform::PlatformError) << c.name;
    }
}

TEST(Open, EmptyArchivesHaveAnEmptyTree)
{
    Sample s;
    // Both are closed without an entry being added, which leaves valid containers with nothing in
    // them.
    Python(QStringLiteral("import zipfile, tarfile\n"
                          "zipfile.ZipFile('%1','w').close()\n"
                          "tarfile.open('%2','w:gz').close()\n")
               .arg(s.Out("e.zip"), s.Out("e.tgz")),
           s.src);
    for (const char* name : {"e.zip", "e.tgz"}) {
        Opened o = OpenAndRead(s.Out(name));
        ASSERT_TRUE(o.root) << name;
        EXPECT_TRUE(o.root->Items()->empty()) << name;
        EXPECT_EQ(o.archive->TotalFilesCount(), 0u);
        // With no bytes on either side there is nothing to divide, and the ratio is plainly 0.
        EXPECT_EQ(o.archive->CompressionRatio(), 0.0);
        auto x = std::make_shared<RecordingExtract>();
        EXPECT_TRUE(Await(o.archive->ExtractAsync({o.root}, x)));
        // value() answers an empty string when the log is empty, so a missing call fails the check
        // instead of stopping the run. The count is announced even when it is 0.
        EXPECT_EQ(x->log.value(0), "count 0");
    }
}

TEST(Open, OneCompressedFileIsASingleFileArchive)
{
    Sample s;
    // gzip records the input's name, c.txt, in its header, yet the entry is expected as notes.txt:
    // the name comes from the archive's file name without its last extension.
    MustRun("sh", {"-c", "gzip -c dir/sub/c.txt > ../notes.txt.gz && bzip2 -c a.txt > ../a.txt.bz2 && xz -c dir/b.bin > ../b.bin.xz"}, s.src);
    struct Case {
        const char* file;
        const char* entry;
        QByteArray content;
        const char* format;
    };
    for (const Case& c : {Case{"notes.txt.gz", "notes.txt", s.c, "gz"}, Case{"a.txt.bz2", "a.txt", s.a, "bz2"},
                          Case{"b.bin.xz", "b.bin", s.b, "xz"}}) {
        Opened o = OpenAndRead(s.Out(c.file));
        ASSERT_TRUE(o.root) << c.file;
        EXPECT_TRUE(o.archive->SingleFileFormat());
        EXPECT_FALSE(o.archive->HasItemPath());
        EXPECT_EQ(o.archive->CompressionDescription().Name(), c.format);
        // Fatal, because front() on an empty list is undefined.
        ASSERT_EQ(o.root->Items()->size(), 1u);
        auto e = o.root->Items()->front();
        EXPECT_EQ(e->Name(), c.entry);
        EXPECT_EQ(e->Properties()->Length(), static_cast<uint64_t>(c.content.size()));
        EXPECT_EQ(o.archive->TotalUnpackedSize(), static_cast<uint64_t>(c.content.size()));
        auto x = std::make_shared<RecordingExtract>();
        ASSERT_TRUE(Await(o.archive->ExtractAsync({e}, x)));
        EXPECT_EQ(x->Content(c.entry), c.content) << c.file;
    }
}

// Entries belong to the reading that produced them. Reading again, closing and reopening each end
// their validity, even when the file on disk has not changed.
TEST(Entries, StaleEntriesAreRefused)
{
    Sample s;
    const QString path = s.Out("st.zip");
    MustRun("zip", {"-r", "-q", path, "a.txt"}, s.src);
    Opened o = OpenAndRead(path);
    ASSERT_TRUE(o.root);
    auto old = Find(o.root, "a.txt");
    // The archive stays open; this second reading alone is what makes `old` stale.
    auto root2 = Await(o.archive->ReadAsync());
    auto x = std::make_shared<RecordingExtract>();
    try {
        Await(o.archive->ExtractAsync({old}, x));
        FAIL() << "an entry of an earlier reading was accepted";
    } catch (const platform::PlatformError& e) {
        EXPECT_EQ(e.Code(), vestrel::errors::StaleEntry);
    }
    // The refusal comes before the handler hears anything, so there is no count, total or folder
    // to undo.
    EXPECT_TRUE(x->log.isEmpty()) << "nothing was asked";
    // After closing and opening again, the same holds; the new tree works.
    EXPECT_TRUE(Await(o.archive->CloseAsync()));
    // The entry from root2 was current until the close, so here it is the closed archive that
    // refuses it.
    EXPECT_THROW(Await(o.archive->ExtractAsync({Find(root2, "a.txt")}, x)), platform::PlatformError);
    ASSERT_TRUE(Await(o.archive->OpenAsync(OpenRead(path), std::make_shared<TestOpenHandler>(path))));
    auto root3 = Await(o.archive->ReadAsync());
    EXPECT_THROW(Await(o.archive->ExtractAsync({Find(root2, "a.txt")}, x)), platform::PlatformError);
    auto x3 = std::make_shared<RecordingExtract>();
    // The same file from the newest reading is accepted, which shows that the refusals above were
    // about the entry and not the archive.
    EXPECT_TRUE(Await(o.archive->ExtractAsync({Find(root3, "a.txt")}, x3)));
    EXPECT_EQ(x3->Content("a.txt"), s.a);
}

TEST(Entries, FolderPathIsTheSameAfterReadingAgain)
{
    Sample s;
    const QString path = s.Out("fp.tar");
    MustRun("bsdtar", {"-cf", path, "dir"}, s.src);
    Opened o = OpenAndRead(path);
    auto sub = Find(o.root, "dir\\sub");
    ASSERT_TRUE(sub);
    auto again = Await(o.archive->ReadAsync());
    // The older folder object can still be asked for its path after the second reading. A path can
    // therefore be kept to find the same folder again, where the object itself would be stale for
    // extraction.
    EXPECT_EQ(Find(again, "dir\\sub")->Path(), sub->Path());
    EXPECT_EQ(sub->Path(), "dir\\sub");
}

// Holds an extraction inside its progress callback, starts a read on the same archive and checks
// that the read completes only after the extraction's work has ended.
TEST(Operations, OneOperationAtATime)
{
    Sample s;
    const QString path = s.Out("one.zip");
    MustRun("zip", {"-r", "-q", path, "a.txt", "dir"}, s.src);
    Opened o = OpenAndRead(path);
    ASSERT_TRUE(o.root);
    // Atomic because the callback runs on another thread than the test, which polls one flag and
    // sets the other.
    std::atomic<bool> release{false};
    std::atomic<bool> inExtract{false};
    auto x = std::make_shared<RecordingExtract>();
    x->onDone = [&](uint64_t) {
        inExtract = true;
        while (!release)
            QThread::msleep(2);
    };
    bool extractDone = false, readDone = false, readAfterExtract = false;
    std::vector<vestrel::IArchiveItemPtr> all{o.root};
    // Named lambdas: a coroutine lambda must outlive its coroutine.
    auto extractBody = [&]() -> QCoro::Task<void> {
        co_await o.archive->ExtractAsync(all, x);
        extractDone = true;
    };
    auto extract = extractBody();
    // The read may only start once the extraction is known to be inside its callback; otherwise it
    // could run first and prove nothing.
    ASSERT_TRUE(testsupport::SpinUntil([&] { return inExtract.load(); }, 60000));
    auto readBody = [&]() -> QCoro::Task<void> {
        co_await o.archive->ReadAsync();
        // The extraction's work had ended (its last report made) before the read ran. Its
        // awaiter may still be about to resume: the two completions can reach this thread in
        // either order.
        {
            // The handler's numbers are written on the worker's side, so they are read under its
            // mutex.
            std::lock_guard lock(x->mutex);
            // Without total > 0, an extraction that had not begun would pass as complete, with 0
            // equal to 0.
            readAfterExtract = x->total > 0 && x->done == x->total;
        }
        readDone = true;
    };
    auto read = readBody();
    // The read waits while the extraction is held in its callback; the caller's thread is free.
    EXPECT_FALSE(testsupport::SpinUntil([&] { return readDone; }, 300));
    // Lets the callback return; from here on both operations can run to their end.
    release = true;
    ASSERT_TRUE(testsupport::SpinUntil([&] { return readDone && extractDone; }, 60000));
    EXPECT_TRUE(readAfterExtract);
}

} // namespace
