// Visual-tree walks, focus cycling among controls of one type, reading direction by language and
// tooltips from resource keys.
#include "ui_kit/UITools.h"
#include "ui_kit/VisualTreeHelperExtensions.h"

#include "platform/resources/ApplicationLanguages.h"
#include "platform/resources/ResourceLoader.h"
#include "platform/xaml/Services.h"
#include "platform/xaml/Window.h"
#include "platform/xaml/controls/Button.h"
#include "platform/xaml/controls/Panel.h"
#include "platform/xaml/input/FocusManager.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace platform::xaml;
using namespace platform::xaml::controls;
using platform::xaml::input::FocusManager;
using platform::xaml::input::FocusNavigationDirection;
using ui_kit::UITools;
using ui_kit::VisualTreeHelperExtensions;

namespace {

// Gives each test a fresh, activated window, which focus and layout need. The content is detached
// before the window is released.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Window::ResetCurrent();
        window = Window::Current();
        window->Resize(640, 480);
        window->Activate();
    }
    void TearDown() override
    {
        window->Content(nullptr);
        window.reset();
        Window::ResetCurrent();
    }
    WindowPtr window;
};

} // namespace

// The tree is root with children a and b, and a1 inside a. No window is needed, since the links
// exist as soon as the children are added.
TEST(VisualTreeHelperExtensions, AncestorsAndDescendants)
{
    auto root = std::make_shared<StackPanel>();
    auto a = std::make_shared<Border>();
    auto a1 = std::make_shared<Button>();
    auto b = std::make_shared<Button>();
    a->Child(a1);
    root->Children().Append(a);
    root->Children().Append(b);

    EXPECT_TRUE(VisualTreeHelperExtensions::GetAncestors(root).empty());
    EXPECT_TRUE(VisualTreeHelperExtensions::GetAncestors(nullptr).empty());

    // Each parent comes before its own children and siblings keep their order, so a1 stands
    // between a and b. The starting element is not part of the result.
    const auto descendants = VisualTreeHelperExtensions::GetChildrenDepthFirst(root);
    ASSERT_EQ(descendants.size(), 3u);
    EXPECT_EQ(descendants[0], DependencyObjectPtr(a));
    EXPECT_EQ(descendants[1], DependencyObjectPtr(a1));
    EXPECT_EQ(descendants[2], DependencyObjectPtr(b));

    const auto buttons = VisualTreeHelperExtensions::GetChildrenDepthFirstOfType<Button>(root);
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(buttons[0], a1);
    EXPECT_EQ(buttons[1], b);

    // Ancestors run from the nearest outwards, ending at the root.
    const auto up = VisualTreeHelperExtensions::GetAncestors(a1);
    ASSERT_EQ(up.size(), 2u);
    EXPECT_EQ(up[0], DependencyObjectPtr(a));
    EXPECT_EQ(up[1], DependencyObjectPtr(root));
    EXPECT_EQ(VisualTreeHelperExtensions::GetFirstAncestorOfType<StackPanel>(a1), root);
    // The search starts at the parent: a1 is a Button itself but does not count as its own
    // ancestor.
    EXPECT_EQ(VisualTreeHelperExtensions::GetFirstAncestorOfType<Button>(a1), nullptr);
    // Derived types match, so the StackPanel counts as a Panel; the Border between them does not.
    EXPECT_EQ(VisualTreeHelperExtensions::GetAncestorsOfType<Panel>(a1).size(), 1u);
}

TEST_F(WindowTest, SelectWithKeysMovesAmongVisibleEnabledButtons)
{
    // Buttons 0..4; 1 is collapsed and 3 disabled, so the walk knows 0, 2, 4.
    auto panel = std::make_shared<StackPanel>();
    // A button's index is its number, so the table below can use it for both the start and the
    // expected target.
    std::vector<std::shared_ptr<Button>> buttons;
    for (int i = 0; i < 5; ++i) {
        auto b = std::make_shared<Button>();
        b->Content(QStringLiteral("Button %1").arg(i));
        panel->Children().Append(b);
        buttons.push_back(b);
    }
    // Shares the panel with the buttons but has another type, so the walk has to skip it.
    auto text = std::make_shared<TextBox>();
    panel->Children().Append(text);
    buttons[1]->Visibility(Visibility::Collapsed);
    buttons[3]->IsEnabled(false);
    window->Content(panel);
    // Elements can take the focus only once they are part of the live tree.
    ASSERT_TRUE(testsupport::SpinUntil([&] { return panel->IsLoaded(); }));

    // The walk list is 0, 2, 4. From 4, Next passes the end and wraps to 0 only with cycle set;
    // from 0, Previous wraps to 4 in the same way. Down and Up both step forwards and stay put at
    // the end, even with cycle set.
    const struct {
        int from;
        FocusNavigationDirection direction;
        bool cycle;
        int expected; // -1: the text box keeps the focus
    } cases[] = {
        {2, FocusNavigationDirection::Previous, true, 0},
        {2, FocusNavigationDirection::Next, true, 4},
        {4, FocusNavigationDirection::Next, true, 0},
        {4, FocusNavigationDirection::Next, false, 4},
        {0, FocusNavigationDirection::Previous, true, 4},
        {0, FocusNavigationDirection::Previous, false, 0},
        {0, FocusNavigationDirection::Down, false, 2},
        {4, FocusNavigationDirection::Down, true, 4},  // only Next wraps
        {0, FocusNavigationDirection::Up, true, 2},    // other directions walk forwards
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "from " << c.from << " direction " << int(c.direction) << " cycle " << c.cycle);
        // Each row sets its own starting focus, so no row depends on where the one before it
        // ended.
        ASSERT_TRUE(buttons[c.from]->Focus(FocusState::Programmatic));
        UITools::SelectWithKeysByType<Button>(panel, c.direction, c.cycle);
        EXPECT_EQ(FocusManager::GetFocusedElement(), UIElementPtr(buttons[c.expected]));
    }

    // Focus on something that is not a button: nothing moves.
    ASSERT_TRUE(text->Focus(FocusState::Programmatic));
    // The result is false because the focused element is not in the button list, so there is no
    // position to move from.
    EXPECT_FALSE(UITools::SelectButtonWithKeys(panel, FocusNavigationDirection::Next, true));
    EXPECT_EQ(FocusManager::GetFocusedElement(), UIElementPtr(text));
}

