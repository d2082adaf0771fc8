/*
 * Shows content or a menu of rows in a popup beside an element or at a point, and takes it down
 * again. ShowAtCore has the derived class build a fresh presenter, then measures, places and opens
 * it and pushes a modal layer for the keys; Close undoes this and hands the presenter to OnClosed,
 * which frees the content or rows for the next showing. A menu presenter holds its rows while
 * shown, handles keys and hover, and owns at most one open sub-menu, itself a presenter with a
 * parent pointer. Clicking a row closes the whole chain before its handlers run.
 */
#include "platform/xaml/controls/Flyout.h"

#include "platform/foundation/Error.h"
#include "platform/xaml/Window.h"
#include "platform/xaml/Guarded.h"
#include "platform/xaml/UiClock.h"
#include "platform/xaml/controls/Look.h"
#include "platform/xaml/controls/Popup.h"
#include "platform/xaml/input/FocusManager.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace platform::xaml::controls {

namespace {

constexpr double kMargin = 4;      // between a flyout and the window's edges
constexpr double kMenuPadding = 4; // above the first and below the last row of a menu
constexpr double kRowHeight = 32;
// With an icon column the text of a row starts at kIconColumn + 4 = 40, without one at kTextInset
// = 12.
constexpr double kIconColumn = 36;
constexpr double kTextInset = 12;
constexpr double kChevronColumn = 28;
constexpr double kMenuFontSize = 14;

Rect WindowArea(const WindowPtr& window)
{
    // Only the size is taken: placement works in window coordinates, where the window's own corner
    // is 0,0.
    const Rect b = window->Bounds();
    return {0, 0, b.Width, b.Height};
}

Rect BoundsInWindow(const UIElement& element)
{
    return element.TransformToVisual(nullptr).TransformBounds({0, 0, element.RenderSize().Width,
                                                               element.RenderSize().Height});
}

// Shows `presenter` at `where` (window coordinates) in a new light-dismiss popup.
std::shared_ptr<primitives::Popup> ShowPresenter(const std::shared_ptr<Control>& presenter, Rect where, bool lightDismiss)
{
    // The size is fixed to the placed rectangle, which may be smaller than what the presenter
    // asked for.
    presenter->Width(where.Width);
    presenter->Height(where.Height);
    auto popup = std::make_shared<primitives::Popup>();
    popup->Child(presenter);
    popup->HorizontalOffset(where.X);
    popup->VerticalOffset(where.Y);
    popup->IsLightDismissEnabled(lightDismiss);
    popup->IsOpen(true);
    return popup;
}

// The theme an element asks for itself or through an ancestor; Default when it follows the
// application (a presenter then follows a change of the application's theme too).
ElementTheme RequestedThemeOf(const UIElement* element)
{
    // The element itself is asked first, then its ancestors. A logical parent goes before the
    // visual one, so an element that names a logical parent takes the theme from there.
    for (const UIElement* e = element; e; e = e->LogicalParentOverride() ? e->LogicalParentOverride() : e->VisualParent())
        if (auto* fe = dynamic_cast<const FrameworkElement*>(e); fe && fe->RequestedTheme() != ElementTheme::Default)
            return fe->RequestedTheme();
    return ElementTheme::Default;
}

Size MeasureForWindow(const std::shared_ptr<Control>& presenter, Rect area)
{
    // The limits leave the margin free on both sides: a window 400 wide allows 392. They are set
    // before measuring so that the desired size already respects them.
    presenter->MaxWidth(std::max(0.0, area.Width - 2 * kMargin));
    presenter->MaxHeight(std::max(0.0, area.Height - 2 * kMargin));
    presenter->Measure({area.Width, area.Height});
    return presenter->DesiredSize();
}

void PaintSurface(QPainter& painter, const FrameworkElement& element, double width, double height)
{
    const auto& colors = look::ThemeColors(element);
    // Half a pixel of inset keeps the 1-pixel border sharp and within the element.
    const QRectF r(0.5, 0.5, width - 1, height - 1);
    if (r.width() <= 0 || r.height() <= 0)
        return;
    painter.setPen(QPen(look::Resource(element, QStringLiteral("SystemControlTransientBorderBrush"), colors.ControlBorder), 1));
    painter.setBrush(look::Resource(element, QStringLiteral("SystemControlTransientBackgroundBrush"), colors.Surface));
    painter.drawRoundedRect(r, 6, 6);
}

} // namespace

} // namespace platform::xaml::controls

