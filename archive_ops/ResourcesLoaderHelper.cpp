/*
 * Hands out the view-independent loader of one fixed string map; exceptions pass to the caller.
 */
#include "archive_ops/ResourcesLoaderHelper.h"

namespace archive_ops {

std::shared_ptr<platform::resources::ResourceLoader> ResourcesLoaderHelper::GetResourcesLoader()
{
    return platform::resources::ResourceLoader::GetForViewIndependentUse(QStringLiteral("Vestrel.Tools.UWP/Resources"));
}

} // namespace archive_ops
