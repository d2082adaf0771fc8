#include "engine/detail/EngineThreads.h"

namespace vestrel::detail {

QThreadPool* EnginePool()
{
    // Operations may wait for the user for a long time; the pool is never the bottleneck.
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool();
        p->setMaxThreadCount(64);
        p->setExpiryTimeout(30000);
        return p;
    }();
    return pool;
}

} // namespace vestrel::detail
