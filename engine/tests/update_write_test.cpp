// Writing updated archives of every writable format: kept entries survive deletes and renames,
// new entries are added with the chosen options, and the results are read back by bsdtar, 7z,
// unzip and Python.
#include "UpdateTestTools.h"
#include "engine/Errors.h"
#include "engine/update/FileStream.h"
#include "engine/update/UpdateJob.h"
#include "platform/foundation/Error.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace updatetest;
using namespace vestrel;
using namespace vestrel::update;

namespace {

// Builds source archives with command-line tools or Python, rewrites them through WriteArchive and
// checks the results mostly with outside programs, so a mistake shared by the engine's own reader
// and writer would still show. A typical test fills an UpdateJob with a format, settings, a keep
// function and entries from FileEntry, then hands it to Write, which attaches the streams and runs
// it. The keep function decides the fate of source entries, while added entries are read through
// their open callbacks. Refusals are expected as PlatformError and a cancel as
// OperationCanceledException. The files of a test live in the fixture's temporary directory, so
// the source must be made there before Write is called.
class UpdateWriteTest : public ::testing::Test {
protected:
    // Owned by the fixture, which gtest creates anew for each test, so tests cannot see each
    // other's files and the directory goes away even after a failed assertion.
    QTemporaryDir dir;
    QString P(const QString& name) const { return dir.filePath(name); }

    // The bytes go to a numbered file under new/, unrelated to the archive name, so two entries
    // with the same name or a name with folders in it cannot collide on disk. The file has to stay
    // in place until Write runs, because it is opened only when the callback is called.
    NewEntry FileEntry(const QString& name, const QByteArray& data)
    {
        const QString path = P("new/" + QString::number(++_counter));
        WriteFile(path, data);
        NewEntry e;
        e.name = name;
        e.size = static_cast<uint64_t>(data.size());
        // A fixed UTC time lets a test compare the extracted time exactly. The second is even, so
        // zip's two-second DOS time field can hold it without rounding.
        e.modified = QDateTime(QDate(2021, 6, 7), QTime(8, 9, 10), Qt::UTC);
        // The path is captured by value because the callback outlives this function; a reference
        // to the local would dangle.
        e.open = [path]() -> IRandomAccessStreamPtr { return FileStream::OpenRead(path); };
        return e;
    }

    // Source files: a.txt, dir/b.txt, dir/sub/c.bin.
    void MakeSourceTree()
    {
        WriteFile(P("src/a.txt"), QByteArray("alpha\n").repeated(1000));
        WriteFile(P("src/dir/b.txt"), "beta\n");
        WriteFile(P("src/dir/sub/c.bin"), QByteArray(70000, '\x5a'));
    }

    // Takes the job by value, so the streams set here stay out of the caller's job and the same
    // job can be written again to another file. An empty `from` leaves the source unset, which
    // makes a new archive instead of an update.
    void Write(UpdateJob job, const QString& from, const QString& to)
    {
        if (!from.isEmpty())
            job.source = FileStream::OpenRead(from);
        job.output = FileStream::Create(to);
        WriteArchive(job);
    }

