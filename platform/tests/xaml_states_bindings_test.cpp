// Visual states with setters and triggers; bindings from observable sources with converters.
#include "platform/xaml/VisualStateManager.h"
#include "platform/xaml/controls/Control.h"
#include "platform/xaml/controls/Panel.h"
#include "platform/xaml/controls/TextBlock.h"
#include "platform/xaml/data/Binding.h"

#include <gtest/gtest.h>
#include <stdexcept>

using namespace platform;
using namespace platform::xaml;
using namespace platform::xaml::controls;
using namespace platform::xaml::data;

namespace {

// Tests two ways in which a property gets its value indirectly: from the setters of the current
// visual state, and from a binding to a source object. StatesFixture builds a control whose root
// carries a group with the states Narrow and Wide, and GoToState or a trigger moves between them.
// For bindings, Observable keeps values by name and raises PropertyChanged after each accepted
// write, which makes the bound text update. CountConverter sits between the two in the two-way
// test and throws on bad input, so that the binding's error count can be checked.
struct StatesFixture {
    std::shared_ptr<UserControl> control = std::make_shared<UserControl>();
    std::shared_ptr<Grid> root = std::make_shared<Grid>();
    std::shared_ptr<TextBlock> label = std::make_shared<TextBlock>(QStringLiteral("label"));
    VisualStateGroupPtr group = std::make_shared<VisualStateGroup>(QStringLiteral("Layout"));
    VisualStatePtr narrow, wide;

    StatesFixture()
    {
        // The setters below look the label up by this name, so the two strings have to match.
        label->Name(QStringLiteral("Label"));
        root->Children().Append(label);
        control->Content(root);
        narrow = group->AddState(QStringLiteral("Narrow"));
        narrow->AddSetter(QStringLiteral("Label"), TextBlock::FontSizeProperty(), 10.0);
        // This setter holds the element itself instead of its name, so both ways of addressing a
        // target are covered. Wide has no Width setter, which lets a test see the width go back
        // when Narrow is left.
        narrow->AddSetter(label, FrameworkElement::WidthProperty(), 50.0);
        wide = group->AddState(QStringLiteral("Wide"));
        wide->AddSetter(QStringLiteral("Label"), TextBlock::FontSizeProperty(), 30.0);
        // The group hangs on the root inside the control, while GoToState is given the control, so
        // the lookup has to go through its content.
        VisualStateManager::GetVisualStateGroups(root).Append(group);
    }
};

class Observable : public INotifyPropertyChanged, public ICustomPropertyProvider {
public:
    QVariant GetPropertyValue(const QString& name) const override
    {
        auto it = values.find(name);
        // An unknown name gives an invalid QVariant and adds no entry to the map.
        return it == values.end() ? QVariant() : it->second;
    }
    bool SetPropertyValue(const QString& name, const QVariant& value) override
    {
        // A refused write returns before the value is stored, counted or announced.
        if (name == QStringLiteral("ReadOnly"))
            return false;
        values[name] = value;
        ++writes;
        // Raised after the value is stored, because a listener may read it back at once through
        // GetPropertyValue and must get the new one.
        PropertyChanged.Raise(this, PropertyChangedEventArgs(name));
        return true;
    }
    void Set(const QString& name, const QVariant& value) { SetPropertyValue(name, value); }
    std::map<QString, QVariant> values;
    int writes = 0;
};

// Formats numbers as "<n> items" and parses them back; throws for negative numbers.
class CountConverter : public IValueConverter {
public:
    QVariant Convert(const QVariant& value, QMetaType, const QVariant& parameter, const QString&) override
    {
        // A value that is not a number becomes 0 in toInt and passes this check; only negative
        // numbers throw.
        if (value.toInt() < 0)
            throw std::runtime_error("negative count");
        // The parameter supplies the word: 3 with "items" gives "3 items".
        return QStringLiteral("%1 %2").arg(value.toInt()).arg(parameter.toString());
    }
    QVariant ConvertBack(const QVariant& value, QMetaType, const QVariant&, const QString&) override
    {
        bool ok = false;
        // Takes the text before the first space, so "8 items" gives 8. "many" has no space, so the
        // whole word is tried and ok stays false.
        const int n = value.toString().section(QLatin1Char(' '), 0, 0).toInt(&ok);
        if (!ok)
            throw std::runtime_error("not a count");
        return n;
    }
};

} // namespace

