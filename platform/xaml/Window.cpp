/*
 * Hosts an element tree in Qt widgets: a top-level host holds one surface for the content, one for
 * each child of the popup root and a catcher for presses outside popups. Surfaces paint their part
 * of the tree and pass pointer events to OnPointer, while an application-wide event filter passes
 * keys to RouteKey; both raise events on elements and keep focus, hover and pressed state in weak
 * pointers. Changes ask for a layout through ScheduleLayout, and RunLayoutNow then measures the
 * trees, matches surfaces and native peers to the result and restores Qt's focus. Coordinates
 * inside the tree are window coordinates, so each surface adds or subtracts its origin. All of
 * this belongs to the UI thread, and the window is made on the first call of Current.
 */
#include "platform/xaml/Window.h"

#include "platform/xaml/input/Gestures.h"

#include "platform/foundation/Error.h"
#include "platform/xaml/Application.h"
#include "platform/xaml/DragDrop.h"
#include "platform/xaml/Theme.h"
#include "platform/xaml/controls/Control.h"
#include "platform/xaml/controls/Panel.h"
#include "platform/xaml/input/FocusManager.h"

#include "platform/xaml/controls/Control.h"
#include "platform/xaml/Accessibility.h"
#include "platform/xaml/Services.h"
#include "platform/xaml/controls/TextBlock.h"
#include "platform/xaml/media/Brush.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QPaintEvent>
#include <QToolTip>
#include <QWheelEvent>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QRegion>
#include <QThread>
#include <QTimer>
#include <QWidget>

namespace platform::ui::core {

using system::VirtualKey;

// A general modifier is down when either side is, and a side is down when the general key is.
// OnKey records modifiers from Qt's flags as the general key, so with Shift held both LeftShift
// and RightShift report Down.
CoreVirtualKeyStates CoreWindow::GetKeyState(VirtualKey key) const
{
    CoreVirtualKeyStates state = CoreVirtualKeyStates::None;
    const auto isDown = [this](VirtualKey k) { return _down.count(int(k)) > 0; };
    bool down = isDown(key);
    switch (key) {
    case VirtualKey::Shift: down = down || isDown(VirtualKey::LeftShift) || isDown(VirtualKey::RightShift); break;
    case VirtualKey::Control: down = down || isDown(VirtualKey::LeftControl) || isDown(VirtualKey::RightControl); break;
    case VirtualKey::Menu: down = down || isDown(VirtualKey::LeftMenu) || isDown(VirtualKey::RightMenu); break;
    case VirtualKey::LeftShift: case VirtualKey::RightShift: down = down || isDown(VirtualKey::Shift); break;
    case VirtualKey::LeftControl: case VirtualKey::RightControl: down = down || isDown(VirtualKey::Control); break;
    case VirtualKey::LeftMenu: case VirtualKey::RightMenu: down = down || isDown(VirtualKey::Menu); break;
    default: break;
    }
    if (down)
        state = state | CoreVirtualKeyStates::Down;
    return state;
}

CoreVirtualKeyStates CoreWindow::GetAsyncKeyState(VirtualKey key) const
{
    Qt::KeyboardModifier modifier = Qt::NoModifier;
    switch (key) {
    case VirtualKey::Control: case VirtualKey::LeftControl: case VirtualKey::RightControl: modifier = Qt::ControlModifier; break;
    case VirtualKey::Shift: case VirtualKey::LeftShift: case VirtualKey::RightShift: modifier = Qt::ShiftModifier; break;
    case VirtualKey::Menu: case VirtualKey::LeftMenu: case VirtualKey::RightMenu: modifier = Qt::AltModifier; break;
    default: break;
    }
    // Starts from the recorded state and adds what the keyboard reports right now, so a modifier
    // whose key event has not been delivered yet already counts. The query can add Down but not
    // take it away.
    CoreVirtualKeyStates state = GetKeyState(key);
    if (modifier != Qt::NoModifier && QGuiApplication::queryKeyboardModifiers().testFlag(modifier))
        state = state | CoreVirtualKeyStates::Down;
    return state;
}

bool CoreWindow::Visible() const
{
    QWidget* host = _window ? _window->HostWidget() : nullptr;
    // A minimized widget can still count as visible in Qt, hence the separate test.
    return host && host->isVisible() && !host->isMinimized();
}

void CoreWindow::SetKeyDown(VirtualKey key, bool down)
{
    if (key == VirtualKey::None)
        return;
    // Keys are kept as a set, so repeated presses add nothing and a single release clears the key.
    if (down)
        _down.insert(int(key));
    else
        _down.erase(int(key));
}

xaml::Rect CoreWindow::Bounds() const
{
    return _window ? _window->Bounds() : xaml::Rect{};
}

void CoreWindow::PointerCursor(std::shared_ptr<CoreCursor> cursor)
{
    // The cursor is stored even without a host widget, in which case nothing is shown for it.
    _cursor = std::move(cursor);
    QWidget* host = _window ? _window->HostWidget() : nullptr;
    if (!host)
        return;
    // A null cursor means a hidden pointer, not the default arrow.
    if (!_cursor) {
        host->setCursor(Qt::BlankCursor);
        return;
    }
    Qt::CursorShape shape = Qt::ArrowCursor;
    switch (_cursor->Type()) {
    case CoreCursorType::Arrow: case CoreCursorType::Custom: shape = Qt::ArrowCursor; break;
    case CoreCursorType::Cross: shape = Qt::CrossCursor; break;
    case CoreCursorType::Hand: shape = Qt::PointingHandCursor; break;
    case CoreCursorType::Help: shape = Qt::WhatsThisCursor; break;
    case CoreCursorType::IBeam: shape = Qt::IBeamCursor; break;
    case CoreCursorType::SizeAll: shape = Qt::SizeAllCursor; break;
    // Qt names the diagonals by the slash they form: BDiag runs from bottom left to top right,
    // FDiag from top left to bottom right.
    case CoreCursorType::SizeNortheastSouthwest: shape = Qt::SizeBDiagCursor; break;
    case CoreCursorType::SizeNorthSouth: shape = Qt::SizeVerCursor; break;
    case CoreCursorType::SizeNorthwestSoutheast: shape = Qt::SizeFDiagCursor; break;
    case CoreCursorType::SizeWestEast: shape = Qt::SizeHorCursor; break;
    case CoreCursorType::UniversalNo: shape = Qt::ForbiddenCursor; break;
    case CoreCursorType::UpArrow: shape = Qt::UpArrowCursor; break;
    case CoreCursorType::Wait: shape = Qt::WaitCursor; break;
    }
    host->setCursor(shape);
}

CoreWindow* CoreWindow::GetForCurrentThread()
{
    // Goes through Window::Current, so the first call makes the window and a call from another
    // thread throws.
    return xaml::Window::Current()->CoreWindow();
}

} // namespace platform::ui::core

