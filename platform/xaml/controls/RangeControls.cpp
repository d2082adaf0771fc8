/*
 * Implements range controls painted with QPainter: a value kept between two ends, a draggable
 * thumb, a progress bar, a progress ring and a slider. A change to Minimum, Maximum or Value
 * passes through RangeBase::Coerce before ValueChanged reports the settled result. Slider turns
 * thumb drags, track presses and keys into a new Value, and its arrange step then moves the thumb
 * to match. The progress controls share one timer helper and derive their motion from the clock at
 * paint time. Thumb and Slider clear their gesture flag before releasing the pointer capture,
 * because losing the capture calls back into them.
 */
#include "platform/xaml/controls/RangeControls.h"

#include "platform/xaml/Guarded.h"
#include "platform/xaml/UiClock.h"
#include "platform/xaml/controls/Look.h"
#include "platform/xaml/controls/Panel.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace platform::xaml::controls {

namespace {

// Used both for the thumb's own size and for Slider's track geometry, so the two stay in step.
constexpr double kThumbSize = 20;
constexpr double kTrackThickness = 4;
// About 30 repaints a second.
constexpr int kFrameMs = 33;

bool Finite(double v) { return std::isfinite(v); }

// A timer that repaints `element` every frame while `running` says so.
void RunFrames(DispatcherTimerPtr& timer, UIElement& element, bool running)
{
    if (!running) {
        // No timer exists until the element first animates, so stopping may find none.
        if (timer)
            timer->Stop();
        return;
    }
    if (!timer) {
        timer = std::make_shared<DispatcherTimer>();
        timer->Interval(TimeSpan(std::chrono::milliseconds(kFrameMs)));
        // The handler holds a weak pointer because the element owns the timer; a strong one would
        // form a cycle and neither would be freed.
        std::weak_ptr<DependencyObject> weak = element.weak_from_this();
        timer->Tick([weak](const InspectablePtr&, const InspectablePtr&) {
            if (auto self = std::dynamic_pointer_cast<UIElement>(weak.lock()))
                look::InvalidateRender(*self);
        });
    }
    // Callers come here on each relevant change, so a timer that already runs is left alone.
    if (!timer->IsEnabled())
        timer->Start();
}

// Painting code treats this count as milliseconds and takes its remainder to find the animation
// phase.
double NowMs() { return double(CurrentUiClock()->Now().count()); }

} // namespace

} // namespace platform::xaml::controls

