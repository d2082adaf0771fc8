/*
 * Plays audio and video through libmpv and paints the pictures as a XAML element. Opening a medium
 * creates the player on first use and sends it a load; play, pause, seek and track calls then
 * become libmpv commands and property changes. The library's wake-ups are queued to the UI thread,
 * where one method drains the events into the element's state and routed events, and another draws
 * the newest picture into an image that layout and painting use. Flags set by each load keep late
 * reports of a replaced medium out, and most calls do nothing until the medium has opened.
 */
#include "platform/xaml/controls/MediaElement.h"

#include "platform/foundation/Error.h"
#include "platform/xaml/Guarded.h"
#include "platform/xaml/controls/Look.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPainter>
#include <QPointer>
#include <atomic>
#include <clocale>
#include <algorithm>
#include <cmath>
#include <map>
#include <mpv/client.h>
#include <mpv/render.h>
#include <mpv/stream_cb.h>
#include <mutex>

namespace platform::xaml::controls {

using media::MediaElementState;

namespace {

// The name is read once, while a player is being constructed, so a change affects only players
// made after it.
QString& AudioOutputName()
{
    static QString name = QStringLiteral("auto");
    return name;
}

constexpr const char* kStreamProtocol = "calvane-stream";

double Seconds(TimeSpan t) { return std::chrono::duration<double>(t).count(); }
// Converts libmpv's seconds to ticks. NaN, infinity and negative values become zero, because
// converting them could overflow the integer time or give a position before the start.
TimeSpan FromSeconds(double s)
{
    if (!std::isfinite(s) || s < 0)
        return TimeSpan{0};
    return std::chrono::duration_cast<TimeSpan>(std::chrono::duration<double>(s));
}

// One opening of a stream by libmpv: its own clone, read on libmpv's threads. Nothing thrown
// by the stream crosses into libmpv: a failing read or seek answers the library's error.
struct StreamCookie {
    storage::IRandomAccessStreamPtr stream;

    // libmpv takes a positive result as the number of bytes read, 0 as the end of the stream and
    // -1 as a failure.
    static int64_t Read(void* cookie, char* buf, uint64_t nbytes)
    {
        try {
            return static_cast<int64_t>(static_cast<StreamCookie*>(cookie)->stream->Read(buf, nbytes));
        } catch (...) {
            return -1;
        }
    }
    // Answers with the new position, as libmpv expects. An offset equal to the size is accepted,
    // so with a 1000-byte stream 1000 is a valid target, while 1001 and -1 are refused before the
    // stream is touched.
    static int64_t Seek(void* cookie, int64_t offset)
    {
        try {
            auto& s = *static_cast<StreamCookie*>(cookie)->stream;
            if (offset < 0 || static_cast<uint64_t>(offset) > s.Size())
                return MPV_ERROR_GENERIC;
            s.Seek(static_cast<uint64_t>(offset));
            return offset;
        } catch (...) {
            return MPV_ERROR_GENERIC;
        }
    }
    // The "unsupported" answer tells libmpv that the size is unknown, which is not a failure of
    // the whole opening.
    static int64_t SizeOf(void* cookie)
    {
        try {
            return static_cast<int64_t>(static_cast<StreamCookie*>(cookie)->stream->Size());
        } catch (...) {
            return MPV_ERROR_UNSUPPORTED;
        }
    }
    // libmpv calls this once it is done with an opening; it releases the clone together with the
    // cookie that OpenStream allocated.
    static void Close(void* cookie) { delete static_cast<StreamCookie*>(cookie); }
};

} // namespace

// The libmpv core and its software render context. It lives on the UI thread as a QObject, so
// the library's wake-ups (on its own threads) can be queued to it; queued calls to a player
// that is gone are dropped by Qt. The core is destroyed first in the destructor, which joins the
// library's threads, so no callback can reach a half-destroyed player.
struct MediaElement::Player : QObject {
    // Builds the core in the order libmpv needs: options, initialization, render context, stream
    // protocol, observed properties and finally the callbacks. An exception thrown here skips the
    // destructor, so a failed start has to destroy the handle itself before throwing.
    explicit Player(MediaElement* owner) : owner(owner)
    {
        // libmpv parses numbers with the C library and refuses to start under a locale whose
        // decimal point is not '.'.
        std::setlocale(LC_NUMERIC, "C");
        handle = mpv_create();
        if (!handle)
            throw PlatformError(hresult::E_Fail, QStringLiteral("The media player could not be created."));
        const auto opt = [this](const char* name, const QByteArray& value) {
            mpv_set_option_string(handle, name, value.constData());
        };
        // These options cut the core off from the user's own libmpv configuration, scripts, key
        // bindings and terminal, so that it behaves the same on every machine and takes its orders
        // from this element.
        opt("config", "no");
        opt("load-scripts", "no");
        opt("ytdl", "no");
        opt("osc", "no");
        opt("input-default-bindings", "no");
        opt("input-vo-keyboard", "no");
        opt("terminal", "no");
        // "idle" keeps the core running with nothing loaded, so one player serves one medium after
        // another. "keep-open" makes it pause on the last picture at the end and keep the file
        // loaded, which is why the end is noticed through "eof-reached" in Drain and not through
        // an end-of-file event.
        opt("idle", "yes");
        opt("keep-open", "yes");
        // Cover art in an audio file is not shown as a video track, so such a medium gets no
        // picture size from it.
        opt("audio-display", "no");
        // Subtitle files lying next to the medium are not picked up; external ones come in through
        // AddSubtitleFile.
        opt("sub-auto", "no");
        opt("hwdec", "no");
        // Sends the pictures to the render context instead of a window of libmpv's own. It has to
        // be chosen before initialization.
        opt("vo", "libmpv");
        opt("ao", AudioOutputName().toUtf8());
        if (mpv_initialize(handle) < 0) {
            mpv_terminate_destroy(handle);
            handle = nullptr;
            throw PlatformError(hresult::E_Fail, QStringLiteral("The media player could not be started."));
        }
        mpv_render_param params[] = {
            {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_SW)},
            {MPV_RENDER_PARAM_INVALID, nullptr},
        };
        if (mpv_render_context_create(&render, handle, params) < 0)
            render = nullptr; // no video then; sound still plays
        // Addresses with this protocol are opened through OpenStream, with this player as its user
        // data.
        mpv_stream_cb_add_ro(handle, kStreamProtocol, this, &Player::OpenStream);
        // Each observed property is also reported once at the start, and a property without a
        // value arrives without the requested format. Drain therefore checks the format before it
        // reads the data.
        mpv_observe_property(handle, 0, "pause", MPV_FORMAT_FLAG);
        mpv_observe_property(handle, 0, "paused-for-cache", MPV_FORMAT_FLAG);
        mpv_observe_property(handle, 0, "eof-reached", MPV_FORMAT_FLAG);
        mpv_observe_property(handle, 0, "duration", MPV_FORMAT_DOUBLE);
        mpv_observe_property(handle, 0, "width", MPV_FORMAT_INT64);
        mpv_observe_property(handle, 0, "height", MPV_FORMAT_INT64);
        mpv_set_wakeup_callback(handle, &Player::Wakeup, this);
        if (render)
            mpv_render_context_set_update_callback(render, &Player::RenderUpdate, this);
    }

