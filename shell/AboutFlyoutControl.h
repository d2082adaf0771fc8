#pragma once
// The about pane: the application's name, version and date, the user manual, the support mail
// and the two social pages (hand-cursor links; this desktop has no pictures of its own for the
// social pages). Its view model comes with the pane (or is given to it) and is its data context.
#include "platform/xaml/controls/Control.h"
#include "platform/xaml/controls/TextBlock.h"
#include "shell/SettingsFlyoutsViewModel.h"
#include "ui_kit/HyperlinkHandButton.h"

#include <memory>

namespace shell {

class AboutFlyoutControl : public platform::xaml::controls::UserControl {
public:
    explicit AboutFlyoutControl(std::shared_ptr<SettingsFlyoutsViewModel> viewModel = nullptr);

    const std::shared_ptr<SettingsFlyoutsViewModel>& ViewModel() const { return _viewModel; }

    void OnUserManualClick();
    void OnMailToClick();
    void OnTweeterFollow();
    void OnFacebookFollow();

    const std::shared_ptr<platform::xaml::controls::TextBlock>& VersionText() const { return _version; }
    const std::shared_ptr<ui_kit::HyperlinkHandButton>& UserManualLink() const { return _manual; }
    const std::shared_ptr<ui_kit::HyperlinkHandButton>& SupportLink() const { return _mail; }
    const std::shared_ptr<ui_kit::HyperlinkHandButton>& TwitterLink() const { return _twitter; }
    const std::shared_ptr<ui_kit::HyperlinkHandButton>& FacebookLink() const { return _facebook; }

private:
    std::shared_ptr<SettingsFlyoutsViewModel> _viewModel;
    std::shared_ptr<platform::xaml::controls::TextBlock> _version;
    std::shared_ptr<ui_kit::HyperlinkHandButton> _manual, _mail, _twitter, _facebook;
};

} // namespace shell
