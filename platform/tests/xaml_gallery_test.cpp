// A gallery of every painted control in light and dark: buttons, toggles, links, check boxes,
// switches, combo boxes, text fields, range controls, icons, command bars and their buttons,
// lists, grids and a flip view, on one page. The pictures go to <build>/screenshots/ as
// gallery_light.png and gallery_dark.png, to be looked at.
#include "platform/xaml/Application.h"
#include "platform/xaml/Theme.h"
#include "platform/xaml/Window.h"
#include "platform/xaml/UiClock.h"
#include "platform/xaml/controls/Button.h"
#include "platform/xaml/controls/ComboBox.h"
#include "platform/xaml/controls/CommandBar.h"
#include "platform/xaml/controls/FlipView.h"
#include "platform/xaml/controls/Icons.h"
#include "platform/xaml/controls/ListViewBase.h"
#include "platform/xaml/controls/Panel.h"
#include "platform/xaml/controls/RangeControls.h"
#include "platform/xaml/controls/TextBlock.h"
#include "platform/xaml/controls/ToggleButton.h"
#include "platform/xaml/controls/ToggleSwitch.h"
#include "platform/xaml/interop/ObservableCollection.h"
#include "tests/support/UiTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <gtest/gtest.h>

using namespace platform;
using namespace platform::xaml;
using namespace platform::xaml::controls;
using namespace std::chrono_literals;