TEST(XamlVisualStates, GoToStateAppliesSettersAboveLocalValuesAndRestoresThem)
{
    StatesFixture f;
    // A local value is set first so that the end of the test can show that the states covered it
    // without overwriting it.
    f.label->FontSize(14);
    EXPECT_TRUE(VisualStateManager::GoToState(f.control, QStringLiteral("Narrow"), false));
    EXPECT_EQ(f.label->FontSize(), 10.0);
    EXPECT_EQ(f.label->Width(), 50.0);
    EXPECT_EQ(f.group->CurrentState(), f.narrow);

    EXPECT_TRUE(VisualStateManager::GoToState(f.control, QStringLiteral("Wide"), true));
    EXPECT_EQ(f.label->FontSize(), 30.0);
    EXPECT_TRUE(IsAuto(f.label->Width())) << "leaving a state takes its setters away";

    // An unknown state changes nothing.
    EXPECT_FALSE(VisualStateManager::GoToState(f.control, QStringLiteral("Huge"), false));
    EXPECT_EQ(f.group->CurrentState(), f.wide);
    EXPECT_EQ(f.label->FontSize(), 30.0);
    // FontSize reads 30 from the state while the local 14 is still stored underneath.
    EXPECT_EQ(f.label->ReadLocalValue(TextBlock::FontSizeProperty()).toDouble(), 14.0);
}

TEST(XamlVisualStates, TriggersWinOverTheRequestedStateWhileActive)
{
    StatesFixture f;
    auto trigger = std::make_shared<StateTrigger>();
    f.group->AddTrigger(f.wide, trigger);
    std::vector<QString> changes;
    f.group->CurrentStateChanged([&](const InspectablePtr&, const VisualStateChangedEventArgs& e) {
        changes.push_back(e.NewState ? e.NewState->Name() : QStringLiteral("-"));
    });
    VisualStateManager::GoToState(f.control, QStringLiteral("Narrow"), false);
    trigger->IsActive(true);
    EXPECT_EQ(f.group->CurrentState(), f.wide);
    // While the trigger holds Wide, this request changes no state and raises no event.
    VisualStateManager::GoToState(f.control, QStringLiteral("Narrow"), false);
    EXPECT_EQ(f.group->CurrentState(), f.wide) << "an active trigger keeps its state";
    trigger->IsActive(false);
    EXPECT_EQ(f.group->CurrentState(), f.narrow) << "the requested state comes back";
    // Two requests and two trigger switches give only three changes, since the second request for
    // Narrow came while Wide was held.
    EXPECT_EQ(changes, (std::vector<QString>{QStringLiteral("Narrow"), QStringLiteral("Wide"), QStringLiteral("Narrow")}));
}

TEST(XamlBindings, OneWayFollowsTheSourceAndTheDataContext)
{
    auto model = std::make_shared<Observable>();
    model->Set(QStringLiteral("Title"), QStringLiteral("first"));
    auto panel = std::make_shared<StackPanel>();
    auto text = std::make_shared<TextBlock>();
    panel->Children().Append(text);
    auto binding = std::make_shared<Binding>();
    binding->Path(QStringLiteral("Title"));
    // The binding is set before there is a source; it waits with empty text and picks the value up
    // once a data context arrives.
    BindingOperations::SetBinding(text, TextBlock::TextProperty(), binding);
    EXPECT_EQ(text->Text(), QString()) << "no data context yet";

    // The context is set on the panel, so the text block gets it from its parent.
    panel->DataContext(Box(model));
    EXPECT_EQ(text->Text(), QStringLiteral("first"));
    model->Set(QStringLiteral("Title"), QStringLiteral("second"));
    EXPECT_EQ(text->Text(), QStringLiteral("second"));
    model->Set(QStringLiteral("Other"), QStringLiteral("ignored"));
    EXPECT_EQ(text->Text(), QStringLiteral("second"));

    auto other = std::make_shared<Observable>();
    other->Set(QStringLiteral("Title"), QStringLiteral("other model"));
    panel->DataContext(Box(other));
    EXPECT_EQ(text->Text(), QStringLiteral("other model"));
    // The test still holds the first model, so its event really is raised and only the dropped
    // subscription keeps "stale" out.
    model->Set(QStringLiteral("Title"), QStringLiteral("stale"));
    EXPECT_EQ(text->Text(), QStringLiteral("other model")) << "the old source is no longer followed";
}

