#include "viewer/MediaPlayerController.h"

#include "platform/foundation/Error.h"

namespace viewer {

using platform::media::MediaPlaybackStatus;
using platform::media::MediaPlaybackType;
using platform::media::SystemMediaTransportControls;
using platform::xaml::media::AudioCategory;
using platform::xaml::media::MediaElementState;

MediaPlayerController::MediaPlayerController(platform::xaml::controls::MediaElementPtr mediaPlayer)
    : _mediaPlayer(std::move(mediaPlayer)), _self(std::make_shared<MediaPlayerController*>(this))
{
    if (!_mediaPlayer)
        throw platform::ArgumentNullException(QStringLiteral("mediaPlayer"));
}

MediaPlayerController::~MediaPlayerController()
{
    *_self = nullptr;
    if (_systemMediaControls && _buttonPressedToken)
        _systemMediaControls->ButtonPressed(_buttonPressedToken);
}

void MediaPlayerController::Stop()
{
    if (_systemMediaControls) {
        auto& updater = _systemMediaControls->DisplayUpdater();
        updater.ClearAll();
        updater.Update();
    }
    _mediaPlayer->Stop();
}

void MediaPlayerController::Pause() { _mediaPlayer->Pause(); }
void MediaPlayerController::Play() { _mediaPlayer->Play(); }
void MediaPlayerController::RemoveAllEffects() { _mediaPlayer->RemoveAllEffects(); }

void MediaPlayerController::AddVideoEffect(const QString& effectId, bool effectOptional, const QVariant& effectConfiguration)
{
    _mediaPlayer->AddVideoEffect(effectId, effectOptional, effectConfiguration);
}

void MediaPlayerController::SetSource(const platform::storage::IRandomAccessStreamPtr& stream, const QString& contentType)
{
    _mediaPlayer->SetSource(stream, contentType);
}

void MediaPlayerController::SetSource(const QUrl& uri) { _mediaPlayer->Source(uri); }

MediaElementState MediaPlayerController::GetCurrentState() { return _mediaPlayer->CurrentState(); }

QString MediaPlayerController::GetAudioStreamLanguage(int32_t i) { return _mediaPlayer->GetAudioStreamLanguage(i); }
QString MediaPlayerController::GetAudioStreamTitle(int32_t i) { return _mediaPlayer->GetAudioStreamTitle(i); }

int32_t MediaPlayerController::GetAudioStreamCount() { return _mediaPlayer->AudioStreamCount(); }

void MediaPlayerController::SetAudioCategory(AudioCategory audioCategory) { _mediaPlayer->AudioCategory(audioCategory); }

platform::TimeSpan MediaPlayerController::GetNaturalDurationTimeSpan()
{
    const auto duration = _mediaPlayer->NaturalDuration();
    if (!duration.HasTimeSpan())
        throw platform::PlatformError(platform::hresult::E_IllegalMethodCall,
                                      QStringLiteral("The medium has no definite duration."));
    return duration.TimeSpan();
}

bool MediaPlayerController::IsBackgroundCapableMedia()
{
    return _mediaPlayer->AudioCategory() == AudioCategory::BackgroundCapableMedia;
}

void MediaPlayerController::OnLoaded()
{
    // A second load without an unload in between keeps one subscription, not two.
    OnUnloaded();
    _systemMediaControls = SystemMediaTransportControls::GetForCurrentView();
    std::weak_ptr<MediaPlayerController*> self = _self;
    _buttonPressedToken = _systemMediaControls->ButtonPressed(
        [self](const platform::media::SystemMediaTransportControlsPtr& sender,
               const platform::media::SystemMediaTransportControlsButtonPressedEventArgs& args) {
            if (auto p = self.lock(); p && *p)
                (*p)->SystemMediaControls_ButtonPressed(sender, args);
        });
    _systemMediaControls->IsFastForwardEnabled(true);
    _systemMediaControls->IsNextEnabled(true);
    _systemMediaControls->IsPauseEnabled(true);
    _systemMediaControls->IsPlayEnabled(true);
    _systemMediaControls->IsPreviousEnabled(true);
    _systemMediaControls->IsRewindEnabled(true);
}

void MediaPlayerController::OnUnloaded()
{
    if (_systemMediaControls && _buttonPressedToken)
        _systemMediaControls->ButtonPressed(_buttonPressedToken);
    _buttonPressedToken = {};
}

void MediaPlayerController::SetPlaybackStatus(MediaPlaybackStatus mediaPlaybackStatus)
{
    if (_systemMediaControls)
        _systemMediaControls->PlaybackStatus(mediaPlaybackStatus);
}

QCoro::Task<void> MediaPlayerController::UpdateFromFile(MediaPlaybackType type, platform::storage::StorageFilePtr file)
{
    auto controls = _systemMediaControls;
    if (!controls)
        co_return;
    auto& updater = controls->DisplayUpdater();
    auto copying = updater.CopyFromFileAsync(type, std::move(file));
    co_await std::move(copying);
    updater.Update();
}

void MediaPlayerController::SetSystemMediaControlsButtonHandler(SystemMediaButtonHandler handler)
{
    _buttonsHandler = std::move(handler);
}

void MediaPlayerController::SystemMediaControls_ButtonPressed(
    const platform::media::SystemMediaTransportControlsPtr& sender,
    const platform::media::SystemMediaTransportControlsButtonPressedEventArgs& args)
{
    if (_buttonsHandler)
        _buttonsHandler(sender, args);
}

} // namespace viewer
