// Content through templates, template parts apart from the content, default and implicit styles,
// template application order, the typed property helpers and the animation value layer.
#include "platform/foundation/Error.h"
#include "platform/xaml/DataTemplate.h"
#include "platform/xaml/Style.h"
#include "platform/xaml/controls/ContentPresenter.h"
#include "platform/xaml/controls/Control.h"
#include "platform/xaml/controls/Panel.h"
#include "platform/xaml/controls/TextBlock.h"

#include <gtest/gtest.h>

using namespace platform;
using namespace platform::xaml;
using namespace platform::xaml::controls;

namespace {

// Data rather than an element, so a presenter can show it only through a template. Box carries the
// shared pointer in a QVariant and Unbox<Item> gives the same object back, which lets the tests
// compare items by pointer.
class Item : public IInspectable {
public:
    explicit Item(QString name, bool folder = false) : name(std::move(name)), folder(folder) {}
    QString name;
    bool folder;
};

// A template whose root is a grid holding a text block named "Label"; counts its trees.
DataTemplatePtr CountingTemplate(int& made, const QString& tag)
{
    // The factory holds made by reference and tag by value, so the counter must outlive every use
    // of the template. The count rises once per tree built, which is how the tests tell a reused
    // tree from a rebuilt one.
    return std::make_shared<DataTemplate>([&made, tag] {
        ++made;
        auto root = std::make_shared<Grid>();
        // The tag marks the root with the template it came from, so a test can read
        // ContentTemplateRoot()->Tag() to see which template was chosen.
        root->Tag(tag);
        auto label = std::make_shared<TextBlock>(tag);
        label->Name(QStringLiteral("Label"));
        root->Children().Append(label);
        return root;
    });
}

class FolderSelector : public DataTemplateSelector {
public:
    DataTemplatePtr folders, files;

protected:
    DataTemplatePtr SelectTemplateCore(const QVariant& item) override
    {
        // Content that holds no Item leaves i null; the && then guards the dereference and the
        // result is files. Since && binds tighter than ?:, the whole condition picks the branch.
        auto i = Unbox<Item>(item);
        return i && i->folder ? folders : files;
    }
};

// A control with parts of its own and a presenter for its content; records the order of the
// template and measure calls.
class PartsControl : public ContentControl {
public:
    // The parts are made here and not in OnApplyTemplate because OnContentChanged forwards to
    // _presenter, and content may be set before the template is applied. Until OnApplyTemplate
    // runs, the chrome is not a visual child of the control.
    PartsControl()
    {
        _chrome = std::make_shared<Border>();
        _chrome->Name(QStringLiteral("Chrome"));
        _presenter = std::make_shared<ContentPresenter>();
        _presenter->Name(QStringLiteral("Presenter"));
        _chrome->Child(_presenter);
    }
    std::vector<std::string> calls;
    // Stays at -1 until OnApplyTemplate has run, so a template that was never applied cannot pass
    // for a measured width.
    double widthSeenAtTemplate = -1;
    std::shared_ptr<ContentPresenter> _presenter;

protected:
    // Reads Width() at this very moment to show whether the styles are already in force, then
    // attaches the chrome, which brings the presenter along as its child. It has no guard against
    // a second run, which would append the same chrome again, so it relies on being called once.
    void OnApplyTemplate() override
    {
        calls.push_back("template");
        widthSeenAtTemplate = Width();
        AppendVisualChild(_chrome);
    }
    // Logs the call and leaves the sizing to the base class, so the log does not alter the layout.
    Size MeasureOverride(Size available) override
    {
        calls.push_back("measure");
        return ContentControl::MeasureOverride(available);
    }
    // Content goes to the presenter inside the chrome, not to the control itself.
    void OnContentChanged(const QVariant&, const QVariant& now) override { _presenter->Content(now); }

private:
    std::shared_ptr<Border> _chrome;
};

// Adds nothing to Control. Its type name serves as a style key of its own, so the style tests can
// register and withdraw styles without touching other controls.
class ProbeControl : public Control {
public:
    ProbeControl() = default;
};

class KeyedControl : public Control {
public:
    // The key stands in for the type's own name when the default style is looked up, so this
    // control takes the style registered for ProbeControl.
    KeyedControl() { DefaultStyleKey(QStringLiteral("ProbeControl")); }
};

// Takes the setters by value so that callers can pass a braced list, and moves them in as the
// style's whole list.
StylePtr StyleWith(std::vector<Setter> setters)
{
    auto style = std::make_shared<Style>();
    style->Setters() = std::move(setters);
    return style;
}

} // namespace

