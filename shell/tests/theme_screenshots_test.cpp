// One page of sample controls in every theme the user can pick (the main editions' list and the
// surface edition's white and black themes), written to build/screenshots/themes/ to be looked
// at. The rendered page is measured too: every text block's darkest-or-lightest glyph pixel
// against the ground it stands on must reach 4.5:1.
#include "shell/ColorContrast.h"
#include "shell/ThemeManager.h"

#include "platform/system/UISettings.h"
#include "platform/xaml/Application.h"
#include "platform/xaml/DataTemplate.h"
#include "platform/xaml/Window.h"
#include "platform/xaml/controls/Button.h"
#include "platform/xaml/controls/Image.h"
#include "platform/xaml/controls/ListViewBase.h"
#include "platform/xaml/controls/Panel.h"
#include "platform/xaml/controls/RangeControls.h"
#include "platform/xaml/controls/TextBlock.h"
#include "platform/xaml/controls/ToggleSwitch.h"
#include "platform/xaml/interop/ObservableCollection.h"
#include "support/ShellTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QImage>
#include <gtest/gtest.h>

using namespace shelltest;
using namespace platform::xaml;
using namespace platform::xaml::controls;
using platform::ui::viewmanagement::UISettings;
using shell::ThemeManager;
using shell::ThemePtr;

