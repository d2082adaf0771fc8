// Listing zips from their central directory: the tree equals the one libarchive's reading gives
// (names of every encoding, folders made up from paths, kinds, permissions, sizes and DOS times
// under several time zones), and the cached DOS time conversion equals mktime.
#include "UpdateTestTools.h"
#include "engine/detail/ArchiveCore.h"
#include "engine/update/FileStream.h"
#include "engine/zip/ZipContainer.h"
#include "support/ReadTestTools.h"
#include "support/UpdateDelegates.h"

#include <QtGlobal>
#include <ctime>
#include <functional>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

using updatetest::Python;
using updatetest::RunTool;
using vestrel::update::FileStream;
namespace detail = vestrel::detail;

namespace {

// Sets TZ for the test's lifetime (mktime reads it), restoring the old value after.
class ScopedZone {
public:
    explicit ScopedZone(const char* zone) : _had(qEnvironmentVariableIsSet("TZ")), _old(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~ScopedZone()
    {
        if (_had)
            qputenv("TZ", _old);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    bool _had;
    QByteArray _old;
};

using readtest::Describe;
using readtest::Walk;

struct Trees {
    std::vector<std::string> ours, reference, oursByOrdinal, referenceByOrdinal;
    bool listedByUs = false;
};

Trees ReadBoth(const QString& path)
{
    Trees t;
    detail::ArchiveCore core;
    auto handler = std::make_shared<readtest::TestOpenHandler>(path);
    EXPECT_TRUE(detail::OpenArchive(core, FileStream::OpenRead(path), handler)) << path.toStdString();
    if (!core.source)
        return t;
    t.listedByUs = core.source->zipListing;
    const auto ours = detail::ReadTree(*core.source, nullptr);
    const auto reference = detail::ReadTreeThroughLibarchive(*core.source, nullptr);
    Walk(ours->root, t.ours);
    Walk(reference->root, t.reference);
    for (const auto& i : ours->byOrdinal)
        t.oursByOrdinal.push_back(Describe(ours->Share(i)));
    for (const auto& i : reference->byOrdinal)
        t.referenceByOrdinal.push_back(Describe(reference->Share(i)));
    EXPECT_EQ(ours->totalFiles, reference->totalFiles);
    EXPECT_EQ(ours->totalUnpacked, reference->totalUnpacked);
    EXPECT_EQ(ours->anyEncrypted, reference->anyEncrypted);
    return t;
}

// libarchive gives a zip entry without a stored access time the time 0 (1 January 1970); the
// listing says none is stored.
std::vector<std::string> NoAccessTimeAsNone(std::vector<std::string> v)
{
    for (auto& s : v) {
        const auto a = s.find(" a=0 ");
        if (a != std::string::npos)
            s.replace(a, 5, " a=" + std::to_string(INT64_MIN) + " ");
    }
    return v;
}

void ExpectSameTrees(const QString& path)
{
    SCOPED_TRACE(path.toStdString());
    const Trees t = ReadBoth(path);
    EXPECT_TRUE(t.listedByUs);
    EXPECT_EQ(t.ours, NoAccessTimeAsNone(t.reference));
    EXPECT_EQ(t.oursByOrdinal, NoAccessTimeAsNone(t.referenceByOrdinal));
}

class ZipListingTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString P(const QString& name) const { return dir.filePath(name); }
};

// Python writes the archives; names that are not UTF-8 are patched in afterwards (zipfile
// writes only ASCII or flagged UTF-8), and one archive gets its central directory reversed.
const char* MakeArchives = R"(
import os, struct, sys, zipfile
out = sys.argv[1]

def entry(z, name, data=b'', when=(2024, 1, 2, 3, 4, 6), system=3, attr=None, method=zipfile.ZIP_DEFLATED):
    i = zipfile.ZipInfo(name, when)
    i.create_system = system
    if attr is not None:
        i.external_attr = attr
    i.compress_type = method
    z.writestr(i, data)

with zipfile.ZipFile(os.path.join(out, 'mixed.zip'), 'w') as z:
    entry(z, 'folder/', attr=(0o40755 << 16) | 0x10)
    entry(z, 'folder/a.txt', b'a' * 100, attr=0o100644 << 16)
    entry(z, 'folder/sub/deep/b.txt', b'b', attr=0o100600 << 16)
    entry(z, 'folder/sub/', attr=0o40700 << 16)
    entry(z, 'top.txt', b'top', attr=0)
    entry(z, 'n\u00e4me/\u00fcber \u20ac.txt', b'utf8')
    entry(z, 'exec.sh', b'#!/bin/sh\n', attr=0o100755 << 16, method=zipfile.ZIP_STORED)
    entry(z, 'link', b'folder/a.txt', attr=0o120777 << 16, method=zipfile.ZIP_STORED)
    entry(z, 'deflated-link', b'folder/sub/deep/b.txt', attr=0o120777 << 16)
    entry(z, 'fifo', b'', attr=0o10644 << 16)
    entry(z, 'empty.txt', b'')
    entry(z, 'slash-dir-file/', b'', attr=0o100644 << 16)

with zipfile.ZipFile(os.path.join(out, 'odd-paths.zip'), 'w') as z:
    for n in ['./dot/./x.txt', 'a/../b.txt', '/abs/path.txt', 'C:\\win\\path.txt', 'C:glued.txt', 'a//double.txt',
              'back\\slash\\name.txt', 'trailing/..', '..', '/', 'x/y/', 'x/y/z.txt', 'x\\y\\w.txt', 'p%41th/q%.txt']:
        entry(z, n, n.encode())

with zipfile.ZipFile(os.path.join(out, 'no-folders.zip'), 'w') as z:
    for i in range(300):
        entry(z, 'r%d/s%d/t%d/file%d.txt' % (i % 3, i % 7, i % 5, i), b'x' * i)
    entry(z, 'r0/s0/t0/', attr=0o40755 << 16)

with zipfile.ZipFile(os.path.join(out, 'dos.zip'), 'w') as z:
    entry(z, 'dosdir', system=0, attr=0x10)
    entry(z, 'dosdir-readonly', system=0, attr=0x11)
    entry(z, 'dosdir/readonly.txt', b'r', system=0, attr=0x21)
    entry(z, 'dosdir/archive.txt', b'w', system=0, attr=0x20)
    entry(z, 'other-host.txt', b'o', system=19, attr=0o100644 << 16)

times = [(1980, 1, 1, 0, 0, 0), (2024, 2, 29, 12, 0, 0), (2023, 2, 28, 23, 59, 58), (2100, 3, 1, 0, 0, 0),
         (2024, 3, 31, 1, 59, 58), (2024, 3, 31, 2, 30, 0), (2024, 3, 31, 3, 0, 0), (2024, 3, 10, 2, 30, 0),
         (2024, 10, 27, 1, 30, 0), (2024, 10, 27, 3, 30, 0), (2024, 11, 3, 0, 59, 58), (2024, 4, 7, 1, 45, 0),
         (2107, 12, 31, 23, 59, 58), (1999, 12, 31, 23, 59, 58), (2000, 2, 29, 0, 0, 0), (2024, 6, 30, 23, 59, 58)]
with zipfile.ZipFile(os.path.join(out, 'times.zip'), 'w') as z:
    for k, t in enumerate(times):
        entry(z, 't%02d.txt' % k, b't', when=t)
    for k, t in enumerate([(2024, 0, 5, 1, 2, 4), (2024, 13, 5, 1, 2, 4), (2024, 4, 0, 1, 2, 4), (2024, 4, 31, 1, 2, 4),
                           (2024, 4, 5, 24, 2, 4), (2024, 4, 5, 31, 63, 62), (2023, 2, 29, 1, 0, 0)]):
        entry(z, 'bad%02d.txt' % k, b'b', when=t)

# A macOS archive with its resource forks beside the files.
with zipfile.ZipFile(os.path.join(out, 'mac.zip'), 'w') as z:
    entry(z, 'pics/a.txt', b'a')
    entry(z, '__MACOSX/pics/._a.txt', b'\x00\x05\x16\x07' + b'\x00' * 60)
    entry(z, 'pics/b.txt', b'b')

# Names that are not UTF-8: placeholders of the same length patched into both headers.
with zipfile.ZipFile(os.path.join(out, 'legacy.zip'), 'w') as z:
    entry(z, 'caf@.txt', b'1')
    entry(z, 'd@r/in.txt', b'2')
    entry(z, 'pc%/x@.txt', b'3')
    entry(z, 'ok%41.txt', b'4')
data = open(os.path.join(out, 'legacy.zip'), 'rb').read()
data = data.replace(b'caf@.txt', b'caf\x82.txt').replace(b'd@r/', b'd\xe9r/').replace(b'x@.txt', b'x\xff.txt')
open(os.path.join(out, 'legacy.zip'), 'wb').write(data)

# The central directory in reverse order of the local headers.
src = open(os.path.join(out, 'mixed.zip'), 'rb').read()
end = src.rindex(b'PK\x05\x06')
count, size, offset = struct.unpack('<HII', src[end + 10:end + 20])
records, p = [], offset
for _ in range(count):
    n, e, c = struct.unpack('<HHH', src[p + 28:p + 34])
    records.append(src[p:p + 46 + n + e + c])
    p += 46 + n + e + c
open(os.path.join(out, 'reversed.zip'), 'wb').write(src[:offset] + b''.join(reversed(records)) + src[end:])
)";

TEST_F(ZipListingTest, TreeEqualsLibarchiveReadingForEveryKindOfEntry)
{
    const auto made = Python(QString::fromUtf8(MakeArchives), {dir.path()});
    ASSERT_EQ(made.code, 0) << made.out.toStdString();
    for (const char* name : {"mixed.zip", "odd-paths.zip", "no-folders.zip", "dos.zip", "legacy.zip", "reversed.zip", "mac.zip"})
        ExpectSameTrees(P(QString::fromLatin1(name)));
}

TEST_F(ZipListingTest, TimesEqualLibarchiveReadingInEveryZone)
{
    const auto made = Python(QString::fromUtf8(MakeArchives), {dir.path()});
    ASSERT_EQ(made.code, 0) << made.out.toStdString();
    for (const char* zone : {"UTC", "Europe/Berlin", "America/New_York", "Australia/Lord_Howe", "Asia/Kolkata", ":/etc/localtime"}) {
        SCOPED_TRACE(zone);
        ScopedZone tz(zone);
        ExpectSameTrees(P("times.zip"));
    }
}

TEST_F(ZipListingTest, InfoZipArchiveWithExtraFieldsAndLinks)
{
    // Info-ZIP writes the extended timestamp and Unix owner fields and stores links as links.
    const QString src = P("src");
    updatetest::WriteFile(src + "/d/file.txt", "file");
    updatetest::WriteFile(src + "/d/run.sh", "#!/bin/sh\n");
    QDir().mkpath(src + "/empty");
    QFile::setPermissions(src + "/d/run.sh", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile::link("d/file.txt", src + "/link");
    ASSERT_EQ(RunTool("python3", {"-c", "import os; os.utime('d/file.txt', (1700000000, 1111111111))"}, src).code, 0);
    ASSERT_EQ(RunTool("zip", {"-q", "-r", "-y", P("info.zip"), "."}, src).code, 0);
    const Trees t = ReadBoth(P("info.zip"));
    EXPECT_TRUE(t.listedByUs);
    // libarchive also reads the access time that only the local header carries; the listing
    // reads the central directory alone, so access times are left out of the comparison.
    auto withoutAccess = [](std::vector<std::string> v) {
        for (auto& s : v) {
            const auto a = s.find(" a=");
            const auto c = s.find(" c=");
            if (a != std::string::npos && c != std::string::npos)
                s.erase(a, c - a);
        }
        return v;
    };
    EXPECT_EQ(withoutAccess(t.ours), withoutAccess(t.reference));
    EXPECT_EQ(withoutAccess(t.oursByOrdinal), withoutAccess(t.referenceByOrdinal));
}

TEST_F(ZipListingTest, OtherZipsAreLeftToLibarchive)
{
    // Data in front of the archive (a self-extractor's stub) and a comment followed by more bytes
    // are read by libarchive as before.
    const auto made = Python(QString::fromUtf8(MakeArchives), {dir.path()});
    ASSERT_EQ(made.code, 0);
    const QByteArray zip = updatetest::ReadFile(P("mixed.zip"));
    updatetest::WriteFile(P("stub.zip"), QByteArray(1000, 'S') + zip);
    updatetest::WriteFile(P("trailing.zip"), zip + QByteArray(7, '\0'));
    for (const char* name : {"stub.zip", "trailing.zip"}) {
        SCOPED_TRACE(name);
        detail::ArchiveCore core;
        const QString path = P(QString::fromLatin1(name));
        auto handler = std::make_shared<readtest::TestOpenHandler>(path);
        if (detail::OpenArchive(core, FileStream::OpenRead(path), handler)) {
            EXPECT_FALSE(core.source->zipListing);
        }
    }
    // A directory that claims more records than its bytes hold is not listed from.
    QByteArray claims = zip;
    const qsizetype end = claims.lastIndexOf("PK\x05\x06");
    claims[end + 10] = char(0xFF);
    claims[end + 11] = char(0xFF);
    updatetest::WriteFile(P("claims.zip"), claims);
    detail::ArchiveCore core;
    auto handler = std::make_shared<readtest::TestOpenHandler>(P("claims.zip"));
    try {
        if (detail::OpenArchive(core, FileStream::OpenRead(P("claims.zip")), handler)) {
            EXPECT_FALSE(core.source->zipListing);
        }
    } catch (const platform::PlatformError&) {
        // libarchive may call it damaged
    }
}

TEST_F(ZipListingTest, ExtractionOfListedEntriesGivesEachItsOwnData)
{
    // The entries are numbered by their local headers while the directory lists them in reverse:
    // every file still gets its own data.
    const auto made = Python(QString::fromUtf8(MakeArchives), {dir.path()});
    ASSERT_EQ(made.code, 0);
    readtest::Opened o = readtest::OpenAndRead(P("reversed.zip"));
    ASSERT_TRUE(o.root);
    auto x = std::make_shared<readtest::RecordingExtract>();
    // The links are refused (this delegate places no links), everything else is written.
    EXPECT_FALSE(testsupport::Await(o.archive->ExtractAsync({o.root}, x)));
    QStringList refused;
    for (const auto& [path, error] : x->errors)
        refused.append(path);
    refused.sort();
    EXPECT_EQ(refused, (QStringList{"deflated-link", "link"}));
    EXPECT_EQ(x->Content("folder/a.txt"), QByteArray(100, 'a'));
    EXPECT_EQ(x->Content("folder/sub/deep/b.txt"), QByteArray("b"));
    EXPECT_EQ(x->Content("top.txt"), QByteArray("top"));
    EXPECT_EQ(x->Content("exec.sh"), QByteArray("#!/bin/sh\n"));
    EXPECT_EQ(x->Content(QString::fromUtf8("n\u00e4me/\u00fcber \u20ac.txt")), QByteArray("utf8"));
    for (const auto& [rel, results] : x->finished)
        EXPECT_EQ(results, QList<bool>{true}) << rel.toStdString();
}

TEST_F(ZipListingTest, ExtractionRefusesAnArchiveRewrittenSinceItWasListed)
{
    // The tree comes from the directory read when the archive was listed, the data from the file
    // as it is now: a file rewritten in place in between is not extracted under the old names.
    const char* make = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    for i, data in enumerate(sys.argv[2:]):
        z.writestr('f%d.txt' % i, data.encode())
)";
    ASSERT_EQ(Python(QString::fromUtf8(make), {P("a.zip"), "first", "second entry"}).code, 0);
    readtest::Opened o = readtest::OpenAndRead(P("a.zip"));
    ASSERT_TRUE(o.root);
    ASSERT_EQ(Python(QString::fromUtf8(make), {P("a.zip"), "second entry", "first"}).code, 0);
    auto x = std::make_shared<readtest::RecordingExtract>();
    EXPECT_THROW(testsupport::Await(o.archive->ExtractAsync({o.root}, x)), platform::PlatformError);
    EXPECT_NE(x->Content("f0.txt"), QByteArray("second entry"));
}

// ---- the reading that follows an update ----------------------------------------------------------

std::vector<std::string> TreeOf(const readtest::Opened& o)
{
    std::vector<std::string> out;
    if (o.root)
        Walk(o.root, out);
    return out;
}

using UpdateOp = std::function<QCoro::Task<vestrel::UpdateResult>(const readtest::Opened&, platform::storage::IRandomAccessStreamPtr)>;

// Writes an update of `o` into a new file at `out` and closes it, as the operations layer does.
vestrel::UpdateResult Update(const readtest::Opened& o, const QString& out, const UpdateOp& op)
{
    auto stream = FileStream::Create(out);
    const vestrel::UpdateResult r = testsupport::Await(op(o, stream));
    stream->Close();
    return r;
}

// mixed.zip of MakeArchives with an archive comment.
QString CommentedSource(const QString& dir)
{
    const char* comment = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'a') as z:
    z.comment = b'kept across updates'
)";
    const QString src = dir + "/mixed.zip";
    EXPECT_EQ(Python(QString::fromUtf8(comment), {src}).code, 0);
    return src;
}

