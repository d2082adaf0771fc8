// Start-up of the application: the activations and what each shows, the hand-over of files,
// the restore after termination, the clean-up of the temporary folder, the common error path,
// back navigation by keys (one navigation per press) and the snow of the winter theme.
#include "archive_ops/ArchiveOperationException.h"
#include "archive_ops/ArchiveUtils.h"
#include "platform/appdata/AccessCache.h"
#include "platform/appdata/ApplicationData.h"
#include "platform/foundation/Error.h"
#include "platform/storage/StorageFile.h"
#include "platform/storage/StorageFolder.h"
#include "platform/threading/CoreDispatcher.h"
#include "platform/xaml/Window.h"
#include "platform/xaml/controls/Button.h"
#include "shell/AnalyticsHelper.h"
#include "shell/App.h"
#include "shell/LayoutAwarePage.h"
#include "shell/MainFrame.h"
#include "shell/MainPage.h"
#include "shell/SettingsManager.h"
#include "shell/StandInPages.h"
#include "shell/SuspensionManager.h"
#include "platform/xaml/controls/Panel.h"
#include "shell/ThemeManager.h"
#include "shell/ViewModelBase.h"
#include "shell/ViewModelLocator.h"
#include "support/ShellTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QMimeData>
#include <QThread>
#include <QUrl>
#include <gtest/gtest.h>
#include "shell/VoiceCommandsManager.h"

using namespace platform;
using namespace platform::appmodel;
using namespace platform::appmodel::activation;
using namespace platform::xaml;
using namespace shell;

namespace {

// Drives a real App through its activations and reads back the frame, the pages, the messages and
// the analytics records. Each test starts with a new window, a new App set as the current
// application and an emptied record. Activate builds a MainFrame whose frame holds the pages; an
// archive page sits one level deeper, in the inner frame of the main page. Messages land in a
// vector through the presenter. Tests of what the constructor does drop the App from SetUp, change
// what the constructor will meet and then make another one.
class StartupTest : public shelltest::ShellFixture {
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        AnalyticsHelper::ResetForTesting();
        // Drops a window left by earlier code; the call to Current below then supplies a new one
        // with a known size.
        Window::ResetCurrent();
        Window::Current()->Resize(900, 640);
        app = std::make_shared<App>();
        Application::SetCurrent(app);
        SetSimpleMessagePresenter([this](QString title, QString message, QString button) -> QCoro::Task<void> {
            shown.push_back({title, message, button});
            co_return;
        });
    }
    void TearDown() override
    {
        // The presenter captures the fixture and must not outlive it.
        SetSimpleMessagePresenter({});
        // The pages leave the window before the App that made them is released.
        if (auto w = Window::CurrentIfAny())
            w->Content(nullptr);
        app.reset();
        Application::SetCurrent(nullptr);
        Window::ResetCurrent();
        ShellFixture::TearDown();
    }

    // Writes the smallest valid ZIP file: the 4-byte signature of the end record and 18 zero
    // bytes, 22 bytes in all, which means an archive without entries. The file is closed before
    // the lookup, so its contents are on disk when the storage file is handed out.
    std::shared_ptr<storage::StorageFile> MakeFile(const QString& name)
    {
        const QString path = _dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("PK\x05\x06", 4);
        f.write(QByteArray(18, '\0'));
        f.close();
        return testsupport::Await(storage::StorageFile::GetFileFromPathAsync(path));
    }

    // Gives the archive page inside the main page, or null if the current page is not a main page
    // or its inner frame shows something else. It needs an existing MainFrame, so a test has to
    // activate the app first.
    std::shared_ptr<standins::ArchivePage> InnerArchivePage()
    {
        auto main = std::dynamic_pointer_cast<MainPage>(app->MainFrame()->FrameWindow()->CurrentPage());
        return main ? std::dynamic_pointer_cast<standins::ArchivePage>(main->InnerFrame()->CurrentPage()) : nullptr;
    }

