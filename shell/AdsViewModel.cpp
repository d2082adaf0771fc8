/*
 * Supplies the state that drives an advertising banner and creates the banner control bound to it.
 * The control has the model as its data context and finds its properties by name, through
 * GetPropertyValue. Change notifications for those names make the bindings read again.
 */
#include "shell/AdsViewModel.h"

#include "ads/PublisherAddresses.h"
#include "platform/xaml/data/Binding.h"
#include "shell/AnalyticsHelper.h"

#include <QLoggingCategory>

namespace shell {

Q_LOGGING_CATEGORY(lcAds, "calvane.shell.ads")

AdsViewModel::AdsViewModel() = default;

void AdsViewModel::IsBannerVisible(bool value)
{
    // The value is stored before anyone is told, so listeners read the new state. ActiveChanged is
    // raised on each call, even when the value stays the same.
    SetProperty(_isBannerVisible, value, QStringLiteral("IsBannerVisible"));
    OnPropertyChanged(QStringLiteral("IsAdsActive"));
    ActiveChanged.Raise();
}

QString AdsViewModel::PolicyUrl() const
{
    return ads::PublisherAddresses::BannerListAddress();
}

void AdsViewModel::OnNavigatedTo(const QVariant&, bool)
{
    // Arriving on the page announces the property again, so bindings refresh without a change of
    // visibility.
    OnPropertyChanged(QStringLiteral("IsAdsActive"));
}

QVariant AdsViewModel::GetPropertyValue(const QString& name) const
{
    if (name == QLatin1String("IsBannerVisible"))
        return IsBannerVisible();
    if (name == QLatin1String("IsAdsActive"))
        return IsAdsActive();
    if (name == QLatin1String("PolicyUrl"))
        return PolicyUrl();
    // An unknown name gives an invalid QVariant rather than an error.
    return {};
}

bool AdsViewModel::SetPropertyValue(const QString& name, const QVariant& value)
{
    // The other properties are read-only by name; false tells the caller nothing was set.
    if (name != QLatin1String("IsBannerVisible"))
        return false;
    IsBannerVisible(value.toBool());
    return true;
}

std::shared_ptr<ads::BannerControl> AdsViewModel::CreateBannerControl(const std::shared_ptr<AdsViewModel>& model)
{
    using platform::xaml::data::Binding;
    auto control = std::make_shared<ads::BannerControl>();
    control->ErrorHandler([](const ads::ErrorEventArgs& e) {
        qCInfo(lcAds) << "banner:" << platform::MessageOf(e.Ex());
    });
    control->AnalyticsHandler([](const ads::AnalyticsEventArgs& e) {
        AnalyticsHelper::Track(QStringLiteral("Ads"), e.Title(), e.Info(), 0);
    });
    // The binding paths below are resolved against this data context, so they must match the names
    // GetPropertyValue knows.
    control->DataContext(platform::Box(std::static_pointer_cast<ViewModelBase>(model)));
    auto active = std::make_shared<Binding>();
    active->Path(QStringLiteral("IsAdsActive"));
    control->SetBinding(ads::BannerControlBase::ActiveProperty(), active);
    auto url = std::make_shared<Binding>();
    url->Path(QStringLiteral("PolicyUrl"));
    control->SetBinding(ads::BannerControlBase::PolicyUrlProperty(), url);
    return control;
}

} // namespace shell
