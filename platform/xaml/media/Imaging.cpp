/*
 * Scales pictures for display and decodes them away from the UI thread. Setting an address or a
 * stream leads to Start, which numbers the request and hands it to the thread pool. The worker
 * reads and decodes, then posts to the main dispatcher, where Finish stores the picture and raises
 * the events. The request number and the lifetime token let a late result be dropped when a newer
 * request exists or the object is gone. Image brushes read whichever picture their source
 * currently has.
 */
#include "platform/xaml/media/Imaging.h"

#include "platform/resources/AppUri.h"
#include "platform/threading/Completion.h"
#include "platform/threading/CoreDispatcher.h"
#include "platform/threading/ThreadPool.h"
#include "platform/xaml/Guarded.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QRunnable>
#include <QThreadPool>
#include <algorithm>
#include <cmath>

namespace platform::xaml::media {

// Gives the factor for each axis, and 1 for both when the content is empty or the space is
// unbounded both ways. Content of 200 by 100 in 300 by 300 has factors 1.5 and 3: Uniform takes
// 1.5 and shows 300 by 150, UniformToFill takes 3 and shows 600 by 300.
QSizeF StretchScale(QSizeF content, QSizeF available, Stretch stretch, StretchDirection direction)
{
    if (stretch == Stretch::None || content.width() <= 0 || content.height() <= 0)
        return {1, 1};
    const bool wFree = !std::isfinite(available.width());
    const bool hFree = !std::isfinite(available.height());
    if (wFree && hFree)
        return {1, 1};
    // An unbounded axis takes the factor of the bounded one, so infinity does not reach the
    // result. With free width and height 50 for content 100 high, both become 0.5.
    double sx = wFree ? 0 : available.width() / content.width();
    double sy = hFree ? 0 : available.height() / content.height();
    if (wFree)
        sx = sy;
    if (hFree)
        sy = sx;
    if (stretch == Stretch::Uniform)
        sx = sy = std::min(sx, sy);
    else if (stretch == Stretch::UniformToFill)
        sx = sy = (wFree || hFree) ? std::min(sx, sy) : std::max(sx, sy);
    // The limit is applied last and to each axis separately, so it can change the proportions when
    // the two factors differ.
    if (direction == StretchDirection::UpOnly) {
        sx = std::max(sx, 1.0);
        sy = std::max(sy, 1.0);
    } else if (direction == StretchDirection::DownOnly) {
        sx = std::min(sx, 1.0);
        sy = std::min(sy, 1.0);
    }
    return {sx, sy};
}

QBrush ImageBrush::ToQBrush() const
{
    const QImage picture = _source ? _source->Picture() : QImage();
    if (picture.isNull())
        return QBrush(Qt::NoBrush);
    return QBrush(picture);
}

// Paints the scaled picture into a transparent texture as large as the area, with the opacity
// baked in.
QBrush ImageBrush::ToQBrush(const QRectF& area) const
{
    const QImage picture = _source ? _source->Picture() : QImage();
    if (picture.isNull() || area.isEmpty())
        return QBrush(Qt::NoBrush);
    const QSizeF scale = StretchScale(picture.size(), area.size(), _stretch);
    const QSizeF shown(picture.width() * scale.width(), picture.height() * scale.height());
    QImage texture(area.size().toSize().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    texture.fill(Qt::transparent);
    {
        QPainter p(&texture);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setOpacity(std::clamp(Opacity(), 0.0, 1.0));
        // Centres the picture. If it is 200 wide in an area 100 wide, it starts at -50 and loses
        // 50 on each side. A smaller picture leaves a transparent border.
        p.drawImage(QRectF(QPointF((area.width() - shown.width()) / 2, (area.height() - shown.height()) / 2), shown),
                    picture);
    }
    QBrush brush(texture);
    // A texture brush is anchored at the origin, so it is shifted to start at the area's corner.
    brush.setTransform(QTransform::fromTranslate(area.x(), area.y()));
    return brush;
}

} // namespace platform::xaml::media

namespace platform::xaml::media::imaging {

// Answers an empty string for a scheme it cannot map to a file. An address without a scheme is
// taken as a path as it stands, and qrc:/a.png becomes :/a.png.
QString LocalPathOf(const QUrl& uri)
{
    if (uri.scheme() == QLatin1String("ms-appx"))
        return resources::ResolveAppUri(uri);
    if (uri.scheme() == QLatin1String("qrc"))
        return QLatin1Char(':') + uri.path();
    if (uri.isLocalFile())
        return uri.toLocalFile();
    if (uri.scheme().isEmpty())
        return uri.toString();
    return {};
}

BitmapImage::BitmapImage() = default;
BitmapImage::BitmapImage(const QUrl& uri) { UriSource(uri); }
BitmapImage::~BitmapImage() = default;

const DependencyProperty* BitmapImage::UriSourceProperty()
{
    static const auto* p = DependencyProperty::Register<QUrl>(QStringLiteral("UriSource"), QStringLiteral("BitmapImage"));
    return p;
}
const DependencyProperty* BitmapImage::DecodePixelWidthProperty()
{
    static const auto* p = DependencyProperty::Register<int>(QStringLiteral("DecodePixelWidth"), QStringLiteral("BitmapImage"));
    return p;
}
const DependencyProperty* BitmapImage::DecodePixelHeightProperty()
{
    static const auto* p = DependencyProperty::Register<int>(QStringLiteral("DecodePixelHeight"), QStringLiteral("BitmapImage"));
    return p;
}

QUrl BitmapImage::UriSource() const { return GetValue(UriSourceProperty()).toUrl(); }
void BitmapImage::UriSource(const QUrl& v) { SetValue(UriSourceProperty(), v); }
int BitmapImage::DecodePixelWidth() const { return GetValue(DecodePixelWidthProperty()).toInt(); }
// Negative sizes become 0, which Decode treats as not given.
void BitmapImage::DecodePixelWidth(int v) { SetValue(DecodePixelWidthProperty(), std::max(0, v)); }
int BitmapImage::DecodePixelHeight() const { return GetValue(DecodePixelHeightProperty()).toInt(); }
void BitmapImage::DecodePixelHeight(int v) { SetValue(DecodePixelHeightProperty(), std::max(0, v)); }

void BitmapImage::OnDependencyPropertyChanged(const DependencyPropertyChangedEventArgs& args)
{
    ImageSource::OnDependencyPropertyChanged(args);
    // Only the address starts a decode. The decode sizes are read when it starts, so they must be
    // set before the address to affect it.
    if (args.Property != UriSourceProperty())
        return;
    const QUrl uri = UriSource();
    if (uri.isEmpty()) {
        // A new number makes a decode still running stale, so its result cannot bring the old
        // picture back.
        ++_generation;
        _decoding = false;
        _picture = {};
        PictureChanged.Raise(this);
        return;
    }
    Work work;
    work.path = LocalPathOf(uri);
    if (work.path.isEmpty()) {
        // Nothing to read (an address of another kind): failed, as a missing file is.
        work.path = QStringLiteral("\x01unsupported:") + uri.toString();
    }
    Start(std::move(work));
}

QImage BitmapImage::Decode(const QByteArray& data, const QString& path, int decodeWidth, int decodeHeight, QString* error)
{
    // The buffer is declared before the reader so that it is destroyed after it, because the
    // reader does not own its device.
    QBuffer buffer;
    QImageReader reader;
    // The control character marks an address that could not be mapped. The marker is 1 + 12 = 13
    // characters long, and mid(13) recovers the address for the message.
    if (path.startsWith(QLatin1Char('\x01'))) {
        if (error)
            *error = QStringLiteral("The address %1 names no file this application can read").arg(path.mid(13));
        return {};
    }
    if (!data.isEmpty() || path.isEmpty()) {
        buffer.setData(data);
        buffer.open(QIODevice::ReadOnly);
        reader.setDevice(&buffer);
    } else {
        reader.setFileName(path);
    }
    reader.setAutoTransform(true);
    const QSize natural = reader.size();
    // A missing side is derived from the natural proportions: 400 by 200 with a width of 100 gives
    // a height of 50, and at least 1. When both sides are given they are used as they are, even if
    // that distorts the picture.
    if ((decodeWidth > 0 || decodeHeight > 0) && natural.isValid() && !natural.isEmpty()) {
        QSize target(decodeWidth, decodeHeight);
        if (decodeWidth <= 0)
            target.setWidth(std::max(1, int(std::lround(double(natural.width()) * decodeHeight / natural.height()))));
        if (decodeHeight <= 0)
            target.setHeight(std::max(1, int(std::lround(double(natural.height()) * decodeWidth / natural.width()))));
        reader.setScaledSize(target);
    }
    QImage image = reader.read();
    if (image.isNull() && error)
        *error = path.isEmpty() || !data.isEmpty()
                     ? QStringLiteral("The picture could not be read: %1").arg(reader.errorString())
                     : QStringLiteral("The picture %1 could not be read: %2")
                           .arg(QFileInfo(path).fileName(), reader.errorString());
    return image;
}

void BitmapImage::SetSource(const storage::IRandomAccessStreamPtr& stream)
{
    Work work;
    // The worker reads a clone rather than the caller's stream object. A null stream leaves the
    // request empty, which ends in ImageFailed.
    work.stream = stream ? stream->CloneStream() : nullptr;
    Start(std::move(work));
}

QCoro::Task<void> BitmapImage::SetSourceAsync(storage::IRandomAccessStreamPtr stream)
{
    // Keeps the object alive across the await, and needs it to have a shared owner already. The
    // task also completes when decoding fails or a newer request takes over, so the outcome has to
    // be taken from the events or the picture.
    auto keep = std::static_pointer_cast<BitmapImage>(shared_from_this());
    auto done = std::make_shared<threading::detail::Completion<void>>();
    Work work;
    work.stream = stream ? stream->CloneStream() : nullptr;
    Start(std::move(work), [done] { done->TrySetResult(); });
    co_await threading::detail::AwaitCompletion(done);
}

void BitmapImage::Start(Work work, std::function<void()> done)
{
    const uint64_t generation = ++_generation;
    _decoding = true;
    if (_done) {
        // The decode this one replaces will report nothing: let its awaiter go on.
        auto previous = std::move(_done);
        previous();
    }
    _done = std::move(done);
    // Read here and passed by value, so that the worker does not touch the object's properties.
    const int w = DecodePixelWidth();
    const int h = DecodePixelHeight();
    // The picture may be asked for while the object is being made (the address constructor),
    // before any shared owner exists: the worker reports back through a token of this object's
    // life rather than through a weak reference that would still be empty then.
    std::weak_ptr<char> alive = _lifetime;
    BitmapImage* target = this;
    auto dispatcher = threading::CoreDispatcher::Main();
    QThreadPool::globalInstance()->start([work = std::move(work), w, h, alive, target, dispatcher, generation]() mutable {
        QString error;
        QImage image;
        // An exception from the stream or the decoder becomes an error text, so the result is
        // still posted and Finish can report it.
        try {
            QByteArray data = work.data;
            if (work.stream) {
                work.stream->Seek(0);
                const uint64_t size = work.stream->Size();
                // At most 2 GiB is read, whatever size the stream states.
                data.resize(qsizetype(std::min<uint64_t>(size, 1ull << 31)));
                size_t done = 0;
                // A read may return less than asked for, so it repeats until the buffer is full or
                // a read gives 0. The unused tail is then cut off.
                while (done < size_t(data.size())) {
                    const size_t n = work.stream->Read(data.data() + done, size_t(data.size()) - done);
                    if (n == 0)
                        break;
                    done += n;
                }
                data.truncate(qsizetype(done));
                if (data.isEmpty())
                    error = QStringLiteral("The stream holds no picture");
            } else if (work.path.isEmpty()) {
                error = QStringLiteral("No picture was given");
            }
            if (error.isEmpty())
                image = Decode(data, work.stream ? QString() : work.path, w, h, &error);
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        dispatcher->Post(threading::CoreDispatcherPriority::Normal,
                         [alive, target, generation, image = std::move(image), error = std::move(error)]() mutable {
                             // Runs on the UI thread, where the object is also destroyed.
                             if (alive.lock())
                                 target->Finish(generation, std::move(image), std::move(error));
                         });
    });
}

void BitmapImage::Finish(uint64_t generation, QImage image, QString error)
{
    // If request 4 started while 3 was decoding, the result of 3 stops here, without events.
    if (generation != _generation)
        return;
    _decoding = false;
    // Keeps the object alive through its handlers when it has a shared owner.
    auto self = weak_from_this().lock();
    // Taken out before the events, so a handler that starts another decode installs its own
    // callback and does not complete this one early.
    auto done = std::move(_done);
    _done = {};
    // A failure leaves the previous picture in place.
    if (image.isNull()) {
        ExceptionRoutedEventArgs args(error);
        Guarded("ImageFailed", [&] { ImageFailed.Raise(InspectablePtr(self), args); });
    } else {
        _picture = std::move(image);
        Guarded("PictureChanged", [&] { PictureChanged.Raise(this); });
        RoutedEventArgs args;
        Guarded("ImageOpened", [&] { ImageOpened.Raise(InspectablePtr(self), args); });
    }
    // Runs after the events, so whoever awaits this request continues once the handlers have seen
    // the outcome.
    if (done)
        done();
}

} // namespace platform::xaml::media::imaging
