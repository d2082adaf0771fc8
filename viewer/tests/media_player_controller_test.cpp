// The viewer's player controller over a real libmpv (headless: no sound device) and the desktop's
// media controls on a private session bus, on media written by ffmpeg.
#include "viewer/MediaPlayerController.h"

#include "platform/foundation/Error.h"
#include "platform/storage/StorageFile.h"
#include "platform/tests/support/MediaSamples.h"
#include "platform/tests/support/PrivateSessionBus.h"
#include "tests/support/TestSupport.h"

#include <chrono>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using platform::media::MediaPlaybackStatus;
using platform::media::MediaPlaybackType;
using platform::media::SystemMediaTransportControls;
using platform::media::SystemMediaTransportControlsButton;
using platform::media::SystemMediaTransportControlsButtonPressedEventArgs;
using platform::media::SystemMediaTransportControlsPtr;
using platform::InspectablePtr;
using platform::xaml::RoutedEventArgs;
using platform::xaml::controls::MediaElement;
using platform::xaml::media::AudioCategory;
using platform::xaml::media::MediaElementState;
using testsupport::Await;
using testsupport::MediaSamples;
using testsupport::SpinUntil;
using viewer::MediaPlayerController;

namespace {

// Each test gets a fresh MediaElement with its own controller, while the private session bus and
// the audio output are set up once for the suite. The transport controls are reached through
// GetForCurrentView() rather than held by the fixture, so they are reset around each test to keep
// buttons, status and metadata from carrying over.
class MediaPlayerControllerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        QString error;
        ASSERT_TRUE(testsupport::PrivateSessionBus::Start(&error)) << error.toStdString();
        // Done before SetUp creates the first player, so playback needs no sound device.
        MediaElement::SetAudioOutput(QStringLiteral("null"));
    }
    static void TearDownTestSuite()
    {
        // The controls hold a name on the bus once loaded, so they are reset while the bus is
        // still running.
        SystemMediaTransportControls::ResetForTesting();
        testsupport::PrivateSessionBus::Stop();
    }
    void SetUp() override
    {
        SystemMediaTransportControls::ResetForTesting();
        player = std::make_shared<MediaElement>();
        // Opening ends some time after SetSource returns, so tests wait on this counter. The
        // handler is attached before a test can set a source, so no opening is missed.
        player->MediaOpened([this](const InspectablePtr&, const RoutedEventArgs&) { ++opened; });
        controller = std::make_unique<MediaPlayerController>(player);
    }
    void TearDown() override
    {
        // The controller goes first, while the player and the controls it may still be subscribed
        // to exist.
        controller.reset();
        player.reset();
        SystemMediaTransportControls::ResetForTesting();
    }
    void NeedMedia()
    {
        if (!MediaSamples::HaveFfmpeg())
            GTEST_SKIP() << "ffmpeg is not installed";
        QString why;
        ASSERT_TRUE(MediaSamples::Make(&why)) << why.toStdString();
    }
    // Records the buttons the controller hands on.
    void Listen()
    {
        controller->SetSystemMediaControlsButtonHandler(
            [this](const SystemMediaTransportControlsPtr&, const SystemMediaTransportControlsButtonPressedEventArgs& e) {
                pressed.push_back(e.Button());
            });
    }

    std::shared_ptr<MediaElement> player;
    std::unique_ptr<MediaPlayerController> controller;
    std::vector<SystemMediaTransportControlsButton> pressed;
    // Not reset within a test: waiting for `opened == 1` works for the first medium only, and a
    // second one would have to wait for 2.
    int opened = 0;
};

} // namespace

TEST_F(MediaPlayerControllerTest, LoadingEnablesTheTransportButtonsTheViewerAnswers)
{
    controller->OnLoaded();
    auto controls = SystemMediaTransportControls::GetForCurrentView();
    EXPECT_TRUE(controls->IsFastForwardEnabled());
    EXPECT_TRUE(controls->IsNextEnabled());
    EXPECT_TRUE(controls->IsPauseEnabled());
    EXPECT_TRUE(controls->IsPlayEnabled());
    EXPECT_TRUE(controls->IsPreviousEnabled());
    EXPECT_TRUE(controls->IsRewindEnabled());
    // Buttons the viewer has no answer for must stay disabled, so the desktop does not offer them.
    EXPECT_FALSE(controls->IsStopEnabled());
    EXPECT_FALSE(controls->IsRecordEnabled());
    EXPECT_FALSE(controls->IsChannelUpEnabled());
    EXPECT_FALSE(controls->IsChannelDownEnabled());
    EXPECT_TRUE(controls->IsEnabled());
    EXPECT_FALSE(controls->BusName().isEmpty());
}

