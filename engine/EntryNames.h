#pragma once
// A quick read of a folder's files by name, for searches over large archives: each name as the
// entry tree stores it, borrowed (no string is made per name), each file and subfolder as a plain
// pointer, and a shared pointer made only for the files the caller keeps.
#include "engine/ArchiveItems.h"

#include <QLatin1StringView>
#include <QStringView>
#include <vector>

namespace vestrel {

// An entry's name as stored: Latin-1 bytes when every character fits in one, else UTF-16. It
// is borrowed from the entry's tree and valid while the tree lives (while a folder of it is held).
class NameView {
public:
    NameView() = default;
    NameView(const void* data, qsizetype size, bool wide) noexcept : _data(data), _size(uint32_t(size)), _wide(wide) {}

    bool IsWide() const noexcept { return _wide; }
    qsizetype size() const noexcept { return qsizetype(_size); }
    QLatin1StringView Latin1() const noexcept { return {static_cast<const char*>(_data), size()}; }
    QStringView Utf16() const noexcept { return {static_cast<const char16_t*>(_data), size()}; }

private:
    const void* _data = nullptr;
    uint32_t _size = 0;
    bool _wide = false;
};

struct FileNameView {
    const IArchiveFile* file = nullptr;
    NameView name;
};

// Appends the files directly in `folder` to `files` and its direct subfolders to `folders`, both
// in archive order (the order of Files() and Folders()). The pointers are valid while the tree
// lives: a held folder keeps the folders below it. False, with nothing appended, when `folder` is
// not the engine's own (a stand-in); its callers then use Files() and Folders().
bool ListChildren(const IArchiveFolder& folder, std::vector<FileNameView>& files, std::vector<const IArchiveFolder*>& folders);
// The shared pointer of a listed file; valid while its tree lives, like the listing.
IArchiveFilePtr ShareFile(const IArchiveFile* file);

} // namespace vestrel
