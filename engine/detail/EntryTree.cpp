#include "engine/detail/EntryTree.h"

#include <QStringList>
#include <atomic>
#include <cstring>

namespace vestrel::detail {

namespace {

QDateTime FromMs(int64_t ms)
{
    if (ms == INT64_MIN)
        return {};
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

bool IsDrivePrefix(const QString& part)
{
    return part.size() >= 2 && part.at(1) == QLatin1Char(':') && part.at(0).isLetter() && part.at(0).unicode() < 128;
}

} // namespace

TreeBuilder::TreeBuilder(EntryTree& tree) : _tree(tree)
{
    _tree.root = std::make_shared<FolderNode>();
    _tree.root->Data().generation = _tree.generation;
    _folders.insert(QString(), _tree.root.get());
}

std::shared_ptr<FolderNode> TreeBuilder::Folder(const QStringList& parts, qsizetype count)
{
    std::shared_ptr<FolderNode> current = _tree.root;
    QString key;
    for (qsizetype i = 0; i < count; ++i) {
        if (i)
            key += QLatin1Char('\\');
        key += parts.at(i);
        auto it = _folders.constFind(key);
        if (it != _folders.constEnd()) {
            current = it.value()->shared_from_this();
            continue;
        }
        auto folder = std::make_shared<FolderNode>();
        folder->Data().name = parts.at(i);
        folder->Data().parent = current;
        folder->Data().generation = _tree.generation;
        current->AddChild(folder);
        _folders.insert(key, folder.get());
        current = std::move(folder);
    }
    return current;
}

void TreeBuilder::AddFile(const std::shared_ptr<FolderNode>& parent, std::shared_ptr<FileNode> file)
{
    const NodeData& d = file->Data();
    ++_tree.totalFiles;
    _tree.totalUnpacked += d.length;
    _tree.anyEncrypted = _tree.anyEncrypted || d.encrypted;
    parent->AddChild(file);
    _tree.byOrdinal.push_back(std::move(file));
}

namespace {

// Where the last part of a raw path starts (0: no separator), and whether that part is a plain
// name (not empty, "." or "..").
qsizetype LeafStart(const QString& raw, bool& plain)
{
    qsizetype sep = raw.size();
    while (sep > 0 && raw.at(sep - 1) != QLatin1Char('/') && raw.at(sep - 1) != QLatin1Char('\\'))
        --sep;
    const QStringView leaf = QStringView(raw).mid(sep);
    plain = sep > 0 && !leaf.isEmpty() && leaf != QLatin1String(".") && leaf != QLatin1String("..");
    return sep;
}

} // namespace

std::shared_ptr<FolderNode> TreeBuilder::KnownParent(const QString& raw, QString& leaf)
{
    bool plain = false;
    const qsizetype sep = LeafStart(raw, plain);
    if (!plain)
        return nullptr;
    const QStringView prefix = QStringView(raw).left(sep - 1);
    FolderNode* parent = nullptr;
    if (_lastParent && prefix == _lastPrefix) {
        parent = _lastParent;
    } else {
        const QString key = prefix.toString();
        const auto it = _byPrefix.constFind(key);
        if (it == _byPrefix.constEnd())
            return nullptr;
        parent = it.value();
        _lastPrefix = key;
        _lastParent = parent;
    }
    leaf = raw.mid(sep);
    return parent->shared_from_this();
}

void TreeBuilder::RememberParent(const QString& raw, const QStringList& parts, const std::shared_ptr<FolderNode>& parent)
{
    bool plain = false;
    const qsizetype sep = LeafStart(raw, plain);
    if (!plain || parts.isEmpty() || QStringView(raw).mid(sep) != parts.back())
        return;
    _lastPrefix = raw.left(sep - 1);
    _lastParent = parent.get();
    _byPrefix.insert(_lastPrefix, _lastParent);
}

QStringList CleanPathParts(const QString& raw)
{
    QStringList parts;
    qsizetype start = 0;
    bool first = true;
    for (qsizetype i = 0; i <= raw.size(); ++i) {
        if (i < raw.size() && raw.at(i) != QLatin1Char('/') && raw.at(i) != QLatin1Char('\\'))
            continue;
        QString part = raw.mid(start, i - start);
        start = i + 1;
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
    if (n < static_cast<size_t>(len))
        return 0;
    for (int i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    static const uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < minimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

} // namespace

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

uint32_t NextGeneration() noexcept
{
    static std::atomic<uint32_t> next{0};
    return ++next;
}

template <typename Interface>
ArchiveEntryPropertiesPtr NodeBase<Interface>::Properties() const
{
    if (!_data.hasProperties)
        return nullptr;
    auto p = std::make_shared<ArchiveEntryProperties>();
    p->Path(Path());
    p->Length(_data.length);
    p->CompressedLength(_data.compressedLength);
    p->DateModified(FromMs(_data.mtimeMs));
    p->DateCreated(FromMs(_data.ctimeMs));
    p->DateAccessed(FromMs(_data.atimeMs));
    p->Kind(_data.kind);
    p->IsEncrypted(_data.encrypted);
    p->Permissions(_data.permissions);
    p->LinkTarget(_data.LinkTarget());
    return p;
}

template <typename Interface>
QString NodeBase<Interface>::Path() const
{
    QStringList parts;
    parts.append(_data.name);
    auto parent = _data.parent.lock();
    while (parent) {
        const NodeData& d = parent->Data();
        if (d.parent.expired() && d.name.isEmpty())
            break; // the root
        parts.prepend(d.name);
        parent = d.parent.lock();
    }
    if (parts.size() == 1 && parts.front().isEmpty())
        return QString();
    return JoinArchivePath(parts);
}

template <typename Interface>
IArchiveFolderPtr NodeBase<Interface>::ParentFolder() const
{
    return _data.parent.lock();
}

template <typename Interface>
QString NodeBase<Interface>::GetRelativePath(const IArchiveFolderPtr& folder) const
{
    QStringList parts{_data.name};
    auto parent = _data.parent.lock();
    while (parent) {
        if (folder && parent.get() == folder.get())
            return JoinArchivePath(parts);
        const NodeData& d = parent->Data();
        if (d.parent.expired() && d.name.isEmpty())
            break;
        parts.prepend(d.name);
        parent = d.parent.lock();
    }
    return JoinArchivePath(parts);
}

template class NodeBase<IArchiveFile>;
template class NodeBase<IArchiveFolder>;

FolderNode::FolderNode() : _items(std::make_shared<ItemList>())
{
    _data.kind = EntryKind::Folder;
}

std::vector<IArchiveFolderPtr> FolderNode::Folders() const
{
    std::vector<IArchiveFolderPtr> r;
    for (const auto& c : _children)
        if (auto f = std::dynamic_pointer_cast<IArchiveFolder>(c))
            r.push_back(std::move(f));
    return r;
}

std::vector<IArchiveFilePtr> FolderNode::Files() const
{
    std::vector<IArchiveFilePtr> r;
    for (const auto& c : _children)
        if (auto f = std::dynamic_pointer_cast<IArchiveFile>(c))
            r.push_back(std::move(f));
    return r;
}

void FolderNode::AddChild(IArchiveItemPtr child)
{
    _items->push_back(child);
    _children.push_back(std::move(child));
}

std::shared_ptr<FolderNode> FolderNode::FindFolder(const QString& name) const
{
    // Newest first: a folder is usually looked up right after it was added.
    for (auto it = _children.rbegin(); it != _children.rend(); ++it) {
        if (auto* f = dynamic_cast<FolderNode*>(it->get()); f && f->Data().name == name)
            return std::static_pointer_cast<FolderNode>(*it);
    }
    return nullptr;
}

const NodeData* NodeOf(const IArchiveItem* item) noexcept
{
    if (auto* f = dynamic_cast<const FileNode*>(item))
        return &f->Data();
    if (auto* d = dynamic_cast<const FolderNode*>(item))
        return &d->Data();
    return nullptr;
}

} // namespace vestrel::detail
