// The viewer's view model over scripted entries: selection and its wrap-around, what a change of
// item starts and forgets, resume positions, skips and seeking, repeat-all, volume and mute, and
// the slide show, hide-cursor and kept-on display on a fake clock (no real waits).
#include "viewer/ViewerControlViewModelBase.h"

#include "platform/appdata/ApplicationData.h"
#include "platform/system/DisplayRequest.h"
#include "platform/tests/support/PrivateSessionBus.h"
#include "platform/xaml/UiClock.h"
#include "platform/xaml/Window.h"
#include "tests/support/TestSupport.h"
#include "viewer/tests/support/FakeItems.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using platform::TimeSpan;
using platform::system::display::DisplayRequest;
using testsupport::SpinUntil;
using viewer::ViewerControlViewModel;
using viewer::ViewerItemList;
using viewer::ViewerItemListPtr;
using viewer::ViewerItemPtr;

namespace {

// Gives a test a model whose handlers do nothing but count calls and collect the streams to play,
// over settings in a temporary directory. Tests on the fake clock put a new model in place of this
// one; that one has no handlers, so the counters say nothing about it.
class ViewerViewModelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The kept-on display speaks to a screensaver of the test's own bus, never the desktop's.
        QString error;
        ASSERT_TRUE(testsupport::PrivateSessionBus::Start(&error)) << error.toStdString();
    }
    static void TearDownTestSuite() { testsupport::PrivateSessionBus::Stop(); }

    void SetUp() override
    {
        ASSERT_TRUE(_dir.isValid());
        platform::storage::ApplicationData::SetRootForTesting(_dir.path());
        // Made after the root is set, so that the settings the model works with lie in the
        // temporary directory.
        model = std::make_shared<ViewerControlViewModel>();
        // The handlers hold a plain pointer to the fixture, so the model must not outlive the
        // counters.
        model->StopFileHandler([this] { ++stops; });
        model->PlayFileHandler([this](const auto& args) {
            ++plays;
            played.push_back(args.Stream);
        });
        model->SeekPerformed([this] { ++seeks; });
        model->NavigateBackHandler([this] { ++backs; });
        model->ErrorHandler([this](std::exception_ptr) { ++errors; });
    }
    void TearDown() override
    {
        // Members are destroyed in reverse order, so left to itself the model would go after the
        // counters and the list its handlers write to. Dropping it here also ends it before the
        // settings root is reset.
        model.reset();
        // A window made by a test goes with it, not at the program's end after the application.
        platform::xaml::Window::ResetCurrent();
        platform::storage::ApplicationData::SetRootForTesting(QString());
    }

    // Wraps a new fake entry per name and appends it boxed to the list. Through the optional
    // vector the caller keeps hold of the same fakes, so a test can still change one, such as
    // giving it a stream error, after it has been wrapped.
    template <typename Wrapper, typename Entry>
    ViewerItemListPtr List(std::initializer_list<const char*> names, std::vector<std::shared_ptr<Entry>>* entries = nullptr)
    {
        auto list = std::make_shared<ViewerItemList>();
        for (const char* name : names) {
            auto entry = std::make_shared<Entry>(QString::fromLatin1(name));
            if (entries)
                entries->push_back(entry);
            list->Append(platform::Box(std::make_shared<Wrapper>(entry)));
        }
        return list;
    }
    ViewerItemListPtr Songs(std::initializer_list<const char*> names)
    {
        return List<viewer::AudioItem, viewertests::FakeSong>(names);
    }
    ViewerItemListPtr Videos(std::initializer_list<const char*> names)
    {
        return List<viewer::VideoItem, viewertests::FakeVideo>(names);
    }
    ViewerItemListPtr Pictures(std::initializer_list<const char*> names)
    {
        // Not built through List, because a fake picture takes its bytes as a second argument;
        // they are empty here.
        auto list = std::make_shared<ViewerItemList>();
        for (const char* name : names)
            list->Append(platform::Box(std::make_shared<viewer::ImageItem>(
                std::make_shared<viewertests::FakePicture>(QString::fromLatin1(name), QByteArray()))));
        return list;
    }
    QString SelectedName() const
    {
        const auto& item = model->SelectedItem();
        // An empty name stands both for no selection and for a selected item without an entry.
        return item && item->Item() ? item->Item()->Name() : QString();
    }
    // Lets the selection's own asynchronous steps finish.
    void Settle() { SpinUntil([] { return false; }, 20); }

    QTemporaryDir _dir;
    std::shared_ptr<ViewerControlViewModel> model;
    // GoogleTest makes a new fixture object for each test, so the counts start at zero every time.
    int stops = 0, plays = 0, seeks = 0, backs = 0, errors = 0;
    std::vector<platform::storage::IRandomAccessStreamPtr> played;
};

} // namespace

