/*
 * Gives a bitmap whose pixels are written through streams and shown as a QImage snapshot. The
 * streams, the PixelBuffer objects and the bitmap share one Shared block, whose mutex guards the
 * bytes. Closing a stream calls Invalidate, which copies the bytes into a new picture and then
 * raises PictureChanged on the UI thread. The picture has a mutex of its own, and the two are
 * never held together.
 */
#include "platform/xaml/media/WriteableBitmap.h"

#include "platform/foundation/Error.h"
#include "platform/threading/CoreDispatcher.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace platform::xaml::media::imaging {

namespace {

// Reads and writes the pixel memory at its own position; shows the pixels when closed.
class PixelStream final : public storage::IRandomAccessStream {
public:
    explicit PixelStream(std::shared_ptr<PixelBuffer::Shared> shared) : _shared(std::move(shared)) {}
    ~PixelStream() override { Close(); }

    uint64_t Size() const override
    {
        std::lock_guard lock(Data()->mutex);
        return uint64_t(_shared->bytes.size());
    }
    void Size(uint64_t value) override
    {
        // Setting the size it already has is accepted; any other value throws.
        if (value != Size())
            throw PlatformError(hresult::E_Bounds, QStringLiteral("The length of a pixel buffer is fixed"));
    }
    uint64_t Position() const override { return _position.load(); }
    void Seek(uint64_t position) override { _position.store(position); }
    bool CanRead() const override { return true; }
    bool CanWrite() const override { return true; }
    size_t Read(void* buffer, size_t count) override
    {
        auto data = Data();
        std::lock_guard lock(data->mutex);
        const uint64_t at = _position.load();
        const uint64_t size = uint64_t(data->bytes.size());
        // A read at or past the end gives 0 bytes, and one that crosses the end is cut short: with
        // 16 bytes and position 12, asking for 10 gives 4.
        const size_t n = at >= size ? 0 : size_t(std::min<uint64_t>(count, size - at));
        std::memcpy(buffer, data->bytes.constData() + at, n);
        _position.store(at + n);
        return n;
    }
    void Write(const void* buffer, size_t count) override
    {
        auto data = Data();
        std::lock_guard lock(data->mutex);
        const uint64_t at = _position.load();
        // Checked before the copy, so a rejected write changes neither the pixels nor the
        // position. With 16 bytes, 4 bytes at 12 just fit, while 8 bytes at 12 throw.
        if (at + count > uint64_t(data->bytes.size()))
            throw PlatformError(hresult::E_Bounds, QStringLiteral("%1 bytes at %2 do not fit into a pixel buffer of %3 bytes")
                                                       .arg(count)
                                                       .arg(at)
                                                       .arg(data->bytes.size()));
        std::memcpy(data->bytes.data() + at, buffer, count);
        _position.store(at + count);
    }
    void Flush() override {}
    // The clone shares the pixels but starts at position 0, and closing it shows the pixels once
    // more.
    std::shared_ptr<IRandomAccessStream> CloneStream() override { return std::make_shared<PixelStream>(Data()); }
    void Close() override
    {
        // The exchange lets only the first Close through, so the destructor does not show the
        // pixels again after an explicit Close.
        if (_closed.exchange(true))
            return;
        // The bitmap may be gone while a stream lives on; then there is nothing to show. No lock
        // may be held here, because Invalidate takes the pixel mutex itself.
        if (auto owner = _shared->owner.lock())
            owner->Invalidate();
    }

private:
    const std::shared_ptr<PixelBuffer::Shared>& Data() const
    {
        if (_closed.load())
            throw PlatformError(hresult::E_IllegalMethodCall, QStringLiteral("The pixel stream is closed"));
        return _shared;
    }

    std::shared_ptr<PixelBuffer::Shared> _shared;
    std::atomic<uint64_t> _position{0};
    std::atomic<bool> _closed{false};
};

} // namespace

uint32_t PixelBuffer::Capacity() const
{
    std::lock_guard lock(_shared->mutex);
    // The cast loses nothing: the constructor's limit keeps the length at or below 2^30 bytes.
    return uint32_t(_shared->bytes.size());
}

storage::IRandomAccessStreamPtr PixelBuffer::AsStream() const
{
    return std::make_shared<PixelStream>(_shared);
}

QByteArray PixelBuffer::ToByteArray() const
{
    std::lock_guard lock(_shared->mutex);
    // Built from pointer and length, which copies the bytes while the lock is held, so later
    // writes do not reach the result.
    return QByteArray(_shared->bytes.constData(), _shared->bytes.size());
}

WriteableBitmap::WriteableBitmap(Token, int pixelWidth, int pixelHeight)
    : _width(pixelWidth), _height(pixelHeight), _shared(std::make_shared<PixelBuffer::Shared>())
{
    // The product is taken in 64 bits so that it cannot overflow int. 16384 x 16384 is exactly
    // 2^28 and passes; an area above that is reported as pixelHeight.
    if (pixelWidth <= 0 || pixelHeight <= 0 || int64_t(pixelWidth) * pixelHeight > (int64_t(1) << 28))
        throw ArgumentOutOfRangeException(pixelWidth <= 0 ? QStringLiteral("pixelWidth") : QStringLiteral("pixelHeight"));
    _shared->bytes = QByteArray(qsizetype(pixelWidth) * pixelHeight * 4, '\0');
    _picture = QImage(pixelWidth, pixelHeight, QImage::Format_ARGB32);
    _picture.fill(Qt::transparent);
}

std::shared_ptr<WriteableBitmap> WriteableBitmap::Create(int pixelWidth, int pixelHeight)
{
    auto bitmap = std::make_shared<WriteableBitmap>(Token{}, pixelWidth, pixelHeight);
    // Set after make_shared because a weak pointer needs the finished shared one. It is weak since
    // the bitmap itself owns the block, and a strong pointer would keep both alive forever.
    bitmap->_shared->owner = bitmap;
    return bitmap;
}

void WriteableBitmap::Refresh()
{
    // Filled as a local image, so readers of Picture wait only for the final move and never see a
    // half-copied picture.
    QImage picture(_width, _height, QImage::Format_ARGB32);
    {
        std::lock_guard lock(_shared->mutex);
        for (int y = 0; y < _height; ++y)
            std::memcpy(picture.scanLine(y), _shared->bytes.constData() + qsizetype(y) * _width * 4, size_t(_width) * 4);
    }
    std::lock_guard lock(_pictureMutex);
    _picture = std::move(picture);
}

void WriteableBitmap::Invalidate()
{
    Refresh();
    auto dispatcher = threading::CoreDispatcher::Main();
    if (dispatcher->HasThreadAccess()) {
        PictureChanged.Raise(this);
        return;
    }
    // Held weakly, so a waiting event does not keep the bitmap alive; if it is gone by then, no
    // event is raised.
    std::weak_ptr<DependencyObject> weak = weak_from_this();
    dispatcher->Post(threading::CoreDispatcherPriority::Normal, [weak] {
        if (auto self = std::static_pointer_cast<WriteableBitmap>(weak.lock()))
            self->PictureChanged.Raise(self.get());
    });
}

QImage WriteableBitmap::Picture() const
{
    std::lock_guard lock(_pictureMutex);
    // The copy shares its data with _picture. Refresh replaces that image instead of drawing into
    // it, so pictures handed out earlier stay as they were.
    return _picture;
}

} // namespace platform::xaml::media::imaging
