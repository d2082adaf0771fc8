#pragma once
// ScrollViewer: shows a part of its content (the viewport) at horizontal and vertical offsets, with
// painted scroll bars, wheel and keyboard scrolling and ChangeView. The content is measured with an
// unbounded size along the scrollable directions (the viewport's size where scrolling is Disabled)
// and arranged at minus the offsets; its desired size is the extent.
//
// Virtualizing panels inside the content ask for the Viewport() during their measure and register
// as viewport listeners: an offset or viewport change measures them again, so they realize what
// became visible.
#include "platform/foundation/Event.h"
#include "platform/xaml/controls/Control.h"

#include <functional>
#include <optional>
#include <vector>

namespace platform::xaml::controls {

enum class ScrollBarVisibility { Disabled = 0, Auto = 1, Hidden = 2, Visible = 3 };

class ScrollViewerViewChangedEventArgs {
public:
    explicit ScrollViewerViewChangedEventArgs(bool intermediate) : _intermediate(intermediate) {}
    bool IsIntermediate() const { return _intermediate; }

private:
    bool _intermediate;
};

namespace primitives {

// A painted scroll bar: a track with a thumb sized by ViewportSize over Maximum + ViewportSize.
// Dragging the thumb, or pressing the track (a page towards the press), reports the new value
// through the Scrolled callback; the owner sets Value back.
class ScrollBar : public FrameworkElement {
public:
    static constexpr double Thickness = 12;

    explicit ScrollBar(controls::Orientation orientation);
    controls::Orientation Orientation() const { return _orientation; }
    double Maximum() const { return _maximum; }
    double ViewportSize() const { return _viewport; }
    double Value() const { return _value; }
    void Update(double value, double maximum, double viewport);
    // The thumb's rectangle in the bar's own coordinates.
    QRectF ThumbRect() const;

    std::function<void(double value, bool intermediate)> Scrolled;

    void Render(QPainter& painter) override;

protected:
    Size MeasureOverride(Size available) override;
    void OnPointerPressed(input::PointerRoutedEventArgs& e) override;
    void OnPointerReleased(input::PointerRoutedEventArgs& e) override;

private:
    double TrackLength() const;
    double Along(Point p) const { return _orientation == controls::Orientation::Vertical ? p.Y : p.X; }

    controls::Orientation _orientation;
    double _value = 0;
    double _maximum = 0;
    double _viewport = 0;
    bool _dragging = false;
    double _dragStartPointer = 0;
    double _dragStartValue = 0;
    EventToken _moveToken;
};

} // namespace primitives

class ScrollViewer : public Control {
public:
    // Pixels per line (arrow keys) and per wheel notch.
    static constexpr double LineSize = 16;
    static constexpr double WheelStep = 48;

    ScrollViewer();
    ~ScrollViewer() override;

    static const DependencyProperty* HorizontalScrollBarVisibilityProperty();
    static const DependencyProperty* VerticalScrollBarVisibilityProperty();

    ScrollBarVisibility HorizontalScrollBarVisibility() const;
    void HorizontalScrollBarVisibility(ScrollBarVisibility value);
    ScrollBarVisibility VerticalScrollBarVisibility() const;
    void VerticalScrollBarVisibility(ScrollBarVisibility value);

    UIElementPtr Content() const { return _content; }
    void Content(UIElementPtr content);

    double HorizontalOffset() const { return _offsetX; }
    double VerticalOffset() const { return _offsetY; }
    double ViewportWidth() const { return _viewport.Width; }
    double ViewportHeight() const { return _viewport.Height; }
    double ExtentWidth() const { return _extent.Width; }
    double ExtentHeight() const { return _extent.Height; }
    double ScrollableWidth() const { return std::max(0.0, _extent.Width - _viewport.Width); }
    double ScrollableHeight() const { return std::max(0.0, _extent.Height - _viewport.Height); }
    float ZoomFactor() const { return 1.0f; }

    // Scrolls to the given offsets (an absent one stays); zooming is not supported and a zoom
    // factor other than 1 is ignored. Offsets are kept within the scrollable range. Answers true.
    bool ChangeView(std::optional<double> horizontalOffset, std::optional<double> verticalOffset,
                    std::optional<float> zoomFactor, bool disableAnimation = false);

    // The visible part of the content, in the content's coordinates.
    Rect Viewport() const { return {_offsetX, _offsetY, _viewport.Width, _viewport.Height}; }
    // Where `element` (the content or below it) is in the content's coordinates, after the last
    // arrange; the origin when it is not below the content.
    Point OffsetInContent(const UIElement* element) const;
    // An element below the content that is measured again whenever the viewport moves or resizes.
    void AddViewportListener(const UIElementPtr& element);
    void RemoveViewportListener(const UIElement* element);

    // Whether arrow, page and Home/End keys scroll (item controls handle those keys themselves).
    bool IsKeyboardScrollingEnabled() const { return _keyboardScrolling; }
    void IsKeyboardScrollingEnabled(bool value) { _keyboardScrolling = value; }
    // Whether the mouse wheel scrolls (a flip view flips with it instead).
    bool IsWheelScrollingEnabled() const { return _wheelScrolling; }
    void IsWheelScrollingEnabled(bool value) { _wheelScrolling = value; }

    primitives::ScrollBar& VerticalScrollBar() const { return *_vBar; }
    primitives::ScrollBar& HorizontalScrollBar() const { return *_hBar; }

    Event<const InspectablePtr&, const ScrollViewerViewChangedEventArgs&> ViewChanged;

    // The nearest ScrollViewer among the ancestors of `element` (the element itself excluded).
    static std::shared_ptr<ScrollViewer> FindAncestor(const UIElement* element);

    void Render(QPainter& painter) override;

protected:
    Size MeasureOverride(Size available) override;
    Size ArrangeOverride(Size finalSize) override;
    void OnKeyDown(input::KeyRoutedEventArgs& e) override;

private:
    void OnWheel(input::PointerRoutedEventArgs& e);
    // Sets the offsets (clamped when the extent is known); notifies listeners and ViewChanged.
    bool SetOffsets(double x, double y, bool intermediate);
    void NotifyViewportListeners();
    double ClampX(double x) const;
    double ClampY(double y) const;

    UIElementPtr _content;
    std::shared_ptr<primitives::ScrollBar> _hBar;
    std::shared_ptr<primitives::ScrollBar> _vBar;
    std::vector<std::weak_ptr<UIElement>> _listeners;
    double _offsetX = 0;
    double _offsetY = 0;
    Size _viewport;
    Size _extent;
    bool _hasLayout = false;
    bool _showH = false;
    bool _showV = false;
    bool _keyboardScrolling = true;
    bool _wheelScrolling = true;
};

using ScrollViewerPtr = std::shared_ptr<ScrollViewer>;

} // namespace platform::xaml::controls