TEST(ContentPresenterTest, ShowsTextElementsAndObjectsThroughTheirTemplate)
{
    auto presenter = std::make_shared<ContentPresenter>();
    // A string without a template is shown in a TextBlock the presenter makes itself. That block
    // is the ContentElement, but ContentTemplateRoot stays null because no template took part.
    presenter->Content(QStringLiteral("plain text"));
    auto text = std::dynamic_pointer_cast<TextBlock>(presenter->ContentElement());
    ASSERT_TRUE(text);
    EXPECT_EQ(text->Text(), QStringLiteral("plain text"));
    EXPECT_EQ(presenter->ContentTemplateRoot(), nullptr);
    EXPECT_EQ(presenter->VisualChildrenCount(), 1u);

    auto border = std::make_shared<Border>();
    // An element is shown as it is. The swap has two halves: the old text block must lose its
    // parent and the border must gain the presenter, which keeps the child count at 1.
    presenter->Content(Box(border));
    EXPECT_EQ(presenter->ContentElement(), border);
    EXPECT_EQ(border->VisualParent(), presenter.get());
    EXPECT_EQ(text->VisualParent(), nullptr);
    EXPECT_EQ(presenter->VisualChildrenCount(), 1u);

    // An object with no template shows nothing; with one, the template root with the object as
    // its data context.
    auto item = std::make_shared<Item>(QStringLiteral("a.txt"));
    presenter->Content(Box(item));
    EXPECT_EQ(presenter->ContentElement(), nullptr);
    EXPECT_EQ(presenter->VisualChildrenCount(), 0u);
    int made = 0;
    // Setting the template after the content builds the tree at once: made is already 1 below,
    // with no layout pass in between.
    presenter->ContentTemplate(CountingTemplate(made, QStringLiteral("file")));
    auto root = std::dynamic_pointer_cast<FrameworkElement>(presenter->ContentTemplateRoot());
    ASSERT_TRUE(root);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(Unbox<Item>(root->DataContext()), item);
    // The data context inherits into the template's tree.
    EXPECT_EQ(Unbox<Item>(root->FindName(QStringLiteral("Label"))->DataContext()), item);

    // New content through the same template keeps the tree and changes its data context, as a
    // recycled item container needs.
    auto other = std::make_shared<Item>(QStringLiteral("b.txt"));
    presenter->Content(Box(other));
    EXPECT_EQ(made, 1);
    EXPECT_EQ(presenter->ContentTemplateRoot(), root);
    EXPECT_EQ(Unbox<Item>(root->DataContext()), other);

    // A string through a template is data too.
    presenter->Content(QStringLiteral("named"));
    // The tree made for the items serves the string as well, so the presenter's own TextBlock is
    // used just for strings that have no template.
    EXPECT_EQ(presenter->ContentTemplateRoot(), root);
    EXPECT_EQ(root->DataContext().toString(), QStringLiteral("named"));

    // A null QVariant takes the tree out even though a template is still set, instead of leaving
    // it up with an empty data context. The local root keeps the element alive so that its parent
    // can be checked afterwards.
    presenter->Content(QVariant());
    EXPECT_EQ(presenter->ContentElement(), nullptr);
    EXPECT_EQ(root->VisualParent(), nullptr);
}

TEST(ContentPresenterTest, SelectorPicksTheTemplatePerItem)
{
    // One counter for each template. Over three items the totals end at 1 and 1, because b.txt
    // goes into the tree that a.txt caused to be made.
    int folders = 0, files = 0;
    auto selector = std::make_shared<FolderSelector>();
    selector->folders = CountingTemplate(folders, QStringLiteral("folder"));
    selector->files = CountingTemplate(files, QStringLiteral("file"));
    auto presenter = std::make_shared<ContentPresenter>();
    presenter->ContentTemplateSelector(selector);

    presenter->Content(Box(std::make_shared<Item>(QStringLiteral("docs"), true)));
    auto first = std::dynamic_pointer_cast<FrameworkElement>(presenter->ContentTemplateRoot());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->Tag().toString(), QStringLiteral("folder"));
    // The step from a folder to a file changes the selected template, so the old tree cannot be
    // kept and a new root appears.
    presenter->Content(Box(std::make_shared<Item>(QStringLiteral("a.txt"))));
    auto second = std::dynamic_pointer_cast<FrameworkElement>(presenter->ContentTemplateRoot());
    ASSERT_TRUE(second);
    EXPECT_EQ(second->Tag().toString(), QStringLiteral("file"));
    // The selector returns the same template object as for a.txt, so the presenter keeps the root
    // and changes only its data.
    presenter->Content(Box(std::make_shared<Item>(QStringLiteral("b.txt"))));
    EXPECT_EQ(presenter->ContentTemplateRoot(), second);
    EXPECT_EQ(folders, 1);
    EXPECT_EQ(files, 1);

    // An explicit template wins over the selector.
    int fixed = 0;
    presenter->ContentTemplate(CountingTemplate(fixed, QStringLiteral("fixed")));
    // This item is a folder, so the selector would answer with the folder template; the tag read
    // below shows that its answer is not used.
    presenter->Content(Box(std::make_shared<Item>(QStringLiteral("c"), true)));
    EXPECT_EQ(std::dynamic_pointer_cast<FrameworkElement>(presenter->ContentTemplateRoot())->Tag().toString(),
              QStringLiteral("fixed"));
}

