#include "platform/xaml/Window.h"

#include "platform/foundation/Error.h"
#include "platform/xaml/Application.h"
#include "platform/xaml/Theme.h"
#include "platform/xaml/controls/Control.h"
#include "platform/xaml/controls/Panel.h"
#include "platform/xaml/input/FocusManager.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QRegion>
#include <QThread>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>

namespace platform::ui::core {

using system::VirtualKey;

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

void CoreWindow::SetKeyDown(VirtualKey key, bool down)
{
    if (key == VirtualKey::None)
        return;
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
    _cursor = std::move(cursor);
    QWidget* host = _window ? _window->HostWidget() : nullptr;
    if (!host)
        return;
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
    return xaml::Window::Current()->CoreWindow();
}

} // namespace platform::ui::core

namespace platform::xaml {

using system::VirtualKey;

namespace {

std::shared_ptr<Window>& CurrentWindowSlot()
{
    static std::shared_ptr<Window> current;
    return current;
}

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

} // namespace

class Window::Host : public QWidget {
public:
    explicit Host(Window* owner) : _owner(owner)
    {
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
        Guarded("showing the window", [this] { _owner->OnHostShown(); });
    }
    void changeEvent(QEvent* e) override
    {
        QWidget::changeEvent(e);
        if (e->type() == QEvent::ActivationChange)
            Guarded("a window activation", [this] { _owner->OnActivationChanged(isActiveWindow()); });
    }
};

// Routes Qt's key and pointer input of the window's widgets into the element tree.
class Window::InputFilter : public QObject {
public:
    explicit InputFilter(Window* owner) : _owner(owner) {}
    Window* _owner;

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
                consumed = OnMouse(widget, static_cast<QMouseEvent*>(event));
                break;
            case QEvent::Wheel:
                consumed = OnWheel(widget, static_cast<QWheelEvent*>(event));
                break;
            case QEvent::Enter:
            case QEvent::Leave:
                OnEnterLeave(widget, event->type() == QEvent::Enter);
                break;
            case QEvent::WindowDeactivate:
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
        core->SetKeyDown(VirtualKey::Shift, mods.testFlag(Qt::ShiftModifier));
        core->SetKeyDown(VirtualKey::Control, mods.testFlag(Qt::ControlModifier));
        core->SetKeyDown(VirtualKey::Menu, mods.testFlag(Qt::AltModifier));
        VirtualKey key = system::VirtualKeyFromQtKey(e->key());
        if (e->key() == Qt::Key_Backtab)
            core->SetKeyDown(VirtualKey::Shift, true);
        return _owner->RouteKey(key, down, e->isAutoRepeat(), UIElement::FromWidget(widget));
    }

    static Point WindowPoint(QWidget* widget, const QPointF& local, QWidget* host)
    {
        const QPointF p = widget->mapTo(host, local);
        return {p.x(), p.y()};
    }

    // The element shown by `widget` (or its nearest ancestor's), with the pointer position in the
    // window's coordinates put into `args`.
    UIElementPtr PointerTarget(QWidget* widget, const QPointF& local, input::PointerRoutedEventArgs& args)
    {
        UIElement* element = UIElement::FromWidget(widget);
        if (!element)
            return nullptr;
        args.WindowPosition = WindowPoint(widget, local, _owner->_host.get());
        return element->SharedFromThis();
    }

