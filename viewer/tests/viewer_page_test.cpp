// The viewer page in the application's frame: arriving with entries of an archive (the kind of
// the opened entry decides what the control loads, at the opened entry, with no delete or
// rotation), the page's keys through the main frame, errors shown once each, going back, the
// repeat-all switch, and leaving: every temporary file the viewer extracted is deleted, a slide
// show ends and the display is given back. Screenshots of a picture, a paused video and a song
// in the light and dark themes.
#include "viewer/ViewerPage.h"

#include "platform/appdata/ApplicationData.h"
#include "platform/appmodel/Activation.h"
#include "platform/storage/pickers/FileOpenPicker.h"
#include "platform/tests/support/MediaSamples.h"
#include "platform/xaml/Application.h"
#include "platform/xaml/Theme.h"
#include "platform/xaml/Window.h"
#include "platform/xaml/controls/ContentDialog.h"
#include "platform/xaml/controls/Flyout.h"
#include "platform/xaml/controls/Frame.h"
#include "shell/App.h"
#include "shell/MainFrame.h"
#include "shell/MainPage.h"
#include "shell/SettingsManager.h"
#include "shell/ThemeManager.h"
#include "shell/ViewModelBase.h"
#include "tests/support/ImageTestSupport.h"
#include "tests/support/TestSupport.h"
#include "viewer/PlayerControls.h"
#include "viewer/ViewerSettings.h"
#include "viewer/tests/support/ArchivedEntries.h"
#include "viewer/tests/support/Themes.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace platform::xaml;
using namespace std::chrono_literals;
using platform::system::VirtualKey;
using testsupport::MediaSamples;
using testsupport::SpinUntil;
using viewer::ViewerViewModel;
using namespace viewertests;

namespace {

// Draws a picture of background `a` with an ellipse of colour `b` over a darker band at the
// bottom, and answers it as PNG bytes. At 320x200 the ellipse spans x 64 to 256 and y 30 to 170,
// and the band starts at y 160, so it covers the ellipse's last ten rows.
QByteArray Picture(int w, int h, QColor a, QColor b)
{
    QImage image(w, h, QImage::Format_RGB32);
    QPainter p(&image);
    p.fillRect(image.rect(), a);
    p.setBrush(b);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(w * 0.2, h * 0.15, w * 0.6, h * 0.7));
    p.fillRect(QRectF(0, h * 0.8, w, h * 0.2), b.darker(160));
    // Painting is finished before the image is read for encoding, so the painter no longer holds
    // the image as its device.
    p.end();
    return testsupport::PngBytes(image);
}

// Answers the whole file, or an empty array when it cannot be opened. The failure is not reported
// here, so it shows only where the bytes are used.
QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The folder is found from the executable's place and not from the working directory, so the
// pictures land in the same folder wherever the test is started. `mkpath` makes the missing
// parents too and succeeds when the folder is already there.
QString ShotPath(const QString& name)
{
    const QString folder = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../screenshots/viewer"));
    QDir().mkpath(folder);
    return QDir(folder).absoluteFilePath(name);
}

// A control that records the document and text loads, which other parts of the control fill.
class RecordingControl : public viewer::ViewerControl {
public:
    // Finishes without suspending, so the item is recorded by the time the call returns. Nothing
    // is shown; the tests read `docs` and `data` to learn which of the two loads was chosen and
    // for which item.
    QCoro::Task<void> LoadDoc(viewer::ViewerItemPtr item) override
    {
        docs.push_back(item);
        co_return;
    }
    QCoro::Task<void> LoadData(viewer::ViewerItemPtr item) override
    {
        data.push_back(item);
        co_return;
    }
    std::vector<viewer::ViewerItemPtr> docs, data;
};

// A viewer page around a `RecordingControl` in place of the real control. The default member
// initialiser runs before the constructor's body, so `Content` already gets the finished control,
// and `ViewerElement` answers that same object.
class RecordingPage : public viewer::ViewerPageBase {
public:
    RecordingPage() { Content(control); }
    std::shared_ptr<viewer::ViewerControlBase> ViewerElement() override { return control; }
    std::shared_ptr<RecordingControl> control = std::make_shared<RecordingControl>();
};