TEST(ContentPresenterTest, ArrangesContentByItsAlignmentsInsideThePadding)
{
    auto presenter = std::make_shared<ContentPresenter>();
    auto box = std::make_shared<Border>();
    box->Width(40);
    box->Height(20);
    presenter->Content(Box(box));
    presenter->Padding(Thickness(10));
    // The desired size is the box plus the padding on both sides: 40 + 10 + 10 = 60 wide and 20 +
    // 10 + 10 = 40 high, whatever larger space is offered.
    presenter->Measure({200, 100});
    EXPECT_EQ(presenter->DesiredSize(), (Size{60, 40}));

    // An alignment pair and the slot the box must get in 200 by 100. The padding leaves an inner
    // area of 180 by 80 at (10, 10). Right gives x = 10 + 180 - 40 = 150 and Bottom y = 10 + 80 -
    // 20 = 70; Center gives x = 10 + (180 - 40) / 2 = 80 and y = 10 + (80 - 20) / 2 = 40.
    struct Case {
        HorizontalAlignment h;
        VerticalAlignment v;
        Rect slot;
    };
    for (const Case& c : {Case{HorizontalAlignment::Left, VerticalAlignment::Top, {10, 10, 40, 20}},
                          Case{HorizontalAlignment::Right, VerticalAlignment::Bottom, {150, 70, 40, 20}},
                          Case{HorizontalAlignment::Center, VerticalAlignment::Center, {80, 40, 40, 20}},
                          Case{HorizontalAlignment::Stretch, VerticalAlignment::Stretch, {10, 10, 180, 80}}}) {
        presenter->HorizontalContentAlignment(c.h);
        presenter->VerticalContentAlignment(c.v);
        // The rectangle is the same in each round and the test does not measure again, so a
        // changed alignment alone must be enough to make this call place the box afresh.
        presenter->Arrange({0, 0, 200, 100});
        // With Stretch the slot is the whole inner area although the box has a fixed size of 40 by
        // 20: the slot is the space handed to the element, not the size it takes.
        EXPECT_EQ(box->LayoutSlot(), c.slot) << int(c.h) << "/" << int(c.v);
    }
}

TEST(ContentControlTest, ContentTemplateAndTemplateRoot)
{
    auto control = std::make_shared<ContentControl>();
    int made = 0;
    // The template is set before the content, the reverse of the presenter test, so both orders
    // are covered.
    control->ContentTemplate(CountingTemplate(made, QStringLiteral("entry")));
    auto item = std::make_shared<Item>(QStringLiteral("x"));
    control->Content(Box(item));
    auto root = std::dynamic_pointer_cast<FrameworkElement>(control->ContentTemplateRoot());
    ASSERT_TRUE(root);
    EXPECT_EQ(control->ContentElement(), root);
    EXPECT_EQ(Unbox<Item>(root->DataContext()), item);
    // No presenter stands in between: the control itself is the visual parent of what it shows.
    EXPECT_EQ(root->VisualParent(), control.get());

    // Dropping the template shows the object as nothing; text then shows as text again.
    control->ContentTemplate(nullptr);
    EXPECT_EQ(control->ContentElement(), nullptr);
    EXPECT_EQ(root->VisualParent(), nullptr);
    control->Content(QStringLiteral("hello"));
    auto text = std::dynamic_pointer_cast<TextBlock>(control->ContentElement());
    ASSERT_TRUE(text);
    EXPECT_EQ(text->Text(), QStringLiteral("hello"));
    control->Content(QStringLiteral("again"));
    // From one string to the next the text block stays and only its Text changes; the pointer
    // comparison would catch a block made anew.
    EXPECT_EQ(control->ContentElement(), text);
    EXPECT_EQ(text->Text(), QStringLiteral("again"));
}

