#pragma once
// AutoSuggestBox: a search field — a text box with a query button — that submits its text.
// Enter in the field or a click on the button raises QuerySubmitted with the text; every change
// of the text raises TextChanged with the reason: the user's typing or a change made by code.
// Suggestion lists are not shown here (the application offers none).
#include "platform/xaml/controls/Button.h"
#include "platform/xaml/controls/Control.h"
#include "platform/xaml/controls/Icons.h"
#include "platform/xaml/controls/Panel.h"

namespace platform::xaml::controls {

enum class AutoSuggestionBoxTextChangeReason { UserInput = 0, ProgrammaticChange = 1, SuggestionChosen = 2 };

class AutoSuggestBoxTextChangedEventArgs {
public:
    explicit AutoSuggestBoxTextChangedEventArgs(AutoSuggestionBoxTextChangeReason reason) : _reason(reason) {}
    AutoSuggestionBoxTextChangeReason Reason() const { return _reason; }

private:
    AutoSuggestionBoxTextChangeReason _reason;
};

class AutoSuggestBoxQuerySubmittedEventArgs {
public:
    explicit AutoSuggestBoxQuerySubmittedEventArgs(QString queryText) : _queryText(std::move(queryText)) {}
    const QString& QueryText() const { return _queryText; }
    // The suggestion the query was chosen from; none here.
    QVariant ChosenSuggestion() const { return {}; }

private:
    QString _queryText;
};

class AutoSuggestBox : public Control {
public:
    AutoSuggestBox();

    static const DependencyProperty* TextProperty();
    static const DependencyProperty* PlaceholderTextProperty();
    QString Text() const;
    void Text(const QString& value);
    QString PlaceholderText() const;
    void PlaceholderText(const QString& value);
    // The button's icon (a Find symbol unless set; null hides the button).
    std::shared_ptr<IconElement> QueryIcon() const { return _queryIcon; }
    void QueryIcon(std::shared_ptr<IconElement> icon);

    // Submits the current text as a click on the query button does.
    void SubmitQuery();
    // The parts: the text field and the query button.
    std::shared_ptr<TextBox> TextBoxPart() const { return _textBox; }
    std::shared_ptr<Button> QueryButtonPart() const { return _queryButton; }

    Event<const InspectablePtr&, const AutoSuggestBoxTextChangedEventArgs&> TextChanged;
    Event<const InspectablePtr&, const AutoSuggestBoxQuerySubmittedEventArgs&> QuerySubmitted;

protected:
    Size MeasureOverride(Size available) override;
    Size ArrangeOverride(Size finalSize) override;
    void OnDependencyPropertyChanged(const DependencyPropertyChangedEventArgs& args) override;

private:
    std::shared_ptr<Grid> _root;
    std::shared_ptr<TextBox> _textBox;
    std::shared_ptr<Button> _queryButton;
    std::shared_ptr<IconElement> _queryIcon;
    bool _fromField = false;
    bool _syncing = false;
};

} // namespace platform::xaml::controls
