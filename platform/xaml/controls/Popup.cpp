/*
 * Shows a child element by placing it in the window's popup root. Setting IsOpen leads through
 * OnDependencyPropertyChanged to Open or Close, which attach or detach the child, switch the
 * light-dismiss layer, ask for layout and raise Opened or Closed. The _shown flag guards both
 * against running twice in a row. Place turns the popup's window position and offsets into Canvas
 * coordinates on the child.
 */
#include "platform/xaml/controls/Popup.h"

#include "platform/xaml/controls/Panel.h"

#include <QDebug>

namespace platform::xaml::controls::primitives {

namespace {
const DependencyProperty* Reg(const char* name, QMetaType type, QVariant def)
{
    return DependencyProperty::Register(QString::fromLatin1(name), type, QStringLiteral("Popup"),
                                        PropertyMetadata(std::move(def)));
}
} // namespace

Popup::Popup() = default;

Popup::~Popup()
{
    if (_shown) {
        if (auto window = _window.lock()) {
            if (_child && _child->VisualParent() == window->PopupRoot().get())
                window->PopupRoot()->Children().Remove(_child);
            // No shared pointer to the popup can be made during destruction, so nullptr goes where
            // Close passes the popup itself.
            window->SetLightDismissLayer(nullptr, false);
        }
        if (_child)
            _child->LogicalParentOverride(nullptr);
    }
}

const DependencyProperty* Popup::IsOpenProperty()
{
    // Registered once, on the first call. Later calls return the same pointer, which the
    // comparisons in OnDependencyPropertyChanged rely on.
    static const auto* p = Reg("IsOpen", QMetaType::fromType<bool>(), false);
    return p;
}
const DependencyProperty* Popup::IsLightDismissEnabledProperty()
{
    static const auto* p = Reg("IsLightDismissEnabled", QMetaType::fromType<bool>(), false);
    return p;
}
const DependencyProperty* Popup::HorizontalOffsetProperty()
{
    static const auto* p = Reg("HorizontalOffset", QMetaType::fromType<double>(), 0.0);
    return p;
}
const DependencyProperty* Popup::VerticalOffsetProperty()
{
    static const auto* p = Reg("VerticalOffset", QMetaType::fromType<double>(), 0.0);
    return p;
}

bool Popup::IsOpen() const { return GetValue(IsOpenProperty()).toBool(); }
void Popup::IsOpen(bool v) { SetValue(IsOpenProperty(), v); }
bool Popup::IsLightDismissEnabled() const { return GetValue(IsLightDismissEnabledProperty()).toBool(); }
void Popup::IsLightDismissEnabled(bool v) { SetValue(IsLightDismissEnabledProperty(), v); }
double Popup::HorizontalOffset() const { return GetValue(HorizontalOffsetProperty()).toDouble(); }
void Popup::HorizontalOffset(double v) { SetValue(HorizontalOffsetProperty(), v); }
double Popup::VerticalOffset() const { return GetValue(VerticalOffsetProperty()).toDouble(); }
void Popup::VerticalOffset(double v) { SetValue(VerticalOffsetProperty(), v); }

void Popup::Child(UIElementPtr child)
{
    if (child == _child)
        return;
    // Close clears _shown and detaches whatever _child holds, so the state is saved first and the
    // old child leaves before the pointer is replaced. Swapping while shown raises Closed and then
    // Opened.
    const bool open = _shown;
    if (open)
        Close();
    _child = std::move(child);
    if (open)
        Open();
}

void Popup::OnDependencyPropertyChanged(const DependencyPropertyChangedEventArgs& args)
{
    FrameworkElement::OnDependencyPropertyChanged(args);
    if (args.Property == IsOpenProperty()) {
        if (IsOpen())
            Open();
        else
            Close();
    } else if (args.Property == HorizontalOffsetProperty() || args.Property == VerticalOffsetProperty()) {
        Place();
    } else if (args.Property == IsLightDismissEnabledProperty() && _shown) {
        // A hidden popup needs no update here, as Open reads the property itself.
        if (auto window = _window.lock())
            window->SetLightDismissLayer(SharedFromThis(), IsLightDismissEnabled());
    }
}

Size Popup::ArrangeOverride(Size finalSize)
{
    // Layout can move the popup, so the child's coordinates are worked out again.
    Place();
    return finalSize;
}

void Popup::Place()
{
    if (!_shown || !_child)
        return;
    // Only an attached popup has a position of its own; a detached one is placed by its offsets.
    const Point origin = VisualParent() ? PositionInWindow() : Point{};
    // With the popup at (100, 40) in the window and offsets 10 and 5, the child lands at (110,
    // 45).
    Canvas::SetLeft(_child, origin.X + HorizontalOffset());
    Canvas::SetTop(_child, origin.Y + VerticalOffset());
}

void Popup::Open()
{
    if (_shown)
        return;
    auto window = Window::Current();
    _window = window;
    // Set before Place, which does nothing while the popup is not shown.
    _shown = true;
    if (_child) {
        if (_child->VisualParent()) {
            qWarning("element tree: a popup's child already has a parent; the popup shows nothing");
        } else {
            _child->LogicalParentOverride(this);
            window->PopupRoot()->Children().Append(_child);
        }
    }
    Place();
    if (IsLightDismissEnabled())
        window->SetLightDismissLayer(SharedFromThis(), true);
    window->ScheduleLayout();
    auto self = SharedFromThis();
    try {
        Opened.Raise(InspectablePtr(self), InspectablePtr());
    } catch (const std::exception& e) {
        qWarning("element tree: an Opened handler failed: %s", e.what());
    }
}

void Popup::Close()
{
    if (!_shown)
        return;
    _shown = false;
    if (auto window = _window.lock()) {
        // A child that Open refused has another visual parent and must stay there.
        if (_child && _child->VisualParent() == window->PopupRoot().get())
            window->PopupRoot()->Children().Remove(_child);
        window->SetLightDismissLayer(SharedFromThis(), false);
        window->ScheduleLayout();
    }
    if (_child)
        _child->LogicalParentOverride(nullptr);
    // Child also calls Close, with the property still true. The nested Close started by this
    // change returns at once because _shown is already false.
    if (IsOpen())
        IsOpen(false);
    // Keeps the popup alive while handlers run, even if one drops the last other reference.
    auto self = SharedFromThis();
    try {
        Closed.Raise(InspectablePtr(self), InspectablePtr());
    } catch (const std::exception& e) {
        qWarning("element tree: a Closed handler failed: %s", e.what());
    }
}

} // namespace platform::xaml::controls::primitives
