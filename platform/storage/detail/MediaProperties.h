#pragma once
// Readers behind StorageItemContentProperties and thumbnails: pictures through Qt's image
// readers (and the EXIF date of photographs), music tags through TagLib, video containers
// through libavformat. Each answers empty properties for a file it cannot read as its kind.
#include "platform/storage/FileProperties.h"

#include <QImage>

namespace platform::storage::detail {

ImageProperties ReadImageProperties(const QString& path);
MusicProperties ReadMusicProperties(const QString& path);
VideoProperties ReadVideoProperties(const QString& path);

// "DateTimeOriginal" (else "DateTime") of the EXIF block of a JPEG or TIFF picture's first
// bytes; null without one.
QDateTime ExifDateTaken(const QByteArray& head);

// The picture in the file scaled to at most `edge` pixels on its longer side (upright, aspect
// kept, never enlarged); null when the file is not a picture this system reads.
QImage PictureThumbnail(const QString& path, int edge);

} // namespace platform::storage::detail
