#pragma once
// The colour themes of the installed edition, the active theme, the page background and the
// colours derived from both. The chosen theme is kept in the roaming setting "Theme" and
// announced by ThemeChanged after every assignment. Assigning a theme also gives it to the
// element tree: the application's requested theme follows its IsLight (SystemTheme's follows
// the desktop's light or dark preference) and its brushes override the controls' theme
// resources, so every element takes its colours; the title-bar colours are recorded in
// TitleBarColors for the window to apply where the window manager lets it.
//
// The background half (the choice among no picture, built-in pictures, the user's picture and
// the picture of the day) sits behind IBackgroundService; the plain service shows no picture.
// Failures of a background never reach the one who assigned the theme.
#include "platform/foundation/Event.h"
#include "platform/xaml/Style.h"
#include "platform/xaml/media/Imaging.h"
#include "shell/Theme.h"
#include "ui_kit/BindableBase.h"

#include <QColor>
#include <QList>
#include <QString>
#include <array>
#include <memory>
#include <stdexcept>
#include <qcoro/qcorotask.h>

namespace shell {

class SettingsManager;
class ThemeManager;

// Applies a page background choice (0 none, 1 to 3 built-in pictures, 4 the user's picture, 5
// the picture of the day) to the manager: sets its background value and picture.
class IBackgroundService {
public:
    virtual ~IBackgroundService() = default;
    // `direct` is true when the user picked the value, false when a theme assignment reapplies
    // the saved one. May fail; the manager drops failures of the calls nobody awaits.
    virtual QCoro::Task<void> SetBackgroundAsync(ThemeManager& manager, int imgNum, bool direct) = 0;
};

// Keeps the choice and shows no picture.
class PlainBackgroundService : public IBackgroundService {
public:
    QCoro::Task<void> SetBackgroundAsync(ThemeManager& manager, int imgNum, bool direct) override;
};

// The window's title-bar colours for the active theme.
struct TitleBarColors {
    QColor BackgroundColor;
    QColor ForegroundColor;
    QColor InactiveBackgroundColor;
    QColor InactiveForegroundColor;
    QColor ButtonBackgroundColor;
    QColor ButtonForegroundColor;
    QColor ButtonHoverBackgroundColor;
    QColor ButtonHoverForegroundColor;
    friend bool operator==(const TitleBarColors&, const TitleBarColors&) = default;
};

class ThemeManager : public ui_kit::BindableBase, public std::enable_shared_from_this<ThemeManager> {
public:
    static inline const QString BackgroundFileId = QStringLiteral("BackgroundImage");
    static inline const QString ItemBackgroundColorProperty = QStringLiteral("ItemBackgroundColor");
    static inline const QString AppBarBackgroundColorProperty = QStringLiteral("AppBarBackgroundColor");
    static inline const QString IsPhotoBackgroundProperty = QStringLiteral("IsPhotoBackground");
    // The resource key the manager is kept under in the application's resources.
    static inline const QString ResourceKey = QStringLiteral("ThemeManager");

    // The sizes of the picture of the day; a member's name is part of the picture's address.
    enum class Resolution : int32_t { Unspecified = 0, _800x600 = 1, _1024x768 = 2, _1366x768 = 3, _1920x1080 = 4, _1920x1200 = 5 };
    // The picture of the day could not be shown (no internet access, or the download failed
    // with no cached picture to show instead).
    class DownloadBingException : public std::runtime_error {
    public:
        DownloadBingException() : std::runtime_error("The picture of the day could not be downloaded.") {}
        explicit DownloadBingException(const std::string& message) : std::runtime_error(message) {}
        DownloadBingException(const std::string& message, const std::exception&) : std::runtime_error(message) {}
    };

    // The surface edition's list and the other editions' list, in order.
    static const QStringList& SurfaceThemeNames();
    static const QStringList& MainThemeNames();

    // Reads no setting and touches no resource; the active theme is an empty placeholder.
    ThemeManager();
    ~ThemeManager() override;

    // The manager of the application's resources ("ThemeManager"), made and put there on first
    // use.
    static std::shared_ptr<ThemeManager> Current();

    // The settings it reads and writes "Theme" and "Background" through (a manager of its own
    // unless one is given).
    void Settings(std::shared_ptr<SettingsManager> settings);
    std::shared_ptr<SettingsManager> Settings();
    void BackgroundService(std::shared_ptr<IBackgroundService> service);

    // Raised after every assignment of Theme with the new theme's name.
    platform::Event<const QString&> ThemeChanged;

    // The edition's themes, read from the application's resources on first use.
    const QList<ThemePtr>& Themes();
    void Themes(QList<ThemePtr> themes);

    // Applies the saved theme (the brand's default when none was saved; the list's first when
    // the saved name is not in the list). Does nothing without an application object.
    void Init();

    const ThemePtr& Theme() const { return _theme; }
    // Applies `theme` (every step runs, also for the active theme); see the file comment.
    void Theme(const ThemePtr& theme);
    bool IsThemeLight() const { return _theme && _theme->IsLight(); }

    // The item and command bar backgrounds: the theme's contrast colour over a picture, its own
    // colours on a plain page.
    SolidColorBrushPtr ItemBackgroundColor() const;
    SolidColorBrushPtr AppBarBackgroundColor() const;
    // Background 4 or 5, or a theme with a picture of its own.
    bool IsPhotoBackground() const;
    // Notifies "IsPhotoBackground", "ItemBackgroundColor" and "AppBarBackgroundColor".
    void InvalidateBackgroundColors();

    // The page background choice as it stands (0 until set).
    int BackgroundValue() const { return _Background; }
    void BackgroundValue(int value) { _Background = value; }
    // The picture behind the pages; setting it notifies "BackgroundImage" (when it changed) and
    // then the three derived properties.
    const platform::xaml::media::ImageSourcePtr& BackgroundImage() const { return _backgroundImage; }
    void BackgroundImage(platform::xaml::media::ImageSourcePtr image);
    // The built-in background addresses, index 0 to 5.
    const std::array<QString, 6>& BackgroundImages() const { return _backgroundImages; }
    // Applies a background choice through the background service and waits for it.
    QCoro::Task<void> SetBackgroundAsync(int imgNum, bool direct);
    // The same without waiting; a failure is logged and dropped.
    void SetBackground(int imgNum, bool direct);

    // The title-bar colours of the active theme (recorded at every assignment).
    const TitleBarColors& TitleBar() const { return _titleBar; }

    // The dictionary of brush overrides the active theme puts into the application's resources.
    const platform::xaml::ResourceDictionaryPtr& ThemeResources() const { return _overrides; }

private:
    QList<ThemePtr> DefaultThemes() const;
    void ApplyToElementTree();

    QList<ThemePtr> _themes;
    std::array<QString, 6> _backgroundImages;
    ThemePtr _theme;
    int _Background = 0;
    platform::xaml::media::ImageSourcePtr _backgroundImage;
    std::shared_ptr<SettingsManager> _settings;
    std::shared_ptr<IBackgroundService> _backgrounds;
    platform::xaml::ResourceDictionaryPtr _overrides;
    TitleBarColors _titleBar;
};

using ThemeManagerPtr = std::shared_ptr<ThemeManager>;

} // namespace shell
