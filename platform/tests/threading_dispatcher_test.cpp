/*
 * Checks how work crosses between the UI thread and other threads: queued through CoreDispatcher,
 * awaited as a task, or waited for with a blocking call. The test bodies run on the UI thread, so
 * what they queue there runs only when they turn the event loop with testsupport::SpinUntil or
 * testsupport::Await. A test whose worker blocks on the UI thread spins until the worker has
 * reported through an atomic and joins it afterwards; joining first would stop the loop the worker
 * depends on. LoopThread adds a second thread with an event loop, for coroutines that must resume
 * where they awaited.
 */
#include "platform/foundation/Error.h"
#include "platform/threading/BlockingWait.h"
#include "platform/threading/CoreDispatcher.h"
#include "platform/threading/TaskCompletionSource.h"
#include "platform/threading/ThreadPool.h"
#include "tests/support/TestSupport.h"

#include <QThread>
#include <QTimer>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace platform::threading;
using platform::PlatformError;
namespace hresult = platform::hresult;

namespace {

// Runs `task` detached and records its end, for tests that look at a task while it runs.
struct Watch {
    std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::exception_ptr> error = std::make_shared<std::exception_ptr>();

    explicit Watch(QCoro::Task<void> task)
    {
        [](QCoro::Task<void> t, auto done, auto error) -> QCoro::Task<void> {
            try {
                co_await std::move(t);
            } catch (...) {
                *error = std::current_exception();
            }
            *done = true;
        }(std::move(task), done, error);
    }
    bool Done() const { return *done; }
};

// A QThread running its own event loop, and a way to run code inside that loop.
class LoopThread {
public:
    LoopThread()
    {
        _thread.start();
        // An object can only be moved away by the thread it currently lives in, so this happens
        // here and not inside the new thread. From then on queued calls to the anchor are
        // delivered by the new thread's event loop.
        _anchor.moveToThread(&_thread);
    }
    ~LoopThread()
    {
        // quit() only asks the event loop to return, so wait() has to follow: destroying a QThread
        // that is still running aborts the program.
        _thread.quit();
        _thread.wait();
    }
    // Queues fn and returns at once; the thread the anchor lives in decides where fn runs. The
    // caller is not told when it ends, so fn has to report through shared state such as an atomic.
    template <typename F>
    void Run(F fn)
    {
        QMetaObject::invokeMethod(&_anchor, std::move(fn), Qt::QueuedConnection);
    }
    QThread* Thread() { return &_thread; }

private:
    QThread _thread;
    QObject _anchor;
};

} // namespace

TEST(CoreDispatcherTest, RunsHigherPrioritiesFirstAndKeepsOrderWithinOne)
{
    auto dispatcher = CoreDispatcher::Main();
    std::vector<QString> ran;
    // Post only queues. This body occupies the UI thread, so the five items are all waiting before
    // the first can run, and the result depends on priority rather than timing.
    auto add = [&](CoreDispatcherPriority p, const char* name) {
        dispatcher->Post(p, [&ran, name] { ran.push_back(QString::fromLatin1(name)); });
    };
    add(CoreDispatcherPriority::Low, "low");
    add(CoreDispatcherPriority::Idle, "idle");
    add(CoreDispatcherPriority::Normal, "normal1");
    add(CoreDispatcherPriority::High, "high");
    add(CoreDispatcherPriority::Normal, "normal2");
    ASSERT_TRUE(testsupport::SpinUntil([&] { return ran.size() == 5; }));
    // High overtakes the three items queued before it, the two normal ones keep their relative
    // order, and idle comes last although it was queued second.
    EXPECT_EQ(ran, (std::vector<QString>{"high", "normal1", "normal2", "low", "idle"}));
    EXPECT_EQ(dispatcher->PendingCount(), 0u);
}

