/*
 * Counts the deferrals handed out for one suspension and runs a callback at most once when none is
 * left. GetDeferral raises the count; a deferral's Complete lowers it and, at zero, queues Finish
 * to the application's thread. One mutex guards the count, the finished flag and the callback,
 * since completions may come from several threads.
 */
#include "platform/appmodel/Suspension.h"

#include <QCoreApplication>
#include <QTimer>

namespace platform::appmodel {

namespace detail {

SuspensionWait::SuspensionWait(QDateTime deadline, std::function<void()> allDone)
    : _deadline(std::move(deadline)), _allDone(std::move(allDone))
{
}

void SuspensionWait::Take()
{
    std::lock_guard lock(_mutex);
    ++_outstanding;
}

void SuspensionWait::Complete()
{
    bool last = false;
    {
        std::lock_guard lock(_mutex);
        if (_outstanding > 0)
            --_outstanding;
        last = _outstanding == 0 && !_finished;
    }
    // A deferral may be completed on any thread; the application goes on on the UI thread.
    if (last)
        Post();
}

bool SuspensionWait::Finish()
{
    std::function<void()> allDone;
    {
        std::lock_guard lock(_mutex);
        if (_finished)
            return false;
        _finished = true;
        allDone = std::move(_allDone);
    }
    // Called with the lock released, so the callback may use this object again without deadlock.
    if (allDone)
        allDone();
    return true;
}

int SuspensionWait::Outstanding() const
{
    std::lock_guard lock(_mutex);
    return _outstanding;
}

void SuspensionWait::Post()
{
    auto* app = QCoreApplication::instance();
    if (!app)
        return;
    // The count is read again when the timer fires, because a new deferral may have been taken
    // since the post.
    QTimer::singleShot(0, app, [weak = weak_from_this()] {
        if (auto self = weak.lock(); self && self->Outstanding() == 0)
            self->Finish();
    });
}

} // namespace detail

void SuspendingDeferral::Complete()
{
    std::call_once(_once, [this] { _wait->Complete(); });
}

std::shared_ptr<SuspendingDeferral> SuspendingOperation::GetDeferral()
{
    _wait->Take();
    return std::make_shared<SuspendingDeferral>(_wait);
}

} // namespace platform::appmodel
