/*
 * Computes one colour set per theme from fixed colours plus the desktop accent, and derives from
 * it the resource dictionaries, Qt palettes and style sheets. Data runs one way:
 * DesktopAccentColor caches the accent, Build turns it into a Colors value, Slot keeps one such
 * value per theme, and Fill, PaletteFor and StyleSheetFor read from there. The accent, the colour
 * sets and the dictionaries are process-wide and built at first use. RefreshDesktopAccent renews
 * them in that same order, since each stage reads the one before it.
 */
#include "platform/xaml/Theme.h"

#include "platform/xaml/media/Brush.h"

#include <QGuiApplication>
#include <QWidget>
#include <mutex>
#include <optional>

namespace platform::xaml::theme {

namespace {

const QColor kFallbackAccent(0x00, 0x5F, 0xB8);
// Paired with kFallbackAccent: ForDark returns this fixed colour instead of deriving one.
const QColor kFallbackAccentDark(0x60, 0xCD, 0xFF);
// Empty means not looked up yet. The fallback is cached here just like a real desktop colour, so
// only RefreshDesktopAccent causes another look.
std::optional<QColor> g_accent;

bool IsQtDefaultHighlight(const QColor& c)
{
    // Qt's built-in palettes (no desktop theme behind them) and colours that are no accent at all.
    static const QColor defaults[] = {QColor(0x30, 0x8C, 0xC6), QColor(0x00, 0x00, 0x80), QColor(0x00, 0x78, 0xD7)};
    for (const QColor& d : defaults)
        if (c.rgb() == d.rgb())
            return true;
    // A near-grey highlight is no use as an accent: RGB 140, 150, 160 has an HSL saturation of 20
    // / 210, about 0.10, and is rejected. So is an invalid colour, which is what arrives when
    // there is no GUI application.
    return !c.isValid() || c.hslSaturationF() < 0.15;
}

// The accent for the dark theme: the same hue, light enough to read on a dark surface.
QColor ForDark(const QColor& accent)
{
    if (accent.rgb() == kFallbackAccent.rgb())
        return kFallbackAccentDark;
    float h, s, l, a;
    accent.getHslF(&h, &s, &l, &a);
    // Lightness is raised but never lowered: 0.4 becomes 0.7, while 0.8 stays. Alpha is forced to
    // opaque.
    return QColor::fromHslF(h, s, std::max(l, 0.7f), 1.0f);
}

QColor WithAlpha(QColor c, int alpha)
{
    c.setAlpha(alpha);
    return c;
}

Colors Build(ApplicationTheme theme)
{
    const QColor accentLight = DesktopAccentColor();
    if (theme == ApplicationTheme::Dark) {
        const QColor accent = ForDark(accentLight);
        // The values are matched to the fields of Colors by position, so the order here, in the
        // light list below and in the struct must change together. A swapped pair would still
        // compile, as all the fields are QColor.
        return {QColor(0x20, 0x20, 0x20), QColor(0x2B, 0x2B, 0x2B), QColor(0xF2, 0xF2, 0xF2), QColor(0xC5, 0xC5, 0xC5),
                QColor(0x37, 0x37, 0x37), QColor(0x42, 0x42, 0x42), QColor(0x30, 0x30, 0x30), QColor(0x50, 0x50, 0x50),
                QColor(0x1E, 0x1E, 0x1E), accent, QColor(0x00, 0x00, 0x00), QColor(0x78, 0x78, 0x78),
                QColor(0, 0, 0, 0x99), accent.darker(112), accent.darker(125), QColor(0xFF, 0xFF, 0xFF),
                QColor(0xFF, 0xFF, 0xFF, 0x12), WithAlpha(accent, 0x50)};
    }
    // Here hover lightens the accent and press darkens it, whereas the dark theme darkens for
    // both, by factors of 112 and then 125. The selection tint is the accent at alpha 0x38, 56 of
    // 255 or about 22 percent.
    return {QColor(0xF3, 0xF3, 0xF3), QColor(0xFF, 0xFF, 0xFF), QColor(0x1A, 0x1A, 0x1A), QColor(0x5F, 0x5F, 0x5F),
            QColor(0xFB, 0xFB, 0xFB), QColor(0xF0, 0xF0, 0xF0), QColor(0xE4, 0xE4, 0xE4), QColor(0xC8, 0xC8, 0xC8),
            QColor(0xFF, 0xFF, 0xFF), accentLight, QColor(0xFF, 0xFF, 0xFF), QColor(0xA0, 0xA0, 0xA0),
            QColor(0, 0, 0, 0x66), accentLight.lighter(112), accentLight.darker(115), QColor(0x00, 0x00, 0x00),
            QColor(0x00, 0x00, 0x00, 0x0A), WithAlpha(accentLight, 0x38)};
}

// Both sets are built on the first call, whichever theme is asked for. The result refers to a
// static, so RefreshDesktopAccent can assign into it, and references handed out earlier by
// ColorsFor show the new colours.
Colors& Slot(ApplicationTheme theme)
{
    static Colors light = Build(ApplicationTheme::Light);
    static Colors dark = Build(ApplicationTheme::Dark);
    return theme == ApplicationTheme::Dark ? dark : light;
}

std::shared_ptr<media::SolidColorBrush> BrushOf(const QColor& c)
{
    return std::make_shared<media::SolidColorBrush>(ui::Color::FromQColor(c));
}

// Runs again on an accent refresh: the keys stay the same and Insert replaces their values with
// newly made brushes. Both themes get the same keys, so a lookup of one of them never has to fall
// through to the Default dictionary.
void Fill(ResourceDictionary& d, ApplicationTheme theme)
{
    const Colors& c = Slot(theme);
    const bool dark = theme == ApplicationTheme::Dark;
    const auto put = [&d](const char* key, const QColor& color) { d.Insert(QString::fromLatin1(key), Box(BrushOf(color))); };
    // Base is white on dark and black on light, and alt is the reverse, so one alpha serves both
    // themes: 0x66 is 102 of 255, or 40 percent of either.
    const QColor base = dark ? QColor(0xFF, 0xFF, 0xFF) : QColor(0x00, 0x00, 0x00);
    const QColor alt = dark ? QColor(0x00, 0x00, 0x00) : QColor(0xFF, 0xFF, 0xFF);
    // The system family.
    put("SystemControlForegroundBaseHighBrush", c.Text);
    put("SystemControlForegroundBaseMediumHighBrush", WithAlpha(base, 0xCC));
    put("SystemControlForegroundBaseMediumBrush", c.SecondaryText);
    put("SystemControlForegroundBaseMediumLowBrush", WithAlpha(base, 0x66));
    put("SystemControlForegroundBaseLowBrush", WithAlpha(base, 0x33));
    put("SystemControlForegroundAltHighBrush", alt);
    put("SystemControlForegroundAccentBrush", c.Accent);
    put("SystemControlForegroundChromeDisabledLowBrush", c.Disabled);
    put("SystemControlDisabledBaseMediumLowBrush", c.Disabled);
    put("SystemControlDisabledChromeDisabledLowBrush", c.Disabled);
    put("SystemControlBackgroundAltHighBrush", alt);
    put("SystemControlBackgroundAltMediumLowBrush", WithAlpha(alt, 0x66));
    put("SystemControlBackgroundBaseLowBrush", WithAlpha(base, 0x33));
    put("SystemControlBackgroundChromeMediumLowBrush", dark ? QColor(0x2B, 0x2B, 0x2B) : QColor(0xF2, 0xF2, 0xF2));
    put("SystemControlBackgroundChromeMediumBrush", dark ? QColor(0x1F, 0x1F, 0x1F) : QColor(0xE6, 0xE6, 0xE6));
    put("SystemControlBackgroundChromeWhiteBrush", QColor(0xFF, 0xFF, 0xFF));
    put("SystemControlBackgroundChromeBlackHighBrush", QColor(0x00, 0x00, 0x00));
    put("SystemControlBackgroundAccentBrush", c.Accent);
    put("SystemControlBackgroundListLowBrush", c.ListHover);
    put("SystemControlBackgroundListMediumBrush", WithAlpha(base, 0x1A));
    put("SystemControlHighlightAccentBrush", c.Accent);
    put("SystemControlHighlightChromeHighBrush", dark ? QColor(0x76, 0x76, 0x76) : QColor(0xCC, 0xCC, 0xCC));
    put("SystemControlHighlightListAccentLowBrush", c.ListSelected);
    put("SystemControlHighlightListAccentMediumBrush", WithAlpha(c.Accent, 0x70));
    put("SystemControlHighlightListLowBrush", c.ListHover);
    put("SystemControlHighlightListMediumBrush", WithAlpha(base, 0x1A));
    put("SystemControlHighlightAltBaseHighBrush", c.Text);
    put("SystemControlPageBackgroundChromeLowBrush", dark ? QColor(0x17, 0x17, 0x17) : QColor(0xF2, 0xF2, 0xF2));
    put("SystemControlPageBackgroundAltHighBrush", alt);
    put("SystemControlPageTextBaseHighBrush", c.Text);
    put("SystemControlHyperlinkTextBrush", c.Accent);
    put("SystemControlHyperlinkBaseMediumHighBrush", WithAlpha(base, 0xCC));
    put("SystemControlFocusVisualPrimaryBrush", c.FocusStroke);
    put("SystemControlFocusVisualSecondaryBrush", alt);
    put("SystemControlTransparentBrush", QColor(0, 0, 0, 0));
    put("ApplicationPageBackgroundThemeBrush", c.Background);
    put("ApplicationForegroundThemeBrush", c.Text);
    put("ApplicationSecondaryForegroundThemeBrush", c.SecondaryText);
    // These two hold a plain colour instead of a brush, so readers must expect a different type
    // from the one under the brush keys.
    d.Insert(QStringLiteral("SystemAccentColor"), QVariant::fromValue(ui::Color::FromQColor(c.Accent)));
    d.Insert(QStringLiteral("SystemColorHighlightColor"), QVariant::fromValue(ui::Color::FromQColor(c.Accent)));
    // The controls' own keys.
    put("ButtonBackground", c.ControlFill);
    put("ButtonBackgroundPointerOver", c.ControlFillHover);
    put("ButtonBackgroundPressed", c.ControlFillPressed);
    // Colors has no separate fill for disabled buttons, so the pressed fill is used again.
    put("ButtonBackgroundDisabled", c.ControlFillPressed);
    put("ButtonForeground", c.Text);
    put("ButtonForegroundDisabled", c.Disabled);
    put("ButtonBorderBrush", c.ControlBorder);
    put("AccentButtonBackground", c.Accent);
    put("AccentButtonBackgroundPointerOver", c.AccentHover);
    put("AccentButtonBackgroundPressed", c.AccentPressed);
    put("AccentButtonForeground", c.AccentText);
    put("CheckBoxCheckBackgroundFillChecked", c.Accent);
    put("CheckBoxCheckBackgroundFillUnchecked", c.InputFill);
    put("CheckBoxCheckBackgroundStrokeUnchecked", c.SecondaryText);
    put("CheckBoxCheckGlyphForegroundChecked", c.AccentText);
    put("ToggleSwitchFillOn", c.Accent);
    put("ToggleSwitchKnobFillOn", QColor(0xFF, 0xFF, 0xFF));
    put("TextControlBackground", c.InputFill);
    put("TextControlBorderBrush", c.ControlBorder);
    put("ComboBoxBackground", c.ControlFill);
    put("ComboBoxBackgroundPointerOver", c.ControlFillHover);
    put("ComboBoxBorderBrush", c.ControlBorder);
    put("ComboBoxDropDownBackground", c.Surface);
    put("ComboBoxItemBackgroundPointerOver", c.ListHover);
    put("ComboBoxItemBackgroundSelected", c.ListSelected);
    put("ContentDialogBackground", c.Surface);
    put("ContentDialogBorderBrush", c.ControlBorder);
    put("ContentDialogDimmingThemeBrush", c.Dimming);
    put("FlyoutPresenterBackground", c.Surface);
    put("FlyoutBorderThemeBrush", c.ControlBorder);
    d.Insert(QStringLiteral("ControlContentThemeFontSize"), 14.0);
    d.Insert(QStringLiteral("ContentControlFontSize"), 14.0);
    d.Insert(QStringLiteral("ControlCornerRadius"), QVariant::fromValue(CornerRadius(4)));
    d.Insert(QStringLiteral("OverlayCornerRadius"), QVariant::fromValue(CornerRadius(8)));
}

} // namespace

QColor DesktopAccentColor()
{
    if (!g_accent) {
        QColor h;
        // Without a GUI application there is no palette to ask, so the colour stays invalid and
        // the fallback is chosen. That choice is cached, so the application object should exist
        // before the first call.
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            h = QGuiApplication::palette().color(QPalette::Active, QPalette::Highlight);
        g_accent = IsQtDefaultHighlight(h) ? kFallbackAccent : h;
    }
    return *g_accent;
}

void RefreshDesktopAccent()
{
    // Must come first, because Build calls DesktopAccentColor, which would otherwise return the
    // cached colour.
    g_accent.reset();
    Slot(ApplicationTheme::Light) = Build(ApplicationTheme::Light);
    Slot(ApplicationTheme::Dark) = Build(ApplicationTheme::Dark);
    auto d = SystemResources();
    // The dictionaries are refilled in place, so holders of SystemResources see the new values.
    // Default is the same object as Dark and follows along. Both entries must still exist, since
    // the result is dereferenced directly.
    Fill(*d->ThemeDictionaries()[QStringLiteral("Light")], ApplicationTheme::Light);
    Fill(*d->ThemeDictionaries()[QStringLiteral("Dark")], ApplicationTheme::Dark);
    media::RequestRepaint();
}

const Colors& ColorsFor(ApplicationTheme theme) { return Slot(theme); }

ResourceDictionaryPtr SystemResources()
{
    static const ResourceDictionaryPtr resources = [] {
        auto d = std::make_shared<ResourceDictionary>();
        auto light = std::make_shared<ResourceDictionary>();
        auto dark = std::make_shared<ResourceDictionary>();
        Fill(*light, ApplicationTheme::Light);
        Fill(*dark, ApplicationTheme::Dark);
        d->ThemeDictionaries()[QStringLiteral("Light")] = light;
        d->ThemeDictionaries()[QStringLiteral("Dark")] = dark;
        d->ThemeDictionaries()[QStringLiteral("Default")] = dark;
        return d;
    }();
    return resources;
}

QPalette PaletteFor(ApplicationTheme theme)
{
    const Colors& c = ColorsFor(theme);
    QPalette p;
    p.setColor(QPalette::Window, c.Background);
    p.setColor(QPalette::WindowText, c.Text);
    p.setColor(QPalette::Base, c.InputFill);
    p.setColor(QPalette::AlternateBase, c.ControlFill);
    p.setColor(QPalette::Text, c.Text);
    p.setColor(QPalette::Button, c.ControlFill);
    p.setColor(QPalette::ButtonText, c.Text);
    p.setColor(QPalette::Highlight, c.Accent);
    p.setColor(QPalette::HighlightedText, c.AccentText);
    p.setColor(QPalette::PlaceholderText, c.SecondaryText);
    p.setColor(QPalette::ToolTipBase, c.Surface);
    p.setColor(QPalette::ToolTipText, c.Text);
    p.setColor(QPalette::Link, c.Accent);
    p.setColor(QPalette::Mid, c.ControlBorder);
    // Setting a role without a group writes it for all groups, so the disabled colours have to
    // come after the general ones or they would be overwritten.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, c.Disabled);
    return p;
}

// Placeholders are numbered by the order of the arguments, and some are reused: %5, the accent,
// serves both the selection and the focused bottom border. That border is 2px at rest and in
// focus, so gaining focus changes its colour but not the layout.
QString StyleSheetFor(ApplicationTheme theme)
{
    const Colors& c = ColorsFor(theme);
    // Hex with alpha first, such as #ff1a1a1a for the light theme's text, so a translucent colour
    // would keep its alpha in the style sheet.
    const auto n = [](const QColor& color) { return color.name(QColor::HexArgb); };
    // Only widget peers (text fields) and tooltips are Qt widgets; everything else is painted.
    return QStringLiteral(
               "QLineEdit { background-color: %1; color: %2; border: 1px solid %3; border-bottom: 2px solid %4;"
               " border-radius: 4px; padding: 4px 8px; min-height: 20px; selection-background-color: %5;"
               " selection-color: %6; }"
               "QLineEdit:focus { border-bottom: 2px solid %5; }"
               "QLineEdit:disabled { color: %7; }"
               "QToolTip { background-color: %8; color: %2; border: 1px solid %3; padding: 4px; }")
        .arg(n(c.InputFill), n(c.Text), n(c.ControlBorder), n(c.SecondaryText), n(c.Accent), n(c.AccentText),
             n(c.Disabled), n(c.Surface));
}

QFont DefaultFont()
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(14);
    // The hint guides Qt to a sans-serif replacement when the named family is not installed. The
    // pixel size above equals the 14.0 stored as ControlContentThemeFontSize.
    font.setStyleHint(QFont::SansSerif);
    return font;
}

void ApplyWidgetTheme(QWidget* widget, ApplicationTheme theme)
{
    if (!widget)
        return;
    // The style sheet first: setting one repolishes the widget, which would put back the palette
    // it had before.
    widget->setStyleSheet(StyleSheetFor(theme));
    widget->setPalette(PaletteFor(theme));
    widget->update();
}

void ClearWidgetTheme(QWidget* widget)
{
    if (!widget)
        return;
    widget->setStyleSheet(QString());
    // A default palette has no roles set explicitly, so they resolve from the parent again.
    widget->setPalette(QPalette());
    widget->setAttribute(Qt::WA_SetPalette, false);
    widget->update();
}

} // namespace platform::xaml::theme