    // Incremented before use, so the files are new/1, new/2 and so on, also across the loops
    // inside one test.
    int _counter = 0;
};

// Drops `drop` and renames the "dir" folder's subtree to "renamed".
KeepFunction DeleteAndRename(const QString& drop)
{
    // Follows the keep contract: nullopt drops the entry, a string keeps it under that name, and
    // returning the old name leaves it unchanged.
    return [drop](const SourceEntry& e) -> std::optional<QString> {
        if (e.name == drop)
            return std::nullopt;
        // Testing for "dir/" with its slash keeps a sibling such as "dirty.txt" out of the rename.
        // "dir" is three characters long, so mid(3) turns "dir/sub/c.bin" into "/sub/c.bin" and
        // the result is "renamed/sub/c.bin"; for "dir" itself it is empty, giving "renamed".
        if (e.name == "dir" || e.name.startsWith("dir/"))
            return "renamed" + e.name.mid(3);
        return e.name;
    };
}

// One row of the format table. `file` serves as the common ending of the source, output and
// extraction paths, for example src-t.zip, out-t.zip and x-t.zip, so it has to be unique among the
// rows.
struct FormatCase {
    const char* file;
    WriteFormat format;
    QStringList bsdtarCreate; // how the source archive is made
};

// Runs one and the same edit through each container and filter: one file deleted, a folder renamed
// with its contents, and a large file, an empty file and an empty folder added.
TEST_F(UpdateWriteTest, EveryContainerDeletesRenamesAndAdds)
{
    // t.tar and g.tar ask for the same output format and differ only in the dialect of the source,
    // pax against GNU, so both kinds of header are read.
    const FormatCase cases[] = {
        {"t.zip", {Container::Zip, Filter::None}, {"--format", "zip"}},
        {"t.7z", {Container::SevenZip, Filter::None}, {"--format", "7zip"}},
        {"t.tar", {Container::Tar, Filter::None}, {"--format", "pax"}},
        {"g.tar", {Container::Tar, Filter::None}, {"--format", "gnutar"}},
        {"t.tar.gz", {Container::Tar, Filter::Gzip}, {"-z"}},
        {"t.tar.bz2", {Container::Tar, Filter::Bzip2}, {"-j"}},
        {"t.tar.xz", {Container::Tar, Filter::Xz}, {"-J"}},
    };
    MakeSourceTree();
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.file);
        const QString src = P(QString("src-") + c.file), out = P(QString("out-") + c.file);
        // Runs inside src so that the stored names are relative, "a.txt" and "dir/...", which is
        // the form DeleteAndRename compares with.
        ASSERT_EQ(RunTool("bsdtar", QStringList{"-cf", src} + c.bsdtarCreate + QStringList{"a.txt", "dir"}, P("src")).code, 0);

        UpdateJob job;
        job.format = c.format;
        job.keep = DeleteAndRename("a.txt");
        job.added = {FileEntry("added/new.txt", QByteArray("new data ").repeated(5000)),
                     FileEntry("top.txt", "")};
        // A folder entry carries no open callback and no size, so the writer must not try to read
        // data for it.
        NewEntry folder;
        folder.name = "empty folder";
        folder.isFolder = true;
        job.added.push_back(folder);
        uint64_t lastDone = 0, total = 0;
        // The total has to arrive before the first progress call: until then it is 0 and a
        // positive value would fail the upper bound in setDone.
        job.setTotal = [&](uint64_t t) { total = t; };
        job.setDone = [&](uint64_t d) {
            EXPECT_GE(d, lastDone);
            EXPECT_LE(d, total);
            lastDone = d;
        };
        Write(job, src, out);
        // Progress must end exactly on the announced total, which catches a writer that leaves out
        // or counts twice the bytes of kept or added entries.
        EXPECT_EQ(lastDone, total);

        QStringList names = BsdtarNames(out);
        // Folders may be listed with a trailing slash; cutting it lets one expected list serve all
        // the formats.
        for (QString& n : names)
            if (n.endsWith('/'))
                n.chop(1);
        names.removeAll("added"); // some writers list the parent folder, some do not
        // The whole list is compared, so a surviving a.txt, a leftover "dir" or a duplicated entry
        // fails as well as a missing one.
        EXPECT_EQ(names, (QStringList{"added/new.txt", "empty folder", "renamed", "renamed/b.txt", "renamed/sub",
                                      "renamed/sub/c.bin", "top.txt"}));
        const QString x = P(QString("x-") + c.file);
        ASSERT_TRUE(BsdtarExtract(out, x));
        EXPECT_EQ(ReadFile(x + "/renamed/b.txt"), "beta\n");
        EXPECT_EQ(ReadFile(x + "/renamed/sub/c.bin"), QByteArray(70000, '\x5a'));
        EXPECT_EQ(ReadFile(x + "/added/new.txt"), QByteArray("new data ").repeated(5000));
        EXPECT_TRUE(QFileInfo(x + "/empty folder").isDir());
        EXPECT_EQ(QFileInfo(x + "/added/new.txt").lastModified().toUTC(),
                  QDateTime(QDate(2021, 6, 7), QTime(8, 9, 10), Qt::UTC));
        // No trailing garbage after a compressed stream.
        const char* tester = c.format.filter == Filter::Gzip ? "gzip" : c.format.filter == Filter::Bzip2 ? "bzip2"
                           : c.format.filter == Filter::Xz  ? "xz" : nullptr;
        // Empty output is required besides exit code 0, because a tool can mention ignored
        // trailing bytes and still succeed. Formats without a filter have no tester and skip this.
        if (tester) {
            RunResult t = RunTool(tester, {"-t", out});
            EXPECT_TRUE(t.code == 0 && t.out.isEmpty()) << t.out.toStdString();
        }
        if (c.format.container != Container::Tar) {
            EXPECT_EQ(RunTool("7z", {"t", out}).code, 0);
        }
    }
}

