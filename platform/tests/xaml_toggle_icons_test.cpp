// ToggleButton states (two and three), HyperlinkButton launching through the system launcher,
// and icons: glyph lookup in the desktop's icon theme, the compiled-in fallback when the theme
// has no such icon, tinting with the foreground.
#include "platform/system/Launcher.h"
#include "platform/xaml/Application.h"
#include "platform/xaml/Theme.h"
#include "platform/xaml/Window.h"
#include "platform/xaml/controls/Icons.h"
#include "platform/xaml/controls/Panel.h"
#include "platform/xaml/controls/TextBlock.h"
#include "platform/xaml/controls/ToggleButton.h"
#include "tests/support/UiTestSupport.h"

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace platform;
using namespace platform::xaml;
using namespace platform::xaml::controls;

namespace {

// A click as a user makes it (a press and release over the button clicks it, as a real click in
// the command bar and flyout tests shows).
void Tap(const std::shared_ptr<primitives::ButtonBase>& button)
{
    button->PerformClick();
}

// Validity is tested first because an invalid QVariant, which stands for the third state, would
// also give false from toBool.
QString StateName(const QVariant& v) { return !v.isValid() ? QStringLiteral("null") : v.toBool() ? "true" : "false"; }

// Restores the icon theme settings a test changes.
class IconThemeGuard {
public:
    // QIcon keeps these settings for the whole process, so a change made in one test would carry
    // over into the next.
    IconThemeGuard() : _name(QIcon::themeName()), _fallback(QIcon::fallbackThemeName()), _paths(QIcon::themeSearchPaths()) {}
    // Runs on every way out of the test, including the early return of a failed ASSERT.
    ~IconThemeGuard()
    {
        QIcon::setThemeSearchPaths(_paths);
        QIcon::setFallbackThemeName(_fallback);
        QIcon::setThemeName(_name);
    }

private:
    QString _name, _fallback;
    QStringList _paths;
};

// Counts pixels that are mostly `color` and opaque.
int PixelsOf(const QImage& image, const QColor& color)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Each channel may be off by up to 39, and half-transparent edge pixels are left out.
            // For (220, 20, 20) that accepts red from 181 and green and blue up to 59.
            if (c.alpha() > 200 && std::abs(c.red() - color.red()) < 40 && std::abs(c.green() - color.green()) < 40 &&
                std::abs(c.blue() - color.blue()) < 40)
                ++n;
        }
    return n;
}

} // namespace

TEST(ToggleButton, ClicksCycleThroughTheStates)
{
    struct Case {
        bool threeState;
        std::vector<QString> states;
    };
    // A new toggle starts unchecked, so the first click gives true. With three states the cycle is
    // true, null, false; the last click of each row shows it starting again.
    const Case cases[] = {
        {false, {"true", "false", "true"}},
        {true, {"true", "null", "false", "true"}},
    };
    for (const auto& c : cases) {
        auto toggle = std::make_shared<ToggleButton>();
        toggle->IsThreeState(c.threeState);
        std::vector<QString> events;
        toggle->Checked([&](const InspectablePtr&, const RoutedEventArgs&) { events.push_back("true"); });
        toggle->Unchecked([&](const InspectablePtr&, const RoutedEventArgs&) { events.push_back("false"); });
        toggle->Indeterminate([&](const InspectablePtr&, const RoutedEventArgs&) { events.push_back("null"); });
        int clicks = 0;
        toggle->Click([&](const InspectablePtr&, const RoutedEventArgs&) { ++clicks; });
        std::vector<QString> states;
        for (size_t i = 0; i < c.states.size(); ++i) {
            Tap(toggle);
            states.push_back(StateName(toggle->IsChecked()));
        }
        EXPECT_EQ(states, c.states);
        // Each handler logs the name of the state it reports, so the same list serves for both
        // checks: one matching event per click, in order.
        EXPECT_EQ(events, c.states);
        EXPECT_EQ(clicks, int(c.states.size()));
    }
}

