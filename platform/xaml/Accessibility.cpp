/*
 * Builds the tree that assistive technology walks, wrapping painted elements in accessibility
 * interfaces on demand. Factory answers for a surface widget with a SurfaceInterface, which lists
 * the exposed elements of the surface's tree first and the widget's own accessible children after
 * them. Child lists are recomputed from the visual tree at each query, while InterfaceFor keeps a
 * registry so that the same element on the same surface goes on answering with the same interface
 * pointer. Interfaces refer to their elements weakly, so an element can be released while its
 * interface is still registered.
 */
#include "platform/xaml/Accessibility.h"

#include "platform/xaml/Window.h"
#include "platform/xaml/controls/Button.h"
#include "platform/xaml/controls/Control.h"
#include "platform/xaml/controls/Selector.h"
#include "platform/xaml/controls/ToggleSwitch.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>
#include <QWindow>
#include <unordered_map>

namespace platform::xaml::accessibility {

namespace {

// An element with a widget peer is left out because the peer already has an interface from Qt;
// listing both would announce one control twice.
bool Exposed(const UIElement& e) { return e.AccessibleRole() != int(QAccessible::NoRole) && !e.Peer(); }

// The exposed elements directly under `e` (through elements that are not exposed).
void ExposedChildren(const UIElement& e, std::vector<UIElementPtr>& out)
{
    // The recursion stops at an exposed element, whose own descendants then belong to its child
    // list. A panel without a role that holds two buttons contributes both buttons in its place,
    // in visual order; a child that is not visible is skipped with its whole subtree.
    for (size_t i = 0; i < e.VisualChildrenCount(); ++i) {
        auto child = e.VisualChild(i);
        if (child->Visibility() != Visibility::Visible)
            continue;
        if (Exposed(*child))
            out.push_back(child);
        else
            ExposedChildren(*child, out);
    }
}

class ElementInterface;
// Declared ahead because ElementInterface reaches its parent and children through it, while the
// body needs the complete class.
QAccessibleInterface* InterfaceFor(const UIElementPtr& element, QWidget* surface);

// Qt can hold the interface longer than the element lives, so the queries lock the element first
// and fall back to an empty answer once it is gone.
class ElementInterface : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    ElementInterface(const UIElementPtr& element, QWidget* surface) : _element(element), _surface(surface) {}
    std::weak_ptr<UIElement> _element;
    QPointer<QWidget> _surface;

    // InterfaceFor's sweep uses this to tell which registered interfaces can be dropped.
    bool isValid() const override { return !_element.expired() && _surface; }
    // With no QObject behind it, Qt cannot look the interface up by object, which is why
    // InterfaceFor registers it explicitly.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return _surface ? _surface->window()->windowHandle() : nullptr; }

