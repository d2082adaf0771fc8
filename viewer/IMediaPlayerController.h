#pragma once
// What the viewer asks of its audio and video player and of the desktop's media controls. The
// control base and the track code use the player only through this interface, so the viewer's
// view-model side never touches the platform player.
#include "platform/foundation/TimeSpan.h"
#include "platform/media/SystemMediaTransportControls.h"
#include "platform/storage/IRandomAccessStream.h"
#include "platform/xaml/controls/MediaElement.h"

#include <QString>
#include <QUrl>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <qcoro/qcorotask.h>

namespace viewer {

using SystemMediaButtonHandler =
    std::function<void(const platform::media::SystemMediaTransportControlsPtr&,
                       const platform::media::SystemMediaTransportControlsButtonPressedEventArgs&)>;

class IMediaPlayerController {
public:
    virtual ~IMediaPlayerController() = default;

    virtual void Stop() = 0;
    virtual void Pause() = 0;
    virtual void Play() = 0;
    virtual void RemoveAllEffects() = 0;
    virtual void AddVideoEffect(const QString& effectId, bool effectOptional, const QVariant& effectConfiguration) = 0;
    virtual void SetSource(const platform::storage::IRandomAccessStreamPtr& stream, const QString& contentType) = 0;
    // An empty address releases the current medium.
    virtual void SetSource(const QUrl& uri) = 0;
    virtual platform::xaml::media::MediaElementState GetCurrentState() = 0;
    virtual QString GetAudioStreamLanguage(int32_t i) = 0;
    // The track's own name, empty when it has none.
    virtual QString GetAudioStreamTitle(int32_t) { return {}; }
    virtual int32_t GetAudioStreamCount() = 0;
    virtual void SetAudioCategory(platform::xaml::media::AudioCategory audioCategory) = 0;
    // The opened medium's length; fails (E_IllegalMethodCall) while it is not a definite span.
    virtual platform::TimeSpan GetNaturalDurationTimeSpan() = 0;
    virtual void OnLoaded() = 0;
    virtual void OnUnloaded() = 0;
    virtual void SetPlaybackStatus(platform::media::MediaPlaybackStatus mediaPlaybackStatus) = 0;
    virtual QCoro::Task<void> UpdateFromFile(platform::media::MediaPlaybackType type,
                                             platform::storage::StorageFilePtr file) = 0;
    virtual void SetSystemMediaControlsButtonHandler(SystemMediaButtonHandler handler) = 0;
    virtual bool IsBackgroundCapableMedia() = 0;
};

} // namespace viewer
