#pragma once
// The desktop's media keys and now-playing panel: the application as an MPRIS media player
// (org.mpris.MediaPlayer2 and org.mpris.MediaPlayer2.Player at /org/mpris/MediaPlayer2 on the
// session bus, under the name org.mpris.MediaPlayer2.calvane, or with ".instance<pid>" added
// when another process holds it). Play, Pause, PlayPause, Next, Previous and Seek from the
// desktop arrive as ButtonPressed (a forward seek as FastForward, a backward one as Rewind);
// the playback status and the published display data appear as the player's PlaybackStatus and
// Metadata, announced by PropertiesChanged. Buttons that are not enabled are refused (their Can*
// property reads false and a call does nothing).
//
// One object per process, made on first use on the UI thread; ButtonPressed is raised there.
// Without a session bus everything is kept and nothing is published.
#include "platform/foundation/Event.h"
#include "platform/foundation/TimeSpan.h"
#include "platform/storage/StorageItem.h"
#include "platform/xaml/Inspectable.h"

#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <memory>
#include <qcoro/qcorotask.h>

namespace platform::media {

enum class MediaPlaybackStatus { Closed = 0, Changing = 1, Stopped = 2, Playing = 3, Paused = 4 };
enum class MediaPlaybackType { Unknown = 0, Music = 1, Video = 2, Image = 3 };
enum class SystemMediaTransportControlsButton {
    Play = 0,
    Pause = 1,
    Stop = 2,
    Record = 3,
    FastForward = 4,
    Rewind = 5,
    Next = 6,
    Previous = 7,
    ChannelUp = 8,
    ChannelDown = 9,
};

class SystemMediaTransportControlsButtonPressedEventArgs {
public:
    explicit SystemMediaTransportControlsButtonPressedEventArgs(SystemMediaTransportControlsButton button)
        : _button(button)
    {
    }
    SystemMediaTransportControlsButton Button() const { return _button; }

private:
    SystemMediaTransportControlsButton _button;
};

struct MusicDisplayProperties {
    QString Title;
    QString Artist;
    QString AlbumArtist;
    QString AlbumTitle;
};

struct VideoDisplayProperties {
    QString Title;
    QString Subtitle;
};

class SystemMediaTransportControls;

// What the panel shows for the current medium. Changes are published by Update.
class SystemMediaTransportControlsDisplayUpdater {
public:
    MediaPlaybackType Type() const { return _type; }
    void Type(MediaPlaybackType value) { _type = value; }
    MusicDisplayProperties& MusicProperties() { return _music; }
    VideoDisplayProperties& VideoProperties() { return _video; }
    TimeSpan Duration() const { return _duration; }
    void Duration(TimeSpan value) { _duration = value; }
    QUrl Url() const { return _url; }

    // Fills the display data from the file's tags (the file's name where it has no title);
    // answers false, leaving the data cleared but for the type, when the file cannot be read.
    QCoro::Task<bool> CopyFromFileAsync(MediaPlaybackType type, storage::StorageFilePtr file);
    void ClearAll();
    // Publishes the data.
    void Update();

private:
    friend class SystemMediaTransportControls;
    explicit SystemMediaTransportControlsDisplayUpdater(SystemMediaTransportControls* owner) : _owner(owner) {}
    SystemMediaTransportControls* _owner;
    MediaPlaybackType _type = MediaPlaybackType::Unknown;
    MusicDisplayProperties _music;
    VideoDisplayProperties _video;
    TimeSpan _duration{0};
    QUrl _url;
};

class SystemMediaTransportControls : public IInspectable,
                                     public std::enable_shared_from_this<SystemMediaTransportControls> {
public:
    static std::shared_ptr<SystemMediaTransportControls> GetForCurrentView();
    ~SystemMediaTransportControls() override;

    bool IsEnabled() const { return _enabled; }
    void IsEnabled(bool value);
    bool IsPlayEnabled() const { return _play; }
    void IsPlayEnabled(bool value);
    bool IsPauseEnabled() const { return _pause; }
    void IsPauseEnabled(bool value);
    bool IsStopEnabled() const { return _stop; }
    void IsStopEnabled(bool value);
    bool IsRecordEnabled() const { return _record; }
    void IsRecordEnabled(bool value) { _record = value; }
    bool IsFastForwardEnabled() const { return _fastForward; }
    void IsFastForwardEnabled(bool value);
    bool IsRewindEnabled() const { return _rewind; }
    void IsRewindEnabled(bool value);
    bool IsNextEnabled() const { return _next; }
    void IsNextEnabled(bool value);
    bool IsPreviousEnabled() const { return _previous; }
    void IsPreviousEnabled(bool value);
    bool IsChannelUpEnabled() const { return _channelUp; }
    void IsChannelUpEnabled(bool value) { _channelUp = value; }
    bool IsChannelDownEnabled() const { return _channelDown; }
    void IsChannelDownEnabled(bool value) { _channelDown = value; }

    MediaPlaybackStatus PlaybackStatus() const { return _status; }
    void PlaybackStatus(MediaPlaybackStatus value);

    SystemMediaTransportControlsDisplayUpdater& DisplayUpdater() { return _updater; }

    Event<const std::shared_ptr<SystemMediaTransportControls>&, const SystemMediaTransportControlsButtonPressedEventArgs&>
        ButtonPressed;

    // The published display data in MPRIS form (mpris:trackid, mpris:length, xesam:title, ...):
    // what the desktop reads as the player's Metadata.
    QVariantMap Metadata() const;
    // The bus name the player is published under; empty while it is not published.
    QString BusName() const;
    // Raises ButtonPressed as a press on the desktop would (refused when the button is not
    // enabled): the entry of the MPRIS methods, and of tests that run no bus.
    bool PressButton(SystemMediaTransportControlsButton button);
    // Drops the process's object (its bus name with it), so the next GetForCurrentView makes one
    // anew on the current session bus.
    static void ResetForTesting();

    struct Service;

private:
    friend class SystemMediaTransportControlsDisplayUpdater;
    SystemMediaTransportControls();
    void Publish(); // the display data
    void Announce(const QStringList& properties);
    bool IsButtonEnabled(SystemMediaTransportControlsButton button) const;

    bool _enabled = true;
    bool _play = false, _pause = false, _stop = false, _record = false, _fastForward = false, _rewind = false,
         _next = false, _previous = false, _channelUp = false, _channelDown = false;
    MediaPlaybackStatus _status = MediaPlaybackStatus::Closed;
    SystemMediaTransportControlsDisplayUpdater _updater{this};
    // The published copy of the display data (what Metadata answers).
    MediaPlaybackType _shownType = MediaPlaybackType::Unknown;
    MusicDisplayProperties _shownMusic;
    VideoDisplayProperties _shownVideo;
    TimeSpan _shownDuration{0};
    QUrl _shownUrl;
    uint64_t _trackNumber = 0;
    std::unique_ptr<Service> _service;
};

using SystemMediaTransportControlsPtr = std::shared_ptr<SystemMediaTransportControls>;

} // namespace platform::media