TEST(TemplatePartsTest, PartsAreFoundApartFromTheContent)
{
    auto control = std::make_shared<PartsControl>();
    auto content = std::make_shared<StackPanel>();
    auto inner = std::make_shared<TextBlock>(QStringLiteral("inner"));
    inner->Name(QStringLiteral("Inner"));
    // Bears the name of a real part, so a lookup that strayed into the content would have a second
    // candidate for Chrome.
    auto impostor = std::make_shared<Border>();
    impostor->Name(QStringLiteral("Chrome"));
    content->Children().Append(impostor);
    content->Children().Append(inner);
    // At this point the content goes into a presenter that is not yet attached to the control.
    // ApplyTemplate then brings in chrome, presenter and content together, and only after that can
    // the parts be looked up.
    control->Content(Box(content));
    control->ApplyTemplate();

    // The presenter sits below the chrome, so the lookup must go deeper than the control's direct
    // children and yet stop short of what the presenter shows.
    EXPECT_EQ(control->GetTemplateChild(QStringLiteral("Presenter")), control->_presenter);
    auto chrome = control->GetTemplateChild(QStringLiteral("Chrome"));
    ASSERT_TRUE(chrome);
    EXPECT_NE(chrome, impostor);
    EXPECT_EQ(control->GetTemplateChild(QStringLiteral("Inner")), nullptr);
    EXPECT_EQ(control->GetTemplateChild(QString()), nullptr);
    // The page's own name lookup still reaches into the content.
    EXPECT_EQ(control->FindName(QStringLiteral("Inner")), inner);

    // A plain content control never takes its content's names for parts.
    auto plain = std::make_shared<ContentControl>();
    auto named = std::make_shared<Border>();
    named->Name(QStringLiteral("Part"));
    plain->Content(Box(named));
    EXPECT_EQ(plain->GetTemplateChild(QStringLiteral("Part")), nullptr);
}

TEST(TemplatePartsTest, TemplateAppliesOnceBeforeTheFirstMeasureAfterTheStyles)
{
    // The key is the bare class name, without the namespace. The registration outlives the
    // control, so the test registers null under the same key at its end; otherwise a PartsControl
    // made later would come out 120 wide.
    Style::RegisterDefault(QStringLiteral("PartsControl"),
                           StyleWith({Setter(FrameworkElement::WidthProperty(), 120.0)}));
    auto control = std::make_shared<PartsControl>();
    // Construction alone applies nothing; the template waits for the first Measure or for a call
    // to ApplyTemplate.
    EXPECT_TRUE(control->calls.empty());
    control->Measure({300, 300});
    // Without this the second Measure, given the same size, could be answered from the first
    // result and log nothing. The extra "measure" without an extra "template" is what shows that
    // the template is kept.
    control->InvalidateMeasure();
    control->Measure({300, 300});
    EXPECT_EQ(control->calls, (std::vector<std::string>{"template", "measure", "measure"}));
    EXPECT_EQ(control->widthSeenAtTemplate, 120.0);
    // False reports that there was nothing left to apply.
    EXPECT_FALSE(control->ApplyTemplate());
    Style::RegisterDefault(QStringLiteral("PartsControl"), nullptr);
}

