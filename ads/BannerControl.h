#pragma once
// The banner control: the visible end of the rotation. It owns one BannerManager, hands it the
// room the layout offers, shows the banner element it is given and reports to its host through
// ErrorHandler, AnalyticsHandler and CloseClick. Banners run while the bindable Active is true
// and the control is enabled; the host's data context implements IAdsViewModel, whose
// ActiveChanged tells the control that Active may have changed.
//
// BannerControlBase knows no ad network; BannerControl adds the factory of the banner kinds and
// the hand pointer over the banner.
#include "ads/BannerManager.h"
#include "platform/xaml/controls/Control.h"

#include <memory>

namespace platform::xaml::controls {
class Grid;
}

namespace ads {

class IAdsViewModel {
public:
    virtual ~IAdsViewModel() = default;
    platform::Event<> ActiveChanged;
};

class BannerControlBase : public platform::xaml::controls::UserControl {
public:
    BannerControlBase();
    ~BannerControlBase() override;

    static const platform::xaml::DependencyProperty* PolicyUrlProperty();
    static const platform::xaml::DependencyProperty* ActiveProperty();
    static const platform::xaml::DependencyProperty* CloseButtonVisibleProperty();

    QString PolicyUrl() const;
    void PolicyUrl(const QString& value);
    bool Active() const;
    void Active(bool value);
    bool CloseButtonVisible() const;
    void CloseButtonVisible(bool value);
    // Minimum age of the cached list before it is downloaded again (read when the manager is
    // made).
    int BetweenUpdatesSeconds() const { return _betweenUpdatesSeconds; }
    void BetweenUpdatesSeconds(int value) { _betweenUpdatesSeconds = value; }

    // The data context when it is an IAdsViewModel, else none.
    std::shared_ptr<IAdsViewModel> ViewModel() const;
    const std::shared_ptr<BannerManager>& Manager() const { return _manager; }

    platform::Event<const ErrorEventArgs&> ErrorHandler;
    platform::Event<const AnalyticsEventArgs&> AnalyticsHandler;
    platform::Event<> CloseClick;

    // Named parts of the control's layout.
    const std::shared_ptr<platform::xaml::controls::Grid>& BannerGrid() const { return _bannerGrid; }
    const std::shared_ptr<platform::xaml::controls::Grid>& CloseGrid() const { return _closeGrid; }
    // The close button's tap target (inside CloseGrid).
    const std::shared_ptr<platform::xaml::controls::Grid>& CloseButton() const { return _closeButton; }

    // The handlers the layout wires; public so hosts and tests can drive them.
    void OnLoaded();
    void OnUnloaded();
    void OnIsEnabledChanged();
    void OnActiveChanged();
    void OnCloseTapped();
    void EnableManager(bool enable);

protected:
    virtual IBannerFactoryPtr GetBannerFactory() { return nullptr; }
    virtual void SubscribeToEventsImpl() {}
    virtual void UnSubscribeFromEventsImpl() {}
    platform::xaml::Size MeasureOverride(platform::xaml::Size available) override;

private:
    void InitializeComponent();
    void OnBannerLoaded(const IBannerPtr& banner);
    void OnBannerUnload(const IBannerPtr& banner);
    void RaiseError(std::exception_ptr e);
    template <typename F>
    void Guarded(F&& step);

    bool _contentLoaded = false;
    int _betweenUpdatesSeconds = 86400;
    std::shared_ptr<BannerManager> _manager;
    std::shared_ptr<platform::xaml::controls::Grid> _root, _bannerGrid, _closeGrid, _closeButton;
    std::weak_ptr<IAdsViewModel> _subscribedViewModel;
    platform::EventToken _activeChangedToken, _isEnabledToken, _loadedToken, _unloadedToken, _closeTapToken;
    int64_t _closeVisibleCallback = 0;
};

class BannerControl : public BannerControlBase {
public:
    BannerControl();
    ~BannerControl() override;

protected:
    IBannerFactoryPtr GetBannerFactory() override;
    void SubscribeToEventsImpl() override;
    void UnSubscribeFromEventsImpl() override;

private:
    void BannerControlBase_PointerEntered();
    void BannerControlBase_PointerExited();
    platform::EventToken _enteredSelf, _exitedSelf, _enteredClose, _exitedClose;
};

} // namespace ads