    bool OnMouse(QWidget* widget, QMouseEvent* e)
    {
        input::PointerRoutedEventArgs args;
        auto keep = PointerTarget(widget, e->position(), args);
        if (!keep)
            return false;
        UIElement* element = keep.get();
        args.Properties.IsLeftButtonPressed = e->buttons().testFlag(Qt::LeftButton);
        args.Properties.IsRightButtonPressed = e->buttons().testFlag(Qt::RightButton);
        args.Properties.IsMiddleButtonPressed = e->buttons().testFlag(Qt::MiddleButton);
        uint32_t mods = 0;
        if (e->modifiers().testFlag(Qt::ControlModifier))
            mods |= uint32_t(system::VirtualKeyModifiers::Control);
        if (e->modifiers().testFlag(Qt::AltModifier))
            mods |= uint32_t(system::VirtualKeyModifiers::Menu);
        if (e->modifiers().testFlag(Qt::ShiftModifier))
            mods |= uint32_t(system::VirtualKeyModifiers::Shift);
        if (e->modifiers().testFlag(Qt::MetaModifier))
            mods |= uint32_t(system::VirtualKeyModifiers::Windows);
        args.Modifiers = system::VirtualKeyModifiers(mods);
        if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick) {
            // A click outside every open light-dismiss popup lands on the popup layer itself.
            if (element == _owner->_popupRoot.get() && !_owner->_lightDismiss.empty()) {
                auto layers = _owner->_lightDismiss;
                for (auto it = layers.rbegin(); it != layers.rend(); ++it)
                    if (auto layer = it->lock())
                        if (auto* target = dynamic_cast<ILightDismiss*>(layer.get())) {
                            target->LightDismiss();
                            break;
                        }
                return true;
            }
            element->RaisePointer(&UIElement::PointerPressed, args);
            _owner->_pressed = keep;
            // Qt sends the second press of a double click as its own event.
            if (e->type() == QEvent::MouseButtonDblClick && e->button() == Qt::LeftButton) {
                input::DoubleTappedRoutedEventArgs tap;
                tap.WindowPosition = args.WindowPosition;
                element->RaiseDoubleTapped(tap);
            }
            return false;
        }
        if (e->type() == QEvent::MouseButtonRelease) {
            element->RaisePointer(&UIElement::PointerReleased, args);
            auto pressed = _owner->_pressed.lock();
            _owner->_pressed.reset();
            if (e->button() == Qt::RightButton) {
                input::RightTappedRoutedEventArgs tap;
                tap.WindowPosition = args.WindowPosition;
                element->RaiseRightTapped(tap);
            } else if (e->button() == Qt::LeftButton && pressed) {
                bool related = false;
                for (UIElement* p = element; p; p = p->VisualParent())
                    related = related || p == pressed.get();
                if (related) {
                    input::TappedRoutedEventArgs tap;
                    tap.WindowPosition = args.WindowPosition;
                    element->RaiseTapped(tap);
                }
            }
            return false;
        }
        element->RaisePointer(&UIElement::PointerMoved, args);
        return false;
    }

    // The wheel bubbles from the element under the pointer; a scroll viewer that moves takes it.
    bool OnWheel(QWidget* widget, QWheelEvent* e)
    {
        input::PointerRoutedEventArgs args;
        auto element = PointerTarget(widget, e->position(), args);
        if (!element)
            return false;
        const QPoint delta = e->angleDelta();
        args.Properties.IsHorizontalMouseWheel = delta.y() == 0 && delta.x() != 0;
        args.Properties.MouseWheelDelta = args.Properties.IsHorizontalMouseWheel ? delta.x() : delta.y();
        element->RaisePointer(&UIElement::PointerWheelChanged, args);
        return args.Handled();
    }

    void OnEnterLeave(QWidget* widget, bool enter)
    {
        UIElement* element = UIElement::FromWidget(widget);
        if (!element || element->Peer() != widget)
            return;
        auto keep = element->SharedFromThis();
        input::PointerRoutedEventArgs args;
        const QPointF global = QCursor::pos();
        const QPoint local = _owner->_host->mapFromGlobal(global.toPoint());
        args.WindowPosition = {double(local.x()), double(local.y())};
        element->RaisePointer(enter ? &UIElement::PointerEntered : &UIElement::PointerExited, args, false);
    }
};

Window::Window()
    : _host(std::make_unique<Host>(this)), _filter(std::make_unique<InputFilter>(this)),
      _coreWindow(new ui::core::CoreWindow(this))
{
    _host->resize(1024, 700);
    qApp->installEventFilter(_filter.get());
    _popupRoot = std::make_shared<controls::Canvas>();
    _popupRoot->Visibility(Visibility::Collapsed);
    _popupRoot->Peer()->setParent(_host.get());
    _popupRoot->AttachToHost(this);
    ApplyApplicationTheme();
    _themeToken = Application::Current()->ThemeChanged([this](ApplicationTheme) { ApplyApplicationTheme(); });
}

