#pragma once
// What the system knows about a file's content: thumbnails (StorageItemThumbnail, a stream of
// PNG bytes), and picture, music and video properties. Pictures are read with Qt's image
// readers, music tags with TagLib, video containers with FFmpeg's libavformat. A file that is
// not of the kind asked for (or too damaged to read) answers empty properties, as a file
// without tags does; only a file that cannot be opened at all is an error.
#include "platform/foundation/TimeSpan.h"
#include "platform/storage/IRandomAccessStream.h"
#include "platform/storage/StorageItem.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <memory>
#include <qcoro/qcorotask.h>

namespace platform::storage {

// What thumbnails and content properties are asked of.
using IStorageItemProperties = IStorageItem;

enum class ThumbnailType { Image = 0, Icon = 1 };

// A thumbnail: a read-only stream of PNG bytes with the picture's size.
class StorageItemThumbnail final : public IRandomAccessStream {
public:
    StorageItemThumbnail(QByteArray png, int width, int height, ThumbnailType type);

    QString ContentType() const { return QStringLiteral("image/png"); }
    // The size of the thumbnail picture.
    uint32_t OriginalWidth() const { return _width; }
    uint32_t OriginalHeight() const { return _height; }
    ThumbnailType Type() const { return _type; }
    bool ReturnedSmallerCachedSize() const { return false; }

    uint64_t Size() const override { return _bytes->Size(); }
    void Size(uint64_t value) override { _bytes->Size(value); }
    uint64_t Position() const override { return _bytes->Position(); }
    void Seek(uint64_t position) override { _bytes->Seek(position); }
    bool CanRead() const override { return true; }
    bool CanWrite() const override { return false; }
    size_t Read(void* buffer, size_t count) override { return _bytes->Read(buffer, count); }
    void Write(const void* buffer, size_t count) override { _bytes->Write(buffer, count); }
    void Flush() override {}
    // A plain stream over the same bytes, from the start.
    std::shared_ptr<IRandomAccessStream> CloneStream() override { return _bytes->CloneStream(); }
    void Close() override { _bytes->Close(); }

private:
    IRandomAccessStreamPtr _bytes;
    uint32_t _width;
    uint32_t _height;
    ThumbnailType _type;
};

// The EXIF orientation values.
enum class PhotoOrientation {
    Unspecified = 0, Normal = 1, FlipHorizontal = 2, Rotate180 = 3, FlipVertical = 4,
    Transpose = 5, Rotate270 = 6, Transverse = 7, Rotate90 = 8
};

class ImageProperties {
public:
    // The size as the picture is shown (its stored orientation applied); 0 when unreadable.
    uint32_t Width() const { return _width; }
    void Width(uint32_t value) { _width = value; }
    uint32_t Height() const { return _height; }
    void Height(uint32_t value) { _height = value; }
    // When the photograph was taken (EXIF, local time); null when the picture does not say.
    QDateTime DateTaken() const { return _dateTaken; }
    void DateTaken(const QDateTime& value) { _dateTaken = value; }
    PhotoOrientation Orientation() const { return _orientation; }
    void Orientation(PhotoOrientation value) { _orientation = value; }
    QString Title() const { return _title; }
    void Title(const QString& value) { _title = value; }

private:
    uint32_t _width = 0;
    uint32_t _height = 0;
    QDateTime _dateTaken;
    PhotoOrientation _orientation = PhotoOrientation::Unspecified;
    QString _title;
};

class MusicProperties {
public:
    QString Title() const { return _title; }
    void Title(const QString& value) { _title = value; }
    QString Artist() const { return _artist; }
    void Artist(const QString& value) { _artist = value; }
    QString Album() const { return _album; }
    void Album(const QString& value) { _album = value; }
    QString AlbumArtist() const { return _albumArtist; }
    void AlbumArtist(const QString& value) { _albumArtist = value; }
    QStringList Genre() const { return _genre; }
    void Genre(const QStringList& value) { _genre = value; }
    uint32_t TrackNumber() const { return _trackNumber; }
    void TrackNumber(uint32_t value) { _trackNumber = value; }
    uint32_t Year() const { return _year; }
    void Year(uint32_t value) { _year = value; }
    TimeSpan Duration() const { return _duration; }
    void Duration(TimeSpan value) { _duration = value; }
    // Bits per second.
    uint32_t Bitrate() const { return _bitrate; }
    void Bitrate(uint32_t value) { _bitrate = value; }

private:
    QString _title;
    QString _artist;
    QString _album;
    QString _albumArtist;
    QStringList _genre;
    uint32_t _trackNumber = 0;
    uint32_t _year = 0;
    TimeSpan _duration = TimeSpan{0};
    uint32_t _bitrate = 0;
};

class VideoProperties {
public:
    // The size of the picture as stored; 0 without a video stream.
    uint32_t Width() const { return _width; }
    void Width(uint32_t value) { _width = value; }
    uint32_t Height() const { return _height; }
    void Height(uint32_t value) { _height = value; }
    TimeSpan Duration() const { return _duration; }
    void Duration(TimeSpan value) { _duration = value; }
    // Bits per second of the whole file.
    uint32_t Bitrate() const { return _bitrate; }
    void Bitrate(uint32_t value) { _bitrate = value; }
    QString Title() const { return _title; }
    void Title(const QString& value) { _title = value; }

private:
    uint32_t _width = 0;
    uint32_t _height = 0;
    TimeSpan _duration = TimeSpan{0};
    uint32_t _bitrate = 0;
    QString _title;
};

// StorageFile::Properties(): the content properties of one file, read when asked for, on the
// thread pool (each has a synchronous form for worker threads).
class StorageItemContentProperties {
public:
    explicit StorageItemContentProperties(std::shared_ptr<const IStorageItem> item) : _item(std::move(item)) {}

    QCoro::Task<ImageProperties> GetImagePropertiesAsync() const;
    QCoro::Task<MusicProperties> GetMusicPropertiesAsync() const;
    QCoro::Task<VideoProperties> GetVideoPropertiesAsync() const;
    ImageProperties GetImageProperties() const;
    MusicProperties GetMusicProperties() const;
    VideoProperties GetVideoProperties() const;

private:
    std::shared_ptr<const IStorageItem> _item;
};

} // namespace platform::storage
