#include "engine/EntryNames.h"

#include "engine/detail/EntryTree.h"

namespace vestrel {

using detail::FileNode;
using detail::FolderNode;
using detail::NodeData;

bool ListChildren(const IArchiveFolder& folder, std::vector<FileNameView>& files, std::vector<const IArchiveFolder*>& folders)
{
    const auto* node = dynamic_cast<const FolderNode*>(&folder);
    if (!node)
        return false;
    for (const NodeData* child = node->FirstChild(); child; child = child->NextSibling()) {
        // A folder's files lie one after the other in the storage's chunks, mostly: asking for
        // the ones a few places on hides the wait for memory that following the links costs.
        __builtin_prefetch(reinterpret_cast<const char*>(child) + 8 * sizeof(FileNode));
        if (child->IsFolderNode()) {
            folders.push_back(static_cast<const FolderNode*>(child));
            continue;
        }
        qsizetype length = 0;
        bool wide = false;
        const void* name = child->StoredName(length, wide);
        files.push_back({static_cast<const FileNode*>(child), NameView(name, length, wide)});
    }
    return true;
}

IArchiveFilePtr ShareFile(const IArchiveFile* file)
{
    if (!file)
        return nullptr;
    auto* node = const_cast<FileNode*>(static_cast<const FileNode*>(file));
    return std::static_pointer_cast<IArchiveFile>(node->Store()->Share(node));
}

} // namespace vestrel