// Starts the whole application for each test, with its data and the extracted files below one
// temporary directory. A test opens entries with `Open`, which fills `page`; `Model`, `Selected`
// and `Key` all work on that page, so they follow the latest `Open`. `Key` needs a page, while the
// other two answer null or an empty text without one.
class ViewerPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The data root is moved before the application is made, so that what is stored under it
        // from the start goes to the temporary directory and one test's settings do not reach the
        // next.
        platform::storage::ApplicationData::SetRootForTesting(dir.filePath(QStringLiteral("data")));
        temp = dir.filePath(QStringLiteral("extracted"));
        QDir().mkpath(temp);
        controls::MediaElement::SetAudioOutput(QStringLiteral("null"));
        // Resetting first makes `Current` give this test a window of its own, not one left from
        // before. The fixed size keeps layout and screenshots comparable between runs.
        Window::ResetCurrent();
        window = Window::Current();
        window->Resize(960, 640);
        app = std::make_shared<shell::App>();
        Application::SetCurrent(app);
        // Messages are collected as "title: text" in place of being shown, and the coroutine ends
        // at once, so no test waits for an answer. The function captures the fixture, which is why
        // `TearDown` takes it out again.
        shell::SetSimpleMessagePresenter([this](QString title, QString text, QString) -> QCoro::Task<void> {
            messages.push_back(title + QStringLiteral(": ") + text);
            co_return;
        });
        // Done before the activation and any navigation, because `Open` navigates to the shell's
        // page type and expects the viewer's own page to come out of it.
        viewer::ViewerPage::Install();
        app->Activate(std::make_shared<platform::appmodel::activation::LaunchActivatedEventArgs>(
            QString(), platform::appmodel::activation::ApplicationExecutionState::NotRunning));
        frame = app->MainFrame()->FrameWindow();
        // The first page may come only after some turns of the event loop. The tests need it as
        // the page to go back to, so set-up waits for it for up to three seconds.
        ASSERT_TRUE(SpinUntil([&] { return frame->CurrentPage() != nullptr; }, 3000));
    }
    void TearDown() override
    {
        // The order matters here: the fixture's hold on the page goes first, then the presenter
        // that captures the fixture, then the extracted files are cleaned up while the application
        // and the window still exist. Only after that are the window's content, the frame and the
        // application released.
        page.reset();
        shell::SetSimpleMessagePresenter({});
        auto cleaning = archive_ops::ViewerFilesLoader::Instance()->Cleanup();
        // The clean-up is waited for, since the directory it works in is deleted with the fixture.
        testsupport::Await(std::move(cleaning));
        if (auto w = Window::CurrentIfAny())
            w->Content(nullptr);
        frame.reset();
        app.reset();
        Application::SetCurrent(nullptr);
        Window::ResetCurrent();
        // `Current()` is used right after it was set to null, so it has to answer an object even
        // then. Light is put back because a test may end in the dark theme, as the screenshot test
        // does in its second round.
        Application::Current()->RequestedTheme(ApplicationTheme::Light);
        platform::storage::ApplicationData::SetRootForTesting(QString());
    }

    // Makes an entry of kind `T` that extracts below `temp`. The kinds made this way share that
    // folder, which is what lets `TempFiles` count what is still extracted.
    template <typename T>
    std::shared_ptr<T> Entry(const QString& name, const QByteArray& bytes)
    {
        return std::make_shared<T>(temp, name, bytes);
    }
    // Navigates to the viewer with the boxed list and waits until an item is selected, running the
    // layout in each round of the wait. The answer is null only when the page has the wrong type;
    // a selection that never comes is recorded as a failure, but the page is still answered, so a
    // caller's ASSERT on the result does not stop there.
    std::shared_ptr<viewer::ViewerPage> Open(const viewer::IItemPtr& selected, std::vector<viewer::IItemPtr> items)
    {
        auto data = std::make_shared<ViewerViewModel::NavigationData>();
        data->SelectedItem = selected;
        data->Items = std::move(items);
        frame->Navigate(xaml_typename<shell::standins::ViewerPage>(), platform::Box(data));
        page = std::dynamic_pointer_cast<viewer::ViewerPage>(frame->CurrentPage());
        EXPECT_TRUE(page) << "the shell's viewer page type makes the viewer's page";
        if (page)
            EXPECT_TRUE(SpinUntil([&] {
                window->RunLayoutNow();
                return Model() && Model()->SelectedItem();
            }));
        return page;
    }
    // Asked anew on each call, so after a second `Open` it answers the new page's model. Tests
    // that look at a model after leaving keep their own pointer to it.
    std::shared_ptr<viewer::ViewerControlViewModel> Model() { return page ? page->Viewer->ControlViewModel() : nullptr; }
    QString Selected()
    {
        auto model = Model();
        return model && model->SelectedItem() ? model->SelectedItem()->Item()->Name() : QString();
    }
    // Counts files at any depth below `temp`. Folders are not counted, so one left empty after its
    // file is deleted still gives 0.
    int TempFiles()
    {
        int n = 0;
        QDirIterator it(temp, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            ++n;
        }
        return n;
    }
    // Hands the key straight to the page, past the window and the frame, then runs the waiting
    // events so that their effects are there when the test looks. Answers whether the page marked
    // the key as handled.
    bool Key(VirtualKey key)
    {
        input::KeyRoutedEventArgs e;
        e.Key(key);
        page->DoKeyDown(e);
        QCoreApplication::processEvents();
        return e.Handled();
    }

    // Declared first and therefore destroyed last: the directory is deleted only after the other
    // members, which may still refer to files in it, are gone.
    QTemporaryDir dir;
    QString temp;
    std::shared_ptr<Window> window;
    std::shared_ptr<shell::App> app;
    std::shared_ptr<controls::Frame> frame;
    std::shared_ptr<viewer::ViewerPage> page;
    // What the simple message presenter was given, in order. Most tests end by expecting it to be
    // empty, so an unexpected error fails them with its text.
    QStringList messages;
};

} // namespace

TEST_F(ViewerPageTest, OpeningTheThirdOfFivePicturesShowsItAmongAllFiveWithoutDeleteOrRotate)
{
    std::vector<viewer::IItemPtr> pictures;
    for (int i = 0; i < 5; ++i)
        pictures.push_back(Entry<ArchivedPicture>(QStringLiteral("p%1.png").arg(i), Picture(320, 200, Qt::darkBlue, Qt::yellow)));
    ASSERT_TRUE(Open(pictures[2], pictures));
    auto model = Model();
    EXPECT_TRUE(model->IsImages());
    EXPECT_EQ(model->GetItemsCount(), 5);
    EXPECT_EQ(Selected(), QStringLiteral("p2.png"));
    EXPECT_FALSE(model->CanDelete());
    EXPECT_FALSE(model->RotateVisible);
    EXPECT_FALSE(model->CanRotate());
    EXPECT_TRUE(model->LoadOneFile());
    EXPECT_FALSE(model->IsDocEditable());
    EXPECT_EQ(page->Viewer->DeleteAppBarButton->Visibility(), Visibility::Collapsed);
    // The index counts from 0 and the counter text from 1, so the third of five pictures is index
    // 2 and reads "3/5".
    EXPECT_EQ(page->Viewer->ImageView->SelectedIndex(), 2);
    EXPECT_EQ(page->Viewer->CounterText->Text(), QStringLiteral("3/5"));
    auto shown = std::dynamic_pointer_cast<viewer::ImageItem>(model->SelectedItem());
    // The selection is there before the picture is extracted and decoded, so the full image has to
    // be waited for.
    ASSERT_TRUE(SpinUntil([&] { return shown->FullImage() != nullptr; }));
    EXPECT_EQ(page->ViewModel()->ItemPath(), QStringLiteral("p2.png"));

    // The page hands its keys to the control; the path follows the selection.
    int pathChanges = 0;
    page->ViewModel()->PropertyChanged([&](platform::xaml::data::INotifyPropertyChanged*, const platform::xaml::data::PropertyChangedEventArgs& e) {
        // The comparison adds 1 for a change of `ItemPath` and 0 for any other property.
        pathChanges += e.PropertyName() == QStringLiteral("ItemPath");
    });
    EXPECT_TRUE(Key(VirtualKey::Right));
    EXPECT_EQ(Selected(), QStringLiteral("p3.png"));
    // The selection moves within the key press, but the page's path may follow in a later turn of
    // the event loop, hence the wait before it is compared.
    ASSERT_TRUE(SpinUntil([&] { return pathChanges > 0; }));
    EXPECT_EQ(page->ViewModel()->ItemPath(), QStringLiteral("p3.png"));
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
}