namespace platform::xaml::controls::primitives {

// ---- FlyoutBase ----

FlyoutBase::FlyoutBase() = default;

FlyoutBase::~FlyoutBase()
{
    // Destroying an open flyout removes its layer and popup but calls no OnClosed and raises no
    // Closed event, as the derived part is already gone. If closing the popup runs the handler set
    // in ShowAtCore, its weak pointer has expired and nothing happens.
    if (_popup) {
        if (auto window = _window.lock())
            window->PopModalLayer(_presenter);
        _popup->IsOpen(false);
        _popup->Child(nullptr);
    }
}

const DependencyProperty* FlyoutBase::PlacementProperty()
{
    // The static local registers the property once, on the first call; later calls return the same
    // pointer. The other property functions here work the same way.
    static const auto* p = look::Register("FlyoutBase", "Placement", QMetaType::fromType<FlyoutPlacementMode>(),
                               QVariant::fromValue(FlyoutPlacementMode::Top));
    return p;
}

const DependencyProperty* FlyoutBase::AttachedFlyoutProperty()
{
    static const auto* p = DependencyProperty::RegisterAttached(QStringLiteral("AttachedFlyout"),
                                                                DependencyProperty::AnyType(), QStringLiteral("FlyoutBase"));
    return p;
}

FlyoutPlacementMode FlyoutBase::Placement() const { return GetValueAs<FlyoutPlacementMode>(PlacementProperty()); }
void FlyoutBase::Placement(FlyoutPlacementMode v) { SetValue(PlacementProperty(), QVariant::fromValue(v)); }

FlyoutBasePtr FlyoutBase::GetAttachedFlyout(const FrameworkElementPtr& element)
{
    return element ? Unbox<FlyoutBase>(element->GetValue(AttachedFlyoutProperty())) : nullptr;
}

void FlyoutBase::SetAttachedFlyout(const FrameworkElementPtr& element, const FlyoutBasePtr& flyout)
{
    if (!element)
        throw ArgumentException(QStringLiteral("element"));
    element->SetValue(AttachedFlyoutProperty(), Box(flyout));
}

void FlyoutBase::ShowAttachedFlyout(const FrameworkElementPtr& element)
{
    if (auto flyout = GetAttachedFlyout(element))
        flyout->ShowAt(element);
}

Rect FlyoutBase::PlaceBeside(Size content, Rect target, Rect bounds, FlyoutPlacementMode preferred,
                             FlyoutPlacementMode* used, double gap, double margin)
{
    // Content larger than the area inside the margins is cut to it. The lower limit of 0 covers
    // bounds smaller than both margins together.
    const double left = bounds.X + margin, top = bounds.Y + margin;
    const double right = bounds.X + bounds.Width - margin, bottom = bounds.Y + bounds.Height - margin;
    const double w = std::max(0.0, std::min(content.Width, right - left));
    const double h = std::max(0.0, std::min(content.Height, bottom - top));
    const double tRight = target.X + target.Width, tBottom = target.Y + target.Height;

    // Free space between the target and the edge on one side, after gap and margin. It can be
    // negative when the target touches or crosses that edge. Full is not looked up, as the caller
    // below skips it.
    const auto room = [&](FlyoutPlacementMode side) {
        switch (side) {
        case FlyoutPlacementMode::Top: return target.Y - gap - top;
        case FlyoutPlacementMode::Bottom: return bottom - (tBottom + gap);
        case FlyoutPlacementMode::Left: return target.X - gap - left;
        case FlyoutPlacementMode::Right: return right - (tRight + gap);
        case FlyoutPlacementMode::Full: break;
        }
        return 0.0;
    };
    // Left and Right need width, Top and Bottom need height, so two opposite sides have the same
    // need.
    const auto need = [&](FlyoutPlacementMode side) {
        return side == FlyoutPlacementMode::Left || side == FlyoutPlacementMode::Right ? w : h;
    };
    const auto opposite = [](FlyoutPlacementMode side) {
        switch (side) {
        case FlyoutPlacementMode::Top: return FlyoutPlacementMode::Bottom;
        case FlyoutPlacementMode::Bottom: return FlyoutPlacementMode::Top;
        case FlyoutPlacementMode::Left: return FlyoutPlacementMode::Right;
        case FlyoutPlacementMode::Right: return FlyoutPlacementMode::Left;
        case FlyoutPlacementMode::Full: break;
        }
        return FlyoutPlacementMode::Full;
    };

    FlyoutPlacementMode side = preferred;
    if (side != FlyoutPlacementMode::Full && room(side) < need(side)) {
        // Flip when the other side has the room, or at least more of it.
        const FlyoutPlacementMode other = opposite(side);
        // Example with gap and margin 4 in an 800 by 600 window: the target is at y 20, 32 high,
        // and the content is 150 high. Top has 20 - 4 - 4 = 12, Bottom has 596 - 56 = 540, so Top
        // turns into Bottom and y becomes 56.
        if (room(other) >= need(other) || room(other) > room(side))
            side = other;
    }
    double x = 0, y = 0;
    switch (side) {
    // On the chosen side the content is centred on the target along the other axis; Full centres
    // it within the bounds.
    case FlyoutPlacementMode::Top: x = target.X + (target.Width - w) / 2; y = target.Y - gap - h; break;
    case FlyoutPlacementMode::Bottom: x = target.X + (target.Width - w) / 2; y = tBottom + gap; break;
    case FlyoutPlacementMode::Left: x = target.X - gap - w; y = target.Y + (target.Height - h) / 2; break;
    case FlyoutPlacementMode::Right: x = tRight + gap; y = target.Y + (target.Height - h) / 2; break;
    case FlyoutPlacementMode::Full: x = left + (right - left - w) / 2; y = top + (bottom - top - h) / 2; break;
    }
    // Pulls the centred content back inside the edges. The inner max keeps the upper bound from
    // falling below the lower one, which std::clamp requires. When neither side had enough room,
    // this shift can move the content over the target.
    x = std::clamp(x, left, std::max(left, right - w));
    y = std::clamp(y, top, std::max(top, bottom - h));
    // Reports the side really used after flipping, which can differ from the preferred one.
    if (used)
        *used = side;
    return {x, y, w, h};
}

Rect FlyoutBase::PlaceAtPoint(Size content, Point point, Rect bounds, double margin)
{
    const double left = bounds.X + margin, top = bounds.Y + margin;
    const double right = bounds.X + bounds.Width - margin, bottom = bounds.Y + bounds.Height - margin;
    const double w = std::max(0.0, std::min(content.Width, right - left));
    const double h = std::max(0.0, std::min(content.Height, bottom - top));
    // The other side of the point when the menu fits there; else it is shifted against the
    // edge it crosses, staying as near the point as it can.
    double x = point.X, y = point.Y;
    // In a window 800 wide with margin 4, a menu 200 wide at x = 700 would end at 900, beyond 796,
    // so it flips to x = 500. One 700 wide at x = 150 cannot flip, and the clamp below shifts it
    // to 96.
    if (x + w > right && point.X - w >= left)
        x = point.X - w;
    if (y + h > bottom && point.Y - h >= top)
        y = point.Y - h;
    x = std::clamp(x, left, std::max(left, right - w));
    y = std::clamp(y, top, std::max(top, bottom - h));
    return {x, y, w, h};
}

void FlyoutBase::ShowAt(const FrameworkElementPtr& target) { ShowAtCore(target, std::nullopt); }

void FlyoutBase::ShowAtCore(const FrameworkElementPtr& target, std::optional<Point> point)
{
    if (!target)
        throw ArgumentException(QStringLiteral("target"));
    // An open flyout is closed completely first, so its Closed event comes before the new Opening
    // and its content is free to be used again.
    if (_popup)
        Close();
    auto self = InspectablePtr(shared_from_this());
    // Raised before the presenter is built, so what a handler changes in the content or items is
    // part of this showing.
    Guarded("Opening", [&] { Opening.Raise(self, InspectablePtr()); });
    auto window = Window::Current();
    _window = window;
    // The target's position is read further down and has to be up to date by then.
    target->UpdateLayout();
    _target = target;
    _presenter = CreatePresenter();
    // The popup's content does not sit below the target, so the target's theme is handed over
    // explicitly, before measuring.
    _presenter->RequestedTheme(RequestedThemeOf(target.get()));
    const Rect area = WindowArea(window);
    const Size desired = MeasureForWindow(_presenter, area);
    const Rect anchor = BoundsInWindow(*target);
    if (point) {
        // The point is relative to the target's top left corner: target at 100,50 and point 10,5
        // give 110,55 in the window.
        _placed = PlaceAtPoint(desired, {anchor.X + point->X, anchor.Y + point->Y}, area, kMargin);
        _actualPlacement = FlyoutPlacementMode::Bottom;
    } else {
        _placed = PlaceBeside(desired, anchor, area, Placement(), &_actualPlacement, 4, kMargin);
    }
    _popup = ShowPresenter(_presenter, _placed, true);
    // The flyout owns the popup and the popup owns this handler, so a strong pointer here would
    // keep both alive for good. The handler lets a popup that closes by itself, as on light
    // dismiss, go through the full Close.
    std::weak_ptr<DependencyObject> weak = weak_from_this();
    _popup->Closed([weak](const InspectablePtr&, const InspectablePtr&) {
        if (auto alive = std::static_pointer_cast<FlyoutBase>(weak.lock()))
            alive->Close();
    });
    // While open, keys go to the flyout (Escape, menu navigation) wherever the focus was.
    window->PushModalLayer(_presenter);
    window->ScheduleLayout();
    // The first control of the content that takes the focus gets it (a menu has none: it keeps
    // its own highlighted row); it goes back when the flyout closes.
    _returnFocus.reset();
    window->RunLayoutNow(); // the popup layer shows from its next layout on
    const auto order = input::FocusManager::TabOrder(_presenter);
    if (!order.empty()) {
        // Recorded before the focus moves. When nothing in the presenter takes the focus, this
        // stays empty and Close leaves the focus alone.
        _returnFocus = input::FocusManager::GetFocusedElement();
        if (auto first = std::dynamic_pointer_cast<Control>(order.front()))
            first->Focus(FocusState::Programmatic);
    }
    Guarded("Opened", [&] { Opened.Raise(self, InspectablePtr()); });
}

void FlyoutBase::Hide() { Close(); }

void FlyoutBase::Close()
{
    // Makes a second call harmless, including one that comes back from the popup's Closed handler
    // while the lines below run.
    if (!_popup || _closing)
        return;
    _closing = true;
    // Handlers called below may drop the last outside reference to the flyout; this one keeps it
    // alive until the end.
    auto keep = shared_from_this();
    // The members are emptied before any outside code runs, so that code sees the flyout as closed
    // already.
    auto popup = std::move(_popup);
    auto presenter = std::move(_presenter);
    _popup = nullptr;
    _presenter = nullptr;
    if (auto window = _window.lock())
        window->PopModalLayer(presenter);
    popup->IsOpen(false);
    popup->Child(nullptr);
    // The presenter is out of the popup by now, and the derived class detaches its content or rows
    // from it.
    Guarded("Closed", [&] { OnClosed(presenter); });
    if (auto back = std::dynamic_pointer_cast<Control>(_returnFocus.lock()))
        back->Focus(FocusState::Programmatic);
    _returnFocus.reset();
    _placed = {};
    // Cleared before the event is raised, so a Closed handler can show the flyout again and that
    // new showing can be closed normally.
    _closing = false;
    Guarded("Closed", [&] { Closed.Raise(InspectablePtr(keep), InspectablePtr()); });
}

} // namespace platform::xaml::controls::primitives

