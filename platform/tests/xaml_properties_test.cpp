// Dependency properties: precedence of the value layers, change callbacks, tokens, inheritance.
#include "platform/foundation/Error.h"
#include "platform/xaml/Application.h"
#include "platform/xaml/FrameworkElement.h"
#include "platform/xaml/controls/Button.h"
#include "platform/xaml/controls/Panel.h"

#include <gtest/gtest.h>

using namespace platform;
using namespace platform::xaml;

namespace {

// Checks which value a dependency property reports, when it announces a change and how values
// reach an element from styles, ancestors and the application, then the rules for parents and
// children. The tests work on Probe, a small element with one plain property, Count, and one
// attached property, Hint. Setting, clearing or styling Count runs its metadata callback, which
// appends a Change with the old and new value to that probe, so a test can compare the whole
// history and not just the final value.
struct Change {
    QVariant oldValue;
    QVariant newValue;
};

class Probe : public FrameworkElement {
public:
    // The function-local static registers the property on the first call and hands out the same
    // pointer afterwards. That pointer is the key for setters, callbacks and reads, so registering
    // anew on each call would not do.
    static const DependencyProperty* CountProperty()
    {
        static const auto* p = DependencyProperty::Register(
            QStringLiteral("Count"), QMetaType::fromType<int>(), QStringLiteral("Probe"),
            PropertyMetadata(7, [](DependencyObject& d, const DependencyPropertyChangedEventArgs& e) {
                // The cast holds only as long as Count is set on probes and on no other type of
                // object.
                static_cast<Probe&>(d).changes.push_back({e.OldValue, e.NewValue});
            }));
        return p;
    }
    // Registered without a change callback, so setting Hint leaves the changes list alone.
    static const DependencyProperty* HintProperty()
    {
        static const auto* p = DependencyProperty::RegisterAttached(QStringLiteral("Hint"), QMetaType::fromType<QString>(),
                                                                    QStringLiteral("Probe"),
                                                                    PropertyMetadata(QStringLiteral("none")));
        return p;
    }
    // Takes any dependency object, not just a Probe, but the pointer must not be null as it is
    // dereferenced at once.
    static QString GetHint(const std::shared_ptr<DependencyObject>& o) { return o->GetValue(HintProperty()).toString(); }
    static void SetHint(const std::shared_ptr<DependencyObject>& o, const QString& v) { o->SetValue(HintProperty(), v); }
    std::vector<Change> changes;
};

} // namespace

TEST(XamlProperties, PrecedenceLocalOverStyleOverDefault)
{
    auto probe = std::make_shared<Probe>();
    const auto* dp = Probe::CountProperty();
    EXPECT_EQ(probe->GetValue(dp).toInt(), 7);
    // GetValue gives the value in effect, ReadLocalValue only what was set on the object itself.
    // It is therefore unset both here and after the style has supplied 20.
    EXPECT_TRUE(DependencyProperty::IsUnset(probe->ReadLocalValue(dp)));

    auto style = std::make_shared<xaml::Style>(QStringLiteral("Probe"));
    style->Setters().emplace_back(dp, 20);
    probe->Style(style);
    EXPECT_EQ(probe->GetValue(dp).toInt(), 20);
    EXPECT_TRUE(DependencyProperty::IsUnset(probe->ReadLocalValue(dp)));

    probe->SetValue(dp, 30);
    EXPECT_EQ(probe->GetValue(dp).toInt(), 30);
    // Clearing takes away the local 30 only, and the 20 of the style shows again.
    probe->ClearValue(dp);
    EXPECT_EQ(probe->GetValue(dp).toInt(), 20);
    probe->SetValue(dp, 31);
    // Setting the unset marker acts like ClearValue: 31 goes and 20 comes back.
    probe->SetValue(dp, DependencyProperty::UnsetValue());
    EXPECT_EQ(probe->GetValue(dp).toInt(), 20);

    probe->Style(nullptr);
    EXPECT_EQ(probe->GetValue(dp).toInt(), 7);

    // Stops the test on a wrong count, since the loop below indexes six entries. Each step that
    // altered the value in effect left one entry, and the two that only uncovered the style value
    // count as well.
    ASSERT_EQ(probe->changes.size(), 6u);
    const std::pair<int, int> expected[] = {{7, 20}, {20, 30}, {30, 20}, {20, 31}, {31, 20}, {20, 7}};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(probe->changes[i].oldValue.toInt(), expected[i].first) << i;
        EXPECT_EQ(probe->changes[i].newValue.toInt(), expected[i].second) << i;
    }
}

