#pragma once
// The engine's entry objects and the tree of one reading of an archive.
//
// Each entry that comes from an archive header remembers its ordinal: the position of its header
// in the archive (0 for the first header). Folders that exist only as path prefixes have ordinal
// -1. An updater walks the source archive header by header and uses the ordinals to tell which
// entries an operation names (see detail/Updater.h).
#include "engine/ArchiveItems.h"

#include <QHash>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

namespace vestrel::detail {

class FolderNode;

// Compact data of one entry (kept small: archives with hundreds of thousands of entries).
struct NodeData {
    QString name;
    std::weak_ptr<FolderNode> parent;
    uint32_t generation = 0; // the reading this entry belongs to
    int32_t ordinal = -1;    // header position in the archive; -1 for made-up folders and the root
    uint64_t length = 0;
    uint64_t compressedLength = 0;
    int64_t mtimeMs = INT64_MIN; // milliseconds since the epoch (UTC); INT64_MIN: not stored
    int64_t ctimeMs = INT64_MIN; // creation (birth) time
    int64_t atimeMs = INT64_MIN;
    EntryKind kind = EntryKind::File;
    uint32_t permissions = 0; // as stored, 07777 at most
    bool encrypted = false;
    bool hasProperties = false;

    // A link's target as stored (empty for other entries). Links are few: the text lives beside
    // the entry only when there is one.
    const QString& LinkTarget() const noexcept
    {
        static const QString none;
        return _link ? *_link : none;
    }
    void LinkTarget(QString target)
    {
        if (target.isEmpty())
            _link.reset();
        else
            _link = std::make_unique<QString>(std::move(target));
    }

private:
    std::unique_ptr<QString> _link;
};

// Shared implementation of the IArchiveItem members.
template <typename Interface>
class NodeBase : public Interface {
public:
    NodeData& Data() noexcept { return _data; }
    const NodeData& Data() const noexcept { return _data; }

    ArchiveEntryPropertiesPtr Properties() const override;
    QString Name() const override { return _data.name; }
    QString Path() const override;
    IArchiveFolderPtr ParentFolder() const override;
    QString GetRelativePath(const IArchiveFolderPtr& folder) const override;

protected:
    NodeData _data;
};

class FileNode final : public NodeBase<IArchiveFile> {
};

class FolderNode final : public NodeBase<IArchiveFolder>, public std::enable_shared_from_this<FolderNode> {
public:
    FolderNode();
    std::vector<IArchiveFolderPtr> Folders() const override;
    std::vector<IArchiveFilePtr> Files() const override;
    std::shared_ptr<ItemList> Items() const override { return _items; }

    // The children in archive order, for the engine (the Items list may be resorted by the UI).
    const ItemList& Children() const noexcept { return _children; }
    void AddChild(IArchiveItemPtr child);
    // The direct subfolder named `name`, or none.
    std::shared_ptr<FolderNode> FindFolder(const QString& name) const;

private:
    ItemList _children;
    std::shared_ptr<ItemList> _items;
};

// The node data of an engine entry; none for objects the engine did not make.
const NodeData* NodeOf(const IArchiveItem* item) noexcept;
inline const NodeData* NodeOf(const IArchiveItemPtr& item) noexcept { return NodeOf(item.get()); }
inline bool IsFolderNode(const IArchiveItemPtr& item) noexcept { return dynamic_cast<const FolderNode*>(item.get()) != nullptr; }

// The result of one reading of an archive.
struct EntryTree {
    uint32_t generation = 0;
    std::shared_ptr<FolderNode> root;
    // byOrdinal[i] is the entry made from header i: none when its cleaned path was empty; a folder
    // header whose path was already made up (or repeated) maps to that same folder.
    std::vector<IArchiveItemPtr> byOrdinal;
    uint64_t totalFiles = 0;
    uint64_t totalUnpacked = 0;
    bool anyEncrypted = false;
};

// Builds a tree: the folders of paths, made up (without properties) where no header gave them.
class TreeBuilder {
public:
    explicit TreeBuilder(EntryTree& tree);
    // The folder at `parts[0..count)`, made up (without properties) when missing.
    std::shared_ptr<FolderNode> Folder(const QStringList& parts, qsizetype count);

    // Adds a file made from the next header: a child of `parent`, the header's entry, counted in
    // the tree's totals.
    void AddFile(const std::shared_ptr<FolderNode>& parent, std::shared_ptr<FileNode> file);

    // The parent folder of a raw entry path whose folder part (the text before its last "/" or
    // "\") was remembered, and the cleaned name of its last part; none when the folder part is
    // new or the path is not a plain name in a folder (then CleanPathParts decides).
    std::shared_ptr<FolderNode> KnownParent(const QString& raw, QString& leaf);
    // Remembers `parent` for the folder part of `raw`, whose cleaned parts are `parts`, when the
    // last part is a plain name (the folder part then cleans to exactly the parent's path).
    void RememberParent(const QString& raw, const QStringList& parts, const std::shared_ptr<FolderNode>& parent);

private:
    EntryTree& _tree;
    QHash<QString, FolderNode*> _folders; // by archive path; the nodes are owned by the tree
    QHash<QString, FolderNode*> _byPrefix; // by the raw folder part of entry paths
    QString _lastPrefix;
    FolderNode* _lastParent = nullptr;
};

// Cleans one raw archive path into its parts: splits at "/" and "\", drops empty, "." and ".."
// parts and a leading drive prefix ("C:"). An empty result means the entry names no place.
QStringList CleanPathParts(const QString& raw);
// An entry name from the bytes an archive stores. UTF-8 is read as such; in a name that is not
// UTF-8 (written under a legacy code page) each byte outside a valid sequence is shown as "%XX"
// and a "%" itself as "%25", so two different byte strings never read as one name.
QString NameFromBytes(const char* raw);
// The same for `n` bytes that are part of a name: `utf8` tells whether the whole name is valid
// UTF-8 (IsUtf8), which decides how its parts read.
QString NameFromBytes(const char* raw, size_t n, bool utf8);
bool IsUtf8(const char* raw, size_t n);
// Joins cleaned parts into an archive path ("\"-separated).
QString JoinArchivePath(const QStringList& parts);

// Fresh generation number (process-wide, never repeats).
uint32_t NextGeneration() noexcept;

} // namespace vestrel::detail
