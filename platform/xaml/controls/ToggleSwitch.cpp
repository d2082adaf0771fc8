/*
 * Draws and operates an on/off switch with an optional header above the track and a state label
 * beside it. Space and completed pointer clicks go to PerformToggle, which flips IsOn; the
 * property change then repaints the switch and raises Toggled, so setting IsOn from code takes the
 * same path. Measuring, painting and the focus visual depend on the same constants and font
 * metrics, and TrackRect gives the latter two one track position. A change to the row or header
 * spacing therefore has to be made in each of these places.
 */
#include "platform/xaml/controls/ToggleSwitch.h"

#include "platform/xaml/Application.h"
#include "platform/xaml/Theme.h"

#include "platform/xaml/Look.h"
#include "platform/xaml/Guarded.h"

#include <QAccessible>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace platform::xaml::controls {

namespace {

const QString kOwner = QStringLiteral("ToggleSwitch");

constexpr int TrackWidth = 40;
constexpr int TrackHeight = 20;
constexpr int HeaderGap = 6;
constexpr int ContentGap = 10;

// Centres the track in a row as tall as the larger of track and text. Without a header, a font
// height of 16 gives a top of 1.5, and a height of 26 gives 1 + 3 + 0.5 = 4.5. A header moves the
// row down by the rounded-up font height plus HeaderGap. The half pixels and the reduced size
// leave room for the outline.
QRectF TrackRect(const ToggleSwitch& t, const QFontMetricsF& fm)
{
    double top = 1;
    if (!t.Header().isEmpty())
        top += std::ceil(fm.height()) + HeaderGap;
    const double rowHeight = std::max<double>(TrackHeight, std::ceil(fm.height()));
    return {1.5, top + (rowHeight - TrackHeight) / 2.0 + 0.5, TrackWidth - 1.0, TrackHeight - 1.0};
}

} // namespace

ToggleSwitch::ToggleSwitch() : Control(nullptr)
{
    HorizontalAlignment(xaml::HorizontalAlignment::Left);
    VerticalAlignment(xaml::VerticalAlignment::Center);
}

ToggleSwitch::~ToggleSwitch() = default;

const DependencyProperty* ToggleSwitch::IsOnProperty()
{
    static const auto* p = DependencyProperty::Register(QStringLiteral("IsOn"), QMetaType::fromType<bool>(), kOwner,
                                                        PropertyMetadata(false, {}, PropertyOptions::AffectsRender));
    return p;
}
const DependencyProperty* ToggleSwitch::HeaderProperty()
{
    static const auto* p = DependencyProperty::Register(QStringLiteral("Header"), QMetaType::fromType<QString>(), kOwner,
                                                        PropertyMetadata(QString(), {}, PropertyOptions::AffectsMeasure));
    return p;
}
const DependencyProperty* ToggleSwitch::OnContentProperty()
{
    static const auto* p = DependencyProperty::Register(QStringLiteral("OnContent"), QMetaType::fromType<QString>(),
                                                        kOwner, PropertyMetadata(QStringLiteral("On"), {}, PropertyOptions::AffectsMeasure));
    return p;
}
const DependencyProperty* ToggleSwitch::OffContentProperty()
{
    static const auto* p = DependencyProperty::Register(QStringLiteral("OffContent"), QMetaType::fromType<QString>(),
                                                        kOwner, PropertyMetadata(QStringLiteral("Off"), {}, PropertyOptions::AffectsMeasure));
    return p;
}

bool ToggleSwitch::IsOn() const { return GetValue(IsOnProperty()).toBool(); }
void ToggleSwitch::IsOn(bool value) { SetValue(IsOnProperty(), value); }
QString ToggleSwitch::Header() const { return GetValue(HeaderProperty()).toString(); }
void ToggleSwitch::Header(const QString& value) { SetValue(HeaderProperty(), value); }
QString ToggleSwitch::OnContent() const { return GetValue(OnContentProperty()).toString(); }
void ToggleSwitch::OnContent(const QString& value) { SetValue(OnContentProperty(), value); }
QString ToggleSwitch::OffContent() const { return GetValue(OffContentProperty()).toString(); }
void ToggleSwitch::OffContent(const QString& value) { SetValue(OffContentProperty(), value); }

// The enabled test lives here because the key and pointer handlers call in without making it
// themselves.
void ToggleSwitch::PerformToggle()
{
    if (!IsEnabled())
        return;
    IsOn(!IsOn());
}

QColor ToggleSwitch::FillOnColor() const
{
    // The fallback argument is evaluated on each call, even when the resource exists, so an
    // Application must be present whenever the switch is painted in its on state.
    return Look(*this).Color(QStringLiteral("ToggleSwitchFillOn"), theme::ColorsFor(Application::Current()->RequestedTheme()).Accent);
}

QColor ToggleSwitch::TextColor() const
{
    return Look(*this).Foreground();
}

void ToggleSwitch::OnDependencyPropertyChanged(const DependencyPropertyChangedEventArgs& args)
{
    Control::OnDependencyPropertyChanged(args);
    const auto* p = args.Property;
    // The labels and the header decide the desired size, so they need a new measure. IsOn does
    // not, because MeasureOverride already reserves room for both labels.
    if (p == HeaderProperty() || p == OnContentProperty() || p == OffContentProperty()) {
        InvalidateRender();
        InvalidateMeasure();
    } else if (p == IsOnProperty()) {
        InvalidateRender();
        // Keeps the switch alive while Toggled handlers run, in case one of them releases it.
        auto self = SharedFromThis();
        RoutedEventArgs e;
        e.OriginalSource(self);
        Guarded("Toggled", [&] { Toggled.Raise(InspectablePtr(self), e); });
    }
}