// Width is in both styles and the derived 50 wins over 10; Height is only in the base, so its 11
// comes through.
TEST(XamlProperties, BasedOnStyleIsOverriddenByDerivedSetter)
{
    auto base = std::make_shared<xaml::Style>();
    base->Setters().emplace_back(FrameworkElement::WidthProperty(), 10.0);
    base->Setters().emplace_back(FrameworkElement::HeightProperty(), 11.0);
    auto derived = std::make_shared<xaml::Style>();
    derived->BasedOn(base);
    derived->Setters().emplace_back(FrameworkElement::WidthProperty(), 50.0);
    auto probe = std::make_shared<Probe>();
    probe->Style(derived);
    EXPECT_EQ(probe->Width(), 50.0);
    EXPECT_EQ(probe->Height(), 11.0);
}

TEST(XamlProperties, SameValueRaisesNothingAndNaNEqualsNaN)
{
    auto probe = std::make_shared<Probe>();
    probe->SetValue(Probe::CountProperty(), 7);  // equal to the default
    EXPECT_TRUE(probe->changes.empty());
    int widthChanges = 0;
    probe->RegisterPropertyChangedCallback(FrameworkElement::WidthProperty(),
                                           [&](DependencyObject&, const DependencyProperty*) { ++widthChanges; });
    // Width starts out as NaN. NaN is unequal to itself in a plain comparison, so without special
    // treatment this would be reported as a change.
    probe->Width(NaN);
    EXPECT_EQ(widthChanges, 0);
    probe->Width(5);
    probe->Width(5);
    // Only the step from NaN to 5 counts; the second 5 changes nothing.
    EXPECT_EQ(widthChanges, 1);
}

// Each callback adds the new value times ten plus its own digit. Setting 1 gives 11 and 12 in
// order of registration, setting 2 after the first is removed gives 22, and setting 3 reaches
// nobody. The callbacks read the value from the sender, so it must already be in place when they
// run.
TEST(XamlProperties, RegisteredCallbacksRunInOrderAndTokensRemoveThem)
{
    auto probe = std::make_shared<Probe>();
    const auto* dp = Probe::CountProperty();
    std::vector<int> calls;
    const int64_t a = probe->RegisterPropertyChangedCallback(dp, [&](DependencyObject& sender, const DependencyProperty* p) {
        EXPECT_EQ(p, dp);
        calls.push_back(sender.GetValue(dp).toInt() * 10 + 1);
    });
    const int64_t b = probe->RegisterPropertyChangedCallback(dp, [&](DependencyObject& sender, const DependencyProperty*) {
        calls.push_back(sender.GetValue(dp).toInt() * 10 + 2);
    });
    EXPECT_NE(a, b);
    EXPECT_GT(b, a);
    probe->SetValue(dp, 1);
    probe->UnregisterPropertyChangedCallback(dp, a);
    probe->SetValue(dp, 2);
    probe->UnregisterPropertyChangedCallback(dp, b);
    probe->UnregisterPropertyChangedCallback(dp, 123456);  // unknown token: ignored
    probe->SetValue(dp, 3);
    EXPECT_EQ(calls, (std::vector<int>{11, 12, 22}));
}

TEST(XamlProperties, ValuesAreConvertedOrRefused)
{
    auto probe = std::make_shared<Probe>();
    probe->SetValue(Probe::CountProperty(), QStringLiteral("42"));
    EXPECT_EQ(probe->GetValue(Probe::CountProperty()).toInt(), 42);
    // The string was turned into an int when it was stored; a toInt on a kept string would also
    // give 42, so the type is checked separately.
    EXPECT_EQ(probe->GetValue(Probe::CountProperty()).metaType(), QMetaType::fromType<int>());
    // Text that cannot become a margin is refused with an exception rather than stored or dropped
    // silently.
    EXPECT_THROW(probe->SetValue(FrameworkElement::MarginProperty(), QStringLiteral("wide")), ArgumentException);
    EXPECT_THROW(probe->SetValue(nullptr, 1), ArgumentNullException);
}

TEST(XamlProperties, AttachedPropertiesThroughStaticAccessors)
{
    auto probe = std::make_shared<Probe>();
    EXPECT_EQ(Probe::GetHint(probe), QStringLiteral("none"));
    Probe::SetHint(probe, QStringLiteral("left"));
    EXPECT_EQ(Probe::GetHint(probe), QStringLiteral("left"));
    EXPECT_TRUE(Probe::HintProperty()->IsAttached());
}

