// The dynamic command bar: primary commands move into the overflow one by one from the end of the
// row as the bar narrows and come back in reverse order as it widens, separators travel with the
// next command that moves, one separator of the bar's own parts the moved commands from its own
// secondary commands, and the bar takes no keys.
#include "platform/xaml/Application.h"
#include "platform/xaml/Window.h"
#include "platform/xaml/controls/CommandBar.h"
#include "platform/xaml/controls/Panel.h"
#include "tests/support/UiTestSupport.h"
#include "ui_kit/DynamicCommandBar.h"

#include <QCoreApplication>
#include <QDir>
#include <gtest/gtest.h>

using namespace platform;
using namespace platform::xaml;
using namespace platform::xaml::controls;
using platform::system::VirtualKey;
using ui_kit::DynamicCommandBar;

namespace {

// Narrows and widens a command bar and compares the row and the overflow menu with the expected
// order, written as labels with a bar sign for separators. The tests first lay the bar out very
// wide to measure a command, a separator and the more button, then derive their widths from those
// sizes, so they do not depend on fixed pixel values. Layout is run synchronously after each
// change, which lets both lists be read at once. A bar keeps its state between widths, so the
// order of the steps matters.
std::shared_ptr<AppBarButton> Command(const QString& label)
{
    auto b = std::make_shared<AppBarButton>();
    b->Label(label);
    b->Icon(std::make_shared<SymbolIcon>(Symbol::Accept));
    return b;
}

// Anything that is not a button reads as a bar sign, so an unexpected element would look like a
// separator here.
QString Name(const UIElementPtr& e)
{
    if (auto b = std::dynamic_pointer_cast<AppBarButton>(e))
        return b->Label();
    return QStringLiteral("|");
}

std::vector<QString> Names(const ElementVector<UIElement>& v)
{
    std::vector<QString> names;
    for (const auto& e : v)
        names.push_back(Name(e));
    return names;
}

using Texts = std::vector<QString>;

class DynamicCommandBarTest : public testsupport::WindowTest {
protected:
    void SetUp() override
    {
        // The base fixture has to run first, because it provides the window that receives the
        // content below.
        WindowTest::SetUp();
        bar = std::make_shared<DynamicCommandBar>();
        bar->HorizontalAlignment(HorizontalAlignment::Left);
        auto host = std::make_shared<StackPanel>();
        host->Children().Append(bar);
        window->Content(host);
    }
    // Uses the same notation as Names, so a test can write its input and its expected rows alike.
    void Add(std::initializer_list<const char*> names)
    {
        for (const char* n : names) {
            if (QString::fromLatin1(n) == QStringLiteral("|"))
                bar->PrimaryCommands().Append(std::make_shared<AppBarSeparator>());
            else
                bar->PrimaryCommands().Append(Command(QString::fromLatin1(n)));
        }
    }
    // Running the layout at once makes the bar move its commands before this returns; Row and Menu
    // would otherwise still show the previous width.
    void WidthOf(double w)
    {
        bar->Width(w);
        window->RunLayoutNow();
    }
    // Widths on the closed bar (after a wide layout): a command, a separator and the more button.
    double CommandWidth() { return bar->PrimaryCommands().GetAt(0)->DesiredSize().Width; }
    // Looks only in the row, so it must be called while the separator is still there; without one
    // it gives 0.
    double SeparatorWidth()
    {
        for (const auto& e : bar->PrimaryCommands())
            if (std::dynamic_pointer_cast<AppBarSeparator>(e))
                return e->DesiredSize().Width;
        return 0;
    }
    double MoreWidth() { return bar->MoreButton()->DesiredSize().Width; }

    Texts Row() const { return Names(bar->PrimaryCommands()); }
    Texts Menu() const { return Names(bar->SecondaryCommands()); }

    std::shared_ptr<DynamicCommandBar> bar;
};

} // namespace

TEST_F(DynamicCommandBarTest, CommandsMoveOutOneByOneAndBackAtSeveralWidths)
{
    Add({"A", "B", "C", "D", "E"});
    // Wide enough for the whole row, so the commands are measured in place before any of them
    // moves.
    WidthOf(2000);
    const double c = CommandWidth(), more = MoreWidth();
    ASSERT_GT(c, 0);
    ASSERT_GT(more, 0);
    struct Case {
        double width;
        Texts row;
        Texts menu;
    };
    // The widths go down and then up again on one bar, so both directions are covered. An exact
    // fit is enough: if a command took 70 and the more button 50, a width of 400 would keep five
    // and 399 only four. The 10 spare units in the third case do not make room for D. The sums
    // rely on the five commands being equally wide.
    const std::vector<Case> cases{
        {more + 5 * c, {"A", "B", "C", "D", "E"}, {}},
        {more + 5 * c - 1, {"A", "B", "C", "D"}, {"E"}},
        {more + 3 * c + 10, {"A", "B", "C"}, {"D", "E"}},
        {more + c, {"A"}, {"B", "C", "D", "E"}},
        {more, {}, {"A", "B", "C", "D", "E"}},
        {more + 2 * c, {"A", "B"}, {"C", "D", "E"}},
        {more + 4 * c, {"A", "B", "C", "D"}, {"E"}},
        {5000, {"A", "B", "C", "D", "E"}, {}},
    };
    for (const auto& k : cases) {
        WidthOf(k.width);
        EXPECT_EQ(Row(), k.row) << k.width;
        EXPECT_EQ(Menu(), k.menu) << k.width;
    }
}

