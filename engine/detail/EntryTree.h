#pragma once
// The engine's entry objects and the tree of one reading of an archive.
//
// Each entry that comes from an archive header remembers its ordinal: the position of its header
// in the archive (0 for the first header). Folders that exist only as path prefixes have ordinal
// -1. An updater walks the source archive header by header and uses the ordinals to tell which
// entries an operation names (see detail/Updater.h).
#include "engine/ArchiveItems.h"

#include <QHash>
#include <QStringView>
#include <QString>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vestrel::detail {

class FolderNode;
class TreeStorage;

// The rarely stored parts of an entry, kept beside it (in its storage) only when there is one.
struct NodeExtra {
    int64_t ctimeMs = INT64_MIN; // creation (birth) time
    int64_t atimeMs = INT64_MIN;
    QString link; // a link's target as stored
};

// Compact data of one entry (kept small: archives with a million entries).
//
// Ownership: a folder is an object of its own; its Items list owns its children. The file nodes
// of one reading, every entry's name and the rare extra data live in the reading's TreeStorage,
// in chunks that never move; a file handed out is a pointer that shares the storage, and every
// folder shares it too. The storage knows the folders only weakly, so nothing owns its owner:
// a file's parent is found through the storage and is none once the folder is gone.
struct NodeData {
    uint64_t length = 0;
    uint64_t compressedLength = 0;
    int64_t mtimeMs = INT64_MIN; // milliseconds since the epoch (UTC); INT64_MIN: not stored
    int32_t ordinal = -1;        // header position in the archive; -1 for made-up folders and the root
    EntryKind kind = EntryKind::File;
    uint16_t permissions = 0; // as stored, 07777 at most
    bool encrypted = false;
    bool hasProperties = false;

    QString Name() const;
    bool NameIs(QStringView name) const noexcept;
    // The name's characters where the storage keeps them (no copy): `length` Latin-1 bytes, or
    // UTF-16 units when `wide`.
    const void* StoredName(qsizetype& length, bool& wide) const noexcept
    {
        length = qsizetype(_bits & LengthMask);
        wide = (_bits & WideBit) != 0;
        return _name;
    }
    // Copies the name into the storage.
    void SetName(QStringView name);
    // The same for a name of `n` Latin-1 characters (ASCII bytes read from an archive, say).
    void SetLatin1Name(const char* latin1, size_t n);
    // The reading this entry belongs to.
    uint32_t Generation() const noexcept;
    int64_t CreatedMs() const noexcept;
    int64_t AccessedMs() const noexcept;
    void CreatedMs(int64_t ms);
    void AccessedMs(int64_t ms);
    // A link's target as stored (empty for other entries).
    const QString& LinkTarget() const noexcept;
    void LinkTarget(QString target);

    TreeStorage* Store() const noexcept { return _store; }
    // The parent folder while the tree is alive, for the engine (none for the root).
    FolderNode* Parent() const noexcept;
    // The next child of the same folder, in archive order.
    const NodeData* NextSibling() const noexcept { return _next; }
    bool IsFolderNode() const noexcept { return (_bits & FolderBit) != 0; }
    // The entry object this data belongs to.
    IArchiveItem* Item() noexcept;
    const IArchiveItem* Item() const noexcept;

private:
    friend class TreeStorage;
    friend class FolderNode;
    template <typename>
    friend class NodeBase;
    static constexpr uint32_t WideBit = 1u << 31;   // the name is stored as UTF-16, else as Latin-1
    static constexpr uint32_t FolderBit = 1u << 30; // the node is a FolderNode
    static constexpr uint32_t ExtraBit = 1u << 29;  // the storage keeps extra data for it
    static constexpr uint32_t LengthMask = ExtraBit - 1;
    static constexpr uint32_t NoParent = UINT32_MAX;
    NodeExtra& Extra();

    TreeStorage* _store = nullptr;
    NodeData* _next = nullptr;
    const void* _name = nullptr;
    uint32_t _bits = 0;             // the name's length in characters and the flags above
    uint32_t _parent = NoParent;    // the parent's index among the storage's folders
};

