#pragma once
// Pictures written for the tests: Qt encodes them, and an EXIF block (which Qt never writes) is
// put into a JPEG by hand.
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <cstdint>

namespace testsamples {

// w x h in four quadrants: red top left, green top right, blue bottom left, white bottom right.
inline QImage Quadrants(int w = 20, int h = 10)
{
    QImage image(w, h, QImage::Format_ARGB32);
    QPainter p(&image);
    p.fillRect(0, 0, w / 2, h / 2, Qt::red);
    p.fillRect(w / 2, 0, w - w / 2, h / 2, Qt::green);
    p.fillRect(0, h / 2, w / 2, h - h / 2, Qt::blue);
    p.fillRect(w / 2, h / 2, w - w / 2, h - h / 2, Qt::white);
    return image;
}

inline QByteArray Encoded(const QImage& image, const char* format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

// A JPEG with an EXIF block (big-endian TIFF) holding the orientation (1 to 8) and, when given,
// the date taken ("yyyy:MM:dd HH:mm:ss") in the EXIF sub-directory. The APP1 segment goes right
// after the start-of-image marker.
inline QByteArray JpegWithExif(const QImage& image, uint16_t orientation, const QByteArray& dateTaken = {})
{
    auto be16 = [](uint32_t v) { return QByteArray(1, char((v >> 8) & 0xff)) + QByteArray(1, char(v & 0xff)); };
    auto be32 = [&](uint32_t v) { return be16(v >> 16) + be16(v & 0xffff); };
    const uint32_t entries = dateTaken.isEmpty() ? 1 : 2;
    const uint32_t exifIfd = 8 + 2 + 12 * entries + 4;
    const uint32_t text = exifIfd + 2 + 12 + 4;
    QByteArray tiff = QByteArray("MM\0\x2A", 4) + be32(8) + be16(entries);
    tiff += be16(0x0112) + be16(3) + be32(1) + be16(orientation) + be16(0);
    if (!dateTaken.isEmpty())
        tiff += be16(0x8769) + be16(4) + be32(1) + be32(exifIfd);
    tiff += be32(0);
    if (!dateTaken.isEmpty()) {
        tiff += be16(1) + be16(0x9003) + be16(2) + be32(uint32_t(dateTaken.size()) + 1) + be32(text) + be32(0);
        tiff += dateTaken + QByteArray(1, '\0');
    }
    const QByteArray body = QByteArray("Exif\0\0", 6) + tiff;
    const QByteArray jpeg = Encoded(image, "JPEG", 95);
    return jpeg.left(2) + QByteArray("\xFF\xE1", 2) + be16(uint32_t(body.size()) + 2) + body + jpeg.mid(2);
}

} // namespace testsamples
