/*
 * Turns pointer and key input into clicks, and paints toggle buttons and links according to their
 * state. Input handlers let the base class track the press, copy the result into dependency
 * properties and then call PerformClick, which runs the subclass hooks, the Click event, the
 * command and the flyout in a fixed order. Property changes come back through
 * OnDependencyPropertyChanged, which recolours text content with the colour chosen by the virtual
 * ContentColor. A toggle button changes state in the hook before Click, while a link launches its
 * address in the hook after everything else.
 */
#include "platform/xaml/controls/ToggleButton.h"

#include "platform/system/Launcher.h"
#include "platform/xaml/controls/Flyout.h"
#include "platform/xaml/Guarded.h"
#include "platform/xaml/Look.h"
#include "platform/xaml/controls/Look.h"
#include "platform/xaml/controls/TextBlock.h"

#include <QPainter>
#include <QPainterPath>

namespace platform::xaml::controls::primitives {

// ---- ButtonBase ----

ButtonBase::ButtonBase()
{
    IsTabStop(true);
    HorizontalAlignment(xaml::HorizontalAlignment::Left);
    VerticalAlignment(xaml::VerticalAlignment::Center);
    HorizontalContentAlignment(xaml::HorizontalAlignment::Center);
    VerticalContentAlignment(xaml::VerticalAlignment::Center);
}

ButtonBase::~ButtonBase() = default;

// The function-local static registers the property once, on first use, and every later call
// returns the same pointer. Change handlers rely on this when they compare args.Property with the
// accessor's result.
const DependencyProperty* ButtonBase::CommandProperty()
{
    static const auto* p = look::Register("ButtonBase", "Command", DependencyProperty::AnyType(), QVariant());
    return p;
}
const DependencyProperty* ButtonBase::CommandParameterProperty()
{
    static const auto* p = look::Register("ButtonBase", "CommandParameter", DependencyProperty::AnyType(), QVariant());
    return p;
}
const DependencyProperty* ButtonBase::IsPressedProperty()
{
    static const auto* p =
        look::Register("ButtonBase", "IsPressed", QMetaType::fromType<bool>(), false, PropertyOptions::AffectsRender);
    return p;
}
const DependencyProperty* ButtonBase::IsPointerOverProperty()
{
    static const auto* p =
        look::Register("ButtonBase", "IsPointerOver", QMetaType::fromType<bool>(), false, PropertyOptions::AffectsRender);
    return p;
}

input::ICommandPtr ButtonBase::Command() const { return Unbox<input::ICommand>(GetValue(CommandProperty())); }
void ButtonBase::Command(const input::ICommandPtr& c) { SetValue(CommandProperty(), Box(c)); }
QVariant ButtonBase::CommandParameter() const { return GetValue(CommandParameterProperty()); }
void ButtonBase::CommandParameter(const QVariant& v) { SetValue(CommandParameterProperty(), v); }
bool ButtonBase::IsPressed() const { return GetValue(IsPressedProperty()).toBool(); }
bool ButtonBase::IsPointerOver() const { return GetValue(IsPointerOverProperty()).toBool(); }

void ButtonBase::OnDependencyPropertyChanged(const DependencyPropertyChangedEventArgs& args)
{
    ContentControl::OnDependencyPropertyChanged(args);
    if (args.Property == CommandProperty() || args.Property == CommandParameterProperty()) {
        // A change of either property hands over both current values, so the watch does not pair a
        // new command with an old parameter. The weak pointer avoids an owning reference back to
        // the button.
        _command.Watch(Command(), CommandParameter(), weak_from_this());
    } else if (args.Property == IsEnabledProperty() || args.Property == IsPointerOverProperty() ||
               args.Property == IsPressedProperty() || args.Property == ForegroundProperty()) {
        // These properties feed ContentColor, so the text has to be recoloured when one of them
        // changes; a repaint alone would leave the old brush on the text element.
        UpdateContentColor();
    }
}

void ButtonBase::PerformClick()
{
    if (!IsEffectivelyEnabled())
        return;
    // Holds the button for the whole sequence, because a Click handler or the command may drop the
    // last outside reference to it.
    auto self = SharedFromThis();
    // Runs before Click is raised so that handlers see the new state: on an unchecked toggle
    // button, a Click handler already reads IsChecked as true.
    OnClick();
    RoutedEventArgs args;
    args.OriginalSource(self);
    Click.Raise(InspectablePtr(self), args);
    _command.Execute();
    if (_flyout)
        _flyout->ShowAt(std::dynamic_pointer_cast<FrameworkElement>(self));
    OnAfterClick();
}

// Copies the press state kept in _pointerOver and _pressed into the dependency properties, whose
// changes trigger the repaint and recolouring. It has to run after the call that updates those
// fields, or the properties would lag one event behind.
void ButtonBase::SyncPointerStates()
{
    SetValue(IsPointerOverProperty(), _pointerOver);
    SetValue(IsPressedProperty(), _pressed);
}

void ButtonBase::OnPointerEntered(input::PointerRoutedEventArgs& e)
{
    Control::OnPointerEntered(e);
    SyncPointerStates();
}

void ButtonBase::OnPointerExited(input::PointerRoutedEventArgs& e)
{
    Control::OnPointerExited(e);
    SyncPointerStates();
}

void ButtonBase::OnPointerPressed(input::PointerRoutedEventArgs& e)
{
    // Also covers a command that cannot execute: no press is begun, so IsPressed stays unset.
    if (!IsEffectivelyEnabled())
        return;
    BeginClick(e);
    SyncPointerStates();
}

void ButtonBase::OnPointerReleased(input::PointerRoutedEventArgs& e)
{
    // EndClick settles the press first and the states are synced next, so click handlers already
    // find IsPressed up to date.
    const bool click = EndClick(e);
    SyncPointerStates();
    if (click) {
        // The lambda captures a bare this, and the reference inside PerformClick ends when that
        // returns; this one lasts until Guarded has finished as well.
        auto keep = SharedFromThis();
        Guarded("Click", [this] { PerformClick(); });
    }
}

void ButtonBase::OnPointerCaptureLost(input::PointerRoutedEventArgs& e)
{
    Control::OnPointerCaptureLost(e);
    SyncPointerStates();
}

void ButtonBase::OnKeyDown(input::KeyRoutedEventArgs& e)
{
    if (e.Key() == system::VirtualKey::Enter || e.Key() == system::VirtualKey::Space) {
        // The key is consumed even when the button is disabled; PerformClick then returns without
        // clicking.
        e.Handled(true);
        Guarded("Click", [this] { PerformClick(); });
    }
}

void ButtonBase::OnContentChanged(const QVariant& oldContent, const QVariant& newContent)
{
    ContentControl::OnContentChanged(oldContent, newContent);
    // The base call has to come first, as _contentElement is read here after the content change.
    // Text is kept to a single line; for other content the cast gives null and nothing is changed.
    if (auto text = std::dynamic_pointer_cast<TextBlock>(_contentElement))
        text->TextWrapping(xaml::TextWrapping::NoWrap);
    UpdateContentColor();
}

// Zero padding together with zero border selects the built-in 11, 5, 11, 6. Otherwise the two are
// added side by side: padding 8, 4, 8, 4 with a border of 1 gives 9, 5, 9, 5.
Thickness ButtonBase::ChromeThickness() const
{
    const Thickness p = Padding();
    const Thickness b = BorderThickness();
    if (p == Thickness{} && b == Thickness{})
        return {11, 5, 11, 6};
    return {p.Left + b.Left, p.Top + b.Top, p.Right + b.Right, p.Bottom + b.Bottom};
}

QColor ButtonBase::ContentColor() const
{
    const Look look(*this);
    if (!IsEffectivelyEnabled())
        return look.Color(QStringLiteral("ButtonForegroundDisabled"), look.Palette().Disabled);
    return look.Color(Foreground(), QStringLiteral("ButtonForeground"), look.Palette().Text);
}

void ButtonBase::OnActualThemeChanged()
{
    ContentControl::OnActualThemeChanged();
    UpdateContentColor();
}

void ButtonBase::UpdateContentColor()
{
    if (auto text = std::dynamic_pointer_cast<TextBlock>(_contentElement)) {
        const QColor c = ContentColor();
        auto current = text->Foreground();
        // Compares first, so a state change that keeps the colour neither allocates a brush nor
        // sets the property. A brush set directly on the text element is replaced here once its
        // colour differs.
        if (!current || current->ToQBrush().color() != c)
            text->Foreground(std::make_shared<media::SolidColorBrush>(ui::Color::FromQColor(c)));
    }
}

} // namespace platform::xaml::controls::primitives