    // Sends the key to the focused widget, or to the window's host when nothing has the focus.
    // sendEvent delivers directly, so the effect can be checked on the next line. The autoRepeat
    // flag marks the event as one that the system makes while a key is held down.
    void SendKey(Qt::Key key, bool press, bool autoRepeat = false)
    {
        QWidget* host = Window::Current()->HostWidget();
        QWidget* target = host->focusWidget() ? host->focusWidget() : host;
        QKeyEvent event(press ? QEvent::KeyPress : QEvent::KeyRelease, key, Qt::NoModifier, QString(), autoRepeat);
        QApplication::sendEvent(target, &event);
    }

    struct Shown {
        QString title, message, button;
    };
    std::vector<Shown> shown;
    std::shared_ptr<App> app;
};

TEST_F(StartupTest, FileActivationOpensTheFirstFileOnceAndALaterLaunchShowsAnEmptyMainPage)
{
    auto first = MakeFile(QStringLiteral("first.zip"));
    auto second = MakeFile(QStringLiteral("second.zip"));
    // Two files are passed in, but only the first is opened; the empty list checked below shows
    // that the second isn't kept for later either.
    app->Activate(std::make_shared<FileActivatedEventArgs>(std::vector<storage::IStorageItemPtr>{first, second},
                                                           ApplicationExecutionState::NotRunning));
    ASSERT_TRUE(app->MainFrame());
    EXPECT_EQ(Window::Current()->Content(), app->MainFrame());
    auto page = InnerArchivePage();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->ArchiveName(), QStringLiteral("first.zip"));
    EXPECT_TRUE(page->IsSubscribed());
    EXPECT_TRUE(app->Files().empty()) << "the files are handed over once";

    // A launch while running: the same frame, a main page without an archive.
    auto frame = app->MainFrame();
    app->Activate(std::make_shared<LaunchActivatedEventArgs>(QString(), ApplicationExecutionState::Running));
    // The result of the wait is not used, because the check two lines below fails by itself if the
    // archive page is still there.
    testsupport::SpinUntil([&] { return !InnerArchivePage(); }, 2000);
    EXPECT_EQ(app->MainFrame(), frame);
    EXPECT_FALSE(InnerArchivePage());
    // The second launch navigates on from the first page and leaves it in the history.
    EXPECT_TRUE(app->MainFrame()->FrameWindow()->CanGoBack());
}

TEST_F(StartupTest, SearchActivationFirstShowsTheMainPageThenTheResults)
{
    app->Activate(std::make_shared<SearchActivatedEventArgs>(QStringLiteral("*.txt"), QStringLiteral("en-US"),
                                                             ApplicationExecutionState::NotRunning));
    ASSERT_TRUE(app->MainFrame());
    auto frame = app->MainFrame()->FrameWindow();
    auto results = std::dynamic_pointer_cast<standins::SearchResultsPage>(frame->CurrentPage());
    ASSERT_TRUE(results);
    EXPECT_EQ(results->Query(), QStringLiteral("*.txt"));
    // Exactly one entry, the main page, lies under the results, so going back from a search leads
    // there and not out of the app. The size is asserted because front() needs an entry.
    ASSERT_EQ(frame->BackStackDepth(), 1);
    EXPECT_EQ(frame->BackStack().front()->SourcePageType(), xaml_typename<MainPage>());
}