// Shared implementation of the IArchiveItem members.
template <typename Interface>
class NodeBase : public Interface, public NodeData {
public:
    NodeData& Data() noexcept { return *this; }
    const NodeData& Data() const noexcept { return *this; }

    ArchiveEntryPropertiesPtr Properties() const override;
    QString Name() const override { return NodeData::Name(); }
    QString Path() const override;
    IArchiveFolderPtr ParentFolder() const override;
    QString GetRelativePath(const IArchiveFolderPtr& folder) const override;
};

class FileNode final : public NodeBase<IArchiveFile> {
};

class FolderNode final : public NodeBase<IArchiveFolder>, public std::enable_shared_from_this<FolderNode> {
public:
    explicit FolderNode(std::shared_ptr<TreeStorage> store);
    std::vector<IArchiveFolderPtr> Folders() const override;
    std::vector<IArchiveFilePtr> Files() const override;
    std::shared_ptr<ItemList> Items() const override { return _items; }

    // The children in archive order, for the engine (the Items list may be resorted by the UI).
    class ChildRange {
    public:
        class iterator {
        public:
            explicit iterator(const NodeData* at) : _at(at) {}
            IArchiveItemPtr operator*() const;
            iterator& operator++()
            {
                _at = _at->NextSibling();
                return *this;
            }
            bool operator!=(const iterator& o) const noexcept { return _at != o._at; }

        private:
            const NodeData* _at;
        };
        explicit ChildRange(const NodeData* first) : _first(first) {}
        iterator begin() const { return iterator(_first); }
        iterator end() const { return iterator(nullptr); }

    private:
        const NodeData* _first;
    };
    ChildRange Children() const noexcept { return ChildRange(_first); }
    const NodeData* FirstChild() const noexcept { return _first; }
    void AddChild(NodeData* child);
    // The direct subfolder named `name`, or none.
    std::shared_ptr<FolderNode> FindFolder(const QString& name) const;

private:
    friend class TreeStorage;
    std::shared_ptr<TreeStorage> _keep; // the storage of the files and names below
    uint32_t _index = 0;                // among the storage's folders
    uint32_t _chunk = UINT32_MAX;       // the storage's chunk its next file goes into
    std::shared_ptr<ItemList> _items;
    NodeData* _first = nullptr;
    NodeData* _last = nullptr;
};

// Owns the file nodes, names and extra data of one reading. Nodes are made in chunks and never move.
class TreeStorage : public std::enable_shared_from_this<TreeStorage> {
public:
    explicit TreeStorage(uint32_t generation) : generation(generation) {}
    ~TreeStorage();
    TreeStorage(const TreeStorage&) = delete;
    TreeStorage& operator=(const TreeStorage&) = delete;

    const uint32_t generation;

    // A new file node, kept among the other files of `folder` (so a folder's files lie together
    // in memory, whatever order the archive lists them in); not yet a child of it.
    FileNode* NewFile(FolderNode* folder);
    // A new folder below `parent` (none for the root).
    std::shared_ptr<FolderNode> NewFolder(FolderNode* parent);
    void SetParent(NodeData& node, const FolderNode* parent);
    // The name's characters in the storage: Latin-1 bytes when every character fits, else UTF-16.
    const void* StoreName(QStringView name, bool& wide);
    const void* StoreLatin1(const char* latin1, size_t n);