namespace {

std::shared_ptr<TextBlock> Heading(const QString& text)
{
    auto t = std::make_shared<TextBlock>(text);
    t->FontSize(15);
    t->FontWeight(FontWeight::SemiBold);
    return t;
}

// Lays the items side by side in the order given. The vector is taken by value, so callers can
// pass a braced list of different element types, each converted to UIElementPtr.
std::shared_ptr<StackPanel> Row(std::vector<UIElementPtr> items, double spacing = 10)
{
    auto row = std::make_shared<StackPanel>();
    row->Orientation(Orientation::Horizontal);
    row->Spacing(spacing);
    for (auto& i : items)
        row->Children().Append(i);
    return row;
}

// The fixed widths keep the page's size predictable: 330 + 330 + 300 for the columns, 2 * 28
// between them and 2 * 20 of margin make 1056, which fits the window's 1100.
std::shared_ptr<StackPanel> Column(double width)
{
    auto column = std::make_shared<StackPanel>();
    column->Spacing(10);
    column->Width(width);
    return column;
}

// Works for any control whose Content accepts a string, which lets buttons, toggles, links and
// check boxes share one helper.
template <typename T>
std::shared_ptr<T> WithText(const QString& text)
{
    auto c = std::make_shared<T>();
    c->Content(text);
    return c;
}

std::shared_ptr<AppBarButton> BarButton(const QString& label, Symbol symbol)
{
    auto b = std::make_shared<AppBarButton>();
    b->Label(label);
    b->Icon(std::make_shared<SymbolIcon>(symbol));
    return b;
}

interop::ObservableCollectionPtr Names(int count, const QString& stem)
{
    std::vector<QVariant> items;
    // Numbering starts at 1, so Names(3, "Picture") gives "Picture 1" to "Picture 3". The stem
    // must not contain a place marker such as %2 itself, because the second arg would replace it
    // too.
    for (int i = 1; i <= count; ++i)
        items.emplace_back(QStringLiteral("%1 %2").arg(stem).arg(i));
    return std::make_shared<interop::ObservableCollection>(std::move(items));
}

UIElementPtr GalleryPage()
{
    auto page = std::make_shared<StackPanel>();
    page->Orientation(Orientation::Horizontal);
    page->Spacing(28);
    page->Margin(Thickness(20));

    // Buttons and choices.
    auto first = Column(330);
    first->Children().Append(Heading(QStringLiteral("Buttons")));
    auto accent = WithText<Button>(QStringLiteral("Extract"));
    accent->IsAccent(true);
    auto disabled = WithText<Button>(QStringLiteral("Disabled"));
    disabled->IsEnabled(false);
    first->Children().Append(Row({WithText<Button>(QStringLiteral("Cancel")), accent, disabled}));
    auto toggleOn = WithText<ToggleButton>(QStringLiteral("Bold"));
    toggleOn->IsChecked(true);
    auto toggleMixed = WithText<ToggleButton>(QStringLiteral("Mixed"));
    // An empty QVariant stands for the third, undecided state, next to true and false. The toggle
    // is made three-state before it is given that value.
    toggleMixed->IsThreeState(true);
    toggleMixed->IsChecked(QVariant());
    auto toggleOff = WithText<ToggleButton>(QStringLiteral("Italic"));
    first->Children().Append(Row({toggleOn, toggleOff, toggleMixed}));
    auto link = WithText<HyperlinkButton>(QStringLiteral("Open the help page"));
    auto offLink = WithText<HyperlinkButton>(QStringLiteral("Disabled link"));
    offLink->IsEnabled(false);
    first->Children().Append(Row({link, offLink}));
    first->Children().Append(Heading(QStringLiteral("Choices")));
    auto checked = WithText<CheckBox>(QStringLiteral("Checked"));
    checked->IsChecked(true);
    auto mixed = WithText<CheckBox>(QStringLiteral("Mixed"));
    // The check box is put into the undecided state from code alone, without IsThreeState being
    // set on it.
    mixed->IsChecked(QVariant());
    first->Children().Append(Row({checked, WithText<CheckBox>(QStringLiteral("Unchecked")), mixed}));
    auto on = std::make_shared<ToggleSwitch>();
    on->Header(QStringLiteral("Encrypt names"));
    on->IsOn(true);
    auto off = std::make_shared<ToggleSwitch>();
    off->Header(QStringLiteral("Solid archive"));
    first->Children().Append(Row({on, off}, 24));
    auto combo = std::make_shared<ComboBox>();
    combo->ItemsSource(QStringList{"Store", "Fastest", "Normal", "Maximum"});
    // Index 2 is "Normal", counted from 0. The items are set first, since there is nothing to
    // select before that.
    combo->SelectedIndex(2);
    // No index is selected here, so the picture shows the placeholder text in place of an item.
    auto placeholder = std::make_shared<ComboBox>();
    placeholder->ItemsSource(QStringList{"Zip", "7z"});
    placeholder->PlaceholderText(QStringLiteral("Choose a format"));
    first->Children().Append(Row({combo, placeholder}));
    auto name = std::make_shared<TextBox>();
    name->PlaceholderText(QStringLiteral("Archive name"));
    name->Width(150);
    auto password = std::make_shared<PasswordBox>();
    password->Password(QStringLiteral("secret"));
    password->Width(150);
    first->Children().Append(Row({name, password}));

    // Range controls, icons and commands.
    auto second = Column(330);
    second->Children().Append(Heading(QStringLiteral("Range controls")));
    auto slider = std::make_shared<Slider>();
    slider->Value(30);
    second->Children().Append(slider);
    auto offSlider = std::make_shared<Slider>();
    offSlider->Value(70);
    offSlider->IsEnabled(false);
    second->Children().Append(offSlider);
    // The three bars show the normal, paused and error looks in turn, with the values 40, 60 and
    // 80, so that their lengths differ as well.
    for (int i = 0; i < 3; ++i) {
        auto bar = std::make_shared<ProgressBar>();
        bar->Value(40 + 20 * i);
        bar->ShowPaused(i == 1);
        bar->ShowError(i == 2);
        second->Children().Append(bar);
    }
    auto vertical = std::make_shared<Slider>();
    vertical->Orientation(Orientation::Vertical);
    // Across a horizontal row a vertical slider has no length of its own to show, so it is given
    // one.
    vertical->Height(90);
    vertical->Value(60);
    auto ring = std::make_shared<ProgressRing>();
    auto icons = std::make_shared<StackPanel>();
    icons->Spacing(8);
    icons->Children().Append(Row({std::make_shared<SymbolIcon>(Symbol::Save), std::make_shared<SymbolIcon>(Symbol::Delete),
                                  std::make_shared<SymbolIcon>(Symbol::Find), std::make_shared<SymbolIcon>(Symbol::Setting)}));
    // Chooses its picture by a raw character code, where the icons in the row above are chosen by
    // Symbol.
    auto glyph = std::make_shared<FontIcon>();
    glyph->Glyph(QString(QChar(0xE10B)));
    icons->Children().Append(Row({glyph, std::make_shared<TextBlock>(QStringLiteral("Icons"))}));
    second->Children().Append(Row({vertical, ring, icons}, 24));
    second->Children().Append(Heading(QStringLiteral("Commands")));
    auto bar = std::make_shared<CommandBar>();
    bar->PrimaryCommands().Append(BarButton(QStringLiteral("Open"), Symbol::OpenFile));
    bar->PrimaryCommands().Append(BarButton(QStringLiteral("Extract"), Symbol::Download));
    // The separator goes into the same collection as the buttons, so its place in the order of the
    // Append calls decides where it is drawn.
    bar->PrimaryCommands().Append(std::make_shared<AppBarSeparator>());
    auto pin = std::make_shared<AppBarToggleButton>();
    pin->Label(QStringLiteral("Pin"));
    pin->Icon(std::make_shared<SymbolIcon>(Symbol::Pin));
    pin->IsChecked(true);
    bar->PrimaryCommands().Append(pin);
    // The only secondary command, there so that the bar is painted with both of its collections
    // filled.
    bar->SecondaryCommands().Append(BarButton(QStringLiteral("Settings"), Symbol::Setting));
    second->Children().Append(bar);
    // The same kind of button as in the bar, but standing directly in a row, enabled and disabled,
    // to show how it looks without a bar around it.
    auto labelled = BarButton(QStringLiteral("Delete"), Symbol::Delete);
    auto offCommand = BarButton(QStringLiteral("Share"), Symbol::Share);
    offCommand->IsEnabled(false);
    second->Children().Append(Row({labelled, offCommand}));

    // Items.
    auto third = Column(300);
    third->Children().Append(Heading(QStringLiteral("List")));
    auto list = std::make_shared<ListView>();
    list->Height(130);
    list->SelectionMode(ListViewSelectionMode::Extended);
    list->ItemsSource(interop::IObservableVectorPtr(Names(8, QStringLiteral("Entry"))));
    // The selection comes after the mode and the items, because a range can only select rows that
    // exist.
    list->SelectRange(ItemIndexRange(1, 2));
    third->Children().Append(list);
    third->Children().Append(Heading(QStringLiteral("Grid")));
    auto grid = std::make_shared<GridView>();
    grid->Height(120);
    grid->SelectionMode(ListViewSelectionMode::Multiple);
    grid->IsMultiSelectCheckBoxEnabled(true);
    // Grid cells of a picture's size, as an archive's folder view shows them.
    grid->ItemTemplate(std::make_shared<DataTemplate>([]() -> UIElementPtr {
        auto cell = std::make_shared<Border>();
        cell->Width(84);
        cell->Height(48);
        // The large top padding pushes the text to the bottom of the cell: 48 - 24 - 4 leaves 20
        // for its height, and 84 - 6 - 6 leaves 72 for its width.
        cell->Padding(Thickness(6, 24, 6, 4));
        auto text = std::make_shared<TextBlock>();
        // The handler is stored in the text block itself, so capturing the shared pointer would
        // make the block keep itself alive; the raw pointer avoids that cycle and is valid as long
        // as the handler exists. It is attached before the cell is returned, so the first item
        // given to the cell is not missed.
        text->DataContextChanged([raw = text.get()](const InspectablePtr&, const DataContextChangedEventArgs& e) {
            raw->Text(e.NewValue().toString());
        });
        cell->Child(text);
        return cell;
    }));
    grid->ItemsSource(interop::IObservableVectorPtr(Names(6, QStringLiteral("Cell"))));
    grid->SelectRange(ItemIndexRange(0, 1));
    third->Children().Append(grid);
    third->Children().Append(Heading(QStringLiteral("Flip view")));
    auto flip = std::make_shared<FlipView>();
    flip->Height(80);
    flip->ItemsSource(interop::IObservableVectorPtr(Names(3, QStringLiteral("Picture"))));
    third->Children().Append(flip);

    page->Children().Append(first);
    page->Children().Append(second);
    page->Children().Append(third);
    return page;
}

// How many sampled pixels differ from the page's corner colour.
int Different(const QImage& image, QRect area)
{
    // Pixel (2, 2) lies within the page's margin of 20, where no control is painted, so it gives
    // the background of the current theme.
    const QColor corner = image.pixelColor(2, 2);
    int n = 0;
    // Every third pixel in both directions is enough to tell a painted area from an empty one.
    // QRect's bottom and right already name the last row and column inside the area, so with <
    // that last one is left out, which does not matter for a rough count.
    for (int y = area.top(); y < area.bottom(); y += 3)
        for (int x = area.left(); x < area.right(); x += 3)
            n += image.pixelColor(x, y) != corner;
    return n;
}

} // namespace