TEST_F(StartupTest, TheRememberedArchiveComesBackOnlyAfterTermination)
{
    auto file = MakeFile(QStringLiteral("kept.zip"));
    auto list = storage::StorageApplicationPermissions::FutureAccessList();

    // Terminated with a session file: the archive is handed to the main page.
    list->AddOrReplace(QStringLiteral("CurrentArchiveFile"), file);
    testsupport::Await(SuspensionManager::SaveAsync());
    testsupport::Await(app->LoadState(ApplicationExecutionState::Terminated));
    ASSERT_EQ(app->Files().size(), 1u);
    EXPECT_EQ(app->Files().front()->Path(), file->Path());
    // Empties the hand-over list, so a file found in it later can't be left from this step.
    app->Files({});

    // Terminated without a session file: nothing is handed over and the token stays.
    QFile::remove(QDir(storage::ApplicationData::Current()->LocalFolder()->Path()).filePath(SuspensionManager::SessionStateFilename));
    testsupport::Await(app->LoadState(ApplicationExecutionState::Terminated));
    EXPECT_TRUE(app->Files().empty());
    EXPECT_TRUE(list->ContainsItem(QStringLiteral("CurrentArchiveFile")));

    // A launch while running keeps it; a start after a normal close forgets it.
    testsupport::Await(app->LoadState(ApplicationExecutionState::Running));
    EXPECT_TRUE(list->ContainsItem(QStringLiteral("CurrentArchiveFile")));
    // The previous state decides: after ClosedByUser the token is removed, while Terminated and
    // Running leave it alone.
    testsupport::Await(app->LoadState(ApplicationExecutionState::ClosedByUser));
    EXPECT_FALSE(list->ContainsItem(QStringLiteral("CurrentArchiveFile")));
}

TEST_F(StartupTest, AnInvalidStoredLanguageIsClearedAndTheStartGoesOn)
{
    // The App from SetUp was built before the bad value existed. The value is stored first and a
    // new App made afterwards, because it is the constructor that clears it.
    app.reset();
    Application::SetCurrent(nullptr);
    SettingsManager().Language(QStringLiteral("not a language!"));
    app = std::make_shared<App>();
    EXPECT_EQ(SettingsManager().Language(), QString());
}

TEST_F(StartupTest, TheApplicationGivesTheOperationsLayerTheUiDispatcherForItsPrompts)
{
    // Password prompts and error questions of archive operations are posted to this dispatcher;
    // the application object itself hands it over, not each page or test.
    app.reset();
    Application::SetCurrent(nullptr);
    // Clears the dispatcher that the App from SetUp handed over. Without this the check below
    // would pass even if the new App did nothing.
    archive_ops::ArchiveUtils::Init(nullptr);
    app = std::make_shared<App>();
    EXPECT_EQ(archive_ops::ArchiveUtils::MainThreadDispatcher(), threading::CoreDispatcher::Main());
}

TEST_F(StartupTest, TemporaryCleanUpKeepsOnlyClipboardFilesAndNeverFollowsALinkOut)
{
    const QString temp = storage::ApplicationData::Current()->TemporaryFolder()->Path();
    QDir(temp).mkpath(QStringLiteral("Clipboard"));
    QDir(temp).mkpath(QStringLiteral("work/inner"));
    // An ASSERT returns only from the function it stands in, here the lambda, so a failed write is
    // reported but the test goes on.
    auto write = [](const QString& path) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    };
    // Two files in the same folder, of which only offered.txt is put on the clipboard below. The
    // clean-up has to decide file by file.
    write(temp + QStringLiteral("/Clipboard/offered.txt"));
    write(temp + QStringLiteral("/Clipboard/stale.txt"));
    write(temp + QStringLiteral("/work/inner/a.bin"));
    // Outside data reached through links inside the temporary folder must survive.
    QDir(_dir.path()).mkpath(QStringLiteral("outside"));
    write(_dir.filePath(QStringLiteral("outside/precious.txt")));
    // One link lies at the top level and one inside a folder that is deleted as a whole, so both
    // the outer pass and the recursive removal meet a link to a folder.
    ASSERT_TRUE(QFile::link(_dir.filePath(QStringLiteral("outside")), temp + QStringLiteral("/link-to-outside")));
    ASSERT_TRUE(QFile::link(_dir.filePath(QStringLiteral("outside")), temp + QStringLiteral("/work/inner-link")));

    auto data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(temp + QStringLiteral("/Clipboard/offered.txt"))});
    // The clipboard takes ownership of the mime data, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(data);

    testsupport::Await(app->DeleteTempFiles());
    EXPECT_TRUE(QFile::exists(temp + QStringLiteral("/Clipboard/offered.txt")));
    EXPECT_FALSE(QFile::exists(temp + QStringLiteral("/Clipboard/stale.txt")));
    EXPECT_FALSE(QFileInfo::exists(temp + QStringLiteral("/work")));
    // isSymLink asks about the link itself. A check with exists would follow the link and look at
    // its target instead.
    EXPECT_FALSE(QFileInfo(temp + QStringLiteral("/link-to-outside")).isSymLink());
    EXPECT_TRUE(QFile::exists(_dir.filePath(QStringLiteral("outside/precious.txt"))));

    // With no files on the clipboard the folder goes entirely.
    QGuiApplication::clipboard()->clear();
    // The second clean-up runs on a new App, so nothing kept in the first one can influence it.
    app = std::make_shared<App>();
    Application::SetCurrent(app);
    testsupport::Await(app->DeleteTempFiles());
    EXPECT_FALSE(QFileInfo::exists(temp + QStringLiteral("/Clipboard")));
}