TEST_F(ViewerViewModelTest, SelectionWrapsAtBothEndsAndAOneItemListReplays)
{
    // The index counts from zero and the text from one, so index 2 of three items reads "3/3".
    model->LoadAudios(Songs({"a.mp3", "b.mp3", "c.mp3"}), 2);
    EXPECT_EQ(SelectedName(), QStringLiteral("c.mp3"));
    EXPECT_EQ(model->ItemsCount(), QStringLiteral("3/3"));
    model->SelectNextItem();
    EXPECT_EQ(SelectedName(), QStringLiteral("a.mp3"));
    EXPECT_EQ(model->ItemsCount(), QStringLiteral("1/3"));
    model->SelectPreviousItem();
    EXPECT_EQ(SelectedName(), QStringLiteral("c.mp3"));
    model->SelectItemByIndex(1);
    EXPECT_EQ(SelectedName(), QStringLiteral("b.mp3"));
    EXPECT_TRUE(model->SelectedItem()->IsCurrentItem());
    EXPECT_FALSE(model->ItemAt(2)->IsCurrentItem());
    // Indexes outside 0 to 2 are ignored, neither wrapped round nor clamped, so the selection
    // stays on the second item.
    model->SelectItemByIndex(7);
    model->SelectItemByIndex(-1);
    EXPECT_EQ(SelectedName(), QStringLiteral("b.mp3"));

    // A model of its own with its own counters, because the loading and moves above have already
    // raised those of the fixture.
    auto single = std::make_shared<ViewerControlViewModel>();
    int singleStops = 0, singlePlays = 0;
    single->StopFileHandler([&] { ++singleStops; });
    single->PlayFileHandler([&](const auto&) { ++singlePlays; });
    single->LoadAudios(Songs({"only.mp3"}), 0);
    // Opening the stream is asynchronous, so each step has to settle before the next one or the
    // plays could not be counted.
    Settle();
    EXPECT_EQ(singlePlays, 1);
    single->SelectNextItem();
    Settle();
    single->SelectPreviousItem();
    Settle();
    // Loading, moving on and moving back account for one stop and one play each, although both
    // moves land on the item already selected.
    EXPECT_EQ(singleStops, 3);
    EXPECT_EQ(singlePlays, 3) << "the same item replays";
}

TEST_F(ViewerViewModelTest, WithNothingSelectedPlayingSelectsTheFirstItem)
{
    // Valid indexes are 0 to 2. An index of 3 leaves the selection empty, yet the count below
    // still reads as if the first item were chosen.
    model->LoadAudios(Songs({"a.mp3", "b.mp3", "c.mp3"}), 3);
    EXPECT_FALSE(model->SelectedItem()) << "an index at the count selects nothing";
    EXPECT_EQ(model->ItemsCount(), QStringLiteral("1/3"));
    model->PlaySelectedFile();
    Settle();
    EXPECT_EQ(SelectedName(), QStringLiteral("a.mp3"));
    EXPECT_EQ(plays, 1);
    ASSERT_EQ(played.size(), 1u);
    // The play handler must be given a real stream, not a null one.
    EXPECT_TRUE(played[0]);
}

