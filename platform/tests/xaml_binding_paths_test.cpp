// Bindings along dotted paths through observable objects and dependency objects, with sources
// from an object, a named element or the target itself, in the three modes and the source
// update triggers; null values, fallbacks and failures.
#include "platform/xaml/controls/Button.h"
#include "platform/xaml/controls/ContentPresenter.h"
#include "platform/xaml/controls/Panel.h"
#include "platform/xaml/controls/TextBlock.h"
#include "platform/xaml/data/Binding.h"

#include <gtest/gtest.h>
#include <map>

using namespace platform;
using namespace platform::xaml;
using namespace platform::xaml::controls;
using namespace platform::xaml::data;

namespace {

// An observable bag of named values.
class Model : public INotifyPropertyChanged, public ICustomPropertyProvider {
public:
    // An unknown name gives an invalid QVariant, the same answer as for a name stored with a null
    // value.
    QVariant GetPropertyValue(const QString& name) const override
    {
        auto it = values.find(name);
        return it == values.end() ? QVariant() : it->second;
    }
    // The value is stored before the event is raised, so a handler that reads the property back
    // gets the new one. The event is raised even when the value is equal to the old one, and an
    // unknown name is simply added.
    bool SetPropertyValue(const QString& name, const QVariant& value) override
    {
        values[name] = value;
        PropertyChanged.Raise(this, PropertyChangedEventArgs(name));
        return true;
    }
    // Goes through SetPropertyValue, so a change made by a test raises the same event as a value
    // written back by a binding.
    void Set(const QString& name, const QVariant& value) { SetPropertyValue(name, value); }
    size_t Subscribers() const { return PropertyChanged.HasHandlers() ? 1 : 0; }
    std::map<QString, QVariant> values;
};

std::shared_ptr<Model> Folder(const QString& name)
{
    auto folder = std::make_shared<Model>();
    folder->Set(QStringLiteral("Name"), name);
    return folder;
}

// Leaves the source open: the caller adds Source, ElementName or RelativeSource, or relies on the
// target's DataContext.
std::shared_ptr<Binding> PathBinding(const QString& path, BindingMode mode = BindingMode::OneWay)
{
    auto binding = std::make_shared<Binding>();
    binding->Path(path);
    binding->Mode(mode);
    return binding;
}

// Makes all inputs of a conversion visible in the target's text: "start" with parameter "p" and
// language "de-DE" becomes "start|p|de-DE". The way back keeps what stands before the first bar,
// so a value survives the round trip only if it contains no bar itself.
class EchoConverter : public IValueConverter {
public:
    QVariant Convert(const QVariant& value, QMetaType, const QVariant& parameter, const QString& language) override
    {
        // The three texts are filled in by one call, so a "%2" inside the value would stay as it
        // is and not be replaced.
        return QStringLiteral("%1|%2|%3").arg(value.toString(), parameter.toString(), language);
    }
    QVariant ConvertBack(const QVariant& value, QMetaType, const QVariant&, const QString&) override
    {
        return value.toString().section(QLatin1Char('|'), 0, 0);
    }
};

} // namespace

