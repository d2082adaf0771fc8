/*
 * Checks the pieces that coroutines wait on: completion sources, cancellation tokens, semaphores,
 * delays and combined tasks. The test bodies run on the UI thread, and awaiters suspended there
 * resume when the body turns the event loop with testsupport::SpinUntil or testsupport::Await.
 * Watch lets a task run without blocking the body, which can then change the awaited state step by
 * step and look at the task in between. Most delay tests install a FakeTimerSource through
 * ScopedTimerSource, so that time moves only when they call Advance.
 */
#include "platform/foundation/Error.h"
#include "platform/foundation/TimeSpan.h"
#include "platform/threading/CancellationToken.h"
#include "platform/threading/Delay.h"
#include "platform/threading/SemaphoreSlim.h"
#include "platform/threading/TaskCompletionSource.h"
#include "platform/threading/Tasks.h"
#include "tests/support/TestSupport.h"

#include <QThread>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

using namespace platform::threading;
using namespace std::chrono_literals;
using platform::OperationCanceledException;
using platform::PlatformError;

namespace {

// Runs `task` detached and records how it ended.
struct Watch {
    // Both values are shared with the detached coroutine, which can outlive the Watch. The
    // coroutine writes error before done, so error may be read only once done is true.
    std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::exception_ptr> error = std::make_shared<std::exception_ptr>();

    explicit Watch(QCoro::Task<void> task)
    {
        // The task and both pointers are parameters because the coroutine frame keeps its
        // parameters. Captures would be lost with the temporary lambda at the end of the
        // statement, while the coroutine may still be suspended.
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
    // Done() has to be tested first: error is a plain exception_ptr, and only the atomic flag
    // tells that the coroutine has finished writing it.
    bool Canceled() const { return Done() && platform::IsCancellation(*error); }
    bool Succeeded() const { return Done() && !*error; }
};

} // namespace

TEST(TaskCompletionSourceTest, OnlyTheFirstOfRacingAnswersCounts)
{
    for (int round = 0; round < 50; ++round) {
        TaskCompletionSource<int> source;
        std::atomic<int> winners{0};
        std::atomic<int> winner{-1};
        // Holds the threads back until all six exist, so that their answers really compete instead
        // of the first thread winning before the last one starts.
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int i = 0; i < 6; ++i) {
            threads.emplace_back([&, i] {
                while (!go) {
                }
                bool won = false;
                // Threads 0 and 3 offer a result, 1 and 4 a failure, 2 and 5 a cancellation.
                // Results and failures carry the thread's number, so the answer can be traced to
                // its sender.
                if (i % 3 == 0)
                    won = source.TrySetResult(i);
                else if (i % 3 == 1)
                    won = source.TrySetException(std::make_exception_ptr(PlatformError(i, QStringLiteral("lost"))));
                else
                    won = source.TrySetCanceled();
                if (won) {
                    ++winners;
                    winner = i;
                }
            });
        }
        go = true;
        for (auto& t : threads)
            t.join();
        // Comes before winner is read, because winner identifies the accepted answer only if
        // exactly one call returned true.
        ASSERT_EQ(winners.load(), 1);
        EXPECT_TRUE(source.IsCompleted());
        int w = winner.load();
        // The answer must be of the winner's kind. If thread 4 won, 4 % 3 is 1, so a PlatformError
        // with code 4 has to arrive; if thread 3 won, the value 3 has to.
        try {
            int value = testsupport::Await(source.Task());
            EXPECT_EQ(w % 3, 0);
            EXPECT_EQ(value, w);
        } catch (const OperationCanceledException&) {
            EXPECT_EQ(w % 3, 2);
        } catch (const PlatformError& e) {
            EXPECT_EQ(w % 3, 1);
            EXPECT_EQ(e.Code(), w);
        }
        EXPECT_FALSE(source.TrySetResult(99)) << "a later answer must not replace the first";
    }
}

