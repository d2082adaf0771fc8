/*
 * Lets a theme's brushes be read and set by name, and supplies the brushes of the theme that
 * follows the desktop. One table pairs each brush name with its getter and setter, and the
 * functions that work by name all go through it. A plain Theme answers from its stored fields,
 * while SystemTheme's overrides look their brush up afresh on each call. Those lookups depend on
 * the application's requested theme, so that has to be set before the colours are read.
 */
#include "shell/Theme.h"

#include "platform/resources/ResourceLoader.h"
#include "platform/xaml/Application.h"
#include "platform/xaml/Style.h"
#include "platform/xaml/Theme.h"

#include <QStringList>

namespace shell {

using platform::xaml::Application;
using platform::xaml::ApplicationTheme;
using platform::xaml::media::SolidColorBrush;

namespace {
struct BrushSlot {
    const char* name;
    SolidColorBrushPtr (Theme::*get)() const;
    void (Theme::*set)(SolidColorBrushPtr);
};

// Both casts are needed because getter and setter share one name: the target type picks the
// overload. The same token also becomes the string, so name and functions cannot drift apart.
#define BRUSH_SLOT(Name) {#Name, static_cast<SolidColorBrushPtr (Theme::*)() const>(&Theme::Name), static_cast<void (Theme::*)(SolidColorBrushPtr)>(&Theme::Name)}
// A new brush property needs a row here, or the functions that work by name will not find it.
// BrushNames lists the names in this order.
const BrushSlot Slots[] = {
    BRUSH_SLOT(BackgroundColor),          BRUSH_SLOT(TitleBarBackgroundColor),    BRUSH_SLOT(TextColor),
    BRUSH_SLOT(SubTextColor),             BRUSH_SLOT(SubSubTextColor),            BRUSH_SLOT(AccentColor),
    BRUSH_SLOT(ItemBackgroundColor),      BRUSH_SLOT(ItemContastBackgroundColor), BRUSH_SLOT(ItemIconColor),
    BRUSH_SLOT(AppBarBackgroundColor),    BRUSH_SLOT(PopUpBackgroundColor),       BRUSH_SLOT(HamburgerBackgroundColor),
    BRUSH_SLOT(WallpaperBackgroundColor), BRUSH_SLOT(ViewerBackgroundColor),      BRUSH_SLOT(HyperlinkColor),
    BRUSH_SLOT(BorderColor),              BRUSH_SLOT(AppDefaultColor),
};
#undef BRUSH_SLOT

// Compares whole names with case, so "textcolor" finds nothing. The pointer stays valid, as the
// table lives for the whole run.
const BrushSlot* SlotOf(const QString& name)
{
    for (const auto& s : Slots)
        if (name == QLatin1String(s.name))
            return &s;
    return nullptr;
}
} // namespace

void Theme::DisplayName(const QString& value)
{
    const QString text = platform::resources::ResourceLoader::GetForCurrentView()->GetString(value + QStringLiteral("/Text"));
    SetProperty(_displayName, text.isEmpty() ? value : text, QStringLiteral("DisplayName"));
}

const QStringList& Theme::BrushNames()
{
    static const QStringList names = [] {
        QStringList n;
        for (const auto& s : Slots)
            n << QString::fromLatin1(s.name);
        return n;
    }();
    return names;
}

SolidColorBrushPtr Theme::Brush(const QString& name) const
{
    const auto* slot = SlotOf(name);
    // A call through a pointer to a virtual member still picks the override, so a SystemTheme
    // answers "TextColor" from the resources. WallpaperBackgroundColor, BorderColor and
    // AppDefaultColor are not virtual and come from the stored field.
    return slot ? (this->*(slot->get))() : nullptr;
}

// The setters are not virtual and fill Theme's own field. On a SystemTheme, Brush goes on
// returning the looked-up brush wherever the getter is overridden.
bool Theme::SetBrush(const QString& name, SolidColorBrushPtr brush)
{
    const auto* slot = SlotOf(name);
    if (!slot)
        return false;
    (this->*(slot->set))(std::move(brush));
    return true;
}

bool SystemTheme::IsLight() const { return Application::Current()->RequestedTheme() == ApplicationTheme::Light; }

// Asks the application's own theme dictionary first and the system resources second. The
// application's merged dictionaries are not asked, which keeps the overrides that ThemeManager
// merges in from coming back as the desktop's colours.
SolidColorBrushPtr SystemTheme::SystemBrush(const QString& key)
{
    const auto app = Application::Current();
    const ApplicationTheme theme = app->RequestedTheme();
    const QString dictionary = theme == ApplicationTheme::Dark ? QStringLiteral("Dark") : QStringLiteral("Light");
    QVariant value;
    if (auto resources = app->Resources()) {
        auto& themes = resources->ThemeDictionaries();
        if (auto it = themes.find(dictionary); it != themes.end() && it->second)
            value = it->second->TryLookup(key, theme);
    }
    // Still invalid here when there are no resources, no dictionary for the theme, or no such key
    // in it.
    if (!value.isValid())
        value = platform::xaml::theme::SystemResources()->TryLookup(key, theme);
    return platform::Unbox<SolidColorBrush>(value);
}

namespace {
// For a colour whose resource key itself differs between light and dark; Sys serves those with one
// key for both.
SolidColorBrushPtr ByTheme(const char* light, const char* dark)
{
    return SystemTheme::SystemBrush(QString::fromLatin1(
        Application::Current()->RequestedTheme() == ApplicationTheme::Light ? light : dark));
}
SolidColorBrushPtr Sys(const char* key) { return SystemTheme::SystemBrush(QString::fromLatin1(key)); }
} // namespace

SolidColorBrushPtr SystemTheme::BackgroundColor() const
{
    return ByTheme("SystemControlBackgroundChromeWhiteBrush", "SystemControlBackgroundChromeBlackHighBrush");
}
SolidColorBrushPtr SystemTheme::TitleBarBackgroundColor() const { return Sys("SystemControlHighlightChromeHighBrush"); }
SolidColorBrushPtr SystemTheme::TextColor() const { return Sys("SystemControlForegroundBaseHighBrush"); }
SolidColorBrushPtr SystemTheme::SubTextColor() const { return Sys("SystemControlForegroundBaseMediumBrush"); }
// The desktop's low-emphasis text brush is a faint wash (a fifth of the text colour), far too
// weak to read; tertiary text takes the secondary text brush, which reads on every ground.
SolidColorBrushPtr SystemTheme::SubSubTextColor() const { return Sys("SystemControlForegroundBaseMediumBrush"); }
SolidColorBrushPtr SystemTheme::AccentColor() const { return Sys("SystemControlForegroundAccentBrush"); }
SolidColorBrushPtr SystemTheme::ItemBackgroundColor() const { return Sys("SystemControlBackgroundChromeMediumLowBrush"); }
// Over a picture the desktop's own wash (two fifths of the page colour) lets a busy picture
// through the text; items and bars there get the page colour at nine tenths instead.
SolidColorBrushPtr SystemTheme::ItemContastBackgroundColor() const
{
    QColor ground = Sys("SystemControlBackgroundAltHighBrush") ? Sys("SystemControlBackgroundAltHighBrush")->ToQBrush().color()
                                                               : QColor(IsLight() ? Qt::white : Qt::black);
    // 0xE6 is 230 of 255, about 0.90. Only a local copy changes and each call makes a new brush,
    // so the shared resource keeps its own opacity.
    ground.setAlpha(0xE6);
    return std::make_shared<SolidColorBrush>(platform::ui::Color::FromQColor(ground));
}
SolidColorBrushPtr SystemTheme::ItemIconColor() const { return Sys("SystemControlForegroundBaseHighBrush"); }
SolidColorBrushPtr SystemTheme::AppBarBackgroundColor() const { return Sys("SystemControlBackgroundChromeMediumLowBrush"); }
SolidColorBrushPtr SystemTheme::PopUpBackgroundColor() const { return Sys("SystemControlBackgroundChromeMediumLowBrush"); }
SolidColorBrushPtr SystemTheme::HamburgerBackgroundColor() const { return Sys("SystemControlBackgroundChromeMediumBrush"); }
SolidColorBrushPtr SystemTheme::ViewerBackgroundColor() const { return Sys("SystemControlPageBackgroundChromeLowBrush"); }
SolidColorBrushPtr SystemTheme::HyperlinkColor() const { return Sys("SystemControlHyperlinkTextBrush"); }

} // namespace shell