namespace platform::xaml {

using system::VirtualKey;

namespace detail {
// RunLayoutNow reads and clears this flag to decide whether a layout pass calls for a full
// repaint.
extern bool g_layoutChanged;
}

namespace {

// The one place that owns the current window; it stays empty until Current fills it and is emptied
// again by ResetCurrent.
std::shared_ptr<Window>& CurrentWindowSlot()
{
    static std::shared_ptr<Window> current;
    return current;
}

// Runs code called from Qt's event handlers and logs what it throws, since an exception must not
// unwind through Qt's event loop. The text names the activity in the log.
template <typename F>
void Guarded(const char* what, F&& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        qWarning("element tree: %s failed: %s", what, e.what());
    } catch (...) {
        qWarning("element tree: %s failed", what);
    }
}

system::VirtualKeyModifiers ModifiersOf(Qt::KeyboardModifiers m) { return system::VirtualKeyModifiersFromQt(int(m)); }

input::Pointer PointerOf(const QPointerEvent* e, bool inContact)
{
    const QPointingDevice* device = e->pointingDevice();
    // Devices of other kinds, and events without a device, count as the mouse.
    input::PointerDeviceType type = input::PointerDeviceType::Mouse;
    if (device) {
        switch (device->type()) {
        case QInputDevice::DeviceType::TouchScreen:
        case QInputDevice::DeviceType::TouchPad: type = input::PointerDeviceType::Touch; break;
        case QInputDevice::DeviceType::Stylus:
        case QInputDevice::DeviceType::Airbrush:
        case QInputDevice::DeviceType::Puck: type = input::PointerDeviceType::Pen; break;
        default: break;
        }
    }
    // The mouse is pointer 1; pens and touch points get ids of their own above it.
    uint32_t id = 1;
    // Builds the id from the low 16 bits of the device id and the low 4 bits of the point id:
    // device 3 with point 2 gives 2 + 3 * 16 + 2 = 52. Starting at 2 keeps it clear of the mouse,
    // and max turns a negative point id into 0.
    if (type != input::PointerDeviceType::Mouse)
        id = 2 + uint32_t(device ? device->uniqueId().numericId() & 0xFFFF : 0) * 16 +
             uint32_t(e->pointCount() > 0 ? std::max(0, e->points().front().id()) & 0xF : 0);
    return {id, type, inContact};
}

// An element counts as being under itself; a null element is under nothing.
bool IsUnder(const UIElement* e, const UIElement* ancestor)
{
    for (; e; e = e->VisualParent())
        if (e == ancestor)
            return true;
    return false;
}

// Paints `e` and its subtree; `toDevice` maps e's parent's coordinates to the painter's.
void PaintElement(QPainter& painter, UIElement& e, const QTransform& parentToDevice, double parentOpacity,
                  const QRectF& dirty)
{
    // Returning here skips the whole subtree, so a visible child of a hidden element is not
    // painted.
    if (e.Visibility() != Visibility::Visible)
        return;
    // Opacity multiplies down the tree: 0.5 inside 0.5 paints at 0.25. The clamp stops a child
    // from becoming more opaque than its parent.
    const double opacity = parentOpacity * std::clamp(e.Opacity(), 0.0, 1.0);
    if (opacity <= 0)
        return;
    // Qt applies the left factor first, so a point goes from the element to its parent and from
    // there to the device.
    const QTransform toDevice = e.TransformToParent() * parentToDevice;
    const Size size = e.RenderSize();
    const QRectF local(0, 0, size.Width, size.Height);
    const auto clip = e.EffectiveClip();
    const bool clips = clip.has_value();
    QRectF childDirty = dirty;
    if (clips) {
        const QRectF area = *clip;
        const QRectF deviceArea = toDevice.mapRect(area);
        // Leaving before painter.save keeps saves and restores paired; the restore at the end runs
        // only for elements that clip.
        if (!deviceArea.intersects(dirty))
            return;
        // Descendants are tested against the narrowed area, so those clipped away cost no
        // painting.
        childDirty = dirty.intersected(deviceArea);
        painter.save();
        painter.setTransform(toDevice);
        // IntersectClip keeps the clips of the ancestors in force; replacing them would let a
        // child paint outside its scrolled or cut parent.
        painter.setClipRect(area, Qt::IntersectClip);
    }
    // Render may leave the painter as it likes; an element outside the dirty area costs no save.
    const bool visible = toDevice.mapRect(local.adjusted(-4, -4, 4, 4)).intersects(childDirty);
    const auto paint = [&](void (UIElement::*layer)(QPainter&)) {
        painter.save();
        painter.setTransform(toDevice);
        // The opacity is already the product of all levels and is set outright, not multiplied
        // with the painter's.
        painter.setOpacity(opacity);
        try {
            (e.*layer)(painter);
        } catch (const std::exception& ex) {
            // The exception stops here so that the restore below still runs and the siblings are
            // painted.
            qWarning("element tree: painting failed: %s", ex.what());
        }
        painter.restore();
    };
    if (visible)
        paint(&UIElement::Render);
    // Children are visited even when the element itself lies outside the dirty area, because they
    // may reach beyond its bounds.
    for (size_t i = 0; i < e.VisualChildrenCount(); ++i)
        PaintElement(painter, *e.VisualChild(i), toDevice, opacity, childDirty);
    // The overlay comes after the children and so lies on top of them.
    if (visible)
        paint(&UIElement::RenderOverlay);
    if (clips)
        painter.restore();
}

} // namespace

// A host surface: one widget that paints a whole element tree (the content, or one popup layer)
// and hands its pointer input, wheel and tooltips to the window's routing.
class Window::Surface : public QWidget {
public:
    Surface(Window* owner, QWidget* parent, bool catcher) : QWidget(parent), _owner(owner), _isCatcher(catcher)
    {
        setAttribute(Qt::WA_NoSystemBackground);
        // Without tracking, Qt sends moves only while a button is down, and hover would not follow
        // the pointer.
        setMouseTracking(true);
        // Keeps clicks and Tab from moving Qt's focus by themselves; ApplyQtFocus can still set it
        // from code.
        setFocusPolicy(Qt::NoFocus);
        setObjectName(catcher ? QStringLiteral("calvane_popup_catcher") : QStringLiteral("calvane_surface"));
    }
    Window* _owner;
    // The surface does not keep its tree alive; once the root is gone it paints nothing and hits
    // nothing.
    std::weak_ptr<UIElement> root;
    bool _isCatcher;