TEST_F(DynamicCommandBarTest, ContentMinWidthIsKeptFree)
{
    Add({"A", "B", "C"});
    WidthOf(2000);
    const double c = CommandWidth(), more = MoreWidth();
    // The reserve is taken from the room for commands. Three commands would fit with 10 units to
    // spare, but that is less than 30, so C leaves; with exactly 30 to spare it returns.
    bar->ContentMinWidth(30);
    WidthOf(more + 3 * c + 10);
    EXPECT_EQ(Row(), (Texts{"A", "B"}));
    EXPECT_EQ(Menu(), (Texts{"C"}));
    WidthOf(more + 3 * c + 30);
    EXPECT_EQ(Row(), (Texts{"A", "B", "C"}));
}

TEST_F(DynamicCommandBarTest, SeparatorsGoWithTheNextCommandThatMoves)
{
    Add({"A", "|", "B"});
    WidthOf(2000);
    const double c = CommandWidth(), s = SeparatorWidth(), more = MoreWidth();
    // B leaves; the separator that would end the row waits for the next command.
    WidthOf(more + 2 * c + s - 1);
    // The separator is now in neither list; the bar has to remember it and its place in front of
    // B.
    EXPECT_EQ(Row(), (Texts{"A"}));
    EXPECT_EQ(Menu(), (Texts{"B"}));
    // A leaves with it: the menu reads A, separator, B.
    WidthOf(more + c - 1);
    EXPECT_EQ(Row(), Texts{});
    EXPECT_EQ(Menu(), (Texts{"A", "|", "B"}));
    // Widening brings back A, then the separator and B together.
    WidthOf(more + c + 1);
    // A fits again but B does not, so the separator leaves the menu and waits once more instead of
    // standing at either edge.
    EXPECT_EQ(Row(), (Texts{"A"}));
    EXPECT_EQ(Menu(), (Texts{"B"}));
    WidthOf(more + 2 * c + s - 1);
    EXPECT_EQ(Row(), (Texts{"A"})) << "B needs room for the separator too";
    WidthOf(more + 2 * c + s);
    EXPECT_EQ(Row(), (Texts{"A", "|", "B"}));
    EXPECT_EQ(Menu(), Texts{});
}

TEST_F(DynamicCommandBarTest, OneSeparatorPartsMovedCommandsFromTheBarsOwn)
{
    Add({"A", "B"});
    bar->SecondaryCommands().Append(Command(QStringLiteral("X")));
    WidthOf(2000);
    const double c = CommandWidth(), more = MoreWidth();
    WidthOf(more + 2 * c - 1);
    EXPECT_EQ(Row(), (Texts{"A"}));
    // X was the bar's own, so B is put in front of it with a dividing separator that nobody added
    // to the bar.
    EXPECT_EQ(Menu(), (Texts{"B", "|", "X"}));
    WidthOf(more + c - 1);
    // The second command to move goes in before B and reuses the separator, so the menu keeps the
    // order of the row.
    EXPECT_EQ(Menu(), (Texts{"A", "B", "|", "X"}));
    WidthOf(more + 2 * c);
    EXPECT_EQ(Row(), (Texts{"A", "B"}));
    // Once no moved command is left the dividing separator goes too, and the menu holds just what
    // it was given.
    EXPECT_EQ(Menu(), (Texts{"X"}));
}

TEST_F(DynamicCommandBarTest, AReturningCommandIsEnabled)
{
    Add({"A", "B"});
    WidthOf(2000);
    const double c = CommandWidth(), more = MoreWidth();
    // Room for a single command, so B is the first entry of the menu and can be fetched from
    // there.
    WidthOf(more + c);
    auto b = std::dynamic_pointer_cast<AppBarButton>(bar->SecondaryCommands().GetAt(0));
    ASSERT_TRUE(b);
    b->IsEnabled(false);
    WidthOf(more + 2 * c);
    EXPECT_EQ(Row(), (Texts{"A", "B"}));
    // The disabled state set in the overflow does not survive the return; a caller that wants it
    // kept has to set it again afterwards.
    EXPECT_TRUE(b->IsEnabled());
}

