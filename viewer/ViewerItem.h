#pragma once
// The bindable wrappers of the viewer's entries: what the views bind to (the picture, the
// thumbnails, the current-item and failure flags) and the content logic that is the same for
// every source: a media stream fetched with retries, a still picture decoded at the size it is
// shown, an image turned and written back, an audio item's pictures, and their release.
// UI thread only; the asynchronous operations resume there.
#include "platform/xaml/DispatcherTimer.h"
#include "platform/xaml/media/Imaging.h"
#include "platform/xaml/media/WriteableBitmap.h"
#include "ui_kit/BindableBase.h"
#include "viewer/Items.h"

#include <QSizeF>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace viewer {

// What the flip view asks of an item whose content it shows.
class IFlipItem {
public:
    virtual ~IFlipItem() = default;
    // Fetches and decodes the displayable content into the item's bindable properties.
    virtual QCoro::Task<void> GetContent() = 0;
    // Releases that content now.
    virtual void ClearContent() = 0;
};

class ViewerItem : public ui_kit::BindableBase, public std::enable_shared_from_this<ViewerItem> {
public:
    explicit ViewerItem(IItemPtr item) : _item(std::move(item)) {}

    const IItemPtr& Item() const { return _item; }
    void Item(IItemPtr value) { _item = std::move(value); }
    QString Path() const { return _item ? _item->GetPath() : QString(); }
    QString ItemDate() const { return _item ? _item->GetItemDate() : QString(); }
    double DownloadProgress() const { return _downloadProgress; }
    void DownloadProgress(double value) { SetProperty(_downloadProgress, value, QStringLiteral("DownloadProgress")); }
    double DownloadProgressOffset() const { return _downloadProgressOffset; }
    void DownloadProgressOffset(double value)
    {
        SetProperty(_downloadProgressOffset, value, QStringLiteral("DownloadProgressOffset"));
    }
    bool IsCurrentItem() const { return _isCurrentItem; }
    void IsCurrentItem(bool value) { SetProperty(_isCurrentItem, value, QStringLiteral("IsCurrentItem")); }
    // True when the last content load failed; the views show the failure.
    bool IsFailedToLoad() const { return _isFailedToLoad; }
    void IsFailedToLoad(bool value) { SetProperty(_isFailedToLoad, value, QStringLiteral("IsFailedToLoad")); }

    // Starts the item's "open with" and returns at once; its failure is ignored.
    void OpenWith();

protected:
    // Keeps the wrapper alive across an await when it is shared.
    std::shared_ptr<ViewerItem> Keep() { return weak_from_this().lock(); }

private:
    IItemPtr _item;
    double _downloadProgress = 0;
    double _downloadProgressOffset = 0;
    bool _isCurrentItem = false;
    bool _isFailedToLoad = false;
};

using ViewerItemPtr = std::shared_ptr<ViewerItem>;

// Audio and video.
class StreamItem : public ViewerItem {
public:
    using ViewerItem::ViewerItem;

    // The stream to play, or none for an item that is no stream item. Up to three attempts
    // half a second apart while the entry's file is still held (access denied); three such
    // refusals give none; any other failure reaches the caller.
    QCoro::Task<platform::storage::IRandomAccessStreamPtr> GetStream();
    QString GetContentType();
    QCoro::Task<QString> GetSourceAsync();
    // Fails (E_NoInterface) for an item that is no stream item.
    QString GetBytesDownloaded();
};

class AudioItem : public StreamItem, public IFlipItem {
public:
    using StreamItem::StreamItem;

    platform::xaml::media::ImageSourcePtr Image() const { return _image; }
    void Image(platform::xaml::media::ImageSourcePtr value) { SetProperty(_image, std::move(value), QStringLiteral("Image")); }
    platform::xaml::media::ImageSourcePtr AlbumImage() const { return _albumImage; }
    void AlbumImage(platform::xaml::media::ImageSourcePtr value)
    {
        SetProperty(_albumImage, std::move(value), QStringLiteral("AlbumImage"));
    }