TEST_F(ViewerPageTest, TheKindOfTheOpenedEntryDecidesWhatTheControlLoads)
{
    QString why;
    const bool media = MediaSamples::HaveFfmpeg() && MediaSamples::Make(&why);
    // Fails only when ffmpeg is there but the samples could not be made. Without ffmpeg `Make` is
    // not called at all, and the song and video cases are skipped while the picture and document
    // cases still run.
    ASSERT_TRUE(media || !MediaSamples::HaveFfmpeg()) << why.toStdString();
    struct Case {
        const char* name;
        // A function and not a finished entry, so that an entry is made only when its case runs; a
        // skipped case makes none.
        std::function<viewer::IItemPtr()> make;
        bool images, audios, videos;
        bool needsMedia;
    };
    const QByteArray tone = media ? ReadFile(MediaSamples::Tone()) : QByteArray();
    const QByteArray video = media ? ReadFile(MediaSamples::Video()) : QByteArray();
    const std::vector<Case> cases = {
        {"picture", [&] { return Entry<ArchivedPicture>(QStringLiteral("a.png"), Picture(40, 30, Qt::red, Qt::blue)); }, true, false, false, false},
        {"song", [&] { return Entry<ArchivedSong>(QStringLiteral("a.wav"), tone); }, false, true, false, true},
        {"video", [&] { return Entry<ArchivedVideo>(QStringLiteral("a.mkv"), video); }, false, false, true, true},
    };
    for (const auto& c : cases) {
        if (c.needsMedia && !media)
            continue;
        // The entry is the whole list, so the kind the model reports can come from this entry
        // alone.
        auto entry = c.make();
        ASSERT_TRUE(Open(entry, {entry})) << c.name;
        auto model = Model();
        EXPECT_EQ(model->IsImages(), c.images) << c.name;
        EXPECT_EQ(model->IsAudios(), c.audios) << c.name;
        EXPECT_EQ(model->IsVideos(), c.videos) << c.name;
        if (c.audios)
            EXPECT_TRUE(model->IsBackgroundCapableMedia()) << "songs from an archive play on in the background";
        if (c.videos)
            EXPECT_FALSE(model->IsBackgroundCapableMedia());
        // Only the view of the kind stays in the content grid.
        EXPECT_EQ(page->Viewer->GridContent->Children().IndexOf(page->Viewer->ImageView) >= 0, c.images) << c.name;
        EXPECT_EQ(page->Viewer->GridContent->Children().IndexOf(page->Viewer->AudioView) >= 0, c.audios) << c.name;
        EXPECT_EQ(page->Viewer->GridContent->Children().IndexOf(page->Viewer->VideoView) >= 0, c.videos) << c.name;
        // The player controls stand in the bottom band, following this viewer's view model.
        auto controls = std::dynamic_pointer_cast<viewer::PlayerControls>(page->Viewer->PlayerControls());
        ASSERT_TRUE(controls) << c.name;
        EXPECT_EQ(controls->ViewModel(), page->Viewer->ViewModel()) << c.name;
        EXPECT_EQ(controls->PlayerSeekerBorder->Visibility() == platform::xaml::Visibility::Visible, c.audios || c.videos) << c.name;
        EXPECT_EQ(controls->SlideShowButton->Visibility() == platform::xaml::Visibility::Visible, c.images) << c.name;
        // Both sides must be the same object: the control's resource and the player controls' own
        // flyout are compared by pointer, not by content.
        EXPECT_EQ(platform::Unbox<controls::Flyout>(page->Viewer->Resources()->Lookup(QStringLiteral("VolumeFlyout"))), controls->VolumeFlyout);
        if (c.audios) {
            // The wheel over the volume flyout sets a medium's volume, a tenth a notch.
            model->Volume(0.5);
            input::PointerRoutedEventArgs wheel;
            // One notch is a delta of 120. From 0.5 it must lead to 0.6, both in the model and in
            // the slider's control, compared with the small tolerance that sums of floating-point
            // numbers need.
            wheel.Properties.MouseWheelDelta = 120;
            controls->VolumePopupControl->RaisePointer(&UIElement::PointerWheelChanged, wheel);
            EXPECT_DOUBLE_EQ(model->Volume(), 0.6);
            EXPECT_DOUBLE_EQ(controls->VolumePopupControl->Volume(), 0.6);
        }
        // Leaves the viewer and drops the page, so that the next case starts from the first page
        // with a viewer of its own.
        frame->GoBack();
        page.reset();
    }

    // A document shows alone; an entry of no viewer kind goes to the text view.
    auto doc = std::make_shared<Document>(QStringLiteral("a.docx"));
    auto other = std::make_shared<PlainEntry>(QStringLiteral("a.bin"));
    // Uses the recording page, because what counts is which load is called. The document must
    // arrive in `docs` as a `DocItem`, the plain entry in `data` as some other item.
    for (const auto& [entry, isDoc] : {std::pair<viewer::IItemPtr, bool>{doc, true}, {other, false}}) {
        auto data = std::make_shared<ViewerViewModel::NavigationData>();
        data->SelectedItem = entry;
        // The second document is there to show that the list is not loaded along with the opened
        // entry: the two recorded lists together must hold one item, and it must be `entry`.
        data->Items = {entry, std::make_shared<Document>(QStringLiteral("b.docx"))};
        frame->Navigate(xaml_typename<RecordingPage>(), platform::Box(data));
        auto recording = std::dynamic_pointer_cast<RecordingPage>(frame->CurrentPage());
        ASSERT_TRUE(recording);
        ASSERT_TRUE(SpinUntil([&] { return recording->control->docs.size() + recording->control->data.size() == 1; }));
        const auto& loaded = isDoc ? recording->control->docs : recording->control->data;
        ASSERT_EQ(loaded.size(), 1u);
        EXPECT_EQ(loaded[0]->Item(), entry);
        EXPECT_EQ(isDoc, std::dynamic_pointer_cast<viewer::DocItem>(loaded[0]) != nullptr);
        EXPECT_FALSE(recording->control->ControlViewModel()->IsDocEditable()) << "documents are read-only here";
        frame->GoBack();
    }
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
}