TEST_F(ViewerViewModelTest, NothingHappensBeforeALoaderRanOrWithoutItems)
{
    auto orphan = std::make_shared<viewer::AudioItem>(std::make_shared<viewertests::FakeSong>(QStringLiteral("x.mp3")));
    // Without a loaded list the setter drops the item: nothing is selected and no stop is raised.
    model->SelectedItem(orphan);
    EXPECT_FALSE(model->SelectedItem());
    EXPECT_EQ(stops, 0);
    EXPECT_EQ(model->ItemsCount(), QStringLiteral("1/1"));

    // No list at all (a document holds none): moving, the slide show's tick and the end of a
    // medium do nothing.
    model->LoadDoc(std::make_shared<viewer::DocItem>(std::make_shared<viewertests::FakeEntry>(QStringLiteral("a.txt"))));
    model->SelectNextItem();
    model->SelectPreviousItem();
    model->MediaEnded();
    EXPECT_EQ(SelectedName(), QStringLiteral("a.txt"));

    // An empty list under a running slide show.
    auto pictures = Pictures({"a.png"});
    model->LoadImages(pictures, 0);
    model->SlideShow();
    pictures->Clear();
    model->SelectNextItem();
    // The tick is raised by hand, since this test has no fake clock to advance. It arrives with
    // the show still running and the list already empty.
    model->SlideShowTimer()->Tick.Raise(nullptr, nullptr);
    EXPECT_EQ(model->GetItemsCount(), 0);
    // Ends the show, which also gives back the display it holds.
    model->StopSlideShow();
}

TEST_F(ViewerViewModelTest, AResumePositionSurvivesOnlyForTheItemTheViewerOpensWith)
{
    // Saving takes off 3 seconds, so the store now holds 90 s for b.mp4 and 30 s for a.mp4.
    model->Settings().SavePosition(93s, QStringLiteral("b.mp4"));
    model->Settings().SavePosition(33s, QStringLiteral("a.mp4"));
    model->LoadVideos(Videos({"a.mp4", "b.mp4", "c.mp4"}), 1);
    model->NaturalDuration(TimeSpan(10min));
    // The stored position is applied when the medium opens, so it is checked after this call.
    model->MediaOpened();
    EXPECT_EQ(model->Position(), TimeSpan(90s)) << "reopened where it was left, 3 seconds back";
    EXPECT_EQ(model->SeekerPosition(), TimeSpan(90s));

    // Moving on forgets the stored positions of both the old and the new item.
    model->SelectedItem(model->ItemAt(0));
    EXPECT_EQ(model->Position(), TimeSpan{0});
    EXPECT_EQ(model->Settings().LoadPosition(QStringLiteral("b.mp4")), TimeSpan{0});
    EXPECT_EQ(model->Settings().LoadPosition(QStringLiteral("a.mp4")), TimeSpan{0});
    // Opening the new medium finds nothing stored any more, so it starts at zero instead of the 30
    // s saved above.
    model->MediaOpened();
    EXPECT_EQ(model->Position(), TimeSpan{0});

    // Leaving stores the position of the medium on show.
    model->Position(TimeSpan(90s));
    model->Back();
    EXPECT_EQ(backs, 1);
    EXPECT_EQ(model->Settings().LoadPosition(QStringLiteral("a.mp4")), TimeSpan(87s));
    // 2 s less 3 s is held at zero, and that zero replaces the 87 s stored by Back.
    model->Position(TimeSpan(2s));
    model->SavePlayPosition();
    EXPECT_EQ(model->Settings().LoadPosition(QStringLiteral("a.mp4")), TimeSpan{0});

    // A stored zero does not move the position.
    model->Position(TimeSpan(5s));
    model->MediaOpened();
    EXPECT_EQ(model->Position(), TimeSpan(5s));
}

TEST_F(ViewerViewModelTest, PicturesStoreNoResumePosition)
{
    model->LoadImages(Pictures({"a.png"}), 0);
    // For a video 60 s would be stored as 57 s, so a zero below shows that the picture's position
    // was not kept.
    model->Position(TimeSpan(60s));
    model->SavePlayPosition();
    EXPECT_EQ(model->Settings().LoadPosition(QStringLiteral("a.png")), TimeSpan{0});
}

