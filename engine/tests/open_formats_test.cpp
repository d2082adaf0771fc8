// What opens: every stream filter libarchive decodes by itself, alone and under a tar.
#include "engine/Archive.h"
#include "engine/Errors.h"
#include "support/ReadTestTools.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace readtest;
using testsupport::Await;

namespace {

// Each row drives both FilterTest tests: option goes to bsdtar when the sample is made, suffix
// ends the sample's file name, and name becomes the tail of the generated test name. GoogleTest
// wants that tail unique and made of letters, digits and underscores only, so a name like "lz-4"
// would not do.
struct FilterCase {
    const char* name;
    const char* option; // bsdtar's option for the filter
    const char* suffix;
};

const std::vector<FilterCase> Filters{
    {"compress", "-Z", ".Z"},        {"uuencode", "--uuencode", ".uu"}, {"lzip", "--lzip", ".lz"},
    {"lzma", "--lzma", ".lzma"},     {"lz4", "--lz4", ".lz4"},          {"zstd", "--zstd", ".zst"},
};

class FilterTest : public ::testing::TestWithParam<FilterCase> {};

TEST_P(FilterTest, OneFileOpensUnderItsOwnName)
{
    QTemporaryDir dir;
    const QByteArray text = QByteArray("a line that repeats\n").repeated(3000);
    WriteFile(dir.path() + "/notes.txt", text);
    // The raw format stores no entry name, so the name expected below has to come from the
    // archive's own: for lz4, "notes.txt.lz4" gives "notes.txt".
    const QString file = "notes.txt" + QString::fromLatin1(GetParam().suffix);
    MustRun("bsdtar", {"--format", "raw", GetParam().option, "-cf", file, "notes.txt"}, dir.path());
    // A fatal assertion inside a helper ends only that helper, so the test has to stop itself here
    // or it would go on to open a sample that was not made.
    if (HasFatalFailure())
        return;

    // Declared after dir, so it is destroyed before the temporary folder is removed.
    Opened o = OpenAndRead(dir.path() + '/' + file);
    ASSERT_TRUE(o.root) << "not opened";
    EXPECT_TRUE(o.archive->SingleFileFormat());
    EXPECT_FALSE(o.archive->UpdateEnabled()) << "there is no writer for it";
    // Fatal, since front() on an empty list is undefined.
    ASSERT_EQ(o.root->Items()->size(), 1u);
    auto entry = o.root->Items()->front();
    EXPECT_EQ(entry->Name(), "notes.txt");
    // 20 bytes repeated 3000 times: 60000, the unpacked size and not that of the compressed file.
    EXPECT_EQ(entry->Properties()->Length(), static_cast<uint64_t>(text.size()));
    auto x = std::make_shared<RecordingExtract>();
    ASSERT_TRUE(Await(o.archive->ExtractAsync({entry}, x)));
    EXPECT_EQ(x->Content("notes.txt"), text);
}

TEST_P(FilterTest, TarUnderTheFilterOpensReadOnly)
{
    QTemporaryDir dir;
    const QByteArray a = Noise(70000, 5);
    WriteFile(dir.path() + "/src/d/a.bin", a);
    WriteFile(dir.path() + "/src/b.txt", "bee\n");
    const QString file = dir.path() + "/t.tar" + QString::fromLatin1(GetParam().suffix);
    // Running inside src keeps the stored names relative ("d/a.bin", "b.txt"), while the archive
    // itself lands outside the tree being packed.
    MustRun("bsdtar", {GetParam().option, "-cf", file, "d", "b.txt"}, dir.path() + "/src");
    if (HasFatalFailure())
        return;

    Opened o = OpenAndRead(file);
    ASSERT_TRUE(o.root) << "not opened";
    EXPECT_FALSE(o.archive->SingleFileFormat());
    // Only plain, gzip, bzip2 and xz tars are rewritten; anything else would be written back in
    // another form than it came.
    EXPECT_FALSE(o.archive->UpdateEnabled());
    // Sorted so that the check does not depend on the order of entries. Folders end in a backslash
    // here, but the extracted content below is looked up with forward slashes.
    QStringList paths = AllPaths(o.root);
    paths.sort();
    EXPECT_EQ(paths, (QStringList{"b.txt", "d\\", "d\\a.bin"}));
    auto x = std::make_shared<RecordingExtract>();
    ASSERT_TRUE(Await(o.archive->ExtractAsync({o.root}, x)));
    EXPECT_EQ(x->Content("d/a.bin"), a);
    EXPECT_EQ(x->Content("b.txt"), "bee\n");
}

INSTANTIATE_TEST_SUITE_P(Filters, FilterTest, ::testing::ValuesIn(Filters), [](const auto& info) { return std::string(info.param.name); });

// Names in an old tar or a pax archive are bytes; ones that are not UTF-8 (written on a system
// with a legacy code page) keep their difference, with the bytes that are not UTF-8 shown as %XX.
TEST(EntryNames, NamesThatAreNotUtf8StayDistinctAndReadable)
{
    QTemporaryDir dir;
    for (const char* format : {"GNU_FORMAT", "USTAR_FORMAT", "PAX_FORMAT"}) {
        SCOPED_TRACE(format);
        const QString path = dir.path() + "/names-" + QString::fromLatin1(format) + ".tar";
        // The doubled backslashes leave \xe9 for Python to read as one byte. surrogateescape
        // carries a byte that is not UTF-8 through str and back unchanged, so the header gets the
        // original E9. The "%\" in the last name is no place marker for arg(), which needs a digit
        // after the percent sign.
        Python(QStringLiteral("import tarfile, io\n"
                              "t = tarfile.open('%1', 'w', format=tarfile.%2, encoding='utf-8', errors='surrogateescape')\n"
                              "def add(raw, data):\n"
                              "    i = tarfile.TarInfo(raw.decode('utf-8', 'surrogateescape'))\n"
                              "    i.size = len(data)\n"
                              "    t.addfile(i, io.BytesIO(data))\n"
                              "add(b'caf\\xe9.txt', b'latin-1 e acute')\n"
                              "add(b'caf\\xe8.txt', b'latin-1 e grave')\n"
                              "add(b'caf\\xc3\\xa9.txt', b'utf-8 e acute')\n"
                              "add(b'd\\xe9j\\xe0/in.txt', b'in a folder')\n"
                              "add(b'50%\\xff.txt', b'a percent sign')\n"
                              "t.close()\n")
                   .arg(path, QString::fromLatin1(format)),
               dir.path());
        if (HasFatalFailure())
            return;
        Opened o = OpenAndRead(path);
        ASSERT_TRUE(o.root);
        QStringList paths = AllPaths(o.root);
        paths.sort();
        // A literal percent sign in such a name becomes %25, so 50%\xff reads "50%25%FF.txt" and
        // cannot be mistaken for an escaped byte. The valid C3 A9 pair stays a real é, apart from
        // the lone E9. The folder is listed although only the file in it was added to the tar.
        EXPECT_EQ(paths, (QStringList{"50%25%FF.txt", "caf%E8.txt", "caf%E9.txt", QString::fromUtf8("caf\xc3\xa9.txt"), "d%E9j%E0\\",
                                      "d%E9j%E0\\in.txt"}));
        auto x = std::make_shared<RecordingExtract>();
        ASSERT_TRUE(Await(o.archive->ExtractAsync({o.root}, x)));
        // Each entry has its own text, so two names swapped or merged would show up here even if
        // the list above were right.
        EXPECT_EQ(x->Content("caf%E9.txt"), "latin-1 e acute");
        EXPECT_EQ(x->Content("caf%E8.txt"), "latin-1 e grave");
        EXPECT_EQ(x->Content(QString::fromUtf8("caf\xc3\xa9.txt")), "utf-8 e acute");
        EXPECT_EQ(x->Content("d%E9j%E0/in.txt"), "in a folder");
        EXPECT_EQ(x->Content("50%25%FF.txt"), "a percent sign");
    }
}

} // namespace
