// The hamburger menu: the items panel's arrangement (bottom group and marked entry), the list in
// a split view's pane (invocation, one selected entry, overlay closing, keys, the compact strip),
// and screenshots of the menu wide and narrow, pane open and closed, light and dark.
#include "platform/xaml/Application.h"
#include "platform/xaml/Window.h"
#include "platform/xaml/controls/Button.h"
#include "platform/xaml/controls/Icons.h"
#include "platform/xaml/controls/Panel.h"
#include "platform/xaml/controls/SplitView.h"
#include "platform/xaml/controls/TextBlock.h"
#include "platform/xaml/data/Binding.h"
#include "platform/xaml/input/FocusManager.h"
#include "tests/support/UiTestSupport.h"
#include "ui_kit/HamburgerItemsStackPanel.h"
#include "ui_kit/HamburgerMenuItem.h"
#include "ui_kit/HamburgerMenuListView.h"
#include "ui_kit/RelayCommand.h"

#include <QCoreApplication>
#include <QDir>
#include <gtest/gtest.h>

using namespace platform::xaml;
using namespace platform::xaml::controls;
using testsupport::SpinUntil;
using ui_kit::HamburgerItemsStackPanel;
using ui_kit::HamburgerMenuItem;
using ui_kit::HamburgerMenuListView;

namespace {

// The entries are empty borders with a fixed height, so the expected tops follow from the height
// and the panel's gaps alone. No layout has run yet when the panel is returned.
std::shared_ptr<HamburgerItemsStackPanel> PanelOf(int entries, double entryHeight)
{
    auto panel = std::make_shared<HamburgerItemsStackPanel>();
    for (int i = 0; i < entries; ++i) {
        auto entry = std::make_shared<Border>();
        entry->Height(entryHeight);
        panel->Children().Append(entry);
    }
    return panel;
}

// Reads the arranged positions, so a layout pass must have run on the panel first.
std::vector<double> Tops(HamburgerItemsStackPanel& panel)
{
    std::vector<double> tops;
    for (size_t i = 0; i < panel.Children().Size(); ++i)
        tops.push_back(panel.Children().GetAt(i)->ActualOffset().Y);
    return tops;
}

} // namespace

// Six entries of 48 need 288, which leaves 112 in a pane of 400. The panel puts this leftover
// above the bottom group and above a marked entry, and puts in no gap when the entries fill or
// exceed the pane.
TEST(HamburgerItemsStackPanel, ArrangesTheBottomGroupAndTheMarkedEntry)
{
    struct Case {
        const char* name;
        int bottomStackSize;
        int marked; // -1: none
        double paneHeight;
        std::vector<double> tops;
    };
    // With a bottom group of two, the fifth entry moves from 192 to 192 + 112 = 304. With the
    // third entry marked as well, that entry starts at 96 + 112 = 208 and the fifth at 192 + 224 =
    // 416, so the last one ends at 512, past the pane's 400. A bottom group of all six puts the
    // gap above the first entry.
    const Case cases[] = {
        {"bottom group of two", 2, -1, 400, {0, 48, 96, 144, 304, 352}},
        {"plain stack", 0, -1, 400, {0, 48, 96, 144, 192, 240}},
        {"marked fourth entry", 0, 3, 400, {0, 48, 96, 256, 304, 352}},
        {"marked entry and bottom group add the gap twice", 2, 2, 400, {0, 48, 208, 256, 416, 464}},
        {"pane shorter than the entries", 2, 3, 200, {0, 48, 96, 144, 192, 240}},
        {"pane exactly as high as the entries", 2, -1, 288, {0, 48, 96, 144, 192, 240}},
        {"the whole menu at the bottom", 6, -1, 400, {112, 160, 208, 256, 304, 352}},
    };
    for (const auto& c : cases) {
        auto panel = PanelOf(6, 48);
        panel->BottomStackSize(c.bottomStackSize);
        // The guard keeps -1 from turning into a huge index through the size_t cast.
        if (c.marked >= 0)
            HamburgerItemsStackPanel::SetIsSeparatorStart(panel->Children().GetAt(size_t(c.marked)), true);
        // The pass gets the case's height because the gap depends on it. The width of 220 is the
        // same in all cases and must reach the panel and its entries unchanged.
        ASSERT_TRUE(LayoutPass::Run(*panel, {0, 0, 220, c.paneHeight})) << c.name;
        EXPECT_EQ(Tops(*panel), c.tops) << c.name;
        EXPECT_DOUBLE_EQ(panel->DesiredSize().Width, 220) << c.name;
        for (size_t i = 0; i < panel->Children().Size(); ++i)
            EXPECT_DOUBLE_EQ(panel->Children().GetAt(i)->RenderSize().Width, 220) << c.name;
    }
}