TEST_F(ViewerViewModelTest, SkipsAreClampedAtBothEnds)
{
    model->LoadVideos(Videos({"a.mp4"}), 0);
    // A skip moves 10 seconds and is held between zero and the duration: 4 s back gives 0 s, 30 s
    // forward gives 40 s, and 55 s forward would be 65 s but stops at 60 s. With a duration of
    // zero a forward skip stays at zero.
    struct Case {
        TimeSpan at;
        bool forward;
        TimeSpan duration;
        TimeSpan expected;
    } cases[] = {
        {TimeSpan(4s), false, TimeSpan(60s), TimeSpan{0}},
        {TimeSpan(9500ms), false, TimeSpan(60s), TimeSpan{0}},
        {TimeSpan(30s), false, TimeSpan(60s), TimeSpan(20s)},
        {TimeSpan(30s), true, TimeSpan(60s), TimeSpan(40s)},
        {TimeSpan(55s), true, TimeSpan(60s), TimeSpan(60s)},
        {TimeSpan{0}, true, TimeSpan{0}, TimeSpan{0}}, // nothing opened yet
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::chrono::duration_cast<std::chrono::milliseconds>(c.at).count());
        model->NaturalDuration(c.duration);
        model->Position(c.at);
        const int before = seeks;
        c.forward ? model->Forward() : model->Rewind();
        EXPECT_EQ(model->Position(), c.expected);
        EXPECT_EQ(model->SeekerPosition(), c.expected);
        // A skip seeks exactly once even where clamping leaves the position as it was, as in the
        // last row.
        EXPECT_EQ(seeks, before + 1);
    }
    // Skips start from the seeker, not from the playing position.
    model->NaturalDuration(TimeSpan(60s));
    model->Position(TimeSpan(10s));
    model->IsSeekerDragging(true);
    model->SeekerPosition(TimeSpan(40s));
    model->IsSeekerDragging(false);
    model->Rewind();
    // 40 s less 10 s. Counted from the 10 s at which the drag began, the result would have been
    // zero.
    EXPECT_EQ(model->Position(), TimeSpan(30s));
}

TEST_F(ViewerViewModelTest, WhileTheSeekerIsDraggedThePositionWaitsForTheDrop)
{
    model->LoadVideos(Videos({"a.mp4"}), 0);
    model->NaturalDuration(TimeSpan(60s));
    model->Position(TimeSpan(5s));
    model->IsSeekerDragging(true);
    model->SeekerPosition(TimeSpan(30s));
    EXPECT_EQ(model->Position(), TimeSpan(5s));
    EXPECT_EQ(seeks, 0);
    // Playback goes on under the drag without moving the seeker.
    model->Position(TimeSpan(6s));
    EXPECT_EQ(model->SeekerPosition(), TimeSpan(30s));
    model->IsSeekerDragging(false);
    // The drop takes the seeker's 30 s, not the 6 s that playback had reached meanwhile.
    EXPECT_EQ(model->Position(), TimeSpan(30s));
    EXPECT_EQ(seeks, 1);
    // A second drop without a drag seeks nothing.
    model->IsSeekerDragging(false);
    EXPECT_EQ(seeks, 1);

    // Outside a drag a seeker move seeks at once.
    model->SeekerPosition(TimeSpan(45s));
    EXPECT_EQ(model->Position(), TimeSpan(45s));
    EXPECT_EQ(seeks, 2);
    // While a seek is under way the position reads the seeker's.
    model->IsSeekInProgress = true;
    model->SeekerPosition(TimeSpan(50s));
    model->Position(TimeSpan(20s));
    // The 20 s just written is not what is read back: with the flag set the getter answers with
    // the seeker's 50 s.
    EXPECT_EQ(model->Position(), TimeSpan(50s));
}

