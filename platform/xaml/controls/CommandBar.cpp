/*
 * Lays out and paints a command bar: optional content at the left, a row of icon commands at the
 * right, and a more button whose menu takes what the row cannot hold. Measuring decides the split:
 * it sorts the primary commands into _row and _overflowed, and arranging and the menu then read
 * these lists. A change of IsOpen drives the rest, in the order opening event, labels and menu,
 * opened event. Opening forces a layout before it builds the menu, because shown labels make the
 * commands wider. The functions in detail serve both the plain and the toggle command.
 */
#include "platform/xaml/controls/CommandBar.h"

#include "platform/xaml/controls/Button.h"
#include "platform/xaml/Guarded.h"
#include "platform/xaml/Look.h"
#include "platform/xaml/controls/Look.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>

namespace platform::xaml::controls {

namespace {

constexpr unsigned kLayout = PropertyOptions::AffectsMeasure | PropertyOptions::AffectsRender;
constexpr double kCompactHeight = 48;
constexpr double kMinimalHeight = 24;
constexpr double kLabeledHeight = 64;
constexpr double kCommandWidth = 48;
constexpr double kLabeledWidth = 68;
constexpr double kIconEdge = 20;
constexpr double kLabelFont = 12;

} // namespace

namespace detail {

// ---- the look of a command: icon over an optional label ----

const DependencyProperty* AppBarLabelProperty()
{
    static const auto* p = look::Register("AppBarButton", "Label", QMetaType::fromType<QString>(), QString(), kLayout);
    return p;
}
const DependencyProperty* AppBarIsCompactProperty()
{
    static const auto* p = look::Register("AppBarButton", "IsCompact", QMetaType::fromType<bool>(), false, kLayout);
    return p;
}

// Gives an unlabelled command a fixed 48 by 48. A shown label raises the height to 64 and may
// widen it: text 70.3 wide is rounded up to 71, plus 12 makes 83, while text 40 wide gives 52 and
// so stays at the minimum of 68.
Size MeasureAppBarCommand(const std::shared_ptr<IconElement>& icon, const QString& label, bool labelShown)
{
    if (icon)
        icon->Measure({kIconEdge, kIconEdge});
    if (!labelShown || label.isEmpty())
        return {kCommandWidth, kCompactHeight};
    const double text = QFontMetricsF(Look::Font(kLabelFont, FontWeight::Normal)).horizontalAdvance(label);
    return {std::max(kLabeledWidth, std::ceil(text) + 12), kLabeledHeight};
}

// Centres the icon across the width, at x 24 in a command 68 wide. The fixed top of 14 leaves 14
// below the icon in a 48 high command, and keeps the icon at the same height when a label appears
// under it.
void ArrangeAppBarIcon(const std::shared_ptr<IconElement>& icon, Size size)
{
    if (icon)
        icon->Arrange({(size.Width - kIconEdge) / 2, 14, kIconEdge, kIconEdge});
}

void RenderAppBarCommand(QPainter& painter, const FrameworkElement& element, const std::shared_ptr<IconElement>& icon,
                         const QString& label, bool labelShown, AppBarCommandState state)
{
    const Look look(element);
    const auto& c = look.Palette();
    const QRectF r(0, 0, element.ActualWidth(), element.ActualHeight());
    // A plain command shows a fill only under the pointer or a press; a checked one always.
    const QString base = state.checked ? QStringLiteral("AppBarToggleButtonBackgroundChecked") : QStringLiteral("AppBarButtonBackground");
    QColor fill = state.checked ? look.Color(base, state.enabled ? c.Accent : c.Disabled) : QColor(Qt::transparent);
    if (state.enabled && state.pressed)
        fill = look.Color(base + QStringLiteral("Pressed"), state.checked ? c.Accent.darker(115) : c.ControlFillPressed);
    else if (state.enabled && state.hover)
        fill = look.Color(base + QStringLiteral("PointerOver"), state.checked ? c.Accent.lighter(110) : c.ControlFillHover);
    if (fill.alpha() > 0) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(r.adjusted(2, 2, -2, -2), 4, 4);
    }
    const QColor text = !state.enabled ? look.Color(QStringLiteral("AppBarButtonForegroundDisabled"), c.Disabled)
                        : state.checked ? look.Color(QStringLiteral("AppBarToggleButtonForegroundChecked"),
                                                     look.Color(QStringLiteral("AccentButtonForeground"), c.AccentText))
                                        : look.Color(QStringLiteral("AppBarButtonForeground"), c.Text);
    const QColor iconColor = icon && icon->Foreground() ? icon->Foreground()->ToQBrush().color() : QColor();
    // Writes the foreground only when the colour differs, so repeated paints in one state leave
    // the property alone. An icon without a foreground yields an invalid QColor, which compares
    // unequal to the text colour, and so gets a brush.
    if (icon && iconColor != text)
        icon->Foreground(std::make_shared<media::SolidColorBrush>(ui::Color::FromQColor(text)));
    if (labelShown && !label.isEmpty()) {
        painter.setFont(Look::Font(kLabelFont, FontWeight::Normal));
        painter.setPen(text);
        // In a 64 high command the label area starts at 38 and is 24 high, ending 2 above the
        // bottom edge. The 8 taken off the width is less than the 12 added when measuring, so a
        // label given its measured width is not cut; in a narrower command it is elided.
        const QRectF area(4, 14 + kIconEdge + 4, r.width() - 8, r.height() - 14 - kIconEdge - 6);
        const QString shown = QFontMetricsF(painter.font()).elidedText(label, Qt::ElideRight, area.width());
        painter.drawText(area, Qt::AlignHCenter | Qt::AlignTop, shown);
    }
}

} // namespace detail

