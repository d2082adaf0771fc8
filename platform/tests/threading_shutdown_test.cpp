// Shutting the UI dispatcher down is for good, so this file holds nothing else.
#include "platform/foundation/Error.h"
#include "platform/threading/BlockingWait.h"
#include "platform/threading/CoreDispatcher.h"
#include "tests/support/TestSupport.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace platform::threading;

TEST(CoreDispatcherShutdown, WaitingAndLaterItemsAreAbandonedAndBlockedWorkersWake)
{
    auto dispatcher = CoreDispatcher::Main();
    std::atomic<bool> workerWoke{false};
    std::atomic<bool> workerCanceled{false};
    std::atomic<bool> ranOnUI{false};
    std::thread worker([&] {
        try {
            RunOnUIThreadAndWait([&] { ranOnUI = true; });
        } catch (const platform::OperationCanceledException&) {
            workerCanceled = true;
        }
        workerWoke = true;
    });
    // The worker's item is waiting (the UI loop has not turned); shut down before it runs.
    while (dispatcher->PendingCount() == 0)
        std::this_thread::yield();
    auto waiting = dispatcher->RunAsync(CoreDispatcherPriority::Low, [] {});
    dispatcher->Shutdown();
    worker.join();
    EXPECT_TRUE(workerWoke);
    EXPECT_TRUE(workerCanceled);
    EXPECT_FALSE(ranOnUI);
    EXPECT_EQ(dispatcher->PendingCount(), 0u);
    EXPECT_TRUE(dispatcher->IsShutDown());

    EXPECT_THROW(testsupport::Await(std::move(waiting)), platform::OperationCanceledException);
    bool ran = false;
    EXPECT_THROW(testsupport::Await(dispatcher->RunAsync(CoreDispatcherPriority::High, [&] { ran = true; })),
                 platform::OperationCanceledException);
    EXPECT_FALSE(ran);
}
