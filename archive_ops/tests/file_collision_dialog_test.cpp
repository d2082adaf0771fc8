// The question about an existing file: which answers are offered for one or several files and
// with or without overwriting, what each way of answering gives, the question asked from a
// worker thread, and a screenshot.
#include "archive_ops/ArchiveUtils.h"
#include "archive_ops/FileCollisionControl.h"

#include "platform/threading/BlockingWait.h"
#include "platform/xaml/Window.h"
#include "platform/xaml/controls/ContentDialog.h"
#include "platform/xaml/controls/Panel.h"
#include "platform/xaml/input/FocusManager.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UiTestSupport.h"
#include "ui_kit/CustomContentDialog.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QTest>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using archive_ops::ArchiveUtils;
using archive_ops::FileCollisionControl;
using archive_ops::ProblemSolution;
using namespace platform;
using namespace platform::xaml;
using namespace platform::xaml::controls;
using Solution = FileCollisionControl::FileCollisionSolution;

namespace {

using testsupport::Start;
using testsupport::Click;
using testsupport::Key;

// Looks only at the element's own Visibility value, so a button that is collapsed for the current
// question counts as not offered.
bool Shown(const std::shared_ptr<FrameworkElement>& e) { return e->Visibility() == Visibility::Visible; }

class FileCollisionTest : public testsupport::WindowTest {
protected:
    void SetUp() override
    {
        // The dispatcher is handed over here, on the thread that runs the tests, because the
        // worker-thread test below reaches the UI through ArchiveUtils::RunOnMainThreadAsync.
        ArchiveUtils::Init(threading::CoreDispatcher::Main());
        WindowTest::SetUp();
    }
};

} // namespace

