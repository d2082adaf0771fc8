/*
 * Answers questions about the current window, the last pointer input and the screen, and raises
 * events when window or screen change. The view and the display object sit in one static slot
 * each, which PerWindow fills for Window::Current() and empties when that window goes. Both hold a
 * QPointer to a watcher parented to the host widget: Qt deletes the watcher with its parent, so a
 * view finds its widget through the watcher and takes a null watcher as a window that is gone.
 * Screen signals run through Follow and Check, which raises an event only for values that differ
 * from the last ones seen.
 */
#include "platform/xaml/ApplicationView.h"

#include "platform/security/ApiInformation.h"
#include "platform/xaml/Guarded.h"
#include "platform/xaml/Window.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointerEvent>
#include <QPointingDevice>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <cmath>

namespace platform::xaml::viewslots {

// The one object of type T for the current window, made again for a new window and dropped when
// its window goes. T has a `_window` member naming the window it was made for.
template <typename T, typename Make>
std::shared_ptr<T> PerWindow(std::shared_ptr<T>& slot, Make make)
{
    auto window = Window::Current();
    // The raw pointer serves only as an identity here: an object made for another window is
    // replaced, and callers still holding the old one keep it alive on their own.
    if (!slot || slot->_window != window.get()) {
        slot = make(window.get());
        Window* w = window.get();
        std::shared_ptr<T>* where = &slot;
        // The handler keeps the address of the slot, so the slot must outlive the window; the
        // slots passed in this file are function statics. It compares the window again because the
        // slot may by then hold the object of a newer window, which has to stay.
        window->Destroying([w, where](Window*) {
            if (*where && (*where)->_window == w)
                where->reset();
        });
    }
    return slot;
}

} // namespace platform::xaml::viewslots

namespace platform::ui::viewmanagement {

namespace {

// The initializer does the registering, once, while the program's statics are set up; the value
// itself carries nothing.
const bool kRegistered = [] {
    using security::ApiInformation;
    ApiInformation::RegisterType(QStringLiteral("Windows.UI.ViewManagement.ApplicationView"));
    ApiInformation::RegisterType(QStringLiteral("Windows.UI.ViewManagement.UIViewSettings"));
    ApiInformation::RegisterProperty(QStringLiteral("Windows.Graphics.Display.DisplayInformation"),
                                     QStringLiteral("DiagonalSizeInInches"));
    return true;
}();

std::shared_ptr<ApplicationView>& ViewSlot()
{
    static std::shared_ptr<ApplicationView> slot;
    return slot;
}

// An empty optional leaves the answer to InteractionTracker; a set one wins over it.
std::optional<UserInteractionMode>& ModeOverride()
{
    static std::optional<UserInteractionMode> mode;
    return mode;
}

// The kind of the last pointer input anywhere in the application.
class InteractionTracker : public QObject {
public:
    // The application object must exist before the first call, since the filter is installed on
    // it. A filter there sees events before the objects they are meant for, whichever widget that
    // is.
    static InteractionTracker& Instance()
    {
        static InteractionTracker* tracker = [] {
            auto* t = new InteractionTracker();
            t->setParent(QCoreApplication::instance()); // goes with the application object
            QCoreApplication::instance()->installEventFilter(t);
            return t;
        }();
        return *tracker;
    }
    UserInteractionMode mode = UserInteractionMode::Mouse;

    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        // The start of a touch is enough: the mode stays until a later event sets another one.
        case QEvent::TouchBegin: mode = UserInteractionMode::Touch; break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseMove:
        case QEvent::Wheel: {
            // The cast holds because press, move and wheel events all derive from QPointerEvent.
            // The device has to be asked, since a mouse event made from a touch names the touch
            // screen and must not switch the mode back to Mouse. An event without a device counts
            // as Mouse.
            const QPointingDevice* device = static_cast<QPointerEvent*>(event)->pointingDevice();
            mode = device && device->type() == QInputDevice::DeviceType::TouchScreen ? UserInteractionMode::Touch
                                                                                     : UserInteractionMode::Mouse;
            break;
        }
        default: break;
        }
        // False lets the event go on to its receiver; the tracker only looks.
        return false;
    }
};

} // namespace

