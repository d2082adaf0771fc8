/*
 * Connects the viewer's view model, the media player controller and the media element, whichever
 * concrete control supplies them through virtual accessors. A load call strips the content grid to
 * one view and hands the items to the model; the model's play, stop and pause events then drive
 * the controller. In the other direction, the element's state, opening, end and position are
 * written back to the model. Loading the control sets up the application, window, system media and
 * player hooks, and unloading takes down the application, window, player and model ones. Callbacks
 * that can outlast the control check the shared flag _alive before touching it.
 */
#include "viewer/ViewerControlBase.h"

#include "platform/appmodel/Suspension.h"
#include "platform/foundation/Error.h"
#include "platform/storage/StorageFile.h"
#include "platform/threading/CoreDispatcher.h"
#include "platform/xaml/Application.h"
#include "platform/xaml/Window.h"
#include "ui_kit/Tools.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcViewerControl, "calvane.viewer.control")

namespace viewer {

// Every task is made in a statement of its own and then awaited: GCC 12 may destroy the
// temporaries of a co_await expression (arguments, lambdas) twice.

using platform::media::MediaPlaybackStatus;
using platform::media::MediaPlaybackType;
using platform::media::SystemMediaTransportControlsButton;
using platform::xaml::media::AudioCategory;
using platform::xaml::media::MediaElementState;

ViewerControlBase::ViewerControlBase() = default;

// The flag drops first, so work already posted or waiting on an await finds false and leaves the
// members alone. The track buttons' model is held weakly: if it has gone already, its handler went
// with it and there is nothing to revoke. Passing a token to an event function removes the handler
// that the token stands for.
ViewerControlBase::~ViewerControlBase()
{
    *_alive = false;
    if (auto model = _trackButtonsModel.lock())
        model->PropertyChanged(_trackButtonsToken);
    DetachPlayerElement();
}

// With no ErrorHandler set, the error is dropped. This reads a member, so code resuming after an
// await has to check _alive before calling it.
void ViewerControlBase::ReportError(std::exception_ptr error)
{
    if (ErrorHandler)
        ErrorHandler(nullptr, std::move(error));
}

// Queues the action on the main dispatcher and returns at once; the caller cannot count on it
// having run. The weak flag travels with the action because the actions capture this, and the
// control may be destroyed while they wait in the queue.
void ViewerControlBase::OnDispatcher(std::function<void()> action)
{
    std::weak_ptr<bool> alive = _alive;
    platform::threading::CoreDispatcher::Main()->Post(platform::threading::CoreDispatcherPriority::Normal,
                                                      [alive, action = std::move(action)] {
                                                          // Two tests are needed: the lock fails once the flag
                                                          // itself is freed, while the value covers the time
                                                          // after the destructor has begun but somebody still
                                                          // holds the flag.
                                                          if (auto a = alive.lock(); a && *a)
                                                              action();
                                                      });
}

// ---------------------------------------------------------------------------------------------
// Loading and unloading

void ViewerControlBase::ViewerControl_OnLoaded()
{
    // The views are gathered before any of the hooks are made. This has no effect if a load call
    // came first, since the list is then already filled.
    CollectViewerElements();
    if (auto* window = platform::xaml::Window::CurrentIfAny()) {
        _visibilityToken = window->CoreWindow()->VisibilityChanged(
            [this](platform::ui::core::CoreWindow*, const platform::ui::core::VisibilityChangedEventArgs& e) {
                CoreWindowOnVisibilityChanged(e.Visible());
            });
    }
    if (auto app = platform::xaml::Application::Current()) {
        _resumingToken = app->Resuming([this](const platform::InspectablePtr&, const platform::InspectablePtr&) { HandleAppResuming(); });
        _suspendingToken = app->Suspending(
            [this](const platform::InspectablePtr&, const platform::appmodel::SuspendingEventArgs& e) { HandleAppSuspending(e); });
    }
    if (auto model = ViewModel())
        model->OnLoaded();
    if (auto controller = MediaPlayerController()) {
        controller->OnLoaded();
        std::weak_ptr<bool> alive = _alive;
        // The handler lives in the controller, which may be held elsewhere too, so it checks the
        // flag before using this.
        controller->SetSystemMediaControlsButtonHandler(
            [this, alive](const platform::media::SystemMediaTransportControlsPtr& sender,
                          const platform::media::SystemMediaTransportControlsButtonPressedEventArgs& args) {
                if (auto a = alive.lock(); a && *a)
                    SystemMediaControls_ButtonPressed(sender, args);
            });
    }
    // Comes after the model and the controller have been told of the loading, so player events
    // reach them only from then on. It does nothing when there is no player element or no view
    // model.
    AttachPlayerElement();
}

// Undoes ViewerControl_OnLoaded and SubscribeEvents. Tokens are reset after use, so a second
// unload has no old token to revoke, and a later load can register afresh.
void ViewerControlBase::ViewerControl_OnUnloaded()
{
    if (auto controller = MediaPlayerController())
        controller->OnUnloaded();
    if (auto app = platform::xaml::Application::Current()) {
        app->Resuming(_resumingToken);
        app->Suspending(_suspendingToken);
    }
    _resumingToken = _suspendingToken = {};
    if (auto* window = platform::xaml::Window::CurrentIfAny())
        window->CoreWindow()->VisibilityChanged(_visibilityToken);
    _visibilityToken = {};
    // The player is cut off before the model's OnUnloaded runs, so property changes or seeks
    // raised in there no longer move the player.
    DetachPlayerElement();
    auto model = ViewModel();
    if (model) {
        // The list does not record which event a token came from, so each one is offered to all
        // four events.
        for (auto token : _modelTokens) {
            model->PlayFileHandler(token);
            model->StopFileHandler(token);
            model->PlayMediaHandler(token);
            model->PauseMediaHandler(token);
        }
        model->OnUnloaded();
    }
    _modelTokens.clear();
    // Lets SubscribeEvents register again. ViewerControl_OnLoaded does not do that; the next
    // LoadAudios or LoadVideos does.
    _subscribed = false;
}

// Pictures need no player, so this neither subscribes to the play events nor touches the
// controller, unlike the two media loads below.
void ViewerControlBase::LoadImages(ViewerItemListPtr items, int index)
{
    RemoveAllExcept(ImageViewElement());
    if (auto model = ViewModel())
        model->LoadImages(std::move(items), index);
}

// Needs both a controller and a view model. The subscription and the audio category come before
// the model gets the items, so a play request raised during the load finds its handler and the
// category in place. The background capability is read back from the controller last, after the
// category was set.
void ViewerControlBase::LoadAudios(ViewerItemListPtr items, int index, bool useForegroundPlayer)
{
    RemoveAllExcept(AudioViewElement());
    SubscribeEvents();
    auto controller = MediaPlayerController();
    controller->SetAudioCategory(useForegroundPlayer ? AudioCategory::ForegroundOnlyMedia : AudioCategory::BackgroundCapableMedia);
    auto model = ViewModel();
    model->LoadAudios(std::move(items), index);
    model->IsBackgroundCapableMedia(controller->IsBackgroundCapableMedia());
}

// Videos get the foreground-only category whatever the host wants; there is no choice as with
// songs. The order matters as in LoadAudios: handlers and category first, items last.
void ViewerControlBase::LoadVideos(ViewerItemListPtr items, int index)
{
    RemoveAllExcept(VideoViewElement());
    SubscribeEvents();
    MediaPlayerController()->SetAudioCategory(AudioCategory::ForegroundOnlyMedia);
    ViewModel()->LoadVideos(std::move(items), index);
}

// The defaults complete at once and show nothing. A derived control overrides the kinds it can
// display.
QCoro::Task<void> ViewerControlBase::LoadDoc(ViewerItemPtr) { co_return; }
QCoro::Task<void> ViewerControlBase::LoadData(ViewerItemPtr) { co_return; }
QCoro::Task<void> ViewerControlBase::LoadPdf(ViewerItemPtr) { co_return; }

void ViewerControlBase::CollectViewerElements()
{
    // Once a kind was chosen the other views are gone for good.
    if (_viewerElements.empty())
        _viewerElements = {AudioViewElement(), VideoViewElement(), ImageViewElement()};
}

// Takes the views of the other kinds out of the grid and gives up the references held here. After
// LoadVideos, for example, the list of three shrinks to the video view alone. A view that is not a
// child of the grid, or a missing grid, only skips the removal from the grid.
void ViewerControlBase::RemoveAllExcept(const platform::xaml::UIElementPtr& element)
{
    // A host may load the items before the control itself has been loaded.
    CollectViewerElements();
    auto grid = GridContentElement();
    for (auto& view : _viewerElements) {
        if (!view || view == element)
            continue;
        if (grid) {
            const int index = grid->Children().IndexOf(view);
            if (index >= 0)
                grid->Children().RemoveAt(size_t(index));
        }
        // Entries are emptied inside the loop and erased after it, because erasing while iterating
        // would invalidate the loop's iterators.
        view = nullptr;
    }
    std::erase(_viewerElements, nullptr);
}

// Registers the four play handlers once, however many loads follow; twice would start every medium
// two times. The mark is set only after a model was found, so a call made too early can be
// repeated later.
void ViewerControlBase::SubscribeEvents()
{
    if (_subscribed)
        return;
    auto model = ViewModel();
    if (!model)
        return;
    _subscribed = true;
    std::weak_ptr<bool> alive = _alive;
    // Shared by the four handlers below: the model can outlive the control, and then they must do
    // nothing.
    const auto live = [alive] {
        auto a = alive.lock();
        return a && *a;
    };
    _modelTokens.push_back(model->PlayFileHandler([this, live](const ViewerControlViewModelBase::PlayFileEventArgs& e) {
        if (live())
            ViewModel_PlayFileHandler(e); // runs by itself; failures are reported
    }));
    _modelTokens.push_back(model->StopFileHandler([this, live] {
        if (live())
            MediaPlayerController()->Stop();
    }));
    _modelTokens.push_back(model->PlayMediaHandler([this, live] {
        if (live())
            MediaPlayerController()->Play();
    }));
    _modelTokens.push_back(model->PauseMediaHandler([this, live] {
        if (live())
            MediaPlayerController()->Pause();
    }));
}

// ---------------------------------------------------------------------------------------------
// Opening a medium

QCoro::Task<void> ViewerControlBase::ViewModel_PlayFileHandler(ViewerControlViewModelBase::PlayFileEventArgs e)
{
    // The event arguments are taken by value because this coroutine goes on after the event that
    // started it has returned. The flag is copied to a local for the same reason: after an await,
    // this may no longer exist.
    std::weak_ptr<bool> alive = _alive;
    auto model = ViewModel();
    auto controller = MediaPlayerController();
    if (!model || !controller)
        co_return;
    try {
        // Clears what belongs to the previous medium before the new source is set: the chosen
        // audio stream, the stream list, the source and the subtitle settings. The streams are
        // listed again in MediaPlayer_MediaOpened.
        model->CurrentAudioStream(0);
        model->AudioStreams({});
        controller->SetSource(QUrl());
        // One property set serves every medium, so it is emptied before being handed to the effect
        // again. Removing the old effects first keeps them from piling up with each file played.
        _subtitlesPropertySet->Clear();
        controller->RemoveAllEffects();
        controller->AddVideoEffect(QString::fromLatin1(kSubtitlesEffectId), false, platform::Box(_subtitlesPropertySet));
        // A stream wins over a link. With neither, the source stays empty and Play is called all
        // the same.
        if (e.Stream) {
            controller->SetSource(e.Stream, e.ContentType);
        } else if (!e.SourceLink.isEmpty()) {
            // A link such as "file.123" is an identifier that must be resolved to an address
            // first; other links are used as they are. The comparison is case-sensitive, so
            // "File.123" is not resolved.
            if (e.SourceLink.startsWith(QLatin1String("file."))) {
                auto resolving = ui_kit::Tools::GetOneDriveLink(e.SourceLink);
                const QString link = co_await std::move(resolving);
                if (auto a = alive.lock(); !a || !*a)
                    co_return;
                controller->SetSource(QUrl(link));
            } else {
                controller->SetSource(QUrl(e.SourceLink));
            }
        }
        controller->Play();

        platform::storage::StorageFilePtr file;
        // Finding the file is optional, so it has its own catch: a missing selection, an item
        // without content or a failing GetFile leaves file empty, and playback goes on without a
        // report. Only the update of the media details below is skipped then.
        try {
            const auto& selected = model->SelectedItem();
            if (!selected || !selected->Item())
                throw platform::ArgumentNullException(QStringLiteral("SelectedItem"));
            file = std::dynamic_pointer_cast<platform::storage::StorageFile>(selected->Item()->GetFile());
        } catch (...) {
            file = nullptr;
        }
        if (file) {
            const auto& selected = model->SelectedItem();
            if (std::dynamic_pointer_cast<AudioItem>(selected)) {
                auto update = controller->UpdateFromFile(MediaPlaybackType::Music, file);
                co_await std::move(update);
            } else if (std::dynamic_pointer_cast<VideoItem>(selected)) {
                auto update = controller->UpdateFromFile(MediaPlaybackType::Video, file);
                co_await std::move(update);
            }
        }
    } catch (...) {
        // The failure may surface after an await, when the control has gone; ErrorHandler is a
        // member and must not be read then.
        if (auto a = alive.lock(); a && *a)
            ReportError(std::current_exception());
    }
}

// ---------------------------------------------------------------------------------------------
// Transport, from the desktop's media controls among others

void ViewerControlBase::PlayMedia()
{
    // This and the six methods after it only queue their work, so whichever thread a button press
    // arrives on, the player and the model are used on the main dispatcher. The controller or
    // model is looked up when the action runs, not when it is queued.
    OnDispatcher([this] { MediaPlayerController()->Play(); });
}
void ViewerControlBase::PauseMedia()
{
    OnDispatcher([this] { MediaPlayerController()->Pause(); });
}
void ViewerControlBase::StopMedia()
{
    OnDispatcher([this] { MediaPlayerController()->Stop(); });
}
void ViewerControlBase::FastForward()
{
    // Skipping goes through the model's command, not straight to the player, so the model decides
    // how far to move.
    OnDispatcher([this] { ViewModel()->ForwardCommand()->Execute({}); });
}
void ViewerControlBase::Rewind()
{
    OnDispatcher([this] { ViewModel()->RewindCommand()->Execute({}); });
}
void ViewerControlBase::GoToNextTrack()
{
    OnDispatcher([this] { ViewModel()->SelectNextItem(); });
}
void ViewerControlBase::GoToPreviousTrack()
{
    OnDispatcher([this] { ViewModel()->SelectPreviousItem(); });
}

void ViewerControlBase::SystemMediaControls_ButtonPressed(const platform::media::SystemMediaTransportControlsPtr&,
                                                          const platform::media::SystemMediaTransportControlsButtonPressedEventArgs& args)
{
    switch (args.Button()) {
    case SystemMediaTransportControlsButton::Play:
        PlayMedia();
        break;
    case SystemMediaTransportControlsButton::Pause:
        PauseMedia();
        break;
    case SystemMediaTransportControlsButton::Stop:
        StopMedia();
        break;
    case SystemMediaTransportControlsButton::FastForward:
        FastForward();
        break;
    case SystemMediaTransportControlsButton::Rewind:
        Rewind();
        break;
    case SystemMediaTransportControlsButton::Next:
        GoToNextTrack();
        break;
    case SystemMediaTransportControlsButton::Previous:
        GoToPreviousTrack();
        break;
    default:
        break;
    }
}

void ViewerControlBase::CoreWindowOnVisibilityChanged(bool visible)
{
    // Saves only on hiding; becoming visible again changes nothing.
    if (!visible)
        if (auto model = ViewModel())
            model->SavePlayPosition();
}

void ViewerControlBase::HandleAppSuspending(const platform::appmodel::SuspendingEventArgs& e)
{
    auto deferral = e.SuspendingOperation()->GetDeferral();
    if (auto controller = MediaPlayerController(); controller && !controller->IsBackgroundCapableMedia())
        StopMedia();
    deferral->Complete();
}

// Mirrors the test in HandleAppSuspending: media able to play in the background were not stopped
// there and must not be restarted here.
void ViewerControlBase::HandleAppResuming()
{
    auto controller = MediaPlayerController();
    if (controller && !controller->IsBackgroundCapableMedia())
        if (auto model = ViewModel())
            model->PlaySelectedFile();
}

// ---------------------------------------------------------------------------------------------
// Playback state from the player

void ViewerControlBase::MediaPlayer_CurrentStateChanged()
{
    auto model = ViewModel();
    auto controller = MediaPlayerController();
    if (!model || !controller)
        return;
    const MediaElementState s = controller->GetCurrentState();
    // Opening, Buffering and Playing all count as not paused. Buffering, for example, gives
    // IsPausedOrStopped false and RetrievingContent true, leaves the system's playback status at
    // its last value and stops the position timer.
    model->IsPausedOrStopped(s == MediaElementState::Paused || s == MediaElementState::Stopped ||
                             s == MediaElementState::Closed);
    if (const auto& selected = model->SelectedItem(); selected && selected->Item())
        selected->Item()->RetrievingContent(s == MediaElementState::Opening || s == MediaElementState::Buffering);
    switch (s) {
    case MediaElementState::Closed:
        controller->SetPlaybackStatus(MediaPlaybackStatus::Closed);
        break;
    case MediaElementState::Playing:
        controller->SetPlaybackStatus(MediaPlaybackStatus::Playing);
        break;
    case MediaElementState::Paused:
        controller->SetPlaybackStatus(MediaPlaybackStatus::Paused);
        break;
    case MediaElementState::Stopped:
        controller->SetPlaybackStatus(MediaPlaybackStatus::Stopped);
        break;
    // Opening and Buffering are passing states, so the system controls keep showing the status
    // before them.
    default:
        break;
    }
    FollowPosition();
}

void ViewerControlBase::MediaPlayer_SeekCompleted()
{
    auto model = ViewModel();
    auto controller = MediaPlayerController();
    if (!model || !controller)
        return;
    const MediaElementState s = controller->GetCurrentState();
    if (const auto& selected = model->SelectedItem(); selected && selected->Item())
        selected->Item()->RetrievingContent(s == MediaElementState::Opening || s == MediaElementState::Buffering);
}

void ViewerControlBase::MediaPlayer_MediaEnded()
{
    if (auto model = ViewModel())
        model->MediaEnded();
}

void ViewerControlBase::MediaPlayer_MediaOpened()
{
    auto model = ViewModel();
    auto controller = MediaPlayerController();
    if (!model || !controller)
        return;
    try {
        model->NaturalDuration(controller->GetNaturalDurationTimeSpan());
    } catch (...) {
        // A stream without a definite length plays on with a zero length.
        model->NaturalDuration(platform::TimeSpan{0});
        ReportError(std::current_exception());
    }
    // The duration is in place before the model hears of the opening. Subtitle components are
    // attached before one is chosen.
    model->MediaOpened();
    ListAudioStreams();
    AttachSubtitleComponents();
    ChooseSubtitlesOnOpening();
}

void ViewerControlBase::SliderControl_OnDragStarted()
{
    if (auto model = ViewModel())
        model->IsSeekerDragging(true);
}

void ViewerControlBase::SliderControl_OnDragEnded()
{
    if (auto model = ViewModel()) {
        model->IsSeekerDragging(false);
        model->IsSeekInProgress = false;
    }
}

void ViewerControlBase::VolumeSlider_OnValueChanged()
{
    auto model = ViewModel();
    // Moving the slider lifts the mute only while _isVolumeButtonClicked is set; value changes at
    // other times leave it alone.
    if (model && _isVolumeButtonClicked && model->IsMuted())
        model->IsMuted(false);
}

void ViewerControlBase::MuteBtn_Tapped()
{
    // Only the model is changed; the handler made in AttachPlayerElement passes the new value to
    // the player.
    if (auto model = ViewModel())
        model->IsMuted(!model->IsMuted());
}

// ---------------------------------------------------------------------------------------------
// Keeping the player and the view model in step

void ViewerControlBase::AttachPlayerElement()
{
    // Attaching again must not double the handlers, so any earlier attachment is undone first.
    DetachPlayerElement();
    auto player = MediaPlayerElement();
    auto model = ViewModel();
    if (!player || !model)
        return;
    // Both are remembered because DetachPlayerElement must revoke the tokens on the very objects
    // they came from, even if the accessors return others by then.
    _attachedPlayer = player;
    _attachedModel = model;
    using platform::InspectablePtr;
    using platform::xaml::RoutedEventArgs;
    _playerTokens.push_back(player->CurrentStateChanged([this](const InspectablePtr&, const RoutedEventArgs&) { MediaPlayer_CurrentStateChanged(); }));
    _playerTokens.push_back(player->MediaOpened([this](const InspectablePtr&, const RoutedEventArgs&) { MediaPlayer_MediaOpened(); }));
    _playerTokens.push_back(player->MediaEnded([this](const InspectablePtr&, const RoutedEventArgs&) { MediaPlayer_MediaEnded(); }));
    _playerTokens.push_back(player->SeekCompleted([this](const InspectablePtr&, const RoutedEventArgs&) { MediaPlayer_SeekCompleted(); }));
    // PropertyChanged tells only of later changes, so the current volume and mute are copied once
    // by hand.
    player->Volume(model->Volume());
    player->IsMuted(model->IsMuted());
    // The view model's volume, mute and seeks move the player.
    _modelPropertyToken = model->PropertyChanged([this](platform::xaml::data::INotifyPropertyChanged*,
                                                        const platform::xaml::data::PropertyChangedEventArgs& e) {
        auto m = ViewModel();
        if (!m || !_attachedPlayer)
            return;
        // A negative stream number means nothing to select and is not passed on. Position is left
        // out on purpose of this chain: the timer below writes it many times during playback, and
        // passing it on would turn each tick into a seek. Only SeekPerformed moves the player.
        if (e.PropertyName() == QLatin1String("Volume"))
            _attachedPlayer->Volume(m->Volume());
        else if (e.PropertyName() == QLatin1String("IsMuted"))
            _attachedPlayer->IsMuted(m->IsMuted());
        else if (e.PropertyName() == QLatin1String("CurrentAudioStream") && m->CurrentAudioStream() >= 0)
            _attachedPlayer->AudioStreamIndex(m->CurrentAudioStream());
    });
    _seekToken = model->SeekPerformed([this] {
        if (auto m = ViewModel(); m && _attachedPlayer)
            _attachedPlayer->Position(m->Position());
    });
    // While it plays, the position follows the player.
    _positionTimer = std::make_shared<platform::xaml::DispatcherTimer>();
    _positionTimer->Interval(kPositionInterval);
    _positionTimer->Tick([this](const platform::InspectablePtr&, const platform::InspectablePtr&) {
        auto m = ViewModel();
        // The state is checked again because a tick can come between the end of playback and the
        // state change that stops the timer.
        if (m && _attachedPlayer && _attachedPlayer->CurrentState() == MediaElementState::Playing)
            m->Position(_attachedPlayer->Position());
    });
}

// AttachPlayerElement makes the timer without starting it; each state change comes through here,
// so it runs only during playback.
void ViewerControlBase::FollowPosition()
{
    if (!_positionTimer || !_attachedPlayer)
        return;
    if (_attachedPlayer->CurrentState() == MediaElementState::Playing)
        _positionTimer->Start();
    else
        _positionTimer->Stop();
}

// Can be called at any time and repeatedly, as attaching, unloading and the destructor do: each
// part is skipped when empty, and everything is empty afterwards. The tick handler is cleared
// before the timer is released because it captures this.
void ViewerControlBase::DetachPlayerElement()
{
    if (_positionTimer) {
        _positionTimer->Tick.Clear();
        _positionTimer->Stop();
        _positionTimer.reset();
    }
    if (_attachedPlayer) {
        for (auto token : _playerTokens) {
            _attachedPlayer->CurrentStateChanged(token);
            _attachedPlayer->MediaOpened(token);
            _attachedPlayer->MediaEnded(token);
            _attachedPlayer->SeekCompleted(token);
        }
    }
    _playerTokens.clear();
    // The model as attached: the destructor cannot ask the derived control any more.
    if (auto model = _attachedModel.lock()) {
        model->PropertyChanged(_modelPropertyToken);
        model->SeekPerformed(_seekToken);
    }
    _modelPropertyToken = _seekToken = {};
    _attachedPlayer.reset();
    _attachedModel.reset();
}

} // namespace viewer
