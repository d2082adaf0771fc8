/*
 * Shows the source's current picture, scaled by the stretch mode and centred in the element. A
 * change of the source property moves the subscriptions from the old source to the new one, and
 * the source's change event then asks for a new measure and paint. Measuring, placing and painting
 * each fetch the picture afresh, so nothing about it is cached here and a source without a picture
 * yields an empty size and no drawing.
 */
#include "platform/xaml/controls/Image.h"

#include "platform/xaml/Guarded.h"
#include "platform/xaml/controls/Look.h"

#include <QPainter>
#include <cmath>

namespace platform::xaml::controls {

Image::Image() = default;

// Takes the handlers off a source that may outlive this element, so that they do not pile up on a
// shared picture.
Image::~Image() { Unfollow(); }

const DependencyProperty* Image::SourceProperty()
{
    static const auto* p = look::Register("Image", "Source", DependencyProperty::AnyType(), QVariant(),
                                          PropertyOptions::AffectsMeasure | PropertyOptions::AffectsRender);
    return p;
}
const DependencyProperty* Image::StretchProperty()
{
    static const auto* p = look::Register("Image", "Stretch", QMetaType::fromType<int>(), int(media::Stretch::Uniform),
                                          PropertyOptions::AffectsMeasure | PropertyOptions::AffectsRender);
    return p;
}

media::ImageSourcePtr Image::Source() const { return Unbox<media::ImageSource>(GetValue(SourceProperty())); }
void Image::Source(const media::ImageSourcePtr& source) { SetValue(SourceProperty(), Box(source)); }
media::Stretch Image::Stretch() const { return media::Stretch(GetValue(StretchProperty()).toInt()); }
void Image::Stretch(media::Stretch v) { SetValue(StretchProperty(), int(v)); }

void Image::OnDependencyPropertyChanged(const DependencyPropertyChangedEventArgs& args)
{
    FrameworkElement::OnDependencyPropertyChanged(args);
    if (args.Property == SourceProperty()) {
        // The old source must be dropped first: Follow overwrites the stored tokens, and without
        // them its handlers could no longer be removed.
        Unfollow();
        Follow(Source());
    }
}

void Image::Follow(const media::ImageSourcePtr& source)
{
    if (!source)
        return;
    _followed = source;
    // The handlers hold a weak reference, so a source does not keep the element alive, and an
    // event that arrives after the element has gone does nothing.
    std::weak_ptr<DependencyObject> weak = weak_from_this();
    _pictureToken = source->PictureChanged([weak](media::ImageSource*) {
        if (auto self = std::static_pointer_cast<Image>(weak.lock())) {
            self->InvalidateMeasure();
            look::InvalidateRender(*self);
        }
    });
    if (auto bitmap = std::dynamic_pointer_cast<media::imaging::BitmapImage>(source)) {
        _openedToken = bitmap->ImageOpened([weak](const InspectablePtr&, const RoutedEventArgs&) {
            if (auto self = std::static_pointer_cast<Image>(weak.lock())) {
                RoutedEventArgs args;
                // The event is raised again with this element as its original source, in place of
                // the bitmap that reported it.
                args.OriginalSource(self);
                Guarded("ImageOpened", [&] { self->ImageOpened.Raise(InspectablePtr(self), args); });
            }
        });
        _failedToken = bitmap->ImageFailed([weak](const InspectablePtr&, const ExceptionRoutedEventArgs& e) {
            if (auto self = std::static_pointer_cast<Image>(weak.lock())) {
                ExceptionRoutedEventArgs args(e.ErrorMessage());
                args.OriginalSource(self);
                Guarded("ImageFailed", [&] { self->ImageFailed.Raise(InspectablePtr(self), args); });
            }
        });
    }
}

void Image::Unfollow()
{
    // The source is held weakly as well. If it has already been destroyed, its handler lists went
    // with it and there is nothing to unsubscribe.
    auto source = _followed.lock();
    _followed.reset();
    if (!source)
        return;
    source->PictureChanged(_pictureToken);
    if (auto bitmap = std::dynamic_pointer_cast<media::imaging::BitmapImage>(source)) {
        bitmap->ImageOpened(_openedToken);
        bitmap->ImageFailed(_failedToken);
    }
}

Size Image::MeasureOverride(Size available)
{
    auto source = Source();
    const QImage picture = source ? source->Picture() : QImage();
    // Without a picture the element asks for no room; PictureChanged starts another measure once
    // there is one.
    if (picture.isNull())
        return {};
    const QSizeF natural = picture.size();
    const QSizeF scale = media::StretchScale(natural, {available.Width, available.Height}, Stretch());
    Size wanted{natural.width() * scale.width(), natural.height() * scale.height()};
    // UniformToFill asks for no more than it is offered; the rest is cut off when painted.
    if (std::isfinite(available.Width))
        wanted.Width = std::min(wanted.Width, available.Width);
    if (std::isfinite(available.Height))
        wanted.Height = std::min(wanted.Height, available.Height);
    return wanted;
}

Size Image::ArrangeOverride(Size finalSize) { return finalSize; }

QRectF Image::PictureRect() const
{
    auto source = Source();
    const QImage picture = source ? source->Picture() : QImage();
    if (picture.isNull())
        return {};
    const QSizeF area(ActualWidth(), ActualHeight());
    const QSizeF scale = media::StretchScale(picture.size(), area, Stretch());
    const QSizeF shown(picture.width() * scale.width(), picture.height() * scale.height());
    // Centres the picture. With 200 x 100 shown in a 100 x 100 area the offset is (-50, 0), so the
    // clip in Render cuts 50 off each side; with 100 x 50 shown it is (0, 25).
    return {QPointF((area.width() - shown.width()) / 2, (area.height() - shown.height()) / 2), shown};
}

void Image::Render(QPainter& painter)
{
    auto source = Source();
    const QImage picture = source ? source->Picture() : QImage();
    if (picture.isNull())
        return;
    painter.save();
    painter.setClipRect(QRectF(0, 0, ActualWidth(), ActualHeight()));
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(PictureRect(), picture);
    painter.restore();
}

} // namespace platform::xaml::controls