namespace platform::xaml::controls::primitives {

// ---- RangeBase ----

RangeBase::RangeBase() = default;

const DependencyProperty* RangeBase::MinimumProperty()
{
    // Both ends affect arrange as well as painting, since Slider places its thumb from Fraction.
    static const auto* p = look::Register("RangeBase", "Minimum", QMetaType::fromType<double>(), 0.0,
                                          PropertyOptions::AffectsArrange | PropertyOptions::AffectsRender);
    return p;
}
const DependencyProperty* RangeBase::MaximumProperty()
{
    static const auto* p = look::Register("RangeBase", "Maximum", QMetaType::fromType<double>(), 1.0,
                                          PropertyOptions::AffectsArrange | PropertyOptions::AffectsRender);
    return p;
}
const DependencyProperty* RangeBase::ValueProperty()
{
    static const auto* p = look::Register("RangeBase", "Value", QMetaType::fromType<double>(), 0.0,
                                          PropertyOptions::AffectsArrange | PropertyOptions::AffectsRender);
    return p;
}
const DependencyProperty* RangeBase::SmallChangeProperty()
{
    static const auto* p = look::Register("RangeBase", "SmallChange", QMetaType::fromType<double>(), 0.1);
    return p;
}
const DependencyProperty* RangeBase::LargeChangeProperty()
{
    static const auto* p = look::Register("RangeBase", "LargeChange", QMetaType::fromType<double>(), 1.0);
    return p;
}

double RangeBase::Minimum() const { return GetValue(MinimumProperty()).toDouble(); }
// NaN or infinity would spoil the comparisons in Coerce and the division in Fraction. Non-finite
// input becomes 0 here and the current Minimum in the setters for Maximum and Value.
void RangeBase::Minimum(double v) { SetValue(MinimumProperty(), Finite(v) ? v : 0.0); }
double RangeBase::Maximum() const { return GetValue(MaximumProperty()).toDouble(); }
void RangeBase::Maximum(double v) { SetValue(MaximumProperty(), Finite(v) ? v : Minimum()); }
double RangeBase::Value() const { return GetValue(ValueProperty()).toDouble(); }
void RangeBase::Value(double v) { SetValue(ValueProperty(), Finite(v) ? v : Minimum()); }
double RangeBase::SmallChange() const { return GetValue(SmallChangeProperty()).toDouble(); }
void RangeBase::SmallChange(double v) { SetValue(SmallChangeProperty(), v); }
double RangeBase::LargeChange() const { return GetValue(LargeChangeProperty()).toDouble(); }
void RangeBase::LargeChange(double v) { SetValue(LargeChangeProperty(), v); }

double RangeBase::Fraction() const
{
    // With ends 20 and 60, a Value of 30 gives 10 / 40 = 0.25. The test on the range avoids
    // dividing by zero when the ends meet.
    const double range = Maximum() - Minimum();
    return range > 0 ? std::clamp((Value() - Minimum()) / range, 0.0, 1.0) : 0.0;
}

void RangeBase::Coerce()
{
    // The SetValue calls below come back here through OnDependencyPropertyChanged; the flag stops
    // that recursion.
    if (_coercing)
        return;
    _coercing = true;
    // Maximum is raised first because std::clamp requires its lower bound not to exceed the upper
    // one.
    if (Maximum() < Minimum())
        SetValue(MaximumProperty(), Minimum());
    const double v = Value();
    const double clamped = std::clamp(v, Minimum(), Maximum());
    if (clamped != v)
        SetValue(ValueProperty(), clamped);
    _coercing = false;
}

void RangeBase::OnDependencyPropertyChanged(const DependencyPropertyChangedEventArgs& args)
{
    Control::OnDependencyPropertyChanged(args);
    if (args.Property != MinimumProperty() && args.Property != MaximumProperty() && args.Property != ValueProperty())
        return;
    Coerce();
    // Still set here means this is a nested change made by Coerce. The outer call reports the
    // final result, so lowering Maximum from 100 to 50 with Value at 80 raises a single
    // ValueChanged from 80 to 50.
    if (_coercing)
        return;
    const double now = Value();
    // Compared with the last reported value, not the previous stored one, so a value that was set
    // out of range and clamped back to where it was raises nothing.
    if (now == _reported)
        return;
    const double old = _reported;
    // Updated before the handlers run. A handler that sets Value again then gets its own event
    // with the right old value.
    _reported = now;
    OnValueChanged(old, now);
    RangeBaseValueChangedEventArgs e(old, now);
    auto self = SharedFromThis();
    e.OriginalSource(self);
    Guarded("ValueChanged", [&] { ValueChanged.Raise(InspectablePtr(self), e); });
}

// ---- Thumb ----

Thumb::Thumb()
{
    IsTabStop(false);
    // Pointer moves come through the control's own event, while press, release and capture loss
    // are overrides.
    PointerMoved([this](const InspectablePtr&, input::PointerRoutedEventArgs& e) { OnMoved(e); });
}

Size Thumb::MeasureOverride(Size) { return {kThumbSize, kThumbSize}; }

void Thumb::OnPointerPressed(input::PointerRoutedEventArgs& e)
{
    // Other buttons, and presses on a disabled thumb, are left unhandled.
    if (!e.Properties.IsLeftButtonPressed || !IsEnabled())
        return;
    e.Handled(true);
    // A further press during a drag is consumed but must not reset the drag's origin.
    if (_dragging)
        return;
    _dragging = true;
    CapturePointer(e.Pointer());
    _origin = _last = e.WindowPosition;
    // The event reports the press relative to the thumb, while _origin and _last stay in window
    // coordinates for measuring movement.
    const Point local = e.GetCurrentPoint(SharedFromThis()).Position;
    DragStartedEventArgs args(local.X, local.Y);
    auto self = SharedFromThis();
    args.OriginalSource(self);
    look::InvalidateRender(*this);
    Guarded("DragStarted", [&] { DragStarted.Raise(InspectablePtr(self), args); });
}

void Thumb::OnMoved(input::PointerRoutedEventArgs& e)
{
    if (!_dragging)
        return;
    e.Handled(true);
    if (!e.Properties.IsLeftButtonPressed) {
        // The button went up where this thumb did not see it (outside the window).
        Finish(false);
        return;
    }
    const Point p = e.WindowPosition;
    const double dx = p.X - _last.X;
    const double dy = p.Y - _last.Y;
    // A move event without movement raises no DragDelta.
    if (dx == 0 && dy == 0)
        return;
    // Stored before raising, so the next delta starts from here. Pointer positions 100, 103 and
    // 109 give deltas 3 and 6, and a total of 9 on completion.
    _last = p;
    DragDeltaEventArgs args(dx, dy);
    auto self = SharedFromThis();
    args.OriginalSource(self);
    Guarded("DragDelta", [&] { DragDelta.Raise(InspectablePtr(self), args); });
}

void Thumb::OnPointerReleased(input::PointerRoutedEventArgs& e)
{
    if (!_dragging)
        return;
    e.Handled(true);
    // Movement since the last DragDelta counts towards the total in DragCompleted, though no
    // further DragDelta is raised for it.
    _last = e.WindowPosition;
    Finish(false);
}

void Thumb::OnPointerCaptureLost(input::PointerRoutedEventArgs& e)
{
    Control::OnPointerCaptureLost(e);
    if (_dragging)
        Finish(true);
}

void Thumb::CancelDrag()
{
    if (_dragging)
        Finish(true);
}

void Thumb::Finish(bool canceled)
{
    _dragging = false;
    // Cleared first: the capture's loss that follows finds no drag left to cancel.
    ReleasePointerCaptures();
    // The total runs from the press to the last position seen, and is filled in for canceled drags
    // too.
    DragCompletedEventArgs args(_last.X - _origin.X, _last.Y - _origin.Y, canceled);
    auto self = SharedFromThis();
    args.OriginalSource(self);
    look::InvalidateRender(*this);
    Guarded("DragCompleted", [&] { DragCompleted.Raise(InspectablePtr(self), args); });
}

void Thumb::Render(QPainter& painter)
{
    const auto& colors = look::ThemeColors(*this);
    // The half-pixel inset keeps the one-pixel outline inside the control's bounds.
    const QRectF r(0.5, 0.5, ActualWidth() - 1, ActualHeight() - 1);
    painter.setPen(QPen(colors.ControlBorder, 1));
    // A translucent ControlFill gives way to Surface, so that what lies beneath the thumb does not
    // show through that fill.
    painter.setBrush(colors.ControlFill.alpha() == 255 ? colors.ControlFill : colors.Surface);
    painter.drawEllipse(r);
    // The share trimmed from each side of the inner dot: 0.3 leaves 40% of the width, and 0.25
    // leaves 50% during a drag, so the dot grows.
    const double inner = _dragging ? 0.25 : 0.3;
    painter.setPen(Qt::NoPen);
    painter.setBrush(IsEnabled() ? look::ColorOr(Foreground(), colors.Accent) : colors.Disabled);
    painter.drawEllipse(r.adjusted(r.width() * inner, r.height() * inner, -r.width() * inner, -r.height() * inner));
}

} // namespace platform::xaml::controls::primitives