TEST(DefaultStyleTest, DefaultStyleSitsUnderTheOwnStyleAndLocalValues)
{
    // Two setters, so that one can be overridden while the other shows through: styled gets its
    // own Height of 30 in place of 10, but still takes its Width of 40 from here.
    Style::RegisterDefault(QStringLiteral("ProbeControl"),
                           StyleWith({Setter(FrameworkElement::WidthProperty(), 40.0),
                                      Setter(FrameworkElement::HeightProperty(), 10.0)}));
    auto bare = std::make_shared<ProbeControl>();
    bare->Measure({100, 100});
    EXPECT_EQ(bare->Width(), 40.0);
    EXPECT_EQ(bare->Height(), 10.0);

    auto styled = std::make_shared<ProbeControl>();
    styled->Style(StyleWith({Setter(FrameworkElement::HeightProperty(), 30.0)}));
    styled->Measure({100, 100});
    EXPECT_EQ(styled->Width(), 40.0);
    EXPECT_EQ(styled->Height(), 30.0);
    styled->Width(55);
    EXPECT_EQ(styled->Width(), 55.0);
    // Removes the local 55 and nothing else, so Width falls back to the default style's 40 and not
    // to Auto.
    styled->ClearValue(FrameworkElement::WidthProperty());
    EXPECT_EQ(styled->Width(), 40.0);

    // A control naming another type's key takes that type's default style.
    auto keyed = std::make_shared<KeyedControl>();
    keyed->Measure({100, 100});
    EXPECT_EQ(keyed->Width(), 40.0);
    // Withdraws the default style. The check on unstyled needs this, and so does the next test,
    // which expects an Auto width from a ProbeControl whose own style sets only the height.
    Style::RegisterDefault(QStringLiteral("ProbeControl"), nullptr);

    auto unstyled = std::make_shared<ProbeControl>();
    unstyled->Measure({100, 100});
    EXPECT_TRUE(IsAuto(unstyled->Width()));
}

TEST(DefaultStyleTest, ImplicitStyleFromResourcesKeyedByType)
{
    auto page = std::make_shared<StackPanel>();
    // The resource key is the type's name as a string. The style is found from the children
    // although it lies in the resources of their parent.
    page->Resources()->Insert(QStringLiteral("ProbeControl"),
                              Box(StyleWith({Setter(FrameworkElement::WidthProperty(), 70.0)})));
    auto implicit = std::make_shared<ProbeControl>();
    auto own = std::make_shared<ProbeControl>();
    // This style leaves Width unset, and the width stays Auto: a style of the element's own
    // replaces the implicit one as a whole, without merging setters. A default style differs,
    // since its values show through wherever the own style is silent.
    own->Style(StyleWith({Setter(FrameworkElement::HeightProperty(), 5.0)}));
    auto text = std::make_shared<TextBlock>(QStringLiteral("not a probe"));
    page->Children().Append(implicit);
    page->Children().Append(own);
    page->Children().Append(text);
    page->Measure({300, 300});

    EXPECT_EQ(implicit->Width(), 70.0);
    // The implicit style is reported by Style() too, so a non-null result does not mean that the
    // element was given a style of its own.
    ASSERT_TRUE(implicit->Style());
    EXPECT_TRUE(IsAuto(own->Width()));
    EXPECT_EQ(own->Height(), 5.0);
    EXPECT_TRUE(IsAuto(text->Width()));

    // Giving the element a style of its own replaces the implicit one.
    implicit->Style(StyleWith({Setter(FrameworkElement::HeightProperty(), 9.0)}));
    // The 70 goes as soon as the new style is set, with no measure in between.
    EXPECT_TRUE(IsAuto(implicit->Width()));
    EXPECT_EQ(implicit->Height(), 9.0);
}

namespace {
// Each property sits in a function-local static, so it is made at the first call of its accessor
// and every later call returns the same object. Values belong to the instance; the properties are
// shared by all gauges.
class Gauge : public DependencyObject {
public:
    static const DP<double, Gauge>& Level()
    {
        // The default is 0.5. The callback receives the owner already typed as Gauge, with the old
        // and new values as doubles, so it can log to that instance without a cast.
        static const DP<double, Gauge> p{"Level", "Gauge", 0.5, [](Gauge& g, double o, double n) {
                                             g.changes.emplace_back(o, n);
                                         }};
        return p;
    }
    static const DP<QString>& Label()
    {
        static const DP<QString> p{"Label", "Gauge", QStringLiteral("none")};
        return p;
    }
    static const DP<std::shared_ptr<Item>>& Source()
    {
        // Registered without a default, so Get yields a null pointer until a source is set.
        static const DP<std::shared_ptr<Item>> p{"Source", "Gauge"};
        return p;
    }
    std::vector<std::pair<double, double>> changes;
};
} // namespace

