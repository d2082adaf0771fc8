#pragma once
// Where a suspended coroutine continues once the thing it awaits has completed.
//
// A coroutine that suspended on the UI thread, or on a thread that runs a Qt event loop, is
// resumed on that same thread through its event loop. A coroutine that suspended on a thread
// without a running event loop (an engine worker, a thread-pool thread, a thread blocked in
// BlockingWait) is resumed directly on the thread that completes the operation; nothing else
// could ever run it.
#include <QObject>
#include <QPointer>
#include <coroutine>

namespace platform::threading::detail {

class ResumeContext {
public:
    // Taken on the thread that is about to suspend.
    static ResumeContext Capture();

    // Resumes `handle` from any thread according to the captured context.
    void Resume(std::coroutine_handle<> handle) const;

    // True when resumption goes through an event loop rather than inline.
    bool IsQueued() const noexcept { return _queued; }

private:
    QPointer<QObject> _target;
    bool _queued = false;
};

// An object living in the current thread that queued calls can be sent to, or null when the
// current thread runs no event loop (the UI thread always counts as running one).
QObject* CurrentThreadAnchor();

// True on the thread of the QCoreApplication.
bool IsUIThread() noexcept;

} // namespace platform::threading::detail
