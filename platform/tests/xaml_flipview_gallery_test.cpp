// FlipView navigation (keys, buttons, wheel, neighbours prepared and cleared) and screenshots of
// ListView, GridView and FlipView in the light and dark themes, written into the test's folder.
#include "platform/xaml/Application.h"
#include "platform/xaml/Window.h"
#include "platform/xaml/controls/FlipView.h"
#include "platform/xaml/controls/ListViewBase.h"
#include "platform/xaml/controls/TextBlock.h"
#include "tests/support/UiTestSupport.h"

#include <QDir>
#include <QImage>
#include <gtest/gtest.h>
#include <set>

using namespace platform;
using namespace platform::xaml;
using namespace platform::xaml::controls;
using platform::system::VirtualKey;
using platform::xaml::interop::ObservableCollection;

namespace {

// Names count from one while indices count from zero, so Pictures(10) ends with "picture-10.jpg"
// at index 9. No two names are alike, which lets RecordingFlipView keep them in a set.
std::shared_ptr<ObservableCollection> Pictures(int count)
{
    std::vector<QVariant> items;
    for (int i = 0; i < count; ++i)
        items.emplace_back(QStringLiteral("picture-%1.jpg").arg(i + 1));
    return std::make_shared<ObservableCollection>(std::move(items));
}

// A text that shows the DataContext, in a box of the given size (NaN: automatic).
DataTemplatePtr Tile(double width, double height, bool coloured)
{
    // The captures are by value because the template runs this lambda after Tile has returned.
    return std::make_shared<DataTemplate>([=]() -> UIElementPtr {
        auto border = std::make_shared<Border>();
        border->Width(width);
        border->Height(height);
        auto text = std::make_shared<TextBlock>();
        text->VerticalAlignment(VerticalAlignment::Center);
        text->HorizontalAlignment(coloured ? HorizontalAlignment::Center : HorizontalAlignment::Left);
        border->Child(text);
        // Raw pointers are captured because the handler belongs to the border: a shared pointer to
        // the border in it would keep the border alive for good. The text lives as long as it
        // stays the border's child.
        border->DataContextChanged([border = border.get(), text = text.get(), coloured](const InspectablePtr&,
                                                                                         const DataContextChangedEventArgs& e) {
            const QString name = e.NewValue().toString();
            text->Text(name);
            if (coloured) {
                // qHash is unsigned, so the remainder is a valid hue from 0 to 359, and a name
                // gets the same colour each time its tile is bound.
                const int hue = int(qHash(name) % 360);
                border->Background(std::make_shared<media::SolidColorBrush>(
                    ui::Color::FromQColor(QColor::fromHsl(hue, 120, 150))));
            }
        });
        return border;
    });
}

// Records the platform's prepare and clear calls, as a viewer that loads content per item does.
class RecordingFlipView : public FlipView {
public:
    // Names of the items prepared and not yet cleared. Equal names would collapse into one entry,
    // so the source needs distinct ones.
    std::set<QString> prepared;

protected:
    void PrepareContainerForItemOverride(const UIElementPtr& element, const QVariant& item) override
    {
        FlipView::PrepareContainerForItemOverride(element, item);
        prepared.insert(item.toString());
    }
    void ClearContainerForItemOverride(const UIElementPtr& element, const QVariant& item) override
    {
        FlipView::ClearContainerForItemOverride(element, item);
        prepared.erase(item.toString());
    }
};

// Raises the event directly on the element, with no hit test and no real pointer. No matching exit
// follows, so the element stays hovered for later steps.
void PointerOver(const UIElementPtr& element)
{
    input::PointerRoutedEventArgs enter;
    element->RaisePointer(&UIElement::PointerEntered, enter, false);
}

// Resolved against the working directory, so the images land wherever the test is run from.
QString OutPath(const QString& name) { return QDir::current().absoluteFilePath(name); }

using FlipViewTest = testsupport::WindowTest;

class GalleryTest : public ::testing::Test {
protected:
    // The theme belongs to the application and outlives the window, so it is set back to light for
    // tests that run later.
    void TearDown() override
    {
        Window::ResetCurrent();
        Application::Current()->RequestedTheme(ApplicationTheme::Light);
    }