namespace {

QString ScreenshotFolder()
{
    // The build folder's screenshots, beside the test folders.
    QDir dir(QStringLiteral(QT_TESTCASE_BUILDDIR));
    // The build directory macro names this test's own folder; one level up is shared by the test
    // folders.
    dir.cdUp();
    // Creates the missing levels in between and also succeeds when the folder is already there, so
    // repeated calls are harmless.
    dir.mkpath(QStringLiteral("screenshots/themes"));
    return dir.absoluteFilePath(QStringLiteral("screenshots/themes"));
}

// A null brush leaves the control's own foreground in place, so the text still appears when a
// theme lacks that brush.
std::shared_ptr<TextBlock> Text(const QString& text, const shell::SolidColorBrushPtr& brush, double size = 14)
{
    auto t = std::make_shared<TextBlock>(text);
    if (brush)
        t->Foreground(brush);
    t->FontSize(size);
    return t;
}

std::shared_ptr<Border> Surface(const shell::SolidColorBrushPtr& ground, const UIElementPtr& child, Thickness padding = Thickness(12))
{
    auto b = std::make_shared<Border>();
    b->Background(ground);
    b->Padding(padding);
    b->Child(child);
    return b;
}

// What MakePage hands to Shoot: the tree to show and the list of texts to measure. The string
// beside a text is a brush name of the theme; an empty one tells Shoot to take the ground from the
// rendered image.
struct Page {
    UIElementPtr root;
    // Each text block with the ground it is drawn on.
    std::vector<std::pair<std::shared_ptr<TextBlock>, QString>> texts;
};

// Builds the sample tree from the theme's brushes as they are at the time of the call, so the
// theme has to be assigned first. A null background means a plain page, and the page texts are
// then checked against the named brush.
Page MakePage(const ThemePtr& theme, const platform::xaml::media::ImageSourcePtr& background)
{
    Page page;
    // Gives back the text it records, so a text can be registered and appended in one expression.
    const auto note = [&](const std::shared_ptr<TextBlock>& t, const char* ground) {
        page.texts.emplace_back(t, QString::fromLatin1(ground));
        return t;
    };
    auto grid = std::make_shared<Grid>();
    grid->Background(theme->BackgroundColor());
    // A fixed menu column of 190, and the rest of the width for the content.
    grid->ColumnDefinitions().push_back(ColumnDefinition{GridLength::Pixels(190)});
    grid->ColumnDefinitions().push_back(ColumnDefinition{GridLength::Star()});
    // The page background picture of a theme that has one, behind everything.
    if (background) {
        auto picture = std::make_shared<Image>();
        picture->Source(background);
        picture->Stretch(platform::xaml::media::Stretch::UniformToFill);
        Grid::SetColumnSpan(picture, 2);
        // Appended before the pane and the content, because later children of a grid are drawn
        // over earlier ones.
        grid->Children().Append(picture);
    }

    // The menu pane.
    auto menu = std::make_shared<StackPanel>();
    menu->Spacing(14);
    menu->Children().Append(note(Text(QStringLiteral("Open archive"), theme->TextColor()), "HamburgerBackgroundColor"));
    menu->Children().Append(note(Text(QStringLiteral("Create archive"), theme->TextColor()), "HamburgerBackgroundColor"));
    menu->Children().Append(note(Text(QStringLiteral("Recent archives"), theme->SubTextColor()), "HamburgerBackgroundColor"));
    menu->Children().Append(note(Text(QStringLiteral("Settings"), theme->SubSubTextColor()), "HamburgerBackgroundColor"));
    auto pane = Surface(theme->HamburgerBackgroundColor(), menu, Thickness(16));
    // No column is set, so the pane stays in the first one.
    grid->Children().Append(pane);

    auto content = std::make_shared<StackPanel>();
    content->Spacing(12);
    content->Margin(Thickness(20));
    Grid::SetColumn(content, 1);

    // The command bar.
    auto bar = std::make_shared<StackPanel>();
    bar->Orientation(Orientation::Horizontal);
    bar->Spacing(10);
    bar->Children().Append(note(Text(QStringLiteral("holiday-photos.zip"), theme->TextColor(), 16), "AppBarBackgroundColor"));
    // The buttons are not recorded: their colours are the controls' own, so they appear in the
    // picture without being measured.
    auto extract = std::make_shared<Button>();
    extract->Content(QStringLiteral("Extract all"));
    extract->IsAccent(true);
    auto add = std::make_shared<Button>();
    add->Content(QStringLiteral("Add files"));
    bar->Children().Append(extract);
    bar->Children().Append(add);
    content->Children().Append(Surface(theme->AppBarBackgroundColor(), bar, Thickness(10)));

    // On a picture, texts are checked against the ground as drawn.
    const char* page0 = background ? "" : "BackgroundColor";
    // With a picture behind the page no single brush is the ground, so these six texts then carry
    // an empty name.
    content->Children().Append(note(Text(theme->DisplayName(), theme->TextColor(), 24), page0));
    content->Children().Append(note(Text(QStringLiteral("Main text: 1 240 entries, 318 MB"), theme->TextColor()), page0));
    content->Children().Append(note(Text(QStringLiteral("Secondary text: modified 26.12.2026 17:30"), theme->SubTextColor()), page0));
    content->Children().Append(note(Text(QStringLiteral("Tertiary text: compressed with LZMA2, solid"), theme->SubSubTextColor()), page0));
    content->Children().Append(note(Text(QStringLiteral("Accent text: 3 entries selected"), theme->AccentColor()), page0));
    content->Children().Append(note(Text(QStringLiteral("Link: open the containing folder"), theme->HyperlinkColor()), page0));

    // The toggle and the slider are there to be looked at; their texts are not among those
    // measured.
    auto toggle = std::make_shared<ToggleSwitch>();
    toggle->Header(QStringLiteral("Encrypt file names"));
    toggle->OnContent(QStringLiteral("On"));
    toggle->OffContent(QStringLiteral("Off"));
    toggle->IsOn(true);
    content->Children().Append(toggle);

    auto slider = std::make_shared<Slider>();
    slider->Minimum(0);
    slider->Maximum(9);
    slider->Value(6);
    slider->Width(300);
    slider->HorizontalAlignment(HorizontalAlignment::Left);
    slider->Foreground(theme->AccentColor());
    content->Children().Append(slider);

    // A list of entries on the item ground, the second one selected. Its texts are checked
    // against the ground as drawn (the selection tints it).
    auto list = std::make_shared<ListView>();
    list->ItemTemplate(std::make_shared<DataTemplate>([theme, &page]() -> UIElementPtr {
        auto row = std::make_shared<StackPanel>();
        row->Orientation(Orientation::Horizontal);
        row->Spacing(16);
        // Rows start empty and get their texts when the list hands them an item through the data
        // context.
        auto name = Text(QString(), theme->TextColor());
        auto detail = Text(QString(), theme->SubTextColor());
        row->DataContextChanged([name, detail](const platform::InspectablePtr&, const DataContextChangedEventArgs& e) {
            // An item carries both texts, so "photos|Folder, 812 items" gives "photos" and
            // "Folder, 812 items". value() answers with an empty string for a missing part, so an
            // item without the separator does not read past the end.
            const QStringList parts = e.NewValue().toString().split(QLatin1Char('|'));
            name->Text(parts.value(0));
            detail->Text(parts.value(1));
        });
        row->Children().Append(name);
        row->Children().Append(detail);
        page.texts.emplace_back(name, QString());
        page.texts.emplace_back(detail, QString());
        return row;
    }));
    list->ItemsSource(std::make_shared<interop::ObservableCollection>(std::vector<QVariant>{
        QStringLiteral("report-2026.pdf|2.4 MB"), QStringLiteral("photos|Folder, 812 items"), QStringLiteral("notes.txt|14 KB")}));
    // Counting from zero, this is the "photos" row.
    list->SelectedIndex(1);
    list->Height(140);
    content->Children().Append(Surface(theme->ItemBackgroundColor(), list, Thickness(4)));

    // A pop-up.
    auto popup = std::make_shared<StackPanel>();
    popup->Spacing(6);
    popup->Children().Append(note(Text(QStringLiteral("Password required"), theme->TextColor(), 16), "PopUpBackgroundColor"));
    popup->Children().Append(note(Text(QStringLiteral("The entry \"report-2026.pdf\" is encrypted."), theme->SubTextColor()),
                                  "PopUpBackgroundColor"));
    auto popupBorder = Surface(theme->PopUpBackgroundColor(), popup);
    // The border sets the pop-up off from the page, and shows the theme's BorderColor, which is
    // used nowhere else here.
    popupBorder->BorderBrush(theme->BorderColor());
    popupBorder->BorderThickness(Thickness(1));
    content->Children().Append(popupBorder);

    grid->Children().Append(content);
    page.root = grid;
    return page;
}

QColor ColorOf(const shell::SolidColorBrushPtr& brush) { return brush ? brush->ToQBrush().color() : QColor(); }

class ThemeScreenshotTest : public ShellFixture {
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        // Light is the starting preference; the dark picture of the system theme switches it just
        // before its own run.
        UISettings::SetPreferenceForTesting(false);
    }
    void TearDown() override
    {
        // The window still holds the last page, so it goes before the application it was shown
        // under.
        Window::ResetCurrent();
        Application::SetCurrent(nullptr);
        UISettings::SetPreferenceForTesting(std::nullopt);
        ShellFixture::TearDown();
    }