    // Surfaces are direct children of the host, so their position is the offset between their own
    // coordinates and the window's.
    QPointF Origin() const { return QPointF(geometry().topLeft()); }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        auto r = root.lock();
        // The catcher has the popup root as its root but must stay invisible, so it is left out of
        // painting.
        if (!r || _isCatcher)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        // For a surface at (100, 50), the window point (110, 70) lands on its pixel (10, 20).
        const QTransform windowToDevice = QTransform::fromTranslate(-Origin().x(), -Origin().y());
        // Only the parent's transform is passed on, because PaintElement adds the root's own;
        // including it here would shift the root twice.
        const QTransform parentToWindow = r->VisualParent() ? r->VisualParent()->TransformToWindow() : QTransform();
        PaintElement(painter, *r, parentToWindow * windowToDevice, 1.0, QRectF(event->rect()));
    }
    void mousePressEvent(QMouseEvent* e) override { Guarded("pointer input", [&] { _owner->OnPointer(this, e); }); }
    void mouseReleaseEvent(QMouseEvent* e) override { Guarded("pointer input", [&] { _owner->OnPointer(this, e); }); }
    void mouseMoveEvent(QMouseEvent* e) override { Guarded("pointer input", [&] { _owner->OnPointer(this, e); }); }
    void mouseDoubleClickEvent(QMouseEvent* e) override { Guarded("pointer input", [&] { _owner->OnPointer(this, e); }); }
    void wheelEvent(QWheelEvent* e) override { Guarded("pointer input", [&] { _owner->OnPointer(this, e); }); }
    void leaveEvent(QEvent* e) override
    {
        QWidget::leaveEvent(e);
        // With no element under the pointer, UpdateHover raises Exited for whatever was hovered.
        Guarded("pointer input", [&] { _owner->UpdateHover(nullptr, {}); });
    }
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::ToolTip) {
            auto* help = static_cast<QHelpEvent*>(e);
            QString text;
            Guarded("a tooltip", [&] {
                const QPointF p = QPointF(help->pos()) + Origin();
                // Searches from the innermost element outwards and stops at the first non-empty
                // text. A tip holding an object other than a TextBlock is passed over, and the
                // search goes on at the parent.
                for (auto el = _owner->ElementAt({p.x(), p.y()}); el && text.isEmpty(); el = el->VisualParentPtr()) {
                    const QVariant tip = controls::ToolTipService::GetToolTip(el);
                    if (auto tb = Unbox<controls::TextBlock>(tip))
                        text = tb->Text();
                    else if (tip.isValid() && !HoldsObject(tip))
                        text = tip.toString();
                }
            });
            if (text.isEmpty())
                QToolTip::hideText();
            else
                QToolTip::showText(help->globalPos(), text, this);
            return true;
        }
        return QWidget::event(e);
    }
};

class Window::Host : public QWidget {
public:
    explicit Host(Window* owner) : _owner(owner)
    {
        // The window owns this widget through a unique_ptr, so Qt must not delete it on close.
        setAttribute(Qt::WA_DeleteOnClose, false);
        setWindowTitle(QApplication::applicationDisplayName());
        setFont(theme::DefaultFont());
        setAutoFillBackground(true);
    }
    Window* _owner;

protected:
    void resizeEvent(QResizeEvent* e) override
    {
        QWidget::resizeEvent(e);
        Guarded("a window resize", [this] { _owner->OnHostResized(); });
    }
    void showEvent(QShowEvent* e) override
    {
        QWidget::showEvent(e);
        // The trees are attached to the host again before visibility handlers run.
        Guarded("showing the window", [this] { _owner->OnHostShown(); });
        Guarded("a visibility change", [this] { _owner->UpdateVisibility(); });
    }
    void hideEvent(QHideEvent* e) override
    {
        QWidget::hideEvent(e);
        Guarded("a visibility change", [this] { _owner->UpdateVisibility(); });
    }
    void changeEvent(QEvent* e) override
    {
        QWidget::changeEvent(e);
        // Minimizing arrives as a state change and not necessarily as a hide, so visibility is
        // checked here too.
        if (e->type() == QEvent::WindowStateChange)
            Guarded("a visibility change", [this] { _owner->UpdateVisibility(); });
        if (e->type() == QEvent::ActivationChange)
            Guarded("a window activation", [this] { _owner->OnActivationChanged(isActiveWindow()); });
        if (e->type() == QEvent::ApplicationPaletteChange)
            Guarded("a palette change", [] { theme::RefreshDesktopAccent(); });
    }
};

// Routes Qt's key input of the window's widgets into the element tree, and the pointer input of
// widget peers (the surfaces route their own).
class Window::InputFilter : public QObject {
public:
    explicit InputFilter(Window* owner) : _owner(owner) {}
    Window* _owner;

    // The filter sits on the application and sees the events of every object in it, so anything
    // that is not a widget of this window is let through. Only keys can be consumed; mouse events
    // go on to their widget.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || !_owner->_host || widget->window() != _owner->_host.get())
            return false;
        bool consumed = false;
        try {
            switch (event->type()) {
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
                consumed = OnKey(widget, static_cast<QKeyEvent*>(event));
                break;
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseMove:
                OnPeerMouse(widget, static_cast<QMouseEvent*>(event));
                break;
            case QEvent::WindowDeactivate:
                // Releases that happen while another window is active are not delivered here, so
                // held keys would otherwise stay down.
                if (widget == _owner->_host.get())
                    _owner->_coreWindow->ClearKeyStates();
                break;
            default:
                break;
            }
        } catch (const std::exception& e) {
            qWarning("element tree: input handling failed: %s", e.what());
        } catch (...) {
            qWarning("element tree: input handling failed");
        }
        return consumed;
    }

    bool OnKey(QWidget* widget, QKeyEvent* e)
    {
        // Qt hands an ignored key on to the parent widgets; route it only on its first delivery.
        QWidget* focus = _owner->_host->focusWidget();
        if (focus ? widget != focus : widget != _owner->_host.get())
            return false;
        const bool down = e->type() == QEvent::KeyPress;
        auto* core = _owner->_coreWindow.get();
        const Qt::KeyboardModifiers mods = e->modifiers();
        // Modifiers are taken afresh from each event, which also corrects any whose press or
        // release was missed.
        core->SetKeyDown(VirtualKey::Shift, mods.testFlag(Qt::ShiftModifier));
        core->SetKeyDown(VirtualKey::Control, mods.testFlag(Qt::ControlModifier));
        core->SetKeyDown(VirtualKey::Menu, mods.testFlag(Qt::AltModifier));
        VirtualKey key = system::VirtualKeyFromQtKey(e->key());
        // Qt reports Shift+Tab as a key of its own; marking Shift as down lets RouteKey see that
        // Tab should move backwards.
        if (e->key() == Qt::Key_Backtab)
            core->SetKeyDown(VirtualKey::Shift, true);
        // The keys go to the tree's focused control; a widget peer outside it speaks for itself.
        UIElementPtr source = _owner->FocusedElement();
        // With no focused control in the tree, the key starts at the element that owns the
        // receiving widget, if there is one.
        if (!source)
            if (UIElement* e2 = UIElement::FromWidget(widget))
                source = e2->SharedFromThis();
        return _owner->RouteKey(key, down, e->isAutoRepeat(), source.get());
    }

    // A widget peer (a text field) handles its pointer itself; the tree still sees the events.
    void OnPeerMouse(QWidget* widget, QMouseEvent* e)
    {
        // Surfaces call OnPointer themselves; handling them here as well would raise each event
        // twice.
        if (dynamic_cast<Surface*>(widget))
            return;
        UIElement* element = UIElement::FromWidget(widget);
        if (!element || !element->Peer())
            return;
        // Holds the element for the length of the call, since a handler may remove it from the
        // tree.
        auto keep = element->SharedFromThis();
        input::PointerRoutedEventArgs args;
        const QPointF p = widget->mapTo(_owner->_host.get(), e->position());
        args.WindowPosition = {p.x(), p.y()};
        args.Properties.IsLeftButtonPressed = e->buttons().testFlag(Qt::LeftButton);
        args.Properties.IsRightButtonPressed = e->buttons().testFlag(Qt::RightButton);
        args.Properties.IsMiddleButtonPressed = e->buttons().testFlag(Qt::MiddleButton);
        args.Modifiers = ModifiersOf(e->modifiers());
        args.Device = PointerOf(e, e->buttons() != Qt::NoButton);
        switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: element->RaisePointer(&UIElement::PointerPressed, args); break;
        case QEvent::MouseButtonRelease: element->RaisePointer(&UIElement::PointerReleased, args); break;
        default: element->RaisePointer(&UIElement::PointerMoved, args); break;
        }
    }
};

