#pragma once
// Buttons and text input: Button (Click, Command, CommandParameter), CheckBox, TextBox, PasswordBox.
#include "platform/xaml/controls/Control.h"
#include "platform/xaml/input/ICommand.h"

namespace platform::xaml::controls::primitives {
class FlyoutBase;
}

namespace platform::xaml::controls {

class Button : public ContentControl {
public:
    Button();
    ~Button() override;

    static const DependencyProperty* CommandProperty();
    static const DependencyProperty* CommandParameterProperty();
    input::ICommandPtr Command() const;
    void Command(const input::ICommandPtr& command);
    QVariant CommandParameter() const;
    void CommandParameter(const QVariant& value);

    // Raised when the button is clicked (pointer, Enter, Space), before the command runs.
    Event<const InspectablePtr&, const RoutedEventArgs&> Click;
    // Clicks the button as a user would: Click, then the command when it can execute. Nothing
    // happens while the button is disabled.
    void PerformClick();
    // Shows the button in the accent colour (the default button of a dialog).
    void IsAccent(bool accent);
    bool IsAccent() const { return _accent; }
    // The flyout shown at the button after each click (none when null).
    std::shared_ptr<primitives::FlyoutBase> Flyout() const { return _flyout; }
    void Flyout(std::shared_ptr<primitives::FlyoutBase> flyout) { _flyout = std::move(flyout); }
    // Enabled and its command can execute: a click would do something.
    bool CanClick() const { return IsEnabled() && _commandEnabled; }
    void Render(QPainter& painter) override;
    int AccessibleRole() const override;
    QString AccessibleName() const override;

protected:
    Thickness ChromeThickness() const override;
    Size MeasureOverride(Size available) override;
    void OnContentChanged(const QVariant& oldContent, const QVariant& newContent) override;
    void OnKeyDown(input::KeyRoutedEventArgs& e) override;
    void OnDependencyPropertyChanged(const DependencyPropertyChangedEventArgs& args) override;
    void OnPointerPressed(input::PointerRoutedEventArgs& e) override;
    void OnPointerReleased(input::PointerRoutedEventArgs& e) override;

private:
    void UpdateCommandState();
    std::shared_ptr<primitives::FlyoutBase> _flyout;
    input::ICommandPtr _subscribedCommand;
    EventToken _canExecuteToken;
    bool _commandEnabled = true;
    bool _accent = false;
};

class CheckBox : public ContentControl {
public:
    CheckBox();
    ~CheckBox() override;
    static const DependencyProperty* IsCheckedProperty();
    // True, false, or empty (indeterminate).
    QVariant IsChecked() const;
    void IsChecked(const QVariant& value);
    Event<const InspectablePtr&, const RoutedEventArgs&> Checked;
    Event<const InspectablePtr&, const RoutedEventArgs&> Unchecked;
    Event<const InspectablePtr&, const RoutedEventArgs&> Click;

    // Toggles the box as a user would (Click follows); nothing happens while it is disabled.
    void PerformClick();
    void Render(QPainter& painter) override;
    int AccessibleRole() const override;
    QString AccessibleName() const override;

protected:
    Size MeasureOverride(Size available) override;
    Size ArrangeOverride(Size finalSize) override;
    void OnContentChanged(const QVariant& oldContent, const QVariant& newContent) override;
    void OnDependencyPropertyChanged(const DependencyPropertyChangedEventArgs& args) override;
    void OnKeyDown(input::KeyRoutedEventArgs& e) override;
    void OnPointerPressed(input::PointerRoutedEventArgs& e) override;
    void OnPointerReleased(input::PointerRoutedEventArgs& e) override;

private:
    QString _text;
};

// Raised before a text box pastes; a handler that sets Handled takes the paste over (the box
// itself inserts nothing).
class TextControlPasteEventArgs {
public:
    bool Handled() const { return _handled; }
    void Handled(bool value) { _handled = value; }

private:
    bool _handled = false;
};

class TextBox : public Control {
public:
    TextBox();
    ~TextBox() override;
    static const DependencyProperty* TextProperty();
    static const DependencyProperty* PlaceholderTextProperty();
    static const DependencyProperty* IsReadOnlyProperty();
    static const DependencyProperty* MaxLengthProperty();
    QString Text() const;
    void Text(const QString& value);
    QString PlaceholderText() const;
    void PlaceholderText(const QString& value);
    bool IsReadOnly() const;
    void IsReadOnly(bool value);
    int MaxLength() const;
    void MaxLength(int value);
    void SelectAll();
    // The selection's start (the caret when nothing is selected) and length; setting one keeps
    // the other, both clamped to the text.
    int SelectionStart() const;
    void SelectionStart(int value);
    int SelectionLength() const;
    void SelectionLength(int value);
    void Select(int start, int length);
    // The selected text; setting it replaces the selection (at an empty one, inserts at the caret).
    QString SelectedText() const;
    void SelectedText(const QString& value);
    // Pastes the clipboard's text as Ctrl+V does: Paste first, then the box's own paste unless a
    // handler took it.
    void PasteFromClipboard();

    Event<const InspectablePtr&, const RoutedEventArgs&> TextChanged;
    // Before every paste: Ctrl+V, Shift+Insert, the field's own menu and PasteFromClipboard.
    Event<const InspectablePtr&, TextControlPasteEventArgs&> Paste;
    int AccessibleRole() const override;
    QString AccessibleName() const override;

protected:
    Size MeasureOverride(Size available) override;
    void OnKeyDown(input::KeyRoutedEventArgs& e) override;
    void OnDependencyPropertyChanged(const DependencyPropertyChangedEventArgs& args) override;

private:
    // Raises Paste; true when a handler took the paste over.
    bool RaisePaste();
};

class PasswordBox : public Control {
public:
    PasswordBox();
    ~PasswordBox() override;
    static const DependencyProperty* PasswordProperty();
    static const DependencyProperty* PlaceholderTextProperty();
    QString Password() const;
    void Password(const QString& value);
    QString PlaceholderText() const;
    void PlaceholderText(const QString& value);
    void SelectAll();
    Event<const InspectablePtr&, const RoutedEventArgs&> PasswordChanged;
    int AccessibleRole() const override;
    QString AccessibleName() const override;

protected:
    Size MeasureOverride(Size available) override;
    void OnKeyDown(input::KeyRoutedEventArgs& e) override;
    void OnDependencyPropertyChanged(const DependencyPropertyChangedEventArgs& args) override;
};

// The keys a text field uses for its caret and editing; they stay in the field.
bool IsTextEditingKey(system::VirtualKey key);

} // namespace platform::xaml::controls