    // Callbacks are detached before what they report on is released, and the render context is
    // freed before its core, as libmpv requires.
    ~Player() override
    {
        if (render) {
            mpv_render_context_set_update_callback(render, nullptr, nullptr);
            mpv_render_context_free(render);
        }
        if (handle) {
            mpv_set_wakeup_callback(handle, nullptr, nullptr);
            mpv_terminate_destroy(handle);
        }
    }

    // Runs on a thread of the library, where calling back into libmpv is not allowed, so it only
    // queues the work. The flag merges a burst of wake-ups into one queued Drain.
    static void Wakeup(void* self)
    {
        auto* p = static_cast<Player*>(self);
        if (p->drainQueued.exchange(true))
            return;
        QMetaObject::invokeMethod(p, [p] {
            // Cleared before draining: a wake-up that comes while Drain runs then queues another
            // pass. Cleared afterwards, it could be swallowed and its event would wait for the
            // next wake-up.
            p->drainQueued = false;
            p->owner->Drain();
        }, Qt::QueuedConnection);
    }
    // The same scheme as Wakeup, with its own flag, so that pending pictures and pending events do
    // not hold each other back.
    static void RenderUpdate(void* self)
    {
        auto* p = static_cast<Player*>(self);
        if (p->drawQueued.exchange(true))
            return;
        QMetaObject::invokeMethod(p, [p] {
            p->drawQueued = false;
            p->owner->DrawFrame();
        }, Qt::QueuedConnection);
    }

    // Called on libmpv's threads when it opens an address of the stream protocol. An unknown
    // address, a stream that cannot be cloned or an exception becomes a load error, which Drain
    // reports as MediaFailed.
    static int OpenStream(void* userData, char* uri, mpv_stream_cb_info* info)
    {
        try {
            auto* p = static_cast<Player*>(userData);
            storage::IRandomAccessStreamPtr stream;
            {
                // The lock covers only the lookup. The shared pointer taken here keeps the stream
                // alive while it is cloned, even if SetSource clears the map meanwhile.
                std::lock_guard lock(p->streamsMutex);
                const auto it = p->streams.find(QString::fromUtf8(uri));
                if (it != p->streams.end())
                    stream = it->second;
            }
            if (!stream)
                return MPV_ERROR_LOADING_FAILED;
            auto clone = stream->CloneStream();
            if (!clone)
                return MPV_ERROR_LOADING_FAILED;
            // From here libmpv owns the cookie and gives it back through Close. It is allocated
            // only after cloning has succeeded, so the earlier returns leave nothing to free.
            info->cookie = new StreamCookie{std::move(clone)};
            info->read_fn = &StreamCookie::Read;
            info->seek_fn = &StreamCookie::Seek;
            info->size_fn = &StreamCookie::SizeOf;
            info->close_fn = &StreamCookie::Close;
            return 0;
        } catch (...) {
            return MPV_ERROR_LOADING_FAILED;
        }
    }