TEST(XamlProperties, DataContextIsInheritedAndChangesReachDescendants)
{
    auto outer = std::make_shared<controls::StackPanel>();
    auto inner = std::make_shared<controls::StackPanel>();
    auto leaf = std::make_shared<Probe>();
    auto own = std::make_shared<Probe>();
    inner->Children().Append(leaf);
    inner->Children().Append(own);
    // Set before the handlers are attached, so ownChanges counts only what comes from the
    // ancestors, which must be nothing.
    own->DataContext(QStringLiteral("mine"));

    std::vector<QString> leafSeen;
    leaf->DataContextChanged([&](const InspectablePtr&, const DataContextChangedEventArgs& e) {
        leafSeen.push_back(e.NewValue().toString());
    });
    int ownChanges = 0;
    own->DataContextChanged([&](const InspectablePtr&, const DataContextChangedEventArgs&) { ++ownChanges; });

    outer->DataContext(QStringLiteral("model"));
    // The context was set on outer before inner joined, so the value has to travel down two levels
    // at the moment of joining.
    outer->Children().Append(inner);   // joining a tree brings the inherited value
    EXPECT_EQ(leaf->DataContext().toString(), QStringLiteral("model"));
    EXPECT_EQ(own->DataContext().toString(), QStringLiteral("mine"));
    outer->DataContext(QStringLiteral("other"));
    EXPECT_EQ(leaf->DataContext().toString(), QStringLiteral("other"));
    outer->Children().Remove(inner);   // leaving it loses the value
    EXPECT_FALSE(leaf->DataContext().isValid());
    // One event each for joining, for the new context and for leaving. The last carries an invalid
    // value, which reads as an empty string.
    EXPECT_EQ(leafSeen, (std::vector<QString>{QStringLiteral("model"), QStringLiteral("other"), QString()}));
    EXPECT_EQ(ownChanges, 0);
}

TEST(XamlProperties, ResourcesAreFoundOnElementAncestorsAndApplication)
{
    auto root = std::make_shared<controls::Grid>();
    auto child = std::make_shared<Probe>();
    root->Children().Append(child);
    root->Resources()->Insert(QStringLiteral("Accent"), QStringLiteral("blue"));
    child->Resources()->Insert(QStringLiteral("Local"), 5);
    Application::Current()->Resources()->Insert(QStringLiteral("AppWide"), true);
    // The three hits lie at different distances: on the element itself, on its parent and on the
    // application.
    EXPECT_EQ(child->TryFindResource(QStringLiteral("Local")).toInt(), 5);
    EXPECT_EQ(child->TryFindResource(QStringLiteral("Accent")).toString(), QStringLiteral("blue"));
    EXPECT_TRUE(child->TryFindResource(QStringLiteral("AppWide")).toBool());
    EXPECT_FALSE(child->TryFindResource(QStringLiteral("Missing")).isValid());
    // A missing key is an invalid value for TryFindResource but an exception for Lookup.
    EXPECT_THROW(root->Resources()->Lookup(QStringLiteral("Missing")), ArgumentException);
}

TEST(XamlProperties, ChildrenCannotHaveTwoParentsOrFormCycles)
{
    auto a = std::make_shared<controls::StackPanel>();
    auto b = std::make_shared<controls::StackPanel>();
    auto c = std::make_shared<Probe>();
    a->Children().Append(c);
    // A child must leave its old parent before it can join another; it is not moved over silently.
    EXPECT_THROW(b->Children().Append(c), ArgumentException);
    a->Children().Append(b);
    // Here b is already inside a, so taking a in would close a ring.
    EXPECT_THROW(b->Children().Append(a), ArgumentException);
    EXPECT_THROW(a->Children().Append(nullptr), ArgumentNullException);
}

TEST(XamlProperties, DestroyingAParentKeepsChildrenAndTheirPeersUsable)
{
    auto child = std::make_shared<Probe>();
    auto field = std::make_shared<controls::TextBox>();
    {
        // The inner scope ends the parent's life while the outer pointers still hold both
        // children.
        auto parent = std::make_shared<controls::StackPanel>();
        parent->Children().Append(child);
        parent->Children().Append(field);
        EXPECT_EQ(child->Peer(), nullptr) << "painted elements have no widget";
        ASSERT_NE(field->Peer(), nullptr) << "a text field keeps its widget";
    }
    EXPECT_EQ(child->VisualParent(), nullptr);
    EXPECT_EQ(field->VisualParent(), nullptr);
    // Qt deletes child widgets together with their parent widget, so the peer must have been
    // detached before the panel went. The ASSERT guards the dereference that follows.
    ASSERT_NE(field->Peer(), nullptr);
    EXPECT_EQ(field->Peer()->parentWidget(), nullptr);
    field->Text(QStringLiteral("still works"));
    EXPECT_EQ(field->Text(), QStringLiteral("still works"));
    // An element without a parent can still be laid out by itself and takes the width it was
    // given.
    child->Width(3);
    child->UpdateLayout();
    EXPECT_EQ(child->ActualWidth(), 3);
}
