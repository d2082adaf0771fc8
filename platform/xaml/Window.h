#pragma once
// The application window of the element tree (Window) and its input side (CoreWindow): content
// and popup layers, layout passes, key and pointer routing, key states, cursor, screenshots.
#include "platform/foundation/Event.h"
#include "platform/threading/CoreDispatcher.h"
#include "platform/xaml/Inspectable.h"
#include "platform/xaml/RoutedEvents.h"
#include "platform/xaml/Types.h"
#include "platform/xaml/UIElement.h"

#include <QString>
#include <memory>
#include <set>

class QPainter;

class QWidget;

namespace platform::xaml::controls {
class Canvas;
class Control;
}
namespace platform::xaml::input {
class GestureTracker;
}

namespace platform::xaml {
class Window;
enum class FocusState;
}

namespace platform::ui::core {

enum class CoreVirtualKeyStates : uint32_t { None = 0, Down = 1, Locked = 2 };
inline CoreVirtualKeyStates operator&(CoreVirtualKeyStates a, CoreVirtualKeyStates b)
{
    return CoreVirtualKeyStates(uint32_t(a) & uint32_t(b));
}
inline CoreVirtualKeyStates operator|(CoreVirtualKeyStates a, CoreVirtualKeyStates b)
{
    return CoreVirtualKeyStates(uint32_t(a) | uint32_t(b));
}

enum class CoreCursorType {
    Arrow = 0, Cross = 1, Custom = 2, Hand = 3, Help = 4, IBeam = 5, SizeAll = 6, SizeNortheastSouthwest = 7,
    SizeNorthSouth = 8, SizeNorthwestSoutheast = 9, SizeWestEast = 10, UniversalNo = 11, UpArrow = 12, Wait = 13,
};

class CoreCursor {
public:
    CoreCursor(CoreCursorType type, uint32_t id) : _type(type), _id(id) {}
    CoreCursorType Type() const { return _type; }
    uint32_t Id() const { return _id; }

private:
    CoreCursorType _type;
    uint32_t _id;
};

enum class CoreWindowActivationState { CodeActivated = 0, Deactivated = 1, PointerActivated = 2 };

class KeyEventArgs {
public:
    system::VirtualKey VirtualKey() const { return _key; }
    CorePhysicalKeyStatus KeyStatus() const { return _status; }
    bool Handled() const { return _handled; }
    void Handled(bool v) { _handled = v; }
    system::VirtualKey _key = system::VirtualKey::None;
    CorePhysicalKeyStatus _status;
    bool _handled = false;
};

class VisibilityChangedEventArgs {
public:
    explicit VisibilityChangedEventArgs(bool visible) : _visible(visible) {}
    bool Visible() const { return _visible; }
    bool Handled() const { return _handled; }
    void Handled(bool v) { _handled = v; }

private:
    bool _visible;
    bool _handled = false;
};

class CoreWindow {
public:
    // Down while the key is held in this window; Locked for an active Caps/Num/Scroll lock.
    CoreVirtualKeyStates GetKeyState(system::VirtualKey key) const;
    // The state now: Control, Shift and Menu (either side) asked of the desktop, so a key
    // pressed while another window had the focus counts too; other keys as GetKeyState.
    CoreVirtualKeyStates GetAsyncKeyState(system::VirtualKey key) const;
    // Shown and not minimised.
    bool Visible() const;
    xaml::Rect Bounds() const;
    // The pointer's shape over the window; null hides the pointer.
    std::shared_ptr<CoreCursor> PointerCursor() const { return _cursor; }
    void PointerCursor(std::shared_ptr<CoreCursor> cursor);

    // Raised after the element tree routed the key (Handled tells whether an element took it).
    Event<CoreWindow*, KeyEventArgs&> KeyDown;
    Event<CoreWindow*, KeyEventArgs&> KeyUp;
    // Raised when the window is shown, hidden, minimised or restored.
    Event<CoreWindow*, const VisibilityChangedEventArgs&> VisibilityChanged;

    static CoreWindow* GetForCurrentThread();
    // The dispatcher of the UI thread, which runs this window.
    std::shared_ptr<threading::CoreDispatcher> Dispatcher() const { return threading::CoreDispatcher::Main(); }

    // Key tracking, fed by the window's input routing.
    void SetKeyDown(system::VirtualKey key, bool down);
    void ClearKeyStates() { _down.clear(); }

private:
    friend class xaml::Window;
    explicit CoreWindow(xaml::Window* window) : _window(window) {}
    xaml::Window* _window;
    std::set<int> _down;
    std::shared_ptr<CoreCursor> _cursor = std::make_shared<CoreCursor>(CoreCursorType::Arrow, 0);
};

} // namespace platform::ui::core

namespace platform::xaml {

class Application;

class WindowSizeChangedEventArgs {
public:
    explicit WindowSizeChangedEventArgs(xaml::Size size) : _size(size) {}
    xaml::Size Size() const { return _size; }
    bool Handled() const { return _handled; }
    void Handled(bool v) { _handled = v; }

private:
    xaml::Size _size;
    bool _handled = false;
};

class WindowActivatedEventArgs {
public:
    explicit WindowActivatedEventArgs(ui::core::CoreWindowActivationState state) : _state(state) {}
    ui::core::CoreWindowActivationState WindowActivationState() const { return _state; }

private:
    ui::core::CoreWindowActivationState _state;
};

// An open popup that closes when the user clicks outside it.
class ILightDismiss {
public:
    virtual ~ILightDismiss() = default;
    virtual void LightDismiss() = 0;
};

class Window : public IInspectable, public ILayoutHost {
public:
    ~Window() override;

