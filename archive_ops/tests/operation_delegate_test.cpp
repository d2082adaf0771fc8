// Progress percentages, cancel answers and the process-wide cancel request.
#include "archive_ops/BaseOperationDelegate.h"
#include "archive_ops/CancelationManager.h"
#include "platform/foundation/Error.h"

#include <atomic>
#include <gtest/gtest.h>
#include <limits>
#include <thread>
#include <vector>

using archive_ops::BaseOperationDelegate;
using archive_ops::CancelationManager;
using archive_ops::IArchiveOperationProgress;
using vestrel::DelegateResult;

namespace {

constexpr auto Success = DelegateResult::DelegateResultSuccess;
constexpr auto Cancel = DelegateResult::DelegateResultCancel;

struct Receiver : IArchiveOperationProgress {
    std::vector<std::pair<uint64_t, uint64_t>> reports;
    std::function<void()> onReport;
    void OnProgressUpdated(uint64_t total, uint64_t done) override
    {
        reports.emplace_back(total, done);
        if (onReport)
            onReport();
    }
    void OnIntermediate(bool) override {}
    bool IsCancellationRequested() const override { return cancelRequested; }
    bool cancelRequested = false;
};

class Probe : public BaseOperationDelegate {
public:
    using BaseOperationDelegate::BaseOperationDelegate;
    using BaseOperationDelegate::MultipleFiles;
};

TEST(BaseOperationDelegate, ReportsOnlyWhenTheWholePercentageGrows)
{
    auto receiver = std::make_shared<Receiver>();
    Probe d(receiver);
    EXPECT_EQ(d.SetTotal(1000), Success);
    for (uint64_t done : {0, 10, 10, 30, 20})
        EXPECT_EQ(d.SetDone(done), Success);
    // The receiver gets the raw counts at 1 % and 3 %.
    EXPECT_EQ(receiver->reports, (std::vector<std::pair<uint64_t, uint64_t>>{{1000, 10}, {1000, 30}}));

    // A new, larger total does not lower the reported percentage: 30 of 3000 is 1 %, no report.
    d.SetTotal(3000);
    d.SetDone(30);
    EXPECT_EQ(receiver->reports.size(), 2u);
    d.SetDone(3000);
    EXPECT_EQ(receiver->reports.back(), (std::pair<uint64_t, uint64_t>{3000, 3000}));
}

TEST(BaseOperationDelegate, ZeroTotalAndHugeValuesAreSafe)
{
    auto receiver = std::make_shared<Receiver>();
    Probe d(receiver);
    // No total yet: nothing computed, nothing reported, the answer still comes.
    EXPECT_EQ(d.SetDone(12345), Success);
    EXPECT_TRUE(receiver->reports.empty());

    // done × 100 far beyond 64 bits: clamped, reported once, never again for the same value.
    d.SetTotal(1);
    const uint64_t max = std::numeric_limits<uint64_t>::max();
    EXPECT_EQ(d.SetDone(max), Success);
    EXPECT_EQ(d.SetDone(max), Success);
    EXPECT_EQ(receiver->reports.size(), 1u);

    struct Case {
        uint64_t done, total, percentage;
    };
    for (const Case& c : {Case{0, 0, 0}, Case{5, 0, 0}, Case{1, 100, 1}, Case{199, 200, 99}, Case{200, 200, 100},
                          Case{max, 1, max}, Case{max, max, 100}, Case{1, max, 0}})
        EXPECT_EQ(archive_ops::ProgressPercentage(c.done, c.total), c.percentage) << c.done << "/" << c.total;
}

TEST(BaseOperationDelegate, WithoutReceiverAnswersAreStillGiven)
{
    Probe d(nullptr);
    EXPECT_EQ(d.SetTotal(10), Success);
    EXPECT_EQ(d.SetDone(5), Success);
    d.Cancel();
    EXPECT_EQ(d.SetDone(6), Cancel);
    EXPECT_EQ(d.SetTotal(10), Cancel);
    // Nothing sets a cancelled answer back.
    d.SetOperationContinueResult(Success);
    EXPECT_EQ(d.GetOperationContinueResult(), Cancel);
}

TEST(BaseOperationDelegate, ReceiverExceptions)
{
    // The cancellation exception cancels this and every later answer.
    auto cancelling = std::make_shared<Receiver>();
    cancelling->onReport = [] { throw platform::OperationCanceledException(); };
    Probe a(cancelling);
    a.SetTotal(100);
    EXPECT_EQ(a.SetDone(50), Cancel);
    EXPECT_EQ(a.SetDone(60), Cancel);
    EXPECT_EQ(a.SetTotal(100), Cancel);

    // Any other exception changes nothing.
    auto failing = std::make_shared<Receiver>();
    failing->onReport = [] { throw std::runtime_error("receiver broke"); };
    Probe b(failing);
    b.SetTotal(100);
    EXPECT_EQ(b.SetDone(50), Success);
    EXPECT_EQ(b.SetDone(70), Success);
    EXPECT_EQ(failing->reports.size(), 2u);
}

TEST(BaseOperationDelegate, ItemsCount)
{
    for (auto [count, multiple] : std::vector<std::pair<uint32_t, bool>>{{0, false}, {1, false}, {2, true}, {1000, true}}) {
        Probe d(nullptr);
        d.SetItemsCount(count);
        EXPECT_EQ(d.MultipleFiles(), multiple) << count;
    }
}

TEST(CancelationManager, CancelRequestStopsRunningOperationsOnly)
{
    auto& manager = CancelationManager::Instance();
    manager.CancelOperations(); // an empty (or emptied) list: nothing happens
    manager.CancelOperations();

    auto first = std::make_unique<Probe>(nullptr);
    auto second = std::make_unique<Probe>(nullptr);
    auto released = std::make_unique<Probe>(nullptr);
    released->Dispose();
    released->Dispose(); // removing twice changes nothing
    manager.CancelOperations();
    EXPECT_EQ(first->SetDone(1), Cancel);
    EXPECT_EQ(second->SetTotal(1), Cancel);
    EXPECT_EQ(released->SetDone(1), Success) << "a released operation is not cancelled";

    Probe later(nullptr);
    EXPECT_EQ(later.SetDone(1), Success) << "operations started after the request are not affected";
    // A released object that the request already took changes nothing when it goes.
    first.reset();
    second->Dispose();
    EXPECT_EQ(later.SetDone(2), Success);
}

TEST(CancelationManager, AReceiverThatAskedToCancelCancelsOperationsStartedAfterwards)
{
    // The cancel request came while the receiver's operation had not registered yet: the request
    // found nobody, so the operation must take it from its receiver when it starts.
    auto receiver = std::make_shared<Receiver>();
    receiver->cancelRequested = true;
    CancelationManager::Instance().CancelOperations();
    Probe late(receiver);
    EXPECT_EQ(late.SetTotal(100), Cancel);
    EXPECT_EQ(late.SetDone(50), Cancel);

    receiver->cancelRequested = false;
    Probe next(receiver);
    EXPECT_EQ(next.SetTotal(100), Success) << "an operation after the request was withdrawn runs";
}

TEST(CancelationManager, CancelNeverReachesADestroyedObject)
{
    // Operations start and end on one thread while another keeps cancelling; a cancel that races
    // with the end of an operation must land on a live object.
    std::atomic<bool> stop{false};
    std::thread canceller([&] {
        while (!stop)
            CancelationManager::Instance().CancelOperations();
    });
    for (int i = 0; i < 20000; ++i) {
        auto d = std::make_unique<Probe>(nullptr);
        d->SetTotal(10);
        d->SetDone(5);
        if (i % 2)
            d->Dispose();
    }
    stop = true;
    canceller.join();
    SUCCEED();
}

} // namespace