namespace {

// A copy of an icon for a row of the overflow menu (an element shows in one place only).
std::shared_ptr<IconElement> CloneIcon(const std::shared_ptr<IconElement>& icon)
{
    if (auto s = std::dynamic_pointer_cast<SymbolIcon>(icon))
        return std::make_shared<SymbolIcon>(s->Symbol());
    if (auto f = std::dynamic_pointer_cast<FontIcon>(icon)) {
        auto copy = std::make_shared<FontIcon>();
        copy->Glyph(f->Glyph());
        copy->FontFamily(f->FontFamily());
        return copy;
    }
    if (auto b = std::dynamic_pointer_cast<BitmapIcon>(icon)) {
        auto copy = std::make_shared<BitmapIcon>();
        copy->UriSource(b->UriSource());
        copy->ShowAsMonochrome(b->ShowAsMonochrome());
        return copy;
    }
    return nullptr;
}

} // namespace

// ---- AppBarToggleButton ----

void AppBarToggleButton::Render(QPainter& painter)
{
    // IsChecked can hold no value at all; that third state is painted like unchecked.
    const QVariant checked = IsChecked();
    RenderCommand(painter, checked.isValid() && checked.toBool());
}

// ---- AppBarSeparator ----

AppBarSeparator::AppBarSeparator()
{
    IsTabStop(false);
    VerticalAlignment(xaml::VerticalAlignment::Top);
}

const DependencyProperty* AppBarSeparator::IsCompactProperty()
{
    static const auto* p = look::Register("AppBarSeparator", "IsCompact", QMetaType::fromType<bool>(), false, kLayout);
    return p;
}
bool AppBarSeparator::IsCompact() const { return GetValue(IsCompactProperty()).toBool(); }
void AppBarSeparator::IsCompact(bool v) { SetValue(IsCompactProperty(), v); }

Size AppBarSeparator::MeasureOverride(Size) { return {17, kCompactHeight}; }

void AppBarSeparator::Render(QPainter& painter)
{
    painter.setPen(QPen(look::ThemeColors(*this).ControlBorder, 1));
    // Half of the width of 17 is 8.5, floored to 8 and moved to 8.5 again: a pen 1 wide centred
    // there covers the pixel column from 8 to 9 instead of straddling two.
    const double x = std::floor(ActualWidth() / 2) + 0.5;
    painter.drawLine(QPointF(x, 12), QPointF(x, std::min(ActualHeight(), kCompactHeight) - 12));
}

// ---- AppBar ----

AppBar::AppBar()
{
    IsTabStop(false);
    HorizontalContentAlignment(xaml::HorizontalAlignment::Left);
    VerticalContentAlignment(xaml::VerticalAlignment::Top);
}

