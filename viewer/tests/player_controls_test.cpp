// The player's controls: the command panel's three groups, the seek bar's drag reports and its
// downloaded range, the volume flyout, and the player controls bound to a real view model inside
// a viewer control (seeking while dragging and after, skips, play and pause, volume and mute,
// what each kind of content shows), with screenshots over a paused video and a song.
#include "viewer/PlayerControls.h"

#include "platform/appdata/ApplicationData.h"
#include "platform/tests/support/MediaSamples.h"
#include "platform/xaml/Application.h"
#include "platform/xaml/controls/MediaElement.h"
#include "tests/support/UiTestSupport.h"
#include "ui_kit/DynamicCommandBar.h"
#include "viewer/MediaPlayerController.h"
#include "viewer/ViewerControlBase.h"
#include "viewer/tests/support/FakeItems.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace platform::xaml;
using namespace platform::xaml::controls;
using platform::TimeSpan;
using testsupport::SpinUntil;
using viewer::PlayerControls;
using viewer::PlayerSeeker;
using viewer::ViewerCommandsPanel;
using viewer::VolumePopup;
using Group = ViewerCommandsPanel::SubpanelType;

namespace {

// x and y count from the element's own top-left corner and are moved into window coordinates here,
// so a test can aim at a part without knowing where layout put it. The element must have been laid
// out first, or its origin means nothing.
input::PointerRoutedEventArgs PointerAt(const UIElementPtr& element, double x, double y, bool pressed)
{
    input::PointerRoutedEventArgs e;
    const Point origin = element->PositionInWindow();
    e.WindowPosition = {origin.X + x, origin.Y + y};
    e.Properties.IsLeftButtonPressed = pressed;
    return e;
}

// `element` receives the event while `at` is the origin of the coordinates. The two differ in a
// thumb drag: the thumb gets the moves, but they are measured against the bar, which stands still
// while the thumb slides.
void Pointer(RoutedEvent<input::PointerRoutedEventArgs> UIElement::*member, const UIElementPtr& element, const UIElementPtr& at,
             double x, double y, bool pressed)
{
    auto e = PointerAt(at, x, y, pressed);
    element->RaisePointer(member, e);
}

// The key goes straight to the element's handler, so the test doesn't have to give it the focus
// first.
void KeyOn(const UIElementPtr& element, platform::system::VirtualKey key)
{
    input::KeyRoutedEventArgs e;
    e.Key(key);
    element->RaiseKeyDown(e);
}

// Fractions are kept, which the half-second tolerances in the seek tests depend on.
double Seconds(TimeSpan t)
{
    return std::chrono::duration<double>(t).count();
}

// The folder is found from the executable and not from the working directory, so the pictures land
// in one place however the tests are started. mkpath also makes missing parents and succeeds when
// the folder is there.
QString ShotPath(const QString& name)
{
    const QString folder = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../screenshots/viewer"));
    QDir().mkpath(folder);
    return QDir(folder).absoluteFilePath(name);
}

// A block of a chosen width, as a command stands in the panel.
UIElementPtr Block(double width)
{
    auto b = std::make_shared<Border>();
    b->Width(width);
    b->Height(40);
    return b;
}

// Blocks of the given widths in the panel, in the groups given (the rest without a group of
// their own, which counts as Right).
std::vector<UIElementPtr> Fill(ViewerCommandsPanel& panel, std::initializer_list<double> widths, std::initializer_list<Group> groups)
{
    // Returned in the order of the widths, so that index i in a test's expected values is the i-th
    // block.
    std::vector<UIElementPtr> children;
    auto group = groups.begin();
    for (double w : widths) {
        children.push_back(Block(w));
        if (group != groups.end())
            ViewerCommandsPanel::SetSubpanel(children.back(), *group++);
        panel.Children().Append(children.back());
    }
    return children;
}

// A viewer control of the simplest shape around the player controls: a real player in the video
// view, a title in the audio view, the controls along the bottom.
class HostControl : public viewer::ViewerControlBase {
public:
    // The member initialisers have already made the model, the grids and the controls when this
    // body runs; only the player and its controller are made here, the player first because the
    // controller is built on it.
    HostControl()
    {
        player = std::make_shared<MediaElement>();
        controller = std::make_shared<viewer::MediaPlayerController>(player);
        videoView->Children().Append(player);
        title->FontSize(28);
        title->HorizontalAlignment(platform::xaml::HorizontalAlignment::Center);
        title->VerticalAlignment(platform::xaml::VerticalAlignment::Center);
        audioView->Children().Append(title);
        grid->Children().Append(audioView);
        // The grid has no rows or columns, so the three views lie over each other in its single
        // cell.
        grid->Children().Append(videoView);
        grid->Children().Append(imageView);
        root->Children().Append(grid);
        controls->VerticalAlignment(platform::xaml::VerticalAlignment::Bottom);
        // Added after the grid, so that the controls lie over the content and not under it.
        root->Children().Append(controls);
        Content(root);
        // Boxed as a pointer to the base class, the same type that ViewModel() returns, and not as
        // the derived type of the member.
        DataContext(platform::Box(std::static_pointer_cast<viewer::ViewerControlViewModelBase>(model)));
    }
    std::shared_ptr<viewer::ViewerControlViewModelBase> ViewModel() override { return model; }
    std::shared_ptr<viewer::IMediaPlayerController> MediaPlayerController() override { return controller; }
    MediaElementPtr MediaPlayerElement() override { return player; }
    std::shared_ptr<Panel> GridContentElement() override { return grid; }
    UIElementPtr AudioViewElement() override { return audioView; }
    UIElementPtr VideoViewElement() override { return videoView; }
    UIElementPtr ImageViewElement() override { return imageView; }

