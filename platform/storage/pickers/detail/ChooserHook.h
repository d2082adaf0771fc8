#pragma once
// The replaceable chooser of a picker: empty means the desktop's own, a test installs one that
// answers from a script. Swapping and reading are guarded, so a picker reads a whole value.
#include <QMutex>
#include <QMutexLocker>
#include <utility>

namespace platform::storage::pickers::detail {

template <typename Chooser>
class ChooserHook {
public:
    Chooser Swap(Chooser chooser)
    {
        QMutexLocker lock(&_mutex);
        Chooser previous = std::move(_chooser);
        _chooser = std::move(chooser);
        return previous;
    }
    Chooser Get()
    {
        QMutexLocker lock(&_mutex);
        return _chooser;
    }

private:
    QMutex _mutex;
    Chooser _chooser;
};

} // namespace platform::storage::pickers::detail