    // Sends a command without waiting. libmpv copies the arguments during the call, so the byte
    // arrays need to live no longer than that. A `replyTo` other than 0 comes back in the
    // command's reply event, where Drain matches it to a load or a seek.
    void Command(std::initializer_list<QByteArray> args, uint64_t replyTo = 0)
    {
        std::vector<const char*> argv;
        for (const auto& a : args)
            argv.push_back(a.constData());
        // libmpv finds the end of the argument list by this null pointer.
        argv.push_back(nullptr);
        mpv_command_async(handle, replyTo, argv.data());
    }
    // libmpv's flag format is an int, not a bool. The value is copied during the call, so the
    // address of a local is enough.
    void SetFlag(const char* name, bool value)
    {
        int v = value ? 1 : 0;
        mpv_set_property_async(handle, 0, name, MPV_FORMAT_FLAG, &v);
    }
    void SetDouble(const char* name, double value) { mpv_set_property_async(handle, 0, name, MPV_FORMAT_DOUBLE, &value); }

    // A plain pointer is enough, because the element owns the player and so outlives it.
    MediaElement* owner;
    mpv_handle* handle = nullptr;
    mpv_render_context* render = nullptr;
    // Set on the library's threads and cleared on the UI thread, hence atomic.
    std::atomic<bool> drainQueued{false};
    std::atomic<bool> drawQueued{false};
    // Guards `streams`, which the UI thread changes and OpenStream reads on libmpv's threads.
    std::mutex streamsMutex;
    std::map<QString, storage::IRandomAccessStreamPtr> streams;
    // Used on the UI thread only, outside the lock.
    uint64_t nextStream = 0;
};

void MediaElement::SetAudioOutput(const QString& output) { AudioOutputName() = output.isEmpty() ? QStringLiteral("auto") : output; }

MediaElement::MediaElement() = default;

// Defined here, where Player is a complete type, since destroying the element destroys its player.
MediaElement::~MediaElement() = default;

// Creates the player on first use, so an element that never gets a source starts no libmpv core.
// Volume, mute and subtitle margin set before that were only remembered, and are handed over here.
MediaElement::Player& MediaElement::EnsurePlayer()
{
    if (!_player) {
        _player = std::make_unique<Player>(this);
        _player->SetDouble("volume", _volume * 100.0);
        _player->SetFlag("mute", _isMuted);
        ApplySubtitleMargin();
    }
    return *_player;
}

// Converts a margin in element units to libmpv's units and adds it to the library's own. For a
// margin of 60 in an element 1080 high this is 22 + 60 * 720 / 1080 = 62. A margin of 700 at
// height 720 would give 722 and is held at 600. The negated comparisons also catch NaN, and a
// height of 0 before layout gives 22.
int MediaElement::SubtitleMarginUnits(double margin, double height)
{
    // libmpv's own margin is 22 units; its units are pixels of a 720-high screen, scaled with
    // the height of the picture, and it takes at most 600.
    constexpr double kOwnMargin = 22;
    if (!(height > 0) || !(margin > 0))
        return int(kOwnMargin);
    return int(std::lround(std::clamp(kOwnMargin + margin * 720.0 / height, kOwnMargin, 600.0)));
}

// Negative and non-finite margins count as 0. The value is kept even without a player, and
// EnsurePlayer applies it later.
void MediaElement::SubtitleBottomMargin(double value)
{
    _subtitleBottomMargin = std::isfinite(value) ? std::max(0.0, value) : 0.0;
    ApplySubtitleMargin();
}

void MediaElement::ApplySubtitleMargin()
{
    if (!_player)
        return;
    const QByteArray units = QByteArray::number(SubtitleMarginUnits(_subtitleBottomMargin, RenderSize().Height));
    mpv_set_property_string(_player->handle, "sub-margin-y", units.constData());
    if (_opened && _videoWidth > 0) {
        // A paused picture shows the subtitles at their new place only when drawn again.
        std::weak_ptr<DependencyObject> weak = weak_from_this();
        // Queued with only a weak reference, so the pending redraw neither keeps the element alive
        // nor runs on one that is gone.
        QMetaObject::invokeMethod(_player.get(), [weak] {
            if (auto self = std::static_pointer_cast<MediaElement>(weak.lock()))
                self->DrawFrame(true);
        }, Qt::QueuedConnection);
    }
}

// Setting an address loads it even when it equals the current one; an empty one closes the medium.
// Local files are passed on as plain paths, without the escapes of a URL.
void MediaElement::Source(const QUrl& source)
{
    _source = source;
    if (source.isEmpty()) {
        Close();
        return;
    }
    Open(source.isLocalFile() ? source.toLocalFile() : source.toString());
}

// Plays a stream by giving it an address that OpenStream can look up. The content type is ignored,
// as libmpv examines the data itself. A null stream closes the medium.
void MediaElement::SetSource(const storage::IRandomAccessStreamPtr& stream, const QString& contentType)
{
    Q_UNUSED(contentType);
    _source = QUrl();
    if (!stream) {
        Close();
        return;
    }
    auto& p = EnsurePlayer();
    // Each stream gets a new number: the first is 1, the next 2. A late opening of the earlier
    // address therefore finds nothing, instead of getting the new stream's data.
    const QString address = QString::fromLatin1(kStreamProtocol) + QStringLiteral("://") + QString::number(++p.nextStream);
    {
        std::lock_guard lock(p.streamsMutex);
        p.streams.clear(); // openings already made keep their own clones
        p.streams.emplace(address, stream);
    }
    Open(address);
}

