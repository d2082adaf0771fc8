// The look of the overlays and commands in light and dark: an open flyout over a page of
// toggle and link buttons and icons, a menu with its sub-menu open, the split view's four modes
// with the pane open and closed, a wide command bar and a narrow one with its overflow menu open.
// The pictures go to the test's working folder (the build folder) to be looked at.
#include "platform/xaml/Application.h"
#include "platform/xaml/Theme.h"
#include "platform/xaml/Window.h"
#include "platform/xaml/controls/Button.h"
#include "platform/xaml/controls/CommandBar.h"
#include "platform/xaml/controls/Flyout.h"
#include "platform/xaml/controls/Panel.h"
#include "platform/xaml/controls/SplitView.h"
#include "platform/xaml/controls/TextBlock.h"
#include "platform/xaml/controls/ToggleButton.h"
#include "tests/support/UiTestSupport.h"

#include <QDir>
#include <QImage>
#include <gtest/gtest.h>

using namespace platform;
using namespace platform::xaml;
using namespace platform::xaml::controls;

namespace {

// Puts scenes of controls into one 900 by 560 window, saves each as a PNG and checks that the
// picture is not empty. The fixture runs each test once per theme: SetUp requests the theme and
// fetches the window, the test fills it and calls Shoot, and TearDown empties it and goes back to
// Light. OutPath puts scene and theme into the file name, so "flyout" in dark becomes
// xaml_flyout_dark.png and the two themes do not overwrite each other. Overlays must be open when
// Shoot runs, so they are hidden or closed only afterwards. The pictures are not compared with
// stored ones; how they look is left to a person.
QString OutPath(const QString& name, ApplicationTheme theme)
{
    return QDir::current().absoluteFilePath(
        QStringLiteral("xaml_%1_%2.png").arg(name, theme == ApplicationTheme::Dark ? "dark" : "light"));
}

// A picture that is neither blank nor one colour.
void ExpectShowsSomething(const QString& path)
{
    const QImage image(path);
    // An ASSERT in a helper returns from that helper only: the pixel loop is skipped for an
    // unreadable picture, but the calling test runs on.
    ASSERT_FALSE(image.isNull()) << path.toStdString();
    const QColor corner = image.pixelColor(0, 0);
    int different = 0;
    // Looks at every fourth pixel in both directions. A picture of 900 by 560 gives 225 * 140 =
    // 31500 samples, of which more than 200 must differ from the top left pixel; a picture of one
    // colour counts 0.
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4)
            different += image.pixelColor(x, y) != corner;
    EXPECT_GT(different, 200) << path.toStdString();
}

std::shared_ptr<TextBlock> Text(const QString& text, double size = 14)
{
    auto t = std::make_shared<TextBlock>(text);
    t->FontSize(size);
    return t;
}

std::shared_ptr<StackPanel> Row(double spacing = 12)
{
    auto row = std::make_shared<StackPanel>();
    row->Orientation(Orientation::Horizontal);
    row->Spacing(spacing);
    return row;
}

// Without a symbol Icon is not called at all, so the item keeps whatever it has by default.
std::shared_ptr<MenuFlyoutItem> Item(const QString& text, std::optional<Symbol> symbol = std::nullopt)
{
    auto item = std::make_shared<MenuFlyoutItem>();
    item->Text(text);
    if (symbol)
        item->Icon(std::make_shared<SymbolIcon>(*symbol));
    return item;
}

std::shared_ptr<AppBarButton> Command(const QString& label, Symbol symbol)
{
    auto b = std::make_shared<AppBarButton>();
    b->Label(label);
    b->Icon(std::make_shared<SymbolIcon>(symbol));
    return b;
}