void ToggleSwitch::OnKeyDown(input::KeyRoutedEventArgs& e)
{
    if (e.Key() == system::VirtualKey::Space) {
        // Space is consumed even when the switch is disabled and nothing toggles.
        e.Handled(true);
        PerformToggle();
    }
}

void ToggleSwitch::OnPointerPressed(input::PointerRoutedEventArgs& e)
{
    BeginClick(e);
}

void ToggleSwitch::OnPointerReleased(input::PointerRoutedEventArgs& e)
{
    if (EndClick(e))
        Guarded("Toggled", [this] { PerformToggle(); });
}

Size ToggleSwitch::MeasureOverride(Size available)
{
    const QFontMetricsF fm(EffectiveFont());
    double width = TrackWidth;
    double height = std::max<double>(TrackHeight, std::ceil(fm.height()));
    // Takes the wider of the two labels so that the switch keeps its size when it flips. With
    // labels 18 and 20.3 wide the width is 40 + 10 + 21, plus 2 for the margin, making 73.
    const double content = std::max(fm.horizontalAdvance(OnContent()), fm.horizontalAdvance(OffContent()));
    if (content > 0)
        width += ContentGap + std::ceil(content);
    if (!Header().isEmpty()) {
        width = std::max(width, std::ceil(fm.horizontalAdvance(Header())));
        height += std::ceil(fm.height()) + HeaderGap;
    }
    // The extra 2 leaves one pixel on each side, matching the top of 1 used in TrackRect. Width is
    // limited to what is offered; height is not.
    return {std::min(available.Width, width + 2), height + 2};
}

void ToggleSwitch::Render(QPainter& p)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(EffectiveFont());
    const QFontMetricsF fm(p.font());
    QColor text = TextColor();
    if (!IsEnabled())
        text.setAlphaF(text.alphaF() * 0.45);
    if (!Header().isEmpty()) {
        p.setPen(text);
        p.drawText(QRectF(0, 1, ActualWidth() - 1, std::ceil(fm.height())), Qt::AlignLeft | Qt::AlignVCenter, Header());
    }
    const QRectF track = TrackRect(*this, fm);
    const double radius = track.height() / 2;
    const bool on = IsOn();
    if (on) {
        QColor fill = FillOnColor();
        if (!IsEnabled())
            fill.setAlphaF(fill.alphaF() * 0.45);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
    } else {
        p.setPen(QPen(text, 1.5));
        p.setBrush(IsPointerOver() && IsEnabled() ? QBrush(Look(*this).Palette().ControlFillHover) : QBrush(Qt::NoBrush));
    }
    p.drawRoundedRect(track, radius, radius);
    // The knob is 12 wide, or 14 under the pointer while enabled.
    const double knob = TrackHeight - 8 + (IsPointerOver() && IsEnabled() ? 2 : 0);
    // The half-difference term keeps the knob's centre still as it grows. When on, the track's
    // right edge is 40.5, so the left side moves from 24.5 to 23.5 and the centre stays at 30.5;
    // when off, the centre stays at 11.5.
    const double knobX = on ? track.right() - 4 - knob + (knob - (TrackHeight - 8)) / 2
                            : track.left() + 4 - (knob - (TrackHeight - 8)) / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(on ? Look(*this).Color(QStringLiteral("ToggleSwitchKnobFillOn"), Qt::white) : text);
    p.drawEllipse(QRectF(knobX, track.top() + (track.height() - knob) / 2, knob, knob));
    const QString content = on ? OnContent() : OffContent();
    if (!content.isEmpty()) {
        p.setPen(text);
        const double rowHeight = std::max<double>(TrackHeight, std::ceil(fm.height()));
        // Undoes the centring offset and half pixel added by TrackRect to get back to the top of
        // the row, so the label is centred on the same line as the track.
        p.drawText(QRectF(TrackWidth + ContentGap, track.top() - (rowHeight - TrackHeight) / 2.0 - 0.5,
                          ActualWidth() - TrackWidth - ContentGap, rowHeight),
                   Qt::AlignLeft | Qt::AlignVCenter, content);
    }
}

void ToggleSwitch::RenderOverlay(QPainter& p)
{
    // The focus visual goes around the track, as the switch's body is the track.
    if (FocusState() != xaml::FocusState::Keyboard || !UseSystemFocusVisuals())
        return;
    const QRectF track = TrackRect(*this, QFontMetricsF(EffectiveFont()));
    // Growing the 19-high track by 4 on each side gives 27, and a radius of 9.5 + 4 = 13.5 is half
    // of that, so the ring keeps fully rounded ends.
    Look(*this).PaintFocusVisual(p, track.adjusted(-4, -4, 4, 4), track.height() / 2 + 4);
}

int ToggleSwitch::AccessibleRole() const { return int(QAccessible::CheckBox); }
// Without a header the name is the current state's label, so it changes as the switch flips.
QString ToggleSwitch::AccessibleName() const { return Header().isEmpty() ? (IsOn() ? OnContent() : OffContent()) : Header(); }

} // namespace platform::xaml::controls