TEST_F(ViewerPageTest, LeavingDeletesEveryTemporaryFileEndsTheSlideShowAndGivesTheDisplayBack)
{
    std::vector<viewer::IItemPtr> pictures;
    // The same objects as in `pictures`, kept under their own type so that the extraction count
    // and the temporary path can be read later.
    std::vector<std::shared_ptr<ArchivedPicture>> entries;
    for (int i = 0; i < 3; ++i) {
        entries.push_back(Entry<ArchivedPicture>(QStringLiteral("p%1.png").arg(i), Picture(64, 48, Qt::white, Qt::green)));
        pictures.push_back(entries.back());
    }
    ASSERT_TRUE(Open(pictures[0], pictures));
    auto model = Model();
    // Every picture is looked at once.
    for (int i = 0; i < 3; ++i) {
        // Waiting for the full image makes sure that this picture was extracted before the next
        // key. Right is pressed after the third picture too, and the counts below must still be 1,
        // so no picture is extracted a second time.
        auto shown = std::dynamic_pointer_cast<viewer::ImageItem>(model->SelectedItem());
        ASSERT_TRUE(SpinUntil([&] { return shown->FullImage() != nullptr; })) << i;
        Key(VirtualKey::Right);
    }
    for (auto& e : entries)
        EXPECT_EQ(e->extractions, 1);
    EXPECT_EQ(TempFiles(), 3);
    model->SlideShow();
    ASSERT_TRUE(model->IsSlideShow());
    // Checked before leaving, as otherwise the later check that the display was given back would
    // also pass if it had never been held.
    ASSERT_TRUE(model->HoldsDisplay());

    // The viewer's own back command leaves to the page before.
    model->Back();
    // Going back takes effect through the event loop. `model` keeps the view model alive after the
    // page has left the frame, so its slide show, timer and display hold can still be checked.
    ASSERT_TRUE(SpinUntil([&] { return std::dynamic_pointer_cast<shell::MainPage>(frame->CurrentPage()) != nullptr; }));
    EXPECT_FALSE(model->IsSlideShow());
    EXPECT_FALSE(model->HoldsDisplay());
    EXPECT_FALSE(model->SlideShowTimer()->IsEnabled());
    // The files are deleted after the page is left and not as part of the navigation, so the count
    // is waited for. It goes from 3 to 0.
    EXPECT_TRUE(SpinUntil([&] { return TempFiles() == 0; })) << "the temporary copies are deleted";
    for (auto& e : entries)
        EXPECT_TRUE(e->TempPath().isEmpty());
    // The fixture still holds the page here. Its view model must have let go of the control's
    // model on leaving, not merely when the page itself is destroyed.
    EXPECT_FALSE(page->ViewModel()->ControlViewModel());
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
}

TEST_F(ViewerPageTest, EscapeThatTheViewerLeavesGoesBackThroughTheMainFrameAndBackWithoutAStackDoesNothing)
{
    auto picture = Entry<ArchivedPicture>(QStringLiteral("p.png"), Picture(64, 48, Qt::white, Qt::green));
    ASSERT_TRUE(Open(picture, {picture}));
    // The window is activated and the events run first, so that a widget can have the focus when
    // the key is sent.
    window->Activate();
    QCoreApplication::processEvents();
    QWidget* host = window->HostWidget();
    // A real Qt key event, sent to the focused widget or to the host when nothing has the focus.
    // Unlike `Key`, it takes the whole way through the window, so it also tests the part that goes
    // back when the viewer does not use Escape.
    QTest::keyClick(host->focusWidget() ? host->focusWidget() : host, Qt::Key_Escape);
    ASSERT_TRUE(SpinUntil([&] { return std::dynamic_pointer_cast<shell::MainPage>(frame->CurrentPage()) != nullptr; }));

    ASSERT_TRUE(Open(picture, {picture}));
    // With an empty stack there is no page to return to. Back must then leave the viewer standing
    // as the current page.
    frame->BackStack().clear();
    Model()->Back();
    QCoreApplication::processEvents();
    EXPECT_EQ(frame->CurrentPage(), page);
}