const DependencyProperty* AppBar::IsOpenProperty()
{
    static const auto* p = look::Register("AppBar", "IsOpen", QMetaType::fromType<bool>(), false, kLayout);
    return p;
}
const DependencyProperty* AppBar::IsStickyProperty()
{
    static const auto* p = look::Register("AppBar", "IsSticky", QMetaType::fromType<bool>(), false);
    return p;
}
const DependencyProperty* AppBar::ClosedDisplayModeProperty()
{
    static const auto* p = look::Register("AppBar", "ClosedDisplayMode", QMetaType::fromType<AppBarClosedDisplayMode>(),
                               QVariant::fromValue(AppBarClosedDisplayMode::Compact), kLayout);
    return p;
}
bool AppBar::IsOpen() const { return GetValue(IsOpenProperty()).toBool(); }
void AppBar::IsOpen(bool v) { SetValue(IsOpenProperty(), v); }
bool AppBar::IsSticky() const { return GetValue(IsStickyProperty()).toBool(); }
void AppBar::IsSticky(bool v) { SetValue(IsStickyProperty(), v); }
AppBarClosedDisplayMode AppBar::ClosedDisplayMode() const
{
    return GetValueAs<AppBarClosedDisplayMode>(ClosedDisplayModeProperty());
}
void AppBar::ClosedDisplayMode(AppBarClosedDisplayMode v) { SetValue(ClosedDisplayModeProperty(), QVariant::fromValue(v)); }

// Turns a change of IsOpen into the events and the work between them. The property already has its
// new value when Opening or Closing is raised, so handlers that read it see the state to come.
void AppBar::OnDependencyPropertyChanged(const DependencyPropertyChangedEventArgs& args)
{
    ContentControl::OnDependencyPropertyChanged(args);
    if (args.Property != IsOpenProperty())
        return;
    // Keeps the bar alive while handlers run, since one of them may drop the last other reference
    // to it.
    auto self = SharedFromThis();
    const bool open = IsOpen();
    Guarded(open ? "Opening" : "Closing",
            [&] { (open ? Opening : Closing).Raise(InspectablePtr(self), InspectablePtr()); });
    OnOpenedChanged(open);
    Guarded(open ? "Opened" : "Closed", [&] { (open ? Opened : Closed).Raise(InspectablePtr(self), InspectablePtr()); });
}

// ---- CommandBar ----

CommandBar::CommandBar()
{
    HorizontalAlignment(xaml::HorizontalAlignment::Stretch);
    VerticalAlignment(xaml::VerticalAlignment::Top);
    _more = std::make_shared<Button>();
    _more->Name(QStringLiteral("MoreButton"));
    _more->Content(Box(std::static_pointer_cast<UIElement>(std::make_shared<SymbolIcon>(Symbol::More))));
    _more->Width(kCommandWidth);
    _more->Height(kCompactHeight);
    _more->VerticalAlignment(xaml::VerticalAlignment::Top);
    // Flat, like the commands beside it.
    _more->Background(std::make_shared<media::SolidColorBrush>(ui::Colors::Transparent()));
    _more->BorderBrush(std::make_shared<media::SolidColorBrush>(ui::Colors::Transparent()));
    _more->Click([this](const InspectablePtr&, const RoutedEventArgs&) { IsOpen(!IsOpen()); });
    _primary.OnChanged([this] { RebuildChildren(); });
    _secondary.OnChanged([this] { RebuildChildren(); });
    RebuildChildren();
}

CommandBar::~CommandBar()
{
    // Hiding the menu raises its Closed handler, which would set IsOpen on a bar that is being
    // destroyed; the flag makes that handler return early.
    if (_menu && _menu->IsOpen()) {
        _closingMenu = true;
        _menu->Hide();
    }
}

const DependencyProperty* CommandBar::IsDynamicOverflowEnabledProperty()
{
    static const auto* p = look::Register("CommandBar", "IsDynamicOverflowEnabled", QMetaType::fromType<bool>(), true, kLayout);
    return p;
}
bool CommandBar::IsDynamicOverflowEnabled() const { return GetValue(IsDynamicOverflowEnabledProperty()).toBool(); }
void CommandBar::IsDynamicOverflowEnabled(bool v) { SetValue(IsDynamicOverflowEnabledProperty(), v); }

