#pragma once
// What the system tells about the device: its family name. This desktop build is always
// "Windows.Desktop" (the name the application code compares with); tests pick another family,
// such as "Windows.Mobile", to see the phone-specific values.
#include <QString>

namespace platform::system {

class AnalyticsVersionInfo {
public:
    // "Windows.Desktop" unless a test chose another family.
    QString DeviceFamily() const;
};

class AnalyticsInfo {
public:
    static AnalyticsVersionInfo VersionInfo() { return {}; }
    // Answers `family` as the device family from now on; empty goes back to the desktop.
    static void SetDeviceFamilyForTesting(const QString& family);
};

} // namespace platform::system