TEST_F(UpdateWriteTest, TarKeepsOwnersModesLinksAndLongNames)
{
    // What tar stores beyond names and data survives a rewrite: modes, owners, symbolic and
    // hard links, long names, pax attributes.
    const char* make = R"(
import sys, tarfile, io
with tarfile.open(sys.argv[1], 'w:gz', format=tarfile.PAX_FORMAT) as t:
    def add(name, data=b'', **kw):
        i = tarfile.TarInfo(name); i.size = len(data)
        for k, v in kw.items(): setattr(i, k, v)
        t.addfile(i, io.BytesIO(data))
    add('exec.sh', b'#!/bin/sh\n', mode=0o755, uid=1234, gid=4321, uname='alice', gname='staff', mtime=1000000000)
    add('d/' + 'long' * 40 + '.txt', b'long name')
    add('link', type=tarfile.SYMTYPE, linkname='exec.sh')
    add('hard', type=tarfile.LNKTYPE, linkname='exec.sh')
    add('gone.txt', b'to delete')
    i = tarfile.TarInfo('attrs.txt'); i.size = 1; i.pax_headers = {'SCHILY.xattr.user.note': 'kept'}
    t.addfile(i, io.BytesIO(b'x'))
)";
    ASSERT_EQ(Python(QString::fromUtf8(make), {P("src.tgz")}).code, 0);
    UpdateJob job;
    job.format = {Container::Tar, Filter::Gzip};
    // Dropping a single entry forces a rewrite while the others keep their names, so a difference
    // found in them comes from the writer.
    job.keep = [](const SourceEntry& e) -> std::optional<QString> {
        if (e.name == "gone.txt")
            return std::nullopt;
        return e.name;
    };
    Write(job, P("src.tgz"), P("out.tgz"));
    const char* check = R"(
import sys, tarfile
for m in tarfile.open(sys.argv[1]).getmembers():
    print(m.name, oct(m.mode), m.uid, m.gid, m.uname, m.gname, m.mtime if m.name == 'exec.sh' else '', m.type, m.linkname, m.pax_headers.get('SCHILY.xattr.user.note', ''))
)";
    // The script prints one line per member with fields parted by spaces. The time is left blank
    // except for exec.sh, and the last field is the attribute, empty for entries without one.
    RunResult r = Python(QString::fromUtf8(check), {P("out.tgz")});
    ASSERT_EQ(r.code, 0) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("exec.sh 0o755 1234 4321 alice staff 1000000000")) << r.out.toStdString();
    // The name is 2 + 160 + 4 = 166 characters, and its last part alone is 164, too long for the
    // 100-byte name field even when the folder is split off into the ustar prefix. It needs an
    // extended record to survive.
    EXPECT_TRUE(r.out.contains("d/" + QString("long").repeated(40) + ".txt"));
    // Captures r by reference, so after r is assigned again the lambda searches the new output.
    // The name is anchored at the line start and followed by a space; with no match value(0) gives
    // an empty string and the check fails instead of crashing.
    auto line = [&](const QString& name) { return r.out.split('\n').filter(QRegularExpression("^" + name + " ")).value(0); };
    // The trailing space belongs to the expected text: the empty attribute field comes last, and
    // print still puts a separator before it.
    EXPECT_TRUE(line("link").endsWith("b'2' exec.sh ")) << r.out.toStdString();  // symbolic link
    EXPECT_TRUE(line("hard").endsWith("b'1' exec.sh ")) << r.out.toStdString();  // hard link
    EXPECT_TRUE(r.out.contains("attrs.txt") && r.out.contains(" kept")) << r.out.toStdString();
    EXPECT_FALSE(r.out.contains("gone.txt"));

    // Renaming a hard link's target carries the link along; deleting it is refused.
    job.keep = [](const SourceEntry& e) -> std::optional<QString> { return e.name == "exec.sh" ? "run.sh" : e.name; };
    // The keep function returns "hard" unchanged and has no say over link targets, so the new
    // target can only come from the writer applying the rename of exec.sh to the link.
    Write(job, P("src.tgz"), P("renamed.tgz"));
    r = Python(QString::fromUtf8(check), {P("renamed.tgz")});
    EXPECT_TRUE(line("hard").endsWith("b'1' run.sh ")) << r.out.toStdString();
    job.keep = [](const SourceEntry& e) -> std::optional<QString> {
        // The entry "hard" is still kept here. A tar hard link stores only the name of its target
        // and no data, so without exec.sh it would point at nothing.
        if (e.name == "exec.sh")
            return std::nullopt;
        return e.name;
    };
    EXPECT_THROW(Write(job, P("src.tgz"), P("refused.tgz")), platform::PlatformError);
}