TEST_F(StartupTest, AVoiceActivationHandsItsCommandOnAndOneWithoutAModeIsIgnored)
{
    using platform::speechrecognition::SpeechRecognitionResult;
    using platform::speechrecognition::SpeechRecognitionSemanticInterpretation;
    int launched = 0;
    app->VoiceCommandsManager()->LaunchCurrentCommandEvent.Add([&] { ++launched; });

    // The rule name is unknown and the interpretation is empty, so there is no commandMode. The
    // activation still builds the frame but leaves no current command.
    app->Activate(std::make_shared<VoiceCommandActivatedEventArgs>(
        SpeechRecognitionResult(QStringLiteral("mumble"), {QStringLiteral("nosuchcommand")}, SpeechRecognitionSemanticInterpretation()),
        ApplicationExecutionState::NotRunning));
    ASSERT_TRUE(app->MainFrame()) << "the window comes up all the same";
    EXPECT_FALSE(app->VoiceCommandsManager()->CurrentCommand());

    // The same kind of activation with commandMode set to "voice" does give a current command. The
    // app is already running now, so this also covers the path through an existing frame.
    app->Activate(std::make_shared<VoiceCommandActivatedEventArgs>(
        SpeechRecognitionResult(QStringLiteral("open an archive"), {QStringLiteral("openarchive")},
                                SpeechRecognitionSemanticInterpretation(SpeechRecognitionSemanticInterpretation::PropertyMap{{QStringLiteral("commandMode"), {QStringLiteral("voice")}}})),
        ApplicationExecutionState::Running));
    ASSERT_TRUE(app->VoiceCommandsManager()->CurrentCommand());
    // The counter has been running since before the first activation, so 2 is the total for both.
    // The event may come after Activate has returned, hence the wait.
    EXPECT_TRUE(testsupport::SpinUntil([&] { return launched == 2; }, 3000));
}

// ---- the common error path ----

class RecordingViewModel : public ViewModelBase {
public:
    // The error tests never navigate, so both overrides are empty.
    void OnNavigatedTo(const QVariant&, bool) override {}
    void OnNavigatedFrom() override {}
    int cleanups = 0;

protected:
    // Counts how often the error path gives the view model the chance to clean up. The tests
    // expect exactly one call per error, whether or not a message is shown.
    void OnErrorImpl(const std::exception_ptr&) override { ++cleanups; }
};

