#pragma once
// Helpers shared by the test executables.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QString>
#include <QTemporaryDir>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <qcoro/qcorotask.h>

namespace testsupport {

// Runs the event loop until `done` answers true or the timeout passes; answers `done()`.
bool SpinUntil(const std::function<bool()>& done, int timeoutMs = 10000);

// Runs a task to completion on the current thread's event loop and gives its result or rethrows
// its exception. (QCoro::waitFor of this QCoro version never returns when the task throws.)
template <typename T>
T Await(QCoro::Task<T>&& task, int timeoutMs = 60000)
{
    bool done = false;
    std::exception_ptr error;
    std::optional<std::conditional_t<std::is_void_v<T>, int, T>> value;
    auto runner = [&](QCoro::Task<T> t) -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>)
                co_await std::move(t);
            else
                value.emplace(co_await std::move(t));
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
    };
    auto wrapper = runner(std::move(task));
    if (!SpinUntil([&] { return done; }, timeoutMs))
        throw std::runtime_error("testsupport::Await timed out");
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*value);
}

// A task left running on the event loop while the test goes on (a dialog waiting for a click,
// say); `done` turns true when it has finished, with its value or its error kept.
template <typename T>
struct Running {
    std::optional<std::conditional_t<std::is_void_v<T>, int, T>> value;
    std::exception_ptr error;
    bool done = false;
    std::optional<QCoro::Task<void>> runner;
};

// Starts `task`. The state owns the runner and the runner only points back, so the test must
// keep the state until `done` (it waits for that anyway).
template <typename T>
std::shared_ptr<Running<T>> Start(QCoro::Task<T> task)
{
    auto state = std::make_shared<Running<T>>();
    auto run = [](QCoro::Task<T> t, Running<T>* s) -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(t);
                s->value.emplace(0);
            } else {
                auto v = co_await std::move(t);
                s->value.emplace(std::move(v));
            }
        } catch (...) {
            s->error = std::current_exception();
        }
        s->done = true;
    };
    state->runner.emplace(run(std::move(task), state.get()));
    return state;
}

// Folder of checked-in test data (tests/data).
QString TestDataPath(const QString& relative = {});

} // namespace testsupport