TEST_F(ViewerPageTest, ErrorsShowOneMessageEachAndAFailedCleanupShowsOneAfterThePageIsGone)
{
    auto picture = Entry<ArchivedPicture>(QStringLiteral("p.png"), Picture(64, 48, Qt::white, Qt::green));
    ASSERT_TRUE(Open(picture, {picture}));
    // The two errors enter by different ways, one through the model and one through the control's
    // handler, and both must end in the same row of dialogs.
    Model()->OnError(std::make_exception_ptr(platform::PlatformError(platform::hresult::E_Fail, QStringLiteral("first"))));
    page->Viewer->ErrorHandler(nullptr, std::make_exception_ptr(platform::PlatformError(platform::hresult::E_Fail, QStringLiteral("second"))));
    // A cancellation is how the viewer drops a load: nobody is told.
    Model()->OnError(std::make_exception_ptr(platform::OperationCanceledException()));
    // The viewer's errors come in message dialogs, one after the other.
    QStringList shown;
    // Two rounds wait up to five seconds for a dialog each; the third gives 300 ms to one that
    // must not come. As expected, it runs: "first", "second", then a timeout and the break, which
    // leaves two texts. A dialog for the cancellation would make it three.
    for (int i = 0; i < 3; ++i) {
        if (!SpinUntil([] { return controls::ContentDialog::Current() != nullptr; }, i < 2 ? 5000 : 300))
            break;
        auto dialog = controls::ContentDialog::Current();
        shown << dialog->Content().toString();
        dialog->Hide();
        // Waits until the hidden dialog is no longer the current one, or the next round would
        // record it twice. The comparison is with this dialog and not with null, since the next
        // one may already have taken its place.
        SpinUntil([&] { return controls::ContentDialog::Current() != dialog; });
    }
    ASSERT_EQ(shown.size(), 2) << shown.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(shown[0].contains(QStringLiteral("first")));
    EXPECT_TRUE(shown[1].contains(QStringLiteral("second")));

    // A temporary copy that cannot be deleted: the message comes after the page is gone.
    ASSERT_TRUE(SpinUntil([&] { return !picture->TempPath().isEmpty(); }));
    picture->failRemoval = true;
    messages.clear();
    frame->GoBack();
    // Checked right after `GoBack` without a wait: leaving must not be held up by the clean-up
    // that fails.
    EXPECT_TRUE(std::dynamic_pointer_cast<shell::MainPage>(frame->CurrentPage()));
    // This message comes through the simple presenter and so lands in `messages`, whereas the
    // errors above came as content dialogs.
    ASSERT_TRUE(SpinUntil([&] { return messages.size() == 1; }));
    EXPECT_TRUE(messages[0].contains(QStringLiteral("cannot delete"))) << messages[0].toStdString();
    // Removal works again from here, so the clean-up in `TearDown` does not meet the same failure.
    picture->failRemoval = false;
}

TEST_F(ViewerPageTest, RepeatAllIsStoredLocallyAndInTheViewerSettingsAndAnnouncedByAllThree)
{
    auto picture = Entry<ArchivedPicture>(QStringLiteral("p.png"), Picture(64, 48, Qt::white, Qt::green));
    ASSERT_TRUE(Open(picture, {picture}));
    QStringList heard;
    const auto listen = [&](platform::xaml::data::INotifyPropertyChanged& source, const QString& who) {
        // `who` is captured by value because it refers to an argument that is gone when `listen`
        // returns; `heard` is shared by the three handlers and outlives the calls.
        source.PropertyChanged([&heard, who](platform::xaml::data::INotifyPropertyChanged*, const platform::xaml::data::PropertyChangedEventArgs& e) {
            if (e.PropertyName() == QStringLiteral("IsRepeatAllChecked"))
                heard << who;
        });
    };
    listen(*app->SettingsManager(), QStringLiteral("settings"));
    listen(*Model(), QStringLiteral("control"));
    listen(*page->ViewModel(), QStringLiteral("page"));
    EXPECT_TRUE(page->ViewModel()->IsRepeatAllChecked());
    page->ViewModel()->IsRepeatAllChecked(false);
    // Compares the order as well as the names: the settings speak first, then the control, then
    // the page. A second announcement by any of them would make the list longer and fail.
    EXPECT_EQ(heard, (QStringList{QStringLiteral("settings"), QStringLiteral("control"), QStringLiteral("page")}));
    EXPECT_FALSE(app->SettingsManager()->IsRepeatAllChecked());
    EXPECT_FALSE(Model()->Settings().IsRepeatAllChecked());
    EXPECT_FALSE(page->ViewModel()->IsRepeatAllChecked());
}