TEST_F(StartupTest, ErrorPathShowsEachKindOfFailureAsTheUserShouldSeeIt)
{
    // The exception_ptr keeps the real type of the exception, on which the title and the text
    // depend.
    struct Case {
        const char* what;
        std::exception_ptr error;
        QString title;
        QString message;
    };
    // An archive exception brings its own title; the others are shown under "Error". For the
    // nested one the two texts are joined with a space: "Could not add." and "Access denied."
    // become one message.
    const std::vector<Case> cases = {
        {"plain", std::make_exception_ptr(PlatformError(hresult::E_Fail, QStringLiteral("Disk is full."))),
         QStringLiteral("Error"), QStringLiteral("Disk is full.")},
        {"with inner",
         std::make_exception_ptr(PlatformError(hresult::E_Fail, QStringLiteral("Could not add."),
                                               std::make_exception_ptr(PlatformError(hresult::E_Fail, QStringLiteral("Access denied."))))),
         QStringLiteral("Error"), QStringLiteral("Could not add. Access denied.")},
        {"archive", std::make_exception_ptr(archive_ops::ArchiveOperationException(
                        QStringLiteral("Cannot open"), QStringLiteral("The file is damaged."), archive_ops::ArchiveOperationError::Undefined)),
         QStringLiteral("Cannot open"), QStringLiteral("The file is damaged.")},
        {"std", std::make_exception_ptr(std::runtime_error("boom")), QStringLiteral("Error"), QStringLiteral("boom")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Emptied for each case, so a size of 1 means one message for this error. The analytics
        // records are not cleared and add up over the loop.
        shown.clear();
        auto vm = std::make_shared<RecordingViewModel>();
        testsupport::Await(vm->OnErrorAsync(c.error));
        EXPECT_EQ(vm->cleanups, 1);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].title, c.title);
        EXPECT_EQ(shown[0].message, c.message);
        EXPECT_FALSE(shown[0].button.isEmpty());
    }
    const QStringList records = AnalyticsHelper::Records();
    // One record for each of the four cases, in their order, so index 1 is the nested error. Only
    // the beginning is compared, up to the arrow that introduces the inner error.
    ASSERT_EQ(records.size(), 4);
    EXPECT_TRUE(records[1].startsWith(QStringLiteral("event Analytics|Error|platform::PlatformError: Could not add. ---> ")));
}

TEST_F(StartupTest, ACancellationIsCleanedUpAndShownToNobody)
{
    // A cancellation takes the same entry point as a failure. The clean-up still runs once, since
    // the view model may have to leave its busy state, but there is neither a message nor an
    // analytics record.
    auto vm = std::make_shared<RecordingViewModel>();
    testsupport::Await(vm->OnErrorAsync(std::make_exception_ptr(OperationCanceledException())));
    EXPECT_EQ(vm->cleanups, 1);
    EXPECT_TRUE(shown.empty());
    EXPECT_TRUE(AnalyticsHelper::Records().isEmpty());
}

TEST_F(StartupTest, AFailureReportedOnAnotherThreadIsShownOnTheUiThread)
{
    auto vm = std::make_shared<RecordingViewModel>();
    bool onUiThread = false;
    // Replaces the fixture's presenter with one that notes its thread. It refers to a local
    // variable, so no message may arrive after the test body ends. The flag is written before the
    // push, so it is valid once the vector is no longer empty.
    SetSimpleMessagePresenter([&](QString, QString, QString) -> QCoro::Task<void> {
        onUiThread = QThread::currentThread() == qApp->thread();
        shown.push_back({});
        co_return;
    });
    // The worker holds its own reference to the view model. OnError is the variant that can be
    // called from a thread without an event loop.
    std::thread worker([vm] { vm->OnError(std::make_exception_ptr(std::runtime_error("from a worker"))); });
    // The UI thread is blocked here, so OnError must return without waiting for it; otherwise both
    // threads would wait for each other. The message can appear only when the loop below runs.
    worker.join();
    ASSERT_TRUE(testsupport::SpinUntil([&] { return !shown.empty(); }, 5000));
    EXPECT_TRUE(onUiThread);
}

TEST_F(StartupTest, EveryLocatorReadMakesANewViewModel)
{
    // Two reads in a row must give different objects, so two pages can't come to share one view
    // model through the locator.
    EXPECT_NE(ViewModelLocator::ArchiveViewModel(), ViewModelLocator::ArchiveViewModel());
    EXPECT_NE(ViewModelLocator::SearchViewModel(), ViewModelLocator::SearchViewModel());
}

// ---- keys ----

