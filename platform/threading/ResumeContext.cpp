#include "platform/threading/ResumeContext.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <memory>

namespace platform::threading::detail {

namespace {
// One plain object per worker thread that runs an event loop; it dies with the thread.
QObject* ThreadLocalAnchor()
{
    thread_local std::unique_ptr<QObject> anchor;
    if (!anchor)
        anchor = std::make_unique<QObject>();
    return anchor.get();
}
} // namespace

bool IsUIThread() noexcept
{
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

QObject* CurrentThreadAnchor()
{
    auto* app = QCoreApplication::instance();
    if (!app)
        return nullptr;
    QThread* current = QThread::currentThread();
    if (current == app->thread())
        return app;
    if (current->loopLevel() > 0)
        return ThreadLocalAnchor();
    return nullptr;
}

ResumeContext ResumeContext::Capture()
{
    ResumeContext context;
    if (QObject* anchor = CurrentThreadAnchor()) {
        context._target = anchor;
        context._queued = true;
    }
    return context;
}

void ResumeContext::Resume(std::coroutine_handle<> handle) const
{
    if (_queued) {
        if (QObject* target = _target.data()) {
            QMetaObject::invokeMethod(target, [handle] { handle.resume(); }, Qt::QueuedConnection);
            return;
        }
        // The awaiting thread is gone; continuing here beats never continuing at all.
    }
    handle.resume();
}

} // namespace platform::threading::detail
