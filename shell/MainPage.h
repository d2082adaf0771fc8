#pragma once
// The start page and the host of everything done with archives: the menu pane (a split view
// holding the hamburger menu), a side panel that slides in beside it (recent archives, settings,
// about) and the inner frame in which an archive opens. It opens archives handed to it, answers
// launch arguments, voice commands and the global keys, and keeps the panel in step with the
// window and the theme.
#include "shell/LayoutAwarePage.h"
#include "shell/MainViewModel.h"

#include <optional>

namespace platform::xaml::controls {
class Grid;
class TextBlock;
class SplitView;
class ToggleButton;
class ListView;
class StackPanel;
}
namespace platform::xaml::interop {
class ObservableCollection;
}
namespace ui_kit {
class HamburgerMenuListView;
class HamburgerMenuItem;
}

namespace platform::ui::core {
class SystemNavigationManager;
}

namespace ads {
class BannerControl;
}

namespace shell {

class AboutFlyoutControl;
class SettingsFlyoutControl;
class ThemeManager;
class VoiceCommandsManager;

class MainPage : public LayoutAwarePage {
public:
    // The side panel's width in the wide layout.
    static constexpr double SubPaneWidth = 308.0;

    MainPage();
    ~MainPage() override;

    std::shared_ptr<MainViewModel> ViewModel();

    // The inner frame, where the archive page shows.
    const std::shared_ptr<platform::xaml::controls::Frame>& InnerFrame() const { return _frame; }
    const std::shared_ptr<platform::xaml::controls::SplitView>& RootSplitView() const { return _rootSplitView; }
    const std::shared_ptr<platform::xaml::controls::SplitView>& SubPane() const { return _subPane; }
    // The banner under the page content (none without an ads model).
    const std::shared_ptr<ads::BannerControl>& Banner() const { return _banner; }
    // The banner row: a leaderboard's height beside the menu, a phone banner's in the narrow layout.
    static constexpr double WideBannerHeight = 90;
    static constexpr double NarrowBannerHeight = 50;
    const std::shared_ptr<ui_kit::HamburgerMenuListView>& NavMenuList() const { return _navMenuList; }
    const std::shared_ptr<platform::xaml::controls::ListView>& RecentListView() const { return _recentListView; }
    const std::shared_ptr<platform::xaml::controls::TextBlock>& PageTitle() const { return _pageTitle; }
    // The contents of the settings and about panels.
    const std::shared_ptr<SettingsFlyoutControl>& PersonalizationCharm() const { return _personalizationCharm; }
    const std::shared_ptr<AboutFlyoutControl>& AboutCharm() const { return _aboutCharm; }

    // The menu, built on first read.
    const std::vector<std::shared_ptr<ui_kit::HamburgerMenuItem>>& HamburgerItems();

    // Opens `file` in the inner frame; with no file, restores the menu pane.
    void NavigateWithFile(const std::shared_ptr<platform::storage::StorageFile>& file);
    void OpenArchive();
    void CreateArchive();
    QCoro::Task<void> HandleJumpListCommands();
    void HandleVoiceCommands();

    // True in the narrow layout: the side panel then spans the page.
    bool MobileMode() const { return _mobileMode; }
    void MobileMode(bool value);
    void UpdateSubPaneWidth();
    void UpdatePageTitle();
    // The side panel's, the menu pane's and the page's colours from the active theme.
    void UpdateSubPaneColor();

    void DoKeyDown(platform::xaml::input::KeyRoutedEventArgs& e) override;

    // What the menu pane's swipe reports when it ends; a positive horizontal speed above 0.1
    // toggles the pane.
    void LeftEdgePanCompleted(double velocityX);

protected:
    void OnNavigatedTo(const platform::xaml::navigation::NavigationEventArgs& e) override;
    void OnNavigatedFrom(const platform::xaml::navigation::NavigationEventArgs& e) override;
    void OnRenderSizeChanged(platform::xaml::Size previous, platform::xaml::Size now) override;

private:
    void BuildLayout();
    std::shared_ptr<platform::xaml::UIElement> BuildRecentPane();
    std::shared_ptr<platform::xaml::UIElement> BuildSettingsPane();
    std::shared_ptr<platform::xaml::UIElement> BuildAboutPane();
    void UpdateSubPaneFromViewModel();
    void UpdateRecentList();
    void SubscribeBaseArchivePageEvents();
    void UnsubscribeBaseArchivePageEvents();
    void ClearNavigationSelection();
    void DropSubscriptions();

    std::shared_ptr<MainViewModel> _viewModel;
    std::vector<std::shared_ptr<ui_kit::HamburgerMenuItem>> _hamburgerItems;
    std::shared_ptr<platform::xaml::controls::Grid> _pageRoot;
    std::shared_ptr<platform::xaml::controls::SplitView> _rootSplitView;
    std::shared_ptr<platform::xaml::controls::ToggleButton> _hamburgerButton;
    std::shared_ptr<ui_kit::HamburgerMenuListView> _navMenuList;
    std::shared_ptr<platform::xaml::controls::TextBlock> _pageTitle;
    std::shared_ptr<platform::xaml::controls::SplitView> _subPane;
    std::shared_ptr<platform::xaml::controls::Grid> _recentPane;
    std::shared_ptr<platform::xaml::UIElement> _settingsPane;
    std::shared_ptr<platform::xaml::UIElement> _aboutPane;
    std::shared_ptr<SettingsFlyoutControl> _personalizationCharm;
    std::shared_ptr<AboutFlyoutControl> _aboutCharm;
    std::shared_ptr<platform::xaml::controls::ListView> _recentListView;
    std::shared_ptr<platform::xaml::interop::ObservableCollection> _recentItems;
    std::shared_ptr<platform::xaml::controls::TextBlock> _noArchiveTextBlock;
    std::shared_ptr<platform::xaml::controls::StackPanel> _startContent;
    std::shared_ptr<platform::xaml::controls::Frame> _frame;
    std::shared_ptr<ads::BannerControl> _banner;
    bool _mobileMode = false;
    std::optional<platform::EventToken> _viewModelToken, _backToken, _voiceToken, _themeToken;
    std::weak_ptr<platform::ui::core::SystemNavigationManager> _backSource;
    std::weak_ptr<shell::VoiceCommandsManager> _voiceSource;
    std::weak_ptr<shell::ThemeManager> _themeSource;
};

} // namespace shell