// Each case adds one new entry beside an unencrypted kept one, so the chosen level and encryption
// must affect the new entry and leave the old one readable.
TEST_F(UpdateWriteTest, ZipNewEntriesHonourLevelAndEncryption)
{
    struct Case {
        CompressionLevel level;
        bool encrypt;
        EncryptionMethod method;
        int zipMethod; // as Python reports compress_type (99: AES)
    } cases[] = {
        {CompressionLevel::Store, false, EncryptionMethod::Undefined, 0},
        {CompressionLevel::Fastest, false, EncryptionMethod::Undefined, 8},
        {CompressionLevel::Ultra, false, EncryptionMethod::Undefined, 8},
        {CompressionLevel::Normal, true, EncryptionMethod::ZipCrypto, 8},
        {CompressionLevel::Normal, true, EncryptionMethod::Aes256, 99},
    };
    WriteFile(P("in/keep.txt"), "kept as it was");
    ASSERT_EQ(RunTool("zip", {"-q", P("src.zip"), "keep.txt"}, P("in")).code, 0);
    const QByteArray text = QByteArray("compressible text ").repeated(4000);
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.level) * 10 + static_cast<int>(c.method));
        UpdateJob job;
        job.format = {Container::Zip, Filter::None};
        job.settings.level = c.level;
        job.settings.encrypt = c.encrypt;
        job.settings.encryptMethod = c.method;
        job.settings.password = c.encrypt ? QStringLiteral("s3cret") : QString();
        job.added = {FileEntry("docs/new.txt", text)};
        Write(job, P("src.zip"), P("out.zip"));
        const QString listing = ZipListing(P("out.zip"));
        // "kept as it was" is 14 bytes long, hence the size after the name.
        EXPECT_TRUE(listing.contains("keep.txt|14|")) << listing.toStdString();
        // Sections are counted from 0: the name is 0, the size 1, the compression method 3 and the
        // flag bits 4. Bit 0 of the flags marks an encrypted entry.
        const QString line = listing.split('\n').filter("docs/new.txt").value(0);
        EXPECT_EQ(line.section('|', 3, 3).toInt(), c.zipMethod) << line.toStdString();
        EXPECT_EQ(line.section('|', 4, 4).toInt() & 1, c.encrypt ? 1 : 0) << line.toStdString();
        const QStringList pw = c.encrypt ? QStringList{"-ps3cret"} : QStringList{};
        RunResult t = RunTool("7z", QStringList{"t"} + pw + QStringList{P("out.zip")});
        EXPECT_EQ(t.code, 0) << t.out.toStdString();
        if (c.encrypt) {
            EXPECT_NE(RunTool("7z", {"t", "-pwrong", P("out.zip")}).code, 0);
        }
        RunResult x = RunTool("7z", QStringList{"x", "-y", "-o" + P("x")} + pw + QStringList{P("out.zip")});
        EXPECT_EQ(ReadFile(P("x/docs/new.txt")), text) << x.out.toStdString();
        // The expected text is the same in every case, so a file left from the previous round
        // would hide a failed extraction.
        QDir(P("x")).removeRecursively();
    }
}