TEST(XamlBindings, TwoWayWithConverterAndFailuresThatAreReportedNotThrown)
{
    auto model = std::make_shared<Observable>();
    model->Set(QStringLiteral("Count"), 3);
    auto text = std::make_shared<TextBlock>();
    auto binding = std::make_shared<Binding>();
    binding->Source(model);
    binding->Path(QStringLiteral("Count"));
    binding->Mode(BindingMode::TwoWay);
    binding->Converter(std::make_shared<CountConverter>());
    binding->ConverterParameter(QStringLiteral("items"));
    auto expr = BindingOperations::SetBinding(text, TextBlock::TextProperty(), binding);
    EXPECT_EQ(text->Text(), QStringLiteral("3 items"));

    // The edit travels back through ConvertBack and stores 8. The model then raises
    // PropertyChanged in the middle of that write, and the text must come out unchanged.
    text->Text(QStringLiteral("8 items"));
    EXPECT_EQ(model->values[QStringLiteral("Count")].toInt(), 8);
    EXPECT_EQ(text->Text(), QStringLiteral("8 items"));

    // The rows run in order on the same model. The first stores -1 before Convert throws, and the
    // second never reaches the model, so both expect -1.
    const struct {
        const char* name;
        std::function<void()> act;
        QString expectedText;
        int expectedCount;
    } failures[] = {
        {"Convert throws: target keeps its value", [&] { model->Set(QStringLiteral("Count"), -1); },
         QStringLiteral("8 items"), -1},
        {"ConvertBack throws: source keeps its value", [&] { text->Text(QStringLiteral("many")); },
         QStringLiteral("many"), -1},
    };
    // Counting starts from the present number, and each row must add exactly one error to it.
    int errors = expr->ErrorCount();
    for (const auto& c : failures) {
        EXPECT_NO_THROW(c.act()) << c.name;
        EXPECT_EQ(text->Text(), c.expectedText) << c.name;
        EXPECT_EQ(model->values[QStringLiteral("Count")].toInt(), c.expectedCount) << c.name;
        EXPECT_EQ(expr->ErrorCount(), ++errors) << c.name;
    }

    // With a fallback, a failing read shows the fallback.
    binding->FallbackValue(QStringLiteral("?"));
    // The model still holds -1, so Convert throws again and the fallback replaces "many".
    expr->UpdateTarget();
    EXPECT_EQ(text->Text(), QStringLiteral("?"));
}

TEST(XamlBindings, AccessorsBindPlainObjectsAndValuesAreConvertedToTheTargetType)
{
    // Plain offers no lookup by name, so the binding can read size only through the accessor given
    // below.
    struct Plain : INotifyPropertyChanged {
        double size = 12;
    };
    auto source = std::make_shared<Plain>();
    auto text = std::make_shared<TextBlock>();
    auto binding = std::make_shared<Binding>();
    binding->Source(source);
    binding->Path(QStringLiteral("Size"));
    binding->SourceAccessors([](const InspectablePtr& s) { return QVariant(std::dynamic_pointer_cast<Plain>(s)->size); });
    BindingOperations::SetBinding(text, TextBlock::FontSizeProperty(), binding);
    EXPECT_EQ(text->FontSize(), 12.0);
    // Writing the field announces nothing; the text follows only once the event is raised by hand.
    source->size = 20;
    source->PropertyChanged.Raise(source.get(), PropertyChangedEventArgs(QStringLiteral("Size")));
    EXPECT_EQ(text->FontSize(), 20.0);
    source->PropertyChanged.Raise(source.get(), PropertyChangedEventArgs(QString()));  // every property

    // A value that cannot become the target's type is reported and dropped.
    auto bad = std::make_shared<Binding>();
    // With no path, the source value itself is what gets bound, and this string cannot become a
    // Thickness.
    bad->Source(QVariant(QStringLiteral("not a margin")));
    auto expr = BindingOperations::SetBinding(text, FrameworkElement::MarginProperty(), bad);
    EXPECT_EQ(expr->ErrorCount(), 1);
    EXPECT_EQ(text->Margin(), Thickness{});

    // The target owns its bindings: dropping the target drops the subscription.
    std::weak_ptr<BindingExpression> weak = BindingOperations::GetBindingExpression(text, TextBlock::FontSizeProperty());
    // The text block was never put in a tree, so this is its last owner. A weak pointer watches
    // the expression because a shared one would keep it alive.
    text.reset();
    EXPECT_TRUE(weak.expired());
    // Raised with the target gone, to show that the event no longer reaches for it.
    source->PropertyChanged.Raise(source.get(), PropertyChangedEventArgs(QStringLiteral("Size")));
    EXPECT_FALSE(source->PropertyChanged.HasHandlers());
}