namespace platform::xaml::controls {

// ---- Flyout ----

FlyoutPresenter::FlyoutPresenter()
{
    Padding(Thickness(12, 10, 12, 10));
    IsTabStop(false);
}

void FlyoutPresenter::Render(QPainter& painter) { PaintSurface(painter, *this, ActualWidth(), ActualHeight()); }

void FlyoutPresenter::OnKeyDown(input::KeyRoutedEventArgs& e)
{
    // Other keys stay unhandled and remain available to the content and the rest of the routing.
    if (e.Key() == system::VirtualKey::Escape) {
        e.Handled(true);
        if (auto owner = _owner.lock())
            owner->Hide();
    }
}

Flyout::Flyout() { Placement(FlyoutPlacementMode::Top); }
Flyout::~Flyout() = default;

const DependencyProperty* Flyout::ContentProperty()
{
    static const auto* p = look::Register("Flyout", "Content", DependencyProperty::AnyType(), QVariant());
    return p;
}
UIElementPtr Flyout::Content() const { return Unbox<UIElement>(GetValue(ContentProperty())); }
void Flyout::Content(const UIElementPtr& content) { SetValue(ContentProperty(), Box(content)); }

std::shared_ptr<Control> Flyout::CreatePresenter()
{
    auto presenter = std::make_shared<FlyoutPresenter>();
    presenter->_owner = std::static_pointer_cast<FlyoutBase>(shared_from_this());
    if (auto content = Content()) {
        // An element can have one visual parent. Content that sits elsewhere in the tree stays
        // there, and the flyout opens without it.
        if (content->VisualParent())
            qWarning("element tree: a flyout's content already has a parent; the flyout shows it empty");
        else
            presenter->Content(Box(content));
    }
    return presenter;
}

void Flyout::OnClosed(const std::shared_ptr<Control>& presenter)
{
    if (auto p = std::dynamic_pointer_cast<FlyoutPresenter>(presenter))
        p->Content(QVariant());
}

// ---- menu items ----

MenuFlyoutItemBase::MenuFlyoutItemBase()
{
    // Rows stay out of the tab order; the presenter handles the keys and moves its highlight
    // instead of the focus.
    IsTabStop(false);
    HorizontalAlignment(xaml::HorizontalAlignment::Stretch);
}

const DependencyProperty* MenuFlyoutItemBase::IsHighlightedProperty()
{
    static const auto* p = look::Register("MenuFlyoutItemBase", "IsHighlighted", QMetaType::fromType<bool>(), false,
                               PropertyOptions::AffectsRender);
    return p;
}
bool MenuFlyoutItemBase::IsHighlighted() const { return GetValue(IsHighlightedProperty()).toBool(); }

// Null while the row is not shown in a menu, so callers have to check.
MenuFlyoutPresenter* MenuFlyoutItemBase::Menu() const { return dynamic_cast<MenuFlyoutPresenter*>(VisualParent()); }

void MenuFlyoutItemBase::OnPointerPressed(input::PointerRoutedEventArgs& e) { e.Handled(true); }

void MenuFlyoutItemBase::OnTapped(input::TappedRoutedEventArgs& e)
{
    // Handled for a disabled row too: the tap must not reach anything behind it, and the menu
    // stays open.
    e.Handled(true);
    if (IsInteractive())
        Guarded("Click", [this] { Invoke(); });
}

namespace {

// Paints a menu row's highlight and text; answers the rectangle of the text.
// The text colour of a row: its own Foreground when it has one, else the theme's.
QColor RowTextColor(const MenuFlyoutItemBase& item, bool interactive)
{
    const auto& colors = look::ThemeColors(item);
    if (!interactive)
        return colors.Disabled;
    // Only a Foreground set on the row itself counts, hence the local value; otherwise the theme's
    // text colour is used. A row that cannot be used has returned above with the disabled colour,
    // whatever its Foreground.
    return look::ColorOr(Unbox<media::Brush>(item.ReadLocalValue(Control::ForegroundProperty())), colors.Text);
}

QRectF PaintRow(QPainter& painter, const MenuFlyoutItemBase& item, const QString& text, bool iconColumn,
                bool interactive, double trailing)
{
    // Draws from back to front: own background, highlight, then text. `trailing` is the width kept
    // free on the right, for instance for a sub-item's chevron.
    const auto& colors = look::ThemeColors(item);
    const double w = item.ActualWidth(), h = item.ActualHeight();
    // The row's own Background (none unless set), under the highlight.
    if (const QColor back = look::ColorOr(item.Background(), QColor()); back.isValid() && back.alpha() > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(back);
        painter.drawRoundedRect(QRectF(kMenuPadding, 1, w - 2 * kMenuPadding, h - 2), 4, 4);
    }
    if (item.IsHighlighted() && interactive) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(look::Resource(item, QStringLiteral("SystemControlHighlightListLowBrush"), colors.ControlFillHover));
        painter.drawRoundedRect(QRectF(kMenuPadding, 1, w - 2 * kMenuPadding, h - 2), 4, 4);
    }
    const double x = iconColumn ? kIconColumn + 4 : kTextInset;
    // A row 200 wide with an icon column and 12 trailing leaves 200 - 40 - 12 = 148 for the text.
    // Longer text is cut with an ellipsis, and a row that is too narrow gives width 0 instead of a
    // negative one.
    const QRectF textRect(x, 0, std::max(0.0, w - x - trailing), h);
    painter.setFont(look::Font(kMenuFontSize));
    painter.setPen(RowTextColor(item, interactive));
    const QString shown = QFontMetricsF(painter.font()).elidedText(text, Qt::ElideRight, textRect.width());
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, shown);
    return textRect;
}