    QAccessibleInterface* parent() const override
    {
        auto e = _element.lock();
        if (!e || !_surface)
            return nullptr;
        // Climbs past ancestors that are not exposed, the mirror of ExposedChildren, so that
        // parent and child links agree. Without an exposed ancestor the surface itself is the
        // parent.
        for (UIElement* p = e->VisualParent(); p; p = p->VisualParent())
            if (Exposed(*p))
                return InterfaceFor(p->SharedFromThis(), _surface);
        return QAccessible::queryAccessibleInterface(_surface);
    }
    int childCount() const override { return int(Children().size()); }
    QAccessibleInterface* child(int index) const override
    {
        const auto children = Children();
        if (index < 0 || index >= int(children.size()))
            return nullptr;
        return InterfaceFor(children[size_t(index)], _surface);
    }
    // Comparing pointers works because InterfaceFor returns the registered interface for an
    // element instead of making a new one each time.
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        const auto children = Children();
        for (size_t i = 0; i < children.size(); ++i)
            if (InterfaceFor(children[i], _surface) == child)
                return int(i);
        return -1;
    }
    // The point is in screen coordinates, the space rect() answers in. Only the direct exposed
    // children are tested.
    QAccessibleInterface* childAt(int x, int y) const override
    {
        for (const auto& c : Children())
            if (auto* i = InterfaceFor(c, _surface); i && i->rect().contains(x, y))
                return i;
        return nullptr;
    }
    QString text(QAccessible::Text t) const override
    {
        auto e = _element.lock();
        if (!e)
            return {};
        if (t == QAccessible::Name)
            return e->AccessibleName();
        // Only a toggle switch has a value: the text it shows for its present position.
        if (t == QAccessible::Value)
            if (auto* toggle = dynamic_cast<controls::ToggleSwitch*>(e.get()))
                return toggle->IsOn() ? toggle->OnContent() : toggle->OffContent();
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        auto e = _element.lock();
        if (!e || !_surface)
            return {};
        // The bounds are in window coordinates, so the surface's top left is taken off before
        // mapping to the screen: an element at (120, 50) on a surface at (100, 40) lies at (20,
        // 10) within it. toAlignedRect rounds outwards, so a left edge of 20.5 with width 10
        // becomes 20 with width 11 and nothing is cut off.
        const Rect b = e->BoundsInWindow();
        const QPoint origin = _surface->geometry().topLeft();
        const QRect local = QRectF(b.X - origin.x(), b.Y - origin.y(), b.Width, b.Height).toAlignedRect();
        return QRect(_surface->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override
    {
        auto e = _element.lock();
        return e ? QAccessible::Role(e->AccessibleRole()) : QAccessible::NoRole;
    }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        auto e = _element.lock();
        if (!e)
            return s;
        s.invisible = !e->IsShown();
        if (auto* c = dynamic_cast<controls::Control*>(e.get())) {
            s.disabled = !c->IsEnabled();
            s.focusable = c->IsTabStop();
            s.focused = c->FocusState() != FocusState::Unfocused;
            s.hotTracked = c->IsPointerOver();
            s.pressed = c->IsPressed();
        }
        // An invalid value stands for the third, mixed state. It must not be reported as plain
        // unchecked, so it sets checkStateMixed and leaves checked false.
        if (auto* box = dynamic_cast<controls::CheckBox*>(e.get())) {
            s.checkable = true;
            const QVariant v = box->IsChecked();
            s.checked = v.isValid() && v.toBool();
            s.checkStateMixed = !v.isValid();
        } else if (auto* toggle = dynamic_cast<controls::ToggleSwitch*>(e.get())) {
            s.checkable = true;
            s.checked = toggle->IsOn();
        }
        if (auto* b = dynamic_cast<controls::Button*>(e.get()))
            s.defaultButton = b->IsAccent();
        if (auto* item = dynamic_cast<controls::primitives::SelectorItem*>(e.get())) {
            s.selectable = true;
            s.selected = item->IsSelected();
        }
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType t) override
    {
        // The cast is needed because the action interface is the second base and lies at another
        // address than the object's start; Qt casts the void pointer straight back to that type.
        if (t == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    QStringList actionNames() const override
    {
        // A released element gives a null pointer, on which each dynamic_cast yields null, so the
        // list stays empty.
        auto e = _element.lock();
        QStringList names;
        if (dynamic_cast<controls::Button*>(e.get()))
            names << pressAction();
        if (dynamic_cast<controls::CheckBox*>(e.get()) || dynamic_cast<controls::ToggleSwitch*>(e.get()))
            names << toggleAction();
        if (dynamic_cast<controls::Control*>(e.get()))
            names << setFocusAction();
        return names;
    }
    void doAction(const QString& name) override
    {
        // The lock also keeps the element alive through the action, even if a click handler
        // removes it from the tree. The type is tested again below, so an action the element does
        // not support does nothing.
        auto e = _element.lock();
        if (!e)
            return;
        if (name == pressAction()) {
            if (auto* b = dynamic_cast<controls::Button*>(e.get()))
                b->PerformClick();
        } else if (name == toggleAction()) {
            if (auto* box = dynamic_cast<controls::CheckBox*>(e.get()))
                box->PerformClick();
            else if (auto* toggle = dynamic_cast<controls::ToggleSwitch*>(e.get()))
                toggle->PerformToggle();
        } else if (name == setFocusAction()) {
            if (auto* c = dynamic_cast<controls::Control*>(e.get()))
                c->Focus(FocusState::Programmatic);
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    std::vector<UIElementPtr> Children() const
    {
        std::vector<UIElementPtr> out;
        if (auto e = _element.lock())
            ExposedChildren(*e, out);
        return out;
    }

};

// The key is a bare address that owns nothing. A new element can be allocated where a released one
// stood, so finding an entry does not yet prove that it belongs to the element asked for.
std::unordered_map<const UIElement*, QAccessible::Id>& Registry()
{
    // Never destroyed: elements released during the program's exit still unregister here.
    static std::unordered_map<const UIElement*, QAccessible::Id>& ids = *new std::unordered_map<const UIElement*, QAccessible::Id>;
    return ids;
}

QAccessibleInterface* InterfaceFor(const UIElementPtr& element, QWidget* surface)
{
    if (!element || !surface)
        return nullptr;
    auto& ids = Registry();
    auto it = ids.find(element.get());
    if (it != ids.end()) {
        auto* existing = static_cast<ElementInterface*>(QAccessible::accessibleInterface(it->second));
        // A match counts only if the weak reference still leads to this very element and the
        // surface is the same. Otherwise the address was reused or the element moved to another
        // surface, and the old interface is deleted before a new one takes its entry.
        if (existing && existing->_element.lock() == element && existing->_surface == surface)
            return existing;
        if (existing)
            QAccessible::deleteAccessibleInterface(it->second);
        ids.erase(it);
    }
    // Interfaces of elements gone are dropped as new ones are made, so the registry stays small.
    if (ids.size() > 4096)
        for (auto i = ids.begin(); i != ids.end();) {
            auto* iface = QAccessible::accessibleInterface(i->second);
            if (!iface || !iface->isValid()) {
                if (iface)
                    QAccessible::deleteAccessibleInterface(i->second);
                i = ids.erase(i);
            } else {
                ++i;
            }
        }
    auto* iface = new ElementInterface(element, surface);
    // Registering hands the interface to Qt's cache, so it is released through
    // deleteAccessibleInterface and never with a plain delete.
    ids[element.get()] = QAccessible::registerAccessibleInterface(iface);
    return iface;
}

// A surface: a widget whose children are the exposed elements of its tree, then its widget peers.
class SurfaceInterface : public QAccessibleWidget {
public:
    explicit SurfaceInterface(QWidget* w) : QAccessibleWidget(w, QAccessible::Pane) {}

    std::vector<UIElementPtr> Elements() const
    {
        std::vector<UIElementPtr> out;
        // Without a window, or without a root for this widget, the list is empty and only the
        // widget's own children remain.
        auto* window = Window::CurrentIfAny();
        const UIElementPtr root = window ? window->SurfaceRoot(widget()) : nullptr;
        if (!root)
            return out;
        if (Exposed(*root))
            out.push_back(root);
        else
            ExposedChildren(*root, out);
        return out;
    }
    int childCount() const override { return int(Elements().size()) + QAccessibleWidget::childCount(); }
    QAccessibleInterface* child(int index) const override
    {
        // Elements take the first indexes and widget children follow: with 3 elements, index 4
        // asks the base class for its child 1.
        const auto elements = Elements();
        if (index >= 0 && index < int(elements.size()))
            return InterfaceFor(elements[size_t(index)], widget());
        return QAccessibleWidget::child(index - int(elements.size()));
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        const auto elements = Elements();
        for (size_t i = 0; i < elements.size(); ++i)
            if (InterfaceFor(elements[i], widget()) == child)
                return int(i);
        // The reverse of child(): widget child 1 after 3 elements is index 4. The -1 for "not
        // found" must pass unshifted, or it would come out as 2, a valid element index.
        const int w = QAccessibleWidget::indexOfChild(child);
        return w < 0 ? -1 : w + int(elements.size());
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        for (const auto& e : Elements())
            if (auto* i = InterfaceFor(e, widget()); i && i->rect().contains(x, y))
                return i;
        return QAccessibleWidget::childAt(x, y);
    }
};

QAccessibleInterface* Factory(const QString&, QObject* object)
{
    // The object name is what marks a widget as a surface. Null leaves any other object to Qt's
    // remaining factories.
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget && widget->objectName() == QStringLiteral("calvane_surface"))
        return new SurfaceInterface(widget);
    return nullptr;
}

} // namespace

void Install()
{
    // The static's initialiser runs once, however often Install is called.
    static const bool installed = [] {
        QAccessible::installFactory(&Factory);
        return true;
    }();
    (void)installed;
}

void NotifyFocus(UIElement& element, QWidget* surface)
{
    // Testing for a listener first avoids building interfaces on focus changes that nobody hears
    // about.
    if (!QAccessible::isActive() || !surface || !Exposed(element))
        return;
    if (auto* iface = InterfaceFor(element.SharedFromThis(), surface)) {
        QAccessibleEvent event(iface, QAccessible::Focus);
        QAccessible::updateAccessibility(&event);
    }
}

} // namespace platform::xaml::accessibility
