#include "engine/Archive.h"

#include "platform/foundation/Error.h"

namespace vestrel {

namespace detail {
class ArchiveCore {
};
} // namespace detail

Archive::Archive() : _core(std::make_shared<detail::ArchiveCore>()) {}
Archive::~Archive() = default;

QCoro::Task<bool> Archive::CreateAsync(platform::storage::IRandomAccessStreamPtr, IOpenArchiveHandlerPtr)
{
    throw platform::NotImplementedException();
    co_return false;
}
QCoro::Task<bool> Archive::OpenAsync(platform::storage::IRandomAccessStreamPtr, IOpenArchiveHandlerPtr)
{
    throw platform::NotImplementedException();
    co_return false;
}
QCoro::Task<IArchiveFolderPtr> Archive::ReadAsync(IReadArchiveHandlerPtr)
{
    throw platform::NotImplementedException();
    co_return IArchiveFolderPtr{};
}
QCoro::Task<bool> Archive::ExtractAsync(std::vector<IArchiveItemPtr>, IExtractArchiveDelegatePtr)
{
    throw platform::NotImplementedException();
    co_return false;
}
QCoro::Task<UpdateResult> Archive::AddAsync(std::vector<IArchiveAddablePtr>, IUpdateArchiveDelegatePtr,
                                            platform::storage::IRandomAccessStreamPtr)
{
    throw platform::NotImplementedException();
    co_return UpdateResult::Failed;
}
QCoro::Task<UpdateResult> Archive::DeleteAsync(std::vector<IArchiveItemPtr>, IUpdateArchiveDelegatePtr,
                                               platform::storage::IRandomAccessStreamPtr)
{
    throw platform::NotImplementedException();
    co_return UpdateResult::Failed;
}
QCoro::Task<UpdateResult> Archive::RenameItem(IArchiveItemPtr, QString, IUpdateArchiveDelegatePtr,
                                              platform::storage::IRandomAccessStreamPtr)
{
    throw platform::NotImplementedException();
    co_return UpdateResult::Failed;
}
QCoro::Task<UpdateResult> Archive::MoveAsync(std::vector<IArchiveItemPtr>, IArchiveFolderPtr, IUpdateArchiveDelegatePtr,
                                             platform::storage::IRandomAccessStreamPtr)
{
    throw platform::NotImplementedException();
    co_return UpdateResult::Failed;
}
QCoro::Task<bool> Archive::CloseAsync()
{
    co_return false;
}

CompressorDescription Archive::CompressionDescription() const { return {}; }
CompressionOptionsPtr Archive::Options() const { return nullptr; }
void Archive::Options(CompressionOptionsPtr) {}
bool Archive::UpdateEnabled() const { return false; }
bool Archive::SingleFileFormat() const { return false; }
bool Archive::HasItemPath() const { return false; }
bool Archive::HeadersEncrypted() const { return false; }
bool Archive::SupportsPasswordKey() const { return false; }
uint64_t Archive::TotalFilesCount() const { return 0; }
uint64_t Archive::TotalUnpackedSize() const { return 0; }
double Archive::CompressionRatio() const { return 0; }

} // namespace vestrel
