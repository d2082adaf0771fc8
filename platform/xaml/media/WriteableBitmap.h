#pragma once
// A picture whose pixels the application writes itself: PixelBuffer holds PixelWidth x
// PixelHeight pixels as B, G, R, A bytes (straight alpha, as the decoders answer them), rows top
// to bottom. Writing goes through the buffer's stream; closing that stream (or Invalidate) shows
// the new pixels and raises PictureChanged on the UI thread.
#include "platform/storage/IRandomAccessStream.h"
#include "platform/xaml/media/Imaging.h"

#include <QByteArray>
#include <QImage>
#include <memory>
#include <mutex>

namespace platform::xaml::media::imaging {

class WriteableBitmap;

// The pixel memory of a writeable bitmap, of a fixed length.
class PixelBuffer {
public:
    struct Shared {
        std::mutex mutex;
        QByteArray bytes;
        std::weak_ptr<WriteableBitmap> owner;
    };
    explicit PixelBuffer(std::shared_ptr<Shared> shared) : _shared(std::move(shared)) {}

    uint32_t Capacity() const;
    uint32_t Length() const { return Capacity(); }
    // A stream over the pixels from their start. Writing past the end fails (E_Bounds) and
    // writes nothing; the length never changes. Closing it (also by its release) shows the
    // pixels.
    storage::IRandomAccessStreamPtr AsStream() const;
    // A copy of the pixels.
    QByteArray ToByteArray() const;

private:
    std::shared_ptr<Shared> _shared;
};
using PixelBufferPtr = std::shared_ptr<PixelBuffer>;

class WriteableBitmap : public ImageSource {
    struct Token {};

public:
    WriteableBitmap(Token, int pixelWidth, int pixelHeight);
    // Pixels of transparent black.
    static std::shared_ptr<WriteableBitmap> Create(int pixelWidth, int pixelHeight);

    int PixelWidth() const { return _width; }
    int PixelHeight() const { return _height; }
    PixelBufferPtr PixelBuffer() const { return std::make_shared<imaging::PixelBuffer>(_shared); }
    // Shows what the buffer holds now. Any thread; the event comes on the UI thread.
    void Invalidate();

    QImage Picture() const override;

private:
    void Refresh();

    int _width;
    int _height;
    std::shared_ptr<imaging::PixelBuffer::Shared> _shared;
    mutable std::mutex _pictureMutex;
    QImage _picture;
};
using WriteableBitmapPtr = std::shared_ptr<WriteableBitmap>;

} // namespace platform::xaml::media::imaging