TEST(HamburgerMenuItem, NotifiesItsBindablePropertiesOnce)
{
    HamburgerMenuItem item;
    QStringList names;
    // The names are collected in order, so one comparison shows both which setters notified and
    // that a repeated value stayed silent.
    item.PropertyChanged([&](auto*, const platform::xaml::data::PropertyChangedEventArgs& e) { names.append(e.PropertyName()); });
    item.Label(QStringLiteral("Open"));
    item.Label(QStringLiteral("Open"));
    item.IsSelected(true);
    item.Margin({-2, 0, 0, 0}); // the default: no change
    item.Margin({0, 0, 0, 0});
    // Two calls but one expected notification: 16 is the value the item starts with, and the
    // change to 20 is what gets reported.
    item.CompactIconFontSize(16.0);
    item.CompactIconFontSize(20.0);
    // A binding to SymbolAsChar would not hear of this change, so the symbol has to be set before
    // the item is shown.
    item.Symbol(Symbol::OpenFile); // not notified
    EXPECT_EQ(names, QStringList({"Label", "IsSelected", "Margin", "CompactIconFontSize"}));
    EXPECT_EQ(item.SymbolAsChar(), QChar(0xE1A5));
    // The item must also give the value by name, because the item template refers to it by the
    // path string "SymbolAsChar".
    EXPECT_EQ(item.GetPropertyValue(QStringLiteral("SymbolAsChar")).toString(), QString(QChar(0xE1A5)));
}

namespace {

// Sets the symbol while nothing is bound to the item yet, which matters because a later change of
// symbol is not notified. Without a third argument the right label is empty.
std::shared_ptr<HamburgerMenuItem> Entry(const QString& label, Symbol symbol, const QString& right = {})
{
    auto item = std::make_shared<HamburgerMenuItem>();
    item->Label(label);
    item->Symbol(symbol);
    item->RightLabel(right);
    return item;
}

// Sets a path and no source, so the value comes from the data context of the element that is
// bound, here the menu item behind the row.
std::shared_ptr<data::Binding> Bind(const QString& path)
{
    auto b = std::make_shared<data::Binding>();
    b->Path(path);
    return b;
}

// The page's item template: the glyph in the compact column, then the label and a right label.
DataTemplatePtr EntryTemplate(double compactLength)
{
    // The length is captured by value because the list calls this after EntryTemplate has
    // returned. A new row is built per call, since an element can sit under one parent at a time.
    return std::make_shared<DataTemplate>([compactLength]() -> UIElementPtr {
        auto row = std::make_shared<Grid>();
        // This column is as wide as the closed pane's strip. When the panel narrows to 48 the
        // centred glyph therefore keeps its place, and the label columns are what falls outside.
        row->AddColumn(GridLength::Pixels(compactLength));
        row->AddColumn(GridLength::Star());
        row->AddColumn(GridLength::Auto());
        row->Height(48);
        auto icon = std::make_shared<FontIcon>();
        icon->FontSize(18);
        icon->HorizontalAlignment(HorizontalAlignment::Center);
        icon->VerticalAlignment(VerticalAlignment::Center);
        icon->SetBinding(FontIcon::GlyphProperty(), Bind(QStringLiteral("SymbolAsChar")));
        auto label = std::make_shared<TextBlock>();
        label->VerticalAlignment(VerticalAlignment::Center);
        label->SetBinding(TextBlock::TextProperty(), Bind(QStringLiteral("Label")));
        auto right = std::make_shared<TextBlock>();
        right->VerticalAlignment(VerticalAlignment::Center);
        right->Margin({8, 0, 12, 0});
        right->Opacity(0.7);
        right->SetBinding(TextBlock::TextProperty(), Bind(QStringLiteral("RightLabel")));
        // The icon needs no such call: an element without a column set goes to column 0.
        Grid::SetColumn(label, 1);
        Grid::SetColumn(right, 2);
        row->Children().Append(icon);
        row->Children().Append(label);
        row->Children().Append(right);
        return row;
    });
}

// A page as the main page builds it: a split view whose pane holds the menu button and the menu
// (three entries at the top, settings and about at the bottom), a button before and after the
// menu for leaving it by keys, and content beside it.
struct MenuPage {
    std::shared_ptr<SplitView> split = std::make_shared<SplitView>();
    std::shared_ptr<Button> toggle = std::make_shared<Button>();
    std::shared_ptr<HamburgerMenuListView> menu = std::make_shared<HamburgerMenuListView>();
    std::shared_ptr<Button> after = std::make_shared<Button>();
    std::vector<std::shared_ptr<HamburgerMenuItem>> entries;
    // Holds the containers in the order they were invoked, so the tests can check both how often
    // the event came and for which entry.
    std::vector<std::shared_ptr<ListViewItem>> invoked;