TEST(CoreDispatcherTest, ItemsQueuedFromManyThreadsAllRunOnTheUIThread)
{
    auto dispatcher = CoreDispatcher::Main();
    int ran = 0; // touched only on the UI thread
    std::atomic<int> offThread{0};
    std::vector<std::thread> threads;
    // Eight threads queue 100 handlers each, the even ones at High and the odd ones at Low, which
    // gives the 800 awaited below.
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 100; ++i) {
                // Dropped unawaited: the handler runs anyway.
                auto task = dispatcher->RunAsync(i % 2 ? CoreDispatcherPriority::Low : CoreDispatcherPriority::High, [&] {
                    if (!CoreDispatcher::Main()->HasThreadAccess())
                        ++offThread;
                    ++ran;
                });
            }
        });
    }
    // Joining before spinning works here because the workers only queue and never wait for a
    // handler.
    for (auto& thread : threads)
        thread.join();
    ASSERT_TRUE(testsupport::SpinUntil([&] { return ran == 800; }));
    EXPECT_EQ(offThread.load(), 0);
}

TEST(CoreDispatcherTest, ThreadAccessOnlyOnTheUIThread)
{
    auto dispatcher = CoreDispatcher::Main();
    EXPECT_TRUE(dispatcher->HasThreadAccess());
    EXPECT_EQ(CoreDispatcher::ForCurrentThread(), dispatcher);

    // Both start with the value the checks reject, so a worker that failed to write them could not
    // pass. join() makes the plain bools readable afterwards.
    bool workerAccess = true;
    bool workerHasOwn = true;
    std::thread worker([&] {
        workerAccess = CoreDispatcher::Main()->HasThreadAccess();
        workerHasOwn = CoreDispatcher::ForCurrentThread() != nullptr;
    });
    worker.join();
    EXPECT_FALSE(workerAccess);
    EXPECT_FALSE(workerHasOwn);
}

TEST(CoreDispatcherTest, PlainHandlerRunsOnTheUIThreadBeforeTheTaskCompletes)
{
    QThread* ranOn = nullptr;
    testsupport::Await(CoreDispatcher::Main()->RunAsync(CoreDispatcherPriority::Normal,
                                                        [&] { ranOn = QThread::currentThread(); }));
    // Had the task completed before its handler ran, ranOn would still be null, so this one check
    // covers both the order and the thread.
    EXPECT_EQ(ranOn, qApp->thread());
}

TEST(CoreDispatcherTest, CoroutineHandlerCompletesTheTaskAtItsFirstSuspension)
{
    // Holds the handler at its co_await. Copies of a TaskCompletionSource share one state, so
    // TrySetResult on this one releases the coroutine that waits on the captured copy.
    TaskCompletionSource<void> gate;
    int step = 0;
    testsupport::Await(CoreDispatcher::Main()->RunAsync(CoreDispatcherPriority::Normal,
                                                        [&step, gate]() -> QCoro::Task<void> {
                                                            step = 1;
                                                            co_await gate.Task();
                                                            step = 2;
                                                        }));
    // Await has returned while the gate is still closed: 0 would mean the handler had not started,
    // 2 that it had got past the gate.
    EXPECT_EQ(step, 1) << "the task must not wait for the handler to finish";
    gate.TrySetResult();
    ASSERT_TRUE(testsupport::SpinUntil([&] { return step == 2; }));
}

TEST(CoreDispatcherTest, FailuresBeforeTheFirstSuspensionReachTheAwaiter)
{
    auto dispatcher = CoreDispatcher::Main();
    // A task that ends normally runs into ADD_FAILURE, so a swallowed exception cannot pass for
    // success.
    auto expectBusy = [](QCoro::Task<void> task) {
        try {
            testsupport::Await(std::move(task));
            ADD_FAILURE() << "no exception";
        } catch (const PlatformError& e) {
            EXPECT_EQ(e.Code(), hresult::Busy);
        }
    };
    expectBusy(dispatcher->RunAsync(CoreDispatcherPriority::High,
                                    [] { throw PlatformError(hresult::Busy, QStringLiteral("plain")); }));
    expectBusy(dispatcher->RunAsync(CoreDispatcherPriority::High, []() -> QCoro::Task<void> {
        throw PlatformError(hresult::Busy, QStringLiteral("before suspending"));
        // Not reached, but its presence makes the lambda a coroutine. Without it the exception
        // would leave a plain function call instead of being stored in the returned task.
        co_return;
    }));

    // A failure after the first suspension has no awaiter left; it is logged, never thrown.
    TaskCompletionSource<void> gate;
    bool failed = false;
    // Returns normally, because the handler's suspension at the gate completes the task before
    // anything is thrown.
    testsupport::Await(dispatcher->RunAsync(CoreDispatcherPriority::Normal, [gate, &failed]() -> QCoro::Task<void> {
        co_await gate.Task();
        // Set before the throw, as the failure itself cannot be seen from the test.
        failed = true;
        throw PlatformError(hresult::Busy, QStringLiteral("after suspending"));
    }));
    gate.TrySetResult();
    EXPECT_TRUE(testsupport::SpinUntil([&] { return failed; }));
}

