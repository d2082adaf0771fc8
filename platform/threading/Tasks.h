#pragma once
// Small task makers: already finished tasks and waiting for several running tasks.
#include <QList>
#include <exception>
#include <type_traits>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

namespace platform::threading {

// A finished task without a result.
inline QCoro::Task<void> CompletedTask()
{
    co_return;
}

// A finished task with `value`.
template <typename T>
QCoro::Task<T> FromResult(T value)
{
    co_return value;
}

// A finished task that fails with `error`.
template <typename T = void>
QCoro::Task<T> FromException(std::exception_ptr error)
{
    auto started = CompletedTask(); // makes this a coroutine for every T
    co_await std::move(started);
    std::rethrow_exception(error);
}

// Waits until every task has finished (they already run: tasks start when made); then fails
// with the first failure in list order, if any.
inline QCoro::Task<void> WhenAll(std::vector<QCoro::Task<void>> tasks)
{
    std::exception_ptr first;
    for (auto& task : tasks) {
        try {
            co_await std::move(task);
        } catch (...) {
            if (!first)
                first = std::current_exception();
        }
    }
    if (first)
        std::rethrow_exception(first);
}

// The results in list order, once every task has finished; the first failure otherwise.
template <typename T>
QCoro::Task<std::vector<T>> WhenAll(std::vector<QCoro::Task<T>> tasks)
{
    std::vector<T> results;
    results.reserve(tasks.size());
    std::exception_ptr first;
    for (auto& task : tasks) {
        try {
            results.push_back(co_await std::move(task));
        } catch (...) {
            if (!first)
                first = std::current_exception();
        }
    }
    if (first)
        std::rethrow_exception(first);
    co_return results;
}

} // namespace platform::threading