Window::~Window()
{
    Guarded("closing the window", [this] { Destroying.Raise(this); });
    Application::Current()->ThemeChanged(_themeToken);
    qApp->removeEventFilter(_filter.get());
    if (_content) {
        _content->AttachToHost(nullptr);
        if (QWidget* w = _content->Peer())
            w->setParent(nullptr);
    }
    if (_popupRoot) {
        _popupRoot->AttachToHost(nullptr);
        _popupRoot->Peer()->setParent(nullptr);
    }
    _content.reset();
    _popupRoot.reset();
    _host.reset();
}

std::shared_ptr<Window> Window::Current()
{
    // Widgets live on the UI thread only; a worker must marshal to it first.
    if (!QCoreApplication::instance() || QThread::currentThread() != QCoreApplication::instance()->thread())
        throw PlatformError(HResult(0x8001010E), QStringLiteral("The window can be used only on the UI thread."));
    auto& slot = CurrentWindowSlot();
    if (!slot)
        slot = std::shared_ptr<Window>(new Window());
    return slot;
}

void Window::ResetCurrent()
{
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
}

void Window::Content(UIElementPtr content)
{
    if (content == _content)
        return;
    if (content && content->VisualParent())
        throw ArgumentException(QStringLiteral("The window's content cannot be the child of another element."));
    if (_content) {
        auto old = std::move(_content);
        old->AttachToHost(nullptr);
        if (QWidget* w = old->Peer()) {
            w->hide();
            w->setParent(nullptr);
        }
    }
    _content = std::move(content);
    if (_content) {
        QWidget* w = _content->Peer();
        w->setParent(_host.get());
        w->lower();
        _content->AttachToHost(this);
        _content->UpdatePeerVisibility();
        _content->InvalidateMeasure();
    }
    ScheduleLayout();
}

Rect Window::Bounds() const
{
    const QRect g = _host->geometry();
    return {double(g.x()), double(g.y()), double(g.width()), double(g.height())};
}

bool Window::Visible() const { return _host->isVisible(); }

bool Window::IsLive() const { return _host && _host->isVisible(); }

void Window::Activate()
{
    _host->show();
    _host->raise();
    _host->activateWindow();
    RunLayoutNow();
    if (!_active)
        OnActivationChanged(true);
}

void Window::Close()
{
    _host->hide();
}

void Window::Resize(int width, int height)
{
    _host->resize(std::max(1, width), std::max(1, height));
}

void Window::OnHostResized()
{
    const Rect b = Bounds();
    WindowSizeChangedEventArgs args({b.Width, b.Height});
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
    ScheduleLayout();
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
    QTimer::singleShot(0, _host.get(), [this] {
        _layoutScheduled = false;
        Guarded("the layout", [this] { RunLayoutNow(); });
    });
}

void Window::RunLayoutNow()
{
    // A hidden window is laid out when it shows (or for a screenshot).
    if (_inLayout || (!IsLive() && !_forceLayout))
        return;
    _inLayout = true;
    const Rect area{0, 0, double(_host->width()), double(_host->height())};
    try {
        if (_content)
            LayoutPass::Run(*_content, area);
        _popupRoot->Visibility(_popupRoot->VisualChildrenCount() > 0 ? Visibility::Visible : Visibility::Collapsed);
        LayoutPass::Run(*_popupRoot, area);
        _popupRoot->Peer()->raise();
        UpdatePopupMask();
    } catch (...) {
        _inLayout = false;
        throw;
    }
    _inLayout = false;
}

