// The operations layer's error dialog and its UI-thread marshalling: button layouts by the number
// of answers, dismissal answering Cancel, questions asked from a worker thread and answered by a
// click, failures reaching the caller on both paths, and screenshots in both themes.
#include "archive_ops/ArchiveUtils.h"

#include "platform/foundation/Error.h"
#include "platform/threading/BlockingWait.h"
#include "platform/xaml/Application.h"
#include "platform/xaml/Window.h"
#include "platform/xaml/controls/Button.h"
#include "platform/xaml/controls/ContentDialog.h"
#include "platform/xaml/controls/Panel.h"
#include "platform/xaml/controls/TextBlock.h"
#include "platform/xaml/input/FocusManager.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UiTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QTest>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using archive_ops::ArchiveUtils;
using archive_ops::ProblemSolution;
using namespace platform;
using namespace platform::xaml;
using namespace platform::xaml::controls;

namespace {

using Choices = std::optional<std::vector<ProblemSolution>>;

using testsupport::Running;
using testsupport::Start;
using testsupport::Click;
using testsupport::Key;

// The buttons placed in the dialog's content panel, in order.
std::vector<std::shared_ptr<Button>> ContentButtons(const std::shared_ptr<ContentDialog>& dialog)
{
    std::vector<std::shared_ptr<Button>> buttons;
    auto panel = Unbox<StackPanel>(dialog->Content());
    // Content that is not a StackPanel gives an empty list, the same result as a panel that holds
    // no buttons. A caller that needs to tell the two apart has to unbox the panel itself, as the
    // layout test does.
    if (!panel)
        return buttons;
    // The cast drops children that are not buttons, so the message text at child 0 does not shift
    // the numbering: index 0 here is the first answer.
    for (size_t i = 0; i < panel->Children().Size(); ++i)
        if (auto b = std::dynamic_pointer_cast<Button>(panel->Children().GetAt(i)))
            buttons.push_back(b);
    return buttons;
}

class ErrorDialogTest : public testsupport::WindowTest {
protected:
    void SetUp() override
    {
        // The dispatcher is static state of ArchiveUtils and outlives a single test. Registering
        // it again before each test keeps one test's setting, such as the null dispatcher in the
        // failure test, from reaching the next.
        ArchiveUtils::Init(threading::CoreDispatcher::Main());
        WindowTest::SetUp();
    }
    void TearDown() override
    {
        WindowTest::TearDown();
        // The theme belongs to the application, not to the window, so the dark screenshot would
        // otherwise change how later tests are drawn. Doing it here also covers tests that end
        // early on a failed assertion.
        Application::Current()->RequestedTheme(ApplicationTheme::Light);
    }
    std::shared_ptr<ContentDialog> WaitForDialog()
    {
        // The outcome of the wait is not checked here. If no dialog appeared, the function returns
        // null, which is why callers assert on the result before using it.
        testsupport::SpinUntil([] { return ContentDialog::Current() != nullptr; });
        return ContentDialog::Current();
    }
};

TEST_F(ErrorDialogTest, ButtonTextsComeFromTheLayersStringMap)
{
    const auto& texts = ArchiveUtils::ProblemSolutionInfoDict();
    EXPECT_EQ(texts.size(), 6u);
    // NoSolution is the one value left without a text. Looking it up still works and gives an
    // empty string, as checked below.
    EXPECT_EQ(texts.count(ProblemSolution::NoSolution), 0u);
    EXPECT_EQ(ArchiveUtils::ProblemSolutionText(ProblemSolution::Ok), QStringLiteral("OK"));
    EXPECT_EQ(ArchiveUtils::ProblemSolutionText(ProblemSolution::AutoRename), QStringLiteral("Auto rename"));
    EXPECT_EQ(ArchiveUtils::ProblemSolutionText(ProblemSolution::NoSolution), QString());
    // Pins the numeric values: adding or reordering an answer ahead of these two shifts them and
    // fails here.
    EXPECT_EQ(static_cast<int>(ProblemSolution::Overwrite), 5);
    EXPECT_EQ(static_cast<int>(ProblemSolution::NoSolution), 6);
}

TEST_F(ErrorDialogTest, ButtonLayoutsByTheNumberOfAnswers)
{
    // The five ways a question can end. Escape and Hide pick no button, so their rows expect
    // Cancel.
    enum class Act { ClickPrimary, ClickSecondary, ClickContentButton, Escape, Hide };
    // The table states the layout rule. No list at all gives a lone OK, and one answer gives that
    // answer, both in the secondary button. Two answers fill primary and then secondary. From
    // three on, both dialog buttons stay hidden and the answers are stacked under the message in
    // list order. An empty list differs from no list: it shows no button, leaving only dismissal.
    const struct {
        const char* name;
        Choices choices;
        QString primary;                 // empty: no primary button
        QString secondary;               // empty: no secondary button
        std::vector<QString> stacked;    // buttons under the message
        Act act;
        // Index into the stacked buttons, read only for ClickContentButton; the 0 in the other
        // rows has no effect.
        int contentButton;
        // Dismissal gives Cancel even when it was not offered: the hidden row offers only
        // Overwrite and Skip.
        ProblemSolution expected;
    } cases[] = {
        {"none given, clicked", std::nullopt, {}, "OK", {}, Act::ClickSecondary, 0, ProblemSolution::Ok},
        {"none given, escape", std::nullopt, {}, "OK", {}, Act::Escape, 0, ProblemSolution::Cancel},
        {"one answer", std::vector{ProblemSolution::Skip}, {}, "Skip", {}, Act::ClickSecondary, 0, ProblemSolution::Skip},
        {"two answers, first", std::vector{ProblemSolution::Retry, ProblemSolution::Cancel}, "Retry", "Cancel", {},
         Act::ClickPrimary, 0, ProblemSolution::Retry},
        {"two answers, second", std::vector{ProblemSolution::Retry, ProblemSolution::Cancel}, "Retry", "Cancel", {},
         Act::ClickSecondary, 0, ProblemSolution::Cancel},
        {"two answers, hidden", std::vector{ProblemSolution::Overwrite, ProblemSolution::Skip}, "Overwrite", "Skip", {},
         Act::Hide, 0, ProblemSolution::Cancel},
        {"three answers", std::vector{ProblemSolution::Retry, ProblemSolution::Skip, ProblemSolution::Cancel}, {}, {},
         {"Retry", "Skip", "Cancel"}, Act::ClickContentButton, 1, ProblemSolution::Skip},
        {"three answers, escape", std::vector{ProblemSolution::Retry, ProblemSolution::Skip, ProblemSolution::Cancel}, {},
         {}, {"Retry", "Skip", "Cancel"}, Act::Escape, 0, ProblemSolution::Cancel},
        {"four answers", std::vector{ProblemSolution::AutoRename, ProblemSolution::Overwrite, ProblemSolution::Skip,
                                     ProblemSolution::Cancel},
         {}, {}, {"Auto rename", "Overwrite", "Skip", "Cancel"}, Act::ClickContentButton, 0, ProblemSolution::AutoRename},
        {"empty list", std::vector<ProblemSolution>{}, {}, {}, {}, Act::Escape, 0, ProblemSolution::Cancel},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The question is started but not awaited, because this same thread has to supply the
        // click that ends it. The run object is polled for completion further down.
        auto run = Start(ArchiveUtils::ShowErrorMessage(QStringLiteral("Title"), QStringLiteral("Something failed."), c.choices));
        auto dialog = WaitForDialog();
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->Title().toString(), QStringLiteral("Title"));
        EXPECT_EQ(dialog->PrimaryButtonText(), c.primary);
        EXPECT_EQ(dialog->SecondaryButtonText(), c.secondary);
        // Visibility has to agree with the text. For "one answer" the primary text is empty, so
        // that button must be hidden, while "Skip" makes the secondary one visible.
        EXPECT_EQ(dialog->PrimaryButton()->Visibility() == Visibility::Visible, !c.primary.isEmpty());
        EXPECT_EQ(dialog->SecondaryButton()->Visibility() == Visibility::Visible, !c.secondary.isEmpty());
        const auto stacked = ContentButtons(dialog);
        // Fatal on a mismatch, since the loop below uses one index for both lists.
        ASSERT_EQ(stacked.size(), c.stacked.size());
        for (size_t i = 0; i < stacked.size(); ++i) {
            EXPECT_EQ(stacked[i]->Content().toString(), c.stacked[i]);
            EXPECT_EQ(stacked[i]->HorizontalAlignment(), HorizontalAlignment::Stretch);
            EXPECT_EQ(stacked[i]->Margin(), Thickness(0, 5, 0, 5));
        }
        auto panel = Unbox<StackPanel>(dialog->Content());
        ASSERT_TRUE(panel);
        // The message is expected as the first child, ahead of any stacked answers.
        auto message = std::dynamic_pointer_cast<TextBlock>(panel->Children().GetAt(0));
        ASSERT_TRUE(message);
        EXPECT_EQ(message->Text(), QStringLiteral("Something failed."));
        EXPECT_EQ(message->Margin(), Thickness(0, 5, 0, 20));
        EXPECT_FALSE(run->done);
        // The keyboard starts on the first answer.
        if (!stacked.empty()) {
            EXPECT_EQ(input::FocusManager::GetFocusedElement(), UIElementPtr(stacked[0]));
        }

        switch (c.act) {
        case Act::ClickPrimary: Click(dialog->PrimaryButton()); break;
        case Act::ClickSecondary: Click(dialog->SecondaryButton()); break;
        // In "three answers" index 1 is the second button, so Skip is expected.
        case Act::ClickContentButton: Click(stacked.at(c.contentButton)); break;
        case Act::Escape: Key(Qt::Key_Escape); break;
        case Act::Hide: dialog->Hide(); break;
        }
        ASSERT_TRUE(testsupport::SpinUntil([&] { return run->done; }));
        ASSERT_FALSE(run->error);
        EXPECT_EQ(run->value, c.expected);
        // The dialog must be gone before the next case starts; otherwise WaitForDialog could hand
        // back this one instead of the new one.
        ASSERT_TRUE(testsupport::SpinUntil([] { return !ContentDialog::Current(); }));
    }
}

