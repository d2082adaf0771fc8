// The long-operation machinery of the workspace's view models: progress and its texts, the
// display request, extended execution, cancel, one operation at a time, and changes seen on the
// UI thread.
#include "support/WorkspaceTestSupport.h"

#include "platform/appmodel/ExtendedExecutionSession.h"
#include "platform/system/DisplayRequest.h"
#include "platform/threading/CoreDispatcher.h"

#include <QThread>
#include <thread>

using namespace wstest;
using namespace workspace;
using Type = BaseArchiveViewModel::LongOperationType;

namespace {

// Each test drives a view model by hand: it starts an operation, feeds it progress and ends it
// with StopLongOperation or LongOperationDidStop. The test bodies run on the UI thread, so work
// queued for that thread runs only while a test is inside Await or SpinUntil.
class LongOperationsTest : public WorkspaceTest {
protected:
    void TearDown() override
    {
        // The answer is static state shared by all tests. Resetting it here rather than in the
        // test that denies it also covers a failed ASSERT, which leaves the test body early.
        platform::appmodel::ExtendedExecutionSession::SetAnswer(platform::appmodel::ExtendedExecutionResult::Allowed);
        WorkspaceTest::TearDown();
    }
    // Expected texts are looked up by resource key, so the tests check which text was chosen and
    // not its wording.
    QString Text(const char* key) { return platform::resources::ResourceLoader::GetForViewIndependentUse()->GetString(key); }
};

TEST_F(LongOperationsTest, ProgressValuesAndTexts)
{
    auto vm = std::make_shared<ArchiveViewModel>();
    ASSERT_TRUE(Await(vm->StartLongOperationAsync(Type::Extracting, true)));
    EXPECT_TRUE(vm->IsLongOperationActive());
    EXPECT_EQ(vm->LongOperationTextProgress(), QStringLiteral("0%"));
    EXPECT_EQ(vm->LongOperationProgressText(), Text("DeterminateExtracting"));

    // The total comes first, then the amount done: 1 of 3 is 33.33.
    vm->ChangeLongOperationProgress(3, 1);
    EXPECT_NEAR(vm->LongOperationProgress(), 100.0 / 3, 1e-9);
    EXPECT_EQ(vm->LongOperationTextProgress(), QStringLiteral("33%"));
    // 2 of 3 is 66.67, which rounding would show as 67%; the text cuts the fraction off.
    vm->ChangeLongOperationProgress(3, 2);
    EXPECT_EQ(vm->LongOperationTextProgress(), QStringLiteral("66%"));
    // This overload takes the percentage itself. Cutting 99.7 to 99% keeps the text from showing
    // 100% early.
    vm->ChangeLongOperationProgress(99.7);
    EXPECT_EQ(vm->LongOperationTextProgress(), QStringLiteral("99%"));
    // Nothing for an empty total or more done than there is.
    vm->ChangeLongOperationProgress(0, 0);
    vm->ChangeLongOperationProgress(5, 6);
    // Zero of zero has no percentage and 6 of 5 would be 120%, so the text left by 99.7 has to
    // survive both calls.
    EXPECT_EQ(vm->LongOperationTextProgress(), QStringLiteral("99%"));

    // The status text follows the determinate flag only with the next progress value.
    vm->OnIntermediate(true);
    // On the UI thread OnIntermediate takes effect before it returns, so no wait is needed here.
    EXPECT_FALSE(vm->IsLongOperationDeterminate());
    EXPECT_EQ(vm->LongOperationProgressText(), Text("DeterminateExtracting"));
    vm->ChangeLongOperationProgress(4, 1);
    EXPECT_EQ(vm->LongOperationProgressText(), Text("IndeterminateExtracting"));
    vm->StopLongOperation();

    // Opening says the same whatever the flag.
    ASSERT_TRUE(Await(vm->StartLongOperationAsync(Type::Opening, false)));
    EXPECT_EQ(vm->LongOperationProgressText(), Text("DeterminateOpening"));
    vm->StopLongOperation();
    EXPECT_FALSE(vm->IsLongOperationActive());
}

TEST_F(LongOperationsTest, ReportsFromOtherThreadsChangeTheViewModelOnTheUiThread)
{
    auto vm = std::make_shared<ArchiveViewModel>();
    ASSERT_TRUE(Await(vm->StartLongOperationAsync(Type::Deleting, true)));
    const Qt::HANDLE ui = QThread::currentThreadId();
    std::vector<std::pair<QString, bool>> changes;
    // The handler only records. The thread of each change is checked later, once the queued
    // reports have run.
    vm->PropertyChanged([&](auto*, const platform::xaml::data::PropertyChangedEventArgs& e) {
        changes.emplace_back(e.PropertyName(), QThread::currentThreadId() == ui);
    });
    std::thread engine([&] {
        vm->OnProgressUpdated(4, 1);
        vm->OnIntermediate(true);
        vm->OnProgressUpdated(4, 3);
    });
    // join blocks the UI thread without running its queue, so all three reports are still pending
    // at the next checks.
    engine.join();
    // Nothing has changed on the engine's thread.
    EXPECT_TRUE(changes.empty());
    EXPECT_TRUE(vm->IsLongOperationDeterminate());
    // The last report, 3 of 4, gives 75%. Reports are applied in the order they were queued, so
    // the indeterminate flag has been set by then too.
    ASSERT_TRUE(SpinUntil([&] { return vm->LongOperationTextProgress() == QStringLiteral("75%"); }));
    EXPECT_FALSE(vm->IsLongOperationDeterminate());
    // Without this the loop below would pass on an empty list.
    ASSERT_FALSE(changes.empty());
    for (const auto& [name, onUi] : changes)
        EXPECT_TRUE(onUi) << name.toStdString();

    // Reports still queued when the operation ended change nothing any more.
    std::thread late([&] { vm->OnProgressUpdated(10, 1); });
    late.join();
    // The report of 1 of 10 is still queued at this point; if it were applied after the stop, the
    // text would become 10%.
    vm->StopLongOperation();
    // The condition never holds, so this just runs the queue for the whole time and gives the late
    // report its chance.
    SpinUntil([] { return false; }, 100);
    EXPECT_EQ(vm->LongOperationTextProgress(), QStringLiteral("75%"));
}

TEST_F(LongOperationsTest, DisplayAndExtendedExecutionAreHeldWhileAnOperationRuns)
{
    using namespace platform::appmodel;
    auto vm = std::make_shared<ArchiveViewModel>();
    // The count is shared by the whole process, so later checks compare with this start value and
    // not with zero.
    const int sessionsBefore = ExtendedExecutionSession::ActiveSessionCount();
    ASSERT_TRUE(Await(vm->StartLongOperationAsync(Type::Compressing, false)));
    EXPECT_TRUE(platform::system::display::DisplayRequest::IsHeld());
    EXPECT_TRUE(vm->HoldsExtendedExecution());
    EXPECT_EQ(ExtendedExecutionSession::ActiveSessionCount(), sessionsBefore + 1);

    // Revoked by policy: dropped, the operation runs on; restored on the next activation.
    ASSERT_TRUE(vm->ExtendedExecution()->RevokeForTesting(ExtendedExecutionRevokedReason::SystemPolicy));
    // The view model learns of the revocation through queued work, hence the wait.
    ASSERT_TRUE(SpinUntil([&] { return !vm->HoldsExtendedExecution(); }));
    EXPECT_TRUE(vm->IsLongOperationActive());
    vm->RestoreExtendedExecutionIfNeeded();
    ASSERT_TRUE(SpinUntil([&] { return vm->HoldsExtendedExecution(); }));

    // Revoked on resume: asked for again at once.
    auto first = vm->ExtendedExecution();
    ASSERT_TRUE(first->RevokeForTesting(ExtendedExecutionRevokedReason::Resumed));
    // Holding a session is not proof enough, since that is also true before the revocation has
    // been handled; the comparison with the old session shows a new one was obtained.
    ASSERT_TRUE(SpinUntil([&] { return vm->HoldsExtendedExecution() && vm->ExtendedExecution() != first; }));

    vm->LongOperationDidStop(false);
    EXPECT_FALSE(vm->HoldsExtendedExecution());
    EXPECT_FALSE(platform::system::display::DisplayRequest::IsHeld());
    // Three sessions were obtained in turn: at the start, on restoring and after the resume. Being
    // back at the start value shows that none was left behind.
    EXPECT_EQ(ExtendedExecutionSession::ActiveSessionCount(), sessionsBefore);

    // Denied: the operation runs without a session.
    ExtendedExecutionSession::SetAnswer(ExtendedExecutionResult::Denied);
    ASSERT_TRUE(Await(vm->StartLongOperationAsync(Type::Extracting, true)));
    EXPECT_TRUE(vm->IsLongOperationActive());
    EXPECT_FALSE(vm->HoldsExtendedExecution());
    vm->StopLongOperation();
}

TEST_F(LongOperationsTest, OneOperationAtATimeButCancelIsAlwaysTaken)
{
    auto vm = std::make_shared<ArchiveViewModel>();
    // Cancel with nothing running does nothing.
    Await(vm->CancelOperationAsync());
    EXPECT_FALSE(vm->IsLongOperationActive());

    ASSERT_TRUE(Await(vm->StartLongOperationAsync(Type::Extracting, true)));
    // A value other than zero, so that a refused start that reset the progress would be noticed.
    vm->ChangeLongOperationProgress(50.0);
    EXPECT_FALSE(Await(vm->StartLongOperationAsync(Type::Deleting, true)));
    EXPECT_EQ(vm->CurrentLongOperationType(), Type::Extracting);
    EXPECT_EQ(vm->LongOperationTextProgress(), QStringLiteral("50%"));

    // Cancelling turns the running operation into a Canceling one and does not end it; it stays
    // active, with the display held, until LongOperationDidStop.
    Await(vm->CancelOperationAsync());
    EXPECT_TRUE(vm->IsLongOperationActive());
    EXPECT_EQ(vm->CurrentLongOperationType(), Type::Canceling);
    EXPECT_FALSE(vm->IsLongOperationDeterminate());
    // Here the text changes at once, without waiting for another progress value.
    EXPECT_EQ(vm->LongOperationProgressText(), Text("IndeterminateCanceling"));
    EXPECT_TRUE(platform::system::display::DisplayRequest::IsHeld());

    // The cancelled operation's clean-up: the counter grows, no tile, the popup closes.
    const int before = app->SettingsManager()->CompleteOperationNumber();
    vm->LongOperationDidStop(false);
    EXPECT_EQ(app->SettingsManager()->CompleteOperationNumber(), before + 1);
    EXPECT_FALSE(vm->IsLongOperationActive());
}

TEST_F(LongOperationsTest, TheFifthCompletedOperationAsksForARating)
{
    auto vm = std::make_shared<ArchiveViewModel>();
    auto settings = app->SettingsManager();
    for (int i = 1; i <= 6; ++i) {
        vm->CompleteOperationIncrement();
        // Equality with i requires the counter to start from zero in this test.
        EXPECT_EQ(settings->CompleteOperationNumber(), i);
        // The sixth round shows that the flag holds at exactly five and goes off again.
        EXPECT_EQ(settings->IsShowRateNeed(), i == 5) << i;
    }
}

TEST_F(LongOperationsTest, SelectionAndTheOpenCommand)
{
    Python(QStringLiteral("import zipfile\n"
                          "z=zipfile.ZipFile('a.zip','w')\n"
                          "z.writestr('dir/x','1')\n"
                          "z.writestr('a.txt','1')\n"
                          "z.writestr('b.bin','1')\n"
                          "z.close()\n"));
    auto vm = Open(QStringLiteral("a.zip"));
    // The archive has no entry for dir itself; the folder comes from the path dir/x. The indexes
    // below rely on this order.
    ASSERT_EQ(Names(*vm), (QStringList{"dir", "a.txt", "b.bin"}));
    auto folder = vm->ItemList()[0];
    auto a = vm->ItemList()[1];
    auto b = vm->ItemList()[2];

    vm->IsSelectionOn(true);
    Await(vm->UpdateSelectedItemsAsync({folder}));
    EXPECT_FALSE(vm->IsOpenVisible());
    Await(vm->UpdateSelectedItemsAsync({a}));
    EXPECT_TRUE(vm->IsOpenVisible());
    EXPECT_TRUE(vm->IsItemsSelected());
    EXPECT_TRUE(vm->IsDeleteVisible());
    // Two files hide the command, yet Open called directly still acts on the first, as checked
    // further down.
    Await(vm->UpdateSelectedItemsAsync({a, b}));
    EXPECT_FALSE(vm->IsOpenVisible());
    EXPECT_TRUE(vm->IsSelectionOn());
    // Emptying the selection ends selection mode; replacing it by another does not.
    Await(vm->UpdateSelectedItemsAsync({}));
    EXPECT_FALSE(vm->IsSelectionOn());

    // Open takes the first selected file only; a folder first opens nothing.
    Await(vm->UpdateSelectedItemsAsync({folder, a}));
    vm->Open();
    // A launch that must not happen cannot be waited for, so the queue runs for a while before the
    // check.
    SpinUntil([] { return false; }, 200);
    EXPECT_TRUE(fileOpener.Launched().isEmpty());
    Await(vm->UpdateSelectedItemsAsync({a, b}));
    vm->Open();
    // Waiting for the operation to end as well keeps it from overlapping the folder change below.
    ASSERT_TRUE(SpinUntil([&] { return fileOpener.Launched().size() == 1 && !vm->IsLongOperationActive(); }));
    EXPECT_TRUE(fileOpener.Launched()[0].path.endsWith(QStringLiteral("/a.txt")));
    EXPECT_FALSE(fileOpener.Launched()[0].displayApplicationPicker);

    // Items replaced (a folder change): the selection is gone with them.
    Await(vm->UpdateSelectedItemsAsync({a}));
    vm->ShowFolder(std::dynamic_pointer_cast<FolderItem>(folder)->Folder());
    EXPECT_TRUE(vm->SelectedItems().empty());
    // With only a.txt selected the command was visible, so this shows it is updated when the
    // selection is dropped.
    EXPECT_FALSE(vm->IsOpenVisible());
}

} // namespace
