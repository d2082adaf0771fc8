#pragma once
// Image: shows an ImageSource (a BitmapImage) stretched into its layout slot. Its natural size is
// the decoded picture's; it measures again when the picture arrives.
#include "platform/xaml/FrameworkElement.h"
#include "platform/xaml/media/Imaging.h"

namespace platform::xaml::controls {

class Image : public FrameworkElement {
public:
    Image();
    ~Image() override;
    static const DependencyProperty* SourceProperty();
    static const DependencyProperty* StretchProperty();

    media::ImageSourcePtr Source() const;
    void Source(const media::ImageSourcePtr& source);
    media::Stretch Stretch() const;
    void Stretch(media::Stretch value);

    // Forwarded from a BitmapImage source.
    Event<const InspectablePtr&, const RoutedEventArgs&> ImageOpened;
    Event<const InspectablePtr&, const ExceptionRoutedEventArgs&> ImageFailed;

    // Where the picture is drawn, in the element's coordinates (may reach outside it).
    QRectF PictureRect() const;

    void Render(QPainter& painter) override;

protected:
    Size MeasureOverride(Size available) override;
    Size ArrangeOverride(Size finalSize) override;
    void OnDependencyPropertyChanged(const DependencyPropertyChangedEventArgs& args) override;

private:
    void Follow(const media::ImageSourcePtr& source);
    void Unfollow();
    std::weak_ptr<media::ImageSource> _followed;
    EventToken _pictureToken, _openedToken, _failedToken;
};

} // namespace platform::xaml::controls
