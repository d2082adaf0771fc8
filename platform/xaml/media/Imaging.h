#pragma once
// Pictures for the element tree: BitmapImage (from a package address "ms-appx:///...", a file,
// a qrc path or a stream; decoded on the thread pool, optionally straight to a smaller size)
// and ImageBrush, a brush that paints a picture.
#include "platform/foundation/Event.h"
#include "platform/storage/IRandomAccessStream.h"
#include "platform/xaml/DependencyObject.h"
#include "platform/xaml/RoutedEvents.h"
#include "platform/xaml/media/Brush.h"

#include <QImage>
#include <QUrl>
#include <qcoro/qcorotask.h>

namespace platform::xaml {

class ExceptionRoutedEventArgs : public RoutedEventArgs {
public:
    explicit ExceptionRoutedEventArgs(QString message) : _message(std::move(message)) {}
    const QString& ErrorMessage() const { return _message; }

private:
    QString _message;
};

} // namespace platform::xaml

namespace platform::xaml::media {

enum class Stretch { None = 0, Fill = 1, Uniform = 2, UniformToFill = 3 };
enum class StretchDirection { UpOnly = 0, DownOnly = 1, Both = 2 };

// The scale factors that fit `content` into `available` under `stretch` and `direction`
// (1 along an axis whose available length is unbounded, as with None).
QSizeF StretchScale(QSizeF content, QSizeF available, Stretch stretch, StretchDirection direction = StretchDirection::Both);

class ImageSource : public DependencyObject {
public:
    // The decoded picture (null until one is opened).
    virtual QImage Picture() const = 0;
    // Raised on the UI thread whenever Picture changes.
    Event<ImageSource*> PictureChanged;
};
using ImageSourcePtr = std::shared_ptr<ImageSource>;

} // namespace platform::xaml::media

namespace platform::xaml::media::imaging {

// The readable path an address names: "ms-appx:///X" through the package resolver, "qrc:/X",
// a file address or a plain path; empty for anything else (and for package paths that climb out).
QString LocalPathOf(const QUrl& uri);

class BitmapImage : public ImageSource {
public:
    BitmapImage();
    explicit BitmapImage(const QUrl& uri);
    ~BitmapImage() override;

    static const DependencyProperty* UriSourceProperty();
    static const DependencyProperty* DecodePixelWidthProperty();
    static const DependencyProperty* DecodePixelHeightProperty();

    // Setting it starts decoding (file, "ms-appx:///..." through the package resolver, qrc).
    QUrl UriSource() const;
    void UriSource(const QUrl& value);
    // The size to decode to (0: the picture's own); with only one of them, the other follows
    // the picture's aspect ratio. Applies to the next decode.
    int DecodePixelWidth() const;
    void DecodePixelWidth(int value);
    int DecodePixelHeight() const;
    void DecodePixelHeight(int value);

    // Decodes the stream's bytes from its start (read and decoded off the UI thread).
    void SetSource(const storage::IRandomAccessStreamPtr& stream);
    // The same; completes on the UI thread once ImageOpened or ImageFailed was raised.
    QCoro::Task<void> SetSourceAsync(storage::IRandomAccessStreamPtr stream);

    // Size of the decoded picture (0 until opened).
    int PixelWidth() const { return _picture.width(); }
    int PixelHeight() const { return _picture.height(); }
    QImage Picture() const override { return _picture; }
    // True while a decode is under way.
    bool IsDecoding() const { return _decoding; }

    Event<const InspectablePtr&, const RoutedEventArgs&> ImageOpened;
    Event<const InspectablePtr&, const ExceptionRoutedEventArgs&> ImageFailed;

    // Decodes `data` (or, when empty, the file at `path`) to `decodeWidth` x `decodeHeight` as
    // described above; a null image with `error` set when it cannot be read. Thread-safe.
    static QImage Decode(const QByteArray& data, const QString& path, int decodeWidth, int decodeHeight, QString* error);

protected:
    void OnDependencyPropertyChanged(const DependencyPropertyChangedEventArgs& args) override;

private:
    struct Work {
        QByteArray data;
        QString path;
        storage::IRandomAccessStreamPtr stream;
    };
    // Starts a decode that replaces any one under way; `done` runs on the UI thread after the
    // events.
    void Start(Work work, std::function<void()> done = {});
    void Finish(uint64_t generation, QImage image, QString error);

    QImage _picture;
    uint64_t _generation = 0;
    bool _decoding = false;
    std::function<void()> _done;
    std::shared_ptr<char> _lifetime = std::make_shared<char>();
};

using BitmapImagePtr = std::shared_ptr<BitmapImage>;

} // namespace platform::xaml::media::imaging

namespace platform::xaml::media {

// Paints its picture stretched into the area it fills (see Paint); as a plain QBrush it tiles the
// picture at its own size.
class ImageBrush : public Brush {
public:
    ImageBrush() = default;
    explicit ImageBrush(ImageSourcePtr source) : _source(std::move(source)) {}
    ImageSourcePtr ImageSource() const { return _source; }
    void ImageSource(ImageSourcePtr source) { _source = std::move(source); }
    media::Stretch Stretch() const { return _stretch; }
    void Stretch(media::Stretch value) { _stretch = value; }

    QBrush ToQBrush() const override;
    // A brush whose texture is the picture stretched into `area` (aligned to its centre).
    QBrush ToQBrush(const QRectF& area) const;

private:
    ImageSourcePtr _source;
    media::Stretch _stretch = media::Stretch::Fill;
};

} // namespace platform::xaml::media