    // The track's thumbnail, then its cover (a track without one keeps the cover shown before).
    // A failure marks the item instead of reaching the caller.
    QCoro::Task<void> GetContent() override;
    // Drops the thumbnail; the cover stays.
    void ClearContent() override;

private:
    platform::xaml::media::ImageSourcePtr _image;
    platform::xaml::media::ImageSourcePtr _albumImage;
};

class VideoItem : public StreamItem {
public:
    using StreamItem::StreamItem;
    // The video's subtitle files; never none (an empty list where the item keeps none).
    QCoro::Task<std::shared_ptr<ExternalSubtitleList>> GetExternalSubtitlesAsync();
};

class ImageItem : public ViewerItem, public IFlipItem {
public:
    using ViewerItem::ViewerItem;

    // What the image view shows.
    platform::xaml::media::ImageSourcePtr FullImage() const { return _fullImage; }
    void FullImage(platform::xaml::media::ImageSourcePtr value)
    {
        SetProperty(_fullImage, std::move(value), QStringLiteral("FullImage"));
    }

    // Loads the picture fitted to the window. Nothing while another load of the same entry is
    // fetching it; a failure marks the item (IsFailedToLoad) instead of reaching the caller.
    QCoro::Task<void> GetContent() override;
    void ClearContent() override;

    // The picture decoded at the window's size (shrunk to fit, never enlarged), upright by its
    // stored orientation. A window or a picture without area fails the load.
    QCoro::Task<void> LoadImageAsync(std::shared_ptr<IImageItem> item);
    // Turns the picture a quarter (clockwise or back) and writes it into the entry's write
    // stream; an entry that keeps its file locked twice is left as it was. The stored picture
    // is shown again afterwards. Failures reach the caller.
    QCoro::Task<void> Rotate(bool clockwise);

    // An animated GIF: every frame composed over the ones before it (its transparent pixels
    // let the picture so far show through; disposal methods are not applied) into one bitmap
    // of the first frame's size, shown in turn by a timer at the frames' delays. One load at a
    // time; an animation over kMaxAnimationFrames frames or kMaxAnimationBytes of finished
    // bitmaps, or a frame reaching out of the picture, fails the load before it takes the
    // memory. One frame is shown as a still picture.
    QCoro::Task<void> LoadGifImage(std::shared_ptr<IImageItem> item);
    void StartAnimation();
    void StopAnimation();
    void ClearFrames();
    void Timer_Tick();

    static constexpr size_t kMaxAnimationFrames = 2000;
    static constexpr uint64_t kMaxAnimationBytes = 512ull << 20;

    // The animation as it stands, for the views and tests.
    size_t FrameCount() const { return _frames ? _frames->size() : 0; }
    const std::optional<std::vector<int>>& Delays() const { return _delays; }
    std::shared_ptr<platform::xaml::media::imaging::WriteableBitmap> Frame(size_t index) const
    {
        return _frames && index < _frames->size() ? (*_frames)[index] : nullptr;
    }
    const platform::xaml::DispatcherTimerPtr& AnimationTimer() const { return _timer; }
    int CurrentFrameIndex() const { return _currentFrameIndex; }

    // Where the window's size is read for fitting: the current window's bounds unless replaced
    // (tests give sizes a window cannot have). Answers the previous source.
    using WindowSizeSource = std::function<QSizeF()>;
    static WindowSizeSource SetWindowSizeSource(WindowSizeSource source);

private:
    platform::xaml::media::ImageSourcePtr _fullImage;
    // Set when the content was released, so a load still under way shows nothing.
    bool _cancelRetrievingContent = false;
    std::optional<std::vector<std::shared_ptr<platform::xaml::media::imaging::WriteableBitmap>>> _frames;
    std::optional<std::vector<int>> _delays;
    int _currentFrameIndex = 0;
    platform::xaml::DispatcherTimerPtr _timer;
    bool _loadingGif = false;
};

// The single document, and the single plain-data entry, that the document and text views show.
class DocItem : public ViewerItem {
public:
    using ViewerItem::ViewerItem;
};

class DataItem : public ViewerItem {
public:
    using ViewerItem::ViewerItem;
};

} // namespace viewer
