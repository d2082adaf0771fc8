#pragma once
// Network state with the platform's names over QNetworkInformation (on this desktop its
// NetworkManager backend). The internet connection profile is absent when the backend reports
// the machine disconnected; otherwise its connectivity level follows the backend's reachability
// (a captive portal counts as constrained). When no backend loads (no NetworkManager, a
// container), the state is unknown and the profile answers InternetAccess, so network features
// still try and report their own errors instead of being blocked on a guess.
//
// A test can set the state (SetConnectivityLevelForTesting); the change is announced through
// NetworkStatusChanged exactly as a backend change is.
#include "platform/foundation/Event.h"

#include <QString>
#include <memory>
#include <optional>

namespace platform::networking {

enum class NetworkConnectivityLevel { None = 0, LocalAccess = 1, ConstrainedInternetAccess = 2, InternetAccess = 3 };

class ConnectionProfile {
public:
    explicit ConnectionProfile(NetworkConnectivityLevel level, QString name) : _level(level), _name(std::move(name)) {}
    NetworkConnectivityLevel GetNetworkConnectivityLevel() const noexcept { return _level; }
    const QString& ProfileName() const noexcept { return _name; }

private:
    NetworkConnectivityLevel _level;
    QString _name;
};
using ConnectionProfilePtr = std::shared_ptr<ConnectionProfile>;

class NetworkInformation {
public:
    // The profile of the connection to the internet, or none when there is no connection.
    // Call on the thread that runs the application's event loop.
    static ConnectionProfilePtr GetInternetConnectionProfile();
    // Raised (sender ignored, as on the platform) whenever the connectivity level changes.
    static Event<>& NetworkStatusChanged();

    // The level the backend reachability maps to: 0 Unknown, 1 Disconnected, 2 Local, 3 Site,
    // 4 Online (QNetworkInformation::Reachability's values); none means no profile.
    static std::optional<NetworkConnectivityLevel> LevelFromReachability(int reachability, bool behindCaptivePortal);
    // True when a Qt network-information backend is loaded and answering.
    static bool HasBackend();

    // Some level: the state is that level (None: no profile); nullopt: the real state again.
    // Raises NetworkStatusChanged when the answered level changes.
    static void SetConnectivityLevelForTesting(std::optional<NetworkConnectivityLevel> level);
    // Makes the state read as if no backend loaded (the fallback), for tests.
    static void IgnoreBackendForTesting(bool ignore);
};

} // namespace platform::networking
