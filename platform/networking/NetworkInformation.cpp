/*
 * Answers which level of internet access the machine has and announces when that answer changes.
 * One shared state, guarded by a mutex, holds the Qt backend, a level forced by tests and the last
 * announced answer. The public calls that read or set the level first make sure the backend was
 * tried, then work on that state under the lock. Backend signals and test settings both end in the
 * same comparison, which raises the event only for a different answer.
 */
#include "platform/networking/NetworkInformation.h"

#include <QCoreApplication>
#include <QNetworkInformation>
#include <QObject>
#include <mutex>

namespace platform::networking {

namespace {

struct State {
    std::mutex mutex;
    bool tried = false;
    QNetworkInformation* backend = nullptr;
    // Hides the backend without unloading it, so clearing the flag brings its answers back.
    bool ignoreBackend = false;
    std::optional<std::optional<NetworkConnectivityLevel>> forced; // outer: set; inner: the level or none
    // Starts at the level CurrentLocked gives without a backend, so the fallback itself does not
    // count as a change.
    std::optional<NetworkConnectivityLevel> lastAnswer = NetworkConnectivityLevel::InternetAccess;
};

State& S()
{
    static State s;
    return s;
}

// The caller holds the mutex. A forced level wins over the backend, and the backend over the
// InternetAccess fallback.
std::optional<NetworkConnectivityLevel> CurrentLocked(State& s)
{
    if (s.forced)
        return *s.forced;
    if (s.backend && !s.ignoreBackend)
        return NetworkInformation::LevelFromReachability(static_cast<int>(s.backend->reachability()),
                                                         s.backend->isBehindCaptivePortal());
    return NetworkConnectivityLevel::InternetAccess;
}

// Raises the event when the answered level differs from the last one announced.
void NotifyIfChanged()
{
    bool changed = false;
    {
        State& s = S();
        std::lock_guard lock(s.mutex);
        const auto now = CurrentLocked(s);
        changed = now != s.lastAnswer;
        s.lastAnswer = now;
    }
    // Raised after the lock is released: a handler that asks for the profile takes the same mutex,
    // which is not recursive.
    if (changed)
        NetworkInformation::NetworkStatusChanged().Raise();
}

void EnsureBackend()
{
    State& s = S();
    {
        std::lock_guard lock(s.mutex);
        // Without an application object `tried` stays false, so a later call can still load the
        // backend.
        if (s.tried || !QCoreApplication::instance())
            return;
        s.tried = true;
    }
    // Loading runs without the lock; a second caller meanwhile sees `tried` set and answers from
    // the fallback.
    QNetworkInformation* info = nullptr;
    if (QNetworkInformation::loadDefaultBackend() || QNetworkInformation::instance())
        info = QNetworkInformation::instance();
    if (info && !info->supports(QNetworkInformation::Feature::Reachability))
        info = nullptr;
    std::lock_guard lock(s.mutex);
    s.backend = info;
    if (info) {
        // With `info` as context, both connections end when it is destroyed.
        QObject::connect(info, &QNetworkInformation::reachabilityChanged, info, [] { NotifyIfChanged(); });
        QObject::connect(info, &QNetworkInformation::isBehindCaptivePortalChanged, info, [] { NotifyIfChanged(); });
        QObject::connect(info, &QObject::destroyed, [] {
            std::lock_guard l(S().mutex);
            S().backend = nullptr;
        });
    }
    // Sets the baseline without raising the event: a machine that is offline at the first call is
    // not reported as a change.
    s.lastAnswer = CurrentLocked(s);
}

} // namespace

std::optional<NetworkConnectivityLevel> NetworkInformation::LevelFromReachability(int reachability, bool behindCaptivePortal)
{
    switch (static_cast<QNetworkInformation::Reachability>(reachability)) {
    case QNetworkInformation::Reachability::Disconnected:
        return std::nullopt;
    case QNetworkInformation::Reachability::Local:
    case QNetworkInformation::Reachability::Site:
        return NetworkConnectivityLevel::LocalAccess;
    case QNetworkInformation::Reachability::Online:
        return behindCaptivePortal ? NetworkConnectivityLevel::ConstrainedInternetAccess : NetworkConnectivityLevel::InternetAccess;
    case QNetworkInformation::Reachability::Unknown:
    default:
        // The backend cannot tell: let the request try.
        return NetworkConnectivityLevel::InternetAccess;
    }
}

ConnectionProfilePtr NetworkInformation::GetInternetConnectionProfile()
{
    EnsureBackend();
    std::optional<NetworkConnectivityLevel> level;
    bool fromBackend = false;
    {
        State& s = S();
        std::lock_guard lock(s.mutex);
        // Level and source are read under one lock, so the profile's name fits its level.
        level = CurrentLocked(s);
        fromBackend = !s.forced && s.backend && !s.ignoreBackend;
    }
    if (!level || *level == NetworkConnectivityLevel::None)
        return nullptr;
    return std::make_shared<ConnectionProfile>(*level, fromBackend ? QStringLiteral("Network") : QStringLiteral("Unknown network"));
}

Event<>& NetworkInformation::NetworkStatusChanged()
{
    static Event<> event;
    return event;
}

bool NetworkInformation::HasBackend()
{
    EnsureBackend();
    std::lock_guard lock(S().mutex);
    return S().backend != nullptr;
}

void NetworkInformation::SetConnectivityLevelForTesting(std::optional<NetworkConnectivityLevel> level)
{
    EnsureBackend();
    {
        std::lock_guard lock(S().mutex);
        // None becomes a set outer optional with an empty inner one, which CurrentLocked answers
        // as no connection; resetting the outer one returns to the real state.
        if (level)
            S().forced.emplace(*level == NetworkConnectivityLevel::None ? std::nullopt : level);
        else
            S().forced.reset();
    }
    NotifyIfChanged();
}

void NetworkInformation::IgnoreBackendForTesting(bool ignore)
{
    // A forced level still wins over this flag.
    EnsureBackend();
    {
        std::lock_guard lock(S().mutex);
        S().ignoreBackend = ignore;
    }
    NotifyIfChanged();
}

} // namespace platform::networking