// Resets all that belongs to the previous medium, then sends the load. `_opened` stays false until
// Drain sees the file loaded, so positions and tracks read as empty in between. The state is
// changed last, so that its handlers find the new load already under way.
void MediaElement::Open(const QString& address)
{
    auto& p = EnsurePlayer();
    _opened = false;
    _stopped = false;
    _ended = false;
    _buffering = false;
    _pendingSeeks = 0;
    _takenSeeks = 0;
    _openingAnnounced = false;
    _naturalDuration = Duration::Automatic();
    _videoWidth = _videoHeight = 0;
    _frame = QImage();
    // The pause flag is set before the load is sent, so without auto-play the medium opens paused
    // and does not start for a moment first.
    _paused = !_autoPlay;
    int pause = _paused ? 1 : 0;
    mpv_set_property(p.handle, "pause", MPV_FORMAT_FLAG, &pause);
    // A track chosen in the previous medium names a track of that medium only: the next one
    // starts on its own audio choice and without subtitles.
    mpv_set_property_string(p.handle, "aid", "auto");
    mpv_set_property_string(p.handle, "sid", "no");
    // Events still queued from the medium being replaced come before the player's answer to
    // this load; until that answer the load and playback reports are the old medium's.
    _loadTaken = false;
    // The increased number tags this load. If two loads follow each other quickly, the reply to
    // the first no longer equals `_loadSequence` and cannot mark the second as taken.
    p.Command({"loadfile", address.toUtf8(), "replace"}, ++_loadSequence);
    look::InvalidateRender(*this);
    SetState(MediaElementState::Opening);
}

// Unloads the medium but keeps the player, with its volume and mute, for the next one. Dropping
// the picture makes Render paint no video.
void MediaElement::Close()
{
    if (_player)
        _player->Command({"stop"});
    _opened = false;
    _naturalDuration = Duration::Automatic();
    _videoWidth = _videoHeight = 0;
    _frame = QImage();
    look::InvalidateRender(*this);
    SetState(MediaElementState::Closed);
}

// Before the medium has opened this only clears the pause, and Drain sets the state when it opens.
// A closed element ignores the call.
void MediaElement::Play()
{
    if (!_player || _state == MediaElementState::Closed)
        return;
    // The player still stands on the last picture after the end, so it has to go back to the start
    // before it is unpaused.
    if (_ended && _opened) {
        SeekTo("0");
        _ended = false;
    }
    _stopped = false;
    _paused = false;
    _player->SetFlag("pause", false);
    // Unpausing while the cache is still filling shows Buffering; Drain moves on to Playing once
    // the cache reports that it is ready.
    if (_opened)
        SetState(_buffering ? MediaElementState::Buffering : MediaElementState::Playing);
}

void MediaElement::Pause()
{
    if (!_player || _state == MediaElementState::Closed)
        return;
    _paused = true;
    _player->SetFlag("pause", true);
    // Pausing a stopped medium leaves it Stopped.
    if (_opened && !_stopped)
        SetState(MediaElementState::Paused);
}

// Implemented as a pause plus a seek to the start, so the medium stays loaded and Play can resume
// at once. Called during opening, it only makes the medium open paused.
void MediaElement::Stop()
{
    if (!_player || _state == MediaElementState::Closed)
        return;
    _paused = true;
    _player->SetFlag("pause", true);
    if (_opened) {
        SeekTo("0");
        _ended = false;
        // Set before the state changes: the player's own pause report arrives later, and Drain
        // would otherwise turn Stopped into Paused.
        _stopped = true;
        SetState(MediaElementState::Stopped);
    }
}

// Seeks to an absolute time in seconds. Its callers make sure there is a player.
void MediaElement::SeekTo(const QByteArray& seconds)
{
    // The reply tells when the player has taken the seek: a restart reported before it is the
    // start of playback or an earlier seek, not this one.
    // Tagged with the load it belongs to: replies to seeks in a replaced medium are ignored.
    _player->Command({"seek", seconds, "absolute+exact"}, SeekReply());
    // One seek raises the pending count from 0 to 1. Its successful reply in Drain moves it to the
    // taken count, and the playback restart that follows takes it off there and raises
    // SeekCompleted. Seeks made by Play and Stop are counted the same way.
    ++_pendingSeeks;
}

// Asks the player on each call and keeps no copy. Before opening, or when the player has no time
// to give, the position is zero.
TimeSpan MediaElement::Position() const
{
    if (!_player || !_opened)
        return TimeSpan{0};
    double s = 0;
    if (mpv_get_property(_player->handle, "time-pos", MPV_FORMAT_DOUBLE, &s) < 0)
        return TimeSpan{0};
    return FromSeconds(s);
}

// Keeps the target between zero and the length when one is known; a medium without a definite
// length has no upper limit. The time is sent with milliseconds, so 12.3456 s goes out as
// "12.346".
void MediaElement::Position(TimeSpan value)
{
    if (!_player || !_opened)
        return;
    double s = std::max(0.0, Seconds(value));
    if (_naturalDuration.HasTimeSpan())
        s = std::min(s, Seconds(_naturalDuration.TimeSpan()));
    SeekTo(QByteArray::number(s, 'f', 3));
}