TEST_F(UpdateWriteTest, SevenZipMethodsAndLevels)
{
    // Paired by index with `expected`, which holds the names 7z prints; a method added here needs
    // its name at the same place there.
    const CompressionMethod methods[] = {CompressionMethod::LZMA2, CompressionMethod::LZMA, CompressionMethod::BZip2,
                                         CompressionMethod::Deflate, CompressionMethod::Copy};
    const char* expected[] = {"LZMA2", "LZMA", "BZip2", "Deflate", "Copy"};
    MakeSourceTree();
    ASSERT_EQ(RunTool("7z", {"a", "-bd", P("src.7z"), "a.txt", "dir"}, P("src")).code, 0);
    for (size_t i = 0; i < std::size(methods); ++i) {
        SCOPED_TRACE(expected[i]);
        UpdateJob job;
        job.format = {Container::SevenZip, Filter::None};
        job.settings.method = methods[i];
        job.settings.level = CompressionLevel::Maximum;
        job.added = {FileEntry("new.txt", QByteArray("seven ").repeated(3000))};
        Write(job, P("src.7z"), P("out.7z"));
        RunResult t = RunTool("7z", {"t", P("out.7z")});
        EXPECT_EQ(t.code, 0) << t.out.toStdString();
        RunResult l = RunTool("7z", {"l", "-slt", P("out.7z")});
        EXPECT_TRUE(l.out.contains(QString("Method = ") + expected[i])) << l.out.toStdString();
        // No keep function is set, so the entries of the source must all carry over under their
        // own names.
        EXPECT_TRUE(l.out.contains("Path = dir/sub/c.bin"));
        EXPECT_TRUE(l.out.contains("Path = new.txt"));
    }
    // PPMd is not written: a clear refusal, never another method in its place.
    UpdateJob job;
    job.format = {Container::SevenZip, Filter::None};
    job.settings.method = CompressionMethod::PPMd;
    job.added = {FileEntry("new.txt", QByteArray("seven"))};
    // A plain EXPECT_THROW would not do, since the error code and the message are checked too. The
    // message must name LZMA2, a method that is written.
    try {
        Write(job, P("src.7z"), P("ppmd.7z"));
        ADD_FAILURE() << "PPMd was written";
    } catch (const platform::PlatformError& e) {
        EXPECT_EQ(e.Code(), vestrel::errors::UnsupportedContent);
        EXPECT_TRUE(e.Message().contains("LZMA2")) << e.what();
    }
}

TEST_F(UpdateWriteTest, EncryptedSevenZipEntryFailsTheUpdate)
{
    WriteFile(P("in/secret.txt"), "hidden");
    WriteFile(P("in/other.txt"), "other");
    ASSERT_EQ(RunTool("7z", {"a", "-bd", "-pabc", P("enc.7z"), "secret.txt", "other.txt"}, P("in")).code, 0);
    UpdateJob job;
    job.format = {Container::SevenZip, Filter::None};
    // The job is given no password for the archive. 7z packs small files into a shared solid block
    // by default, so removing one of the two means decoding the block that holds the other.
    job.keep = [](const SourceEntry& e) -> std::optional<QString> {
        if (e.name == "other.txt")
            return std::nullopt;
        return e.name;
    };
    // Either way the entry cannot be re-encoded: never dropped, never written decrypted.
    EXPECT_THROW(Write(job, P("enc.7z"), P("out.7z")), platform::PlatformError);
}

