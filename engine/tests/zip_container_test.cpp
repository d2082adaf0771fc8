// The zip container reader and writer: stored entries copied as they are, under new names,
// with Zip64 records where they are needed, read back by Python's zipfile, unzip and 7z.
#include "UpdateTestTools.h"
#include "engine/update/FileStream.h"
#include "engine/zip/ZipContainer.h"

#include <gtest/gtest.h>

using namespace updatetest;
using vestrel::update::FileStream;
using namespace vestrel::zip;

namespace {

class ZipContainerTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString P(const QString& name) const { return dir.filePath(name); }

    // Copies `from` into `to`, renaming through `rename` (old name -> new name, empty keeps) and
    // leaving out names for which `drop` answers true.
    void Rewrite(const QString& from, const QString& to,
                 const std::function<QByteArray(const QByteArray&)>& rename = {},
                 const std::function<bool(const QByteArray&)>& drop = {})
    {
        ZipReader reader(FileStream::OpenRead(from));
        auto out = FileStream::Create(to);
        ZipWriter writer(out);
        for (const ZipEntry& e : reader.Entries()) {
            if (drop && drop(e.name))
                continue;
            writer.CopyEntry(reader, e, rename ? rename(e.name) : QByteArray());
        }
        writer.Finish(reader.Comment());
    }
};

TEST_F(ZipContainerTest, CopiesPythonZipByteForByteInEveryEntry)
{
    // Stored, deflated, bzip2 and lzma entries, a folder, a UTF-8 name, an entry comment and an
    // archive comment: copying all of them gives the same archive, entry for entry.
    const char* make = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.comment = b'archive comment'
    z.writestr(zipfile.ZipInfo('folder/', (2020, 1, 2, 3, 4, 6)), b'')
    z.writestr(zipfile.ZipInfo('folder/stored.txt', (2019, 5, 6, 7, 8, 10)), b'stored ' * 100)
    i = zipfile.ZipInfo('deflated.txt', (2001, 2, 3, 4, 5, 6)); i.comment = b'entry comment'
    z.writestr(i, b'deflated text ' * 1000, compress_type=zipfile.ZIP_DEFLATED)
    z.writestr('bz.bin', bytes(range(256)) * 50, compress_type=zipfile.ZIP_BZIP2)
    z.writestr('lz.bin', b'lzma' * 5000, compress_type=zipfile.ZIP_LZMA)
    z.writestr('n\u00e4me \u00fc.txt', b'unicode', compress_type=zipfile.ZIP_DEFLATED)
)";
    ASSERT_EQ(Python(QString::fromUtf8(make), {P("src.zip")}).code, 0);
    Rewrite(P("src.zip"), P("copy.zip"));
    const QString before = ZipListing(P("src.zip"));
    EXPECT_TRUE(before.contains("test|None")) << before.toStdString();
    EXPECT_EQ(ZipListing(P("copy.zip")), before);
    // (Info-ZIP's unzip has no LZMA; 7z tests every method.)
    EXPECT_EQ(RunTool("7z", {"t", P("copy.zip")}).code, 0);
    // Nothing was recompressed: the same bytes, the same length.
    EXPECT_EQ(QFileInfo(P("copy.zip")).size(), QFileInfo(P("src.zip")).size());
}

TEST_F(ZipContainerTest, ZipCryptoEntrySurvivesDeleteOfAnother)
{
    WriteFile(P("in/secret.txt"), QByteArray("top secret ").repeated(500));
    WriteFile(P("in/plain.txt"), "plain");
    ASSERT_EQ(RunTool("zip", {"-q", "-P", "pw123", P("enc.zip"), "secret.txt", "plain.txt"}, P("in")).code, 0);
    Rewrite(P("enc.zip"), P("out.zip"), {}, [](const QByteArray& n) { return n == "plain.txt"; });

    const QString listing = ZipListing(P("out.zip"), "pw123");
    EXPECT_TRUE(listing.contains("secret.txt|5500|")) << listing.toStdString();
    EXPECT_FALSE(listing.contains("plain.txt"));
    EXPECT_TRUE(listing.contains("test|None")) << listing.toStdString();
    EXPECT_EQ(ZipMember(P("out.zip"), "secret.txt", "pw123"), QByteArray("top secret ").repeated(500));
    // Still encrypted: without the password unzip refuses it.
    EXPECT_NE(RunTool("unzip", {"-tq", "-P", "wrong", P("out.zip")}).code, 0);
    EXPECT_EQ(RunTool("unzip", {"-tq", "-P", "pw123", P("out.zip")}).code, 0);
}