TEST(ToggleButton, SetFromCodeRaisesTheEventsButNotClickAndDisabledDoesNotToggle)
{
    auto toggle = std::make_shared<ToggleButton>();
    int checked = 0, clicks = 0;
    toggle->Checked([&](const InspectablePtr&, const RoutedEventArgs&) { ++checked; });
    toggle->Click([&](const InspectablePtr&, const RoutedEventArgs&) { ++clicks; });
    toggle->IsChecked(true);
    // Setting the same value again is no change, so Checked is raised only once.
    toggle->IsChecked(true);
    EXPECT_EQ(checked, 1);
    EXPECT_EQ(clicks, 0);
    // Code can set the indeterminate state even though IsThreeState was not turned on here.
    toggle->IsChecked(QVariant());
    EXPECT_FALSE(toggle->IsChecked().isValid());
    toggle->IsEnabled(false);
    // On a disabled button the click neither toggles nor raises Click.
    Tap(toggle);
    EXPECT_FALSE(toggle->IsChecked().isValid());
    EXPECT_EQ(clicks, 0);
}

TEST(ToggleButton, EnterAndSpaceClick)
{
    auto toggle = std::make_shared<ToggleButton>();
    for (auto key : {system::VirtualKey::Space, system::VirtualKey::Enter}) {
        input::KeyRoutedEventArgs e;
        e.Key(key);
        toggle->RaiseKeyDown(e);
        EXPECT_TRUE(e.Handled());
    }
    // Space turns the toggle on and Enter turns it off again; if just one of the keys had worked,
    // it would end up true.
    EXPECT_EQ(toggle->IsChecked(), QVariant(false));
}

TEST(ToggleButton, TextOfTogglesAndLinksFollowsAThemeChange)
{
    // The current window is shared state, so the test starts with a new one and resets it again at
    // the end.
    Window::ResetCurrent();
    auto window = Window::Current();
    auto panel = std::make_shared<StackPanel>();
    auto toggle = std::make_shared<ToggleButton>();
    toggle->Content(QStringLiteral("Italic"));
    auto checkedToggle = std::make_shared<ToggleButton>();
    checkedToggle->Content(QStringLiteral("Bold"));
    checkedToggle->IsChecked(true);
    auto link = std::make_shared<HyperlinkButton>();
    link->Content(QStringLiteral("Help"));
    panel->Children().Append(toggle);
    panel->Children().Append(checkedToggle);
    panel->Children().Append(link);
    window->Content(panel);
    window->Activate();
    const auto textColor = [](const std::shared_ptr<ContentControl>& c) {
        auto text = std::dynamic_pointer_cast<TextBlock>(c->ContentElement());
        // Gives an invalid colour if the content is not a text block or has no brush, so the
        // comparison fails instead of crashing.
        return text && text->Foreground() ? text->Foreground()->ToQBrush().color() : QColor();
    };
    // Going back to Light tests the change in both directions and leaves the application in Light
    // for the tests that follow.
    for (auto theme : {ApplicationTheme::Light, ApplicationTheme::Dark, ApplicationTheme::Light}) {
        Application::Current()->RequestedTheme(theme);
        window->RunLayoutNow();
        const auto& colors = theme::ColorsFor(theme);
        EXPECT_EQ(textColor(toggle), colors.Text) << int(theme);
        // A checked toggle reads like an accent button.
        auto accentText = Unbox<media::Brush>(theme::SystemResources()->TryLookup(QStringLiteral("AccentButtonForeground"), theme));
        // Uses the theme's fixed accent text colour when the resources hold no brush under that
        // key.
        EXPECT_EQ(textColor(checkedToggle), accentText ? accentText->ToQBrush().color() : colors.AccentText) << int(theme);
        const QColor linkColor = textColor(link);
        // The link is checked by lightness alone: above 128 on the dark theme, 128 or less on the
        // light one.
        EXPECT_EQ(linkColor.lightness() > 128, theme == ApplicationTheme::Dark) << int(theme);
    }
    window->Content(nullptr);
    Window::ResetCurrent();
}

