#pragma once
// Keeps the screen on while held: the desktop's screensaver inhibition
// (org.freedesktop.ScreenSaver Inhibit/UnInhibit on the session bus). Each request counts its
// RequestActive calls; the process holds one inhibition while any request is active and drops
// it with the last release. Releasing more than was requested is an error, as on the platform;
// a request destroyed while active gives its holds back.
//
// Where there is no session bus or no screensaver service the hold is still counted and
// recorded (IsHeld), and nothing is inhibited: the feature degrades to the screen's own timeout.
// The bus calls are asynchronous so the UI never waits on the screensaver.
#include <QString>
#include <cstdint>
#include <optional>

namespace platform::system::display {

class DisplayRequest {
public:
    DisplayRequest() = default;
    DisplayRequest(const DisplayRequest&) = delete;
    DisplayRequest& operator=(const DisplayRequest&) = delete;
    ~DisplayRequest();

    void RequestActive();
    // Throws PlatformError (E_IllegalMethodCall) when this request holds nothing.
    void RequestRelease();

    // Process-wide state, for the application's diagnostics and for tests.
    static bool IsHeld();
    static int HoldCount();
    // The screensaver's cookie of the inhibition in force, none while nothing is inhibited
    // (also when the hold is only recorded).
    static std::optional<uint32_t> InhibitionCookie();

private:
    int _count = 0;
};

} // namespace platform::system::display