TEST_F(ViewerPageTest, Screenshots)
{
    if (!MediaSamples::HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    QString why;
    ASSERT_TRUE(MediaSamples::Make(&why)) << why.toStdString();
    // A video long enough to pause mid-way, and a cover for the song.
    const QString movie = dir.filePath(QStringLiteral("clip.mkv"));
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"),
                  QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("testsrc2=size=640x360:rate=25:duration=6"),
                  QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=frequency=330:duration=6"),
                  QStringLiteral("-c:v"), QStringLiteral("mpeg4"), QStringLiteral("-q:v"), QStringLiteral("4"), QStringLiteral("-c:a"),
                  QStringLiteral("flac"), movie});
    // Waits up to a minute for ffmpeg and then checks its exit code; when it fails, its error
    // output becomes the failure text.
    ASSERT_TRUE(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0) << ffmpeg.readAllStandardError().toStdString();
    const QString coverPath = dir.filePath(QStringLiteral("cover.png"));
    {
        // The block closes the file at its end, so the cover is fully written before an image is
        // loaded from it further down.
        QFile f(coverPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Picture(400, 400, QColor(40, 90, 160), QColor(250, 200, 60)));
    }

    const auto shot = [&](const QString& name, ApplicationTheme theme) {
        // Several rounds, because a layout pass can queue work whose result needs another pass.
        // The theme gives the ending of the name: "viewer_picture" becomes
        // "viewer_picture_dark.png" or "viewer_picture_light.png".
        for (int i = 0; i < 3; ++i) {
            window->RunLayoutNow();
            QCoreApplication::processEvents();
        }
        const QString file = name + (theme == ApplicationTheme::Dark ? QStringLiteral("_dark.png") : QStringLiteral("_light.png"));
        EXPECT_TRUE(window->Screenshot(ShotPath(file))) << file.toStdString();
    };
    for (const auto theme : {ApplicationTheme::Light, ApplicationTheme::Dark}) {
        // A light and a dark theme of the edition, plain ones where it has them.
        const bool light = theme == ApplicationTheme::Light;
        const auto chosen = PlainTheme(*app->ThemeManager(), light);
        ASSERT_TRUE(chosen);
        app->ThemeManager()->Theme(chosen);
        // Choosing a theme in the manager must also change the application's requested theme;
        // otherwise both rounds would take pictures of the same look under different names.
        ASSERT_EQ(Application::Current()->RequestedTheme(), theme);

        std::vector<viewer::IItemPtr> pictures;
        // Only the red part of the background changes, from 30 to 70, 110 and 150, so neighbouring
        // pictures can be told apart. The opened one, index 1, is "holiday-2.png".
        for (int i = 0; i < 4; ++i)
            pictures.push_back(Entry<ArchivedPicture>(QStringLiteral("holiday-%1.png").arg(i + 1),
                                                      Picture(1200, 800, QColor(30 + 40 * i, 120, 200), QColor(250, 210, 90))));
        std::static_pointer_cast<ArchivedPicture>(pictures[1])->resolution = QStringLiteral("1200x800");
        ASSERT_TRUE(Open(pictures[1], pictures));
        auto shown = std::dynamic_pointer_cast<viewer::ImageItem>(Model()->SelectedItem());
        // An image object alone is not enough: its picture must have a width, or the screenshot
        // could show an empty view.
        ASSERT_TRUE(SpinUntil([&] { return shown->FullImage() && shown->FullImage()->Picture().width() > 0; }));
        shot(QStringLiteral("viewer_picture"), theme);
        frame->GoBack();

        auto clip = Entry<ArchivedVideo>(QStringLiteral("clip.mkv"), ReadFile(movie));
        ASSERT_TRUE(Open(clip, {clip}));
        auto model = Model();
        // Pausing waits until the clip is really playing and past two seconds, which in a clip of
        // six seconds leaves room before the end.
        ASSERT_TRUE(SpinUntil([&] { return !model->IsPausedOrStopped() && model->Position() > platform::TimeSpan(2s); }, 15000));
        model->PauseCommand()->Execute({});
        ASSERT_TRUE(SpinUntil([&] { return model->IsPausedOrStopped(); }));
        model->IsInfoVisible(true);
        // The condition is never true, so this simply keeps the event loop running for 300 ms and
        // lets the information band appear before the picture is taken.
        SpinUntil([] { return false; }, 300);
        shot(QStringLiteral("viewer_video_paused"), theme);
        frame->GoBack();

        auto song = Entry<ArchivedSong>(QStringLiteral("sine.wav"), ReadFile(MediaSamples::Tone()));
        // Title, artist, album and cover are set before the entry is opened, so that they are
        // there whenever the viewer asks for them.
        song->title = QStringLiteral("Sine Song");
        song->artist = QStringLiteral("Test Artist");
        song->album = QStringLiteral("Test Album");
        auto cover = std::make_shared<media::imaging::BitmapImage>(QUrl::fromLocalFile(coverPath));
        // The bitmap loads in the background and has no width until it is done.
        ASSERT_TRUE(SpinUntil([&] { return cover->PixelWidth() > 0; }));
        song->cover = cover;
        ASSERT_TRUE(Open(song, {song, Entry<ArchivedSong>(QStringLiteral("other.wav"), ReadFile(MediaSamples::Tone()))}));
        model = Model();
        auto audio = std::dynamic_pointer_cast<viewer::AudioItem>(model->SelectedItem());
        ASSERT_TRUE(SpinUntil([&] { return audio->AlbumImage() != nullptr; }));
        // The song must be playing before it is paused. Otherwise the check for "paused or
        // stopped" would already hold for a song not yet started, and it could start while the
        // picture is taken.
        ASSERT_TRUE(SpinUntil([&] { return !model->IsPausedOrStopped(); }));
        model->PauseCommand()->Execute({});
        ASSERT_TRUE(SpinUntil([&] { return model->IsPausedOrStopped(); }));
        shot(QStringLiteral("viewer_song"), theme);
        frame->GoBack();
    }
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
}

namespace {

// The texts of a menu as it shows them, a chosen entry marked with " *".
QStringList MenuTexts(const std::shared_ptr<controls::MenuFlyout>& menu)
{
    QStringList out;
    for (size_t i = 0; i < menu->Items().Size(); ++i) {
        auto item = std::dynamic_pointer_cast<controls::MenuFlyoutItem>(menu->Items().GetAt(i));
        // An entry that is not a plain menu item shows as "?" and is not left out, so positions in
        // the list match those in the menu. The cast below gives null for it and adds no mark.
        QString text = item ? item->Text() : QStringLiteral("?");
        if (auto toggle = std::dynamic_pointer_cast<controls::ToggleMenuFlyoutItem>(item); toggle && toggle->IsChecked())
            text += QStringLiteral(" *");
        out << text;
    }
    return out;
}

// Opens the menu of `button` as a click does and answers it.
std::shared_ptr<controls::MenuFlyout> OpenMenu(const std::shared_ptr<controls::AppBarButton>& button)
{
    button->PerformClick();
    auto menu = std::dynamic_pointer_cast<controls::MenuFlyout>(button->Flyout());
    EXPECT_TRUE(menu && menu->IsOpen());
    return menu;
}

// Clicks the first entry whose text is exactly `text`, without the " *" that `MenuTexts` adds, and
// closes the menu. It returns straight after the click, so the entries are not walked further if
// the choice changes them. A text that is not in the menu fails the test.
void Choose(const std::shared_ptr<controls::MenuFlyout>& menu, const QString& text)
{
    for (size_t i = 0; i < menu->Items().Size(); ++i)
        if (auto item = std::dynamic_pointer_cast<controls::MenuFlyoutItem>(menu->Items().GetAt(i)); item && item->Text() == text) {
            item->PerformClick();
            menu->Hide();
            return;
        }
    ADD_FAILURE() << "no menu entry " << text.toStdString();
}

} // namespace