    // Builds the tree without showing it; Show puts it into the window. The handlers made here
    // capture this, so a page must not be copied or moved, and must exist for as long as they can
    // run.
    explicit MenuPage(SplitViewDisplayMode mode, bool open)
    {
        split->DisplayMode(mode);
        split->CompactPaneLength(48);
        split->OpenPaneLength(260);
        split->IsPaneOpen(open);
        auto pane = std::make_shared<Grid>();
        // The fixed row takes the menu button, and the star row gives the menu the remaining
        // height. The items panel needs that remainder, as the gap above its bottom group is made
        // from it.
        pane->AddRow(GridLength::Pixels(48));
        pane->AddRow(GridLength::Star());
        toggle->Content(Box(std::make_shared<SymbolIcon>(Symbol::GlobalNavigationButton)));
        toggle->Width(48);
        toggle->Height(48);
        toggle->HorizontalAlignment(HorizontalAlignment::Left);
        toggle->Background(std::make_shared<media::SolidColorBrush>(platform::ui::Color::FromQColor(QColor(Qt::transparent))));
        // Flips whatever state the pane has now, so it stays right after the menu itself has
        // closed the pane.
        toggle->Click([this](const platform::InspectablePtr&, const RoutedEventArgs&) { split->IsPaneOpen(!split->IsPaneOpen()); });
        pane->Children().Append(toggle);
        // The order is part of the tests: they address entries by index, and BottomStackSize(2)
        // below makes the last two, 3 and 4, the bottom group.
        entries = {Entry(QStringLiteral("Open archive"), Symbol::OpenFile, QStringLiteral("Ctrl+O")),
                   Entry(QStringLiteral("Create archive"), Symbol::Add, QStringLiteral("Ctrl+N")),
                   Entry(QStringLiteral("Recent archives"), Symbol::Clock),
                   Entry(QStringLiteral("Personalization"), Symbol::Setting),
                   Entry(QStringLiteral("About"), Symbol::Help)};
        auto items = std::make_shared<interop::ObservableCollection>();
        for (const auto& e : entries)
            items->Append(Box(e));
        menu->ItemsSource(items);
        menu->ItemTemplate(EntryTemplate(48));
        // The panel is created by the list through this factory, so its settings have to be made
        // in here. The tests reach the result later through ItemsPanelRoot.
        menu->ItemsPanel(std::make_shared<ItemsPanelTemplate>([] {
            auto panel = std::make_shared<HamburgerItemsStackPanel>();
            panel->BottomStackSize(2);
            return panel;
        }));
        Grid::SetRow(menu, 1);
        pane->Children().Append(menu);
        split->Pane(pane);

        auto content = std::make_shared<StackPanel>();
        content->Margin({24, 12, 24, 12});
        content->Spacing(12);
        auto title = std::make_shared<TextBlock>(QStringLiteral("Recent archives"));
        title->FontSize(24);
        content->Children().Append(title);
        content->Children().Append(std::make_shared<TextBlock>(QStringLiteral("photos-2026.zip")));
        content->Children().Append(std::make_shared<TextBlock>(QStringLiteral("sources.tar.xz")));
        // This button sits in the content, outside the pane, and gives Tab somewhere to go after
        // the last entry.
        after->Content(QStringLiteral("Open archive"));
        content->Children().Append(after);
        split->Content(content);

        // Subscribed after the tree is complete and before it is shown, so no invocation made by a
        // test can be missed.
        menu->ItemInvoked([this](const platform::InspectablePtr&, const HamburgerMenuListView::ListViewItemPtr& item) {
            invoked.push_back(item);
        });
    }

