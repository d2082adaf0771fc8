/*
 * Opens a 7z source, builds the engine's entry tree from its parsed database, and maps an entry
 * back to its 7z folder. Opening parses the headers into a shared database that it hangs on the
 * source; the tree builder and the folder lookup both read it there, so opening has to succeed
 * first. A node's ordinal is its index in the database's file list, which is what makes the way
 * back possible. The core's fields are written under its state lock, while the parse and the
 * password question run without it.
 */
#include "engine/sevenzip/SevenZipEngine.h"

#include "engine/Errors.h"
#include "platform/foundation/Error.h"

namespace vestrel::detail {

namespace {

constexpr uint32_t WinDirectory = 0x10;
// With this bit set, the upper 16 bits of the attributes are read as a Unix mode.
constexpr uint32_t UnixExtension = 0x8000;

// An absent time becomes INT64_MIN, a value FileTimeToMs cannot produce because it divides by
// 10000.
int64_t TimeOf(const std::optional<uint64_t>& t)
{
    return t ? sevenzip::FileTimeToMs(*t) : INT64_MIN;
}

// The Unix mode is tried before the Windows flag. Attributes 0xA1FF8000 shift down to 0120777,
// whose type bits 0120000 make a symbolic link; regular files and unlisted types fall through to
// the Windows test.
EntryKind KindOf(const sevenzip::FileEntry& f)
{
    if (f.isDir)
        return EntryKind::Folder;
    if (f.attributes && (*f.attributes & UnixExtension)) {
        switch ((*f.attributes >> 16) & 0170000) {
        // A directory mode on an entry with data still gives a file, so that its data keep a node
        // with a length.
        case 0040000: return f.hasStream ? EntryKind::File : EntryKind::Folder;
        case 0120000: return EntryKind::SymbolicLink;
        case 0020000:
        case 0060000: return EntryKind::Device;
        case 0010000: return EntryKind::Fifo;
        case 0140000: return EntryKind::Socket;
        default: break;
        }
    }
    if (f.attributes && (*f.attributes & WinDirectory) && !f.hasStream)
        return EntryKind::Folder;
    return EntryKind::File;
}

} // namespace

std::optional<bool> TryOpenSevenZip(ArchiveCore& core, const std::shared_ptr<ArchiveSource>& source, const IOpenArchiveHandlerPtr& handler)
{
    if (source->join != VolumeJoin::Single)
        return std::nullopt;
    auto stream = source->OneStream();
    if (!sevenzip::HasSignature(*stream))
        return std::nullopt;
    std::optional<QString> password;
    bool asked = false;
    const sevenzip::PasswordQuery ask = [&](QString& given) {
        asked = true;
        {
            // The lock ends with this block, so the handler is not called while core.state is
            // held.
            std::lock_guard lock(core.state);
            core.headersEncrypted = true;
        }
        const DelegateResult r = handler->GetPassword(given);
        if (r == DelegateResult::DelegateResultCancel)
            throw platform::OperationCanceledException();
        // Any other refusal returns false, which the header decoder turns into NeedPassword.
        return r == DelegateResult::DelegateResultSuccess;
    };
    std::shared_ptr<sevenzip::Database> db;
    try {
        db = std::make_shared<sevenzip::Database>(sevenzip::ReadDatabase(stream, password, ask));
    } catch (const sevenzip::Error& e) {
        switch (e.Kind()) {
        case sevenzip::Failure::Damaged:
        case sevenzip::Failure::Crc:
            // After a password question the error itself goes on to the caller, instead of a plain
            // "damaged" or "try another reader" result.
            if (!asked)
                return false;
            throw;
        case sevenzip::Failure::WrongPassword:
            throw platform::PlatformError(errors::WrongPassword,
                                          QStringLiteral("The password for \"%1\" is wrong.").arg(source->fileName));
        case sevenzip::Failure::NeedPassword:
            throw platform::PlatformError(errors::WrongPassword,
                                          QStringLiteral("The names in \"%1\" are encrypted; a password is needed to open it.")
                                              .arg(source->fileName));
        case sevenzip::Failure::Unsupported:
            if (!asked)
                return std::nullopt; // libarchive may still read it
            throw;
        }
        throw;
    }
    source->format = FormatId::SevenZip;
    source->probing = false;
    source->sevenZip = db;
    source->password = password;
    const FormatTraits& traits = TraitsOf(FormatId::SevenZip);
    auto options = traits.defaults.Clone();
    if (db->headerEncrypted) {
        // The names stay encrypted, with the same password, whatever is changed later.
        options->Encrypt(true);
        options->EncryptHeader(true);
    }
    // Source, tree and options change under one hold of the lock, so a reader that takes it cannot
    // pair the new source with the old tree.
    std::lock_guard lock(core.state);
    core.source = source;
    core.tree.reset();
    core.format = FormatId::SevenZip;
    core.options = options;
    core.fileName = source->fileName;
    core.headersEncrypted = db->headerEncrypted;
    return true;
}

std::shared_ptr<EntryTree> ReadSevenZipTree(const ArchiveSource& source, const IReadArchiveHandlerPtr& handler)
{
    const sevenzip::Database& db = *source.sevenZip;
    auto tree = std::make_shared<EntryTree>();
    tree->generation = NextGeneration();
    TreeBuilder builder(*tree);
    const uint64_t total = db.files.size();
    if (handler) {
        handler->SetItemsCount(1);
        if (handler->SetTotal(total) == DelegateResult::DelegateResultCancel)
            throw platform::OperationCanceledException();
    }
    tree->byOrdinal.reserve(db.files.size());
    std::vector<bool> folderCounted(db.folders.size(), false);
    for (size_t i = 0; i < db.files.size(); ++i) {
        const sevenzip::FileEntry& f = db.files[i];
        // Progress and cancellation are handled at entries 0, 4096, 8192 and so on, to keep the
        // calls rare.
        if (handler && (i & 4095) == 0 && handler->SetDone(i) == DelegateResult::DelegateResultCancel)
            throw platform::OperationCanceledException();
        if (f.isAnti) {
            // The null keeps the later slots lined up with their file indexes.
            tree->byOrdinal.push_back(nullptr);
            continue;
        }
        const EntryKind kind = KindOf(f);
        // Most files lie in a folder met before: found without splitting the path again.
        QStringView leaf; // in the raw path or in its parts
        FolderNode* parent = kind == EntryKind::Folder ? nullptr : builder.KnownParent(f.name, leaf);
        // Declared out here because leaf may view its last part until SetName has run.
        QStringList parts;
        if (!parent) {
            parts = CleanPathParts(f.name);
            if (parts.isEmpty()) {
                tree->byOrdinal.push_back(nullptr);
                continue;
            }
        }
        auto fill = [&](NodeData& d) {
            d.ordinal = static_cast<int32_t>(i);
            d.hasProperties = true;
            d.mtimeMs = TimeOf(f.mtime);
            d.CreatedMs(TimeOf(f.ctime));
            d.AccessedMs(TimeOf(f.atime));
            d.encrypted = f.folder >= 0 && db.folders[static_cast<size_t>(f.folder)].IsEncrypted();
            if (f.attributes && (*f.attributes & UnixExtension))
                d.permissions = static_cast<uint16_t>((*f.attributes >> 16) & 07777u);
        };
        if (kind == EntryKind::Folder) {
            auto folder = builder.Folder(parts, parts.size());
            NodeData& d = folder->Data();
            // The node may already exist as the parent of an earlier file, without properties. The
            // first explicit entry fills it; a repeated one changes nothing but still gets its
            // slot below.
            if (!d.hasProperties) {
                fill(d);
                d.kind = EntryKind::Folder;
            }
            tree->byOrdinal.push_back(folder);
            continue;
        }
        if (!parent) {
            parent = builder.Folder(parts, parts.size() - 1);
            builder.RememberParent(f.name, parts, parent);
            leaf = parts.back();
        }
        FileNode* file = builder.NewFile(parent);
        NodeData& d = file->Data();
        fill(d);
        d.SetName(leaf);
        d.kind = kind;
        d.length = kind == EntryKind::File ? f.size : 0;
        // With three files in a block packed to 1000 bytes, the first gets 1000 and the others add
        // nothing, so a sum over the entries counts the block once.
        if (f.folder >= 0 && !folderCounted[static_cast<size_t>(f.folder)]) {
            // A solid block's packed size is told once, at its first file.
            const auto& folder = db.folders[static_cast<size_t>(f.folder)];
            folderCounted[static_cast<size_t>(f.folder)] = true;
            for (size_t k = 0; k < folder.packedStreams.size(); ++k)
                if (folder.firstPackStream + k < db.packSizes.size())
                    d.compressedLength += db.packSizes[folder.firstPackStream + k];
        }
        builder.AddFile(parent, file);
    }
    if (handler && handler->SetDone(total) == DelegateResult::DelegateResultCancel)
        throw platform::OperationCanceledException();
    return tree;
}

int64_t SevenZipFolderOf(const ArchiveSource& source, const NodeData& entry)
{
    // The sign is tested before the cast, since a negative ordinal would turn into a huge index.
    if (!source.sevenZip || entry.ordinal < 0 || static_cast<size_t>(entry.ordinal) >= source.sevenZip->files.size())
        return -1;
    return source.sevenZip->files[static_cast<size_t>(entry.ordinal)].folder;
}

} // namespace vestrel::detail