// The host owns the surfaces as Qt children, so they are plain pointers here. The theme step comes
// last because it touches the host, the popup root and the content surface.
Window::Window()
    : _host(std::make_unique<Host>(this)), _filter(std::make_unique<InputFilter>(this)),
      _coreWindow(new ui::core::CoreWindow(this))
{
    _gestures = std::make_unique<input::GestureTracker>();
    _host->resize(1024, 700);
    _contentSurface = new Surface(this, _host.get(), false);
    _contentSurface->setGeometry(0, 0, 1024, 700);
    _catcher = new Surface(this, _host.get(), true);
    _catcher->setGeometry(0, 0, 1024, 700);
    _catcher->hide();
    // Needs a running QApplication; the filter sees nothing that was delivered before this line.
    qApp->installEventFilter(_filter.get());
    accessibility::Install();
    InstallDropRouting(*this, _host.get());
    _popupRoot = std::make_shared<controls::Canvas>();
    // The popup root stays collapsed while it has no children; RunLayoutNow decides this anew in
    // each pass.
    _popupRoot->Visibility(Visibility::Collapsed);
    _popupRoot->AttachToHost(this);
    _catcher->root = _popupRoot;
    FollowCurrentApplication();
}

void Window::FollowCurrentApplication()
{
    auto app = Application::Current();
    auto previous = _themeSource.lock();
    if (previous != app) {
        // The token belongs to the previous application, so it must be handed back before it is
        // overwritten.
        if (previous)
            previous->ThemeChanged(_themeToken);
        _themeToken = app->ThemeChanged([this](ApplicationTheme) { ApplyApplicationTheme(); });
        _themeSource = app;
    }
    // Runs even when the application is the same, so calling this also refreshes the theme.
    ApplyApplicationTheme();
}

// Handlers of Destroying run first, while everything still exists. The theme handler and event
// filter hold pointers to this window and are removed next; the trees then leave the host before
// the host deletes the surfaces they were shown on.
Window::~Window()
{
    Guarded("closing the window", [this] { Destroying.Raise(this); });
    _gestures.reset();
    if (auto source = _themeSource.lock())
        source->ThemeChanged(_themeToken);
    qApp->removeEventFilter(_filter.get());
    if (_content)
        _content->AttachToHost(nullptr);
    if (_popupRoot)
        _popupRoot->AttachToHost(nullptr);
    _content.reset();
    _popupRoot.reset();
    _peers.clear();
    _host.reset();
}

std::shared_ptr<Window> Window::Current()
{
    // Widgets live on the UI thread only; a worker must marshal to it first.
    if (!QCoreApplication::instance() || QThread::currentThread() != QCoreApplication::instance()->thread())
        throw PlatformError(HResult(0x8001010E), QStringLiteral("The window can be used only on the UI thread."));
    auto& slot = CurrentWindowSlot();
    // Filled only after the constructor has returned, so code running inside the constructor must
    // not call Current: it would find the slot empty and build another window.
    if (!slot)
        slot = std::shared_ptr<Window>(new Window());
    return slot;
}

// Neither makes a window nor checks the thread; null until Current has been called and again after
// ResetCurrent.
Window* Window::CurrentIfAny() { return CurrentWindowSlot().get(); }

void Window::ResetCurrent()
{
    // The window is moved out first, so the slot is already empty while its destructor runs at the
    // end of this function. It lives on if someone else still holds it.
    auto old = std::move(CurrentWindowSlot());
    CurrentWindowSlot().reset();
}

QWidget* Window::HostWidget() const { return _host.get(); }

void Window::ApplyApplicationTheme()
{
    const ApplicationTheme theme = Application::Current()->RequestedTheme();
    theme::ApplyWidgetTheme(_host.get(), theme);
    if (auto fe = std::dynamic_pointer_cast<FrameworkElement>(_content))
        fe->RefreshActualTheme();
    _popupRoot->RefreshActualTheme();
    // A theme can change colours without changing any size, so the layout pass alone might not
    // repaint.
    RepaintAll();
}

void Window::Content(UIElementPtr content)
{
    if (content == _content)
        return;
    // Checked before anything changes, so a rejected element leaves the old content in place.
    if (content && content->VisualParent())
        throw ArgumentException(QStringLiteral("The window's content cannot be the child of another element."));
    if (_content) {
        // Moved out first, so _content is already null while the old tree is being detached.
        auto old = std::move(_content);
        _contentSurface->root.reset();
        old->AttachToHost(nullptr);
    }
    _content = std::move(content);
    _contentSurface->root = _content;
    if (_content) {
        _content->AttachToHost(this);
        // The new tree may carry a measurement made for another size.
        _content->InvalidateMeasure();
    }
    _contentSurface->update();
    ScheduleLayout();
}

Rect Window::Bounds() const
{
    const QRect g = _host->geometry();
    // The geometry leaves out the window frame; the position is on the screen, not inside the
    // window.
    return {double(g.x()), double(g.y()), double(g.width()), double(g.height())};
}

bool Window::Visible() const { return _host->isVisible(); }

// Unlike Visible, this can be asked when the host no longer exists.
bool Window::IsLive() const { return _host && _host->isVisible(); }

void Window::Activate()
{
    _host->show();
    _host->raise();
    _host->activateWindow();
    // Lays out at once instead of waiting for the timer; it must follow show, since a hidden
    // window is not laid out.
    RunLayoutNow();
    // Qt's own activation event may arrive later; OnActivationChanged ignores a repeated value, so
    // handlers are told once.
    if (!_active)
        OnActivationChanged(true);
}