namespace platform::xaml::controls {

// ---- ToggleButton ----

ToggleButton::ToggleButton() = default;

// Registered with any type rather than bool, because the indeterminate state is stored as an empty
// QVariant.
const DependencyProperty* ToggleButton::IsCheckedProperty()
{
    static const auto* p = look::Register("ToggleButton", "IsChecked", DependencyProperty::AnyType(), QVariant(false),
                               PropertyOptions::AffectsRender);
    return p;
}
const DependencyProperty* ToggleButton::IsThreeStateProperty()
{
    static const auto* p = look::Register("ToggleButton", "IsThreeState", QMetaType::fromType<bool>(), false);
    return p;
}

// Invalid and null values both read as the empty variant, and anything else is reduced to a bool,
// so an int 1 reads as true. The setter does the same; repeating it here covers values written
// straight through SetValue.
QVariant ToggleButton::IsChecked() const
{
    const QVariant v = GetValue(IsCheckedProperty());
    return v.isValid() && !v.isNull() ? QVariant(v.toBool()) : QVariant();
}
void ToggleButton::IsChecked(const QVariant& v)
{
    SetValue(IsCheckedProperty(), v.isValid() && !v.isNull() ? QVariant(v.toBool()) : QVariant());
}
bool ToggleButton::IsThreeState() const { return GetValue(IsThreeStateProperty()).toBool(); }
void ToggleButton::IsThreeState(bool v) { SetValue(IsThreeStateProperty(), v); }

void ToggleButton::OnClick() { OnToggle(); }

// With three states the cycle is false, true, empty, false; with two it is false, true, false. An
// empty state goes to false even when IsThreeState is off, so a value set from code can still be
// clicked away.
void ToggleButton::OnToggle()
{
    const QVariant state = IsChecked();
    if (!state.isValid())
        IsChecked(false);
    else if (state.toBool())
        IsChecked(IsThreeState() ? QVariant() : QVariant(false));
    else
        IsChecked(true);
}

void ToggleButton::OnDependencyPropertyChanged(const DependencyPropertyChangedEventArgs& args)
{
    ButtonBase::OnDependencyPropertyChanged(args);
    if (args.Property != IsCheckedProperty())
        return;
    // The base handler does not react to IsChecked, yet ContentColor of this class depends on it.
    UpdateContentColor();
    auto self = SharedFromThis();
    RoutedEventArgs e;
    e.OriginalSource(self);
    const QVariant state = IsChecked();
    // Binds to exactly one of the three events by the new state. This runs on the property change,
    // so setting IsChecked from code raises the event just as a click does.
    auto& event = !state.isValid() ? Indeterminate : state.toBool() ? Checked : Unchecked;
    Guarded("Checked", [&] { event.Raise(InspectablePtr(self), e); });
}

QColor ToggleButton::ContentColor() const
{
    // Only the enabled, checked state uses the accent text colour; disabled, unchecked and
    // indeterminate all fall through to the base choice.
    const QVariant state = IsChecked();
    if (IsEffectivelyEnabled() && state.isValid() && state.toBool()) {
        const Look look(*this);
        return look.Color(QStringLiteral("ToggleButtonForegroundChecked"),
                          look.Color(QStringLiteral("AccentButtonForeground"), look.Palette().AccentText));
    }
    return ButtonBase::ContentColor();
}

void ToggleButton::Render(QPainter& painter)
{
    const Look look(*this);
    const auto& c = look.Palette();
    // The half-pixel inset puts the one-pixel outline on pixel centres: a 100 by 32 button gives a
    // rectangle from 0.5 to 99.5 across and 0.5 to 31.5 down.
    const QRectF r(0.5, 0.5, ActualWidth() - 1, ActualHeight() - 1);
    if (r.width() <= 0 || r.height() <= 0)
        return;
    const QVariant state = IsChecked();
    const bool checked = state.isValid() && state.toBool();
    const bool enabled = IsEffectivelyEnabled();
    const bool pressed = enabled && IsPressed();
    const bool over = enabled && IsPointerOver();
    QString key = QStringLiteral("ToggleButtonBackground");
    if (checked)
        key += QStringLiteral("Checked");
    // Disabled wins over pressed, and pressed over pointer-over, in the same order as the fallback
    // colours below. A checked button under the pointer ends up with
    // ToggleButtonBackgroundCheckedPointerOver; the indeterminate state uses the unchecked keys.
    key += !enabled ? QStringLiteral("Disabled") : pressed ? QStringLiteral("Pressed") : over ? QStringLiteral("PointerOver") : QString();
    QColor fallback = checked ? c.Accent : c.ControlFill;
    if (!enabled)
        fallback = checked ? c.Disabled : c.ControlFill;
    else if (pressed)
        fallback = checked ? c.Accent.darker(115) : c.ControlFillPressed;
    else if (over)
        fallback = checked ? c.Accent.lighter(110) : c.ControlFillHover;
    // The button's own Background is offered only while enabled and unchecked, so it cannot hide
    // the checked or disabled look.
    const QColor fill = look.Color(enabled && !checked ? Background() : nullptr, key, fallback);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(checked ? Qt::NoPen
                           : QPen(look.Color(BorderBrush(), QStringLiteral("ToggleButtonBorderBrush"), c.ControlBorder), 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(r, 4, 4);
    if (!state.isValid()) {
        // The indeterminate state shows a bar along the bottom edge.
        painter.setPen(Qt::NoPen);
        painter.setBrush(enabled ? look.Color(QStringLiteral("SystemControlHighlightAccentBrush"), c.Accent) : c.Disabled);
        // For a 100 by 32 button the bar starts at 6.5, is 87 wide and spans 28.5 to 30.5 down,
        // just inside the outline.
        painter.drawRoundedRect(QRectF(r.left() + 6, r.bottom() - 3, r.width() - 12, 2), 1, 1);
    }
}

// ---- HyperlinkButton ----

HyperlinkButton::HyperlinkButton()
{
    Padding(Thickness(0, 2, 0, 2));
}

const DependencyProperty* HyperlinkButton::NavigateUriProperty()
{
    static const auto* p = look::Register("HyperlinkButton", "NavigateUri", QMetaType::fromType<QUrl>(), QUrl());
    return p;
}
QUrl HyperlinkButton::NavigateUri() const { return GetValue(NavigateUriProperty()).toUrl(); }
void HyperlinkButton::NavigateUri(const QUrl& v) { SetValue(NavigateUriProperty(), v); }

void HyperlinkButton::OnAfterClick()
{
    const QUrl uri = NavigateUri();
    if (uri.isEmpty())
        return;
    // The launcher decides what may be opened (it refuses executables and unknown schemes).
    [](QUrl address) -> QCoro::Task<void> {
        // The lambda captures nothing and takes the address by value, because a coroutine keeps
        // its parameters in its frame while captures would die with the temporary lambda. No one
        // awaits the task, so failures are caught and logged in here.
        try {
            co_await system::Launcher::LaunchUriAsync(std::move(address));
        } catch (const std::exception& e) {
            qWarning("element tree: opening a link failed: %s", e.what());
        }
    }(uri);
}

void HyperlinkButton::OnDependencyPropertyChanged(const DependencyPropertyChangedEventArgs& args)
{
    ButtonBase::OnDependencyPropertyChanged(args);
    if (args.Property == IsPointerOverProperty()) {
        // IsPointerOver is registered as affecting render only, so the text's measure is
        // invalidated by hand.
        if (auto text = std::dynamic_pointer_cast<TextBlock>(_contentElement))
            text->InvalidateMeasure();
    }
}

// Unlike the base version there is no built-in default for zero, so a link with zero padding and
// border sits flush with its text.
Thickness HyperlinkButton::ChromeThickness() const
{
    const Thickness p = Padding();
    const Thickness b = BorderThickness();
    return {p.Left + b.Left, p.Top + b.Top, p.Right + b.Right, p.Bottom + b.Bottom};
}

QColor HyperlinkButton::ContentColor() const
{
    const Look look(*this);
    const auto& c = look.Palette();
    if (!IsEffectivelyEnabled())
        return look.Color(QStringLiteral("HyperlinkButtonForegroundDisabled"), c.Disabled);
    // An explicit Foreground is used for the pressed and pointer-over states too, since it returns
    // before they are looked at.
    if (Foreground())
        return look.Color(Foreground(), QString(), c.Accent);
    // The link colour of the theme, lighter on a dark page; pressed links darken.
    const QColor link = look.Color(QStringLiteral("SystemControlHyperlinkTextBrush"),
                                   look.IsDark() ? c.Accent.lighter(140) : c.Accent);
    // Tested before pointer-over because both can be true at once during a press.
    if (IsPressed())
        return look.Color(QStringLiteral("HyperlinkButtonForegroundPressed"), link.darker(120));
    if (IsPointerOver())
        return look.Color(QStringLiteral("HyperlinkButtonForegroundPointerOver"), link);
    return look.Color(QStringLiteral("HyperlinkButtonForeground"), link);
}

void HyperlinkButton::Render(QPainter& painter)
{
    // A link is its text with an underline while the pointer is over it.
    if (!IsPointerOver() || !_contentElement)
        return;
    const Rect slot = _contentElement->LayoutSlot();
    // With a slot at Y 2 and height 20 the line lies at 20.5, so the one-pixel pen fills a single
    // pixel row. Its length follows the content's rendered width, not the slot's.
    const double y = slot.Y + slot.Height - 1.5;
    painter.setPen(QPen(ContentColor(), 1));
    painter.drawLine(QPointF(slot.X, y), QPointF(slot.X + _contentElement->RenderSize().Width, y));
}

} // namespace platform::xaml::controls