    // Shows `content` in a new 640 x 420 window of `theme` and writes its screenshot.
    void Shoot(ApplicationTheme theme, const UIElementPtr& content, const QString& name,
               const std::function<void()>& prepare = {})
    {
        // Dropping the current window first makes Window::Current() below start a new one, free of
        // the previous shot's content and size.
        Window::ResetCurrent();
        Application::Current()->RequestedTheme(theme);
        auto window = Window::Current();
        window->Resize(640, 420);
        window->Content(content);
        window->Activate();
        window->RunLayoutNow();
        // The callback looks up item containers, which the layout pass above has to create first.
        // The pass after it applies what the callback changed before the screenshot is taken.
        if (prepare)
            prepare();
        window->RunLayoutNow();
        const QString path =
            OutPath(QStringLiteral("xaml_%1_%2.png").arg(name, theme == ApplicationTheme::Dark ? "dark" : "light"));
        ASSERT_TRUE(window->Screenshot(path)) << path.toStdString();
        const QImage image(path);
        ASSERT_FALSE(image.isNull());
        // Something other than the background was painted.
        const QColor background = image.pixelColor(image.width() - 20, image.height() - 3);
        // Every seventh pixel in both directions is compared with one near the bottom right
        // corner. A 640 x 420 image gives 92 x 60 = 5520 samples, of which more than 50 must
        // differ.
        int differing = 0;
        for (int y = 0; y < image.height(); y += 7)
            for (int x = 0; x < image.width(); x += 7)
                differing += image.pixelColor(x, y) != background;
        EXPECT_GT(differing, 50) << path.toStdString();
        window->Content(nullptr);
    }
};

} // namespace

// One control is carried through all the steps, with the selected index going 0, 1, 2, 3, 9, 9, 8.
// Each expectation depends on the steps before it, so they can't be reordered.
TEST_F(FlipViewTest, FlipsByKeysButtonsAndWheelAndPreparesTheNeighbours)
{
    auto flip = std::make_shared<RecordingFlipView>();
    flip->ItemTemplate(Tile(NaN, NaN, true));
    flip->ItemsSource(Pictures(10));
    window->Content(flip);
    window->RunLayoutNow();
    EXPECT_EQ(flip->SelectedIndex(), 0);
    auto first = flip->ContainerFromIndex(0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->LayoutSlot(), (Rect{0, 0, 800, 600}));
    // The first item has no left neighbour, so only two are prepared.
    EXPECT_EQ(flip->prepared, (std::set<QString>{"picture-1.jpg", "picture-2.jpg"}));

    window->RouteKey(VirtualKey::Right, true, false, first.get());
    window->RunLayoutNow();
    EXPECT_EQ(flip->SelectedIndex(), 1);
    // The offset is the index times the item width, here 1 x 800.
    EXPECT_DOUBLE_EQ(flip->ScrollViewerPart()->HorizontalOffset(), 800);
    EXPECT_EQ(flip->prepared, (std::set<QString>{"picture-1.jpg", "picture-2.jpg", "picture-3.jpg"}));

    // The buttons show while the pointer is over the control, and not past the ends.
    EXPECT_EQ(flip->NextButton()->Visibility(), Visibility::Collapsed);
    PointerOver(flip);
    EXPECT_EQ(flip->NextButton()->Visibility(), Visibility::Visible);
    EXPECT_EQ(flip->PreviousButton()->Visibility(), Visibility::Visible);
    input::TappedRoutedEventArgs tap;
    flip->NextButton()->RaiseTapped(tap);
    window->RunLayoutNow();
    EXPECT_EQ(flip->SelectedIndex(), 2);
    // The prepared range has moved along with the selection: picture-4 came in and picture-1 was
    // cleared.
    EXPECT_EQ(flip->prepared, (std::set<QString>{"picture-2.jpg", "picture-3.jpg", "picture-4.jpg"}));

    input::PointerRoutedEventArgs wheel;
    // A negative delta flips forward, from index 2 to 3.
    wheel.Properties.MouseWheelDelta = -120;
    flip->ContainerFromIndex(2)->RaisePointer(&UIElement::PointerWheelChanged, wheel);
    EXPECT_EQ(flip->SelectedIndex(), 3);
    window->RouteKey(VirtualKey::End, true, false, flip.get());
    window->RunLayoutNow();
    EXPECT_EQ(flip->SelectedIndex(), 9);
    EXPECT_EQ(flip->NextButton()->Visibility(), Visibility::Collapsed);
    // A jump clears the old neighbours as well, leaving only the last item and the one before it.
    EXPECT_EQ(flip->prepared, (std::set<QString>{"picture-9.jpg", "picture-10.jpg"}));
    // At the last item the key does nothing; the selection doesn't wrap to the start.
    window->RouteKey(VirtualKey::Right, true, false, flip.get());
    EXPECT_EQ(flip->SelectedIndex(), 9);
    input::TappedRoutedEventArgs back;
    flip->PreviousButton()->RaiseTapped(back);
    EXPECT_EQ(flip->SelectedIndex(), 8);

    // A new size keeps the selected item in view.
    window->Resize(500, 400);
    // The new size may reach the control only through the event loop, so the test waits for it. A
    // timeout shows up in the checks below.
    testsupport::SpinUntil([&] { return flip->ActualWidth() == 500; }, 2000);
    window->RunLayoutNow();
    // The offset has to be worked out again for the new width: 8 x 500 = 4000, where the old width
    // would give 6400.
    EXPECT_DOUBLE_EQ(flip->ScrollViewerPart()->HorizontalOffset(), 8 * 500.0);
    EXPECT_EQ(flip->ContainerFromIndex(8)->LayoutSlot(), (Rect{8 * 500.0, 0, 500, 400}));

    // Removing the shown item shows a neighbour; an empty view selects nothing.
    auto source = std::dynamic_pointer_cast<ObservableCollection>(Unbox<interop::IObservableVector>(flip->ItemsSource()));
    source->RemoveAt(8);
    window->RunLayoutNow();
    // Which neighbour takes over is left open; the selection just must not become -1 while items
    // remain.
    EXPECT_GE(flip->SelectedIndex(), 0);
    source->Clear();
    window->RunLayoutNow();
    EXPECT_EQ(flip->SelectedIndex(), -1);
    // Each prepare has been matched by a clear, even for containers dropped because the source was
    // emptied.
    EXPECT_TRUE(flip->prepared.empty());
}