void Window::Close()
{
    // Closing only hides: the trees and state stay, and Activate shows them again. Destroying is
    // raised when the object itself goes away.
    _host->hide();
}

void Window::Resize(int width, int height)
{
    // Zero or negative sizes become 1.
    _host->resize(std::max(1, width), std::max(1, height));
}

void Window::OnHostResized()
{
    const QRect area(QPoint(0, 0), _host->size());
    // Content and catcher cover the whole host. Popup layers are not touched here; SyncSurfaces
    // cuts them to the new size after the layout.
    _contentSurface->setGeometry(area);
    _catcher->setGeometry(area);
    const Rect b = Bounds();
    WindowSizeChangedEventArgs args({b.Width, b.Height});
    // Handlers run before the layout, so what they change for the new size is covered by the same
    // pass.
    SizeChanged.Raise(InspectablePtr(Current()), args);
    if (_content)
        _content->InvalidateMeasure();
    _popupRoot->InvalidateMeasure();
    ScheduleLayout();
}

void Window::OnHostShown()
{
    if (_content)
        _content->AttachToHost(this);
    _popupRoot->AttachToHost(this);
    // While hidden, requested layouts returned without doing anything, so one is asked for now.
    ScheduleLayout();
}

void Window::UpdateVisibility()
{
    const bool visible = _coreWindow->Visible();
    // Show, hide and state changes all end up here, and one action can cause several of them;
    // handlers hear only of real changes.
    if (visible == _visible)
        return;
    _visible = visible;
    const ui::core::VisibilityChangedEventArgs args(visible);
    _coreWindow->VisibilityChanged.Raise(_coreWindow.get(), args);
    // Reads the slot directly, because Current would make a new window if the slot were empty.
    VisibilityChanged.Raise(InspectablePtr(CurrentWindowSlot().get() == this ? CurrentWindowSlot() : nullptr), args);
}

void Window::OnActivationChanged(bool active)
{
    if (active == _active)
        return;
    _active = active;
    if (!active)
        _coreWindow->ClearKeyStates();
    WindowActivatedEventArgs args(active ? ui::core::CoreWindowActivationState::CodeActivated
                                         : ui::core::CoreWindowActivationState::Deactivated);
    Activated.Raise(InspectablePtr(Current()), args);
}

void Window::ScheduleLayout()
{
    if (_layoutScheduled)
        return;
    _layoutScheduled = true;
    // A zero timer gathers all requests made in one turn of the event loop into a single pass. The
    // host as context cancels the call if the host is destroyed first.
    QTimer::singleShot(0, _host.get(), [this] {
        // Cleared before the pass, so a change made during the layout can schedule another one.
        _layoutScheduled = false;
        Guarded("the layout", [this] { RunLayoutNow(); });
    });
}

void Window::RunLayoutNow()
{
    // A hidden window is laid out when it shows (or for a screenshot).
    if (_inLayout || (!IsLive() && !_forceLayout))
        return;
    // Layout can run handlers that ask for a layout again; they return at the test above instead
    // of starting a nested pass.
    _inLayout = true;
    const Rect area{0, 0, double(_host->width()), double(_host->height())};
    try {
        if (_content)
            LayoutPass::Run(*_content, area);
        _popupRoot->Visibility(_popupRoot->VisualChildrenCount() > 0 ? Visibility::Visible : Visibility::Collapsed);
        LayoutPass::Run(*_popupRoot, area);
    } catch (...) {
        // Without this reset, one failing pass would block all later ones.
        _inLayout = false;
        throw;
    }
    _inLayout = false;
    // The order matters: peers are placed on surfaces, so those must exist first, and the focus
    // comes last because it is given only to a visible widget.
    SyncSurfaces();
    PlacePeers();
    if (detail::g_layoutChanged) {
        detail::g_layoutChanged = false;
        RepaintAll();
    }
    ApplyQtFocus();
}

void Window::RepaintAll()
{
    if (!_host)
        return;
    // The catcher is left out, as it paints nothing.
    _contentSurface->update();
    for (auto& [weak, surface] : _layers)
        surface->update();
}

// Climbs to the top of the tree, remembering the last step below it. For a button inside popup P
// the climb ends at the popup root with P just below, and P's layer is the answer. Null for a
// detached tree or a popup that SyncSurfaces has not seen yet.
Window::Surface* Window::SurfaceOf(const UIElement& element) const
{
    const UIElement* below = &element;
    const UIElement* root = &element;
    while (root->VisualParent()) {
        below = root;
        root = root->VisualParent();
    }
    if (root == _content.get())
        return _contentSurface;
    if (root == _popupRoot.get()) {
        if (below == _popupRoot.get())
            return _catcher;
        for (const auto& [weak, surface] : _layers)
            if (weak.lock().get() == below)
                return surface;
    }
    return nullptr;
}

QWidget* Window::SurfaceFor(const UIElement& element) const { return SurfaceOf(element); }

// The catcher and unknown widgets give null.
UIElementPtr Window::SurfaceRoot(const QWidget* surface) const
{
    if (surface == _contentSurface)
        return _content;
    for (const auto& [weak, s] : _layers)
        if (s == surface)
            return weak.lock();
    return nullptr;
}

void Window::InvalidateVisual(const UIElement& element)
{
    Surface* surface = SurfaceOf(element);
    if (!surface || !surface->isVisible())
        return;
    // With the surface at (100, 50), an element at (110, 70) sized 20 by 10 becomes (10, 20) on
    // it, and the repainted area starts at (5, 15) and measures 30 by 20.
    const Rect b = element.BoundsInWindow();
    const QPointF o = surface->Origin();
    // A few pixels around: focus visuals and antialiased edges reach just outside the bounds.
    surface->update(QRectF(b.X - o.x(), b.Y - o.y(), b.Width, b.Height).toAlignedRect().adjusted(-5, -5, 5, 5));
}

void Window::SyncSurfaces()
{
    // One surface per child of the popup root, stacked in the children's order above the
    // content and the outside-click catcher.
    std::vector<std::pair<std::weak_ptr<UIElement>, Surface*>> next;
    const size_t count = _popupRoot->VisualChildrenCount();
    next.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        auto child = _popupRoot->VisualChild(i);
        Surface* surface = nullptr;
        for (auto& entry : _layers)
            if (entry.second && entry.first.lock() == child) {
                surface = entry.second;
                // Marks the surface as taken; entries still holding one after the loop belong to
                // children that have left.
                entry.second = nullptr;
                break;
            }
        if (!surface) {
            surface = new Surface(this, _host.get(), false);
            surface->root = child;
        }
        // The layer's own bounds and its children's, should they reach out of it.
        QRectF area = child->BoundsInWindow().ToQRectF();
        for (size_t k = 0; k < child->VisualChildrenCount(); ++k)
            area = area.united(child->VisualChild(k)->BoundsInWindow().ToQRectF());
        // The margin leaves room for what is painted just outside the bounds, and the cut keeps
        // the widget within the host.
        const QRect g = area.toAlignedRect().adjusted(-4, -4, 4, 4).intersected(QRect(QPoint(0, 0), _host->size()));
        if (surface->geometry() != g) {
            surface->setGeometry(g);
            surface->update();
        }
        // A layer wholly outside the host ends up with an empty area and is hidden.
        surface->setVisible(child->Visibility() == Visibility::Visible && !g.isEmpty());
        next.emplace_back(child, surface);
    }
    for (auto& entry : _layers)
        if (entry.second)
            entry.second->deleteLater();
    for (auto& entry : _layers)
        if (entry.second)
            entry.second->hide();
    _layers = std::move(next);

    bool catchAll = false;
    // The catcher is up as long as at least one light-dismiss layer is still alive.
    for (auto& weak : _lightDismiss)
        catchAll = catchAll || !weak.expired();
    _catcher->setVisible(catchAll);
    // Each raise goes to the top, so the result is content, catcher, then the layers with the last
    // child uppermost. ElementAt relies on the same order.
    _contentSurface->lower();
    _catcher->raise();
    for (auto& [weak, surface] : _layers)
        surface->raise();
}