TEST_F(ViewerViewModelTest, AtTheEndRepeatAllGoesRoundAndWithoutItStopsOnTheLast)
{
    model->LoadAudios(Songs({"a.mp3", "b.mp3"}), 1);
    // Stored by hand so that there is something to forget when the medium ends.
    model->Settings().SavePosition(TimeSpan(50s), QStringLiteral("b.mp3"));
    model->IsRepeatAllChecked(false);
    model->MediaEnded();
    EXPECT_EQ(SelectedName(), QStringLiteral("b.mp3"));
    EXPECT_EQ(model->Settings().LoadPosition(QStringLiteral("b.mp3")), TimeSpan{0}) << "a finished medium is forgotten";

    // Back to the first of two, so that the end of the medium now comes with another item still to
    // follow.
    model->SelectItemByIndex(0);
    model->MediaEnded();
    EXPECT_EQ(SelectedName(), QStringLiteral("b.mp3")) << "not the last: the next plays";

    model->IsRepeatAllChecked(true);
    model->MediaEnded();
    EXPECT_EQ(SelectedName(), QStringLiteral("a.mp3"));
    // A new model reads the choice from the settings, so the switch must have been stored and not
    // just kept in the first model.
    EXPECT_TRUE(ViewerControlViewModel().IsRepeatAllChecked());
}

TEST_F(ViewerViewModelTest, VolumeAndMuteLastFromOneViewerToTheNext)
{
    QStringList notified;
    model->PropertyChanged([&](auto*, const auto& e) { notified << e.PropertyName(); });
    model->OnLoaded();
    EXPECT_DOUBLE_EQ(model->Volume(), 1.0);
    EXPECT_FALSE(model->IsMuted());
    model->Volume(0.3);
    model->IsMuted(true);
    // The setter writes the store at once; nothing has been unloaded or destroyed yet.
    EXPECT_TRUE(model->Settings().IsMuted());

    auto next = std::make_shared<ViewerControlViewModel>();
    next->OnLoaded();
    EXPECT_DOUBLE_EQ(next->Volume(), 0.3);
    EXPECT_TRUE(next->IsMuted());

    // Unmuting announces the unchanged volume again and writes it.
    next->Settings().Volume(0.9);
    QStringList nextNotified;
    next->PropertyChanged([&](auto*, const auto& e) { nextNotified << e.PropertyName(); });
    next->IsMuted(false);
    EXPECT_TRUE(nextNotified.contains(QStringLiteral("Volume")));
    EXPECT_TRUE(nextNotified.contains(QStringLiteral("IsVolumeVisible")));
    // The store was set to 0.9 behind the model's back. Finding 0.3 there shows that unmuting
    // wrote the model's own volume over it.
    EXPECT_DOUBLE_EQ(next->Settings().Volume(), 0.3);
    EXPECT_FALSE(next->Settings().IsMuted());
}

TEST_F(ViewerViewModelTest, TheSlideShowStepsEveryThreeSecondsAndHoldsTheDisplay)
{
    // The fake clock is put in place before the model is made, so the model's timers run on it.
    // The scope object keeps it installed until the test ends.
    auto clock = std::make_shared<platform::xaml::FakeUiClock>();
    platform::xaml::ScopedUiClock scoped(clock);
    model = std::make_shared<ViewerControlViewModel>();
    model->LoadImages(Pictures({"a.png", "b.png", "c.png"}), 0);
    EXPECT_TRUE(model->CanSlideShow());
    model->SlideShowCommand()->Execute({});
    EXPECT_TRUE(model->IsSlideShow());
    EXPECT_FALSE(model->CanSlideShow());
    // Deleting and opening elsewhere are withdrawn while the show runs; deleting is offered again
    // once it has stopped.
    EXPECT_FALSE(model->CanDelete());
    EXPECT_FALSE(model->CanOpenWith());
    EXPECT_TRUE(model->HoldsDisplay());
    EXPECT_TRUE(DisplayRequest::IsHeld());

    // One millisecond short of the interval nothing may move. The next millisecond completes 3000
    // ms and brings the second picture.
    clock->Advance(2999ms);
    EXPECT_EQ(SelectedName(), QStringLiteral("a.png"));
    clock->Advance(1ms);
    EXPECT_EQ(SelectedName(), QStringLiteral("b.png"));
    clock->Advance(3s);
    EXPECT_EQ(SelectedName(), QStringLiteral("c.png"));
    clock->Advance(3s);
    EXPECT_EQ(SelectedName(), QStringLiteral("a.png")) << "round and round until stopped";

    model->StopSlideShowCommand()->Execute({});
    EXPECT_FALSE(model->HoldsDisplay());
    EXPECT_FALSE(DisplayRequest::IsHeld());
    clock->Advance(10s);
    EXPECT_EQ(SelectedName(), QStringLiteral("a.png"));
    EXPECT_TRUE(model->CanDelete());
}