// The range 0 to 1 is libmpv's 0 to 100, so 0.25 is sent as 25. NaN and infinity leave the volume
// as it was, and values outside the range are clamped.
void MediaElement::Volume(double value)
{
    if (!std::isfinite(value))
        return;
    _volume = std::clamp(value, 0.0, 1.0);
    if (_player)
        _player->SetDouble("volume", _volume * 100.0);
}

void MediaElement::IsMuted(bool value)
{
    _isMuted = value;
    if (_player)
        _player->SetFlag("mute", value);
}

namespace {
// The audio tracks of the medium's track list, in order: their indexes in the list.
std::vector<int64_t> AudioTracks(mpv_handle* h)
{
    std::vector<int64_t> out;
    int64_t count = 0;
    if (mpv_get_property(h, "track-list/count", MPV_FORMAT_INT64, &count) < 0)
        return out;
    for (int64_t i = 0; i < count; ++i) {
        char* type = mpv_get_property_string(h, QByteArray("track-list/" + QByteArray::number(i) + "/type").constData());
        if (type && qstrcmp(type, "audio") == 0)
            out.push_back(i);
        // The string belongs to libmpv's allocator; freeing null, when the entry gave no type, is
        // allowed.
        mpv_free(type);
    }
    return out;
}
} // namespace

int MediaElement::AudioStreamCount() const
{
    if (!_player || !_opened)
        return 0;
    return static_cast<int>(AudioTracks(_player->handle).size());
}

// Reads one field of the audio track at `index`. A missing field, an index out of range or a
// medium that is not open gives an empty string.
QString MediaElement::AudioTrackField(int index, const char* field) const
{
    if (!_player || !_opened || index < 0)
        return {};
    const auto tracks = AudioTracks(_player->handle);
    if (static_cast<size_t>(index) >= tracks.size())
        return {};
    char* value = mpv_get_property_string(
        _player->handle, QByteArray("track-list/" + QByteArray::number(tracks[index]) + '/' + field).constData());
    const QString out = value ? QString::fromUtf8(value) : QString();
    mpv_free(value);
    return out;
}

QString MediaElement::GetAudioStreamLanguage(int index) const { return AudioTrackField(index, "lang"); }

QString MediaElement::GetAudioStreamTitle(int index) const { return AudioTrackField(index, "title"); }

// Gives the position among the audio tracks, not libmpv's track id, or -1 when no audio track is
// selected.
int MediaElement::AudioStreamIndex() const
{
    if (!_player || !_opened)
        return -1;
    const auto tracks = AudioTracks(_player->handle);
    for (size_t i = 0; i < tracks.size(); ++i) {
        int selected = 0;
        mpv_get_property(_player->handle, QByteArray("track-list/" + QByteArray::number(tracks[i]) + "/selected").constData(),
                         MPV_FORMAT_FLAG, &selected);
        if (selected)
            return static_cast<int>(i);
    }
    return -1;
}

// An index out of range changes nothing.
void MediaElement::AudioStreamIndex(int index)
{
    if (!_player || !_opened)
        return;
    const auto tracks = AudioTracks(_player->handle);
    if (index < 0 || static_cast<size_t>(index) >= tracks.size())
        return;
    // "aid" takes the track's id, which is neither the audio index nor the place in the list, so
    // it is looked up first.
    int64_t id = 0;
    if (mpv_get_property(_player->handle, QByteArray("track-list/" + QByteArray::number(tracks[index]) + "/id").constData(),
                         MPV_FORMAT_INT64, &id) < 0)
        return;
    mpv_set_property_async(_player->handle, 0, "aid", MPV_FORMAT_INT64, &id);
}

namespace {

// These readers fall back to an empty text, false or 0 when a node has another format, so an
// unexpected field cannot be read through the wrong union member.
QString NodeText(const mpv_node& n) { return n.format == MPV_FORMAT_STRING && n.u.string ? QString::fromUtf8(n.u.string) : QString(); }
bool NodeFlag(const mpv_node& n) { return n.format == MPV_FORMAT_FLAG && n.u.flag != 0; }
int64_t NodeInt(const mpv_node& n) { return n.format == MPV_FORMAT_INT64 ? n.u.int64 : 0; }

// The subtitle tracks of the player's track list, read in one request.
std::vector<MediaElement::SubtitleTrack> ReadSubtitleTracks(mpv_handle* h)
{
    std::vector<MediaElement::SubtitleTrack> out;
    mpv_node list{};
    if (mpv_get_property(h, "track-list", MPV_FORMAT_NODE, &list) < 0)
        return out;
    if (list.format == MPV_FORMAT_NODE_ARRAY && list.u.list) {
        for (int i = 0; i < list.u.list->num; ++i) {
            const mpv_node& track = list.u.list->values[i];
            if (track.format != MPV_FORMAT_NODE_MAP || !track.u.list)
                continue;
            MediaElement::SubtitleTrack t;
            bool isSub = false;
            for (int k = 0; k < track.u.list->num; ++k) {
                const QByteArray key(track.u.list->keys[k]);
                const mpv_node& v = track.u.list->values[k];
                if (key == "type")
                    isSub = NodeText(v) == QLatin1String("sub");
                else if (key == "id")
                    t.Id = NodeInt(v);
                else if (key == "codec")
                    t.Codec = NodeText(v);
                else if (key == "lang")
                    t.Language = NodeText(v);
                else if (key == "title")
                    t.Title = NodeText(v);
                else if (key == "default")
                    t.IsDefault = NodeFlag(v);
                else if (key == "forced")
                    t.IsForced = NodeFlag(v);
                else if (key == "external")
                    t.IsExternal = NodeFlag(v);
            }
            // Ids of usable tracks start at 1; 0 here means that the entry had no readable id.
            if (isSub && t.Id > 0)
                out.push_back(std::move(t));
        }
    }
    // The list's nodes and strings are libmpv's. They are released only now, after the texts have
    // been copied into `out`.
    mpv_free_node_contents(&list);
    return out;
}

} // namespace