TEST(CoreDispatcherTest, AwaitedOnAnotherLoopThreadResumesThere)
{
    LoopThread loop;
    std::atomic<QThread*> handlerThread{nullptr};
    std::atomic<QThread*> resumedOn{nullptr};
    std::atomic<bool> finished{false};
    loop.Run([&] {
        // The atomics are passed as parameters because references given that way are kept in the
        // coroutine frame. Captures would live in the lambda object, which is gone once the
        // statement ends, while the coroutine is still suspended.
        [](std::atomic<QThread*>& handlerThread, std::atomic<QThread*>& resumedOn,
           std::atomic<bool>& finished) -> QCoro::Task<void> {
            co_await CoreDispatcher::Main()->RunAsync(CoreDispatcherPriority::Normal,
                                                      [&] { handlerThread = QThread::currentThread(); });
            resumedOn = QThread::currentThread();
            // Set last: the test body spins on this flag and reads the two thread pointers once it
            // is true.
            finished = true;
        }(handlerThread, resumedOn, finished);
    });
    ASSERT_TRUE(testsupport::SpinUntil([&] { return finished.load(); }));
    EXPECT_EQ(handlerThread.load(), qApp->thread());
    EXPECT_EQ(resumedOn.load(), loop.Thread());
}

TEST(BlockingWaitTest, WorkerGetsTheUIThreadsAnswerWhileTheUIThreadKeepsRunning)
{
    // The UI side answers only after a later turn of its event loop, like a dialog would.
    std::atomic<int> answer{0};
    std::atomic<QThread*> askedOn{nullptr};
    std::thread worker([&] {
        // Unlike a RunAsync task, which is complete at the handler's first suspension, this call
        // holds the worker until the coroutine has finished and then returns its value.
        answer = RunOnUIThreadAndWait([&]() -> QCoro::Task<int> {
            askedOn = QThread::currentThread();
            TaskCompletionSource<int> clicked;
            QTimer::singleShot(30, qApp, [clicked] { clicked.TrySetResult(42); });
            co_return co_await clicked.Task();
        });
    });
    bool uiTurned = false;
    // Due after 5 ms, ahead of the answer, whose 30 ms timer cannot start until the spin below
    // lets the UI thread run the question.
    QTimer::singleShot(5, qApp, [&] { uiTurned = true; });
    ASSERT_TRUE(testsupport::SpinUntil([&] { return answer.load() != 0; }));
    worker.join();
    EXPECT_EQ(answer.load(), 42);
    EXPECT_EQ(askedOn.load(), qApp->thread());
    EXPECT_TRUE(uiTurned);
}

TEST(BlockingWaitTest, TheUISidesExceptionReachesTheWaitingWorker)
{
    std::atomic<bool> finished{false};
    // A plain variable is enough: only the worker touches it until join(), and the test reads it
    // afterwards.
    platform::HResult code = 0;
    std::thread worker([&] {
        try {
            RunOnUIThreadAndWait([]() -> QCoro::Task<void> {
                // Suspends once before throwing, so the exception comes out of a resumed coroutine
                // and not out of the first call.
                co_await CoreDispatcher::Main()->RunAsync(CoreDispatcherPriority::Low, [] {});
                throw PlatformError(hresult::AlreadyExists, QStringLiteral("exists"));
            });
        } catch (const PlatformError& e) {
            code = e.Code();
        }
        try {
            RunOnUIThreadAndWait([] { return 0; });
            RunOnUIThreadAndWait([]() -> int { throw PlatformError(hresult::Busy, QStringLiteral("busy")); });
        } catch (const PlatformError& e) {
            // The code becomes 1 only if both failures arrived: AlreadyExists from the coroutine,
            // then Busy from the plain function. Without the first it stays 0, without the second
            // it stays AlreadyExists, and the final check rejects both.
            if (code == hresult::AlreadyExists && e.Code() == hresult::Busy)
                code = 1;
        }
        finished = true;
    });
    ASSERT_TRUE(testsupport::SpinUntil([&] { return finished.load(); }));
    worker.join();
    EXPECT_EQ(code, 1);
}