    // One model serves the controls through the data context and the test through this member, so
    // a test can act on either side and look at the other.
    std::shared_ptr<viewer::ViewerControlViewModel> model = std::make_shared<viewer::ViewerControlViewModel>();
    MediaElementPtr player;
    std::shared_ptr<viewer::MediaPlayerController> controller;
    std::shared_ptr<Grid> root = std::make_shared<Grid>();
    std::shared_ptr<Grid> grid = std::make_shared<Grid>();
    std::shared_ptr<Grid> audioView = std::make_shared<Grid>();
    std::shared_ptr<Grid> videoView = std::make_shared<Grid>();
    std::shared_ptr<Grid> imageView = std::make_shared<Grid>();
    std::shared_ptr<TextBlock> title = std::make_shared<TextBlock>();
    std::shared_ptr<PlayerControls> controls = std::make_shared<PlayerControls>();
};

// Gives each test its own application data folder and, through MakeHost, a host control in the
// window. Tests of a single part put that part in the window themselves and leave `host` null.
class PlayerControlsTest : public testsupport::WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // QTemporaryDir has an empty path when it couldn't make its folder, so this is checked
        // before the path becomes the data root.
        ASSERT_TRUE(_dir.isValid());
        platform::storage::ApplicationData::SetRootForTesting(_dir.path());
        // Chosen before a test makes its first MediaElement, which MakeHost does in the host's
        // constructor.
        MediaElement::SetAudioOutput(QStringLiteral("null"));
    }
    void TearDown() override
    {
        // Tests without MakeHost have no host. Otherwise the window lets go of the control before
        // the fixture drops its own pointer, so the control isn't still the window's content when
        // it goes.
        if (host) {
            window->Content(nullptr);
            host.reset();
        }
        // The application object outlives the fixture, and the screenshot test ends on the dark
        // theme; without this the next test would start dark.
        Application::Current()->RequestedTheme(ApplicationTheme::Light);
        platform::storage::ApplicationData::SetRootForTesting(QString());
        // The base goes last, since the lines above still use the window.
        WindowTest::TearDown();
    }

    // The controls are connected before the host enters the window, and layout runs at once so
    // that positions and sizes can be read on return. ViewerControl_OnLoaded is not called here;
    // only the screenshot test calls it, for real playback.
    void MakeHost()
    {
        host = std::make_shared<HostControl>();
        host->controls->Connect(host);
        window->Content(host);
        window->RunLayoutNow();
    }

    // A list of `kind` items (AudioItem or VideoItem) over `bytes`.
    template <typename Wrapper, typename Entry>
    static viewer::ViewerItemListPtr List(std::initializer_list<const char*> names, const QByteArray& bytes = QByteArray("x"))
    {
        // Each name becomes an entry inside its wrapper, boxed for the list. All entries share the
        // same bytes; the one-byte default is enough for items whose content is not played.
        auto list = std::make_shared<viewer::ViewerItemList>();
        for (const char* name : names) {
            auto entry = std::make_shared<Entry>(QString::fromLatin1(name));
            entry->content = bytes;
            list->Append(platform::Box(std::make_shared<Wrapper>(entry)));
        }
        return list;
    }

    // A seek bar 320 wide (a track of 300 after its thumb) over 300 seconds, alone in the window.
    std::shared_ptr<PlayerSeeker> PlacedSeeker()
    {
        auto seeker = std::make_shared<PlayerSeeker>();
        seeker->Width(320);
        seeker->HorizontalAlignment(HorizontalAlignment::Left);
        seeker->VerticalAlignment(VerticalAlignment::Top);
        // The maximum equals the track's length in pixels (320 less the 20-pixel thumb), so one
        // unit of value is one pixel and the expected widths can be worked out directly.
        seeker->Maximum(300);
        window->Content(seeker);
        window->RunLayoutNow();
        return seeker;
    }

    // Songs the player is never asked to open (the host is not loaded).
    void LoadSilentSongs()
    {
        host->model->LoadAudios(List<viewer::AudioItem, viewertests::FakeSong>({"a.flac", "b.flac"}), 0);
        // No player opens these songs, so nothing would report a length or a state; both are set
        // by hand. The 60 seconds are what the seek and skip tests calculate with.
        host->model->NaturalDuration(TimeSpan(60s));
        host->model->IsPausedOrStopped(true);
        window->RunLayoutNow();
    }

    QTemporaryDir _dir;
    std::shared_ptr<HostControl> host;
};

} // namespace

