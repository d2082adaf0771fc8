#include "platform/foundation/Error.h"
#include "platform/foundation/Event.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <thread>

using namespace platform;

TEST(Errors, ErrnoMapsToTheHResultsTheApplicationTellsApart)
{
    struct Row { int err; uint32_t hr; };
    const Row rows[] = {
        {EEXIST, 0x800700B7}, {ENAMETOOLONG, 0x800700CE}, {EBUSY, 0x800700AA},
        {ENOENT, 0x80070002}, {EACCES, 0x80070005},     {ENOTSUP, 0x80004001},
        {ENOSYS, 0x80004001}, {ENOSPC, 0x80070070},
    };
    for (const auto& r : rows)
        EXPECT_EQ(static_cast<uint32_t>(HResultFromErrno(r.err)), r.hr) << "errno " << r.err;
}

TEST(Errors, InnerErrorAndCancellationAreKept)
{
    std::exception_ptr inner = std::make_exception_ptr(ArgumentNullException(QStringLiteral("file")));
    try {
        throw PlatformError(hresult::E_Fail, QStringLiteral("outer"), inner);
    } catch (const PlatformError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("outer"));
        EXPECT_EQ(HResultOf(e.Inner()), hresult::E_Pointer);
    }
    auto cancel = std::make_exception_ptr(OperationCanceledException());
    EXPECT_TRUE(IsCancellation(cancel));
    EXPECT_FALSE(IsCancellation(inner));
    EXPECT_EQ(HResultOf(std::make_exception_ptr(std::runtime_error("x"))), hresult::E_Fail);
}

TEST(EventTest, HandlersRunInOrderAndRemovalDuringRaiseIsHonoured)
{
    Event<int> e;
    std::vector<int> calls;
    EventToken second;
    e([&](int v) { calls.push_back(v); e(second); }); // removes the next handler before it runs
    second = e([&](int v) { calls.push_back(v * 10); });
    e([&](int v) { calls.push_back(v * 100); });
    e.Raise(1);
    EXPECT_EQ(calls, (std::vector<int>{1, 100}));
    calls.clear();
    e.Raise(2);
    EXPECT_EQ(calls, (std::vector<int>{2, 200}));
}

TEST(EventTest, AddRemoveAndRaiseFromSeveralThreads)
{
    Event<> e;
    std::atomic<int> count{0};
    auto keep = e([&] { ++count; });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                auto tok = e([] {});
                e.Raise();
                e(tok);
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(count.load(), 8000);
    e(keep);
    EXPECT_FALSE(e.HasHandlers());
}
