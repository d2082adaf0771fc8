/*
 * Supplies the UI thread's default clock, built on single-shot Qt timers, and the slot through
 * which another clock can replace it. CurrentUiClock prefers whatever sits in the slot and
 * otherwise creates the Qt clock on first use. ScopedUiClock swaps the slot's content for its own
 * lifetime, so nested scopes must end in reverse order.
 */
#include "platform/xaml/UiClock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <map>

namespace platform::xaml {

namespace {

// Qt's timers on the UI thread and its monotonic elapsed timer.
class QtUiClock : public IUiClock {
public:
    QtUiClock() { _elapsed.start(); }

    std::chrono::milliseconds Now() const override { return std::chrono::milliseconds(_elapsed.elapsed()); }

    uint64_t Schedule(std::chrono::milliseconds due, std::function<void()> callback) override
    {
        const uint64_t id = ++_nextId;
        auto* timer = new QTimer(QCoreApplication::instance());
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        // The id leaves the map before the callback runs, so a callback that cancels its own id
        // finds nothing. The timer is deleted later because this lambda is still running inside
        // its signal. Exceptions stop here rather than unwinding through Qt's event loop.
        QObject::connect(timer, &QTimer::timeout, timer, [this, id, timer, callback = std::move(callback)] {
            _timers.erase(id);
            timer->deleteLater();
            try {
                callback();
            } catch (const std::exception& e) {
                qWarning("element tree: a timer callback failed: %s", e.what());
            } catch (...) {
                qWarning("element tree: a timer callback failed");
            }
        });
        _timers[id] = timer;
        // A negative delay counts as zero: -5 ms fires on a coming event loop turn, never inside
        // Schedule.
        timer->start(int(std::max<int64_t>(0, due.count())));
        return id;
    }

    void Cancel(uint64_t id) override
    {
        auto it = _timers.find(id);
        if (it == _timers.end())
            return;
        it->second->stop();
        it->second->deleteLater();
        _timers.erase(it);
    }

private:
    QElapsedTimer _elapsed;
    uint64_t _nextId = 0;
    std::map<uint64_t, QTimer*> _timers;
};

std::shared_ptr<IUiClock>& Installed()
{
    static std::shared_ptr<IUiClock> installed;
    return installed;
}

} // namespace

std::shared_ptr<IUiClock> CurrentUiClock()
{
    if (Installed())
        return Installed();
    static auto real = std::make_shared<QtUiClock>();
    return real;
}

ScopedUiClock::ScopedUiClock(std::shared_ptr<IUiClock> clock) : _previous(std::move(Installed()))
{
    Installed() = std::move(clock);
}

ScopedUiClock::~ScopedUiClock()
{
    Installed() = std::move(_previous);
}

} // namespace platform::xaml