TEST(HyperlinkButton, ClickRaisesClickThenLaunchesTheAddress)
{
    // Never handed to the link, so it has to exist before the click to catch the launch; Opened
    // lists the addresses it received.
    system::ScriptedUriOpener opener;
    auto link = std::make_shared<HyperlinkButton>();
    link->Content(QStringLiteral("Privacy statement"));
    std::vector<std::string> order;
    link->Click([&](const InspectablePtr&, const RoutedEventArgs&) {
        order.push_back("click");
        // Checked inside the handler, because only there can it show that Click comes before the
        // launch.
        EXPECT_TRUE(opener.Opened().isEmpty());
    });
    Tap(link);
    EXPECT_TRUE(opener.Opened().isEmpty()); // no address: only Click
    link->NavigateUri(QUrl(QStringLiteral("https://example.org/privacy")));
    Tap(link);
    // The launch may finish after the click has returned, so the test waits up to two seconds for
    // it.
    ASSERT_TRUE(testsupport::SpinUntil([&] { return !opener.Opened().isEmpty(); }, 2000));
    EXPECT_EQ(opener.Opened().front(), QUrl(QStringLiteral("https://example.org/privacy")));
    // Two taps, two Click events, though only the second tap had an address to launch.
    EXPECT_EQ(order.size(), 2u);
}

TEST(HyperlinkButton, AddressesTheLauncherRefusesAreNotOpened)
{
    system::ScriptedUriOpener opener;
    auto link = std::make_shared<HyperlinkButton>();
    link->NavigateUri(QUrl(QStringLiteral("ms-windows-store:REVIEW?PFN=x")));
    Tap(link);
    // The condition is never true, so this keeps waiting for 100 ms and gives a late launch time
    // to show up.
    testsupport::SpinUntil([] { return false; }, 100);
    EXPECT_TRUE(opener.Opened().isEmpty());
}

TEST(Icons, EveryKnownGlyphHasAThemeNameAndACompiledFallback)
{
    const auto glyphs = icons::KnownGlyphs();
    // Stops the test if the list is too short, since the loop below would pass over an empty one
    // without checking anything.
    ASSERT_GT(glyphs.size(), 60u);
    for (char32_t g : glyphs) {
        EXPECT_FALSE(icons::ThemeNamesForGlyph(g).isEmpty()) << std::hex << uint32_t(g);
        const QString fallback = icons::FallbackNameForGlyph(g);
        // The ":/" path points into the resources built into the program, so this does not depend
        // on the icons installed on the machine.
        EXPECT_TRUE(QFile::exists(QStringLiteral(":/icons/%1.svg").arg(fallback)))
            << std::hex << uint32_t(g) << " " << fallback.toStdString();
    }
    EXPECT_EQ(icons::ThemeNamesForGlyph(char32_t(Symbol::Delete)).front(), QStringLiteral("edit-delete"));
    EXPECT_EQ(icons::ThemeNamesForGlyph(char32_t(Symbol::OpenFile)).front(), QStringLiteral("document-open"));
    EXPECT_EQ(icons::ThemeNamesForGlyph(char32_t(Symbol::NewFolder)).front(), QStringLiteral("folder-new"));
    // 0x41 is the letter A, an ordinary character with no icon names.
    EXPECT_TRUE(icons::ThemeNamesForGlyph(0x41).isEmpty());
}

TEST(Icons, WithoutAThemeIconTheFallbackIsDrawnInTheForeground)
{
    IconThemeGuard guard;
    // An empty directory as the only search path, together with a theme name that does not exist,
    // leaves the lookup nothing to find.
    QTemporaryDir empty;
    QIcon::setThemeSearchPaths({empty.path()});
    QIcon::setFallbackThemeName(QStringLiteral("calvane-no-such-theme"));
    QIcon::setThemeName(QStringLiteral("calvane-no-such-theme"));
    // Starts with a value the test does not expect, so the check passes only if Render writes it.
    icons::Source source = icons::Source::Theme;
    const QColor red(220, 20, 20);
    const QImage image = icons::Render(char32_t(Symbol::Delete), 32, red, &source);
    EXPECT_EQ(source, icons::Source::Fallback);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(32, 32));
    EXPECT_GT(PixelsOf(image, red), 20);
    // Together with the count above, this shows that the drawing was tinted and that no black
    // strokes remain.
    EXPECT_EQ(PixelsOf(image, Qt::black), 0);
    // An unknown glyph has nothing to draw.
    EXPECT_TRUE(icons::Render(0x41, 32, red, &source).isNull());
    // The variable still held Fallback from the first call, so Render has to write it for a failed
    // lookup too.
    EXPECT_EQ(source, icons::Source::None);
}

