// Passwords, cancel, volume sets, hostile and damaged archives.
#include "engine/Archive.h"
#include "engine/ArchiveInfo.h"
#include "engine/Errors.h"
#include "engine/Sorter.h"
#include "engine/detail/VolumeStream.h"
#include "support/ReadTestTools.h"

#include "platform/threading/BlockingWait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <atomic>
#include <random>
#include <thread>

using namespace readtest;
using testsupport::Await;
using vestrel::ExtractionError;

namespace {

// Answers the tests queue for the delegate's error question: try the entry again, give it up as
// failed, or end the whole operation.
constexpr auto Retry = DelegateResult::DelegateResultRetry;
constexpr auto Skip = DelegateResult::DelegateResultSkip;
constexpr auto CancelAnswer = DelegateResult::DelegateResultCancel;

// ---- passwords ------------------------------------------------------------------------------

struct PasswordCase {
    const char* name;
    // The test takes the first element off as the program and runs it in the temporary folder
    // itself, not in a "src" folder below it.
    QStringList tool; // program and arguments; the archive is "e.zip", the content "secret.txt" and "plain.txt"
};

// Adds nothing to the base class; the archives and the delegates belong to the test body.
class PasswordTest : public ::testing::TestWithParam<PasswordCase> {};

// Extracts the same entry four times from one open archive, each time with a new delegate: wrong
// password then the right one, wrong then skipped, no password at all, and wrong then cancelled.
TEST_P(PasswordTest, WrongPasswordAsksAgainAndRewritesTheSameStream)
{
    Folder f;
    const QByteArray secret = Noise(300000, 11) + QByteArray("tail");
    WriteFile(f.Path("secret.txt"), secret);
    QStringList args = GetParam().tool;
    // Takes the program off the copied list, so `args` holds just its arguments.
    const QString program = args.takeFirst();
    MustRun(program, args, f.dir.path());
    if (HasFatalFailure())
        return;

    Opened o = OpenAndRead(f.Path("e.zip"));
    ASSERT_TRUE(o.root);
    // An archive whose names are readable must open and list without a question; the password
    // matters first when data are decoded.
    EXPECT_EQ(o.handler->passwordRequests, 0) << "names are not encrypted: no password at open";
    auto entry = Find(o.root, "secret.txt");
    ASSERT_TRUE(entry && entry->Properties());
    EXPECT_TRUE(entry->Properties()->IsEncrypted());
    EXPECT_TRUE(o.archive->SupportsPasswordKey());

    auto x = std::make_shared<RecordingExtract>();
    // A wrong ZipCrypto password passes the header's check byte once in 256 tries and is then
    // damaged data, not a wrong password: the test takes one that the check catches.
    const QString wrong = WrongZipCryptoPassword(f.Path("e.zip"), "secret.txt");
    // The entries are used up in order: the first question gets the wrong password, the second,
    // asked after Retry, the right one.
    x->passwords = {wrong, "right"};
    // One answer for the one expected error. A second error would find no Retry waiting, and the
    // count of errors below would show it.
    x->errorAnswers = {Retry};
    ASSERT_TRUE(Await(o.archive->ExtractAsync({entry}, x))) << x->log.join('\n').toStdString();
    const qsizetype first = x->log.indexOf("password secret.txt");
    const qsizetype stream = x->log.indexOf("stream secret.txt");
    // indexOf gives -1 for a missing line, so this has to hold before the order of the two is
    // compared.
    ASSERT_GE(first, 0);
    EXPECT_LT(stream, first) << "the stream is asked first, the password before decoding";
    ASSERT_EQ(x->errors.size(), 1);
    EXPECT_EQ(x->errors.front().second, ExtractionError::ExtractionErrorWrongPassword);
    // One question for each try: the wrong password must not be used again silently.
    EXPECT_EQ(x->log.count("password secret.txt"), 2);
    EXPECT_EQ(x->log.count("stream secret.txt"), 1) << "the retry writes into the same stream";
    EXPECT_EQ(x->Content("secret.txt"), secret) << "rewritten from the start, nothing left of the failed try";
    // Finished a single time: the failed first try is not a finish of its own.
    EXPECT_EQ(x->finished["secret.txt"], QList<bool>{true});

    // Wrong and then skipped: the file is finished as failed and the operation answers false.
    auto y = std::make_shared<RecordingExtract>();
    // With a stream already given and no retry, the entry still needs its finish call, and the
    // false result tells the caller that something is missing.
    y->passwords = {wrong};
    y->errorAnswers = {Skip};
    EXPECT_FALSE(Await(o.archive->ExtractAsync({entry}, y)));
    EXPECT_EQ(y->finished["secret.txt"], QList<bool>{false});

    // Declining the password skips the entry without an error.
    auto z = std::make_shared<RecordingExtract>();
    // No password is queued, so the question is declined. In contrast to the skip above the
    // operation answers true, as leaving the entry out was the user's choice; the file itself is
    // still finished as not done.
    EXPECT_TRUE(Await(o.archive->ExtractAsync({entry}, z)));
    EXPECT_TRUE(z->errors.isEmpty());
    EXPECT_EQ(z->finished["secret.txt"], QList<bool>{false});

    // Cancelling at the password prompt cancels the operation.
    auto c = std::make_shared<RecordingExtract>();
    c->passwords = {wrong};
    // The cancel is the answer to the wrong-password error, after the prompt was given a password.
    // It must surface as an exception, not as a false result.
    c->errorAnswers = {CancelAnswer};
    EXPECT_THROW(Await(o.archive->ExtractAsync({entry}, c)), platform::OperationCanceledException);
    // The exception does not spare the delegate its finish call: the stream was handed out, so its
    // owner has to learn that the file is incomplete.
    EXPECT_EQ(c->finished["secret.txt"], QList<bool>{false});
}

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// PasswordCase. Without it a failing case is printed as the raw bytes of the struct.
void PrintTo(const PasswordCase& c, std::ostream* os) { *os << c.name; }

// Both archives are zips with the same content and password, so the whole sequence of questions
// has to be the same for the two kinds of encryption.
INSTANTIATE_TEST_SUITE_P(Zip, PasswordTest,
                         ::testing::Values(PasswordCase{"ZipCrypto", {"zip", "-q", "-P", "right", "e.zip", "secret.txt"}},
                                           PasswordCase{"Aes256", {"7z", "a", "-bd", "-tzip", "-pright", "-mem=AES256", "e.zip", "secret.txt"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- cancel ---------------------------------------------------------------------------------

TEST(Cancel, AnsweredWithinAFractionOfASecondInsideOneLargeEntry)
{
    // The script writes 1 MiB blocks so that Python never holds the whole entry; force_zip64 is
    // given because the size is not known when the entry is opened for writing.
    Folder f;
    // 256 MiB of zeros: deflated to little, so the time goes into decoding one entry.
    Python("import zipfile\n"
           "z=zipfile.ZipFile('big.zip','w',zipfile.ZIP_DEFLATED)\n"
           "with z.open('big.bin','w',force_zip64=True) as w:\n"
           "    block=bytes(1<<20)\n"
           "    for i in range(256): w.write(block)\n"
           "z.close()\n",
           f.dir.path());
    Opened o = OpenAndRead(f.Path("big.zip"));
    ASSERT_TRUE(o.root);
    auto x = std::make_shared<RecordingExtract>();
    QElapsedTimer sinceCancel;
    // Another thread asks to cancel once the entry is well under way, as the cancel command does.
    x->onDone = [&](uint64_t done) {
        // Starts past 8 MiB of the 256, when decoding is surely running. Testing x->cancel keeps
        // later calls from restarting the timer, which would hide a slow answer.
        if (done > (8u << 20) && !x->cancel) {
            sinceCancel.start();
            // Set after the timer is started, so the measured time covers the whole way from the
            // request to the exception.
            x->cancel = true;
        }
    };
    EXPECT_THROW(Await(o.archive->ExtractAsync({o.root}, x)), platform::OperationCanceledException);
    // If progress never passed 8 MiB the timer was not started, and the elapsed time below would
    // mean nothing.
    ASSERT_TRUE(sinceCancel.isValid());
    // In milliseconds. The cancel has to be noticed between pieces of one entry; a check between
    // entries would come too late, as this archive has just one.
    EXPECT_LT(sinceCancel.elapsed(), 300);
    EXPECT_EQ(x->finished["big.bin"], QList<bool>{false}) << "the file given a stream is finished as failed";
    // 256u << 20 is 268435456, the size of the entry, so this shows that decoding really stopped
    // before its end.
    EXPECT_LT(x->done, 256u << 20);
}

// Stops a read of the tree part way and then reads again with the same Archive object. Nothing
// half built may be left behind that would spoil the second read.
TEST(Cancel, CancelWhileReadingTheTree)
{
    Folder f;
    Python("import zipfile\n"
           "z=zipfile.ZipFile('many.zip','w')\n"
           "for i in range(5000): z.writestr('f%d.txt'%i, 'x'*100)\n"
           "z.close()\n",
           f.dir.path());
    // Opened by hand instead of with OpenAndRead, because the read itself needs a handler of its
    // own.
    auto archive = std::make_shared<vestrel::Archive>();
    ASSERT_TRUE(Await(archive->OpenAsync(OpenRead(f.Path("many.zip")), std::make_shared<TestOpenHandler>(f.Path("many.zip")))));
    struct CancellingRead : vestrel::IReadArchiveHandler {
        int done = 0;
        void SetItemsCount(uint32_t) override {}
        DelegateResult SetTotal(uint64_t) override { return DelegateResult::DelegateResultSuccess; }
        // The first report goes through (done becomes 1), the second answers cancel. The read must
        // therefore report progress at least twice, for which 5000 entries are meant to suffice.
        DelegateResult SetDone(uint64_t) override { return ++done > 1 ? CancelAnswer : DelegateResult::DelegateResultSuccess; }
    };
    EXPECT_THROW(Await(archive->ReadAsync(std::make_shared<CancellingRead>())), platform::OperationCanceledException);
    // No handler is given this time, so nothing can cancel it.
    EXPECT_TRUE(Await(archive->ReadAsync())) << "the archive is still usable";
}

// ---- volume sets ----------------------------------------------------------------------------

TEST(Volumes, SplitSetIsReadThroughEveryVolume)
{
    Folder f;
    // Noise does not compress, so the volumes of 100 KiB (102400 bytes) fill up: 250000 bytes need
    // three of them.
    const QByteArray big = Noise(250000, 5);
    WriteFile(f.Path("src/big.bin"), big);
    WriteFile(f.Path("src/small.txt"), "small");
    MustRun("7z", {"a", "-bd", "-v100k", f.Path("set.7z"), "big.bin", "small.txt"}, f.Path("src"));
    // With fewer volumes the requests expected below would be wrong, so the test stops here if the
    // tool packed tighter.
    ASSERT_TRUE(QFileInfo::exists(f.Path("set.7z.003")));

    Opened o = OpenAndRead(f.Path("set.7z.001"));
    ASSERT_TRUE(o.root);
    EXPECT_EQ(o.handler->subStreamRequests, (QStringList{"set.7z.002", "set.7z.003", "set.7z.004"}))
        << "asked volume by volume until none came back";
    // The handler is told once that the search for volumes is over, here with true for a complete
    // set.
    EXPECT_EQ(o.handler->ended, QList<bool>{true});
    EXPECT_FALSE(o.archive->UpdateEnabled()) << "a volume set is not updated";
    auto x = std::make_shared<RecordingExtract>();
    ASSERT_TRUE(Await(o.archive->ExtractAsync({o.root}, x)));
    EXPECT_EQ(x->Content("big.bin"), big);
    EXPECT_EQ(x->Content("small.txt"), "small");

    // The middle volume missing: not readable, and nothing beyond the gap is asked for.
    QFile::remove(f.Path("set.7z.002"));
    auto archive = std::make_shared<vestrel::Archive>();
    auto handler = std::make_shared<TestOpenHandler>(f.Path("set.7z.001"));
    // A missing volume gives false from the open call, not an exception.
    EXPECT_FALSE(Await(archive->OpenAsync(OpenRead(f.Path("set.7z.001")), handler)));
    // set.7z.003 is still there but is not asked for: the first name that brings nothing ends the
    // search.
    EXPECT_EQ(handler->subStreamRequests, QStringList{"set.7z.002"});
    EXPECT_EQ(handler->ended, QList<bool>{false});
}

// Index 0 stands for the file that was opened, so index 1 is the second volume. An empty name
// means that the file does not start a set.
TEST(Volumes, NamesOfFurtherVolumes)
{
    // Only names matter here; the RAR header decides whether a .rar file starts a set.
    auto assertName = [](const char* fileName, bool rar, int index, const char* expected) {
        // A header made up by hand: both flags follow `rar`, so no RAR file is needed and the name
        // rules are tested alone.
        vestrel::detail::RarHeaderInfo info;
        info.isRar = rar;
        info.isVolume = rar;
        const auto naming = vestrel::detail::DetectVolumeNaming(QString::fromLatin1(fileName), info);
        EXPECT_EQ(vestrel::detail::VolumeName(naming, QString::fromLatin1(fileName), index), QString::fromLatin1(expected))
            << fileName << " #" << index;
    };
    // The number keeps its width while it counts on: .001 with index 1 is .002, with index 99 it
    // is .100.
    assertName("a.7z.001", false, 1, "a.7z.002");
    assertName("a.7z.001", false, 99, "a.7z.100");
    assertName("a.zip", false, 1, "");
    // The width comes from the given name: part1 goes on to part2 without a zero, while part01
    // keeps two digits and reaches part10 at index 9.
    assertName("x.part1.rar", true, 1, "x.part2.rar");
    assertName("x.part01.rar", true, 9, "x.part10.rar");
    // In the old scheme the first volume is x.rar and .r00 follows at index 1. The names .r00 to
    // .r99 take the indexes 1 to 100, so index 101 moves on to the next letter, .s00.
    assertName("x.rar", true, 1, "x.r00");
    assertName("x.rar", true, 101, "x.s00");
}

// Feeds short hand-made headers to ReadRarHeader and then opens one of them as an archive. The CRC
// fields are all zero, so these expectations hold only as long as the header is read without
// verifying them.
TEST(Volumes, RarMainHeaderTellsVolumesAndEncryptedNames)
{
    using vestrel::detail::ReadRarHeader;
    auto header = [](QByteArray bytes) { return ReadRarHeader(*InMemoryRandomAccessStream::Create(bytes)); };
    // The length is given because the bytes contain zeros; without it the QByteArray would end at
    // the first one. The same goes for the other byte strings here that hold zeros.
    const QByteArray rar4("Rar!\x1a\x07\x00", 7);
    // RAR 4: HEAD_CRC(2) HEAD_TYPE(0x73) HEAD_FLAGS(2) HEAD_SIZE(2) ...
    auto v4 = header(rar4 + QByteArray("\0\0\x73\x01\x00\x0d\x00\0\0\0\0\0\0", 13));
    // The flags are stored low byte first: 01 00 is 0x0001, the bit for a volume. The next header
    // has 80 00, which is 0x0080, the bit for encrypted headers, and must not be taken for a
    // volume.
    EXPECT_TRUE(v4.isRar && v4.isVolume && !v4.headersEncrypted);
    auto e4 = header(rar4 + QByteArray("\0\0\x73\x80\x00\x0d\x00\0\0\0\0\0\0", 13));
    EXPECT_TRUE(e4.isRar && !e4.isVolume && e4.headersEncrypted);
    const QByteArray rar5("Rar!\x1a\x07\x01\x00", 8);
    // RAR 5: CRC32, size, type 1 (main), flags 0, archive flags 1 (volume).
    auto v5 = header(rar5 + QByteArray("\0\0\0\0\x03\x01\x00\x01", 8));
    EXPECT_TRUE(v5.isRar && v5.isVolume);
    // RAR 5 with an encryption header first: the names are encrypted.
    auto e5 = header(rar5 + QByteArray("\0\0\0\0\x03\x04\x00\x00", 8));
    // Same layout as the header before it, but with type 4 in place of 1. Being the first block,
    // it means that everything after it, names included, is encrypted.
    EXPECT_TRUE(e5.isRar && e5.headersEncrypted);
    // Opening such an archive says why it cannot be read; no password is asked for.
    auto archive = std::make_shared<vestrel::Archive>();
    // The path need not exist: the bytes come from the stream in memory and the handler just
    // carries a name.
    auto handler = std::make_shared<TestOpenHandler>(QStringLiteral("/nowhere/names.rar"));
    try {
        Await(archive->OpenAsync(InMemoryRandomAccessStream::Create(rar5 + QByteArray("\0\0\0\0\x03\x04\x00\x00", 8)), handler));
        FAIL() << "opened";
    } catch (const platform::PlatformError& e) {
        EXPECT_EQ(e.Code(), vestrel::errors::UnsupportedContent);
    }
    // The answer stays available after the failed open, so a caller can tell the user why the
    // archive was refused.
    EXPECT_TRUE(archive->HeadersEncrypted());
    EXPECT_EQ(handler->passwordRequests, 0);
    EXPECT_FALSE(header("PK\x03\x04").isRar);
    // Five bytes are less than the signature itself; this must give a plain no rather than a read
    // past the end.
    EXPECT_FALSE(header(rar5.left(5)).isRar) << "too short to tell";
}

// ---- hostile entries ------------------------------------------------------------------------

TEST(Hostile, PathsAreCleanedAndLinksNeverCreated)
{
    Folder f;
    Python("import tarfile, io\n"
           "t=tarfile.open('h.tar','w')\n"
           "def add(name, data=b'x', kind=tarfile.REGTYPE, link=''):\n"
           "    i=tarfile.TarInfo(name); i.type=kind; i.linkname=link\n"
           "    i.size=len(data) if kind==tarfile.REGTYPE else 0\n"
           "    t.addfile(i, io.BytesIO(data) if kind==tarfile.REGTYPE else None)\n"
           "add('../../evil.txt', b'evil')\n"
           "add('/etc/abs.txt', b'abs')\n"
           "add('a/./b/../c.txt', b'c')\n"
           "add('..', b'dots')\n"
           "add('link', kind=tarfile.SYMTYPE, link='/etc/passwd')\n"
           "add('link/through.txt', b'through')\n"
           "add('hard', kind=tarfile.LNKTYPE, link='/etc/shadow')\n"
           "add('dev', kind=tarfile.CHRTYPE)\n"
           "t.close()\n"
           "import zipfile\n"
           "z=zipfile.ZipFile('h.zip','w')\n"
           "z.writestr('C:\\\\win\\\\x.txt', 'drive')\n"
           "z.writestr('..\\\\up.txt', 'up')\n"
           "z.close()\n",
           f.dir.path());

    Opened o = OpenAndRead(f.Path("h.tar"));
    ASSERT_TRUE(o.root);
    QStringList paths = AllPaths(o.root);
    paths.sort();
    // ".." is dropped, not resolved: a/./b/../c.txt becomes a\b\c.txt and not a\c.txt. The leading
    // slash of /etc/abs.txt goes, and the entry named ".." disappears. Folders end in a backslash,
    // so "link" the entry and "link\" the folder are two items.
    EXPECT_EQ(paths, (QStringList{"a\\", "a\\b\\", "a\\b\\c.txt", "dev", "etc\\", "etc\\abs.txt", "evil.txt", "hard", "link",
                                  "link\\", "link\\through.txt"}));
    auto link = Find(o.root, "link");
    // Both the symbolic link and the folder made up for link/through.txt are listed.
    bool sawLink = false;
    // Goes through all the items instead of using Find, because two of them are called "link" and
    // a search by name gives just one.
    for (const auto& item : *o.root->Items())
        if (item->Name() == "link" && item->Properties() && item->Properties()->Kind() == vestrel::EntryKind::SymbolicLink) {
            sawLink = true;
            // The target is kept as stored, absolute path and all: it is information for the
            // caller, and the name cleaning does not apply to it.
            EXPECT_EQ(item->Properties()->LinkTarget(), "/etc/passwd");
        }
    EXPECT_TRUE(sawLink);
    EXPECT_EQ(Find(o.root, "dev")->Properties()->Kind(), vestrel::EntryKind::Device);

    auto x = std::make_shared<RecordingExtract>();
    EXPECT_FALSE(Await(o.archive->ExtractAsync({o.root}, x))) << "the link entries failed";
    // The delegate gets its paths with forward slashes, unlike the listing. They are checked one
    // by one because a delegate joins them to the target folder as they are.
    for (const auto& [rel, stream] : x->streams) {
        EXPECT_FALSE(rel.contains("..")) << rel.toStdString();
        EXPECT_FALSE(rel.startsWith('/')) << rel.toStdString();
    }
    EXPECT_EQ(x->Content("evil.txt"), "evil");
    EXPECT_EQ(x->Content("etc/abs.txt"), "abs");
    EXPECT_EQ(x->Content("link/through.txt"), "through");
    EXPECT_EQ(x->streams.count("link"), 0u) << "a link is never given a stream";
    // Its target is not an entry of the archive, so there are no data to copy and the link fails
    // like the others.
    EXPECT_EQ(x->streams.count("hard"), 0u);
    EXPECT_EQ(x->streams.count("dev"), 0u);
    QStringList failed;
    for (const auto& e : x->errors) {
        failed.append(e.first);
        // A delegate without a way to place special entries gets the same error for all three
        // kinds.
        EXPECT_EQ(e.second, ExtractionError::ExtractionErrorUnsupportedMethod);
    }
    failed.sort();
    EXPECT_EQ(failed, (QStringList{"dev", "hard", "link"}));

    Opened z = OpenAndRead(f.Path("h.zip"));
    ASSERT_TRUE(z.root);
    QStringList zipPaths = AllPaths(z.root);
    zipPaths.sort();
    // Backslashes separate folders in zip names too: the drive C: and the leading ".." are
    // removed, which leaves win\x.txt and up.txt.
    EXPECT_EQ(zipPaths, (QStringList{"up.txt", "win\\", "win\\x.txt"}));
}

// A delegate that places links and special files itself.
class PlacingExtract : public RecordingExtract, public vestrel::IExtractSpecialEntryDelegate {
public:
    // One call of ExtractSpecialEntry, kept with its arguments in the order of arrival.
    struct Placed {
        QString relativePath;
        vestrel::EntryKind kind;
        QString target;
    };
    // Writes into the same log as the streams, which lets a test compare the order of placed links
    // and written files. The answer is the same for all entries and is set by the test beforehand.
    DelegateResult ExtractSpecialEntry(const vestrel::IArchiveItemPtr&, const QString& relativePath, vestrel::EntryKind kind,
                                       const QString& linkTarget) override
    {
        Log(QStringLiteral("special ") + relativePath);
        placed.push_back({relativePath, kind, linkTarget});
        return placedAnswer;
    }
    std::vector<Placed> placed;
    // Skip by default. The test expects a true result without errors even so: leaving out a
    // special entry here is not a failed file.
    DelegateResult placedAnswer = DelegateResult::DelegateResultSkip;
};

// Uses entry kinds that fail with an ordinary delegate. Here they must be handed over in archive
// order after all file data, since a link placed early could redirect a later write such as
// link/through.txt.
TEST(Hostile, ADelegateThatPlacesSpecialEntriesGetsThemLastAndNoneCountsAsFailed)
{
    Folder f;
    Python(testsupport::TarScript("s.tar",
                                  "add('link', tarfile.SYMTYPE, 'sub')\n"
                                  "add('link/through.txt', data=b'through')\n"
                                  "add('sub/a.txt', data=b'a')\n"
                                  "add('sub/hard', tarfile.LNKTYPE, 'sub/a.txt')\n"
                                  "add('dangling', tarfile.LNKTYPE, 'missing')\n"
                                  "add('dev', tarfile.CHRTYPE)\n"
                                  "add('fifo', tarfile.FIFOTYPE)\n"
                                  "add('z.txt', data=b'z')\n"),
           f.dir.path());
    Opened o = OpenAndRead(f.Path("s.tar"));
    ASSERT_TRUE(o.root);
    auto x = std::make_shared<PlacingExtract>();
    EXPECT_TRUE(Await(o.archive->ExtractAsync({o.root}, x))) << x->log.join('\n').toStdString();
    EXPECT_TRUE(x->errors.isEmpty());
    EXPECT_EQ(x->Content("z.txt"), "z");
    // Its target sub/a.txt is in the archive, so it is handled as a file with data and does not
    // appear among the placed entries.
    EXPECT_EQ(x->Content("sub/hard"), "a") << "a hard link to a file is still a copy";
    EXPECT_EQ(x->streams.count("link"), 0u);
    QStringList placed;
    for (const auto& p : x->placed)
        placed << QStringLiteral("%1 %2 %3").arg(p.relativePath).arg(static_cast<int>(p.kind)).arg(p.target);
    // The numbers are EntryKind values cast to int, so this line depends on the order of that
    // enumeration: 2 for the symbolic link, 3 for the hard link, 4 for the device, 5 for the FIFO.
    // The dangling hard link is here because there is no file to copy. An empty target leaves the
    // space at the end.
    EXPECT_EQ(placed, (QStringList{"link 2 sub", "dangling 3 missing", "dev 4 ", "fifo 5 "}));
    // After every file (the hard link's copy included): nothing is written after a link is placed.
    const qsizetype firstSpecial = x->log.indexOf(QRegularExpression("special .*"));
    ASSERT_GE(firstSpecial, 0) << x->log.join('\n').toStdString();
    // Every line from the first special entry on has to be another special one; a stream or a
    // finish after it would mean that a file was still being written.
    for (qsizetype i = firstSpecial; i < x->log.size(); ++i)
        EXPECT_TRUE(x->log.at(i).startsWith("special ")) << x->log.at(i).toStdString();

    // Cancel stops the extraction there.
    auto c = std::make_shared<PlacingExtract>();
    c->placedAnswer = CancelAnswer;
    EXPECT_THROW(Await(o.archive->ExtractAsync({o.root}, c)), platform::OperationCanceledException);
    // The first call already answered cancel, so no second entry may be offered.
    EXPECT_EQ(c->placed.size(), 1u);
}

// Operations are awaited the platform's way: also from a worker without an event loop that blocks
// on them (the viewer's loader does).
TEST(Threads, AnOperationCanBeAwaitedFromAThreadWithoutAnEventLoop)
{
    Folder f;
    WriteFile(f.Path("a.txt"), "alpha");
    MustRun("zip", {"-q", "t.zip", "a.txt"}, f.dir.path());
    Opened o = OpenAndRead(f.Path("t.zip"));
    ASSERT_TRUE(o.root);
    // -1 means still waiting, -2 means an exception, and any other value is the number of files.
    // It is atomic because the worker writes it while the main thread polls.
    std::atomic<int> files{-1};
    std::thread worker([&] {
        try {
            auto root = platform::threading::BlockingWait(o.archive->ReadAsync());
            files = static_cast<int>(root->Files().size());
        } catch (...) {
            // An exception that left the thread function would end the whole program through
            // std::terminate. The value -2 also ends the polling, and the last check then fails.
            files = -2;
        }
    });
    // Waits for up to 20000 ms, far longer than listing one small file takes.
    const bool done = testsupport::SpinUntil([&] { return files.load() != -1; }, 20000);
    // A std::thread that is still joinable when destroyed ends the program, so one of the two
    // calls is needed. Joining a worker that never wakes would hang instead.
    if (!done)
        worker.detach(); // it waits for good; let the test report rather than hang
    else
        worker.join();
    ASSERT_TRUE(done) << "the awaiting worker was never resumed";
    EXPECT_EQ(files.load(), 1);
}

// Hard links carry no data of their own in a tar; the content has to come from the entry they
// name. One target is written plainly, one with "./" in front, and one does not exist.
TEST(Hostile, HardLinksGetACopyOfTheirFile)
{
    Folder f;
    Python("import tarfile, io\n"
           "t=tarfile.open('l.tar','w')\n"
           "data=b'linked content '*5000\n"
           "i=tarfile.TarInfo('orig.txt'); i.size=len(data); t.addfile(i, io.BytesIO(data))\n"
           "for name, target in [('copy.txt','orig.txt'), ('sub/other.txt','./orig.txt'), ('dangling','missing.txt')]:\n"
           "    i=tarfile.TarInfo(name); i.type=tarfile.LNKTYPE; i.linkname=target; t.addfile(i)\n"
           "t.close()\n",
           f.dir.path());
    const QByteArray data = QByteArray("linked content ").repeated(5000);
    Opened o = OpenAndRead(f.Path("l.tar"));
    ASSERT_TRUE(o.root);
    EXPECT_EQ(Find(o.root, "copy.txt")->Properties()->Kind(), vestrel::EntryKind::HardLink);

    auto x = std::make_shared<RecordingExtract>();
    EXPECT_FALSE(Await(o.archive->ExtractAsync({o.root}, x))) << "the dangling link fails";
    EXPECT_EQ(x->Content("orig.txt"), data);
    EXPECT_EQ(x->Content("copy.txt"), data);
    EXPECT_EQ(x->Content("sub/other.txt"), data);
    EXPECT_EQ(x->streams.count("dangling"), 0u);
    ASSERT_EQ(x->errors.size(), 1);
    EXPECT_EQ(x->errors.front().first, "dangling");
    EXPECT_FALSE(x->unfinished);
    // Holds with one link failed and two copied, so the total must treat the copies and the
    // dangling link just as the progress does.
    EXPECT_EQ(x->done, x->total);

    // A link selected on its own still gets its file's data.
    auto y = std::make_shared<RecordingExtract>();
    // orig.txt is not part of the selection, yet its data have to be read for the link. The path
    // given out starts at the selected item, so the content is found under "other.txt" without
    // "sub".
    EXPECT_TRUE(Await(o.archive->ExtractAsync({Find(o.root, "sub\\other.txt")}, y)));
    EXPECT_EQ(y->Content("other.txt"), data);
}

// ---- damaged and unreadable -----------------------------------------------------------------

TEST(Damaged, BadDataIsReportedPerEntryAndTheRestExtracted)
{
    Folder f;
    const QByteArray body = Noise(200000, 9);
    WriteFile(f.Path("src/one.bin"), body);
    WriteFile(f.Path("src/two.txt"), QByteArray("two ").repeated(1000));
    // -0 stores the files uncompressed; otherwise the search for the first 64 bytes of the body
    // would find nothing.
    MustRun("zip", {"-q", "-0", f.Path("d.zip"), "one.bin", "two.txt"}, f.Path("src"));
    // Flip bytes inside the stored data of one.bin (its CRC no longer matches).
    QByteArray bytes = ReadFile(f.Path("d.zip"));
    const int at = bytes.indexOf(body.left(64));
    // The body comes after the entry's header, so a valid position is greater than 0; -1 means not
    // found.
    ASSERT_GT(at, 0);
    for (int i = 1000; i < 1010; ++i)
        bytes[at + i] = static_cast<char>(~bytes[at + i]);
    WriteFile(f.Path("d.zip"), bytes);

    Opened o = OpenAndRead(f.Path("d.zip"));
    ASSERT_TRUE(o.root);
    auto x = std::make_shared<RecordingExtract>();
    EXPECT_FALSE(Await(o.archive->ExtractAsync({o.root}, x)));
    ASSERT_EQ(x->errors.size(), 1);
    EXPECT_EQ(x->errors.front().first, "one.bin");
    // Either answer is right for stored data whose checksum fails; which one comes is left open.
    EXPECT_TRUE(x->errors.front().second == ExtractionError::ExtractionErrorCRCCheckFailed
                || x->errors.front().second == ExtractionError::ExtractionErrorWrongData);
    EXPECT_EQ(x->finished["one.bin"], QList<bool>{false});
    EXPECT_EQ(x->Content("two.txt"), QByteArray("two ").repeated(1000));
}

// An output that fills up after a few bytes, as a full disk does.
class FullDisk final : public platform::storage::IRandomAccessStream {
public:
    uint64_t Size() const override { return _size; }
    // Sets the size without looking at the limit, so reserving space for the whole file up front
    // does not fail; only written bytes run into the full disk.
    void Size(uint64_t v) override { _size = v; }
    uint64_t Position() const override { return _position; }
    void Seek(uint64_t p) override { _position = p; }
    // A write-only stream: Read gives 0 bytes and CloneStream gives null, so code that needs
    // either cannot work with it.
    bool CanRead() const override { return false; }
    bool CanWrite() const override { return true; }
    size_t Read(void*, size_t) override { return 0; }
    void Write(const void*, size_t count) override
    {
        // A write that would pass 100000 is refused as a whole and changes nothing. At position
        // 98304 another 4096 bytes would reach 102400, so the call throws and the position stays
        // at 98304.
        if (_position + count > 100000)
            throw platform::PlatformError(platform::hresult::DiskFull, QStringLiteral("No space left on device"));
        _position += count;
        // The larger of the two, since a write after seeking back must not shrink the file.
        _size = std::max(_size, _position);
    }
    void Flush() override {}
    IRandomAccessStreamPtr CloneStream() override { return nullptr; }
    void Close() override {}

private:
    uint64_t _size = 0, _position = 0;
};

class FullDiskExtract final : public RecordingExtract {
public:
    // The base class logs the request and its own stream is then replaced. Each entry gets a new
    // FullDisk, so later.txt would fit if the operation went on; its absence from the log thus
    // proves that it stopped.
    DelegateResult GetOutputStreamForEntry(const Item& entry, const QString& relativePath, IRandomAccessStreamPtr& out) override
    {
        const DelegateResult r = RecordingExtract::GetOutputStreamForEntry(entry, relativePath, out);
        out = std::make_shared<FullDisk>();
        return r;
    }
};

// An error of the output differs from an error of the archive: it ends the operation with its own
// code, and the delegate is not asked what to do about the entry.
TEST(Damaged, FullDiskEndsTheOperationWithItsErrorAndFinishesTheFile)
{
    Folder f;
    // Noise stays close to 400000 bytes either way and passes the limit of 100000 long before its
    // end.
    WriteFile(f.Path("src/big.bin"), Noise(400000, 2));
    WriteFile(f.Path("src/later.txt"), "later");
    MustRun("zip", {"-q", f.Path("fd.zip"), "big.bin", "later.txt"}, f.Path("src"));
    Opened o = OpenAndRead(f.Path("fd.zip"));
    ASSERT_TRUE(o.root);
    auto x = std::make_shared<FullDiskExtract>();
    try {
        Await(o.archive->ExtractAsync({o.root}, x));
        FAIL() << "a full disk was reported as success";
    } catch (const platform::PlatformError& e) {
        // The code thrown by the stream must arrive unchanged, not turned into the one for a
        // damaged archive.
        EXPECT_EQ(e.Code(), platform::hresult::DiskFull);
    }
    EXPECT_EQ(x->finished["big.bin"], QList<bool>{false}) << "the partial file is finished as failed, so it is removed";
    EXPECT_FALSE(x->log.contains("stream later.txt")) << "the operation stops";
    EXPECT_TRUE(x->errors.isEmpty()) << "not an error of the archive's data";
}

// Cuts two archives in half. A tar can be read from the front until its data run out, while a 7z
// keeps its directory at the end, so the failure may show at open, while reading or while
// extracting.
TEST(Damaged, TruncatedArchivesFailClearly)
{
    Folder f;
    WriteFile(f.Path("src/a.bin"), Noise(300000, 1));
    MustRun("bsdtar", {"-czf", f.Path("t.tgz"), "a.bin"}, f.Path("src"));
    MustRun("7z", {"a", "-bd", f.Path("t.7z"), "a.bin"}, f.Path("src"));
    for (const char* name : {"t.tgz", "t.7z"}) {
        QByteArray bytes = ReadFile(f.Path(name));
        WriteFile(f.Path(name), bytes.left(bytes.size() / 2));
        auto archive = std::make_shared<vestrel::Archive>();
        const QString path = f.Path(name);
        // Opening may simply answer false; that is a clear refusal and nothing more is checked.
        bool opened = false;
        try {
            opened = Await(archive->OpenAsync(OpenRead(path), std::make_shared<TestOpenHandler>(path)));
            if (opened) {
                auto root = Await(archive->ReadAsync());
                auto x = std::make_shared<RecordingExtract>();
                const bool ok = Await(archive->ExtractAsync({root}, x));
                // What must not happen is a success that also has all 300000 bytes. A false result
                // is fine, however much was written before it.
                EXPECT_FALSE(ok && x->Content("a.bin").size() == 300000) << name << ": a truncated archive extracted whole";
            }
        } catch (const platform::PlatformError& e) {
            // An exception is accepted at any of the three steps, but only as a damaged archive
            // and with a message to show.
            EXPECT_EQ(e.Code(), vestrel::errors::DamagedArchive) << name << ": " << e.what();
            EXPECT_FALSE(e.Message().isEmpty());
        }
    }
}

TEST(Unreadable, EncryptedSevenZipInAMethodNotDecodedSaysSo)
{
    Folder f;
    WriteFile(f.Path("src/s.txt"), "secret");
    // The password is given without the switch that hides the names too, so the listing works and
    // only the data are encrypted.
    MustRun("7z", {"a", "-bd", "-psecret", "-m0=ppmd", f.Path("data.7z"), "s.txt"}, f.Path("src"));

    // Data encrypted, names readable: the tree is there, extraction says what is missing
    // before any password is asked or anything is written.
    Opened o = OpenAndRead(f.Path("data.7z"));
    ASSERT_TRUE(o.root);
    auto s = Find(o.root, "s.txt");
    ASSERT_TRUE(s && s->Properties());
    EXPECT_TRUE(s->Properties()->IsEncrypted());
    auto x = std::make_shared<RecordingExtract>();
    // A password is at hand, so the empty password log below shows that none was asked for, not
    // that none could be given.
    x->passwords.push_back("secret");
    try {
        Await(o.archive->ExtractAsync({s}, x));
        FAIL() << "encrypted PPMd data was 'extracted'";
    } catch (const platform::PlatformError& e) {
        EXPECT_EQ(e.Code(), vestrel::errors::UnsupportedContent);
        // The message has to name the method, as that is what keeps the data from being decrypted.
        EXPECT_TRUE(e.Message().contains("PPMd")) << e.what();
    }
    EXPECT_TRUE(x->streams.empty()) << "nothing was written";
    EXPECT_TRUE(x->log.filter("password").isEmpty());
}

// The counterpart of the test above: PPMd alone is no reason to refuse. It is the combination with
// encryption that cannot be read.
TEST(Unreadable, PpmdSevenZipStillExtractsThroughLibarchive)
{
    Folder f;
    WriteFile(f.Path("src/s.txt"), "plain text in PPMd");
    QDir().mkpath(f.Path("src/d"));
    WriteFile(f.Path("src/d/t.txt"), "second");
    // The folder "d" is packed with its content, so a path with a folder goes this way too.
    MustRun("7z", {"a", "-bd", "-m0=ppmd", f.Path("p.7z"), "s.txt", "d"}, f.Path("src"));
    Opened o = OpenAndRead(f.Path("p.7z"));
    ASSERT_TRUE(o.root);
    auto x = std::make_shared<RecordingExtract>();
    EXPECT_TRUE(Await(o.archive->ExtractAsync({o.root}, x)));
    EXPECT_EQ(x->Content("s.txt"), QByteArray("plain text in PPMd"));
    EXPECT_EQ(x->Content("d/t.txt"), QByteArray("second"));
}

// ---- sorter and formats ---------------------------------------------------------------------

struct ByLength : vestrel::IComparer {
    bool Compare(const vestrel::IArchiveItemPtr& x, const vestrel::IArchiveItemPtr& y) override
    {
        // Strictly less, so two items of the same length are equal in both directions and a stable
        // sort leaves them as they stand. Properties() is used unchecked: give it only items that
        // have them, such as files.
        return x->Properties()->Length() < y->Properties()->Length();
    }
};

struct Random : vestrel::IComparer {
    // The fixed seed gives the same answers on every run, so a failure can be repeated.
    std::mt19937 rng{42};
    // May call x less than y and y less than x. std::sort has undefined behaviour with such a
    // comparer, so Sorter must not depend on consistent answers.
    bool Compare(const vestrel::IArchiveItemPtr&, const vestrel::IArchiveItemPtr&) override { return rng() & 1; }
};

// Covers the default order, a caller's own order and a comparer without any order, the last judged
// only by whether the entries are still there.
TEST(Sorter, SortsInPlaceStablyAndSurvivesABadComparer)
{
    Folder f;
    Python("import zipfile\n"
           "z=zipfile.ZipFile('s.zip','w')\n"
           "for n,size in [('c',3),('a',1),('B',3),('d',2),('e',1)]: z.writestr(n, 'x'*size)\n"
           "z.writestr('zdir/inner','')\n"
           "z.close()\n",
           f.dir.path());
    Opened o = OpenAndRead(f.Path("s.zip"));
    ASSERT_TRUE(o.root);
    // Asks for Items() again on each call, so it shows whether the sort reached the tree's own
    // list and not a copy.
    auto names = [&] {
        QStringList r;
        for (const auto& i : *o.root->Items())
            r.append(i->Name());
        return r;
    };
    vestrel::Sorter sorter;
    sorter.Sort(o.root->Items(), nullptr);
    // "B" stands between "a" and "c", so case is ignored; sorting by character codes would put it
    // before "a".
    EXPECT_EQ(names(), (QStringList{"zdir", "a", "B", "c", "d", "e"})) << "folders first, then names";

    auto files = std::make_shared<vestrel::ItemList>();
    for (const auto& file : o.root->Files())
        files->push_back(file);
    // The lengths are c 3, a 1, B 3, d 2, e 1. That c comes out before B shows that Files() still
    // follows the archive: sorting Items() by name, which puts B first, did not reorder it.
    sorter.Sort(files, std::make_shared<ByLength>());
    QStringList byLength;
    for (const auto& i : *files)
        byLength.append(i->Name());
    EXPECT_EQ(byLength, (QStringList{"a", "e", "d", "c", "B"})) << "equal lengths keep their order";

    // A comparer that answers at random is no ordering at all: no crash, no entry lost.
    auto many = std::make_shared<vestrel::ItemList>();
    // The same six items over and over: 200 is 33 * 6 + 2, so each is in the list at least 33
    // times.
    for (int i = 0; i < 200; ++i)
        many->push_back(o.root->Items()->at(static_cast<size_t>(i) % o.root->Items()->size()));
    sorter.Sort(many, std::make_shared<Random>());
    EXPECT_EQ(many->size(), 200u);
    // Counted by address, since the list holds many pointers to the same item. An entry lost or
    // overwritten by another would push some count below 33.
    std::map<const vestrel::IArchiveItem*, int> counts;
    for (const auto& i : *many)
        ++counts[i.get()];
    for (const auto& [item, count] : counts)
        EXPECT_GE(count, 33);
}

TEST(ArchiveInfo, FormatsAndExtensions)
{
    const auto& formats = vestrel::ArchiveInfo::GetFormats();
    // Compares names with their case, so "Zip" and "rar" have to be spelt as the list has them.
    // The pointer leads into the list itself and is null for an unknown name.
    auto find = [&](const char* name) -> const vestrel::ArchiveFormat* {
        for (const auto& f : formats)
            if (f.Name() == QLatin1String(name))
                return &f;
        return nullptr;
    };
    // Stops the test before the pointers are used below without a check.
    ASSERT_TRUE(find("Zip") && find("rar") && find("gz") && find("tar.gz"));
    // Extensions are taken with or without the leading dot and in any case; an empty one must
    // match nothing.
    EXPECT_TRUE(find("Zip")->ContainsExtension(".ZIP"));
    EXPECT_TRUE(find("Zip")->ContainsExtension("jar"));
    EXPECT_FALSE(find("Zip")->ContainsExtension(""));
    EXPECT_TRUE(find("tar.gz")->ContainsExtension("tgz"));
    // "tgz" is accepted as well, but the format's own extension is the double one.
    EXPECT_EQ(find("tar.gz")->Ext(), "tar.gz");
    EXPECT_FALSE(find("rar")->UpdateEnabled());
    EXPECT_TRUE(find("gz")->KeepName());
    EXPECT_FALSE(find("Zip")->KeepName());
    // Writable formats come first.
    bool seenReadOnly = false;
    // Once a format that cannot be written has been seen, each later one that can is a failure.
    // This catches an entry added at the wrong end of the list.
    for (const auto& f : formats) {
        if (!f.UpdateEnabled())
            seenReadOnly = true;
        else
            EXPECT_FALSE(seenReadOnly) << f.Name().toStdString();
    }
}

} // namespace