    // A shared pointer to a file of this storage.
    IArchiveItemPtr Share(FileNode* file) const { return IArchiveItemPtr(shared_from_this(), static_cast<IArchiveItem*>(file)); }
    std::shared_ptr<FolderNode> Folder(uint32_t index) const;
    FolderNode* FolderPointer(uint32_t index) const noexcept { return _folderPointers[index]; }
    NodeExtra& Extra(const NodeData* node);
    const NodeExtra* FindExtra(const NodeData* node) const;

private:
    // File nodes are made in chunks of one folder each, twice as large as the folder's last one
    // (up to MaxChunk nodes), so a folder of one file wastes little and a large one takes few.
    struct Chunk {
        FileNode* nodes;
        uint32_t capacity;
        uint32_t used;
    };
    static constexpr uint32_t FirstChunk = 2;
    static constexpr uint32_t MaxChunk = 1024;
    static constexpr uint32_t NoChunk = UINT32_MAX;
    std::vector<Chunk> _chunks;
    uint32_t _looseChunk = NoChunk; // for files made without a folder
    // Every folder of the reading, weakly (the folders own the storage), and where it is.
    std::vector<std::weak_ptr<FolderNode>> _folders;
    std::vector<FolderNode*> _folderPointers;
    std::deque<NodeExtra> _extras;
    std::unordered_map<const NodeData*, NodeExtra*> _extraOf;
    // Room for `bytes` more name bytes (a new chunk when the current one is full).
    char* NameRoom(size_t bytes);
    std::vector<std::unique_ptr<char[]>> _nameChunks;
    char* _nameAt = nullptr;
    size_t _nameLeft = 0;
};

// The node data of an engine entry; none for objects the engine did not make.
const NodeData* NodeOf(const IArchiveItem* item) noexcept;
inline const NodeData* NodeOf(const IArchiveItemPtr& item) noexcept { return NodeOf(item.get()); }
inline bool IsFolderNode(const IArchiveItem* item) noexcept { return dynamic_cast<const FolderNode*>(item) != nullptr; }
inline bool IsFolderNode(const IArchiveItemPtr& item) noexcept { return IsFolderNode(item.get()); }
// A shared pointer to an entry of a tree that is alive.
IArchiveItemPtr ShareNode(IArchiveItem* item);

// The result of one reading of an archive.
struct EntryTree {
    uint32_t generation = 0;
    std::shared_ptr<TreeStorage> storage;
    std::shared_ptr<FolderNode> root;
    // byOrdinal[i] is the entry made from header i: none when its cleaned path was empty; a folder
    // header whose path was already made up (or repeated) maps to that same folder. The entries
    // live as long as the tree.
    std::vector<IArchiveItem*> byOrdinal;
    uint64_t totalFiles = 0;
    uint64_t totalUnpacked = 0;
    bool anyEncrypted = false;

    IArchiveItemPtr Share(IArchiveItem* item) const { return ShareNode(item); }
};

// Builds a tree: the folders of paths, made up (without properties) where no header gave them.
class TreeBuilder {
public:
    explicit TreeBuilder(EntryTree& tree);
    // The folder at `parts[0..count)`, made up (without properties) when missing.
    FolderNode* Folder(const QStringList& parts, qsizetype count);

    // A new file node for `parent`, not yet in the tree.
    FileNode* NewFile(FolderNode* parent) { return _tree.storage->NewFile(parent); }
    // Adds a file made from the next header: a child of `parent`, the header's entry, counted in
    // the tree's totals.
    void AddFile(FolderNode* parent, FileNode* file);

    // The parent folder of a raw entry path whose folder part (the text before its last "/" or
    // "\") was remembered, and the cleaned name of its last part; none when the folder part is
    // new or the path is not a plain name in a folder (then CleanPathParts decides).
    FolderNode* KnownParent(const QString& raw, QStringView& leaf);
    // Remembers `parent` for the folder part of `raw`, whose cleaned parts are `parts`, when the
    // last part is a plain name (the folder part then cleans to exactly the parent's path).
    void RememberParent(const QString& raw, const QStringList& parts, FolderNode* parent);

private:
    EntryTree& _tree;
    struct PrefixHash {
        using is_transparent = void;
        size_t operator()(std::u16string_view s) const noexcept { return std::hash<std::u16string_view>{}(s); }
    };
    QHash<QString, FolderNode*> _folders; // by archive path; the nodes are owned by the tree
    // By the raw folder part of entry paths, looked up without a string made for it.
    std::unordered_map<std::u16string, FolderNode*, PrefixHash, std::equal_to<>> _byPrefix;
    std::u16string_view _lastPrefix; // a key of _byPrefix (its nodes never move)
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
