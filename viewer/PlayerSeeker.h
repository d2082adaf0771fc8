#pragma once
// The seek bar of the viewer's player: a slider that tells when the user starts and ends
// dragging it (a drag of the thumb, or a press on the track until its release), so the position
// is taken only when the drag ends, and that draws the part of the medium already downloaded
// between DownloadProgressOffset and DownloadProgress (fractions of the medium) past the played
// part. It holds no player state: the viewer binds it to its view model and handles its events.
#include "platform/foundation/Event.h"
#include "platform/xaml/controls/RangeControls.h"
#include "platform/xaml/controls/TextBlock.h"
#include "platform/xaml/media/Brush.h"

#include <memory>

namespace viewer {

class PlayerSeeker : public platform::xaml::controls::Slider {
public:
    // The parts of the seek bar's look, found by name when it is applied.
    static constexpr const char* DownloadProgressOffsetRectName = "DownloadProgressOffsetRect";
    static constexpr const char* DownloadProgressRectName = "DownloadProgressRect";
    static constexpr const char* HorizontalThumbName = "HorizontalThumb";
    static constexpr const char* HorizontalDecreaseRectName = "HorizontalDecreaseRect";

    PlayerSeeker();

    static const platform::xaml::DependencyProperty* ProgressBrushProperty();
    static const platform::xaml::DependencyProperty* DownloadProgressProperty();
    static const platform::xaml::DependencyProperty* DownloadProgressOffsetProperty();

    // The brush of the downloaded range; the theme's when none.
    platform::xaml::media::BrushPtr ProgressBrush() const;
    void ProgressBrush(const platform::xaml::media::BrushPtr& value);
    // End of the downloaded range, 0 to 1 of the medium.
    double DownloadProgress() const;
    void DownloadProgress(double value);
    // Start of the downloaded range, 0 to 1 of the medium.
    double DownloadProgressOffset() const;
    void DownloadProgressOffset(double value);

    // The parts (none before the look is applied, or when a part is missing).
    const std::shared_ptr<platform::xaml::shapes::Rectangle>& DownloadProgressOffsetRect() const { return _offsetRect; }
    const std::shared_ptr<platform::xaml::shapes::Rectangle>& DownloadProgressRect() const { return _progressRect; }
    const std::shared_ptr<platform::xaml::controls::primitives::Thumb>& HorizontalThumb() const { return _thumbPart; }
    // The played part of the track, left of the thumb.
    const platform::xaml::FrameworkElementPtr& HorizontalDecreaseRect() const { return _decreasePart; }

    // True from the start of a drag or a press on the bar until the drag ends. Only a change
    // acts: it raises DragStarted (true) or DragEnded (false).
    bool IsDragging() const { return _isDragging; }
    void IsDragging(bool value);

    // Raised with no sender and no arguments.
    platform::Event<> DragStarted;
    platform::Event<> DragEnded;

    // Sizes the two range rectangles: the spacer before the downloaded range and the downloaded
    // range not yet played. Nothing before the look is applied or while the offset lies past the
    // progress; both empty while the playback is past the downloaded range.
    void UpdateProgress();

protected:
    void OnApplyTemplate() override;
    platform::xaml::Size MeasureOverride(platform::xaml::Size available) override;
    platform::xaml::Size ArrangeOverride(platform::xaml::Size finalSize) override;
    void OnPointerCaptureLost(platform::xaml::input::PointerRoutedEventArgs& e) override;
    void OnTrackPressEnded() override { IsDragging(false); }

private:
    static void OnDownloadProgressChanged(platform::xaml::DependencyObject& d);

    std::shared_ptr<platform::xaml::shapes::Rectangle> _offsetRect;
    std::shared_ptr<platform::xaml::shapes::Rectangle> _progressRect;
    std::shared_ptr<platform::xaml::controls::primitives::Thumb> _thumbPart;
    platform::xaml::FrameworkElementPtr _decreasePart;
    bool _isDragging = false;
    bool _isTemplateLoaded = false;
    platform::xaml::Size _lastSize{0, 0};
    platform::xaml::Size _lastDecreaseSize{0, 0};
};

} // namespace viewer
