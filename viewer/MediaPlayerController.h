#pragma once
// The viewer's player: a MediaElement of the element tree (libmpv) and the desktop's media
// controls (MPRIS) behind IMediaPlayerController.
#include "viewer/IMediaPlayerController.h"

#include <memory>

namespace viewer {

class MediaPlayerController final : public IMediaPlayerController {
public:
    explicit MediaPlayerController(platform::xaml::controls::MediaElementPtr mediaPlayer);
    ~MediaPlayerController() override;

    // Clears and publishes the desktop's display data, then stops the player.
    void Stop() override;
    void Pause() override;
    void Play() override;
    void RemoveAllEffects() override;
    void AddVideoEffect(const QString& effectId, bool effectOptional, const QVariant& effectConfiguration) override;
    void SetSource(const platform::storage::IRandomAccessStreamPtr& stream, const QString& contentType) override;
    void SetSource(const QUrl& uri) override;
    platform::xaml::media::MediaElementState GetCurrentState() override;
    QString GetAudioStreamLanguage(int32_t i) override;
    QString GetAudioStreamTitle(int32_t i) override;
    int32_t GetAudioStreamCount() override;
    void SetAudioCategory(platform::xaml::media::AudioCategory audioCategory) override;
    platform::TimeSpan GetNaturalDurationTimeSpan() override;
    // Takes the desktop's media controls, listens to their buttons and enables fast forward,
    // next, pause, play, previous and rewind (stop, record and the channels stay off).
    void OnLoaded() override;
    // Stops listening to the buttons; the buttons and the display data stay as they are.
    void OnUnloaded() override;
    void SetPlaybackStatus(platform::media::MediaPlaybackStatus mediaPlaybackStatus) override;
    // Fills the display data from the file and publishes it, whether the file could be read or not.
    QCoro::Task<void> UpdateFromFile(platform::media::MediaPlaybackType type,
                                     platform::storage::StorageFilePtr file) override;
    void SetSystemMediaControlsButtonHandler(SystemMediaButtonHandler handler) override;
    bool IsBackgroundCapableMedia() override;

private:
    void SystemMediaControls_ButtonPressed(
        const platform::media::SystemMediaTransportControlsPtr& sender,
        const platform::media::SystemMediaTransportControlsButtonPressedEventArgs& args);

    const platform::xaml::controls::MediaElementPtr _mediaPlayer;
    platform::media::SystemMediaTransportControlsPtr _systemMediaControls;
    SystemMediaButtonHandler _buttonsHandler;
    platform::EventToken _buttonPressedToken;
    // Shared with the button subscription, which outlives nothing: it is removed on unload and
    // on destruction, and a press already under way finds the flag cleared.
    std::shared_ptr<MediaPlayerController*> _self;
};

} // namespace viewer
