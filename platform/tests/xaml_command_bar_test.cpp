// CommandBar: primary commands in a row against the more button, commands that do not fit in
// a narrow bar moving into the overflow menu (separators not left dangling) and back in a wide
// one, the overflow menu with the secondary commands, labels while open, the closed display
// modes; AppBarButton, AppBarToggleButton and AppBarSeparator.
#include "platform/xaml/Window.h"
#include "platform/xaml/controls/Button.h"
#include "platform/xaml/controls/CommandBar.h"
#include "platform/xaml/controls/Panel.h"
#include "platform/xaml/input/ICommand.h"
#include "tests/support/UiTestSupport.h"

#include <gtest/gtest.h>

using namespace platform;
using namespace platform::xaml;
using namespace platform::xaml::controls;
using platform::system::VirtualKey;

namespace {

// Checks how a CommandBar divides its commands between the row and the overflow menu, mostly by
// exact widths and positions. The fixture fills a bar with three buttons and a separator; a test
// sets the width, which lays the window out, and then reads what stayed in the row. The menu
// exists only while the bar is open and has rows to show, so tests open the bar first and fetch
// the menu anew after each opening. Rows are picked by index, which makes their order part of what
// is checked.
std::shared_ptr<AppBarButton> Command(const QString& label, Symbol symbol)
{
    auto b = std::make_shared<AppBarButton>();
    b->Label(label);
    b->Icon(std::make_shared<SymbolIcon>(symbol));
    return b;
}

// Lists the menu's rows in order, with "-" for a separator; toggle rows come out as items with
// their text. Any other kind of row would be left out, and the positions would then no longer
// match the indexes of the menu's items.
std::vector<QString> RowTexts(const std::shared_ptr<MenuFlyout>& menu)
{
    std::vector<QString> texts;
    for (const auto& item : menu->Items()) {
        if (auto m = std::dynamic_pointer_cast<MenuFlyoutItem>(item))
            texts.push_back(m->Text());
        else if (std::dynamic_pointer_cast<MenuFlyoutSeparator>(item))
            texts.push_back(QStringLiteral("-"));
    }
    return texts;
}

// The closed row needs 48 + 48 + 17 + 48 for the commands and 48 for the more button, 209 in all.
// The tests choose their widths around this sum.
class CommandBarTest : public testsupport::WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        bar = std::make_shared<CommandBar>();
        // Left alignment keeps the bar from being stretched across the panel, so positions can be
        // counted from the left edge of the window.
        bar->HorizontalAlignment(HorizontalAlignment::Left);
        host = std::make_shared<StackPanel>();
        host->Children().Append(bar);
        window->Content(host);
        open = Command(QStringLiteral("Open"), Symbol::OpenFile);
        extract = Command(QStringLiteral("Extract"), Symbol::Download);
        separator = std::make_shared<AppBarSeparator>();
        del = Command(QStringLiteral("Delete"), Symbol::Delete);
        bar->PrimaryCommands().Append(open);
        bar->PrimaryCommands().Append(extract);
        bar->PrimaryCommands().Append(separator);
        bar->PrimaryCommands().Append(del);
    }
    // Lays out at once, because the division between row and overflow depends on the width and the
    // callers read it straight away.
    void WidthOf(double w)
    {
        bar->Width(w);
        window->RunLayoutNow();
    }
    std::shared_ptr<CommandBar> bar;
    std::shared_ptr<StackPanel> host;
    std::shared_ptr<AppBarButton> open, extract, del;
    std::shared_ptr<AppBarSeparator> separator;
};

} // namespace

TEST_F(CommandBarTest, WideBarShowsEveryCommandRightAlignedBeforeTheMoreButton)
{
    WidthOf(600);
    EXPECT_TRUE(bar->OverflowedPrimaryCommands().empty());
    EXPECT_DOUBLE_EQ(bar->ActualHeight(), 48);
    auto more = bar->MoreButton();
    ASSERT_TRUE(more);
    EXPECT_EQ(std::dynamic_pointer_cast<Button>(bar->GetTemplateChild(QStringLiteral("MoreButton"))), more);
    EXPECT_DOUBLE_EQ(more->PositionInWindow().X, 600 - 48);
    // 48 + 48 + 17 + 48 to the left of the more button, in order.
    EXPECT_DOUBLE_EQ(del->PositionInWindow().X, 600 - 48 - 48);
    EXPECT_DOUBLE_EQ(separator->PositionInWindow().X, 600 - 48 - 48 - 17);
    // The 96 covers Open and Extract. From the left the row is Open at 391, Extract at 439, the
    // separator at 487, Delete at 504 and the more button at 552.
    EXPECT_DOUBLE_EQ(open->PositionInWindow().X, 600 - 48 - 48 - 17 - 96);
    EXPECT_DOUBLE_EQ(open->ActualWidth(), 48);
    EXPECT_FALSE(open->IsLabelShown());
}