TEST(TaskCompletionSourceTest, EveryAwaiterGetsTheAnswerOnItsOwnThread)
{
    TaskCompletionSource<QString> source;
    QString first, second;
    Watch a([](TaskCompletionSource<QString> s, QString& out) -> QCoro::Task<void> {
        out = co_await s.Task();
    }(source, first));
    Watch b([](TaskCompletionSource<QString> s, QString& out) -> QCoro::Task<void> {
        out = co_await s.Task();
    }(source, second));
    EXPECT_FALSE(a.Done());

    // Answered from a worker; both awaiters resume on the UI thread, through its event loop.
    std::thread([source] { source.TrySetResult(QStringLiteral("answer")); }).join();
    // The worker has been joined, so the answer is already set. Only the event loop, which has not
    // turned since, holds the awaiters back.
    EXPECT_FALSE(a.Done()) << "an awaiter on the UI thread must not be resumed on the answering thread";
    ASSERT_TRUE(testsupport::SpinUntil([&] { return a.Done() && b.Done(); }));
    EXPECT_EQ(first, QStringLiteral("answer"));
    EXPECT_EQ(second, QStringLiteral("answer"));
    // A task taken after the answer is complete at once.
    EXPECT_EQ(testsupport::Await(source.Task()), QStringLiteral("answer"));
}

TEST(CancellationTest, TokensRegistrationsAndThrow)
{
    CancellationTokenSource source;
    auto token = source.Token();
    EXPECT_TRUE(token.CanBeCanceled());
    EXPECT_FALSE(token.IsCancellationRequested());
    EXPECT_NO_THROW(token.ThrowIfCancellationRequested());

    std::vector<int> calls;
    auto r1 = token.Register([&] { calls.push_back(1); });
    auto r2 = token.Register([&] { calls.push_back(2); });
    auto r3 = token.Register([&] { calls.push_back(3); });
    // The return value tells whether this call removed the callback: true here, false when it was
    // removed before or, as with r1 further down, has already run.
    EXPECT_TRUE(r2.Dispose());
    EXPECT_FALSE(r2.Dispose()) << "a second dispose is a no-op";

    source.Cancel();
    EXPECT_EQ(calls, (std::vector<int>{3, 1})) << "newest first, the disposed one never";
    EXPECT_TRUE(token.IsCancellationRequested());
    EXPECT_THROW(token.ThrowIfCancellationRequested(), OperationCanceledException);
    EXPECT_FALSE(r1.Dispose()) << "already ran";

    source.Cancel();
    EXPECT_EQ(calls.size(), 2u) << "a second cancel runs nothing again";

    bool late = false;
    auto r4 = token.Register([&] { late = true; });
    EXPECT_TRUE(late) << "registering on a cancelled token runs the callback at once";

    // A token that can never be cancelled still accepts registrations; the callback is just never
    // called, so code taking a token needs no special case for it.
    CancellationToken none = CancellationToken::None();
    bool ranOnNone = false;
    auto r5 = none.Register([&] { ranOnNone = true; });
    EXPECT_FALSE(none.CanBeCanceled());
    EXPECT_FALSE(none.IsCancellationRequested());
    EXPECT_NO_THROW(none.ThrowIfCancellationRequested());
    EXPECT_FALSE(ranOnNone);
}

TEST(CancellationTest, EveryCallbackRunsWhenOneThrowsAndTheFirstFailureIsRethrown)
{
    CancellationTokenSource source;
    int ran = 0;
    // Callbacks run newest first: c, then b, which throws, then a. Stopping at the throw would
    // leave ran at 1, so 2 shows that Cancel goes on to the rest before it rethrows.
    auto a = source.Token().Register([&] { ++ran; });
    auto b = source.Token().Register([] { throw PlatformError(platform::hresult::Busy, QStringLiteral("busy")); });
    auto c = source.Token().Register([&] { ++ran; });
    EXPECT_THROW(source.Cancel(), PlatformError);
    EXPECT_EQ(ran, 2);
    // The exception does not undo the cancellation.
    EXPECT_TRUE(source.IsCancellationRequested());
}

