// The bytes of an entry come out as the archive holds them: sparse files with their holes,
// compressed ISO files decoded, WARC records cut at their length; data that fail to read never
// pass for a finished file; encrypted zip entries tell a wrong password from damaged data and
// from a method that cannot be decrypted.
#include "engine/Archive.h"
#include "engine/Errors.h"
#include "support/ReadTestTools.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace readtest;
using testsupport::Await;
using vestrel::ExtractionError;

namespace {

// Writes each file into a real file below `folder`, as the operations layer does.
class FileExtract : public RecordingExtract {
public:
    // Takes the folder by value and moves it into place. Nothing is created here: folders and
    // files appear as entries ask for their streams.
    explicit FileExtract(QString folder) : _folder(std::move(folder)) {}
    // The base class runs first, so the log and the other records stay the same as in a plain
    // RecordingExtract. After that the stream it put into `out` is replaced by one on a real file,
    // so a test has to read the result with ReadFile(Path(...)).
    DelegateResult GetOutputStreamForEntry(const Item& entry, const QString& relativePath, IRandomAccessStreamPtr& out) override
    {
        const DelegateResult r = RecordingExtract::GetOutputStreamForEntry(entry, relativePath, out);
        const QString path = _folder + QLatin1Char('/') + relativePath;
        // The relative path may hold folders ("dir/two.bin"), and opening a file for writing does
        // not create them.
        QDir().mkpath(QFileInfo(path).absolutePath());
        // WriteOnly creates the file or empties one left there before. The temporary QFile closes
        // it at the end of the statement, so the stream below opens a file that exists and has no
        // bytes.
        QFile(path).open(QIODevice::WriteOnly);
        out = platform::storage::FileRandomAccessStream::Open(path, FileAccessMode::ReadWrite);
        return r;
    }
    // Joins the path in the same way as GetOutputStreamForEntry does. The two must stay alike, or
    // the tests would look for results in another place.
    QString Path(const QString& relativePath) const { return _folder + QLatin1Char('/') + relativePath; }

private:
    QString _folder;
};

// Bytes the file system gave the file (less than its size when it has holes).
qint64 Allocated(const QString& path)
{
    // st_blocks counts units of 512 bytes whatever the block size of the file system is, hence the
    // fixed factor. A failed stat gives -1, which differs from 0, the answer for a file that is
    // one hole.
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? static_cast<qint64>(st.st_blocks) * 512 : -1;
}

// ---- sparse files in tar ----------------------------------------------------------------------

struct SparseCase {
    const char* name;
    // These come first on the command line, before "--sparse" and the file names, and pick the
    // format in which tar notes the holes.
    QStringList options; // GNU tar's
};

// Holds no state of its own: the test makes a new temporary folder for each format, so no archive
// is shared between them.
class SparseTest : public ::testing::TestWithParam<SparseCase> {};

// Makes sparse files, packs them with the given tar format and extracts them twice, to real files
// and to memory. The contents must be the same both ways; on disk the allocated size is looked at
// too.
TEST_P(SparseTest, DataLandAtTheirOffsetsAndHolesStayHoles)
{
    Folder f;
    // Data islands with holes between them and after them, and a file that is one hole.
    Python(QStringLiteral("import os\n"
                          "os.makedirs('src', exist_ok=True)\n"
                          "with open('src/islands.bin', 'wb') as o:\n"
                          "    o.seek(1 << 20); o.write(b'A' * 5000)\n"
                          "    o.seek(3 << 20); o.write(b'B' * 100)\n"
                          "    o.truncate(6 << 20)\n"
                          "with open('src/hole.bin', 'wb') as o:\n"
                          "    o.truncate(2 << 20)\n"),
           f.dir.path());
    // The expected bytes are built without tar: 1 MiB of zeros, 5000 A, zeros up to 3 MiB (2097152
    // - 5000 = 2092152), 100 B, and zeros up to 6 MiB (3145728 - 100 = 3145628). The sum is
    // 6291456, the size the script truncates to.
    const QByteArray islands = QByteArray(1 << 20, 0) + QByteArray(5000, 'A') + QByteArray((2 << 20) - 5000, 0) + QByteArray(100, 'B')
                               + QByteArray((3 << 20) - 100, 0);
    // A copy, since GetParam() returns a const reference and the arguments are appended to the
    // list.
    QStringList args = GetParam().options;
    args << "--sparse" << "-cf" << f.Path("s.tar") << "islands.bin" << "hole.bin";
    MustRun("tar", args, f.Path("src"));
    // The two files are 8 MiB long but hold 5100 bytes of data. If tar had written the holes out
    // as zeros, the checks below would pass without any sparse entry being read, so the test stops
    // here.
    ASSERT_LT(QFileInfo(f.Path("s.tar")).size(), 100000) << "the archive stores the data without the holes";

    Opened o = OpenAndRead(f.Path("s.tar"));
    ASSERT_TRUE(o.root);
    // The listed length is the full 6291456 bytes with the holes counted, not the few thousand the
    // archive stores.
    EXPECT_EQ(Find(o.root, "islands.bin")->Properties()->Length(), static_cast<uint64_t>(islands.size()));
    auto x = std::make_shared<FileExtract>(f.Path("out"));
    ASSERT_TRUE(Await(o.archive->ExtractAsync({o.root}, x))) << x->log.join('\n').toStdString();
    EXPECT_EQ(ReadFile(x->Path("islands.bin")), islands);
    EXPECT_EQ(ReadFile(x->Path("hole.bin")), QByteArray(2 << 20, 0));
    // The list collects every finish of that path, so this means finished once and as a success. A
    // second call would show up as a second element.
    EXPECT_EQ(x->finished["islands.bin"], QList<bool>{true});
    // The holes have to be counted alike in the total and in the progress, or the two would end
    // apart.
    EXPECT_EQ(x->done, x->total);
    EXPECT_FALSE(x->doneBeyondTotal);

    // Where the file system keeps holes, the extracted files have them too.
    if (Allocated(f.Path("src/hole.bin")) == 0) {
        // The source file tells whether this file system keeps holes; the output lies in the same
        // temporary folder. The bounds leave room for rounding to blocks: 5100 bytes of data may
        // take some blocks but far less than 1 MiB, and a file without data stays below 64 KiB.
        EXPECT_LT(Allocated(x->Path("islands.bin")), 1 << 20);
        EXPECT_LT(Allocated(x->Path("hole.bin")), 64 * 1024);
    }

    // Into a stream in memory the holes read as zeros.
    auto m = std::make_shared<RecordingExtract>();
    // Single entries are selected here instead of the root, and in the opposite order to the one
    // given to tar. The trailing hole of islands.bin has no data after it, so the stream must
    // still be brought to its full length.
    ASSERT_TRUE(Await(o.archive->ExtractAsync({Find(o.root, "hole.bin"), Find(o.root, "islands.bin")}, m)));
    EXPECT_EQ(m->Content("islands.bin"), islands);
    EXPECT_EQ(m->Content("hole.bin"), QByteArray(2 << 20, 0));
}

// The holes are described in different places in these formats, so each takes its own path through
// the reader. The lambda makes the case name the test's suffix, which googletest allows only with
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(GnuTar, SparseTest,
                         ::testing::Values(SparseCase{"OldGnu", {"--format=oldgnu"}}, SparseCase{"Gnu", {"--format=gnu"}},
                                           SparseCase{"Pax00", {"--format=posix", "--sparse-version=0.0"}},
                                           SparseCase{"Pax01", {"--format=posix", "--sparse-version=0.1"}},
                                           SparseCase{"Pax10", {"--format=posix", "--sparse-version=1.0"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- WARC records ----------------------------------------------------------------------------

// A WARC file of "resource" records with these bodies (bytes of each record's block).
QByteArray Warc(const std::vector<std::pair<QByteArray, QByteArray>>& records)
{
    // Content-Length counts the body alone. The two line ends after the body close the record and
    // must not show up in extracted data. The record id is just a hash of the URI in hex, which is
    // enough to tell these records apart.
    QByteArray out;
    for (const auto& [uri, body] : records) {
        out += "WARC/1.0\r\nWARC-Type: resource\r\nWARC-Target-URI: " + uri
               + "\r\nWARC-Date: 2024-05-01T10:00:00Z\r\nWARC-Record-ID: <urn:uuid:" + QByteArray::number(qHash(uri), 16)
               + ">\r\nContent-Type: application/octet-stream\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n"
               + body + "\r\n\r\n";
    }
    return out;
}

// The first body ends with a line break of its own, which must stay, while the separator behind it
// must go. The second is binary noise, so a reader that looked for an end mark instead of counting
// bytes could stop in the wrong place.
TEST(Warc, RecordsEndWhereTheirLengthSays)
{
    Folder f;
    const QByteArray one = "the first record\n";
    const QByteArray two = Noise(150000, 3);
    WriteFile(f.Path("w.warc"), Warc({{"file:///one.txt", one}, {"file:///dir/two.bin", two}}));
    Opened o = OpenAndRead(f.Path("w.warc"));
    ASSERT_TRUE(o.root);
    auto x = std::make_shared<RecordingExtract>();
    ASSERT_TRUE(Await(o.archive->ExtractAsync({o.root}, x))) << x->log.join('\n').toStdString();
    EXPECT_EQ(x->Content("one.txt"), one);
    EXPECT_EQ(x->Content("dir/two.bin"), two);
    EXPECT_EQ(x->done, x->total);
}

// ---- data that fail to read --------------------------------------------------------------------

struct DamageCase {
    // Becomes the suffix of the test's name.
    const char* name;
    // The file name in the test folder under which `make` leaves the archive and from which the
    // test opens it; the two must agree.
    const char* archive;
    // Makes the archive in the folder from src/good.txt and src/bad.bin, and damages bad.bin's data.
    std::function<void(const Folder&)> make;
    // Damages the archive once its entries were read (the file changed on disk since).
    std::function<void(const Folder&)> afterReading = {};
};

// The cases differ in the archive and in the moment of the damage; what is expected of the
// extraction is the same for them.
class DamageTest : public ::testing::TestWithParam<DamageCase> {};

// The listing has to succeed in spite of the damage, because the damage lies in the data.
// Extraction may then end in two ways, with false or with a DamagedArchive exception; in both the
// delegate must have been told of one error and one failed finish for bad.bin.
TEST_P(DamageTest, AFileWhoseDataFailIsReportedAndNeverFinishedAsDone)
{
    Folder f;
    WriteFile(f.Path("src/good.txt"), "good\n");
    WriteFile(f.Path("src/bad.bin"), Noise(200000, 8));
    GetParam().make(f);
    // An ASSERT that fails inside `make` or in a helper it calls returns from that function only,
    // so the test has to look for it and stop by itself.
    if (HasFatalFailure())
        return;
    Opened o = OpenAndRead(f.Path(QString::fromLatin1(GetParam().archive)));
    ASSERT_TRUE(o.root);
    // An empty std::function is false here; calling it would throw std::bad_function_call. Cases
    // that damage the archive before it is opened leave this member empty.
    if (GetParam().afterReading)
        GetParam().afterReading(f);
    auto x = std::make_shared<RecordingExtract>();
    bool ok = true;
    try {
        ok = Await(o.archive->ExtractAsync({o.root}, x));
    } catch (const platform::PlatformError& e) {
        // A thrown error counts as a reported failure only with this code. Exceptions of other
        // types are not caught and fail the test.
        EXPECT_EQ(e.Code(), vestrel::errors::DamagedArchive) << e.what();
        ok = false;
    }
    EXPECT_FALSE(ok) << "a damaged entry passed for a success";
    EXPECT_EQ(x->finished["bad.bin"], QList<bool>{false}) << x->log.join('\n').toStdString();
    // Exactly one report, also when the operation ended with an exception: the entry must be
    // neither silent nor told twice.
    ASSERT_EQ(x->errors.size(), 1);
    EXPECT_EQ(x->errors.front().first, "bad.bin");
    // Nothing is encrypted in these archives, so bad data must not lead to a question for a
    // password.
    EXPECT_NE(x->errors.front().second, ExtractionError::ExtractionErrorWrongPassword);
    // The damage is limited to bad.bin; the good file has to be finished once and as done.
    EXPECT_EQ(x->finished["good.txt"], QList<bool>{true});
}

// Flips ten bytes of `needle`'s copy inside the file at `path`, `at` bytes into it.
void Spoil(const QString& path, const QByteArray& needle, int at)
{
    // Returns nothing because ASSERT_GE needs a void function. Inverting all bits changes a byte
    // whatever its value, so ten bytes surely differ afterwards. The caller must keep at + 10
    // within the data: with at = 150000 the bytes 150000 to 150009 of 200000 change.
    QByteArray bytes = ReadFile(path);
    const qsizetype found = bytes.indexOf(needle);
    // indexOf gives -1 when the data were compressed or encrypted, and writing at that offset
    // would hit the wrong bytes.
    ASSERT_GE(found, 0) << "the data are not stored as they are";
    for (int i = 0; i < 10; ++i)
        bytes[found + at + i] = static_cast<char>(~bytes[found + at + i]);
    WriteFile(path, bytes);
}

// The first two cases damage the archive before it is opened, the last two cut it after the tree
// was read, when the known lengths no longer fit the file. The WARC loses 50000 bytes: 4 of the
// closing line ends and 49996 of the body, which leaves 150004 of the promised 200000.
INSTANTIATE_TEST_SUITE_P(
    Formats, DamageTest,
    ::testing::Values(
        // The library warns (a CRC that does not match) on the last block.
        DamageCase{"SevenZipCrc", "d.7z",
                   [](const Folder& f) {
                       // -mx=0 stores the data uncompressed, which Spoil needs to find them by
                       // their first bytes.
                       MustRun("7z", {"a", "-bd", "-mx=0", f.Path("d.7z"), "good.txt", "bad.bin"}, f.Path("src"));
                       // Size and seed must be those the test used for bad.bin. The first 64 bytes
                       // are enough to find the place.
                       Spoil(f.Path("d.7z"), Noise(200000, 8).left(64), 150000);
                   }},
        // The stored size does not match the data: the library warns at their end.
        DamageCase{"ZipWrongSize", "w.zip",
                   [](const Folder& f) {
                       // The uncompressed size is set to 250000 for 200000 real bytes, in the
                       // local header (name at 30, size at 22) and in the central directory (name
                       // at 46, size at 24), so the two agree with each other. The compressed size
                       // is left alone. Checking the name spares good.txt.
                       Python(QStringLiteral("import zipfile, struct\n"
                                             "z = zipfile.ZipFile('w.zip', 'w')\n"
                                             "z.write('src/good.txt', 'good.txt')\n"
                                             "z.write('src/bad.bin', 'bad.bin')\n"
                                             "z.close()\n"
                                             "b = bytearray(open('w.zip', 'rb').read())\n"
                                             "for sig, name_at, size_at in ((b'PK\\3\\4', 30, 22), (b'PK\\1\\2', 46, 24)):\n"
                                             "    i = b.find(sig)\n"
                                             "    while i >= 0:\n"
                                             "        if b[i + name_at:i + name_at + 7] == b'bad.bin':\n"
                                             "            struct.pack_into('<I', b, i + size_at, 250000)\n"
                                             "        i = b.find(sig, i + 4)\n"
                                             "open('w.zip', 'wb').write(b)\n"),
                              f.dir.path());
                   }},
        // The record ends early and the library says nothing: only its length tells.
        DamageCase{"ShrunkWarc", "t.warc",
                   [](const Folder& f) { WriteFile(f.Path("t.warc"), Warc({{"file:///good.txt", "good\n"}, {"file:///bad.bin", Noise(200000, 8)}})); },
                   [](const Folder& f) { QFile(f.Path("t.warc")).resize(QFileInfo(f.Path("t.warc")).size() - 50000); }},
        DamageCase{"ShrunkCpio", "t.cpio",
                   [](const Folder& f) { MustRun("bsdtar", {"--format", "newc", "-cf", f.Path("t.cpio"), "good.txt", "bad.bin"}, f.Path("src")); },
                   [](const Folder& f) { QFile(f.Path("t.cpio")).resize(QFileInfo(f.Path("t.cpio")).size() - 80000); }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- encrypted zip entries ---------------------------------------------------------------------

struct EncryptedCase {
    const char* name;
    // The first element is the program; the test takes it off and passes the rest as arguments. It
    // runs in "src", so "e.zip" lands there.
    QStringList tool; // program and arguments that make "e.zip" of "bad.bin" with the password "right"
};

class DamagedEncryptedTest : public ::testing::TestWithParam<EncryptedCase> {};

// Spoils the data but not the password check, then extracts with the right password and with a
// wrong one. The two failures must come out as different errors, since a user can mend only the
// second by typing again.
TEST_P(DamagedEncryptedTest, DataThatFailAfterTheRightPasswordAreDamagedNotAWrongPassword)
{
    Folder f;
    WriteFile(f.Path("src/bad.bin"), Noise(200000, 12));
    // A copy, because takeFirst below removes the program name from the list.
    QStringList args = GetParam().tool;
    const QString program = args.takeFirst();
    MustRun(program, args, f.Path("src"));
    // Bytes in the middle of the data are spoilt; the encryption header and the password verifier
    // at the start of the data stay intact, so the right password passes its check.
    QByteArray bytes = ReadFile(f.Path("src/e.zip"));
    // Noise does not compress, so the file is a little over 200000 bytes in all four cases. Its
    // middle lies deep in the only entry's data, far from the headers at the start and the
    // directory at the end.
    for (qsizetype i = bytes.size() / 2; i < bytes.size() / 2 + 10; ++i)
        bytes[i] = static_cast<char>(~bytes[i]);
    // Written beside the "src" folder; the archive as the tool made it stays in "src/e.zip".
    WriteFile(f.Path("e.zip"), bytes);

    Opened o = OpenAndRead(f.Path("e.zip"));
    ASSERT_TRUE(o.root);
    auto x = std::make_shared<RecordingExtract>();
    x->passwords = {"right"};
    EXPECT_FALSE(Await(o.archive->ExtractAsync({o.root}, x)));
    ASSERT_EQ(x->errors.size(), 1) << x->log.join('\n').toStdString();
    // Which of the two comes depends on where the damage is noticed: stored bytes can only fail a
    // check at their end, deflated ones may already stop the decoder.
    EXPECT_TRUE(x->errors.front().second == ExtractionError::ExtractionErrorCRCCheckFailed
                || x->errors.front().second == ExtractionError::ExtractionErrorWrongData)
        << static_cast<int>(x->errors.front().second);
    // The password was accepted, so asking again could not help. One question in the log proves
    // that the failure was not treated as a wrong password.
    EXPECT_EQ(x->log.count("password bad.bin"), 1) << "the password is not asked again";
    EXPECT_EQ(x->finished["bad.bin"], QList<bool>{false});

    // A wrong password is still told as one.
    auto y = std::make_shared<RecordingExtract>();
    // The check in a ZipCrypto header is a single byte, which about one wrong password in 256
    // passes; the failure would then look like damaged data. The password is therefore chosen for
    // this very archive.
    y->passwords = {WrongZipCryptoPassword(f.Path("e.zip"), "bad.bin")};
    // The same open archive is used again. If "right" were remembered from the first run, the
    // error would be the one for damaged data.
    EXPECT_FALSE(Await(o.archive->ExtractAsync({o.root}, y)));
    ASSERT_EQ(y->errors.size(), 1);
    EXPECT_EQ(y->errors.front().second, ExtractionError::ExtractionErrorWrongPassword);
}

// Both encryptions are tried with stored and with deflated data, because decryption feeds a
// different next step in each.
INSTANTIATE_TEST_SUITE_P(
    Zip, DamagedEncryptedTest,
    ::testing::Values(EncryptedCase{"ZipCryptoStored", {"zip", "-q", "-0", "-P", "right", "e.zip", "bad.bin"}},
                      EncryptedCase{"ZipCryptoDeflated", {"zip", "-q", "-P", "right", "e.zip", "bad.bin"}},
                      EncryptedCase{"AesStored", {"7z", "a", "-bd", "-tzip", "-mx=0", "-pright", "-mem=AES256", "e.zip", "bad.bin"}},
                      EncryptedCase{"AesDeflated", {"7z", "a", "-bd", "-tzip", "-mm=Deflate", "-pright", "-mem=AES256", "e.zip", "bad.bin"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct UndecryptableCase {
    const char* name;
    // Looked for in the message without regard to case, so "bzip2" also matches another spelling
    // of the same word.
    const char* says; // a word of the message
    QStringList tool; // makes "e.zip" of "s.txt" with the password "right"
    // Put into the script at the outermost level, so its first line must not be indented. It
    // changes `b` in place and the script writes it back.
    const char* patch = ""; // Python run on the bytes `b` of e.zip afterwards
};

class UndecryptableTest : public ::testing::TestWithParam<UndecryptableCase> {};

// Builds an archive with one entry that cannot be decrypted and one plain entry. Extracting
// everything must be refused at the start, while the plain entry chosen alone still comes out.
TEST_P(UndecryptableTest, IsRefusedAsNotSupportedBeforeAnyPasswordOrFile)
{
    Folder f;
    // Repeated text shrinks well (14 * 3000 = 42000 bytes), so the tool really uses the method
    // asked for. Data that do not shrink may be stored instead.
    WriteFile(f.Path("src/s.txt"), QByteArray("a secret line\n").repeated(3000));
    WriteFile(f.Path("src/plain.txt"), "plain\n");
    QStringList args = GetParam().tool;
    const QString program = args.takeFirst();
    MustRun(program, args, f.Path("src"));
    // Adds the plain entry to the existing archive before any patching, so the tool still sees
    // headers it knows.
    MustRun("zip", {"-q", "e.zip", "plain.txt"}, f.Path("src"));
    if (*GetParam().patch) {
        Python(QStringLiteral("import struct\n"
                              "b = bytearray(open('e.zip', 'rb').read())\n"
                              "%1\n"
                              "open('e.zip', 'wb').write(b)\n")
                   .arg(QString::fromLatin1(GetParam().patch)),
               f.Path("src"));
    }
    Opened o = OpenAndRead(f.Path("src/e.zip"));
    ASSERT_TRUE(o.root);
    auto s = Find(o.root, "s.txt");
    ASSERT_TRUE(s && s->Properties());
    EXPECT_TRUE(s->Properties()->IsEncrypted());

    auto x = std::make_shared<RecordingExtract>();
    x->passwords = {"right"};
    try {
        Await(o.archive->ExtractAsync({o.root}, x));
        // ADD_FAILURE instead of FAIL, which would return at once: the checks below still run and
        // show what was written or asked. A plain false is a failure of the test too, since the
        // refusal has to be an exception with a reason.
        ADD_FAILURE() << "the extraction passed for a success: " << x->log.join('\n').toStdString();
    } catch (const platform::PlatformError& e) {
        EXPECT_EQ(e.Code(), vestrel::errors::UnsupportedContent) << e.what();
        EXPECT_TRUE(e.Message().contains("s.txt")) << e.what();
        EXPECT_TRUE(e.Message().contains(QLatin1String(GetParam().says), Qt::CaseInsensitive)) << e.what();
    }
    EXPECT_FALSE(x->log.contains("password s.txt")) << "no password is asked for data that cannot be decrypted";
    // Not even plain.txt got a stream, though it could be read: the refusal comes before the first
    // entry is written.
    EXPECT_TRUE(x->streams.empty()) << "nothing was written";
    EXPECT_TRUE(x->errors.isEmpty());

    // The other entries can still be extracted on their own.
    auto y = std::make_shared<RecordingExtract>();
    EXPECT_TRUE(Await(o.archive->ExtractAsync({Find(o.root, "plain.txt")}, y)));
    EXPECT_EQ(y->Content("plain.txt"), "plain\n");
}

// Sets the actual method in every AES extra field (id 0x9901; the method is its last two bytes).
#define AES_METHOD_PATCH(method)                                                                     \
    "i = b.find(b'\\x01\\x99\\x07\\x00')\n"                                                          \
    "while i >= 0:\n"                                                                                \
    "    struct.pack_into('<H', b, i + 9, " #method ")\n"                                            \
    "    i = b.find(b'\\x01\\x99\\x07\\x00', i + 4)\n"

// Patched cases are made with Deflate and then relabelled; the data never reach a decoder, so only
// the declared method matters. The AES field is 4 + 7 = 11 bytes long, so its last two bytes start
// at offset 9. The strong-encryption patch changes only headers whose bit 0 is set, which leaves
// plain.txt as it was.
INSTANTIATE_TEST_SUITE_P(
    Zip, UndecryptableTest,
    ::testing::Values(
        UndecryptableCase{"AesBzip2", "bzip2", {"7z", "a", "-bd", "-tzip", "-mm=BZip2", "-pright", "-mem=AES256", "e.zip", "s.txt"}},
        UndecryptableCase{"AesLzma", "LZMA", {"7z", "a", "-bd", "-tzip", "-mm=LZMA", "-pright", "-mem=AES256", "e.zip", "s.txt"}},
        UndecryptableCase{"AesPpmd", "PPMd", {"7z", "a", "-bd", "-tzip", "-mm=PPMd", "-pright", "-mem=AES256", "e.zip", "s.txt"}},
        UndecryptableCase{"AesXz", "XZ", {"7z", "a", "-bd", "-tzip", "-mm=Deflate", "-pright", "-mem=AES256", "e.zip", "s.txt"},
                          AES_METHOD_PATCH(95)},
        UndecryptableCase{"AesZstandard", "Zstandard", {"7z", "a", "-bd", "-tzip", "-mm=Deflate", "-pright", "-mem=AES256", "e.zip", "s.txt"},
                          AES_METHOD_PATCH(93)},
        UndecryptableCase{"ZipCryptoBzip2", "bzip2", {"7z", "a", "-bd", "-tzip", "-mm=BZip2", "-pright", "e.zip", "s.txt"}},
        // The strong-encryption flag (bit 6) in both headers of a ZipCrypto entry.
        UndecryptableCase{"StrongEncryption", "strong", {"zip", "-q", "-P", "right", "e.zip", "s.txt"},
                          "for sig, at in ((b'PK\\x03\\x04', 6), (b'PK\\x01\\x02', 8)):\n"
                          "    i = b.find(sig)\n"
                          "    while i >= 0:\n"
                          "        if b[i + at] & 1:\n"
                          "            b[i + at] |= 0x40\n"
                          "        i = b.find(sig, i + 4)\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- ISO images with compressed files -------------------------------------------------------

struct IsoCase {
    const char* name;
    // Placed at the front of the command line; an empty list leaves xorriso's defaults.
    QStringList zisofs; // xorriso's -zisofs settings
};

class CompressedIsoTest : public ::testing::TestWithParam<IsoCase> {};

// The image must look as if it held the plain files: names, lengths, total and contents are
// compared with the sources, while the size of the image shows that they are stored compressed.
TEST_P(CompressedIsoTest, ZisofsFilesComeOutDecoded)
{
    Folder f;
    const QByteArray text = QByteArray("a line that compresses well\n").repeated(20000);
    // Zeros run from byte 1000 to 401000. Even with blocks of 128 KiB two whole blocks (131072 to
    // 393216) hold nothing but zeros, and blocks with data stand on both sides.
    const QByteArray gap = QByteArray(1000, 'x') + QByteArray(400000, 0) + QByteArray(1000, 'y');
    const QByteArray noise = Noise(70000, 5);
    WriteFile(f.Path("src/text.txt"), text);
    WriteFile(f.Path("src/gap.bin"), gap);
    WriteFile(f.Path("src/dir/noise.bin"), noise);
    WriteFile(f.Path("src/tiny.txt"), "tiny");
    QStringList args = GetParam().zisofs;
    // xorriso works through its commands in order, so the block and version settings have to come
    // before the filter that uses them. The "--" ends the list of paths.
    args << "-outdev" << f.Path("z.iso") << "-map" << f.Path("src") << "/" << "-set_filter_r" << "--zisofs" << "/" << "--";
    MustRun("xorriso", args, f.dir.path());
    // The four files add up to 1032004 bytes. An image smaller than the 560000 bytes of text.txt
    // alone cannot hold them uncompressed.
    ASSERT_LT(QFileInfo(f.Path("z.iso")).size(), text.size()) << "the image holds the files compressed";

    Opened o = OpenAndRead(f.Path("z.iso"));
    ASSERT_TRUE(o.root);
    EXPECT_EQ(Find(o.root, "text.txt")->Properties()->Length(), static_cast<uint64_t>(text.size()));
    EXPECT_EQ(Find(o.root, "gap.bin")->Properties()->Length(), static_cast<uint64_t>(gap.size()));
    // The 4 is the length of "tiny". The total counts decoded sizes, as the progress does further
    // down.
    EXPECT_EQ(o.archive->TotalUnpackedSize(), static_cast<uint64_t>(text.size() + gap.size() + noise.size() + 4));
    auto x = std::make_shared<RecordingExtract>();
    EXPECT_TRUE(Await(o.archive->ExtractAsync({o.root}, x))) << x->log.join('\n').toStdString();
    EXPECT_EQ(x->Content("text.txt"), text);
    EXPECT_EQ(x->Content("gap.bin"), gap);
    EXPECT_EQ(x->Content("dir/noise.bin"), noise);
    EXPECT_EQ(x->Content("tiny.txt"), "tiny");
    EXPECT_EQ(x->done, x->total);
    EXPECT_FALSE(x->doneBeyondTotal);

    // One file alone, and into a real file, where the zero blocks stay holes.
    auto y = std::make_shared<FileExtract>(f.Path("out"));
    EXPECT_TRUE(Await(o.archive->ExtractAsync({Find(o.root, "gap.bin")}, y))) << y->log.join('\n').toStdString();
    EXPECT_EQ(ReadFile(y->Path("gap.bin")), gap);
}

// The format version, the block size and the way the entry is marked in the image vary; the last
// two cases differ only in susp_z2.
INSTANTIATE_TEST_SUITE_P(Xorriso, CompressedIsoTest,
                         ::testing::Values(IsoCase{"Version1", {}},
                                           IsoCase{"Version1LargeBlocks", {"-zisofs", "block_size=128k"}},
                                           IsoCase{"Version2", {"-zisofs", "version_2=on:susp_z2=on"}},
                                           IsoCase{"Version2UnderZf", {"-zisofs", "version_2=on:susp_z2=off"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// When decoding fails, the compressed bytes must not be handed out as the file's content: the
// entry has to end as wrong data and be finished as failed.
TEST(CompressedIso, ADamagedCompressedFileIsReportedNotWrittenAsItIs)
{
    Folder f;
    const QByteArray text = QByteArray("a line that compresses well\n").repeated(20000);
    WriteFile(f.Path("src/text.txt"), text);
    MustRun("xorriso", {"-zisofs", "version_2=on:susp_z2=on", "-outdev", f.Path("z.iso"), "-map", f.Path("src"), "/", "-set_filter_r",
                        "--zisofs", "/", "--"},
            f.dir.path());
    // Spoil the first compressed block, after the header and the block pointers.
    QByteArray bytes = ReadFile(f.Path("z.iso"));
    const qsizetype at = bytes.indexOf(QByteArray::fromHex("EF2255A1BC1B95A0"));
    // -1 would mean that the file was not compressed in this format, and the offsets below would
    // then hit other parts of the image.
    ASSERT_GT(at, 0);
    for (qsizetype i = at + 100; i < at + 110; ++i)
        bytes[i] = static_cast<char>(~bytes[i]);
    WriteFile(f.Path("z.iso"), bytes);
    Opened o = OpenAndRead(f.Path("z.iso"));
    ASSERT_TRUE(o.root);
    auto x = std::make_shared<RecordingExtract>();
    EXPECT_FALSE(Await(o.archive->ExtractAsync({o.root}, x)));
    ASSERT_EQ(x->errors.size(), 1);
    EXPECT_EQ(x->errors.front().second, ExtractionError::ExtractionErrorWrongData);
    EXPECT_EQ(x->finished["text.txt"], QList<bool>{false});
}

} // namespace
