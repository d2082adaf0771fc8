#pragma once
// The engine's own worker threads. Operations run here so that their callbacks (which may block
// on the user) never hold a thread of the shared pool that the rest of the application waits on.
// The awaiting coroutine resumes as the platform's tasks do: on its own thread when that is the UI
// thread or runs an event loop, otherwise on the engine thread that finished the work (so an
// operation can be awaited from a worker blocked in BlockingWait). The work's exception reaches
// it unchanged.
#include "platform/threading/ThreadPool.h"

#include <QThreadPool>
#include <qcoro/qcorotask.h>
#include <type_traits>

namespace vestrel::detail {

QThreadPool* EnginePool();

template <typename F>
auto RunOnEngine(F work) -> QCoro::Task<std::invoke_result_t<F>>
{
    return platform::threading::ThreadPool::RunAsync(EnginePool(), std::move(work));
}

} // namespace vestrel::detail