// The tree read right after an update comes from the directory just written, and is what reading
// the file gives: every entry and property, archive order and ordinals, for each kind of update.
TEST_F(ZipListingTest, TheReadingAfterAnUpdateTakesTheWrittenDirectoryAndGivesWhatTheFileGives)
{
    const auto made = Python(QString::fromUtf8(MakeArchives), {dir.path()});
    ASSERT_EQ(made.code, 0) << made.out.toStdString();
    const QString src = CommentedSource(dir.path());
    updatetest::WriteFile(P("local/added.txt"), QByteArray("added ").repeated(300));
    using readtest::Find;
    auto delegate = [] { return std::make_shared<updatetest::UpdateDelegate>(); };
    const std::vector<std::pair<const char*, UpdateOp>> cases{
        {"delete", [&](const readtest::Opened& o, auto out) { return o.archive->DeleteAsync({Find(o.root, "top.txt")}, delegate(), out); }},
        {"rename", [&](const readtest::Opened& o, auto out) {
             return o.archive->RenameItem(Find(o.root, "folder\\a.txt"), QString::fromUtf8("umbenannt \u00e4.txt"), delegate(), out);
         }},
        {"rename-folder", [&](const readtest::Opened& o, auto out) { return o.archive->RenameItem(Find(o.root, "folder"), "dossier", delegate(), out); }},
        {"move", [&](const readtest::Opened& o, auto out) {
             return o.archive->MoveAsync({Find(o.root, "exec.sh"), Find(o.root, "link")},
                                         std::dynamic_pointer_cast<vestrel::IArchiveFolder>(Find(o.root, "folder\\sub")), delegate(), out);
         }},
        {"add", [&](const readtest::Opened& o, auto out) {
             return o.archive->AddAsync({std::make_shared<updatetest::LocalFile>("new\\added.txt", P("local/added.txt"))}, delegate(), out);
         }},
    };
    for (const auto& [name, op] : cases) {
        SCOPED_TRACE(name);
        const readtest::Opened o = readtest::OpenAndRead(src);
        ASSERT_TRUE(o.root);
        const QString out = P(QString::fromLatin1(name) + ".zip");
        ASSERT_EQ(Update(o, out, op), vestrel::UpdateResult::Succeeded);
        EXPECT_TRUE(vestrel::zip::HasWrittenDirectory());
        const readtest::Opened after = readtest::OpenAndRead(out);
        ASSERT_TRUE(after.root);
        EXPECT_FALSE(vestrel::zip::HasWrittenDirectory()) << "the reading did not take the written directory";
        const readtest::Opened fresh = readtest::OpenAndRead(out); // from the file this time
        EXPECT_EQ(TreeOf(after), TreeOf(fresh));
        EXPECT_GT(TreeOf(after).size(), 10u);
        ExpectSameTrees(out); // and that is what libarchive reads too
    }
}