class OverlaysLookTest : public ::testing::TestWithParam<ApplicationTheme> {
protected:
    void SetUp() override
    {
        // The theme is requested before the window is fetched and activated, so the controls a
        // test builds are created and shown under the theme of this run.
        Window::ResetCurrent();
        Application::Current()->RequestedTheme(GetParam());
        window = Window::Current();
        window->Resize(900, 560);
        window->Activate();
    }
    void TearDown() override
    {
        // Content and the fixture's own pointer go first, so the fixture no longer holds the
        // window when the current one is reset. The application object is shared by the tests of
        // the process, so Light is put back or a dark run would leak into later tests.
        window->Content(nullptr);
        window.reset();
        Window::ResetCurrent();
        Application::Current()->RequestedTheme(ApplicationTheme::Light);
    }
    // A failed screenshot ends Shoot before the picture is read back, so a file left from an
    // earlier run is not checked in its place. The test itself goes on and still hides its
    // overlay.
    void Shoot(const QString& name)
    {
        const QString path = OutPath(name, GetParam());
        ASSERT_TRUE(window->Screenshot(path)) << path.toStdString();
        ExpectShowsSomething(path);
    }
    WindowPtr window;
};

} // namespace

TEST_P(OverlaysLookTest, FlyoutOverButtonsAndIcons)
{
    auto page = std::make_shared<StackPanel>();
    page->Margin(Thickness(24));
    page->Spacing(16);
    page->Children().Append(Text(QStringLiteral("Toggle and link buttons"), 20));
    auto toggles = Row();
    for (int i = 0; i < 3; ++i) {
        auto t = std::make_shared<ToggleButton>();
        t->IsThreeState(true);
        t->Content(i == 0 ? QStringLiteral("Unchecked") : i == 1 ? QStringLiteral("Checked") : QStringLiteral("Indeterminate"));
        // The third state is an empty QVariant: i = 0 gives false, 1 gives true and 2 gives no
        // value, matching the captions above.
        t->IsChecked(i == 0 ? QVariant(false) : i == 1 ? QVariant(true) : QVariant());
        toggles->Children().Append(t);
    }
    auto disabled = std::make_shared<ToggleButton>();
    disabled->Content(QStringLiteral("Disabled"));
    disabled->IsEnabled(false);
    toggles->Children().Append(disabled);
    page->Children().Append(toggles);
    auto link = std::make_shared<HyperlinkButton>();
    link->Content(QStringLiteral("Read the privacy statement"));
    page->Children().Append(link);
    auto icons = Row(14);
    for (Symbol s : {Symbol::OpenFile, Symbol::NewFolder, Symbol::Delete, Symbol::Copy, Symbol::Paste, Symbol::Cut,
                     Symbol::Find, Symbol::Setting, Symbol::Refresh, Symbol::Play, Symbol::Pause, Symbol::Volume,
                     Symbol::Pictures, Symbol::Document, Symbol::Sort, Symbol::More})
        icons->Children().Append(std::make_shared<SymbolIcon>(s));
    // These are private use code points, so what they show depends on the icon font. FontIcon
    // takes a string, hence the step through QChar.
    for (const char16_t glyph : {u'\uE2AD', u'\uE82E', u'\uE82D', u'\uE946', u'\uE2B1', u'\uE70C'}) {
        auto f = std::make_shared<FontIcon>();
        f->Glyph(QString(QChar(glyph)));
        icons->Children().Append(f);
    }
    page->Children().Append(icons);
    auto target = std::make_shared<Button>();
    target->Content(QStringLiteral("Compression options"));
    // The top margin of 150 pushes the button down and leaves free room above it, where the flyout
    // is expected to open. Less room could change the placement checked below.
    target->Margin(Thickness(0, 150, 0, 0));
    page->Children().Append(target);
    window->Content(page);
    // Lays the page out before the flyout is shown, so the target already has its position and
    // size.
    window->RunLayoutNow();

    auto flyout = std::make_shared<Flyout>();
    auto body = std::make_shared<StackPanel>();
    body->Spacing(8);
    body->Children().Append(Text(QStringLiteral("Compression level"), 16));
    auto hint = Text(QStringLiteral("Higher levels make smaller archives and take longer."));
    hint->TextWrapping(TextWrapping::Wrap);
    // The fixed width gives the text an edge to wrap at.
    hint->Width(260);
    body->Children().Append(hint);
    auto ok = std::make_shared<Button>();
    ok->Content(QStringLiteral("Apply"));
    body->Children().Append(ok);
    flyout->Content(body);
    flyout->ShowAt(target);
    Shoot(QStringLiteral("flyout"));
    // Read while the flyout is still open, since it is the placement chosen for this showing.
    EXPECT_EQ(flyout->ActualPlacement(), FlyoutPlacementMode::Top);
    flyout->Hide();
}