TEST(BlockingWaitTest, WorkerBlocksOnADispatcherTaskAndOnTheThreadPool)
{
    std::atomic<bool> finished{false};
    std::atomic<int> result{0};
    std::thread worker([&] {
        bool ran = false;
        BlockingWait(CoreDispatcher::Main()->RunAsync(CoreDispatcherPriority::Normal, [&] { ran = true; }));
        int v = BlockingWait(ThreadPool::RunAsync([] { return 7; }));
        // The handler wrote ran on the UI thread, and the completed wait is what allows the worker
        // to read it without an atomic. A wait that returned too early would give -1 instead of 7.
        result = ran ? v : -1;
        finished = true;
    });
    ASSERT_TRUE(testsupport::SpinUntil([&] { return finished.load(); }));
    worker.join();
    EXPECT_EQ(result.load(), 7);
}

TEST(BlockingWaitTest, AWorkerWithItsOwnEventLoopKeepsItTurningWhileItWaits)
{
    // The task resumes through the worker's own loop, which BlockingWait must keep running.
    LoopThread loop;
    std::atomic<int> got{0};
    std::atomic<QThread*> resumedOn{nullptr};
    loop.Run([&] {
        auto task = [](std::atomic<QThread*>& resumedOn) -> QCoro::Task<int> {
            co_await CoreDispatcher::Main()->RunAsync(CoreDispatcherPriority::Normal, [] {});
            resumedOn = QThread::currentThread();
            co_return 5;
        }(resumedOn);
        // This call is itself running inside the loop's event handling, so the wait has to process
        // further events from within it before the task can resume and return 5.
        got = BlockingWait(std::move(task));
    });
    ASSERT_TRUE(testsupport::SpinUntil([&] { return got.load() != 0; }));
    EXPECT_EQ(got.load(), 5);
    EXPECT_EQ(resumedOn.load(), loop.Thread());
}

TEST(BlockingWaitTest, RefusedOnTheUIThread)
{
    auto expectRefused = [](auto&& call) {
        try {
            call();
            ADD_FAILURE() << "a blocking wait ran on the UI thread";
        } catch (const PlatformError& e) {
            EXPECT_EQ(e.Code(), hresult::E_IllegalMethodCall);
        }
    };
    // Left unanswered while the waits are tried, so that BlockingWait cannot succeed by finding a
    // task that is already complete.
    TaskCompletionSource<int> unanswered;
    expectRefused([&] { BlockingWait(unanswered.Task()); });
    bool ran = false;
    expectRefused([&] { RunOnUIThreadAndWait([&] { ran = true; }); });
    // The condition never holds, so this turns the event loop until the time limit and gives
    // wrongly queued work its chance to run before the check.
    testsupport::SpinUntil([] { return false; }, 20);
    EXPECT_FALSE(ran) << "a refused call must not queue its work either";
    unanswered.TrySetResult(0); // lets the refused task's coroutine finish...
    testsupport::SpinUntil([] { return false; }, 20); // ...on the event loop, which frees it
}

TEST(RunOnUIThreadAsyncTest, OnTheUIThreadRunsAtOnceAndElsewhereThroughTheQueue)
{
    bool ran = false;
    auto task = RunOnUIThreadAsync([&] { ran = true; return 5; });
    EXPECT_TRUE(ran) << "on the UI thread the work does not wait for the queue";
    EXPECT_EQ(testsupport::Await(std::move(task)), 5);

    std::atomic<QThread*> ranOn{nullptr};
    std::atomic<int> got{0};
    std::thread worker([&] {
        // Called from a worker, the same function has to queue its work. The result is 9 because 0
        // already stands for no answer yet in the spin below.
        got = BlockingWait(RunOnUIThreadAsync([&] { ranOn = QThread::currentThread(); return 9; }));
    });
    ASSERT_TRUE(testsupport::SpinUntil([&] { return got.load() != 0; }));
    worker.join();
    EXPECT_EQ(got.load(), 9);
    EXPECT_EQ(ranOn.load(), qApp->thread());
}