// Changes the path "Folder.Name" first at its end, then in its middle, then breaks it with a null
// and mends it again. After each change the text is read at once, so the binding has to react
// within the setter call.
TEST(BindingPaths, DottedPathFollowsAndResubscribesWhenAnIntermediateChanges)
{
    auto model = std::make_shared<Model>();
    auto first = Folder(QStringLiteral("docs"));
    model->Set(QStringLiteral("Folder"), Box(first));
    auto text = std::make_shared<TextBlock>();
    text->DataContext(Box(model));
    text->SetBinding(TextBlock::TextProperty(), PathBinding(QStringLiteral("Folder.Name")));
    EXPECT_EQ(text->Text(), QStringLiteral("docs"));

    // The event comes from the folder and not from the model that holds it, so the binding has to
    // listen at every step of the path.
    first->Set(QStringLiteral("Name"), QStringLiteral("documents"));
    EXPECT_EQ(text->Text(), QStringLiteral("documents"));

    auto second = Folder(QStringLiteral("music"));
    model->Set(QStringLiteral("Folder"), Box(second));
    EXPECT_EQ(text->Text(), QStringLiteral("music"));
    first->Set(QStringLiteral("Name"), QStringLiteral("stale"));
    EXPECT_EQ(text->Text(), QStringLiteral("music")) << "the replaced folder is no longer followed";
    // The text alone would not prove this: a handler left on the old folder that read the whole
    // path again would also arrive at "music".
    EXPECT_FALSE(first->PropertyChanged.HasHandlers());
    second->Set(QStringLiteral("Name"), QStringLiteral("songs"));
    EXPECT_EQ(text->Text(), QStringLiteral("songs"));

    // A null step on the way is not an error: the target takes the fallback, or its default.
    auto expr = BindingOperations::GetBindingExpression(text, TextBlock::TextProperty());
    model->Set(QStringLiteral("Folder"), QVariant());
    // No fallback is set on this binding, so the text goes to the property's default, the empty
    // string, and does not keep "songs".
    EXPECT_EQ(text->Text(), QString());
    EXPECT_EQ(expr->ErrorCount(), 0);
    // The null cut the path after its first step. The binding still has to listen to the model, or
    // it would miss the new folder.
    model->Set(QStringLiteral("Folder"), Box(Folder(QStringLiteral("back"))));
    EXPECT_EQ(text->Text(), QStringLiteral("back"));
}

// The label and the element called "Box" sit in different branches of the page, so the name has to
// be looked for upwards from the label and not only among its neighbours.
TEST(BindingPaths, PathsThroughDependencyObjectsAndNamedElements)
{
    auto page = std::make_shared<StackPanel>();
    auto box = std::make_shared<Border>();
    box->Name(QStringLiteral("Box"));
    box->Width(40);
    auto inner = std::make_shared<StackPanel>();
    auto label = std::make_shared<TextBlock>();
    inner->Children().Append(label);
    page->Children().Append(box);
    page->Children().Append(inner);

    auto byName = PathBinding(QStringLiteral("Width"));
    byName->ElementName(QStringLiteral("Box"));
    label->SetBinding(TextBlock::FontSizeProperty(), byName);
    EXPECT_EQ(label->FontSize(), 40.0);
    box->Width(22);
    EXPECT_EQ(label->FontSize(), 22.0);

    // Dependency objects and observable objects mixed along one path; "(Owner.Name)" steps.
    auto model = std::make_shared<Model>();
    model->Set(QStringLiteral("Title"), QStringLiteral("report"));
    box->Tag(Box(model));
    // The dot inside the parentheses belongs to the first step, so the path has two steps: the Tag
    // of the element, then Title of the object stored there.
    auto mixed = PathBinding(QStringLiteral("(FrameworkElement.Tag).Title"));
    mixed->ElementName(QStringLiteral("Box"));
    label->SetBinding(TextBlock::TextProperty(), mixed);
    EXPECT_EQ(label->Text(), QStringLiteral("report"));
    model->Set(QStringLiteral("Title"), QStringLiteral("summary"));
    EXPECT_EQ(label->Text(), QStringLiteral("summary"));
    auto other = std::make_shared<Model>();
    other->Set(QStringLiteral("Title"), QStringLiteral("other"));
    // Here the middle of the path is a dependency property, and its change has to move the binding
    // to the other model just as an observable property would.
    box->Tag(Box(other));
    EXPECT_EQ(label->Text(), QStringLiteral("other"));

    // The nearest name wins: a name inside the label's own branch before one further out.
    auto near = std::make_shared<Border>();
    near->Name(QStringLiteral("Box"));
    near->Width(7);
    inner->Children().Append(near);
    // The same binding object is set a second time, which makes it look for the name again. It now
    // finds the border with width 7 beside the label, where the earlier search had ended at the
    // outer one with width 22.
    label->SetBinding(TextBlock::FontSizeProperty(), byName);
    EXPECT_EQ(label->FontSize(), 7.0);

    // Self: the target is its own source.
    auto self = PathBinding(QStringLiteral("Width"));
    self->RelativeSource({RelativeSourceMode::Self});
    box->SetBinding(FrameworkElement::HeightProperty(), self);
    // The width was last set to 22 further up, and the height takes it over as soon as the binding
    // is set.
    EXPECT_EQ(box->Height(), 22.0);
    box->Width(30);
    EXPECT_EQ(box->Height(), 30.0);
}

