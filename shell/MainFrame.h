#pragma once
// The root page of the window. It holds the navigation frame every top-level page is shown in
// (FrameWindow), follows the colour theme (light or dark, the title bar, the snow of the winter
// theme) and takes the keys that reach the window's root, handing them to the page on screen
// first. Behind the frame it paints the theme's page colour and over it the theme manager's
// background picture (the built-in pictures are drawn with transparency over that colour), so
// the pages themselves leave their ground clear.
#include "shell/LayoutAwarePage.h"
#include "shell/ViewModelBase.h"

namespace platform::xaml {
class VisualStateGroup;
}
namespace platform::xaml::controls {
class Grid;
class Canvas;
class Image;
}
namespace platform::xaml::shapes {
class Rectangle;
}
namespace platform::xaml::media::animation {
class Storyboard;
}

namespace shell {

class App;

class MainFrameViewModel : public ViewModelBase {
public:
    // Counts one start of the application.
    MainFrameViewModel();
    void OpenAppNumberIncrement();
    void OnNavigatedTo(const QVariant&, bool) override {}
    void OnNavigatedFrom() override {}
};

class MainFrame : public LayoutAwarePage {
public:
    static inline const QString SnowThemeName = QStringLiteral("ChristmasSnowTheme");
    static inline const QString FrameSessionKey = QStringLiteral("AppFrame");

    MainFrame();
    ~MainFrame() override;

    static shell::App* App();
    const std::shared_ptr<platform::xaml::controls::Frame>& FrameWindow() const { return _frameWindow; }

    // Puts the edition's name into the application's resources as "AppName".
    static void AppNameLoad();
    // Shows the main page, with the first file handed over by activation when there is one.
    void Navigate();
    // Hands a key to the page on screen (the main page, the search results or the viewer).
    void OnPageKey(platform::xaml::input::KeyRoutedEventArgs& e);
    void ThemeChanged(const QString& themeName);
    // Colours the window's title bar from the active theme.
    static void ApplyThemeToTitleBar();

    // For tests: the snow layer and whether its animation runs.
    const std::shared_ptr<platform::xaml::controls::Canvas>& SnowflakesGrid() const { return _snowflakesGrid; }
    bool IsSnowing() const;
    // For tests: the background picture layer.
    const std::shared_ptr<platform::xaml::controls::Image>& BackgroundImage() const { return _backgroundImage; }
    // The page colour of the active theme and the manager's background picture.
    void UpdateBackground();

protected:
    void OnKeyDown(platform::xaml::input::KeyRoutedEventArgs& e) override;
    void OnKeyUp(platform::xaml::input::KeyRoutedEventArgs& e) override;

private:
    void OnLoaded();
    void BuildSnow();

    std::shared_ptr<platform::xaml::controls::Grid> _layoutRoot;
    std::shared_ptr<platform::xaml::controls::Image> _backgroundImage;
    std::shared_ptr<platform::xaml::shapes::Rectangle> _dimRect;
    std::shared_ptr<platform::xaml::controls::Canvas> _snowflakesGrid;
    std::shared_ptr<platform::xaml::media::animation::Storyboard> _storyboardSnow;
    std::shared_ptr<platform::xaml::controls::Frame> _frameWindow;
    bool _snowing = false;
    bool _subscribed = false;
};

} // namespace shell