TEST_P(OverlaysLookTest, MenuWithSubMenu)
{
    auto page = std::make_shared<Grid>();
    auto target = std::make_shared<Button>();
    target->Content(QStringLiteral("Sort"));
    target->Margin(Thickness(24));
    target->VerticalAlignment(VerticalAlignment::Top);
    page->Children().Append(target);
    window->Content(page);
    window->RunLayoutNow();

    auto menu = std::make_shared<MenuFlyout>();
    menu->Items().Append(Item(QStringLiteral("Open"), Symbol::OpenFile));
    menu->Items().Append(Item(QStringLiteral("Extract here"), Symbol::Download));
    auto rename = Item(QStringLiteral("Rename"), Symbol::Rename);
    rename->IsEnabled(false);
    menu->Items().Append(rename);
    menu->Items().Append(std::make_shared<MenuFlyoutSeparator>());
    auto sort = std::make_shared<MenuFlyoutSubItem>();
    sort->Text(QStringLiteral("Sort by"));
    sort->Icon(std::make_shared<SymbolIcon>(Symbol::Sort));
    // Four toggles of which only "Size" is checked, so the sub-menu shows both states.
    // QLatin1String compares the characters, where comparing the bare pointers would not.
    for (const char* t : {"Name", "Size", "Modified", "Type"}) {
        auto toggle = std::make_shared<ToggleMenuFlyoutItem>();
        toggle->Text(QString::fromLatin1(t));
        toggle->IsChecked(QLatin1String(t) == QLatin1String("Size"));
        sort->Items().Append(toggle);
    }
    menu->Items().Append(sort);
    auto hidden = std::make_shared<ToggleMenuFlyoutItem>();
    hidden->Text(QStringLiteral("Show hidden files"));
    hidden->IsChecked(true);
    menu->Items().Append(hidden);
    menu->Items().Append(Item(QStringLiteral("Delete"), Symbol::Delete));
    menu->ShowAt(target);
    // The index counts the separator too: Open 0, Extract here 1, Rename 2, separator 3, Sort by
    // 4. Adding or removing an entry above "Sort by" means changing this number. The menu has to
    // be shown first, as the call goes through its presenter.
    menu->MenuPresenter()->OpenSubMenu(4, true);
    window->RunLayoutNow();
    Shoot(QStringLiteral("menu"));
    menu->Hide();
}

TEST_P(OverlaysLookTest, SplitViewModes)
{
    // One picture with the panes open and one with them closed, each from a freshly built grid
    // that replaces the one before.
    for (bool open : {true, false}) {
        auto grid = std::make_shared<Grid>();
        // Two equal rows and columns, so each mode gets a quarter of the window, about 450 by 280,
        // enough for the open pane of 180 and some content beside it.
        grid->AddRow(GridLength::Star());
        grid->AddRow(GridLength::Star());
        grid->AddColumn(GridLength::Star());
        grid->AddColumn(GridLength::Star());
        int cell = 0;
        for (auto mode : {SplitViewDisplayMode::Overlay, SplitViewDisplayMode::Inline, SplitViewDisplayMode::CompactOverlay,
                          SplitViewDisplayMode::CompactInline}) {
            auto split = std::make_shared<SplitView>();
            split->DisplayMode(mode);
            split->OpenPaneLength(180);
            split->CompactPaneLength(44);
            // Only the last cell, CompactInline, has its pane on the right, which is why its
            // caption says so.
            split->PanePlacement(cell == 3 ? SplitViewPanePlacement::Right : SplitViewPanePlacement::Left);
            split->Margin(Thickness(6));
            auto pane = std::make_shared<StackPanel>();
            pane->Spacing(6);
            pane->Margin(Thickness(12, 12, 0, 0));
            // The pairs are spelled out because a loop over a bare nested brace list has no type
            // to deduce.
            for (auto [symbol, label] : {std::pair{Symbol::Home, "Home"}, std::pair{Symbol::Clock, "Recent"},
                                         std::pair{Symbol::Setting, "Settings"}}) {
                auto row = Row(16);
                row->Children().Append(std::make_shared<SymbolIcon>(symbol));
                row->Children().Append(Text(QString::fromLatin1(label)));
                pane->Children().Append(row);
            }
            split->Pane(pane);
            auto content = std::make_shared<Border>();
            content->BorderThickness(Thickness(1));
            // The brush is built from the colours of the theme under test, so the border that
            // marks the content area fits both light and dark.
            content->BorderBrush(std::make_shared<media::SolidColorBrush>(
                ui::Color::FromQColor(theme::ColorsFor(GetParam()).ControlBorder)));
            // Indexed by cell, so the names must stay in the order of the modes in the loop above.
            const char* names[] = {"Overlay", "Inline", "CompactOverlay", "CompactInline (right)"};
            auto label = Text(QString::fromLatin1(names[cell]) + (open ? QStringLiteral(", pane open") : QStringLiteral(", pane closed")));
            label->Margin(Thickness(12));
            label->HorizontalAlignment(HorizontalAlignment::Right);
            label->VerticalAlignment(VerticalAlignment::Bottom);
            content->Child(label);
            split->Content(content);
            split->IsPaneOpen(open);
            // Fills the grid row by row: cell 1 goes to row 0, column 1 and cell 2 to row 1,
            // column 0.
            Grid::SetRow(split, cell / 2);
            Grid::SetColumn(split, cell % 2);
            grid->Children().Append(split);
            ++cell;
        }
        window->Content(grid);
        Shoot(open ? QStringLiteral("split_view_open") : QStringLiteral("split_view_closed"));
    }
}

