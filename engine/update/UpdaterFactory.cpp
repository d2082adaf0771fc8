// Chooses the writer of each format. No writer is available yet: every update operation answers
// NotImplementedException until the format's updater is added here.
#include "engine/detail/Updater.h"

namespace vestrel::detail {

std::unique_ptr<IArchiveUpdater> CreateUpdater(FormatId /*format*/)
{
    return nullptr;
}

} // namespace vestrel::detail