void Window::UpdatePopupMask()
{
    QWidget* peer = _popupRoot->Peer();
    bool full = false;
    for (auto& weak : _modalLayers)
        full = full || !weak.expired();
    for (auto& weak : _lightDismiss)
        full = full || !weak.expired();
    if (full) {
        peer->clearMask();
        return;
    }
    QRegion region;
    for (size_t i = 0; i < _popupRoot->VisualChildrenCount(); ++i)
        if (QWidget* w = _popupRoot->VisualChild(i)->Peer(); w && w->isVisibleTo(peer))
            region += w->geometry();
    if (region.isEmpty())
        region = QRegion(0, 0, 1, 1) - QRegion(0, 0, 1, 1);
    peer->setMask(region.isEmpty() ? QRegion(-1, -1, 1, 1) : region);
}

void Window::PushModalLayer(const UIElementPtr& layer)
{
    _modalLayers.push_back(layer);
    UpdatePopupMask();
}

void Window::PopModalLayer(const UIElementPtr& layer)
{
    std::erase_if(_modalLayers, [&](const std::weak_ptr<UIElement>& w) {
        auto p = w.lock();
        return !p || p == layer;
    });
    UpdatePopupMask();
}

UIElementPtr Window::FocusScope() const
{
    for (auto it = _modalLayers.rbegin(); it != _modalLayers.rend(); ++it)
        if (auto layer = it->lock())
            return layer;
    return _content;
}

void Window::SetLightDismissLayer(const UIElementPtr& element, bool active)
{
    std::erase_if(_lightDismiss, [&](const std::weak_ptr<UIElement>& w) {
        auto p = w.lock();
        return !p || p == element;
    });
    if (active)
        _lightDismiss.push_back(element);
    UpdatePopupMask();
}

bool Window::RouteKey(VirtualKey key, bool down, bool autoRepeat, UIElement* source)
{
    const bool wasDown = (_coreWindow->GetKeyState(key) & ui::core::CoreVirtualKeyStates::Down) ==
                         ui::core::CoreVirtualKeyStates::Down;
    _coreWindow->SetKeyDown(key, down);

    UIElementPtr start = source ? source->SharedFromThis() : nullptr;
    // Keys go to the open modal layer (a dialog) even when the focus was left outside it; they
    // start at the layer's topmost child, the dialog itself.
    const UIElementPtr scope = FocusScope();
    bool inScope = false;
    for (UIElement* e = start.get(); e && !inScope; e = e->VisualParent())
        inScope = e == scope.get();
    if (!start || !start->Host() || (scope && !inScope)) {
        start = scope;
        if (start && start != _content && start->VisualChildrenCount() > 0)
            start = start->VisualChild(start->VisualChildrenCount() - 1);
    }
    input::KeyRoutedEventArgs e;
    e.Key(key);
    ui::core::CorePhysicalKeyStatus status;
    status.RepeatCount = 1;
    status.WasKeyDown = down ? (autoRepeat || wasDown) : true;
    status.IsKeyReleased = !down;
    status.IsMenuKeyDown = (_coreWindow->GetKeyState(VirtualKey::Menu) & ui::core::CoreVirtualKeyStates::Down) ==
                           ui::core::CoreVirtualKeyStates::Down;
    e.KeyStatus(status);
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
    coreArgs._handled = e.Handled();
    (down ? _coreWindow->KeyDown : _coreWindow->KeyUp).Raise(_coreWindow.get(), coreArgs);
    if (coreArgs._handled && !e.Handled())
        return true;

    if (down && !e.Handled() && key == VirtualKey::Tab) {
        const bool shift = (_coreWindow->GetKeyState(VirtualKey::Shift) & ui::core::CoreVirtualKeyStates::Down) ==
                           ui::core::CoreVirtualKeyStates::Down;
        input::FocusManager::TryMoveFocus(shift ? input::FocusNavigationDirection::Previous
                                                : input::FocusNavigationDirection::Next);
        return true;
    }
    if (key == VirtualKey::Tab)
        return true;
    return e.Handled() && !e.DeliverToPeer();
}

bool Window::Screenshot(const QString& path)
{
    _forceLayout = true;
    RunLayoutNow();
    _forceLayout = false;
    const QPixmap pixmap = _host->grab();
    return !pixmap.isNull() && pixmap.save(path, "PNG");
}

} // namespace platform::xaml
