#pragma once
// The personalisation pane: the colour themes of the edition (the active one framed), the six
// page backgrounds while the active theme lets the user choose (the picture of the day only in
// the editions that offer it; the built-in pictures shown as the active theme draws them), and
// the interface language with its restart message. The transparent-tile switch is for phones
// and stays hidden on this desktop. Its view model comes with the pane (or is given to it) and
// is its data context; its subscriptions live from Loaded to Unloaded.
#include "platform/foundation/Event.h"
#include "platform/xaml/controls/Control.h"
#include "platform/xaml/controls/Image.h"
#include "platform/xaml/controls/ListViewBase.h"
#include "platform/xaml/controls/Panel.h"
#include "platform/xaml/controls/TextBlock.h"
#include "shell/SettingsFlyoutsViewModel.h"
#include "shell/Theme.h"
#include "ui_kit/SelectorControls.h"

#include <array>
#include <memory>
#include <utility>
#include <vector>

namespace platform::xaml::media::animation {
class Storyboard;
}

namespace shell {

class SettingsManager;
class ThemeManager;

// A pane's content in a vertical scroller, flowing right to left for such languages.
platform::xaml::UIElementPtr ScrollingPaneContent(const std::shared_ptr<platform::xaml::controls::StackPanel>& content);

class SettingsFlyoutControl : public platform::xaml::controls::UserControl {
public:
    explicit SettingsFlyoutControl(std::shared_ptr<SettingsFlyoutsViewModel> viewModel = nullptr);
    ~SettingsFlyoutControl() override;

    const std::shared_ptr<SettingsFlyoutsViewModel>& ViewModel() const { return _viewModel; }
    // The switch of the transparent tile is shown only on phones: never here.
    bool IsTransparentTileAvaliable() const { return false; }

    void SetTheme(const ThemePtr& theme);

    // The handlers of the pane's parts.
    void ThemeList_ItemClick(const QVariant& item);
    void Background_Tapped(int num);
    void OnLoaded();
    void OnUnoaded();
    void OnLanguageChanged(const QString& language);
    void SettingsManager_PropertyChanged(const QString& propertyName);
    // Starts the sway of the snow theme's thumbnail (an image tagged "ChristmasSnowTheme").
    void ThumbnailImage_Loaded(const platform::InspectablePtr& sender);
    const std::shared_ptr<platform::xaml::media::animation::Storyboard>& SnowflakeStoryboard() const { return _snowflakeStoryboard; }
    // Whether the pane is on screen (true unless told otherwise): a hidden pane animates nothing.
    void PaneShown(bool shown);

    // The parts, for tests and the main page.
    const std::shared_ptr<platform::xaml::controls::GridView>& ThemeListView() const { return _themeList; }
    const std::shared_ptr<ui_kit::LanguageSelectionControl>& LanguageSelector() const { return _languageSelector; }
    const std::shared_ptr<platform::xaml::controls::Border>& BackgroundTile(int num) const { return _tiles.at(size_t(num)); }
    const std::shared_ptr<platform::xaml::controls::TextBlock>& RestartMessageText() const { return _restartText; }
    const std::shared_ptr<platform::xaml::controls::StackPanel>& BackgroundsBlock() const { return _backgroundsBlock; }
    // The frame of the chosen tile (the inner one).
    const std::shared_ptr<platform::xaml::controls::Border>& BackgroundSelectionFrame(int num) const { return _frames.at(size_t(num)); }
    // The picture on a built-in background's tile (1 to 3), null for the others.
    const std::shared_ptr<platform::xaml::controls::Image>& BackgroundPicture(int num) const { return _pictures.at(size_t(num)); }

private:
    void Build();
    void Refresh();
    void FrameActiveTheme();

    std::shared_ptr<SettingsFlyoutsViewModel> _viewModel;
    std::shared_ptr<platform::xaml::controls::GridView> _themeList;
    std::shared_ptr<ui_kit::LanguageSelectionControl> _languageSelector;
    std::shared_ptr<platform::xaml::controls::StackPanel> _backgroundsBlock;
    std::array<std::shared_ptr<platform::xaml::controls::Border>, 6> _tiles;
    std::array<std::shared_ptr<platform::xaml::controls::Border>, 6> _frames;
    std::array<std::shared_ptr<platform::xaml::controls::Grid>, 6> _faces;
    std::array<std::shared_ptr<platform::xaml::controls::Image>, 6> _pictures;
    std::shared_ptr<platform::xaml::controls::TextBlock> _title, _themeHeader;
    std::shared_ptr<platform::xaml::media::animation::Storyboard> _snowflakeStoryboard;
    std::weak_ptr<platform::xaml::controls::Image> _snowImage;
    bool _shown = true;
    // The theme list's cells with the theme each shows, to frame the active one.
    std::vector<std::pair<std::weak_ptr<platform::xaml::controls::Border>, ThemePtr>> _themeCells;
    QList<ThemePtr> _listedThemes;
    bool _themesListed = false;
    std::shared_ptr<platform::xaml::controls::TextBlock> _restartText;
    platform::EventToken _languageToken{}, _settingsToken{}, _viewModelToken{}, _themeToken{};
    bool _subscribed = false;
    std::weak_ptr<ThemeManager> _manager;
    std::shared_ptr<SettingsManager> _settings;
};

} // namespace shell
