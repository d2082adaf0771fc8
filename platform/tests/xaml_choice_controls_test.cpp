// ComboBox and ToggleSwitch: selection kept in step whatever the order of setting, change events,
// disabled switches, and the on colour taken from the resources.
#include "platform/xaml/controls/ComboBox.h"
#include "platform/xaml/controls/Panel.h"
#include "platform/xaml/controls/ToggleSwitch.h"

#include "tests/support/UiTestSupport.h"
#include <QStringList>
#include <gtest/gtest.h>
#include <memory>

using namespace platform::xaml;
using namespace platform::xaml::controls;

namespace {

struct SelectionLog {
    QStringList entries;
    explicit SelectionLog(ComboBox& box)
    {
        box.SelectionChanged([this](const platform::InspectablePtr&, const SelectionChangedEventArgs& e) {
            const auto first = [](const std::vector<QVariant>& items) { return items.empty() ? QString() : items.front().toString(); };
            entries.append(QStringLiteral("%1>%2").arg(first(e.RemovedItems()), first(e.AddedItems())));
        });
    }
};

TEST(ComboBox, SelectionFollowsWhicheverIsSetFirst)
{
    // Items first, then the selection; and the selection first, then the items.
    auto a = std::make_shared<ComboBox>();
    a->ItemsSource(QStringList{"Store", "Fast", "Normal"});
    a->SelectedItem(QStringLiteral("Normal"));
    auto b = std::make_shared<ComboBox>();
    b->SelectedItem(QStringLiteral("Normal"));
    EXPECT_EQ(b->SelectedIndex(), -1);
    b->ItemsSource(QVariantList{"Store", "Fast", "Normal"});
    for (const auto& box : {a, b}) {
        EXPECT_EQ(box->SelectedIndex(), 2);
        EXPECT_EQ(box->SelectedItem().toString(), QStringLiteral("Normal"));
        EXPECT_EQ(box->DisplayedText(), QStringLiteral("Normal"));
    }

    // An index out of range clears the selection; new items without the selected text too.
    a->SelectedIndex(7);
    EXPECT_EQ(a->SelectedIndex(), -1);
    EXPECT_FALSE(a->SelectedItem().isValid());
    b->ItemsSource(QStringList{"LZMA", "PPMd"});
    EXPECT_EQ(b->SelectedIndex(), -1);
    b->ItemsSource(QVariant());
    EXPECT_TRUE(b->Items().isEmpty());
}

TEST(ComboBox, SelectionChangedTellsWhatWasRemovedAndAdded)
{
    auto box = std::make_shared<ComboBox>();
    SelectionLog log(*box);
    box->ItemsSource(QStringList{"Deflate", "BZip2"});
    EXPECT_TRUE(log.entries.isEmpty()); // nothing selected yet
    box->SelectedIndex(1);
    box->SelectedItem(QStringLiteral("Deflate"));
    box->SelectedItem(QStringLiteral("Deflate")); // no change, no event
    // The user's choice in the drop-down: a click on the box opens it, a click on an entry chooses.
    platform::xaml::Window::ResetCurrent();
    auto window = platform::xaml::Window::Current();
    window->Resize(400, 300);
    window->Content(box);
    window->Activate();
    window->RunLayoutNow();
    testsupport::Click(box);
    ASSERT_TRUE(box->IsDropDownOpen());
    window->RunLayoutNow();
    const Rect entry = box->DropDownItemBounds(1);
    ASSERT_FALSE(entry.IsEmpty());
    testsupport::ClickWindowAt(QPoint(int(entry.X + 10), int(entry.Y + entry.Height / 2)));
    EXPECT_FALSE(box->IsDropDownOpen());
    box->ItemsSource(QStringList{"LZMA"}); // the selected text is gone
    EXPECT_EQ(log.entries, QStringList({">BZip2", "BZip2>Deflate", "Deflate>BZip2", "BZip2>"}));
    window->Content(nullptr);
    platform::xaml::Window::ResetCurrent();
}

TEST(ToggleSwitch, TogglesByUserAndCodeButNotWhileDisabled)
{
    auto toggle = std::make_shared<ToggleSwitch>();
    int toggled = 0;
    toggle->Toggled([&](const platform::InspectablePtr&, const RoutedEventArgs&) { ++toggled; });
    toggle->PerformToggle();
    EXPECT_TRUE(toggle->IsOn());
    toggle->IsOn(true); // no change
    toggle->IsOn(false);
    EXPECT_EQ(toggled, 2);
    toggle->IsEnabled(false);
    toggle->PerformToggle();
    EXPECT_FALSE(toggle->IsOn());
    EXPECT_EQ(toggled, 2);
}

TEST(ToggleSwitch, TakesItsOnColourFromTheNearestResource)
{
    auto toggle = std::make_shared<ToggleSwitch>();
    auto panel = std::make_shared<StackPanel>();
    panel->Children().Append(toggle);
    const QColor themeAccent = toggle->FillOnColor();
    panel->Resources()->Insert(QStringLiteral("ToggleSwitchFillOn"),
                               platform::Box(std::make_shared<media::SolidColorBrush>(platform::ui::Color{255, 200, 10, 20})));
    EXPECT_EQ(toggle->FillOnColor(), QColor(200, 10, 20));
    panel->Resources()->Remove(QStringLiteral("ToggleSwitchFillOn"));
    EXPECT_EQ(toggle->FillOnColor(), themeAccent);
}

} // namespace
