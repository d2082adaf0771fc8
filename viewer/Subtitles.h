#pragma once
// The two subtitle components of the player, over the media element's (libmpv's) track list.
// They meet the viewer in the property set it hands the player for every medium:
// "subtitles_controller" lists and selects the subtitle streams inside the opened medium,
// "subtitles_renderer" draws subtitles, either those of the selected stream or the content of
// subtitle files given to it as bytes (an SRT file, or a VobSub index with its picture file).
//
// The renderer writes the bytes it gets into a private temporary folder and lets the player
// read them from there; what it added goes again when other subtitles replace them. Bytes are
// bounded (kMaxTextBytes, kMaxPictureBytes); a file the player cannot read fails without
// changing what is shown. Both hold the element weakly: a component outliving its player does
// nothing. UI thread only.
#include "platform/foundation/PropertySet.h"
#include "platform/xaml/controls/MediaElement.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace viewer {

// The keys of the property set under which the components are found.
inline constexpr const char* kSubtitlesControllerKey = "subtitles_controller";
inline constexpr const char* kSubtitlesRendererKey = "subtitles_renderer";
// The video effect the viewer adds to every medium; the player element keeps its name.
inline constexpr const char* kSubtitlesEffectId = "Tessaro.SubtitlesEffect";

// Stream IDs run from 0 to GetStreamsCount() - 1 over the medium's own subtitle streams.
class ISubtitlesController : public virtual platform::IInspectable {
public:
    virtual int GetStreamsCount() = 0;
    virtual QString GetStreamNameByID(int streamID) = 0;
    virtual QString GetStreamLanguageByID(int streamID) = 0;
    // "srt" for text subtitles, "vobsub" for picture subtitles the renderer draws, otherwise
    // the codec's own name.
    virtual QString GetStreamTypeByID(int streamID) = 0;
    // The stream's codec description; none when the medium does not give one.
    virtual std::optional<QByteArray> GetStreamDescriptionBufferByID(int streamID) = 0;
    virtual void SelectStream(int streamID) = 0;
    virtual void ClearSelection() = 0;
    // -1 when no stream of the medium is shown.
    virtual int GetSelectedStreamID() = 0;
    // The stream the medium marks as default, -1 when it marks none.
    virtual int GetDefaultStreamID() = 0;
};

class ISubtitlesRenderer : public virtual platform::IInspectable {
public:
    // With bytes: show these SRT subtitles. With none: show the text stream the controller selects.
    virtual void SetSrtSubtitles(const std::optional<QByteArray>& buffer) = 0;
    // With picture bytes: show track `subtitleId` (its index number, or its language code) of
    // this VobSub pair. With none: show the picture stream the controller selects.
    virtual void SetVobSubSubtitles(const QString& idx, const std::optional<QByteArray>& subBuffer,
                                    const QString& subtitleId) = 0;
    virtual void RemoveSubtitles() = 0;
};

using ISubtitlesControllerPtr = std::shared_ptr<ISubtitlesController>;
using ISubtitlesRendererPtr = std::shared_ptr<ISubtitlesRenderer>;

class PlayerSubtitlesController final : public ISubtitlesController {
public:
    explicit PlayerSubtitlesController(const platform::xaml::controls::MediaElementPtr& player) : _player(player) {}

    int GetStreamsCount() override;
    QString GetStreamNameByID(int streamID) override;
    QString GetStreamLanguageByID(int streamID) override;
    QString GetStreamTypeByID(int streamID) override;
    // libmpv decodes a stream from its own codec data and does not hand it out: an empty buffer.
    std::optional<QByteArray> GetStreamDescriptionBufferByID(int streamID) override;
    void SelectStream(int streamID) override;
    void ClearSelection() override;
    int GetSelectedStreamID() override;
    int GetDefaultStreamID() override;

    // The type the viewer gives a stream of codec `codec`.
    static QString StreamType(const QString& codec);

private:
    std::vector<platform::xaml::controls::MediaElement::SubtitleTrack> Streams() const;
    std::weak_ptr<platform::xaml::controls::MediaElement> _player;
};

class PlayerSubtitlesRenderer final : public ISubtitlesRenderer {
public:
    static constexpr qsizetype kMaxTextBytes = 16 << 20;
    static constexpr qsizetype kMaxPictureBytes = 256 << 20;

    explicit PlayerSubtitlesRenderer(const platform::xaml::controls::MediaElementPtr& player) : _player(player) {}

    void SetSrtSubtitles(const std::optional<QByteArray>& buffer) override;
    void SetVobSubSubtitles(const QString& idx, const std::optional<QByteArray>& subBuffer,
                            const QString& subtitleId) override;
    void RemoveSubtitles() override;

    // The tracks this renderer added to the player, none while it shows a stream or nothing.
    const std::vector<int64_t>& AddedTracks() const { return _added; }

private:
    platform::xaml::controls::MediaElementPtr Player() const;
    QString WriteAside(const QString& suffix, const QByteArray& bytes);
    // Shows `track` of those just added and drops what was added before.
    void Replace(std::vector<int64_t> added, int64_t track);
    void DropAdded();

    std::weak_ptr<platform::xaml::controls::MediaElement> _player;
    std::unique_ptr<QTemporaryDir> _folder;
    std::vector<int64_t> _added;
    int _written = 0;
};

} // namespace viewer
