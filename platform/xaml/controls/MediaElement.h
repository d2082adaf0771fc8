#pragma once
// MediaElement: the audio and video player of the element tree, over libmpv. The video is drawn
// by libmpv's software renderer into a picture of the element's size, which the element paints
// like any other (so screenshots and headless runs show it); audio goes to the desktop's sound
// output. Files are opened by address, streams through libmpv's stream callbacks (each opening
// reads its own clone of the stream on libmpv's threads).
//
// libmpv reports on threads of its own; its reports are carried to the UI thread, where the
// element's state changes and every event is raised. UI thread only.
#include "platform/foundation/TimeSpan.h"
#include "platform/storage/IRandomAccessStream.h"
#include "platform/xaml/FrameworkElement.h"
#include "platform/xaml/media/Imaging.h"
#include "platform/xaml/media/animation/Storyboard.h"

#include <QImage>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <cstdint>
#include <memory>
#include <vector>

namespace platform::xaml::media {

enum class MediaElementState { Closed = 0, Opening = 1, Buffering = 2, Playing = 3, Paused = 4, Stopped = 5 };

enum class AudioCategory {
    Other = 0,
    ForegroundOnlyMedia = 1,
    BackgroundCapableMedia = 2,
    Communications = 3,
    Alerts = 4,
    SoundEffects = 5,
    GameEffects = 6,
    GameMedia = 7,
    GameChat = 8,
    Speech = 9,
    Movie = 10,
    Media = 11,
};

} // namespace platform::xaml::media

namespace platform::xaml::controls {

class MediaElement : public FrameworkElement {
public:
    MediaElement();
    ~MediaElement() override;

    // The medium by address (a file address or a path); an empty address closes the medium.
    QUrl Source() const { return _source; }
    void Source(const QUrl& source);
    // The medium read from a stream (its clone, from position 0); none closes the medium.
    void SetSource(const storage::IRandomAccessStreamPtr& stream, const QString& contentType);

    // Whether an opened medium starts playing by itself (true by default).
    bool AutoPlay() const { return _autoPlay; }
    void AutoPlay(bool value) { _autoPlay = value; }

    void Play();
    void Pause();
    // Pauses and goes back to the start.
    void Stop();

    media::MediaElementState CurrentState() const { return _state; }
    // Automatic until a medium has opened; then its length, or Forever when it has none.
    Duration NaturalDuration() const { return _naturalDuration; }
    TimeSpan Position() const;
    // Seeks (exactly); SeekCompleted follows when the player has got there.
    void Position(TimeSpan value);

    // 0 to 1.
    double Volume() const { return _volume; }
    void Volume(double value);
    bool IsMuted() const { return _isMuted; }
    void IsMuted(bool value);

    // Every opening starts on the medium's own choice of audio track (its default, else the
    // first) and with no subtitles, whatever the previous medium played.
    int AudioStreamCount() const;
    // The language tag of audio stream `index` (0-based among the audio streams); empty when the
    // medium names none or there is no such stream.
    QString GetAudioStreamLanguage(int index) const;
    // The name of audio stream `index` as stored; empty when it has none.
    QString GetAudioStreamTitle(int index) const;
    // The playing audio stream (0-based), -1 when none plays.
    int AudioStreamIndex() const;
    void AudioStreamIndex(int index);

    // One subtitle track of the opened medium, embedded or loaded from a file.
    struct SubtitleTrack {
        // The player's track number: stable while the medium stays open, never 0.
        int64_t Id = 0;
        // The codec as the demuxer names it: "subrip", "ass", "webvtt", "mov_text",
        // "dvd_subtitle" (VobSub), "hdmv_pgs_subtitle", ...
        QString Codec;
        // The language tag as stored (empty when none) and the track's name (may be empty).
        QString Language;
        QString Title;
        bool IsDefault = false;
        bool IsForced = false;
        // Loaded from a file by AddSubtitleFile (or with the medium), not part of its container.
        bool IsExternal = false;
    };
    // The subtitle tracks in the medium's order, external ones after; empty before opening.
    std::vector<SubtitleTrack> SubtitleTracks() const;
    // The track drawn over the video, 0 when none. Every opening starts with none.
    int64_t SubtitleTrackId() const;
    // 0 hides the subtitles; an id the medium does not have is ignored.
    void SubtitleTrackId(int64_t id);
    // Loads a subtitle file (SRT, ASS, WebVTT, or a VobSub index with its ".sub" beside it) for
    // the opened medium and answers the ids of the tracks it added, in the file's order; none is
    // shown yet. A file the player cannot read fails (InvalidArgument) and changes nothing.
    // The tracks go with the medium.
    std::vector<int64_t> AddSubtitleFile(const QString& path, const QString& title = {});
    // Removes a track that AddSubtitleFile added; other ids are ignored.
    void RemoveSubtitleTrack(int64_t id);