// Holds the primary commands that are not in the row; it is never shown.
class CommandBar::Parking : public FrameworkElement {
public:
    // Parked commands keep a visual parent, and this is how MeasureOverride tells them from
    // commands that stand in some other element.
    Parking() { Visibility(xaml::Visibility::Collapsed); }
    void Add(const UIElementPtr& e) { AppendVisualChild(e); }
    void Take(const UIElementPtr& e) { RemoveVisualChild(e); }
    void Clear() { ClearVisualChildren(); }
};

void CommandBar::RebuildChildren()
{
    // The content (ContentControl's child) stays first; then the primary commands, the more
    // button and the parking holder. Secondary commands are shown by the overflow menu only.
    if (!_parking)
        _parking = std::make_shared<Parking>();
    // Emptying the holder first leaves the parked commands without a parent, which the loop over
    // _primary below needs in order to take them up again.
    _parking->Clear();
    const std::vector<UIElementPtr> children = VisualChildren();
    for (const auto& child : children)
        if (child != _contentElement)
            RemoveVisualChild(child);
    // A command that already has a parent is passed over: one that stands in another element, or
    // the second entry of a command listed twice.
    for (const auto& command : _primary)
        if (!command->VisualParent())
            AppendVisualChild(command);
    AppendVisualChild(_more);
    AppendVisualChild(_parking);
    _row.clear();
    _overflowed.clear();
    UpdateLabels();
    InvalidateMeasure();
}

// Moves a command only if it is on the other side, so calling this on each measure changes nothing
// when the split is the same; a command with a different parent is left alone.
void CommandBar::Park(const UIElementPtr& command, bool parked)
{
    if (parked && command->VisualParent() == this) {
        RemoveVisualChild(command);
        _parking->Add(command);
    } else if (!parked && command->VisualParent() == _parking.get()) {
        _parking->Take(command);
        // The last two children are the more button and the holder, so this index is just in front
        // of them. With content, three commands, the button and the holder there are 6 children
        // and the command goes in at 4. As the row is a leading run of the commands and
        // MeasureOverride calls in bar order, the child order stays the bar order.
        InsertVisualChild(VisualChildrenCount() - 2, command);
    }
}

void CommandBar::UpdateLabels()
{
    const std::optional<bool> shown = IsOpen();
    for (const auto& command : _primary)
        if (auto* element = dynamic_cast<ICommandBarElement*>(command.get()))
            element->SetLabelShownByBar(shown);
}

double CommandBar::BarHeight() const
{
    if (IsOpen())
        return kCompactHeight;
    switch (ClosedDisplayMode()) {
    case AppBarClosedDisplayMode::Compact: return kCompactHeight;
    case AppBarClosedDisplayMode::Minimal: return kMinimalHeight;
    case AppBarClosedDisplayMode::Hidden: return 0;
    }
    return kCompactHeight;
}