// Another file in the written one's place, the file written again, or another zip opened in
// between: the tree comes from the file. Only the file exactly as written (its stamp: the same
// file, size and modification time) is answered from the kept directory, which the changed
// bytes here make visible.
TEST_F(ZipListingTest, TheWrittenDirectoryIsTakenOnlyForTheFileAsItWasWritten)
{
    const auto made = Python(QString::fromUtf8(MakeArchives), {dir.path()});
    ASSERT_EQ(made.code, 0) << made.out.toStdString();
    const QString src = CommentedSource(dir.path());
    // Renames "top.txt" in the central directory (its last mention), keeping every byte count.
    auto renamedBytes = [](const QString& path) {
        QByteArray bytes = readtest::ReadFile(path);
        const qsizetype at = bytes.lastIndexOf("top.txt");
        EXPECT_GT(at, 0);
        bytes[at + 1] = 'i';
        return bytes;
    };
    auto modified = [](const QString& path) {
        struct stat st {};
        EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        return st.st_mtim;
    };
    auto setModified = [](const QString& path, timespec when) {
        const timespec times[2] = {{0, UTIME_OMIT}, when};
        EXPECT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    };
    auto rewriteInPlace = [&](const QString& path) {
        const QByteArray bytes = renamedBytes(path);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite)); // the same file: not truncated, not replaced
        ASSERT_EQ(f.write(bytes), bytes.size());
    };
    struct Case {
        const char* name;
        std::function<void(const QString& out)> change;
        const char* listed; // the name the reading then shows
    };
    const std::vector<Case> cases{
        {"rewritten, its time put back", [&](const QString& out) {
             const timespec was = modified(out);
             rewriteInPlace(out);
             setModified(out, was);
         }, "top.txt"},
        {"rewritten later", [&](const QString& out) {
             timespec was = modified(out);
             rewriteInPlace(out);
             was.tv_sec += 1;
             setModified(out, was);
         }, "tip.txt"},
        {"another file in its place", [&](const QString& out) {
             const timespec was = modified(out);
             updatetest::WriteFile(out + ".new", renamedBytes(out));
             setModified(out + ".new", was);
             ASSERT_EQ(::rename(QFile::encodeName(out + ".new").constData(), QFile::encodeName(out).constData()), 0);
         }, "tip.txt"},
        {"another zip opened first", [&](const QString& out) {
             EXPECT_TRUE(readtest::OpenAndRead(P("dos.zip")).root);
             const timespec was = modified(out);
             rewriteInPlace(out);
             setModified(out, was);
         }, "tip.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const readtest::Opened o = readtest::OpenAndRead(src);
        ASSERT_TRUE(o.root);
        const QString out = P("changed.zip");
        ASSERT_EQ(Update(o, out,
                         [](const readtest::Opened& opened, auto stream) {
                             return opened.archive->DeleteAsync({readtest::Find(opened.root, "exec.sh")},
                                                                std::make_shared<updatetest::UpdateDelegate>(), stream);
                         }),
                  vestrel::UpdateResult::Succeeded);
        c.change(out);
        const readtest::Opened after = readtest::OpenAndRead(out);
        ASSERT_TRUE(after.root);
        EXPECT_FALSE(vestrel::zip::HasWrittenDirectory());
        EXPECT_TRUE(readtest::Find(after.root, QString::fromLatin1(c.listed)));
        EXPECT_FALSE(readtest::Find(after.root, QString::fromLatin1(c.listed) == "top.txt" ? "tip.txt" : "top.txt"));
    }
}