// Runs one sequence for the three modes: read "a", change the source to "b", then set the target
// to "typed". The two flags of a case say which of the later steps may reach the other side.
TEST(BindingPaths, ModesDecideWhatFollowsAndWhatIsWrittenBack)
{
    struct Case {
        BindingMode mode;
        bool follows;
        bool writesBack;
    };
    for (const Case& c : {Case{BindingMode::OneTime, false, false}, Case{BindingMode::OneWay, true, false},
                          Case{BindingMode::TwoWay, true, true}}) {
        SCOPED_TRACE(int(c.mode));
        // Model, folder and target are new for each mode, so a value written back in one case
        // cannot show up in the next.
        auto model = std::make_shared<Model>();
        auto folder = Folder(QStringLiteral("a"));
        model->Set(QStringLiteral("Folder"), Box(folder));
        auto text = std::make_shared<TextBlock>();
        auto binding = PathBinding(QStringLiteral("Folder.Name"), c.mode);
        binding->Source(model);
        text->SetBinding(TextBlock::TextProperty(), binding);
        EXPECT_EQ(text->Text(), QStringLiteral("a"));

        folder->Set(QStringLiteral("Name"), QStringLiteral("b"));
        EXPECT_EQ(text->Text(), c.follows ? QStringLiteral("b") : QStringLiteral("a"));
        text->Text(QStringLiteral("typed"));
        // Without writing back the folder still holds "b" from the change above, also in the
        // one-time case, where the target never showed it.
        EXPECT_EQ(folder->values[QStringLiteral("Name")].toString(), c.writesBack ? QStringLiteral("typed") : QStringLiteral("b"));
    }

    // Two-way into a dependency property of a named element, through a converter.
    auto page = std::make_shared<StackPanel>();
    auto source = std::make_shared<TextBlock>(QStringLiteral("start"));
    source->Name(QStringLiteral("Source"));
    auto target = std::make_shared<TextBlock>();
    page->Children().Append(source);
    page->Children().Append(target);
    auto binding = PathBinding(QStringLiteral("Text"), BindingMode::TwoWay);
    binding->ElementName(QStringLiteral("Source"));
    binding->Converter(std::make_shared<EchoConverter>());
    binding->ConverterParameter(QStringLiteral("p"));
    binding->ConverterLanguage(QStringLiteral("de-DE"));
    target->SetBinding(TextBlock::TextProperty(), binding);
    EXPECT_EQ(target->Text(), QStringLiteral("start|p|de-DE"));
    // The text has the form that Convert produces, so converting it back to "edited" and forward
    // again gives the same text, and the two sides agree.
    target->Text(QStringLiteral("edited|p|de-DE"));
    EXPECT_EQ(source->Text(), QStringLiteral("edited"));
    source->Text(QStringLiteral("again"));
    EXPECT_EQ(target->Text(), QStringLiteral("again|p|de-DE"));
}