// Peers are real widgets that Qt paints by itself, so the clips and opacity of the tree do not
// reach them; position, mask and visibility are worked out here instead.
void Window::PlacePeers()
{
    for (UIElement* element : _peers) {
        QWidget* peer = element->Peer();
        if (!peer)
            continue;
        Surface* surface = element->IsShown() ? SurfaceOf(*element) : nullptr;
        if (!surface) {
            peer->hide();
            continue;
        }
        if (peer->parentWidget() != surface) {
            // Qt hides a widget when its parent changes; the show at the end brings it back.
            peer->setParent(surface);
            peer->raise();
        }
        // The peer covers the element's bounds, cut to what the clips of its ancestors leave.
        const Rect b = element->BoundsInWindow();
        QRectF visible = b.ToQRectF();
        double opacity = 1;
        for (const UIElement* e = element; e; e = e->VisualParent()) {
            // The product serves only to hide a peer that is fully transparent; a partial opacity
            // has no effect on it.
            opacity *= e->Opacity();
            if (auto clip = e->EffectiveClip())
                visible = visible.intersected(e->TransformToWindow().mapRect(*clip));
        }
        const QPointF o = surface->Origin();
        const QRect g = QRectF(b.X - o.x(), b.Y - o.y(), b.Width, b.Height).toAlignedRect();
        // The peer keeps the element's full size even when clipped, so its content does not reflow
        // while scrolling.
        if (peer->geometry() != g)
            peer->setGeometry(g);
        const QRect shown = QRectF(visible.x() - o.x(), visible.y() - o.y(), visible.width(), visible.height())
                                .toAlignedRect()
                                .intersected(g);
        if (shown.isEmpty() || opacity <= 0) {
            peer->hide();
            continue;
        }
        // The mask is in the peer's own coordinates: a peer at (40, 30) sized 100 by 20 of which
        // the left 60 pixels show gets the mask (0, 0, 60, 20).
        if (shown != g)
            peer->setMask(QRegion(shown.translated(-g.topLeft())));
        else
            peer->clearMask();
        peer->show();
    }
}

void Window::PeerAttached(UIElement& element, bool attached)
{
    // Erasing first keeps an element from being listed twice. The list holds plain pointers, so an
    // element must report its detachment before it dies.
    std::erase(_peers, &element);
    if (attached) {
        _peers.push_back(&element);
    } else if (QWidget* peer = element.Peer()) {
        peer->hide();
        // Taken off the surface so that deleting the surface does not delete the peer, and hidden
        // first because a widget without a parent is a window of its own.
        peer->setParent(nullptr);
    }
}

void Window::ElementDetached(UIElement& element)
{
    if (auto focused = _focused.lock(); focused.get() == &element) {
        // Cleared before the control is told, so its handlers already find no focused element.
        _focused.reset();
        focused->SetFocusFromWindow(FocusState::Unfocused);
    }
    for (auto& weak : _hover)
        if (weak.lock().get() == &element)
            weak.reset();
    if (_pressed.lock().get() == &element)
        _pressed.reset();
    // Content and popup children have surfaces tied to them, so their going needs a pass to bring
    // the surfaces in line.
    if (_host && (&element == _content.get() || element.VisualParent() == _popupRoot.get()))
        ScheduleLayout();
}

UIElementPtr Window::ElementAt(Point p) const
{
    // Layers are tried from the top down, in reverse of their stacking order.
    for (auto it = _layers.rbegin(); it != _layers.rend(); ++it)
        if (auto layer = it->first.lock())
            if (auto hit = UIElement::HitTest(layer, p))
                return hit;
    // While the catcher is up, a point outside the popups belongs to the popup root and never
    // reaches the content beneath.
    if (_catcher->isVisible())
        return _popupRoot;
    return UIElement::HitTest(_content, p);
}

// ---- focus ----

UIElementPtr Window::FocusedElement() const
{
    auto focused = _focused.lock();
    // A control that has moved to another host, or to none, no longer counts as focused here.
    if (!focused || focused->Host() != this)
        return nullptr;
    return focused;
}

void Window::SetFocusedElement(const std::shared_ptr<controls::Control>& control, FocusState state)
{
    auto old = _focused.lock();
    if (old == control) {
        // The same control may be focused again in another way, by keyboard after pointer for
        // instance; it then gets only the new state.
        if (control && control->FocusState() != state)
            control->SetFocusFromWindow(state);
        ApplyQtFocus();
        return;
    }
    // Set before the old control is told, so a LostFocus handler sees where the focus is going and
    // can redirect it.
    _focused = control;
    if (old)
        old->SetFocusFromWindow(FocusState::Unfocused);
    // A LostFocus handler may have moved the focus on already.
    if (_focused.lock() != control)
        return;
    // Qt's focus moves first, so when GotFocus handlers run, keys already go to the right widget.
    ApplyQtFocus();
    if (control) {
        control->SetFocusFromWindow(state);
        accessibility::NotifyFocus(*control, SurfaceOf(*control));
    }
}

void Window::ClearFocusIf(const controls::Control* control)
{
    auto focused = _focused.lock();
    // Does nothing if the focus has meanwhile gone to another control.
    if (!focused || focused.get() != control)
        return;
    _focused.reset();
    focused->SetFocusFromWindow(FocusState::Unfocused);
    ApplyQtFocus();
}

void Window::ApplyQtFocus()
{
    if (!_host)
        return;
    auto focused = FocusedElement();
    QWidget* target = nullptr;
    // A control with a native peer types through it; others get keys through their surface, and
    // with no focus the content surface takes them so that keys still arrive in this window.
    if (focused)
        target = focused->Peer() ? focused->Peer() : SurfaceOf(*focused);
    if (!target)
        target = _contentSurface;
    // A target that is not visible yet is skipped, and the end of the next layout pass tries
    // again. The comparison avoids needless focus events.
    if (target->isVisible() && _host->focusWidget() != target)
        target->setFocus(Qt::OtherFocusReason);
}

