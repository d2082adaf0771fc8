#pragma once
// Painted range controls: RangeBase (Minimum, Maximum and a Value kept between them, with
// ValueChanged), Thumb (a draggable part raising DragStarted, DragDelta and DragCompleted),
// ProgressBar and ProgressRing (with their indeterminate animations on the UI clock) and Slider
// (track clicks, thumb drags, keys, stepping).
#include "platform/xaml/DispatcherTimer.h"
#include "platform/xaml/controls/Control.h"

namespace platform::xaml::controls {
class Border;
}

namespace platform::xaml::controls::primitives {

class RangeBaseValueChangedEventArgs : public RoutedEventArgs {
public:
    RangeBaseValueChangedEventArgs(double oldValue, double newValue) : _old(oldValue), _new(newValue) {}
    double OldValue() const { return _old; }
    double NewValue() const { return _new; }

private:
    double _old;
    double _new;
};

class RangeBase : public Control {
public:
    static const DependencyProperty* MinimumProperty();
    static const DependencyProperty* MaximumProperty();
    static const DependencyProperty* ValueProperty();
    static const DependencyProperty* SmallChangeProperty();
    static const DependencyProperty* LargeChangeProperty();

    double Minimum() const;
    void Minimum(double value);
    // Never below Minimum (a smaller value is raised to it).
    double Maximum() const;
    void Maximum(double value);
    // Always within [Minimum, Maximum]: a value outside is moved to the nearest end, and a change
    // of the ends moves it along.
    double Value() const;
    void Value(double value);
    double SmallChange() const;
    void SmallChange(double value);
    double LargeChange() const;
    void LargeChange(double value);

    // Raised once per change of the effective Value, with the value before and after.
    Event<const InspectablePtr&, const RangeBaseValueChangedEventArgs&> ValueChanged;

protected:
    RangeBase();
    void OnDependencyPropertyChanged(const DependencyPropertyChangedEventArgs& args) override;
    virtual void OnValueChanged(double /*oldValue*/, double /*newValue*/) {}
    // Where Value lies between the ends, 0 to 1 (0 when the range is empty).
    double Fraction() const;

private:
    void Coerce();
    double _reported = 0;
    bool _coercing = false;
};

class DragStartedEventArgs : public RoutedEventArgs {
public:
    DragStartedEventArgs(double x, double y) : _x(x), _y(y) {}
    // Where the press was, in the thumb's coordinates.
    double HorizontalOffset() const { return _x; }
    double VerticalOffset() const { return _y; }

private:
    double _x, _y;
};

class DragDeltaEventArgs : public RoutedEventArgs {
public:
    DragDeltaEventArgs(double dx, double dy) : _dx(dx), _dy(dy) {}
    // Movement of the pointer since the previous DragDelta (or the start).
    double HorizontalChange() const { return _dx; }
    double VerticalChange() const { return _dy; }

private:
    double _dx, _dy;
};

class DragCompletedEventArgs : public RoutedEventArgs {
public:
    DragCompletedEventArgs(double dx, double dy, bool canceled) : _dx(dx), _dy(dy), _canceled(canceled) {}
    // Movement of the pointer over the whole drag.
    double HorizontalChange() const { return _dx; }
    double VerticalChange() const { return _dy; }
    bool Canceled() const { return _canceled; }

private:
    double _dx, _dy;
    bool _canceled;
};

// A part the user drags with the left button. The changes are measured in the window's
// coordinates, so a thumb its owner moves along with the pointer still reports the pointer's
// own movement.
class Thumb : public Control {
public:
    Thumb();
    bool IsDragging() const { return _dragging; }
    // Ends a drag now (DragCompleted with Canceled true).
    void CancelDrag();

    Event<const InspectablePtr&, const DragStartedEventArgs&> DragStarted;
    Event<const InspectablePtr&, const DragDeltaEventArgs&> DragDelta;
    Event<const InspectablePtr&, const DragCompletedEventArgs&> DragCompleted;

    void Render(QPainter& painter) override;

protected:
    Size MeasureOverride(Size available) override;
    // A press captures the pointer, so the drag follows it outside the thumb (and the window);
    // losing the capture before the release cancels the drag.
    void OnPointerPressed(input::PointerRoutedEventArgs& e) override;
    void OnPointerReleased(input::PointerRoutedEventArgs& e) override;
    void OnPointerCaptureLost(input::PointerRoutedEventArgs& e) override;

private:
    void OnMoved(input::PointerRoutedEventArgs& e);
    void Finish(bool canceled);
    bool _dragging = false;
    Point _origin;
    Point _last;
};

} // namespace platform::xaml::controls::primitives