TEST_F(ViewerPageTest, AVideosTrackAndSubtitleMenusSitInThePlayerControlsAndChooseForReal)
{
    if (!MediaSamples::HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    QString why;
    ASSERT_TRUE(MediaSamples::Make(&why)) << why.toStdString();
    const QString srt = dir.filePath(QStringLiteral("picked.srt"));
    {
        QFile f(srt);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("1\n00:00:00,000 --> 00:00:10,000\nFrom the picked file\n\n");
    }
    // The picker answers with the prepared file and opens no dialog. The path is captured by
    // value, as the function is kept by the picker and called later.
    platform::storage::pickers::FileOpenPicker::SetChooser(
        [srt](platform::storage::pickers::FileOpenPicker::Request) -> QCoro::Task<QStringList> { co_return QStringList{srt}; });
    const auto shot = [&](const QString& name, ApplicationTheme theme) {
        window->RunLayoutNow();
        QCoreApplication::processEvents();
        const QString file = name + (theme == ApplicationTheme::Dark ? QStringLiteral("_dark.png") : QStringLiteral("_light.png"));
        EXPECT_TRUE(window->Screenshot(ShotPath(file))) << file.toStdString();
    };

    for (const auto theme : {ApplicationTheme::Light, ApplicationTheme::Dark}) {
        app->ThemeManager()->Theme(PlainTheme(*app->ThemeManager(), theme == ApplicationTheme::Light));
        viewer::ViewerSettings().DisableSubtitles(true); // as on a fresh installation; choosing a track turns it off
        auto clip = Entry<ArchivedVideo>(QStringLiteral("subtitled.mkv"), ReadFile(MediaSamples::SubtitledVideo()));
        ASSERT_TRUE(Open(clip, {clip}));
        auto model = Model();
        auto viewer = page->Viewer;
        auto player = viewer->MediaPlayer;
        // The tracks are known only once the player has opened the file, so the menus can be
        // checked only after this wait.
        ASSERT_TRUE(SpinUntil([&] { return model->AudioStreams().size() == 2; }, 15000));

        // Both buttons stand in the right group of the player controls, and show for a video.
        auto controls = std::dynamic_pointer_cast<viewer::PlayerControls>(viewer->PlayerControls());
        ASSERT_TRUE(controls);
        const auto children = controls->CommandsPanel->Children().ToVector();
        // Each button is checked for three things: it is a child of the commands panel, it belongs
        // to the right group, and it is visible.
        for (const auto& button : {viewer->AudioButton, viewer->SubtitleButton}) {
            EXPECT_NE(std::find(children.begin(), children.end(), button), children.end()) << button->Name().toStdString();
            EXPECT_EQ(viewer::ViewerCommandsPanel::GetSubpanel(button), viewer::ViewerCommandsPanel::SubpanelType::Right);
            EXPECT_EQ(button->Visibility(), Visibility::Visible) << button->Name().toStdString();
        }

        // The audio menu lists both tracks by their languages; a choice moves the player.
        auto audio = OpenMenu(viewer->AudioButton);
        EXPECT_EQ(MenuTexts(audio), (QStringList{QStringLiteral("English *"), QStringLiteral("German (Commentary)")}));
        EXPECT_TRUE(model->UIRequested()) << "the controls stay while a menu is open";
        Choose(audio, QStringLiteral("German (Commentary)"));
        // The index counts from 0, so the second menu entry is stream 1. The player changes over
        // after the click, hence the wait.
        EXPECT_TRUE(SpinUntil([&] { return player->AudioStreamIndex() == 1; }));
        EXPECT_FALSE(model->UIRequested());

        // The subtitle menu: off at first; a stream of the video, then a picked file.
        auto subtitles = OpenMenu(viewer->SubtitleButton);
        EXPECT_EQ(MenuTexts(subtitles), (QStringList{QStringLiteral("Open file…"), QStringLiteral("No subtitles *"),
                                                     QStringLiteral("English (Main)"), QStringLiteral("German")}));
        Choose(subtitles, QStringLiteral("English (Main)"));
        // Splits the player's tracks by origin and keeps their order, so `embedded[0]` is "English
        // (Main)" and `embedded[1]` is "German", as in the menu.
        std::vector<int64_t> embedded, external;
        for (const auto& t : player->SubtitleTracks())
            (t.IsExternal ? external : embedded).push_back(t.Id);
        ASSERT_EQ(embedded.size(), 2u);
        EXPECT_EQ(player->SubtitleTrackId(), embedded[0]);
        Choose(OpenMenu(viewer->SubtitleButton), QStringLiteral("Open file…"));
        // Loading the file takes time. When it is done, the picked file is external subtitle 0 and
        // the player has three tracks, the two of the video and this one at the end of the list.
        ASSERT_TRUE(SpinUntil([&] { return model->CurrentExternalSubtitle() == 0 && player->SubtitleTracks().size() == 3u; }));
        EXPECT_TRUE(SpinUntil([&] { return player->SubtitleTrackId() == player->SubtitleTracks().back().Id; }));
        // `mid(2)` leaves out "Open file…" and "No subtitles". The new entry is named after the
        // file without its extension and carries the mark.
        EXPECT_EQ(MenuTexts(OpenMenu(viewer->SubtitleButton)).mid(2),
                  (QStringList{QStringLiteral("English (Main)"), QStringLiteral("German"), QStringLiteral("picked *")}));
        // `OpenMenu` leaves the menu open when nothing is chosen from it, so it is closed before
        // the button is clicked again.
        viewer->SubtitleButton->Flyout()->Hide();

        // Back to the video's German stream for the pictures: paused mid-way, the menu open.
        Choose(OpenMenu(viewer->SubtitleButton), QStringLiteral("German"));
        EXPECT_EQ(player->SubtitleTrackId(), embedded[1]);
        model->PauseCommand()->Execute({});
        ASSERT_TRUE(SpinUntil([&] { return model->IsPausedOrStopped(); }));
        model->SeekerPosition(platform::TimeSpan(1500ms)); // as the seek bar does
        // The seek may land a little before the asked position, so 1400 ms is accepted for 1500
        // ms.
        ASSERT_TRUE(SpinUntil([&] { return player->Position() >= platform::TimeSpan(1400ms); }));
        // The picture where the seek landed, its subtitles low while the band is hidden: the
        // same picture for 300 ms, so no frame of the seek is still on its way.
        QImage settled = player->CurrentFrame();
        QElapsedTimer still;
        still.start();
        ASSERT_TRUE(SpinUntil([&] {
            // Each new frame becomes the one to compare with and starts the clock again, so the
            // 300 ms count only while the picture stays the same.
            if (player->CurrentFrame() != settled) {
                settled = player->CurrentFrame();
                still.restart();
            }
            return still.elapsed() >= 300;
        }));
        // Shows the band (again: an idle video hides it after a while, which a loaded machine may
        // reach in the middle of this test) and waits for the subtitles to move above it. The band
        // is measured by the layout, and only then are they lifted: the player draws the picture
        // again with them moved once it has taken the new margin.
        const auto showTheBand = [&] {
            model->IsInfoVisible(true);
            window->RunLayoutNow();
            EXPECT_GT(viewer->BottomBand->ActualHeight(), 0.0);
            EXPECT_EQ(player->SubtitleBottomMargin(), viewer->BottomBand->ActualHeight());
            // `settled` stays the picture with the subtitles low. On the second call the wait
            // therefore ends at once if they are still lifted, and otherwise when they have moved
            // up again.
            return SpinUntil([&] { return player->CurrentFrame() != settled; }, 5000);
        };
        ASSERT_TRUE(showTheBand()) << "the subtitles never moved above the band";
        EXPECT_EQ(MenuTexts(OpenMenu(viewer->SubtitleButton)).mid(1),
                  (QStringList{QStringLiteral("No subtitles"), QStringLiteral("English (Main)"), QStringLiteral("German *"),
                               QStringLiteral("picked")}));
        shot(QStringLiteral("viewer_video_subtitles_menu"), theme);
        viewer->SubtitleButton->Flyout()->Hide();
        OpenMenu(viewer->AudioButton);
        shot(QStringLiteral("viewer_video_audio_menu"), theme);
        viewer->AudioButton->Flyout()->Hide();

        // The subtitles stand above the controls laid over the picture: what turning them off
        // changes lies above the bottom band.
        ASSERT_TRUE(showTheBand()) << "the subtitles never moved above the band";
        const QImage withSubtitles = player->CurrentFrame();
        // If the band had hidden itself in the meantime, the captured frame could have its
        // subtitles low again, and the comparison below would measure the wrong picture.
        ASSERT_TRUE(model->IsInfoVisible());
        ASSERT_FALSE(withSubtitles.isNull());
        Choose(OpenMenu(viewer->SubtitleButton), QStringLiteral("No subtitles"));
        ASSERT_TRUE(SpinUntil([&] { return player->CurrentFrame() != withSubtitles; }, 5000));
        const QImage without = player->CurrentFrame();
        // The frames are compared pixel by pixel at the same places, which only makes sense when
        // they are of one size.
        ASSERT_EQ(without.size(), withSubtitles.size());
        // Rows are walked from the top, so the last row with a difference is what remains; the
        // break leaves only the current row. Every second column is enough to find text. If
        // nothing differs, -1 remains and fails the first of the checks below.
        int lowest = -1;
        for (int y = 0; y < without.height(); ++y)
            for (int x = 0; x < without.width(); x += 2)
                if (without.pixel(x, y) != withSubtitles.pixel(x, y)) {
                    lowest = y;
                    break;
                }
        // The row where the band begins, counted from the top of the frame. For a frame 640 high
        // and a band of 100 that is row 540, and the lowest changed row would have to lie between
        // 320 and 540.
        const double bandTop = without.height() - viewer->BottomBand->ActualHeight();
        EXPECT_GT(lowest, without.height() / 2) << "the subtitles were drawn low in the picture";
        EXPECT_LT(lowest, bandTop) << "the subtitles hide behind the controls";
        frame->GoBack();

        // A song (one track) and a picture show neither button.
        auto song = Entry<ArchivedSong>(QStringLiteral("sine.wav"), ReadFile(MediaSamples::Tone()));
        ASSERT_TRUE(Open(song, {song}));
        // Waits until the song's one track is known. Before that, the buttons could be hidden
        // merely because no tracks had been read yet.
        ASSERT_TRUE(SpinUntil([&] { return Model()->AudioStreams().size() == 1; }, 15000));
        EXPECT_EQ(page->Viewer->SubtitleButton->Visibility(), Visibility::Collapsed);
        EXPECT_EQ(page->Viewer->AudioButton->Visibility(), Visibility::Collapsed);
        frame->GoBack();
        auto picture = Entry<ArchivedPicture>(QStringLiteral("p.png"), Picture(64, 48, Qt::white, Qt::green));
        ASSERT_TRUE(Open(picture, {picture}));
        EXPECT_EQ(page->Viewer->SubtitleButton->Visibility(), Visibility::Collapsed);
        EXPECT_EQ(page->Viewer->AudioButton->Visibility(), Visibility::Collapsed);
        frame->GoBack();
    }
    // The chooser is shared by the whole process, so it is taken out again and later tests do not
    // get this test's file.
    platform::storage::pickers::FileOpenPicker::SetChooser({});
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
}
