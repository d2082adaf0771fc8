// Listing a tar.gz inflates the gzip on a thread of its own: the tree is the one libarchive's own
// gzip filter gives, for every shape of gzip data (members one after another, optional header
// fields, bytes after the last member), and damaged or cut data fail as they did.
#include "engine/Errors.h"
#include "engine/detail/ArchiveCore.h"
#include "engine/detail/GunzipStream.h"
#include "support/ReadTestTools.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace readtest;
namespace detail = vestrel::detail;

namespace {

// A tar with long (pax) and non-ASCII names, a link, folders, an entry of 3 MB that spans many
// inflated blocks and many small ones; written as tar.gz in several shapes.
const char* MakeArchives = R"(
import gzip, io, os, struct, sys, tarfile, zlib
out = '.'
buf = io.BytesIO()
with tarfile.open(fileobj=buf, mode='w', format=tarfile.PAX_FORMAT) as t:
    def add(name, data=b'', kind=tarfile.REGTYPE, link=''):
        i = tarfile.TarInfo(name)
        i.type = kind
        i.linkname = link
        i.size = len(data)
        i.mtime = 1700000000
        i.mode = 0o640
        t.addfile(i, io.BytesIO(data) if data else None)
    add('dir', kind=tarfile.DIRTYPE)
    add('dir/' + 'long-name-' * 20 + '.txt', b'long')
    add('n\u00e4me/\u00fcber \u20ac.txt', b'utf8')
    add('link', kind=tarfile.SYMTYPE, link='dir/x')
    add('big.bin', bytes((i * 7919) % 251 for i in range(3 << 20)))
    for i in range(3000):
        add('many/%02d/file%05d.txt' % (i % 17, i), b'x' * (i % 700))
tar = buf.getvalue()
open(os.path.join(out, 'same.tar'), 'wb').write(tar)

def member(data, flags=0, extra=b'', name=b'', comment=b''):
    head = struct.pack('<BBBBIBB', 0x1f, 0x8b, 8, flags, 1700000000, 0, 3)
    if flags & 4:
        head += struct.pack('<H', len(extra)) + extra
    if flags & 8:
        head += name + b'\0'
    if flags & 16:
        head += comment + b'\0'
    if flags & 2:
        head += struct.pack('<H', zlib.crc32(head) & 0xffff)
    c = zlib.compressobj(6, zlib.DEFLATED, -15)
    body = c.compress(data) + c.flush()
    return head + body + struct.pack('<II', zlib.crc32(data), len(data) & 0xffffffff)

shapes = {
    'plain': gzip.compress(tar),
    'members': member(tar[:100001]) + member(tar[100001:2000003]) + member(b'') + member(tar[2000003:]),
    'fields': member(tar, 2 | 4 | 8 | 16, extra=b'AB\x02\x00xy', name=b'same.tar', comment=b'a comment'),
    'trailing': gzip.compress(tar) + b'these bytes are not gzip data',
    'bad-checksum': gzip.compress(tar)[:-8] + b'\xde\xad\xbe\xef\x00\x00\x00\x00',
}
plain = shapes['plain']
shapes['cut'] = plain[:len(plain) // 2]
shapes['cut-in-trailer'] = plain[:-3]
damaged = bytearray(plain)
for k in range(64):
    damaged[len(plain) // 3 + k] ^= 0x55
shapes['damaged'] = bytes(damaged)
for name, data in shapes.items():
    open(os.path.join(out, name + '.tar.gz'), 'wb').write(data)
)";

// The tree of a reading, or the error it ends with.
std::vector<std::string> Listing(const std::function<std::shared_ptr<detail::EntryTree>()>& read)
{
    try {
        std::vector<std::string> out;
        Walk(read()->root, out);
        return out;
    } catch (const platform::PlatformError& e) {
        return {"error " + std::to_string(static_cast<uint32_t>(e.Code()))};
    }
}

TEST(TarGzListing, TreeIsWhatLibarchivesOwnGzipReadingGivesForEveryShape)
{
    QTemporaryDir dir;
    ASSERT_NO_FATAL_FAILURE(Python(QString::fromUtf8(MakeArchives), dir.path()));

    detail::ArchiveCore plainCore;
    const QString plainTar = dir.filePath("same.tar");
    ASSERT_TRUE(detail::OpenArchive(plainCore, OpenRead(plainTar), std::make_shared<TestOpenHandler>(plainTar)));
    const std::vector<std::string> tarTree = Listing([&] { return detail::ReadTree(*plainCore.source, nullptr); });
    ASSERT_GT(tarTree.size(), 3000u);

    const std::vector<std::pair<const char*, bool>> shapes{
        {"plain", true},   {"members", true}, {"fields", true},          {"trailing", true},
        {"bad-checksum", true}, // libarchive does not verify the trailer either
        {"cut", false},    {"cut-in-trailer", false}, {"damaged", false},
    };
    for (const auto& [shape, whole] : shapes) {
        SCOPED_TRACE(shape);
        const QString path = dir.filePath(QString::fromLatin1(shape) + ".tar.gz");
        detail::ArchiveCore core;
        ASSERT_TRUE(detail::OpenArchive(core, OpenRead(path), std::make_shared<TestOpenHandler>(path)));
        ASSERT_EQ(core.source->format, detail::FormatId::TarGz);
        const std::vector<std::string> ours = Listing([&] { return detail::ReadTree(*core.source, nullptr); });
        // The same source read through libarchive's gzip filter.
        detail::ArchiveSource reference = *core.source;
        reference.format = detail::FormatId::Tar;
        const std::vector<std::string> theirs = Listing([&] { return detail::ReadTreeThroughLibarchive(reference, nullptr); });
        EXPECT_EQ(ours, theirs);
        if (whole)
            EXPECT_EQ(ours, tarTree);
        else
            EXPECT_EQ(ours, std::vector<std::string>{"error " + std::to_string(static_cast<uint32_t>(vestrel::errors::DamagedArchive))});
    }
}

TEST(TarGzListing, TheInflatedStreamReadsAndSkipsForwardAndStopsWhenDropped)
{
    QTemporaryDir dir;
    ASSERT_NO_FATAL_FAILURE(Python(QString::fromUtf8(MakeArchives), dir.path()));
    const QByteArray tar = ReadFile(dir.filePath("same.tar"));
    for (const char* shape : {"plain", "members", "fields", "trailing"}) {
        SCOPED_TRACE(shape);
        auto gz = std::make_shared<detail::GunzipStream>(OpenRead(dir.filePath(QString::fromLatin1(shape) + ".tar.gz")));
        // Small reads, a skip, then blocks in place, up to the end.
        QByteArray got(1000, Qt::Uninitialized);
        ASSERT_EQ(gz->Read(got.data(), 1000), 1000u);
        gz->Seek(777777);
        EXPECT_THROW(gz->Seek(10), platform::NotImplementedException);
        got.append(QByteArray(777777 - 1000, '?'));
        for (;;) {
            const void* data = nullptr;
            const size_t n = gz->NextBlock(&data);
            if (n == 0)
                break;
            got.append(static_cast<const char*>(data), static_cast<qsizetype>(n));
        }
        ASSERT_EQ(got.size(), tar.size());
        EXPECT_EQ(got.left(1000), tar.left(1000));
        EXPECT_EQ(got.mid(777777), tar.mid(777777));
        EXPECT_GT(gz->CompressedPosition(), 0u);
    }
    // Dropped after one small read, with most of the data not yet inflated: the thread stops.
    auto early = std::make_shared<detail::GunzipStream>(OpenRead(dir.filePath("plain.tar.gz")));
    char one = 0;
    EXPECT_EQ(early->Read(&one, 1), 1u);
    early.reset();
}

} // namespace
