#include "platform/xaml/controls/ToggleSwitch.h"

#include "platform/xaml/Application.h"
#include "platform/xaml/Theme.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace platform::xaml::controls {

namespace {

const QString kOwner = QStringLiteral("ToggleSwitch");

constexpr int TrackWidth = 40;
constexpr int TrackHeight = 20;
constexpr int HeaderGap = 6;
constexpr int ContentGap = 10;

template <typename F>
void Guarded(const char* what, F&& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        qWarning("element tree: a %s handler failed: %s", what, e.what());
    } catch (...) {
        qWarning("element tree: a %s handler failed", what);
    }
}

// The widget that shows a switch: it paints the element's state and reports clicks.
class SwitchPeer : public QAbstractButton {
public:
    ToggleSwitch* owner = nullptr;

    QSize sizeHint() const override
    {
        const QFontMetrics fm(font());
        int width = TrackWidth;
        int height = TrackHeight;
        if (owner) {
            const int content = std::max(fm.horizontalAdvance(owner->OnContent()), fm.horizontalAdvance(owner->OffContent()));
            if (content > 0)
                width += ContentGap + content;
            height = std::max(TrackHeight, fm.height());
            if (!owner->Header().isEmpty()) {
                width = std::max(width, fm.horizontalAdvance(owner->Header()));
                height += fm.height() + HeaderGap;
            }
        }
        return {width + 2, height + 2};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!owner)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QFontMetrics fm(font());
        QColor text = owner->TextColor();
        if (!isEnabled())
            text.setAlphaF(text.alphaF() * 0.45);
        int top = 1;
        if (!owner->Header().isEmpty()) {
            p.setPen(text);
            p.drawText(QRect(0, top, width() - 1, fm.height()), Qt::AlignLeft | Qt::AlignVCenter, owner->Header());
            top += fm.height() + HeaderGap;
        }
        const int rowHeight = std::max(TrackHeight, fm.height());
        const QRectF track(1.5, top + (rowHeight - TrackHeight) / 2.0 + 0.5, TrackWidth - 1, TrackHeight - 1);
        const double radius = track.height() / 2;
        const bool on = owner->IsOn();
        if (on) {
            QColor fill = owner->FillOnColor();
            if (!isEnabled())
                fill.setAlphaF(fill.alphaF() * 0.45);
            p.setPen(Qt::NoPen);
            p.setBrush(fill);
        } else {
            p.setPen(QPen(text, 1.5));
            p.setBrush(Qt::NoBrush);
        }
        p.drawRoundedRect(track, radius, radius);
        const double knob = TrackHeight - 8;
        const double knobX = on ? track.right() - 4 - knob : track.left() + 4;
        p.setPen(Qt::NoPen);
        p.setBrush(on ? QColor(Qt::white) : text);
        p.drawEllipse(QRectF(knobX, track.top() + (track.height() - knob) / 2, knob, knob));
        if (hasFocus()) {
            p.setPen(QPen(text, 1, Qt::DotLine));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(track.adjusted(-1, -1, 1, 1), radius + 1, radius + 1);
        }
        const QString content = on ? owner->OnContent() : owner->OffContent();
        if (!content.isEmpty()) {
            p.setPen(text);
            p.drawText(QRect(TrackWidth + ContentGap, top, width() - TrackWidth - ContentGap, rowHeight),
                       Qt::AlignLeft | Qt::AlignVCenter, content);
        }
    }
};

} // namespace

ToggleSwitch::ToggleSwitch() : Control(new SwitchPeer)
{
    auto* peer = static_cast<SwitchPeer*>(Peer());
    peer->owner = this;
    peer->setFocusPolicy(Qt::StrongFocus);
    peer->setCheckable(false);
    QObject::connect(peer, &QAbstractButton::clicked, peer, [this] { Guarded("Toggled", [this] { PerformToggle(); }); });
    HorizontalAlignment(xaml::HorizontalAlignment::Left);
    VerticalAlignment(xaml::VerticalAlignment::Center);
}

ToggleSwitch::~ToggleSwitch()
{
    if (auto* peer = static_cast<SwitchPeer*>(Peer()))
        peer->owner = nullptr;
    DetachPeerSignals();
}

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

void ToggleSwitch::PerformToggle()
{
    if (!IsEnabled())
        return;
    IsOn(!IsOn());
}

QColor ToggleSwitch::FillOnColor() const
{
    if (auto brush = Unbox<media::Brush>(TryFindResource(QStringLiteral("ToggleSwitchFillOn"))))
        return brush->ToQBrush().color();
    return theme::ColorsFor(Application::Current()->RequestedTheme()).Accent;
}

QColor ToggleSwitch::TextColor() const
{
    if (auto fg = Foreground())
        return fg->ToQBrush().color();
    const auto actual = ActualTheme();
    return theme::ColorsFor(actual == ElementTheme::Dark ? ApplicationTheme::Dark : ApplicationTheme::Light).Text;
}

void ToggleSwitch::OnKeyDown(input::KeyRoutedEventArgs& e)
{
    if (e.Key() == system::VirtualKey::Space) {
        e.Handled(true);
        e.DeliverToPeer(true);
    }
}

void ToggleSwitch::UpdatePeerLook()
{
    // The peer paints itself from the properties; only the font comes from the base.
    if (QWidget* w = Peer()) {
        w->setFont(EffectiveFont());
        w->update();
    }
}

void ToggleSwitch::OnDependencyPropertyChanged(const DependencyPropertyChangedEventArgs& args)
{
    Control::OnDependencyPropertyChanged(args);
    const auto* p = args.Property;
    if (p == HeaderProperty() || p == OnContentProperty() || p == OffContentProperty()) {
        if (Peer())
            Peer()->update();
        InvalidateMeasure();
    } else if (p == IsOnProperty()) {
        if (Peer())
            Peer()->update();
        auto self = SharedFromThis();
        RoutedEventArgs e;
        e.OriginalSource(self);
        Guarded("Toggled", [&] { Toggled.Raise(InspectablePtr(self), e); });
    }
}

Size ToggleSwitch::MeasureOverride(Size available)
{
    auto* peer = static_cast<SwitchPeer*>(Peer());
    peer->ensurePolished();
    const QSize hint = peer->sizeHint();
    return {std::min(available.Width, double(hint.width())), double(hint.height())};
}

} // namespace platform::xaml::controls