TEST(UITools, RightToLeftForArabicAndPersian)
{
    // The language decides with or without a region, as the bare "ar" shows, and an empty tag
    // counts as left to right.
    const struct {
        const char* language;
        bool rtl;
    } cases[] = {{"fa-IR", true}, {"ar-SA", true}, {"ar", true}, {"en-US", false}, {"de-DE", false}, {"", false}};
    for (const auto& c : cases)
        EXPECT_EQ(UITools::IsRightToLeftLanguage(QString::fromLatin1(c.language)), c.rtl) << c.language;

    using platform::globalization::ApplicationLanguages;
    // The override is process-wide, so it is put back at the end for the tests that follow.
    const QString saved = ApplicationLanguages::PrimaryLanguageOverride();
    auto element = std::make_shared<Border>();
    ApplicationLanguages::PrimaryLanguageOverride(QStringLiteral("fa-IR"));
    UITools::SetRTLFlowIfNeed(element);
    EXPECT_EQ(element->FlowDirection(), FlowDirection::RightToLeft);
    // The same element is used again on purpose: the method must also set left to right, not just
    // leave a direction that was set earlier.
    ApplicationLanguages::PrimaryLanguageOverride(QStringLiteral("en-US"));
    UITools::SetRTLFlowIfNeed(element);
    EXPECT_EQ(element->FlowDirection(), FlowDirection::LeftToRight);
    // Without an override the first application language decides.
    ApplicationLanguages::PrimaryLanguageOverride(QString());
    // value(0) gives an empty string for an empty list, where indexing would be out of range.
    EXPECT_EQ(UITools::CurrentFlowLanguage(), ApplicationLanguages::Languages().value(0));
    ApplicationLanguages::PrimaryLanguageOverride(saved);
}

// The map holds the bare key, and the tooltip is the text stored under that key with "/Label"
// added: ExtractButton finds ExtractButton/Label, which is Extract.
TEST(UITools, TooltipsFromResourceKeys)
{
    // Removes the folder when the test ends, so the strings root must point elsewhere again by
    // then.
    QTemporaryDir strings;
    ASSERT_TRUE(QDir(strings.path()).mkpath(QStringLiteral("en-US")));
    QFile file(strings.filePath(QStringLiteral("en-US/Resources.xml")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<map><string key=\"ExtractButton/Label\">Extract</string>"
               "<string key=\"DeleteButton/Label\">Delete</string></map>");
    // Closing flushes the buffered text to disk, so the file is complete before the store reads
    // it.
    file.close();
    const QString savedRoot = platform::resources::ResourceStore::StringsRoot();
    platform::resources::ResourceStore::StringsRoot(strings.path());

    auto extract = std::make_shared<Button>();
    auto remove = std::make_shared<Button>();
    const std::map<DependencyObjectPtr, QString> map{{extract, QStringLiteral("ExtractButton")},
                                                     {remove, QStringLiteral("DeleteButton")}};
    UITools::SetTooltips(map, true);
    EXPECT_EQ(ToolTipService::GetToolTip(extract).toString(), QStringLiteral("Extract"));
    EXPECT_EQ(ToolTipService::GetToolTip(remove).toString(), QStringLiteral("Delete"));
    // With false the same map clears the tooltips; its keys then serve only as a list of elements.
    UITools::SetTooltips(map, false);
    EXPECT_TRUE(ToolTipService::GetToolTip(extract).toString().isEmpty());
    EXPECT_TRUE(ToolTipService::GetToolTip(remove).toString().isEmpty());

    platform::resources::ResourceStore::StringsRoot(savedRoot);
}

// The expected left edge is the panel's margin of 10. The top is the margin of 20 plus the first
// child's height of 30, which makes 50, and the size is the element's own 50 by 40.
TEST_F(WindowTest, ElementRectIsInWindowCoordinates)
{
    auto panel = std::make_shared<StackPanel>();
    panel->Margin(Thickness(10, 20, 0, 0));
    auto first = std::make_shared<Border>();
    first->Height(30);
    auto second = std::make_shared<Border>();
    second->Width(50);
    second->Height(40);
    // With the default stretch alignment an element of fixed width is centred in the space it
    // gets, and its left edge would not be 10.
    second->HorizontalAlignment(HorizontalAlignment::Left);
    panel->Children().Append(first);
    panel->Children().Append(second);
    window->Content(panel);
    // Position and size are known only after a layout pass, so the test waits for loading first.
    ASSERT_TRUE(testsupport::SpinUntil([&] { return second->IsLoaded(); }));
    const Rect expected{10, 50, 50, 40};
    EXPECT_EQ(UITools::GetElementRect(second), expected);
}