    // Gives null while the list has made no container for the index; the cast passes a null
    // pointer through.
    std::shared_ptr<ListViewItem> Container(int index) const
    {
        return std::dynamic_pointer_cast<ListViewItem>(menu->ContainerFromIndex(index));
    }
    // Counts what the containers show, not what the list reports as its selection, so a stale
    // highlight on a second entry would be noticed. An entry without a container counts as not
    // selected.
    int SelectedCount() const
    {
        int n = 0;
        for (int i = 0; i < int(entries.size()); ++i)
            n += Container(i) && Container(i)->IsSelected() ? 1 : 0;
        return n;
    }
};

class HamburgerMenuTest : public testsupport::WindowTest {
protected:
    // Brings a page to the state the tests start from. The assertions return from this helper
    // alone, so a failure here is recorded but does not by itself end the calling test.
    void Show(MenuPage& page, int width = 1000, int height = 600)
    {
        window->Resize(width, height);
        window->Content(page.split);
        window->RunLayoutNow();
        // Index 4 is the last entry. Waiting for it and for the loaded state matters because the
        // tests use containers directly, and the split view is looked up right after.
        ASSERT_TRUE(SpinUntil([&] { return page.menu->IsLoaded() && page.Container(4); }));
        ASSERT_TRUE(page.menu->SplitViewHost());
    }
};

// Starts from the program's folder, so the result does not depend on the working directory. mkpath
// creates missing parent folders and also succeeds when the folder exists.
QString ShotPath(const QString& name)
{
    const QString folder = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../screenshots/uikit"));
    QDir().mkpath(folder);
    return QDir(folder).absoluteFilePath(name);
}

} // namespace

TEST_F(HamburgerMenuTest, ClickingAnEntryInAnOverlayPaneClosesItAndKeepsTheFocus)
{
    for (const auto mode : {SplitViewDisplayMode::Overlay, SplitViewDisplayMode::CompactOverlay}) {
        MenuPage page(mode, true);
        Show(page);
        // The point is in the entry's own coordinates. An x of 60 lies beyond the 48 wide glyph
        // column, so the click falls on the label's side of the row.
        testsupport::ClickAt(page.Container(1), QPointF(60, 20));
        ASSERT_EQ(page.invoked.size(), 1u);
        EXPECT_EQ(page.invoked[0], page.Container(1));
        EXPECT_FALSE(page.split->IsPaneOpen());
        // Closing the pane must not drop the focus or send it to another element; it stays on the
        // entry that was clicked.
        EXPECT_EQ(input::FocusManager::GetFocusedElement(), UIElementPtr(page.Container(1)));
        EXPECT_EQ(page.SelectedCount(), 1);
        EXPECT_TRUE(page.Container(1)->IsSelected());
        // Takes the tree out of the window before the page goes out of scope at the end of this
        // pass, because the handlers in the tree point into the page.
        window->Content(nullptr);
    }
}

TEST_F(HamburgerMenuTest, ClickingAnEntryInAnInlinePaneLeavesItOpen)
{
    for (const auto mode : {SplitViewDisplayMode::Inline, SplitViewDisplayMode::CompactInline}) {
        MenuPage page(mode, true);
        Show(page);
        // Two clicks in different groups, first entry 0 and then 3 of the bottom group, show that
        // the selection moves across the gap instead of adding up.
        testsupport::ClickAt(page.Container(0), QPointF(60, 20));
        testsupport::ClickAt(page.Container(3), QPointF(60, 20));
        ASSERT_EQ(page.invoked.size(), 2u);
        EXPECT_TRUE(page.split->IsPaneOpen());
        // Exactly one entry, the last invoked, shows as selected.
        EXPECT_EQ(page.SelectedCount(), 1);
        EXPECT_TRUE(page.Container(3)->IsSelected());
        window->Content(nullptr);
    }
}

