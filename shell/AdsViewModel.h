#pragma once
// The main page's ads view model: whether banners show (IsBannerVisible, with IsAdsActive as
// the banner control's Active) and where the banner list lives (PolicyUrl). The banner control
// follows it through ActiveChanged.
#include "ads/BannerControl.h"
#include "platform/xaml/data/INotifyPropertyChanged.h"
#include "shell/ViewModelBase.h"

namespace shell {

class AdsViewModel : public ViewModelBase, public ads::IAdsViewModel, public platform::xaml::data::ICustomPropertyProvider {
public:
    AdsViewModel();

    bool IsBannerVisible() const { return _isBannerVisible; }
    // Stores and notifies "IsBannerVisible" when it changed; then always announces
    // "IsAdsActive" and raises ActiveChanged, changed or not.
    void IsBannerVisible(bool value);
    bool IsAdsActive() const { return IsBannerVisible(); }
    // The banner list's address on the publisher's web server (see ads::PublisherAddresses).
    QString PolicyUrl() const;

    void OnNavigatedTo(const QVariant& data, bool back) override;
    void OnNavigatedFrom() override {}

    // "IsBannerVisible", "IsAdsActive", "PolicyUrl" by name, for bindings.
    QVariant GetPropertyValue(const QString& name) const override;
    bool SetPropertyValue(const QString& name, const QVariant& value) override;

    // A banner control bound to `model` as the main page hosts it: data context, Active and
    // PolicyUrl bound, failures logged and the rotation's events in the local telemetry log
    // (category "Ads", action the event's title, label the banner kind).
    static std::shared_ptr<ads::BannerControl> CreateBannerControl(const std::shared_ptr<AdsViewModel>& model);

private:
    bool _isBannerVisible = true;
};

} // namespace shell
