/*
 * Checks how errors get their codes and words, and how events behave while their handler list
 * changes. Errno values map to HRESULTs, exceptions travel as exception_ptr and are read back
 * through HResultOf, IsCancellation and MessageOf, and an error without useful words gets text for
 * its code in the current language. That language is shared by the whole process, so the test that
 * changes it restores it. The event tests remove a handler in the middle of a raise and then add,
 * raise and remove from four threads at once.
 */
#include "platform/foundation/Error.h"
#include "platform/foundation/Event.h"
#include "platform/resources/ApplicationLanguages.h"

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
        // The inner exception is kept as an exception_ptr, so its own code can still be read after
        // the outer one replaced its message.
        EXPECT_EQ(HResultOf(e.Inner()), hresult::E_Pointer);
    }
    auto cancel = std::make_exception_ptr(OperationCanceledException());
    EXPECT_TRUE(IsCancellation(cancel));
    EXPECT_FALSE(IsCancellation(inner));
    // An exception that carries no HRESULT of its own counts as a general failure.
    EXPECT_EQ(HResultOf(std::make_exception_ptr(std::runtime_error("x"))), hresult::E_Fail);
}

TEST(Errors, AnErrorWithoutWordsGetsTheWordsOfItsCode)
{
    using globalization::ApplicationLanguages;
    const QString saved = ApplicationLanguages::PrimaryLanguageOverride();
    ApplicationLanguages::PrimaryLanguageOverride(QStringLiteral("en-US"));
    const auto of = [](HResult code, const char* message) {
        return MessageOf(std::make_exception_ptr(PlatformError(code, QString::fromUtf8(message))));
    };
    // A text that is blank or only a code is replaced by the description of a code, and a code in
    // the text wins over the exception's: E_Fail with "0x80070070: " reports the full disk.
    // "12345678" has no 0x prefix and so counts as words.
    const struct {
        HResult code;
        const char* message;
        const char* shown;
    } cases[] = {
        {hresult::E_AccessDenied, "", "Access is denied."},
        {hresult::E_AccessDenied, "0x80070005", "Access is denied."},
        {hresult::E_Fail, "0x80070070: ", "There is not enough space on the disk."}, // the code in the text counts
        {hresult::E_Fail, "HRESULT 0x80070002", "The file was not found."},
        {hresult::E_Fail, "  ", "The operation failed."},
        {static_cast<HResult>(0x8007001F), "0x8007001f", "An unexpected error occurred (error code 0x8007001F)."},
        // Words are kept, a code among them too.
        {hresult::E_AccessDenied, "Cannot write a.txt: Permission denied", "Cannot write a.txt: Permission denied"},
        {hresult::E_Fail, "Error 0x80004005 while reading", "Error 0x80004005 while reading"},
        {hresult::E_Fail, "12345678", "12345678"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(of(c.code, c.message), QString::fromUtf8(c.shown)) << c.message;
    // Another kind of exception whose text is a bare code.
    EXPECT_EQ(MessageOf(std::make_exception_ptr(std::runtime_error("0x80070005"))), QStringLiteral("Access is denied."));
    EXPECT_EQ(MessageOf(std::make_exception_ptr(std::runtime_error("plain"))), QStringLiteral("plain"));
    // The user's language.
    ApplicationLanguages::PrimaryLanguageOverride(QStringLiteral("de-DE"));
    EXPECT_EQ(of(hresult::E_AccessDenied, ""), QStringLiteral("Der Zugriff wurde verweigert."));
    // A code without a description of its own falls back to a general sentence that shows the code
    // in hex.
    EXPECT_EQ(DescriptionOf(static_cast<HResult>(0x8007001F)),
              QStringLiteral("Ein unerwarteter Fehler ist aufgetreten (Fehlercode 0x8007001F)."));
    ApplicationLanguages::PrimaryLanguageOverride(saved);
}

TEST(EventTest, HandlersRunInOrderAndRemovalDuringRaiseIsHonoured)
{
    Event<int> e;
    std::vector<int> calls;
    EventToken second;
    // The lambda holds second by reference because the token is assigned only on the next line. In
    // the second raise it removes a handler that is already gone, which must do nothing.
    e([&](int v) { calls.push_back(v); e(second); }); // removes the next handler before it runs
    second = e([&](int v) { calls.push_back(v * 10); });
    e([&](int v) { calls.push_back(v * 100); });
    e.Raise(1);
    // The second handler would have added 10; it was removed while the raise was under way and
    // must not run any more.
    EXPECT_EQ(calls, (std::vector<int>{1, 100}));
    calls.clear();
    e.Raise(2);
    EXPECT_EQ(calls, (std::vector<int>{2, 200}));
}

TEST(EventTest, AddRemoveAndRaiseFromSeveralThreads)
{
    Event<> e;
    std::atomic<int> count{0};
    // Added before the threads start and removed after they have joined, so every raise reaches
    // it: 4 threads times 2000 raises give 8000.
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
    // Each thread removed its own handlers, so a leftover here would mean that a concurrent
    // removal was lost.
    EXPECT_FALSE(e.HasHandlers());
}
