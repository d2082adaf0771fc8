#pragma once
// The entry tree of an open archive and the objects an update adds.
//
// Paths at this interface are archive paths: parts separated by "\", no leading separator, the
// root's path is "". Every path was cleaned when the archive was read: "." and ".." parts, empty
// parts, leading separators and drive prefixes are gone, and "/" and "\" both separate parts, so no
// path handed out can name a place outside the folder it is extracted into.
//
// Entry objects are shared. They belong to one reading of the archive: after the archive object is
// closed or reopened (an update replaces the archive), the engine refuses the old entries with an
// error (vestrel::errors::StaleEntry) instead of reading through them.
#include "platform/storage/IRandomAccessStream.h"

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

namespace vestrel {

class IArchiveFolder;
class IArchiveFile;

// What kind of entry the archive stores. Links and special files are listed so the user sees them,
// but the engine never creates them: a delegate may place them on extraction (Delegates.h).
enum class EntryKind : int32_t {
    File = 0,
    Folder = 1,
    SymbolicLink = 2,
    HardLink = 3,
    Device = 4, // character or block device
    Fifo = 5,
    Socket = 6,
};

class ArchiveEntryProperties {
public:
    ArchiveEntryProperties() = default;

    const QString& Path() const noexcept { return _path; }
    uint64_t Length() const noexcept { return _length; }
    // 0 when the format does not tell the stored size of an entry.
    uint64_t CompressedLength() const noexcept { return _compressedLength; }
    // Invalid QDateTime when the archive stores no such time. Times are UTC.
    const QDateTime& DateModified() const noexcept { return _dateModified; }
    const QDateTime& DateCreated() const noexcept { return _dateCreated; }
    const QDateTime& DateAccessed() const noexcept { return _dateAccessed; }
    bool IsFolder() const noexcept { return _kind == EntryKind::Folder; }
    bool IsEncrypted() const noexcept { return _isEncrypted; }
    // The permission bits the archive stores for the entry (rwx for owner, group and others, and
    // the setuid, setgid and sticky bits as stored); 0 when it stores none.
    uint32_t Permissions() const noexcept { return _permissions; }
    EntryKind Kind() const noexcept { return _kind; }
    // A symbolic or hard link's target as stored (not cleaned, never followed); empty otherwise.
    const QString& LinkTarget() const noexcept { return _linkTarget; }

    void Path(QString v) { _path = std::move(v); }
    void Length(uint64_t v) noexcept { _length = v; }
    void CompressedLength(uint64_t v) noexcept { _compressedLength = v; }
    void DateModified(QDateTime v) { _dateModified = std::move(v); }
    void DateCreated(QDateTime v) { _dateCreated = std::move(v); }
    void DateAccessed(QDateTime v) { _dateAccessed = std::move(v); }
    void IsEncrypted(bool v) noexcept { _isEncrypted = v; }
    void Permissions(uint32_t v) noexcept { _permissions = v; }
    void Kind(EntryKind v) noexcept { _kind = v; }
    void LinkTarget(QString v) { _linkTarget = std::move(v); }

private:
    QString _path;
    uint64_t _length = 0;
    uint64_t _compressedLength = 0;
    QDateTime _dateModified;
    QDateTime _dateCreated;
    QDateTime _dateAccessed;
    EntryKind _kind = EntryKind::File;
    bool _isEncrypted = false;
    uint32_t _permissions = 0;
    QString _linkTarget;
};

using ArchiveEntryPropertiesPtr = std::shared_ptr<const ArchiveEntryProperties>;
using IArchiveItemPtr = std::shared_ptr<class IArchiveItem>;
using IArchiveFolderPtr = std::shared_ptr<IArchiveFolder>;
using IArchiveFilePtr = std::shared_ptr<IArchiveFile>;
using ItemList = std::vector<IArchiveItemPtr>;

class IArchiveItem {
public:
    virtual ~IArchiveItem() = default;

    // None for the root and for folders that exist only as a prefix of other entries' paths when
    // the archive gives them no properties of their own. Each call gives a fresh snapshot.
    virtual ArchiveEntryPropertiesPtr Properties() const = 0;
    // The last part of the path; "" for the root.
    virtual QString Name() const = 0;
    // The whole archive path ("\"-separated, no leading separator); "" for the root.
    virtual QString Path() const = 0;
    // None for the root (and once the tree the entry came from is gone).
    virtual IArchiveFolderPtr ParentFolder() const = 0;
    // This entry's path relative to `folder`, one of its ancestors ("\"-separated); the whole path
    // when `folder` is none, the root, or not an ancestor.
    virtual QString GetRelativePath(const IArchiveFolderPtr& folder) const = 0;
};

class IArchiveFile : public IArchiveItem {
};

class IArchiveFolder : public IArchiveItem {
public:
    // The direct subfolders and files, in archive order (new vectors on every call).
    virtual std::vector<IArchiveFolderPtr> Folders() const = 0;
    virtual std::vector<IArchiveFilePtr> Files() const = 0;
    // All direct children. This is the folder's own list: `Sorter::Sort` reorders it in place and
    // the order stays until the next sort. Only the user interface thread sorts it.
    virtual std::shared_ptr<ItemList> Items() const = 0;
};

// Times and sizes of something added to an archive.
class IFileSystemProperties {
public:
    virtual ~IFileSystemProperties() = default;
    virtual QString Name() const = 0;
    virtual uint64_t Length() const = 0;
    virtual uint64_t CompressedLength() const = 0;
    virtual QDateTime DateModified() const = 0;
    virtual QDateTime DateCreated() const = 0;
    virtual QDateTime DateAccessed() const = 0;
};

// One file or folder that an update adds. `Path` is the whole archive path of the new entry
// ("\"-separated), so the addable itself says where it goes.
class IArchiveAddable : public IFileSystemProperties {
public:
    virtual QString Path() const = 0;
    virtual bool IsFolder() const = 0;
    // The content of a file, read from its start; none when it cannot be opened (the engine then
    // reports the file through the update delegate's answer). Called on an engine thread; may block.
    virtual platform::storage::IRandomAccessStreamPtr GetInputStream() = 0;
};

using IArchiveAddablePtr = std::shared_ptr<IArchiveAddable>;

} // namespace vestrel
