#pragma once
// The view of the application window as adaptive layout sees it: its orientation, full-screen
// state and visible bounds (ApplicationView), how the user works with it (UIViewSettings), and
// the display it is shown on (DisplayInformation).
//
// One ApplicationView and one DisplayInformation exist per window (Window::Current()); asking
// again after the window was replaced gives new ones. VisibleBoundsChanged follows the window's
// size and its full-screen state; DisplayInformation follows the screen the window is on, also
// when the window moves to another screen.
//
// Title-bar colours are recorded only: X11 and Wayland window managers draw the title bar
// themselves and take no colours from the application.
#include "platform/foundation/Event.h"
#include "platform/xaml/Inspectable.h"
#include "platform/xaml/Types.h"

#include <QColor>
#include <QPointer>
#include <cstdint>
#include <memory>
#include <optional>

class QObject;
class QScreen;

namespace platform::xaml {
class Window;
namespace viewslots {
template <typename T, typename Make>
std::shared_ptr<T> PerWindow(std::shared_ptr<T>& slot, Make make);
}
} // namespace platform::xaml

namespace platform::ui::viewmanagement {

enum class ApplicationViewOrientation { Landscape = 0, Portrait = 1 };
enum class UserInteractionMode { Mouse = 0, Touch = 1 };

class ApplicationViewTitleBar {
public:
    using Color = std::optional<QColor>;
#define CALVANE_TITLE_BAR_COLOR(Name)                                                                                    \
    Color Name() const { return _##Name; }                                                                               \
    void Name(Color value) { _##Name = value; }
    CALVANE_TITLE_BAR_COLOR(BackgroundColor)
    CALVANE_TITLE_BAR_COLOR(ForegroundColor)
    CALVANE_TITLE_BAR_COLOR(InactiveBackgroundColor)
    CALVANE_TITLE_BAR_COLOR(InactiveForegroundColor)
    CALVANE_TITLE_BAR_COLOR(ButtonBackgroundColor)
    CALVANE_TITLE_BAR_COLOR(ButtonForegroundColor)
    CALVANE_TITLE_BAR_COLOR(ButtonHoverBackgroundColor)
    CALVANE_TITLE_BAR_COLOR(ButtonHoverForegroundColor)
    CALVANE_TITLE_BAR_COLOR(ButtonPressedBackgroundColor)
    CALVANE_TITLE_BAR_COLOR(ButtonPressedForegroundColor)
    CALVANE_TITLE_BAR_COLOR(ButtonInactiveBackgroundColor)
    CALVANE_TITLE_BAR_COLOR(ButtonInactiveForegroundColor)
#undef CALVANE_TITLE_BAR_COLOR

private:
    Color _BackgroundColor, _ForegroundColor, _InactiveBackgroundColor, _InactiveForegroundColor, _ButtonBackgroundColor,
        _ButtonForegroundColor, _ButtonHoverBackgroundColor, _ButtonHoverForegroundColor, _ButtonPressedBackgroundColor,
        _ButtonPressedForegroundColor, _ButtonInactiveBackgroundColor, _ButtonInactiveForegroundColor;
};

class ApplicationView : public IInspectable {
public:
    ~ApplicationView() override;
    // The view of the current window (made on first use, again for a new window).
    static std::shared_ptr<ApplicationView> GetForCurrentView();

    // Landscape when the window is at least as wide as it is high.
    ApplicationViewOrientation Orientation() const;
    bool IsFullScreenMode() const;
    // The window's area in its own coordinates.
    xaml::Rect VisibleBounds() const;
    // Shows the window full screen; false when the window is gone.
    bool TryEnterFullScreenMode();
    void ExitFullScreenMode();
    // The smallest size the user can make the window (clamped to at least 1 x 1).
    void SetPreferredMinSize(xaml::Size size);
    xaml::Size PreferredMinSize() const { return _minSize; }
    void Title(const QString& title);
    QString Title() const;
    // The title bar's colours (recorded; see the top of this file).
    ApplicationViewTitleBar& TitleBar() { return _titleBar; }

    // Raised after the window's size or full-screen state changed.
    Event<ApplicationView*, const InspectablePtr&> VisibleBoundsChanged;

private:
    class Watcher;
    template <typename T, typename Make>
    friend std::shared_ptr<T> xaml::viewslots::PerWindow(std::shared_ptr<T>&, Make);
    explicit ApplicationView(xaml::Window* window);
    void OnWindowChanged();

    xaml::Window* _window;
    QPointer<QObject> _watcher;
    xaml::Size _minSize;
    ApplicationViewTitleBar _titleBar;
};

using ApplicationViewPtr = std::shared_ptr<ApplicationView>;

// How the user interacts with the view: Touch while the last pointer input came from a touch
// screen (Qt names it as the device of the mouse events it makes of touches), Mouse otherwise;
// a test may ask for a mode of its own (the change is seen at the next read).
class UIViewSettings : public IInspectable {
public:
    static std::shared_ptr<UIViewSettings> GetForCurrentView();
    viewmanagement::UserInteractionMode UserInteractionMode() const;
    static void SetUserInteractionModeForTesting(std::optional<viewmanagement::UserInteractionMode> mode);
};

} // namespace platform::ui::viewmanagement

namespace platform::graphics::display {

enum class DisplayOrientations { None = 0, Landscape = 1, Portrait = 2, LandscapeFlipped = 4, PortraitFlipped = 8 };

class DisplayInformation : public IInspectable {
public:
    ~DisplayInformation() override;
    static std::shared_ptr<DisplayInformation> GetForCurrentView();

    // The diagonal of the window's screen in inches, from the size the screen reports; none when
    // the screen reports no physical size.
    std::optional<double> DiagonalSizeInInches() const;
    // The screen's rotation; a screen that reports none is as its geometry shows.
    DisplayOrientations CurrentOrientation() const;
    DisplayOrientations NativeOrientation() const;
    // Logical dots per inch of the window's screen.
    double LogicalDpi() const;
    // Dots per inch of the screen's pixels, from its physical size.
    float RawDpiX() const;
    float RawDpiY() const;
    // Device pixels per window pixel.
    double RawPixelsPerViewPixel() const;
    uint32_t ScreenWidthInRawPixels() const;
    uint32_t ScreenHeightInRawPixels() const;

    // Raised when the orientation changes: the screen turned, the window went to a screen turned
    // otherwise (or a test says so).
    Event<DisplayInformation*, const InspectablePtr&> OrientationChanged;
    // Raised when the logical resolution or the scale changed (the screen's, or another screen's
    // after a move).
    Event<DisplayInformation*, const InspectablePtr&> DpiChanged;

    // Test seams: a diagonal to answer instead of the screen's (nullopt inside: "no value"),
    // reset with std::nullopt outside; and an orientation change as the screen would report it.
    static void SetDiagonalForTesting(std::optional<std::optional<double>> diagonal);
    void RaiseOrientationChangedForTesting();

private:
    template <typename T, typename Make>
    friend std::shared_ptr<T> xaml::viewslots::PerWindow(std::shared_ptr<T>&, Make);
    explicit DisplayInformation(xaml::Window* window);
    QScreen* Screen() const;
    void Follow(QScreen* screen);
    void Check();

    xaml::Window* _window;
    QPointer<QObject> _watcher;
    QPointer<QObject> _screenWatcher; // connections to the current screen
    DisplayOrientations _orientation = DisplayOrientations::None;
    double _logicalDpi = 0;
    double _scale = 0;
};

using DisplayInformationPtr = std::shared_ptr<DisplayInformation>;

} // namespace platform::graphics::display