// Tries each limit at the width that just fits and at one less. 144 holds two buttons and the more
// button, 3 times 48; at 143 Extract has to go too and takes the separator with it. 96 still holds
// Open, 95 does not.
TEST_F(CommandBarTest, NarrowBarMovesTheLastCommandsIntoTheOverflowAndBack)
{
    struct Case {
        double width;
        std::vector<UIElementPtr> overflowed;
    };
    // Row widths: open 48, extract 48, separator 17, delete 48, more 48.
    const std::vector<Case> cases = {
        {209, {}},
        {208, {del}},                // the separator does not stay last in the row
        {144, {del}},
        {143, {extract, separator, del}},
        {96, {extract, separator, del}},
        {95, {open, extract, separator, del}},
        {40, {open, extract, separator, del}},
        {600, {}},
    };
    // One bar goes through all widths in turn, so the final 600 also shows that commands moved out
    // earlier return to the row.
    for (const auto& c : cases) {
        WidthOf(c.width);
        EXPECT_EQ(bar->OverflowedPrimaryCommands(), c.overflowed) << c.width;
        // Commands off the row are not the bar's children, so they are not shown on it.
        for (const auto& e : c.overflowed)
            EXPECT_NE(e->VisualParent(), bar.get()) << c.width;
        // The separator is left out of this check: at 208 and 144 it is not listed as overflowed,
        // and yet it does not stay at the end of the row.
        for (const auto& e : bar->PrimaryCommands())
            if (std::find(c.overflowed.begin(), c.overflowed.end(), e) == c.overflowed.end() && e != separator)
                EXPECT_EQ(e->VisualParent(), bar.get()) << c.width;
    }
    // With the dynamic overflow off nothing moves, although 100 is far less than the 209 the row
    // needs.
    bar->IsDynamicOverflowEnabled(false);
    WidthOf(100);
    EXPECT_TRUE(bar->OverflowedPrimaryCommands().empty());
}

// Follows the menu through its whole life: its rows on opening, a click passed on to the command,
// a toggle row in both states, and closing by the keyboard.
TEST_F(CommandBarTest, OverflowMenuListsMovedCommandsThenTheSecondaryOnesAndClicksThem)
{
    auto settings = Command(QStringLiteral("Settings"), Symbol::Setting);
    auto selectMode = std::make_shared<AppBarToggleButton>();
    selectMode->Label(QStringLiteral("Select"));
    bar->SecondaryCommands().Append(settings);
    bar->SecondaryCommands().Append(std::make_shared<AppBarSeparator>());
    bar->SecondaryCommands().Append(selectMode);
    int deleted = 0;
    del->Click([&](const InspectablePtr&, const RoutedEventArgs&) { ++deleted; });
    int opened = 0, closed = 0;
    bar->Opened([&](const InspectablePtr&, const InspectablePtr&) { ++opened; });
    bar->Closed([&](const InspectablePtr&, const InspectablePtr&) { ++closed; });
    // Closed, 150 has room for Open and Extract, since 3 times 48 is 144. Once open, labelled
    // buttons are at least 68 wide, and 68 + 68 + 48 is 184, so Extract moves into the menu as
    // well.
    WidthOf(150);

    bar->MoreButton()->PerformClick();
    EXPECT_TRUE(bar->IsOpen());
    EXPECT_EQ(opened, 1);
    auto menu = bar->OverflowMenu();
    ASSERT_TRUE(menu);
    // With the labels shown fewer commands fit: the menu was made for the open bar.
    EXPECT_EQ(RowTexts(menu), (std::vector<QString>{"Extract", "-", "Delete", "-", "Settings", "-", "Select"}));
    // Labels show while the bar is open.
    window->RunLayoutNow();
    EXPECT_TRUE(open->IsLabelShown());
    EXPECT_DOUBLE_EQ(open->ActualHeight(), 64);
    EXPECT_GE(open->ActualWidth(), 68);

    // Picking a row clicks its command and closes the bar.
    auto row = std::dynamic_pointer_cast<MenuFlyoutItem>(menu->Items().GetAt(2));
    // Row 2 is Delete, after Extract and the separator that moved along with it.
    row->PerformClick();
    EXPECT_EQ(deleted, 1);
    EXPECT_FALSE(bar->IsOpen());
    EXPECT_EQ(closed, 1);
    // The menu is dropped on closing and made again on the next opening, so a pointer kept from
    // before would show old rows.
    EXPECT_FALSE(bar->OverflowMenu());
    window->RunLayoutNow();
    EXPECT_FALSE(open->IsLabelShown());

    // The toggle row mirrors and flips the toggle command.
    bar->IsOpen(true);
    // Row 6 is Select: three rows for the moved commands, one separator that the bar puts between
    // the groups, then Settings, a separator and the toggle.
    auto toggleRow = std::dynamic_pointer_cast<ToggleMenuFlyoutItem>(bar->OverflowMenu()->Items().GetAt(6));
    ASSERT_TRUE(toggleRow);
    EXPECT_FALSE(toggleRow->IsChecked());
    toggleRow->PerformClick();
    EXPECT_EQ(selectMode->IsChecked(), QVariant(true));
    // Picking the toggle row closed the bar, so it is opened again; the new row has to take its
    // check mark from the command.
    bar->IsOpen(true);
    EXPECT_TRUE(std::dynamic_pointer_cast<ToggleMenuFlyoutItem>(bar->OverflowMenu()->Items().GetAt(6))->IsChecked());

    // Escape in the menu closes it and the bar.
    window->RouteKey(VirtualKey::Escape, true, false, nullptr);
    window->RouteKey(VirtualKey::Escape, false, false, nullptr);
    EXPECT_FALSE(bar->IsOpen());
}

