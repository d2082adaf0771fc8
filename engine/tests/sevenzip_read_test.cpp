// 7z archives written by the system's 7z command, read and extracted by our own container code:
// methods, solid and not, encrypted data and names, empty files and folders, Unicode names;
// wrong passwords, cut, flipped and hostile archives.
#include "engine/Archive.h"
#include "engine/Errors.h"
#include "engine/sevenzip/SevenZipArchive.h"
#include "support/ReadTestTools.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <zlib.h>

using namespace readtest;
using testsupport::Await;
using vestrel::ExtractionError;

namespace {

// The sample every case packs: text, noise, an empty file, an empty folder, a nested folder,
// a Unicode name.
struct Sample {
    // Has to stay declared before `files`: members are initialised in this order, and the
    // initialiser of `files` already asks `f` for a path.
    Folder f;
    std::map<QString, QByteArray> files; // relative path ('/') → content

    // The map knows only files, so the empty folder is made separately here and is named by hand
    // in Tree() and ExpectContent().
    Sample() : files(SampleFiles(f.Path("src"))) { QDir().mkpath(f.Path("src/emptydir")); }
    // Five files and three folders, in the engine's notation: backslashes, and one at the end of a
    // folder. The order means nothing; callers sort both sides.
    QStringList Tree() const
    {
        return {"a.txt", "dir\\", "dir\\noise.bin", "dir\\sub\\", "dir\\sub\\small.txt", UnicodeName, "empty.txt", "emptydir\\"};
    }
    // Packs from inside src, so the entry names are relative, and answers the archive's full path.
    // The command adds to an archive that already exists, so a second call on one Sample needs
    // another name.
    QString Make(const QStringList& options, const QString& name = QStringLiteral("t.7z"))
    {
        QStringList args{"a", "-bd", f.Path(name)};
        args += options;
        args += QStringList{"a.txt", "dir", "empty.txt", "emptydir", UnicodeName};
        MustRun("7z", args, f.Path("src"));
        return f.Path(name);
    }
};

QStringList Sorted(QStringList l)
{
    l.sort();
    return l;
}

// The overall answer is dropped, because callers judge by what the handler recorded. An empty
// password is not queued, which lets a caller show that none was needed.
std::shared_ptr<RecordingExtract> ExtractAll(const Opened& o, const QString& password = {})
{
    auto x = std::make_shared<RecordingExtract>();
    if (!password.isEmpty())
        x->passwords.push_back(password);
    Await(o.archive->ExtractAsync({o.root}, x));
    return x;
}

// Requires for each file the right bytes and a single successful finish, and that the empty folder
// was announced.
void ExpectContent(const Sample& s, const RecordingExtract& x)
{
    for (const auto& [name, data] : s.files) {
        EXPECT_EQ(x.Content(name), data) << name.toStdString();
        // at() stands behind count() because the map is const and at() throws on a missing key. A
        // file that was never finished gives an empty list, which does not equal {true}.
        EXPECT_EQ(x.finished.count(name) ? x.finished.at(name) : QList<bool>{}, QList<bool>{true}) << name.toStdString();
    }
    EXPECT_TRUE(x.folders.contains("emptydir"));
    EXPECT_TRUE(x.errors.isEmpty());
}

struct PeerCase {
    const char* name;
    QStringList options;
};

class PeerArchive : public ::testing::TestWithParam<PeerCase> {};

// The same sample has to come out identical whatever method, filter, block layout or header form
// the 7z command used.
TEST_P(PeerArchive, ListsAndExtractsByteForByte)
{
    Sample s;
    const QString path = s.Make(GetParam().options);
    Opened o = OpenAndRead(path);
    ASSERT_TRUE(o.root);
    EXPECT_EQ(o.handler->passwordRequests, 0);
    EXPECT_EQ(Sorted(AllPaths(o.root)), Sorted(s.Tree()));
    EXPECT_FALSE(o.archive->HeadersEncrypted());
    auto a = Find(o.root, "a.txt");
    ASSERT_TRUE(a && a->Properties());
    EXPECT_EQ(a->Properties()->Length(), static_cast<uint64_t>(s.files["a.txt"].size()));
    EXPECT_TRUE(a->Properties()->DateModified().isValid());
    // Less than two seconds apart, in either direction, to allow for time stamps being stored and
    // rounded differently.
    EXPECT_LT(std::abs(a->Properties()->DateModified().secsTo(QFileInfo(s.f.Path("src/a.txt")).lastModified())), 2);
    // 0400 is the owner's read bit, which a file that was just written and packed has.
    EXPECT_NE(a->Properties()->Permissions() & 0400u, 0u) << "the Unix mode is read from the attributes";
    EXPECT_FALSE(a->Properties()->IsEncrypted());
    EXPECT_EQ(o.archive->TotalFilesCount(), 5u);
    ExpectContent(s, *ExtractAll(o));

    // One file of a solid block alone.
    auto x = std::make_shared<RecordingExtract>();
    // Files of a solid block share one packed stream, so the engine has to decode what lies ahead
    // of this file and hand over only the file itself. Alone, it is named without its folders.
    Await(o.archive->ExtractAsync({Find(o.root, "dir\\sub\\small.txt")}, x));
    EXPECT_EQ(x->Content("small.txt"), QByteArray("small"));
}

// The rows vary one thing at a time: block layout, method, filter chain, and a header that is
// stored plain. The case names become part of the test names and so hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(SevenZip, PeerArchive,
                         ::testing::Values(PeerCase{"Default", {}}, PeerCase{"NotSolid", {"-ms=off"}},
                                           PeerCase{"Lzma", {"-m0=lzma"}}, PeerCase{"Lzma2Fastest", {"-m0=lzma2", "-mx=1"}},
                                           PeerCase{"Ultra", {"-mx=9"}}, PeerCase{"Copy", {"-m0=copy"}},
                                           PeerCase{"Bzip2", {"-m0=bzip2"}}, PeerCase{"Deflate", {"-m0=deflate"}},
                                           PeerCase{"DeltaFilter", {"-m0=delta:4", "-m1=lzma2"}},
                                           PeerCase{"BcjFilter", {"-m0=bcj", "-m1=lzma"}},
                                           PeerCase{"PlainHeader", {"-mhc=off"}},
                                           PeerCase{"SolidBlocksOfTwoFiles", {"-ms=2f"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// `names` has to be true exactly when the options contain -mhe=on, since the test picks its
// expectations by it.
struct EncryptedCase {
    const char* name;
    QStringList options;
    bool names;
};

class EncryptedPeerArchive : public ::testing::TestWithParam<EncryptedCase> {};

// With encrypted names the password is needed to open; otherwise listing works without one and the
// password is asked for while extracting. The wrong password is therefore tried at a different
// stage in each case.
TEST_P(EncryptedPeerArchive, OpensWithThePasswordAndRefusesAWrongOne)
{
    Sample s;
    QStringList options = GetParam().options;
    // One argument including the space: the list goes to the program without a shell to split it,
    // so the password is "right pass".
    options << "-pright pass";
    const QString path = s.Make(options);
    const bool names = GetParam().names;

    // The right password.
    {
        auto archive = std::make_shared<vestrel::Archive>();
        auto handler = std::make_shared<TestOpenHandler>(path);
        handler->openPassword = "right pass";
        ASSERT_TRUE(Await(archive->OpenAsync(OpenRead(path), handler)));
        // With plain names the handler has a password ready but must not be asked for it.
        EXPECT_EQ(handler->passwordRequests, names ? 1 : 0);
        EXPECT_EQ(handler->ended, QList<bool>{true});
        EXPECT_EQ(archive->HeadersEncrypted(), names);
        EXPECT_TRUE(archive->SupportsPasswordKey());
        // Put together by hand, since this handler had to be given its password before the
        // opening.
        Opened o{archive, Await(archive->ReadAsync()), handler};
        EXPECT_EQ(Sorted(AllPaths(o.root)), Sorted(s.Tree()));
        auto a = Find(o.root, "a.txt");
        ASSERT_TRUE(a && a->Properties());
        EXPECT_TRUE(a->Properties()->IsEncrypted());
        // With encrypted names the password that opened the archive decrypts the data too.
        auto x = ExtractAll(o, names ? QString() : QStringLiteral("right pass"));
        ExpectContent(s, *x);
        // One request serves all the files; asking again for each entry would fail here.
        EXPECT_EQ(x->log.filter("password ").size(), names ? 0 : 1) << x->log.join("\n").toStdString();
    }
    if (names) {
        // A wrong password opens nothing and says so (not as a damaged file).
        auto archive = std::make_shared<vestrel::Archive>();
        auto handler = std::make_shared<TestOpenHandler>(path);
        handler->openPassword = "wrong";
        try {
            Await(archive->OpenAsync(OpenRead(path), handler));
            FAIL() << "a wrong password opened the archive";
        } catch (const platform::PlatformError& e) {
            EXPECT_EQ(e.Code(), vestrel::errors::WrongPassword) << e.what();
            EXPECT_TRUE(e.Message().contains("password")) << e.what();
        }
        // After the wrong answer the opening gives up and does not ask again.
        EXPECT_EQ(handler->passwordRequests, 1);
        EXPECT_EQ(handler->ended, QList<bool>{false});
        // Still known after the failed opening, so a caller can tell why a password was wanted.
        EXPECT_TRUE(archive->HeadersEncrypted());
    } else {
        // A wrong password fails each entry as a wrong password; a retry with the right one
        // rewrites the same stream.
        Opened o = OpenAndRead(path);
        ASSERT_TRUE(o.root);
        auto x = std::make_shared<RecordingExtract>();
        // The answers are used in turn: "wrong" fails the entry, the handler answers Retry, and
        // the second request gets "right pass".
        x->passwords = {"wrong", "right pass"};
        x->errorAnswers = {DelegateResult::DelegateResultRetry};
        Await(o.archive->ExtractAsync({Find(o.root, "dir\\noise.bin")}, x));
        ASSERT_EQ(x->errors.size(), 1);
        EXPECT_EQ(x->errors.front().second, ExtractionError::ExtractionErrorWrongPassword);
        // An exact match also shows that no bytes of the failed attempt are left in front of the
        // good ones.
        EXPECT_EQ(x->Content("noise.bin"), s.files["dir/noise.bin"]);
        // Only the final outcome is reported as a finish; the failed first attempt leaves no false
        // in the list.
        EXPECT_EQ(x->finished["noise.bin"], QList<bool>{true});

        // Without a retry the same error ends the entry: it is finished once with false, and the
        // whole extraction answers false.
        auto y = std::make_shared<RecordingExtract>();
        y->passwords = {"wrong"};
        EXPECT_FALSE(Await(o.archive->ExtractAsync({Find(o.root, "a.txt")}, y)));
        ASSERT_EQ(y->errors.size(), 1);
        EXPECT_EQ(y->errors.front().second, ExtractionError::ExtractionErrorWrongPassword);
        EXPECT_EQ(y->finished["a.txt"], QList<bool>{false});
    }
}

INSTANTIATE_TEST_SUITE_P(SevenZip, EncryptedPeerArchive,
                         ::testing::Values(EncryptedCase{"Data", {}, false}, EncryptedCase{"DataNotSolid", {"-ms=off"}, false},
                                           EncryptedCase{"Names", {"-mhe=on"}, true},
                                           EncryptedCase{"NamesNotSolidLzma", {"-mhe=on", "-ms=off", "-m0=lzma"}, true},
                                           EncryptedCase{"NamesCopy", {"-mhe=on", "-m0=copy"}, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SevenZipOpen, CancelAtThePasswordPromptCancelsTheOpen)
{
    Sample s;
    const QString path = s.Make({"-mhe=on", "-psecret"});
    // Behaves like the normal open handler except at the prompt, where it cancels instead of
    // giving a password.
    struct Cancelling : TestOpenHandler {
        using TestOpenHandler::TestOpenHandler;
        DelegateResult GetPassword(QString&) override { return DelegateResult::DelegateResultCancel; }
    };
    auto archive = std::make_shared<vestrel::Archive>();
    auto handler = std::make_shared<Cancelling>(path);
    // A cancelled prompt has its own exception, so a caller does not mistake it for a wrong
    // password. The handler still hears that the opening ended.
    EXPECT_THROW(Await(archive->OpenAsync(OpenRead(path), handler)), platform::OperationCanceledException);
    EXPECT_EQ(handler->ended, QList<bool>{false});
}

TEST(SevenZipLinks, ASymbolicLinkIsListedAsOneAndHandedOverWithItsTarget)
{
    Folder f;
    WriteFile(f.Path("src/target.txt"), "the target");
    // The target is relative, and that same text has to reach the handler unchanged.
    ASSERT_TRUE(QFile::link("target.txt", f.Path("src/link.txt")));
    // -snl stores the link as a link; without it the command would pack the content of the target
    // a second time.
    MustRun("7z", {"a", "-bd", "-snl", f.Path("l.7z"), "target.txt", "link.txt"}, f.Path("src"));
    Opened o = OpenAndRead(f.Path("l.7z"));
    ASSERT_TRUE(o.root);
    auto link = Find(o.root, "link.txt");
    ASSERT_TRUE(link && link->Properties());
    EXPECT_EQ(link->Properties()->Kind(), vestrel::EntryKind::SymbolicLink);
    // The target's text does not count as content, so the link has no length.
    EXPECT_EQ(link->Properties()->Length(), 0u);

    // An extraction handler that also takes special entries. The link reaches it through this
    // call, with its target, and not as a stream.
    struct Placing : RecordingExtract, vestrel::IExtractSpecialEntryDelegate {
        DelegateResult ExtractSpecialEntry(const vestrel::IArchiveItemPtr&, const QString& relativePath, vestrel::EntryKind kind,
                                           const QString& target) override
        {
            placed.append(relativePath + " " + QString::number(static_cast<int>(kind)) + " " + target);
            return DelegateResult::DelegateResultSuccess;
        }
        QStringList placed;
    };
    auto x = std::make_shared<Placing>();
    EXPECT_TRUE(Await(o.archive->ExtractAsync({o.root}, x)));
    // Exactly one call: the relative path, the entry kind as a number, and the target as it was
    // stored.
    EXPECT_EQ(x->placed, QStringList{"link.txt 2 target.txt"});
    EXPECT_EQ(x->Content("target.txt"), QByteArray("the target"));
    EXPECT_FALSE(x->streams.count("link.txt")) << "a link is never written as a file";
}

// ---- damaged and hostile archives --------------------------------------------------------------

uint32_t Crc(const QByteArray& b, qsizetype from, qsizetype count)
{
    // The range is not checked here; callers have to keep `from` + `count` inside the array.
    return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(b.constData() + from), static_cast<uInt>(count)));
}

// Overwrites four bytes in place, lowest first: 0x01020304 is stored as 04 03 02 01. The array has
// to reach at least to `at` + 4.
void PutLe32(QByteArray& b, qsizetype at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The CRCs of the start header and the next header made right again after a change.
void FixCrcs(QByteArray& b)
{
    // Reads the next header's offset (bytes 12 to 19) and size (20 to 27), both little-endian and
    // counted from the end of the 32-byte start header. They have to describe a range inside the
    // array, because they are used as they are.
    uint64_t offset = 0, size = 0;
    for (int i = 0; i < 8; ++i) {
        // The cast to uint8_t comes first: a signed char of 0x80 or more would be widened with
        // ones and spoil the higher bytes.
        offset |= uint64_t(uint8_t(b[12 + i])) << (8 * i);
        size |= uint64_t(uint8_t(b[20 + i])) << (8 * i);
    }
    // This has to be done first. The second CRC covers bytes 12 to 31, and the value written here
    // at 28 is among them.
    PutLe32(b, 28, Crc(b, static_cast<qsizetype>(32 + offset), static_cast<qsizetype>(size)));
    PutLe32(b, 8, Crc(b, 12, 20));
}

// Opens, reads and extracts everything; answers the error the engine raised (empty: none).
QString TryEverything(const QString& path, const QString& password = QStringLiteral("pw"))
{
    // Each way of failing gives a non-empty text, so an empty answer means that opening, reading
    // and extracting all succeeded. Only PlatformError is turned into text; another exception type
    // would fail the calling test.
    try {
        auto archive = std::make_shared<vestrel::Archive>();
        auto handler = std::make_shared<TestOpenHandler>(path);
        handler->openPassword = password;
        if (!Await(archive->OpenAsync(OpenRead(path), handler)))
            return QStringLiteral("not an archive");
        auto root = Await(archive->ReadAsync());
        auto x = std::make_shared<RecordingExtract>();
        x->passwords.push_back(password);
        if (!Await(archive->ExtractAsync({root}, x)))
            return QStringLiteral("entries failed");
        return {};
    } catch (const platform::PlatformError& e) {
        EXPECT_FALSE(e.Message().isEmpty());
        return e.Message().isEmpty() ? QStringLiteral("?") : e.Message();
    }
}

TEST(SevenZipDamage, CutArchivesFailClearly)
{
    // Three header forms: packed, encrypted and plain. The password in the second is the default
    // one of TryEverything(), so it is the cut that fails and not the password.
    for (const QStringList& options : {QStringList{}, QStringList{"-mhe=on", "-ppw"}, QStringList{"-mhc=off", "-ms=off"}}) {
        Sample s;
        const QString path = s.Make(options);
        const QByteArray whole = ReadFile(path);
        // Nothing at all, inside the start header, right after it, a little into what follows,
        // half way, and just short of the end. The next header lies at the end of the file, so
        // even one missing byte damages it.
        for (qsizetype cut : {qsizetype(0), qsizetype(10), qsizetype(32), qsizetype(100), whole.size() / 2, whole.size() - 40, whole.size() - 1}) {
            WriteFile(s.f.Path("cut.7z"), whole.left(cut));
            const QString error = TryEverything(s.f.Path("cut.7z"));
            EXPECT_FALSE(error.isEmpty()) << "cut at " << cut << " of " << whole.size() << " " << options.join(' ').toStdString();
        }
    }
}

TEST(SevenZipDamage, FlippedDataFailTheEntryWithItsCrc)
{
    Sample s;
    // Stored without compression and each file by itself, so the text can be found in the archive
    // and the damage stays within one file.
    const QString path = s.Make({"-m0=copy", "-ms=off"});
    QByteArray b = ReadFile(path);
    const qsizetype at = b.indexOf("line 100 of");
    ASSERT_GT(at, 0);
    // Turns the 'n' of "line" into 'N' (0x6E to 0x4E). The length stays the same and nothing has
    // to be decompressed, so only the CRC can tell.
    b[at + 2] = static_cast<char>(b[at + 2] ^ 0x20);
    WriteFile(path, b);
    Opened o = OpenAndRead(path);
    ASSERT_TRUE(o.root);
    auto x = std::make_shared<RecordingExtract>();
    EXPECT_FALSE(Await(o.archive->ExtractAsync({o.root}, x)));
    ASSERT_EQ(x->errors.size(), 1);
    EXPECT_EQ(x->errors.front().first, QString("a.txt"));
    EXPECT_EQ(x->errors.front().second, ExtractionError::ExtractionErrorCRCCheckFailed);
    EXPECT_EQ(x->finished["a.txt"], QList<bool>{false});
    EXPECT_EQ(x->Content("dir/noise.bin"), s.files["dir/noise.bin"]) << "the other entries are still extracted";

    // Flipped compressed data of a solid block.
    Sample t;
    const QString solid = t.Make({});
    QByteArray c = ReadFile(solid);
    // Lies behind the 32-byte start header, in the packed data. The header at the end is
    // untouched, so the archive still opens and lists, and the failure shows only while
    // extracting.
    c[200] = static_cast<char>(c[200] ^ 0x55);
    WriteFile(solid, c);
    EXPECT_EQ(TryEverything(solid), QString("entries failed"));
}

TEST(SevenZipDamage, FlippedHeaderBytesNeverCrash)
{
    // Every byte of a plain header changed (its CRCs made right again, so the parser sees it):
    // the engine answers with an error or a result, never a crash or a huge allocation.
    Sample s;
    // With -mhc=off the header lies in the file as the parser reads it, so each changed byte
    // reaches the parser directly and not through a decoder.
    const QString path = s.Make({"-mhc=off", "-ms=off", "-m0=copy"});
    const QByteArray whole = ReadFile(path);
    uint64_t offset = 0;
    for (int i = 0; i < 8; ++i)
        offset |= uint64_t(uint8_t(whole[12 + i])) << (8 * i);
    // Where the next header begins; the loop runs from here to the end of the file, and the start
    // header's offset and size stay as they were.
    const qsizetype start = static_cast<qsizetype>(32 + offset);
    ASSERT_LT(start, whole.size());
    for (qsizetype at = start; at < whole.size(); ++at) {
        // The extremes, the largest value without the top bit, and the smallest possible change.
        // Each try starts from a fresh copy, so only one byte differs at a time.
        for (uint8_t value : {uint8_t(0xFF), uint8_t(0x00), uint8_t(0x7F), uint8_t(whole[at] ^ 0x01)}) {
            QByteArray b = whole;
            b[at] = static_cast<char>(value);
            // Otherwise the CRC check would refuse the file before the changed byte was parsed.
            FixCrcs(b);
            WriteFile(s.f.Path("flip.7z"), b);
            // The answer is not checked, since some changes are harmless and others are errors.
            // What counts is that the call returns; TryEverything() itself still checks that an
            // error has a message.
            TryEverything(s.f.Path("flip.7z"));
        }
    }
}

TEST(SevenZipDamage, HugeCountsAreRefusedBeforeAnythingIsAllocated)
{
    // A header whose counts claim billions of files, folders and coders.
    auto build = [](const QByteArray& header) {
        // These 8 bytes and the 24 zeros make up the 32-byte start header. The offset stays 0, so
        // the header given follows directly at byte 32; only its size and the CRCs are filled in.
        QByteArray b("7z\xBC\xAF\x27\x1C\x00\x04", 8);
        b += QByteArray(24, '\0');
        b += header;
        const uint64_t size = static_cast<uint64_t>(header.size());
        for (int i = 0; i < 8; ++i)
            b[20 + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
        FixCrcs(b);
        return b;
    };
    const QByteArray huge("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x7F", 9);
    // Each header goes just far enough to reach one kind of count, so that each is refused by its
    // own check. The lengths are written out because the bytes contain zeros, which would
    // otherwise end the literal.
    const QList<QByteArray> headers{
        QByteArray("\x01\x05", 2) + huge + QByteArray("\x00\x00", 2),                       // files
        QByteArray("\x01\x04\x06\x00", 4) + huge + QByteArray("\x00", 1),                    // packed streams
        QByteArray("\x01\x04\x07\x0B", 4) + huge + QByteArray("\x00", 1),                    // folders
        QByteArray("\x01\x04\x06\x00\x01\x09\x05\x00\x07\x0B\x01\x00", 12) + huge,          // coders
        QByteArray("\x01\x04\x06\x00\x01\x09\x05\x00\x07\x0B\x01\x00\x01\x00\x0C", 15) + huge + QByteArray("\x00\x08\x0D", 3) + huge, // substreams
    };
    Folder f;
    for (const QByteArray& h : headers) {
        WriteFile(f.Path("huge.7z"), build(h));
        const QString error = TryEverything(f.Path("huge.7z"));
        // The kind of refusal is left open; the header is printed in hex, so a failure shows which
        // of the counts got through.
        EXPECT_FALSE(error.isEmpty()) << h.toHex().toStdString();
    }
}

TEST(SevenZipKey, DerivationMatchesTheKnownConstruction)
{
    // SHA-256 over (salt, UTF-16LE password, 8-byte round number) for every round.
    const QByteArray key = vestrel::sevenzip::DeriveKey(QStringLiteral("ab"), QByteArray("s", 1), 1);
    // The last argument of DeriveKey is a power of two: 1 means two rounds, numbered 0 and 1, and
    // these are the two blocks hashed here.
    QCryptographicHash h(QCryptographicHash::Sha256);
    // 13 bytes: 1 of salt, 4 for "ab" in UTF-16LE and 8 for the round number, lowest byte first.
    // Both rounds go into one running hash, which is finished only once.
    h.addData(QByteArray("s" "a\0b\0" "\0\0\0\0\0\0\0\0", 13));
    h.addData(QByteArray("s" "a\0b\0" "\x01\0\0\0\0\0\0\0", 13));
    EXPECT_EQ(key.toHex(), h.result().toHex());
}

} // namespace