std::vector<MediaElement::SubtitleTrack> MediaElement::SubtitleTracks() const
{
    if (!_player || !_opened)
        return {};
    return ReadSubtitleTracks(_player->handle);
}

// Returns 0 when no subtitles are shown, which the setter in turn takes as "none".
int64_t MediaElement::SubtitleTrackId() const
{
    if (!_player || !_opened)
        return 0;
    int64_t id = 0;
    // "no" does not read as a number: no track then.
    if (mpv_get_property(_player->handle, "sid", MPV_FORMAT_INT64, &id) < 0)
        return 0;
    return id;
}

// Zero or a negative id turns subtitles off, and an id that no subtitle track has is ignored. The
// property is set synchronously, so the redraw below already uses the new choice.
void MediaElement::SubtitleTrackId(int64_t id)
{
    if (!_player || !_opened)
        return;
    if (id <= 0) {
        mpv_set_property_string(_player->handle, "sid", "no");
    } else {
        const auto tracks = ReadSubtitleTracks(_player->handle);
        if (std::none_of(tracks.begin(), tracks.end(), [id](const SubtitleTrack& t) { return t.Id == id; }))
            return;
        mpv_set_property(_player->handle, "sid", MPV_FORMAT_INT64, &id);
    }
    RedrawWhilePaused();
}

// This seek carries no reply tag and is not counted as pending, so with no other seek outstanding
// it raises no SeekCompleted.
void MediaElement::RedrawWhilePaused()
{
    // A paused video keeps its picture as drawn: seeking to where it stands draws it again with
    // the subtitles as they are now.
    if (_player && _opened && _paused && _videoWidth > 0)
        _player->Command({"seek", "0", "relative+exact"});
}

// Returns the ids of the tracks the file added, possibly several. They are found by comparing the
// track list before and after: with {1, 2} before and {1, 2, 3} after, the result is {3}. Throws
// when no medium is open or libmpv refuses the file.
std::vector<int64_t> MediaElement::AddSubtitleFile(const QString& path, const QString& title)
{
    if (!_player || !_opened)
        throw PlatformError(hresult::E_IllegalMethodCall, QStringLiteral("No medium is open to add subtitles to."));
    std::vector<int64_t> before;
    for (const auto& t : ReadSubtitleTracks(_player->handle))
        before.push_back(t.Id);
    // "auto" adds the tracks without showing one; the current choice stays.
    const QByteArray file = path.toUtf8();
    const QByteArray name = title.toUtf8();
    // Without a title the null takes its place and ends the list one argument early, so no empty
    // name is passed.
    const char* argv[] = {"sub-add", file.constData(), "auto", title.isEmpty() ? nullptr : name.constData(), nullptr};
    // Waits for the command to finish, so the track list read below already holds the new tracks.
    const int rc = mpv_command(_player->handle, argv);
    if (rc < 0)
        throw PlatformError(hresult::E_InvalidArg,
                            QStringLiteral("The subtitles could not be read: %1").arg(QString::fromUtf8(mpv_error_string(rc))));
    std::vector<int64_t> added;
    for (const auto& t : ReadSubtitleTracks(_player->handle))
        if (std::find(before.begin(), before.end(), t.Id) == before.end())
            added.push_back(t.Id);
    return added;
}

// Removes only tracks that came from a separate file. Those inside the medium, and unknown ids,
// are left alone.
void MediaElement::RemoveSubtitleTrack(int64_t id)
{
    if (!_player || !_opened || id <= 0)
        return;
    const auto tracks = ReadSubtitleTracks(_player->handle);
    const auto it = std::find_if(tracks.begin(), tracks.end(), [id](const SubtitleTrack& t) { return t.Id == id; });
    if (it == tracks.end() || !it->IsExternal)
        return;
    const QByteArray text = QByteArray::number(id);
    const char* argv[] = {"sub-remove", text.constData(), nullptr};
    mpv_command(_player->handle, argv);
    RedrawWhilePaused();
}

void MediaElement::AddVideoEffect(const QString& effectId, bool effectOptional, const QVariant& effectConfiguration)
{
    Q_UNUSED(effectOptional);
    Q_UNUSED(effectConfiguration);
    _effects.append(effectId);
}