TEST_F(ErrorDialogTest, AWorkerThreadBlocksUntilTheUserClicks)
{
    std::atomic<bool> finished = false;
    // Holds -1 until an answer arrives and -2 if the call threw; any other number is a
    // ProblemSolution value.
    std::atomic<int> answer = -1;
    std::thread worker([&] {
        // An exception that leaves a thread function terminates the process, so it is turned into
        // a value the final check rejects.
        try {
            answer = static_cast<int>(threading::BlockingWait(ArchiveUtils::ShowErrorMessage(
                QStringLiteral("Error"), QStringLiteral("The file is in use."),
                std::vector{ProblemSolution::Retry, ProblemSolution::Cancel})));
        } catch (...) {
            answer = -2;
        }
        // Set last, so a test that sees it true also sees the stored answer.
        finished = true;
    });
    auto dialog = WaitForDialog();
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(finished.load()) << "the worker waits for the answer";
    Click(dialog->PrimaryButton());
    // The wait comes before join because the worker depends on this thread to handle the click.
    // Joining first would leave each waiting for the other.
    ASSERT_TRUE(testsupport::SpinUntil([&] { return finished.load(); }));
    worker.join();
    EXPECT_EQ(answer.load(), static_cast<int>(ProblemSolution::Retry));
}

TEST_F(ErrorDialogTest, TheUIThreadRunsTheOperationAtOnceAndWorkersThroughTheQueue)
{
    auto dispatcher = threading::CoreDispatcher::Main();
    bool ran = false;
    // Compared again after the call: an unchanged count shows that the operation did not go
    // through the queue.
    const size_t before = dispatcher->PendingCount();
    auto task = ArchiveUtils::RunOnMainThreadAsync<int>([&]() -> QCoro::Task<int> {
        ran = true;
        co_return 7;
    });
    EXPECT_TRUE(ran) << "on the UI thread the operation starts within the call";
    EXPECT_EQ(dispatcher->PendingCount(), before);
    // The operation has already run by now; awaiting only collects its result.
    EXPECT_EQ(testsupport::Await(std::move(task)), 7);

    std::atomic<bool> onUiThread = false;
    std::atomic<int> result = 0;
    std::thread worker([&] {
        result = threading::BlockingWait(ArchiveUtils::RunOnMainThreadAsync<int>([&]() -> QCoro::Task<int> {
            onUiThread = dispatcher->HasThreadAccess();
            co_return 11;
        }));
    });
    // Zero means no result yet, which works because the operation returns 11. Spinning keeps this
    // thread available to run what the worker queued.
    ASSERT_TRUE(testsupport::SpinUntil([&] { return result.load() != 0; }));
    worker.join();
    EXPECT_EQ(result.load(), 11);
    EXPECT_TRUE(onUiThread.load());

    // Operations without a result go the same way.
    std::atomic<bool> voidDone = false;
    std::atomic<bool> voidRan = false;
    std::thread voidWorker([&] {
        threading::BlockingWait(ArchiveUtils::RunOnMainThreadAsync<void>([&]() -> QCoro::Task<void> {
            voidRan = dispatcher->HasThreadAccess();
            co_return;
        }));
        // There is no value to watch for here, so a flag set after BlockingWait returns marks the
        // end.
        voidDone = true;
    });
    ASSERT_TRUE(testsupport::SpinUntil([&] { return voidDone.load(); }));
    voidWorker.join();
    EXPECT_TRUE(voidRan.load());
}

