#pragma once
// A colour theme: the brushes, pictures and flags that pages, controls and the title bar take
// their look from. The built-in themes are data files (":/themes/<Name>.xml", see
// ThemeResources.h), loaded at start into the application's resources under their names.
// SystemTheme follows the desktop: light or dark by the desktop's preference, its brushes the
// element tree's own theme resources.
#include "platform/xaml/Types.h"
#include "platform/xaml/media/Brush.h"
#include "ui_kit/BindableBase.h"

#include <QString>
#include <memory>

namespace shell {

using platform::xaml::media::SolidColorBrushPtr;

#define CALVANE_THEME_VIRTUAL_BRUSH(Name)                                      \
    virtual SolidColorBrushPtr Name() const { return _##Name; }               \
    void Name(SolidColorBrushPtr brush) { _##Name = std::move(brush); }
#define CALVANE_THEME_BRUSH(Name)                                              \
    SolidColorBrushPtr Name() const { return _##Name; }                       \
    void Name(SolidColorBrushPtr brush) { _##Name = std::move(brush); }
#define CALVANE_THEME_TEXT(Name)                                               \
    const QString& Name() const { return _##Name; }                           \
    void Name(QString value) { _##Name = std::move(value); }

class Theme : public ui_kit::BindableBase {
public:
    Theme() = default;
    ~Theme() override = default;

    // The theme's name, equal to its resource key ("GrapeValleyTheme").
    CALVANE_THEME_TEXT(Name)
    // The name shown in the theme list: the text of the resource "<value>/Text" of the default
    // string map when there is one, else the value itself.
    const QString& DisplayName() const { return _displayName; }
    void DisplayName(const QString& value);
    // True for the active theme only; notifies "IsActive".
    bool IsActive() const { return _isActive; }
    void IsActive(bool value) { SetProperty(_isActive, value, QStringLiteral("IsActive")); }

    CALVANE_THEME_VIRTUAL_BRUSH(BackgroundColor)
    CALVANE_THEME_VIRTUAL_BRUSH(TitleBarBackgroundColor)
    CALVANE_THEME_VIRTUAL_BRUSH(TextColor)
    CALVANE_THEME_VIRTUAL_BRUSH(SubTextColor)
    CALVANE_THEME_VIRTUAL_BRUSH(SubSubTextColor)
    CALVANE_THEME_VIRTUAL_BRUSH(AccentColor)
    CALVANE_THEME_VIRTUAL_BRUSH(ItemBackgroundColor)
    CALVANE_THEME_VIRTUAL_BRUSH(ItemContastBackgroundColor)
    CALVANE_THEME_VIRTUAL_BRUSH(ItemIconColor)
    CALVANE_THEME_VIRTUAL_BRUSH(AppBarBackgroundColor)
    CALVANE_THEME_VIRTUAL_BRUSH(PopUpBackgroundColor)
    CALVANE_THEME_VIRTUAL_BRUSH(HamburgerBackgroundColor)
    CALVANE_THEME_BRUSH(WallpaperBackgroundColor)
    CALVANE_THEME_VIRTUAL_BRUSH(ViewerBackgroundColor)
    CALVANE_THEME_VIRTUAL_BRUSH(HyperlinkColor)

    // Dark text on a light ground.
    virtual bool IsLight() const { return _isLight; }
    void IsLight(bool value) { _isLight = value; }

    CALVANE_THEME_BRUSH(BorderColor)
    CALVANE_THEME_BRUSH(AppDefaultColor)
    // Picture addresses ("ms-appx:///..."), empty for none.
    CALVANE_THEME_TEXT(BackgroundImage)
    CALVANE_THEME_TEXT(AppBarBackgroundImage)
    CALVANE_THEME_TEXT(ViewerBackgroundImage)
    CALVANE_THEME_TEXT(ThumbnailImage)
    // Visible: the user chooses the page background; Collapsed: the theme's own BackgroundImage
    // is the background and the choice is hidden.
    platform::xaml::Visibility BackgroundsBlockVisibility() const { return _BackgroundsBlockVisibility; }
    void BackgroundsBlockVisibility(platform::xaml::Visibility value) { _BackgroundsBlockVisibility = value; }

    platform::xaml::ElementTheme RequestedTheme() const
    {
        return IsLight() ? platform::xaml::ElementTheme::Light : platform::xaml::ElementTheme::Dark;
    }

    // The brush properties by name, for the theme files and for code that walks all of them.
    static const QStringList& BrushNames();
    // Of this theme (through the virtual getters); null for an unknown name.
    SolidColorBrushPtr Brush(const QString& name) const;
    // Answers false for an unknown name.
    bool SetBrush(const QString& name, SolidColorBrushPtr brush);

private:
    QString _Name;
    QString _displayName;
    bool _isActive = false;
    SolidColorBrushPtr _BackgroundColor, _TitleBarBackgroundColor, _TextColor, _SubTextColor, _SubSubTextColor,
        _AccentColor, _ItemBackgroundColor, _ItemContastBackgroundColor, _ItemIconColor, _AppBarBackgroundColor,
        _PopUpBackgroundColor, _HamburgerBackgroundColor, _WallpaperBackgroundColor, _ViewerBackgroundColor,
        _HyperlinkColor, _BorderColor, _AppDefaultColor;
    bool _isLight = true;
    QString _BackgroundImage, _AppBarBackgroundImage, _ViewerBackgroundImage, _ThumbnailImage;
    platform::xaml::Visibility _BackgroundsBlockVisibility = platform::xaml::Visibility::Visible;
};

#undef CALVANE_THEME_VIRTUAL_BRUSH
#undef CALVANE_THEME_BRUSH
#undef CALVANE_THEME_TEXT

using ThemePtr = std::shared_ptr<Theme>;

// The theme that follows the desktop. IsLight is the application's requested theme; the brushes
// are read on every access from the application's resources (and the element tree's theme
// resources behind them) for that theme.
class SystemTheme : public Theme {
public:
    SystemTheme() = default;

    bool IsLight() const override;
    SolidColorBrushPtr BackgroundColor() const override;
    SolidColorBrushPtr TitleBarBackgroundColor() const override;
    SolidColorBrushPtr TextColor() const override;
    SolidColorBrushPtr SubTextColor() const override;
    SolidColorBrushPtr SubSubTextColor() const override;
    SolidColorBrushPtr AccentColor() const override;
    SolidColorBrushPtr ItemBackgroundColor() const override;
    SolidColorBrushPtr ItemContastBackgroundColor() const override;
    SolidColorBrushPtr ItemIconColor() const override;
    SolidColorBrushPtr AppBarBackgroundColor() const override;
    SolidColorBrushPtr PopUpBackgroundColor() const override;
    SolidColorBrushPtr HamburgerBackgroundColor() const override;
    SolidColorBrushPtr ViewerBackgroundColor() const override;
    SolidColorBrushPtr HyperlinkColor() const override;

    // The brush resource `key` for the requested theme, as the element tree finds it below the
    // themes' own overrides; null when it is not a solid-colour brush.
    static SolidColorBrushPtr SystemBrush(const QString& key);
};

} // namespace shell
