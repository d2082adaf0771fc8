/*
 * Keeps the chosen theme, applies its colours to the whole application and stores the choice in
 * the settings. Init picks the saved theme from the list and hands it to the Theme setter, which
 * fills the application's resources, starts the change of page background and raises ThemeChanged
 * last. The colours reach the elements through one dictionary of overrides, merged into the
 * application's resources and refilled for each theme. Backgrounds go through a replaceable
 * service that works on the manager it is given. Item and app-bar colours are worked out on
 * request, so a change of theme or picture has to announce them.
 */
#include "shell/ThemeManager.h"

#include "platform/system/Package.h"
#include "platform/system/UISettings.h"
#include "platform/xaml/ApplicationView.h"
#include "platform/xaml/Window.h"
#include "platform/xaml/Application.h"
#include "shell/BrandLoader.h"
#include "shell/ColorContrast.h"
#include "shell/SettingsManager.h"
#include "shell/ThemeResources.h"

#include <QDebug>
#include <QUrl>

namespace shell {

using platform::xaml::Application;
using platform::xaml::ApplicationTheme;
using platform::xaml::ResourceDictionary;
using platform::xaml::Visibility;
using platform::xaml::media::SolidColorBrush;

// Keeps the number on the manager and in the settings but shows no picture. Nothing is awaited, so
// the work is done by the time the call returns; the last argument has no effect.
QCoro::Task<void> PlainBackgroundService::SetBackgroundAsync(ThemeManager& manager, int imgNum, bool)
{
    manager.BackgroundValue(imgNum);
    if (auto settings = manager.Settings())
        settings->Background(imgNum);
    manager.BackgroundImage(nullptr);
    co_return;
}

// The order matters: Init falls back to the first theme that loaded, which is WhiteTheme here when
// its resource exists.
const QStringList& ThemeManager::SurfaceThemeNames()
{
    static const QStringList names{"WhiteTheme",   "CyanTheme",   "BlueTheme",   "BlutorangeTheme",
                                   "TealTheme",    "BlackTheme",  "RedTheme",    "MagentaTheme",
                                   "PurpleTheme",  "ChristmasSnowTheme", "SystemTheme"};
    return names;
}

const QStringList& ThemeManager::MainThemeNames()
{
    static const QStringList names{"GrapeValleyTheme", "SunnyDayTheme", "DarkKnightTheme", "CoolWaterTheme",
                                   "ChristmasSnowTheme", "SystemTheme"};
    return names;
}

// The empty Theme stands in until Init runs, so the colour getters have an object to ask.
// _overrides is made once and kept for the manager's life, because ApplyToElementTree recognises
// it by its pointer.
ThemeManager::ThemeManager()
    : _backgroundImages{QStringLiteral("ms-appx:///Assets/Back1Black.png"), QStringLiteral("ms-appx:///Assets/Back1White.png"),
                        QStringLiteral("ms-appx:///Assets/Back2Black.png"), QStringLiteral("ms-appx:///Assets/Back2White.png"),
                        QStringLiteral("ms-appx:///Assets/Back3Black.png"), QStringLiteral("ms-appx:///Assets/Back3White.png")},
      _theme(std::make_shared<shell::Theme>()), _backgrounds(std::make_shared<PlainBackgroundService>()),
      _overrides(std::make_shared<ResourceDictionary>())
{
}

ThemeManager::~ThemeManager() = default;

// The single manager lives in the application's resources under ResourceKey: the first call
// creates it there and later calls find it. An Application must exist by then.
std::shared_ptr<ThemeManager> ThemeManager::Current()
{
    auto app = Application::Current();
    auto resources = app->Resources();
    if (!resources) {
        resources = std::make_shared<ResourceDictionary>();
        app->Resources(resources);
    }
    if (auto existing = platform::Unbox<ThemeManager>(resources->TryLookup(ResourceKey)))
        return existing;
    auto manager = std::make_shared<ThemeManager>();
    resources->Insert(ResourceKey, platform::Box(manager));
    return manager;
}

void ThemeManager::Settings(std::shared_ptr<SettingsManager> settings) { _settings = std::move(settings); }

std::shared_ptr<SettingsManager> ThemeManager::Settings()
{
    if (!_settings)
        _settings = std::make_shared<SettingsManager>();
    return _settings;
}

void ThemeManager::BackgroundService(std::shared_ptr<IBackgroundService> service)
{
    // Null brings the plain service back, so _backgrounds can be used without a check.
    _backgrounds = service ? std::move(service) : std::make_shared<PlainBackgroundService>();
}

QList<ThemePtr> ThemeManager::DefaultThemes() const
{
    // Has to come before the lookups below, which find the built-in themes only once they are in
    // the application's resources.
    theme_resources::EnsureLoaded();
    const bool surface = platform::system::Package::Current().Id().Name() == Loader_QuilletSurfaceEdition::NameId;
    const auto resources = Application::Current()->Resources();
    QList<ThemePtr> themes;
    for (const QString& name : surface ? SurfaceThemeNames() : MainThemeNames()) {
        // A name that is missing, or that holds something other than a theme, is logged and left
        // out, so the list can be shorter than the names or even empty.
        if (auto theme = platform::Unbox<shell::Theme>(resources->TryLookup(name)))
            themes.append(theme);
        else
            qWarning() << "themes: no theme resource" << name;
    }
    return themes;
}

const QList<ThemePtr>& ThemeManager::Themes()
{
    // An empty list counts as not loaded yet. Setting an empty list therefore brings the default
    // themes back on the next call.
    if (_themes.isEmpty())
        _themes = DefaultThemes();
    return _themes;
}

void ThemeManager::Themes(QList<ThemePtr> themes)
{
    // Compares the shared pointers in order, not what the themes contain: new objects with the
    // same colours still count as a change.
    if (_themes == themes)
        return;
    _themes = std::move(themes);
    OnPropertyChanged(QStringLiteral("Themes"));
}

void ThemeManager::Init()
{
    auto app = Application::Current();
    if (!app)
        return;
    auto settings = Settings();
    const QString saved = settings->GetRoamingOption(settings->DefaultThemeName(), SettingsManager::ThemeKey);
    const auto& themes = Themes();
    if (themes.isEmpty())
        return;
    // Used when no theme bears the saved name, for example a saved "GrapeValleyTheme" with the
    // list from SurfaceThemeNames, which lacks it.
    ThemePtr chosen = themes.first();
    for (const auto& t : themes)
        if (t->Name() == saved) {
            chosen = t;
            break;
        }
    // The setter also writes the name to the settings, so a saved name that matched nothing is
    // replaced by that of the first theme.
    Theme(chosen);
}

// Setting the theme that is already active is not skipped: the resources are filled again, the
// background is set again and ThemeChanged is raised again. Null is ignored and leaves the current
// theme in place.
void ThemeManager::Theme(const ThemePtr& theme)
{
    if (!theme)
        return;
    // Cleared before the new theme is flagged, so two themes are not active at once; when old and
    // new are the same object, the flag still ends up true.
    if (_theme)
        _theme->IsActive(false);
    SetProperty(_theme, theme, QStringLiteral("Theme"));
    InvalidateBackgroundColors();
    Settings()->SetRoamingOption(theme->Name(), SettingsManager::ThemeKey);
    theme->IsActive(true);
    // Raised after the theme is flagged active, so a listener that reads IsActive at this point
    // finds it true.
    OnPropertyChanged(QStringLiteral("Theme"));
    ApplyToElementTree();
    // When the user may choose the background, the number from the settings is applied again.
    // Otherwise the theme's own picture is shown, or none if its address is empty.
    if (theme->BackgroundsBlockVisibility() == Visibility::Visible) {
        SetBackground(Settings()->Background(), false);
    } else if (!theme->BackgroundImage().isEmpty()) {
        // Made first and given its address after: the decode it starts keeps the picture by a
        // shared reference, which does not exist yet inside its constructor.
        auto picture = std::make_shared<platform::xaml::media::imaging::BitmapImage>();
        picture->UriSource(QUrl(theme->BackgroundImage()));
        BackgroundImage(std::move(picture));
    } else {
        BackgroundImage(nullptr);
    }
    // Comes after the element tree has the new colours. A background service that waits for
    // something may still be at work when listeners hear of the theme.
    ThemeChanged.Raise(theme->Name());
}

SolidColorBrushPtr ThemeManager::ItemBackgroundColor() const
{
    // Over a picture the contrast colour replaces the usual one, so that items stand out from it;
    // AppBarBackgroundColor makes the same choice.
    return IsPhotoBackground() ? _theme->ItemContastBackgroundColor() : _theme->ItemBackgroundColor();
}

SolidColorBrushPtr ThemeManager::AppBarBackgroundColor() const
{
    return IsPhotoBackground() ? _theme->ItemContastBackgroundColor() : _theme->AppBarBackgroundColor();
}

bool ThemeManager::IsPhotoBackground() const
{
    // Either the chosen number or the theme's own picture is enough: with number 2 and a theme
    // that has a BackgroundImage the answer is true.
    return _Background == 4 || _Background == 5 || (_theme && !_theme->BackgroundImage().isEmpty());
}

// These three properties are computed from the theme and the background number, so bindings learn
// of a change only from here. Call it after the inputs have changed, or listeners read the old
// colours.
void ThemeManager::InvalidateBackgroundColors()
{
    OnPropertyChanged(IsPhotoBackgroundProperty);
    OnPropertyChanged(ItemBackgroundColorProperty);
    OnPropertyChanged(AppBarBackgroundColorProperty);
}

void ThemeManager::BackgroundImage(platform::xaml::media::ImageSourcePtr image)
{
    SetProperty(_backgroundImage, std::move(image), QStringLiteral("BackgroundImage"));
    InvalidateBackgroundColors();
}

QCoro::Task<void> ThemeManager::SetBackgroundAsync(int imgNum, bool direct)
{
    // The local copy keeps the service alive across the wait, even if BackgroundService puts
    // another in its place meanwhile.
    auto service = _backgrounds;
    co_await service->SetBackgroundAsync(*this, imgNum, direct);
}

void ThemeManager::SetBackground(int imgNum, bool direct)
{
    // Nobody waits for this one: its failure is logged and goes no further. The manager is
    // kept alive until the background is applied when it is shared.
    auto run = [](std::shared_ptr<ThemeManager>, ThemeManager* self, int imgNum, bool direct) -> QCoro::Task<void> {
        try {
            co_await self->SetBackgroundAsync(imgNum, direct);
        } catch (const std::exception& e) {
            qWarning() << "themes: the background" << imgNum << "was not applied:" << e.what();
        } catch (...) {
            qWarning() << "themes: the background" << imgNum << "was not applied";
        }
    };
    std::shared_ptr<ThemeManager> keep;
    // shared_from_this throws when no shared pointer owns the manager. The work then runs on the
    // bare pointer, and the manager has to outlive it.
    try {
        keep = shared_from_this();
    } catch (const std::bad_weak_ptr&) {
    }
    // Everything is passed as an argument because the coroutine keeps its own copies of its
    // parameters. Captures would live in the local lambda, which is gone once this method returns,
    // perhaps before the background is applied.
    run(std::move(keep), this, imgNum, direct);
}

namespace {
QColor ColorOf(const SolidColorBrushPtr& brush, const QColor& fallback)
{
    return brush ? brush->ToQBrush().color() : fallback;
}

// Moves each channel, alpha included, from `a` towards `b`: t = 0 gives `a`, t = 1 gives `b`. From
// 0 to 255 at 0.12 the result is 30.6, rounded to 31.
QColor Mix(const QColor& a, const QColor& b, double t)
{
    const QColor x = a.toRgb(), y = b.toRgb();
    const auto m = [t](int p, int q) { return int(std::lround(p + (q - p) * t)); };
    return QColor(m(x.red(), y.red()), m(x.green(), y.green()), m(x.blue(), y.blue()), m(x.alpha(), y.alpha()));
}

QColor WithAlpha(QColor c, int alpha)
{
    c.setAlpha(alpha);
    return c;
}

// The accent tint of a selected list row on `ground`: as strong as `alpha` at most, and weak
// enough that `text` and `subText` still read on it (4.5:1 with a little to spare).
QColor SelectionTint(const QColor& accent, const QColor& ground, const QColor& text, const QColor& subText, int alpha)
{
    // From 0x55 (85) the strengths tried are 85, 81, 77 and so on down to 17. If none passes, the
    // loop ends at 13 and that is returned without a test.
    for (; alpha > 0x10; alpha -= 4) {
        const QColor drawn = contrast::Composite(WithAlpha(accent, alpha), ground);
        // Contrast is measured on the tint as drawn over the ground, since the see-through colour
        // alone says nothing about what the eye gets. Both texts have to pass.
        if (contrast::Ratio(text, drawn) >= 4.7 && contrast::Ratio(subText, drawn) >= 4.7)
            break;
    }
    return WithAlpha(accent, alpha);
}
} // namespace

// Fills the override dictionary, switches the application between light and dark, then colours the
// title bar and asks for a repaint. The order differs by kind of theme: a plain theme's overrides
// go in before the switch, the system theme's after it.
void ThemeManager::ApplyToElementTree()
{
    auto app = Application::Current();
    if (!app || !_theme)
        return;
    auto resources = app->Resources();
    if (!resources) {
        resources = std::make_shared<ResourceDictionary>();
        app->Resources(resources);
    }
    auto& merged = resources->MergedDictionaries();
    // Looked up by pointer, so applying one theme after another does not add the dictionary twice.
    if (std::find(merged.begin(), merged.end(), _overrides) == merged.end())
        merged.push_back(_overrides);
    // Without this the previous theme's colours would stay under any key the new one does not
    // write. The system theme writes only two, and the rest must fall through to the desktop's
    // resources.
    _overrides->Clear();

    const bool system = dynamic_cast<SystemTheme*>(_theme.get()) != nullptr;
    // The desktop is asked directly for the system theme. SystemTheme::IsLight reads the
    // application's requested theme, which is set from this very value below, so it would only
    // echo the last setting.
    const ApplicationTheme requested =
        system ? (platform::ui::viewmanagement::UISettings::DesktopPrefersDark() ? ApplicationTheme::Dark : ApplicationTheme::Light)
               : (_theme->IsLight() ? ApplicationTheme::Light : ApplicationTheme::Dark);

    if (!system) {
        const auto& t = *_theme;
        // Each fallback uses a colour found above it, so the order counts. A theme with neither
        // SubTextColor nor SubSubTextColor gets the text colour for both, and one with no colours
        // at all gets a white page with text readable on it.
        const QColor page = ColorOf(t.BackgroundColor(), Qt::white);
        const QColor text = ColorOf(t.TextColor(), contrast::ReadableOn(page));
        const QColor sub = ColorOf(t.SubTextColor(), text);
        const QColor subsub = ColorOf(t.SubSubTextColor(), sub);
        const QColor accent = ColorOf(t.AccentColor(), text);
        const QColor onAccent = contrast::ReadableOn(accent);
        const QColor item = ColorOf(t.ItemBackgroundColor(), page);
        const QColor appBar = ColorOf(t.AppBarBackgroundColor(), item);
        const QColor popup = ColorOf(t.PopUpBackgroundColor(), page);
        const QColor pane = ColorOf(t.HamburgerBackgroundColor(), item);
        const QColor border = ColorOf(t.BorderColor(), sub);
        const QColor link = ColorOf(t.HyperlinkColor(), accent);
        // Makes a separate brush for each key, so changing one later does not recolour the others.
        const auto put = [this](const char* key, const QColor& color) {
            _overrides->Insert(QString::fromLatin1(key),
                               platform::Box(std::make_shared<SolidColorBrush>(platform::ui::Color::FromQColor(color))));
        };
        put("ApplicationPageBackgroundThemeBrush", page);
        put("SystemControlPageBackgroundAltHighBrush", page);
        put("SystemControlBackgroundAltHighBrush", page);
        put("SystemControlPageBackgroundChromeLowBrush", page);
        for (const char* key : {"ApplicationForegroundThemeBrush", "SystemControlForegroundBaseHighBrush",
                                "SystemControlPageTextBaseHighBrush", "SystemControlHighlightAltBaseHighBrush", "ButtonForeground",
                                "SystemControlFocusVisualPrimaryBrush"})
            put(key, text);
        put("ApplicationSecondaryForegroundThemeBrush", sub);
        put("SystemControlForegroundBaseMediumHighBrush", sub);
        put("SystemControlForegroundBaseMediumBrush", sub);
        // WithAlpha replaces the alpha the theme gave instead of scaling it: 0x99 is 60 percent,
        // 0x66 is 40 percent and 0xAA two thirds.
        put("SystemControlForegroundBaseMediumLowBrush", WithAlpha(sub, 0x99));
        put("SystemControlForegroundBaseLowBrush", WithAlpha(subsub, 0x66));
        put("SystemControlForegroundChromeDisabledLowBrush", WithAlpha(subsub, 0xAA));
        put("ButtonForegroundDisabled", WithAlpha(subsub, 0xAA));
        for (const char* key : {"SystemControlForegroundAccentBrush", "SystemControlHighlightAccentBrush",
                                "SystemControlBackgroundAccentBrush", "AccentButtonBackground", "ToggleSwitchFillOn",
                                "CheckBoxCheckBackgroundFillChecked"})
            put(key, accent);
        // The shades move towards the colour of the text on the accent, so they show on dark and
        // light accents alike. The button text keeps onAccent, which is why the steps stay small.
        put("AccentButtonBackgroundPointerOver", Mix(accent, onAccent, 0.12));
        put("AccentButtonBackgroundPressed", Mix(accent, onAccent, 0.24));
        put("AccentButtonForeground", onAccent);
        put("CheckBoxCheckGlyphForegroundChecked", onAccent);
        put("ToggleSwitchKnobFillOn", onAccent);
        put("SystemControlHyperlinkTextBrush", link);
        put("SystemControlHyperlinkBaseMediumHighBrush", link);
        put("ButtonBackground", item);
        // Button shades move towards the text colour: a white item with black text goes from 255
        // to 235 under the pointer and to 214 when pressed.
        put("ButtonBackgroundPointerOver", Mix(item, text, 0.08));
        put("ButtonBackgroundPressed", Mix(item, text, 0.16));
        put("ButtonBackgroundDisabled", item);
        put("ButtonBorderBrush", border);
        put("ComboBoxBackground", item);
        put("ComboBoxBackgroundPointerOver", Mix(item, text, 0.08));
        put("ComboBoxBorderBrush", border);
        put("TextControlBackground", item);
        put("TextControlBorderBrush", border);
        put("CheckBoxCheckBackgroundFillUnchecked", item);
        put("CheckBoxCheckBackgroundStrokeUnchecked", sub);
        // SystemTheme reads this one key for items, app bar and pop-ups alike. Here the app bar's
        // colour takes it, and pop-ups get keys of their own below.
        put("SystemControlBackgroundChromeMediumLowBrush", appBar);
        put("SystemControlBackgroundChromeMediumBrush", pane);
        for (const char* key : {"ContentDialogBackground", "FlyoutPresenterBackground", "ComboBoxDropDownBackground",
                                "SystemControlTransientBackgroundBrush"})
            put(key, popup);
        put("ContentDialogBorderBrush", border);
        put("FlyoutBorderThemeBrush", border);
        put("SystemControlTransientBorderBrush", border);
        // A thin wash of the text colour, about 10 percent for 0x1A and 18 for 0x2E, darkens a
        // light ground and lightens a dark one.
        put("SystemControlHighlightListLowBrush", WithAlpha(text, 0x1A));
        put("SystemControlHighlightListMediumBrush", WithAlpha(text, 0x2E));
        put("SystemControlBackgroundListLowBrush", WithAlpha(text, 0x1A));
        put("SystemControlBackgroundListMediumBrush", WithAlpha(text, 0x2E));
        put("SystemControlHighlightListAccentLowBrush", SelectionTint(accent, item, text, sub, 0x55));
        put("SystemControlHighlightListAccentMediumBrush", SelectionTint(accent, item, text, sub, 0x77));
        put("ComboBoxItemBackgroundPointerOver", WithAlpha(text, 0x1A));
        // Checked against the pop-up colour and not the item colour, because the open list of a
        // combo box is drawn on it.
        put("ComboBoxItemBackgroundSelected", SelectionTint(accent, popup, text, sub, 0x55));
        // This entry holds a bare colour, not a brush like the others.
        _overrides->Insert(QStringLiteral("SystemAccentColor"), QVariant::fromValue(platform::ui::Color::FromQColor(accent)));
    }

    // Must come before the system branch: SystemTheme picks its brushes by the requested theme, so
    // reading them earlier would mix in the colours of the old setting.
    app->RequestedTheme(requested);

    if (system) {
        // The desktop's own colours, with a selection tint that keeps list texts readable.
        const auto& t = *_theme;
        const QColor item = ColorOf(t.ItemBackgroundColor(), Qt::white);
        const QColor text = ColorOf(t.TextColor(), contrast::ReadableOn(item));
        const QColor sub = ColorOf(t.SubTextColor(), text);
        const QColor accent = ColorOf(t.AccentColor(), text);
        // SystemBrush does not see these overrides, so the tints start from the desktop's own
        // accent each time and do not build on earlier ones.
        for (const auto& [key, alpha] : {std::pair{"SystemControlHighlightListAccentLowBrush", 0x55},
                                         std::pair{"SystemControlHighlightListAccentMediumBrush", 0x77}})
            _overrides->Insert(QString::fromLatin1(key), platform::Box(std::make_shared<SolidColorBrush>(platform::ui::Color::FromQColor(
                                                             SelectionTint(accent, item, text, sub, alpha)))));
    }

    // The title bar: the theme's colour with whichever text reads on it.
    const QColor bar = ColorOf(_theme->TitleBarBackgroundColor(), requested == ApplicationTheme::Dark ? Qt::black : Qt::white);
    const QColor barText = contrast::ReadableOn(bar);
    // Values go in by position and must follow the order of the struct's fields. With a white bar
    // and black text, the inactive text becomes 89 and the hover ground 217 in each channel.
    _titleBar = TitleBarColors{bar, barText, bar, Mix(barText, bar, 0.35), bar, barText, Mix(bar, barText, 0.15), barText};
    // The view keeps them for the window, which paints them where the window manager lets an
    // application colour its title bar. Without a window (no page yet) there is nothing to colour.
    if (platform::xaml::Window::CurrentIfAny()) {
        try {
            // By now _titleBar is filled, so the manager has the colours even when there is no
            // window or this block fails.
            auto& titleBar = platform::ui::viewmanagement::ApplicationView::GetForCurrentView()->TitleBar();
            titleBar.BackgroundColor(_titleBar.BackgroundColor);
            titleBar.ForegroundColor(_titleBar.ForegroundColor);
            titleBar.InactiveBackgroundColor(_titleBar.InactiveBackgroundColor);
            titleBar.InactiveForegroundColor(_titleBar.InactiveForegroundColor);
            titleBar.ButtonBackgroundColor(_titleBar.ButtonBackgroundColor);
            titleBar.ButtonForegroundColor(_titleBar.ButtonForegroundColor);
            titleBar.ButtonHoverBackgroundColor(_titleBar.ButtonHoverBackgroundColor);
            titleBar.ButtonHoverForegroundColor(_titleBar.ButtonHoverForegroundColor);
            // One step stronger than the 0.15 used under the pointer, so a press can be told from
            // a hover.
            titleBar.ButtonPressedBackgroundColor(Mix(bar, barText, 0.25));
            titleBar.ButtonPressedForegroundColor(barText);
            titleBar.ButtonInactiveBackgroundColor(bar);
            titleBar.ButtonInactiveForegroundColor(_titleBar.InactiveForegroundColor);
        } catch (const std::exception& e) {
            // A failure here costs only the title bar: the theme stays applied and the repaint
            // below still happens.
            qWarning() << "themes: the title-bar colours were not kept:" << e.what();
        }
    }

    platform::xaml::media::RequestRepaint();
}

} // namespace shell