TEST_F(ZipContainerTest, RenamesInBothHeadersAndKeepsData)
{
    WriteFile(P("in/a.txt"), QByteArray("alpha ").repeated(300));
    WriteFile(P("in/dir/b.txt"), "beta");
    ASSERT_EQ(RunTool("zip", {"-qr", P("src.zip"), "a.txt", "dir"}, P("in")).code, 0);
    Rewrite(P("src.zip"), P("out.zip"), [](const QByteArray& n) -> QByteArray {
        if (n == "a.txt")
            return QStringLiteral("renamed \u00e9t\u00e9.txt").toUtf8();
        if (n.startsWith("dir/"))
            return "moved/" + n.mid(4);
        return {};
    });
    const QString listing = ZipListing(P("out.zip"));
    EXPECT_TRUE(listing.contains(QStringLiteral("renamed \u00e9t\u00e9.txt|1800|"))) << listing.toStdString();
    // The UTF-8 flag (0x800) is set for the non-ASCII name.
    EXPECT_TRUE(listing.contains(QStringLiteral("renamed \u00e9t\u00e9.txt|1800|")) &&
                listing.split('\n').filter(QStringLiteral("renamed")).value(0).contains("|2048|"))
        << listing.toStdString();
    EXPECT_TRUE(listing.contains("moved/b.txt|4|"));
    EXPECT_TRUE(listing.contains("test|None"));
    // unzip checks that local and central names agree.
    RunResult t = RunTool("unzip", {"-t", P("out.zip")});
    EXPECT_EQ(t.code, 0) << t.out.toStdString();
    EXPECT_FALSE(t.out.contains("mismatch"));
}

TEST_F(ZipContainerTest, DataDescriptorEntriesCopyWhole)
{
    // Entries streamed from a pipe carry data descriptors (zip -, python writing to a pipe).
    ASSERT_EQ(RunTool("sh", {"-c", "head -c 300000 /dev/urandom > r.bin; cat r.bin | zip -q stream.zip -; "
                               "python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.stdout.buffer,'w',zipfile.ZIP_DEFLATED); "
                               "z.writestr('a.txt', b'x'*100000); z.writestr('b.txt', b'yz'*7); z.close()\" | cat > pipe.zip"},
                  dir.path()).code, 0);
    for (const char* name : {"stream.zip", "pipe.zip"}) {
        Rewrite(P(name), P(QString("copy-") + name));
        EXPECT_EQ(ZipListing(P(QString("copy-") + name)), ZipListing(P(name))) << name;
        EXPECT_EQ(RunTool("unzip", {"-tq", P(QString("copy-") + name)}).code, 0) << name;
    }
    // Dropping the first entry moves the second one: its descriptor must come along.
    Rewrite(P("pipe.zip"), P("drop.zip"), {}, [](const QByteArray& n) { return n == "a.txt"; });
    EXPECT_EQ(ZipMember(P("drop.zip"), "b.txt"), QByteArray("yz").repeated(7));
}

TEST_F(ZipContainerTest, Zip64ArchivesReadAndWrite)
{
    // Python's forced Zip64 records, read and copied with a rename.
    const char* make = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED, allowZip64=True) as z:
    for n in ('one.txt', 'two.txt'):
        with z.open(n, 'w', force_zip64=True) as f:
            f.write(n.encode() * 1000)
)";
    ASSERT_EQ(Python(QString::fromUtf8(make), {P("z64.zip")}).code, 0);
    Rewrite(P("z64.zip"), P("out.zip"), [](const QByteArray& n) { return n == "one.txt" ? QByteArray("uno.txt") : QByteArray(); });
    const QString listing = ZipListing(P("out.zip"));
    EXPECT_TRUE(listing.contains("uno.txt|7000|")) << listing.toStdString();
    EXPECT_TRUE(listing.contains("two.txt|7000|"));
    EXPECT_TRUE(listing.contains("test|None"));
    EXPECT_EQ(RunTool("7z", {"t", P("out.zip")}).code, 0);

    // More than 65535 entries need the Zip64 end records.
    const char* many = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    for i in range(70000):
        z.writestr('f%05d' % i, b'')
)";
    ASSERT_EQ(Python(QString::fromUtf8(many), {P("many.zip")}).code, 0);
    Rewrite(P("many.zip"), P("many-out.zip"), {}, [](const QByteArray& n) { return n == "f00007"; });
    ZipReader back(FileStream::OpenRead(P("many-out.zip")));
    EXPECT_EQ(back.Entries().size(), 69999u);
    RunResult count = Python("import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); print(len(z.infolist()), z.testzip())",
                             {P("many-out.zip")});
    EXPECT_EQ(count.out.trimmed(), "69999 None");
}

TEST_F(ZipContainerTest, DamagedInputIsAClearError)
{
    WriteFile(P("in/a.txt"), QByteArray("a").repeated(5000));
    ASSERT_EQ(RunTool("zip", {"-q", P("src.zip"), "a.txt"}, P("in")).code, 0);
    const QByteArray whole = ReadFile(P("src.zip"));
    struct Case {
        const char* name;
        QByteArray data;
    } cases[] = {
        {"empty", QByteArray()},
        {"text", QByteArray("just some text, not a zip at all").repeated(3)},
        {"no end record", whole.left(whole.size() - 22)},
        {"truncated data", whole.left(60) + whole.right(whole.size() - whole.indexOf("PK\x01\x02"))},
    };
    for (const Case& c : cases) {
        WriteFile(P("bad.zip"), c.data);
        EXPECT_THROW(Rewrite(P("bad.zip"), P("out.zip")), ZipFormatError) << c.name;
    }
}

} // namespace