TEST_F(FileCollisionTest, OfferedAnswersAndWhatEachWayOfAnsweringGives)
{
    // The Tick variants click the apply-to-all box before answering. Dismiss closes the dialog
    // from code, with no button or key involved.
    enum class Act { AutoRename, Overwrite, Skip, Cancel, TickThenSkip, TickThenOverwrite, Escape, TickThenEscape, Dismiss };
    // ApplyToAll is expected to follow the box whatever the answer: "several, ticked escape" gives
    // Cancel with true, while "several, dismissed" leaves the box alone and gives Cancel with
    // false. A row may only click what its flags show, so Overwrite needs canOverwrite, and Skip
    // and the Tick variants need multiple.
    const struct {
        const char* name;
        bool multiple;
        bool canOverwrite;
        Act act;
        Solution expected;
    } cases[] = {
        {"one file, rename", false, true, Act::AutoRename, {ProblemSolution::AutoRename, false}},
        {"one file, overwrite", false, true, Act::Overwrite, {ProblemSolution::Overwrite, false}},
        {"one file, escape", false, true, Act::Escape, {ProblemSolution::Cancel, false}},
        {"one file, cancel", false, false, Act::Cancel, {ProblemSolution::Cancel, false}},
        {"several, skip", true, false, Act::Skip, {ProblemSolution::Skip, false}},
        {"several, ticked skip", true, false, Act::TickThenSkip, {ProblemSolution::Skip, true}},
        {"several, ticked overwrite", true, true, Act::TickThenOverwrite, {ProblemSolution::Overwrite, true}},
        {"several, ticked escape", true, true, Act::TickThenEscape, {ProblemSolution::Cancel, true}},
        {"several, dismissed", true, true, Act::Dismiss, {ProblemSolution::Cancel, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto control = std::make_shared<FileCollisionControl>();
        auto run = Start(control->ShowAsync(QStringLiteral("/home/user/Documents/report.pdf"), c.multiple, c.canOverwrite));
        // ShowAsync only starts the question. The focus check and the clicks below need the
        // control loaded in an open dialog, so the event loop is spun until both hold.
        ASSERT_TRUE(testsupport::SpinUntil([&] { return ContentDialog::Current() && control->IsLoaded(); }));
        EXPECT_EQ(ContentDialog::Current(), std::static_pointer_cast<ContentDialog>(control->Dialog()));

        EXPECT_TRUE(Shown(control->AutoRenameButton()));
        EXPECT_TRUE(Shown(control->CancelButton()));
        // The two flags act independently: canOverwrite decides the Overwrite button alone, and
        // multiple decides both Skip and the box. With false and true, only Auto rename, Overwrite
        // and Cancel are visible.
        EXPECT_EQ(Shown(control->OverwriteButton()), c.canOverwrite);
        EXPECT_EQ(Shown(control->SkipButton()), c.multiple);
        EXPECT_EQ(Shown(control->ApplyToAllFilesCheckBox()), c.multiple);
        EXPECT_EQ(control->AutoRenameButton()->Content().toString(), QStringLiteral("Auto rename"));
        EXPECT_EQ(control->SkipButton()->Content().toString(), QStringLiteral("Skip"));
        EXPECT_TRUE(control->Description()->Text().contains(QStringLiteral("\"/home/user/Documents/report.pdf\"")));
        {
            auto f = input::FocusManager::GetFocusedElement();
            auto fe = std::dynamic_pointer_cast<FrameworkElement>(f);
            // Auto rename must hold the focus as soon as the dialog is up. On failure the name of
            // the element that has it instead is printed, or "none" if it is not a
            // FrameworkElement.
            EXPECT_EQ(f, UIElementPtr(control->AutoRenameButton())) << (fe ? fe->Name().toStdString() : std::string("none"));
        }
        // The dialog's built-in buttons stay without text, so the answers come from the control's
        // own buttons.
        EXPECT_TRUE(control->Dialog()->PrimaryButtonText().isEmpty());
        EXPECT_TRUE(control->Dialog()->SecondaryButtonText().isEmpty());

        switch (c.act) {
        case Act::AutoRename: Click(control->AutoRenameButton()); break;
        case Act::Overwrite: Click(control->OverwriteButton()); break;
        case Act::Skip: Click(control->SkipButton()); break;
        case Act::Cancel: Click(control->CancelButton()); break;
        case Act::TickThenSkip: Click(control->ApplyToAllFilesCheckBox()); Click(control->SkipButton()); break;
        case Act::TickThenOverwrite: Click(control->ApplyToAllFilesCheckBox()); Click(control->OverwriteButton()); break;
        case Act::Escape: Key(Qt::Key_Escape); break;
        case Act::TickThenEscape:
            Click(control->ApplyToAllFilesCheckBox());
            Key(Qt::Key_Escape);
            break;
        // Hide closes the dialog without an answer being picked, and this has to end the task with
        // Cancel rather than leave it waiting.
        case Act::Dismiss: control->Dialog()->Hide(); break;
        }
        ASSERT_TRUE(testsupport::SpinUntil([&] { return run->done; }));
        // Checked before the value is read, since a task that ended with an error has no result to
        // compare.
        ASSERT_FALSE(run->error);
        EXPECT_EQ(run->value->Solution, c.expected.Solution);
        EXPECT_EQ(run->value->ApplyToAll, c.expected.ApplyToAll);
        EXPECT_FALSE(control->Dialog()) << "the dialog is let go once answered";
        // The next case waits for a current dialog of its own, so this one must be gone before the
        // loop goes round.
        ASSERT_TRUE(testsupport::SpinUntil([] { return !ContentDialog::Current(); }));
    }
}

TEST_F(FileCollisionTest, ArrowKeysCycleThroughTheOfferedAnswers)
{
    auto control = std::make_shared<FileCollisionControl>();
    auto run = Start(control->ShowAsync(QStringLiteral("a.txt"), true, false));
    ASSERT_TRUE(testsupport::SpinUntil([&] { return control->IsLoaded(); }));
    // Offered: Auto rename, Skip, Cancel (Overwrite is hidden and skipped).
    const struct {
        // Right and Down step forward, Left and Up step back, and both directions wrap: from
        // Cancel, Right goes to Auto rename, and Left from there returns to Cancel.
        Qt::Key key;
        std::shared_ptr<Button> expected;
    } steps[] = {
        {Qt::Key_Right, control->SkipButton()}, {Qt::Key_Down, control->CancelButton()},
        {Qt::Key_Right, control->AutoRenameButton()}, {Qt::Key_Left, control->CancelButton()},
        {Qt::Key_Up, control->SkipButton()},
    };
    // The steps build on each other and start from the initial focus on Auto rename, so their
    // order matters.
    for (const auto& step : steps) {
        Key(step.key);
        EXPECT_EQ(input::FocusManager::GetFocusedElement(), UIElementPtr(step.expected));
    }
    // Space ticks the box, and Tab leaves it by the ordinary tab order (back to the answers).
    ASSERT_TRUE(control->ApplyToAllFilesCheckBox()->Focus(FocusState::Keyboard));
    Key(Qt::Key_Space);
    EXPECT_EQ(control->ApplyToAllFilesCheckBox()->IsChecked(), QVariant(true));
    Key(Qt::Key_Tab);
    EXPECT_EQ(input::FocusManager::GetFocusedElement(), UIElementPtr(control->AutoRenameButton()));
    // Tab put the focus on Auto rename, not on Skip where the arrows had left it. One Right
    // therefore reaches Skip, and Return presses it with the box still ticked.
    Key(Qt::Key_Right);
    Key(Qt::Key_Return);
    ASSERT_TRUE(testsupport::SpinUntil([&] { return run->done; }));
    EXPECT_EQ(run->value->Solution, ProblemSolution::Skip);
    EXPECT_TRUE(run->value->ApplyToAll);
}

TEST_F(FileCollisionTest, AskedFromAWorkerThread)
{
    // Written by the worker and polled by the test thread, hence atomic. The answer itself is a
    // plain optional and is read only after the join.
    std::atomic<bool> finished = false;
    std::optional<Solution> answer;
    std::thread worker([&] {
        // The control is created inside the coroutine, so it is built on the main thread, and the
        // coroutine's frame keeps it alive until the answer is returned.
        std::function<QCoro::Task<Solution>()> ask = []() -> QCoro::Task<Solution> {
            auto control = std::make_shared<FileCollisionControl>();
            auto shown = control->ShowAsync(QStringLiteral("b.txt"), true, true);
            co_return co_await std::move(shown);
        };
        try {
            // Blocks the worker, not the UI: the test thread goes on handling events and gives the
            // answer below.
            answer = threading::BlockingWait(ArchiveUtils::RunOnMainThreadAsync<Solution>(std::move(ask)));
        } catch (...) {
        }
        finished = true;
    });
    ASSERT_TRUE(testsupport::SpinUntil([] { return ContentDialog::Current() != nullptr; }));
    // The control is a local of the coroutine, so the test gets hold of it through the content of
    // the open dialog.
    auto control = Unbox<FileCollisionControl>(ContentDialog::Current()->Content());
    ASSERT_TRUE(control);
    ASSERT_TRUE(testsupport::SpinUntil([&] { return control->IsLoaded(); }));
    Click(control->ApplyToAllFilesCheckBox());
    Click(control->OverwriteButton());
    // Joining straight away would deadlock: the worker waits for a task that needs this thread's
    // event loop to finish. Once the flag is set, the join returns almost at once.
    ASSERT_TRUE(testsupport::SpinUntil([&] { return finished.load(); }));
    worker.join();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->Solution, ProblemSolution::Overwrite);
    EXPECT_TRUE(answer->ApplyToAll);
}

TEST_F(FileCollisionTest, Screenshot)
{
    // Taken relative to the test binary, not the working directory, so the picture lands in the
    // same place wherever the test is started from.
    const QString folder = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../screenshots"));
    ASSERT_TRUE(QDir().mkpath(folder));
    auto control = std::make_shared<FileCollisionControl>();
    auto run = Start(control->ShowAsync(QStringLiteral("/home/user/Documents/Quarterly report 2026.pdf"), true, true));
    ASSERT_TRUE(testsupport::SpinUntil([&] { return control->IsLoaded(); }));
    const QString path = QDir(folder).absoluteFilePath(QStringLiteral("file_collision_dialog.png"));
    ASSERT_TRUE(window->Screenshot(path));
    // Loading the file back shows that a readable image was written, beyond Screenshot reporting
    // success.
    EXPECT_FALSE(QImage(path).isNull());
    // Closes the question so that its task finishes before the test ends. With no button pressed,
    // the result is Cancel.
    control->Dialog()->Hide();
    ASSERT_TRUE(testsupport::SpinUntil([&] { return run->done; }));
    EXPECT_EQ(run->value->Solution, ProblemSolution::Cancel);
}