    // The window of the UI thread, made on first use (1024 x 700, not shown until Activate).
    // Asked for on another thread it raises PlatformError (RPC_E_WRONG_THREAD).
    static std::shared_ptr<Window> Current();
    // The current window when one exists (never makes one); null otherwise.
    static Window* CurrentIfAny();
    // Drops the current window; the next Current() makes a new one. For tests and shutdown.
    static void ResetCurrent();

    UIElementPtr Content() const { return _content; }
    void Content(UIElementPtr content);
    // The window's area in screen pixels.
    Rect Bounds() const;
    ui::core::CoreWindow* CoreWindow() const { return _coreWindow.get(); }
    bool Visible() const;

    // Shows the window and makes it the active one.
    void Activate();
    void Close();
    // Changes the window's size (the layout and SizeChanged follow).
    void Resize(int width, int height);
    // Lays out and writes a PNG of the window to `path`; false when it cannot be written.
    bool Screenshot(const QString& path);
    // Paints `root` and its subtree into `painter` as the window paints its content (in root's
    // coordinates); for element trees that are not on screen, such as printed pages.
    static void PaintTree(QPainter& painter, UIElement& root);

    Event<const InspectablePtr&, const WindowSizeChangedEventArgs&> SizeChanged;
    // Raised first thing when the window is destroyed (open dialogs close then).
    Event<Window*> Destroying;
    Event<const InspectablePtr&, const WindowActivatedEventArgs&> Activated;
    // Raised with the core window's VisibilityChanged.
    Event<const InspectablePtr&, const ui::core::VisibilityChangedEventArgs&> VisibilityChanged;

    // The layer above the content that shows popups and dialogs. Each of its children is
    // painted on a surface of its own, above the content's and the earlier children's.
    std::shared_ptr<controls::Canvas> PopupRoot() const { return _popupRoot; }
    // The top-level Qt widget.
    QWidget* HostWidget() const;
    // The surface that paints `element` (the content's, or its popup layer's); null while the
    // element is in no surface of this window.
    QWidget* SurfaceFor(const UIElement& element) const;
    // The root of the tree `surface` paints (the content, or a popup layer); null for others.
    UIElementPtr SurfaceRoot(const QWidget* surface) const;
    // The topmost element under a point of the window (popup layers first), or null.
    UIElementPtr ElementAt(Point windowPoint) const;

    // A modal layer (a dialog's) keeps the focus and the pointer inside it while it is open.
    void PushModalLayer(const UIElementPtr& layer);
    void PopModalLayer(const UIElementPtr& layer);
    // Where keyboard focus may go now: the topmost modal layer, else the content.
    UIElementPtr FocusScope() const;
    // Called by popups: an open light-dismiss popup covers the window to catch outside clicks.
    void SetLightDismissLayer(const UIElementPtr& element, bool active);

    // Keyboard focus of the tree: the focused control (its widget peer, or its surface, holds
    // Qt's focus so the keys arrive).
    UIElementPtr FocusedElement() const;
    void SetFocusedElement(const std::shared_ptr<controls::Control>& control, FocusState state);
    // Drops the focus when `control` has it (it was disabled or left the window).
    void ClearFocusIf(const controls::Control* control);

    void ScheduleLayout() override;
    void RunLayoutNow() override;
    bool IsLive() const override;
    void InvalidateVisual(const UIElement& element) override;
    void PeerAttached(UIElement& element, bool attached) override;
    void ElementDetached(UIElement& element) override;
    // Repaints every surface of the window.
    void RepaintAll();

    // Routing entry points (used by the Qt input filter, callable from tests).
    // Answers true when the key was consumed by the element tree.
    bool RouteKey(system::VirtualKey key, bool down, bool autoRepeat, UIElement* source);

private:
    Window();
    class Host;
    class InputFilter;
    class Surface;
    friend class Host;
    friend class InputFilter;
    friend class Surface;

    void OnHostResized();
    void OnHostShown();
    void OnActivationChanged(bool active);
    void UpdateVisibility();
    void SyncSurfaces();
    void PlacePeers();
    void ApplyQtFocus();
    void ApplyApplicationTheme();
    // Follows the theme of the application that is current now, dropping the previous one's.
    void FollowCurrentApplication();
    friend class Application;
    void OnPointer(Surface* surface, QEvent* event);
    void UpdateHover(const UIElementPtr& over, const input::PointerRoutedEventArgs& args);
    Surface* SurfaceOf(const UIElement& element) const;

    std::unique_ptr<Host> _host;
    std::unique_ptr<InputFilter> _filter;
    std::unique_ptr<ui::core::CoreWindow> _coreWindow;
    UIElementPtr _content;
    std::shared_ptr<controls::Canvas> _popupRoot;
    Surface* _contentSurface = nullptr;
    Surface* _catcher = nullptr;
    std::vector<std::pair<std::weak_ptr<UIElement>, Surface*>> _layers;
    std::vector<UIElement*> _peers;
    std::vector<std::weak_ptr<UIElement>> _modalLayers;
    std::vector<std::weak_ptr<UIElement>> _lightDismiss;
    std::vector<std::weak_ptr<UIElement>> _hover;
    std::weak_ptr<UIElement> _pressed;
    std::unique_ptr<input::GestureTracker> _gestures;
    std::weak_ptr<controls::Control> _focused;
    bool _layoutScheduled = false;
    bool _inLayout = false;
    bool _forceLayout = false;
    bool _active = false;
    bool _visible = false;
    EventToken _themeToken;
    // The application whose theme changes the window follows (the current one, taken again
    // whenever another becomes current).
    std::weak_ptr<Application> _themeSource;
};

using WindowPtr = std::shared_ptr<Window>;

} // namespace platform::xaml
