#pragma once
// The operations layer's own string map, read through a view-independent loader so that engine
// threads may read texts too.
#include "platform/resources/ResourceLoader.h"

#include <memory>

namespace archive_ops {

class ResourcesLoaderHelper {
public:
    // The shared loader of "Vestrel.Tools.UWP/Resources".
    static std::shared_ptr<platform::resources::ResourceLoader> GetResourcesLoader();
};

} // namespace archive_ops