TEST_F(ViewerViewModelTest, LeavingTheViewerEndsASlideShowAndGivesTheDisplayBack)
{
    auto clock = std::make_shared<platform::xaml::FakeUiClock>();
    platform::xaml::ScopedUiClock scoped(clock);
    model = std::make_shared<ViewerControlViewModel>();
    model->LoadImages(Pictures({"a.png", "b.png"}), 0);
    model->SlideShow();
    // Leaving takes two calls, first the navigation and then the unloading. Afterwards the show is
    // over, the display is free and nothing is selected.
    model->OnNavigatedFrom();
    model->OnUnloaded();
    EXPECT_FALSE(model->IsSlideShow());
    EXPECT_FALSE(DisplayRequest::IsHeld());
    clock->Advance(10s);
    EXPECT_FALSE(model->SelectedItem());

    // A playing video holds the display; unloading gives it back too.
    auto videos = std::make_shared<ViewerControlViewModel>();
    videos->LoadVideos(Videos({"a.mp4"}), 0);
    videos->IsPausedOrStopped(false);
    EXPECT_TRUE(DisplayRequest::IsHeld());
    // Reporting the same state twice must not take the display a second time, or the single
    // release that follows would leave it held.
    videos->IsPausedOrStopped(false);
    EXPECT_EQ(DisplayRequest::HoldCount(), 1) << "one request, not two";
    videos->IsPausedOrStopped(true);
    EXPECT_FALSE(DisplayRequest::IsHeld());
    // Playing again takes the display back, so that the unloading has a hold to release.
    videos->IsPausedOrStopped(false);
    videos->OnUnloaded();
    EXPECT_FALSE(DisplayRequest::IsHeld());

    // Audio never holds it.
    auto songs = std::make_shared<ViewerControlViewModel>();
    songs->LoadAudios(Songs({"a.mp3"}), 0);
    songs->IsPausedOrStopped(false);
    EXPECT_FALSE(DisplayRequest::IsHeld());
}

TEST_F(ViewerViewModelTest, TheInterfaceHidesFourSecondsAfterTheLastMoveInAVideo)
{
    auto clock = std::make_shared<platform::xaml::FakeUiClock>();
    platform::xaml::ScopedUiClock scoped(clock);
    auto* core = platform::xaml::Window::Current()->CoreWindow();
    model = std::make_shared<ViewerControlViewModel>();
    model->LoadVideos(Videos({"a.mp4"}), 0);
    Settle();
    EXPECT_TRUE(model->IsInfoVisible());
    // 3 s pass before the move and 3.999 s after it, 6.999 s in all. The interface is still there,
    // so the move must have started the 4 seconds afresh.
    clock->Advance(3s);
    model->PointerMoved(); // the countdown begins again
    clock->Advance(3999ms);
    EXPECT_TRUE(model->IsInfoVisible());
    ASSERT_TRUE(core->PointerCursor());
    clock->Advance(1ms);
    EXPECT_FALSE(model->IsInfoVisible());
    EXPECT_FALSE(core->PointerCursor()) << "the pointer is hidden";

    model->PointerMoved();
    ASSERT_TRUE(core->PointerCursor());
    EXPECT_EQ(core->PointerCursor()->Type(), platform::ui::core::CoreCursorType::Arrow);
    // A tap brings the information back.
    model->Tapped();
    EXPECT_TRUE(model->IsInfoVisible());

    // With a menu open nothing hides, however long it stays.
    model->UIRequested(true);
    clock->Advance(30s);
    EXPECT_TRUE(model->IsInfoVisible());
    // Closing the menu starts a new countdown, so the interface goes 4 seconds later and not at
    // once, despite the 30 s already passed.
    model->UIRequested(false);
    clock->Advance(4s);
    EXPECT_FALSE(model->IsInfoVisible());
}