Size CommandBar::MeasureOverride(Size available)
{
    ApplyTemplate();
    const bool showCommands = IsOpen() || ClosedDisplayMode() == AppBarClosedDisplayMode::Compact;
    const double barHeight = BarHeight();
    double height = barHeight;
    double content = 0;
    if (_contentElement) {
        _contentElement->Measure({available.Width, std::max(barHeight, kCompactHeight)});
        content = _contentElement->DesiredSize().Width;
        if (showCommands)
            height = std::max(height, _contentElement->DesiredSize().Height);
    }
    const xaml::Visibility moreVisibility = barHeight > 0 ? xaml::Visibility::Visible : xaml::Visibility::Collapsed;
    if (_more->Visibility() != moreVisibility)
        _more->Visibility(moreVisibility);
    _more->Measure({Infinity, Infinity});
    const double more = _more->DesiredSize().Width;

    // Every primary command at its own size, also those not in the row now.
    std::vector<UIElementPtr> commands;
    double total = content + more;
    for (const auto& command : _primary) {
        if (command->VisualParent() != this && command->VisualParent() != _parking.get())
            continue;
        // Measured without a limit, parked ones included, so that a command can return to the row
        // once the bar gets wider.
        command->Measure({Infinity, Infinity});
        commands.push_back(command);
        total += command->DesiredSize().Width;
    }

    // The longest run of commands from the first that fits; the rest go to the overflow menu.
    _row.clear();
    _overflowed.clear();
    if (showCommands) {
        // With 200 available, no content and a more button of 48, room is 152: three commands of
        // 48 leave 8 and a fourth goes to the menu. With labels, at 68 each, two fit. An unbounded
        // width lets them all in.
        double room = std::isfinite(available.Width) ? std::max(0.0, available.Width - more - content) : Infinity;
        for (const auto& command : commands) {
            const double w = command->DesiredSize().Width;
            // The check on _overflowed sends all commands after the first misfit to the menu, even
            // a narrow one that would still fit, so the bar order is kept across row and menu.
            if (_overflowed.empty() && (w <= room || !IsDynamicOverflowEnabled())) {
                _row.push_back(command);
                room -= w;
            } else {
                _overflowed.push_back(command);
            }
        }
        // A separator is not left at the end of the row, nor at the start of the moved commands.
        while (!_overflowed.empty() && !_row.empty() && dynamic_cast<AppBarSeparator*>(_row.back().get())) {
            // Runs only when something overflowed, so a separator ending a complete row stays. Row
            // A, separator and overflow B become row A and overflow B; the separator is then in
            // neither list and gets parked.
            _overflowed.insert(_overflowed.begin(), _row.back());
            _row.pop_back();
        }
        while (!_overflowed.empty() && dynamic_cast<AppBarSeparator*>(_overflowed.front().get()))
            _overflowed.erase(_overflowed.begin());
    }
    // Walks the commands and not the two lists, since dropped separators, and all commands of a
    // closed minimal or hidden bar, stand in neither and must be parked too.
    for (const auto& command : commands) {
        const bool inRow = std::find(_row.begin(), _row.end(), command) != _row.end();
        Park(command, !inRow);
        if (inRow)
            height = std::max(height, command->DesiredSize().Height);
    }
    if (barHeight == 0 && !IsOpen())
        height = 0;
    return {std::isfinite(available.Width) ? available.Width : total, height};
}

Size CommandBar::ArrangeOverride(Size finalSize)
{
    const double more = _more->Visibility() == xaml::Visibility::Visible ? _more->DesiredSize().Width : 0;
    const double contentWidth = _contentElement ? _contentElement->DesiredSize().Width : 0;
    if (_contentElement) {
        // The content stands in the compact band, centred across it (a title, a search box).
        const double band = std::min(finalSize.Height, kCompactHeight);
        // An open bar 64 high with content 32 high gives a band of 48 and puts the content at 8,
        // where it also stands in a closed bar of 48; taller content is held to the band.
        const double h = std::min(_contentElement->DesiredSize().Height, band);
        _contentElement->Arrange({0, (band - h) / 2, contentWidth, h});
    }
    double rowWidth = 0;
    for (const auto& command : _row)
        rowWidth += command->DesiredSize().Width;
    // Pushes the row against the more button without running into the content: width 500, button
    // 48, row 144 and content 100 start the row at 308. With overflow off, a row that is too wide
    // starts at the content's edge and goes past the room left for it.
    double x = std::max(contentWidth, finalSize.Width - more - rowWidth);
    for (const auto& command : _row) {
        const Size d = command->DesiredSize();
        command->Arrange({x, 0, d.Width, d.Height});
        x += d.Width;
    }
    _more->Arrange({finalSize.Width - more, 0, more, std::min(finalSize.Height, kCompactHeight)});
    _parking->Arrange({0, 0, 0, 0});
    return finalSize;
}

void CommandBar::Render(QPainter& painter)
{
    const auto& colors = look::ThemeColors(*this);
    QColor fill = look::Resource(*this, QStringLiteral("SystemControlBackgroundChromeMediumBrush"), colors.Surface);
    fill = look::ColorOr(Background(), fill);
    painter.fillRect(QRectF(0, 0, ActualWidth(), ActualHeight()), fill);
}

// Called between the Opening and Opened events, or Closing and Closed. Labels and measure come
// before the menu because OpenMenu runs a layout and reads the split that results.
void CommandBar::OnOpenedChanged(bool open)
{
    UpdateLabels();
    InvalidateMeasure();
    if (open)
        OpenMenu();
    else
        CloseMenu();
}

