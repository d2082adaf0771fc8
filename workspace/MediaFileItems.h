#pragma once
// The file items the viewer can show: pictures, music, video and documents. Each answers the
// viewer's interface of its kind. Their content always comes the same way: the entry is
// extracted to a temporary file by the shared viewer files loader (one extraction at a time;
// every request first cancels what the loader does for other items, so the item looked at last
// is the one whose content arrives), the file is kept in TempFile until the loader cleans up,
// its media properties fill the descriptive texts, and the viewer gets a read stream, a decoded
// picture or the file itself. A content request never fails: whatever goes wrong (a cancelled
// or failed extraction, an unreadable file) it yields none, and the texts of a file whose
// properties cannot be read stay empty.
#include "platform/foundation/TimeSpan.h"
#include "viewer/Items.h"
#include "workspace/DataItem.h"

#include <QString>
#include <cstdint>
#include <qcoro/qcorotask.h>

namespace workspace {

// "mm:ss", or "HH:mm:ss" when the hours component (of the day: whole days are dropped) is 1 or
// more; two digits each. A negative span reads as zero.
QString FormatMediaDuration(platform::TimeSpan duration);
// "1920x1080".
QString FormatResolution(uint32_t width, uint32_t height);

class ImageFileItem : public FileItem, public viewer::IImageItem {
public:
    using FileItem::FileItem;

    // The picture decoded from the temporary copy (its size read first); none on any failure.
    QCoro::Task<platform::xaml::media::ImageSourcePtr> GetContentAsync() override;
    // The temporary copy opened for reading; none on any failure. The size is not read here.
    QCoro::Task<platform::storage::IRandomAccessStreamPtr> GetStreamAsync() override;
    // Entries of an archive are not written back: none.
    QCoro::Task<platform::storage::IRandomAccessStreamPtr> GetWriteStreamAsync() override
    {
        co_return platform::storage::IRandomAccessStreamPtr();
    }
    QString Resolution() override { return _resolution; }
    void Resolution(const QString& value) override { SetProperty(_resolution, value, QStringLiteral("Resolution")); }

    // The picture's size as "WxH" when both are known, then the file's type.
    QCoro::Task<void> LoadInfo(platform::storage::StorageFilePtr file) override;
    QVariant GetPropertyValue(const QString& name) const override;

private:
    QString _resolution;
};

// What music and video items share: the read stream (their texts read first) and the stream
// members an entry of an archive answers the same way.
class StreamFileItem : public FileItem, public viewer::IStreamItem {
public:
    using FileItem::FileItem;

    // The temporary copy opened for reading, its texts read first (LoadInfo); none on any failure.
    QCoro::Task<platform::storage::IRandomAccessStreamPtr> GetStreamAsync() override;
    QCoro::Task<QString> GetSourceAsync() override { co_return QString(); }
    QString GetContentType() override { return {}; }
    QString GetBytesDownloaded() override { return {}; }
    QString Duration() override { return _duration; }
    void Duration(const QString& value) override { SetProperty(_duration, value, QStringLiteral("Duration")); }

    QVariant GetPropertyValue(const QString& name) const override;

protected:
    // Sets Duration from a length that is known (not zero).
    void SetDuration(platform::TimeSpan duration);

private:
    QString _duration;
};

class MusicFileItem : public StreamFileItem, public viewer::IAudioItem {
public:
    using StreamFileItem::StreamFileItem;

    QString AdditionalInfo() override { return _additionalInfo; }
    void AdditionalInfo(const QString& value) override { SetProperty(_additionalInfo, value, QStringLiteral("AdditionalInfo")); }

    // The icon of the file type at 70 pixels.
    QCoro::Task<platform::xaml::media::ImageSourcePtr> GetThumbnailAsync() override;
    QCoro::Task<platform::xaml::media::ImageSourcePtr> GetCoverAsync() override
    {
        co_return platform::xaml::media::ImageSourcePtr();
    }
    QString Title() override { return _title; }
    void Title(const QString& value) override { SetProperty(_title, value, QStringLiteral("Title")); }
    QString Album() override { return _album; }
    void Album(const QString& value) override { SetProperty(_album, value, QStringLiteral("Album")); }
    QString Artist() override { return _artist; }
    void Artist(const QString& value) override { SetProperty(_artist, value, QStringLiteral("Artist")); }

    // The length when known, then artist, album and title as the tags have them (possibly
    // empty), then the file's type.
    QCoro::Task<void> LoadInfo(platform::storage::StorageFilePtr file) override;
    QVariant GetPropertyValue(const QString& name) const override;

private:
    QString _album;
    QString _artist;
    QString _title;
    QString _additionalInfo;
};

class VideoFileItem : public StreamFileItem, public viewer::IVideoItem {
public:
    using StreamFileItem::StreamFileItem;

    // A plain value: nothing binds to it.
    QString AdditionalInfo() override { return _plainAdditionalInfo; }
    void AdditionalInfo(const QString& value) override { _plainAdditionalInfo = value; }

    // An entry of an archive brings no subtitle files of its own.
    QCoro::Task<std::shared_ptr<viewer::ExternalSubtitleList>> GetExternalSubtitlesAsync() override
    {
        co_return std::shared_ptr<viewer::ExternalSubtitleList>();
    }
    QString Resolution() override { return _resolution; }
    void Resolution(const QString& value) override { SetProperty(_resolution, value, QStringLiteral("Resolution")); }

    // The frame size as "WxH" when both are known, the length when known, then the file's type.
    QCoro::Task<void> LoadInfo(platform::storage::StorageFilePtr file) override;
    QVariant GetPropertyValue(const QString& name) const override;

private:
    QString _resolution;
    QString _plainAdditionalInfo;
};

class DocFileItem : public FileItem, public viewer::IDocItem {
public:
    using FileItem::FileItem;

    // The temporary copy itself, which the document view reads; none on any failure.
    QCoro::Task<platform::storage::StorageFilePtr> GetContentAsync() override;
    // Entries of an archive are not written back: nothing happens.
    QCoro::Task<void> SaveAsync(platform::storage::StorageFilePtr) override { co_return; }
};

} // namespace workspace
