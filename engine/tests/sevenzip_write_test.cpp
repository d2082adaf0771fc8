// 7z archives written by our own container code, checked by the system's 7z command: methods,
// solid and not, AES-256 of data and names; and lossless updates that copy untouched folders.
#include "engine/Archive.h"
#include "engine/Errors.h"
#include "engine/sevenzip/SevenZipArchive.h"
#include "engine/update/FileStream.h"
#include "support/ReadTestTools.h"
#include "support/UpdateDelegates.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace readtest;
using updatetest::LocalFile;
using updatetest::UpdateDelegate;
using testsupport::Await;
using vestrel::CompressionLevel;
using vestrel::CompressionMethod;
using vestrel::UpdateResult;

namespace {

// Local files to add, and what each should hold.
struct Content {
    // Must stay declared before `files`: members are initialised in declaration order, and the
    // initialiser of `files` calls `f.Path`.
    Folder f;
    std::map<QString, QByteArray> files = SampleFiles(f.Path("local")); // archive path ('/') → data
    std::vector<vestrel::IArchiveAddablePtr> Addables() const
    {
        std::vector<vestrel::IArchiveAddablePtr> list;
        for (const auto& [name, data] : files) {
            // The map keys use '/', while the paths handed to the archive use '\', so
            // "dir/sub/small.txt" is added as "dir\sub\small.txt". The local path below keeps the
            // '/' form.
            QString archivePath = name;
            archivePath.replace('/', '\\');
            list.push_back(std::make_shared<LocalFile>(archivePath, f.Path("local/" + name)));
        }
        // This entry has no local file behind it and is not in `files`, so loops over `files` do
        // not cover it and its extraction has to be checked separately.
        list.push_back(std::make_shared<LocalFile>("emptydir", QString(), true));
        return list;
    }
};

// Writes an update of the open archive `o` into `out`.
template <typename Op>
UpdateResult Update(const Opened& o, const QString& out, Op op)
{
    // Creates the output file before the operation starts. If the operation throws, the exception
    // passes through here and no result is returned, which is why tests of failures look at the
    // size of the file left at `out`.
    auto stream = vestrel::update::FileStream::Create(out);
    const UpdateResult r = Await(op(*o.archive, stream));
    // Closed before returning, because callers go straight on to open `out` by its path, often
    // from the separate 7z process.
    stream->Close();
    return r;
}

// A new archive at `path` holding the content, written with `options`.
void Create(const QString& path, const Content& c, const vestrel::CompressionOptions& options, const QString& password = {})
{
    // AddAsync works on an archive that is already open, so an empty one is written next to the
    // target first, then reopened and used as the base of the real update.
    const QString empty = path + ".empty.7z";
    {
        // The inner scope ends the life of the archive object and its stream before the same file
        // is opened again below.
        vestrel::Archive a;
        auto stream = vestrel::update::FileStream::Create(empty);
        ASSERT_TRUE(Await(a.CreateAsync(stream, std::make_shared<TestOpenHandler>(empty))));
    }
    Opened o = OpenAndRead(empty);
    // A fatal assertion returns only from this helper, not from the test that called it. The
    // caller has to look at HasFatalFailure() before it uses `path`.
    ASSERT_TRUE(o.root);
    *o.archive->Options() = options;
    // The options were replaced on the open archive above, before AddAsync runs. The password
    // travels separately, through the delegate.
    auto d = std::make_shared<UpdateDelegate>();
    d->password = password;
    ASSERT_EQ(Update(o, path, [&](vestrel::Archive& a, IRandomAccessStreamPtr s) { return a.AddAsync(c.Addables(), d, s); }),
              UpdateResult::Succeeded);
}

// Result of one 7z run. Tests compare `code` with 0 for success and print `out` when an
// expectation fails, so the tool's own message ends up in the test log.
struct PeerResult {
    int code;
    QString out;
};

// Runs the system's 7z and hands back its exit code instead of failing on it, since some tests
// expect a failure, such as listing encrypted names with a wrong password.
PeerResult Peer(const QStringList& args)
{
    QString out;
    const int code = Run("7z", args, QDir::tempPath(), &out);
    return {code, out};
}

// Puts an expected list into the same order as the one PeerPaths returns, so the comparison does
// not depend on the order of entries inside the archive.
QStringList Sorted(QStringList l)
{
    l.sort();
    return l;
}

// Collects the entry paths from the output of `7z l -slt`. The prefix "Path = " is 7 characters
// long, so "Path = dir/noise.bin" gives "dir/noise.bin"; trimming also drops a carriage return at
// the end of the line. The listing must hold at least one such line, as the first is removed
// without a check.
QStringList PeerPaths(const QString& listing)
{
    QStringList paths;
    for (const QString& line : listing.split('\n'))
        if (line.startsWith("Path = "))
            paths << line.mid(7).trimmed();
    // Has to happen before the sort, while the archive's own path is still in front.
    paths.removeFirst(); // the archive itself
    paths.sort();
    return paths;
}

// One combination of settings for OurArchive, with what 7z is expected to report for it.
struct WriteCase {
    const char* name;
    CompressionMethod method;
    CompressionLevel level;
    // Decides the expected block count: the four files with data share one block when this is true
    // and get one block each when it is false.
    bool solid;
    // UTF-8, and never null: the test reads its first character, and an empty string means no
    // encryption.
    const char* password;
    // Whether the names are encrypted too. The cases that set it also give a password.
    bool names;
    const char* peerMethod; // as `7z l -slt` names it
};

class OurArchive : public ::testing::TestWithParam<WriteCase> {};

// Writes the sample content with one set of options, then checks it from two sides: 7z tests,
// lists and extracts the archive, and afterwards our own reader opens and extracts the same file.
// A fault shared by our writer and reader would still show up in the 7z half.
TEST_P(OurArchive, PassesThePeersTestAndExtractsByteForByte)
{
    const WriteCase& w = GetParam();
    Content c;
    vestrel::CompressionOptions options;
    options.Method(w.method);
    options.Level(w.level);
    options.Solid(w.solid);
    // Encryption follows from the password alone. The method set on the next line is the same in
    // every case, encrypted or not.
    options.Encrypt(*w.password != 0);
    options.EncryptMethod(vestrel::EncryptionMethod::Aes256);
    options.EncryptHeader(w.names);
    const QString path = c.f.Path("ours.7z");
    Create(path, c, options, QString::fromUtf8(w.password));
    // The assertions inside Create cannot end this test, so without this check it would go on with
    // an archive that was not written.
    if (HasFatalFailure())
        return;
    // A password switch is passed even for unencrypted archives, as "-pnone", so that 7z has an
    // answer at hand and does not stop to prompt if an archive turns out to be encrypted.
    const QString pw = QStringLiteral("-p") + QString::fromUtf8(*w.password ? w.password : "none");

    const auto test = Peer({"t", pw, path});
    EXPECT_EQ(test.code, 0) << test.out.toStdString();
    const auto list = Peer({"l", "-slt", pw, path});
    ASSERT_EQ(list.code, 0) << list.out.toStdString();
    // Folders that only lead to added files get no entry of their own.
    EXPECT_EQ(PeerPaths(list.out), Sorted({"a.txt", "dir/noise.bin", "dir/sub/small.txt", "empty.txt", UnicodeName, "emptydir"}))
        << list.out.toStdString();
    // Compares only the start of the value, because 7z adds coder properties after the name, as in
    // "LZMA2:24". The AES coder is listed behind it and is looked for separately.
    EXPECT_TRUE(list.out.contains(QStringLiteral("Method = ") + w.peerMethod)) << list.out.toStdString();
    if (*w.password) {
        EXPECT_TRUE(list.out.contains("7zAES")) << list.out.toStdString();
    }
    // Four files with data: one block when solid, one each when not.
    EXPECT_TRUE(list.out.contains(QStringLiteral("Blocks = ") + (w.solid ? "1" : "4"))) << list.out.toStdString();
    if (w.names) {
        // With encrypted names even a listing needs the right password. When only the data is
        // encrypted, listing works without it, so this is checked for `names` cases only.
        const auto locked = Peer({"l", "-pnot-it", path});
        EXPECT_NE(locked.code, 0) << "the names are encrypted";
    }
    // "-o" takes its directory without a space. The files go to a folder apart from "local", so
    // the comparison below reads what 7z wrote and not the originals.
    const auto x = Peer({"x", "-y", pw, "-o" + c.f.Path("peer"), path});
    ASSERT_EQ(x.code, 0) << x.out.toStdString();
    for (const auto& [name, data] : c.files)
        EXPECT_EQ(ReadFile(c.f.Path("peer/" + name)), data) << name.toStdString();
    EXPECT_TRUE(QFileInfo(c.f.Path("peer/emptydir")).isDir());

    // Our own reader reads it back.
    auto archive = std::make_shared<vestrel::Archive>();
    auto handler = std::make_shared<TestOpenHandler>(path);
    // Password for opening, needed when the names are encrypted. Extraction asks through its own
    // delegate, which is given the same password further down.
    handler->openPassword = QString::fromUtf8(w.password);
    ASSERT_TRUE(Await(archive->OpenAsync(OpenRead(path), handler)));
    EXPECT_EQ(archive->HeadersEncrypted(), w.names);
    // Assembled by hand instead of through OpenAndRead, because the handler had to be given a
    // password before the archive was opened.
    Opened o{archive, Await(archive->ReadAsync()), handler};
    auto r = std::make_shared<RecordingExtract>();
    r->passwords.push_back(QString::fromUtf8(w.password));
    EXPECT_TRUE(Await(o.archive->ExtractAsync({o.root}, r)));
    for (const auto& [name, data] : c.files)
        EXPECT_EQ(r->Content(name), data) << name.toStdString();
}

// Each case's `name` becomes the suffix of the test name, so it must be unique and made of
// letters, digits or underscores. The Store cases ask for LZMA2 but expect "Copy", since the level
// overrides the method. In "p\xc3\xa4ss" the escape ends at 's' because that is no hex digit; a
// following digit or letter from a to f would be swallowed by it.
INSTANTIATE_TEST_SUITE_P(
    SevenZip, OurArchive,
    ::testing::Values(WriteCase{"Lzma2Solid", CompressionMethod::LZMA2, CompressionLevel::Normal, true, "", false, "LZMA2"},
                      WriteCase{"Lzma2NotSolid", CompressionMethod::LZMA2, CompressionLevel::Fastest, false, "", false, "LZMA2"},
                      WriteCase{"LzmaUltra", CompressionMethod::LZMA, CompressionLevel::Ultra, true, "", false, "LZMA"},
                      WriteCase{"Bzip2", CompressionMethod::BZip2, CompressionLevel::Normal, false, "", false, "BZip2"},
                      WriteCase{"Deflate", CompressionMethod::Deflate, CompressionLevel::Maximum, true, "", false, "Deflate"},
                      WriteCase{"Store", CompressionMethod::LZMA2, CompressionLevel::Store, false, "", false, "Copy"},
                      WriteCase{"EncryptedData", CompressionMethod::LZMA2, CompressionLevel::Normal, true, "s3cret pw", false, "LZMA2"},
                      WriteCase{"EncryptedNotSolid", CompressionMethod::LZMA, CompressionLevel::Fast, false, "s3cret", false, "LZMA"},
                      WriteCase{"EncryptedNames", CompressionMethod::LZMA2, CompressionLevel::Normal, true, "p\xc3\xa4ss", true, "LZMA2"},
                      WriteCase{"EncryptedNamesStored", CompressionMethod::LZMA2, CompressionLevel::Store, false, "pw", true, "Copy"}),
    [](const auto& info) { return std::string(info.param.name); });

// The packed bytes of every folder of an archive, by the name of its first file.
std::map<QString, QByteArray> PackedByFirstFile(const QString& path, const QString& password = {})
{
    auto stream = vestrel::update::FileStream::OpenRead(path);
    // An empty password is passed on as no password at all, not as an empty one.
    std::optional<QString> pw;
    if (!password.isEmpty())
        pw = password;
    const auto db = vestrel::sevenzip::ReadDatabase(stream, pw, nullptr);
    std::map<QString, QByteArray> out;
    const QByteArray all = ReadFile(path);
    for (const auto& file : db.files) {
        // A negative folder marks a file without packed data. An offset other than 0 means the
        // file lies further inside a solid block, whose bytes are already recorded under the name
        // of its first file.
        if (file.folder < 0 || file.offset != 0)
            continue;
        const auto& folder = db.folders[static_cast<size_t>(file.folder)];
        QByteArray bytes;
        for (size_t k = 0; k < folder.packedStreams.size(); ++k) {
            // Pack streams are numbered across the whole archive, and a folder owns a consecutive
            // run of them. With `firstPackStream` 2 and two packed streams, entries 2 and 3 are
            // joined in that order. The offsets count from the start of the file.
            const size_t p = folder.firstPackStream + k;
            bytes += all.mid(static_cast<qsizetype>(db.packOffsets[p]), static_cast<qsizetype>(db.packSizes[p]));
        }
        out[file.name] = bytes;
    }
    return out;
}

// Deletes the entry at `path` of the open archive `o` into `out`.
UpdateResult DeleteInto(const Opened& o, const QString& out, const QString& path)
{
    // The item to delete is looked up in the tree of the same open archive the update runs on. The
    // delegate has no password, so this helper suits archives that need none.
    return Update(o, out, [&](vestrel::Archive& a, IRandomAccessStreamPtr st) {
        return a.DeleteAsync({Find(o.root, path)}, std::make_shared<UpdateDelegate>(), st);
    });
}

// A temporary folder with source files and an archive that 7z made from them, so that the update
// tests start from an archive our writer did not produce.
struct Source {
    Folder f;
    // Writes the files, packs four of them with the extra switches and returns the archive's path.
    // The contents are fixed, so tests can rebuild them for comparison, such as Noise(80000, 1)
    // for two.bin.
    QString Make(const QStringList& options)
    {
        WriteFile(f.Path("src/one.txt"), QByteArray("first file ").repeated(2000));
        WriteFile(f.Path("src/two.bin"), Noise(80000, 1));
        WriteFile(f.Path("src/three.txt"), QByteArray("third ").repeated(3000));
        WriteFile(f.Path("src/four.txt"), QByteArray("fourth ").repeated(1000));
        // Not among the files packed below. Tests add it later, so it has to exist on disk without
        // being in the archive.
        WriteFile(f.Path("src/new.txt"), QByteArray("added later\n"));
        QStringList args{"a", "-bd", f.Path("src.7z")};
        args += options;
        // Names are relative and 7z runs inside "src", so the entries sit at the root of the
        // archive without a "src/" prefix.
        args += QStringList{"one.txt", "two.bin", "three.txt", "four.txt"};
        MustRun("7z", args, f.Path("src"));
        return f.Path("src.7z");
    }
};

// Chains three updates, each starting from the previous output: delete, add, rename. After each
// one, the packed bytes of the untouched files must equal those in the archive 7z made, which
// compressing them again could not be relied on to give.
TEST(SevenZipUpdate, DeleteAndAddCopyUntouchedFoldersByteForByte)
{
    Source s;
    // Without solid blocks each file has a folder of its own, hence four entries in `before`, and
    // deleting one file leaves the other three folders whole.
    const QString src = s.Make({"-ms=off"});
    const auto before = PackedByFirstFile(src);
    ASSERT_EQ(before.size(), 4u);

    Opened o = OpenAndRead(src);
    ASSERT_TRUE(o.root);
    const QString deleted = s.f.Path("deleted.7z");
    ASSERT_EQ(DeleteInto(o, deleted, "two.bin"), UpdateResult::Succeeded);
    EXPECT_EQ(Peer({"t", deleted}).code, 0);
    auto after = PackedByFirstFile(deleted);
    EXPECT_EQ(after.size(), 3u);
    // operator[] gives empty bytes for a missing name, so a lost file fails the comparison instead
    // of throwing.
    for (const char* name : {"one.txt", "three.txt", "four.txt"})
        EXPECT_EQ(after[name], before.at(name)) << name << " was not copied as it was";

    Opened d = OpenAndRead(deleted);
    ASSERT_TRUE(d.root);
    const QString added = s.f.Path("added.7z");
    ASSERT_EQ(Update(d, added, [&](vestrel::Archive& a, IRandomAccessStreamPtr st) {
                  // The '\' separates folders in the archive path, so 7z extracts this entry as
                  // "sub/new.txt".
                  return a.AddAsync({std::make_shared<LocalFile>("sub\\new.txt", s.f.Path("src/new.txt"))}, std::make_shared<UpdateDelegate>(),
                                    st);
              }),
              UpdateResult::Succeeded);
    EXPECT_EQ(Peer({"t", added}).code, 0);
    after = PackedByFirstFile(added);
    for (const char* name : {"one.txt", "three.txt", "four.txt"})
        EXPECT_EQ(after[name], before.at(name)) << name;
    const auto x = Peer({"x", "-y", "-o" + s.f.Path("out"), added});
    ASSERT_EQ(x.code, 0) << x.out.toStdString();
    EXPECT_EQ(ReadFile(s.f.Path("out/sub/new.txt")), QByteArray("added later\n"));
    EXPECT_EQ(ReadFile(s.f.Path("out/four.txt")), QByteArray("fourth ").repeated(1000));
    EXPECT_FALSE(QFileInfo::exists(s.f.Path("out/two.bin")));

    // A rename touches the header only.
    Opened a = OpenAndRead(added);
    ASSERT_TRUE(a.root);
    const QString renamed = s.f.Path("renamed.7z");
    ASSERT_EQ(Update(a, renamed, [&](vestrel::Archive& ar, IRandomAccessStreamPtr st) {
                  return ar.RenameItem(Find(a.root, "one.txt"), "uno.txt", std::make_shared<UpdateDelegate>(), st);
              }),
              UpdateResult::Succeeded);
    after = PackedByFirstFile(renamed);
    // The map is keyed by file name, so the same packed bytes are now found under the new name.
    EXPECT_EQ(after["uno.txt"], before.at("one.txt"));
    EXPECT_EQ(Peer({"t", renamed}).code, 0);
}

// The folder of each file of an archive.
std::map<QString, int64_t> FolderOfFiles(const QString& path)
{
    std::optional<QString> pw;
    const auto db = vestrel::sevenzip::ReadDatabase(vestrel::update::FileStream::OpenRead(path), pw, nullptr);
    std::map<QString, int64_t> out;
    // Files without data keep their negative folder number here.
    for (const auto& f : db.files)
        out[f.name] = f.folder;
    return out;
}

// Everything a reading of the database gives, one line per file, folder and packed stream.
QStringList DescribeDatabase(const vestrel::sevenzip::Database& db)
{
    // Writes a missing value as "-", so that an absent checksum or time does not look the same as
    // one that is 0.
    auto opt = [](const auto& v) { return v ? QString::number(*v) : QStringLiteral("-"); };
    QStringList out;
    // Each arg() call fills the lowest placeholders still open, so the calls must keep the order
    // of the numbers. The call with five strings fills %6 to %10 at once.
    for (const auto& f : db.files)
        out << QStringLiteral("file %1 stream=%2 dir=%3 anti=%4 size=%5 crc=%6 attr=%7 m=%8 c=%9 a=%10 folder=%11 at=%12")
                   .arg(f.name)
                   .arg(f.hasStream)
                   .arg(f.isDir)
                   .arg(f.isAnti)
                   .arg(f.size)
                   .arg(opt(f.crc), opt(f.attributes), opt(f.mtime), opt(f.ctime), opt(f.atime))
                   .arg(f.folder)
                   .arg(f.offset);
    for (const auto& f : db.folders)
        out << QStringLiteral("folder %1 coders=%2 unpack=%3 crc=%4 streams=%5")
                   .arg(f.MethodNames())
                   .arg(f.coders.size())
                   .arg(f.UnpackSize())
                   .arg(opt(f.crc))
                   .arg(f.numUnpackStreams);
    for (size_t i = 0; i < db.packSizes.size(); ++i)
        out << QStringLiteral("pack %1 at %2").arg(db.packSizes[i]).arg(db.packOffsets[i]);
    return out;
}

// Opens the file anew on every call and gives no password. A call can also use up the header kept
// from the last update, so how often and when it is called matters to the tests that look at
// HasWrittenHeader().
vestrel::sevenzip::Database ReadDb(const QString& path)
{
    std::optional<QString> pw;
    return vestrel::sevenzip::ReadDatabase(vestrel::update::FileStream::OpenRead(path), pw, nullptr);
}

// The reading right after an update takes the header the writer kept instead of decoding it,
// and gives what decoding the file gives; every kind of update, and each reading after the
// first decodes again.
TEST(SevenZipUpdate, TheReadingAfterAnUpdateTakesTheWrittenHeaderAndGivesTheSameDatabase)
{
    Source s;
    // Called for the source files it writes. The archive it makes is left aside, because this test
    // needs one that also holds a folder to move into.
    s.Make({"-ms=on"});
    WriteFile(s.f.Path("src/dir/inner.txt"), QByteArray("inside ").repeated(500));
    const QString src = s.f.Path("withdir.7z");
    MustRun("7z", {"a", "-bd", "-ms=on", src, "one.txt", "two.bin", "three.txt", "four.txt", "dir"}, s.f.Path("src"));
    using Op = std::function<QCoro::Task<UpdateResult>(const Opened&, IRandomAccessStreamPtr)>;
    auto delegate = [] { return std::make_shared<UpdateDelegate>(); };
    const std::vector<std::pair<const char*, Op>> cases{
        {"delete", [&](const Opened& o, IRandomAccessStreamPtr st) { return o.archive->DeleteAsync({Find(o.root, "two.bin")}, delegate(), st); }},
        {"rename", [&](const Opened& o, IRandomAccessStreamPtr st) { return o.archive->RenameItem(Find(o.root, "one.txt"), "uno.txt", delegate(), st); }},
        {"move", [&](const Opened& o, IRandomAccessStreamPtr st) {
             // Find returns a general item while MoveAsync wants a folder, hence the cast. "dir"
             // exists in the archive because inner.txt was packed with it.
             return o.archive->MoveAsync({Find(o.root, "three.txt")}, std::dynamic_pointer_cast<vestrel::IArchiveFolder>(Find(o.root, "dir")), delegate(), st);
         }},
        {"add", [&](const Opened& o, IRandomAccessStreamPtr st) {
             return o.archive->AddAsync({std::make_shared<LocalFile>("sub\\new.txt", s.f.Path("src/new.txt"))}, delegate(), st);
         }},
    };
    for (const auto& [name, op] : cases) {
        // Reopened for each case, so that every operation starts from the unchanged source
        // archive.
        Opened o = OpenAndRead(src);
        ASSERT_TRUE(o.root) << name;
        // The archive parameter is ignored because `op` already reaches the same archive through
        // `o`.
        auto write = [&](const QString& out) {
            return Update(o, out, [&](vestrel::Archive&, IRandomAccessStreamPtr st) { return op(o, st); });
        };
        const QString out = s.f.Path(QString::fromLatin1(name) + ".7z");
        ASSERT_EQ(write(out), UpdateResult::Succeeded) << name;
        // Nothing may read a database between the write and this line, or the kept header could
        // already be gone.
        EXPECT_TRUE(vestrel::sevenzip::HasWrittenHeader()) << name;
        // The first reading takes the kept header and thereby clears it, which the next check
        // confirms. Only then does the second reading, two lines down, really decode the file and
        // give something independent to compare with.
        const QStringList taken = DescribeDatabase(ReadDb(out));
        EXPECT_FALSE(vestrel::sevenzip::HasWrittenHeader()) << name << ": the reading did not take the written header";
        EXPECT_EQ(taken, DescribeDatabase(ReadDb(out))) << name; // decoded from the file this time
        EXPECT_EQ(Peer({"t", out}).code, 0) << name;

        // The operations layer's reopening through the engine, and the tree it reads.
        const QString again = s.f.Path(QString::fromLatin1(name) + "-again.7z");
        // A second update is needed because the readings above have used up the header kept by the
        // first.
        ASSERT_EQ(write(again), UpdateResult::Succeeded) << name;
        Opened reopened = OpenAndRead(again);
        ASSERT_TRUE(reopened.root) << name;
        EXPECT_FALSE(vestrel::sevenzip::HasWrittenHeader()) << name;
        // `reopened` was built from the kept header. Opening the file once more has to decode it,
        // so this compares the trees from both sources.
        EXPECT_EQ(AllPaths(reopened.root), AllPaths(OpenAndRead(again).root)) << name;
    }
}

// A file whose compressed header changed since it was written is decoded from the file: the
// kept header is not taken for bytes it was not made from.
TEST(SevenZipUpdate, AChangedPackedHeaderIsDecodedFromTheFile)
{
    Source s;
    const QString src = s.Make({"-ms=on"});
    Opened o = OpenAndRead(src);
    ASSERT_TRUE(o.root);
    const QString out = s.f.Path("changed.7z");
    ASSERT_EQ(DeleteInto(o, out, "two.bin"), UpdateResult::Succeeded);
    // Without a kept header the rest of the test would prove nothing, as the file would be decoded
    // in any case.
    ASSERT_TRUE(vestrel::sevenzip::HasWrittenHeader());
    // The last byte of the compressed header lies right before the header that describes it.
    QByteArray bytes = ReadFile(out);
    const auto* start = reinterpret_cast<const uint8_t*>(bytes.constData());
    uint64_t next = 0;
    // Reads the 8-byte little-endian offset at position 12, highest byte first. It counts from the
    // end of the 32-byte start header. Bytes 10 01 followed by zeros give 0x0110 = 272, so the
    // next header begins at 304 and the byte changed below is at 303.
    for (int i = 7; i >= 0; --i)
        next = next << 8 | start[12 + i];
    const qsizetype last = static_cast<qsizetype>(32 + next - 1);
    // XOR with a value other than zero is certain to change the byte, whatever it was.
    bytes[last] = static_cast<char>(bytes[last] ^ 0x5A);
    WriteFile(out, bytes);
    // The throw shows that the damaged bytes were really decoded; a reading that took the kept
    // header would have succeeded.
    EXPECT_THROW(ReadDb(out), vestrel::sevenzip::Error);
    EXPECT_TRUE(vestrel::sevenzip::HasWrittenHeader()) << "the kept header was taken for other bytes";
}

// Deleting one file of a two-file block forces that block to be rebuilt, while the other block
// must come through with its packed bytes unchanged.
TEST(SevenZipUpdate, ASolidBlockThatLosesAFileIsCompressedAgainAlone)
{
    Source s;
    const QString src = s.Make({"-ms=2f"}); // blocks of two files
    const auto before = PackedByFirstFile(src);
    ASSERT_EQ(before.size(), 2u);
    const auto folders = FolderOfFiles(src);
    QString untouched; // the first file of the block that keeps all its files
    // Blocks are found through the folder numbers because 7z chooses the order of files itself, so
    // which files share a block is not assumed. With two blocks, just one key of `before` lies
    // outside the block of one.txt.
    for (const auto& [name, bytes] : before)
        if (folders.at(name) != folders.at("one.txt"))
            untouched = name;
    ASSERT_FALSE(untouched.isEmpty());
    Opened o = OpenAndRead(src);
    ASSERT_TRUE(o.root);
    const QString out = s.f.Path("out.7z");
    ASSERT_EQ(Update(o, out, [&](vestrel::Archive& a, IRandomAccessStreamPtr st) {
                  return a.DeleteAsync({Find(o.root, "one.txt")}, std::make_shared<UpdateDelegate>(), st);
              }),
              UpdateResult::Succeeded);
    const auto test = Peer({"t", out});
    EXPECT_EQ(test.code, 0) << test.out.toStdString();
    const auto after = PackedByFirstFile(out);
    // The block of one.txt still holds its other file, so the count stays at two.
    EXPECT_EQ(after.size(), 2u);
    EXPECT_EQ(after.at(untouched), before.at(untouched)) << "the untouched block is copied";
    const auto x = Peer({"x", "-y", "-o" + s.f.Path("x"), out});
    ASSERT_EQ(x.code, 0);
    // One of these files shared the block with one.txt and was packed again, so correct contents
    // show that the rebuilt block decodes properly.
    EXPECT_EQ(ReadFile(s.f.Path("x/two.bin")), Noise(80000, 1));
    EXPECT_EQ(ReadFile(s.f.Path("x/four.txt")), QByteArray("fourth ").repeated(1000));
    EXPECT_FALSE(QFileInfo::exists(s.f.Path("x/one.txt")));
}

// Runs three deletions on the same open archive: one without the password, one with it, and one
// that removes a whole block and so has nothing to decode.
TEST(SevenZipUpdate, EncryptedSolidBlocksAskForThePasswordOnlyWhenTheyMustBeDecoded)
{
    Source s;
    // "-ppw" alone encrypts the data but leaves the names readable, so the archive can be opened
    // and listed below without a password.
    const QString src = s.Make({"-ppw", "-ms=2f"});
    Opened o = OpenAndRead(src);
    ASSERT_TRUE(o.root);
    // Without the password the block cannot be compressed again: a clear failure, no archive.
    auto refusing = std::make_shared<UpdateDelegate>();
    const QString failed = s.f.Path("failed.7z");
    EXPECT_THROW(Update(o, failed, [&](vestrel::Archive& a, IRandomAccessStreamPtr st) {
                     return a.DeleteAsync({Find(o.root, "one.txt")}, refusing, st);
                 }),
                 platform::PlatformError);
    // QFileInfo also gives 0 for a file that does not exist, so this accepts both an empty output
    // and none.
    EXPECT_EQ(QFileInfo(failed).size(), 0);
    // One request, left without a password, ends the update; it is not asked again.
    EXPECT_EQ(refusing->passwordRequests, 1);

    auto giving = std::make_shared<UpdateDelegate>();
    giving->password = "pw";
    const QString out = s.f.Path("out.7z");
    ASSERT_EQ(Update(o, out, [&](vestrel::Archive& a, IRandomAccessStreamPtr st) { return a.DeleteAsync({Find(o.root, "one.txt")}, giving, st); }),
              UpdateResult::Succeeded);
    EXPECT_EQ(Peer({"t", "-ppw", out}).code, 0);
    const auto l = Peer({"l", "-slt", "-ppw", out});
    // The listing has one such line per encrypted file, and three of the four files remain. A
    // count of 2 would mean that the rebuilt block had been written unencrypted.
    EXPECT_EQ(l.out.count("Encrypted = +"), 3) << "the compressed-again block stays encrypted: " << l.out.toStdString();

    // Deleting a whole block needs no password.
    QString mate;
    const auto folders = FolderOfFiles(src);
    // Finds the other file in the block of one.txt by folder number, as the pairing is up to 7z.
    for (const auto& [name, folder] : folders)
        if (name != "one.txt" && folder == folders.at("one.txt"))
            mate = name;
    ASSERT_FALSE(mate.isEmpty());
    // Has no password to give. The remaining block is copied in its encrypted form, so 7z still
    // needs the password to test the result.
    auto none = std::make_shared<UpdateDelegate>();
    const QString whole = s.f.Path("whole.7z");
    ASSERT_EQ(Update(o, whole, [&](vestrel::Archive& a, IRandomAccessStreamPtr st) {
                  return a.DeleteAsync({Find(o.root, "one.txt"), Find(o.root, mate)}, none, st);
              }),
              UpdateResult::Succeeded);
    EXPECT_EQ(none->passwordRequests, 0);
    EXPECT_EQ(Peer({"t", "-ppw", whole}).code, 0);
}

// Here the password is given once, when the archive is opened, and the update has to reuse it for
// both the added data and the new header.
TEST(SevenZipUpdate, EncryptedNamesStayEncryptedWithTheirPassword)
{
    Source s;
    const QString src = s.Make({"-ppw", "-mhe=on", "-ms=off"});
    auto archive = std::make_shared<vestrel::Archive>();
    auto handler = std::make_shared<TestOpenHandler>(src);
    // With "-mhe=on" the names themselves are encrypted, so the handler needs the password before
    // OpenAsync can read them.
    handler->openPassword = "pw";
    ASSERT_TRUE(Await(archive->OpenAsync(OpenRead(src), handler)));
    EXPECT_TRUE(archive->UpdateEnabled());
    // The option is taken over from the opened archive, not set by the test; the update is then
    // expected to keep it.
    EXPECT_TRUE(archive->Options()->EncryptHeader());
    Opened o{archive, Await(archive->ReadAsync()), handler};
    auto d = std::make_shared<UpdateDelegate>();
    const QString out = s.f.Path("out.7z");
    ASSERT_EQ(Update(o, out, [&](vestrel::Archive& a, IRandomAccessStreamPtr st) {
                  return a.AddAsync({std::make_shared<LocalFile>("new.txt", s.f.Path("src/new.txt"))}, d, st);
              }),
              UpdateResult::Succeeded);
    EXPECT_EQ(d->passwordRequests, 0) << "the password that opened the names is used";
    // Even listing must fail with a wrong password, which shows that the rewritten header is still
    // encrypted.
    EXPECT_NE(Peer({"l", "-pwrong", out}).code, 0);
    EXPECT_EQ(Peer({"t", "-ppw", out}).code, 0);
    const auto x = Peer({"x", "-y", "-ppw", "-o" + s.f.Path("x"), out});
    ASSERT_EQ(x.code, 0) << x.out.toStdString();
    EXPECT_EQ(ReadFile(s.f.Path("x/new.txt")), QByteArray("added later\n"));
    EXPECT_EQ(ReadFile(s.f.Path("x/two.bin")), Noise(80000, 1));
}

TEST(SevenZipUpdate, CancelWhileCompressingLeavesNothing)
{
    Content c;
    // Noise hardly compresses, and 3 MiB of it keeps the work going long enough for the delegate
    // to reach its cancel point. It is written after `files` was filled, so it is not part of that
    // map.
    WriteFile(c.f.Path("local/big.bin"), Noise(3 * 1024 * 1024, 5));
    const QString empty = c.f.Path("e.7z");
    {
        vestrel::Archive a;
        auto stream = vestrel::update::FileStream::Create(empty);
        ASSERT_TRUE(Await(a.CreateAsync(stream, std::make_shared<TestOpenHandler>(empty))));
    }
    Opened o = OpenAndRead(empty);
    auto d = std::make_shared<UpdateDelegate>();
    // Must be reached before the file is finished; with a much smaller input the update could
    // succeed and the expected exception would not come.
    d->cancelAfter = 3;
    const QString out = c.f.Path("out.7z");
    EXPECT_THROW(Update(o, out, [&](vestrel::Archive& a, IRandomAccessStreamPtr st) {
                     return a.AddAsync({std::make_shared<LocalFile>("big.bin", c.f.Path("local/big.bin"))}, d, st);
                 }),
                 platform::OperationCanceledException);
    EXPECT_EQ(d->doneCalls, 3) << "nothing is reported after the cancel";
    // As a missing file also has size 0, this holds whether the output was emptied or removed.
    EXPECT_EQ(QFileInfo(out).size(), 0);
}

} // namespace