namespace platform::xaml::controls {

class ProgressBar : public primitives::RangeBase {
public:
    ProgressBar();
    ~ProgressBar() override;
    static const DependencyProperty* IsIndeterminateProperty();
    static const DependencyProperty* ShowErrorProperty();
    static const DependencyProperty* ShowPausedProperty();

    // Shows a moving segment in place of the value.
    bool IsIndeterminate() const;
    void IsIndeterminate(bool value);
    bool ShowError() const;
    void ShowError(bool value);
    bool ShowPaused() const;
    void ShowPaused(bool value);

    // True while the indeterminate animation ticks (shown, loaded and indeterminate).
    bool IsAnimating() const;

    void Render(QPainter& painter) override;

protected:
    Size MeasureOverride(Size available) override;
    void OnDependencyPropertyChanged(const DependencyPropertyChangedEventArgs& args) override;
    void OnLoadedChanged(bool loaded) override;
    void OnValueChanged(double oldValue, double newValue) override;

private:
    void UpdateAnimation();
    DispatcherTimerPtr _timer;
};

class ProgressRing : public Control {
public:
    ProgressRing();
    ~ProgressRing() override;
    static const DependencyProperty* IsActiveProperty();
    // Spins while true; nothing is painted while false.
    bool IsActive() const;
    void IsActive(bool value);
    bool IsAnimating() const;

    void Render(QPainter& painter) override;

protected:
    Size MeasureOverride(Size available) override;
    void OnDependencyPropertyChanged(const DependencyPropertyChangedEventArgs& args) override;
    void OnLoadedChanged(bool loaded) override;

private:
    void UpdateAnimation();
    DispatcherTimerPtr _timer;
};

// Slider: the thumb (part "HorizontalThumb" or "VerticalThumb") sits on the track at Value; the
// played part of the track is the part "HorizontalDecreaseRect" or "VerticalDecreaseRect". A
// press on the track moves the value there and drags on until the release; arrows move by the
// step, Page Up/Down by LargeChange, Home and End to the ends. Values the user picks are
// rounded to StepFrequency from Minimum; values set by code are only kept in range.
class Slider : public primitives::RangeBase {
public:
    Slider();
    ~Slider() override;
    static const DependencyProperty* StepFrequencyProperty();
    static const DependencyProperty* OrientationProperty();
    static const DependencyProperty* IsThumbToolTipEnabledProperty();

    double StepFrequency() const;
    void StepFrequency(double value);
    controls::Orientation Orientation() const;
    void Orientation(controls::Orientation value);
    // Shows the value above the thumb while it is dragged.
    bool IsThumbToolTipEnabled() const;
    void IsThumbToolTipEnabled(bool value);

    // The part being dragged (the thumb of the current orientation).
    std::shared_ptr<primitives::Thumb> ThumbPart() const { return _thumb; }
    // True from a press on the track until its release.
    bool IsTrackPressed() const { return _trackPressed; }

    // Raised when a press on the track ends (the pointer capture of the track press is lost).
    Event<const InspectablePtr&, const RoutedEventArgs&> TrackPressEnded;

    void Render(QPainter& painter) override;

protected:
    Size MeasureOverride(Size available) override;
    Size ArrangeOverride(Size finalSize) override;
    // A track press captures the pointer until its release (or the capture's loss).
    void OnPointerPressed(input::PointerRoutedEventArgs& e) override;
    void OnPointerReleased(input::PointerRoutedEventArgs& e) override;
    void OnPointerCaptureLost(input::PointerRoutedEventArgs& e) override;
    void OnKeyDown(input::KeyRoutedEventArgs& e) override;
    void OnDependencyPropertyChanged(const DependencyPropertyChangedEventArgs& args) override;
    void OnValueChanged(double oldValue, double newValue) override;
    // Runs when a press on the track ends, before TrackPressEnded.
    virtual void OnTrackPressEnded() {}

private:
    bool Horizontal() const { return Orientation() == controls::Orientation::Horizontal; }
    // The value at a position along the track (element coordinates), rounded to the step.
    double ValueAt(Point local) const;
    double Snap(double value) const;
    double TrackLength() const;
    QRectF TrackRect() const;
    void MoveBy(double delta);
    void EndTrackPress();

    std::shared_ptr<primitives::Thumb> _thumb;
    std::shared_ptr<Border> _decrease;
    double _dragStartValue = 0;
    double _dragAccumulated = 0;
    bool _trackPressed = false;
};

} // namespace platform::xaml::controls