// Each control is built before Shoot sets the theme. The dark list is therefore created while the
// light theme is still on, and has to take its colours when shown.
TEST_F(GalleryTest, ListGridAndFlipViewInLightAndDarkTheme)
{
    for (auto theme : {ApplicationTheme::Light, ApplicationTheme::Dark}) {
        auto list = std::make_shared<ListView>();
        list->ItemTemplate(Tile(NaN, NaN, false));
        list->ItemsSource(Pictures(200000));
        list->SelectionMode(ListViewSelectionMode::Extended);
        Shoot(theme, list, QStringLiteral("listview"), [&] {
            // A range is a first index and a length, so these two calls select indices 1, 2 and 5.
            // The hovered row 7 stays unselected, and row 5 shows selection and focus together.
            list->SelectRange(ItemIndexRange(1, 2));
            list->SelectRange(ItemIndexRange(5, 1));
            PointerOver(list->ContainerFromIndex(7));
            std::dynamic_pointer_cast<ListViewItem>(list->ContainerFromIndex(5))->ShowsFocusVisual(true);
        });

        auto grid = std::make_shared<GridView>();
        grid->ItemTemplate(Tile(140, 96, true));
        grid->ItemsSource(Pictures(200000));
        grid->SelectionMode(ListViewSelectionMode::Multiple);
        Shoot(theme, grid, QStringLiteral("gridview"), [&] {
            // Selects indices 0 to 2 and 6, leaving the hovered tile 9 unselected.
            grid->SelectRange(ItemIndexRange(0, 3));
            grid->SelectRange(ItemIndexRange(6, 1));
            PointerOver(grid->ContainerFromIndex(9));
        });

        auto flip = std::make_shared<FlipView>();
        // The margin leaves a 592 x 372 control inside the window, so the corner pixel that Shoot
        // samples shows the window's background, not a tile.
        flip->Margin(Thickness(24));
        flip->ItemTemplate(Tile(NaN, NaN, true));
        flip->ItemsSource(Pictures(12));
        Shoot(theme, flip, QStringLiteral("flipview"), [&] {
            // Index 4 of 12 has neighbours on both sides, so hovering can bring up both buttons.
            flip->SelectedIndex(4);
            PointerOver(flip);
        });
    }
}