TEST(TypedPropertyTest, TypedRegistrationGivesTypedAccessAndCallbacks)
{
    auto gauge = std::make_shared<Gauge>();
    EXPECT_EQ(Gauge::Level().Get(*gauge), 0.5);
    Gauge::Level().Set(*gauge, 0.75);
    // Writing the value already held raises no callback. One entry remains, {0.5, 0.75}, whose old
    // value is the default and not something stored earlier.
    Gauge::Level().Set(*gauge, 0.75);
    EXPECT_EQ(gauge->changes, (std::vector<std::pair<double, double>>{{0.5, 0.75}}));
    EXPECT_EQ(Gauge::Level().Property()->PropertyType(), QMetaType::fromType<double>());
    // The lookup takes a bare name or the form "(Owner.Name)", and answers an unknown name with
    // null instead of throwing.
    EXPECT_EQ(DependencyProperty::FindFor(*gauge, QStringLiteral("Level")), Gauge::Level().Property());
    EXPECT_EQ(DependencyProperty::FindFor(*gauge, QStringLiteral("(Gauge.Label)")), Gauge::Label().Property());
    EXPECT_EQ(DependencyProperty::FindFor(*gauge, QStringLiteral("Nothing")), nullptr);

    EXPECT_EQ(Gauge::Label().Get(*gauge), QStringLiteral("none"));
    Gauge::Label().Set(*gauge, QStringLiteral("full"));
    // The typed property can be passed to the untyped GetValue, and both ways read the same stored
    // value.
    EXPECT_EQ(gauge->GetValue(Gauge::Label()).toString(), QStringLiteral("full"));

    auto item = std::make_shared<Item>(QStringLiteral("i"));
    EXPECT_EQ(Gauge::Source().Get(*gauge), nullptr);
    Gauge::Source().Set(*gauge, item);
    EXPECT_EQ(Gauge::Source().Get(*gauge), item);

    const auto* bare = DependencyProperty::Register<int>(QStringLiteral("Count"), QStringLiteral("Gauge"), 3);
    EXPECT_EQ(gauge->GetValue(bare).toInt(), 3);
    // Registration fixes the value type for untyped writes too: this text cannot become an int, so
    // SetValue throws instead of storing it.
    EXPECT_THROW(gauge->SetValue(bare, QStringLiteral("not a number")), ArgumentException);
}

TEST(TypedPropertyTest, PropertiesAreFoundAlongTheClassChain)
{
    // The four names are declared at four levels, from ContentControl through Control and
    // FrameworkElement to UIElement, so the lookup has to follow the base classes of the object's
    // type.
    auto button = std::make_shared<ContentControl>();
    EXPECT_EQ(DependencyProperty::FindFor(*button, QStringLiteral("Content")), ContentControl::ContentProperty());
    EXPECT_EQ(DependencyProperty::FindFor(*button, QStringLiteral("Background")), Control::BackgroundProperty());
    EXPECT_EQ(DependencyProperty::FindFor(*button, QStringLiteral("Width")), FrameworkElement::WidthProperty());
    EXPECT_EQ(DependencyProperty::FindFor(*button, QStringLiteral("Opacity")), UIElement::OpacityProperty());
    // The name comes without its namespaces, the same form in which the style keys are written.
    EXPECT_EQ(TypeNameOf(*button), QStringLiteral("ContentControl"));
}

TEST(AnimationLayerTest, AnimatedValueWinsAndGivesTheBaseBack)
{
    auto element = std::make_shared<Border>();
    std::vector<double> seen;
    // Reads the property back inside the callback, so seen holds the values in effect at each
    // notification and not the values written.
    element->RegisterPropertyChangedCallback(UIElement::OpacityProperty(), [&](DependencyObject& d, const DependencyProperty* p) {
        seen.push_back(d.GetValue(p).toDouble());
    });
    element->Opacity(0.8);
    element->SetAnimatedValue(UIElement::OpacityProperty(), 0.2);
    EXPECT_EQ(element->Opacity(), 0.2);
    EXPECT_EQ(element->GetAnimationBaseValue(UIElement::OpacityProperty()).toDouble(), 0.8);
    // A local write under a running animation changes the base, not what shows.
    element->Opacity(0.6);
    EXPECT_EQ(element->Opacity(), 0.2);
    // A visual state's value ranks below the animation and above the local value. The 0.4 stays
    // hidden behind 0.2 for now and, once the animation is cleared, shows in place of the local
    // 0.6.
    element->SetVisualStateValue(UIElement::OpacityProperty(), 0.4);
    EXPECT_EQ(element->Opacity(), 0.2);
    element->ClearAnimatedValue(UIElement::OpacityProperty());
    EXPECT_EQ(element->Opacity(), 0.4);
    // Five changes give three notifications: 0.8 from the first local write, 0.2 as the animation
    // takes over and 0.4 as it is cleared. The writes of 0.6 and 0.4 made under the animation did
    // not alter what shows, so they notify nobody.
    EXPECT_EQ(seen, (std::vector<double>{0.8, 0.2, 0.4}));
}
