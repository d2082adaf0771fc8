#pragma once
// The desktop's own colours: its light or dark preference (the freedesktop.org appearance
// setting "color-scheme" through the settings portal where a portal answers, else the lightness
// of the desktop's window palette) and its accent colour.
#include "platform/xaml/media/Brush.h"

#include <optional>

namespace platform::ui::viewmanagement {

enum class UIColorType { Background = 0, Foreground = 1, Accent = 5 };

class UISettings {
public:
    // Background is black when the desktop prefers dark, white otherwise; Foreground the
    // opposite; Accent the desktop's accent colour.
    ui::Color GetColorValue(UIColorType type) const;
    // Whether the desktop prefers dark windows (asked anew each time).
    static bool DesktopPrefersDark();
    // Answers `dark` as the preference from now on; none asks the desktop again.
    static void SetPreferenceForTesting(std::optional<bool> dark);
};

} // namespace platform::ui::viewmanagement
