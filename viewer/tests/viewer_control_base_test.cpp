// The viewer control's wiring: a real libmpv player (headless) playing ffmpeg-written tones
// through the view model, the desktop's media buttons on a private bus, and a recording
// controller where the case needs a player that cannot run here (a medium without a length).
#include "viewer/ViewerControlBase.h"

#include "platform/appdata/ApplicationData.h"
#include "platform/appmodel/Suspension.h"
#include "platform/foundation/Error.h"
#include "platform/tests/support/MediaSamples.h"
#include "platform/tests/support/PrivateSessionBus.h"
#include "tests/support/TestSupport.h"
#include "viewer/MediaPlayerController.h"
#include "viewer/tests/support/FakeItems.h"
#include "viewer/tests/support/HeadlessPlayerTest.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using platform::media::SystemMediaTransportControls;
using platform::media::SystemMediaTransportControlsButton;
using platform::xaml::controls::MediaElement;
using platform::xaml::media::MediaElementState;
using testsupport::MediaSamples;
using testsupport::SpinUntil;
using viewer::ViewerControlViewModel;
using viewer::ViewerItemList;

namespace {

// Records what the control asks of the player.
class RecordingController : public viewer::IMediaPlayerController {
public:
    // The calls are kept in order, so a test can compare whole sequences. They do not touch the
    // state field, which stays as the test set it.
    void Stop() override { calls << QStringLiteral("Stop"); }
    void Pause() override { calls << QStringLiteral("Pause"); }
    void Play() override { calls << QStringLiteral("Play"); }
    void RemoveAllEffects() override { calls << QStringLiteral("RemoveAllEffects"); }
    void AddVideoEffect(const QString& id, bool, const QVariant&) override { calls << QStringLiteral("AddVideoEffect ") + id; }
    void SetSource(const platform::storage::IRandomAccessStreamPtr& s, const QString&) override
    {
        // Only the presence of a stream is recorded, not its content or type.
        calls << (s ? QStringLiteral("SetSource stream") : QStringLiteral("SetSource none"));
    }
    // An empty address still leaves an entry, "SetSource " with its trailing space, which sets it
    // apart from the stream overload's "SetSource none".
    void SetSource(const QUrl& uri) override { calls << QStringLiteral("SetSource ") + uri.toString(); }
    MediaElementState GetCurrentState() override { return state; }
    QString GetAudioStreamLanguage(int32_t) override { return {}; }
    int32_t GetAudioStreamCount() override { return 0; }
    // The category is kept in its own field and not in the call list, so exact comparisons of the
    // calls are not disturbed by it.
    void SetAudioCategory(platform::xaml::media::AudioCategory c) override { category = c; }
    platform::TimeSpan GetNaturalDurationTimeSpan() override
    {
        // Stands for a player that has opened a medium but knows no length for it; the control has
        // to cope with the exception.
        throw platform::PlatformError(platform::hresult::E_IllegalMethodCall, QStringLiteral("no definite duration"));
    }
    void OnLoaded() override { calls << QStringLiteral("OnLoaded"); }
    void OnUnloaded() override { calls << QStringLiteral("OnUnloaded"); }
    void SetPlaybackStatus(platform::media::MediaPlaybackStatus) override {}
    QCoro::Task<void> UpdateFromFile(platform::media::MediaPlaybackType, platform::storage::StorageFilePtr) override { co_return; }
    // The handler is dropped, so a press on the desktop's controls cannot arrive through this
    // controller. A test that needs one calls the control's button method directly.
    void SetSystemMediaControlsButtonHandler(viewer::SystemMediaButtonHandler) override {}
    bool IsBackgroundCapableMedia() override
    {
        return category == platform::xaml::media::AudioCategory::BackgroundCapableMedia;
    }

