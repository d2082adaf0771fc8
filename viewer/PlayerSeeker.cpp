/*
 * Extends the slider with a strip for the downloaded, not yet played part of the track and with
 * one dragging state. UpdateProgress turns the two fractions, the thumb and the played part into
 * widths on two rectangles, and ArrangeOverride reads those widths back to place them. A change of
 * a fraction, of the bar's size or of the played part leads to UpdateProgress, which does nothing
 * until OnApplyTemplate has found or made the parts. Thumb drags, presses and a lost capture all
 * go through IsDragging.
 */
#include "viewer/PlayerSeeker.h"

#include "platform/xaml/Look.h"
#include "platform/xaml/media/Brush.h"

#include <QPainter>
#include <cmath>

namespace viewer {

using platform::xaml::DependencyObject;
using platform::xaml::DependencyProperty;
using platform::xaml::Size;
using platform::xaml::controls::primitives::Thumb;
using platform::xaml::media::BrushPtr;
using platform::xaml::shapes::Rectangle;

namespace {

// ArrangeOverride gives both rectangles this height; half of it is the corner radius, so the
// strip's ends are round.
constexpr double kRangeThickness = 4;

// The downloaded range: the seek bar's progress brush, else the theme's quieter text colour.
class RangeRectangle : public Rectangle {
public:
    explicit RangeRectangle(std::weak_ptr<PlayerSeeker> owner) : _owner(std::move(owner)) { IsHitTestVisible(false); }