TEST_F(CommandBarTest, ADisabledCommandGivesADisabledRow)
{
    class Never : public input::ICommand {
    public:
        bool CanExecute(const QVariant&) override { return false; }
        // Makes the test fail if the click on the disabled row still reaches the command.
        void Execute(const QVariant&) override { FAIL(); }
    };
    auto secondary = Command(QStringLiteral("Repair"), Symbol::Repair);
    secondary->Command(std::make_shared<Never>());
    bar->SecondaryCommands().Append(secondary);
    WidthOf(600);
    bar->IsOpen(true);
    // At 600 no primary command moves, so the secondary one is the first row, with no separator
    // before it.
    auto row = std::dynamic_pointer_cast<MenuFlyoutItem>(bar->OverflowMenu()->Items().GetAt(0));
    EXPECT_FALSE(row->IsInteractive());
    row->PerformClick();
    // A live row closes the bar when it is picked; a disabled one must leave it open.
    EXPECT_TRUE(bar->IsOpen());
    bar->IsOpen(false);
}

// All primary commands fit and there are no secondary ones, so no menu is made. Opening still has
// an effect: the labels raise the bar from 48 to 64.
TEST_F(CommandBarTest, OpeningWithNothingInTheOverflowShowsOnlyTheLabels)
{
    WidthOf(600);
    bar->IsOpen(true);
    EXPECT_FALSE(bar->OverflowMenu());
    window->RunLayoutNow();
    EXPECT_DOUBLE_EQ(bar->ActualHeight(), 64);
    bar->IsOpen(false);
    window->RunLayoutNow();
    EXPECT_DOUBLE_EQ(bar->ActualHeight(), 48);
}

TEST_F(CommandBarTest, ClosedDisplayModes)
{
    bar->ClosedDisplayMode(AppBarClosedDisplayMode::Minimal);
    WidthOf(600);
    EXPECT_DOUBLE_EQ(bar->ActualHeight(), 24);
    // The minimal bar keeps only the more button, so the commands leave the row even though 600
    // would hold them all.
    EXPECT_NE(open->VisualParent(), bar.get());
    EXPECT_DOUBLE_EQ(bar->MoreButton()->RenderSize().Width, 48);
    bar->ClosedDisplayMode(AppBarClosedDisplayMode::Hidden);
    window->RunLayoutNow();
    EXPECT_DOUBLE_EQ(bar->ActualHeight(), 0);
    EXPECT_EQ(bar->MoreButton()->Visibility(), Visibility::Collapsed);
    // A hidden bar has no button left to click, so it is opened by code. It then shows the row
    // with its labels, as in the other modes.
    bar->IsOpen(true);
    window->RunLayoutNow();
    EXPECT_GT(bar->ActualHeight(), 48);
    EXPECT_DOUBLE_EQ(open->RenderSize().Width, 68);
    bar->IsOpen(false);
}