// --- command panel -------------------------------------------------------------------------------

TEST_F(PlayerControlsTest, CommandPanelKeepsTheCentreGroupAndNarrowsTheOthers)
{
    // At 600 the centre pair is 68 + 68 = 136 wide and starts at (600 - 136) / 2 + 24 = 256, the
    // 24 being the panel's default offset. The left pair ends at 200, leaving 56; the right block
    // starts at 532, 140 after the centre's end at 392. The smaller spare, 56, goes to the bar. At
    // 300 the centre starts at 106, so the second left block keeps 6, the right one 58, and
    // nothing is spare.
    struct Case {
        double width;
        double x[5];
        double w[5];
        double contentMinWidth;
    } cases[] = {
        {600, {0, 100, 256, 324, 532}, {100, 100, 68, 68, 68}, 56}, // left spare 56 (right spare would be 140)
        {300, {0, 100, 106, 174, 242}, {100, 6, 68, 68, 58}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        auto bar = std::make_shared<ui_kit::DynamicCommandBar>();
        auto panel = std::make_shared<ViewerCommandsPanel>();
        // The panel reports its spare room to the bar it stands in, so it has to be the bar's
        // content before it is measured.
        bar->Content(platform::Box(panel));
        // The last one has no group of its own: it counts as Right.
        const auto children = Fill(*panel, {100, 100, 68, 68, 68}, {Group::Left, Group::Left, Group::Center, Group::Center});
        window->Content(bar);
        window->RunLayoutNow();
        // The layout above has already measured the panel at the window's width. Writing -1 makes
        // sure that the value checked below comes from the Measure call with the case's width.
        bar->ContentMinWidth(-1);

        panel->Measure({c.width, 48});
        EXPECT_DOUBLE_EQ(bar->ContentMinWidth(), c.contentMinWidth);
        EXPECT_DOUBLE_EQ(panel->DesiredSize().Width, c.width); // the whole bar
        // Arrange follows Measure at the same width, as in a layout pass, because the slots are
        // shared out from the measured widths.
        panel->Arrange({0, 0, c.width, 48});
        for (size_t i = 0; i < children.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_DOUBLE_EQ(children[i]->LayoutSlot().X, c.x[i]);
            EXPECT_DOUBLE_EQ(children[i]->LayoutSlot().Width, c.w[i]);
            // The slot has the full height of the panel, although the blocks themselves are 40
            // high.
            EXPECT_DOUBLE_EQ(children[i]->LayoutSlot().Height, 48);
        }
    }
}

TEST_F(PlayerControlsTest, CommandPanelNeverGivesNegativeWidths)
{
    // The centre group is wider than the panel and its offset: it starts left of 0, and the
    // outer groups find no room at all.
    auto panel = std::make_shared<ViewerCommandsPanel>();
    // The centre pair, 136 wide, would start at (50 - 136) / 2 + 24 = -19 and end at 117. That
    // leaves -19 for the left block and 50 - 117 = -67 for the right one; both must come out as 0.
    // The fourth block has no group and so is the right one.
    const auto children = Fill(*panel, {100, 68, 68, 68}, {Group::Left, Group::Center, Group::Center});
    window->Content(panel);
    window->RunLayoutNow();
    panel->Measure({50, 48});
    panel->Arrange({0, 0, 50, 48});
    EXPECT_DOUBLE_EQ(children[0]->LayoutSlot().Width, 0);
    EXPECT_DOUBLE_EQ(children[3]->LayoutSlot().Width, 0);
}

TEST_F(PlayerControlsTest, CommandPanelOutsideABarLaysOutAndSetsNothing)
{
    // With no DynamicCommandBar around the panel there is nobody to take the spare width, and
    // measuring has to work without one.
    auto panel = std::make_shared<ViewerCommandsPanel>();
    EXPECT_DOUBLE_EQ(panel->HorizontalOffset(), ViewerCommandsPanel::SHIFT);
    // The pointer is copied out of the temporary vector, so it stays valid after this line.
    const auto centre = Fill(*panel, {100}, {Group::Center})[0];
    window->Content(panel);
    window->RunLayoutNow();
    // Without the offset the block is exactly centred: (400 - 100) / 2 = 150.
    panel->HorizontalOffset(0);
    panel->Measure({400, 48});
    panel->Arrange({0, 0, 400, 48});
    EXPECT_DOUBLE_EQ(centre->LayoutSlot().X, 150);
}

// --- seek bar ------------------------------------------------------------------------------------

TEST_F(PlayerControlsTest, SeekBarReportsEachDragOnceWhateverEndsIt)
{
    auto seeker = PlacedSeeker();
    // Both reports go into one list, so the comparisons below check their order and also that
    // neither comes twice.
    QStringList events;
    seeker->DragStarted([&] { events << QStringLiteral("started"); });
    seeker->DragEnded([&] { events << QStringLiteral("ended"); });

    // A press on the track, a move, the release.
    Pointer(&UIElement::PointerPressed, seeker, seeker, 200, 16, true);
    // The press alone starts the drag; no move is needed.
    EXPECT_TRUE(seeker->IsDragging());
    Pointer(&UIElement::PointerMoved, seeker, seeker, 220, 16, true);
    Pointer(&UIElement::PointerReleased, seeker, seeker, 220, 16, false);
    EXPECT_FALSE(seeker->IsDragging());
    EXPECT_EQ(events, (QStringList{"started", "ended"}));

    // A thumb drag whose release also loses the pointer capture.
    events.clear();
    // The thumb must stand at its new place before it is pressed, since the press is aimed from
    // its laid-out position.
    window->RunLayoutNow();
    auto thumb = seeker->HorizontalThumb();
    ASSERT_TRUE(thumb);
    Pointer(&UIElement::PointerPressed, thumb, thumb, 5, 5, true);
    Pointer(&UIElement::PointerMoved, thumb, seeker, 100, 16, true);
    Pointer(&UIElement::PointerReleased, thumb, seeker, 100, 16, false);
    // The release has already ended the drag when the capture loss arrives. Only a change of the
    // dragging flag may report, or the list would hold a second "ended".
    auto lost = PointerAt(seeker, 100, 16, false);
    seeker->RaisePointer(&UIElement::PointerCaptureLost, lost);
    EXPECT_EQ(events, (QStringList{"started", "ended"}));
    // Setting the flag to what it is raises nothing.
    seeker->IsDragging(false);
    EXPECT_EQ(events.size(), 2);
}

TEST_F(PlayerControlsTest, SeekBarDrawsTheDownloadedRangeAfterThePlayedPart)
{
    // A track of 300 after the 20-pixel thumb; the value is in pixels of the track.
    auto seeker = PlacedSeeker();
    // The two rectangles come from the bar's template; without them the widths below could not be
    // read.
    ASSERT_TRUE(seeker->DownloadProgressRect() && seeker->DownloadProgressOffsetRect());
    ASSERT_DOUBLE_EQ(seeker->HorizontalThumb()->ActualWidth(), 20);
    seeker->DownloadProgressOffset(0.2);
    seeker->DownloadProgress(0.6);
    // On the 300-pixel track the offset 0.2 is at 60 and the progress 0.6 at 180. The range starts
    // at 60 or at the end of the played part, whichever is further, and the spacer is that start
    // plus 20, as much as the thumb is wide. Value 20: played 30, range 180 - 60 = 120, spacer 80.
    // Value 90: played 100, range 80, spacer 120. Value 190: played 200 is past 180, so both are
    // 0.
    struct Case {
        double value; // the played part is the value plus half the thumb
        double range, spacer;
    } cases[] = {{20, 120, 80}, {90, 80, 120}, {190, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        seeker->Value(c.value);
        window->RunLayoutNow();
        EXPECT_DOUBLE_EQ(seeker->HorizontalDecreaseRect()->ActualWidth(), c.value + 10);
        EXPECT_DOUBLE_EQ(seeker->DownloadProgressRect()->Width(), c.range);
        EXPECT_DOUBLE_EQ(seeker->DownloadProgressOffsetRect()->Width(), c.spacer);
    }
    // An offset past the progress leaves both as they were.
    seeker->Value(20);
    window->RunLayoutNow();
    // The last case left both widths at 0. Going back to value 20 first gives them 120 and 80, so
    // that "left as they were" can be told from "cleared".
    seeker->DownloadProgressOffset(0.7);
    window->RunLayoutNow();
    EXPECT_DOUBLE_EQ(seeker->DownloadProgressRect()->Width(), 120);
    EXPECT_DOUBLE_EQ(seeker->DownloadProgressOffsetRect()->Width(), 80);
}

// --- volume flyout -------------------------------------------------------------------------------

TEST_F(PlayerControlsTest, VolumeFlyoutReportsTheUsersMovesOnlyOnceLoaded)
{
    auto popup = std::make_shared<VolumePopup>();
    int changes = 0, mutes = 0;
    double last = -1;
    // The event carries the slider's scale of 0 to 100, while Volume() of the popup is a fraction:
    // 80 here is 0.8 there.
    popup->VolumeChanged([&](const primitives::RangeBaseValueChangedEventArgs& e) {
        ++changes;
        last = e.NewValue();
    });
    popup->Mute([&] { ++mutes; });
    // The first value, before the popup is loaded, is not reported.
    popup->Volume(0.35);
    EXPECT_DOUBLE_EQ(popup->VolumeSlider()->Value(), 35);
    // A move before loading still changes the volume; only the report to the listener is held
    // back.
    popup->VolumeSlider()->Value(50);
    EXPECT_EQ(changes, 0);
    EXPECT_DOUBLE_EQ(popup->Volume(), 0.5);

    popup->Height(48);
    popup->Width(240);
    window->Content(popup);
    window->RunLayoutNow();
    ASSERT_TRUE(popup->IsShown());
    popup->VolumeSlider()->Value(80);
    EXPECT_EQ(changes, 1);
    EXPECT_DOUBLE_EQ(last, 80);
    EXPECT_DOUBLE_EQ(popup->Volume(), 0.8);
    // The mute area fills the popup's height of 48, so the click at (20, 20) below falls inside
    // it.
    EXPECT_DOUBLE_EQ(popup->MuteButtonGrid()->ActualHeight(), 48);
    testsupport::ClickAt(popup->MuteButtonGrid(), QPointF(20, 20));
    EXPECT_EQ(mutes, 1);
}

// --- the controls bound to the view model ----------------------------------------------------

TEST_F(PlayerControlsTest, SeekBarSeeksWhenADragEndsAndAtOnceOtherwise)
{
    MakeHost();
    LoadSilentSongs();
    auto& model = *host->model;
    auto seeker = host->controls->SliderControl;
    int seeks = 0;
    // Counts the seeks the model asks for, which is how the test tells a user's move of the bar
    // from one that merely follows playback.
    model.SeekPerformed([&] { ++seeks; });
    // The bar's scale is in seconds, so its maximum is the song's length.
    EXPECT_DOUBLE_EQ(seeker->Maximum(), 60);
    EXPECT_EQ(host->controls->DurationText->Text(), QStringLiteral("1:00"));

    // Playback moves the bar without seeking.
    model.Position(TimeSpan(12s));
    EXPECT_DOUBLE_EQ(seeker->Value(), 12);
    EXPECT_EQ(host->controls->PositionText->Text(), QStringLiteral("0:12"));
    EXPECT_EQ(seeks, 0);

    // A thumb drag: the position stays while dragging and takes the bar's value at the end.
    window->RunLayoutNow();
    auto thumb = seeker->HorizontalThumb();
    Pointer(&UIElement::PointerPressed, thumb, thumb, 5, 5, true);
    EXPECT_TRUE(model.IsSeekerDragging());
    // The way the thumb can travel: the bar's width less the thumb's 20 pixels.
    const double trackLength = seeker->ActualWidth() - 20;
    // Where the pointer holds the thumb, in the bar's coordinates. Moving from here by half the
    // track moves the value by half of 60 seconds, from 12 to 42.
    const double x0 = thumb->ActualOffset().X + 5;
    Pointer(&UIElement::PointerMoved, thumb, seeker, x0 + trackLength / 2, 16, true);
    EXPECT_NEAR(Seconds(model.SeekerPosition()), 42, 0.5);
    // Playback may not pull the thumb out of the user's hand: during the drag the new position
    // must not reach the bar.
    model.Position(TimeSpan(13s)); // the player goes on meanwhile
    EXPECT_NEAR(Seconds(model.SeekerPosition()), 42, 0.5);
    EXPECT_EQ(seeks, 0);
    Pointer(&UIElement::PointerReleased, thumb, seeker, x0 + trackLength / 2, 16, false);
    EXPECT_FALSE(model.IsSeekerDragging());
    // The moves in between asked for no seek; the release asks for exactly one, to the last place
    // of the thumb.
    EXPECT_EQ(seeks, 1);
    EXPECT_NEAR(Seconds(model.Position()), 42, 0.5);

    // A key on the bar seeks at once.
    seeks = 0;
    model.Position(TimeSpan(30s));
    KeyOn(seeker, platform::system::VirtualKey::Right);
    // How many seeks a key press makes is left open; that there is one without a drag is what
    // counts.
    EXPECT_GE(seeks, 1);
    EXPECT_GT(Seconds(model.Position()), 30);
    EXPECT_FALSE(model.IsSeekerDragging());

    // A medium whose length is not known yet keeps the bar at 0 without seeking back.
    seeks = 0;
    // A length of zero makes the maximum 0 and so forces the bar's value to 0. That change must
    // not be taken for a user's seek, or the medium would jump from 5 seconds back to the start.
    model.NaturalDuration(TimeSpan::zero());
    model.Position(TimeSpan(5s));
    EXPECT_DOUBLE_EQ(seeker->Value(), 0);
    EXPECT_EQ(Seconds(model.Position()), 5);
    EXPECT_EQ(seeks, 0);
}

TEST_F(PlayerControlsTest, TransportButtonsFollowAndDriveTheViewModel)
{
    MakeHost();
    LoadSilentSongs();
    auto& model = *host->model;
    auto& c = *host->controls;
    int plays = 0, pauses = 0;
    // Counters stand where a player would act. Since no player answers, the test also sets
    // IsPausedOrStopped itself to make the buttons change places.
    model.PlayMediaHandler([&] { ++plays; });
    model.PauseMediaHandler([&] { ++pauses; });

    EXPECT_EQ(c.PlayButton->Visibility(), Visibility::Visible);
    EXPECT_EQ(c.PauseButton->Visibility(), Visibility::Collapsed);
    c.PlayButton->PerformClick();
    EXPECT_EQ(plays, 1);
    model.IsPausedOrStopped(false);
    EXPECT_EQ(c.PlayButton->Visibility(), Visibility::Collapsed);
    EXPECT_EQ(c.PauseButton->Visibility(), Visibility::Visible);
    c.PauseButton->PerformClick();
    EXPECT_EQ(pauses, 1);

    // Ten-second skips from the bar's position, held at both ends.
    struct Skip {
        int from;
        bool forward;
        double to;
    } skips[] = {{4, false, 0}, {25, false, 15}, {25, true, 35}, {55, true, 60}};
    // From 4 back would be -6, held at 0; from 55 forward would be 65, held at the length of 60.
    // The two cases from 25 move the full ten seconds. Each case sets its own position, so none
    // depends on the one before.
    for (const Skip& s : skips) {
        SCOPED_TRACE(s.from);
        model.Position(TimeSpan(std::chrono::seconds(s.from)));
        (s.forward ? c.ForwardButton : c.RewindButton)->PerformClick();
        EXPECT_DOUBLE_EQ(Seconds(model.Position()), s.to);
        EXPECT_DOUBLE_EQ(c.SliderControl->Value(), s.to);
    }

    // Songs show no picture commands; pictures show no player.
    EXPECT_EQ(c.SlideShowButton->Visibility(), Visibility::Collapsed);
    EXPECT_EQ(c.PlayerSeekerBorder->Visibility(), Visibility::Visible);
    EXPECT_EQ(c.RepeatAllButton->Visibility(), Visibility::Visible);
    c.RepeatAllButton->PerformClick();
    // Both ends of the binding are compared, so a button that changes without the model would fail
    // here.
    EXPECT_EQ(c.RepeatAllButton->IsChecked().toBool(), model.IsRepeatAllChecked());
    EXPECT_FALSE(model.IsRepeatAllChecked()) << "repeat-all is on by default; the click turns it off";

}

TEST_F(PlayerControlsTest, PicturesShowTheSlideShowAndNoPlayer)
{
    MakeHost();
    auto& model = *host->model;
    auto& c = *host->controls;
    auto pictures = std::make_shared<viewer::ViewerItemList>();
    // FakePicture takes its bytes in the constructor, unlike the entries made by List. They can be
    // empty because only the commands are checked, not the picture.
    for (const char* name : {"p.png", "q.png"})
        pictures->Append(platform::Box(
            std::make_shared<viewer::ImageItem>(std::make_shared<viewertests::FakePicture>(QString::fromLatin1(name), QByteArray()))));
    model.LoadImages(pictures, 0);
    EXPECT_EQ(c.PlayerSeekerBorder->Visibility(), Visibility::Collapsed);
    EXPECT_EQ(c.PlayButton->Visibility(), Visibility::Collapsed);
    EXPECT_EQ(c.RewindButton->Visibility(), Visibility::Collapsed);
    EXPECT_EQ(c.VolumeButton->Visibility(), Visibility::Collapsed);
    EXPECT_EQ(c.ImagePrintButton->Visibility(), Visibility::Visible);
    EXPECT_EQ(c.SlideShowButton->Visibility(), Visibility::Visible);
    c.SlideShowButton->PerformClick();
    EXPECT_TRUE(model.IsSlideShow());
    // The start and stop buttons take turns in the same way as play and pause, and printing is
    // withdrawn while the show runs.
    EXPECT_EQ(c.SlideShowButton->Visibility(), Visibility::Collapsed);
    EXPECT_EQ(c.StopSlideShowButton->Visibility(), Visibility::Visible);
    EXPECT_EQ(c.ImagePrintButton->Visibility(), Visibility::Collapsed);
    c.StopSlideShowButton->PerformClick();
    EXPECT_FALSE(model.IsSlideShow());
    // Stopping the show must also give up the hold on the display that a running show may have.
    EXPECT_FALSE(model.HoldsDisplay());
}

TEST_F(PlayerControlsTest, VolumeAndMuteGoThroughTheFlyoutToTheViewModel)
{
    MakeHost();
    LoadSilentSongs();
    auto& model = *host->model;
    auto& c = *host->controls;
    // Set on the model, the level has to reach the popup as a fraction and its slider as a
    // percentage.
    model.Volume(0.6);
    EXPECT_DOUBLE_EQ(c.VolumePopupControl->Volume(), 0.6);
    EXPECT_DOUBLE_EQ(c.VolumePopupControl->VolumeSlider()->Value(), 60);
    EXPECT_EQ(c.VolumeButton->Visibility(), Visibility::Visible);
    EXPECT_EQ(c.MuteButton->Visibility(), Visibility::Collapsed);

    // The volume button opens the flyout; the mute button in it mutes.
    testsupport::Click(c.VolumeButton);
    // The flyout opens through the event loop. Waiting matters twice: the click needs a laid-out
    // popup, and the popup reports slider moves only once it is loaded.
    ASSERT_TRUE(SpinUntil([&] { return c.VolumePopupControl->IsShown(); }, 3000));
    window->RunLayoutNow();
    testsupport::ClickAt(c.VolumePopupControl->MuteButtonGrid(), QPointF(20, 20));
    EXPECT_TRUE(model.IsMuted());
    EXPECT_TRUE(model.Settings().IsMuted());
    EXPECT_TRUE(c.VolumePopupControl->IsMuted());
    EXPECT_EQ(c.VolumeButton->Visibility(), Visibility::Collapsed);
    EXPECT_EQ(c.MuteButton->Visibility(), Visibility::Visible);
    EXPECT_DOUBLE_EQ(model.Volume(), 0.6) << "muting keeps the level";

    // Moving the slider after the volume button was used unmutes and sets the level.
    c.VolumePopupControl->VolumeSlider()->Value(25);
    // Moving the slider while muted does two things: it lifts the mute and replaces the kept 0.6
    // by 25 / 100. The settings have to follow the level too.
    EXPECT_FALSE(model.IsMuted());
    EXPECT_DOUBLE_EQ(model.Volume(), 0.25);
    EXPECT_DOUBLE_EQ(model.Settings().Volume(), 0.25);
    // The flyout is closed while the host still exists, before TearDown releases it.
    c.VolumeFlyout->Hide();
}

TEST_F(PlayerControlsTest, Screenshots)
{
    if (!testsupport::MediaSamples::HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    // A ten-second picture with sound, so the player can stand paused in the middle of it.
    const QString video = _dir.filePath(QStringLiteral("pattern.mkv"));
    QProcess ffmpeg;
    // The two lavfi inputs, a test pattern at ten frames a second and a 440 Hz tone, become the
    // picture and the sound of one file. -nostdin keeps ffmpeg from waiting on the terminal.
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x180:rate=10:duration=10", "-f",
                  "lavfi", "-i", "sine=frequency=440:duration=10", "-c:v", "mpeg4", "-c:a", "flac", video});
    // The exit code means something only after the process has finished, hence the order of the
    // two conditions.
    ASSERT_TRUE(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0) << ffmpeg.readAllStandardError().toStdString();
    QFile file(video);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();

    window->Resize(800, 480);
    MakeHost();
    // Here the host is really loaded, so that the player opens the video and reports its own
    // length and state.
    host->ViewerControl_OnLoaded();
    auto& model = *host->model;
    host->LoadVideos(List<viewer::VideoItem, viewertests::FakeVideo>({"pattern.mkv", "next.mkv"}, bytes), 0);
    // Above 9 and not exactly 10, since the length comes from the file and may be off by a little.
    ASSERT_TRUE(SpinUntil([&] { return Seconds(model.NaturalDuration()) > 9; }, 20000));
    // Pausing waits until playback has really begun; otherwise the wait for the paused state could
    // be met by the state before the start.
    ASSERT_TRUE(SpinUntil([&] { return !model.IsPausedOrStopped(); }, 10000));
    model.Pause();
    ASSERT_TRUE(SpinUntil([&] { return model.IsPausedOrStopped(); }, 10000));
    model.SeekerPosition(TimeSpan(4s));
    // The condition is never met, so this simply runs the event loop for 800 ms while the player
    // seeks and shows the new frame.
    SpinUntil([] { return false; }, 800);
    EXPECT_NEAR(Seconds(model.Position()), 4, 0.5);
    model.Volume(0.7);
    for (const auto theme : {ApplicationTheme::Light, ApplicationTheme::Dark}) {
        Application::Current()->RequestedTheme(theme);
        window->RunLayoutNow();
        const bool dark = theme == ApplicationTheme::Dark;
        ASSERT_TRUE(window->Screenshot(ShotPath(dark ? QStringLiteral("player_controls_video_dark.png")
                                                     : QStringLiteral("player_controls_video_light.png"))));
    }
    // The counterpart of ViewerControl_OnLoaded above, called before this host is dropped and a
    // second one made.
    host->ViewerControl_OnUnloaded();

    // A song, paused after a few seconds, with the volume flyout open.
    Application::Current()->RequestedTheme(ApplicationTheme::Light);
    host = nullptr;
    window->Content(nullptr);
    MakeHost();
    host->title->Text(QStringLiteral("Sine Song"));
    host->model->LoadAudios(List<viewer::AudioItem, viewertests::FakeSong>({"song.flac", "other.flac"}), 0);
    // This host is not loaded, so length, position and state are given by hand, as in
    // LoadSilentSongs.
    host->model->NaturalDuration(TimeSpan(185s));
    host->model->Position(TimeSpan(62s));
    host->model->IsPausedOrStopped(true);
    // Muted, the controls show the mute button in place of the volume button, and it opens the
    // same flyout.
    host->model->IsMuted(true);
    window->RunLayoutNow();
    testsupport::Click(host->controls->MuteButton);
    ASSERT_TRUE(SpinUntil([&] { return host->controls->VolumePopupControl->IsShown(); }, 3000));
    for (const auto theme : {ApplicationTheme::Light, ApplicationTheme::Dark}) {
        Application::Current()->RequestedTheme(theme);
        window->RunLayoutNow();
        const bool dark = theme == ApplicationTheme::Dark;
        ASSERT_TRUE(window->Screenshot(ShotPath(dark ? QStringLiteral("player_controls_song_dark.png")
                                                     : QStringLiteral("player_controls_song_light.png"))));
    }
    host->controls->VolumeFlyout->Hide();
}