// Takes one text box per trigger through a change by code, a loss of focus and an explicit update,
// and checks the model after each. By default the text waits for the loss of focus;
// PropertyChanged writes at once; Explicit ignores both.
TEST(BindingPaths, TextBoxWritesBackWhenItLosesFocusUnlessToldOtherwise)
{
    auto model = std::make_shared<Model>();
    model->Set(QStringLiteral("Query"), QStringLiteral("start"));
    const struct {
        UpdateSourceTrigger trigger;
        bool writesOnChange;
        bool writesOnLostFocus;
    } cases[] = {{UpdateSourceTrigger::Default, false, true},
                 {UpdateSourceTrigger::PropertyChanged, true, true},
                 {UpdateSourceTrigger::Explicit, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.trigger));
        // The model is shared by the cases and each of them ends with "typed" in it, so it is set
        // back before the next box is bound.
        model->Set(QStringLiteral("Query"), QStringLiteral("start"));
        auto box = std::make_shared<TextBox>();
        auto binding = PathBinding(QStringLiteral("Query"), BindingMode::TwoWay);
        binding->Source(model);
        binding->UpdateSourceTrigger(c.trigger);
        auto expr = box->SetBinding(TextBox::TextProperty(), binding);
        EXPECT_EQ(box->Text(), QStringLiteral("start"));
        box->Text(QStringLiteral("typed"));
        EXPECT_EQ(model->values[QStringLiteral("Query")].toString(),
                  c.writesOnChange ? QStringLiteral("typed") : QStringLiteral("start"));
        // The focus handler is called directly, so no window is needed. The gain comes first so
        // that the loss ends a real focus period.
        box->OnPeerFocusChanged(true, Qt::OtherFocusReason);
        box->OnPeerFocusChanged(false, Qt::TabFocusReason);
        EXPECT_EQ(model->values[QStringLiteral("Query")].toString(),
                  c.writesOnLostFocus ? QStringLiteral("typed") : QStringLiteral("start"));
        // An explicit update writes under any trigger. For Explicit it is the first write of the
        // case; for the other two the model already holds "typed".
        expr->UpdateSource();
        EXPECT_EQ(model->values[QStringLiteral("Query")].toString(), QStringLiteral("typed"));
    }
}

// Keeps two situations apart: a null at the end of a valid path is answered by TargetNullValue and
// counts no error, while a step that cannot be resolved counts one error per attempt.
TEST(BindingPaths, NullValuesFallbacksAndFailuresAreReportedNotThrown)
{
    auto model = std::make_shared<Model>();
    model->Set(QStringLiteral("Name"), QVariant());
    auto text = std::make_shared<TextBlock>(QStringLiteral("kept"));
    auto binding = PathBinding(QStringLiteral("Name"));
    binding->Source(model);
    binding->TargetNullValue(QStringLiteral("(none)"));
    binding->Converter(std::make_shared<EchoConverter>());
    auto expr = text->SetBinding(TextBlock::TextProperty(), binding);
    EXPECT_EQ(text->Text(), QStringLiteral("(none)")) << "the converter is not asked for a null value";
    model->Set(QStringLiteral("Name"), QStringLiteral("x"));
    // Neither parameter nor language is set on this binding, so both places after the bars stay
    // empty.
    EXPECT_EQ(text->Text(), QStringLiteral("x||"));

    // A step that names no property of a plain value or object is an error, reported and
    // answered with the fallback when there is one.
    struct Plain : IInspectable {};
    // The three sources fail for different reasons: a plain number, an object that offers no
    // access to properties, and an element that lacks the named one.
    const struct {
        const char* name;
        QVariant source;
        QString path;
    } failures[] = {
        {"a step into a number", QVariant(5), QStringLiteral("Digits")},
        {"an object without properties", Box(std::make_shared<Plain>()), QStringLiteral("Anything")},
        {"an element property that does not exist", Box(std::make_shared<Border>()), QStringLiteral("NoSuchProperty")},
    };
    for (const auto& f : failures) {
        auto target = std::make_shared<TextBlock>(QStringLiteral("kept"));
        auto b = PathBinding(f.path);
        b->Source(f.source);
        auto e = target->SetBinding(TextBlock::TextProperty(), b);
        // With no fallback a failed binding leaves the target's own text alone, unlike the null
        // step in the middle of a path, which resets it to the default.
        EXPECT_EQ(target->Text(), QStringLiteral("kept")) << f.name;
        EXPECT_EQ(e->ErrorCount(), 1) << f.name;
        // The fallback is added to the binding already in use and the target is then updated by
        // hand. The path fails a second time, so the count goes from 1 to 2 although the target
        // now has a value to show.
        b->FallbackValue(QStringLiteral("fallback"));
        EXPECT_NO_THROW(e->UpdateTarget()) << f.name;
        EXPECT_EQ(target->Text(), QStringLiteral("fallback")) << f.name;
        EXPECT_EQ(e->ErrorCount(), 2) << f.name;
    }
    // The first binding met a null and then a normal value, and neither of them counts as an
    // error.
    EXPECT_EQ(expr->ErrorCount(), 0);
}