    QStringList calls;
    MediaElementState state = MediaElementState::Closed;
    platform::xaml::media::AudioCategory category = platform::xaml::media::AudioCategory::Other;
};

// A control of the simplest shape: its parts made in code.
class TestControl : public viewer::ViewerControlBase {
public:
    // The player may be null: the tests with a recording controller pass none, and the control
    // then works through the controller alone.
    TestControl(std::shared_ptr<ViewerControlViewModel> model, std::shared_ptr<viewer::IMediaPlayerController> controller,
                platform::xaml::controls::MediaElementPtr player)
        : model(std::move(model)), controller(std::move(controller)), player(std::move(player))
    {
        // All three views start in the grid, so a test can tell that loading has taken out the two
        // it does not need. The grid and the views have initialisers of their own and exist before
        // this body runs.
        grid->Children().Append(audioView);
        grid->Children().Append(videoView);
        grid->Children().Append(imageView);
    }
    std::shared_ptr<viewer::ViewerControlViewModelBase> ViewModel() override { return model; }
    std::shared_ptr<viewer::IMediaPlayerController> MediaPlayerController() override { return controller; }
    platform::xaml::controls::MediaElementPtr MediaPlayerElement() override { return player; }
    std::shared_ptr<platform::xaml::controls::Panel> GridContentElement() override { return grid; }
    platform::xaml::UIElementPtr AudioViewElement() override { return audioView; }
    platform::xaml::UIElementPtr VideoViewElement() override { return videoView; }
    platform::xaml::UIElementPtr ImageViewElement() override { return imageView; }

    std::shared_ptr<ViewerControlViewModel> model;
    std::shared_ptr<viewer::IMediaPlayerController> controller;
    platform::xaml::controls::MediaElementPtr player;
    std::shared_ptr<platform::xaml::controls::Grid> grid = std::make_shared<platform::xaml::controls::Grid>();
    platform::xaml::UIElementPtr audioView = std::make_shared<platform::xaml::controls::Grid>();
    platform::xaml::UIElementPtr videoView = std::make_shared<platform::xaml::controls::Grid>();
    platform::xaml::UIElementPtr imageView = std::make_shared<platform::xaml::controls::Grid>();
};

class ViewerControlBaseTest : public viewertests::HeadlessPlayerTest {
protected:
    void TearDown() override
    {
        // The control goes first, while the media controls and the temporary settings folder are
        // still set up; the base class resets both.
        control.reset();
        HeadlessPlayerTest::TearDown();
    }
    // Songs whose content is the one-second tone.
    std::shared_ptr<ViewerItemList> Tones(std::initializer_list<const char*> names)
    {
        // MediaSamples::Make must have succeeded before this is called. When the file cannot be
        // opened, the failure is recorded but the list is still built, with empty content.
        QFile f(MediaSamples::Tone());
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        auto list = std::make_shared<ViewerItemList>();
        for (const char* name : names) {
            auto entry = std::make_shared<viewertests::FakeSong>(QString::fromLatin1(name));
            entry->content = bytes;
            list->Append(platform::Box(std::make_shared<viewer::AudioItem>(entry)));
        }
        return list;
    }
    QString SelectedName() const
    {
        // Gives an empty string both for no selection and for a selection without an entry, so it
        // can be polled while the selection changes.
        const auto& item = control->model->SelectedItem();
        return item && item->Item() ? item->Item()->Name() : QString();
    }
    void MakeRealControl()
    {
        auto player = std::make_shared<MediaElement>();
        // Counts at the player itself and not in the control, so a medium opened twice shows as
        // two however the control handles its events.
        player->MediaOpened([this](const platform::InspectablePtr&, const platform::xaml::RoutedEventArgs&) { ++opened; });
        control = std::make_shared<TestControl>(std::make_shared<ViewerControlViewModel>(),
                                                std::make_shared<viewer::MediaPlayerController>(player), player);
        // The counters belong to the fixture, so they can still be read after the control has been
        // reset.
        control->ErrorHandler = [this](const platform::InspectablePtr&, std::exception_ptr) { ++errors; };
    }

    std::shared_ptr<TestControl> control;
    int opened = 0, errors = 0;
};

} // namespace

