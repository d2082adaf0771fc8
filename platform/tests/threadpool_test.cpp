/*
 * Runs lambdas on the thread pool from coroutines awaited on the test's thread, and checks where
 * the work runs, where the awaiter resumes and how a thrown exception comes back.
 */
#include "platform/foundation/Error.h"
#include "platform/threading/ThreadPool.h"
#include "tests/support/TestSupport.h"

#include <QThread>
#include <gtest/gtest.h>

using platform::threading::ThreadPool;

TEST(ThreadPoolTest, RunsOffTheCallerAndResumesOnIt)
{
    QThread* caller = QThread::currentThread();
    QThread* ranOn = nullptr;
    QThread* resumedOn = nullptr;
    auto task = [&]() -> QCoro::Task<int> {
        // ranOn is written on the pool thread but read only after the await has ended, which is
        // why a plain pointer will do.
        int v = co_await ThreadPool::RunAsync([&] { ranOn = QThread::currentThread(); return 42; });
        resumedOn = QThread::currentThread();
        co_return v;
    };
    EXPECT_EQ(testsupport::Await(task()), 42);
    EXPECT_NE(ranOn, caller);
    EXPECT_EQ(resumedOn, caller);
}

TEST(ThreadPoolTest, TheWorksOwnExceptionReachesTheAwaiter)
{
    auto task = []() -> QCoro::Task<void> {
        co_await ThreadPool::RunAsync([] { throw platform::PlatformError(platform::hresult::Busy, QStringLiteral("busy")); });
    };
    try {
        testsupport::Await(task());
        FAIL() << "no exception";
    } catch (const platform::PlatformError& e) {
        EXPECT_EQ(e.Code(), platform::hresult::Busy);
    }
}