// Raises the change only when the state differs, and stores it first, so that handlers read the
// new state.
void MediaElement::SetState(MediaElementState state)
{
    if (_state == state)
        return;
    _state = state;
    RaiseRouted(CurrentStateChanged, "CurrentStateChanged");
}

// Raises an event with the element as both sender and original source. It needs the element to be
// held by a shared pointer.
void MediaElement::RaiseRouted(Event<const InspectablePtr&, const RoutedEventArgs&>& event, const char* what)
{
    auto self = std::static_pointer_cast<MediaElement>(shared_from_this());
    RoutedEventArgs args;
    args.OriginalSource(self);
    Guarded(what, [&] { event.Raise(InspectablePtr(self), args); });
}

// Takes events until the queue is empty, as one wake-up may stand for many. It runs on the UI
// thread, and handlers called from it may close the medium or open another, so conditions are
// checked again after an event has been raised.
void MediaElement::Drain()
{
    if (!_player)
        return;
    // Handlers may drop the last reference to the element; keep it until the queue is empty.
    auto keep = shared_from_this();
    // The order decides when several flags are set: stopped wins over buffering, and buffering
    // over paused. A paused medium whose cache is filling therefore shows Buffering.
    const auto playingState = [this] {
        if (_stopped)
            return MediaElementState::Stopped;
        if (_buffering)
            return MediaElementState::Buffering;
        return _paused ? MediaElementState::Paused : MediaElementState::Playing;
    };
    const auto announceOpening = [&] {
        // Marked before the event is raised, so that the opening is not announced a second time.
        _openingAnnounced = true;
        RaiseRouted(MediaOpened, "MediaOpened");
        // A MediaOpened handler may have closed the medium or set another source. `_opened` is
        // then false, and the state that call chose must stay.
        if (_opened)
            SetState(playingState());
    };
    while (_player) {
        // A timeout of 0 returns at once instead of blocking the UI thread.
        mpv_event* ev = mpv_wait_event(_player->handle, 0);
        if (!ev || ev->event_id == MPV_EVENT_NONE)
            break;
        switch (ev->event_id) {
        case MPV_EVENT_COMMAND_REPLY:
            if (ev->reply_userdata != 0 && ev->reply_userdata == _loadSequence) {
                _loadTaken = true;
            } else if (ev->reply_userdata == SeekReply() && _pendingSeeks > 0) {
                // Moves a seek from pending to taken; only taken seeks can complete at a playback
                // restart.
                --_pendingSeeks;
                // A seek the player refused never restarts playback.
                if (ev->error >= 0)
                    ++_takenSeeks;
            }
            break;
        case MPV_EVENT_FILE_LOADED: {
            if (!_loadTaken)
                break; // the replaced medium's
            _opened = true;
            _openingAnnounced = false;
            double d = 0;
            // With a length already known the opening is announced at once, so handlers of
            // MediaOpened can read the duration.
            if (mpv_get_property(_player->handle, "duration", MPV_FORMAT_DOUBLE, &d) >= 0 && std::isfinite(d) && d > 0) {
                _naturalDuration = Duration(FromSeconds(d));
                announceOpening();
            }
            // Otherwise the length or the start of playback announces it.
            break;
        }
        case MPV_EVENT_END_FILE: {
            const auto* end = static_cast<mpv_event_end_file*>(ev->data);
            // Only errors matter here. Endings caused by a stop or by a replacing load need
            // nothing, since Close and Open have already set the state.
            if (_loadTaken && end && end->reason == MPV_END_FILE_REASON_ERROR) {
                _opened = false;
                _naturalDuration = Duration::Automatic();
                SetState(MediaElementState::Closed);
                ExceptionRoutedEventArgs args(QString::fromUtf8(mpv_error_string(end->error)));
                auto self = std::static_pointer_cast<MediaElement>(keep);
                args.OriginalSource(self);
                Guarded("MediaFailed", [&] { MediaFailed.Raise(InspectablePtr(self), args); });
            }
            break;
        }
        case MPV_EVENT_PLAYBACK_RESTART:
            if (!_loadTaken)
                break;
            // The first restart is the start of playback, and later ones belong to seeks. If no
            // length has arrived by then, the opening is announced now.
            if (_opened && !_openingAnnounced) {
                // Playing without a known length: a stream of no definite duration.
                _naturalDuration = Duration::Forever();
                announceOpening();
            } else if (_takenSeeks > 0) {
                --_takenSeeks;
                RaiseRouted(SeekCompleted, "SeekCompleted");
            }
            break;
        case MPV_EVENT_PROPERTY_CHANGE: {
            const auto* prop = static_cast<mpv_event_property*>(ev->data);
            const QByteArray name(prop->name);
            const bool hasFlag = prop->format == MPV_FORMAT_FLAG && prop->data;
            const bool flag = hasFlag && *static_cast<int*>(prop->data) != 0;
            if (name == "pause" && hasFlag) {
                // Follows the player's own pauses too, such as the one "keep-open" makes at the
                // end, so that `_paused` matches what the player does.
                _paused = flag;
                if (_opened && _state != MediaElementState::Closed)
                    SetState(playingState());
            } else if (name == "paused-for-cache" && hasFlag) {
                _buffering = flag;
                if (_opened)
                    SetState(playingState());
            } else if (name == "eof-reached" && hasFlag) {
                // After Stop the end is not reported, nor is it while the medium is already marked
                // as ended.
                if (flag && _opened && !_ended && !_stopped) {
                    // Both flags are set before the events, so a handler that calls Play, to
                    // repeat the medium for instance, goes back to the start.
                    _ended = true;
                    _paused = true;
                    SetState(MediaElementState::Paused);
                    RaiseRouted(MediaEnded, "MediaEnded");
                }
            } else if (name == "duration" && prop->format == MPV_FORMAT_DOUBLE && _opened) {
                const double d = *static_cast<double*>(prop->data);
                // A length can arrive or change after opening, as with a stream that is still
                // growing. It then replaces the earlier value, and MediaOpened is raised only if
                // it has not been yet.
                if (std::isfinite(d) && d > 0) {
                    _naturalDuration = Duration(FromSeconds(d));
                    if (!_openingAnnounced)
                        announceOpening();
                }
            } else if ((name == "width" || name == "height") && prop->format == MPV_FORMAT_INT64) {
                const int v = static_cast<int>(*static_cast<int64_t*>(prop->data));
                (name == "width" ? _videoWidth : _videoHeight) = v;
                // Width and height come as separate events. MeasureOverride asks for no space
                // until both are known, and each event has the element measured again.
                InvalidateMeasure();
            }
            break;
        }
        default:
            break;
        }
    }
}