TEST_F(ViewerViewModelTest, PicturesKeepTheInterfaceUnlessASlideShowRuns)
{
    auto clock = std::make_shared<platform::xaml::FakeUiClock>();
    platform::xaml::ScopedUiClock scoped(clock);
    model = std::make_shared<ViewerControlViewModel>();
    model->LoadImages(Pictures({"a.png", "b.png"}), 0);
    Settle();
    // Well past the 4 seconds after which a video's interface hides.
    clock->Advance(10s);
    EXPECT_TRUE(model->IsInfoVisible());
    model->SlideShow();
    model->PointerMoved();
    clock->Advance(4s);
    EXPECT_FALSE(model->IsInfoVisible());
    model->StopSlideShow();

    // A tap while the playlist is open only closes the playlist.
    model->IsInfoVisible(true);
    model->TogglePlaylistCommand()->Execute({});
    EXPECT_TRUE(model->IsPlaylistVisible());
    model->Tapped();
    EXPECT_FALSE(model->IsPlaylistVisible());
    EXPECT_TRUE(model->IsInfoVisible());
    // With the playlist already closed, the same tap now hides the information.
    model->Tapped();
    EXPECT_FALSE(model->IsInfoVisible());
}

TEST_F(ViewerViewModelTest, RotationIsOfferedOnlyForTurnablePicturesOutsideASlideShow)
{
    // The mixed case in the names shows that the extension is compared without regard to case: GIF
    // and the raw formats are refused, png and jpg are allowed.
    struct Case {
        const char* name;
        bool canRotate;
    } cases[] = {{"a.png", true}, {"b.jpg", true}, {"c.GIF", false}, {"d.Nef", false}, {"e.cr2", false}, {"f.ARW", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = std::make_shared<ViewerControlViewModel>();
        m->LoadImages(Pictures({c.name}), 0);
        EXPECT_EQ(m->CanRotate(), c.canRotate);
        m->SlideShow();
        EXPECT_FALSE(m->CanRotate());
        m->StopSlideShow();
        // Set after the show has ended, so that this field alone is what refuses the rotation.
        m->RotateVisible = false;
        EXPECT_FALSE(m->CanRotate());
    }
    auto songs = std::make_shared<ViewerControlViewModel>();
    songs->LoadAudios(Songs({"a.mp3"}), 0);
    EXPECT_FALSE(songs->CanRotate());
    EXPECT_FALSE(songs->CanSlideShow());
}

TEST_F(ViewerViewModelTest, DeletingTheLastItemGoesBack)
{
    model->LoadImages(Pictures({"a.png", "b.png"}), 0);
    model->DeleteCurrentItem();
    EXPECT_EQ(model->GetItemsCount(), 1);
    EXPECT_EQ(backs, 0);
    // Selects the remaining item explicitly, so the second deletion has a target whatever the
    // first one left selected.
    model->SelectedItem(model->ItemAt(0));
    model->DeleteCurrentItem();
    EXPECT_EQ(model->GetItemsCount(), 0);
    EXPECT_EQ(backs, 1);
}

TEST_F(ViewerViewModelTest, AMediumThatCannotBeReadIsReportedAndNothingPlays)
{
    std::vector<std::shared_ptr<viewertests::FakeSong>> entries;
    auto list = List<viewer::AudioItem, viewertests::FakeSong>({"a.mp3"}, &entries);
    // Set before loading, because loading selects the item and so starts to open its stream.
    entries[0]->streamError = platform::hresult::FileNotFound;
    model->LoadAudios(list, 0);
    // Waits for the error itself and not for a fixed time, so the test goes on as soon as the
    // asynchronous failure arrives.
    ASSERT_TRUE(SpinUntil([&] { return errors == 1; }));
    EXPECT_EQ(plays, 0);
    // The item stays selected although its stream could not be opened.
    EXPECT_EQ(SelectedName(), QStringLiteral("a.mp3"));
}