// Changes the command collections after the bar has been laid out and checks that row and menu
// follow.
TEST_F(CommandBarTest, CommandsAddedAndRemovedRelayTheBarOut)
{
    WidthOf(600);
    bar->PrimaryCommands().RemoveAt(0);
    // Removal takes the command out of the tree at once, before any layout; the insertion below is
    // checked only after one.
    EXPECT_EQ(open->VisualParent(), nullptr);
    bar->PrimaryCommands().InsertAt(0, open);
    window->RunLayoutNow();
    EXPECT_EQ(open->VisualParent(), bar.get());
    // Back at index 0 the command has the same position as in a bar that was never changed, 391.
    EXPECT_DOUBLE_EQ(open->PositionInWindow().X, 600 - 48 - 48 - 17 - 96);
    // Moving a command to the secondary side takes it off the row.
    bar->PrimaryCommands().Remove(del);
    bar->SecondaryCommands().InsertAt(0, del);
    window->RunLayoutNow();
    EXPECT_EQ(del->VisualParent(), nullptr);
    bar->IsOpen(true);
    // No primary command has moved, so the row for Delete stands alone, without a separator
    // between groups.
    EXPECT_EQ(RowTexts(bar->OverflowMenu()), (std::vector<QString>{"Delete"}));
    bar->IsOpen(false);
}

// Outside a bar the commands decide about their labels themselves: shown at a height of 64, and
// without them 48 high once set to compact.
TEST_F(CommandBarTest, AppBarCommandsOutsideABar)
{
    auto button = Command(QStringLiteral("Play"), Symbol::Play);
    auto toggle = std::make_shared<AppBarToggleButton>();
    toggle->Label(QStringLiteral("Repeat"));
    toggle->Icon(std::make_shared<SymbolIcon>(Symbol::RepeatAll));
    host->Children().Append(button);
    host->Children().Append(toggle);
    window->RunLayoutNow();
    EXPECT_TRUE(button->IsLabelShown());
    EXPECT_DOUBLE_EQ(button->ActualHeight(), 64);
    button->IsCompact(true);
    window->RunLayoutNow();
    EXPECT_DOUBLE_EQ(button->ActualHeight(), 48);
    std::vector<std::string> events;
    toggle->Checked([&](const InspectablePtr&, const RoutedEventArgs&) { events.push_back("checked"); });
    toggle->Unchecked([&](const InspectablePtr&, const RoutedEventArgs&) { events.push_back("unchecked"); });
    // One toggle comes from a click in the window and the other from code. Both have to flip the
    // state and raise exactly one event.
    testsupport::Click(toggle);
    toggle->PerformClick();
    EXPECT_EQ(events, (std::vector<std::string>{"checked", "unchecked"}));
}

// A command in the overflow has no place of its own on the bar, so its flyout needs another target
// to open at.
TEST_F(CommandBarTest, AMovedCommandShowsItsFlyoutAtTheMoreButton)
{
    auto flyout = std::make_shared<Flyout>();
    auto body = std::make_shared<Border>();
    body->Width(120);
    body->Height(60);
    flyout->Content(body);
    del->Flyout(flyout);
    WidthOf(150);
    ASSERT_EQ(bar->OverflowedPrimaryCommands().back(), del);
    bar->IsOpen(true);
    const auto rows = RowTexts(bar->OverflowMenu());
    // The index found among the texts is used for the menu's items, which works because each row
    // here yields exactly one text.
    const auto at = std::find(rows.begin(), rows.end(), QStringLiteral("Delete")) - rows.begin();
    std::dynamic_pointer_cast<MenuFlyoutItem>(bar->OverflowMenu()->Items().GetAt(size_t(at)))->PerformClick();
    ASSERT_TRUE(flyout->IsOpen());
    EXPECT_EQ(flyout->Target(), bar->MoreButton());
    // Showing it elsewhere changes only the target; the flyout still belongs to the command.
    EXPECT_EQ(del->Flyout(), flyout);
    flyout->Hide();
    // On the row it shows at the command itself.
    WidthOf(600);
    del->PerformClick();
    EXPECT_EQ(flyout->Target(), del);
    flyout->Hide();
}
