#pragma once
// Pictures made in a test, as the encoded bytes a file or a server would hold.
#include <QBuffer>
#include <QByteArray>
#include <QImage>

namespace testsupport {

inline QByteArray PngBytes(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace testsupport