// Watches the window's top-level widget for size and window-state changes.
class ApplicationView::Watcher : public QObject {
public:
    Watcher(ApplicationView* view, QObject* parent) : QObject(parent), _view(view) {}
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() == QEvent::Resize || e->type() == QEvent::WindowStateChange)
            xaml::Guarded("VisibleBoundsChanged", [this] { _view->OnWindowChanged(); });
        return QObject::eventFilter(watched, e);
    }

private:
    // Not owned. The view deletes its watcher in its destructor, so this pointer does not outlast
    // the view.
    ApplicationView* _view;
};

ApplicationView::ApplicationView(xaml::Window* window) : _window(window)
{
    (void)kRegistered;
    // Without a host widget no watcher is made, and the view then behaves as one whose window is
    // gone.
    if (QWidget* host = window->HostWidget()) {
        auto* watcher = new Watcher(this, host);
        host->installEventFilter(watcher);
        _watcher = watcher;
    }
}

// If the widget went first it has already deleted the watcher, the QPointer reads null and the
// delete does nothing.
ApplicationView::~ApplicationView() { delete _watcher.data(); }

std::shared_ptr<ApplicationView> ApplicationView::GetForCurrentView()
{
    return xaml::viewslots::PerWindow(ViewSlot(), [](xaml::Window* w) { return std::shared_ptr<ApplicationView>(new ApplicationView(w)); });
}

ApplicationViewOrientation ApplicationView::Orientation() const
{
    const xaml::Rect b = VisibleBounds();
    // Equal sides count as Landscape: 800 x 800 is Landscape, 799 x 800 is Portrait.
    return b.Width >= b.Height ? ApplicationViewOrientation::Landscape : ApplicationViewOrientation::Portrait;
}

bool ApplicationView::IsFullScreenMode() const
{
    QWidget* host = _watcher ? qobject_cast<QWidget*>(_watcher->parent()) : nullptr;
    return host && host->isFullScreen();
}

xaml::Rect ApplicationView::VisibleBounds() const
{
    // The watcher is checked before _window is touched, because _window is a plain pointer and may
    // dangle once the window is gone.
    if (!_watcher)
        return {};
    const xaml::Rect b = _window->Bounds();
    return {0, 0, b.Width, b.Height};
}

bool ApplicationView::TryEnterFullScreenMode()
{
    QWidget* host = _watcher ? qobject_cast<QWidget*>(_watcher->parent()) : nullptr;
    if (!host)
        return false;
    // Adds the one flag to the state, so a maximized window stays marked as maximized and returns
    // to that when ExitFullScreenMode takes the flag away.
    host->setWindowState(host->windowState() | Qt::WindowFullScreen);
    return true;
}

void ApplicationView::ExitFullScreenMode()
{
    if (QWidget* host = _watcher ? qobject_cast<QWidget*>(_watcher->parent()) : nullptr)
        host->setWindowState(host->windowState() & ~Qt::WindowFullScreen);
}

void ApplicationView::SetPreferredMinSize(xaml::Size size)
{
    // The clamped size is kept even when the window is gone. std::max with 1.0 first also turns
    // NaN into 1.
    _minSize = {std::max(1.0, size.Width), std::max(1.0, size.Height)};
    // Widgets take whole pixels, so fractions go up and the window never gets smaller than asked:
    // 0.5 x 320.2 is kept as 1 x 320.2 and set as 1 x 321.
    if (QWidget* host = _watcher ? qobject_cast<QWidget*>(_watcher->parent()) : nullptr)
        host->setMinimumSize(int(std::ceil(_minSize.Width)), int(std::ceil(_minSize.Height)));
}

void ApplicationView::Title(const QString& title)
{
    if (QWidget* host = _watcher ? qobject_cast<QWidget*>(_watcher->parent()) : nullptr)
        host->setWindowTitle(title);
}

QString ApplicationView::Title() const
{
    QWidget* host = _watcher ? qobject_cast<QWidget*>(_watcher->parent()) : nullptr;
    return host ? host->windowTitle() : QString();
}

void ApplicationView::OnWindowChanged()
{
    // A handler may close the window, which empties the slot; this copy keeps the slot's view
    // alive until the raise has returned.
    auto keep = ViewSlot();
    VisibleBoundsChanged.Raise(this, InspectablePtr());
}