TEST(CancellationTest, DisposeWaitsForItsCallbackRunningOnAnotherThread)
{
    CancellationTokenSource source;
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    auto registration = source.Token().Register([&] {
        started = true;
        // Keeps the callback running long enough for Dispose to meet it halfway.
        std::this_thread::sleep_for(50ms);
        finished = true;
    });
    std::thread canceller([&] { source.Cancel(); });
    // Disposing before the callback has begun could simply remove it, and finished would then stay
    // false.
    while (!started) {
    }
    // Because of this wait an owner can free what its callback uses as soon as Dispose has
    // returned.
    registration.Dispose();
    EXPECT_TRUE(finished.load()) << "Dispose returned while its callback was still running";
    canceller.join();
}

TEST(CancellationTest, LinkedSourceFollowsAnyOfItsTokens)
{
    CancellationTokenSource a, b;
    // Cancellation passes from either token to the linked source, but not back or across:
    // cancelling b leaves a untouched.
    auto linked = CancellationTokenSource::CreateLinkedTokenSource({a.Token(), b.Token()});
    EXPECT_FALSE(linked.IsCancellationRequested());
    b.Cancel();
    EXPECT_TRUE(linked.IsCancellationRequested());
    EXPECT_FALSE(a.IsCancellationRequested());
}

TEST(SemaphoreSlimTest, WaitersGetTheSlotInOrderAndACancelledOneLeavesTheLine)
{
    SemaphoreSlim semaphore(1, 1);
    std::vector<int> order;
    auto worker = [](SemaphoreSlim& s, std::vector<int>& order, int id, CancellationToken token) -> QCoro::Task<void> {
        co_await s.WaitAsync(token);
        order.push_back(id);
    };
    // Takes the only slot, so the workers started below have to queue. They never release what
    // they get; the test does that for them, one release at a time.
    EXPECT_TRUE(semaphore.TryWait());
    EXPECT_EQ(semaphore.CurrentCount(), 0);
    EXPECT_FALSE(semaphore.TryWait());

    CancellationTokenSource cancelSecond;
    // Each worker runs up to its WaitAsync before the next Watch is created, so the line is 1, 2,
    // 3, 4.
    Watch w1(worker(semaphore, order, 1, {}));
    Watch w2(worker(semaphore, order, 2, cancelSecond.Token()));
    Watch w3(worker(semaphore, order, 3, {}));
    Watch w4(worker(semaphore, order, 4, {}));
    cancelSecond.Cancel();
    ASSERT_TRUE(testsupport::SpinUntil([&] { return w2.Done(); }));
    EXPECT_TRUE(w2.Canceled());
    // The cancelled wait ended without the slot, and nobody behind it was let in either.
    EXPECT_TRUE(order.empty());

    for (int expected : {1, 3, 4}) {
        // The freed slot goes straight to the next waiter, so the count stays 0. Waiting for that
        // worker's id before the next release ties each release to one worker.
        EXPECT_EQ(semaphore.Release(), 0);
        ASSERT_TRUE(testsupport::SpinUntil([&] { return !order.empty() && order.back() == expected; }));
    }
    EXPECT_EQ(order, (std::vector<int>{1, 3, 4}));
    EXPECT_EQ(semaphore.CurrentCount(), 0) << "each release went straight to a waiter";
    // Nobody is waiting any more, so the count rises to 1, which is the maximum. One more release
    // throws and leaves the count as it was.
    semaphore.Release();
    EXPECT_EQ(semaphore.CurrentCount(), 1);
    EXPECT_THROW(semaphore.Release(), PlatformError) << "above the maximum";
    EXPECT_EQ(semaphore.CurrentCount(), 1);
}