TEST_P(OverlaysLookTest, CommandBarsWithTheOverflowOpen)
{
    auto page = std::make_shared<StackPanel>();
    page->Spacing(24);
    // Both bars get the same commands and differ only in width, so a difference in overflow comes
    // from the width alone.
    const auto makeBar = [](double width) {
        auto bar = std::make_shared<CommandBar>();
        bar->Content(QStringLiteral("  report.zip"));
        bar->Width(width);
        bar->HorizontalAlignment(HorizontalAlignment::Left);
        bar->PrimaryCommands().Append(Command(QStringLiteral("Open"), Symbol::OpenFile));
        bar->PrimaryCommands().Append(Command(QStringLiteral("Extract"), Symbol::Download));
        bar->PrimaryCommands().Append(std::make_shared<AppBarSeparator>());
        auto select = std::make_shared<AppBarToggleButton>();
        select->Label(QStringLiteral("Select"));
        select->Icon(std::make_shared<SymbolIcon>(Symbol::SelectAll));
        select->IsChecked(true);
        bar->PrimaryCommands().Append(select);
        bar->PrimaryCommands().Append(Command(QStringLiteral("Delete"), Symbol::Delete));
        bar->SecondaryCommands().Append(Command(QStringLiteral("Settings"), Symbol::Setting));
        bar->SecondaryCommands().Append(Command(QStringLiteral("About"), Symbol::Help));
        return bar;
    };
    auto wide = makeBar(880);
    auto narrow = makeBar(330);
    page->Children().Append(wide);
    page->Children().Append(narrow);
    window->Content(page);
    window->RunLayoutNow();
    // Opened after a layout pass, because which commands fit is a matter of the width. The second
    // pass below places the opened menu before the lists are checked and the picture is taken.
    narrow->IsOpen(true);
    ASSERT_TRUE(narrow->OverflowMenu());
    window->RunLayoutNow();
    // At 330 some primary commands must have moved to the overflow, while at 880 all of them must
    // still fit.
    EXPECT_FALSE(narrow->OverflowedPrimaryCommands().empty());
    EXPECT_TRUE(wide->OverflowedPrimaryCommands().empty());
    Shoot(QStringLiteral("command_bar"));
    narrow->IsOpen(false);
}

// The last argument names the runs, giving for example
// Themes/OverlaysLookTest.MenuWithSubMenu/Dark instead of a bare index. The names must differ from
// each other.
INSTANTIATE_TEST_SUITE_P(Themes, OverlaysLookTest, ::testing::Values(ApplicationTheme::Light, ApplicationTheme::Dark),
                         [](const auto& info) { return info.param == ApplicationTheme::Dark ? "Dark" : "Light"; });