void CommandBar::OnKeyDown(input::KeyRoutedEventArgs& e)
{
    if (e.Key() == system::VirtualKey::Escape && IsOpen()) {
        e.Handled(true);
        IsOpen(false);
    }
}

// Builds a new menu at each opening, so text, enabled and checked state of the rows are those of
// this moment and do not follow later changes of the commands.
void CommandBar::OpenMenu()
{
    // Lay the open bar out first: with the labels shown, fewer commands fit in the row.
    UpdateLayout();
    // The rows of the menu stand for the commands: picking one clicks the command itself.
    auto menu = std::make_shared<MenuFlyout>();
    const auto addRow = [&](const UIElementPtr& command) {
        if (auto toggle = std::dynamic_pointer_cast<AppBarToggleButton>(command)) {
            auto row = std::make_shared<ToggleMenuFlyoutItem>();
            row->Text(toggle->Label());
            const QVariant checked = toggle->IsChecked();
            row->IsChecked(checked.isValid() && checked.toBool());
            row->IsEnabled(toggle->IsEffectivelyEnabled());
            std::weak_ptr<AppBarToggleButton> weak = toggle;
            row->Click([weak](const InspectablePtr&, const RoutedEventArgs&) {
                if (auto t = weak.lock())
                    t->PerformClick();
            });
            menu->Items().Append(row);
        } else if (auto button = std::dynamic_pointer_cast<AppBarButton>(command)) {
            auto row = std::make_shared<MenuFlyoutItem>();
            row->Text(button->Label());
            row->Icon(CloneIcon(button->Icon()));
            row->IsEnabled(button->IsEffectivelyEnabled());
            std::weak_ptr<AppBarButton> weak = button;
            row->Click([this, weak](const InspectablePtr&, const RoutedEventArgs&) {
                auto b = weak.lock();
                if (!b)
                    return;
                // A command off the row shows its flyout at the more button, where it was picked.
                auto flyout = b->Flyout();
                if (!flyout || b->VisualParent() == this) {
                    b->PerformClick();
                    return;
                }
                b->Flyout(nullptr);
                b->PerformClick();
                b->Flyout(flyout);
                flyout->ShowAt(_more);
            });
            menu->Items().Append(row);
        } else if (std::dynamic_pointer_cast<AppBarSeparator>(command)) {
            if (!menu->Items().Empty())
                menu->Items().Append(std::make_shared<MenuFlyoutSeparator>());
        }
    };
    for (const auto& command : _overflowed)
        addRow(command);
    if (!_overflowed.empty() && !_secondary.Empty())
        menu->Items().Append(std::make_shared<MenuFlyoutSeparator>());
    for (const auto& command : _secondary)
        addRow(command);
    while (!menu->Items().Empty() && dynamic_cast<MenuFlyoutSeparator*>(menu->Items().GetAt(menu->Items().Size() - 1).get()))
        menu->Items().RemoveAt(menu->Items().Size() - 1);
    // With no rows the bar still opens and shows its labels; _menu stays null, which CloseMenu
    // allows for.
    if (menu->Items().Empty())
        return;
    _menu = menu;
    menu->Placement(FlyoutPlacementMode::Bottom);
    std::weak_ptr<DependencyObject> weak = weak_from_this();
    menu->Closed([this, weak](const InspectablePtr&, const InspectablePtr&) {
        // The menu may outlive the bar, hence the weak check before the bar is used. _closingMenu
        // marks a close that the bar itself started, where IsOpen needs no further change.
        if (!weak.lock() || _closingMenu)
            return;
        // A click outside the menu or a picked row closes the bar too.
        IsOpen(false);
    });
    menu->ShowAt(_more);
}

void CommandBar::CloseMenu()
{
    if (!_menu)
        return;
    // Taking the menu out of the member first means a nested call finds null and returns. The flag
    // covers only the time of Hide, so a later menu closed by the user still closes the bar.
    auto menu = std::move(_menu);
    _menu = nullptr;
    _closingMenu = true;
    menu->Hide();
    _closingMenu = false;
}

} // namespace platform::xaml::controls
