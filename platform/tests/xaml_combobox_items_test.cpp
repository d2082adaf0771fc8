// ComboBox over object items: the shown text through DisplayMemberPath, SelectedValue through
// SelectedValuePath in either order with the items, identity matching of objects, an observable
// source followed as it changes, and the events of a choice.
#include "platform/xaml/controls/ComboBox.h"
#include "platform/xaml/controls/ListViewBase.h"
#include "platform/xaml/controls/TextBlock.h"
#include "tests/support/UiTestSupport.h"
#include "platform/xaml/data/INotifyPropertyChanged.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <memory>

using namespace platform::xaml;
using namespace platform::xaml::controls;
using platform::Box;

namespace {

class Language : public data::ICustomPropertyProvider {
public:
    Language(QString name, QString tag) : _name(std::move(name)), _tag(std::move(tag)) {}
    QVariant GetPropertyValue(const QString& name) const override
    {
        if (name == QLatin1String("Name"))
            return _name;
        if (name == QLatin1String("Tag"))
            return _tag;
        return {};
    }
    bool SetPropertyValue(const QString&, const QVariant&) override { return false; }

private:
    QString _name;
    QString _tag;
};

QVariant Lang(const QString& name, const QString& tag) { return Box(std::make_shared<Language>(name, tag)); }

} // namespace

TEST(ComboBoxItems, ShowsTheDisplayMemberAndReportsTheSelectedValue)
{
    auto box = std::make_shared<ComboBox>();
    box->DisplayMemberPath(QStringLiteral("Name"));
    box->SelectedValuePath(QStringLiteral("Tag"));
    const QVariantList items{Lang("System", ""), Lang("Deutsch", "de-DE"), Lang("English", "en-US")};
    // The value first, then the items.
    box->SelectedValue(QStringLiteral("en-US"));
    EXPECT_EQ(box->SelectedIndex(), -1);
    box->ItemsSource(items);
    EXPECT_EQ(box->Items(), QStringList({"System", "Deutsch", "English"}));
    EXPECT_EQ(box->SelectedIndex(), 2);
    EXPECT_TRUE(platform::xaml::interop::SameItem(box->SelectedItem(), items[2]));
    EXPECT_EQ(box->DisplayedText(), QStringLiteral("English"));

    box->SelectedIndex(1);
    EXPECT_EQ(box->SelectedValue().toString(), QStringLiteral("de-DE"));
    // The empty value is a value: the first entry.
    box->SelectedValue(QStringLiteral(""));
    EXPECT_EQ(box->SelectedIndex(), 0);
    // An object matches by identity, not by what it shows.
    box->SelectedItem(Lang("Deutsch", "de-DE"));
    EXPECT_EQ(box->SelectedIndex(), -1);
    EXPECT_FALSE(box->SelectedValue().isValid());
    box->SelectedItem(items[1]);
    EXPECT_EQ(box->SelectedIndex(), 1);
    // A value no item has clears the selection.
    box->SelectedValue(QStringLiteral("fr-FR"));
    EXPECT_EQ(box->SelectedIndex(), -1);
    EXPECT_FALSE(box->SelectedItem().isValid());
    // Without a value path the value is the item itself.
    box->SelectedValuePath(QString());
    box->SelectedIndex(2);
    EXPECT_TRUE(platform::xaml::interop::SameItem(box->SelectedValue(), items[2]));
    box->SelectedValuePath(QStringLiteral("Tag"));
    EXPECT_EQ(box->SelectedValue().toString(), QStringLiteral("en-US"));
}

TEST(ComboBoxItems, ReadsPathsOfPropertiesMapsAndElements)
{
    QVariantMap inner{{"Name", "inner name"}};
    QVariantMap outer{{"Inner", inner}};
    EXPECT_EQ(ComboBox::ReadMember(outer, QStringLiteral("Inner.Name")).toString(), QStringLiteral("inner name"));
    EXPECT_FALSE(ComboBox::ReadMember(outer, QStringLiteral("Inner.Missing.Name")).isValid());
    auto text = std::make_shared<TextBlock>(QStringLiteral("from a property"));
    EXPECT_EQ(ComboBox::ReadMember(Box(text), QStringLiteral("Text")).toString(), QStringLiteral("from a property"));
    EXPECT_FALSE(ComboBox::ReadMember(Box(text), QStringLiteral("NoSuchProperty")).isValid());
    EXPECT_EQ(ComboBox::ReadMember(QStringLiteral("plain"), QString()).toString(), QStringLiteral("plain"));

    // Plain values without a path show as their text and match by it.
    auto box = std::make_shared<ComboBox>();
    box->ItemsSource(QVariantList{1, 2, 3});
    EXPECT_EQ(box->Items(), QStringList({"1", "2", "3"}));
    box->SelectedValue(QStringLiteral("2"));
    EXPECT_EQ(box->SelectedIndex(), 1);
    box->SelectedItem(3);
    EXPECT_EQ(box->SelectedValue().toInt(), 3);
}