// ---- pointer ----

void Window::UpdateHover(const UIElementPtr& over, const input::PointerRoutedEventArgs& args)
{
    // Strong pointers keep both chains alive while handlers run, even if those remove elements.
    std::vector<UIElementPtr> chain;
    for (UIElement* e = over.get(); e; e = e->VisualParent())
        chain.push_back(e->SharedFromThis());
    std::reverse(chain.begin(), chain.end());
    std::vector<UIElementPtr> old;
    for (auto& weak : _hover)
        if (auto e = weak.lock())
            old.push_back(e);
    // Updated before any event is raised. Going from A, B, C to A, D raises Exited on C and then
    // B, and Entered on D; A stays hovered and hears nothing.
    _hover.clear();
    for (const auto& e : chain)
        _hover.push_back(e);
    // Exited from the innermost element that was left, Entered from the outermost one entered.
    for (auto it = old.rbegin(); it != old.rend(); ++it)
        if (std::find(chain.begin(), chain.end(), *it) == chain.end()) {
            input::PointerRoutedEventArgs e = args;
            (*it)->RaisePointer(&UIElement::PointerExited, e, false);
        }
    for (const auto& element : chain)
        if (std::find(old.begin(), old.end(), element) == old.end()) {
            // Each element gets its own copy, so marking one event as handled does not carry over
            // to the next.
            input::PointerRoutedEventArgs e = args;
            element->RaisePointer(&UIElement::PointerEntered, e, false);
        }
}

void Window::OnPointer(Surface* surface, QEvent* event)
{
    const auto type = event->type();
    auto* pe = static_cast<QSinglePointEvent*>(event);
    const QPointF windowPoint = pe->position() + surface->Origin();
    input::PointerRoutedEventArgs args;
    args.WindowPosition = {windowPoint.x(), windowPoint.y()};
    args.Properties.IsLeftButtonPressed = pe->buttons().testFlag(Qt::LeftButton);
    args.Properties.IsRightButtonPressed = pe->buttons().testFlag(Qt::RightButton);
    args.Properties.IsMiddleButtonPressed = pe->buttons().testFlag(Qt::MiddleButton);
    args.Properties.IsXButton1Pressed = pe->buttons().testFlag(Qt::BackButton);
    args.Properties.IsXButton2Pressed = pe->buttons().testFlag(Qt::ForwardButton);
    args.Modifiers = ModifiersOf(pe->modifiers());
    args.Device = PointerOf(pe, pe->buttons() != Qt::NoButton);
    args.Timestamp = pe->timestamp();
    // Qt sends a double click in place of the second press, so it has to act as a press as well.
    const bool press = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick;

    // A press outside every open light-dismiss popup lands on the catcher: it closes the topmost.
    if (surface->_isCatcher) {
        if (press) {
            // Works on a copy, because closing a popup can change the list during the loop.
            auto layers = _lightDismiss;
            for (auto it = layers.rbegin(); it != layers.rend(); ++it)
                if (auto layer = it->lock())
                    if (auto* target = dynamic_cast<ILightDismiss*>(layer.get())) {
                        target->LightDismiss();
                        // One press closes one popup; those opened earlier wait for the next
                        // press.
                        break;
                    }
        }
        // Moves, releases and wheel turns over the catcher end here too, so the content does not
        // react while a popup is open.
        return;
    }

    const auto root = surface->root.lock();
    const UIElementPtr hit = UIElement::HitTest(root, args.WindowPosition);
    const UIElementPtr captured = UIElement::CapturedElement(args.Device.PointerId());
    // A capturing element gets the event wherever the pointer is, while hover still follows what
    // is really underneath.
    const UIElementPtr target = captured ? captured : hit;
    if (type != QEvent::Wheel)
        UpdateHover(hit, args);
    if (!target)
        return;

    if (type == QEvent::Wheel) {
        auto* we = static_cast<QWheelEvent*>(event);
        const QPoint delta = we->angleDelta();
        // Horizontal only when there is no vertical part: (120, 0) gives 120 horizontally, (30,
        // -120) gives -120 vertically.
        args.Properties.IsHorizontalMouseWheel = delta.y() == 0 && delta.x() != 0;
        args.Properties.MouseWheelDelta = args.Properties.IsHorizontalMouseWheel ? delta.x() : delta.y();
        target->RaisePointer(&UIElement::PointerWheelChanged, args);
        event->setAccepted(args.Handled());
        return;
    }
    if (press) {
        target->RaisePointer(&UIElement::PointerPressed, args);
        // Remembers the element under the pointer, not the capturing one, because the tap on
        // release is judged by position.
        _pressed = hit;
        _gestures->Pressed(hit, args);
        // A press focuses the nearest control that takes the focus.
        for (UIElement* e = hit.get(); e && e->Host() == this; e = e->VisualParent())
            if (auto* control = dynamic_cast<controls::Control*>(e); control && control->IsFocusable()) {
                // A control that already has the focus keeps its state, so clicking it does not
                // turn keyboard focus into pointer focus.
                if (control->FocusState() == FocusState::Unfocused)
                    control->Focus(FocusState::Pointer);
                break;
            }
        // Comes on top of the normal press, so a handler of PointerPressed sees both presses of a
        // double click.
        if (type == QEvent::MouseButtonDblClick && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            input::DoubleTappedRoutedEventArgs tap;
            tap.WindowPosition = args.WindowPosition;
            tap.DeviceType = args.Device.PointerDeviceType();
            if (hit)
                hit->RaiseDoubleTapped(tap);
        }
        return;
    }
    if (type == QEvent::MouseButtonRelease) {
        // Raised before the capture ends, so the capturing element still hears of the release.
        target->RaisePointer(&UIElement::PointerReleased, args);
        const auto button = static_cast<QMouseEvent*>(event)->button();
        // Once every button is up, the capture ends.
        if (pe->buttons() == Qt::NoButton)
            if (auto still = UIElement::CapturedElement(args.Device.PointerId()))
                still->ReleasePointerCapture(args.Device);
        auto pressed = _pressed.lock();
        _pressed.reset();
        // A press that was held or that moved an element is no tap; a held finger or pen is
        // the touch form of a right click.
        const bool manipulated = _gestures->IsManipulating();
        // IsManipulating is read before this call, which ends the gesture being asked about.
        const bool held = _gestures->Released(args);
        // Tested again because handlers of the release may have changed the tree.
        const UIElementPtr under = UIElement::HitTest(root, args.WindowPosition);
        if (!under || manipulated)
            return;
        if (held) {
            if (args.Device.PointerDeviceType() != input::PointerDeviceType::Mouse) {
                input::RightTappedRoutedEventArgs tap;
                tap.WindowPosition = args.WindowPosition;
                tap.DeviceType = args.Device.PointerDeviceType();
                under->RaiseRightTapped(tap);
            }
            // A long mouse press ends without any tap event.
            return;
        }
        if (button == Qt::RightButton) {
            input::RightTappedRoutedEventArgs tap;
            tap.WindowPosition = args.WindowPosition;
            tap.DeviceType = args.Device.PointerDeviceType();
            under->RaiseRightTapped(tap);
        } else if (button == Qt::LeftButton && pressed && IsUnder(under.get(), pressed.get())) {
            // The release must be on the pressed element or inside it: pressing a panel and
            // releasing on its text is a tap, pressing the text and releasing on the panel beside
            // it is not.
            input::TappedRoutedEventArgs tap;
            tap.WindowPosition = args.WindowPosition;
            tap.DeviceType = args.Device.PointerDeviceType();
            under->RaiseTapped(tap);
        }
        return;
    }
    target->RaisePointer(&UIElement::PointerMoved, args);
    _gestures->Moved(args);
}