// Draws the player's current picture into `_frame` at the element's size. Without `again` it does
// so only when libmpv has a new frame; with it, the same picture is drawn once more, for a new
// size or changed subtitles.
void MediaElement::DrawFrame(bool again)
{
    if (!_player || !_player->render)
        return;
    const uint64_t flags = mpv_render_context_update(_player->render);
    if (!(flags & MPV_RENDER_UPDATE_FRAME) && !again)
        return;
    // Frames are drawn even while the element is not on screen, at 1 x 1 then, so the player
    // never waits for a picture nobody takes.
    const Size size = RenderSize();
    const int w = std::max(1, static_cast<int>(std::lround(size.Width)));
    const int h = std::max(1, static_cast<int>(std::lround(size.Height)));
    // The image is reused while the size stays the same, which spares an allocation for each
    // frame.
    if (_frame.width() != w || _frame.height() != h)
        _frame = QImage(w, h, QImage::Format_RGBX8888);
    int dims[2] = {w, h};
    size_t stride = static_cast<size_t>(_frame.bytesPerLine());
    // "rgb0" is red, green, blue and an unused byte per pixel, the same byte order as the image's
    // RGBX8888. The two have to be changed together.
    char format[] = "rgb0";
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_SW_SIZE, dims},
        {MPV_RENDER_PARAM_SW_FORMAT, format},
        {MPV_RENDER_PARAM_SW_STRIDE, &stride},
        {MPV_RENDER_PARAM_SW_POINTER, _frame.bits()},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    mpv_render_context_render(_player->render, params);
    look::InvalidateRender(*this);
}

void MediaElement::OnRenderSizeChanged(Size previous, Size now)
{
    FrameworkElement::OnRenderSizeChanged(previous, now);
    // With a margin of 0 the units are 22 at any height, so only a real margin has to be converted
    // again.
    if (_subtitleBottomMargin > 0 && _player)
        mpv_set_property_string(_player->handle, "sub-margin-y",
                                QByteArray::number(SubtitleMarginUnits(_subtitleBottomMargin, now.Height)).constData());
    if (_player && _player->render && _videoWidth > 0) {
        // Draw the current picture again at the new size (a paused video does not move on).
        std::weak_ptr<DependencyObject> weak = weak_from_this();
        // Queued, so the drawing runs after the current layout work and reads the size from
        // RenderSize then. Until that happens, Render stretches the old picture.
        QMetaObject::invokeMethod(_player.get(), [weak] {
            if (auto self = std::static_pointer_cast<MediaElement>(weak.lock()))
                self->DrawFrame(true);
        }, Qt::QueuedConnection);
    }
}

// Asks for the largest size that fits the space and keeps the picture's proportions: a 1920 x 1080
// video offered 960 x 1000 is scaled by 0.5 and asks for 960 x 540. The minimum keeps rounding
// from exceeding the offer.
Size MediaElement::MeasureOverride(Size available)
{
    if (_videoWidth <= 0 || _videoHeight <= 0)
        return {0, 0};
    const QSizeF s = media::StretchScale(QSizeF(_videoWidth, _videoHeight), QSizeF(available.Width, available.Height),
                                         media::Stretch::Uniform);
    return {std::min(available.Width, _videoWidth * s.width()), std::min(available.Height, _videoHeight * s.height())};
}

// Paints the last drawn picture and never calls libmpv. Audio without a picture has no video
// width, so nothing is painted for it here, although DrawFrame may have made an image.
void MediaElement::Render(QPainter& painter)
{
    FrameworkElement::Render(painter);
    if (_frame.isNull() || _videoWidth <= 0)
        return;
    const Size size = RenderSize();
    painter.drawImage(QRectF(0, 0, size.Width, size.Height), _frame);
}

} // namespace platform::xaml::controls