TEST_F(HamburgerMenuTest, KeysInvokeAndWalkTheEntriesAndLeaveAtTheEnds)
{
    MenuPage page(SplitViewDisplayMode::CompactInline, true);
    Show(page);
    // Key presses go to the focused element, so the walk needs a known starting entry.
    ASSERT_TRUE(page.Container(0)->Focus(FocusState::Keyboard));
    testsupport::Key(Qt::Key_Down);
    EXPECT_EQ(input::FocusManager::GetFocusedElement(), UIElementPtr(page.Container(1)));
    // Return on entry 1 invokes and selects it. Space then invokes the same entry again, which
    // adds a second call and leaves it selected: invoking does not toggle.
    testsupport::Key(Qt::Key_Return);
    ASSERT_EQ(page.invoked.size(), 1u);
    EXPECT_EQ(page.invoked[0], page.Container(1));
    EXPECT_TRUE(page.Container(1)->IsSelected());
    testsupport::Key(Qt::Key_Space);
    EXPECT_EQ(page.invoked.size(), 2u);
    EXPECT_EQ(page.SelectedCount(), 1);
    testsupport::Key(Qt::Key_Up);
    EXPECT_EQ(input::FocusManager::GetFocusedElement(), UIElementPtr(page.Container(0)));
    // Tab walks down the entries, across the gap to the bottom group.
    testsupport::Key(Qt::Key_Tab);
    // Three steps from entry 0 end on 3, the first of the bottom group.
    testsupport::Key(Qt::Key_Tab);
    testsupport::Key(Qt::Key_Tab);
    EXPECT_EQ(input::FocusManager::GetFocusedElement(), UIElementPtr(page.Container(3)));
    testsupport::Key(Qt::Key_Tab);
    EXPECT_EQ(input::FocusManager::GetFocusedElement(), UIElementPtr(page.Container(4)));
    // Tab on the last entry leaves the menu forwards.
    testsupport::Key(Qt::Key_Tab);
    // What gets the focus is left open here. It must exist and must not be a list entry, which
    // rules out both lost focus and wrapping round to the top.
    const auto afterLast = input::FocusManager::GetFocusedElement();
    EXPECT_TRUE(afterLast);
    EXPECT_FALSE(std::dynamic_pointer_cast<ListViewItem>(afterLast));
    // Shift+Tab on the first entry leaves it backwards, to the menu button.
    ASSERT_TRUE(page.Container(1)->Focus(FocusState::Keyboard));
    // Shift is needed, so the key is sent through QTest directly: to the widget that has the focus
    // inside the host, or to the host itself when focusWidget() is null.
    QTest::keyClick(window->HostWidget()->focusWidget() ? window->HostWidget()->focusWidget() : window->HostWidget(), Qt::Key_Tab,
                    Qt::ShiftModifier);
    EXPECT_EQ(input::FocusManager::GetFocusedElement(), UIElementPtr(page.Container(0)));
    QTest::keyClick(window->HostWidget()->focusWidget() ? window->HostWidget()->focusWidget() : window->HostWidget(), Qt::Key_Tab,
                    Qt::ShiftModifier);
    EXPECT_EQ(input::FocusManager::GetFocusedElement(), UIElementPtr(page.toggle)) << platform::xaml::TypeNameOf(*input::FocusManager::GetFocusedElement()).toStdString();
    EXPECT_EQ(page.invoked.size(), 2u) << "walking invokes nothing";
}

TEST_F(HamburgerMenuTest, AClosedCompactPaneNarrowsThePanelAndOpeningRestoresIt)
{
    MenuPage page(SplitViewDisplayMode::CompactInline, true);
    Show(page);
    auto panel = page.menu->ItemsPanelRoot();
    // NaN means that no width is set and the panel fills the list. It equals nothing, itself
    // included, so it has to be tested with isnan.
    EXPECT_TRUE(std::isnan(panel->Width()));
    EXPECT_DOUBLE_EQ(panel->ActualWidth(), page.menu->ActualWidth());
    page.split->IsPaneOpen(false);
    window->RunLayoutNow();
    // The 48 is the page's CompactPaneLength. Left alignment goes with it, so that the narrowed
    // panel stays at the strip's edge and is not centred in the wider list.
    EXPECT_DOUBLE_EQ(panel->Width(), 48);
    EXPECT_EQ(panel->HorizontalAlignment(), HorizontalAlignment::Left);
    EXPECT_DOUBLE_EQ(panel->ActualWidth(), 48);
    page.split->IsPaneOpen(true);
    window->RunLayoutNow();
    EXPECT_TRUE(std::isnan(panel->Width()));
    // Opening has to clear the local value, not write a default back; a value left behind would
    // still take precedence over a style. The width then follows OpenPaneLength, 260.
    EXPECT_EQ(panel->ReadLocalValue(FrameworkElement::HorizontalAlignmentProperty()), DependencyProperty::UnsetValue());
    EXPECT_DOUBLE_EQ(panel->ActualWidth(), 260);
    // In an overlay mode without a compact strip, closing leaves the panel alone.
    page.split->DisplayMode(SplitViewDisplayMode::Overlay);
    page.split->IsPaneOpen(false);
    EXPECT_TRUE(std::isnan(panel->Width()));
}