    // Room kept clear of subtitles at the bottom of the element, in its own units, for controls
    // laid over the picture; 0 leaves the player's usual margin. Follows the element's height.
    double SubtitleBottomMargin() const { return _subtitleBottomMargin; }
    void SubtitleBottomMargin(double value);
    // What the player is told for it: its margin in its units (a 720-high screen's pixels) for an
    // element `height` high.
    static int SubtitleMarginUnits(double margin, double height);

    // The role of the sound. Kept for the callers; the desktop's mixer is not told.
    media::AudioCategory AudioCategory() const { return _audioCategory; }
    void AudioCategory(media::AudioCategory value) { _audioCategory = value; }

    // Video effects by class name. This desktop has no effect classes: they are kept in order and
    // applied to nothing.
    void AddVideoEffect(const QString& effectId, bool effectOptional, const QVariant& effectConfiguration);
    void RemoveAllEffects() { _effects.clear(); }
    QStringList VideoEffects() const { return _effects; }

    // Width and height of the video as stored, 0 for audio or before opening.
    int NaturalVideoWidth() const { return _videoWidth; }
    int NaturalVideoHeight() const { return _videoHeight; }
    // The last video picture drawn (null before the first one).
    QImage CurrentFrame() const { return _frame; }

    Event<const InspectablePtr&, const RoutedEventArgs&> CurrentStateChanged;
    Event<const InspectablePtr&, const RoutedEventArgs&> MediaOpened;
    Event<const InspectablePtr&, const RoutedEventArgs&> MediaEnded;
    Event<const InspectablePtr&, const ExceptionRoutedEventArgs&> MediaFailed;
    Event<const InspectablePtr&, const RoutedEventArgs&> SeekCompleted;

    // The sound output libmpv is told to use: "auto" (the desktop's) by default; tests set "null",
    // which plays in real time without a sound device. Applies to players made afterwards.
    static void SetAudioOutput(const QString& output);

    void Render(QPainter& painter) override;

    struct Player;

protected:
    Size MeasureOverride(Size available) override;
    void OnRenderSizeChanged(Size previous, Size now) override;

private:
    // A field of the track list entry of audio stream `index` ("lang", "title"); empty when none.
    QString AudioTrackField(int index, const char* field) const;
    friend struct Player;
    Player& EnsurePlayer();
    void Open(const QString& address);
    void Close();
    void SetState(media::MediaElementState state);
    void RedrawWhilePaused();
    void Drain();
    // Draws the player's new picture; `again` draws the current one also when nothing changed.
    void DrawFrame(bool again = false);
    void RaiseRouted(Event<const InspectablePtr&, const RoutedEventArgs&>& event, const char* what);

    std::unique_ptr<Player> _player;
    QUrl _source;
    bool _autoPlay = true;
    double _subtitleBottomMargin = 0;
    void ApplySubtitleMargin();
    media::MediaElementState _state = media::MediaElementState::Closed;
    Duration _naturalDuration;
    double _volume = 0.5;
    bool _isMuted = false;
    media::AudioCategory _audioCategory = media::AudioCategory::Other;
    QStringList _effects;
    int _videoWidth = 0;
    int _videoHeight = 0;
    QImage _frame;
    bool _opened = false;
    // Loaded but its length not known yet: the opening is announced once the length arrives or
    // playback starts, so a report left over from a replaced load never announces a medium
    // without its length.
    bool _openingAnnounced = false;
    // The latest load's number, and whether the player has answered it (reports before the
    // answer belong to the medium it replaced).
    uint64_t _loadSequence = 0;
    bool _loadTaken = true;
    bool _paused = false;
    bool _buffering = false;
    bool _stopped = false;
    bool _ended = false;
    // An exact seek, its reply tagged apart from the loads' with the number of its load.
    void SeekTo(const QByteArray& seconds);
    uint64_t SeekReply() const { return (uint64_t(1) << 63) | _loadSequence; }
    // Seeks sent to the player whose reply has not come yet, and seeks it has taken whose restart
    // of playback has not come yet; each restart after a taken seek completes one.
    int _pendingSeeks = 0;
    int _takenSeeks = 0;
};

using MediaElementPtr = std::shared_ptr<MediaElement>;

} // namespace platform::xaml::controls