double RowWidth(const QString& text, bool iconColumn, double trailing)
{
    // Must use the same font and text start as PaintRow, or rows would be measured too narrow and
    // their text cut off.
    const double textWidth = QFontMetricsF(look::Font(kMenuFontSize)).horizontalAdvance(text);
    return std::ceil((iconColumn ? kIconColumn + 4 : kTextInset) + textWidth + trailing);
}

void ArrangeIcon(const std::shared_ptr<IconElement>& icon, Size row)
{
    if (!icon)
        return;
    const double edge = 16;
    // Works out to x = 4 + (36 - 4 - 16) / 2 + 2 = 14 and, in a row 32 high, y = 8. The icon ends
    // at 30, clear of the text at 40.
    icon->Arrange({kMenuPadding + (kIconColumn - kMenuPadding - edge) / 2 + 2, (row.Height - edge) / 2, edge, edge});
}

void SetIconChild(UIElement& owner, std::shared_ptr<IconElement>& slot, std::shared_ptr<IconElement> icon,
                  const std::function<void(const UIElementPtr&)>& add, const std::function<void(const UIElementPtr&)>& remove)
{
    (void)owner;
    // The old icon leaves the visual tree before the slot is overwritten, since the slot holds the
    // pointer needed to remove it. A null icon just empties the slot.
    if (slot)
        remove(slot);
    slot = std::move(icon);
    if (slot) {
        slot->Width(16);
        slot->Height(16);
        add(slot);
    }
}

} // namespace

MenuFlyoutItem::MenuFlyoutItem() = default;
MenuFlyoutItem::~MenuFlyoutItem() = default;