TEST(ComboBoxItems, FollowsAnObservableSource)
{
    auto source = std::make_shared<interop::ObservableCollection>();
    const QVariant a = Lang("A", "a"), b = Lang("B", "b"), c = Lang("C", "c");
    source->Append(a);
    source->Append(b);
    auto box = std::make_shared<ComboBox>();
    box->DisplayMemberPath(QStringLiteral("Name"));
    box->SelectedValuePath(QStringLiteral("Tag"));
    std::vector<std::pair<std::vector<QVariant>, std::vector<QVariant>>> events;
    box->SelectionChanged([&](const platform::InspectablePtr&, const SelectionChangedEventArgs& e) {
        events.emplace_back(e.RemovedItems(), e.AddedItems());
    });
    box->ItemsSource(Box(source));
    box->SelectedValue(QStringLiteral("b"));
    ASSERT_EQ(box->SelectedIndex(), 1);
    // An insertion before the selected item moves its index along.
    source->InsertAt(0, c);
    EXPECT_EQ(box->Items(), QStringList({"C", "A", "B"}));
    EXPECT_EQ(box->SelectedIndex(), 2);
    EXPECT_EQ(box->SelectedValue().toString(), QStringLiteral("b"));
    // Removing the selected item leaves nothing selected.
    source->RemoveAt(2);
    EXPECT_EQ(box->SelectedIndex(), -1);
    ASSERT_EQ(events.size(), 2u) << "the move kept the same item: no change";
    EXPECT_TRUE(events[0].first.empty());
    EXPECT_TRUE(platform::xaml::interop::SameItem(events[0].second.at(0), b));
    EXPECT_TRUE(platform::xaml::interop::SameItem(events[1].first.at(0), b));
    EXPECT_TRUE(events[1].second.empty());
    // Another source: the old one is no longer followed.
    box->ItemsSource(QVariantList{a});
    source->Clear();
    EXPECT_EQ(box->Items(), QStringList({"A"}));
}

TEST(ComboBoxItems, SharesTheSelectionEventWithTheLists)
{
    // One handler serves a combo box and a list: both raise the same argument type.
    std::vector<QVariant> added;
    const auto handler = [&](const platform::InspectablePtr&, const SelectionChangedEventArgs& e) {
        added.insert(added.end(), e.AddedItems().begin(), e.AddedItems().end());
    };
    auto box = std::make_shared<ComboBox>();
    auto list = std::make_shared<ListView>();
    box->SelectionChanged(handler);
    list->SelectionChanged(handler);
    box->ItemsSource(QStringList{"a", "b"});
    box->SelectedIndex(1);
    list->Items().Append(QStringLiteral("c"));
    list->SelectedIndex(0);
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(added[0].toString(), QStringLiteral("b"));
    EXPECT_EQ(added[1].toString(), QStringLiteral("c"));
}

TEST(ComboBoxItems, AnOpenListTakesTheKeyboard)
{
    // Opened by a click, the list walks with the arrows and Enter chooses; the box's selection
    // does not move under the open list.
    platform::xaml::Window::ResetCurrent();
    auto window = platform::xaml::Window::Current();
    window->Resize(400, 300);
    auto box = std::make_shared<ComboBox>();
    box->DisplayMemberPath(QStringLiteral("Name"));
    box->ItemsSource(QVariantList{Lang("A", "a"), Lang("B", "b"), Lang("C", "c")});
    box->SelectedIndex(0);
    window->Content(box);
    window->Activate();
    window->RunLayoutNow();
    testsupport::Click(box);
    ASSERT_TRUE(box->IsDropDownOpen());
    EXPECT_NE(window->FocusedElement(), UIElementPtr(box)) << "the open list has the keyboard";
    testsupport::Key(Qt::Key_Down);
    testsupport::Key(Qt::Key_Down);
    EXPECT_EQ(box->SelectedIndex(), 0);
    testsupport::Key(Qt::Key_Return);
    EXPECT_FALSE(box->IsDropDownOpen());
    EXPECT_EQ(box->SelectedIndex(), 2);
    EXPECT_EQ(window->FocusedElement(), UIElementPtr(box)) << "the keyboard goes back to the box";
    window->Content(nullptr);
    platform::xaml::Window::ResetCurrent();
}