// With no split view above it the menu finds no host, yet a click must still select the entry and
// raise the event.
TEST_F(HamburgerMenuTest, WithoutASplitViewTheListIsAPlainMenu)
{
    auto menu = std::make_shared<HamburgerMenuListView>();
    auto items = std::make_shared<interop::ObservableCollection>();
    items->Append(Box(Entry(QStringLiteral("One"), Symbol::Add)));
    items->Append(Box(Entry(QStringLiteral("Two"), Symbol::Help)));
    menu->ItemsSource(items);
    menu->ItemTemplate(EntryTemplate(48));
    std::vector<HamburgerMenuListView::ListViewItemPtr> invoked;
    menu->ItemInvoked([&](const platform::InspectablePtr&, const HamburgerMenuListView::ListViewItemPtr& item) { invoked.push_back(item); });
    window->Content(menu);
    ASSERT_TRUE(SpinUntil([&] { return menu->IsLoaded() && menu->ContainerFromIndex(1); }));
    EXPECT_FALSE(menu->SplitViewHost());
    auto second = std::dynamic_pointer_cast<ListViewItem>(menu->ContainerFromIndex(1));
    testsupport::ClickAt(second, QPointF(60, 20));
    ASSERT_EQ(invoked.size(), 1u);
    EXPECT_TRUE(second->IsSelected());
    // A null container is valid input: the event is raised with null and the selection is cleared,
    // so handlers of ItemInvoked must be ready for null.
    menu->InvokeItem(nullptr);
    ASSERT_EQ(invoked.size(), 2u);
    EXPECT_EQ(invoked[1], nullptr);
    EXPECT_FALSE(second->IsSelected()) << "invoking nothing leaves no entry selected";
}

TEST_F(HamburgerMenuTest, Screenshots)
{
    struct Shot {
        const char* name;
        int width;
        SplitViewDisplayMode mode;
        bool open;
    };
    const Shot shots[] = {
        {"hamburger_wide_open", 1280, SplitViewDisplayMode::CompactInline, true},
        {"hamburger_wide_closed", 1280, SplitViewDisplayMode::CompactInline, false},
        {"hamburger_narrow_open", 500, SplitViewDisplayMode::CompactOverlay, true},
        {"hamburger_narrow_closed", 500, SplitViewDisplayMode::CompactOverlay, false},
    };
    // The theme is set before the pages are built, and a new page is made per shot, so no state
    // carries over from one picture to the next.
    for (const auto theme : {ApplicationTheme::Light, ApplicationTheme::Dark}) {
        Application::Current()->RequestedTheme(theme);
        for (const auto& shot : shots) {
            MenuPage page(shot.mode, shot.open);
            Show(page, shot.width, 800);
            // The window system may apply a resize late; a picture taken earlier could have the
            // old width.
            ASSERT_TRUE(SpinUntil([&] { return window->Bounds().Width == shot.width; }));
            // Selected in code and not by a click, since a click would close the pane in the
            // narrow overlay shot that has to show it open.
            page.menu->SetSelectedItem(page.Container(2));
            window->RunLayoutNow();
            const QString name = QString::fromLatin1(shot.name) +
                                 (theme == ApplicationTheme::Dark ? QStringLiteral("_dark.png") : QStringLiteral("_light.png"));
            ASSERT_TRUE(window->Screenshot(ShotPath(name))) << name.toStdString();
            window->Content(nullptr);
        }
    }
    // The application object is shared by the tests in this process, so the theme is set back for
    // those that follow.
    Application::Current()->RequestedTheme(ApplicationTheme::Light);
}