TEST(GalleryTest, EveryControlInLightAndDark)
{
    auto clock = std::make_shared<FakeUiClock>();
    // Installed before the window and its page exist, so anything animated runs on the fake clock
    // and the pictures do not depend on how fast the test runs.
    ScopedUiClock scopedClock(clock);
    // Drops a window left by an earlier test, so that Current makes a new one with no old content
    // or size.
    Window::ResetCurrent();
    auto window = Window::Current();
    window->Resize(1100, 620);
    window->Activate();
    window->Content(GalleryPage());
    window->RunLayoutNow();
    // Moves the clock on by a fixed amount after the first layout, so both pictures are taken at
    // the same moment of any animation.
    clock->Advance(500ms);

    // The folder lies beside the one that holds the test program, not under the working directory,
    // so the pictures land in the same place however the test is started.
    const QString folder = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../screenshots"));
    // mkpath creates missing parents as well and also succeeds when the folder already exists, so
    // repeated runs overwrite their own pictures.
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const auto& [theme, name] : {std::pair{ApplicationTheme::Light, "light"}, std::pair{ApplicationTheme::Dark, "dark"}}) {
        Application::Current()->RequestedTheme(theme);
        // The page is kept and only the theme changes, so this pass brings it up to date before
        // the picture is taken.
        window->RunLayoutNow();
        const QString path = QDir(folder).absoluteFilePath(QStringLiteral("gallery_%1.png").arg(QLatin1String(name)));
        ASSERT_TRUE(window->Screenshot(path)) << path.toStdString();
        // The checks read the saved file back, so they cover the writing of the picture as well as
        // the painting.
        const QImage image(path);
        ASSERT_FALSE(image.isNull());
        // Lightness runs from 0 to 255. The background must be in the light half for the light
        // theme and in the dark half otherwise, which also catches a theme change that never
        // reached the page.
        EXPECT_EQ(image.pixelColor(2, 2).lightness() > 128, theme == ApplicationTheme::Light);
        // Each of the three columns shows something all the way down to its last control.
        const int third = image.width() / 3;
        for (int c = 0; c < 3; ++c) {
            // In a picture 1100 by 620 a third is 366 wide and half is 310 high, which gives 122 *
            // 103 = 12566 samples; 300 of them is about 2.4 percent. The limit is low on purpose:
            // it finds a missing block of controls, not a small change in looks.
            EXPECT_GT(Different(image, QRect(c * third, 0, third, image.height() / 2)), 300) << name << " column " << c;
            // The lower half leaves out the last 20 rows, as much as the page's margin, and asks
            // for less since the columns thin out towards their ends.
            EXPECT_GT(Different(image, QRect(c * third, image.height() / 2, third, image.height() / 2 - 20)), 150)
                << name << " column " << c;
        }
    }
    // The application outlives this test, so it goes back to light for the tests that follow.
    Application::Current()->RequestedTheme(ApplicationTheme::Light);
    // The page is released first, then this test's reference to the window, and last the one
    // behind Current. All of it happens while the fake clock is still installed, because
    // scopedClock ends only with the function.
    window->Content(nullptr);
    window.reset();
    Window::ResetCurrent();
}