const DependencyProperty* MenuFlyoutItem::TextProperty()
{
    static const auto* p = look::Register("MenuFlyoutItem", "Text", QMetaType::fromType<QString>(), QString(),
                               PropertyOptions::AffectsMeasure | PropertyOptions::AffectsRender);
    return p;
}
const DependencyProperty* MenuFlyoutItem::CommandProperty()
{
    static const auto* p = look::Register("MenuFlyoutItem", "Command", DependencyProperty::AnyType(), QVariant());
    return p;
}
const DependencyProperty* MenuFlyoutItem::CommandParameterProperty()
{
    static const auto* p = look::Register("MenuFlyoutItem", "CommandParameter", DependencyProperty::AnyType(), QVariant());
    return p;
}
QString MenuFlyoutItem::Text() const { return GetValue(TextProperty()).toString(); }
void MenuFlyoutItem::Text(const QString& v) { SetValue(TextProperty(), v); }
input::ICommandPtr MenuFlyoutItem::Command() const { return Unbox<input::ICommand>(GetValue(CommandProperty())); }
void MenuFlyoutItem::Command(const input::ICommandPtr& c) { SetValue(CommandProperty(), Box(c)); }
QVariant MenuFlyoutItem::CommandParameter() const { return GetValue(CommandParameterProperty()); }
void MenuFlyoutItem::CommandParameter(const QVariant& v) { SetValue(CommandParameterProperty(), v); }
// Both have to agree: an enabled row whose command cannot run is painted disabled, skipped by the
// keys and ignores clicks.
bool MenuFlyoutItem::IsInteractive() const { return IsEnabled() && _command.CanExecute(); }

void MenuFlyoutItem::Icon(std::shared_ptr<IconElement> icon)
{
    SetIconChild(*this, _icon, std::move(icon), [this](const UIElementPtr& e) { AppendVisualChild(e); },
                 [this](const UIElementPtr& e) { RemoveVisualChild(e); });
    InvalidateMeasure();
}

void MenuFlyoutItem::OnDependencyPropertyChanged(const DependencyPropertyChangedEventArgs& args)
{
    MenuFlyoutItemBase::OnDependencyPropertyChanged(args);
    // Command and parameter are watched as a pair, so a change of either sets up the watch again.
    // The row is passed weakly, so the watch does not keep it alive.
    if (args.Property == CommandProperty() || args.Property == CommandParameterProperty())
        _command.Watch(Command(), CommandParameter(), weak_from_this());
}

void MenuFlyoutItem::PerformClick()
{
    // Checked here as well, because callers can come directly and not through a tap or a key.
    if (!IsInteractive())
        return;
    // Closing the menu makes its presenter let go of the rows; this reference keeps the row alive
    // for the steps that follow.
    auto self = SharedFromThis();
    // The menu closes first, so the focus is back and the layers are gone when handlers run, and a
    // handler may open another flyout. Menu() has to be asked before that, as closing detaches the
    // row.
    if (auto* menu = Menu())
        menu->CloseMenu();
    // Runs before the event and the command, so a toggle item already has its new IsChecked when
    // they look at it.
    OnClick();
    RoutedEventArgs args;
    args.OriginalSource(self);
    Click.Raise(InspectablePtr(self), args);
    _command.Execute();
}

Size MenuFlyoutItem::MeasureOverride(Size)
{
    if (_icon)
        _icon->Measure({16, 16});
    // Asks for 20 of trailing space while Render keeps only 12 free. The 8 to spare prevent
    // rounding from cutting the text: 90 of text with an icon column asks for 150 and gets 150 -
    // 40 - 12 = 98.
    return {RowWidth(Text(), _iconColumn, kTextInset + 8), kRowHeight};
}

Size MenuFlyoutItem::ArrangeOverride(Size finalSize)
{
    ArrangeIcon(_icon, finalSize);
    return finalSize;
}

void MenuFlyoutItem::Render(QPainter& painter)
{
    PaintRow(painter, *this, Text(), _iconColumn, IsInteractive(), kTextInset);
    if (_icon) {
        // The icon takes the row's text colour.
        const QColor c = RowTextColor(*this, IsInteractive());
        // Compared first, so that painting with an unchanged colour does not make and set a new
        // brush each time.
        if (look::ColorOr(_icon->Foreground(), QColor()) != c)
            _icon->Foreground(std::make_shared<media::SolidColorBrush>(ui::Color::FromQColor(c)));
    }
    // The mark shares the icon's column, x from 4 to 36, left of the text.
    RenderMark(painter, QRectF(kMenuPadding, 0, kIconColumn - kMenuPadding, ActualHeight()));
}

ToggleMenuFlyoutItem::ToggleMenuFlyoutItem() = default;

const DependencyProperty* ToggleMenuFlyoutItem::IsCheckedProperty()
{
    static const auto* p = look::Register("ToggleMenuFlyoutItem", "IsChecked", QMetaType::fromType<bool>(), false,
                               PropertyOptions::AffectsRender);
    return p;
}
bool ToggleMenuFlyoutItem::IsChecked() const { return GetValue(IsCheckedProperty()).toBool(); }
void ToggleMenuFlyoutItem::IsChecked(bool v) { SetValue(IsCheckedProperty(), v); }

void ToggleMenuFlyoutItem::OnClick() { IsChecked(!IsChecked()); }

