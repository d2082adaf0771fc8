#pragma once
// Helpers shared by the test executables.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <qcoro/qcorotask.h>

namespace testsupport {

// Runs the event loop until `done` answers true or the timeout passes; answers `done()`.
bool SpinUntil(const std::function<bool()>& done, int timeoutMs = 10000);

// Runs a task to completion on the current thread's event loop and gives its result.
template <typename T>
T Await(QCoro::Task<T>&& task)
{
    return QCoro::waitFor(std::move(task));
}
inline void Await(QCoro::Task<void>&& task) { QCoro::waitFor(std::move(task)); }

// Folder of checked-in test data (tests/data).
QString TestDataPath(const QString& relative = {});

} // namespace testsupport