// ---- layers ----

void Window::PushModalLayer(const UIElementPtr& layer)
{
    // The last layer pushed is the innermost and gets the keys; the list does not keep layers
    // alive.
    _modalLayers.push_back(layer);
    SyncSurfaces();
}

void Window::PopModalLayer(const UIElementPtr& layer)
{
    std::erase_if(_modalLayers, [&](const std::weak_ptr<UIElement>& w) {
        auto p = w.lock();
        // Entries whose element has died are dropped along the way.
        return !p || p == layer;
    });
    SyncSurfaces();
}

UIElementPtr Window::FocusScope() const
{
    // The newest modal layer still alive confines the keys; without one the content does, which
    // may be null.
    for (auto it = _modalLayers.rbegin(); it != _modalLayers.rend(); ++it)
        if (auto layer = it->lock())
            return layer;
    return _content;
}

void Window::SetLightDismissLayer(const UIElementPtr& element, bool active)
{
    // Removed before being added, so activating a layer again makes it the topmost, the first to
    // close.
    std::erase_if(_lightDismiss, [&](const std::weak_ptr<UIElement>& w) {
        auto p = w.lock();
        return !p || p == element;
    });
    if (active)
        _lightDismiss.push_back(element);
    // Shows or hides the catcher to match the new list.
    SyncSurfaces();
}

// Offers a key to the tree first, then to the core window's events, and last to Tab navigation.
// True keeps the key from the Qt widget it was sent to.
bool Window::RouteKey(VirtualKey key, bool down, bool autoRepeat, UIElement* source)
{
    // Read before the new state is recorded; afterwards it could no longer tell a first press from
    // a repeat.
    const bool wasDown = (_coreWindow->GetKeyState(key) & ui::core::CoreVirtualKeyStates::Down) ==
                         ui::core::CoreVirtualKeyStates::Down;
    _coreWindow->SetKeyDown(key, down);

    UIElementPtr start = source ? source->SharedFromThis() : nullptr;
    // Keys go to the open modal layer (a dialog) even when the focus was left outside it; they
    // start at the layer's topmost child, the dialog itself.
    const UIElementPtr scope = FocusScope();
    bool inScope = false;
    // Without a modal layer, a control in an open popup (a light-dismiss pop-up's text field)
    // keeps the keys it has the focus for.
    for (UIElement* e = start.get(); e && !inScope; e = e->VisualParent())
        inScope = e == scope.get() || (scope == _content && e == _popupRoot.get());
    if (!start || !start->Host() || (scope && !inScope)) {
        // Reached when there is no source, when it has left its host or when it lies outside the
        // open modal layer.
        start = scope;
        if (start && start != _content && start->VisualChildrenCount() > 0)
            start = start->VisualChild(start->VisualChildrenCount() - 1);
    }
    input::KeyRoutedEventArgs e;
    e.Key(key);
    ui::core::CorePhysicalKeyStatus status;
    status.RepeatCount = 1;
    // A release always counts as having been down before.
    status.WasKeyDown = down ? (autoRepeat || wasDown) : true;
    status.IsKeyReleased = !down;
    status.IsMenuKeyDown = (_coreWindow->GetKeyState(VirtualKey::Menu) & ui::core::CoreVirtualKeyStates::Down) ==
                           ui::core::CoreVirtualKeyStates::Down;
    e.KeyStatus(status);
    // With neither a source nor content, the key still goes to the core window's events below.
    if (start) {
        e.OriginalSource(start);
        if (down)
            start->RaiseKeyDown(e);
        else
            start->RaiseKeyUp(e);
    }
    ui::core::KeyEventArgs coreArgs;
    coreArgs._key = key;
    coreArgs._status = status;
    // Handlers on the core window can see that an element has already dealt with the key.
    coreArgs._handled = e.Handled();
    (down ? _coreWindow->KeyDown : _coreWindow->KeyUp).Raise(_coreWindow.get(), coreArgs);
    // Handled by the core window alone: neither Tab navigation nor the widget gets the key.
    if (coreArgs._handled && !e.Handled())
        return true;

    if (down && !e.Handled() && key == VirtualKey::Tab) {
        const bool shift = (_coreWindow->GetKeyState(VirtualKey::Shift) & ui::core::CoreVirtualKeyStates::Down) ==
                           ui::core::CoreVirtualKeyStates::Down;
        input::FocusManager::TryMoveFocus(shift ? input::FocusNavigationDirection::Previous
                                                : input::FocusNavigationDirection::Next);
        return true;
    }
    // A Tab that was handled, or its release, is also kept from Qt, whose own focus chain would
    // otherwise move the focus a second time.
    if (key == VirtualKey::Tab)
        return true;
    // A handled key is normally swallowed; DeliverToPeer lets the native widget have it all the
    // same.
    return e.Handled() && !e.DeliverToPeer();
}

void Window::PaintTree(QPainter& painter, UIElement& root)
{
    const QTransform base = painter.transform();
    const Size size = root.RenderSize();
    // The root's own offset in a parent it may have is not part of its page.
    const QTransform parentToDevice = root.TransformToParent().inverted() * base;
    PaintElement(painter, root, parentToDevice, 1.0, base.mapRect(QRectF(0, 0, size.Width, size.Height)).adjusted(-1, -1, 1, 1));
    // Puts back the caller's transform, in case painting left another one behind.
    painter.setTransform(base);
}

bool Window::Screenshot(const QString& path)
{
    // Lets RunLayoutNow work on a window that is not shown.
    _forceLayout = true;
    RunLayoutNow();
    _forceLayout = false;
    RepaintAll();
    const QPixmap pixmap = _host->grab();
    // False when nothing could be grabbed or the file could not be written.
    return !pixmap.isNull() && pixmap.save(path, "PNG");
}

} // namespace platform::xaml

namespace platform::xaml::media {

void RequestRepaint()
{
    // Asks for the existing window only; a repaint request must not create one.
    if (auto* window = Window::CurrentIfAny())
        window->RepaintAll();
}

} // namespace platform::xaml::media