TEST_F(MediaPlayerControllerTest, ButtonPressesReachTheViewerOnlyWhileLoadedAndOnlyOnce)
{
    Listen();
    controller->OnLoaded();
    auto controls = SystemMediaTransportControls::GetForCurrentView();
    EXPECT_TRUE(controls->PressButton(SystemMediaTransportControlsButton::Next));
    EXPECT_TRUE(controls->PressButton(SystemMediaTransportControlsButton::Rewind));
    // Comparing the whole list checks order and count together: a doubled subscription would give
    // Next, Next, Rewind, Rewind.
    EXPECT_EQ(pressed, (std::vector{SystemMediaTransportControlsButton::Next, SystemMediaTransportControlsButton::Rewind}));

    // Loaded again without an unload in between: still one subscription.
    controller->OnLoaded();
    // Emptied so that the next press stands alone; a second subscription from the repeated
    // OnLoaded would show as two Play entries.
    pressed.clear();
    controls->PressButton(SystemMediaTransportControlsButton::Play);
    EXPECT_EQ(pressed, std::vector{SystemMediaTransportControlsButton::Play});

    controller->OnUnloaded();
    pressed.clear();
    controls->PressButton(SystemMediaTransportControlsButton::Play);
    // Play is still enabled here, so the silence comes from the dropped subscription and not from
    // a disabled button.
    EXPECT_TRUE(pressed.empty());
    // The buttons stay enabled after the unload.
    EXPECT_TRUE(controls->IsPlayEnabled());

    // A controller that is gone hears nothing either.
    controller->OnLoaded();
    // Destroyed while loaded, without OnUnloaded: the destructor itself has to end the
    // subscription, or the press below would call into a controller that no longer exists.
    controller.reset();
    controls->PressButton(SystemMediaTransportControlsButton::Pause);
    EXPECT_TRUE(pressed.empty());
}

TEST_F(MediaPlayerControllerTest, OnlyBackgroundCapableMediaCountsAsBackgroundCapable)
{
    // Walks the categories by number, which relies on Other being the lowest value, Media the
    // highest and no gaps between them.
    for (int c = int(AudioCategory::Other); c <= int(AudioCategory::Media); ++c) {
        SCOPED_TRACE(c);
        controller->SetAudioCategory(AudioCategory(c));
        EXPECT_EQ(controller->IsBackgroundCapableMedia(), AudioCategory(c) == AudioCategory::BackgroundCapableMedia);
    }
    // With no category ever set, the answer is false.
    EXPECT_FALSE(MediaPlayerController(std::make_shared<MediaElement>()).IsBackgroundCapableMedia());
}

TEST_F(MediaPlayerControllerTest, TheDurationIsAskedForOnlyOnceTheMediumHasOpened)
{
    NeedMedia();
    EXPECT_THROW(controller->GetNaturalDurationTimeSpan(), platform::PlatformError);
    controller->SetSource(QUrl::fromLocalFile(MediaSamples::Tone()));
    // SetSource returns with the medium still opening, which gives the checks below a state where
    // a source is set but its duration is not yet known.
    EXPECT_EQ(controller->GetCurrentState(), MediaElementState::Opening);
    // Written out instead of EXPECT_THROW because the error code matters too; ADD_FAILURE catches
    // the case where nothing is thrown.
    try {
        controller->GetNaturalDurationTimeSpan();
        ADD_FAILURE() << "a duration while opening";
    } catch (const platform::PlatformError& e) {
        EXPECT_EQ(e.Code(), platform::hresult::E_IllegalMethodCall);
    }
    ASSERT_TRUE(SpinUntil([&] { return opened == 1; }));
    // The time span is turned into fractional seconds; anything from 0.94 to 1.06 passes, which
    // leaves room for container and codec rounding.
    EXPECT_NEAR(std::chrono::duration<double>(controller->GetNaturalDurationTimeSpan()).count(), 1.0, 0.06);
    EXPECT_EQ(controller->GetAudioStreamCount(), 1);
    // A stream without a language tag yields an empty string, not an error.
    EXPECT_EQ(controller->GetAudioStreamLanguage(0), QString());

    // An empty URL closes the player, and the duration is refused again as it was before the first
    // source.
    controller->SetSource(QUrl());
    EXPECT_EQ(controller->GetCurrentState(), MediaElementState::Closed);
    EXPECT_THROW(controller->GetNaturalDurationTimeSpan(), platform::PlatformError);
}

