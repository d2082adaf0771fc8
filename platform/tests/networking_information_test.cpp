/*
 * Drives the static NetworkInformation class through its testing hooks and reads back the
 * connectivity level, the connection profile and the status event. A level set with
 * SetConnectivityLevelForTesting takes the place of what the machine reports, and
 * IgnoreBackendForTesting makes the class answer as if it had no backend. Both settings are shared
 * by the whole process, so the tests that touch them hold a guard that puts them back at scope
 * end. The mapping test needs no guard, since it passes plain values to LevelFromReachability.
 */
#include "platform/networking/NetworkInformation.h"

#include <QNetworkInformation>
#include <gtest/gtest.h>

using namespace platform::networking;

namespace {
// Works from the destructor, so a fatal ASSERT that returns early from a test still leaves the
// static state as the next test expects it.
struct ResetState {
    ~ResetState()
    {
        NetworkInformation::SetConnectivityLevelForTesting(std::nullopt);
        NetworkInformation::IgnoreBackendForTesting(false);
    }
};
} // namespace

TEST(NetworkInformation, ReachabilityMapsToConnectivityLevels)
{
    using R = QNetworkInformation::Reachability;
    // nullopt means no connection at all, while Unknown counts as InternetAccess. The portal flag
    // is tried with Online, where it lowers InternetAccess to ConstrainedInternetAccess.
    struct Case { R r; bool portal; std::optional<NetworkConnectivityLevel> level; };
    const Case cases[] = {
        {R::Disconnected, false, std::nullopt},
        {R::Local, false, NetworkConnectivityLevel::LocalAccess},
        {R::Site, false, NetworkConnectivityLevel::LocalAccess},
        {R::Online, false, NetworkConnectivityLevel::InternetAccess},
        {R::Online, true, NetworkConnectivityLevel::ConstrainedInternetAccess},
        {R::Unknown, false, NetworkConnectivityLevel::InternetAccess},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.r));
        EXPECT_EQ(NetworkInformation::LevelFromReachability(static_cast<int>(c.r), c.portal), c.level);
    }
}

TEST(NetworkInformation, SetStateIsAnsweredAndAnnounced)
{
    ResetState reset;
    int raised = 0;
    auto token = NetworkInformation::NetworkStatusChanged()([&] { ++raised; });

    NetworkInformation::SetConnectivityLevelForTesting(NetworkConnectivityLevel::InternetAccess);
    const int base = raised; // 0 or 1, depending on the machine's real state
    auto profile = NetworkInformation::GetInternetConnectionProfile();
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->GetNetworkConnectivityLevel(), NetworkConnectivityLevel::InternetAccess);

    NetworkInformation::SetConnectivityLevelForTesting(NetworkConnectivityLevel::InternetAccess);
    EXPECT_EQ(raised, base) << "no change, no event";

    NetworkInformation::SetConnectivityLevelForTesting(NetworkConnectivityLevel::ConstrainedInternetAccess);
    EXPECT_EQ(raised, base + 1);
    EXPECT_EQ(NetworkInformation::GetInternetConnectionProfile()->GetNetworkConnectivityLevel(),
              NetworkConnectivityLevel::ConstrainedInternetAccess);

    NetworkInformation::SetConnectivityLevelForTesting(NetworkConnectivityLevel::LocalAccess);
    EXPECT_EQ(raised, base + 2);
    EXPECT_EQ(NetworkInformation::GetInternetConnectionProfile()->GetNetworkConnectivityLevel(),
              NetworkConnectivityLevel::LocalAccess);

    NetworkInformation::SetConnectivityLevelForTesting(NetworkConnectivityLevel::None);
    EXPECT_EQ(raised, base + 3);
    EXPECT_FALSE(NetworkInformation::GetInternetConnectionProfile()) << "disconnected: no profile";

    // Must come before the test returns: raised is destroyed before reset, whose destructor
    // changes the level again, and a handler still registered then could write to a dead variable.
    NetworkInformation::NetworkStatusChanged()(token);
    NetworkInformation::SetConnectivityLevelForTesting(NetworkConnectivityLevel::InternetAccess);
    EXPECT_EQ(raised, base + 3) << "removed handler not called";
}

TEST(NetworkInformation, WithoutBackendTheProfileLetsRequestsTry)
{
    ResetState reset;
    NetworkInformation::SetConnectivityLevelForTesting(std::nullopt);
    NetworkInformation::IgnoreBackendForTesting(true);
    auto profile = NetworkInformation::GetInternetConnectionProfile();
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->GetNetworkConnectivityLevel(), NetworkConnectivityLevel::InternetAccess);

    // The real state, whatever the machine has, answers without failing.
    NetworkInformation::IgnoreBackendForTesting(false);
    // An offline machine gives a null profile, which is a valid answer here. What must not appear
    // is a profile whose level is None.
    if (auto real = NetworkInformation::GetInternetConnectionProfile())
        EXPECT_NE(real->GetNetworkConnectivityLevel(), NetworkConnectivityLevel::None);
}
