/*
 * Turns raw archive entry paths into a tree of folder and file nodes and answers questions about
 * them. TreeBuilder makes the root, creates missing folders on the way down a path and hangs files
 * below them; lookups by cleaned path and by raw folder prefix spare repeated work. TreeStorage
 * hands out file nodes and name characters at fixed addresses, so nodes link to them with plain
 * pointers, while the way up to a parent goes through a folder index in the storage. The storage
 * must already be held by a shared_ptr when folders or shared files are asked of it.
 */
#include "engine/detail/EntryTree.h"

#include <QStringList>
#include <algorithm>
#include <atomic>
#include <cstring>

namespace vestrel::detail {

namespace {

// INT64_MIN means "not stored" and becomes a null QDateTime; 0 is a real time, the start of 1970
// in UTC.
QDateTime FromMs(int64_t ms)
{
    if (ms == INT64_MIN)
        return {};
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

// isLetter() also accepts letters outside ASCII, hence the bound of 128: "C:" and "C:name" pass,
// "é:" and "1:" do not.
bool IsDrivePrefix(const QString& part)
{
    return part.size() >= 2 && part.at(1) == QLatin1Char(':') && part.at(0).isLetter() && part.at(0).unicode() < 128;
}

} // namespace

TreeBuilder::TreeBuilder(EntryTree& tree) : _tree(tree)
{
    // A generation set beforehand is kept; only 0, which NextGeneration() does not start with,
    // asks for a fresh one.
    if (_tree.generation == 0)
        _tree.generation = NextGeneration();
    _tree.storage = std::make_shared<TreeStorage>(_tree.generation);
    _tree.root = _tree.storage->NewFolder(nullptr);
    _folders.insert(QString(), _tree.root.get());
}

// Walks down from the root while the key grows part by part: for "a", "b" it looks up "a", then
// "a\b". A count of 0 gives the root; `count` must not exceed the size of `parts`.
FolderNode* TreeBuilder::Folder(const QStringList& parts, qsizetype count)
{
    FolderNode* current = _tree.root.get();
    QString key;
    for (qsizetype i = 0; i < count; ++i) {
        if (i)
            key += QLatin1Char('\\');
        key += parts.at(i);
        auto it = _folders.constFind(key);
        if (it != _folders.constEnd()) {
            current = it.value();
            continue;
        }
        // This local pointer is the new folder's only owner until AddChild puts it into the
        // parent's item list. The raw pointers kept in the map and returned rely on that list.
        std::shared_ptr<FolderNode> folder = _tree.storage->NewFolder(current);
        folder->SetName(parts.at(i));
        FolderNode* made = folder.get();
        current->AddChild(made);
        _folders.insert(key, made);
        current = made;
    }
    return current;
}

// The file's length and encrypted flag must be filled in before this call, since the totals read
// them here. Its place in byOrdinal is simply the next one, so calls have to follow the order of
// the headers.
void TreeBuilder::AddFile(FolderNode* parent, FileNode* file)
{
    ++_tree.totalFiles;
    _tree.totalUnpacked += file->length;
    _tree.anyEncrypted = _tree.anyEncrypted || file->encrypted;
    // NewFile used the folder only to choose a chunk; the parent link is first set here.
    _tree.storage->SetParent(*file, parent);
    parent->AddChild(file);
    _tree.byOrdinal.push_back(file);
}

namespace {

// Where the last part of a raw path starts (0: no separator), and whether that part is a plain
// name (not empty, "." or "..").
qsizetype LeafStart(const QString& raw, bool& plain)
{
    // For "docs/a.txt" the result is 5, the index of "a", so the folder part is the first 4
    // characters. "/a" gives 1 and an empty folder part; "a" gives 0 and is not plain.
    qsizetype sep = raw.size();
    while (sep > 0 && raw.at(sep - 1) != QLatin1Char('/') && raw.at(sep - 1) != QLatin1Char('\\'))
        --sep;
    const QStringView leaf = QStringView(raw).mid(sep);
    plain = sep > 0 && !leaf.isEmpty() && leaf != QLatin1String(".") && leaf != QLatin1String("..");
    return sep;
}

} // namespace

// Saves cleaning the path again when the folder part was seen before. `leaf` is a view into `raw`,
// so it is valid only as long as that string is unchanged; it is left untouched when the result is
// null.
FolderNode* TreeBuilder::KnownParent(const QString& raw, QStringView& leaf)
{
    bool plain = false;
    const qsizetype sep = LeafStart(raw, plain);
    if (!plain)
        return nullptr;
    const std::u16string_view prefix(reinterpret_cast<const char16_t*>(raw.utf16()), static_cast<size_t>(sep - 1));
    FolderNode* parent = nullptr;
    // Neighbouring entries often share a folder, so the last hit is tried before the hash. The
    // null test matters for a path such as "/a": its empty prefix equals the initial empty
    // _lastPrefix.
    if (_lastParent && prefix == _lastPrefix) {
        parent = _lastParent;
    } else {
        const auto it = _byPrefix.find(prefix);
        if (it == _byPrefix.end())
            return nullptr;
        parent = it->second;
        // The view is taken from the map's key, not from `raw`, because it must outlive this call.
        _lastPrefix = it->first;
        _lastParent = parent;
    }
    leaf = QStringView(raw).mid(sep);
    return parent;
}

void TreeBuilder::RememberParent(const QString& raw, const QStringList& parts, FolderNode* parent)
{
    bool plain = false;
    const qsizetype sep = LeafStart(raw, plain);
    // The leaf has to match the last cleaned part; otherwise `parent` would not belong to this
    // folder part.
    if (!plain || parts.isEmpty() || QStringView(raw).mid(sep) != parts.back())
        return;
    const std::u16string_view prefix(reinterpret_cast<const char16_t*>(raw.utf16()), static_cast<size_t>(sep - 1));
    const auto placed = _byPrefix.emplace(std::u16string(prefix), parent).first;
    _lastPrefix = placed->first;
    _lastParent = parent;
}

// "C:\docs\..\a.txt" gives "docs", "a.txt": the ".." is dropped, it does not cancel the part
// before it.
QStringList CleanPathParts(const QString& raw)
{
    QStringList parts;
    qsizetype start = 0;
    bool first = true;
    // The loop runs one step past the last character so that the end of the string closes the
    // final part like a separator.
    for (qsizetype i = 0; i <= raw.size(); ++i) {
        if (i < raw.size() && raw.at(i) != QLatin1Char('/') && raw.at(i) != QLatin1Char('\\'))
            continue;
        QString part = raw.mid(start, i - start);
        start = i + 1;
        // Done before the test for empty and dot parts, so what is left of "C:" or "C:.." is
        // dropped too.
        if (first && i > 0 && IsDrivePrefix(part)) {
            // "C:" or "C:name": the drive goes, a name glued to it stays.
            part.remove(0, 2);
        }
        first = false;
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            continue;
        parts.append(part);
    }
    return parts;
}

namespace {

// The length of the valid UTF-8 sequence at `p` (of `n` bytes left), 0 when none starts there
// (stray continuation bytes, overlong forms, surrogates and values past U+10FFFF are not valid).
int Utf8SequenceLength(const unsigned char* p, size_t n)
{
    // Reads p[0] at once, so `n` must be at least 1. The bytes C3 A9 give length 2 and the value
    // (3 << 6) | 0x29 = 0xE9.
    const unsigned c = p[0];
    if (c < 0x80)
        return 1;
    int len = 0;
    uint32_t cp = 0;
    if ((c & 0xE0) == 0xC0) {
        len = 2;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the input is refused before its missing bytes would be
    // read.
    if (n < static_cast<size_t>(len))
        return 0;
    for (int i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // Smallest value that needs each length, indexed by length. C1 81 decodes to 0x41, below 0x80,
    // and is refused as overlong.
    static const uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < minimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

} // namespace

// An empty name counts as valid. ASCII bytes are stepped over here without the call.
bool IsUtf8(const char* raw, size_t n)
{
    const auto* p = reinterpret_cast<const unsigned char*>(raw);
    for (size_t i = 0; i < n;) {
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        const int len = Utf8SequenceLength(p + i, n - i);
        if (len == 0)
            return false;
        i += static_cast<size_t>(len);
    }
    return true;
}

QString NameFromBytes(const char* raw, size_t n, bool utf8)
{
    if (utf8)
        return QString::fromUtf8(raw, static_cast<qsizetype>(n));
    const auto* p = reinterpret_cast<const unsigned char*>(raw);
    QString name;
    name.reserve(static_cast<qsizetype>(n * 2));
    for (size_t i = 0; i < n;) {
        const int len = Utf8SequenceLength(p + i, n - i);
        // A literal "%" takes the escape branch although it is valid, so that it can be told from
        // the "%" of an escaped byte: the bytes 61 25 E9 read as "a%25%E9".
        if (len > 0 && p[i] != '%') {
            name += QString::fromUtf8(raw + i, len);
            i += static_cast<size_t>(len);
        } else {
            name += QStringLiteral("%%1").arg(p[i], 2, 16, QLatin1Char('0')).toUpper();
            ++i;
        }
    }
    return name;
}

// Validity is decided once for the whole name: "50%" stays as it is, but followed by a byte FF it
// reads "50%25%FF". Null gives an empty string.
QString NameFromBytes(const char* raw)
{
    if (!raw)
        return {};
    const size_t n = std::strlen(raw);
    return NameFromBytes(raw, n, IsUtf8(raw, n));
}

QString JoinArchivePath(const QStringList& parts)
{
    return parts.join(QLatin1Char('\\'));
}

// The first number is 1, which leaves 0 free to mean "none yet" in EntryTree and "no storage" in
// NodeData::Generation().
uint32_t NextGeneration() noexcept
{
    static std::atomic<uint32_t> next{0};
    return ++next;
}

// ---- node data ---------------------------------------------------------------------------------

QString NodeData::Name() const
{
    // Both ways of reading copy the characters, so the returned string does not depend on the
    // storage staying alive.
    const auto n = static_cast<qsizetype>(_bits & LengthMask);
    if (n == 0)
        return QString();
    if (_bits & WideBit)
        return QString(static_cast<const QChar*>(_name), n);
    return QString::fromLatin1(static_cast<const char*>(_name), n);
}

// Compares in place, without making a QString; case matters.
bool NodeData::NameIs(QStringView name) const noexcept
{
    const auto n = static_cast<qsizetype>(_bits & LengthMask);
    if (name.size() != n)
        return false;
    if (n == 0)
        return true;
    if (_bits & WideBit)
        return name == QStringView(static_cast<const QChar*>(_name), n);
    return name == QLatin1String(static_cast<const char*>(_name), n);
}

// Needs _store to be set. The folder and extra flags survive while length and width are replaced;
// the characters of an earlier name stay in the storage until it is destroyed.
void NodeData::SetName(QStringView name)
{
    bool wide = false;
    _name = _store->StoreName(name, wide);
    _bits = (_bits & (FolderBit | ExtraBit)) | (static_cast<uint32_t>(name.size()) & LengthMask) | (wide ? WideBit : 0u);
}

void NodeData::SetLatin1Name(const char* latin1, size_t n)
{
    _name = _store->StoreLatin1(latin1, n);
    _bits = (_bits & (FolderBit | ExtraBit)) | (static_cast<uint32_t>(n) & LengthMask);
}

uint32_t NodeData::Generation() const noexcept
{
    return _store ? _store->generation : 0;
}

// The flag lets the getters skip the hash lookup for entries that have no extra data, so it must
// be set whenever a record is made.
NodeExtra& NodeData::Extra()
{
    _bits |= ExtraBit;
    return _store->Extra(this);
}

int64_t NodeData::CreatedMs() const noexcept
{
    const NodeExtra* e = (_bits & ExtraBit) ? _store->FindExtra(this) : nullptr;
    return e ? e->ctimeMs : INT64_MIN;
}

int64_t NodeData::AccessedMs() const noexcept
{
    const NodeExtra* e = (_bits & ExtraBit) ? _store->FindExtra(this) : nullptr;
    return e ? e->atimeMs : INT64_MIN;
}

void NodeData::CreatedMs(int64_t ms)
{
    // Writing "not stored" makes no record where there is none, but an existing record must still
    // be overwritten or it would keep the old time.
    if (ms != INT64_MIN || (_bits & ExtraBit))
        Extra().ctimeMs = ms;
}

void NodeData::AccessedMs(int64_t ms)
{
    if (ms != INT64_MIN || (_bits & ExtraBit))
        Extra().atimeMs = ms;
}

const QString& NodeData::LinkTarget() const noexcept
{
    // Gives the returned reference something lasting to refer to when there is no record.
    static const QString none;
    const NodeExtra* e = (_bits & ExtraBit) ? _store->FindExtra(this) : nullptr;
    return e ? e->link : none;
}

void NodeData::LinkTarget(QString target)
{
    if (!target.isEmpty() || (_bits & ExtraBit))
        Extra().link = std::move(target);
}

// Unlike ParentFolder(), this takes no share and does not notice a folder that is gone, so use it
// only while the tree is held.
FolderNode* NodeData::Parent() const noexcept
{
    return _parent == NoParent ? nullptr : _store->FolderPointer(_parent);
}

// NodeData is not the first base of a node, so the way to IArchiveItem leads through the concrete
// type, where the casts adjust the address. FolderBit must therefore be right.
IArchiveItem* NodeData::Item() noexcept
{
    if (IsFolderNode())
        return static_cast<FolderNode*>(this);
    return static_cast<FileNode*>(this);
}

const IArchiveItem* NodeData::Item() const noexcept
{
    return const_cast<NodeData*>(this)->Item();
}

// ---- storage -------------------------------------------------------------------------------------

TreeStorage::~TreeStorage()
{
    // The chunks are raw memory with nodes constructed in place: only the first `used` slots hold
    // objects to destroy, then the memory is released.
    for (const Chunk& c : _chunks) {
        for (uint32_t i = 0; i < c.used; ++i)
            c.nodes[i].~FileNode();
        ::operator delete(c.nodes);
    }
}

// Seven files of one folder fill chunks of 2 and 4 nodes and start one of 8. A full chunk is left
// where it is, which keeps node addresses valid.
FileNode* TreeStorage::NewFile(FolderNode* folder)
{
    uint32_t& at = folder ? folder->_chunk : _looseChunk;
    if (at == NoChunk || _chunks[at].used == _chunks[at].capacity) {
        const uint32_t capacity = at == NoChunk ? FirstChunk : std::min(MaxChunk, _chunks[at].capacity * 2);
        _chunks.push_back({static_cast<FileNode*>(::operator new(sizeof(FileNode) * capacity)), capacity, 0});
        at = static_cast<uint32_t>(_chunks.size() - 1);
    }
    // Taken only after the push_back above, which may move the Chunk records, though not the nodes
    // they point to.
    Chunk& c = _chunks[at];
    FileNode* node = new (c.nodes + c.used) FileNode();
    // Counted after construction, because the destructor destroys exactly this many nodes.
    ++c.used;
    node->_store = this;
    return node;
}

// Sets the parent index but does not add the folder to the parent's children; the caller does that
// with AddChild.
std::shared_ptr<FolderNode> TreeStorage::NewFolder(FolderNode* parent)
{
    auto folder = std::make_shared<FolderNode>(shared_from_this());
    folder->_store = this;
    folder->_bits = NodeData::FolderBit;
    SetParent(*folder, parent);
    // The index is the position in both folder vectors, so the two must grow together and never
    // lose an element.
    folder->_index = static_cast<uint32_t>(_folders.size());
    _folders.push_back(folder);
    _folderPointers.push_back(folder.get());
    return folder;
}

void TreeStorage::SetParent(NodeData& node, const FolderNode* parent)
{
    node._parent = parent ? parent->_index : NodeData::NoParent;
}

// NoParent lies beyond the end of the list, so the root's parent comes out as null, just like a
// folder that no longer exists.
std::shared_ptr<FolderNode> TreeStorage::Folder(uint32_t index) const
{
    return index < _folders.size() ? _folders[index].lock() : nullptr;
}

NodeExtra& TreeStorage::Extra(const NodeData* node)
{
    // The reference is to the map's own slot, null when just inserted, so filling it registers the
    // record. Growing a deque at its end does not move its elements, which keeps these pointers
    // valid.
    NodeExtra*& e = _extraOf[node];
    if (!e)
        e = &_extras.emplace_back();
    return *e;
}

const NodeExtra* TreeStorage::FindExtra(const NodeData* node) const
{
    const auto it = _extraOf.find(node);
    return it == _extraOf.end() ? nullptr : it->second;
}

// One character above 0xFF makes the whole name UTF-16: "é" takes one byte, "Ж" two. An empty name
// takes no room and gives null.
const void* TreeStorage::StoreName(QStringView name, bool& wide)
{
    wide = false;
    for (QChar c : name)
        if (c.unicode() > 0xFF) {
            wide = true;
            break;
        }
    if (name.isEmpty())
        return nullptr;
    const size_t bytes = static_cast<size_t>(name.size()) * (wide ? 2 : 1);
    // UTF-16 units are read back through a QChar pointer and need an even address, so one byte is
    // given up after a Latin-1 name of odd length.
    if (wide && (reinterpret_cast<uintptr_t>(_nameAt) & 1u) && _nameLeft > 0) {
        ++_nameAt;
        --_nameLeft;
    }
    char* at = NameRoom(bytes);
    if (wide) {
        std::memcpy(at, name.utf16(), bytes);
    } else {
        for (qsizetype i = 0; i < name.size(); ++i)
            at[i] = static_cast<char>(name.at(i).unicode());
    }
    return at;
}

const void* TreeStorage::StoreLatin1(const char* latin1, size_t n)
{
    if (n == 0)
        return nullptr;
    char* at = NameRoom(n);
    std::memcpy(at, latin1, n);
    return at;
}

// A name is never split: with 100 bytes left, one of 150 starts a new 65536-byte chunk, leaving
// 65386, and the old rest stays unused. Longer names than a chunk get one of their own size.
char* TreeStorage::NameRoom(size_t bytes)
{
    if (bytes > _nameLeft) {
        constexpr size_t ChunkBytes = 64 * 1024;
        const size_t size = std::max(ChunkBytes, bytes);
        _nameChunks.push_back(std::unique_ptr<char[]>(new char[size]));
        _nameAt = _nameChunks.back().get();
        _nameLeft = size;
    }
    char* at = _nameAt;
    _nameAt += bytes;
    _nameLeft -= bytes;
    return at;
}

// ---- entries -------------------------------------------------------------------------------------

template <typename Interface>
ArchiveEntryPropertiesPtr NodeBase<Interface>::Properties() const
{
    // Builds a new object on each call, so changing the result does not change the entry. Folders
    // made up from path prefixes have none.
    if (!hasProperties)
        return nullptr;
    auto p = std::make_shared<ArchiveEntryProperties>();
    p->Path(Path());
    p->Length(length);
    p->CompressedLength(compressedLength);
    p->DateModified(FromMs(mtimeMs));
    p->DateCreated(FromMs(CreatedMs()));
    p->DateAccessed(FromMs(AccessedMs()));
    p->Kind(kind);
    p->IsEncrypted(encrypted);
    p->Permissions(permissions);
    p->LinkTarget(NodeData::LinkTarget());
    return p;
}

template <typename Interface>
QString NodeBase<Interface>::Path() const
{
    // For "a.txt" in "docs" the walk prepends "docs", then stops at the root, whose name is not
    // part of the path. An entry whose parent folder is gone yields its bare name.
    std::shared_ptr<FolderNode> parent = Store()->Folder(NodeData::_parent);
    if (!parent && NodeData::_parent == NodeData::NoParent)
        return QString(); // the root
    QStringList parts{NodeData::Name()};
    while (parent) {
        const uint32_t up = parent->NodeData::_parent;
        if (up == NodeData::NoParent)
            break; // the root
        parts.prepend(parent->NodeData::Name());
        parent = Store()->Folder(up);
    }
    return JoinArchivePath(parts);
}

template <typename Interface>
IArchiveFolderPtr NodeBase<Interface>::ParentFolder() const
{
    return Store()->Folder(NodeData::_parent);
}

template <typename Interface>
QString NodeBase<Interface>::GetRelativePath(const IArchiveFolderPtr& folder) const
{
    // "docs\img\a.png" relative to "docs" gives "img\a.png". If `folder` is null or not above this
    // entry, the walk ends at the root and the full path results.
    QStringList parts{NodeData::Name()};
    std::shared_ptr<FolderNode> parent = Store()->Folder(NodeData::_parent);
    while (parent) {
        if (folder && static_cast<const IArchiveFolder*>(parent.get()) == folder.get())
            return JoinArchivePath(parts);
        const uint32_t up = parent->NodeData::_parent;
        if (up == NodeData::NoParent)
            break;
        parts.prepend(parent->NodeData::Name());
        parent = Store()->Folder(up);
    }
    return JoinArchivePath(parts);
}

// The member bodies are defined in this source file, so both forms must be instantiated here for
// other files to link against them.
template class NodeBase<IArchiveFile>;
template class NodeBase<IArchiveFolder>;

FolderNode::FolderNode(std::shared_ptr<TreeStorage> store) : _keep(std::move(store)), _items(std::make_shared<ItemList>())
{
    kind = EntryKind::Folder;
}

IArchiveItemPtr ShareNode(IArchiveItem* item)
{
    if (!item)
        return nullptr;
    if (auto* folder = dynamic_cast<FolderNode*>(item))
        return folder->shared_from_this();
    // Whatever is not a FolderNode is taken for a FileNode unchecked, so only entries made by the
    // engine may be passed. The pointer returned keeps the whole storage alive, not just this
    // file.
    auto* file = static_cast<FileNode*>(item);
    return file->Store()->Share(file);
}

IArchiveItemPtr FolderNode::ChildRange::iterator::operator*() const
{
    // Non-const access is needed because the pointer handed out is to a non-const item; the node
    // itself is not changed.
    NodeData* d = const_cast<NodeData*>(_at);
    if (d->IsFolderNode())
        return static_cast<FolderNode*>(d)->shared_from_this();
    return d->Store()->Share(static_cast<FileNode*>(d));
}

std::vector<IArchiveFolderPtr> FolderNode::Folders() const
{
    std::vector<IArchiveFolderPtr> r;
    for (const NodeData* c = _first; c; c = c->NextSibling())
        if (c->IsFolderNode())
            r.push_back(const_cast<FolderNode*>(static_cast<const FolderNode*>(c))->shared_from_this());
    return r;
}

std::vector<IArchiveFilePtr> FolderNode::Files() const
{
    std::vector<IArchiveFilePtr> r;
    for (const NodeData* c = _first; c; c = c->NextSibling())
        if (!c->IsFolderNode())
            r.push_back(std::static_pointer_cast<IArchiveFile>(_store->Share(const_cast<FileNode*>(static_cast<const FileNode*>(c)))));
    return r;
}

// Appends to the chain in archive order and to the item list. A node has a single _next link, so
// it may be added to one folder only, once. The parent index is not set here.
void FolderNode::AddChild(NodeData* child)
{
    if (_last)
        _last->_next = child;
    else
        _first = child;
    _last = child;
    if (child->IsFolderNode())
        _items->push_back(static_cast<FolderNode*>(child)->shared_from_this());
    else // shares the storage this folder holds (one count, no weak lookup)
        _items->push_back(IArchiveItemPtr(_keep, static_cast<IArchiveItem*>(static_cast<FileNode*>(child))));
}

// Searches the direct children one by one and returns the first match in archive order.
std::shared_ptr<FolderNode> FolderNode::FindFolder(const QString& name) const
{
    for (NodeData* c = _first; c; c = c->_next)
        if (c->IsFolderNode() && c->NameIs(name))
            return static_cast<FolderNode*>(c)->shared_from_this();
    return nullptr;
}

// A null item gives null too, since dynamic_cast passes null through.
const NodeData* NodeOf(const IArchiveItem* item) noexcept
{
    if (auto* f = dynamic_cast<const FileNode*>(item))
        return f;
    if (auto* d = dynamic_cast<const FolderNode*>(item))
        return d;
    return nullptr;
}

} // namespace vestrel::detail
