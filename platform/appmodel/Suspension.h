#pragma once
// The suspending event's arguments: handlers that must finish asynchronous work (saving the
// session) take a deferral and complete it when done. The application waits for every deferral,
// but never past the operation's deadline.
#include <QDateTime>
#include <functional>
#include <memory>
#include <mutex>

namespace platform::appmodel {

namespace detail {
// What one suspension waits for: the deferrals handed out and not yet completed.
class SuspensionWait : public std::enable_shared_from_this<SuspensionWait> {
public:
    // `allDone` runs on the UI thread once every deferral taken is complete (or at the deadline,
    // whichever comes first; at most once).
    SuspensionWait(QDateTime deadline, std::function<void()> allDone);
    const QDateTime& Deadline() const noexcept { return _deadline; }
    void Take();
    void Complete();
    // Stops waiting: later completions do nothing. Answers whether this call ended the wait.
    bool Finish();
    int Outstanding() const;

private:
    void Post();
    mutable std::mutex _mutex;
    QDateTime _deadline;
    std::function<void()> _allDone;
    int _outstanding = 0;
    bool _finished = false;
};
} // namespace detail

class SuspendingDeferral {
public:
    explicit SuspendingDeferral(std::shared_ptr<detail::SuspensionWait> wait) : _wait(std::move(wait)) {}
    // Tells the application this handler's work is done; later calls do nothing.
    void Complete();

private:
    std::shared_ptr<detail::SuspensionWait> _wait;
    std::once_flag _once;
};

class SuspendingOperation {
public:
    explicit SuspendingOperation(std::shared_ptr<detail::SuspensionWait> wait) : _wait(std::move(wait)) {}
    // A deferral that holds the suspension until it is completed or the deadline passes.
    std::shared_ptr<SuspendingDeferral> GetDeferral();
    // When the application stops waiting for deferrals.
    QDateTime Deadline() const { return _wait->Deadline(); }

private:
    std::shared_ptr<detail::SuspensionWait> _wait;
};

class SuspendingEventArgs {
public:
    explicit SuspendingEventArgs(std::shared_ptr<detail::SuspensionWait> wait)
        : _operation(std::make_shared<appmodel::SuspendingOperation>(std::move(wait)))
    {
    }
    std::shared_ptr<appmodel::SuspendingOperation> SuspendingOperation() const { return _operation; }

private:
    std::shared_ptr<appmodel::SuspendingOperation> _operation;
};

} // namespace platform::appmodel