void ToggleMenuFlyoutItem::RenderMark(QPainter& painter, const QRectF& column)
{
    // An icon takes the place of the check mark, so a checked row that has an icon draws no mark.
    if (!IsChecked() || Icon())
        return;
    const auto& colors = look::ThemeColors(*this);
    const QPointF c = column.center();
    QPainterPath mark;
    mark.moveTo(c.x() - 5, c.y());
    mark.lineTo(c.x() - 1.5, c.y() + 3.5);
    mark.lineTo(c.x() + 5.5, c.y() - 4);
    painter.setPen(QPen(IsInteractive() ? colors.Text : colors.Disabled, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(mark);
}

MenuFlyoutSeparator::MenuFlyoutSeparator() = default;

// Width 0 keeps a separator from influencing the width of the menu; it is stretched when arranged.
Size MenuFlyoutSeparator::MeasureOverride(Size) { return {0, 9}; }

void MenuFlyoutSeparator::Render(QPainter& painter)
{
    const auto& colors = look::ThemeColors(*this);
    painter.setPen(QPen(colors.ControlBorder, 1));
    // At height 9 this gives 4.5, the middle of a pixel row, so the 1-pixel line stays sharp.
    const double y = std::floor(ActualHeight() / 2) + 0.5;
    painter.drawLine(QPointF(kMenuPadding, y), QPointF(ActualWidth() - kMenuPadding, y));
}

MenuFlyoutSubItem::MenuFlyoutSubItem() = default;

const DependencyProperty* MenuFlyoutSubItem::TextProperty()
{
    static const auto* p = look::Register("MenuFlyoutSubItem", "Text", QMetaType::fromType<QString>(), QString(),
                               PropertyOptions::AffectsMeasure | PropertyOptions::AffectsRender);
    return p;
}
QString MenuFlyoutSubItem::Text() const { return GetValue(TextProperty()).toString(); }
void MenuFlyoutSubItem::Text(const QString& v) { SetValue(TextProperty(), v); }

void MenuFlyoutSubItem::Icon(std::shared_ptr<IconElement> icon)
{
    SetIconChild(*this, _icon, std::move(icon), [this](const UIElementPtr& e) { AppendVisualChild(e); },
                 [this](const UIElementPtr& e) { RemoveVisualChild(e); });
    InvalidateMeasure();
}

Size MenuFlyoutSubItem::MeasureOverride(Size)
{
    if (_icon)
        _icon->Measure({16, 16});
    // Measuring and painting reserve the same chevron column, so the text ends before the arrow.
    return {RowWidth(Text(), _iconColumn, kChevronColumn), kRowHeight};
}

Size MenuFlyoutSubItem::ArrangeOverride(Size finalSize)
{
    ArrangeIcon(_icon, finalSize);
    return finalSize;
}

void MenuFlyoutSubItem::Render(QPainter& painter)
{
    PaintRow(painter, *this, Text(), _iconColumn, IsInteractive(), kChevronColumn);
    const auto& colors = look::ThemeColors(*this);
    // The arrow is centred 2 left of the column's middle: in a row 200 wide, x = 200 - 14 - 2 =
    // 184.
    const double x = ActualWidth() - kChevronColumn / 2 - 2, y = ActualHeight() / 2;
    QPainterPath chevron;
    chevron.moveTo(x - 2, y - 4.5);
    chevron.lineTo(x + 2.5, y);
    chevron.lineTo(x - 2, y + 4.5);
    painter.setPen(QPen(IsInteractive() ? colors.Text : colors.Disabled, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(chevron);
}

void MenuFlyoutSubItem::Invoke()
{
    if (auto* menu = Menu()) {
        // The row finds its own position, as the menu works with indexes. If it is not found the
        // result equals the size, which OpenSubMenu rejects. A tap, Enter or Space opens the
        // sub-menu with its first usable row highlighted.
        const int index = int(std::find_if(menu->Items().begin(), menu->Items().end(),
                                           [this](const MenuFlyoutItemBasePtr& i) { return i.get() == this; }) -
                              menu->Items().begin());
        menu->OpenSubMenu(index, true);
    }
}

// ---- MenuFlyout ----

MenuFlyout::MenuFlyout() { Placement(FlyoutPlacementMode::Bottom); }
MenuFlyout::~MenuFlyout() = default;

void MenuFlyout::ShowAt(const FrameworkElementPtr& target, Point point) { ShowAtCore(target, point); }

std::shared_ptr<MenuFlyoutPresenter> MenuFlyout::MenuPresenter() const
{
    return std::dynamic_pointer_cast<MenuFlyoutPresenter>(Presenter());
}

std::shared_ptr<Control> MenuFlyout::CreatePresenter()
{
    // The presenter gets its own copy of the list, so changing the items while the menu is open
    // does not alter the rows shown. A null parent marks the top level.
    return std::make_shared<MenuFlyoutPresenter>(_items.ToVector(), this, nullptr);
}

void MenuFlyout::OnClosed(const std::shared_ptr<Control>& presenter)
{
    if (auto menu = std::dynamic_pointer_cast<MenuFlyoutPresenter>(presenter)) {
        // Deeper levels close first; then the rows are released so that they have no parent at the
        // next showing.
        menu->CloseSubMenu();
        menu->ReleaseItems();
    }
}

// ---- MenuFlyoutPresenter ----

MenuFlyoutPresenter::MenuFlyoutPresenter(std::vector<MenuFlyoutItemBasePtr> items, MenuFlyout* root,
                                         MenuFlyoutPresenter* parent)
    : _root(root), _parent(parent)
{
    IsTabStop(false);
    bool iconColumn = false;
    for (const auto& item : items) {
        // Decided for the whole menu before any row is added, so that all texts start at the same
        // x. A toggle item asks for the column even when unchecked, or the texts would move when
        // it is checked.
        if (auto* m = dynamic_cast<MenuFlyoutItem*>(item.get()))
            iconColumn = iconColumn || m->Icon() || dynamic_cast<ToggleMenuFlyoutItem*>(m);
        if (auto* s = dynamic_cast<MenuFlyoutSubItem*>(item.get()))
            iconColumn = iconColumn || s->Icon();
    }
    for (auto& item : items) {
        // Covers a row shown in another menu and also one listed twice here: the second time it
        // already has this presenter as its parent.
        if (item->VisualParent()) {
            qWarning("element tree: a menu item shown in another menu is left out");
            continue;
        }
        item->_iconColumn = iconColumn;
        // Rows are reused between showings, so a highlight is reset; the column flag is a plain
        // field, so the measure has to be invalidated by hand.
        item->SetValue(MenuFlyoutItemBase::IsHighlightedProperty(), false);
        item->InvalidateMeasure();
        AppendVisualChild(item);
        MenuFlyoutItemBase* raw = item.get();
        // The handler holds raw pointers to this presenter and the row, so it must be removed
        // before the presenter goes; ReleaseItems does that. A token is stored for each accepted
        // row, keeping both lists in step by index.
        _enterTokens.push_back(item->PointerEntered([this, raw](const InspectablePtr&, input::PointerRoutedEventArgs&) {
            OnItemEntered(raw);
        }));
        _items.push_back(std::move(item));
    }
}

MenuFlyoutPresenter::~MenuFlyoutPresenter()
{
    // The rows belong to the flyout and outlive this presenter, so its handlers, its timer and an
    // open sub-menu must be gone first.
    CancelHover();
    CloseSubMenu();
    ReleaseItems();
}

void MenuFlyoutPresenter::ReleaseItems()
{
    // Can run several times, on closing and again from the destructor; a second run finds empty
    // lists. A pending hover is dropped because its index would refer to rows that are no longer
    // here.
    CancelHover();
    // Handlers come off while the rows are still listed, each with the token at the same index.
    for (size_t i = 0; i < _items.size() && i < _enterTokens.size(); ++i)
        _items[i]->PointerEntered(_enterTokens[i]);
    _enterTokens.clear();
    for (auto& item : _items)
        item->SetValue(MenuFlyoutItemBase::IsHighlightedProperty(), false);
    ClearVisualChildren();
    _items.clear();
    _highlighted = -1;
}

Size MenuFlyoutPresenter::MeasureOverride(Size available)
{
    // At least 120 wide, otherwise as wide as the widest row. Three rows of 32 and a separator of
    // 9 give 8 + 96 + 9 = 113 in height. Both are limited to the available size.
    double width = 120, height = 2 * kMenuPadding;
    for (const auto& item : _items) {
        item->Measure({available.Width, Infinity});
        width = std::max(width, item->DesiredSize().Width);
        height += item->DesiredSize().Height;
    }
    return {std::min(width, available.Width), std::min(height, available.Height)};
}

Size MenuFlyoutPresenter::ArrangeOverride(Size finalSize)
{
    double y = kMenuPadding;
    for (const auto& item : _items) {
        // Has to follow the same order and padding as measuring; rows beyond a limited height are
        // still arranged, below the menu's edge.
        const double h = item->DesiredSize().Height;
        item->Arrange({0, y, finalSize.Width, h});
        y += h;
    }
    return finalSize;
}

void MenuFlyoutPresenter::Render(QPainter& painter) { PaintSurface(painter, *this, ActualWidth(), ActualHeight()); }

void MenuFlyoutPresenter::Highlight(int index)
{
    // An index outside the list means no highlight, so callers can pass -1 to clear it.
    if (index < -1 || index >= int(_items.size()))
        index = -1;
    if (index == _highlighted)
        return;
    if (_highlighted >= 0)
        _items[size_t(_highlighted)]->SetValue(MenuFlyoutItemBase::IsHighlightedProperty(), false);
    _highlighted = index;
    if (index >= 0)
        _items[size_t(index)]->SetValue(MenuFlyoutItemBase::IsHighlightedProperty(), true);
    // An open sub-menu belongs to one row. Moving the highlight to another row, or clearing it,
    // closes that sub-menu; its own row keeps it open.
    if (_subPresenter && index != _subIndex)
        CloseSubMenu();
}

void MenuFlyoutPresenter::Step(int direction, int from)
{
    const int n = int(_items.size());
    // Starts next to `from` and wraps around, trying `from` itself last. If no row can be used the
    // highlight stays, and an empty menu skips the loop and its division by zero.
    for (int k = 1; k <= n; ++k) {
        // The second + n corrects a negative remainder: with 4 rows, going up from 0 gives -1 and
        // then 3. Starting from -1 downwards tries row 0 first, and from 4 upwards tries row 3.
        const int i = ((from + direction * k) % n + n) % n;
        if (_items[size_t(i)]->IsInteractive()) {
            Highlight(i);
            return;
        }
    }
}

void MenuFlyoutPresenter::OnItemEntered(MenuFlyoutItemBase* item)
{
    const auto it = std::find_if(_items.begin(), _items.end(), [item](const MenuFlyoutItemBasePtr& i) { return i.get() == item; });
    // Separators or disabled rows that are not interactive leave highlight, sub-menu and pending
    // hover as they are.
    if (it == _items.end() || !item->IsInteractive())
        return;
    const int index = int(it - _items.begin());
    // The pointer reached this menu: a parent's pending change would close it.
    for (MenuFlyoutPresenter* p = _parent; p; p = p->_parent)
        p->CancelHover();
    CancelHover();
    // Back on the row that owns the open sub-menu: it stays open, and the change that was pending
    // for another row has just been cancelled.
    if (_subPresenter && index == _subIndex) {
        Highlight(index);
        return;
    }
    // Without an open sub-menu the row lights up at once; what opens or closes waits.
    if (!_subPresenter)
        Highlight(index);
    if (!_subPresenter && !dynamic_cast<MenuFlyoutSubItem*>(item))
        return;
    // The delay lets the pointer cross other rows on its way into an open sub-menu. If it arrives
    // in time, the sub-menu's own OnItemEntered cancels this timer through the parent chain. The
    // weak pointer covers a menu that is destroyed while the timer waits.
    std::weak_ptr<DependencyObject> weak = weak_from_this();
    _hoverTimer = CurrentUiClock()->Schedule(kSubMenuHoverDelay, [weak, index] {
        if (auto self = std::static_pointer_cast<MenuFlyoutPresenter>(weak.lock())) {
            // Zero means no timer. It is reset before the work, so that CancelHover does not try
            // to cancel one that has already fired.
            self->_hoverTimer = 0;
            Guarded("a menu's hover", [&] { self->HoverRow(index); });
        }
    });
}

void MenuFlyoutPresenter::HoverRow(int index)
{
    if (index < 0 || index >= int(_items.size()))
        return;
    // Highlighting first closes the sub-menu of another row; after that this row may open its own,
    // without a highlighted row in it, as the pointer is in use.
    Highlight(index);
    if (dynamic_cast<MenuFlyoutSubItem*>(_items[size_t(index)].get()))
        OpenSubMenu(index, false);
}

void MenuFlyoutPresenter::CancelHover()
{
    if (_hoverTimer)
        CurrentUiClock()->Cancel(_hoverTimer);
    _hoverTimer = 0;
}

void MenuFlyoutPresenter::OpenSubMenu(int index, bool highlightFirst)
{
    if (index < 0 || index >= int(_items.size()))
        return;
    auto sub = std::dynamic_pointer_cast<MenuFlyoutSubItem>(_items[size_t(index)]);
    if (!sub || !sub->IsInteractive())
        return;
    // Already open, perhaps by hovering: the keyboard then only needs a highlighted row, and one
    // that is already there is kept.
    if (_subPresenter && _subIndex == index) {
        if (highlightFirst && _subPresenter->HighlightedIndex() < 0)
            _subPresenter->Step(+1, -1);
        return;
    }
    // The previous sub-menu goes before the highlight moves, so at most one is open per level.
    CloseSubMenu();
    Highlight(index);
    auto window = Window::Current();
    _window = window;
    // The row and menu bounds read below must be current.
    UpdateLayout();
    // The sub-menu shares the root flyout, so a click at any depth can close everything, and it
    // keeps this presenter as its parent.
    auto presenter = std::make_shared<MenuFlyoutPresenter>(sub->Items().ToVector(), _root, this);
    presenter->RequestedTheme(RequestedThemeOf(this));
    const Rect area = WindowArea(window);
    const Size desired = MeasureForWindow(presenter, area);
    const Rect row = sub->BoundsInWindow();
    const Rect menu = UIElement::BoundsInWindow();
    // Beside the row, its first row level with the sub-item; on the left of the menu where the
    // right side has no room.
    Rect place = primitives::FlyoutBase::PlaceAtPoint(desired, {menu.X + menu.Width - 2, row.Y - kMenuPadding}, area, kMargin);
    // PlaceAtPoint alone would flip the sub-menu over its parent. Example in a window 800 wide: a
    // menu at x 600, 150 wide, with a sub-menu 180 wide would reach 928, beyond 796. X becomes 600
    // - 180 + 2 = 422, so the sub-menu ends 2 inside the menu's left edge.
    if (menu.X + menu.Width - 2 + desired.Width > area.Width - kMargin)
        place.X = std::max(kMargin, menu.X - desired.Width + 2);
    _subIndex = index;
    _subPresenter = presenter;
    // Without light dismiss, as the parent decides when this level closes. The new modal layer
    // makes the keys go to the sub-menu from here on.
    _subPopup = ShowPresenter(presenter, place, false);
    window->PushModalLayer(presenter);
    window->ScheduleLayout();
    if (highlightFirst)
        presenter->Step(+1, -1);
}

void MenuFlyoutPresenter::CloseSubMenu()
{
    if (!_subPresenter)
        return;
    // The members are cleared before anything else is called, so a call that comes back here finds
    // no sub-menu and returns.
    auto presenter = std::move(_subPresenter);
    auto popup = std::move(_subPopup);
    _subPresenter = nullptr;
    _subPopup = nullptr;
    _subIndex = -1;
    // Works from the deepest level outwards, so that the modal layers are popped in the reverse
    // order of their pushing.
    presenter->CloseSubMenu();
    if (auto window = _window.lock())
        window->PopModalLayer(presenter);
    popup->IsOpen(false);
    popup->Child(nullptr);
    // Detaches the rows so that the same sub-item can show them in a new presenter the next time.
    presenter->ReleaseItems();
}

void MenuFlyoutPresenter::CloseMenu()
{
    if (_root)
        _root->Hide();
}

void MenuFlyoutPresenter::OnKeyDown(input::KeyRoutedEventArgs& e)
{
    using system::VirtualKey;
    switch (e.Key()) {
    case VirtualKey::Down: Step(+1, _highlighted); break;
    // With nothing highlighted, Up starts just behind the last row and so reaches the last usable
    // one; Down starts from -1 and reaches the first.
    case VirtualKey::Up: Step(-1, _highlighted < 0 ? int(_items.size()) : _highlighted); break;
    case VirtualKey::Home: Step(+1, -1); break;
    case VirtualKey::End: Step(-1, int(_items.size())); break;
    case VirtualKey::Enter:
    case VirtualKey::Space:
        if (_highlighted >= 0 && _items[size_t(_highlighted)]->IsInteractive()) {
            // A copy of the pointer, because invoking a row can close the menu and empty the list
            // while the call is still running.
            auto item = _items[size_t(_highlighted)];
            Guarded("Click", [&] { item->Invoke(); });
        }
        break;
    case VirtualKey::Right:
        // On an ordinary row Right does nothing, but the key still counts as handled.
        if (_highlighted >= 0 && dynamic_cast<MenuFlyoutSubItem*>(_items[size_t(_highlighted)].get()))
            OpenSubMenu(_highlighted, true);
        break;
    case VirtualKey::Left:
        if (_parent)
            _parent->CloseSubMenu();
        break;
    case VirtualKey::Escape:
        // Escape goes back one level in a sub-menu and closes the flyout at the top level.
        if (_parent)
            _parent->CloseSubMenu();
        else
            CloseMenu();
        break;
    // Swallowed, so that Tab does not move the focus away behind the open menu.
    case VirtualKey::Tab: break;
    default: return;
    }
    e.Handled(true);
}

} // namespace platform::xaml::controls