TEST(Icons, TheDesktopThemeIsPreferredAndTinted)
{
    IconThemeGuard guard;
    QTemporaryDir dir;
    const QString theme = dir.filePath(QStringLiteral("calvane-test"));
    ASSERT_TRUE(QDir().mkpath(theme + QStringLiteral("/32x32/actions")));
    QFile index(theme + QStringLiteral("/index.theme"));
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    // The index must list the directory and give its size, and both have to match the path created
    // above.
    index.write("[Icon Theme]\nName=calvane-test\nDirectories=32x32/actions\n\n[32x32/actions]\nSize=32\nType=Fixed\n");
    // Closing flushes the index to disk before the theme is read.
    index.close();
    // The theme's icon: a filled 32 x 32 square (the fallback line art never fills its box).
    QImage square(32, 32, QImage::Format_ARGB32);
    square.fill(QColor(0, 128, 0));
    // The file carries the first theme name for Symbol::Delete, which is how the lookup gets to
    // it.
    ASSERT_TRUE(square.save(theme + QStringLiteral("/32x32/actions/edit-delete.png")));
    QIcon::setThemeSearchPaths({dir.path()});
    QIcon::setThemeName(QStringLiteral("calvane-test"));
    icons::Source source = icons::Source::None;
    const QColor blue(20, 40, 220);
    const QImage image = icons::Render(char32_t(Symbol::Delete), 32, blue, &source);
    EXPECT_EQ(source, icons::Source::Theme);
    ASSERT_FALSE(image.isNull());
    // All 1024 pixels must be blue: the icon's own green is replaced and its filled shape is kept.
    EXPECT_EQ(PixelsOf(image, blue), 32 * 32);
    // A glyph the test theme lacks falls back.
    icons::Render(char32_t(Symbol::Copy), 32, blue, &source);
    EXPECT_EQ(source, icons::Source::Fallback);
}

TEST(Icons, ElementsMeasureAndPaint)
{
    auto symbol = std::make_shared<SymbolIcon>(Symbol::Folder);
    symbol->Measure({100, 100});
    // No size was set, so 20 is the default, well within the 100 on offer.
    EXPECT_DOUBLE_EQ(symbol->DesiredSize().Width, 20);
    auto font = std::make_shared<FontIcon>();
    font->Glyph(QString(QChar(0xE2AD)));
    font->FontSize(32);
    font->Measure({100, 100});
    EXPECT_DOUBLE_EQ(font->DesiredSize().Height, 32);
    // The element is drawn without a window, so the test has to give it its box before Render.
    font->Arrange({0, 0, 32, 32});
    QImage canvas(32, 32, QImage::Format_ARGB32_Premultiplied);
    // Starts out transparent, so only pixels the icon paints can be counted.
    canvas.fill(Qt::transparent);
    font->Foreground(std::make_shared<media::SolidColorBrush>(ui::Color{255, 200, 0, 0}));
    {
        // The inner block ends the painter before the image is read.
        QPainter p(&canvas);
        font->Render(p);
    }
    EXPECT_GT(PixelsOf(canvas, QColor(200, 0, 0)), 10);
    // A plain character falls back to the font that has it.
    auto letter = std::make_shared<FontIcon>();
    letter->Glyph(QStringLiteral("A"));
    letter->Arrange({0, 0, 20, 20});
    QImage a(20, 20, QImage::Format_ARGB32_Premultiplied);
    a.fill(Qt::transparent);
    {
        QPainter p(&a);
        letter->Render(p);
    }
    // No Foreground was set, so the letter should come out in the Light theme's text colour; this
    // relies on the application being in Light at this point.
    EXPECT_GT(PixelsOf(a, xaml::theme::ColorsFor(ApplicationTheme::Light).Text), 5);
}