TEST_F(StartupTest, OneKeyPressNavigatesBackOnce)
{
    app->Activate(std::make_shared<LaunchActivatedEventArgs>(QString(), ApplicationExecutionState::NotRunning));
    auto frame = app->MainFrame()->FrameWindow();
    ASSERT_TRUE(testsupport::SpinUntil([&] { return frame->CurrentPage() != nullptr; }, 2000));
    // Two more pages on top of the main page give a depth of 2, so more than one step back would
    // show up as 0 instead of 1.
    frame->Navigate(xaml_typename<standins::ViewerPage>());
    frame->Navigate(xaml_typename<standins::ViewerPage>());
    ASSERT_EQ(frame->BackStackDepth(), 2);
    // Lets the events still pending from the navigation be delivered before the first key is sent.
    QCoreApplication::processEvents();

    // Holding Escape: one press, auto-repeats, one release: one step back.
    SendKey(Qt::Key_Escape, true);
    SendKey(Qt::Key_Escape, true, true);
    SendKey(Qt::Key_Escape, true, true);
    SendKey(Qt::Key_Escape, false);
    EXPECT_EQ(frame->BackStackDepth(), 1);

    // Back with an empty stack does nothing, twice.
    frame->BackStack().clear();
    SendKey(Qt::Key_Backspace, true);
    SendKey(Qt::Key_Backspace, false);
    EXPECT_TRUE(frame->CurrentPage());
}

TEST_F(StartupTest, GoBackCommandCannotRunWithoutABackStack)
{
    app->Activate(std::make_shared<LaunchActivatedEventArgs>(QString(), ApplicationExecutionState::NotRunning));
    auto page = std::dynamic_pointer_cast<LayoutAwarePage>(app->MainFrame()->FrameWindow()->CurrentPage());
    ASSERT_TRUE(page);
    // The first page after a launch has no history, so its command must be disabled.
    EXPECT_FALSE(page->GoBackCommand()->CanExecute({}));
    app->MainFrame()->FrameWindow()->Navigate(xaml_typename<standins::ViewerPage>());
    // Navigate has already put the new page in place when it returns, so it can be read at once.
    auto viewer = std::dynamic_pointer_cast<LayoutAwarePage>(app->MainFrame()->FrameWindow()->CurrentPage());
    EXPECT_TRUE(viewer->GoBackCommand()->CanExecute({}));
    viewer->GoBackCommand()->Execute();
    EXPECT_TRUE(std::dynamic_pointer_cast<MainPage>(app->MainFrame()->FrameWindow()->CurrentPage()));
    // Going back uses up the only entry, which brings the frame to the state in which the command
    // was disabled at the start.
    EXPECT_FALSE(app->MainFrame()->FrameWindow()->CanGoBack());
}

TEST_F(StartupTest, SnowFallsOnlyInTheWinterTheme)
{
    app->Activate(std::make_shared<LaunchActivatedEventArgs>(QString(), ApplicationExecutionState::NotRunning));
    auto frame = app->MainFrame();
    // The frame is told the theme's name directly, so no theme has to be applied for this test.
    frame->ThemeChanged(MainFrame::SnowThemeName);
    ASSERT_TRUE(frame->SnowflakesGrid());
    EXPECT_TRUE(frame->IsSnowing());
    EXPECT_EQ(frame->SnowflakesGrid()->Visibility(), Visibility::Visible);
    frame->ThemeChanged(QStringLiteral("BlueTheme"));
    EXPECT_FALSE(frame->IsSnowing());
    // The grid is only hidden when the theme changes, not removed; the pointer is still used here.
    EXPECT_EQ(frame->SnowflakesGrid()->Visibility(), Visibility::Collapsed);
}

TEST_F(StartupTest, PageViewsAreRecordedLocallyWithTheirScript)
{
    app->Activate(std::make_shared<LaunchActivatedEventArgs>(QString(), ApplicationExecutionState::NotRunning));
    // The list was reset in SetUp, so the last record belongs to this launch.
    const QStringList records = AnalyticsHelper::Records();
    ASSERT_FALSE(records.isEmpty());
    EXPECT_TRUE(records.last().contains(QStringLiteral("_trackPageview('MainPage')")));
    // The same record must also be in the log file in the local folder. It is read while the app
    // is still running, so it has to be written by then and not only at the end.
    QFile log(QDir(storage::ApplicationData::Current()->LocalFolder()->Path()).filePath(AnalyticsHelper::LogFileName));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("_trackPageview('MainPage')"));
}

} // namespace