    void Render(QPainter& painter) override
    {
        // Looked up at each paint, so a brush set later is picked up.
        const auto owner = _owner.lock();
        BrushPtr brush = owner ? owner->ProgressBrush() : nullptr;
        if (ActualWidth() <= 0 || ActualHeight() <= 0)
            return;
        const QColor color = platform::xaml::Look(*this).Color(brush, QStringLiteral("SystemControlForegroundBaseMediumBrush"),
                                                               QColor(128, 128, 128));
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawRoundedRect(QRectF(0, 0, ActualWidth(), ActualHeight()), kRangeThickness / 2, kRangeThickness / 2);
    }

private:
    // Weak because the seek bar holds this rectangle in _progressRect; a strong pointer back would
    // keep both alive.
    std::weak_ptr<PlayerSeeker> _owner;
};

// A width that was never set reads as none.
double WidthOf(const platform::xaml::FrameworkElement& e)
{
    // An unset XAML width is NaN, which would spoil the sums in ArrangeOverride.
    const double w = e.Width();
    return std::isfinite(w) ? std::max(w, 0.0) : 0.0;
}

} // namespace

PlayerSeeker::PlayerSeeker()
{
    DefaultStyleKey(QStringLiteral("PlayerSeeker"));
    // Calling the three functions runs their static registration, so the properties exist from the
    // first seek bar on, before an accessor is used.
    ProgressBrushProperty();
    DownloadProgressProperty();
    DownloadProgressOffsetProperty();
    Loaded([this](const platform::InspectablePtr&, const platform::xaml::RoutedEventArgs&) { UpdateProgress(); });
    SizeChanged([this](const platform::InspectablePtr&, const platform::xaml::SizeChangedEventArgs& e) {
        if (e.NewSize().Width != _lastSize.Width || e.NewSize().Height != _lastSize.Height) {
            _lastSize = e.NewSize();
            UpdateProgress();
        }
    });
}

const DependencyProperty* PlayerSeeker::ProgressBrushProperty()
{
    static const auto* p = DependencyProperty::Register<BrushPtr>(QStringLiteral("ProgressBrush"), QStringLiteral("PlayerSeeker"),
                                                                 nullptr, {}, platform::xaml::PropertyOptions::AffectsRender);
    return p;
}

const DependencyProperty* PlayerSeeker::DownloadProgressProperty()
{
    static const auto* p = DependencyProperty::Register<double>(
        QStringLiteral("DownloadProgress"), QStringLiteral("PlayerSeeker"), 0.0,
        [](DependencyObject& d, const double&, const double&) { OnDownloadProgressChanged(d); });
    return p;
}

const DependencyProperty* PlayerSeeker::DownloadProgressOffsetProperty()
{
    static const auto* p = DependencyProperty::Register<double>(
        QStringLiteral("DownloadProgressOffset"), QStringLiteral("PlayerSeeker"), 0.0,
        [](DependencyObject& d, const double&, const double&) { OnDownloadProgressChanged(d); });
    return p;
}

BrushPtr PlayerSeeker::ProgressBrush() const { return platform::Unbox<platform::xaml::media::Brush>(GetValue(ProgressBrushProperty())); }
void PlayerSeeker::ProgressBrush(const BrushPtr& value) { SetValue(ProgressBrushProperty(), platform::Box(value)); }
double PlayerSeeker::DownloadProgress() const { return GetValue(DownloadProgressProperty()).toDouble(); }
void PlayerSeeker::DownloadProgress(double value) { SetValue(DownloadProgressProperty(), value); }
double PlayerSeeker::DownloadProgressOffset() const { return GetValue(DownloadProgressOffsetProperty()).toDouble(); }
void PlayerSeeker::DownloadProgressOffset(double value) { SetValue(DownloadProgressOffsetProperty(), value); }

void PlayerSeeker::OnDownloadProgressChanged(DependencyObject& d)
{
    if (auto* seeker = dynamic_cast<PlayerSeeker*>(&d))
        seeker->UpdateProgress();
}

void PlayerSeeker::OnApplyTemplate()
{
    // The base goes first, since the thumb and the played part looked up below belong to the
    // slider's look.
    Slider::OnApplyTemplate();
    // The seek bar's look: the slider's track, played part and thumb, with the spacer and the
    // downloaded range laid over the track under the thumb.
    if (!GetTemplateChild(QString::fromLatin1(DownloadProgressRectName))) {
        // SharedFromThis needs a seek bar already owned by a shared pointer, so this cannot run
        // from the constructor.
        std::weak_ptr<PlayerSeeker> weak = std::static_pointer_cast<PlayerSeeker>(SharedFromThis());
        auto spacer = std::make_shared<Rectangle>();
        spacer->Name(QString::fromLatin1(DownloadProgressOffsetRectName));
        spacer->IsHitTestVisible(false);
        auto range = std::make_shared<RangeRectangle>(weak);
        range->Name(QString::fromLatin1(DownloadProgressRectName));
        // Named and inserted, the two are found by the same lookups as parts that a look supplies.
        InsertVisualChild(0, spacer);
        InsertVisualChild(1, range);
    }
    _offsetRect = std::dynamic_pointer_cast<Rectangle>(GetTemplateChild(QString::fromLatin1(DownloadProgressOffsetRectName)));
    _progressRect = std::dynamic_pointer_cast<Rectangle>(GetTemplateChild(QString::fromLatin1(DownloadProgressRectName)));
    _thumbPart = std::dynamic_pointer_cast<Thumb>(GetTemplateChild(QString::fromLatin1(HorizontalThumbName)));
    _decreasePart = GetTemplateChild(QString::fromLatin1(HorizontalDecreaseRectName));
    if (_decreasePart) {
        // The played part changes width as the value moves while the bar keeps its size, so the
        // bar's own SizeChanged would miss it.
        _decreasePart->SizeChanged([this](const platform::InspectablePtr&, const platform::xaml::SizeChangedEventArgs& e) {
            if (e.NewSize().Width != _lastDecreaseSize.Width || e.NewSize().Height != _lastDecreaseSize.Height) {
                _lastDecreaseSize = e.NewSize();
                UpdateProgress();
            }
        });
    }
    if (_thumbPart) {
        _thumbPart->DragStarted([this](const platform::InspectablePtr&, const auto&) { IsDragging(true); });
        _thumbPart->DragCompleted([this](const platform::InspectablePtr&, const auto&) { IsDragging(false); });
    }
    // Also presses that the thumb or the track already took.
    AddHandler(
        PointerPressedEvent(),
        [this](const platform::InspectablePtr&, platform::xaml::input::PointerRoutedEventArgs& e) {
            // A press on the thumb can arrive both here and as the thumb's DragStarted; IsDragging
            // ignores the second.
            if (e.Properties.IsLeftButtonPressed && IsEnabled())
                IsDragging(true);
        },
        true);
    _isTemplateLoaded = true;
}

void PlayerSeeker::IsDragging(bool value)
{
    if (value == _isDragging)
        return;
    // Stored before the event is raised, so a handler that reads IsDragging sees the new state.
    _isDragging = value;
    if (value)
        DragStarted.Raise();
    else
        DragEnded.Raise();
}

void PlayerSeeker::OnPointerCaptureLost(platform::xaml::input::PointerRoutedEventArgs& e)
{
    // Ends a drag whose capture is taken away; after a normal end the state is already false and
    // nothing is raised.
    IsDragging(false);
    Slider::OnPointerCaptureLost(e);
}

void PlayerSeeker::UpdateProgress()
{
    if (!_isTemplateLoaded || !_offsetRect || !_progressRect || !_thumbPart || !_decreasePart)
        return;
    const double offset = DownloadProgressOffset();
    const double progress = DownloadProgress();
    // The fractions are set one at a time, so going from 0.1 and 0.3 to 0.5 and 0.8, offset first,
    // passes through 0.5 and 0.3. The last widths stand meanwhile.
    if (offset > progress)
        return;
    const double thumb = _thumbPart->ActualWidth();
    // The thumb's left edge travels over the width less the thumb: at width 420 and thumb 20 the
    // track is 400, and fractions 0.25 and 0.75 give 100 and 300.
    const double track = ActualWidth() - thumb;
    const double start = offset * track;
    const double end = progress * track;
    const double played = _decreasePart->ActualWidth();
    if (played > end) {
        _progressRect->Width(0);
        _offsetRect->Width(0);
        return;
    }
    // The strip begins where playback stands if that is past the start. With start 100, end 300
    // and played 150, the range is 150 wide and the spacer 150 + 20 = 170.
    const double from = start > played ? start : played;
    _progressRect->Width(end - from);
    _offsetRect->Width(from + thumb);
}

Size PlayerSeeker::MeasureOverride(Size available)
{
    const Size size = Slider::MeasureOverride(available);
    // Measured because layout requires it before Arrange; the result stays the slider's, so the
    // strip does not enlarge the bar.
    for (const auto* rect : {&_offsetRect, &_progressRect})
        if (*rect)
            (*rect)->Measure(available);
    return size;
}

Size PlayerSeeker::ArrangeOverride(Size finalSize)
{
    const Size size = Slider::ArrangeOverride(finalSize);
    if (_offsetRect && _progressRect) {
        // The spacer reaches past the thumb's width; the range starts half a thumb before its end,
        // where the track's coordinates begin.
        const double y = (finalSize.Height - kRangeThickness) / 2;
        const double spacer = WidthOf(*_offsetRect);
        const double thumb = _thumbPart ? _thumbPart->ActualWidth() : 0;
        _offsetRect->Arrange({0, y, spacer, kRangeThickness});
        // A spacer of 170 and a thumb of 20 put the range at 160, half a thumb past the played
        // 150. An empty spacer would give -10, hence the lower bound.
        _progressRect->Arrange({std::max(0.0, spacer - thumb / 2), y, WidthOf(*_progressRect), kRangeThickness});
    }
    return size;
}

} // namespace viewer