TEST_F(ViewerControlBaseTest, SongsPlayThroughTheViewModelOneOpeningPerSelectionAndGoOnAtTheEnd)
{
    // Without ffmpeg there are no tones to play, so the test is skipped before Make could turn
    // that into a failure.
    if (!MediaSamples::HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    QString why;
    ASSERT_TRUE(MediaSamples::Make(&why)) << why.toStdString();
    MakeRealControl();
    control->ViewerControl_OnLoaded();
    control->SubscribeEvents(); // a second subscription would open every medium twice
    // Must be off for the last part of the test: with repeat-all the end of two.wav would lead
    // back to one.wav.
    control->model->IsRepeatAllChecked(false);
    control->LoadAudios(Tones({"one.wav", "two.wav"}), 0, false);
    EXPECT_TRUE(control->model->IsBackgroundCapableMedia());
    EXPECT_EQ(control->grid->Children().Size(), 1u) << "only the audio view stays";
    EXPECT_EQ(control->grid->Children().IndexOf(control->audioView), 0);

    // Opening is asynchronous, so the length can be checked only after the event has arrived while
    // the loop spins.
    ASSERT_TRUE(SpinUntil([&] { return opened == 1; }));
    // The tolerance accepts 0.94 to 1.06 seconds, since the length an encoded tone reports need
    // not be exactly one second.
    EXPECT_NEAR(std::chrono::duration<double>(control->model->NaturalDuration()).count(), 1.0, 0.06);
    ASSERT_TRUE(SpinUntil([&] { return !control->model->IsPausedOrStopped(); }));
    EXPECT_EQ(SystemMediaTransportControls::GetForCurrentView()->PlaybackStatus(),
              platform::media::MediaPlaybackStatus::Playing);
    // The position follows the player while it plays.
    ASSERT_TRUE(SpinUntil([&] { return control->model->Position() > platform::TimeSpan(200ms); }));

    // At the end the next song plays: opened once more, not twice.
    ASSERT_TRUE(SpinUntil([&] { return SelectedName() == QStringLiteral("two.wav"); }, 10000));
    ASSERT_TRUE(SpinUntil([&] { return opened == 2; }));
    // The condition is never true, so this runs for the full time on purpose and its result is
    // ignored. A duplicate opening gets the chance to arrive before the count is checked again.
    SpinUntil([] { return false; }, 300);
    EXPECT_EQ(opened, 2);

    // The desktop's pause button, marshalled to the dispatcher.
    SystemMediaTransportControls::GetForCurrentView()->PressButton(SystemMediaTransportControlsButton::Pause);
    ASSERT_TRUE(SpinUntil([&] { return control->model->IsPausedOrStopped(); }));
    // The model's flag covers both paused and stopped; the player's own state shows that the
    // button really paused it.
    EXPECT_EQ(control->player->CurrentState(), MediaElementState::Paused);
    SystemMediaTransportControls::GetForCurrentView()->PressButton(SystemMediaTransportControlsButton::Previous);
    ASSERT_TRUE(SpinUntil([&] { return SelectedName() == QStringLiteral("one.wav"); }));

    // The last song ends without repeat-all: the selection stays on it.
    ASSERT_TRUE(SpinUntil([&] { return opened == 3; }));
    // Waiting for the third opening first keeps the counts apart: a selection made earlier could
    // replace one.wav before it had opened.
    control->model->SelectItemByIndex(1);
    ASSERT_TRUE(SpinUntil([&] { return opened == 4; }));
    // The end of the last song shows as Paused on the player. The longer limit leaves room for the
    // tone to play through.
    ASSERT_TRUE(SpinUntil([&] { return control->player->CurrentState() == MediaElementState::Paused; }, 10000));
    // Gives a late move to another song time to happen, so the unchanged name below means
    // something.
    SpinUntil([] { return false; }, 300);
    EXPECT_EQ(SelectedName(), QStringLiteral("two.wav"));
    EXPECT_EQ(errors, 0);

    // Unloading also clears the selection, which the next check relies on: a Next press that still
    // got through could show up as a new selection.
    control->ViewerControl_OnUnloaded();
    EXPECT_FALSE(control->model->SelectedItem());
    // Unloaded: the desktop's buttons reach nothing any more.
    SystemMediaTransportControls::GetForCurrentView()->PressButton(SystemMediaTransportControlsButton::Next);
    // Presses are marshalled to the dispatcher, so the loop has to run before their absence can be
    // claimed.
    SpinUntil([] { return false; }, 100);
    EXPECT_FALSE(control->model->SelectedItem());
}

TEST_F(ViewerControlBaseTest, AMediumWithoutADefiniteLengthShowsZeroAndIsReported)
{
    auto recording = std::make_shared<RecordingController>();
    control = std::make_shared<TestControl>(std::make_shared<ViewerControlViewModel>(), recording, nullptr);
    control->ErrorHandler = [this](const platform::InspectablePtr&, std::exception_ptr) { ++errors; };
    // A length other than zero is set first, so the zero below proves that the control overwrote
    // it and is not just the initial value.
    control->model->NaturalDuration(platform::TimeSpan(5s));
    // Called directly in place of a player's event. The recording controller throws when asked for
    // the length, and the control must turn that into one report and a zero length instead of
    // letting it escape.
    control->MediaPlayer_MediaOpened();
    EXPECT_EQ(control->model->NaturalDuration(), platform::TimeSpan{0});
    EXPECT_EQ(errors, 1);
}

TEST_F(ViewerControlBaseTest, ARequestWithNeitherStreamNorLinkReleasesThePlayerAndStillPlays)
{
    auto recording = std::make_shared<RecordingController>();
    control = std::make_shared<TestControl>(std::make_shared<ViewerControlViewModel>(), recording, nullptr);
    // Empty arguments carry neither stream nor link. The whole list is compared, so the order
    // counts: the source is emptied first, the effects are cleared and the subtitle effect added,
    // and Play comes last.
    testsupport::Await(control->ViewModel_PlayFileHandler({}));
    EXPECT_EQ(recording->calls, (QStringList{QStringLiteral("SetSource "), QStringLiteral("RemoveAllEffects"),
                                         QStringLiteral("AddVideoEffect Tessaro.SubtitlesEffect"), QStringLiteral("Play")}));

    // Without this the four calls of the first request would shift the index used below.
    recording->calls.clear();
    viewer::ViewerControlViewModelBase::PlayFileEventArgs link;
    link.SourceLink = QStringLiteral("https://example.invalid/file.mp4");
    testsupport::Await(control->ViewModel_PlayFileHandler(link));
    // Index 3 is the fourth call, the place where Play stood in the request without a link: the
    // source is set after three other calls.
    EXPECT_EQ(recording->calls.at(3), QStringLiteral("SetSource https://example.invalid/file.mp4"))
        << "a link that holds \"file.\" further on is played as it is";
}

TEST_F(ViewerControlBaseTest, VideosPlayInTheForegroundAndStopRequestsReachThePlayerThroughTheDispatcher)
{
    auto recording = std::make_shared<RecordingController>();
    control = std::make_shared<TestControl>(std::make_shared<ViewerControlViewModel>(), recording, nullptr);
    control->ViewerControl_OnLoaded();
    // The list is empty, so nothing is there to play, yet the category and the view must still be
    // set for video.
    control->LoadVideos(std::make_shared<ViewerItemList>(), 0);
    EXPECT_EQ(recording->category, platform::xaml::media::AudioCategory::ForegroundOnlyMedia);
    EXPECT_EQ(control->grid->Children().IndexOf(control->videoView), 0);
    EXPECT_EQ(control->grid->Children().Size(), 1u);

    // Drops what loading recorded, so that a Stop found below can come only from the request.
    recording->calls.clear();
    control->StopMedia();
    // This must be checked before the loop spins: the request has been made but the dispatcher has
    // had no turn, so a Stop already here would have run directly.
    EXPECT_TRUE(recording->calls.isEmpty()) << "queued, not run on the caller's stack";
    ASSERT_TRUE(SpinUntil([&] { return recording->calls.contains(QStringLiteral("Stop")); }));

    // A press of the desktop's stop button, never enabled, stops the player all the same.
    recording->calls.clear();
    // The press goes straight to the control's handler, as the recording controller passes none
    // on. Like StopMedia it is awaited, since the player is reached only when the loop runs.
    control->SystemMediaControls_ButtonPressed(
        nullptr, platform::media::SystemMediaTransportControlsButtonPressedEventArgs(SystemMediaTransportControlsButton::Stop));
    ASSERT_TRUE(SpinUntil([&] { return recording->calls.contains(QStringLiteral("Stop")); }));

    // Work queued for a control that has gone does nothing.
    recording->calls.clear();
    // The order matters: Play is queued, then the control is destroyed before the loop gets a
    // turn, so the queued work meets a control that no longer exists.
    control->PlayMedia();
    control.reset();
    // Lets the queued work run. The test holds its own pointer to the recorder, so the calls can
    // still be read after the control is gone.
    SpinUntil([] { return false; }, 50);
    EXPECT_TRUE(recording->calls.isEmpty());
}