TEST(SemaphoreSlimTest, SlotIsGivenBackAtTheEndOfItsScope)
{
    SemaphoreSlim semaphore(1);
    auto guarded = [](SemaphoreSlim& s, bool fail) -> QCoro::Task<void> {
        // The slot belongs to the coroutine's scope, so leaving it by a throw releases the
        // semaphore just as a normal end does.
        auto slot = co_await SemaphoreSlot::Acquire(s);
        if (fail)
            throw PlatformError(platform::hresult::E_Fail, QStringLiteral("inside"));
    };
    EXPECT_THROW(testsupport::Await(guarded(semaphore, true)), PlatformError);
    EXPECT_EQ(semaphore.CurrentCount(), 1);
    // With only one slot, this run could not get past Acquire if the failed one had kept it.
    testsupport::Await(guarded(semaphore, false));
    EXPECT_EQ(semaphore.CurrentCount(), 1);
}

TEST(FakeTimerSourceTest, FiresInDueOrderIncludingTimersScheduledWhileAdvancing)
{
    FakeTimerSource clock;
    QStringList fired;
    clock.Schedule(10ms, [&] { fired << QStringLiteral("a@10"); });
    clock.Schedule(10ms, [&] { fired << QStringLiteral("b@10"); });
    // While this callback runs the clock stands at its due time, 5, and not at 10, where the
    // Advance will end. The timers it adds are therefore due at 5 + 3 = 8 and 5 + 30 = 35, and the
    // first still fires within the same Advance.
    clock.Schedule(5ms, [&] {
        fired << QStringLiteral("c@5");
        clock.Schedule(3ms, [&] { fired << QStringLiteral("d@8"); });
        clock.Schedule(30ms, [&] { fired << QStringLiteral("e@35"); });
    });
    // Due at 7, so it would appear between c@5 and d@8 if Cancel had missed it.
    uint64_t dropped = clock.Schedule(7ms, [&] { fired << QStringLiteral("dropped"); });
    clock.Cancel(dropped);
    clock.Cancel(12345); // unknown ids are ignored

    clock.Advance(10ms);
    // The two timers due at 10 fire in the order they were scheduled, and a timer due exactly at
    // the end of the Advance is included. Only e@35 is left pending.
    EXPECT_EQ(fired, (QStringList{"c@5", "d@8", "a@10", "b@10"}));
    EXPECT_EQ(clock.Now(), 10ms);
    EXPECT_EQ(clock.PendingCount(), 1u);
    clock.Advance(25ms);
    EXPECT_EQ(fired.last(), QStringLiteral("e@35"));
    EXPECT_THROW(clock.Advance(-1ms), platform::ArgumentOutOfRangeException);
}

TEST(DelayTest, CompletesWhenTheFakeClockReachesItsDueTime)
{
    auto clock = std::make_shared<FakeTimerSource>();
    // Makes Delay use the fake clock until the end of the test, so it has to exist before the
    // first delay starts.
    ScopedTimerSource scope(clock);
    Watch delay(Delay(100ms));
    Watch later(Delay(platform::TimeSpan(std::chrono::seconds(1))));
    // Both timers are scheduled as soon as the delays are called, without a turn of the event
    // loop.
    EXPECT_EQ(clock->PendingCount(), 2u);

    // One millisecond short of the due time. The spin that follows gives a delay that fired too
    // early the chance to resume and be noticed.
    clock->Advance(99ms);
    testsupport::SpinUntil([] { return false; }, 20);
    EXPECT_FALSE(delay.Done());
    clock->Advance(1ms);
    ASSERT_TRUE(testsupport::SpinUntil([&] { return delay.Done(); }));
    EXPECT_TRUE(delay.Succeeded());
    EXPECT_FALSE(later.Done());
    // 99 + 1 + 900 brings the clock to 1000 ms, exactly where the one-second delay is due.
    clock->Advance(900ms);
    ASSERT_TRUE(testsupport::SpinUntil([&] { return later.Done(); }));
    EXPECT_EQ(clock->Now(), 1000ms);
}