TEST(DosTimeConverterTest, EqualsMktimeAcrossDaylightSavingChangesAndLeapYears)
{
    for (const char* zone : {"UTC", "Europe/Berlin", "America/New_York", "Australia/Lord_Howe", "America/St_Johns", "Asia/Kathmandu"}) {
        SCOPED_TRACE(zone);
        ScopedZone tz(zone);
        vestrel::zip::DosTimeConverter converter;
        // Every 17 minutes and 14 seconds over the years 1995 to 2001 and 2023 to 2025 (leap years,
        // the turn of the century, each change of the offset), and the stamps out of range.
        for (int year : {1995, 1996, 1999, 2000, 2001, 2023, 2024, 2025}) {
            for (int month = 1; month <= 12; ++month) {
                for (int day = 1; day <= 31; day += (month == 2 || month == 3 || month == 10 || month == 11) ? 1 : 9) {
                    for (int minuteOfDay = 0; minuteOfDay < 24 * 60; minuteOfDay += 17) {
                        const uint16_t date = static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
                        const int second = (minuteOfDay * 7) % 60 & ~1;
                        const uint16_t time = static_cast<uint16_t>(((minuteOfDay / 60) << 11) | ((minuteOfDay % 60) << 5) | (second / 2));
                        const int64_t cached = converter.ToUnix(date, time);
                        const int64_t direct = vestrel::zip::DosTimeByMktime(date, time);
                        if (cached != direct) {
                            // An hour that occurs twice when the clocks go back may be read as
                            // either; both must name that local time.
                            const time_t a = static_cast<time_t>(cached), b = static_cast<time_t>(direct);
                            struct tm ta {}, tb {};
                            localtime_r(&a, &ta);
                            localtime_r(&b, &tb);
                            ASSERT_TRUE(ta.tm_hour == tb.tm_hour && ta.tm_min == tb.tm_min && ta.tm_sec == tb.tm_sec && ta.tm_mday == tb.tm_mday &&
                                        std::llabs(cached - direct) <= 3600)
                                << year << "-" << month << "-" << day << " " << minuteOfDay << ": " << cached << " vs " << direct;
                        }
                    }
                }
            }
        }
        for (uint16_t time : {uint16_t(0xFFFF), uint16_t(24 << 11), uint16_t((23 << 11) | (63 << 5) | 31)})
            for (uint16_t date : {uint16_t(0), uint16_t((44 << 9) | (13 << 5) | 5), uint16_t((44 << 9) | (2 << 5) | 31), uint16_t(0xFFFF)})
                EXPECT_EQ(converter.ToUnix(date, time), vestrel::zip::DosTimeByMktime(date, time)) << date << " " << time;
    }
}

} // namespace
