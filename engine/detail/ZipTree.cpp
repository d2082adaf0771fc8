// Listing a plain zip straight from its central directory: one pass over the records, no
// decompression set up, the entries exactly as libarchive's zip reader would give them (numbered
// in the order of their local headers, kinds and permissions from the external attributes, times
// from the DOS stamp or the extended timestamp field).
#include "engine/Errors.h"
#include "engine/detail/ArchiveCore.h"
#include "engine/zip/ZipContainer.h"
#include "platform/foundation/Error.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <sys/stat.h>
#include <vector>
#include <zlib.h>

namespace vestrel::detail {

namespace {

constexpr size_t MaxEntries = 20'000'000;
constexpr uint16_t ExtendedTimestamp = 0x5455;
constexpr uint16_t InfoZipUnixOld = 0x5855;
constexpr uint32_t MaxLinkLength = 64 * 1024;

using zip::Get16;
using zip::Get32;

// The file mode libarchive gives a record: Unix hosts store it in the high half of the external
// attributes; for DOS hosts the directory and read-only bits make one; other hosts' files are
// 0664; a name ending in "/" is a
// folder whatever the attributes say, and a mode without a type is a regular file.
uint32_t ModeOf(const zip::RecordView& r, bool slash)
{
    const unsigned system = r.versionMadeBy >> 8;
    uint32_t mode = 0;
    if (system == 3) {
        mode = r.externalAttributes >> 16;
    } else if (system == 0) {
        mode = (r.externalAttributes & 0x10) ? (S_IFDIR | 0775) : (S_IFREG | 0664);
        if (r.externalAttributes & 0x01)
            mode &= 0555;
    } else {
        mode = S_IFREG | 0664;
    }
    if ((mode & S_IFMT) != S_IFDIR) {
        if (slash)
            mode = (mode & ~static_cast<uint32_t>(S_IFMT)) | S_IFDIR | 0111;
        else if ((mode & S_IFMT) == 0)
            mode |= S_IFREG;
    }
    return mode;
}

// Zip entries are folders, links or files (libarchive reads devices, fifos and sockets as files).
EntryKind KindOfMode(uint32_t mode)
{
    switch (mode & S_IFMT) {
    case S_IFDIR: return EntryKind::Folder;
    case S_IFLNK: return EntryKind::SymbolicLink;
    default: return EntryKind::File;
    }
}

// Times the central extra fields give (the extended timestamp's modification time, and the old
// Info-ZIP Unix field's); the DOS stamp otherwise.
void ReadTimes(const zip::RecordView& r, zip::DosTimeConverter& dos, NodeData& d)
{
    int64_t mtime = dos.ToUnix(r.dosDate, r.dosTime);
    int64_t atime = INT64_MIN;
    int64_t ctime = INT64_MIN;
    for (uint32_t p = 0; p + 4 <= r.extraLength;) {
        const uint16_t id = Get16(r.extra + p);
        const uint16_t len = Get16(r.extra + p + 2);
        if (p + 4 + len > r.extraLength)
            break;
        const char* data = r.extra + p + 4;
        if (id == ExtendedTimestamp && len > 0) {
            const unsigned flags = static_cast<unsigned char>(data[0]);
            uint32_t at = 1;
            if (flags & 1) {
                if (at + 4 > len)
                    goto next;
                mtime = Get32(data + at);
                at += 4;
            }
            if (flags & 2) {
                if (at + 4 > len)
                    goto next;
                atime = Get32(data + at);
                at += 4;
            }
            if (flags & 4) {
                if (at + 4 > len)
                    goto next;
                ctime = Get32(data + at);
            }
        } else if (id == InfoZipUnixOld && len >= 8) {
            atime = Get32(data);
            mtime = Get32(data + 4);
        }
    next:
        p += 4u + len;
    }
    d.mtimeMs = mtime * 1000;
    d.AccessedMs(atime == INT64_MIN ? INT64_MIN : atime * 1000);
    (void)ctime; // libarchive tells it as the change time, which the tree does not keep
}

// A symbolic link's target: its data, stored or deflated (others, and encrypted ones, read as none).
QString LinkTarget(platform::storage::IRandomAccessStream& stream, const zip::RecordView& r)
{
    if ((r.flags & zip::flags::Encrypted) || (r.method != 0 && r.method != 8) || r.compressedSize > MaxLinkLength ||
        r.uncompressedSize > MaxLinkLength)
        return {};
    try {
        char header[30];
        stream.Seek(r.localHeaderOffset);
        size_t got = 0;
        while (got < sizeof header) {
            const size_t n = stream.Read(header + got, sizeof header - got);
            if (n == 0)
                return {};
            got += n;
        }
        if (Get32(header) != 0x04034b50)
            return {};
        const uint64_t dataAt = r.localHeaderOffset + 30 + Get16(header + 26) + Get16(header + 28);
        QByteArray stored(static_cast<qsizetype>(r.compressedSize), Qt::Uninitialized);
        stream.Seek(dataAt);
        got = 0;
        while (got < static_cast<size_t>(stored.size())) {
            const size_t n = stream.Read(stored.data() + got, static_cast<size_t>(stored.size()) - got);
            if (n == 0)
                return {};
            got += n;
        }
        QByteArray target;
        if (r.method == 0) {
            target = stored;
        } else {
            target.resize(static_cast<qsizetype>(r.uncompressedSize));
            z_stream z{};
            if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
                return {};
            z.next_in = reinterpret_cast<Bytef*>(stored.data());
            z.avail_in = static_cast<uInt>(stored.size());
            z.next_out = reinterpret_cast<Bytef*>(target.data());
            z.avail_out = static_cast<uInt>(target.size());
            const int rc = inflate(&z, Z_FINISH);
            const bool ok = (rc == Z_STREAM_END || rc == Z_OK || rc == Z_BUF_ERROR) && z.total_out == r.uncompressedSize;
            inflateEnd(&z);
            if (!ok)
                return {};
        }
        const qsizetype nul = target.indexOf('\0');
        if (nul >= 0)
            target.truncate(nul);
        return NameFromBytes(target.constData(), static_cast<size_t>(target.size()), IsUtf8(target.constData(), static_cast<size_t>(target.size())));
    } catch (const platform::PlatformError&) {
        return {};
    }
}

struct PrefixHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

// Whether every byte is below 0x80 (eight at a time).
bool IsAscii(const char* p, size_t n)
{
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        if (w & 0x8080808080808080ull)
            return false;
    }
    for (; i < n; ++i)
        if (static_cast<unsigned char>(p[i]) >= 0x80)
            return false;
    return true;
}

bool IsDotOrEmpty(const char* p, size_t n)
{
    return n == 0 || (n == 1 && p[0] == '.') || (n == 2 && p[0] == '.' && p[1] == '.');
}

} // namespace