namespace platform::xaml::controls {

// ---- ProgressBar ----

ProgressBar::ProgressBar()
{
    IsTabStop(false);
    // Replaces the registered default of 1. Value stays 0, so nothing is reported and
    // SharedFromThis is not needed while the object is still being constructed.
    Maximum(100);
    HorizontalAlignment(xaml::HorizontalAlignment::Stretch);
    VerticalAlignment(xaml::VerticalAlignment::Center);
}

ProgressBar::~ProgressBar()
{
    // The tick handler holds a weak pointer and would find nothing to repaint; stopping ends the
    // ticks themselves.
    if (_timer)
        _timer->Stop();
}

const DependencyProperty* ProgressBar::IsIndeterminateProperty()
{
    static const auto* p = look::Register("ProgressBar", "IsIndeterminate", QMetaType::fromType<bool>(), false,
                                          PropertyOptions::AffectsRender);
    return p;
}
const DependencyProperty* ProgressBar::ShowErrorProperty()
{
    static const auto* p =
        look::Register("ProgressBar", "ShowError", QMetaType::fromType<bool>(), false, PropertyOptions::AffectsRender);
    return p;
}
const DependencyProperty* ProgressBar::ShowPausedProperty()
{
    static const auto* p =
        look::Register("ProgressBar", "ShowPaused", QMetaType::fromType<bool>(), false, PropertyOptions::AffectsRender);
    return p;
}

bool ProgressBar::IsIndeterminate() const { return GetValue(IsIndeterminateProperty()).toBool(); }
void ProgressBar::IsIndeterminate(bool v) { SetValue(IsIndeterminateProperty(), v); }
bool ProgressBar::ShowError() const { return GetValue(ShowErrorProperty()).toBool(); }
void ProgressBar::ShowError(bool v) { SetValue(ShowErrorProperty(), v); }
bool ProgressBar::ShowPaused() const { return GetValue(ShowPausedProperty()).toBool(); }
void ProgressBar::ShowPaused(bool v) { SetValue(ShowPausedProperty(), v); }
bool ProgressBar::IsAnimating() const { return _timer && _timer->IsEnabled(); }

Size ProgressBar::MeasureOverride(Size available)
{
    // Asks for up to 100 and relies on Stretch to fill wider space: 60 available gives 60, while
    // 250 or an unbounded width gives 100.
    return {Finite(available.Width) ? std::min(available.Width, 100.0) : 100.0, kTrackThickness};
}

void ProgressBar::OnDependencyPropertyChanged(const DependencyPropertyChangedEventArgs& args)
{
    RangeBase::OnDependencyPropertyChanged(args);
    // These properties, together with the loaded state, are the inputs of UpdateAnimation. A
    // condition added there needs its trigger here, or the timer keeps its old state.
    if (args.Property == IsIndeterminateProperty() || args.Property == VisibilityProperty() ||
        args.Property == ShowErrorProperty() || args.Property == ShowPausedProperty())
        UpdateAnimation();
}

void ProgressBar::OnLoadedChanged(bool loaded)
{
    RangeBase::OnLoadedChanged(loaded);
    UpdateAnimation();
}

// Nothing to do beyond the repaint that Value already asks for through AffectsRender.
void ProgressBar::OnValueChanged(double, double) {}

void ProgressBar::UpdateAnimation()
{
    RunFrames(_timer, *this,
              IsLoaded() && IsIndeterminate() && !ShowError() && !ShowPaused() &&
                  Visibility() == xaml::Visibility::Visible);
}

void ProgressBar::Render(QPainter& painter)
{
    const auto& colors = look::ThemeColors(*this);
    const double w = ActualWidth();
    const double h = ActualHeight();
    if (w <= 0 || h <= 0)
        return;
    QColor fill = look::ColorOr(Foreground(), colors.Accent);
    // Error takes precedence over paused when both are set.
    if (ShowError())
        fill = QColor(0xc4, 0x2b, 0x1c);
    else if (ShowPaused())
        fill = QColor(0x9d, 0x5d, 0x00);
    // At the default height of 4 the corner radius is 2 and the rail is 1 thick, starting at y =
    // 1.5.
    const double radius = std::min(h / 2, 2.0);
    // The rail: a thin line through the middle.
    const double rail = std::max(1.0, h / 4);
    painter.setPen(Qt::NoPen);
    painter.setBrush(look::ColorOr(Background(), look::WithAlpha(colors.SecondaryText, 110)));
    painter.drawRoundedRect(QRectF(0, (h - rail) / 2, w, rail), rail / 2, rail / 2);
    painter.setBrush(fill);
    if (IsIndeterminate()) {
        // A segment a third of the width sweeps from left to right every two seconds.
        const double phase = std::fmod(NowMs(), 2000.0) / 2000.0;
        const double segment = w / 3;
        // At width 300 the segment is 100 wide and x runs from -100 towards 300, passing 100 at
        // half phase. Clipping to the bar lets it slide in and out at the ends.
        const double x = -segment + phase * (w + segment);
        const QRectF r = QRectF(x, 0, segment, h).intersected(QRectF(0, 0, w, h));
        if (!r.isEmpty())
            painter.drawRoundedRect(r, radius, radius);
        return;
    }
    const double filled = w * Fraction();
    if (filled > 0)
        painter.drawRoundedRect(QRectF(0, 0, filled, h), radius, radius);
}

// ---- ProgressRing ----

ProgressRing::ProgressRing()
{
    IsTabStop(false);
    HorizontalAlignment(xaml::HorizontalAlignment::Center);
    VerticalAlignment(xaml::VerticalAlignment::Center);
}

ProgressRing::~ProgressRing()
{
    if (_timer)
        _timer->Stop();
}

const DependencyProperty* ProgressRing::IsActiveProperty()
{
    // Active by default, so a ring spins once loaded without being set up.
    static const auto* p =
        look::Register("ProgressRing", "IsActive", QMetaType::fromType<bool>(), true, PropertyOptions::AffectsRender);
    return p;
}

bool ProgressRing::IsActive() const { return GetValue(IsActiveProperty()).toBool(); }
void ProgressRing::IsActive(bool v) { SetValue(IsActiveProperty(), v); }
bool ProgressRing::IsAnimating() const { return _timer && _timer->IsEnabled(); }

Size ProgressRing::MeasureOverride(Size) { return {32, 32}; }

void ProgressRing::OnDependencyPropertyChanged(const DependencyPropertyChangedEventArgs& args)
{
    Control::OnDependencyPropertyChanged(args);
    // Kept in line with the conditions in UpdateAnimation; the loaded state arrives through
    // OnLoadedChanged.
    if (args.Property == IsActiveProperty() || args.Property == VisibilityProperty())
        UpdateAnimation();
}

void ProgressRing::OnLoadedChanged(bool loaded)
{
    Control::OnLoadedChanged(loaded);
    UpdateAnimation();
}

void ProgressRing::UpdateAnimation()
{
    RunFrames(_timer, *this, IsLoaded() && IsActive() && Visibility() == xaml::Visibility::Visible);
}

void ProgressRing::Render(QPainter& painter)
{
    if (!IsActive())
        return;
    const double side = std::min(ActualWidth(), ActualHeight());
    if (side <= 4)
        return;
    const auto& colors = look::ThemeColors(*this);
    const double stroke = std::max(2.0, side / 10);
    // Half the stroke is taken off on each side because the pen is centred on the arc. A side of
    // 32 gives a stroke of 3.2 and a square of 28.8.
    const QRectF r((ActualWidth() - side) / 2 + stroke / 2, (ActualHeight() - side) / 2 + stroke / 2, side - stroke,
                   side - stroke);
    // An arc that turns once a second and grows and shrinks between a tenth and three quarters.
    const double t = NowMs();
    const double start = -std::fmod(t, 1000.0) / 1000.0 * 360.0;
    // A cosine eases the length: 0 at the start of the 1600 ms cycle, 1 at 800 ms and back to 0.
    const double breathe = 0.5 - 0.5 * std::cos(std::fmod(t, 1600.0) / 1600.0 * 2 * M_PI);
    // The arc spans 36 to 270 degrees. At 400 ms breathe is 0.5 and the span is 153.
    const double span = 36 + breathe * 234;
    QPen pen(look::ColorOr(Foreground(), colors.Accent), stroke, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Qt measures arcs in sixteenths of a degree with positive angles counter-clockwise, so the
    // negative start and span turn the ring clockwise.
    painter.drawArc(r, int(start * 16), int(-span * 16));
}

// ---- Slider ----

Slider::Slider()
{
    // The parts do not exist yet. Changing Orientation or IsEnabled above their creation would
    // make OnDependencyPropertyChanged use a null _thumb.
    IsTabStop(true);
    Maximum(100);
    SmallChange(1);
    LargeChange(10);
    HorizontalAlignment(xaml::HorizontalAlignment::Stretch);
    VerticalAlignment(xaml::VerticalAlignment::Center);
    _decrease = std::make_shared<Border>();
    _decrease->Name(QStringLiteral("HorizontalDecreaseRect"));
    // Presses on the played part must reach the slider as track presses.
    _decrease->IsHitTestVisible(false);
    AppendVisualChild(_decrease);
    _thumb = std::make_shared<primitives::Thumb>();
    _thumb->Name(QStringLiteral("HorizontalThumb"));
    // Added after the played part, so the thumb is the later child and lies over it.
    AppendVisualChild(_thumb);
    _thumb->DragStarted([this](const InspectablePtr&, const primitives::DragStartedEventArgs&) {
        _dragStartValue = Value();
        _dragAccumulated = 0;
        Focus(FocusState::Pointer);
    });
    _thumb->DragDelta([this](const InspectablePtr&, const primitives::DragDeltaEventArgs& e) {
        const double len = TrackLength();
        if (len <= 0)
            return;
        _dragAccumulated += Horizontal() ? e.HorizontalChange() : -e.VerticalChange();
        // Works from the value at the start of the drag plus the whole movement, because adding to
        // the snapped Value would lose small moves. With range 0 to 100, length 200 and step 10,
        // three moves of 4 pixels add up to 6 and snap to 10; taken singly, each 2 would round
        // back to 0.
        Value(Snap(_dragStartValue + _dragAccumulated * (Maximum() - Minimum()) / len));
    });
    PointerMoved([this](const InspectablePtr&, input::PointerRoutedEventArgs& e) {
        if (!_trackPressed)
            return;
        e.Handled(true);
        // The release was not seen here, so the press is ended now instead of following a pointer
        // with no button down.
        if (!e.Properties.IsLeftButtonPressed) {
            OnPointerReleased(e);
            return;
        }
        Value(ValueAt(e.GetCurrentPoint(SharedFromThis()).Position));
    });
}

Slider::~Slider() = default;

const DependencyProperty* Slider::StepFrequencyProperty()
{
    // Has no layout or paint options because the step matters when input is snapped; changing it
    // leaves the current Value alone.
    static const auto* p = look::Register("Slider", "StepFrequency", QMetaType::fromType<double>(), 1.0);
    return p;
}
const DependencyProperty* Slider::OrientationProperty()
{
    // Stored as an int and cast back by the getter. It affects measure because the long and short
    // sides of the desired size swap.
    static const auto* p = look::Register("Slider", "Orientation", QMetaType::fromType<int>(),
                                          int(controls::Orientation::Horizontal), PropertyOptions::AffectsMeasure);
    return p;
}
const DependencyProperty* Slider::IsThumbToolTipEnabledProperty()
{
    static const auto* p = look::Register("Slider", "IsThumbToolTipEnabled", QMetaType::fromType<bool>(), true,
                                          PropertyOptions::AffectsRender);
    return p;
}

double Slider::StepFrequency() const { return GetValue(StepFrequencyProperty()).toDouble(); }
void Slider::StepFrequency(double v) { SetValue(StepFrequencyProperty(), v); }
controls::Orientation Slider::Orientation() const { return controls::Orientation(GetValue(OrientationProperty()).toInt()); }
void Slider::Orientation(controls::Orientation v) { SetValue(OrientationProperty(), int(v)); }
bool Slider::IsThumbToolTipEnabled() const { return GetValue(IsThumbToolTipEnabledProperty()).toBool(); }
void Slider::IsThumbToolTipEnabled(bool v) { SetValue(IsThumbToolTipEnabledProperty(), v); }

void Slider::OnDependencyPropertyChanged(const DependencyPropertyChangedEventArgs& args)
{
    RangeBase::OnDependencyPropertyChanged(args);
    if (args.Property == OrientationProperty()) {
        // The same two parts serve both orientations, so they are renamed rather than replaced.
        _thumb->Name(Horizontal() ? QStringLiteral("HorizontalThumb") : QStringLiteral("VerticalThumb"));
        _decrease->Name(Horizontal() ? QStringLiteral("HorizontalDecreaseRect") : QStringLiteral("VerticalDecreaseRect"));
    } else if (args.Property == IsEnabledProperty()) {
        _thumb->IsEnabled(IsEnabled());
        // A thumb disabled during a drag would otherwise stay in the dragging state, so the drag
        // ends as canceled.
        if (!IsEnabled())
            _thumb->CancelDrag();
    }
}

void Slider::OnValueChanged(double, double) { InvalidateArrange(); }

double Slider::TrackLength() const
{
    // The distance the thumb can travel, not the full length: a slider 220 long gives 200, and one
    // shorter than the thumb gives 0.
    return std::max(0.0, (Horizontal() ? ActualWidth() : ActualHeight()) - kThumbSize);
}

double Slider::Snap(double value) const
{
    const double step = StepFrequency();
    const double lo = Minimum();
    // Steps count from Minimum, not from zero: with Minimum 5 and step 10, 18 becomes 15. A zero,
    // negative or non-finite step leaves the value unrounded.
    if (step > 0 && Finite(step))
        value = lo + std::round((value - lo) / step) * step;
    // Rounding can pass the end: with range 0 to 100 and step 40, 100 rounds to 120 and is brought
    // back to 100.
    return std::clamp(value, lo, Maximum());
}

double Slider::ValueAt(Point local) const
{
    const double len = TrackLength();
    if (len <= 0)
        return Value();
    // Half a thumb is taken off so the thumb's centre lands under the pointer. On a slider 220
    // wide, x = 60 gives 50 / 200, a quarter of the range. Vertical positions count from the
    // bottom, where Minimum lies.
    double along = (Horizontal() ? local.X : ActualHeight() - local.Y) - kThumbSize / 2;
    along = std::clamp(along / len, 0.0, 1.0);
    return Snap(Minimum() + along * (Maximum() - Minimum()));
}

void Slider::MoveBy(double delta)
{
    const double before = Value();
    // With step 10, a change of 1 from 50 snaps back to 50, so the line below goes to 60. At an
    // end, Snap clamps and the value stays.
    double next = Snap(before + delta);
    // A change smaller than the step would round back to where it started: move one step.
    if (next == before && delta != 0 && StepFrequency() > 0)
        next = Snap(before + (delta > 0 ? StepFrequency() : -StepFrequency()));
    Value(next);
}

Size Slider::MeasureOverride(Size available)
{
    // Children are measured before ArrangeOverride places them, as layout requires.
    _thumb->Measure({kThumbSize, kThumbSize});
    _decrease->Measure(available);
    const double along = 120;
    // Asks for up to 120 along the track and 32 across it; an unbounded length yields 120.
    if (Horizontal())
        return {Finite(available.Width) ? std::min(available.Width, along) : along, 32};
    return {32, Finite(available.Height) ? std::min(available.Height, along) : along};
}

Size Slider::ArrangeOverride(Size finalSize)
{
    // Derived from finalSize, the size of the current pass, rather than from ActualWidth as
    // TrackLength does.
    const double len = std::max(0.0, (Horizontal() ? finalSize.Width : finalSize.Height) - kThumbSize);
    const double pos = len * Fraction();
    if (Horizontal()) {
        const double y = (finalSize.Height - kThumbSize) / 2;
        _thumb->Arrange({pos, y, kThumbSize, kThumbSize});
        // The played part ends at the thumb's centre. In 220 by 32 with a fraction of 0.25, the
        // thumb sits at x = 50 and this part is 60 wide.
        _decrease->Arrange({0, (finalSize.Height - kTrackThickness) / 2, pos + kThumbSize / 2, kTrackThickness});
    } else {
        const double x = (finalSize.Width - kThumbSize) / 2;
        // Vertical sliders grow upwards, so a higher fraction means a smaller top. At height 220
        // and fraction 0.25 the top is 150 and the played part covers 160 to 220.
        const double top = finalSize.Height - kThumbSize - pos;
        _thumb->Arrange({x, top, kThumbSize, kThumbSize});
        _decrease->Arrange({(finalSize.Width - kTrackThickness) / 2, top + kThumbSize / 2, kTrackThickness,
                            finalSize.Height - top - kThumbSize / 2});
    }
    return finalSize;
}

QRectF Slider::TrackRect() const
{
    // The rail extends a quarter thumb beyond the outermost thumb centres: at width 220 it covers
    // 5 to 215, while the centre travels from 10 to 210.
    if (Horizontal())
        return {kThumbSize / 4, (ActualHeight() - kTrackThickness) / 2, ActualWidth() - kThumbSize / 2, kTrackThickness};
    return {(ActualWidth() - kTrackThickness) / 2, kThumbSize / 4, kTrackThickness, ActualHeight() - kThumbSize / 2};
}

void Slider::Render(QPainter& painter)
{
    const auto& colors = look::ThemeColors(*this);
    painter.setPen(Qt::NoPen);
    painter.setBrush(look::ColorOr(Background(), look::WithAlpha(colors.SecondaryText, 120)));
    const QRectF track = TrackRect();
    painter.drawRoundedRect(track, kTrackThickness / 2, kTrackThickness / 2);
    // The played part, up to the thumb's centre.
    const QRectF slot = _decrease->LayoutSlot().Width > 0 || _decrease->LayoutSlot().Height > 0
                            ? QRectF(_decrease->ActualOffset().X, _decrease->ActualOffset().Y, _decrease->ActualWidth(),
                                     _decrease->ActualHeight())
                            : QRectF();
    // Empty until the played part has been given a layout slot, in which case just the rail is
    // drawn.
    if (!slot.isEmpty()) {
        painter.setBrush(IsEnabled() ? look::ColorOr(Foreground(), colors.Accent) : colors.Disabled);
        painter.drawRoundedRect(slot.intersected(track.adjusted(-kThumbSize, -kThumbSize, kThumbSize, kThumbSize)),
                                kTrackThickness / 2, kTrackThickness / 2);
    }
    // The dotted frame is kept for keyboard focus; pointer presses pass FocusState::Pointer and do
    // not show it.
    if (FocusState() == FocusState::Keyboard) {
        painter.setPen(QPen(colors.Text, 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(0.5, 0.5, ActualWidth() - 1, ActualHeight() - 1));
    }
}

void Slider::OnPointerPressed(input::PointerRoutedEventArgs& e)
{
    if (!e.Properties.IsLeftButtonPressed || !IsEnabled())
        return;
    e.Handled(true);
    Focus(FocusState::Pointer);
    // Set before Value changes, so ValueChanged handlers already see IsTrackPressed as true.
    _trackPressed = true;
    CapturePointer(e.Pointer());
    Value(ValueAt(e.GetCurrentPoint(SharedFromThis()).Position));
}

void Slider::OnPointerReleased(input::PointerRoutedEventArgs& e)
{
    if (!_trackPressed)
        return;
    e.Handled(true);
    EndTrackPress();
}

void Slider::OnPointerCaptureLost(input::PointerRoutedEventArgs& e)
{
    RangeBase::OnPointerCaptureLost(e);
    // Also reached through ReleasePointerCaptures in EndTrackPress, where the flag is already
    // clear and nothing runs twice.
    if (_trackPressed)
        EndTrackPress();
}

void Slider::EndTrackPress()
{
    _trackPressed = false;
    ReleasePointerCaptures();
    // The hook for derived classes runs before outside handlers, with IsTrackPressed already
    // false.
    OnTrackPressEnded();
    RoutedEventArgs args;
    auto self = SharedFromThis();
    args.OriginalSource(self);
    Guarded("TrackPressEnded", [&] { TrackPressEnded.Raise(InspectablePtr(self), args); });
}

void Slider::OnKeyDown(input::KeyRoutedEventArgs& e)
{
    if (!IsEnabled())
        return;
    using system::VirtualKey;
    // Falls back to one step when SmallChange is zero or negative, so the arrow keys do not stall
    // or reverse.
    const double small = SmallChange() > 0 ? SmallChange() : StepFrequency();
    switch (e.Key()) {
    case VirtualKey::Left:
    case VirtualKey::Down:
        MoveBy(-small);
        break;
    case VirtualKey::Right:
    case VirtualKey::Up:
        MoveBy(small);
        break;
    case VirtualKey::PageDown:
        MoveBy(-LargeChange());
        break;
    case VirtualKey::PageUp:
        MoveBy(LargeChange());
        break;
    case VirtualKey::Home:
        Value(Minimum());
        break;
    case VirtualKey::End:
        // Set without snapping, so End reaches Maximum even when it is off the step grid, as with
        // range 0 to 100 and step 30.
        Value(Maximum());
        break;
    default:
        // Unknown keys return before Handled is set, leaving them to others. Recognised keys are
        // consumed even if Value was already at the end.
        return;
    }
    e.Handled(true);
}

} // namespace platform::xaml::controls