    // Renders the page in `name` and checks its texts; answers the file written.
    void Shoot(const QString& name, const QString& file)
    {
        SCOPED_TRACE(file.toStdString());
        // Window and application are made anew for each picture, so no resource or control state
        // from the previous theme can show up in it.
        Window::ResetCurrent();
        Application::SetCurrent(std::make_shared<Application>());
        auto manager = ThemeManager::Current();
        ThemePtr theme;
        for (const auto& t : manager->Themes())
            if (t->Name() == name)
                theme = t;
        // A name the installed edition does not offer ends this picture here. The assertion leaves
        // Shoot alone, so the remaining themes of a loop are still drawn.
        ASSERT_TRUE(theme) << name.toStdString();
        // Assigned before the page is built, because the background picture and the system theme's
        // brushes depend on the theme in use.
        manager->Theme(theme);
        auto window = Window::Current();
        window->Resize(820, 700);
        Page page = MakePage(theme, manager->BackgroundImage());
        window->Content(page.root);
        window->Activate();
        // Positions and actual sizes are needed below, and the list creates its rows during
        // layout, which adds their texts to the page.
        window->RunLayoutNow();
        // A theme's picture loads in the background; a screenshot taken too early would show, and
        // measure, the page without it.
        if (auto picture = std::dynamic_pointer_cast<platform::xaml::media::imaging::BitmapImage>(manager->BackgroundImage()))
            ASSERT_TRUE(testsupport::SpinUntil([&] { return picture->PixelWidth() > 0; }));
        const QString path = ScreenshotFolder() + QLatin1Char('/') + file;
        ASSERT_TRUE(window->Screenshot(path));
        // The measurements use the file read back, so they apply to exactly what someone opening
        // the picture sees.
        const QImage image(path);
        ASSERT_FALSE(image.isNull());
        // The image can have more pixels than the window has units. An image 1640 wide gives a
        // scale of 2, and a text at x = 210.5 is then looked for at pixel 421.
        const double scale = double(image.width()) / 820.0;
        // Thirteen texts are noted directly (four in the menu, one in the bar, six on the page,
        // two in the pop-up) and three list rows add two each. A new sample text or list item
        // changes this number.
        ASSERT_EQ(page.texts.size(), 19u);
        for (const auto& [text, groundName] : page.texts) {
            SCOPED_TRACE(text->Text().toStdString());
            const auto at = text->PositionInWindow();
            const QRect rect(int(at.X * scale), int(at.Y * scale), int(text->ActualWidth() * scale), int(text->ActualHeight() * scale));
            // Checked before pixels are read, so a text that is empty or pushed out of the window
            // fails here with a clear message.
            ASSERT_TRUE(rect.isValid() && image.rect().contains(rect)) << "text not laid out inside the window";
            // The top right pixel of the text's box stands for the ground as drawn. QRect's
            // right() is the last column inside, so the pixel still belongs to the box.
            const QColor drawn = image.pixelColor(rect.right(), rect.top());
            // With an empty name the ground is the drawn pixel itself, and the final comparison is
            // then trivially 1. It has meaning for named brushes, where it catches a text noted
            // with the wrong surface.
            const QColor ground = groundName.isEmpty() ? drawn : ColorOf(theme->Brush(groundName));
            // The glyphs: the pixel that differs most from the ground.
            double best = 1;
            // Both limits are included because right() and bottom() lie inside the rectangle. The
            // search starts from 1, the ratio of two equal colours, so a text that was not drawn
            // stays at 1 and fails.
            for (int y = rect.top(); y <= rect.bottom(); ++y)
                for (int x = rect.left(); x <= rect.right(); ++x)
                    best = std::max(best, shell::contrast::Ratio(image.pixelColor(x, y), ground));
            EXPECT_GE(best, 4.5) << "on " << groundName.toStdString();
            // And the ground really is the one the check assumed.
            EXPECT_LE(shell::contrast::Ratio(drawn, ground), 1.05) << groundName.toStdString();
        }
    }
};

TEST_F(ThemeScreenshotTest, MainEditionThemes)
{
    InstallEdition(MainEdition);
    // The list contains the system theme too, drawn here with the light preference set up by the
    // fixture.
    for (const QString& name : ThemeManager::MainThemeNames())
        Shoot(name, name + QStringLiteral(".png"));
    // Must come before Shoot, which starts a new application and assigns the theme again; the
    // different file name keeps the light picture.
    UISettings::SetPreferenceForTesting(true);
    Shoot(QStringLiteral("SystemTheme"), QStringLiteral("SystemTheme-dark.png"));
}

TEST_F(ThemeScreenshotTest, SurfaceWhiteAndBlackThemes)
{
    // Shoot looks the name up in the installed edition's list, so the edition has to offer these
    // two themes.
    InstallEdition(SurfaceEdition);
    Shoot(QStringLiteral("WhiteTheme"), QStringLiteral("WhiteTheme.png"));
    Shoot(QStringLiteral("BlackTheme"), QStringLiteral("BlackTheme.png"));
}

} // namespace