TEST_F(DynamicCommandBarTest, TheOverflowMenuShowsTheMovedCommandsAboveTheOwn)
{
    Add({"A", "B", "C"});
    bar->SecondaryCommands().Append(Command(QStringLiteral("X")));
    WidthOf(2000);
    const double c = CommandWidth(), more = MoreWidth();
    WidthOf(more + c);
    bar->IsOpen(true);
    window->RunLayoutNow();
    // Fetched after opening and a layout pass, so that its entries match what the open bar has
    // moved out.
    auto menu = bar->OverflowMenu();
    ASSERT_TRUE(menu);
    std::vector<QString> rows;
    for (const auto& item : menu->Items()) {
        if (auto m = std::dynamic_pointer_cast<MenuFlyoutItem>(item))
            rows.push_back(m->Text());
        else
            rows.push_back(QStringLiteral("|"));
    }
    // The open bar shows labels, so fewer commands fit; what moved stands above X.
    ASSERT_GE(rows.size(), 4u);
    // Checked from the end because the number of moved commands depends on the label widths: the
    // menu may read B, C, separator, X or have A in front as well. The size check before this
    // keeps the index arithmetic from going below zero.
    EXPECT_EQ(rows.back(), QStringLiteral("X"));
    EXPECT_EQ(rows[rows.size() - 2], QStringLiteral("|"));
    EXPECT_EQ(rows[rows.size() - 3], QStringLiteral("C"));
    bar->IsOpen(false);
}

TEST_F(DynamicCommandBarTest, KeysOnTheBarAreNotTheBars)
{
    Add({"A"});
    WidthOf(600);
    bar->IsOpen(true);
    window->RunLayoutNow();
    bool seen = false;
    // The handler sits on the panel around the bar, so it sees the key only after the bar had its
    // chance to take it.
    window->Content()->KeyDown([&](const InspectablePtr&, input::KeyRoutedEventArgs& e) { seen = !e.Handled(); });
    window->RouteKey(VirtualKey::Escape, true, false, bar.get());
    EXPECT_TRUE(seen) << "Escape went past the bar unhandled";
    // Escape must not close the open bar by itself either.
    EXPECT_TRUE(bar->IsOpen());
    bar->IsOpen(false);
}

TEST_F(DynamicCommandBarTest, Screenshots)
{
    for (const auto theme : {ApplicationTheme::Light, ApplicationTheme::Dark}) {
        // The theme is set before the bar is built, and each pass makes a new one.
        Application::Current()->RequestedTheme(theme);
        // Replaces the bar from the fixture's setup, so that WidthOf acts on the one being
        // pictured.
        bar = std::make_shared<DynamicCommandBar>();
        bar->HorizontalAlignment(HorizontalAlignment::Left);
        auto host = std::make_shared<StackPanel>();
        host->Children().Append(bar);
        window->Content(host);
        // The symbol beside the bar sign only fills the pair; the loop adds a separator and never
        // reads it.
        const std::pair<const char*, Symbol> commands[] = {
            {"Extract", Symbol::Download}, {"Add files", Symbol::Add}, {"|", Symbol::Accept},
            {"Delete", Symbol::Delete},    {"Select", Symbol::Accept}, {"Sort", Symbol::Sort}};
        for (const auto& [label, symbol] : commands) {
            if (QString::fromLatin1(label) == QStringLiteral("|")) {
                bar->PrimaryCommands().Append(std::make_shared<AppBarSeparator>());
                continue;
            }
            auto b = Command(QString::fromLatin1(label));
            b->Icon(std::make_shared<SymbolIcon>(symbol));
            bar->PrimaryCommands().Append(b);
        }
        bar->SecondaryCommands().Append(Command(QStringLiteral("Settings")));
        // Too narrow for the five commands, so the picture shows the open menu with moved ones
        // above Settings.
        WidthOf(240);
        bar->IsOpen(true);
        window->RunLayoutNow();
        const QString folder =
            QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../screenshots/uikit"));
        QDir().mkpath(folder);
        const QString name = theme == ApplicationTheme::Dark ? QStringLiteral("dynamic_command_bar_narrow_open_dark.png")
                                                             : QStringLiteral("dynamic_command_bar_narrow_open_light.png");
        ASSERT_TRUE(window->Screenshot(QDir(folder).absoluteFilePath(name)));
        bar->IsOpen(false);
        window->Content(nullptr);
    }
    // The theme belongs to the application and outlives this test, so later tests need it set back
    // to light.
    Application::Current()->RequestedTheme(ApplicationTheme::Light);
}