TEST(DelayTest, CancellingEndsTheDelayAndDropsItsTimer)
{
    auto clock = std::make_shared<FakeTimerSource>();
    ScopedTimerSource scope(clock);
    CancellationTokenSource source;
    Watch delay(Delay(10s, source.Token()));
    Watch endless(Delay(InfiniteDelay, source.Token()));
    // Only the 10 s delay has a timer. The infinite one schedules none and can end only through
    // its token.
    EXPECT_EQ(clock->PendingCount(), 1u);
    source.Cancel();
    ASSERT_TRUE(testsupport::SpinUntil([&] { return delay.Done() && endless.Done(); }));
    EXPECT_TRUE(delay.Canceled());
    EXPECT_TRUE(endless.Canceled());
    EXPECT_EQ(clock->PendingCount(), 0u);

    EXPECT_THROW(testsupport::Await(Delay(5ms, source.Token())), OperationCanceledException)
        << "an already cancelled token fails at once";
    // A negative length is refused as an argument error and not treated as already elapsed.
    EXPECT_THROW(testsupport::Await(Delay(-2ms)), platform::ArgumentOutOfRangeException);
    testsupport::Await(Delay(0ms)); // zero completes at once, no timer
    EXPECT_EQ(clock->PendingCount(), 0u);
}

TEST(DelayTest, RealClockCompletesOnTheCallersThread)
{
    QThread* resumedOn = nullptr;
    auto started = std::chrono::steady_clock::now();
    testsupport::Await([](QThread*& resumedOn) -> QCoro::Task<void> {
        co_await Delay(20ms);
        resumedOn = QThread::currentThread();
    }(resumedOn));
    // No fake clock is installed here, so real time passes. Only the lower bound is checked, since
    // a busy machine may resume late but the delay must not end early.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 20ms);
    EXPECT_EQ(resumedOn, qApp->thread());
}

TEST(TasksTest, FinishedTasksAndWaitingForAll)
{
    EXPECT_EQ(testsupport::Await(FromResult(QStringLiteral("x"))), QStringLiteral("x"));
    testsupport::Await(CompletedTask());
    EXPECT_THROW(testsupport::Await(FromException<int>(std::make_exception_ptr(OperationCanceledException()))),
                 OperationCanceledException);
    EXPECT_THROW(testsupport::Await(FromException(std::make_exception_ptr(OperationCanceledException()))),
                 OperationCanceledException);

    TaskCompletionSource<int> a, b;
    std::vector<QCoro::Task<int>> tasks;
    tasks.push_back(a.Task());
    tasks.push_back(b.Task());
    std::vector<int> results;
    Watch all([](std::vector<QCoro::Task<int>> tasks, std::vector<int>& out) -> QCoro::Task<void> {
        out = co_await WhenAll(std::move(tasks));
    }(std::move(tasks), results));
    // The second task finishes first. Results collected by completion would read {2, 1}; the
    // expected {1, 2} follows the tasks' positions in the vector.
    b.TrySetResult(2);
    testsupport::SpinUntil([] { return false; }, 20);
    EXPECT_FALSE(all.Done()) << "waits for every task, not the first to finish";
    a.TrySetResult(1);
    ASSERT_TRUE(testsupport::SpinUntil([&] { return all.Done(); }));
    EXPECT_TRUE(all.Succeeded());
    EXPECT_EQ(results, (std::vector<int>{1, 2}));

    TaskCompletionSource<void> ok, failing, late;
    std::vector<QCoro::Task<void>> voids;
    voids.push_back(ok.Task());
    voids.push_back(failing.Task());
    voids.push_back(late.Task());
    Watch failed(WhenAll(std::move(voids)));
    // The failure comes first, while late is still open. WhenAll keeps it until the last task has
    // ended, so no task is still running when the awaiter learns of it.
    failing.TrySetException(std::make_exception_ptr(PlatformError(platform::hresult::Busy, QStringLiteral("busy"))));
    ok.TrySetResult();
    testsupport::SpinUntil([] { return false; }, 20);
    EXPECT_FALSE(failed.Done()) << "a failure does not end the wait early";
    late.TrySetResult();
    ASSERT_TRUE(testsupport::SpinUntil([&] { return failed.Done(); }));
    // The stored failure may be read because Done() was seen true just before, and it is the one
    // from the second task, unchanged by the later successes.
    EXPECT_EQ(platform::HResultOf(*failed.error), platform::hresult::Busy);
}
