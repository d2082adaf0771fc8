/*
 * Builds a search field from a grid that holds a text box and a button, and keeps the control's
 * own Text property equal to the inner field's text. Typed text flows from the field into the
 * property, text set by code flows from the property into the field, and two flags stop either
 * direction from echoing back. Both paths meet in OnDependencyPropertyChanged, which raises
 * TextChanged with the matching reason. Enter in the field and a click on the button both end in
 * SubmitQuery.
 */
#include "platform/xaml/controls/AutoSuggestBox.h"

#include "platform/xaml/Guarded.h"
#include "platform/xaml/controls/Panel.h"

namespace platform::xaml::controls {

AutoSuggestBox::AutoSuggestBox()
    : _root(std::make_shared<Grid>()), _textBox(std::make_shared<TextBox>()), _queryButton(std::make_shared<Button>())
{
    _root->AddColumn(GridLength::Star());
    _root->AddColumn(GridLength::Auto());
    _textBox->Name(QStringLiteral("TextBox"));
    _textBox->HorizontalAlignment(xaml::HorizontalAlignment::Stretch);
    _textBox->VerticalAlignment(xaml::VerticalAlignment::Center);
    _queryButton->Name(QStringLiteral("QueryButton"));
    _queryButton->VerticalAlignment(xaml::VerticalAlignment::Stretch);
    _queryButton->Margin({4, 0, 0, 0});
    Grid::SetColumn(_queryButton, 1);
    _root->Children().Append(_textBox);
    _root->Children().Append(_queryButton);
    AppendVisualChild(_root);
    QueryIcon(std::make_shared<SymbolIcon>(Symbol::Find));
    VerticalAlignment(xaml::VerticalAlignment::Top);

    // Typing "a" sets _fromField around the property write, so OnDependencyPropertyChanged skips
    // the write-back and reports UserInput. Text pushed in from the property arrives with _syncing
    // set and is dropped here.
    _textBox->TextChanged([this](const InspectablePtr&, const RoutedEventArgs&) {
        if (_syncing)
            return;
        _fromField = true;
        Text(_textBox->Text());
        _fromField = false;
    });
    _textBox->AddHandler(UIElement::KeyDownEvent(), [this](const InspectablePtr&, input::KeyRoutedEventArgs& e) {
        if (e.Key() != system::VirtualKey::Enter)
            return;
        e.Handled(true);
        SubmitQuery();
    }, false);
    _queryButton->Click([this](const InspectablePtr&, const RoutedEventArgs&) { SubmitQuery(); });
}

// The function-local static registers the property once, so the returned pointer stays the same
// and can be compared with args.Property.
const DependencyProperty* AutoSuggestBox::TextProperty()
{
    static const auto* p = DependencyProperty::Register<QString>(QStringLiteral("Text"), QStringLiteral("AutoSuggestBox"));
    return p;
}

const DependencyProperty* AutoSuggestBox::PlaceholderTextProperty()
{
    static const auto* p = DependencyProperty::Register<QString>(QStringLiteral("PlaceholderText"), QStringLiteral("AutoSuggestBox"));
    return p;
}

QString AutoSuggestBox::Text() const { return GetValue(TextProperty()).toString(); }
void AutoSuggestBox::Text(const QString& value) { SetValue(TextProperty(), value); }
QString AutoSuggestBox::PlaceholderText() const { return GetValue(PlaceholderTextProperty()).toString(); }
void AutoSuggestBox::PlaceholderText(const QString& value) { SetValue(PlaceholderTextProperty(), value); }

void AutoSuggestBox::QueryIcon(std::shared_ptr<IconElement> icon)
{
    _queryIcon = std::move(icon);
    _queryButton->Content(Box(_queryIcon));
    _queryButton->Visibility(_queryIcon ? Visibility::Visible : Visibility::Collapsed);
}

void AutoSuggestBox::SubmitQuery()
{
    // Holds a reference while handlers run, since one of them may release the box. The arguments
    // copy the text beforehand, so a handler that changes Text does not alter the query being
    // reported.
    auto self = SharedFromThis();
    const AutoSuggestBoxQuerySubmittedEventArgs args(Text());
    Guarded("QuerySubmitted", [&] { QuerySubmitted.Raise(InspectablePtr(self), args); });
}

Size AutoSuggestBox::MeasureOverride(Size available)
{
    _root->Measure(available);
    return _root->DesiredSize();
}

Size AutoSuggestBox::ArrangeOverride(Size finalSize)
{
    _root->Arrange({0, 0, finalSize.Width, finalSize.Height});
    return finalSize;
}

void AutoSuggestBox::OnDependencyPropertyChanged(const DependencyPropertyChangedEventArgs& args)
{
    Control::OnDependencyPropertyChanged(args);
    if (args.Property == PlaceholderTextProperty()) {
        _textBox->PlaceholderText(PlaceholderText());
        return;
    }
    if (args.Property != TextProperty())
        return;
    const bool user = _fromField;
    if (!user) {
        // Setting the field's text runs its TextChanged handler; the flag makes that handler
        // return instead of writing the same text back with _fromField set.
        _syncing = true;
        _textBox->Text(Text());
        _syncing = false;
    }
    auto self = SharedFromThis();
    const AutoSuggestBoxTextChangedEventArgs e(user ? AutoSuggestionBoxTextChangeReason::UserInput
                                                    : AutoSuggestionBoxTextChangeReason::ProgrammaticChange);
    Guarded("TextChanged", [&] { TextChanged.Raise(InspectablePtr(self), e); });
}

} // namespace platform::xaml::controls