// Dots separate steps only outside parentheses, blanks around a step are dropped, and an empty
// path has no steps at all.
TEST(BindingPaths, SplitsPathsIntoSteps)
{
    EXPECT_EQ(SplitPropertyPath(QStringLiteral("A.B.C")), (std::vector<QString>{"A", "B", "C"}));
    // Of the three dots only the middle one separates. The parentheses stay in the result, which
    // keeps an "(Owner.Name)" step distinguishable from a plain name.
    EXPECT_EQ(SplitPropertyPath(QStringLiteral("(UIElement.RenderTransform).(TranslateTransform.X)")),
              (std::vector<QString>{"(UIElement.RenderTransform)", "(TranslateTransform.X)"}));
    EXPECT_EQ(SplitPropertyPath(QStringLiteral(" Folder . Name ")), (std::vector<QString>{"Folder", "Name"}));
    EXPECT_TRUE(SplitPropertyPath(QString()).empty());
}

namespace {

// A control with a part of its own and a presenter that shows its content.
class Card : public ContentControl {
public:
    // Builds the card's own tree in code, without a template. The presenter exists before any
    // content can be set, which OnContentChanged relies on.
    Card()
    {
        part = std::make_shared<TextBlock>();
        presenter = std::make_shared<ContentPresenter>();
        auto panel = std::make_shared<StackPanel>();
        panel->Children().Append(part);
        panel->Children().Append(presenter);
        AppendVisualChild(panel);
    }
    std::shared_ptr<TextBlock> part;
    std::shared_ptr<ContentPresenter> presenter;

protected:
    // Hands the content to the presenter, so it is shown inside the card's tree without being one
    // of the card's own parts.
    void OnContentChanged(const QVariant&, const QVariant& now) override { presenter->Content(now); }
};

// Makes a new binding on every call, so the targets in a test share no binding object.
std::shared_ptr<Binding> TagOfTemplatedParent()
{
    auto binding = PathBinding(QStringLiteral("Tag"));
    binding->RelativeSource({RelativeSourceMode::TemplatedParent});
    return binding;
}

} // namespace

// Nests one card in another and binds three texts to the Tag of their templated parent. Each
// card's part has to find its own card, while the text given as content finds none although it is
// shown inside both.
TEST(BindingPaths, TemplatedParentIsTheControlWhoseOwnTreeHoldsTheTarget)
{
    auto outer = std::make_shared<Card>();
    auto inner = std::make_shared<Card>();
    auto content = std::make_shared<TextBlock>(QStringLiteral("content"));
    outer->Tag(QStringLiteral("outer"));
    inner->Tag(QStringLiteral("inner"));
    inner->Content(Box(content));
    // The inner card now lies within the outer one's tree, so the search from the inner part has
    // to stop at the nearer card and must not reach "outer".
    outer->Content(Box(inner));

    outer->part->SetBinding(TextBlock::TextProperty(), TagOfTemplatedParent());
    inner->part->SetBinding(TextBlock::TextProperty(), TagOfTemplatedParent());
    content->SetBinding(TextBlock::TextProperty(), TagOfTemplatedParent());
    EXPECT_EQ(outer->part->Text(), QStringLiteral("outer"));
    EXPECT_EQ(inner->part->Text(), QStringLiteral("inner"));
    EXPECT_EQ(content->Text(), QString()) << "content has no templated parent";
    inner->Tag(QStringLiteral("changed"));
    EXPECT_EQ(inner->part->Text(), QStringLiteral("changed"));

    // Nor do the elements a user control holds.
    auto user = std::make_shared<UserControl>();
    auto text = std::make_shared<TextBlock>(QStringLiteral("own"));
    user->Content(text);
    user->Tag(QStringLiteral("user"));
    text->SetBinding(TextBlock::TextProperty(), TagOfTemplatedParent());
    // A missing templated parent gives the default, so "own" is replaced by the empty text and not
    // kept as it is after a failed path.
    EXPECT_EQ(text->Text(), QString());
}