TEST_F(UpdateWriteTest, SingleCompressedFiles)
{
    const struct {
        const char* file;
        Filter filter;
        const char* check;
    } cases[] = {{"one.gz", Filter::Gzip, "gzip"}, {"one.bz2", Filter::Bzip2, "bzip2"}, {"one.xz", Filter::Xz, "xz"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const WriteFormat format{Container::Raw, c.filter};
        // A new empty one, then a file added into it, then the level changed on a rewrite.
        UpdateJob create;
        create.format = format;
        // With no source and no added entry the result is a compressed stream of zero bytes, which
        // the tool must still accept as valid.
        Write(create, {}, P(QString("empty-") + c.file));
        EXPECT_EQ(RunTool(c.check, {"-t", P(QString("empty-") + c.file)}).code, 0);

        UpdateJob add;
        add.format = format;
        add.added = {FileEntry("notes.txt", QByteArray("single file ").repeated(2000))};
        // An empty source still has room for the one file a raw format can hold; adding to the
        // full one is refused further down.
        Write(add, P(QString("empty-") + c.file), P(QString("full-") + c.file));
        EXPECT_EQ(RunTool(c.check, {"-t", P(QString("full-") + c.file)}).out, "");
        RunResult d = RunTool(c.check, {"-dc", P(QString("full-") + c.file)});
        EXPECT_EQ(d.out.toUtf8(), QByteArray("single file ").repeated(2000));

        UpdateJob relevel;
        relevel.format = format;
        relevel.settings.level = CompressionLevel::Fastest;
        // Nothing is added or dropped, so the settings alone drive the rewrite and the content has
        // to come back unchanged.
        Write(relevel, P(QString("full-") + c.file), P(QString("re-") + c.file));
        d = RunTool(c.check, {"-dc", P(QString("re-") + c.file)});
        EXPECT_EQ(d.out.toUtf8(), QByteArray("single file ").repeated(2000));

        // A second file does not fit.
        UpdateJob second;
        second.format = format;
        second.added = {FileEntry("other.txt", "x")};
        EXPECT_THROW(Write(second, P(QString("full-") + c.file), P(QString("two-") + c.file)), platform::PlatformError);
    }
}

TEST_F(UpdateWriteTest, RefusalsAndCancelLeaveNoSuccess)
{
    MakeSourceTree();
    ASSERT_EQ(RunTool("zip", {"-qr", P("src.zip"), "a.txt", "dir"}, P("src")).code, 0);

    // An empty password does not protect anything.
    UpdateJob empty;
    // The password is left unset although encryption is switched on.
    empty.format = {Container::Zip, Filter::None};
    empty.settings.encrypt = true;
    empty.settings.encryptMethod = EncryptionMethod::Aes256;
    empty.added = {FileEntry("n.txt", "n")};
    EXPECT_THROW(Write(empty, P("src.zip"), P("out.zip")), platform::PlatformError);

    // Formats without encryption refuse it rather than writing in the clear.
    UpdateJob tarEnc;
    tarEnc.format = {Container::Tar, Filter::Gzip};
    tarEnc.settings.encrypt = true;
    tarEnc.settings.password = "pw";
    // The job has neither source nor entries, so the refusal has to come from the settings alone,
    // before there is any data to encrypt.
    EXPECT_THROW(Write(tarEnc, {}, P("out.tgz")), platform::PlatformError);

    // A file that cannot be opened fails the update.
    UpdateJob unreadable;
    unreadable.format = {Container::Zip, Filter::None};
    NewEntry gone = FileEntry("gone.txt", "x");
    // Only the callback is replaced, now returning a null stream; the name, size and time stay
    // valid, so the failed open is the one thing left to refuse.
    gone.open = [] { return IRandomAccessStreamPtr(); };
    unreadable.added = {gone};
    EXPECT_THROW(Write(unreadable, P("src.zip"), P("out.zip")), platform::PlatformError);

    // Cancel from the progress callback, in the middle of one large entry, for each writer.
    const QByteArray big(3 * 1024 * 1024, 'b');
    for (WriteFormat f : {WriteFormat{Container::Zip, Filter::None}, WriteFormat{Container::Tar, Filter::Xz},
                          WriteFormat{Container::SevenZip, Filter::None}}) {
        UpdateJob job;
        job.format = f;
        job.added = {FileEntry("big.bin", big)};
        int calls = 0;
        // Captures the counter by reference, so the copy of the job that Write makes still counts
        // into the same variable.
        job.setDone = [&](uint64_t) {
            if (++calls == 3)
                throw platform::OperationCanceledException();
        };
        EXPECT_THROW(Write(job, {}, P("cancelled")), platform::OperationCanceledException);
        // Exactly three calls prove two things: the writer reports progress at least three times
        // within this single entry, and it does not call back again once the callback has thrown.
        EXPECT_EQ(calls, 3);
    }
}

TEST_F(UpdateWriteTest, FormatsByFileName)
{
    // Covers upper case and short endings such as .tgz. The double endings matter most: "a.tar.gz"
    // is a tar with a filter, while "notes.txt.gz" is a raw compressed file, so .tar.gz must win
    // over .gz. A bare "zip" without a dot gives no format.
    const struct {
        const char* name;
        std::optional<WriteFormat> format;
    } cases[] = {
        {"a.zip", WriteFormat{Container::Zip, Filter::None}},       {"A.JAR", WriteFormat{Container::Zip, Filter::None}},
        {"a.7z", WriteFormat{Container::SevenZip, Filter::None}},   {"a.tar", WriteFormat{Container::Tar, Filter::None}},
        {"a.tar.gz", WriteFormat{Container::Tar, Filter::Gzip}},    {"a.tgz", WriteFormat{Container::Tar, Filter::Gzip}},
        {"a.tar.bz2", WriteFormat{Container::Tar, Filter::Bzip2}},  {"a.tbz2", WriteFormat{Container::Tar, Filter::Bzip2}},
        {"a.tar.xz", WriteFormat{Container::Tar, Filter::Xz}},      {"a.txz", WriteFormat{Container::Tar, Filter::Xz}},
        {"notes.txt.gz", WriteFormat{Container::Raw, Filter::Gzip}}, {"a.bz2", WriteFormat{Container::Raw, Filter::Bzip2}},
        {"a.xz", WriteFormat{Container::Raw, Filter::Xz}},          {"a.rar", std::nullopt},
        {"zip", std::nullopt},                                      {"a.txt", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WriteFormatFromFileName(c.name), c.format) << c.name;
}

} // namespace
