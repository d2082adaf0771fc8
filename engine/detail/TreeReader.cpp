// Reading the entry tree of an archive: one pass over the headers, folders made up from path
// prefixes, paths cleaned.
#include "engine/Errors.h"
#include "engine/detail/ArchiveCore.h"
#include "engine/detail/Zisofs.h"
#include "engine/detail/RarHeaders.h"
#include "engine/detail/GunzipStream.h"
#include "engine/sevenzip/SevenZipEngine.h"
#include "engine/zip/ZipContainer.h"
#include "platform/foundation/Error.h"

#include <algorithm>
#include <archive.h>
#include <archive_entry.h>
#include <langinfo.h>
#include <vector>

namespace vestrel::detail {

namespace {

constexpr uint64_t ProgressStep = 64 * 1024;
constexpr uint64_t DecodedStep = 16 * 1024 * 1024;
constexpr size_t MaxEntries = 20'000'000;

bool Utf8Locale()
{
    static const bool utf8 = [] {
        const char* codeset = nl_langinfo(CODESET);
        return codeset && (qstricmp(codeset, "UTF-8") == 0 || qstricmp(codeset, "utf8") == 0);
    }();
    return utf8;
}

// A name libarchive read: its stored bytes when they are UTF-8 or when libarchive's own UTF-8
// form cannot be trusted (in a UTF-8 locale a failed conversion gives none, or a lossy one);
// in a legacy locale libarchive converts from it.
QString NameOf(const char* raw, const char* utf8)
{
    if (raw && (Utf8Locale() || !utf8))
        return NameFromBytes(raw);
    if (utf8)
        return QString::fromUtf8(utf8);
    return {};
}

// libarchive's UTF-8 form of a name is a conversion through the locale (mbrtowc per character):
// asked for only when the stored bytes are not taken as they are.
QString EntryPathName(struct archive_entry* e)
{
    if (const char* raw = archive_entry_pathname(e); raw && Utf8Locale())
        return NameFromBytes(raw);
    return NameOf(archive_entry_pathname(e), archive_entry_pathname_utf8(e));
}

QString LinkName(struct archive_entry* e)
{
    if (archive_entry_symlink(e) || archive_entry_symlink_utf8(e))
        return NameOf(archive_entry_symlink(e), archive_entry_symlink_utf8(e));
    return NameOf(archive_entry_hardlink(e), archive_entry_hardlink_utf8(e));
}

int64_t TimeMs(bool set, time_t sec, long nsec)
{
    if (!set)
        return INT64_MIN;
    return static_cast<int64_t>(sec) * 1000 + nsec / 1000000;
}

EntryKind KindOf(struct archive_entry* e)
{
    if (archive_entry_hardlink(e) || archive_entry_hardlink_utf8(e))
        return EntryKind::HardLink;
    switch (archive_entry_filetype(e)) {
    case AE_IFDIR: return EntryKind::Folder;
    case AE_IFLNK: return EntryKind::SymbolicLink;
    case AE_IFCHR:
    case AE_IFBLK: return EntryKind::Device;
    case AE_IFIFO: return EntryKind::Fifo;
    case AE_IFSOCK: return EntryKind::Socket;
    default: return EntryKind::File;
    }
}

void FillData(NodeData& d, struct archive_entry* e, int64_t ordinal)
{
    d.ordinal = static_cast<int32_t>(ordinal);
    d.hasProperties = true;
    d.length = archive_entry_size_is_set(e) && archive_entry_size(e) > 0 ? static_cast<uint64_t>(archive_entry_size(e)) : 0;
    d.mtimeMs = TimeMs(archive_entry_mtime_is_set(e), archive_entry_mtime(e), archive_entry_mtime_nsec(e));
    d.CreatedMs(TimeMs(archive_entry_birthtime_is_set(e), archive_entry_birthtime(e), archive_entry_birthtime_nsec(e)));
    d.AccessedMs(TimeMs(archive_entry_atime_is_set(e), archive_entry_atime(e), archive_entry_atime_nsec(e)));
    d.encrypted = archive_entry_is_encrypted(e) != 0;
    d.permissions = static_cast<uint16_t>(static_cast<uint32_t>(archive_entry_perm(e)) & 07777u);
}

DelegateResult Ask(const IReadArchiveHandlerPtr& handler, uint64_t done, bool total, uint64_t value = 0)
{
    if (!handler)
        return DelegateResult::DelegateResultSuccess;
    return total ? handler->SetTotal(value) : handler->SetDone(done);
}

void ThrowIfCancel(DelegateResult r)
{
    if (r == DelegateResult::DelegateResultCancel)
        throw platform::OperationCanceledException();
}

// The length of an ISO image's file: libarchive hands a file compressed with zisofs over as stored
// (unless it decodes it itself), so its first bytes tell whether it is one and how long it is
// decoded. A file whose data cannot be read keeps its stored length; its extraction says more.
uint64_t IsoFileLength(Reader& reader, uint64_t stored)
{
    char head[ZisofsHeaderBytes];
    size_t have = 0;
    try {
        while (have < sizeof head) {
            const size_t n = reader.ReadData(head + have, sizeof head - have);
            if (n == 0)
                break;
            have += n;
        }
    } catch (const platform::PlatformError&) {
        return stored;
    }
    const auto header = ParseZisofsHeader(head, have, stored);
    return header ? header->uncompressedSize : stored;
}

// libarchive does not tell an entry's stored size; for a zip the central directory does.
void FillZipCompressedLengths(const ArchiveSource& source, EntryTree& tree)
{
    const std::vector<vestrel::zip::ZipEntry> entries = ZipEntriesByOrdinal(source, tree.byOrdinal.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        IArchiveItem* item = tree.byOrdinal[i];
        if (!item || IsFolderNode(item))
            continue;
        auto* d = const_cast<NodeData*>(NodeOf(item));
        if (d->ordinal == static_cast<int64_t>(i) && d->length == entries[i].uncompressedSize)
            d->compressedLength = entries[i].compressedSize;
    }
}

} // namespace

std::vector<vestrel::zip::ZipEntry> ZipEntriesByOrdinal(const ArchiveSource& source, size_t headers)
{
    if (source.volumes.size() != 1)
        return {};
    try {
        vestrel::zip::ZipReader reader(source.volumes.front()->CloneStream());
        std::vector<vestrel::zip::ZipEntry> entries = reader.Entries();
        if (entries.size() != headers)
            return {};
        // The seekable zip reader meets the entries in the order of their local headers.
        std::stable_sort(entries.begin(), entries.end(),
                         [](const auto& a, const auto& b) { return a.localHeaderOffset < b.localHeaderOffset; });
        return entries;
    } catch (...) {
        return {}; // no readable central directory: nothing is known beyond what libarchive tells
    }
}

QString SingleEntryName(const QString& fileName)
{
    QString name = fileName;
    const qsizetype slash = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    if (slash >= 0)
        name = name.mid(slash + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0)
        name.truncate(dot);
    const QStringList parts = CleanPathParts(name);
    return parts.isEmpty() ? QStringLiteral("data") : parts.join(QLatin1Char('_'));
}

std::shared_ptr<EntryTree> ReadTree(const ArchiveSource& source, const IReadArchiveHandlerPtr& handler)
{
    if (source.sevenZip)
        return ReadSevenZipTree(source, handler);
    // In a legacy locale names go through libarchive's conversion.
    if (source.zipListing && Utf8Locale())
        if (auto tree = ReadZipTree(source, handler))
            return tree;
    return ReadTreeThroughLibarchive(source, handler);
}

std::shared_ptr<EntryTree> ReadTreeThroughLibarchive(const ArchiveSource& source, const IReadArchiveHandlerPtr& handler)
{
    auto tree = std::make_shared<EntryTree>();
    tree->generation = NextGeneration();
    TreeBuilder builder(*tree);
    const FormatTraits& traits = TraitsOf(source.format);

    if (handler)
        handler->SetItemsCount(1);
    const uint64_t total = source.TotalSize();
    ThrowIfCancel(Ask(handler, 0, true, total));
    if (total == 0)
        return tree; // a new, empty archive

    // RAR folders libarchive types as files, by the directory flag of their headers.
    std::vector<RarEntryHeader> rarHeaders;
    if (source.format == FormatId::Rar || source.format == FormatId::Rar5)
        rarHeaders = ScanRarEntries(source, MaxEntries);
    auto markedFolder = [&](int64_t ordinal, const QStringList& parts) {
        const auto i = static_cast<size_t>(ordinal);
        return i < rarHeaders.size() && rarHeaders[i].folder && CleanPathParts(rarHeaders[i].name) == parts;
    };

    uint64_t reported = 0;
    std::function<bool()> poll;
    if (handler)
        poll = [&] { return Ask(handler, std::min(reported, total), false) == DelegateResult::DelegateResultCancel; };
    // A tar under one gzip: the gzip is inflated ahead on a thread of its own while libarchive
    // reads the tar headers (the same bytes libarchive's own gzip filter would give it).
    ArchiveSource inflated;
    const ArchiveSource* readFrom = &source;
    if (source.format == FormatId::TarGz && source.volumes.size() == 1) {
        inflated = source;
        inflated.volumes = {std::make_shared<GunzipStream>(source.volumes.front())};
        inflated.format = FormatId::Tar;
        readFrom = &inflated;
    }
    auto reader = Reader::Open(*readFrom, std::move(poll));
    struct archive_entry* e = nullptr;
    std::vector<char> scratch;
    while (reader->Next(e)) {
        const int64_t ordinal = reader->Ordinal();
        if (static_cast<size_t>(ordinal) >= MaxEntries)
            throw platform::PlatformError(errors::UnsupportedContent,
                                          QStringLiteral("The archive has more than %1 entries; such archives are not read.").arg(MaxEntries));
        const QString raw = traits.singleFile ? QString() : EntryPathName(e);
        EntryKind kind = KindOf(e);
        // Most entries lie in a folder met before: found without splitting the path again.
        QStringView leaf; // in the raw path or in its parts
        FolderNode* known = nullptr;
        if (!traits.singleFile && rarHeaders.empty() && kind != EntryKind::Folder)
            known = builder.KnownParent(raw, leaf);
        QStringList parts;
        if (!known)
            parts = traits.singleFile ? QStringList{SingleEntryName(source.fileName)} : CleanPathParts(raw);
        if (!known && parts.isEmpty()) {
            tree->byOrdinal.push_back(nullptr); // names no place: "..", "/", ""
        } else {
            if (!known && kind != EntryKind::Folder && markedFolder(ordinal, parts))
                kind = EntryKind::Folder;
            if (kind == EntryKind::Folder) {
                auto folder = builder.Folder(parts, parts.size());
                NodeData& d = folder->Data();
                if (!d.hasProperties) {
                    FillData(d, e, ordinal);
                    d.kind = EntryKind::Folder;
                    d.length = 0;
                }
                tree->byOrdinal.push_back(folder);
            } else {
                auto parent = known;
                if (!parent) {
                    parent = builder.Folder(parts, parts.size() - 1);
                    if (!traits.singleFile)
                        builder.RememberParent(raw, parts, parent);
                    leaf = parts.back();
                }
                FileNode* file = builder.NewFile(parent);
                NodeData& d = file->Data();
                FillData(d, e, ordinal);
                d.SetName(leaf);
                d.kind = kind;
                if (kind == EntryKind::SymbolicLink || kind == EntryKind::HardLink)
                    d.LinkTarget(LinkName(e));
                if (kind != EntryKind::File)
                    d.length = 0;
                if (source.format == FormatId::Iso && kind == EntryKind::File && d.length >= 16)
                    d.length = IsoFileLength(*reader, d.length);
                if (traits.singleFile && kind == EntryKind::File) {
                    // A compressed stream does not say how long it is: count it.
                    scratch.resize(256 * 1024);
                    uint64_t length = 0, asked = 0;
                    for (;;) {
                        const size_t n = reader->ReadData(scratch.data(), scratch.size());
                        if (n == 0)
                            break;
                        length += n;
                        // Progress follows the input; a cancel is also answered for every
                        // DecodedStep bytes that come out of it, however little input they took.
                        const uint64_t consumed = reader->BytesConsumed();
                        if (consumed >= reported + ProgressStep || length >= asked + DecodedStep) {
                            reported = std::max(reported, consumed);
                            asked = length;
                            ThrowIfCancel(Ask(handler, std::min(reported, total), false));
                        }
                    }
                    d.length = length;
                }
                builder.AddFile(parent, std::move(file));
            }
        }
        const uint64_t consumed = reader->BytesConsumed();
        if (consumed >= reported + ProgressStep || (ordinal & 1023) == 0) {
            reported = std::max(reported, consumed);
            ThrowIfCancel(Ask(handler, std::min(consumed, total), false));
        }
    }
    if (source.format == FormatId::Zip)
        FillZipCompressedLengths(source, *tree);
    ThrowIfCancel(Ask(handler, total, false));
    return tree;
}

} // namespace vestrel::detail