TEST_F(ErrorDialogTest, FailuresReachTheCallerOnBothPaths)
{
    const struct {
        const char* name;
        // False throws before the first suspension; true throws after the coroutine has been
        // suspended and resumed, when the starting call has already returned.
        bool suspendFirst;
    } cases[] = {{"failing at once", false}, {"failing after a wait", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool suspend = c.suspendFirst;
        // Each call creates a new coroutine, so the same callable serves both the UI thread and
        // the worker.
        std::function<QCoro::Task<int>()> failing = [suspend]() -> QCoro::Task<int> {
            if (suspend) {
                threading::TaskCompletionSource<void> later;
                // The wait ends only when the dispatcher runs this callback. The callback holds
                // its own copy of the completion source.
                threading::CoreDispatcher::Main()->Post(threading::CoreDispatcherPriority::Low, [later] { later.TrySetResult(); });
                auto wait = later.Task();
                co_await std::move(wait);
            }
            throw PlatformError(hresult::E_Fail, QStringLiteral("disk gone"));
        };

        // On the UI thread.
        try {
            testsupport::Await(ArchiveUtils::RunOnMainThreadAsync<int>(failing));
            // Reached only if awaiting did not throw.
            ADD_FAILURE() << "no failure on the UI thread";
        } catch (const PlatformError& e) {
            EXPECT_EQ(e.Code(), hresult::E_Fail);
            EXPECT_EQ(e.Message(), QStringLiteral("disk gone"));
        }

        // From a worker.
        std::atomic<bool> done = false;
        // Plain variables are enough for the message and the code: the worker writes them before
        // it ends and the test reads them after join.
        QString message;
        HResult code = 0;
        std::thread worker([&] {
            try {
                threading::BlockingWait(ArchiveUtils::RunOnMainThreadAsync<int>(failing));
            } catch (const PlatformError& e) {
                message = e.Message();
                code = e.Code();
            } catch (...) {
            }
            // Also reached after an exception of another type. The message then stays empty and
            // the code 0, so the checks below fail instead of the wait hanging.
            done = true;
        });
        ASSERT_TRUE(testsupport::SpinUntil([&] { return done.load(); }));
        worker.join();
        EXPECT_EQ(code, hresult::E_Fail);
        EXPECT_EQ(message, QStringLiteral("disk gone"));
    }

    // Without a dispatcher there is nowhere to run.
    ArchiveUtils::Init(nullptr);
    // The call and the await sit in one expression, so the check holds whether the error is thrown
    // directly or carried by the task.
    EXPECT_THROW(testsupport::Await(ArchiveUtils::ShowErrorMessage(QStringLiteral("t"), QStringLiteral("x"))), PlatformError);
    ArchiveUtils::Init(threading::CoreDispatcher::Main());
}

TEST_F(ErrorDialogTest, ScreenshotsOfThreeAnswersInBothThemes)
{
    // Resolved from the executable's folder, not the working directory: a binary in build/bin
    // writes to build/screenshots.
    const QString folder = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../screenshots"));
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const auto& [theme, name] : {std::pair{ApplicationTheme::Light, "error_dialog_three_answers_light.png"},
                                      std::pair{ApplicationTheme::Dark, "error_dialog_three_answers_dark.png"}}) {
        // Set before the dialog is created, so it is shown in this theme from the start.
        Application::Current()->RequestedTheme(theme);
        auto run = Start(ArchiveUtils::ShowErrorMessage(
            QStringLiteral("Cannot extract"),
            QStringLiteral("\"report.pdf\" could not be written: the disk is full."),
            std::vector{ProblemSolution::Retry, ProblemSolution::Skip, ProblemSolution::Cancel}));
        auto dialog = WaitForDialog();
        ASSERT_TRUE(dialog);
        const QString path = QDir(folder).absoluteFilePath(QString::fromLatin1(name));
        ASSERT_TRUE(window->Screenshot(path));
        // Reading the file back shows that it decodes as an image; its appearance is not compared
        // with anything.
        EXPECT_FALSE(QImage(path).isNull());
        // Closing without a click ends the question with Cancel, so the task finishes before the
        // next theme begins.
        dialog->Hide();
        ASSERT_TRUE(testsupport::SpinUntil([&] { return run->done; }));
        EXPECT_EQ(run->value, ProblemSolution::Cancel);
    }
}

} // namespace