std::shared_ptr<EntryTree> ReadZipTree(const ArchiveSource& source, const IReadArchiveHandlerPtr& handler)
{
    // First, without a callback, whether the directory can be listed from: the records are walked
    // a block at a time, never held together. A directory that opening walked (or that our own
    // writer has just written) is known to be.
    std::shared_ptr<const zip::CentralDirectory> directory = source.TakeZipDirectory();
    auto stream = source.volumes.front()->CloneStream();
    std::vector<uint64_t> order; // record positions in file order, when the directory is not
    try {
        if (!directory)
            directory = std::make_shared<const zip::CentralDirectory>(zip::ReadCentralDirectory(*stream, false));
        if (directory->count > MaxEntries)
            throw platform::PlatformError(errors::UnsupportedContent,
                                          QStringLiteral("The archive has more than %1 entries; such archives are not read.").arg(MaxEntries));
        zip::RecordView r;
        bool inOrder = directory->fileOrder;
        if (!directory->checked) {
            zip::RecordWalker walker(*directory, stream.get());
            inOrder = true;
            uint64_t last = 0;
            uint64_t seen = 0;
            while (walker.Next(r)) {
                if (r.localHeaderOffset >= directory->offset)
                    return nullptr;
                if (seen > 0 && r.localHeaderOffset <= last)
                    inOrder = false;
                last = r.localHeaderOffset;
                ++seen;
            }
            if (seen != directory->count)
                return nullptr;
        }
        if (!inOrder) {
            // libarchive meets the entries in the order of their local headers: the records are
            // read in one piece and taken in that order.
            directory = std::make_shared<const zip::CentralDirectory>(zip::ReadCentralDirectory(*stream, true));
            std::vector<std::pair<uint64_t, uint64_t>> byOffset; // (local header offset, record position)
            byOffset.reserve(static_cast<size_t>(directory->count));
            zip::RecordWalker again(*directory);
            uint64_t at = again.Position();
            while (again.Next(r)) {
                byOffset.emplace_back(r.localHeaderOffset, at);
                at = again.Position();
            }
            std::stable_sort(byOffset.begin(), byOffset.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
            for (size_t i = 1; i < byOffset.size(); ++i)
                if (byOffset[i].first == byOffset[i - 1].first)
                    return nullptr; // two records for one local header: libarchive's reading decides
            order.reserve(byOffset.size());
            for (const auto& p : byOffset)
                order.push_back(p.second);
        }
    } catch (const zip::ZipFormatError&) {
        return nullptr;
    }

    auto tree = std::make_shared<EntryTree>();
    tree->generation = NextGeneration();
    TreeBuilder builder(*tree);
    const uint64_t total = source.TotalSize();
    const uint64_t count = directory->count;
    if (handler) {
        handler->SetItemsCount(1);
        if (handler->SetTotal(total) == DelegateResult::DelegateResultCancel)
            throw platform::OperationCanceledException();
    }
    tree->byOrdinal.reserve(static_cast<size_t>(count));
    zip::DosTimeConverter dos;

    // The parents already found, by the bytes of the folder part of a name (and whether the whole
    // name was UTF-8, which decides how those bytes read); the last one found is tried first, as
    // archives list a folder's files together.
    using Parents = std::unordered_map<std::string, FolderNode*, PrefixHash, std::equal_to<>>;
    Parents utf8Parents;   // of names that are UTF-8
    Parents legacyParents; // of names that are not
    std::string_view lastPrefix; // a key of the maps (their nodes never move)
    bool lastUtf8 = false;
    FolderNode* lastParent = nullptr;

    zip::RecordWalker walker(*directory, stream.get());
    zip::RecordView r;
    for (uint64_t i = 0; i < count; ++i) {
        if (handler && (i & 1023) == 0 && i > 0 &&
            handler->SetDone(count ? total / count * i : 0) == DelegateResult::DelegateResultCancel)
            throw platform::OperationCanceledException();
        try {
            if (!order.empty())
                walker.Seek(order[static_cast<size_t>(i)]);
            walker.Next(r);
        } catch (const zip::ZipFormatError& e) {
            throw platform::PlatformError(errors::DamagedArchive, QString::fromUtf8(e.what()));
        }
        // Opening checked every record; one that now points past the data was rewritten since.
        if (r.localHeaderOffset >= directory->offset)
            throw platform::PlatformError(errors::DamagedArchive, QStringLiteral("The archive changed since it was opened."));
        // Names end at a NUL byte, as libarchive reads them.
        const char* name = r.name;
        const size_t length = strnlen(name, r.nameLength);
        const bool slash = length > 0 && name[length - 1] == '/';
        const uint32_t mode = ModeOf(r, slash);
        const EntryKind kind = KindOfMode(mode);
        const bool ascii = IsAscii(name, length);
        const bool utf8 = ascii || IsUtf8(name, length);

        auto fill = [&](NodeData& d) {
            d.ordinal = static_cast<int32_t>(i);
            d.hasProperties = true;
            d.length = r.uncompressedSize;
            ReadTimes(r, dos, d);
            d.encrypted = (r.flags & zip::flags::Encrypted) != 0;
            d.permissions = static_cast<uint16_t>(mode & 07777u);
        };

        // The common case: a file in a folder met before, found without splitting the path again.
        size_t sep = length;
        while (sep > 0 && name[sep - 1] != '/' && name[sep - 1] != '\\')
            --sep;
        const char* leaf = name + sep;
        const size_t leafLength = length - sep;
        const bool plainLeaf = sep > 0 && !IsDotOrEmpty(leaf, leafLength);
        FolderNode* parent = nullptr;
        QString leafName;
        const std::string_view prefix(name, sep > 0 ? sep - 1 : 0);
        if (kind != EntryKind::Folder && plainLeaf) {
            // Folder names mostly differ in their last bytes: those are compared first.
            if (lastParent && lastUtf8 == utf8 && prefix.size() == lastPrefix.size() && prefix.back() == lastPrefix.back() &&
                prefix == lastPrefix) {
                parent = lastParent;
            } else {
                const Parents& known = utf8 ? utf8Parents : legacyParents;
                if (auto it = known.find(prefix); it != known.end()) {
                    parent = it->second;
                    lastPrefix = it->first;
                    lastUtf8 = utf8;
                    lastParent = parent;
                }
            }
        }
        if (!parent) {
            const QStringList parts = CleanPathParts(NameFromBytes(name, length, utf8));
            if (parts.isEmpty()) {
                tree->byOrdinal.push_back(nullptr); // names no place: "..", "/", ""
                continue;
            }
            if (kind == EntryKind::Folder) {
                auto folder = builder.Folder(parts, parts.size());
                NodeData& d = folder->Data();
                if (!d.hasProperties) {
                    fill(d);
                    d.kind = EntryKind::Folder;
                    d.length = 0;
                }
                tree->byOrdinal.push_back(folder);
                continue;
            }
            parent = builder.Folder(parts, parts.size() - 1);
            leafName = parts.back();
            // The folder part cleans to the parent's path exactly when the last part is a plain name.
            if (plainLeaf && NameFromBytes(leaf, leafLength, utf8) == leafName) {
                const auto placed = (utf8 ? utf8Parents : legacyParents).emplace(std::string(prefix), parent).first;
                lastPrefix = placed->first;
                lastUtf8 = utf8;
                lastParent = parent;
            }
        }
        FileNode* file = builder.NewFile(parent);
        NodeData& d = file->Data();
        fill(d);
        if (!leafName.isNull())
            d.SetName(leafName);
        else if (ascii)
            d.SetLatin1Name(leaf, leafLength); // ASCII is its own Latin-1
        else
            d.SetName(NameFromBytes(leaf, leafLength, utf8));
        d.kind = kind;
        if (kind == EntryKind::SymbolicLink)
            d.LinkTarget(LinkTarget(*stream, r));
        if (kind != EntryKind::File)
            d.length = 0;
        if (d.length == r.uncompressedSize)
            d.compressedLength = r.compressedSize;
        builder.AddFile(parent, file);
    }
    if (handler && handler->SetDone(total) == DelegateResult::DelegateResultCancel)
        throw platform::OperationCanceledException();
    return tree;
}

} // namespace vestrel::detail