std::shared_ptr<UIViewSettings> UIViewSettings::GetForCurrentView()
{
    // One object serves all windows, as it has no state of its own. Calling the tracker here
    // starts the watching; input before the first use is not seen, and the mode is Mouse until
    // then.
    static const auto settings = std::make_shared<UIViewSettings>();
    InteractionTracker::Instance();
    return settings;
}

viewmanagement::UserInteractionMode UIViewSettings::UserInteractionMode() const
{
    return ModeOverride().value_or(InteractionTracker::Instance().mode);
}

void UIViewSettings::SetUserInteractionModeForTesting(std::optional<viewmanagement::UserInteractionMode> mode)
{
    // Affects the whole process and raises nothing.
    ModeOverride() = mode;
}

} // namespace platform::ui::viewmanagement

namespace platform::graphics::display {

namespace {

std::shared_ptr<DisplayInformation>& DisplaySlot()
{
    static std::shared_ptr<DisplayInformation> slot;
    return slot;
}

// The outer optional says whether there is an override, the inner one what it answers: unset asks
// the screen, set but empty answers "no value", set to 5.5 answers 5.5.
std::optional<std::optional<double>>& DiagonalOverride()
{
    static std::optional<std::optional<double>> diagonal;
    return diagonal;
}

} // namespace

namespace {

// `screen` must not be null. PrimaryOrientation stands for "nothing reported" and is replaced by
// the orientation Qt derives from the geometry, so a 1080 x 1920 screen without a report becomes
// Portrait.
DisplayOrientations OrientationOf(Qt::ScreenOrientation o, const QScreen* screen)
{
    if (o == Qt::PrimaryOrientation)
        o = screen->primaryOrientation();
    switch (o) {
    case Qt::PortraitOrientation: return DisplayOrientations::Portrait;
    case Qt::InvertedLandscapeOrientation: return DisplayOrientations::LandscapeFlipped;
    case Qt::InvertedPortraitOrientation: return DisplayOrientations::PortraitFlipped;
    default: return DisplayOrientations::Landscape;
    }
}

} // namespace

DisplayInformation::DisplayInformation(xaml::Window* window) : _window(window)
{
    QWidget* host = window->HostWidget();
    // Made even without a host; it then has no parent, Screen() falls back to the primary screen,
    // and the destructor frees it.
    auto* watcher = new QObject(host);
    _watcher = watcher;
    if (host) {
        // The native window exists from here on, so the screen it goes to can be followed.
        host->winId();
        if (QWindow* handle = host->windowHandle())
            QObject::connect(handle, &QWindow::screenChanged, watcher, [this](QScreen* screen) {
                // Moves the connections to the new screen first, then compares, since the move
                // itself may have changed orientation, resolution or scale.
                Follow(screen);
                xaml::Guarded("a screen change", [this] { Check(); });
            });
    }
    // Follow needs _watcher to be set already. The values stored after it are the baseline for
    // Check, so the first signal raises an event only if something really differs.
    Follow(Screen());
    _orientation = CurrentOrientation();
    _logicalDpi = LogicalDpi();
    _scale = RawPixelsPerViewPixel();
}

DisplayInformation::~DisplayInformation()
{
    // The connected lambdas hold a plain `this`; deleting their context objects disconnects them.
    // The screen watcher is a child of the other one, and its QPointer guards against deleting it
    // twice.
    delete _screenWatcher.data();
    delete _watcher.data();
}

void DisplayInformation::Follow(QScreen* screen)
{
    // Deleting the old context object drops the connections to the former screen in one go. With
    // no new screen nothing is followed until the window's next screenChanged.
    delete _screenWatcher.data();
    if (!screen || !_watcher)
        return;
    auto* watcher = new QObject(_watcher);
    _screenWatcher = watcher;
    const auto check = [this] { xaml::Guarded("a screen change", [this] { Check(); }); };
    QObject::connect(screen, &QScreen::orientationChanged, watcher, check);
    QObject::connect(screen, &QScreen::primaryOrientationChanged, watcher, check);
    QObject::connect(screen, &QScreen::logicalDotsPerInchChanged, watcher, check);
}

// One turn of the screen may send several signals. The new value is stored before the event is
// raised, so a second call, even from inside a handler, finds no difference and stays silent.
void DisplayInformation::Check()
{
    const DisplayOrientations orientation = CurrentOrientation();
    if (orientation != _orientation) {
        _orientation = orientation;
        OrientationChanged.Raise(this, InspectablePtr());
    }
    const double dpi = LogicalDpi();
    const double scale = RawPixelsPerViewPixel();
    // Resolution and scale share one event: going from 96 and 1.0 to 120 and 1.25 raises
    // DpiChanged once.
    if (dpi != _logicalDpi || scale != _scale) {
        _logicalDpi = dpi;
        _scale = scale;
        DpiChanged.Raise(this, InspectablePtr());
    }
}

std::shared_ptr<DisplayInformation> DisplayInformation::GetForCurrentView()
{
    return xaml::viewslots::PerWindow(DisplaySlot(),
                                   [](xaml::Window* w) { return std::shared_ptr<DisplayInformation>(new DisplayInformation(w)); });
}

// Can still be null when the application has no screen at all, which is why the callers each have
// a fallback.
QScreen* DisplayInformation::Screen() const
{
    QWidget* host = _watcher ? qobject_cast<QWidget*>(_watcher->parent()) : nullptr;
    QScreen* screen = host ? host->screen() : nullptr;
    return screen ? screen : QGuiApplication::primaryScreen();
}

std::optional<double> DisplayInformation::DiagonalSizeInInches() const
{
    if (DiagonalOverride())
        return *DiagonalOverride();
    QScreen* screen = Screen();
    if (!screen)
        return std::nullopt;
    const QSizeF mm = screen->physicalSize();
    // Written as "not greater than zero" so that NaN is refused along with zero and negative
    // sizes.
    if (!(mm.width() > 0) || !(mm.height() > 0))
        return std::nullopt;
    // Millimetres to inches: 300 x 400 mm has a diagonal of 500 mm, which gives about 19.7.
    return std::hypot(mm.width(), mm.height()) / 25.4;
}

DisplayOrientations DisplayInformation::CurrentOrientation() const
{
    QScreen* screen = Screen();
    return screen ? OrientationOf(screen->orientation(), screen) : DisplayOrientations::None;
}

DisplayOrientations DisplayInformation::NativeOrientation() const
{
    QScreen* screen = Screen();
    return screen ? OrientationOf(screen->nativeOrientation(), screen) : DisplayOrientations::None;
}

double DisplayInformation::LogicalDpi() const
{
    QScreen* screen = Screen();
    return screen ? screen->logicalDotsPerInch() : 96.0;
}

float DisplayInformation::RawDpiX() const
{
    QScreen* screen = Screen();
    return screen ? float(screen->physicalDotsPerInchX()) : 0.0f;
}

float DisplayInformation::RawDpiY() const
{
    QScreen* screen = Screen();
    return screen ? float(screen->physicalDotsPerInchY()) : 0.0f;
}

double DisplayInformation::RawPixelsPerViewPixel() const
{
    QScreen* screen = Screen();
    return screen ? screen->devicePixelRatio() : 1.0;
}

uint32_t DisplayInformation::ScreenWidthInRawPixels() const
{
    QScreen* screen = Screen();
    // Qt gives the geometry in device-independent pixels: 1536 at a ratio of 1.25 is 1920.
    // Rounding matters because the cast alone would cut: 1163 at 1.65 is 1918.95 and must give
    // 1919.
    return screen ? uint32_t(std::lround(screen->geometry().width() * screen->devicePixelRatio())) : 0;
}

uint32_t DisplayInformation::ScreenHeightInRawPixels() const
{
    QScreen* screen = Screen();
    return screen ? uint32_t(std::lround(screen->geometry().height() * screen->devicePixelRatio())) : 0;
}

void DisplayInformation::SetDiagonalForTesting(std::optional<std::optional<double>> diagonal)
{
    DiagonalOverride() = diagonal;
}

// Leaves _orientation as it is, so the next real change is still compared with the last
// orientation the screen had.
void DisplayInformation::RaiseOrientationChangedForTesting() { OrientationChanged.Raise(this, InspectablePtr()); }

} // namespace platform::graphics::display
