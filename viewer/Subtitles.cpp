/*
 * Controls subtitles through the media element's track list. The controller numbers the tracks
 * that are not external from 0 and turns such a number into the player's own track ID when
 * selecting. The renderer writes the bytes it is given to temporary files, has the player load
 * them and shows one of the resulting tracks, keeping their IDs in _added for later removal. Both
 * set the same current track of the element, where 0 stands for none.
 */
#include "viewer/Subtitles.h"

#include "platform/foundation/Error.h"

#include <QFile>
#include <algorithm>

namespace viewer {

using platform::PlatformError;
using platform::xaml::controls::MediaElement;

// ---------------------------------------------------------------------------------------------
// Controller

QString PlayerSubtitlesController::StreamType(const QString& codec)
{
    static const QStringList text{QStringLiteral("subrip"), QStringLiteral("srt"), QStringLiteral("ass"),
                                  QStringLiteral("ssa"), QStringLiteral("webvtt"), QStringLiteral("mov_text"),
                                  QStringLiteral("text")};
    static const QStringList pictures{QStringLiteral("dvd_subtitle"), QStringLiteral("hdmv_pgs_subtitle"),
                                      QStringLiteral("dvb_subtitle")};
    if (text.contains(codec))
        return QStringLiteral("srt");
    if (pictures.contains(codec))
        return QStringLiteral("vobsub");
    return codec.isEmpty() ? QStringLiteral("unknown") : codec;
}

// The list is built anew on each call, and a position in it is the stream ID the other methods
// use. With player tracks 1, 2 (external) and 3, stream 0 is track 1 and stream 1 is track 3. A
// player that is gone gives an empty list.
std::vector<MediaElement::SubtitleTrack> PlayerSubtitlesController::Streams() const
{
    std::vector<MediaElement::SubtitleTrack> out;
    if (auto player = _player.lock())
        for (auto& t : player->SubtitleTracks())
            if (!t.IsExternal)
                out.push_back(std::move(t));
    return out;
}

int PlayerSubtitlesController::GetStreamsCount() { return static_cast<int>(Streams().size()); }

namespace {
// Gives an empty string for an ID outside the list, so the getters built on it need no checks of
// their own.
template <typename F>
QString FieldOf(const std::vector<MediaElement::SubtitleTrack>& streams, int id, F field)
{
    if (id < 0 || static_cast<size_t>(id) >= streams.size())
        return {};
    return field(streams[size_t(id)]);
}
} // namespace

QString PlayerSubtitlesController::GetStreamNameByID(int streamID)
{
    return FieldOf(Streams(), streamID, [](const auto& t) { return t.Title; });
}

QString PlayerSubtitlesController::GetStreamLanguageByID(int streamID)
{
    return FieldOf(Streams(), streamID, [](const auto& t) { return t.Language; });
}

QString PlayerSubtitlesController::GetStreamTypeByID(int streamID)
{
    // An ID out of range gives an empty string, whereas a stream with an empty codec gives
    // "unknown".
    return FieldOf(Streams(), streamID, [](const auto& t) { return StreamType(t.Codec); });
}

std::optional<QByteArray> PlayerSubtitlesController::GetStreamDescriptionBufferByID(int streamID)
{
    if (streamID < 0 || streamID >= GetStreamsCount())
        return std::nullopt;
    return QByteArray();
}

void PlayerSubtitlesController::SelectStream(int streamID)
{
    auto player = _player.lock();
    const auto streams = Streams();
    if (!player || streamID < 0 || static_cast<size_t>(streamID) >= streams.size())
        return;
    player->SubtitleTrackId(streams[size_t(streamID)].Id);
}

void PlayerSubtitlesController::ClearSelection()
{
    // Track 0 is set only while a stream of the medium is shown, so a track added by the renderer
    // stays on screen.
    if (auto player = _player.lock(); player && GetSelectedStreamID() >= 0)
        player->SubtitleTrackId(0);
}

int PlayerSubtitlesController::GetSelectedStreamID()
{
    auto player = _player.lock();
    if (!player)
        return -1;
    const int64_t shown = player->SubtitleTrackId();
    const auto streams = Streams();
    // An external track is missing from Streams(), so showing one ends in -1, as does showing
    // none.
    for (size_t i = 0; i < streams.size(); ++i)
        if (shown != 0 && streams[i].Id == shown)
            return static_cast<int>(i);
    return -1;
}

int PlayerSubtitlesController::GetDefaultStreamID()
{
    const auto streams = Streams();
    for (size_t i = 0; i < streams.size(); ++i)
        if (streams[i].IsDefault)
            return static_cast<int>(i);
    return -1;
}

// ---------------------------------------------------------------------------------------------
// Renderer

platform::xaml::controls::MediaElementPtr PlayerSubtitlesRenderer::Player() const
{
    auto player = _player.lock();
    if (!player)
        throw PlatformError(platform::hresult::E_IllegalMethodCall, QStringLiteral("The player is gone."));
    return player;
}

QString PlayerSubtitlesRenderer::WriteAside(const QString& suffix, const QByteArray& bytes)
{
    // Made at the first write and tried again if an earlier attempt failed. QTemporaryDir deletes
    // the folder with its files when the renderer goes.
    if (!_folder || !_folder->isValid())
        _folder = std::make_unique<QTemporaryDir>();
    if (!_folder->isValid())
        throw PlatformError(platform::hresult::E_Fail, QStringLiteral("No temporary folder for the subtitles."));
    // Two calls without a change of _written between them share a base name, as "subtitles-3.sub"
    // and "subtitles-3.idx" do.
    const QString path = _folder->filePath(QStringLiteral("subtitles-%1%2").arg(_written).arg(suffix));
    QFile f(path);
    // The flush pushes buffered bytes out before the player opens the file, and lets a late write
    // error show up here.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size() || !f.flush())
        throw PlatformError(platform::hresult::E_Fail,
                            QStringLiteral("The subtitles could not be written aside: %1").arg(f.errorString()));
    return path;
}

void PlayerSubtitlesRenderer::DropAdded()
{
    auto player = _player.lock();
    for (int64_t id : _added)
        if (player)
            player->RemoveSubtitleTrack(id);
    _added.clear();
}

void PlayerSubtitlesRenderer::Replace(std::vector<int64_t> added, int64_t track)
{
    // Fetched first because it throws when the player is gone, and _added must not have changed by
    // then.
    auto player = Player();
    std::vector<int64_t> old = std::exchange(_added, std::move(added));
    // The new track is selected before the old ones are removed, so the shown track is not taken
    // away first.
    player->SubtitleTrackId(track);
    for (int64_t id : old)
        player->RemoveSubtitleTrack(id);
}

void PlayerSubtitlesRenderer::SetSrtSubtitles(const std::optional<QByteArray>& buffer)
{
    if (!buffer) {
        // The stream the controller selects is shown: what was added goes.
        DropAdded();
        return;
    }
    if (buffer->size() > kMaxTextBytes)
        throw PlatformError(platform::hresult::E_InvalidArg,
                            QStringLiteral("The subtitle file is too large (%1 bytes).").arg(buffer->size()));
    auto player = Player();
    // A new number gives a new file name, so files of tracks still loaded are not overwritten.
    // _added is untouched until Replace, so a failure before that keeps the earlier tracks.
    ++_written;
    const QString path = WriteAside(QStringLiteral(".srt"), *buffer);
    auto added = player->AddSubtitleFile(path);
    if (added.empty())
        throw PlatformError(platform::hresult::E_InvalidArg, QStringLiteral("The subtitle file holds no subtitles."));
    // Read before the call: the order in which arguments are evaluated is unspecified, and the
    // move could empty the vector first.
    const int64_t first = added.front();
    Replace(std::move(added), first);
}

void PlayerSubtitlesRenderer::SetVobSubSubtitles(const QString& idx, const std::optional<QByteArray>& subBuffer,
                                                 const QString& subtitleId)
{
    if (!subBuffer) {
        DropAdded();
        return;
    }
    const QByteArray index = idx.toUtf8();
    if (index.size() > kMaxTextBytes || subBuffer->size() > kMaxPictureBytes)
        throw PlatformError(platform::hresult::E_InvalidArg, QStringLiteral("The VobSub subtitles are too large."));
    auto player = Player();
    ++_written;
    // The player finds the picture file beside the index by its name.
    WriteAside(QStringLiteral(".sub"), *subBuffer);
    const QString indexPath = WriteAside(QStringLiteral(".idx"), index);
    auto added = player->AddSubtitleFile(indexPath);
    if (added.empty())
        throw PlatformError(platform::hresult::E_InvalidArg, QStringLiteral("The VobSub index names no track."));
    // The first track is the fallback. With added tracks 4 and 5, ID "1" picks 5, while "9" is out
    // of range and leaves 4.
    int64_t track = added.front();
    bool isNumber = false;
    const int n = subtitleId.toInt(&isNumber);
    if (isNumber && n >= 0 && static_cast<size_t>(n) < added.size()) {
        track = added[size_t(n)];
    } else if (!isNumber && !subtitleId.isEmpty()) {
        // Only tracks just added count, since a stream of the medium may have the same language.
        for (const auto& t : player->SubtitleTracks())
            if (std::find(added.begin(), added.end(), t.Id) != added.end() &&
                t.Language.compare(subtitleId, Qt::CaseInsensitive) == 0) {
                track = t.Id;
                break;
            }
    }
    Replace(std::move(added), track);
}

void PlayerSubtitlesRenderer::RemoveSubtitles()
{
    // Unlike ClearSelection, this also turns off a stream of the medium.
    DropAdded();
    if (auto player = _player.lock())
        player->SubtitleTrackId(0);
}

} // namespace viewer