TEST_F(MediaPlayerControllerTest, StopClearsTheDesktopsDisplayBeforeThePlayerStops)
{
    NeedMedia();
    controller->OnLoaded();
    auto controls = SystemMediaTransportControls::GetForCurrentView();
    // The title comes from the file alone: the player has no source yet at this point.
    Await(controller->UpdateFromFile(MediaPlaybackType::Music,
                                     platform::storage::StorageFile::GetFileFromPath(MediaSamples::Song())));
    EXPECT_EQ(controls->Metadata().value(QStringLiteral("xesam:title")).toString(), QStringLiteral("Sine Song"));

    // Starts as true so that the test also fails if the Stopped state is never announced.
    bool titleShownWhenStopped = true;
    // The metadata is read at the moment the player reports Stopped. Looking only after Stop() has
    // returned could not tell which of the two happened first.
    player->CurrentStateChanged([&](const InspectablePtr&, const RoutedEventArgs&) {
        if (player->CurrentState() == MediaElementState::Stopped)
            titleShownWhenStopped = controls->Metadata().contains(QStringLiteral("xesam:title"));
    });
    controller->SetSource(QUrl::fromLocalFile(MediaSamples::Song()));
    ASSERT_TRUE(SpinUntil([&] { return opened == 1; }));
    controller->Play();
    EXPECT_EQ(controller->GetCurrentState(), MediaElementState::Playing);
    controller->Stop();
    EXPECT_EQ(controller->GetCurrentState(), MediaElementState::Stopped);
    EXPECT_FALSE(titleShownWhenStopped);
}

TEST_F(MediaPlayerControllerTest, PlaybackStatusAndDisplayDataGoToTheDesktopAfterLoading)
{
    NeedMedia();
    // Before the load there are no controls to tell: nothing happens, nothing fails.
    controller->SetPlaybackStatus(MediaPlaybackStatus::Playing);
    Await(controller->UpdateFromFile(MediaPlaybackType::Video,
                                     platform::storage::StorageFile::GetFileFromPath(MediaSamples::Video())));
    controller->Stop();
    auto controls = SystemMediaTransportControls::GetForCurrentView();
    // The controls are first fetched here, after the three calls above; a Closed status and no
    // title show that none of those calls reached them.
    EXPECT_EQ(controls->PlaybackStatus(), MediaPlaybackStatus::Closed);
    EXPECT_FALSE(controls->Metadata().contains(QStringLiteral("xesam:title")));

    // The pointer fetched before loading stays valid for the checks below, because the controller
    // publishes to the same controls object.
    controller->OnLoaded();
    controller->SetPlaybackStatus(MediaPlaybackStatus::Paused);
    EXPECT_EQ(controls->PlaybackStatus(), MediaPlaybackStatus::Paused);
    Await(controller->UpdateFromFile(MediaPlaybackType::Video,
                                     platform::storage::StorageFile::GetFileFromPath(MediaSamples::Video())));
    EXPECT_EQ(controls->Metadata().value(QStringLiteral("xesam:title")).toString(), QStringLiteral("Test Pattern"));
    // A file that cannot be read is published all the same, without its data.
    Await(controller->UpdateFromFile(MediaPlaybackType::Music, nullptr));
    // The title "Test Pattern" from the update before must be gone: an update replaces the earlier
    // display data instead of adding to it.
    EXPECT_FALSE(controls->Metadata().contains(QStringLiteral("xesam:title")));
}

TEST_F(MediaPlayerControllerTest, EffectsAndTransportPassToThePlayer)
{
    NeedMedia();
    controller->AddVideoEffect(QStringLiteral("Effects.Stabilize"), true, QVariant());
    controller->AddVideoEffect(QStringLiteral("Effects.Grey"), false, QVariant());
    // Effects can be added without a source and are kept in the order added, whichever flag they
    // were given.
    EXPECT_EQ(player->VideoEffects(), (QStringList{QStringLiteral("Effects.Stabilize"), QStringLiteral("Effects.Grey")}));
    controller->RemoveAllEffects();
    EXPECT_TRUE(player->VideoEffects().isEmpty());

    auto stream = platform::storage::StorageFile::GetFileFromPath(MediaSamples::Tone())->Open(platform::storage::FileAccessMode::Read);
    // Set before the source, so the medium opens into Paused; otherwise it could already be
    // playing and Play() below would prove nothing.
    player->AutoPlay(false);
    // This overload takes an open stream, and the content type is passed along with it because a
    // stream has no file name to judge by.
    controller->SetSource(stream, QStringLiteral("audio/wav"));
    ASSERT_TRUE(SpinUntil([&] { return opened == 1; }));
    EXPECT_EQ(controller->GetCurrentState(), MediaElementState::Paused);
    controller->Play();
    EXPECT_EQ(controller->GetCurrentState(), MediaElementState::Playing);
    controller->Pause();
    EXPECT_EQ(controller->GetCurrentState(), MediaElementState::Paused);
}
