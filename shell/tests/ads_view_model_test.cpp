// The main page's ads view model and the banner control made for it: the switch that always
// announces itself, the list's address from the host setting, the control's bindings and its
// reports into the local telemetry log.
#include "ads/PublisherAddresses.h"
#include "platform/appdata/ApplicationData.h"
#include "shell/AdsViewModel.h"
#include "shell/AnalyticsHelper.h"
#include "shell/StandInPages.h"
#include "tests/support/TestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using shell::AdsViewModel;

namespace {

class AdsViewModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(_root.isValid());
        // The root is redirected before the model is made, so that whatever the model stores or
        // reads goes to this test's temporary folder.
        platform::storage::ApplicationData::SetRootForTesting(_root.path());
        model = std::make_shared<AdsViewModel>();
        // Names are collected in the order they are raised, so the tests can check the sequence as
        // well as the set.
        model->PropertyChanged([this](platform::xaml::data::INotifyPropertyChanged*, const platform::xaml::data::PropertyChangedEventArgs& e) {
            changes << e.PropertyName();
        });
        model->ActiveChanged([this] { ++activeChanged; });
    }
    void TearDown() override { platform::storage::ApplicationData::ResetForTesting(); }

    QTemporaryDir _root;
    std::shared_ptr<AdsViewModel> model;
    QStringList changes;
    int activeChanged = 0;
};

} // namespace

TEST_F(AdsViewModelTest, BannersShowUntilSwitchedOffAndEverySetAnnouncesItself)
{
    // Checked at compile time: the name in standins must be an alias of the real class, not a
    // separate type.
    static_assert(std::is_same_v<shell::standins::AdsViewModel, AdsViewModel>, "the main view model gets the real one");
    EXPECT_TRUE(model->IsBannerVisible());
    EXPECT_TRUE(model->IsAdsActive());
    // Setting true over true raises IsAdsActive and ActiveChanged but not IsBannerVisible. The
    // real change below raises IsBannerVisible first and IsAdsActive after it, which makes three
    // names and two ActiveChanged calls in all.
    model->IsBannerVisible(true); // the same value
    EXPECT_EQ(changes, QStringList{QStringLiteral("IsAdsActive")});
    EXPECT_EQ(activeChanged, 1);
    model->IsBannerVisible(false);
    EXPECT_EQ(changes, (QStringList{QStringLiteral("IsAdsActive"), QStringLiteral("IsBannerVisible"), QStringLiteral("IsAdsActive")}));
    EXPECT_EQ(activeChanged, 2);
    EXPECT_FALSE(model->IsAdsActive());
    changes.clear();
    // Navigation announces IsAdsActive although no value changed; the list was cleared just
    // before, so the single name comes from this call.
    model->OnNavigatedTo({}, false);
    EXPECT_EQ(changes, QStringList{QStringLiteral("IsAdsActive")});
}

TEST_F(AdsViewModelTest, ListAddressFollowsTheHostSetting)
{
    EXPECT_EQ(model->PolicyUrl(), QStringLiteral("http://quillet.example.com/Quillet/banner/BannersW10.xml"));
    // Only scheme, host and port are taken over: "/ignored/path" and "q=1" do not appear in the
    // resulting address, while port 8443 does.
    ads::PublisherAddresses::Host(QUrl(QStringLiteral("https://cdn.maker.example.org:8443/ignored/path?q=1")));
    EXPECT_EQ(model->PolicyUrl(), QStringLiteral("https://cdn.maker.example.org:8443/Quillet/banner/BannersW10.xml"));
    // The first bad address follows an accepted one, so getting the default back also shows that
    // the earlier host does not linger.
    for (const char* bad : {"ftp://maker.example.org", "javascript:alert(1)", "file:///tmp", "not an address"}) {
        ads::PublisherAddresses::Host(QUrl(QString::fromLatin1(bad)));
        EXPECT_EQ(model->PolicyUrl(), QStringLiteral("http://quillet.example.com/Quillet/banner/BannersW10.xml")) << bad;
    }
    // An empty address counts as no setting and gives the default host.
    ads::PublisherAddresses::Host(QUrl());
    EXPECT_EQ(model->PolicyUrl(), QStringLiteral("http://quillet.example.com/Quillet/banner/BannersW10.xml"));
}

TEST_F(AdsViewModelTest, BannerControlIsBoundToTheModelAndReportsToTheTelemetryLog)
{
    // Starts from an empty log, so the last record can be put down to the event raised below.
    shell::AnalyticsHelper::ResetForTesting();
    auto control = AdsViewModel::CreateBannerControl(model);
    EXPECT_EQ(control->ViewModel().get(), static_cast<ads::IAdsViewModel*>(model.get()));
    EXPECT_TRUE(control->Active());
    EXPECT_EQ(control->PolicyUrl(), model->PolicyUrl());
    // Switching the model after the control was made shows that the binding is live and not a
    // value copied once.
    model->IsBannerVisible(false);
    EXPECT_FALSE(control->Active());
    model->IsBannerVisible(true);
    EXPECT_TRUE(control->Active());

    // The event is raised by hand, so no banner has to load; its two texts must both arrive in the
    // newest record.
    control->AnalyticsHandler.Raise(ads::AnalyticsEventArgs(QStringLiteral("TryLoad"), QStringLiteral("StaticPicture")));
    const QStringList records = shell::AnalyticsHelper::Records();
    ASSERT_FALSE(records.isEmpty());
    EXPECT_TRUE(records.back().contains(QStringLiteral("Ads"))) << records.back().toStdString();
    EXPECT_TRUE(records.back().contains(QStringLiteral("TryLoad")));
    EXPECT_TRUE(records.back().contains(QStringLiteral("StaticPicture")));
}
